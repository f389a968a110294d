// The review page: the groups in the order and filter the reader picks,
// only those near the view made into elements (the others stand as
// placeholders of their measured or estimated height), the keys, and the
// reader's tools. The state lives in data.js, the elements of a group are
// made by cards.js, the saved script and what to run after by saving.js.
'use strict';
(function () {
  const data = window.veskoData;
  const cards = window.veskoCards;
  const report = data.report;
  const col = data.col;
  const groups = data.groups;
  const $ = (id) => document.getElementById(id);
  const groupsBox = $('groups');
  const shownBox = $('shown');
  const above = $('above');
  const below = $('below');
  const notice = $('notice');
  // Elements are made this far above and below the view.
  const MARGIN = 1500;
  const GROUP_GAP = 12;

  const view = { focusIndex: -1, currentGroup: -1, comparePicks: new Set() };
  let order = [];                 // group numbers in data.groups, as shown
  let positionOf = new Map();     // data.groups index -> place in order
  const heights = [];             // measured heights by data.groups index
  let offsets = new Float64Array(1);
  let rendered = new Map();       // data.groups index -> its section
  let range = [0, 0];

  function say(text) { notice.textContent = text; }

  // ---- order, filter and layout ----
  function matchesFilter(g, text, unlookedOnly) {
    if (unlookedOnly && data.isLooked(g)) return false;
    if (!text) return true;
    const group = groups[g];
    for (let i = group.first; i < group.first + group.count; ++i)
      if ((String(col.folder[i]) + col.name[i]).toLowerCase().includes(text)) return true;
    return false;
  }

  function sortKey() { return $('sort').value; }

  function rebuildOrder(sorted) {
    const text = $('filter').value.trim().toLowerCase();
    const unlookedOnly = $('unlooked').checked;
    const next = [];
    for (let g = 0; g < groups.length; ++g) if (matchesFilter(g, text, unlookedOnly)) next.push(g);
    const key = sortKey();
    if (sorted && key === 'freed') {
      const freed = new Map(next.map((g) => [g, data.groupBytes(g)]));
      next.sort((a, b) => freed.get(b) - freed.get(a) || a - b);
    } else if (sorted && key === 'folder') {
      const folderOf = (g) => String(col.folder[groups[g].first]) + col.name[groups[g].first];
      next.sort((a, b) => (folderOf(a) < folderOf(b) ? -1 : folderOf(a) > folderOf(b) ? 1 : a - b));
    }
    // The same order again keeps the elements, and the reader's place.
    if (next.length === order.length && next.every((g, pos) => order[pos] === g)) {
      update();
      return;
    }
    order = next;
    positionOf = new Map(order.map((g, pos) => [g, pos]));
    for (const section of rendered.values()) section.remove();
    rendered = new Map();
    range = [0, 0];
    layout();
    update();
  }

  function estimate(g) {
    const perRow = Math.max(1, Math.floor((shownBox.clientWidth - 28) / 226));
    let h = 70;
    for (const unit of subGroupsOf(g)) h += Math.ceil(unit / perRow) * 400 + 14;
    return h + GROUP_GAP;
  }

  function subGroupsOf(g) {
    const group = groups[g];
    const sizes = [];
    for (let i = group.first; i < group.first + group.count; ++i) {
      if (i === group.first || col.sub[i] !== col.sub[i - 1]) sizes.push(0);
      ++sizes[sizes.length - 1];
    }
    return sizes;
  }

  function layout() {
    offsets = new Float64Array(order.length + 1);
    for (let pos = 0; pos < order.length; ++pos) {
      const g = order[pos];
      if (heights[g] === undefined) heights[g] = -estimate(g);
      offsets[pos + 1] = offsets[pos] + Math.abs(heights[g]);
    }
  }

  // The first place whose group ends below `y`.
  function placeAt(y) {
    let low = 0;
    let high = order.length;
    while (low < high) {
      const mid = (low + high) >> 1;
      if (offsets[mid + 1] <= y) low = mid + 1;
      else high = mid;
    }
    return low;
  }

  function placeholders() {
    above.style.height = offsets[range[0]] + 'px';
    below.style.height = (offsets[order.length] - offsets[range[1]]) + 'px';
  }

  // Makes the groups near the view and removes the others, keeping the
  // first group in view where it was on the screen.
  function update(force) {
    const top = -groupsBox.getBoundingClientRect().top;
    const first = placeAt(Math.max(0, top - MARGIN));
    const end = Math.min(order.length, placeAt(top + window.innerHeight + MARGIN) + 1);
    if (force || first !== range[0] || end !== range[1]) {
      let anchor = null;
      let anchorTop = 0;
      for (const section of shownBox.children) {
        const box = section.getBoundingClientRect();
        if (box.bottom > 0) {
          anchor = section;
          anchorTop = box.top;
          break;
        }
      }
      const next = new Map();
      const sections = [];
      for (let pos = first; pos < end; ++pos) {
        const g = order[pos];
        let section = rendered.get(g);
        if (!section || force === true) section = cards.section(g, pos, order.length, view);
        next.set(g, section);
        sections.push(section);
      }
      shownBox.replaceChildren(...sections);
      rendered = next;
      range = [first, end];
      let changed = false;
      for (const [g, section] of rendered) {
        const h = section.offsetHeight + GROUP_GAP;
        if (h !== heights[g]) {
          heights[g] = h;
          changed = true;
        }
      }
      if (changed) layout();
      placeholders();
      if (anchor && anchor.isConnected) window.scrollBy(0, anchor.getBoundingClientRect().top - anchorTop);
      if (!shownBox.querySelector('.card[tabindex="0"]')) {
        const firstCard = shownBox.querySelector('.card');
        if (firstCard) firstCard.tabIndex = 0;
      }
    }
    noteWhere();
  }

  function noteWhere() {
    const headBottom = $('top').getBoundingClientRect().bottom;
    let where = -1;
    for (const section of shownBox.children) {
      const box = section.getBoundingClientRect();
      if (box.bottom > headBottom && box.top < window.innerHeight) {
        data.markLooked(Number(section.dataset.g));
        if (where < 0) where = positionOf.get(Number(section.dataset.g));
      }
    }
    if (view.currentGroup >= 0 && positionOf.has(view.currentGroup)) where = positionOf.get(view.currentGroup);
    $('where').textContent = order.length === 0 ? '' : 'Group ' + (Math.max(0, where) + 1) + ' of ' + order.length;
  }

  let pending = false;
  function scheduleUpdate() {
    if (pending) return;
    pending = true;
    requestAnimationFrame(() => {
      pending = false;
      update();
    });
  }
  window.addEventListener('scroll', scheduleUpdate, { passive: true });
  window.addEventListener('resize', () => {
    for (let g = 0; g < heights.length; ++g) if (heights[g] < 0) heights[g] = undefined;
    layout();
    update(true);
  });

  // Makes group g's elements again from the state, focus kept.
  function refresh(changedGroups) {
    const hadFocus = shownBox.contains(document.activeElement);
    if (changedGroups === null) {
      update(true);
    } else {
      for (const g of changedGroups) {
        const old = rendered.get(g);
        if (!old) continue;
        const section = cards.section(g, positionOf.get(g), order.length, view);
        old.replaceWith(section);
        rendered.set(g, section);
      }
      update('measure');
      for (const g of changedGroups) {
        const section = rendered.get(g);
        if (section) {
          const h = section.offsetHeight + GROUP_GAP;
          if (h !== heights[g]) {
            heights[g] = h;
            layout();
            placeholders();
          }
        }
      }
    }
    if (hadFocus) focusCard(view.focusIndex, false);
    showCounts();
    if (data.storageFailed()) say('The choice cannot be kept in this browser: it lasts until the page closes.');
  }
  data.on('change', refresh);

  function showCounts() {
    const totals = data.totals();
    $('counts').textContent = report.groups + ' groups, ' + report.pictures + ' pictures; ' +
        totals.pictures + ' set aside: ' + cards.bytesText(totals.bytes) +
        ' the quarantine would move into ' + report.quarantineDir + ' (links and second names count 0).';
    $('undo').disabled = !data.canUndo();
  }

  // ---- moving about ----
  function sectionOf(g) { return rendered.get(g) || null; }

  function cardElement(i) {
    const section = sectionOf(data.groupOf[i]);
    return section ? section.querySelector('.card[data-index="' + i + '"]') : null;
  }

  function scrollToPlace(pos) {
    const headHeight = $('top').offsetHeight;
    const y = groupsBox.getBoundingClientRect().top + window.scrollY + offsets[pos] - headHeight - 4;
    window.scrollTo(0, Math.max(0, y));
    update();
    const section = sectionOf(order[pos]);
    if (section) {
      const gap = section.getBoundingClientRect().top - headHeight - 4;
      if (Math.abs(gap) > 1) {
        window.scrollBy(0, gap);
        update();
      }
    }
  }

  function setCurrent(g) {
    if (view.currentGroup >= 0 && sectionOf(view.currentGroup))
      sectionOf(view.currentGroup).classList.remove('current');
    view.currentGroup = g;
    if (sectionOf(g)) sectionOf(g).classList.add('current');
  }

  function focusCard(i, scroll) {
    if (i < 0 || data.groupOf[i] < 0) return;
    const g = data.groupOf[i];
    if (!positionOf.has(g)) return;
    let target = cardElement(i);
    if (!target) {
      scrollToPlace(positionOf.get(g));
      target = cardElement(i);
      if (!target) return;
    }
    const old = shownBox.querySelector('.card[tabindex="0"]');
    if (old && old !== target) old.tabIndex = -1;
    view.focusIndex = i;
    target.tabIndex = 0;
    setCurrent(g);
    target.focus({ preventScroll: true });
    if (scroll !== false) {
      const box = target.getBoundingClientRect();
      const headBottom = $('top').getBoundingClientRect().bottom;
      if (box.top < headBottom) window.scrollBy(0, box.top - headBottom - 4);
      else if (box.bottom > window.innerHeight) window.scrollBy(0, box.bottom - window.innerHeight + 4);
      update();
    }
    noteWhere();
  }

  function goToGroup(step) {
    if (order.length === 0) return;
    let pos = view.currentGroup >= 0 && positionOf.has(view.currentGroup)
      ? positionOf.get(view.currentGroup) + step : (step > 0 ? 0 : -1);
    if (pos < 0 || pos >= order.length) return;
    scrollToPlace(pos);
    setCurrent(order[pos]);
    focusCard(groups[order[pos]].first, false);
  }

  function stepCard(step) {
    if (view.focusIndex < 0) {
      goToGroup(1);
      return;
    }
    const g = data.groupOf[view.focusIndex];
    const group = groups[g];
    const next = view.focusIndex + step;
    if (next >= group.first && next < group.first + group.count) {
      focusCard(next);
      return;
    }
    const pos = positionOf.get(g) + step;
    if (pos < 0 || pos >= order.length) return;
    const other = groups[order[pos]];
    focusCard(step > 0 ? other.first : other.first + other.count - 1);
  }

  function jump() {
    const number = Number($('jump').value);
    const g = groups.findIndex((group) => !group.loose && group.number === number);
    if (g < 0) {
      say('No group ' + $('jump').value + ' here: the numbers are the listing\u2019s, and skip.');
      return;
    }
    if (!positionOf.has(g)) {
      say('Group ' + number + ' is left out by the filter.');
      return;
    }
    say('');
    scrollToPlace(positionOf.get(g));
    setCurrent(g);
    focusCard(groups[g].first, false);
  }

  // ---- choices ----
  function openCompare(g) {
    const group = groups[g];
    let picks = [];
    for (let i = group.first; i < group.first + group.count; ++i) if (view.comparePicks.has(i)) picks.push(i);
    if (picks.length < 2) picks = [group.first, group.first + 1].filter((i) => i < group.first + group.count);
    if (picks.length < 2) {
      say('A group of one picture has nothing to compare.');
      return;
    }
    if (!window.veskoCompare) {
      say('The compare view is not part of this page.');
      return;
    }
    const items = picks.map((i) => ({
      src: (col.flags[i] & data.NOT_IN_BROWSERS) ? (col.preview[i] || col.thumb[i]) : col.url[i],
      name: String(col.folder[i]) + col.name[i],
      width: col.width[i],
      height: col.height[i],
    }));
    window.veskoCompare.open(items, document.activeElement);
  }

  function toggleAside(i) {
    if (!data.canSetAside(i)) return;
    if (data.toggle(i)) {
      say('');
      return;
    }
    say('Group ' + col.group[i] + (report.keepNear ? '' : ', sub-group ' + col.sub[i]) +
        ': one of its pictures always stays, so this one cannot be set aside too.');
    refresh([data.groupOf[i]]);
  }

  function act(action, i, g) {
    if (action === 'aside') toggleAside(i);
    else if (action === 'keep-only') { data.keepOnly(i); say(''); }
    else if (action === 'prefer-folder') {
      const folder = String(col.folder[i]);
      const units = data.preferFolder(folder);
      say('Keepers below ' + (folder || './') + ' in ' + units + (units === 1 ? ' sub-group.' : ' sub-groups.'));
    } else if (action === 'keep-all') { data.keepAll(g); say(''); }
    else if (action === 'compare-pick') {
      if (view.comparePicks.has(i)) view.comparePicks.delete(i);
      else view.comparePicks.add(i);
      refresh([g]);
    } else if (action === 'compare') openCompare(g);
  }

  function onControl(event) {
    const control = event.target.closest('[data-action]');
    if (!control || !shownBox.contains(control)) return;
    if (control.tagName === 'INPUT' ? event.type !== 'change' : event.type !== 'click') return;
    const section = control.closest('.group');
    const cardBox = control.closest('.card');
    const i = cardBox ? Number(cardBox.dataset.index) : -1;
    if (i >= 0) view.focusIndex = i;
    act(control.dataset.action, i, Number(section.dataset.g));
  }
  shownBox.addEventListener('click', onControl);
  shownBox.addEventListener('change', onControl);
  shownBox.addEventListener('mousedown', (event) => {
    const cardBox = event.target.closest('.card');
    if (cardBox) focusCard(Number(cardBox.dataset.index), false);
  });

  document.addEventListener('keydown', (event) => {
    if (event.altKey || event.ctrlKey || event.metaKey) return;
    const target = event.target;
    if (target.closest && target.closest('[role="dialog"]')) return;
    const tag = target.tagName;
    if ((tag === 'INPUT' && target.type !== 'checkbox') || tag === 'TEXTAREA' || tag === 'SELECT') return;
    const onCard = target.classList && target.classList.contains('card');
    const i = view.focusIndex;
    const key = event.key;
    if (key === 'j' || key === 'n') goToGroup(1);
    else if (key === 'k' || key === 'p') goToGroup(-1);
    else if (key === 'ArrowRight' || key === 'ArrowDown') stepCard(1);
    else if (key === 'ArrowLeft' || key === 'ArrowUp') stepCard(-1);
    else if (key === 'x' && i >= 0) toggleAside(i);
    else if (key === 'Enter' && onCard) data.keepOnly(Number(target.dataset.index));
    else if (key === 'c' && (i >= 0 || view.currentGroup >= 0)) openCompare(i >= 0 ? data.groupOf[i] : view.currentGroup);
    else if (key === 'u') undo();
    else if (key === '?') toggleKeys();
    else if (key === 'Escape' && !$('keys').hidden) toggleKeys();
    else return;
    event.preventDefault();
  });

  function undo() { say(data.undo() ? 'The last step is undone.' : 'Nothing to undo.'); }

  function toggleKeys() {
    const keys = $('keys');
    keys.hidden = !keys.hidden;
    $('help').setAttribute('aria-expanded', String(!keys.hidden));
  }

  const saving = window.veskoSaving(say);
  $('save-sh').addEventListener('click', () => saving.save(0));
  $('save-cmd').addEventListener('click', () => saving.save(1));
  $('moves-show').addEventListener('click', saving.showMoves);
  $('undo').addEventListener('click', undo);
  $('reset').addEventListener('click', () => { $('reset-ask').hidden = false; $('reset-yes').focus(); });
  $('reset-no').addEventListener('click', () => { $('reset-ask').hidden = true; });
  $('reset-yes').addEventListener('click', () => {
    $('reset-ask').hidden = true;
    data.resetAll();
    say('Back to the first choice.');
  });
  $('help').addEventListener('click', toggleKeys);
  $('after-close').addEventListener('click', () => { $('after').hidden = true; });
  $('moves-close').addEventListener('click', () => { $('moves').hidden = true; });
  $('keys-close').addEventListener('click', toggleKeys);
  $('menu').addEventListener('click', () => {
    const open = $('top').classList.toggle('open');
    $('menu').setAttribute('aria-expanded', String(open));
  });
  $('sort').addEventListener('change', () => rebuildOrder(true));
  $('filter').addEventListener('input', () => rebuildOrder(true));
  $('unlooked').addEventListener('change', () => rebuildOrder(true));
  $('jump').addEventListener('keydown', (event) => { if (event.key === 'Enter') jump(); });
  $('jump-go').addEventListener('click', jump);

  if (report.unloaded.length > 0) {
    const section = $('unloaded');
    const list = section.querySelector('ul');
    for (const name of report.unloaded) list.appendChild(cards.element('li', null, name));
    section.hidden = false;
  }
  if (report.pictures === 0) groupsBox.appendChild(cards.element('p', null, 'No alike pictures.'));
  showCounts();

  // Groups show as their data files arrive, in the listing's order; once
  // all are read, in the chosen order.
  let allRead = false;
  let nextGroup = 0;
  data.on('chunk', () => {
    if (allRead) return;
    const text = $('filter').value.trim().toLowerCase();
    for (; nextGroup < groups.length; ++nextGroup) {
      if (!matchesFilter(nextGroup, text, $('unlooked').checked)) continue;
      positionOf.set(nextGroup, order.length);
      order.push(nextGroup);
    }
    layout();
    scheduleUpdate();
  });
  // The first data file shows at once; the others are read once its
  // thumbnails had their turn and the page's load event has fired: a
  // script added before it would hold it back until every data file is in.
  const loaded = new Promise((resolve) => {
    if (document.readyState === 'complete') resolve();
    else window.addEventListener('load', () => resolve());
  });
  const firstRead = report.chunks.length > 0 ? data.loadChunk(0) : Promise.resolve();
  firstRead.then(() => {
    update();
    return new Promise((resolve) => {
      const images = Array.from(shownBox.querySelectorAll('img')).slice(0, 8);
      let left = images.length;
      const done = () => { if (--left <= 0) resolve(); };
      if (left === 0) resolve();
      for (const img of images) {
        if (img.complete) done();
        else {
          img.addEventListener('load', done);
          img.addEventListener('error', done);
        }
      }
      setTimeout(resolve, 500);
    });
  }).then(() => loaded).then(() => data.loadAll()).then(() => {
    allRead = true;
    if (sortKey() !== 'number') rebuildOrder(true);
    else update();
    // Every group is in its place: what a test or a script may wait for.
    document.body.dataset.read = 'all';
  }, (error) => say(error.message));
})();
