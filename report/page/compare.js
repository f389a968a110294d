// The review page's compare view: two or more pictures of a group side by
// side, zoomed and moved together, shown one after the other in the same
// place (flip), or as their difference. The page opens it with
// window.veskoCompare.open(items, returnFocus); while it is open it takes
// every key, and Escape closes it and gives the focus back. Names are set as
// text, never as markup.
'use strict';
(function () {
  const fitting = window.veskoCompareFit;  // compare_fit.js
  const ZOOM_STEP = 1.25;
  // The closest look: this many screen pixels for one pixel of the picture.
  const MOST_PIXELS_PER_PIXEL = 16;
  // From this many screen pixels a picture pixel is drawn as a square, so
  // that compression blocks show as they are.
  const SQUARE_PIXELS_FROM = 3;
  const PAN_STEP = 0.1;  // of the view's width or height, per arrow key
  const DIFFERENCE_GAIN = 4;
  const DIFFERENCE_LONGEST_SIDE = 2048;
  const FLIP_PERIOD_MS = 800;
  const CAPTION_PIXELS = 30;  // a picture's name line below its frame
  const MODES = [['side', 'Side by side', 's'], ['flip', 'Flip', 'f'],
                 ['difference', 'Difference', 'd']];

  let view = null;  // the open view, or null

  function element(tag, className, text) {
    const e = document.createElement(tag);
    if (className) e.className = className;
    if (text !== undefined) e.textContent = text;
    return e;
  }

  function button(text, title, action) {
    const b = element('button', null, text);
    b.type = 'button';
    if (title) b.title = title;
    b.addEventListener('click', action);
    return b;
  }

  // One picture's place in the view: its box, the image in it, and the
  // picture's width and height, through which every point is mapped.
  function pane(item, index) {
    const box = element('figure', 'vc-pane');
    const frame = element('div', 'vc-frame');
    const img = element('img', 'vc-picture');
    img.alt = String(item.name);
    img.draggable = false;
    img.decoding = 'async';
    const p = { box, frame, picture: img, width: Number(item.width) || 1,
                height: Number(item.height) || 1, failed: false, index };
    img.addEventListener('load', () => {
      [p.width, p.height] = fitting.shapeOf(p.width, p.height, img.naturalWidth, img.naturalHeight);
      if (view) place();
    });
    img.addEventListener('error', () => {
      p.failed = true;
      frame.appendChild(element('p', 'vc-message', 'This picture cannot be shown.'));
      if (view && view.mode === 'difference') showDifference();
    });
    img.src = String(item.src);
    frame.appendChild(img);
    box.appendChild(frame);
    const caption = element('figcaption', 'vc-caption');
    caption.appendChild(element('span', 'vc-name', String(item.name)));
    caption.appendChild(element('span', 'vc-size', ' ' + p.width + ' \u00d7 ' + p.height));
    box.appendChild(caption);
    return p;
  }

  // The panes the current mode shows.
  function shownPanes() {
    if (view.mode === 'side') return view.panes;
    if (view.mode === 'flip') return [view.panes[view.shown]];
    return [view.difference];
  }

  function layout() {
    const side = view.mode === 'side';
    for (const p of view.panes) p.box.hidden = !(side || (view.mode === 'flip' && p === view.panes[view.shown]));
    view.difference.box.hidden = view.mode !== 'difference';
    const first = view.panes[0];
    const columns = side ? fitting.columnsFor(view.panes.length, view.stage.clientWidth, view.stage.clientHeight,
                                              CAPTION_PIXELS, first.width, first.height) : 1;
    view.stage.style.gridTemplateColumns = 'repeat(' + columns + ', minmax(0, 1fr))';
    view.stage.style.gridTemplateRows = 'repeat(' + (side ? Math.ceil(view.panes.length / columns) : 1) +
                                        ', minmax(0, 1fr))';
    for (const [mode, b] of view.modeButtons) b.setAttribute('aria-pressed', String(mode === view.mode));
    place();
  }

  // The scale at which pane p's picture fills its frame.
  function fitOf(p) {
    return fitting.fitScale(p.frame.clientWidth, p.frame.clientHeight, p.width, p.height);
  }

  // The largest zoom: the most detailed picture shown at its closest look.
  function mostZoom() {
    const fits = shownPanes().map(fitOf);
    return Math.max(1, MOST_PIXELS_PER_PIXEL / Math.min(...fits));
  }

  // Keeps the shared centre where the first shown picture covers its frame.
  function clampCentre() {
    const p = shownPanes()[0];
    const scale = view.zoom * fitOf(p);
    view.cx = fitting.clampCentre(view.cx, p.frame.clientWidth, scale * p.width);
    view.cy = fitting.clampCentre(view.cy, p.frame.clientHeight, scale * p.height);
  }

  // Puts each shown picture so that the shared centre (a fraction of the
  // picture's width and height) is at the middle of its frame.
  function place() {
    clampCentre();
    for (const p of shownPanes()) {
      const scale = view.zoom * fitOf(p);
      const w = scale * p.width;
      const h = scale * p.height;
      const s = p.picture.style;
      s.width = w + 'px';
      s.height = h + 'px';
      s.transform = 'translate(' + (p.frame.clientWidth / 2 - view.cx * w) + 'px, ' +
                    (p.frame.clientHeight / 2 - view.cy * h) + 'px)';
      const ownWidth = p.picture.naturalWidth || p.width;
      p.picture.classList.toggle('vc-square', w / ownWidth >= SQUARE_PIXELS_FROM);
    }
    const first = shownPanes()[0];
    view.zoomText.textContent = view.zoom === 1 ? 'fit'
        : Math.round(100 * view.zoom * fitOf(first)) + ' %';
  }

  // Zooms by `factor`, keeping the point at (x, y) of pane p's frame (its
  // middle when p is not given) where it is.
  function zoomBy(factor, p, x, y) {
    const zoom = Math.min(mostZoom(), Math.max(1, view.zoom * factor));
    if (p) {
      const before = view.zoom * fitOf(p);
      const after = zoom * fitOf(p);
      view.cx = fitting.centreAfterZoom(view.cx, x - p.frame.clientWidth / 2, before * p.width, after * p.width);
      view.cy = fitting.centreAfterZoom(view.cy, y - p.frame.clientHeight / 2, before * p.height,
                                        after * p.height);
    }
    view.zoom = zoom;
    place();
  }

  function fit() {
    view.zoom = 1;
    view.cx = 0.5;
    view.cy = 0.5;
    place();
  }

  // One pixel of the first shown picture (its own size) to one screen pixel.
  function actualSize() {
    zoomBy(1 / (view.zoom * fitOf(shownPanes()[0])));
  }

  // Moves the view by (dx, dy) screen pixels of pane p.
  function panBy(p, dx, dy) {
    const scale = view.zoom * fitOf(p);
    view.cx -= dx / (scale * p.width);
    view.cy -= dy / (scale * p.height);
    place();
  }

  function paneAt(target) {
    return view.panes.concat([view.difference]).find((p) => p.frame.contains(target));
  }

  // Another mode shows its first picture as large as the last mode showed
  // its own, although its frames differ.
  function setMode(mode) {
    if (mode !== 'flip') stopTimer();
    const shown = shownPanes()[0];
    const width = view.zoom * fitOf(shown) * shown.width;
    view.mode = mode;
    if (mode === 'difference') showDifference();
    layout();
    const first = shownPanes()[0];
    view.zoom = Math.min(mostZoom(), Math.max(1, width / (fitOf(first) * first.width)));
    place();
    say();
  }

  // Flip: the next picture in the same place. Difference: the first picture
  // against the next one of the others.
  function next() {
    if (view.mode === 'side') {
      setMode('flip');
      return;
    }
    const count = view.panes.length;
    if (view.mode === 'flip') view.shown = (view.shown + 1) % count;
    else view.other = view.other % (count - 1) + 1;
    if (view.mode === 'difference') showDifference();
    layout();
    say();
  }

  function stopTimer() {
    if (view.timer === null) return;
    clearInterval(view.timer);
    view.timer = null;
    view.timerButton.setAttribute('aria-pressed', 'false');
  }

  function toggleTimer() {
    if (view.timer !== null) {
      stopTimer();
      return;
    }
    if (view.mode !== 'flip') setMode('flip');
    view.timer = setInterval(next, FLIP_PERIOD_MS);
    view.timerButton.setAttribute('aria-pressed', 'true');
  }

  // Says what the view shows.
  function say() {
    const names = view.items.map((item) => String(item.name));
    let text;
    if (view.mode === 'side') text = names.length + ' pictures side by side';
    else if (view.mode === 'flip') text = 'Picture ' + (view.shown + 1) + ' of ' + names.length + ': ' + names[view.shown];
    else text = 'Difference \u00d7' + DIFFERENCE_GAIN + ' of ' + names[0] + ' and ' + names[view.other];
    view.status.textContent = text;
  }

  // Draws the first picture and the other one chosen, both scaled to the
  // size of the smaller, as their absolute difference brightened. It is
  // drawn by the canvas's own compositing and never read back: a picture
  // opened from the disk makes the canvas unreadable in browsers, not
  // undrawable, so this works for a page opened from the disk.
  function showDifference() {
    const d = view.difference;
    const a = view.panes[0];
    const b = view.panes[view.other];
    const message = d.frame.querySelector('.vc-message');
    const fail = (text) => {
      d.picture.hidden = true;
      message.textContent = text;
      message.hidden = false;
    };
    if (a.failed || b.failed) {
      fail('The difference cannot be drawn: a picture cannot be shown.');
      return;
    }
    if (!a.picture.complete || !b.picture.complete || !a.picture.naturalWidth || !b.picture.naturalWidth) {
      fail('Loading the pictures\u2026');
      const again = () => { if (view && view.mode === 'difference' && view.difference === d) showDifference(); };
      for (const img of [a.picture, b.picture]) img.addEventListener('load', again, { once: true });
      return;
    }
    const [width, height] = fitting.differenceSize([a.picture.naturalWidth, a.picture.naturalHeight],
                                                   [b.picture.naturalWidth, b.picture.naturalHeight],
                                                   DIFFERENCE_LONGEST_SIDE);
    const canvas = d.picture;
    canvas.width = width;
    canvas.height = height;
    const g = canvas.getContext('2d');
    g.globalCompositeOperation = 'copy';
    g.drawImage(a.picture, 0, 0, width, height);
    g.globalCompositeOperation = 'difference';
    g.drawImage(b.picture, 0, 0, width, height);
    // Each drawing of the canvas onto itself adds it once more: 2, 4, ...
    g.globalCompositeOperation = 'lighter';
    for (let gain = 1; gain < DIFFERENCE_GAIN; gain *= 2) g.drawImage(canvas, 0, 0);
    g.globalCompositeOperation = 'source-over';
    d.width = width;
    d.height = height;
    d.caption.textContent = 'both scaled to ' + width + ' \u00d7 ' + height + ', each colour\'s difference \u00d7' +
                            DIFFERENCE_GAIN;
    d.picture.hidden = false;
    message.hidden = true;
  }

  function differencePane() {
    const box = element('figure', 'vc-pane');
    const frame = element('div', 'vc-frame');
    const canvas = element('canvas', 'vc-picture');
    canvas.setAttribute('role', 'img');
    canvas.setAttribute('aria-label', 'the difference of the two pictures');
    frame.appendChild(canvas);
    const message = element('p', 'vc-message');
    message.hidden = true;
    frame.appendChild(message);
    box.appendChild(frame);
    const caption = element('figcaption', 'vc-caption');
    box.appendChild(caption);
    return { box, frame, picture: canvas, caption, width: 1, height: 1, failed: false };
  }

  // The buttons, in the order Tab goes through them.
  function focusables() {
    return Array.from(view.dialog.querySelectorAll('button')).filter((b) => !b.disabled && b.offsetParent !== null);
  }

  function onKey(event) {
    if (!view) return;
    // The page below never sees a key while the view is open.
    event.stopImmediatePropagation();
    if (event.key === 'Escape') {
      event.preventDefault();
      close();
      return;
    }
    if (event.key === 'Tab') {
      event.preventDefault();
      const list = focusables();
      const at = list.indexOf(document.activeElement);
      const step = event.shiftKey ? -1 : 1;
      list[(at + step + list.length + (at < 0 && step < 0 ? 1 : 0)) % list.length].focus();
      return;
    }
    if (event.altKey || event.ctrlKey || event.metaKey) return;
    const p = shownPanes()[0];
    const actions = {
      '+': () => zoomBy(ZOOM_STEP), '=': () => zoomBy(ZOOM_STEP),
      '-': () => zoomBy(1 / ZOOM_STEP), '_': () => zoomBy(1 / ZOOM_STEP),
      '0': fit, '1': actualSize, ' ': next, 'f': next, 't': toggleTimer,
      's': () => setMode('side'), 'd': () => setMode('difference'),
      'ArrowLeft': () => panBy(p, PAN_STEP * p.frame.clientWidth, 0),
      'ArrowRight': () => panBy(p, -PAN_STEP * p.frame.clientWidth, 0),
      'ArrowUp': () => panBy(p, 0, PAN_STEP * p.frame.clientHeight),
      'ArrowDown': () => panBy(p, 0, -PAN_STEP * p.frame.clientHeight),
    };
    const action = actions[event.key];
    if (!action) return;
    event.preventDefault();
    action();
  }

  function onWheel(event) {
    event.preventDefault();
    const p = paneAt(event.target);
    if (!p) return;
    const r = p.frame.getBoundingClientRect();
    // A line or a page of scrolling counts as about 100 pixels.
    const pixels = event.deltaY * (event.deltaMode === 0 ? 1 : 100);
    zoomBy(Math.pow(ZOOM_STEP, -pixels / 100), p, event.clientX - r.left, event.clientY - r.top);
  }

  // One pointer drags; two (fingers) pinch: they zoom about their middle
  // and move with it.
  function onPointerDown(event) {
    const p = paneAt(event.target);
    if (!p || event.button !== 0) return;
    event.preventDefault();
    if (!view.drag || view.drag.p !== p) view.drag = { p, pointers: new Map() };
    view.drag.pointers.set(event.pointerId, { x: event.clientX, y: event.clientY });
    view.stage.setPointerCapture(event.pointerId);
  }

  // The middle of the first two pointers and their distance.
  function spread(pointers) {
    const [a, b] = Array.from(pointers.values());
    if (!b) return { x: a.x, y: a.y, distance: 0 };
    return { x: (a.x + b.x) / 2, y: (a.y + b.y) / 2, distance: Math.hypot(a.x - b.x, a.y - b.y) };
  }

  function onPointerMove(event) {
    const drag = view.drag;
    if (!drag || !drag.pointers.has(event.pointerId)) return;
    const before = spread(drag.pointers);
    drag.pointers.set(event.pointerId, { x: event.clientX, y: event.clientY });
    const after = spread(drag.pointers);
    if (before.distance > 0 && after.distance > 0) {
      const r = drag.p.frame.getBoundingClientRect();
      zoomBy(after.distance / before.distance, drag.p, before.x - r.left, before.y - r.top);
    }
    panBy(drag.p, after.x - before.x, after.y - before.y);
  }

  function onPointerUp(event) {
    if (!view.drag) return;
    view.drag.pointers.delete(event.pointerId);
    if (view.drag.pointers.size === 0) view.drag = null;
  }

  function keysLine() {
    const line = element('p', 'vc-keys');
    const keys = [['+ \u2212', 'zoom (or the wheel)'], ['0', 'fit'], ['1', 'actual pixels'],
                  ['\u2190\u2191\u2192\u2193', 'move (or drag)'], ['f / space', 'flip'], ['t', 'timed flip'],
                  ['d', 'difference'], ['s', 'side by side'], ['Esc', 'close']];
    for (const [key, what] of keys) {
      const part = element('span');
      part.appendChild(element('kbd', null, key));
      part.appendChild(document.createTextNode(' ' + what));
      line.appendChild(part);
    }
    return line;
  }

  function open(items, returnFocus) {
    if (view) close();
    if (!items || items.length < 2) return;
    const dialog = element('dialog', 'vc-dialog');
    dialog.setAttribute('role', 'dialog');
    dialog.setAttribute('aria-modal', 'true');
    dialog.setAttribute('aria-labelledby', 'vc-title');
    const bar = element('div', 'vc-bar');
    const title = element('h2', 'vc-title', 'Compare ' + items.length + ' pictures');
    title.id = 'vc-title';
    bar.appendChild(title);
    view = { items: Array.from(items), returnFocus, dialog, mode: 'side', shown: 0, other: 1,
             zoom: 1, cx: 0.5, cy: 0.5, timer: null, drag: null, modeButtons: [] };
    const modes = element('div', 'vc-group');
    modes.setAttribute('role', 'group');
    modes.setAttribute('aria-label', 'view');
    for (const [mode, label, key] of MODES) {
      const b = button(label, label + ' (' + key + ')', () => (mode === 'flip' && view.mode === 'flip' ? next() : setMode(mode)));
      b.dataset.mode = mode;
      view.modeButtons.push([mode, b]);
      modes.appendChild(b);
    }
    view.timerButton = button('Timed flip', 'flip every ' + FLIP_PERIOD_MS / 1000 + ' s (t)', toggleTimer);
    view.timerButton.setAttribute('aria-pressed', 'false');
    modes.appendChild(view.timerButton);
    bar.appendChild(modes);
    const zoom = element('div', 'vc-group');
    zoom.setAttribute('role', 'group');
    zoom.setAttribute('aria-label', 'zoom');
    zoom.appendChild(button('\u2212', 'zoom out (\u2212)', () => zoomBy(1 / ZOOM_STEP)));
    view.zoomText = element('span', 'vc-zoom');
    zoom.appendChild(view.zoomText);
    zoom.appendChild(button('+', 'zoom in (+)', () => zoomBy(ZOOM_STEP)));
    zoom.appendChild(button('Fit', 'fit (0)', fit));
    zoom.appendChild(button('1:1', 'actual pixels (1)', actualSize));
    bar.appendChild(zoom);
    const closeButton = button('Close', 'close (Esc)', close);
    closeButton.className = 'vc-close';
    bar.appendChild(closeButton);
    dialog.appendChild(bar);
    view.status = element('p', 'vc-status');
    view.status.setAttribute('role', 'status');
    dialog.appendChild(view.status);

    view.stage = element('div', 'vc-stage');
    view.panes = view.items.map(pane);
    for (const p of view.panes) view.stage.appendChild(p.box);
    view.difference = differencePane();
    view.stage.appendChild(view.difference.box);
    dialog.appendChild(view.stage);
    dialog.appendChild(keysLine());

    // The wheel zooms over a picture and scrolls nothing anywhere else in the view.
    dialog.addEventListener('wheel', onWheel, { passive: false });
    view.stage.addEventListener('pointerdown', onPointerDown);
    view.stage.addEventListener('pointermove', onPointerMove);
    view.stage.addEventListener('pointerup', onPointerUp);
    view.stage.addEventListener('pointercancel', onPointerUp);
    dialog.addEventListener('cancel', (event) => { event.preventDefault(); close(); });
    window.addEventListener('keydown', onKey, true);
    window.addEventListener('resize', layout);
    document.body.appendChild(dialog);
    dialog.showModal();
    layout();
    say();
    closeButton.focus();
  }

  function close() {
    if (!view) return;
    const closing = view;
    stopTimer();
    window.removeEventListener('keydown', onKey, true);
    window.removeEventListener('resize', layout);
    view = null;
    closing.dialog.close();
    closing.dialog.remove();
    if (closing.returnFocus && closing.returnFocus.isConnected) closing.returnFocus.focus();
  }

  window.veskoCompare = { open, close, isOpen: () => view !== null };
})();
