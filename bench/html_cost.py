#!/usr/bin/env python3
"""What --html costs: the run with and without it on one picture set,
interleaved, the report's bytes per listed picture and, when Chromium and
Selenium are installed, how long the page takes to show its first groups.

usage: bench/html_cost.py VESKO SET_DIR [REPS]
Not part of bench/run; see bench/README.md."""
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tests', 'report'))


def timed(args, cwd):
    start = time.perf_counter()
    done = subprocess.run(args, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    elapsed = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit('%s: status %d\n%s' % (args, done.returncode, done.stderr.decode()))
    return elapsed


def folder_bytes(path):
    total = 0
    for root, _dirs, files in os.walk(path):
        total += sum(os.path.getsize(os.path.join(root, f)) for f in files)
    return total


def main():
    vesko, pictures = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    reps = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    work = tempfile.mkdtemp(prefix='vesko-html-bench-')
    report = os.path.join(work, 'report')
    plain, html = [], []
    try:
        for _ in range(reps):
            plain.append(timed([vesko, '*.jpg'], pictures))
            html.append(timed([vesko, '--html=' + report, '*.jpg'], pictures))
        with open(os.path.join(report, 'd', 'index.js'), encoding='utf-8') as f:
            listed = int(re.search(r'"pictures":(\d+)', f.read()).group(1))
        size = folder_bytes(report)
        a, b = statistics.median(plain), statistics.median(html)
        print('set %s: %d runs each' % (pictures, reps))
        print('  without --html: median %.3f s (%s)' % (a, ', '.join('%.2f' % t for t in plain)))
        print('  with --html:    median %.3f s (%s)' % (b, ', '.join('%.2f' % t for t in html)))
        print('  ratio %.2f x' % (b / a))
        print('  report: %d listed pictures, %.1f MB, %.1f KB a picture'
              % (listed, size / 1e6, size / 1024 / max(listed, 1)))
        try:
            import report_browser
            driver, profile = report_browser.start_browser()
        except Exception as error:  # no browser: the page is not timed
            print('  page: not timed (%s)' % error)
            return
        try:
            start = time.perf_counter()
            driver.get('file://' + os.path.join(report, 'index.html'))
            while driver.execute_script('return document.querySelectorAll(".card img").length') == 0:
                time.sleep(0.01)
            shown = time.perf_counter() - start
            body = driver.find_element('tag name', 'body')
            start = time.perf_counter()
            for _ in range(20):
                body.send_keys('j')
            keys = (time.perf_counter() - start) / 20
            print('  page: first groups shown after %.2f s; next-group key %.0f ms' % (shown, keys * 1000))
        finally:
            driver.quit()
            shutil.rmtree(profile, ignore_errors=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    main()
