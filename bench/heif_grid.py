#!/usr/bin/env python3
# Makes a HEIF grid picture, the form phones write (a 12-megapixel HEIC is
# 48 tiles of 512 x 512), from a file that heif-enc wrote with the tiles as
# its images, row by row:
#
#   convert big.ppm -crop 512x512 +repage -quality 95 tile_%02d.jpg
#   heif-enc -q 90 -o tiles.heic tile_*.jpg
#   bench/heif_grid.py tiles.heic grid.heic ROWS COLUMNS WIDTH HEIGHT
#
# heif-enc has no grid output of its own. The script adds a 'grid' item
# that takes the tiles (iinf, iref 'dimg', its ispe in ipco and ipma, its
# iloc entry), makes it the primary picture and moves the tiles' data
# offsets by what the meta box grew; the grid's description goes in a
# second mdat at the end.
import struct
import sys
data = open(sys.argv[1], 'rb').read()
rows, cols, W, H = (int(a) for a in sys.argv[3:7])
def boxes(b, start=0, end=None):
    end = len(b) if end is None else end
    i = start; out = []
    while i < end:
        size, typ = struct.unpack('>I4s', b[i:i+8])
        out.append((typ.decode(), b[i:i+size])); i += size
    return out
def box(typ, payload): return struct.pack('>I4s', 8 + len(payload), typ.encode()) + payload
top = boxes(data)
meta = [b for t, b in top if t == 'meta'][0]
children = boxes(meta, 12)
ch = dict(children)
# items from iinf
iinf = ch['iinf']; v = iinf[8]
n = struct.unpack('>H', iinf[12:14])[0] if v == 0 else struct.unpack('>I', iinf[12:16])[0]
ids = []
for t, e in boxes(iinf, 14 if v == 0 else 16):
    ids.append(struct.unpack('>H', e[12:14])[0])
G = max(ids) + 1
tiles = sorted(ids)
assert len(tiles) == rows * cols
infe = box('infe', bytes([2, 0, 0, 0]) + struct.pack('>HH', G, 0) + b'grid' + b'\0')
new_iinf = box('iinf', iinf[8:12] + struct.pack('>H', n + 1) + iinf[14:] + infe)
dimg = box('dimg', struct.pack('>HH', G, len(tiles)) + b''.join(struct.pack('>H', t) for t in tiles))
if 'iref' in ch:
    new_iref = box('iref', ch['iref'][8:] + dimg)
else:
    new_iref = box('iref', bytes(4) + dimg)
iprp = ch['iprp']; pch = dict(boxes(iprp, 8))
ipco = pch['ipco']; nprops = len(boxes(ipco, 8))
ispe = box('ispe', bytes(4) + struct.pack('>II', W, H))
new_ipco = box('ipco', ipco[8:] + ispe)
ipma = pch['ipma']; pv = ipma[8]; pflags = ipma[11]
cnt = struct.unpack('>I', ipma[12:16])[0]
idx = nprops + 1
assoc = struct.pack('>H', 0x8000 | idx) if pflags & 1 else bytes([0x80 | idx])
assert idx < (0x8000 if pflags & 1 else 0x80)
entry = (struct.pack('>H', G) if pv < 1 else struct.pack('>I', G)) + bytes([1]) + assoc
new_ipma = box('ipma', ipma[8:12] + struct.pack('>I', cnt + 1) + ipma[16:] + entry)
new_iprp = box('iprp', new_ipco + new_ipma)
new_pitm = box('pitm', bytes(4) + struct.pack('>H', G))
# iloc
iloc = ch['iloc']; lv = iloc[8]
p = 12
os_, ls_ = iloc[p] >> 4, iloc[p] & 15; bs_, is_ = iloc[p+1] >> 4, iloc[p+1] & 15; p += 2
def rd(n):
    global p
    v = int.from_bytes(iloc[p:p+n], 'big') if n else 0; p += n; return v
icount = rd(2) if lv < 2 else rd(4)
items = []
for _ in range(icount):
    iid = rd(2) if lv < 2 else rd(4)
    cm = rd(2) & 15 if lv in (1, 2) else 0
    dri = rd(2); base = rd(bs_); ec = rd(2); ext = []
    for _ in range(ec):
        xi = rd(is_) if lv in (1, 2) and is_ else 0
        ext.append((xi, rd(os_), rd(ls_)))
    items.append((iid, cm, dri, base, ext))
def build(delta, gridAt):
    o = bytearray(iloc[8:12]); o += bytes([(4 << 4) | 4, (4 << 4) | (is_ if lv in (1,2) else 0)])
    o += struct.pack('>H', len(items) + 1) if lv < 2 else struct.pack('>I', len(items) + 1)
    allitems = items + [(G, 0, 0, 0, [(0, gridAt, 8)])]
    for iid, cm, dri, base, ext in allitems:
        o += struct.pack('>H', iid) if lv < 2 else struct.pack('>I', iid)
        if lv in (1, 2): o += struct.pack('>H', cm)
        o += struct.pack('>H', dri) + struct.pack('>I', base + (delta if cm == 0 and iid != G and base else 0))
        o += struct.pack('>H', len(ext))
        for xi, off, ln in ext:
            if lv in (1, 2) and is_: o += xi.to_bytes(is_, 'big')
            o += struct.pack('>II', off + (delta if cm == 0 and iid != G and not base else 0), ln)
    return box('iloc', bytes(o))
def assemble(delta, gridAt):
    kids = []
    for t, b in children:
        if t == 'iinf': kids.append(new_iinf)
        elif t == 'iprp': kids.append(new_iprp)
        elif t == 'pitm': kids.append(new_pitm)
        elif t == 'iloc': kids.append(build(delta, gridAt))
        elif t == 'iref': kids.append(new_iref)
        else: kids.append(b)
    if 'iref' not in ch: kids.append(new_iref)
    newmeta = box('meta', meta[8:12] + b''.join(kids))
    out = b''
    for t, b in top:
        out += newmeta if t == 'meta' else b
    return out
delta = len(assemble(0, 0)) - len(data)
body = assemble(delta, 0)
gridAt = len(body) + 8
out = assemble(delta, gridAt) + box('mdat', bytes([0, 0, rows - 1, cols - 1]) + struct.pack('>HH', W, H))
open(sys.argv[2], 'wb').write(out)
