// The review page's elements for one group: its header with its figures
// and buttons, and a card per picture with its facts, marks and choices.
// Made from the page's state each time a group comes into view or changes,
// so nothing the reader chose lives only in an element. Every name and fact
// is outside text and is set as text, never as markup.
'use strict';
window.veskoCards = (function () {
  const data = window.veskoData;
  const col = data.col;
  // Orientations matched in a mirror image; the others but upright are turns.
  const MIRRORED = new Set([2, 4, 5, 7]);

  function element(tag, className, text) {
    const e = document.createElement(tag);
    if (className) e.className = className;
    if (text !== undefined) e.textContent = text;
    return e;
  }

  function button(text, action, className) {
    const b = element('button', className, text);
    b.type = 'button';
    b.dataset.action = action;
    b.tabIndex = -1;
    return b;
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

  // What a link or a second name adds to the totals: nothing, and why.
  function countedText(i) {
    if (col.countedAs[i] === 'link') return '0 bytes: link';
    if (col.countedAs[i] === 'hard link') return '0 bytes: second name of a file above';
    return '';
  }

  function card(i, keeper, view) {
    const figure = element('figure', 'card');
    figure.dataset.index = i;
    figure.tabIndex = i === view.focusIndex ? 0 : -1;
    const flags = col.flags[i];
    if (data.aside[i]) figure.classList.add('aside');
    const link = element('a', 'thumb');
    if (String(col.url[i]).startsWith('file:')) link.href = col.url[i];
    link.target = '_blank';
    link.rel = 'noopener noreferrer';
    link.tabIndex = -1;
    link.title = 'open ' + col.folder[i] + col.name[i];
    // A browser shows the original of a format it cannot read as a download.
    if (flags & data.NOT_IN_BROWSERS) link.title += ' (browsers cannot show this format)';
    if (col.thumb[i]) {
      const img = element('img');
      img.loading = 'lazy';
      img.decoding = 'async';
      img.width = col.thumbWidth[i];
      img.height = col.thumbHeight[i];
      img.alt = col.name[i];
      img.src = col.thumb[i];
      link.appendChild(img);
    } else {
      link.appendChild(element('span', 'nothumb', 'no thumbnail'));
    }
    figure.appendChild(link);

    const caption = element('figcaption');
    caption.appendChild(element('div', 'name', col.name[i]));
    caption.appendChild(element('div', 'folder', col.folder[i] || './'));
    caption.appendChild(element('div', 'meta', col.width[i] + ' \u00d7 ' + col.height[i] +
                                ' \u00b7 ' + bytesText(col.size[i])));
    const counted = countedText(i);
    if (counted) caption.appendChild(element('div', 'meta counted', counted));
    caption.appendChild(element('div', 'meta', dateText(col.time[i])));
    // What sets the copy apart (colour, quality, damage, camera, link), as
    // the tool wrote it.
    if (col.facts[i]) {
      const facts = element('div', 'meta facts', col.facts[i]);
      facts.title = col.facts[i];
      caption.appendChild(facts);
    }
    if (flags & data.NOT_IN_BROWSERS)
      caption.appendChild(element('div', 'meta', 'the original does not open in a browser'));
    const marks = element('div', 'marks');
    const relation = col.relation[i];
    if (relation) marks.appendChild(element('span', 'badge ' + relation, relation));
    if (relation && relation !== 'leader') {
      const distance = element('span', 'badge distance', 'd ' + col.distance[i]);
      distance.title = 'distance to the group\u2019s first picture';
      marks.appendChild(distance);
    }
    const orientation = col.orientation[i];
    if (orientation !== 1 && orientation !== undefined) {
      const turn = MIRRORED.has(orientation) ? 'mirrored' : 'turned';
      marks.appendChild(element('span', 'badge ' + turn, turn));
    }
    if (keeper) marks.appendChild(element('span', 'badge keeper', 'keeper'));
    if (flags & data.REFERENCE) marks.appendChild(element('span', 'badge reference', 'reference'));
    caption.appendChild(marks);

    const label = element('label', 'aside-choice');
    const box = element('input');
    box.type = 'checkbox';
    box.dataset.action = 'aside';
    box.tabIndex = -1;
    box.checked = data.aside[i] === 1;
    label.appendChild(box);
    if (flags & data.REFERENCE) {
      box.disabled = true;
      label.appendChild(document.createTextNode(' reference: never set aside'));
    } else if (flags & data.NO_LINES) {
      box.disabled = true;
      label.appendChild(document.createTextNode(' cannot be set aside'));
    } else {
      label.appendChild(document.createTextNode(' set aside'));
    }
    caption.appendChild(label);

    const actions = element('div', 'card-actions');
    if (data.unitOf[i].length > 1) actions.appendChild(button('keep only this', 'keep-only'));
    actions.appendChild(button('prefer this folder', 'prefer-folder'));
    const compare = element('label', 'compare-choice');
    const compareBox = element('input');
    compareBox.type = 'checkbox';
    compareBox.dataset.action = 'compare-pick';
    compareBox.tabIndex = -1;
    compareBox.checked = view.comparePicks.has(i);
    compare.appendChild(compareBox);
    compare.appendChild(document.createTextNode(' compare'));
    actions.appendChild(compare);
    caption.appendChild(actions);
    figure.appendChild(caption);
    return figure;
  }

  // The section of group g, the `position`-th of `shown` in the page's order.
  function section(g, position, shown, view) {
    const group = data.groups[g];
    const box = element('section', 'group');
    box.dataset.group = group.number;
    box.dataset.g = g;
    if (g === view.currentGroup) box.classList.add('current');
    const head = element('div', 'group-head');
    const title = element('h2', null, group.loose ? 'In no group' : 'Group ' + group.number);
    title.tabIndex = -1;
    head.appendChild(title);
    const bytes = data.groupBytes(g);
    head.appendChild(element('span', 'group-figures',
                             (position + 1) + ' of ' + shown + ' \u00b7 ' + group.count +
                             (group.count === 1 ? ' picture' : ' pictures') + ' \u00b7 ' +
                             bytesText(bytes) + ' set aside'));
    if (!group.loose) head.appendChild(button('set aside none', 'keep-all'));
    let picks = 0;
    for (let i = group.first; i < group.first + group.count; ++i) if (view.comparePicks.has(i)) ++picks;
    if (picks >= 2) head.appendChild(button('Compare ' + picks, 'compare', 'compare-group'));
    box.appendChild(head);
    let subBox = null;
    let lastSub = null;
    const keepers = new Set(group.units.map(data.keeperOfUnit));
    for (let i = group.first; i < group.first + group.count; ++i) {
      if (subBox === null || col.sub[i] !== lastSub) {
        subBox = element('div', 'sub');
        subBox.dataset.sub = col.sub[i];
        box.appendChild(subBox);
        lastSub = col.sub[i];
      }
      subBox.appendChild(card(i, keepers.has(i), view));
    }
    return box;
  }

  return { section, element, bytesText };
})();
