#!/usr/bin/env python3
"""The review page at size: a report of 100 000 listed pictures (tiny
pictures, several copies of each, a keeper rule choosing the copies to set
aside) opened in headless Chromium through Selenium, and measured: the time
to the first thumbnail shown, the elements in the page and the script heap
after holding End to the bottom, the frame times while scrolling and the
time to save the quarantine script.

usage: bench/page_size.py VESKO MAKE_CORPUS [SET_DIR [PICTURES [COPIES]]]
SET_DIR (default ~/.cache/vesko-bench/copies-100000) is made when it holds
no finished set: PICTURES / COPIES different pictures (default 100000 / 4)
by MAKE_CORPUS at 64 x 48, each then copied COPIES - 1 times. Measures
whatever page the program writes. Not part of bench/run; see
bench/README.md."""
import glob
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tests', 'report'))
import report_browser  # noqa: E402


def make_set(make_corpus, folder, pictures, copies):
    if os.path.exists(os.path.join(folder, 'complete-copies')):
        return
    shutil.rmtree(folder, ignore_errors=True)
    base = folder + '.base'
    shutil.rmtree(base, ignore_errors=True)
    os.makedirs(base)
    distinct = pictures // copies
    subprocess.run([make_corpus, base, str(distinct), '64', '48', '85', '0', '1'], check=True,
                   stdout=subprocess.DEVNULL)
    os.makedirs(folder)
    for source in sorted(glob.glob(os.path.join(base, 'p*.jpg'))):
        name = os.path.basename(source)[:-4]
        for k in range(copies):
            shutil.copyfile(source, os.path.join(folder, '%s-%d.jpg' % (name, k)))
    shutil.rmtree(base, ignore_errors=True)
    open(os.path.join(folder, 'complete-copies'), 'w').close()


def wait_for(condition, timeout=120, step=0.01):
    end = time.perf_counter() + timeout
    while time.perf_counter() < end:
        value = condition()
        if value:
            return value
        time.sleep(step)
    raise TimeoutError('gave up waiting')


FIRST_THUMBNAIL = '''
  for (const img of document.querySelectorAll('img'))
    if (img.complete && img.naturalWidth > 0 && img.getBoundingClientRect().height > 0) return true;
  return false;'''

# Scrolls by `arguments[0]` pixels a frame for `arguments[1]` frames and
# hands back the time between frames.
SCROLL_FRAMES = '''
  const done = arguments[arguments.length - 1];
  const step = arguments[0], frames = arguments[1];
  const times = [];
  let last = performance.now();
  function frame(now) {
    times.push(now - last);
    last = now;
    window.scrollBy(0, step);
    if (times.length < frames) requestAnimationFrame(frame); else done(times);
  }
  requestAnimationFrame(frame);'''


def report_index(report):
    """The report's index object (d/index.js), whatever its pictures' format."""
    with open(os.path.join(report, 'd', 'index.js'), encoding='utf-8') as f:
        text = f.read()
    prefix = 'var veskoReport='
    return json.loads(text[len(prefix):text.rindex(';')])


def heap_bytes(driver):
    driver.execute_cdp_cmd('HeapProfiler.enable', {})
    driver.execute_cdp_cmd('HeapProfiler.collectGarbage', {})
    return driver.execute_cdp_cmd('Runtime.getHeapUsage', {})['usedSize']


def elements(driver):
    return driver.execute_script('return document.getElementsByTagName("*").length')


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(p / 100 * (len(ordered) - 1))))]


def main():
    vesko, make_corpus = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    folder = os.path.abspath(sys.argv[3]) if len(sys.argv) > 3 else os.path.expanduser(
        '~/.cache/vesko-bench/copies-100000')
    pictures = int(sys.argv[4]) if len(sys.argv) > 4 else 100000
    copies = int(sys.argv[5]) if len(sys.argv) > 5 else 4
    make_set(make_corpus, folder, pictures, copies)
    work = tempfile.mkdtemp(prefix='vesko-page-size-')
    report = os.path.join(work, 'report')
    try:
        start = time.perf_counter()
        done = subprocess.run([vesko, '--keep=bytes', '--html=' + report, '*.jpg'], cwd=folder,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        if done.returncode != 0:
            sys.exit('vesko: status %d\n%s' % (done.returncode, done.stderr.decode()))
        index = report_index(report)
        print('set %s: report of %d listed pictures in %d groups, %d set aside, made in %.1f s'
              % (folder, index['pictures'], index['groups'], index['asideCount'],
                 time.perf_counter() - start))
        driver, profile = report_browser.start_browser()
        try:
            start = time.perf_counter()
            driver.get('file://' + os.path.join(report, 'index.html'))
            wait_for(lambda: driver.execute_script(FIRST_THUMBNAIL))
            print('  first thumbnail shown: %.2f s' % (time.perf_counter() - start))
            print('  at the top: %d elements, script heap %.1f MB'
                  % (elements(driver), heap_bytes(driver) / 1e6))

            driver.set_script_timeout(120)
            times = driver.execute_async_script(SCROLL_FRAMES, 150, 300)[1:]
            print('  scrolling 150 px a frame: frame time median %.1f ms, 95th percentile %.1f ms, '
                  'longest %.1f ms' % (percentile(times, 50), percentile(times, 95), max(times)))

            # Holding End: the page is sent to its end again and again until
            # it stops growing (its data and cards may come as it scrolls).
            body = driver.find_element('tag name', 'body')
            start = time.perf_counter()
            last, still = -1, 0
            while still < 20 and time.perf_counter() - start < 600:
                body.send_keys('\ue010')  # End
                height = driver.execute_script(
                    'window.scrollTo(0, document.documentElement.scrollHeight);'
                    'return document.documentElement.scrollHeight')
                still = still + 1 if height == last else 0
                last = height
                time.sleep(0.05)
            held = time.perf_counter() - start
            at_end = driver.execute_script(
                'return window.scrollY + window.innerHeight >= '
                'document.documentElement.scrollHeight - 2')
            print('  at the bottom after %.1f s of End (%s): %d elements, script heap %.1f MB'
                  % (held, 'the end reached' if at_end else 'NOT at the end', elements(driver),
                     heap_bytes(driver) / 1e6))

            saved = tempfile.mkdtemp(dir=work)
            driver.execute_cdp_cmd('Page.setDownloadBehavior',
                                   {'behavior': 'allow', 'downloadPath': saved})
            path = os.path.join(saved, 'quarantine.sh')
            start = time.perf_counter()
            driver.execute_script('document.getElementById("save-sh").click()')
            wait_for(lambda: os.path.exists(path) and not glob.glob(path + '.crdownload'), 600)
            print('  quarantine script saved: %.2f s, %.1f MB'
                  % (time.perf_counter() - start, os.path.getsize(path) / 1e6))
        finally:
            driver.quit()
            shutil.rmtree(profile, ignore_errors=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    main()
