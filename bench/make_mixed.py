#!/usr/bin/env python3
"""Builds the mixed set of bench/run from real wallpapers.

    make_mixed.py SOURCE_DIR OUT_DIR N TOOLS_DIR

SOURCE_DIR holds the original JPEGs (the files of Debian's wallpaper
packages). OUT_DIR gets N files: every original once, and copies made from
them the ways pictures in a real collection come to be, with libjpeg-turbo's
cjpeg, djpeg and jpegtran and with TOOLS_DIR/remake_jpeg:

  recompressed  djpeg | cjpeg -quality 70 (some with -optimize or restart markers)
  hq            djpeg | cjpeg -quality 95 -sample 1x1 (4:4:4, large files)
  half          djpeg -scale 1/2 | cjpeg -quality 88
  thumb         djpeg -scale 1/8 | cjpeg -quality 75 to 90
  crop          jpegtran -crop of 30 to 90 % of each side
  rotate        jpegtran -rotate 90/180/270, -flip or -transpose
  grey          jpegtran -grayscale
  progressive   jpegtran -progressive of a baseline original, largest first
  cmyk          remake_jpeg cmyk (CMYK or YCCK, Adobe marker; a few progressive)
  large         remake_jpeg upscale to about 24 megapixels, with grain (a third progressive)

The choice of sources and parameters comes from a fixed seed, and the files
are named mNNNN-KIND-SOURCE.jpg in a shuffled order, so listing the directory
in name order gives the same mixed order on every machine. Writes
manifest.tsv (one line a file) and, last, the marker file `complete`.
"""
import concurrent.futures
import os
import pathlib
import random
import shutil
import subprocess
import sys

SEED = 20261222

# Shares of the copies, for a set of 780 files of which the originals are
# about a tenth; other sizes scale them.
WEIGHTS = [
    ("recompressed", 125),
    ("crop", 135),
    ("thumb", 90),
    ("hq", 95),
    ("rotate", 60),
    ("half", 60),
    ("grey", 45),
    ("progressive", 45),
    ("cmyk", 30),
    ("large", 16),
]
LARGE_PIXELS = 24_000_000
SOF_MARKERS = {0xC0, 0xC1, 0xC2, 0xC3, 0xC5, 0xC6, 0xC7, 0xC9, 0xCA, 0xCB, 0xCD, 0xCE, 0xCF}
PROGRESSIVE_SOF = {0xC2, 0xC6, 0xCA, 0xCE}


def jpeg_info(path):
    """(width, height, components, progressive) from the frame header."""
    data = pathlib.Path(path).read_bytes()
    i = 2
    while i + 4 <= len(data):
        if data[i] != 0xFF:
            i += 1
            continue
        marker = data[i + 1]
        if marker == 0xFF or 0xD0 <= marker <= 0xD8 or marker == 0x01:
            i += 1 if marker == 0xFF else 2
            continue
        length = int.from_bytes(data[i + 2:i + 4], "big")
        if marker in SOF_MARKERS:
            height = int.from_bytes(data[i + 5:i + 7], "big")
            width = int.from_bytes(data[i + 7:i + 9], "big")
            return width, height, data[i + 9], marker in PROGRESSIVE_SOF
        if marker == 0xDA:
            break
        i += 2 + length
    raise ValueError(f"{path}: no frame header")


def short_name(name):
    """The original's file name without the packages' common folders."""
    stem = name.rsplit(".", 1)[0]
    for prefix in ("wallpapers_", "backgrounds_", "mate_"):
        stem = stem.removeprefix(prefix)
    return stem.replace("_contents_images", "").replace("_contents", "")


def counts_for(n, originals):
    """How many copies of each kind a set of n files holds."""
    copies = max(0, n - originals)
    total = sum(w for _, w in WEIGHTS)
    counts = {k: w * copies // total for k, w in WEIGHTS}
    # The remainder goes to the kinds in the order of WEIGHTS.
    rest = copies - sum(counts.values())
    for k, _ in WEIGHTS:
        if rest == 0:
            break
        counts[k] += 1
        rest -= 1
    return counts


def plan(sources, info, n):
    rng = random.Random(SEED)
    items = [dict(kind="original", source=s) for s in sources]
    counts = counts_for(n, len(sources))

    def pool(keep):
        chosen = [s for s in sources if keep(info[s])]
        return chosen or list(sources)

    def cycle(candidates, count, shuffle=True):
        order = list(candidates)
        if shuffle:
            rng.shuffle(order)
        return [order[i % len(order)] for i in range(count)]

    wide = pool(lambda i: i[0] >= 1600)
    for s in cycle(pool(lambda i: i[0] >= 800), counts["recompressed"]):
        j = len(items)
        extra = ["-optimize"] if j % 3 == 0 else []
        extra += ["-restart", "8"] if j % 5 == 0 else []
        items.append(dict(kind="recompressed", source=s, quality=70, extra=extra))
    for s in cycle(wide, counts["crop"]):
        w, h = info[s][:2]
        cw, ch = int(w * rng.uniform(0.3, 0.9)), int(h * rng.uniform(0.3, 0.9))
        items.append(dict(kind="crop", source=s, box=(cw, ch, rng.randrange(w - cw + 1), rng.randrange(h - ch + 1))))
    for s in cycle(pool(lambda i: i[0] >= 1280), counts["thumb"]):
        items.append(dict(kind="thumb", source=s, quality=rng.choice((75, 80, 85, 90))))
    transforms = (["-rotate", "90"], ["-rotate", "180"], ["-rotate", "270"], ["-flip", "horizontal"],
                  ["-flip", "vertical"], ["-transpose"])
    for k, s in enumerate(cycle(wide, counts["rotate"])):
        items.append(dict(kind="rotate", source=s, how=transforms[k % len(transforms)]))
    for s in cycle(wide, counts["half"]):
        items.append(dict(kind="half", source=s, quality=88))
    for s in cycle(pool(lambda i: i[0] >= 1024), counts["hq"]):
        items.append(dict(kind="hq", source=s, quality=95))
    for s in cycle(sources, counts["grey"]):
        items.append(dict(kind="grey", source=s))
    baseline = sorted((s for s in sources if not info[s][3]), key=lambda s: -os.path.getsize(s))
    for s in cycle(baseline or sources, counts["progressive"], shuffle=False):
        items.append(dict(kind="progressive", source=s))
    for k, s in enumerate(cycle(pool(lambda i: i[0] >= 1024), counts["cmyk"])):
        items.append(dict(kind="cmyk", source=s, quality=(85, 90, 95)[k % 3], ycck=k % 2 == 1,
                          progressive=k % 8 == 3))
    for k, s in enumerate(cycle(pool(lambda i: i[0] >= 3000), counts["large"])):
        w, h = info[s][:2]
        scale = (LARGE_PIXELS / (w * h)) ** 0.5
        quality, grain = ((92, 6), (95, 8), (90, 10))[k % 3]
        items.append(dict(kind="large", source=s, size=(round(w * scale), round(h * scale)), quality=quality,
                          grain=grain, progressive=k % 3 == 1))

    order = list(range(len(items)))
    rng.shuffle(order)
    for position, index in enumerate(order):
        item = items[index]
        item["name"] = f"m{position:04d}-{item['kind']}-{short_name(os.path.basename(item['source']))}.jpg"
    return [items[i] for i in order]


def run(cmd, stdin=None, stdout=None):
    subprocess.run(cmd, stdin=stdin, stdout=stdout, check=True)


def pipe(decode, encode, target):
    """decode | encode > target"""
    with open(target, "wb") as out:
        first = subprocess.Popen(decode, stdout=subprocess.PIPE)
        second = subprocess.Popen(encode, stdin=first.stdout, stdout=out)
        first.stdout.close()
        if second.wait() != 0 or first.wait() != 0:
            raise RuntimeError(f"{' '.join(decode)} | {' '.join(encode)} failed")


def make(item, out_dir, tools):
    target = out_dir / item["name"]
    tmp = out_dir / (".tmp-" + item["name"])
    src = item["source"]
    kind = item["kind"]
    remake = str(tools / "remake_jpeg")
    if kind == "original":
        shutil.copyfile(src, tmp)
    elif kind in ("recompressed", "hq", "half", "thumb"):
        decode = ["djpeg", "-pnm"] + {"half": ["-scale", "1/2"], "thumb": ["-scale", "1/8"]}.get(kind, []) + [src]
        encode = ["cjpeg", "-quality", str(item["quality"])] + item.get("extra", [])
        if kind == "hq":
            encode += ["-sample", "1x1"]
        pipe(decode, encode, tmp)
    elif kind == "crop":
        w, h, x, y = item["box"]
        run(["jpegtran", "-crop", f"{w}x{h}+{x}+{y}", "-outfile", str(tmp), src])
    elif kind == "rotate":
        run(["jpegtran"] + item["how"] + ["-trim", "-outfile", str(tmp), src])
    elif kind == "grey":
        run(["jpegtran", "-grayscale", "-outfile", str(tmp), src])
    elif kind == "progressive":
        run(["jpegtran", "-progressive", "-outfile", str(tmp), src])
    elif kind in ("cmyk", "large"):
        stage = out_dir / (".stage-" + item["name"]) if item["progressive"] else tmp
        if kind == "cmyk":
            run([remake, "cmyk", src, str(stage), str(item["quality"])] + (["ycck"] if item["ycck"] else []))
        else:
            run([remake, "upscale", src, str(stage), str(item["size"][0]), str(item["size"][1]),
                 str(item["quality"]), str(item["grain"])])
        if item["progressive"]:
            run(["jpegtran", "-progressive", "-outfile", str(tmp), str(stage)])
            stage.unlink()
    os.replace(tmp, target)
    w, h, c, progressive = jpeg_info(target)
    return item["name"], kind, os.path.basename(src), w, h, c, progressive, os.path.getsize(target)


def main():
    if len(sys.argv) != 5:
        sys.exit("usage: make_mixed.py SOURCE_DIR OUT_DIR N TOOLS_DIR")
    source_dir, out_dir, n, tools = (pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2]), int(sys.argv[3]),
                                     pathlib.Path(sys.argv[4]))
    for tool in ("cjpeg", "djpeg", "jpegtran"):
        if shutil.which(tool) is None:
            sys.exit(f"make_mixed.py: {tool} is needed (Debian package libjpeg-turbo-progs)")
    sources = sorted(str(p) for p in source_dir.iterdir() if p.suffix.lower() in (".jpg", ".jpeg"))
    info = {s: jpeg_info(s) for s in sources}
    items = plan(sources, info, n)
    out_dir.mkdir(parents=True, exist_ok=True)
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as workers:
        rows = list(workers.map(lambda item: make(item, out_dir, tools), items))
    with open(out_dir / "manifest.tsv", "w") as manifest:
        manifest.write("name\tkind\tsource\twidth\theight\tcomponents\tprogressive\tbytes\n")
        for name, kind, src, w, h, c, progressive, size in rows:
            manifest.write(f"{name}\t{kind}\t{src}\t{w}\t{h}\t{c}\t{'yes' if progressive else 'no'}\t{size}\n")
    kinds = {}
    for row in rows:
        kinds[row[1]] = kinds.get(row[1], 0) + 1
    total = sum(r[7] for r in rows)
    progressive = sum(1 for r in rows if r[6])
    summary = (f"files {len(rows)}\nbytes {total}\nprogressive {progressive}\nseed {SEED}\n"
               + "".join(f"kind {k} {v}\n" for k, v in sorted(kinds.items())))
    (out_dir / "complete").write_text(summary)
    print(f"make_mixed: {len(rows)} files, {total / 1e6:.1f} MB, {progressive} progressive, in {out_dir}")


if __name__ == "__main__":
    main()
