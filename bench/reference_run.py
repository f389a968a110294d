#!/usr/bin/env python3
"""What --ref saves: 100 new pictures asked against a library of tiny
pictures as reference files, against the all-pairs run over the same files.

    reference_run.py VESKO MAKE_CORPUS TINY_DIR NEW_DIR [REPS]

TINY_DIR is the tiny set of bench/run (make_corpus, 96 x 72, `complete`
marker). NEW_DIR gets the new pictures, built once (marker `complete`,
written last): 50 copies of library pictures recompressed at quality 70
(djpeg | cjpeg, every 2000th file of the set) and 50 pictures the library
does not hold (make_corpus with another seed, no near copies).

Two runs over the same files, interleaved, REPS times each (default 3):

  all pairs   vesko @library.list @new.list
  reference   vesko --ref=@library.list @new.list

Reported: the `sort:` line (matching and grouping) and TOTAL of each, the
repetition with the median sort time, their ratio, and how many of the new
pictures each run lists (the copies must all be found). Prints a Markdown
report on standard output.
"""
import os
import pathlib
import re
import shutil
import statistics
import subprocess
import sys

COPIES = 50
FRESH = 50
COPY_STEP = 2000


def build_new_set(make_corpus, tiny, new):
    if (new / "complete").exists():
        return
    shutil.rmtree(new, ignore_errors=True)
    new.mkdir(parents=True)
    for k in range(COPIES):
        source = tiny / f"p{k * COPY_STEP:06d}.jpg"
        pixels = subprocess.run(["djpeg", str(source)], check=True, capture_output=True).stdout
        data = subprocess.run(["cjpeg", "-quality", "70"], input=pixels, check=True,
                              capture_output=True).stdout
        (new / f"copy{k:03d}.jpg").write_bytes(data)
    fresh = new / "fresh"
    fresh.mkdir()
    subprocess.run([make_corpus, str(fresh), str(FRESH), "96", "72", "90", "0", "8"], check=True,
                   capture_output=True)
    for k, path in enumerate(sorted(fresh.glob("p*.jpg"))):
        path.rename(new / f"fresh{k:03d}.jpg")
    shutil.rmtree(fresh)
    (new / "complete").write_text("")


def seconds(err, label):
    m = re.search(r"^\t" + label + r":\s+([0-9.]+) sec\.", err, re.M)
    return float(m.group(1))


def listed_new(out, new):
    # Listed paths carry the separators of the argument form.
    names = (str(new) + "/", str(new).replace("/", "\\") + "\\")
    return sum(1 for line in out.splitlines() if any(n in line for n in names))


def main():
    if len(sys.argv) < 5:
        sys.exit(__doc__)
    vesko, make_corpus = sys.argv[1], sys.argv[2]
    tiny, new = pathlib.Path(sys.argv[3]), pathlib.Path(sys.argv[4])
    reps = int(sys.argv[5]) if len(sys.argv) > 5 else 3
    if not (tiny / "complete").exists():
        sys.exit(f"{tiny}: no complete tiny set")
    build_new_set(make_corpus, tiny, new)

    work = new / "lists"
    work.mkdir(exist_ok=True)
    library = sorted(str(p) for p in tiny.glob("p*.jpg"))
    fresh = sorted(str(p) for p in new.glob("*.jpg"))
    (work / "library.list").write_text("".join(f'"{p}"\n' for p in library))
    (work / "new.list").write_text("".join(f'"{p}"\n' for p in fresh))
    for path in library + fresh:  # into the page cache
        pathlib.Path(path).read_bytes()

    runs = {
        "all pairs": [vesko, f"@{work}/library.list", f"@{work}/new.list"],
        "reference": [vesko, f"--ref=@{work}/library.list", f"@{work}/new.list"],
    }
    times = {name: [] for name in runs}
    listed = {}
    for _ in range(reps):
        for name, argv in runs.items():
            p = subprocess.run(argv, capture_output=True, text=True, check=True)
            times[name].append((seconds(p.stderr, "sort"), seconds(p.stderr, "TOTAL")))
            listed[name] = listed_new(p.stdout, new)

    def median(name):
        return sorted(times[name])[len(times[name]) // 2]

    a, b = median("all pairs"), median("reference")
    print(f"{len(library)} library files, {len(fresh)} new files "
          f"({COPIES} recompressed copies of library files, {FRESH} not in it), "
          f"{os.cpu_count()} hardware threads, {reps} repetitions each, interleaved.\n")
    print("| run | sort s | TOTAL s | new files listed |")
    print("|---|---:|---:|---:|")
    for name in runs:
        sort_s, total_s = median(name)
        print(f"| {name} | {sort_s:.4f} | {total_s:.3f} | {listed[name]} |")
    print(f"\nsort, reference / all pairs: {b[0] / a[0]:.4f} "
          f"(spread: all pairs {min(t[0] for t in times['all pairs']):.4f} to "
          f"{max(t[0] for t in times['all pairs']):.4f} s, reference "
          f"{min(t[0] for t in times['reference']):.4f} to "
          f"{max(t[0] for t in times['reference']):.4f} s)")


if __name__ == "__main__":
    main()
