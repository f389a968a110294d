#!/bin/sh
# Runs every --keep rule chain on a copy of the mixed set: how many files
# each chain's quarantine script moves, whether every source picture of the
# set still has a file in place afterwards, and whether undo.sh gives back
# every file with its bytes. Not a timing: nothing here is measured.
#
#   bench/keep_check.sh [VESKO] [SET]
#
# VESKO defaults to build/vesko, SET to ~/.cache/vesko-bench/mixed-780 (its
# manifest.tsv names each file's source picture). Works in a scratch copy
# below ${TMPDIR:-/tmp}, removed at the end.
set -e
vesko=$(cd "$(dirname "${1:-build/vesko}")" && pwd)/$(basename "${1:-build/vesko}")
set_dir=${2:-$HOME/.cache/vesko-bench/mixed-780}
[ -f "$set_dir/complete" ] || { echo "no complete set in $set_dir" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/vesko-keep-check.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/pics"
cp "$set_dir"/*.jpg "$work/pics/"
cd "$work/pics"
find . -type f | LC_ALL=C sort | xargs md5sum > "$work/before.md5"
# name -> source file and picture, from the manifest: a wallpaper's
# screenshot is a smaller rendering of the same picture as its full-size
# image, so both count as one picture.
tail -n +2 "$set_dir/manifest.tsv" | cut -f1,3 |
  sed -E 's/^([^\t]*)\t(.*)$/\1\t\2\t\2/; s/_contents_(images_[0-9]+x[0-9]+|screenshot)\.jpg$//' \
  > "$work/sources.tsv"
sources=$(cut -f2 "$work/sources.tsv" | sort -u | wc -l)
pictures=$(cut -f3 "$work/sources.tsv" | sort -u | wc -l)

# How many values of column `col` of sources.tsv have no file in place.
missing() {
  awk -F '\t' -v col="$1" 'NR == FNR { here[$1] = 1; next }
      { all[$col] = 1; if ($1 in here) kept[$col] = 1 }
      END { n = 0; for (s in all) if (!(s in kept)) n++; print n }' \
      "$work/in-place" "$work/sources.tsv"
}

printf '| options | files moved | source files with no file in place (of %s) | pictures with no file in place (of %s) | undo restores all |\n' \
  "$sources" "$pictures"
printf '|---|---|---|---|---|\n'
for options in "--keep=pixels,bytes,oldest" "--keep=pixels" "--keep=bytes" "--keep=oldest" \
               "--keep=newest" "--keep=path=m00,pixels" \
               "-r --keep=pixels,bytes,oldest" "-r --keep=bytes" \
               "--keep-near --keep=pixels,bytes,oldest" "-r --keep-near --keep=pixels,bytes,oldest"; do
  # shellcheck disable=SC2086
  "$vesko" $options --quarantine=../q '*.jpg' > "$work/q.sh" 2>/dev/null
  planned=$(grep -c '^vesko_set_aside ' "$work/q.sh" || :)
  sh "$work/q.sh" > /dev/null
  moved=$(find ../q -type f ! -name undo.sh | wc -l)
  ls > "$work/in-place"
  lostFiles=$(missing 2)
  lostPictures=$(missing 3)
  sh ../q/undo.sh
  rm ../q/undo.sh
  rmdir ../q
  if find . -type f | LC_ALL=C sort | xargs md5sum | cmp -s - "$work/before.md5"; then ok=yes; else ok=NO; fi
  [ "$planned" = "$moved" ] || ok="$ok (planned $planned)"
  printf '| `%s` | %s | %s | %s | %s |\n' "$options" "$moved" "$lostFiles" "$lostPictures" "$ok"
done
