"""The review page in headless Chromium: a report of a generated picture set
(copies, near pictures, a turned copy, a copy turned by its EXIF tag, a file
that does not load, names that read as markup) is opened from the disk and
checked against the -j listing of the same files: the cards and their
marks, the order, filters and keys, the bulk choices and what the saved
scripts hold. A second report of the same files, with some of them as
reference files and a keeper rule, is checked against the -j listing and
the quarantine scripts of that run; a third, with two pictures in a folder
of their own, against the choice that prefers that folder; a report grown
to 3000 pictures shows that far cards leave the page and come back with
their choices.

usage: report_page_test.py VESKO MAKE_REPORT_SET
Exit status 77 (skipped) only when the browser or Selenium is not installed."""
import base64
import glob
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import report_browser  # noqa: E402
from selenium.webdriver.common.action_chains import ActionChains  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402

VESKO, MAKE_SET = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
HOSTILE = ['<img src=x onerror=alert(1)>.jpg', '"><svg onload=alert(2)>.jpg']
# The facts line one card is given: words of a copy that must not be kept,
# and outside text (a camera's name) that reads as markup.
GIVEN_FACTS = ('harbour-q40.jpg',
               'CMYK \u00b7 damaged \u00b7 grey \u00b7 <img src=x onerror=alert(3)>')


def give_field(report_dir, name, field, value):
    """Writes `value` as the field of the picture `name` in the report's
    data, as the tool would for such a picture."""
    for path in glob.glob(os.path.join(report_dir, 'd', 'c*.js')):
        number, columns = report_browser.read_chunk(path)
        if name in columns['name']:
            columns[field][columns['name'].index(name)] = value
            report_browser.write_chunk(path, number, columns)
            return
    raise AssertionError('no picture ' + name)


# What the run says of some pictures: a turned and a mirrored match, a
# distance, a link and a second name of a file.
GIVEN_FIELDS = [('dunes-exif.jpg', 'orientation', 6), ('meadow-patched.jpg', 'orientation', 5),
                ('meadow-patched.jpg', 'distance', 17),
                ('harbour-copy.jpg', 'countedAs', 'link'), ('harbour-copy.jpg', 'counted', 0),
                ('harbour-small.jpg', 'countedAs', 'hard link'), ('harbour-small.jpg', 'counted', 0)]


# Script text that finds the card of the picture named arguments[0].
FIND_CARD = ('const card = Array.from(document.querySelectorAll(".card")).find('
             '(c) => c.querySelector(".name").textContent === arguments[0]);')


def run(args, cwd):
    done = subprocess.run([VESKO] + args, cwd=cwd, capture_output=True)
    if done.returncode != 0:
        raise AssertionError('vesko %s: status %d\n%s' % (args, done.returncode, done.stderr))
    return done


class PageTest(unittest.TestCase):
    """A report opened in its own browser: what the tests below share."""
    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        shutil.rmtree(cls.profile, ignore_errors=True)
        shutil.rmtree(cls.work, ignore_errors=True)

    @classmethod
    def make_pictures(cls):
        """Makes the picture set in a new work folder; returns its names, sorted."""
        cls.work = tempfile.mkdtemp(prefix='vesko-report-test-')
        cls.pictures = os.path.join(cls.work, 'set')
        os.mkdir(cls.pictures)
        subprocess.run([MAKE_SET, cls.pictures], check=True)
        return sorted(os.listdir(cls.pictures))

    @classmethod
    def open_report(cls, report_dir):
        """Reads the report's data and opens it in a new browser."""
        cls.index, cls.rows = report_browser.read_report(report_dir)
        cls.driver, cls.profile = report_browser.start_browser()
        cls.url = 'file://' + os.path.join(report_dir, 'index.html')
        cls.open_page()

    @classmethod
    def open_page(cls, every_card=True):
        """Opens the page and waits for all its cards (or for the first)."""
        cls.driver.get(cls.url)
        cls.wait_for(lambda: cls.driver.execute_script(
            'return document.body.dataset.read === "all" && '
            'document.querySelectorAll(".card").length') >= (len(cls.rows) if every_card else 1))

    @classmethod
    def wait_for(cls, condition, seconds=10):
        report_browser.wait_for(condition, seconds)

    def script(self, text, *args):
        return self.driver.execute_script(text, *args)

    def cards(self):
        """(group, sub-group, path) of every card, in page order."""
        return [tuple(c) for c in self.script('''
            return Array.from(document.querySelectorAll('.card')).map((card) => {
              const folder = card.querySelector('.folder').textContent;
              return [Number(card.closest('.group').dataset.group),
                      Number(card.closest('.sub').dataset.sub),
                      (folder === './' ? '' : folder) + card.querySelector('.name').textContent];
            });''')]

    def box(self, name):
        return self.script('''
            for (const card of document.querySelectorAll('.card'))
              if (card.querySelector('.name').textContent === arguments[0])
                return card.querySelector('input[type=checkbox]');
            return null;''', name)

    def saved(self, button, file_name):
        """Clicks a save button and returns the bytes of the file it saves."""
        folder = tempfile.mkdtemp(dir=self.work)
        self.driver.execute_cdp_cmd('Page.setDownloadBehavior',
                                    {'behavior': 'allow', 'downloadPath': folder})
        self.driver.find_element('id', button).click()
        path = os.path.join(folder, file_name)
        self.wait_for(lambda: os.path.exists(path) and not glob.glob(path + '.crdownload'))
        with open(path, 'rb') as f:
            return f.read()

    def expected_script(self, shell, chosen):
        field = 'posix' if shell == 0 else 'cmd'
        parts = [base64.b64decode(self.index['head'][shell])]
        parts += [base64.b64decode(r[field]) for r in self.rows
                  if r['name'] in chosen and r[field] is not None]
        parts.append(base64.b64decode(self.index['tail'][shell]))
        return b''.join(parts)

    def reset(self):
        """Back to the first choice, through its confirm step."""
        self.driver.find_element('id', 'reset').click()
        self.assertTrue(self.driver.find_element('id', 'reset-ask').is_displayed())
        self.driver.find_element('id', 'reset-yes').click()

    def sort_by(self, value):
        self.script('const s = document.getElementById("sort"); s.value = arguments[0];'
                    's.dispatchEvent(new Event("change"));', value)

    def card_text(self, name):
        return self.script(FIND_CARD + 'return card ? card.innerText : null;', name)

    def press(self, name, action):
        """Clicks the control `action` (its data-action) on the card of `name`."""
        control = self.script(FIND_CARD + 'return card.querySelector(\'[data-action="\' + arguments[1] + \'"]\');',
                              name, action)
        self.script('arguments[0].scrollIntoView({block: "center"})', control)
        control.click()

    def keepers(self):
        return sorted(self.script('return Array.from(document.querySelectorAll(".card .badge.keeper"))'
                                  '.map((b) => b.closest(".card").querySelector(".name").textContent)'))

    def checked(self):
        return sorted(self.script('return Array.from(document.querySelectorAll(".card"))'
                                  '.filter((c) => c.querySelector("[data-action=aside]").checked)'
                                  '.map((c) => c.querySelector(".name").textContent)'))

    def text_of(self, element_id):
        return self.script('return document.getElementById(arguments[0]).textContent', element_id)

    def click(self, name):
        box = self.box(name)
        self.script('arguments[0].scrollIntoView({block: "center"})', box)
        box.click()


class ReportPage(PageTest):
    @classmethod
    def setUpClass(cls):
        names = cls.make_pictures()
        listing = run(['-r', '-j'] + names, cls.pictures).stdout.decode('utf-8')
        cls.expected = []
        for line in listing.splitlines():
            entry = json.loads(line)
            if 'error' not in entry:
                cls.expected.append((entry['group'], entry['subgroup'], entry['path']))
        cls.report = os.path.join(cls.work, 'report')
        done = run(['-r', '--html=' + cls.report] + names, cls.pictures)
        cls.stdout = done.stdout
        give_field(cls.report, GIVEN_FACTS[0], 'facts', GIVEN_FACTS[1])
        for given in GIVEN_FIELDS:
            give_field(cls.report, *given)
        cls.open_report(cls.report)

    def test_1_shows_the_listing_in_its_order_and_nothing_else(self):
        self.assertEqual(self.stdout, b'')
        self.assertEqual(self.cards(), self.expected)
        self.assertEqual(len(self.expected), 12)
        self.assertEqual(self.index['unloaded'], ['broken.jpg'])
        self.assertEqual(self.script('return document.querySelector("#unloaded li").textContent'),
                         'broken.jpg')

    def test_2_every_thumbnail_decodes_and_the_tagged_one_stands_upright(self):
        sizes = {}
        for img in self.driver.find_elements('css selector', '.card img'):
            self.script('arguments[0].scrollIntoView()', img)
            self.wait_for(lambda: self.script(
                'return arguments[0].complete && arguments[0].naturalWidth > 0', img))
            sizes[img.get_attribute('alt')] = self.script(
                'return [arguments[0].naturalWidth, arguments[0].naturalHeight]', img)
        self.assertEqual(len(sizes), 12)
        for name, (w, h) in sizes.items():
            self.assertLessEqual(max(w, h), 256, name)
        # Stored 200 x 400 with orientation 6: shown lying, as dunes.jpg.
        self.assertEqual(sizes['dunes-exif.jpg'], [256, 128])
        self.assertEqual(sizes['dunes.jpg'], [256, 128])
        self.assertEqual(sizes['harbour-turned.jpg'], [171, 256])

    def test_3_hostile_names_are_text(self):
        names = self.script('return Array.from(document.querySelectorAll(".name"))'
                            '.map((e) => e.textContent)')
        for hostile in HOSTILE:
            self.assertIn(hostile, names)
        # Markup from a name would have made these elements (and an alert,
        # which fails every later command).
        self.assertEqual(self.script('return document.querySelectorAll("img[src=x], svg").length'), 0)
        self.assertEqual(self.script('return document.querySelectorAll("img").length'), 12)

    def test_3_each_card_shows_its_facts_line_as_text(self):
        shown = dict(self.script('''
            return Array.from(document.querySelectorAll('.card')).map((card) => {
              const facts = card.querySelector('.facts');
              return [card.querySelector('.name').textContent, facts ? facts.textContent : ''];
            });'''))
        self.assertEqual(shown[GIVEN_FACTS[0]], GIVEN_FACTS[1])
        for row in self.rows:
            self.assertEqual(shown[row['name']], row['facts'], row['name'])

    def test_4_the_console_stays_clean(self):
        severe = [e for e in self.driver.get_log('browser') if e['level'] == 'SEVERE']
        self.assertEqual(severe, [])

    def test_5_the_choice_survives_a_reload_and_a_sub_group_keeps_one(self):
        self.assertIn('0 set aside', self.script('return document.getElementById("counts").textContent'))
        self.click('harbour-copy.jpg')
        self.click('dunes.jpg')
        # dunes-exif.jpg is the last of its sub-group left in place.
        self.click('dunes-exif.jpg')
        self.assertFalse(self.box('dunes-exif.jpg').is_selected())
        self.assertIn('always stays', self.driver.find_element('id', 'notice').text)
        # So is a picture alone in its sub-group.
        self.click('meadow.jpg')
        self.assertFalse(self.box('meadow.jpg').is_selected())
        counts = self.script('return document.getElementById("counts").textContent')
        self.assertIn('2 set aside', counts)

        self.open_page()
        self.assertTrue(self.box('harbour-copy.jpg').is_selected())
        self.assertTrue(self.box('dunes.jpg').is_selected())
        self.assertFalse(self.box('dunes-exif.jpg').is_selected())
        self.assertEqual(self.script('return document.getElementById("counts").textContent'), counts)

    def test_6_saved_scripts_are_the_lines_of_the_chosen_files(self):
        self.reset()
        chosen = ['harbour-copy.jpg', 'dunes.jpg'] + HOSTILE
        for name in chosen:
            self.click(name)
        self.assertEqual(self.saved('save-sh', 'quarantine.sh'), self.expected_script(0, chosen))
        self.assertEqual(self.saved('save-cmd', 'quarantine.cmd'), self.expected_script(1, chosen))
        # Back to the first choice: nothing is set aside without a keeper rule.
        self.reset()
        self.assertEqual(self.script('return document.querySelectorAll("input:checked").length'), 0)
        self.assertEqual(self.saved('save-sh', 'quarantine.sh'), self.expected_script(0, []))

    def test_8_the_default_choice_saves_what_the_quarantine_option_writes(self):
        names = sorted(os.listdir(self.pictures))
        keep = ['-r', '--keep=pixels,bytes,oldest']
        report = os.path.join(self.work, 'kept')
        run(keep + ['--html=' + report] + names, self.pictures)
        quarantine = run(keep + ['--quarantine'] + names, self.pictures).stdout
        self.driver.get('file://' + os.path.join(report, 'index.html'))
        self.wait_for(lambda: self.script('return document.body.dataset.read === "all" && '
                                          'document.querySelectorAll(".card").length > 0'))
        self.assertEqual(self.saved('save-sh', 'quarantine.sh'), quarantine)
        self.open_page()

    def test_9_with_keep_near_a_group_keeps_one_picture_and_no_sub_group_more(self):
        names = sorted(os.listdir(self.pictures))
        keep = ['-r', '--keep=pixels,bytes,oldest', '--keep-near']
        report = os.path.join(self.work, 'kept-near')
        run(keep + ['--html=' + report] + names, self.pictures)
        quarantine = run(keep + ['--quarantine'] + names, self.pictures).stdout
        self.driver.get('file://' + os.path.join(report, 'index.html'))
        self.wait_for(lambda: self.script('return document.body.dataset.read === "all" && '
                                          'document.querySelectorAll(".card").length > 0'))
        # meadow-patched.jpg, alone in its sub-group, goes as the near
        # picture of meadow.jpg, its group's keeper.
        self.assertTrue(self.box('meadow-patched.jpg').is_selected())
        self.assertFalse(self.box('meadow.jpg').is_selected())
        self.assertEqual(self.saved('save-sh', 'quarantine.sh'), quarantine)
        # Taken back, it can be set aside again; the keeper, the group's
        # last picture in place, cannot.
        self.click('meadow-patched.jpg')
        self.assertFalse(self.box('meadow-patched.jpg').is_selected())
        self.click('meadow-patched.jpg')
        self.assertTrue(self.box('meadow-patched.jpg').is_selected())
        self.click('meadow.jpg')
        self.assertFalse(self.box('meadow.jpg').is_selected())
        self.assertIn('always stays', self.driver.find_element('id', 'notice').text)
        self.assertEqual(self.saved('save-sh', 'quarantine.sh'), quarantine)
        self.open_page()

    def test_7_keys_step_through_the_groups(self):
        body = self.driver.find_element('tag name', 'body')
        groups = self.script('return document.querySelectorAll(".group").length')
        for step in range(groups + 1):
            body.send_keys('j')
        self.assertEqual(self.script('return Array.from(document.querySelectorAll(".group"))'
                                     '.findIndex((g) => g.classList.contains("current"))'), groups - 1)
        body.send_keys('k')
        self.assertEqual(self.script('return Array.from(document.querySelectorAll(".group"))'
                                     '.findIndex((g) => g.classList.contains("current"))'), groups - 2)

    def sub_group_of(self, name):
        """The other pictures of the sub-group of `name`, in listing order."""
        key = next(e[:2] for e in self.expected if e[2] == name)
        return [e[2] for e in self.expected if e[:2] == key and e[2] != name]

    def test_c1_cards_show_turns_distance_and_bytes_counted_once_and_a_legend(self):
        self.reset()
        self.assertIn('turned', self.card_text('dunes-exif.jpg').split())
        self.assertIn('mirrored', self.card_text('meadow-patched.jpg').split())
        self.assertIn('d 17', self.card_text('meadow-patched.jpg'))
        self.assertIn('0 bytes: link', self.card_text('harbour-copy.jpg'))
        self.assertIn('0 bytes: second name of a file above', self.card_text('harbour-small.jpg'))
        plain = self.card_text('meadow.jpg')
        for word in ('turned', 'mirrored', '0 bytes'):
            self.assertNotIn(word, plain)
        # A link set aside frees nothing, in the totals and the group's figure.
        self.click('harbour-copy.jpg')
        self.assertIn('1 set aside: 0 bytes ', self.text_of('counts'))
        figures = self.script(FIND_CARD + 'return card.closest(".group").querySelector(".group-figures")'
                              '.textContent;', 'harbour.jpg')
        self.assertIn('0 bytes set aside', figures)
        self.click('harbour.jpg')
        size = next(r['size'] for r in self.rows if r['name'] == 'harbour.jpg')
        self.assertIn('2 set aside: %.1f KB ' % (size / 1024), self.text_of('counts'))
        self.reset()
        # One legend names every mark.
        body = self.driver.find_element('tag name', 'body')
        body.send_keys('?')
        legend = self.driver.find_element('id', 'keys')
        self.assertTrue(legend.is_displayed())
        for word in ('leader', 'same', 'near', 'weak', 'keeper', 'turned', 'mirrored'):
            self.assertIn(word, legend.text)
        body.send_keys(Keys.ESCAPE)
        self.assertFalse(legend.is_displayed())

    def test_c2_groups_sort_filter_and_jump(self):
        self.reset()
        self.script('localStorage.removeItem("vesko-report:" + arguments[0] + ":looked")', self.index['id'])
        self.open_page()
        self.assertEqual(self.text_of('where'), 'Group 1 of 4')
        numbers = lambda: self.script('return Array.from(document.querySelectorAll(".group"))'
                                      '.map((g) => Number(g.dataset.group))')
        listed = sorted({e[0] for e in self.expected})
        self.assertEqual(numbers(), listed)
        # The groups in view count as looked at; the filter leaves them out.
        self.script('document.getElementById("unlooked").click()')
        left = numbers()
        self.assertNotIn(listed[0], left)
        self.assertIn(listed[-1], left)
        self.script('document.getElementById("unlooked").click()')
        self.assertEqual(numbers(), listed)
        self.sort_by('number')
        self.assertEqual(self.cards(), self.expected)
        self.sort_by('folder')
        first_path = {g: next(e[2] for e in self.expected if e[0] == g) for g in listed}
        self.assertEqual(numbers(), sorted(listed, key=lambda g: first_path[g]))
        # The most space freed first: only the last group frees any.
        last = [e for e in self.expected if e[0] == listed[-1]]
        self.click(next(e[2] for e in reversed(last) if [x[1] for x in last].count(e[1]) > 1))
        self.sort_by('freed')
        self.assertEqual(numbers()[0], listed[-1])
        self.reset()
        # A path text keeps the groups with a picture whose path holds it.
        self.script('const f = document.getElementById("filter"); f.value = "DUNES";'
                    'f.dispatchEvent(new Event("input"));')
        self.assertEqual(numbers(), sorted({e[0] for e in self.expected if 'dunes' in e[2]}))
        self.script('const f = document.getElementById("filter"); f.value = "";'
                    'f.dispatchEvent(new Event("input"));')
        self.sort_by('number')
        # A jump goes by the listing's numbers and says that they skip.
        jump = self.driver.find_element('id', 'jump')
        jump.send_keys(str(listed[2]) + Keys.ENTER)
        self.assertEqual(self.script('return Number(document.querySelector(".group.current").dataset.group)'),
                         listed[2])
        self.assertEqual(self.text_of('where'), 'Group 3 of 4')
        jump.clear()
        jump.send_keys('999' + Keys.ENTER)
        self.assertIn('skip', self.text_of('notice'))

    def test_c3_bulk_choices_undo_and_the_keeper_mark_follows(self):
        self.reset()
        others = self.sub_group_of('harbour.jpg')
        self.press('harbour.jpg', 'keep-only')
        self.assertEqual(self.checked(), sorted(others))
        self.assertEqual(self.keepers(), ['harbour.jpg'])
        self.assertEqual(self.saved('save-sh', 'quarantine.sh'), self.expected_script(0, others))
        self.driver.find_element('id', 'undo').click()
        self.assertEqual(self.checked(), [])
        self.assertEqual(self.keepers(), [])
        # The mark moves to what stays when the keeper is set aside.
        self.press('harbour.jpg', 'keep-only')
        self.click(others[0])
        self.click('harbour.jpg')
        self.assertEqual(self.checked(), sorted(others[1:] + ['harbour.jpg']))
        self.assertEqual(self.keepers(), [others[0]])
        self.driver.find_element('tag name', 'body').send_keys('u')
        self.assertEqual(self.keepers(), ['harbour.jpg'])
        self.press('harbour.jpg', 'keep-only')
        button = self.script(FIND_CARD + 'return card.closest(".group").querySelector(\'[data-action="keep-all"]\');',
                             'harbour.jpg')
        self.script('arguments[0].scrollIntoView({block: "center"})', button)
        button.click()
        self.assertEqual(self.checked(), [])
        self.reset()

    def test_c4_keys_move_choose_and_compare(self):
        self.reset()
        self.open_page()
        self.sort_by('number')
        self.script('window.veskoCompare = { open: (items, back) => {'
                    ' window.compared = items.map((i) => [i.name, i.src.slice(0, 8), i.width]);'
                    ' window.back = back; } };')
        body = self.driver.find_element('tag name', 'body')
        body.send_keys('j')
        active = lambda: self.script('const a = document.activeElement;'
                                     'return a.classList.contains("card") ? Number(a.dataset.index) : -1')
        self.assertEqual(active(), 0)
        # One Tab stop among the cards and their controls, and it shows.
        self.assertEqual(self.script('return Array.from(document.querySelectorAll("#shown *"))'
                                     '.filter((e) => e.tabIndex >= 0).length'), 1)
        self.assertNotEqual(self.script('return getComputedStyle(document.activeElement).outlineStyle'), 'none')
        ActionChains(self.driver).send_keys(Keys.ARROW_RIGHT).perform()
        self.assertEqual(active(), 1)
        second = self.rows[1]['name']
        ActionChains(self.driver).send_keys('x').perform()
        self.assertEqual(self.checked(), [second])
        ActionChains(self.driver).send_keys('x').perform()
        self.assertEqual(self.checked(), [])
        ActionChains(self.driver).send_keys(Keys.ENTER).perform()
        self.assertEqual(self.checked(), sorted(self.sub_group_of(second)))
        ActionChains(self.driver).send_keys('u').perform()
        self.assertEqual(self.checked(), [])
        ActionChains(self.driver).send_keys('c').perform()
        first_two = [self.rows[0], self.rows[1]]
        self.assertEqual(self.script('return window.compared'),
                         [[r['folder'] + r['name'], 'file:///', r['width']] for r in first_two])
        self.assertEqual(self.script('return window.back.dataset.index'), '1')
        # Chosen for compare: a group button opens those.
        group = [r for r in self.rows if r['group'] == self.rows[0]['group']]
        self.press(group[0]['name'], 'compare-pick')
        self.press(group[-1]['name'], 'compare-pick')
        self.script(FIND_CARD + 'card.closest(".group").querySelector(".compare-group").click();',
                    group[0]['name'])
        self.assertEqual([c[0] for c in self.script('return window.compared')],
                         [group[0]['name'], group[-1]['name']])
        self.open_page()

    def test_c4b_the_compare_view_opens_from_the_page_and_gives_focus_back(self):
        self.reset()
        self.open_page()
        self.sort_by('number')
        body = self.driver.find_element('tag name', 'body')
        body.send_keys('j')
        ActionChains(self.driver).send_keys('c').perform()
        self.wait_for(lambda: self.script(
            'const d = document.querySelector(\'[role="dialog"]\');'
            'return d !== null && window.veskoCompare.isOpen() && d.querySelectorAll("img").length >= 2'))
        ActionChains(self.driver).send_keys(Keys.ESCAPE).perform()
        self.wait_for(lambda: not self.script('return window.veskoCompare.isOpen()'))
        self.assertEqual(self.script('const a = document.activeElement;'
                                     'return a.classList.contains("card") ? Number(a.dataset.index) : -1'), 0)

    def test_c5_after_saving_the_page_says_where_and_what_to_run(self):
        self.reset()
        self.click('harbour.jpg')
        self.click('dunes.jpg')
        self.driver.find_element('id', 'moves-show').click()
        moves = self.driver.find_element('id', 'moves')
        self.assertIn('moves 2 files', moves.text)
        self.assertEqual([li.text for li in moves.find_elements('tag name', 'li')],
                         [r['name'] for r in self.rows if r['name'] in ('harbour.jpg', 'dunes.jpg')])
        self.saved('save-sh', 'quarantine.sh')
        after = self.driver.find_element('id', 'after').text
        self.assertIn(self.pictures, after)
        self.assertIn("cd '%s'\nsh quarantine.sh" % self.pictures, after)
        self.assertIn("sh '%s/undo-N.sh'" % self.index['quarantineDir'], after)
        self.saved('save-cmd', 'quarantine.cmd')
        after = self.driver.find_element('id', 'after').text
        self.assertIn('cd /d "%s"\nquarantine.cmd' % self.pictures, after)
        self.assertIn('undo-N.cmd', after)
        # Back to the first choice asks first.
        self.driver.find_element('id', 'reset').click()
        self.driver.find_element('id', 'reset-no').click()
        self.assertEqual(self.checked(), ['dunes.jpg', 'harbour.jpg'])
        self.reset()
        self.assertEqual(self.checked(), [])

    def test_c6_at_phone_width_the_header_is_small_and_cards_fill_it(self):
        self.driver.execute_cdp_cmd('Emulation.setDeviceMetricsOverride',
                                    {'width': 420, 'height': 900, 'deviceScaleFactor': 1, 'mobile': True})
        try:
            self.open_page(every_card=False)
            self.assertLessEqual(self.script('return document.getElementById("top").offsetHeight'), 180)
            widths = self.script('return Array.from(document.querySelectorAll(".card")).map((c) => c.offsetWidth)')
            self.assertGreaterEqual(min(widths), 0.85 * 420)
            self.driver.find_element('id', 'menu').click()
            small = self.script('''
                return Array.from(document.querySelectorAll('button, select, input, label'))
                  .filter((e) => e.offsetParent !== null && e.type !== 'checkbox' &&
                                 !e.closest('#keys') && !e.closest('#unloaded'))
                  .map((e) => [e.id || e.textContent.trim() || e.type, e.getBoundingClientRect().height])
                  .filter((pair) => pair[1] < 32);''')
            self.assertEqual(small, [])
        finally:
            self.driver.execute_cdp_cmd('Emulation.clearDeviceMetricsOverride', {})
            self.open_page()


# Reference files among the same pictures: two of the harbour copies, the
# smaller one not the keeper, and a tower copy that leads its sub-group.
# Each is also named as a plain file: it is a reference file, once.
REFERENCES = ['harbour-small.jpg', 'harbour-q40.jpg', "tower 'one' & %PATH%.jpg"]


class ReferencePage(PageTest):
    """The page of a run with --ref and --keep, against the -j listing and
    the quarantine scripts of the same run."""

    @classmethod
    def setUpClass(cls):
        names = cls.make_pictures()
        args = ['-r', '--keep=pixels,bytes,oldest'] + ['--ref=' + r for r in REFERENCES] + names
        cls.expected = []
        for line in run(['-j'] + args, cls.pictures).stdout.decode('utf-8').splitlines():
            entry = json.loads(line)
            if 'error' not in entry:
                cls.expected.append((entry['group'], entry['subgroup'], entry['path'],
                                     entry['ref'], entry.get('keep')))
        cls.quarantine = run(['--quarantine'] + args, cls.pictures).stdout
        cls.quarantine_cmd = run(['--quarantine-cmd'] + args, cls.pictures).stdout
        cls.report = os.path.join(cls.work, 'report')
        cls.stdout = run(['--html=' + cls.report] + args, cls.pictures).stdout
        cls.open_report(cls.report)

    def marked(self):
        """(group, sub-group, path, reference mark, keeper mark, checked,
        enabled) of every card, in page order."""
        marks = self.script('''
            return Array.from(document.querySelectorAll('.card')).map((card) => {
              const box = card.querySelector('input[type=checkbox]');
              return [card.querySelector('.badge.reference') !== null,
                      card.querySelector('.badge.keeper') !== null, box.checked, !box.disabled];
            });''')
        return [card + tuple(mark) for card, mark in zip(self.cards(), marks)]

    def test_1_the_fixture_has_a_reference_keeper_and_one_that_is_not(self):
        self.assertEqual(self.stdout, b'')
        by_path = {e[2]: e for e in self.expected}
        self.assertEqual([(by_path[r][3], by_path[r][4]) for r in REFERENCES],
                         [(True, False), (True, True), (True, True)])
        # The larger new copies lose to the reference copy.
        self.assertEqual(by_path['harbour.jpg'][3:], (False, False))

    def test_2_marks_and_first_choice_follow_the_listing(self):
        self.sort_by('number')
        expected = []
        for group, sub, path, ref, keep in self.expected:
            # Pre-checked: every new picture of a sub-group but its keeper.
            expected.append((group, sub, path, ref, keep is True, keep is False and not ref,
                             not ref))
        self.assertEqual(self.marked(), expected)
        for name in REFERENCES:
            label = self.box(name).find_element('xpath', '..')
            self.assertIn('reference: never set aside', label.text)
        aside = self.quarantine.count(b'\nvesko_set_aside ')
        self.assertGreater(aside, 0)
        self.assertIn('; %d set aside' % aside,
                      self.script('return document.getElementById("counts").textContent'))

    def test_3_a_reference_file_cannot_be_set_aside(self):
        for name in REFERENCES:
            box = self.box(name)
            self.script('arguments[0].scrollIntoView({block: "center"})', box)
            # Neither a click on the box nor on its label, nor one from a script.
            box.click()
            box.find_element('xpath', '..').click()
            self.script('arguments[0].click()', box)
            self.assertFalse(box.is_selected(), name)
        self.assertIsNone(self.script('return window.localStorage.getItem("vesko-report:" + arguments[0])',
                                      self.index['id']))
        self.assertEqual(self.saved('save-sh', 'quarantine.sh'), self.quarantine)

    def test_4_the_default_choice_saves_what_the_quarantine_options_write(self):
        self.reset()
        self.assertEqual(self.saved('save-sh', 'quarantine.sh'), self.quarantine)
        self.assertEqual(self.saved('save-cmd', 'quarantine.cmd'), self.quarantine_cmd)
        # A reference file is named only as the copy kept that an entry
        # checks, never as one that moves.
        for name in REFERENCES:
            posix = "'" + name.replace("'", "'\\''") + "'"
            cmd = '"' + name.replace('%', '%%') + '"'
            self.assertNotIn(('\nvesko_set_aside ' + posix).encode('utf-8'), self.quarantine)
            self.assertNotIn(('move ' + cmd).encode('utf-8'), self.quarantine_cmd)

    def test_5_every_new_copy_beside_a_reference_keeper_can_be_set_aside(self):
        # Harbour's sub-group keeps its reference files: each of its new
        # copies, all set aside at first, can be taken back and set aside
        # again, none is the last one left in place.
        self.reset()
        sub = next(e[:2] for e in self.expected if e[2] == 'harbour.jpg')
        new_copies = [e[2] for e in self.expected if e[:2] == sub and not e[3]]
        self.assertEqual(len(new_copies), 3)
        for name in new_copies:
            self.click(name)
            self.assertFalse(self.box(name).is_selected(), name)
            self.click(name)
            self.assertTrue(self.box(name).is_selected(), name)
            self.assertEqual(self.driver.find_element('id', 'notice').text, '')
        self.assertEqual(self.saved('save-sh', 'quarantine.sh'), self.quarantine)


class FolderPage(PageTest):
    """A keeper rule's page where two pictures lie in a folder of their own."""

    @classmethod
    def setUpClass(cls):
        names = cls.make_pictures()
        os.mkdir(os.path.join(cls.pictures, 'best'))
        cls.best = ['harbour-q40.jpg', 'dunes.jpg']
        for name in cls.best:
            os.rename(os.path.join(cls.pictures, name), os.path.join(cls.pictures, 'best', name))
        names = [('best/' + n if n in cls.best else n) for n in names]
        cls.args = ['-r', '--keep=pixels,bytes,oldest'] + names
        cls.expected = []
        for line in run(['-j'] + cls.args, cls.pictures).stdout.decode('utf-8').splitlines():
            entry = json.loads(line)
            if 'error' not in entry:
                cls.expected.append((entry['group'], entry['subgroup'], entry['path']))
        cls.quarantine = run(['--quarantine'] + cls.args, cls.pictures).stdout
        cls.report = os.path.join(cls.work, 'report')
        run(['--html=' + cls.report] + cls.args, cls.pictures)
        cls.open_report(cls.report)

    def test_prefer_this_folder_makes_its_pictures_the_keepers_and_undoes(self):
        self.assertEqual(self.saved('save-sh', 'quarantine.sh'), self.quarantine)
        self.press('harbour-q40.jpg', 'prefer-folder')
        self.assertIn('Keepers below best/ in 2 sub-groups', self.text_of('notice'))
        keepers = self.keepers()
        for name in self.best:
            self.assertIn(name, keepers)
        aside = []
        for name in self.best:
            key = next(e[:2] for e in self.expected if e[2] == 'best/' + name)
            aside += [e[2] for e in self.expected if e[:2] == key and e[2] != 'best/' + name]
            self.assertFalse(self.box(name).is_selected())
        for path in aside:
            self.assertTrue(self.box(os.path.basename(path)).is_selected(), path)
        saved = self.saved('save-sh', 'quarantine.sh')
        for path in aside:
            self.assertIn(("'%s'" % path).encode('utf-8'), saved)
        for name in self.best:
            self.assertNotIn(("vesko_set_aside 'best/%s'" % name).encode('utf-8'), saved)
        self.driver.find_element('id', 'undo').click()
        self.assertEqual(self.saved('save-sh', 'quarantine.sh'), self.quarantine)


def grown_report(source, target, copies):
    """A report of `copies` times the pictures of the report `source`, each
    copy its own groups, written the way the tool writes its data."""
    shutil.copytree(source, target)
    index, rows = report_browser.read_report(source)
    for old in glob.glob(os.path.join(target, 'd', 'c*.js')) + glob.glob(os.path.join(target, 'd', 'q*.js')):
        os.remove(old)
    step = max(r['group'] for r in rows) + 1
    fields = [k for k in rows[0] if k != 'index']
    chunks = []
    per_chunk = 50
    for c in range(0, copies, per_chunk):
        columns = {'first': len(rows) * c}
        for field in fields:
            columns[field] = [r[field] + k * step if field == 'group' else r[field]
                              for k in range(c, min(copies, c + per_chunk)) for r in rows]
        name = 'd/c%05d.js' % (len(chunks) + 1)
        lines_name = 'd/q%05d.js' % (len(chunks) + 1)
        lines = {'first': columns['first']}
        for field in report_browser.LINE_FIELDS:
            lines[field] = columns.pop(field)
        report_browser.write_chunk(os.path.join(target, name), len(chunks), columns)
        report_browser.write_chunk(os.path.join(target, lines_name), len(chunks), lines, 'veskoLines')
        chunks.append({'file': name, 'lines': lines_name, 'first': columns['first'], 'count': len(columns['group']),
                       'groups': index['groups'] * (min(copies, c + per_chunk) - c)})
    index.update({'id': index['id'] + '-grown', 'groups': index['groups'] * copies,
                  'pictures': len(rows) * copies, 'chunks': chunks})
    with open(os.path.join(target, 'd', 'index.js'), 'w', encoding='utf-8') as f:
        f.write('var veskoReport=' + json.dumps(index, separators=(',', ':')) + ';\n')


class LargePage(PageTest):
    """3000 pictures: only the cards near the view are elements, and the
    choices come back with the cards."""

    @classmethod
    def setUpClass(cls):
        names = cls.make_pictures()
        small = os.path.join(cls.work, 'small')
        run(['-r', '--html=' + small] + names, cls.pictures)
        report = os.path.join(cls.work, 'report')
        grown_report(small, report, 250)
        cls.index, cls.rows = report_browser.read_report(report)
        cls.driver, cls.profile = report_browser.start_browser()
        cls.url = 'file://' + os.path.join(report, 'index.html')
        cls.open_page(every_card=False)

    def test_far_cards_are_removed_and_come_back_with_their_choices(self):
        self.assertEqual(len(self.rows), 3000)
        self.wait_for(lambda: self.text_of('where') == 'Group 1 of 1000')
        cards = lambda: self.script('return document.querySelectorAll(".card").length')
        self.assertLess(cards(), 300)
        name = self.rows[1]['name']
        self.click(name)
        self.assertTrue(self.box(name).is_selected())
        # To the end and back, a screen at a time.
        group_shown = lambda g: self.script('return document.querySelector(\'.group[data-g="\' + arguments[0] + \'"]\') !== null', g)
        end = time.time() + 60
        while not group_shown(999) and time.time() < end:
            self.script('window.scrollBy(0, 3 * window.innerHeight)')
            time.sleep(0.02)
        self.assertTrue(group_shown(999))
        self.assertFalse(group_shown(0))
        self.assertLess(cards(), 300)
        self.assertIn('1 set aside', self.text_of('counts'))
        self.script('window.scrollTo(0, 0)')
        self.wait_for(lambda: group_shown(0))
        self.assertTrue(self.box(name).is_selected())
        # The saved script holds that one file.
        self.assertEqual(self.saved('save-sh', 'quarantine.sh'),
                         base64.b64decode(self.index['head'][0]) + base64.b64decode(self.rows[1]['posix']) +
                         base64.b64decode(self.index['tail'][0]))


if __name__ == '__main__':
    try:
        report_browser.start_browser()[0].quit()
    except report_browser.BrowserMissing as missing:
        print('SKIPPED: the browser test needs Chromium and Selenium: %s' % missing)
        sys.exit(77)
    result = unittest.main(argv=[sys.argv[0], '-v'], exit=False).result
    sys.exit(0 if result.wasSuccessful() else 1)
