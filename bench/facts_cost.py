#!/usr/bin/env python3
"""What the facts and the recompression check cost: JSON-line runs on one
picture set without them, with --facts, with --keep=pixels,bytes (facts
kept, no check) and with --keep=best (the check for every member of a
sub-group), interleaved, all cores.

usage: bench/facts_cost.py VESKO SET_DIR [REPS]
Not part of bench/run; see bench/README.md."""
import os
import statistics
import subprocess
import sys
import time

RUNS = [
    ('-j', ['-j']),
    ('-j --facts', ['-j', '--facts']),
    ('-j --keep=pixels,bytes', ['-j', '--keep=pixels,bytes']),
    ('-j --keep=best', ['-j', '--keep=best']),
]


def timed(args, cwd):
    start = time.perf_counter()
    done = subprocess.run(args, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    elapsed = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit('%s: status %d\n%s' % (args, done.returncode, done.stderr.decode()))
    return elapsed


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    vesko, pictures = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    reps = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    times = {name: [] for name, _ in RUNS}
    timed([vesko, '*.jpg'], pictures)  # the files into the page cache
    for _ in range(reps):
        for name, options in RUNS:
            times[name].append(timed([vesko] + options + ['*.jpg'], pictures))
    base = statistics.median(times['-j'])
    print('set %s: %d runs each, interleaved' % (pictures, reps))
    print('| run | median | ratio to `-j` | runs |')
    print('|---|---|---|---|')
    for name, _ in RUNS:
        median = statistics.median(times[name])
        print('| `%s` | %.3f s | %.2f x | %s |' % (name, median, median / base,
                                                 ', '.join('%.2f' % t for t in times[name])))
    print('--keep=best against --keep=pixels,bytes: %.2f x' %
          (statistics.median(times['-j --keep=best']) /
           statistics.median(times['-j --keep=pixels,bytes'])))


if __name__ == '__main__':
    main()
