#!/bin/sh
# Makes the set the recompression check is calibrated and measured on:
# originals encoded once from generated photograph-like pictures (fractal
# plasma with grain, blurred to a camera's softness), at qualities 60 to
# 100, baseline and progressive, 4:2:0 and 4:4:4 (and some grey), and the
# copies common tools make of each. manifest.tsv: file, kind, whether the
# file was decoded and encoded again (yes/no).
#
#   bench/recompression_set.sh DIR [COUNT [WIDTH HEIGHT [FIRST_SEED]]]
set -eu
dir=$1
count=${2:-60}
width=${3:-1024}
height=${4:-768}
first=${5:-0}
im=/usr/bin/convert
mkdir -p "$dir"

one() {
  s=$1
  qualities="60 70 75 80 85 90 95 100"
  n=$(echo $qualities | wc -w)
  q=$(echo $qualities | cut -d' ' -f$(( (s % n) + 1 )))
  mode=$(( (s / n) % 2 ))        # 0 baseline, 1 progressive
  sub=$(( (s / (2 * n)) % 2 ))   # 0 4:2:0, 1 4:4:4
  grey=$(( s % 7 == 3 ))
  blur=$(awk "BEGIN{print 0.3 + ($s % 5) * 0.2}")
  grain=$(awk "BEGIN{print 0.5 + ($s % 4) * 0.5}")
  b=$(printf '%s/s%03d' "$dir" "$s")
  $im -seed "$s" -size "${width}x${height}" plasma:fractal -blur "0x$blur" -attenuate "$grain" +noise Gaussian \
      -attenuate "$grain" +noise Gaussian "$b.ppm"
  opts="-quality $q"
  [ $mode = 1 ] && opts="$opts -progressive"
  [ $sub = 1 ] && opts="$opts -sample 1x1,1x1,1x1"
  [ $grey = 1 ] && opts="$opts -grayscale"
  kind=original-q$q-$( [ $mode = 1 ] && echo progressive || echo baseline )-$( [ $grey = 1 ] && echo grey || ( [ $sub = 1 ] && echo 444 || echo 420 ) )
  cjpeg $opts "$b.ppm" > "$b-o.jpg"
  rm -f "$b.ppm"
  lower=$(( q - 15 )); [ $lower -lt 40 ] && lower=40
  higher=$(( q + 10 )); [ $higher -gt 100 ] && higher=100
  djpeg "$b-o.jpg" | cjpeg -quality $lower > "$b-lower.jpg"
  djpeg "$b-o.jpg" | cjpeg -quality $higher > "$b-higher.jpg"
  djpeg "$b-o.jpg" | cjpeg $opts > "$b-same.jpg"
  $im "$b-o.jpg" -quality $q "$b-same-im.jpg"
  djpeg "$b-o.jpg" | cjpeg -progressive -quality $q > "$b-progressive.jpg"
  $im "$b-o.jpg" -modulate 110 -quality $q "$b-bright.jpg"
  $im "$b-o.jpg" -resize 85% -quality $q "$b-resized.jpg"
  $im "$b-o.jpg" -colorspace Gray -quality $q "$b-grey.jpg"
  jpegtran -progressive "$b-o.jpg" > "$b-lossless.jpg"
  jpegtran -copy none -optimize "$b-o.jpg" > "$b-stripped.jpg"
  {
    printf '%s\t%s\tno\n' "$b-o.jpg" "$kind"
    printf '%s\tlower\tyes\n' "$b-lower.jpg"
    printf '%s\thigher\tyes\n' "$b-higher.jpg"
    printf '%s\tsame\tyes\n' "$b-same.jpg"
    printf '%s\tsame-im\tyes\n' "$b-same-im.jpg"
    printf '%s\tprogressive\tyes\n' "$b-progressive.jpg"
    printf '%s\tbright\tyes\n' "$b-bright.jpg"
    printf '%s\tresized\tyes\n' "$b-resized.jpg"
    printf '%s\tgrey\tyes\n' "$b-grey.jpg"
    printf '%s\tlossless\tno\n' "$b-lossless.jpg"
    printf '%s\tstripped\tno\n' "$b-stripped.jpg"
  } > "$b.tsv"
}

if [ "${RECOMPRESSION_SET_ONE:-}" != "" ]; then
  one "$RECOMPRESSION_SET_ONE"
  exit 0
fi
seq $first $(( first + count - 1 )) | xargs -P "${JOBS:-4}" -I{} env RECOMPRESSION_SET_ONE={} "$0" "$dir" "$count" "$width" "$height" "$first"
cat "$dir"/s*.tsv > "$dir/manifest.tsv"
rm -f "$dir"/s*.tsv
