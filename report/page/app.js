// The review page: shows the report's groups chunk by chunk as the reader
// scrolls, keeps the "set aside" choice in the browser's storage and saves
// the chosen files' quarantine lines. Every name is set as text, never as
// markup; the lines to save come written by the tool and are only chosen
// among and joined here.
'use strict';
(function () {
  const report = window.veskoReport;
  // The fields of a picture row in the data files.
  const F = { index: 0, group: 1, sub: 2, member: 3, relation: 4, name: 5, folder: 6,
              width: 7, height: 8, size: 9, time: 10, flags: 11, thumb: 12, thumbWidth: 13,
              thumbHeight: 14, url: 15, posix: 16, cmd: 17, facts: 18 };
  const KEEPER = 1, ASIDE = 2, REFERENCE = 4, NOT_IN_BROWSERS = 8;

  const groupsBox = document.getElementById('groups');
  const notice = document.getElementById('notice');
  const storeKey = 'vesko-report:' + report.id;

  // Picture rows by listed index, as their chunks arrive.
  const rows = new Array(report.pictures);
  const boxes = new Array(report.pictures);
  const chunkLoads = [];
  let nextChunk = 0;
  const groupSections = [];
  let currentGroup = -1;

  // The reader's changes to the first choice: listed index -> [chosen, bytes],
  // the bytes kept so that the counts hold before every chunk is loaded.
  let changes = readChanges();

  function readChanges() {
    try {
      const saved = JSON.parse(window.localStorage.getItem(storeKey) || '{}');
      return saved && typeof saved === 'object' ? saved : {};
    } catch (e) {
      return {};
    }
  }

  function writeChanges() {
    try {
      window.localStorage.setItem(storeKey, JSON.stringify(changes));
    } catch (e) {
      say('The choice cannot be kept in this browser: it lasts until the page closes.');
    }
  }

  function firstChoice(row) { return (row[F.flags] & ASIDE) !== 0 && row[F.posix] !== null; }

  function isChosen(row) {
    const change = changes[row[F.index]];
    return change ? change[0] === 1 : firstChoice(row);
  }

  function say(text) { notice.textContent = text; }

  function element(tag, className, text) {
    const e = document.createElement(tag);
    if (className) e.className = className;
    if (text !== undefined) e.textContent = text;
    return e;
  }

  function bytesText(n) {
    const units = ['bytes', 'KB', 'MB', 'GB', 'TB'];
    let value = n;
    let unit = 0;
    while (value >= 1024 && unit < units.length - 1) {
      value /= 1024;
      ++unit;
    }
    return unit === 0 ? n + ' bytes' : value.toFixed(1) + ' ' + units[unit];
  }

  function dateText(seconds) {
    if (seconds === null) return 'date unknown';
    const d = new Date(seconds * 1000);
    const two = (v) => String(v).padStart(2, '0');
    return d.getFullYear() + '-' + two(d.getMonth() + 1) + '-' + two(d.getDate()) + ' ' +
           two(d.getHours()) + ':' + two(d.getMinutes());
  }

  function showCounts() {
    let count = report.asideCount;
    let bytes = report.asideBytes;
    for (const key of Object.keys(changes)) {
      const change = changes[key];
      const sign = change[0] === 1 ? 1 : -1;
      count += sign;
      bytes += sign * change[1];
    }
    document.getElementById('counts').textContent =
        report.groups + ' groups, ' + report.pictures + ' pictures; ' + count +
        ' set aside: ' + bytesText(bytes) + ' the quarantine would move into ' +
        report.quarantineDir + '.';
  }

  // The pictures of which one always stays in place: a picture's
  // sub-group, or its whole group when the keeper was chosen per group
  // (--keep-near); a picture in no group is alone.
  function unitOf(row) {
    const members = [];
    if (row[F.sub] === 0) return [row];
    const inUnit = (r) => (report.keepNear ? r[F.sub] !== 0 : r[F.sub] === row[F.sub]);
    for (let i = row[F.index]; i >= 0 && rows[i] && rows[i][F.group] === row[F.group]; --i)
      if (inUnit(rows[i])) members.unshift(rows[i]);
    for (let i = row[F.index] + 1; i < rows.length && rows[i] && rows[i][F.group] === row[F.group]; ++i)
      if (inUnit(rows[i])) members.push(rows[i]);
    return members;
  }

  function setChosen(row, chosen) {
    const i = row[F.index];
    if (chosen === firstChoice(row)) delete changes[i];
    else changes[i] = [chosen ? 1 : 0, row[F.size]];
    boxes[i].checked = chosen;
    boxes[i].closest('.card').classList.toggle('aside', chosen);
  }

  function onChoice(event) {
    const box = event.target;
    const row = rows[Number(box.dataset.index)];
    if (box.checked) {
      const others = unitOf(row).filter((r) => r !== row);
      if (others.every(isChosen)) {
        box.checked = false;
        say('Group ' + row[F.group] + (report.keepNear ? '' : ', sub-group ' + row[F.sub]) +
            ': one of its pictures always stays, so this one cannot be set aside too.');
        return;
      }
    }
    say('');
    setChosen(row, box.checked);
    writeChanges();
    showCounts();
  }

  function card(row) {
    const figure = element('figure', 'card');
    figure.dataset.index = row[F.index];
    const link = element('a', 'thumb');
    if (String(row[F.url]).startsWith('file:')) link.href = row[F.url];
    link.rel = 'noopener noreferrer';
    link.title = 'open ' + row[F.folder] + row[F.name];
    // A browser shows the original of a format it cannot read as a download.
    if (row[F.flags] & NOT_IN_BROWSERS) link.title += ' (browsers cannot show this format)';
    if (row[F.thumb]) {
      const img = element('img');
      img.loading = 'lazy';
      img.decoding = 'async';
      img.width = row[F.thumbWidth];
      img.height = row[F.thumbHeight];
      img.alt = row[F.name];
      img.src = row[F.thumb];
      link.appendChild(img);
    } else {
      link.appendChild(element('span', 'nothumb', 'no thumbnail'));
    }
    figure.appendChild(link);

    const caption = element('figcaption');
    caption.appendChild(element('div', 'name', row[F.name]));
    caption.appendChild(element('div', 'folder', row[F.folder] || './'));
    caption.appendChild(element('div', 'meta', row[F.width] + ' \u00d7 ' + row[F.height] +
                                ' \u00b7 ' + bytesText(row[F.size])));
    caption.appendChild(element('div', 'meta', dateText(row[F.time])));
    // What sets the copy apart (colour, quality, damage, camera, link), as
    // the tool wrote it: outside text, set as text.
    if (row[F.facts]) {
      const facts = element('div', 'meta facts', row[F.facts]);
      facts.title = row[F.facts];
      caption.appendChild(facts);
    }
    if (row[F.flags] & NOT_IN_BROWSERS)
      caption.appendChild(element('div', 'meta', 'the original does not open in a browser'));
    const marks = element('div', 'marks');
    if (row[F.relation]) marks.appendChild(element('span', 'badge ' + row[F.relation], row[F.relation]));
    if (row[F.flags] & KEEPER) marks.appendChild(element('span', 'badge keeper', 'keeper'));
    if (row[F.flags] & REFERENCE) marks.appendChild(element('span', 'badge reference', 'reference'));
    caption.appendChild(marks);

    const label = element('label', 'aside-choice');
    const box = element('input');
    box.type = 'checkbox';
    box.dataset.index = row[F.index];
    boxes[row[F.index]] = box;
    label.appendChild(box);
    if (row[F.flags] & REFERENCE) {
      box.disabled = true;
      label.appendChild(document.createTextNode(' reference: never set aside'));
    } else if (row[F.posix] === null) {
      box.disabled = true;
      label.appendChild(document.createTextNode(' cannot be set aside'));
    } else {
      label.appendChild(document.createTextNode(' set aside'));
      box.addEventListener('change', onChoice);
    }
    caption.appendChild(label);
    figure.appendChild(caption);
    return figure;
  }

  function renderChunk(chunkRows) {
    const created = [];
    let section = null;
    let subBox = null;
    let last = null;
    for (const row of chunkRows) {
      rows[row[F.index]] = row;
      const newGroup = !last || row[F.group] !== last[F.group] || row[F.sub] === 0;
      if (newGroup) {
        section = element('section', 'group');
        section.dataset.group = row[F.group];
        section.appendChild(element('h2', null, row[F.sub] === 0 ? 'In no group'
                                                                  : 'Group ' + row[F.group]));
        section.firstChild.tabIndex = -1;
        created.push(section);
        groupSections.push(section);
        groupsBox.appendChild(section);
      }
      if (newGroup || row[F.sub] !== last[F.sub]) {
        subBox = element('div', 'sub');
        subBox.dataset.sub = row[F.sub];
        section.appendChild(subBox);
      }
      subBox.appendChild(card(row));
      last = row;
    }
    for (const made of created) {
      const pictures = made.querySelectorAll('.card').length;
      made.firstChild.textContent += ' \u00b7 ' + pictures + (pictures === 1 ? ' picture' : ' pictures');
    }
    for (const row of chunkRows) setChosen(row, isChosen(row));
  }

  // The data files call this as they load.
  window.veskoChunk = function (n, columns) {
    const chunkRows = [];
    for (let k = 0; k < columns.group.length; ++k) {
      const row = [];
      for (const [name, at] of Object.entries(F))
        row[at] = name === 'index' ? columns.first + k : columns[name][k];
      chunkRows.push(row);
    }
    renderChunk(chunkRows);
    if (chunkLoads[n]) chunkLoads[n].done();
  };

  function loadChunk(n) {
    if (chunkLoads[n]) return chunkLoads[n].promise;
    const load = {};
    load.promise = new Promise((resolve, reject) => {
      load.done = resolve;
      const script = document.createElement('script');
      script.src = report.chunks[n].file;
      script.onerror = () => reject(new Error('cannot read ' + report.chunks[n].file));
      document.head.appendChild(script);
    });
    chunkLoads[n] = load;
    return load.promise;
  }

  function loadNext() {
    if (nextChunk >= report.chunks.length) return Promise.resolve(false);
    const n = nextChunk++;
    return loadChunk(n).then(() => true, (error) => { say(error.message); return false; });
  }

  function loadAll() {
    return loadNext().then((more) => (more ? loadAll() : undefined));
  }

  // Loads on while the end of the page is near the view.
  const more = document.getElementById('more');
  function fillView() {
    if (more.getBoundingClientRect().top < window.innerHeight + 1500)
      loadNext().then((loaded) => { if (loaded) fillView(); });
  }
  new IntersectionObserver((entries) => {
    if (entries.some((e) => e.isIntersecting)) fillView();
  }, { rootMargin: '1500px' }).observe(more);

  function fromBase64(text) {
    const binary = atob(text);
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
    return bytes;
  }

  function save(shell) {
    const field = shell === 0 ? F.posix : F.cmd;
    const fileName = shell === 0 ? 'quarantine.sh' : 'quarantine.cmd';
    say('Reading every group\u2026');
    loadAll().then(() => {
      const parts = [fromBase64(report.head[shell])];
      let chosen = 0;
      let refused = 0;
      for (const row of rows) {
        if (!row || !isChosen(row)) continue;
        if (row[field] === null) {
          ++refused;
          continue;
        }
        parts.push(fromBase64(row[field]));
        ++chosen;
      }
      parts.push(fromBase64(report.tail[shell]));
      const link = document.createElement('a');
      link.href = URL.createObjectURL(new Blob(parts, { type: 'application/octet-stream' }));
      link.download = fileName;
      document.body.appendChild(link);
      link.click();
      link.remove();
      setTimeout(() => URL.revokeObjectURL(link.href), 60000);
      say(fileName + ': ' + chosen + ' files' + (refused > 0 ? ', ' + refused +
          ' left out (their names cannot be written into it)' : '') +
          '. Run it in the folder the report was made from.');
    });
  }

  function resetChoice() {
    changes = {};
    writeChanges();
    for (const row of rows) if (row) setChosen(row, firstChoice(row));
    showCounts();
    say('');
  }

  function goToGroup(step) {
    const target = currentGroup + step;
    if (target < 0) return;
    const show = () => {
      if (target >= groupSections.length) return;
      if (currentGroup >= 0) groupSections[currentGroup].classList.remove('current');
      currentGroup = target;
      const section = groupSections[target];
      section.classList.add('current');
      section.querySelector('h2').focus({ preventScroll: true });
      section.scrollIntoView({ block: 'start' });
    };
    if (target >= groupSections.length) loadNext().then(show);
    else show();
  }

  document.addEventListener('keydown', (event) => {
    if (event.altKey || event.ctrlKey || event.metaKey) return;
    const tag = event.target.tagName;
    if (tag === 'INPUT' && event.target.type !== 'checkbox') return;
    if (tag === 'TEXTAREA' || tag === 'SELECT') return;
    if (event.key === 'j' || event.key === 'n') goToGroup(1);
    else if (event.key === 'k' || event.key === 'p') goToGroup(-1);
    else return;
    event.preventDefault();
  });

  document.getElementById('save-sh').addEventListener('click', () => save(0));
  document.getElementById('save-cmd').addEventListener('click', () => save(1));
  document.getElementById('reset').addEventListener('click', resetChoice);

  if (report.unloaded.length > 0) {
    const section = document.getElementById('unloaded');
    const list = section.querySelector('ul');
    for (const name of report.unloaded) list.appendChild(element('li', null, name));
    section.hidden = false;
  }
  if (report.pictures === 0) groupsBox.appendChild(element('p', null, 'No alike pictures.'));
  showCounts();
  loadNext().then(fillView);
})();
