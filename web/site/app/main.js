// The page: archives opened by picker or drop, their members in a table,
// looked into, tested, taken out, edited and rebuilt, all through the
// engine's worker. Every name, note and message is set as text.
import {startEngine} from '../engine/client.js';
import {$, bytes, download, el, grouped, rateLine} from './util.js';
import {MemberTable, identity} from './table.js';
import {showPreview} from './preview.js';
import {openSink, sweepScratch, writeFolder, writeMember, writeZip} from './takeout.js';

const state = {
  engine: null,
  files: [],          // [{file, info}] opened, in order
  current: -1,        // in files
  members: null,
  sort: {key: 'index', dir: 1},
  mask: null,         // Uint8Array from engine.match, or null for all
  replaced: new Map(), // member index -> File
  added: [],          // File[] offered as new members
  busy: null,         // {what, started}
  previewToken: 0,
};

// The engine's reads by the table's member (its place in the store), for
// the preview and the take-outs, which call nothing else.
const reader = {
  read: (i, options) => state.engine.read(state.members && typeof state.members.index === 'function'
    ? state.members.index(i) : i, options),
  get lastRead() { return state.engine.lastRead; },
};

const table = new MemberTable($('table'), $('table-space'), {
  describe: describeRow,
  onCursor: (i) => schedulePreview(i),
  onActivate: (i) => schedulePreview(i, true),
  onDrop: (files, index) => dropped(files, index),
});

// --- messages ---

function say(text, kind = '') {
  const li = el('li', {cls: kind, text});
  const log = $('log');
  log.append(li);
  while (log.children.length > 500) log.firstChild.remove();
  li.scrollIntoView({block: 'nearest'});
}

function showError(text) {
  const e = $('error');
  e.textContent = text || '';
  e.hidden = !text;
}

function failure(e) {
  if (e && e.cancelled) return 'cancelled';
  if (e && e.text) return e.text;
  if (e && e.message) return e.message;
  return String(e);
}

// --- work with a progress line and Cancel ---

async function busy(what, total, work) {
  if (state.busy) {
    say(`busy: ${state.busy.what}`, 'warn');
    return undefined;
  }
  const started = performance.now();
  state.busy = {what, started};
  document.body.classList.add('busy');
  for (const b of document.querySelectorAll('#tools button, #open-button, #create-button')) b.disabled = true;
  $('progress').hidden = false;
  const bar = $('progress-bar');
  bar.max = Math.max(1, total);
  bar.value = 0;
  $('progress-text').textContent = `${what}…`;
  let last = 0;
  const progress = (done, all = total) => {
    const now = performance.now();
    if (now - last < 100 && done < all) return;
    last = now;
    bar.max = Math.max(1, all);
    bar.value = done;
    $('progress-text').textContent = `${what}: ${rateLine(done, all, started)}`;
  };
  try {
    return await work(progress);
  } catch (e) {
    if (e && e.cancelled) say(`${what}: cancelled`, 'warn');
    else {
      say(`${what}: ${failure(e)}`, 'bad');
      showError(failure(e));
    }
    return undefined;
  } finally {
    state.busy = null;
    document.body.classList.remove('busy');
    for (const b of document.querySelectorAll('#tools button, #open-button, #create-button')) b.disabled = false;
    $('progress').hidden = true;
  }
}

$('cancel-button').addEventListener('click', async () => {
  if (!state.engine) return;
  $('progress-text').textContent = 'cancelling…';
  await state.engine.cancel();
});

// --- opening ---

async function openFiles(list) {
  if (list.length === 0) return;
  const format = $('format-select').value || null;
  // One opened again takes its old place in the list.
  const same = (a, b) => a.name === b.name && a.size === b.size && a.lastModified === b.lastModified;
  const places = list.map((f) => {
    const k = state.files.findIndex((e) => same(e.file, f));
    return k >= 0 ? k : state.files.push({file: f, info: null}) - 1;
  });
  // Each identified; the first is left open and shown.
  for (let k = list.length - 1; k >= 0; --k) {
    state.files[places[k]] = {file: list[k], info: await state.engine.open(list[k], {format})};
  }
  state.current = -1;
  await openAt(places[0], format, true);
}

async function openAt(k, format = $('format-select').value || null, isOpen = false) {
  const {file} = state.files[k];
  showError('');
  delete document.body.dataset.state;
  const info = isOpen ? state.files[k].info : await state.engine.open(file, {format});
  state.files[k].info = info;
  state.current = k;
  state.members = null;
  table.reset(0);
  $('preview-title').textContent = 'Preview';
  $('preview-info').textContent = '';
  $('preview-body').replaceChildren();
  state.mask = null;
  $('filter').value = '';
  state.replaced.clear();
  state.added = [];
  showFileList();
  showFacts(info);
  if (!info.opened) {
    showError(`${info.name}: ${info.error ? info.error.text : 'not opened'}`);
    say(`${info.name}: ${info.error ? info.error.text : 'not opened'}`, 'bad');
    $('main').hidden = true;
    $('tools').hidden = true;
    document.body.dataset.state = 'failed';
    return;
  }
  const m = await state.engine.members();
  state.members = m;
  if (m.error) say(`${info.name}: ${m.error.text}`, 'bad');
  $('main').hidden = false;
  $('tools').hidden = false;
  table.reset(m.count);
  applyView();
  showEdits();
  if (m.count > 0) table.moveTo(0, {keep: true});  // the cursor, no selection: actions take all
  else $('preview-body').replaceChildren();
  document.body.dataset.state = 'opened';
}

function showFileList() {
  const list = $('file-list');
  list.replaceChildren();
  state.files.forEach(({file, info}, k) => {
    const b = el('button', {text: `${file.name} · ${info.format}${info.format !== 'unknown' ? `, ${grouped(info.members)} members` : ''}`,
      title: info.note || ''});
    b.type = 'button';
    b.setAttribute('aria-current', k === state.current ? 'true' : 'false');
    b.addEventListener('click', () => openAt(k));
    list.append(el('li', {}, [b]));
  });
  $('files').hidden = state.files.length < 2;
}

function showFacts(info) {
  $('welcome').hidden = true;
  $('facts').hidden = false;
  $('fact-name').textContent = info.name;
  const taken = info.listing && info.listing.format && info.listing.format !== info.format
    ? ` (taken as ${info.listing.format})` : '';
  $('fact-format').textContent = `${info.format}${taken}`;
  $('fact-members').textContent = grouped(info.listing ? info.listing.members : info.members);
  $('fact-size').textContent = `${bytes(info.size)} (${grouped(info.size)} bytes)`;
  const note = info.listing && info.listing.note ? info.listing.note : info.note;
  $('fact-note').textContent = note;
  $('fact-note').parentElement.hidden = !note || note === '-';
}

// --- the table ---

function describeRow(i) {
  const m = state.members;
  if (!m) return [];
  const a = m.at(i);
  const cells = [];
  cells.push(el('span', {cls: 'num c-index', text: a.index}));
  const nameCell = el('span', {cls: 'c-name'});
  if (a.name === null) {
    nameCell.classList.add('noreading');
    nameCell.textContent = a.listed;
    nameCell.title = `no reading; raw bytes ${m.hex(i)}`;
  } else {
    nameCell.textContent = a.name;
    nameCell.title = a.name;
  }
  cells.push(nameCell);
  cells.push(el('span', {cls: 'num c-size', text: grouped(a.size)}));
  cells.push(el('span', {cls: 'num c-packed', text: grouped(a.packed)}));
  cells.push(el('span', {cls: 'num c-offset', text: grouped(a.offset)}));
  const flags = m.flagList(i);
  const f = el('span', {cls: 'c-flags', text: flags.join(' ')});
  if (a.flags.refused || a.flags.short || a.flags.negative) f.classList.add('flag-bad');
  cells.push(f);
  const edit = state.replaced.has(i) ? 'replaced' : (state.replaced.size > 0 || state.added.length > 0 ? 'kept' : '');
  cells.push(el('span', {cls: `c-edit ${edit === 'replaced' ? 'edit-replaced' : 'quiet'}`, text: edit}));
  for (const c of cells) c.setAttribute('role', 'gridcell');
  return cells;
}

function sortKey(key) {
  const m = state.members;
  const n = m.count;
  if (key === 'name') {
    const names = new Array(n);
    for (let i = 0; i < n; ++i) names[i] = m.listed(i);
    return (a, b) => (names[a] < names[b] ? -1 : names[a] > names[b] ? 1 : a - b);
  }
  if (key === 'flags') {
    const w = new Array(n);
    for (let i = 0; i < n; ++i) w[i] = m.flagList(i).join(' ');
    return (a, b) => (w[a] < w[b] ? -1 : w[a] > w[b] ? 1 : a - b);
  }
  if (key === 'index') return (a, b) => a - b;
  const v = new Float64Array(n);
  for (let i = 0; i < n; ++i) v[i] = m.at(i)[key];
  return (a, b) => v[a] - v[b] || a - b;
}

let orderCache = {key: 'index', order: null};

function applyView() {
  const m = state.members;
  if (!m) return;
  const {key, dir} = state.sort;
  if (orderCache.key !== key || !orderCache.order || orderCache.order.length !== m.count) {
    const order = identity(m.count);
    if (key !== 'index') order.sort(sortKey(key));
    orderCache = {key, order};
  }
  let order = orderCache.order;
  if (dir < 0) order = order.slice().reverse();
  if (state.mask) {
    const out = new Uint32Array(order.length);
    let n = 0;
    for (const i of order) if (state.mask[i]) out[n++] = i;
    order = out.subarray(0, n);
  }
  table.setView(order);
  for (const b of document.querySelectorAll('#table-head .col[data-key]')) {
    b.setAttribute('aria-sort', b.dataset.key === key ? (dir > 0 ? 'ascending' : 'descending') : 'none');
  }
  tableStatus();
}

function tableStatus() {
  const m = state.members;
  if (!m) return;
  const shown = table.view.length;
  let s = `${grouped(shown)} of ${grouped(m.count)} members shown, ${grouped(table.selectedCount)} selected`;
  if (m.truncated) s += `; the archive holds ${grouped(m.total)}, the first ${grouped(m.count)} kept here`;
  const listing = state.files[state.current] && state.files[state.current].info.listing;
  if (listing && listing.duplicates_counted === false) s += '; duplicates not looked for past 1 M members';
  if (state.replaced.size || state.added.length) s += `; ${state.replaced.size} replaced, ${state.added.length} added`;
  $('table-status').textContent = s;
}

for (const b of document.querySelectorAll('#table-head .col[data-key]')) {
  b.addEventListener('click', () => {
    const key = b.dataset.key;
    state.sort = {key, dir: state.sort.key === key ? -state.sort.dir : 1};
    applyView();
  });
}

let filterTimer = 0;
async function filter() {
  const text = $('filter').value.trim();
  if (!state.members) return;
  if (text === '') state.mask = null;
  else state.mask = await state.engine.match(text.split(/\s+/), {matchCase: $('match-case').checked});
  applyView();
}
$('filter').addEventListener('input', () => {
  clearTimeout(filterTimer);
  filterTimer = setTimeout(filter, 150);
});
$('filter').addEventListener('keydown', (e) => {
  if (e.key === 'Enter' || e.key === 'ArrowDown') {
    e.preventDefault();
    clearTimeout(filterTimer);
    filter().then(() => { $('table').focus(); if (table.view.length) table.moveTo(0); });
  }
});
$('match-case').addEventListener('change', filter);

// --- preview ---

let previewTimer = 0;
function schedulePreview(i, now = false) {
  tableStatus();
  clearTimeout(previewTimer);
  previewTimer = setTimeout(() => preview(i), now ? 0 : 120);
}

async function preview(i) {
  if (i < 0 || !state.members || state.busy) return;
  const token = ++state.previewToken;
  const m = state.members;
  const a = m.at(i);
  $('preview-title').textContent = a.name === null ? a.listed : a.name;
  try {
    const body = el('div');
    const r = await showPreview(reader, body, i, a.size,
      {mode: $('preview-mode').value, encoding: $('preview-encoding').value});
    if (token !== state.previewToken) return;
    $('preview-body').replaceChildren(...body.childNodes);
    $('preview-info').textContent = r.text;
    document.body.dataset.preview = r.kind;
  } catch (e) {
    if (token !== state.previewToken || (e && e.cancelled)) return;
    $('preview-body').replaceChildren();
    $('preview-info').textContent = failure(e);
  }
}
$('preview-mode').addEventListener('change', () => preview(table.cursorIndex()));
$('preview-encoding').addEventListener('change', () => preview(table.cursorIndex()));
$('raw-button').addEventListener('click', () => {
  const i = table.cursorIndex();
  if (i < 0) return;
  say(`member ${state.members.at(i).index}: raw name ${state.members.hex(i).replace(/(..)(?!$)/g, '$1 ')}`);
});

// --- test ---

$('test-button').addEventListener('click', () => runTest());

async function runTest() {
  const size = state.files[state.current].file.size;
  const r = await busy('test', size, (progress) => state.engine.test({onProgress: ({done, total}) => progress(done, total)}));
  if (!r) return;
  const name = state.files[state.current].file.name;
  for (const o of r.oddities) {
    say(o.index === null || o.index === undefined ? `${name}: ${o.what}` : `${name}: member ${o.index} ${o.name}: ${o.what}`, 'warn');
  }
  if (r.error) say(`${name}: ${r.error.text}`, 'bad');
  if (r.duplicatesChecked === false) say(`${name}: duplicates not looked for (too many members)`, 'warn');
  const n = r.oddityCount || r.oddities.length;
  say(`${name} ${r.format} ${r.ok ? 'ok' : `${n} ${n === 1 ? 'oddity' : 'oddities'}`}`, r.ok ? '' : 'warn');
  document.body.dataset.tested = r.ok ? 'ok' : 'odd';
}

// --- taking out ---

function chosen() {
  return table.selectedCount > 0 ? table.selection() : [...identity(state.members.count)];
}

function totalSize(indexes) {
  let t = 0;
  for (const i of indexes) t += state.members.at(i).size;
  return t;
}

// The name a member's file takes here: its reading (no file name holds raw
// bytes that are no text), or why it has none.
function memberFile(i) {
  const m = state.members;
  const f = m.flags(i);
  const name = m.name(i);
  if (f.refused) return {reason: 'passed over: the member-name rule refuses its name'};
  if (f.meets) return {reason: 'passed over: its bytes meet the reading of another name'};
  if (name === null) return {reason: 'passed over: its name has no reading'};
  return {name};
}

function zipName(i) {
  const r = memberFile(i);
  return r.name || state.members.listed(i);
}

$('save-button').addEventListener('click', async () => {
  const i = table.cursorIndex();
  if (i < 0) return;
  const name = zipName(i);
  const size = state.members.at(i).size;
  let sink;
  try {
    sink = await openSink(name);
  } catch (e) {
    if (!e.cancelled) say(`${name}: ${failure(e)}`, 'bad');
    return;
  }
  await busy(`download ${name}`, size, async (progress) => {
    let done = 0;
    try {
      await writeMember(reader, i, sink, (n) => progress(done += n));
    } catch (e) {
      await sink.abort();
      throw e;
    }
    const f = await sink.close();
    if (f) download(f, name);
    say(`${name}: ${grouped(done)} bytes taken out`);
  });
});

$('zip-button').addEventListener('click', async () => {
  const indexes = chosen();
  const base = state.files[state.current].file.name.replace(/\.[^.]*$/, '') || 'members';
  const name = `${base}.zip`;
  let sink;
  try {
    sink = await openSink(name);
  } catch (e) {
    if (!e.cancelled) say(`${name}: ${failure(e)}`, 'bad');
    return;
  }
  await busy(`zip of ${grouped(indexes.length)} members`, totalSize(indexes), async (progress) => {
    let done = 0;
    try {
      await writeZip(reader, indexes, zipName, sink, {onBytes: (n) => progress(done += n)});
    } catch (e) {
      await sink.abort();
      throw e;
    }
    const f = await sink.close();
    if (f) download(f, name);
    say(`${name}: ${grouped(indexes.length)} members, ${grouped(done)} bytes`);
  });
});

$('folder-button').addEventListener('click', async () => {
  if (typeof window.showDirectoryPicker !== 'function') {
    say('this browser offers no folder to write to: take the members out as a .zip', 'warn');
    return;
  }
  let dir;
  try {
    dir = await window.showDirectoryPicker({mode: 'readwrite'});
  } catch (e) {
    return;
  }
  await extractInto(dir);
});

async function extractInto(dir) {
  const indexes = chosen();
  await busy(`extract into ${dir.name}`, totalSize(indexes), async (progress) => {
    let done = 0;
    const told = await writeFolder(reader, dir, indexes, memberFile,
      {keep: $('keep-existing').checked, onBytes: (n) => progress(done += n)});
    for (const t of told) say(`member ${state.members.at(t.index).index} ${state.members.listed(t.index)}: ${t.what}`, 'warn');
    say(`${dir.name}: ${grouped(indexes.length - told.length)} members written`);
  });
}

// --- edits and rebuild ---

function showEdits() {
  const list = $('edit-list');
  list.replaceChildren();
  for (const [i, f] of state.replaced) {
    list.append(el('li', {text: `replaced: ${state.members.listed(i)} by ${f.name} (${bytes(f.size)})`}));
  }
  for (const f of state.added) list.append(el('li', {cls: 'edit-added', text: `added: ${f.name} (${bytes(f.size)})`}));
  $('edits').hidden = state.replaced.size === 0 && state.added.length === 0;
  table.invalidate();
  tableStatus();
}

// Files dropped on the table (index -1) stand for members by the names
// rule, the rest are offered as new; dropped on a row, one file replaces
// that member.
async function dropped(files, index) {
  if (!state.members) {
    await openFiles(files);
    return;
  }
  if (index >= 0 && files.length === 1) {
    replaceMember(index, files[0]);
    return;
  }
  const names = $('names-select').value;
  const stands = await state.engine.standsFor(files.map((f) => f.name), {names});
  stands.forEach((s, k) => {
    const f = files[k];
    if (s.index >= 0) {
      replaceMember(s.index, f);
    } else {
      state.added = state.added.filter((a) => a.name !== f.name);
      state.added.push(f);
      if (s.resembles >= 0) say(`${f.name}: added, though it resembles member ${state.members.listed(s.resembles)} (letters of another case)`, 'warn');
    }
  });
  showEdits();
}

function replaceMember(i, f) {
  state.replaced.set(i, f);
  say(`${state.members.listed(i)}: to be replaced by ${f.name}`);
  showEdits();
}

$('clear-edits').addEventListener('click', () => {
  state.replaced.clear();
  state.added = [];
  showEdits();
});

$('add-button').addEventListener('click', () => $('add-input').click());
$('add-input').addEventListener('change', async (e) => {
  const files = [...e.target.files];
  e.target.value = '';
  await dropped(files, -1);
});
$('replace-button').addEventListener('click', () => { if (table.cursorIndex() >= 0) $('replace-input').click(); });
$('replace-input').addEventListener('change', (e) => {
  const f = e.target.files[0];
  e.target.value = '';
  if (f) replaceMember(table.cursorIndex(), f);
});

// Each replacing file under the name that stands for its member.
function rebuildFiles(names) {
  const files = [];
  for (const [i, f] of state.replaced) {
    const name = names === 'raw' ? new TextDecoder().decode(state.members.raw(i)) : state.members.name(i);
    if (name === null) throw {text: `${state.members.listed(i)}: a name with no reading is replaced with names taken raw`};
    files.push(new File([f], name));
  }
  return files.concat(state.added);
}

function noticeLine(n) {
  return n.line || n.text || '';
}

async function pack(what, total, call, outName) {
  const r = await busy(what, total, (progress) => call({
    onProgress: ({done, total: all}) => progress(done, all),
    // A -v line (it has its number) is news; anything else a refusal or a failure.
    onNotice: (n) => say(noticeLine(n), n.number !== undefined ? '' : 'warn'),
  }));
  if (!r) return;
  if (r.output) {
    download(r.output, r.name || outName);
    say(`${r.name || outName}: ${grouped(r.output.size)} bytes ready`);
    document.body.dataset.rebuilt = 'ready';
  } else {
    const why = r.error && r.error.text ? r.error.text : `status ${r.status}`;
    say(`${what}: nothing written: ${why}`, 'bad');
    showError(why);
  }
}

$('rebuild-button').addEventListener('click', async () => {
  if (typeof state.engine.rebuild !== 'function') {
    say('rebuild: this engine cannot rebuild yet', 'bad');
    return;
  }
  const names = $('names-select').value;
  let files;
  try {
    files = rebuildFiles(names);
  } catch (e) {
    say(failure(e), 'bad');
    return;
  }
  const name = state.files[state.current].file.name;
  const total = state.files[state.current].file.size + files.reduce((a, f) => a + f.size, 0);
  await pack(`rebuild of ${name}`, total,
    (cb) => state.engine.rebuild({files, names, add: state.added.length > 0, ...cb}), name);
});

$('create-button').addEventListener('click', () => $('create-input').click());
$('create-input').addEventListener('change', async (e) => {
  const files = [...e.target.files];
  e.target.value = '';
  if (files.length === 0) return;
  if (typeof state.engine.create !== 'function') {
    say('create: this engine cannot create yet', 'bad');
    return;
  }
  const format = $('create-format').value;
  const name = `new.${format}`;
  await pack(`create of ${name}`, files.reduce((a, f) => a + f.size, 0),
    (cb) => state.engine.create({format, files, names: $('names-select').value, ...cb}), name);
});

// --- open by picker or by drop ---

$('open-button').addEventListener('click', () => $('open-input').click());
$('open-input').addEventListener('change', async (e) => {
  const files = [...e.target.files];
  e.target.value = '';
  await openFiles(files).catch((err) => showError(failure(err)));
});
$('format-select').addEventListener('change', () => {
  if (state.current >= 0) openAt(state.current).catch((err) => showError(failure(err)));
});

let dragDepth = 0;
window.addEventListener('dragenter', (e) => {
  if (e.dataTransfer && [...e.dataTransfer.types].includes('Files')) {
    ++dragDepth;
    $('drop-veil').hidden = false;
  }
});
window.addEventListener('dragleave', () => {
  if (--dragDepth <= 0) {
    dragDepth = 0;
    $('drop-veil').hidden = true;
  }
});
window.addEventListener('dragover', (e) => e.preventDefault());
window.addEventListener('drop', async (e) => {
  e.preventDefault();
  dragDepth = 0;
  $('drop-veil').hidden = true;
  const files = e.dataTransfer ? [...e.dataTransfer.files] : [];
  if (files.length === 0) return;
  // Dropped outside the table: opened, unless an archive is open, where
  // they are edits.
  if (state.members && !e.shiftKey) await dropped(files, -1);
  else await openFiles(files).catch((err) => showError(failure(err)));
});

// Single keys where no field takes them.
window.addEventListener('keydown', (e) => {
  if (e.target instanceof HTMLInputElement || e.target instanceof HTMLSelectElement || e.ctrlKey || e.metaKey || e.altKey) return;
  const keys = {o: 'open-button', t: 'test-button', d: 'save-button', z: 'zip-button', r: 'rebuild-button'};
  if (e.key === '/') {
    e.preventDefault();
    $('filter').focus();
  } else if (keys[e.key] && !$(keys[e.key]).disabled && !$(keys[e.key]).closest('[hidden]')) {
    e.preventDefault();
    $(keys[e.key]).click();
  } else if (e.key === 'Escape' && state.busy) {
    $('cancel-button').click();
  }
});

async function main() {
  try {
    state.engine = await startEngine();
    $('version').textContent = `libmdtprs ${state.engine.version}`;
    document.body.dataset.ready = 'true';
    sweepScratch();
  } catch (e) {
    showError(`the engine did not start: ${failure(e)}`);
  }
}

// For the page's tests: the state and a few doings without a picker.
window.mdtprsPage = {state, table, extractInto, openFiles};
main();
