// The review page's data and choices: the pictures' named fields as their
// data files arrive, the groups and the units of which one picture always
// stays, what is set aside (kept in the browser's storage, never in the
// page's elements), the steps that can be undone, and the saved script's
// bytes joined in steps. No element of the page is touched here.
'use strict';
window.veskoData = (function () {
  const report = window.veskoReport;
  const FIELDS = ['group', 'sub', 'member', 'relation', 'name', 'folder', 'width', 'height', 'size',
                  'time', 'flags', 'thumb', 'thumbWidth', 'thumbHeight', 'url', 'facts', 'distance', 'orientation', 'counted', 'countedAs', 'preview',
                  'previewWidth', 'previewHeight'];
  // NO_LINES: the sh script cannot name the file, so it is never set aside.
  const KEEPER = 1, ASIDE = 2, REFERENCE = 4, NOT_IN_BROWSERS = 8, NO_LINES = 16;
  const count = report.pictures;
  const storeKey = 'vesko-report:' + report.id;

  // Each field by listed index.
  const col = {};
  for (const name of FIELDS) col[name] = new Array(count);
  // The groups in listing order: { number, first, count, units (arrays of
  // listed indices of which one always stays), key (first index) }.
  const groups = [];
  const groupOf = new Int32Array(count).fill(-1);
  const unitOf = new Array(count);
  const aside = new Uint8Array(count);
  let loadedPictures = 0;
  const listeners = { chunk: [], change: [] };

  // The reader's changes to the first choice: listed index -> [chosen,
  // bytes], the bytes kept so that the totals hold before every data file
  // is read.
  let changes = readStored(storeKey, {});
  const looked = new Set(readStored(storeKey + ':looked', []));
  // Units whose keeper the reader chose: unit key -> listed index.
  const keeperChoice = new Map();
  const undoSteps = [];
  let storageFailed = false;

  function readStored(key, empty) {
    try {
      const saved = JSON.parse(window.localStorage.getItem(key) || 'null');
      return saved && typeof saved === 'object' ? saved : empty;
    } catch (e) {
      return empty;
    }
  }

  function store(key, value) {
    try {
      window.localStorage.setItem(key, JSON.stringify(value));
      return true;
    } catch (e) {
      storageFailed = true;
      return false;
    }
  }

  function firstChoice(i) { return (col.flags[i] & (ASIDE | NO_LINES)) === ASIDE; }
  function canSetAside(i) { return (col.flags[i] & (REFERENCE | NO_LINES)) === 0; }

  function addChunk(columns) {
    const first = columns.first;
    const n = columns.group.length;
    for (const name of FIELDS) {
      const values = columns[name];
      const target = col[name];
      for (let k = 0; k < n; ++k) target[first + k] = values[k];
    }
    let group = null;
    let unit = null;
    for (let i = first; i < first + n; ++i) {
      const sub = col.sub[i];
      // Data files hold whole groups: one always begins a group.
      if (i === first || sub === 0 || col.group[i] !== col.group[i - 1] || col.sub[i - 1] === 0) {
        group = { number: col.group[i], first: i, count: 0, units: [], key: i, loose: sub === 0 };
        groups.push(group);
        unit = null;
      }
      ++group.count;
      groupOf[i] = groups.length - 1;
      if (!unit || (!report.keepNear && sub !== col.sub[i - 1])) {
        unit = [];
        group.units.push(unit);
      }
      unit.push(i);
      unitOf[i] = unit;
      const change = changes[i];
      aside[i] = change ? (change[0] === 1 && canSetAside(i) ? 1 : 0) : (firstChoice(i) ? 1 : 0);
    }
    loadedPictures += n;
    for (const listener of listeners.chunk) listener();
  }

  window.veskoChunk = function (n, columns) {
    addChunk(columns);
    if (chunkLoads[n]) chunkLoads[n].done();
  };

  const chunkLoads = [];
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

  // The quarantine entries of a data file's pictures, { first, posix, cmd },
  // read only when a script is saved and not kept: they are most of the
  // report's bytes.
  const lineLoads = [];
  window.veskoLines = function (n, columns) {
    if (lineLoads[n]) lineLoads[n].done(columns);
  };
  function loadLines(n) {
    if (lineLoads[n]) return lineLoads[n].promise;
    const load = {};
    load.promise = new Promise((resolve, reject) => {
      const script = document.createElement('script');
      load.done = (columns) => {
        lineLoads[n] = undefined;
        script.remove();
        resolve(columns);
      };
      script.src = report.chunks[n].lines;
      script.onerror = () => {
        lineLoads[n] = undefined;
        script.remove();
        reject(new Error('cannot read ' + report.chunks[n].lines));
      };
      document.head.appendChild(script);
    });
    lineLoads[n] = load;
    return load.promise;
  }

  // Reads every data file, one after another.
  let allLoaded = null;
  function loadAll() {
    if (!allLoaded) {
      allLoaded = report.chunks.reduce((done, _chunk, n) => done.then(() => loadChunk(n)),
                                       Promise.resolve());
    }
    return allLoaded;
  }

  function setAside(i, chosen, step) {
    const value = chosen ? 1 : 0;
    if (aside[i] === value) return;
    step.aside.push([i, aside[i]]);
    aside[i] = value;
    if (chosen === firstChoice(i)) delete changes[i];
    else changes[i] = [value, col.counted[i]];
    step.groups.add(groupOf[i]);
  }

  function newStep() { return { aside: [], keepers: [], groups: new Set() }; }

  function chooseKeeper(i, step) {
    const key = unitOf[i][0];
    step.keepers.push([key, keeperChoice.has(key) ? keeperChoice.get(key) : undefined]);
    keeperChoice.set(key, i);
    step.groups.add(groupOf[i]);
  }

  function finish(step) {
    if (step.aside.length === 0 && step.keepers.length === 0) return step;
    undoSteps.push(step);
    if (undoSteps.length > 100) undoSteps.shift();
    for (const g of step.groups) looked.add(groups[g].key);
    store(storeKey, changes);
    for (const listener of listeners.change) listener(step.groups);
    return step;
  }

  // Sets a picture aside or takes it back; refuses (returns false) to set
  // aside the last picture of its unit left in place.
  function toggle(i) {
    if (!canSetAside(i)) return false;
    const step = newStep();
    if (!aside[i]) {
      if (unitOf[i].every((j) => j === i || aside[j])) return false;
      setAside(i, true, step);
    } else {
      setAside(i, false, step);
    }
    finish(step);
    return true;
  }

  // The picture stays and the others of its unit that may be set aside are.
  function keepOnlyIn(i, step) {
    setAside(i, false, step);
    for (const j of unitOf[i]) if (j !== i && canSetAside(j)) setAside(j, true, step);
    chooseKeeper(i, step);
  }

  function keepOnly(i) {
    const step = newStep();
    keepOnlyIn(i, step);
    return finish(step);
  }

  // In every unit with a picture below `folder`, the first such picture
  // becomes the keeper. Returns the number of units changed.
  function preferFolder(folder) {
    const step = newStep();
    let units = 0;
    for (const group of groups) {
      for (const unit of group.units) {
        if (unit.length < 2) continue;
        const chosen = unit.find((j) => String(col.folder[j]).startsWith(folder));
        if (chosen === undefined) continue;
        keepOnlyIn(chosen, step);
        ++units;
      }
    }
    finish(step);
    return units;
  }

  function keepAll(g) {
    const step = newStep();
    const group = groups[g];
    for (let i = group.first; i < group.first + group.count; ++i) setAside(i, false, step);
    for (const unit of group.units) {
      const key = unit[0];
      if (keeperChoice.has(key)) {
        step.keepers.push([key, keeperChoice.get(key)]);
        keeperChoice.delete(key);
      }
    }
    step.groups.add(g);
    return finish(step);
  }

  // Takes the last step back; false when there is none.
  function undo() {
    const step = undoSteps.pop();
    if (!step) return false;
    for (let k = step.aside.length - 1; k >= 0; --k) {
      const [i, before] = step.aside[k];
      aside[i] = before;
      if ((before === 1) === firstChoice(i)) delete changes[i];
      else changes[i] = [before, col.counted[i]];
    }
    for (let k = step.keepers.length - 1; k >= 0; --k) {
      const [key, before] = step.keepers[k];
      if (before === undefined) keeperChoice.delete(key);
      else keeperChoice.set(key, before);
    }
    store(storeKey, changes);
    for (const listener of listeners.change) listener(step.groups);
    return true;
  }

  function resetAll() {
    changes = {};
    keeperChoice.clear();
    undoSteps.length = 0;
    for (let i = 0; i < loadedPictures; ++i) aside[i] = firstChoice(i) ? 1 : 0;
    store(storeKey, changes);
    for (const listener of listeners.change) listener(null);
  }

  // The picture of a unit that the `keeper` mark names: the reader's
  // keeper, else the tool's, while it stays; else the first picture that
  // stays when any is set aside; -1 for none.
  function keeperOfUnit(unit) {
    const chosen = keeperChoice.get(unit[0]);
    if (chosen !== undefined && !aside[chosen]) return chosen;
    const tools = unit.find((j) => (col.flags[j] & KEEPER) !== 0);
    if (chosen === undefined && tools !== undefined && !aside[tools]) return tools;
    if (!unit.some((j) => aside[j])) return -1;
    const stays = unit.find((j) => !aside[j]);
    return stays === undefined ? -1 : stays;
  }

  function totals() {
    let pictures = report.asideCount;
    let bytes = report.asideBytes;
    for (const key of Object.keys(changes)) {
      const sign = changes[key][0] === 1 ? 1 : -1;
      pictures += sign;
      bytes += sign * changes[key][1];
    }
    return { pictures, bytes };
  }

  function groupBytes(g) {
    const group = groups[g];
    let bytes = 0;
    for (let i = group.first; i < group.first + group.count; ++i) if (aside[i]) bytes += col.counted[i];
    return bytes;
  }

  function fromBase64(text) {
    const binary = atob(text);
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
    return bytes;
  }

  // The script's bytes for shell 0 (sh) or 1 (cmd), joined a data file's
  // entries at a time so that the page can show progress(done, all);
  // resolves to { parts, chosen, refused }.
  function scriptParts(shell, progress) {
    const field = shell === 0 ? 'posix' : 'cmd';
    return loadAll().then(() => new Promise((resolve, reject) => {
      const parts = [fromBase64(report.head[shell])];
      let chosen = 0;
      let refused = 0;
      let n = 0;
      // A few files are read ahead, so that reading overlaps joining.
      const reads = [];
      const next = () => {
        if (n === report.chunks.length) {
          parts.push(fromBase64(report.tail[shell]));
          resolve({ parts, chosen, refused });
          return;
        }
        for (let m = n; m < Math.min(report.chunks.length, n + 6); ++m)
          if (!reads[m]) reads[m] = loadLines(m);
        reads[n].then((lines) => {
          reads[n] = null;
          const entries = lines[field];
          for (let k = 0; k < entries.length; ++k) {
            if (!aside[lines.first + k]) continue;
            if (entries[k] === null) {
              ++refused;
              continue;
            }
            parts.push(fromBase64(entries[k]));
            ++chosen;
          }
          ++n;
          progress(n, report.chunks.length);
          next();
        }, reject);
      };
      next();
    }));
  }

  function markLooked(g) {
    const key = groups[g].key;
    if (looked.has(key)) return;
    looked.add(key);
    if (!markLooked.pending) {
      markLooked.pending = setTimeout(() => {
        markLooked.pending = 0;
        store(storeKey + ':looked', Array.from(looked));
      }, 500);
    }
  }

  return {
    report, col, groups, groupOf, unitOf, aside, KEEPER, ASIDE, REFERENCE, NOT_IN_BROWSERS, NO_LINES,
    loaded: () => loadedPictures, loadChunk, loadAll, toggle, keepOnly, preferFolder, keepAll,
    undo, canUndo: () => undoSteps.length > 0, resetAll, keeperOfUnit, totals, groupBytes,
    scriptParts, canSetAside, isLooked: (g) => looked.has(groups[g].key), markLooked,
    storageFailed: () => storageFailed,
    on: (what, listener) => listeners[what].push(listener),
  };
})();
