#!/usr/bin/env python3
"""Turns the raw runs of bench/run (one directory) into the markdown report.

Each corpus run kind was repeated; the repetition with the median total time
is reported, peak memory is the largest of all repetitions.
"""
import os
import pathlib
import re
import statistics
import sys

RUNS = pathlib.Path(sys.argv[1])
TICKS = os.sysconf("SC_CLK_TCK")
KINDS = [
    ("tool-all", "vesko, all cores"),
    ("tool-one", "vesko, one thread"),
    ("tool-pinned", "vesko, one core (taskset -c 0)"),
    ("tool-r", "vesko -r, all cores"),
    ("floor-all", "decode floor, all cores"),
    ("floor-one", "decode floor, one thread"),
]
# Run kinds of the tool with the run's own settings (-r has its own output).
SAME_OUTPUT_KINDS = ("tool-all", "tool-one", "tool-pinned")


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


def cores_busy(path):
    """(user + system time) / elapsed time from GNU time's report."""
    wall, cpu = elapsed_and_cpu(path)
    return cpu / wall if wall else None


def elapsed_and_cpu(path):
    """Wall seconds and user + system seconds from GNU time's report."""
    text = path.read_text()
    user = re.search(r"User time \(seconds\): ([0-9.]+)", text)
    system = re.search(r"System time \(seconds\): ([0-9.]+)", text)
    elapsed = re.search(r"Elapsed \(wall clock\) time \(h:mm:ss or m:ss\): ([0-9:.]+)", text)
    if not (user and system and elapsed):
        return None, None
    seconds = 0.0
    for part in elapsed.group(1).split(":"):
        seconds = seconds * 60 + float(part)
    return seconds, float(user.group(1)) + float(system.group(1))


def others_busy(time_file):
    """Cores other processes kept busy during a run: the machine's busy time
    (user, nice, system, irq, softirq, steal of /proc/stat) over the run, less
    the run's own, per wall second. None without the counters."""
    stat = pathlib.Path(str(time_file)[: -len(".time")] + ".stat")
    if not stat.exists():
        return None
    lines = stat.read_text().splitlines()
    if len(lines) != 2:
        return None
    busy = [sum(int(v) for i, v in enumerate(line.split()[1:]) if i in (0, 1, 2, 5, 6, 7)) for line in lines]
    wall, own = elapsed_and_cpu(time_file)
    if not wall:
        return None
    return max(0.0, ((busy[1] - busy[0]) / TICKS - own) / wall)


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


say(f"Measured {meta['date']} on commit `{meta['commit']}` ({meta['commit_subject']})"
    + (f"; the last commit outside bench/ is {meta['code_commit']}." if meta.get("code_commit") else "."))
say("")
say(f"Machine: {meta['cpu']}, {cores} hardware threads, {meta['memory']}, Linux {meta['kernel']}, "
    f"libjpeg62-turbo {meta['libjpeg']}. One-thread runs: {meta['serial_how']}. "
    "Each run kind repeated (count below; the repetition with the median time is shown, peak memory is the "
    "largest of all repetitions). Load average of the machine (1, 5, 15 minutes) before the runs "
    f"{meta.get('load_before', '?')}, after them {meta.get('load_after', '?')}; the runs of the sets and of matching took "
    f"{int(meta.get('seconds', 0)) // 60} min {int(meta.get('seconds', 0)) % 60} s.")
others = [(others_busy(p), p.name[: -len(".time")]) for p in sorted(RUNS.glob("*.*.*.time"))]
others = [o for o in others if o[0] is not None]
if others:
    worst = max(others)
    say("")
    say(f"Other processes during the timed runs (the machine's busy time less the run's own): on average "
        f"{statistics.mean(o[0] for o in others):.2f} cores busy, at most {worst[0]:.2f} (during {worst[1]}).")
say("")

SETS = [
    ("mixed", "Mixed set (Debian wallpapers and copies of them)"),
    ("synth", f"Synthetic camera-size set ({meta['synthetic']})"),
    ("tiny", f"Tiny files ({meta.get('tiny', '96x72')})"),
]
# Targets, each the ratio of the tool's figure to the floor's of the same run:
# load time for the mixed and camera-size sets, the whole run for the tiny set.
RATIO_LIMITS = {"mixed": (0.75, 0.7), "synth": (1.0, 1.0), "tiny": (2.0, None)}
MIXED_PEAK_LIMIT = 1.1e9  # bytes, on all cores
# The tool allowed one processor (taskset -c 0) against the floor on one thread.
PINNED_LIMITS = {"mixed": 0.8, "synth": 1.0}
TINY_BUSY_SHARE = 0.9  # of the cores, during the load pass
overview = []
details = []
sets_seen = []

for corpus, title in SETS:
    if not (RUNS / f"{corpus}.list").exists():
        continue
    sets_seen.append(corpus)
    say = details.append
    floor_facts = keyvalues(pathlib.Path(str(reps(corpus, "floor-all")[0])[: -len(".time")] + ".out"))
    stats = keyvalues(RUNS / f"{corpus}.stats") if (RUNS / f"{corpus}.stats").exists() else None
    n = int(floor_facts["files"])
    size = int(floor_facts["bytes"])
    largest_file = int(stats["largest_file"]) if stats else int(floor_facts["largest_file"])
    largest_bitmap = int(stats["largest_bitmap"]) if stats else int(floor_facts["largest_bitmap"])
    entries = int(stats["match_entries"]) if stats else None
    coefficients = int(stats["largest_coefficient_buffer"]) if stats else 0
    manifest = [line.split("\t") for line in (RUNS / f"{corpus}.manifest").read_text().splitlines()]
    say(f"### {title}")
    say("")
    repeated = len(reps(corpus, "tool-all"))
    if corpus == "mixed":
        head, rows_m = manifest[0], manifest[1:]
        col = {k: i for i, k in enumerate(head)}
        kinds = {}
        for r in rows_m:
            kinds[r[col["kind"]]] = kinds.get(r[col["kind"]], 0) + 1
        progressive = sum(1 for r in rows_m if r[col["progressive"]] == "yes")
        cmyk = sum(1 for r in rows_m if r[col["components"]] == "4")
        grey = sum(1 for r in rows_m if r[col["components"]] == "1")
        pixels = sorted((int(r[col["width"]]) * int(r[col["height"]]), r) for r in rows_m)
        big = sum(1 for p, _ in pixels if p >= 20e6)
        prog_big = max((int(r[col["bytes"]]), r) for r in rows_m if r[col["progressive"]] == "yes")[1]
        say(f"{n} files, {size / 1e6:.1f} MB, in a shuffled order: "
            + ", ".join(f"{v} {k}" for k, v in sorted(kinds.items(), key=lambda kv: -kv[1]))
            + f". {progressive} progressive ({100 * progressive / n:.0f}%; the largest "
            f"{int(prog_big[col['bytes']]) / 1e6:.1f} MB, {prog_big[col['width']]} × {prog_big[col['height']]}), "
            f"{cmyk} CMYK or YCCK, {grey} grey, {big} of 20 megapixels or more (largest "
            f"{pixels[-1][0] / 1e6:.1f} MP), largest file {largest_file / 1e6:.2f} MB.")
    elif corpus == "synth":
        say(f"{n} files, {size / 1e6:.1f} MB, largest file {largest_file / 1e6:.2f} MB.")
    else:
        kinds = [r[1] for r in manifest[1:]]
        say(f"{n} files of 96 × 72 pixels (3 : 4 upright for a quarter), {size / 1e6:.1f} MB, "
            f"{n - kinds.count('original')} of them near copies of others; every file is decoded at full size.")
    if stats:
        say(f"Largest decoded bitmap {largest_bitmap / 1e6:.2f} MB, {entries} recorded matches ({entries // 2} pairs), "
            f"{float(stats['early_test_pass_share']) * 100:.1f}% of all pairs past the distance's early tests, "
            f"largest libjpeg coefficient buffer (progressive files only) {coefficients / 2**20:.1f} MiB. "
            "Bound = workers × 2 × (largest file + largest bitmap) + 1 KB a picture + 32 B a recorded match.")
    say(f"Each run {repeated}×. MB = 10^6 bytes. "
        + ("× floor: the tool's whole run (total) against the floor's." if corpus == "tiny"
           else "× floor: the tool's load time against the floor's, on the same number of cores."))
    say("")
    say("| run | load s | files/s | MB/s | sort s | output s | total s | × floor | cores busy | cores busy, load "
        "| others busy | peak RSS MiB | bound MiB |")
    say("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    rows = {}
    for kind, label in KINDS:
        runs = []
        for time_file in reps(corpus, kind):
            base = str(time_file)[: -len(".time")]
            rss = peak_rss_kb(time_file)
            busy = cores_busy(time_file)
            if kind.startswith("tool"):
                t = tool_times(pathlib.Path(base + ".err"))
                load = t["TOTAL"] - t["sort"] - t["output"]
                watched = keyvalues(pathlib.Path(base + ".load")) if pathlib.Path(base + ".load").exists() else {}
                load_busy = (float(watched["load_cpu"]) / float(watched["load_wall"])
                             if watched.get("load_wall") and float(watched["load_wall"]) > 0 else None)
                runs.append(dict(others=others_busy(time_file), total=t["TOTAL"], load=load, sort=t["sort"], output=t["output"], rss=rss,
                                 sums=(t["fileLoad"], t["jpeg-dec"], t["sort-ini"]), busy=busy, load_busy=load_busy,
                                 near=t.get("near|same"), base=base))
            else:
                f = keyvalues(pathlib.Path(base + ".out"))
                wall = float(f["wall"])
                runs.append(dict(others=others_busy(time_file), total=wall, load=wall, sort=None, output=None, rss=rss, busy=busy, load_busy=None,
                                 sums=(float(f["read_sum"]), float(f["decode_sum"]), None), base=base))
        if not runs:
            continue
        median_total = statistics.median_low([r["total"] for r in runs])
        row = next(r for r in runs if r["total"] == median_total)
        row["rss"] = max(r["rss"] for r in runs)
        row["all"] = runs
        rows[kind] = row
    for kind, label in KINDS:
        if kind not in rows:
            continue
        row = rows[kind]
        workers = cores if kind in ("tool-all", "tool-r", "floor-all") else 1
        bound = (workers * 2 * (largest_file + largest_bitmap) + 1024 * n + 32 * entries) if stats else None
        row["bound"] = bound if kind.startswith("tool") else None
        floor = rows["floor-all" if workers > 1 else "floor-one"]
        figure = "total" if corpus == "tiny" else "load"
        row["ratio"] = row[figure] / floor[figure] if kind.startswith("tool") else None
        if kind == "tool-r":
            # Against the run without -r: the whole run, as matching is what -r adds.
            row["ratio"] = row["total"] / rows["tool-all"]["total"]
        say(f"| {label} | {fmt(row['load'])} | {fmt(rate(n, row['load']), 1)} | "
            f"{fmt(rate(size / 1e6, row['load']), 1)} | {fmt(row['sort'])} | {fmt(row['output'])} | "
            f"{fmt(row['total'])} | {fmt(row['ratio'], 2) if row['ratio'] else '–'} | {fmt(row['busy'], 1)} | "
            f"{fmt(row['load_busy'], 1) if row['load_busy'] else '–'} | "
            f"{fmt(row['others'], 1) if row['others'] is not None else '–'} | {row['rss'] / 1024:.1f} | "
            f"{fmt(row['bound'] / 2**20, 1) if row['bound'] else '–'} |")
    say("")
    say("Cores busy: (user + system time) / wall time of the process, over the whole run; for the tool also up to "
        "the end of its load pass. Others busy: the cores other processes of the machine kept busy during the run "
        "shown, on average. Load time summed over files (seconds; the tool's fileLoad / jpeg-dec / sort-ini "
        "lines, the floor's read / decode):")
    say("")
    for kind, label in KINDS:
        if kind not in rows:
            continue
        sums = rows[kind]["sums"]
        say(f"- {label}: " + " / ".join(fmt(v) for v in sums if v is not None))
    say("")

    # Same results whatever the thread count: every repetition's output.
    tool_runs = [r for kind in SAME_OUTPUT_KINDS if kind in rows for r in rows[kind]["all"]]
    first = pathlib.Path(tool_runs[0]["base"] + ".out").read_bytes()
    first_err = masked(pathlib.Path(tool_runs[0]["base"] + ".err").read_text())
    same_out = all(pathlib.Path(r["base"] + ".out").read_bytes() == first for r in tool_runs)
    same_err = all(masked(pathlib.Path(r["base"] + ".err").read_text()) == first_err for r in tool_runs)
    spread = lambda kind, key: (f"{min(r[key] for r in rows[kind]['all']):.3f} to "
                                f"{max(r[key] for r in rows[kind]['all']):.3f} s")
    figure = "total" if corpus == "tiny" else "load"
    say(f"Standard output of all {len(tool_runs)} tool runs identical: {'yes' if same_out else '**no**'}; "
        f"standard error identical but for the seconds: {'yes' if same_err else '**no**'}; "
        f"near|same {rows['tool-all']['near']} images. Spread of the repetitions ({figure}): "
        + "; ".join(f"{label} {spread(kind, figure)}" for kind, label in KINDS if kind in rows) + "."
        + (" The -r row's × floor is its whole run against the whole run without -r." if "tool-r" in rows else ""))
    if corpus == "synth":
        kinds = [line.split("\t")[1] for line in (RUNS / "synth.manifest").read_text().splitlines()[1:]]
        copies = {k: kinds.count(k) for k in sorted(set(kinds)) if k != "original"}
        total = sum(copies.values())
        say(f"The set holds {total} near copies, each of a different original ("
            + ", ".join(f"{v} {k}" for k, v in copies.items())
            + f"; crops take 1% off each side): {2 * total} near|same images if every copy is found.")
    say("")

    all_limit, one_limit = RATIO_LIMITS[corpus]
    what = "whole run" if corpus == "tiny" else "load"
    r_all, r_one = rows["tool-all"]["ratio"], rows["tool-one"]["ratio"]
    verdict(f"{corpus}: {what} on all cores ≤ {all_limit} × floor on all cores", f"{r_all:.3f} ×", r_all <= all_limit)
    if one_limit is not None:
        verdict(f"{corpus}: {what} on one thread ≤ {one_limit} × floor on one thread", f"{r_one:.3f} ×",
                r_one <= one_limit)
    if "tool-pinned" in rows:
        r_pin = rows["tool-pinned"]["ratio"]
        limit = PINNED_LIMITS.get(corpus)
        if limit is not None:
            verdict(f"{corpus}: {what} under taskset -c 0 ≤ {limit} × floor on one thread", f"{r_pin:.3f} ×",
                    r_pin <= limit)
    if "tool-r" in rows:
        r_r = rows["tool-r"]["ratio"]
        peak_r = rows["tool-r"]["rss"] / rows["tool-all"]["rss"]
        verdict(f"{corpus}: whole run with -r ≤ 1.5 × without", f"{r_r:.3f} ×", r_r <= 1.5)
        verdict(f"{corpus}: peak memory with -r ≤ 1.5 × without",
                f"{peak_r:.2f} × ({rows['tool-r']['rss'] / 1024:.0f} / {rows['tool-all']['rss'] / 1024:.0f} MiB)",
                peak_r <= 1.5)
    if corpus == "tiny":
        busy = rows["tool-all"]["load_busy"]
        if busy is not None:
            verdict(f"tiny: cores busy during the load pass ≥ {TINY_BUSY_SHARE:.0%} of {cores}",
                    f"{busy:.1f} ({busy / cores:.0%})", busy >= TINY_BUSY_SHARE * cores)
    if corpus == "mixed":
        peak = rows["tool-all"]["rss"] * 1024
        verdict(f"mixed: peak memory on {cores} workers ≤ {MIXED_PEAK_LIMIT / 1e9:.1f} GB",
                f"{peak / 1e9:.2f} GB ({peak / 2**20:.0f} MiB)", peak <= MIXED_PEAK_LIMIT)
    if stats:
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
            verdict(f"{corpus}: peak memory, {what}, below the bound",
                    f"{rss / 2**20:.1f} of {bound / 2**20:.1f} MiB", rss < bound, why)
    verdict(f"{corpus}: same output on all cores and on one thread", "yes" if same_out and same_err else "no",
            same_out and same_err)

    # One line of the overview table.
    ta, to, fa, fo = rows["tool-all"], rows["tool-one"], rows["floor-all"], rows["floor-one"]
    key = "total" if corpus == "tiny" else "load"
    overview.append(
        f"| {corpus} | {n:,} | {size / 1e6:.0f} | {ta[key]:.3f} | {fa[key]:.3f} | **{ta['ratio']:.2f}** | "
        f"{to[key]:.3f} | {fo[key]:.3f} | **{to['ratio']:.2f}** | {fmt(rate(n, ta[key]), 0)} | "
        f"{fmt(rate(n, fa[key]), 0)} | {fmt(rate(n, to[key]), 0)} | {fmt(rate(n, fo[key]), 0)} | "
        f"{ta['rss'] / 1024:.0f} / {fa['rss'] / 1024:.0f} | {to['rss'] / 1024:.0f} / {fo['rss'] / 1024:.0f} | "
        f"{fmt(ta['busy'], 1)} / {fmt(ta['load_busy'], 1) if ta['load_busy'] else '–'} | {fmt(fa['busy'], 1)} |")

say = out.append
say("### Overview")
say("")
say("Seconds: the tool's load time (total − sort − output) against the floor's wall time, for the tiny set the "
    "tool's whole run (matching and listing included); ratio = tool / floor, the repetition with the median time. "
    "files/s from the same seconds. Peak RSS: the largest of all repetitions. Cores busy: (user + system) / wall, "
    "for the tool over the whole run / up to the end of the load pass.")
say("")
say("| set | files | MB | vesko all cores s | floor all cores s | ratio | vesko 1 core s | floor 1 core s | ratio "
    "| files/s vesko all | floor all | vesko 1 | floor 1 | peak MiB all cores vesko / floor "
    "| peak MiB 1 core vesko / floor | cores busy vesko run / load | cores busy floor |")
say("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
out.extend(overview)
say("")
out.extend(details)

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
