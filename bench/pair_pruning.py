#!/usr/bin/env python3
"""What the pruned pair scan saves: one binary run over one set with and
without its key pruning, and with and without -r.

    pair_pruning.py VESKO SET_DIR [REPS] [--no-turned]

SET_DIR holds the pictures (every *.jpg directly in it, in name order, named
through a response file). Runs, interleaved, REPS times each (default 3):

  pruned        vesko @set.list
  whole         VESKO_SCAN_WHOLE=1 vesko @set.list   (no key pruning)
  turned        vesko -r @set.list                   (left out with --no-turned)

Reported, from the repetition with the median sort time: the `sort:` line
(matching and grouping), TOTAL, wall seconds, CPU seconds (user + system)
and peak RSS (GNU time, `/usr/bin/time`), and the ratios measured in this
one run: sort pruned / whole, and -r / plain for the whole run (wall time
and peak RSS). On a shared machine the CPU seconds move less than the wall
times: their difference between pruned and whole is what the pruning saves,
as the load pass costs the same in both. Checks
that the pruned and the whole run print the same listing. Prints a Markdown
report on standard output.
"""
import os
import pathlib
import re
import subprocess
import sys
import tempfile


def seconds(err, label):
    m = re.search(r"^\t" + label + r":\s+([0-9.]+) sec\.", err, re.M)
    return float(m.group(1)) if m else float("nan")


def run(argv, env, stats):
    p = subprocess.run(["/usr/bin/time", "-f", "%e %M %U %S", "-o", stats] + argv, env=env,
                       capture_output=True, text=True, check=True)
    wall, rss, user, system = open(stats).read().split()[-4:]
    return {"sort": seconds(p.stderr, "sort"), "total": seconds(p.stderr, "TOTAL"),
            "wall": float(wall), "rss_mb": int(rss) / 1024.0,
            "cpu": float(user) + float(system), "out": p.stdout}


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    if len(args) < 2:
        sys.exit(__doc__)
    vesko, set_dir = args[0], pathlib.Path(args[1])
    reps = int(args[2]) if len(args) > 2 else 3
    turned = "--no-turned" not in sys.argv
    files = sorted(str(p) for p in set_dir.glob("*.jpg"))
    work = pathlib.Path(tempfile.mkdtemp(prefix="pair-pruning-"))
    listing = work / "set.list"
    listing.write_text("".join(f'"{p}"\n' for p in files))
    for path in files:  # into the page cache
        pathlib.Path(path).read_bytes()

    plain_env = {k: v for k, v in os.environ.items() if k != "VESKO_SCAN_WHOLE"}
    whole_env = dict(plain_env, VESKO_SCAN_WHOLE="1")
    runs = {
        "pruned": ([vesko, f"@{listing}"], plain_env),
        "whole": ([vesko, f"@{listing}"], whole_env),
    }
    if turned:
        runs["turned (-r)"] = ([vesko, "-r", f"@{listing}"], plain_env)
    results = {name: [] for name in runs}
    for _ in range(reps):
        for name, (argv, env) in runs.items():
            results[name].append(run(argv, env, str(work / "time.txt")))

    def median(name):
        return sorted(results[name], key=lambda r: r["sort"])[len(results[name]) // 2]

    same = all(r["out"] == results["whole"][0]["out"] for r in results["pruned"] + results["whole"])
    print(f"{len(files)} files of {set_dir.name}, {os.cpu_count()} hardware threads, "
          f"{reps} repetitions each, interleaved.\n")
    print("| run | sort s | TOTAL s | wall s | CPU s | peak RSS MB |")
    print("|---|---:|---:|---:|---:|---:|")
    for name in runs:
        m = median(name)
        print(f"| {name} | {m['sort']:.3f} | {m['total']:.3f} | {m['wall']:.2f} | "
              f"{m['cpu']:.1f} | {m['rss_mb']:.0f} |")
    p, w = median("pruned"), median("whole")
    spread = ", ".join(f"{name} {min(r['sort'] for r in results[name]):.3f} to "
                       f"{max(r['sort'] for r in results[name]):.3f}" for name in runs)
    print(f"\nCPU seconds saved by the pruning: {w['cpu'] - p['cpu']:.1f} of {w['cpu']:.1f}")
    print(f"\nsort, pruned / whole: {p['sort'] / w['sort']:.3f}; listings the same: "
          f"{'yes' if same else 'NO'} (sort spread, s: {spread})")
    if turned:
        t = median("turned (-r)")
        peak = max(r["rss_mb"] for r in results["turned (-r)"])
        plain_peak = max(r["rss_mb"] for r in results["pruned"])
        print(f"\n-r / plain, whole run: wall {t['wall'] / p['wall']:.2f}, "
              f"peak RSS {peak / plain_peak:.2f}; sort {t['sort'] / p['sort']:.2f}")


if __name__ == "__main__":
    main()
