#!/usr/bin/env python3
"""Scores --keep rule chains on the keeper library (bench/make_keep_library.py).

    keep_score.py VESKO LIBRARY [CHAIN...]

Runs `VESKO -j --keep=CHAIN '*.jpg'` in LIBRARY for each chain (default:
pixels,bytes; best; best without original) and prints a Markdown table:
of the sub-groups that hold an original, in how many the keeper holds the
original's own pixels (the original, or a copy made without a new
encoding, as manifest.tsv says); and in how many sub-groups of all a
damaged, grey or CMYK file is the keeper while an undamaged colour file of
at least its pixels is in the sub-group. Then, per chain, the kinds of the
copies kept instead of the original's pixels. Not a timing.
"""
import collections
import json
import os
import subprocess
import sys

DEFAULT_CHAINS = ['pixels,bytes', 'best', 'undamaged,colour,pixels,exif,quality,taken,nolink']


def read_manifest(library):
    rows = {}
    with open(library + '/manifest.tsv', encoding='utf-8') as f:
        head = f.readline().rstrip('\n').split('\t')
        for line in f:
            row = dict(zip(head, line.rstrip('\n').split('\t')))
            rows[row['file']] = row
    return rows


def sub_groups(vesko, library, chain):
    """(group, sub-group) -> [(path, kept)] for the pictures that take part."""
    done = subprocess.run([vesko, '-j', '--keep=' + chain, '*.jpg'], cwd=library,
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=True)
    units = collections.defaultdict(list)
    for line in done.stdout.decode().splitlines():
        item = json.loads(line)
        if 'keep' in item and item.get('subgroup'):
            units[(item['group'], item['subgroup'])].append((item['path'], item['keep']))
    return units


def score(manifest, units):
    with_original = kept_own = wrong_kind = 0
    instead = collections.Counter()
    for members in units.values():
        keepers = [path for path, kept in members if kept]
        if len(keepers) != 1:
            continue
        keeper = manifest[keepers[0]]
        originals = [manifest[p]['original'] for p, _ in members if manifest[p]['kind'] == 'original']
        if originals:
            with_original += 1
            if keeper['own_pixels'] == '1' and keeper['original'] == originals[0]:
                kept_own += 1
            else:
                instead[keeper['kind']] += 1
        if keeper['damaged'] == '1' or keeper['colour'] != 'colour':
            pixels = int(keeper['pixels'])
            if any(manifest[p]['damaged'] == '0' and manifest[p]['colour'] == 'colour' and
                   int(manifest[p]['pixels']) >= pixels for p, _ in members):
                wrong_kind += 1
    return with_original, kept_own, wrong_kind, len(units), instead


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    vesko, library = os.path.abspath(sys.argv[1]), sys.argv[2]
    chains = sys.argv[3:] or DEFAULT_CHAINS
    manifest = read_manifest(library)
    print('| chain | keeper holds the original\'s pixels | damaged, grey or CMYK kept over a '
          'good copy | sub-groups |')
    print('|---|---|---|---|')
    details = []
    for chain in chains:
        with_original, kept_own, wrong_kind, count, instead = score(manifest, sub_groups(vesko, library, chain))
        print('| `%s` | %d of %d (%.1f %%) | %d | %d |' % (
            chain, kept_own, with_original, 100.0 * kept_own / max(with_original, 1), wrong_kind, count))
        details.append((chain, instead))
    print()
    for chain, instead in details:
        print('`%s` kept instead: %s' % (chain, ', '.join('%s %d' % kv for kv in instead.most_common()) or 'nothing'))


if __name__ == '__main__':
    main()
