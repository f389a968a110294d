#!/usr/bin/env python3
"""Builds the keeper library: originals and the copies common tools make.

    make_keep_library.py OUT_DIR SOURCE_DIR...

Each SOURCE_DIR holds photographs (bench/run gathers Debian's wallpapers in
$VESKO_BENCH_CACHE/wallpapers; bench/make_corpus makes photograph-like
pictures with grain); those at least 1000 pixels wide are used. Each becomes an original that was
encoded once: the photograph decoded, scaled to at most 0.7 of its width
(so no trace of its own JPEG tables is left) and encoded with cjpeg at a
quality of 70 to 98, baseline or progressive, half of them with a camera's
EXIF block (make, model, orientation, date taken; some with the fraction and
the offset of the date).

Each original gets two to six copies, of kinds drawn from a fixed seed, made
the way ImageMagick (/usr/bin/convert) and libjpeg-turbo's cjpeg, djpeg and
jpegtran make them:

  lower        recompressed at a lower quality (convert -quality, or djpeg | cjpeg)
  higher       recompressed at a higher quality (convert -quality, or djpeg | cjpeg)
  same         recompressed at the same quality (convert, which keeps the
               quality it estimates, or djpeg | cjpeg -quality Q)
  resized      convert -resize 60 to 85 %
  cropped      convert -crop of 94 to 98 % of each side, about the centre
  brightened   convert -modulate 106 to 112
  grey         convert -colorspace Gray, or jpegtran -grayscale (no new encoding)
  cmyk         convert -colorspace CMYK
  mirrored     jpegtran -flip horizontal (no new encoding)
  progressive  jpegtran -progressive (no new encoding)
  interlaced   convert -interlace Plane (encoded again, progressive)
  stripped     jpegtran -copy none (no new encoding, no metadata)
  edited       the EXIF block rewritten byte for byte (another date taken
               and model), or one added to an original without: the
               compressed data untouched
  truncated    the first 55 to 90 % of the original's bytes

The originals, `stripped`, `edited`, `progressive` and `mirrored` hold
the original's own pixels (a copy made without a new encoding; the
mirrored one in another order, and found only with -r or when the picture
is near its mirror image). Every file gets the same modification time, so that dates
cannot tell. Files are named kNNNN.jpg in a shuffled order; manifest.tsv
names each file's original, kind, own pixels (1 or 0), damaged, colour
(colour, grey, cmyk) and pixel count. The marker file `complete` is
written last.
"""
import concurrent.futures
import os
import pathlib
import random
import re
import shutil
import struct
import subprocess
import sys
import tempfile

SEED = 20270104
CONVERT = '/usr/bin/convert'
KINDS = ['lower', 'higher', 'same', 'resized', 'cropped', 'brightened', 'grey', 'cmyk',
         'mirrored', 'progressive', 'interlaced', 'stripped', 'edited', 'truncated']
OWN_PIXELS = {'original', 'stripped', 'edited', 'progressive', 'mirrored'}
MTIME = '2024-06-01 12:00:00'
CAMERAS = [('Canon', 'Canon EOS 80D'), ('NIKON CORPORATION', 'NIKON D750'),
           ('SONY', 'ILCE-7M3'), ('FUJIFILM', 'X-T3'), ('Apple', 'iPhone 12')]


def run(args, stdin=None, stdout=None):
    subprocess.run(args, stdin=stdin, stdout=stdout, check=True)


def jpeg_size(data):
    """(width, height, components) from the frame header."""
    i = 2
    while i + 9 < len(data):
        marker, length = data[i + 1], struct.unpack('>H', data[i + 2:i + 4])[0]
        if marker in (0xC0, 0xC1, 0xC2):
            h, w = struct.unpack('>HH', data[i + 5:i + 9])
            return w, h, data[i + 9]
        i += 2 + length
    raise ValueError('no frame header')


def tiff_ifd(entries, base):
    """An IFD at offset `base` of the TIFF block: (tag, type, value) entries,
    ASCII values as bytes; returns the IFD bytes followed by its data."""
    count = len(entries)
    data_at = base + 2 + 12 * count + 4
    head, extra = struct.pack('<H', count), b''
    for tag, kind, value in sorted(entries):
        if kind == 2:  # ASCII
            value = value + b'\0'
            if len(value) <= 4:
                head += struct.pack('<HHI', tag, 2, len(value)) + value.ljust(4, b'\0')
            else:
                head += struct.pack('<HHII', tag, 2, len(value), data_at + len(extra))
                extra += value + (b'\0' if len(value) % 2 else b'')
        elif kind == 3:  # SHORT
            head += struct.pack('<HHIHH', tag, 3, 1, value, 0)
        else:  # LONG
            head += struct.pack('<HHII', tag, 4, 1, value)
    return head + struct.pack('<I', 0) + extra


def exif_block(make, model, taken, subsec, offset):
    """An APP1 EXIF segment: IFD0 with make, model, orientation 1 and the
    EXIF IFD holding the date taken (and its fraction and offset)."""
    exif = [(0x9003, 2, taken.encode())]
    if subsec:
        exif.append((0x9291, 2, subsec.encode()))
    if offset:
        exif.append((0x9011, 2, offset.encode()))
    ifd0_entries = [(0x010F, 2, make.encode()), (0x0110, 2, model.encode()), (0x0112, 3, 1),
                    (0x8769, 4, 0)]
    ifd0 = tiff_ifd(ifd0_entries, 8)
    ifd0_entries[-1] = (0x8769, 4, 8 + len(ifd0))
    ifd0 = tiff_ifd(ifd0_entries, 8)
    tiff = b'II*\0' + struct.pack('<I', 8) + ifd0 + tiff_ifd(exif, 8 + len(ifd0))
    body = b'Exif\0\0' + tiff
    return b'\xff\xe1' + struct.pack('>H', len(body) + 2) + body


def with_exif(data, segment):
    """The JPEG with `segment` in place of its JFIF block (or after SOI)."""
    if data[2:4] == b'\xff\xe0':
        length = struct.unpack('>H', data[4:6])[0]
        return data[:2] + segment + data[4 + length:]
    return data[:2] + segment + data[2:]


def make_original(src, out, rng, index):
    w, _h, _c = jpeg_size(src.read_bytes())
    width = min(1400, int(w * 0.7))
    quality = rng.randint(70, 98)
    progressive = rng.random() < 0.35
    ppm = out.with_suffix('.ppm')
    run([CONVERT, str(src), '-resize', '%dx' % width, '-depth', '8', 'ppm:' + str(ppm)])
    args = ['cjpeg', '-quality', str(quality)] + (['-progressive'] if progressive else [])
    with open(out, 'wb') as f:
        run(args + [str(ppm)], stdout=f)
    ppm.unlink()
    camera = rng.random() < 0.5
    if camera:
        make, model = rng.choice(CAMERAS)
        taken = '20%02d:%02d:%02d %02d:%02d:%02d' % (rng.randint(10, 23), rng.randint(1, 12),
                                                     rng.randint(1, 28), rng.randint(0, 23),
                                                     rng.randint(0, 59), rng.randint(0, 59))
        subsec = '%03d' % rng.randint(0, 999) if index % 3 == 0 else ''
        offset = rng.choice(['+02:00', '-05:00', '+09:00']) if index % 3 == 0 else ''
        out.write_bytes(with_exif(out.read_bytes(), exif_block(make, model, taken, subsec, offset)))
    return quality, progressive, camera


def edited(data, rng):
    """The same file with its EXIF date and model rewritten in place (or an
    EXIF block added when it has none): the compressed data untouched."""
    if data.find(b'Exif\0\0') < 0:
        return with_exif(data, exif_block('Canon', 'Canon EOS 80D', '2019:07:14 10:11:12', '', ''))
    data = bytearray(data)
    date = re.search(rb'(\d{4}):\d\d:\d\d \d\d:\d\d:\d\d', data)
    if date:
        data[date.start() + 2:date.start() + 4] = b'%02d' % rng.randint(0, 9)  # another year
    for _make, model in CAMERAS:
        spot = data.find(model.encode())
        if spot >= 0:
            data[spot + len(model) - 1] = ord('X')
            break
    return bytes(data)


def make_copy(kind, orig, out, quality, rng):
    """Writes the copy of `kind` of the original at `orig` to `out`."""
    via_convert = rng.random() < 0.5
    if kind in ('lower', 'higher', 'same'):
        q = {'lower': max(40, quality - rng.randint(8, 25)),
             'higher': min(100, quality + rng.randint(4, 15)),
             'same': quality}[kind]
        if via_convert:
            run([CONVERT, str(orig)] + ([] if kind == 'same' else ['-quality', str(q)]) + [str(out)])
        else:
            decoded = subprocess.run(['djpeg', str(orig)], stdout=subprocess.PIPE, check=True).stdout
            with open(out, 'wb') as f:
                subprocess.run(['cjpeg', '-quality', str(q)], input=decoded, stdout=f, check=True)
    elif kind == 'resized':
        run([CONVERT, str(orig), '-resize', '%d%%' % rng.randint(60, 85), str(out)])
    elif kind == 'cropped':
        share = rng.randint(94, 98)
        run([CONVERT, str(orig), '-gravity', 'center', '-crop', '%d%%x%d%%+0+0' % (share, share),
             '+repage', str(out)])
    elif kind == 'brightened':
        run([CONVERT, str(orig), '-modulate', str(rng.randint(106, 112)), str(out)])
    elif kind == 'grey':
        if via_convert:
            run([CONVERT, str(orig), '-colorspace', 'Gray', str(out)])
        else:
            run(['jpegtran', '-grayscale', '-copy', 'all', '-outfile', str(out), str(orig)])
    elif kind == 'cmyk':
        run([CONVERT, str(orig), '-colorspace', 'CMYK', str(out)])
    elif kind == 'mirrored':
        run(['jpegtran', '-flip', 'horizontal', '-copy', 'all', '-outfile', str(out), str(orig)])
    elif kind == 'progressive':
        run(['jpegtran', '-progressive', '-copy', 'all', '-outfile', str(out), str(orig)])
    elif kind == 'interlaced':
        run([CONVERT, str(orig), '-interlace', 'Plane', str(out)])
    elif kind == 'stripped':
        run(['jpegtran', '-copy', 'none', '-outfile', str(out), str(orig)])
    elif kind == 'edited':
        out.write_bytes(edited(orig.read_bytes(), rng))
    elif kind == 'truncated':
        data = orig.read_bytes()
        out.write_bytes(data[:int(len(data) * rng.uniform(0.55, 0.9))])


def colour_of(kind, components):
    if kind == 'grey' or components == 1:
        return 'grey'
    return 'cmyk' if kind == 'cmyk' or components == 4 else 'colour'


def build_one(job):
    """One original and its copies, in a scratch folder; returns manifest rows
    (scratch name, original, kind)."""
    index, src, kinds, seed, scratch = job
    rng = random.Random(seed)
    orig = scratch / ('o%03d-original.jpg' % index)
    quality, _progressive, _camera = make_original(src, orig, rng, index)
    rows = [(orig, index, 'original')]
    for kind in kinds:
        out = scratch / ('o%03d-%s.jpg' % (index, kind))
        make_copy(kind, orig, out, quality, rng)
        rows.append((out, index, kind))
    return rows


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    out = pathlib.Path(sys.argv[1])
    rng = random.Random(SEED)
    sources = []
    for path in sorted(p for source in sys.argv[2:] for p in pathlib.Path(source).iterdir()):
        if path.suffix.lower() in ('.jpg', '.jpeg'):
            try:
                if jpeg_size(path.read_bytes())[0] >= 1000:
                    sources.append(path)
            except ValueError:
                pass
    if out.exists():
        shutil.rmtree(out)
    out.mkdir(parents=True)
    scratch = pathlib.Path(tempfile.mkdtemp(prefix='vesko-keep-library-'))
    jobs = [(i, src, rng.sample(KINDS, rng.randint(2, 6)), rng.randrange(1 << 30), scratch)
            for i, src in enumerate(sources)]
    rows = []
    with concurrent.futures.ThreadPoolExecutor(os.cpu_count()) as pool:
        for done in pool.map(build_one, jobs):
            rows.extend(done)
    order = list(range(len(rows)))
    rng.shuffle(order)
    lines = ['file\toriginal\tkind\town_pixels\tdamaged\tcolour\tpixels']
    for number, row in zip(order, rows):
        path, index, kind = row
        name = 'k%04d.jpg' % number
        data = path.read_bytes()
        w, h, components = jpeg_size(data)
        shutil.move(str(path), out / name)
        lines.append('\t'.join([name, 'o%03d' % index, kind, '1' if kind in OWN_PIXELS else '0',
                                '1' if kind == 'truncated' else '0', colour_of(kind, components),
                                str(w * h)]))
    shutil.rmtree(scratch)
    body = sorted(lines[1:])
    (out / 'manifest.tsv').write_text('\n'.join([lines[0]] + body) + '\n')
    subprocess.run(['touch', '-d', MTIME] + sorted(str(p) for p in out.glob('*.jpg')), check=True)
    (out / 'complete').write_text('%d\n' % len(rows))
    print('%d originals, %d files in %s' % (len(sources), len(rows), out))


if __name__ == '__main__':
    main()
