#!/usr/bin/env python3
"""The scale model: what a run costs per picture, per pair and per file on the
spread sets of 100 000 and 1 000 000 small pictures (make_corpus --spread),
and what that gives for 10 million and 100 million pictures on one machine.

    scale_model.py [--quick] [--reps N] [--store-step | --store-only] [--out FILE]

For each set: `vesko -s @set.rsp` (a response file naming every file;
listing to /dev/null) under GNU time, REPS times (default 3; the million one
time fewer, as each of its runs takes about a minute), median kept. From
standard error: `load N images`, `sort` (matching and grouping), `output` and
`TOTAL`; load is TOTAL - sort - output. Peak memory is GNU time's maximum
resident set size. Before each run the script waits up to
VESKO_BENCH_QUIET_WAIT seconds (default 10) for the machine to be quiet.
Cores busy: the run's user + system time per wall second; others busy: what
the rest of the machine was busy with meanwhile (from /proc/stat), per wall
second, as the machine may be shared. When the binary knows the switch
VESKO_SCAN_WHOLE (the scan measures every pair, no pruning), each run is
repeated with it set, which gives the all-pairs time and the pruned share.
The smaller set is also run once with -r (every orientation): what a
picture costs then.

The model:
  memory(n)   = fixed + per_picture * n      (two points: 100 000, 1 000 000)
  matching(n) = a * n + b * n^2              (two points; b >= 0, a >= 0)
  load(n)     = per_file * n                 (the million's load per file)
and the same for the all-pairs matching when it was measured. One machine
stops where memory(n) reaches its physical memory or where matching(n)
passes a night (8 hours).

--store-step also measures 1 000 new pictures added to a stored library of
the million: a first run `vesko --db=FILE -s @million` writes the store, the
second `vesko --db=FILE -s @million @new` (the new ones: the same generator,
file numbers 1 000 000 to 1 000 999, so some are copies of library pictures)
is timed (wall seconds), beside the run over the same files without the
store. --store-only measures this step alone. Only a store that keeps the
matches can bring it under 10 s; without them the second run matches every
pair again.

Writes a Markdown report to standard output (and to --out FILE) and the raw
figures as JSON next to it (FILE.json).
"""
import argparse
import json
import os
import pathlib
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
NIGHT_HOURS = 8.0
QUIET_WAIT = float(os.environ.get("VESKO_BENCH_QUIET_WAIT", "10"))


def log(text):
    print("== " + text, file=sys.stderr, flush=True)


def ensure_set(make_corpus, directory, count, first=0):
    if (directory / "complete").exists():
        return
    log(f"generating {count} spread pictures in {directory}")
    shutil.rmtree(directory, ignore_errors=True)
    directory.mkdir(parents=True)
    subprocess.run([str(make_corpus), "--spread", str(directory), str(count), "1", str(first)],
                   check=True, stdout=subprocess.DEVNULL)


def response_file(directory, path):
    names = sorted(p for p in os.listdir(directory) if p.endswith(".jpg"))
    with open(path, "w") as f:
        for name in names:
            f.write(f'"{directory / name}"\n')
    return len(names)


def seconds(err, label):
    m = re.search(r"^\t" + label + r":\s+([0-9.]+) sec\.", err, re.M)
    return float(m.group(1)) if m else None


def busy_seconds():
    """Processor seconds the whole machine has spent busy (first line of
    /proc/stat: user, nice, system, irq, softirq, steal)."""
    with open("/proc/stat") as f:
        fields = [int(x) for x in f.readline().split()[1:]]
    return (fields[0] + fields[1] + fields[2] + fields[5] + fields[6] + fields[7]) / os.sysconf("SC_CLK_TCK")


def wait_quiet(seconds):
    """Waits (at most `seconds`) for half a second in which the machine keeps
    at most one core busy: the machine may be shared."""
    for _ in range(int(seconds * 2)):
        before = busy_seconds()
        time.sleep(0.5)
        if busy_seconds() - before <= 0.5:
            return


def run(vesko, args, env_extra=None):
    """One run under GNU time: its phases (seconds), peak memory (bytes), wall
    time, the cores it kept busy and those other processes kept busy
    meanwhile (the machine is shared)."""
    env = dict(os.environ)
    env.update(env_extra or {})
    wait_quiet(QUIET_WAIT)
    with tempfile.NamedTemporaryFile("r", suffix=".time") as timing:
        before = busy_seconds()
        proc = subprocess.run(["/usr/bin/time", "-v", "-o", timing.name, str(vesko), *args],
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, env=env)
        machine = busy_seconds() - before
        report = timing.read()
    if proc.returncode != 0:
        sys.exit(f"scale_model.py: vesko {' '.join(args)} failed:\n{proc.stderr[-2000:]}")
    err = proc.stderr
    rss = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", report).group(1)) * 1024
    wall = re.search(r"Elapsed \(wall clock\) time \(h:mm:ss or m:ss\): ([0-9:.]+)", report).group(1)
    parts = [float(x) for x in wall.split(":")]
    wall_s = parts[-1] + 60 * parts[-2] + (3600 * parts[-3] if len(parts) > 2 else 0)
    own = sum(float(re.search(label + r" \(seconds\): ([0-9.]+)", report).group(1))
              for label in ("User time", "System time"))
    m = re.search(r"^\tload\s+(\d+) images\.", err, re.M)
    total, sort, output = seconds(err, "TOTAL"), seconds(err, "sort"), seconds(err, "output")
    return {"images": int(m.group(1)) if m else 0, "total": total, "sort": sort, "output": output,
            "load": total - sort - output, "rss": rss, "wall": wall_s,
            "cores": own / wall_s if wall_s > 0 else 0.0,
            "others": max(0.0, machine - own) / wall_s if wall_s > 0 else 0.0}


def median_run(runs):
    """The run with the median matching time, and the median of every figure."""
    out = {k: statistics.median(r[k] for r in runs) for k in ("total", "sort", "output", "load", "rss", "wall", "cores", "others")}
    out["images"] = runs[0]["images"]
    out["reps"] = len(runs)
    return out


def fit_two(n1, t1, n2, t2):
    """a * n + b * n^2 through two points, both terms kept non-negative."""
    b = (t2 / n2 - t1 / n1) / (n2 - n1)
    a = t1 / n1 - b * n1
    if b < 0:
        return t2 / n2, 0.0
    if a < 0:
        return 0.0, t2 / (n2 * n2)
    return a, b


def human_seconds(s):
    if s < 120:
        return f"{s:.1f} s"
    if s < 7200:
        return f"{s / 60:.1f} min"
    if s < 3 * 86400:
        return f"{s / 3600:.1f} h"
    return f"{s / 86400:.1f} days"


def human_bytes(b):
    return f"{b / 2**30:.2f} GiB" if b >= 2**30 else f"{b / 2**20:.0f} MiB"


def solve_quadratic(a, b, limit):
    """Largest n with a * n + b * n^2 <= limit."""
    if b == 0:
        return limit / a if a > 0 else float("inf")
    return (-a + (a * a + 4 * b * limit) ** 0.5) / (2 * b)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quick", action="store_true", help="10 000 and 100 000 pictures, one repetition")
    parser.add_argument("--reps", type=int, default=None)
    parser.add_argument("--store-step", action="store_true", help="also 1 000 new pictures against a stored million")
    parser.add_argument("--store-only", action="store_true", help="only the stored-million step")
    parser.add_argument("--out", default=None)
    opts = parser.parse_args()

    build = ROOT / "build-bench"
    cache = pathlib.Path(os.environ.get("VESKO_BENCH_CACHE", pathlib.Path.home() / ".cache" / "vesko-bench"))
    out_dir = pathlib.Path(os.environ.get("VESKO_BENCH_OUT", ROOT / "bench" / "out"))
    out_dir.mkdir(parents=True, exist_ok=True)
    vesko, make_corpus = build / "vesko", build / "bench" / "make_corpus"
    for tool in (vesko, make_corpus):
        if not tool.exists():
            sys.exit(f"scale_model.py: {tool} is missing (bench/run builds it)")
    sizes = [10000, 100000] if opts.quick else [100000, 1000000]
    reps = opts.reps or (1 if opts.quick else 3)
    whole = b"VESKO_SCAN_WHOLE" in vesko.read_bytes()
    memory = os.sysconf("SC_PAGE_SIZE") * os.sysconf("SC_PHYS_PAGES")
    cores = os.cpu_count()

    baseline = run(vesko, [str(out_dir / "no-such-file.jpg")])
    figures = {"cores": cores, "memory": memory, "baseline_rss": baseline["rss"], "sets": {}}
    if opts.store_only:
        figures["store_step"] = store_step(vesko, make_corpus, cache, out_dir)
        report = render_store(figures["store_step"])
        print(report)
        if opts.out:
            pathlib.Path(opts.out).write_text(report + "\n")
            pathlib.Path(opts.out + ".json").write_text(json.dumps(figures, indent=1) + "\n")
        return
    for n in sizes:
        directory = cache / f"scale-{n}"
        ensure_set(make_corpus, directory, n)
        rsp = out_dir / f"scale-{n}.rsp"
        files = response_file(directory, rsp)
        log(f"scale-{n}: {files} files; warming the page cache")
        subprocess.run(["bash", "-c", f"find '{directory}' -name '*.jpg' -print0 | xargs -0 cat > /dev/null"],
                       check=True)
        pruned, unpruned = [], []
        # The million once fewer: each run takes about a minute.
        for rep in range(reps if n < 1000000 else max(1, reps - 1)):
            log(f"scale-{n}, repetition {rep + 1}")
            pruned.append(run(vesko, ["-s", "@" + str(rsp)]))
            if whole:
                unpruned.append(run(vesko, ["-s", "@" + str(rsp)], {"VESKO_SCAN_WHOLE": "1"}))
        entry = {"files": files, "pruned": median_run(pruned)}
        if unpruned:
            entry["whole"] = median_run(unpruned)
        if n == sizes[0]:
            # Every orientation (-r), once, on the smaller set: what a picture
            # costs then.
            log(f"scale-{n}, -r")
            entry["turned"] = run(vesko, ["-r", "-s", "@" + str(rsp)])
        figures["sets"][n] = entry

    n1, n2 = sizes
    s1, s2 = figures["sets"][n1], figures["sets"][n2]
    per_picture = (s2["pruned"]["rss"] - s1["pruned"]["rss"]) / (n2 - n1)
    fixed = s1["pruned"]["rss"] - per_picture * n1
    a, b = fit_two(n1, s1["pruned"]["sort"], n2, s2["pruned"]["sort"])
    model = {"per_picture_bytes": per_picture, "fixed_bytes": fixed, "match_a": a, "match_b": b,
             "load_per_file": s2["pruned"]["load"] / n2}
    if "whole" in s1 and "whole" in s2:
        wa, wb = fit_two(n1, s1["whole"]["sort"], n2, s2["whole"]["sort"])
        model.update(whole_a=wa, whole_b=wb)
    figures["model"] = model

    if opts.store_step:
        figures["store_step"] = store_step(vesko, make_corpus, cache, out_dir)

    report = render(figures, sizes, whole)
    print(report)
    if opts.out:
        pathlib.Path(opts.out).write_text(report + "\n")
        pathlib.Path(opts.out + ".json").write_text(json.dumps(figures, indent=1) + "\n")


def store_step(vesko, make_corpus, cache, out_dir):
    library = cache / "scale-1000000"
    new = cache / "scale-1000000-new1000"
    ensure_set(make_corpus, library, 1000000)
    ensure_set(make_corpus, new, 1000, first=1000000)
    rsp_library, rsp_new = out_dir / "scale-1000000.rsp", out_dir / "scale-new1000.rsp"
    response_file(library, rsp_library)
    response_file(new, rsp_new)
    db = out_dir / "scale-1000000.db"
    for leftover in out_dir.glob("scale-1000000.db*"):
        leftover.unlink()
    log("store step: first run over the million, writing the store")
    first = run(vesko, ["-s", "--db=" + str(db), "@" + str(rsp_library)])
    log("store step: the million and 1 000 new pictures")
    second = run(vesko, ["-s", "--db=" + str(db), "@" + str(rsp_library), "@" + str(rsp_new)])
    without = run(vesko, ["-s", "@" + str(rsp_library), "@" + str(rsp_new)])
    size = db.stat().st_size
    for leftover in out_dir.glob("scale-1000000.db*"):
        leftover.unlink()
    return {"first": first, "second": second, "without": without, "db_bytes": size}


def render(f, sizes, whole):
    m = f["model"]
    lines = [f"Cores: {f['cores']}; memory {human_bytes(f['memory'])}; the process with no picture: "
             f"{human_bytes(f['baseline_rss'])} peak.", "",
             "| set | files | load | load per file | matching (sort) | per pair | all pairs | pruned share | output | total | peak memory | per picture | cores busy | others busy |",
             "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"]
    for n in sizes:
        s = f["sets"][n]
        p = s["pruned"]
        pairs = n * (n - 1) / 2
        allp = s.get("whole")
        lines.append(
            f"| scale-{n} | {s['files']} | {p['load']:.2f} s | {p['load'] / n * 1e6:.1f} µs | {p['sort']:.2f} s | "
            f"{p['sort'] / pairs * 1e9:.3f} ns | " + (f"{allp['sort']:.2f} s" if allp else "(no switch)") + " | "
            + (f"{p['sort'] / allp['sort']:.3f}" if allp else "-") +
            f" | {p['output']:.3f} s | {p['total']:.2f} s | {human_bytes(p['rss'])} | {p['rss'] / n:.0f} B | "
            f"{p['cores']:.1f} | {p['others']:.1f} |")
    t = f["sets"][sizes[0]].get("turned")
    if t:
        p = f["sets"][sizes[0]]["pruned"]
        lines += ["", f"With -r (every orientation), scale-{sizes[0]}: matching {t['sort']:.2f} s "
                  f"({t['sort'] / p['sort']:.1f} x), total {t['total']:.2f} s ({t['total'] / p['total']:.1f} x), "
                  f"peak memory {human_bytes(t['rss'])} ({t['rss'] / p['rss']:.1f} x; "
                  f"{(t['rss'] - m['fixed_bytes']) / sizes[0]:.0f} B a picture)."]
    lines += ["", f"Model: memory = {human_bytes(m['fixed_bytes'])} + {m['per_picture_bytes']:.0f} B x n; "
              f"matching = {m['match_a'] * 1e6:.3f} µs x n + {m['match_b'] * 1e12:.4f} ps x n²"
              + (f" (all pairs: {m['whole_a'] * 1e6:.3f} µs x n + {m['whole_b'] * 1e12:.4f} ps x n²)" if "whole_b" in m else "")
              + f"; load = {m['load_per_file'] * 1e6:.1f} µs x n.", "",
              "| pictures | memory | load | matching | matching, all pairs |", "|---:|---:|---:|---:|---:|"]
    for n in (10**6, 10**7, 10**8):
        mem = m["fixed_bytes"] + m["per_picture_bytes"] * n
        match = m["match_a"] * n + m["match_b"] * n * n
        allp = human_seconds(m["whole_a"] * n + m["whole_b"] * n * n) if "whole_b" in m else "(no switch)"
        lines.append(f"| {n:,} | {human_bytes(mem)} | {human_seconds(m['load_per_file'] * n)} | "
                     f"{human_seconds(match)} | {allp} |")
    by_memory = (f["memory"] - m["fixed_bytes"]) / m["per_picture_bytes"] if m["per_picture_bytes"] > 0 else float("inf")
    by_night = solve_quadratic(m["match_a"], m["match_b"], NIGHT_HOURS * 3600)
    lines += ["", f"One machine stops at about {by_memory / 1e6:.0f} million pictures by memory "
              f"({human_bytes(f['memory'])}) and at about {by_night / 1e6:.0f} million by a night "
              f"({NIGHT_HOURS:.0f} h) of matching."]
    if "store_step" in f:
        lines += ["", render_store(f["store_step"])]
    return "\n".join(lines)


def render_store(st):
    lines = ["| 1 000 new pictures added to a stored million | wall | load | matching (sort) | peak memory | others busy |",
             "|---|---:|---:|---:|---:|---:|"]
    for key, label in (("first", "first run, writing the store"), ("second", "second run, 1 000 new"),
                       ("without", "the same files without the store")):
        r = st[key]
        lines.append(f"| {label} | {r['wall']:.2f} s | {r['load']:.2f} s | {r['sort']:.2f} s | "
                     f"{human_bytes(r['rss'])} | {r['others']:.1f} |")
    lines.append(f"\nStore file: {human_bytes(st['db_bytes'])}. Second run against the run without the store: "
                 f"{st['second']['wall'] / st['without']['wall']:.2f} x the wall time.")
    return "\n".join(lines)


if __name__ == "__main__":
    main()
