#!/usr/bin/env python3
"""Turns the raw runs of bench/run (one directory) into the markdown report.

Each corpus run kind was repeated; the repetition with the median total time
is reported, peak memory is the largest of all repetitions.
"""
import pathlib
import re
import statistics
import sys

RUNS = pathlib.Path(sys.argv[1])
KINDS = [
    ("tool-all", "vesko, all cores"),
    ("tool-one", "vesko, one thread"),
    ("floor-all", "decode floor, all cores"),
    ("floor-one", "decode floor, one thread"),
]


def keyvalues(path):
    values = {}
    for line in path.read_text().splitlines():
        if "=" in line:
            key, _, value = line.partition("=")
            values[key.strip()] = value.strip()
    return values


def peak_rss_kb(path):
    match = re.search(r"Maximum resident set size \(kbytes\): (\d+)", path.read_text())
    return int(match.group(1)) if match else 0


def tool_times(path):
    """Seconds figures of the tool's standard error, by label."""
    times = {}
    for line in path.read_text().splitlines():
        match = re.match(r"\s*([A-Za-z-]+):\s+([0-9.]+) sec\.", line)
        if match:
            times[match.group(1)] = float(match.group(2))
        match = re.match(r"\s*near\|same\s+(\d+) images\.", line)
        if match:
            times["near|same"] = int(match.group(1))
    return times


def masked(text):
    return re.sub(r" *[0-9.]+ sec\.", " <t> sec.", text)


def reps(corpus, kind):
    return sorted(RUNS.glob(f"{corpus}.{kind}.*.time"), key=lambda p: int(p.name.split(".")[2]))


def fmt(value, digits=3):
    if value is None:
        return "–"
    if value >= 1e6:
        return f"{value / 1e6:.2f} M"
    if value >= 1e4:
        return f"{value:,.0f}"
    return f"{value:.{digits}f}"


def rate(amount, seconds):
    return amount / seconds if seconds and seconds > 0 else None


meta = keyvalues(RUNS / "meta")
cores = int(meta["cores"])
baseline = peak_rss_kb(RUNS / "baseline.time") * 1024
out = []
say = out.append
verdicts = []


def verdict(target, measured, met, why=""):
    verdicts.append((target, measured, "yes" if met else "**no**" + (f": {why}" if why else "")))


say(f"Measured {meta['date']} on commit `{meta['commit']}` ({meta['commit_subject']}).")
say("")
say(f"Machine: {meta['cpu']}, {cores} hardware threads, {meta['memory']}, Linux {meta['kernel']}, "
    f"libjpeg62-turbo {meta['libjpeg']}. One-thread runs: {meta['serial_how']}. "
    "Each run kind repeated (count below; the repetition with the median time is shown, peak memory is the "
    "largest of all repetitions). Load average of the machine (1, 5, 15 minutes) before the runs "
    f"{meta.get('load_before', '?')}, after them {meta.get('load_after', '?')}; the whole bench took "
    f"{int(meta.get('seconds', 0)) // 60} min {int(meta.get('seconds', 0)) % 60} s.")
say("")

for corpus, title in (("real", "Real corpus (Debian wallpaper packages)"),
                      ("synth", f"Synthetic scale set ({meta['synthetic']})")):
    stats = keyvalues(RUNS / f"{corpus}.stats")
    n = int(stats["pictures"])
    size = int(stats["bytes"])
    pairs = n * (n - 1) / 2
    largest_file = int(stats["largest_file"])
    largest_bitmap = int(stats["largest_bitmap"])
    entries = int(stats["match_entries"])
    coefficients = int(stats["largest_coefficient_buffer"])
    say(f"### {title}")
    say("")
    repeated = len(reps(corpus, "tool-all"))
    say(f"{n} files, {size / 1e6:.1f} MB, largest file {largest_file / 1e6:.2f} MB, largest decoded bitmap "
        f"{largest_bitmap / 1e6:.2f} MB, {entries} recorded matches ({entries // 2} pairs), "
        f"{pairs:,.0f} pairs compared, {float(stats['early_test_pass_share']) * 100:.1f}% of them past the "
        f"distance's early tests. Largest libjpeg coefficient buffer (progressive files only): "
        f"{coefficients / 2**20:.1f} MiB. MB = 10^6 bytes; bound = workers × 2 × (largest file + largest bitmap) "
        f"+ 1 KB a picture + 32 B a recorded match. Each run {repeated}×.")
    say("")
    say("| run | load s | files/s | MB/s | sort s | pairs/s | output s | total s | peak RSS MiB | bound MiB |")
    say("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    rows = {}
    for kind, label in KINDS:
        runs = []
        for time_file in reps(corpus, kind):
            base = str(time_file)[: -len(".time")]
            rss = peak_rss_kb(time_file)
            if kind.startswith("tool"):
                t = tool_times(pathlib.Path(base + ".err"))
                load = t["TOTAL"] - t["sort"] - t["output"]
                runs.append(dict(total=t["TOTAL"], load=load, sort=t["sort"], output=t["output"], rss=rss,
                                 sums=(t["fileLoad"], t["jpeg-dec"], t["sort-ini"]),
                                 near=t.get("near|same"), base=base))
            else:
                f = keyvalues(pathlib.Path(base + ".out"))
                wall = float(f["wall"])
                runs.append(dict(total=wall, load=wall, sort=None, output=None, rss=rss,
                                 sums=(float(f["read_sum"]), float(f["decode_sum"]), None), base=base))
        if not runs:
            continue
        median_total = statistics.median_low([r["total"] for r in runs])
        row = next(r for r in runs if r["total"] == median_total)
        row["rss"] = max(r["rss"] for r in runs)
        row["all"] = runs
        rows[kind] = row
        workers = cores if kind == "tool-all" else 1
        bound = workers * 2 * (largest_file + largest_bitmap) + 1024 * n + 32 * entries
        row["bound"] = bound if kind.startswith("tool") else None
        say(f"| {label} | {fmt(row['load'])} | {fmt(rate(n, row['load']), 1)} | "
            f"{fmt(rate(size / 1e6, row['load']), 1)} | {fmt(row['sort'])} | "
            f"{fmt(rate(pairs, row['sort']) if row['sort'] is not None else None, 0)} | {fmt(row['output'])} | "
            f"{fmt(row['total'])} | {row['rss'] / 1024:.1f} | "
            f"{fmt(bound / 2**20, 1) if row['bound'] else '–'} |")
    say("")
    say("Load time summed over files (seconds; the tool's fileLoad / jpeg-dec / sort-ini lines, the floor's "
        "read / decode):")
    say("")
    for kind, label in KINDS:
        if kind in rows:
            sums = rows[kind]["sums"]
            say(f"- {label}: " + " / ".join(fmt(s) for s in sums if s is not None))
    say("")

    # Same results whatever the thread count: every repetition's output.
    tool_runs = rows["tool-all"]["all"] + rows["tool-one"]["all"]
    first = pathlib.Path(tool_runs[0]["base"] + ".out").read_bytes()
    first_err = masked(pathlib.Path(tool_runs[0]["base"] + ".err").read_text())
    same_out = all(pathlib.Path(r["base"] + ".out").read_bytes() == first for r in tool_runs)
    same_err = all(masked(pathlib.Path(r["base"] + ".err").read_text()) == first_err for r in tool_runs)
    say(f"Standard output of all {len(tool_runs)} tool runs identical: {'yes' if same_out else '**no**'}; "
        f"standard error identical but for the seconds: {'yes' if same_err else '**no**'}; "
        f"near|same {rows['tool-all']['near']} images.")
    if corpus == "synth":
        kinds = [line.split("\t")[1] for line in (RUNS / "synth.manifest").read_text().splitlines()[1:]]
        copies = {k: kinds.count(k) for k in sorted(set(kinds)) if k != "original"}
        total = sum(copies.values())
        say(f"The set holds {total} near copies, each of a different original ("
            + ", ".join(f"{v} {k}" for k, v in copies.items())
            + f"; crops take 1% off each side): {2 * total} near|same images if every copy is found.")
    say("")

    for kind, floor, limit in (("tool-all", "floor-all", 1.15), ("tool-one", "floor-one", 1.05)):
        ratio = rows[kind]["load"] / rows[floor]["load"]
        what = "all cores" if kind == "tool-all" else "one thread"
        verdict(f"{corpus}: load on {what} ≤ {limit} × decode floor", f"{ratio:.3f} ×", ratio <= limit)
    for kind in ("tool-all", "tool-one"):
        what = f"{cores} workers" if kind == "tool-all" else "1 worker"
        rss, bound = rows[kind]["rss"] * 1024, rows[kind]["bound"]
        workers = cores if kind == "tool-all" else 1
        why = f"the bound leaves out the process itself ({baseline / 2**20:.1f} MiB with no picture)"
        if coefficients:
            why += (f" and libjpeg's whole-picture coefficient buffer of progressive files "
                    f"({coefficients / 2**20:.1f} MiB for the largest here)")
        extended = bound + baseline + workers * coefficients
        why += f"; with those added the run is {'within' if rss < extended else 'still above'} it"
        floor_rss = rows["floor-all" if kind == "tool-all" else "floor-one"]["rss"] * 1024
        why += f"; the decode floor alone peaks at {floor_rss / 2**20:.1f} MiB"
        verdict(f"{corpus}: peak memory, {what}, below the bound", f"{rss / 2**20:.1f} of {bound / 2**20:.1f} MiB",
                rss < bound, why)
    verdict(f"{corpus}: same output on all cores and on one thread", "yes" if same_out and same_err else "no",
            same_out and same_err)

pairs_run = keyvalues(RUNS / "match-pairs.out")
zero_run = keyvalues(RUNS / "match-zero.out")
say("### Matching")
say("")
say(f"All pairs of {int(pairs_run['signatures']):,} synthetic signatures ({float(pairs_run['pairs']):,.0f} pairs; "
    f"{float(pairs_run['early_test_pass_share']) * 100:.2f}% of sampled pairs pass the early tests; "
    f"{pairs_run['match_entries']} recorded matches):")
say("")
say("| run | seconds | ns/pair | pairs/s | speed-up | peak RSS MiB |")
say("|---|---:|---:|---:|---:|---:|")
pairs = float(pairs_run["pairs"])
serial = float(pairs_run["serial_seconds"])
say(f"| one thread | {serial:.3f} | {float(pairs_run['serial_ns_per_pair']):.3f} | {fmt(pairs / serial)} | 1 | "
    f"{peak_rss_kb(RUNS / 'match-pairs.time') / 1024:.1f} |")
if "parallel_seconds" in pairs_run:
    parallel = float(pairs_run["parallel_seconds"])
    say(f"| {cores} workers | {parallel:.3f} | {float(pairs_run['parallel_ns_per_pair']):.3f} | "
        f"{fmt(pairs / parallel)} | {float(pairs_run['speedup']):.2f} | (same process) |")
    speedup = float(pairs_run["speedup"])
    verdict(f"matching speed-up ≥ 0.8 × {cores} cores = {0.8 * cores:.1f}", f"{speedup:.2f} ×",
            speedup >= 0.8 * cores)
    verdict("matching on all cores records the same maps and counters", pairs_run["parallel_same_as_serial"],
            pairs_run["parallel_same_as_serial"] == "yes")
else:
    verdict(f"matching speed-up ≥ 0.8 × {cores} cores", "not measurable", False,
            "the image list has no worker count yet")
ns = float(pairs_run["serial_ns_per_pair"])
verdict("matching under 3 ns per pair on one thread", f"{ns:.3f} ns", ns < 3)
say("")
zero_total = float(zero_run["total_seconds"])
say(f"All-zero component of {zero_run['records']} records on one thread: matching {zero_run['match_seconds']} s, "
    f"grouping {zero_run['group_seconds']} s, {zero_run['match_entries']} recorded matches, "
    f"{zero_run['groups']} group(s), peak RSS {peak_rss_kb(RUNS / 'match-zero.time') / 1024:.1f} MiB.")
verdict(f"all-zero component of {zero_run['records']} matched and grouped on one thread under 3 s",
        f"{zero_total:.3f} s", zero_total < 3)
say("")

say("### Targets")
say("")
say("| target | measured | met |")
say("|---|---|---|")
for target, measured, met in verdicts:
    say(f"| {target} | {measured} | {met} |")
print("\n".join(out))
