// The review page's saved scripts: the chosen files' lines joined with
// progress shown, then the folder to run them in and the commands to run
// them and their undo files; and the list of what a script would move.
'use strict';
window.veskoSaving = function (say) {
  const data = window.veskoData;
  const cards = window.veskoCards;
  const report = data.report;
  const col = data.col;
  const $ = (id) => document.getElementById(id);

  function shellWord(text) { return "'" + String(text).replace(/'/g, "'\\''") + "'"; }

  // The folder the report was made in: named by the data, or read from a
  // file: URL of a picture named relative to it.
  function madeIn() {
    if (report.madeIn) return report.madeIn;
    for (let i = 0; i < data.loaded(); ++i) {
      const path = String(col.folder[i]) + col.name[i];
      if (path.startsWith('/') || /^[A-Za-z]:/.test(path) || path.startsWith('\\')) continue;
      try {
        const full = decodeURIComponent(String(col.url[i]).replace(/^file:\/\//, ''));
        const relative = path.replace(/\\/g, '/');
        if (full.endsWith('/' + relative)) {
          const folder = full.slice(0, full.length - relative.length - 1);
          return /^\/[A-Za-z]:/.test(folder) ? folder.slice(1).replace(/\//g, '\\') : folder;
        }
      } catch (e) {
        // A name that is not UTF-8: try the next one.
      }
    }
    return '';
  }

  function showAfter(shell, fileName, result) {
    const folder = madeIn();
    const after = $('after');
    const lines = shell === 0
      ? ['cd ' + shellWord(folder || '.'), 'sh ' + fileName]
      : ['cd /d "' + (folder || '.') + '"', fileName];
    const undoLine = shell === 0
      ? 'sh ' + shellWord(report.quarantineDir + '/undo-N.sh')
      : '"' + report.quarantineDir + '\\undo-N.cmd"';
    $('after-what').textContent = fileName + ' saved: it moves ' + result.chosen + ' files' +
        (result.refused > 0 ? ' (' + result.refused + ' left out: their names cannot be written into it)' : '') +
        ' into ' + report.quarantineDir + '. Run it in the folder the report was made from' +
        (folder ? ': ' + folder : '') + ', where the download is moved first:';
    $('after-run').textContent = lines.join('\n');
    $('after-undo-what').textContent = 'It writes an undo file there; to put the files back, run ' +
        '(N the number the script\u2019s last line names):';
    $('after-undo').textContent = undoLine;
    after.hidden = false;
  }

  function save(shell) {
    const fileName = shell === 0 ? 'quarantine.sh' : 'quarantine.cmd';
    const buttons = [$('save-sh'), $('save-cmd')];
    for (const b of buttons) b.disabled = true;
    say('Saving ' + fileName + '\u2026');
    data.scriptParts(shell, (done, all) => {
      say('Saving ' + fileName + ': ' + Math.floor(100 * done / Math.max(1, all)) + '%');
    }).then((result) => {
      const link = document.createElement('a');
      link.href = URL.createObjectURL(new Blob(result.parts, { type: 'application/octet-stream' }));
      link.download = fileName;
      document.body.appendChild(link);
      link.click();
      link.remove();
      setTimeout(() => URL.revokeObjectURL(link.href), 60000);
      say(fileName + ': ' + result.chosen + ' files.');
      showAfter(shell, fileName, result);
    }, (error) => say(error.message)).finally(() => {
      for (const b of buttons) b.disabled = false;
    });
  }

  function showMoves() {
    const box = $('moves');
    if (!box.hidden) {
      box.hidden = true;
      return;
    }
    data.loadAll().then(() => {
      const list = box.querySelector('ul');
      list.replaceChildren();
      let n = 0;
      for (let i = 0; i < report.pictures; ++i) {
        if (!data.aside[i] || !data.canSetAside(i)) continue;
        if (n < 1000) list.appendChild(cards.element('li', null, String(col.folder[i]) + col.name[i]));
        ++n;
      }
      $('moves-count').textContent = n === 0 ? 'The script moves no file.'
        : 'The script moves ' + n + (n === 1 ? ' file' : ' files') +
          (n > 1000 ? '; the first 1000:' : ':');
      box.hidden = false;
    });
  }

  return { save, showMoves };
};
