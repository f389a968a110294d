#!/usr/bin/env python3
"""Writes the markdown report of bench/formats from its raw outputs.

    formats_report.py RUNS_DIR CORES

RUNS_DIR holds set.tsv (picture, variant, path), land-*.json (the tool's
JSON lines, one run per original, and land-all.json over the whole set),
speed.txt (format_bench) and cores-*.time (GNU time -v).
"""
import collections
import glob
import json
import os
import re
import sys


def read_set(runs):
    where = {}
    for line in open(os.path.join(runs, "set.tsv"), encoding="utf-8"):
        picture, variant, path = line.rstrip("\n").split("\t")
        where[path] = (picture, variant)
    return where


def read_json(path):
    records, errors = [], []
    for line in open(path, encoding="utf-8", errors="surrogateescape"):
        record = json.loads(line)
        (errors if "error" in record else records).append(record)
    return records, errors


def landing(runs, where):
    """Per variant: copies in their original's sub-group, in its group only,
    elsewhere; unrelated pictures joined to an original's group."""
    rows = collections.OrderedDict()
    unrelated_joins = 0
    load_errors = []
    grey_with_colour = 0
    for path in sorted(glob.glob(os.path.join(runs, "land-f*.json"))):
        records, errors = read_json(path)
        load_errors += [e["path"] for e in errors]
        place = {}
        for r in records:
            if r["path"] in where:
                place[where[r["path"]]] = (r["group"], r["subgroup"])
        originals = {pic: place.get((pic, "jpeg")) for pic, variant in place if variant == "jpeg"}
        groups = {g for g, _ in filter(None, originals.values())}
        for r in records:
            if r["path"] not in where and r["group"] in groups:
                unrelated_joins += 1
        colour = [p for p in originals if not p.endswith("-grey")]
        for pic in colour:
            grey = originals.get(pic + "-grey")
            if grey and originals[pic] and grey[0] == originals[pic][0]:
                grey_with_colour += 1
        for (pic, variant), (group, sub) in sorted(place.items()):
            if variant == "jpeg":
                continue
            og, osub = originals.get(pic) or (None, None)
            row = rows.setdefault(variant, [0, 0, 0, 0])
            row[0] += 1
            if group == og and sub == osub and sub != 0:
                row[1] += 1
            elif group == og:
                row[2] += 1
            else:
                row[3] += 1
    return rows, unrelated_joins, load_errors, grey_with_colour


def whole_set(runs, where):
    """Over the whole set at once: groups holding files of more than one
    picture (a picture and its grey copy count as one)."""
    records, errors = read_json(os.path.join(runs, "land-all.json"))
    members = collections.defaultdict(set)
    for r in records:
        if r["group"] == 0:
            continue
        if r["path"] in where:
            members[r["group"]].add(where[r["path"]][0].replace("-grey", ""))
        else:
            members[r["group"]].add("unrelated:" + r["path"])
    mixed = [sorted(m) for m in members.values() if len(m) > 1]
    return len(records), len(errors), mixed


def picture_sizes(runs, where):
    """Each colour original's size, the long side first, from the JSON lines."""
    sizes = {}
    for path in glob.glob(os.path.join(runs, "land-f*.json")):
        for r in read_json(path)[0]:
            picture, variant = where.get(r["path"], (None, None))
            if variant == "jpeg" and not picture.endswith("-grey"):
                sizes[picture] = (max(r["width"], r["height"]), min(r["width"], r["height"]))
    return sizes


def seconds(text):
    parts = [float(p) for p in text.split(":")]
    total = 0.0
    for p in parts:
        total = total * 60 + p
    return total


def read_time(path):
    fields = {}
    for line in open(path, encoding="utf-8"):
        key, _, value = line.strip().rpartition(": ")
        fields[key] = value
    wall = seconds(fields["Elapsed (wall clock) time (h:mm:ss or m:ss)"])
    cpu = float(fields["User time (seconds)"]) + float(fields["System time (seconds)"])
    rss = int(fields["Maximum resident set size (kbytes)"]) / 1024
    others = None
    stat = path[: -len(".time")] + ".stat"
    if os.path.exists(stat):
        ticks = [sum(int(v) for i, v in enumerate(line.split()[1:]) if i in (0, 1, 2, 5, 6, 7))
                 for line in open(stat, encoding="utf-8")]
        others = max(0.0, ((ticks[1] - ticks[0]) / os.sysconf("SC_CLK_TCK") - cpu) / wall)
    return wall, cpu, rss, others


def main():
    runs, cores = sys.argv[1], int(sys.argv[2])
    where = read_set(runs)
    pictures = sorted({p for p, _ in where.values()})
    print("## Other formats\n")
    print(f"{len(where)} files: {len(pictures)} JPEG originals ({sum(not p.endswith('-grey') for p in pictures)} "
          "colour, the rest their grey copies) and their copies in every format and variant.\n")

    rows, unrelated, errors, grey_with_colour = landing(runs, where)
    print("### Landing\n")
    print("`vesko --formats=all -j` over each colour original, its grey copy and every copy of the two, and "
          "the unrelated pictures. A copy *lands* when it is in its own original's sub-group "
          "(the grey copies: the grey JPEG's).\n")
    print("| variant | copies | in the original's sub-group | same group, other sub-group | elsewhere |")
    print("|---|---:|---:|---:|---:|")
    for variant, (n, same, group, other) in rows.items():
        print(f"| {variant} | {n} | {same} | {group} | {other} |")
    print(f"\nUnrelated pictures joined to an original's group: {unrelated}. Load errors: {len(errors)}"
          f"{' (' + ', '.join(os.path.basename(e) for e in errors[:5]) + ')' if errors else ''}. "
          f"Grey JPEG in the colour original's group: {grey_with_colour} of {sum(not p.endswith('-grey') for p in pictures)}.\n")
    listed, failed, mixed = whole_set(runs, where)
    print(f"Whole set in one run: {listed} pictures listed, {failed} load errors, {len(mixed)} groups holding more than "
          f"one picture{': ' + '; '.join(', '.join(m) for m in mixed[:5]) if mixed else ''}.\n")

    print("### Speed\n")
    print("`format_bench`, one thread, each decode the least of its repetitions. *tool*: decodePicture "
          "(the tool's reduced decode of the copy, resampled to the JPEG path's size); *library*: the "
          "format library's own whole decode of the copy; *floor*: the reduced JPEG decode of the "
          "picture's JPEG original (the row `jpeg`: the tool's own decode of the original against it). "
          "MP: megapixels of the pictures.\n")
    table = False
    for line in open(os.path.join(runs, "speed.txt"), encoding="utf-8"):
        if line.startswith("|"):
            table = True
        if table:
            print(line.rstrip("\n"))

    sizes = picture_sizes(runs, where)
    files = collections.defaultdict(dict)
    for line in open(os.path.join(runs, "speed.txt"), encoding="utf-8"):
        if line.startswith("file\t"):
            f = line.rstrip("\n").split("\t")
            files[f[2]][f[1]] = (float(f[4].split()[1]), float(f[6].split()[1]))
    print("\nPer picture size (ms a file, the floor timed beside each copy):\n")
    print("| picture | pictures | HEIF thumbnail | floor | ratio | DNG preview | floor | ratio |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|")
    by_size = collections.defaultdict(list)
    for picture, size in sizes.items():
        by_size[size].append(picture)
    for size in sorted(by_size, key=lambda s: -s[0] * s[1]):
        cells = []
        for variant in ("heif-thumb320", "dng-preview"):
            got = [files[variant][p] for p in by_size[size] if p in files[variant]]
            tool = sum(t for t, _ in got) / max(1, len(got))
            floor = sum(f for _, f in got) / max(1, len(got))
            cells += [f"{tool:.2f}", f"{floor:.2f}", f"{tool / floor:.2f}" if floor else ""]
        print(f"| {size[0]} × {size[1]} | {len(by_size[size])} | " + " | ".join(cells) + " |")

    print("\n### Cores\n")
    print("GNU time over the whole run, the repetition with the median wall time; cores busy = "
          f"(user + system) / wall, of {cores}; others busy: the machine's busy time during the run "
          "(/proc/stat, idle and iowait left out) less the run's own, per wall second.\n")
    print("| run | files | wall s | user + sys s | cores busy | others busy | peak MiB |")
    print("|---|---:|---:|---:|---:|---:|---:|")
    jpegs = sum(1 for p in where if p.endswith(".jpg"))
    for name, what, files in (("mixed", "`--formats=all`, every file", len(where)),
                              ("jpeg", "default, the JPEG files alone", jpegs)):
        times = sorted(read_time(p) for p in glob.glob(os.path.join(runs, f"cores-{name}.*.time")))
        wall, cpu, rss, others = times[len(times) // 2]
        peak = max(t[2] for t in times)
        busy = "" if others is None else f"{others:.1f}"
        print(f"| {what} | {files} | {wall:.2f} | {cpu:.2f} | {cpu / wall:.1f} | {busy} | {peak:.0f} |")


if __name__ == "__main__":
    main()
