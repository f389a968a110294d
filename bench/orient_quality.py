#!/usr/bin/env python3
"""How many turned and mirrored copies vesko finds with and without -r, how
many false pairs -r adds, and what -r costs.

    orient_quality.py VESKO WALLPAPER_DIR SET_DIR MIXED_DIR [REPS]

WALLPAPER_DIR holds the original JPEGs (bench/run gathers them from Debian's
wallpaper packages). SET_DIR gets the orientation set, built once (marker
file `complete`, written last): every wallpaper once, and for 40 of them,
one of each family of pictures (see family()), chosen by a fixed seed:

  lossless     jpegtran -trim with -rotate 90/180/270, -flip horizontal or
               vertical, -transpose or -transverse
  recompressed djpeg | cjpeg -quality 75, then jpegtran -trim with -rotate 90
               or -flip horizontal
  edge         jpegtran -rotate 90 without -trim, of the file itself and of
               the quality 75 copy: the blocks of the partial last block
               row cannot be turned and stay where they were, so one edge of
               the copy holds a strip of up to 15 pixels that belongs
               nowhere (not copies in the sense of the targets)

and for every other wallpaper a recompressed copy (quality 75) and a crop
(jpegtran -crop of the middle 80 %), so that the set also holds groups that
need no turning. MIXED_DIR is the mixed set of bench/make_mixed.py.

Each set is listed with `vesko -a -c` (every file with its group number) with
and without -r. A true pair is two files of one family in one group, a false
pair two files of different families in one group; a copy counts as found
when it stands in its original's group. The time of the mixed set is the
median TOTAL of REPS runs (default 5) of each, interleaved. Prints a Markdown
report on standard output.
"""
import collections
import concurrent.futures
import os
import pathlib
import random
import re
import shutil
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from make_mixed import pipe, run  # noqa: E402

SEED = 20261223
TURNED_ORIGINALS = 40
LOSSLESS = [
    ("rotate90", ["-rotate", "90", "-trim"]),
    ("rotate180", ["-rotate", "180", "-trim"]),
    ("rotate270", ["-rotate", "270", "-trim"]),
    ("flip-h", ["-flip", "horizontal", "-trim"]),
    ("flip-v", ["-flip", "vertical", "-trim"]),
    ("transpose", ["-transpose", "-trim"]),
    ("transverse", ["-transverse", "-trim"]),
    ("edge-rotate90", ["-rotate", "90"]),
]
RECOMPRESSED = [
    ("q75-rotate90", ["-rotate", "90", "-trim"]),
    ("q75-flip-h", ["-flip", "horizontal", "-trim"]),
    ("edge-q75-rotate90", ["-rotate", "90"]),
]


def family(name):
    """The picture a wallpaper file shows: the packages ship some pictures
    in several sizes and as a small screenshot, which are one family."""
    stem = name.rsplit(".", 1)[0]
    stem = re.sub(r"_contents_(images_|)(dark_|)(\d+x\d+|screenshot)$", r"_\2", stem)
    stem = re.sub(r"_\d+x\d+$", "", stem)
    return stem.rstrip("_")


def plan(sources):
    by_family = collections.defaultdict(list)
    for s in sources:
        by_family[family(os.path.basename(s))].append(s)
    rng = random.Random(SEED)
    families = sorted(by_family)
    chosen = set(rng.sample(families, min(TURNED_ORIGINALS, len(families))))
    items = []
    for fam in families:
        members = sorted(by_family[fam])
        turned_source = rng.choice(members) if fam in chosen else None
        for s in members:
            items.append(dict(kind="original", source=s, family=fam))
            if s == turned_source:
                for kind, how in LOSSLESS:
                    items.append(dict(kind=kind, source=s, family=fam, how=how))
                for kind, how in RECOMPRESSED:
                    items.append(dict(kind=kind, source=s, family=fam, how=how))
            elif turned_source is None and s == members[0]:
                items.append(dict(kind="recompressed", source=s, family=fam))
                items.append(dict(kind="crop", source=s, family=fam))
    order = list(range(len(items)))
    rng.shuffle(order)
    out = []
    for position, index in enumerate(order):
        item = items[index]
        stem = os.path.basename(item["source"]).rsplit(".", 1)[0]
        item["name"] = f"o{position:04d}-{item['kind']}-{stem}.jpg"
        out.append(item)
    return out


def jpeg_size(path):
    from make_mixed import jpeg_info
    w, h, _, _ = jpeg_info(path)
    return w, h


def make(item, out_dir):
    target = out_dir / item["name"]
    tmp = out_dir / (".tmp-" + item["name"])
    src = item["source"]
    kind = item["kind"]
    if kind == "original":
        shutil.copyfile(src, tmp)
    elif kind == "recompressed":
        pipe(["djpeg", "-pnm", src], ["cjpeg", "-quality", "75"], tmp)
    elif kind == "crop":
        w, h = jpeg_size(src)
        run(["jpegtran", "-crop", f"{w * 8 // 10}x{h * 8 // 10}+{w // 10}+{h // 10}", "-outfile",
             str(tmp), src])
    elif "q75-" in kind:
        stage = out_dir / (".stage-" + item["name"])
        pipe(["djpeg", "-pnm", src], ["cjpeg", "-quality", "75"], stage)
        run(["jpegtran"] + item["how"] + ["-outfile", str(tmp), str(stage)])
        stage.unlink()
    else:
        run(["jpegtran"] + item["how"] + ["-outfile", str(tmp), src])
    os.replace(tmp, target)
    return item


def build(wall, set_dir):
    if (set_dir / "complete").exists():
        rows = (set_dir / "manifest.tsv").read_text().splitlines()[1:]
        return [dict(zip(("name", "kind", "family", "source_name"), r.split("\t"))) for r in rows]
    for tool in ("cjpeg", "djpeg", "jpegtran"):
        if shutil.which(tool) is None:
            sys.exit(f"orient_quality.py: {tool} is needed (Debian package libjpeg-turbo-progs)")
    if set_dir.exists():
        shutil.rmtree(set_dir)
    set_dir.mkdir(parents=True)
    sources = sorted(str(p) for p in wall.iterdir() if p.suffix.lower() in (".jpg", ".jpeg"))
    items = plan(sources)
    with concurrent.futures.ThreadPoolExecutor(max_workers=min(6, os.cpu_count() or 2)) as pool:
        list(pool.map(lambda item: make(item, set_dir), items))
    with open(set_dir / "manifest.tsv", "w") as manifest:
        manifest.write("name\tkind\tfamily\tsource\n")
        for item in items:
            manifest.write(f"{item['name']}\t{item['kind']}\t{item['family']}\t"
                           f"{os.path.basename(item['source'])}\n")
    (set_dir / "complete").write_text(f"files {len(items)}\nseed {SEED}\n")
    return [dict(name=i["name"], kind=i["kind"], family=i["family"],
                 source_name=os.path.basename(i["source"])) for i in items]


BATCH_LINE = re.compile(r'^copy\t"(.*)"\t"tmp\\img(\d{5})\d{2}-\d{2}-\d{4}x\d{4}\.jpg"$')


def run_vesko(vesko, files, options):
    """(group of every file name, seconds of TOTAL, seconds of sort)."""
    with tempfile.NamedTemporaryFile("w", suffix=".rsp", delete=False) as rsp:
        for f in files:
            rsp.write(f'"{f}"\n')
    try:
        done = subprocess.run([vesko, "-a", "-c"] + options + ["@" + rsp.name], capture_output=True,
                              text=True, check=True)
    finally:
        os.unlink(rsp.name)
    groups = {}
    for line in done.stdout.splitlines():
        m = BATCH_LINE.match(line)
        if m:
            groups[re.split(r"[\\/]", m.group(1))[-1]] = m.group(2)
    total = float(re.search(r"TOTAL:\s+([\d.]+)", done.stderr).group(1))
    sort = float(re.search(r"sort:\s+([\d.]+)", done.stderr).group(1))
    return groups, total, sort


def pairs(groups, family_of):
    members = collections.defaultdict(list)
    for name, g in groups.items():
        members[g].append(family_of[name])
    true = false = 0
    for fams in members.values():
        count = collections.Counter(fams)
        n = len(fams)
        same = sum(c * (c - 1) // 2 for c in count.values())
        true += same
        false += n * (n - 1) // 2 - same
    return true, false


def found_copies(groups, rows):
    """Per kind: (copies in their original's group, copies)."""
    original_group = {}
    for r in rows:
        if r["kind"] == "original":
            original_group.setdefault(r["source_name"], groups[r["name"]])
    out = collections.OrderedDict()
    for r in rows:
        if r["kind"] == "original":
            continue
        found, total = out.get(r["kind"], (0, 0))
        out[r["kind"]] = (found + (groups[r["name"]] == original_group[r["source_name"]]), total + 1)
    return out


def main():
    if len(sys.argv) not in (5, 6):
        sys.exit("usage: orient_quality.py VESKO WALLPAPER_DIR SET_DIR MIXED_DIR [REPS]")
    vesko = sys.argv[1]
    wall, set_dir, mixed = (pathlib.Path(a) for a in sys.argv[2:5])
    reps = int(sys.argv[5]) if len(sys.argv) == 6 else 5

    rows = build(wall, set_dir)
    files = [str(set_dir / r["name"]) for r in sorted(rows, key=lambda r: r["name"])]
    family_of = {r["name"]: r["family"] for r in rows}
    print(f"## Orientation set: {len(rows)} files in {set_dir}\n")
    results = {}
    for label, options in (("without -r", []), ("with -r", ["-r"])):
        groups, _, _ = run_vesko(vesko, files, options)
        results[label] = (found_copies(groups, rows), pairs(groups, family_of))
    order = ([k for k, _ in LOSSLESS if not k.startswith("edge")] +
             [k for k, _ in RECOMPRESSED if not k.startswith("edge")] +
             [k for k, _ in LOSSLESS + RECOMPRESSED if k.startswith("edge")] + ["recompressed", "crop"])
    kinds = [k for k in order if k in results["without -r"][0]]
    print("| copies found in their original's group | " + " | ".join(results) + " |")
    print("|---|" + "---|" * len(results))
    for kind in kinds:
        cells = [f"{results[l][0][kind][0]} of {results[l][0][kind][1]}" for l in results]
        print(f"| {kind} | " + " | ".join(cells) + " |")
    print()
    print("| pairs in one group | " + " | ".join(results) + " |")
    print("|---|" + "---|" * len(results))
    print("| true (one family) | " + " | ".join(str(results[l][1][0]) for l in results) + " |")
    print("| false (different families) | " + " | ".join(str(results[l][1][1]) for l in results) + " |")
    print()

    manifest = (mixed / "manifest.tsv").read_text().splitlines()[1:]
    mixed_family = {}
    for line in manifest:
        name, _, source = line.split("\t")[:3]
        mixed_family[name] = family(source)
    mixed_files = [str(mixed / n) for n in sorted(mixed_family)]
    times = {"without -r": [], "with -r": []}
    sorts = {"without -r": [], "with -r": []}
    mixed_pairs = {}
    mixed_rows = []
    for line in manifest:
        name, kind, source = line.split("\t")[:3]
        mixed_rows.append(dict(name=name, kind=kind, source_name=source))
    mixed_found = {}
    subprocess.run([vesko, "-a"] + mixed_files[:1], capture_output=True)  # warm the page cache
    for f in mixed_files:
        pathlib.Path(f).read_bytes()
    for rep in range(reps):
        for label, options in (("without -r", []), ("with -r", ["-r"])):
            groups, total, sort = run_vesko(vesko, mixed_files, options)
            times[label].append(total)
            sorts[label].append(sort)
            mixed_pairs[label] = pairs(groups, mixed_family)
            mixed_found[label] = found_copies(groups, mixed_rows)
    print(f"## Mixed set: {len(mixed_files)} files in {mixed}, median of {reps} runs\n")
    print("| | without -r | with -r | ratio |")
    print("|---|---|---|---|")
    t0, t1 = statistics.median(times["without -r"]), statistics.median(times["with -r"])
    s0, s1 = statistics.median(sorts["without -r"]), statistics.median(sorts["with -r"])
    print(f"| TOTAL, s | {t0:.3f} | {t1:.3f} | {t1 / t0:.2f} |")
    print(f"| sort (matching and grouping), s | {s0:.4f} | {s1:.4f} | {s1 / max(s0, 1e-4):.1f} |")
    for k, what in ((0, "true pairs (one family)"), (1, "false pairs (different families)")):
        print(f"| {what} | {mixed_pairs['without -r'][k]} | {mixed_pairs['with -r'][k]} | |")
    for kind in sorted(mixed_found["without -r"]):
        cells = [f"{mixed_found[l][kind][0]} of {mixed_found[l][kind][1]}" for l in ("without -r", "with -r")]
        print(f"| {kind} copies in their original's group | " + " | ".join(cells) + " | |")


if __name__ == "__main__":
    main()
