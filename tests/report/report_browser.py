"""Headless Chromium through Selenium for the review page, and the report's
data files read back as Python values. Shared by the browser test and
tools/report-screenshot."""
import json
import os
import time
import shutil
import tempfile

CHROMIUM = '/usr/bin/chromium'
CHROMEDRIVER = '/usr/bin/chromedriver'


class BrowserMissing(Exception):
    """Chromium, its driver or Selenium is not installed."""


def start_browser(width=1400, height=1000):
    """A headless Chromium with a fresh profile, no network services and a
    console log; returns (driver, profile directory to remove)."""
    try:
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
    except ImportError as error:
        raise BrowserMissing('python3-selenium is missing (%s)' % error)
    for path in (CHROMIUM, CHROMEDRIVER):
        if not os.access(path, os.X_OK):
            raise BrowserMissing('%s is missing (Debian packages chromium, chromium-driver)' % path)
    profile = tempfile.mkdtemp(prefix='vesko-chromium-')
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    arguments = ['--headless=new', '--disable-gpu', '--disable-background-networking',
                 '--disable-component-update', '--disable-sync', '--no-first-run',
                 '--disable-dev-shm-usage', '--window-size=%d,%d' % (width, height),
                 '--user-data-dir=' + profile]
    # Chromium's sandbox cannot start as root.
    if os.geteuid() == 0:
        arguments.append('--no-sandbox')
    for argument in arguments:
        options.add_argument(argument)
    options.set_capability('goog:loggingPrefs', {'browser': 'ALL'})
    try:
        driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
    except Exception:
        shutil.rmtree(profile, ignore_errors=True)
        raise
    return driver, profile


LINE_FIELDS = ('posix', 'cmd')


def read_chunk(path, call='veskoChunk'):
    """A data file's number and its named columns (`call` names the
    function the file calls: veskoLines for the quarantine entries)."""
    with open(path, encoding='utf-8') as f:
        chunk = f.read()
    assert chunk.startswith(call + '(') and chunk.endswith(');\n'), chunk[:80]
    body = chunk[len(call) + 1:-3]
    comma = body.index(',')
    return int(body[:comma]), json.loads(body[comma + 1:])


def write_chunk(path, number, columns, call='veskoChunk'):
    with open(path, 'w', encoding='utf-8') as f:
        f.write('%s(%d,%s);\n' % (call, number, json.dumps(columns, separators=(',', ':'))))


def read_report(report_dir):
    """The report's index object and its pictures in listed order, each a
    dict of its named fields, the quarantine entries 'posix' and 'cmd' of its
    lines file among them (and 'index', its place in the listing)."""
    with open(os.path.join(report_dir, 'd', 'index.js'), encoding='utf-8') as f:
        text = f.read()
    prefix = 'var veskoReport='
    assert text.startswith(prefix) and text.endswith(';\n'), text[:80]
    index = json.loads(text[len(prefix):-2])
    rows = []
    for chunk in index['chunks']:
        number, columns = read_chunk(os.path.join(report_dir, chunk['file']))
        lines_number, lines = read_chunk(os.path.join(report_dir, chunk['lines']), 'veskoLines')
        assert columns['first'] == lines['first'] == chunk['first'] == len(rows)
        assert number == lines_number and sorted(lines) == ['cmd', 'first', 'posix']
        columns.update({k: lines[k] for k in LINE_FIELDS})
        names = [k for k in columns if k != 'first']
        assert all(len(columns[k]) == chunk['count'] for k in names)
        for k in range(chunk['count']):
            row = {name: columns[name][k] for name in names}
            row['index'] = chunk['first'] + k
            rows.append(row)
    return index, rows


def wait_for(condition, seconds=10):
    """Returns once condition() is true; fails the test after `seconds`."""
    end = time.time() + seconds
    while time.time() < end:
        if condition():
            return
        time.sleep(0.05)
    raise AssertionError('timed out waiting for the page')
