"""The review page's compare view (report/page/compare.js) in headless
Chromium, on a small page of its own opened from the disk as a user opens a
report, with two generated pictures of different sizes.

usage: compare_view_test.py
Exit status 77 (skipped) only when the browser or Selenium is not installed."""
import os
import shutil
import struct
import sys
import tempfile
import time
import unittest
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import report_browser  # noqa: E402

PAGE_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'report', 'page')
# The review page's own policy: only the page's own files load.
PAGE = '''<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; base-uri 'none'; form-action 'none'">
<link rel="stylesheet" href="compare.css">
<script src="compare_fit.js" defer></script>
<script src="compare.js" defer></script>
</head><body><button id="opener" type="button">compare</button></body></html>
'''
GREY = (100, 100, 100)
# The smaller picture differs from the larger in two quarters: by a little
# (shown brightened four times) and by much (shown at full brightness).
LITTLE, MUCH = (110, 90, 100), (200, 100, 100)


def write_png(path, width, height, pixel):
    rows = b''.join(b'\0' + b''.join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))

    def chunk(kind, data):
        return (struct.pack('>I', len(data)) + kind + data +
                struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff))
    with open(path, 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n' +
                chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0)) +
                chunk(b'IDAT', zlib.compress(rows)) + chunk(b'IEND', b''))


def read_png(data):
    """(width, height, pixel(x, y) -> (r, g, b)) of an 8-bit RGB or RGBA PNG."""
    assert data[:8] == b'\x89PNG\r\n\x1a\n'
    at, idat = 8, b''
    while at < len(data):
        length, kind = struct.unpack('>I4s', data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b'IHDR':
            width, height, depth, colour, _, _, interlace = struct.unpack('>IIBBBBB', body)
            assert depth == 8 and colour in (2, 6) and interlace == 0, (depth, colour, interlace)
        elif kind == b'IDAT':
            idat += body
        at += 12 + length
    step = 3 if colour == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * step
    pixels = bytearray()
    previous = bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - step] if i >= step else 0
            up = previous[i]
            corner = previous[i - step] if i >= step else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        pixels += line
        previous = line
    return width, height, lambda x, y: tuple(pixels[y * stride + x * step:y * stride + x * step + 3])


class CompareViewTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix='vesko-compare-test-')
        for name in ('compare_fit.js', 'compare.js', 'compare.css'):
            shutil.copy(os.path.join(PAGE_DIR, name), cls.work)
        with open(os.path.join(cls.work, 'page.html'), 'w', encoding='utf-8') as f:
            f.write(PAGE)
        write_png(os.path.join(cls.work, 'large.png'), 120, 90, lambda x, y: GREY)
        write_png(os.path.join(cls.work, 'small.png'), 60, 45,
                  lambda x, y: GREY if x >= 30 else LITTLE if y < 22 else MUCH)
        cls.items = [{'src': 'file://' + os.path.join(cls.work, 'large.png'),
                      'name': '<b>large</b>.png', 'width': 120, 'height': 90},
                     {'src': 'small.png', 'name': 'small.png', 'width': 60, 'height': 45}]
        cls.driver, cls.profile = report_browser.start_browser(1000, 700)

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        shutil.rmtree(cls.profile, ignore_errors=True)
        shutil.rmtree(cls.work, ignore_errors=True)

    def setUp(self):
        self.driver.get('file://' + os.path.join(self.work, 'page.html'))
        self.wait_for(lambda: self.script('return !!window.veskoCompare'))
        # Keys that reach the page below the view are counted.
        self.script('''
            window.pageKeys = 0;
            document.addEventListener('keydown', () => { ++window.pageKeys; });
            const opener = document.getElementById('opener');
            opener.addEventListener('click', () => window.veskoCompare.open(arguments[0], opener));
            opener.focus();''', self.items)

    def open_view(self, items=None):
        if items is None:
            self.driver.find_element('id', 'opener').click()
        else:
            self.script('window.veskoCompare.open(arguments[0], document.getElementById("opener"))', items)
        self.wait_for(lambda: self.script(
            'return Array.from(document.querySelectorAll(".vc-pane img"))'
            '.every((img) => img.complete && img.naturalWidth > 0 || img.closest(".vc-pane").querySelector(".vc-message"))'))

    def wait_for(self, condition, seconds=10):
        report_browser.wait_for(condition, seconds)

    def script(self, text, *args):
        return self.driver.execute_script(text, *args)

    def keys(self, *keys):
        from selenium.webdriver.common.action_chains import ActionChains
        for key in keys:
            ActionChains(self.driver).send_keys(key).perform()

    def shown(self):
        """For each shown picture: its name, the fraction of its width and
        height at the middle of its frame, and its width on the screen."""
        return self.script('''
            return Array.from(document.querySelectorAll('.vc-pane')).filter((p) => !p.hidden).map((p) => {
              const frame = p.querySelector('.vc-frame').getBoundingClientRect();
              const r = p.querySelector('.vc-picture').getBoundingClientRect();
              return [p.querySelector('.vc-caption').textContent,
                      (frame.left + frame.width / 2 - r.left) / r.width,
                      (frame.top + frame.height / 2 - r.top) / r.height, r.width];
            });''')

    def assert_in_step(self, shown):
        self.assertEqual(len(shown), 2)
        for i in (1, 2, 3):
            self.assertAlmostEqual(shown[0][i], shown[1][i], delta=0.01 if i < 3 else 1, msg=shown)

    def test_1_a_labelled_modal_dialog_shows_the_pictures_side_by_side(self):
        self.open_view()
        dialog = self.driver.find_element('css selector', '[role="dialog"]')
        self.assertEqual(dialog.get_attribute('aria-modal'), 'true')
        label = self.driver.find_element('id', dialog.get_attribute('aria-labelledby'))
        self.assertEqual(label.text, 'Compare 2 pictures')
        # The pictures at their own resolution, each named as text.
        self.assertEqual(self.script('return Array.from(document.querySelectorAll(".vc-pane img"))'
                                     '.map((img) => [img.naturalWidth, img.alt])'),
                         [[120, '<b>large</b>.png'], [60, 'small.png']])
        self.assertEqual(self.script('return document.querySelectorAll(".vc-dialog b").length'), 0)
        shown = self.shown()
        self.assertEqual([s[0] for s in shown], ['<b>large</b>.png 120 \u00d7 90', 'small.png 60 \u00d7 45'])
        self.assert_in_step(shown)
        self.assertIn('Esc close', dialog.find_element('class name', 'vc-keys').text)
        self.assertTrue(self.script('return arguments[0].contains(document.activeElement)', dialog))

    def test_2_zoom_and_moves_keep_both_pictures_in_step(self):
        from selenium.webdriver.common.action_chains import ActionChains
        from selenium.webdriver.common.actions.wheel_input import ScrollOrigin
        self.open_view()
        fit_width = self.shown()[0][3]
        self.keys('+', '+')
        shown = self.shown()
        self.assert_in_step(shown)
        self.assertAlmostEqual(shown[0][3], fit_width * 1.25 * 1.25, delta=1)
        self.keys('\ue014')  # the right arrow key
        moved = self.shown()
        self.assert_in_step(moved)
        self.assertGreater(moved[0][1], shown[0][1] + 0.02)
        self.keys('-')
        self.assertAlmostEqual(self.shown()[0][3], fit_width * 1.25, delta=1)
        self.keys('0')
        shown = self.shown()
        self.assertAlmostEqual(shown[0][3], fit_width, delta=1)
        self.assertAlmostEqual(shown[0][1], 0.5, delta=0.01)

        # The wheel zooms about the pointer: the point of the picture under
        # it stays there, and the other picture shows the same point.
        frames = self.driver.find_elements('css selector', '.vc-frame')
        under = '''
            const frame = document.querySelectorAll('.vc-frame')[arguments[0]];
            const f = frame.getBoundingClientRect();
            const r = frame.querySelector('img').getBoundingClientRect();
            return [(f.left + f.width / 2 + arguments[1] - r.left) / r.width,
                    (f.top + f.height / 2 + arguments[2] - r.top) / r.height];'''
        before = self.script(under, 0, 100, 60)
        ActionChains(self.driver).scroll_from_origin(ScrollOrigin.from_element(frames[0], 100, 60),
                                                     0, -300).perform()
        self.wait_for(lambda: self.shown()[0][3] > fit_width * 1.5)
        for pane in (0, 1):
            after = self.script(under, pane, 100, 60)
            self.assertAlmostEqual(after[0], before[0], delta=0.01)
            self.assertAlmostEqual(after[1], before[1], delta=0.01)
        self.assert_in_step(self.shown())

        # A drag on one picture moves both by the same part of each.
        zoomed = self.shown()
        ActionChains(self.driver).move_to_element_with_offset(frames[1], 0, 0).click_and_hold() \
            .move_by_offset(-60, -40).release().perform()
        dragged = self.shown()
        self.assert_in_step(dragged)
        self.assertGreater(dragged[0][1], zoomed[0][1] + 0.02)
        self.assertGreater(dragged[0][2], zoomed[0][2] + 0.02)

        # Two fingers moved apart to twice their distance zoom twice as close.
        self.keys('0')
        x, y = self.script('const f = arguments[0].getBoundingClientRect();'
                           'return [f.left + f.width / 2, f.top + f.height / 2];', frames[0])
        touch = lambda kind, spread: self.driver.execute_cdp_cmd('Input.dispatchTouchEvent', {
            'type': kind, 'touchPoints': [{'x': x - spread, 'y': y, 'id': 1},
                                          {'x': x + spread, 'y': y, 'id': 2}] if spread else []})
        self.driver.execute_cdp_cmd('Emulation.setTouchEmulationEnabled', {'enabled': True, 'maxTouchPoints': 2})
        try:
            touch('touchStart', 20)
            touch('touchMove', 40)
            touch('touchEnd', 0)
        finally:
            self.driver.execute_cdp_cmd('Emulation.setTouchEmulationEnabled', {'enabled': False})
        pinched = self.shown()
        self.assert_in_step(pinched)
        self.assertAlmostEqual(pinched[0][3], 2 * fit_width, delta=2)

    def test_3_flip_shows_one_picture_then_the_other_in_the_same_place(self):
        self.open_view()
        self.keys('+', '+', '+', '+', '\ue014')
        zoomed = self.shown()
        self.keys('f')
        first = self.shown()
        self.assertEqual([s[0] for s in first], [zoomed[0][0]])
        self.keys(' ')
        second = self.shown()
        self.assertEqual([s[0] for s in second], [zoomed[1][0]])
        # The same part of each picture, at the same place and size, and
        # the same part as side by side, as large.
        self.assertEqual(first[0][1:], second[0][1:])
        self.assertAlmostEqual(first[0][1], zoomed[0][1], delta=0.01)
        self.assertAlmostEqual(first[0][2], zoomed[0][2], delta=0.01)
        self.assertAlmostEqual(first[0][3], zoomed[0][3], delta=1)
        self.driver.find_element('css selector', 'button[data-mode="flip"]').click()
        self.assertEqual([s[0] for s in self.shown()], [zoomed[0][0]])
        self.keys('s')
        self.assertEqual(len(self.shown()), 2)

    def test_4_the_difference_is_drawn_brightened_for_pictures_opened_from_the_disk(self):
        self.open_view()
        self.keys('d')
        self.wait_for(lambda: self.script('return !document.querySelector(".vc-pane:not([hidden]) canvas").hidden'))
        canvas = self.driver.find_element('css selector', '.vc-pane:not([hidden]) canvas')
        self.assertEqual(self.script('return [arguments[0].width, arguments[0].height]', canvas), [60, 45])
        self.assertEqual(len(self.shown()), 1)
        # The page cannot read back a canvas that holds a picture from the
        # disk, so what it shows is read from a screenshot.
        width, height, pixel = read_png(canvas.screenshot_as_png)
        expected = [((0.25, 0.25), (40, 40, 0)), ((0.25, 0.75), (255, 0, 0)),
                    ((0.75, 0.25), (0, 0, 0)), ((0.75, 0.75), (0, 0, 0))]
        for (fx, fy), colour in expected:
            got = pixel(int(fx * width), int(fy * height))
            for channel in range(3):
                self.assertAlmostEqual(got[channel], colour[channel], delta=4, msg=(fx, fy, got))

        # A picture that cannot be shown says so, and so does its difference.
        self.keys('\ue00c')
        missing = [self.items[0], dict(self.items[1], src='gone.png', name='gone.png')]
        self.open_view(missing)
        self.wait_for(lambda: self.script('return document.querySelectorAll(".vc-message").length') >= 2)
        self.keys('d')
        message = self.driver.find_element('css selector', '.vc-pane:not([hidden]) .vc-message')
        self.assertIn('cannot be drawn', message.text)

    def test_5_escape_closes_the_view_and_gives_the_focus_back(self):
        self.open_view()
        dialog = self.driver.find_element('css selector', '[role="dialog"]')
        buttons = len(dialog.find_elements('tag name', 'button'))
        for _ in range(buttons + 2):
            self.keys('\ue004')  # Tab
            self.assertTrue(self.script('return arguments[0].contains(document.activeElement)', dialog))
        self.keys('j', '+', '\ue00c')
        self.assertEqual(self.script('return document.querySelectorAll("[role=dialog]").length'), 0)
        self.assertEqual(self.script('return document.activeElement.id'), 'opener')
        # No key of the view reached the page below it.
        self.assertEqual(self.script('return window.pageKeys'), 0)
        self.keys('j')
        self.assertEqual(self.script('return window.pageKeys'), 1)

    def test_6_pictures_are_laid_out_and_mapped_by_their_own_sizes(self):
        # (function, arguments, expected)
        cases = [
            # Mapped through the given size, turned by the EXIF tag, or the
            # image's own when the given shape is another.
            ('shapeOf', [4000, 3000, 1600, 1200], [4000, 3000]),
            ('shapeOf', [3000, 4000, 1600, 1200], [4000, 3000]),
            ('shapeOf', [4000, 3000, 1000, 1000], [1000, 1000]),
            ('shapeOf', [4000, 3000, 0, 0], [4000, 3000]),
            # Two landscape pictures side by side in a wide window, one
            # above the other in a phone's; four in a square window in two rows.
            ('columnsFor', [2, 1200, 700, 30, 4000, 3000], 2),
            ('columnsFor', [2, 400, 800, 30, 4000, 3000], 1),
            ('columnsFor', [4, 900, 900, 30, 4000, 3000], 2),
            # Zoomed out the picture stays in the middle; zoomed in its
            # edges stay at the frame's.
            ('clampCentre', [0.9, 500, 400], 0.5),
            ('clampCentre', [0.9, 500, 1000], 0.75),
            ('clampCentre', [0.1, 500, 1000], 0.25),
            ('clampCentre', [0.6, 500, 1000], 0.6),
            # The smaller picture's size, its longer side at most the limit.
            ('differenceSize', [[120, 90], [60, 45], 2048], [60, 45]),
            ('differenceSize', [[6000, 4000], [8000, 6000], 2048], [2048, 1365]),
        ]
        for name, arguments, expected in cases:
            got = self.script('return window.veskoCompareFit[arguments[0]](...arguments[1])', name, arguments)
            self.assertEqual(got, expected, (name, arguments))


if __name__ == '__main__':
    try:
        driver, profile = report_browser.start_browser()
        driver.quit()
        shutil.rmtree(profile, ignore_errors=True)
    except report_browser.BrowserMissing as missing:
        print('SKIPPED: the browser test needs Chromium and Selenium: %s' % missing)
        sys.exit(77)
    result = unittest.main(argv=[sys.argv[0], '-v'], exit=False).result
    sys.exit(0 if result.wasSuccessful() else 1)
