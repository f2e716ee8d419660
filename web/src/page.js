// The page: opens an archive, shows its member table, previews a member,
// takes members out, replaces members and saves, builds from member files
// and compares two archives. Every byte of work happens in the Worker (the
// codec); this script only shows and asks. Nothing is sent anywhere.
/* global WORKER_SOURCE */
'use strict';

// ---- Words ------------------------------------------------------------------

const WORDS = {
  en: {
    title: 'Zorvik — LS11 archives in the browser',
    local: 'Nothing leaves this computer: the archive is read, changed and saved inside this page, and no byte is uploaded.',
    open: 'Open archive…', compare: 'Compare with…', compareFolder: 'Compare with folder…', buildFolder: 'Build from folder…', buildFiles: 'Build from files…',
    level: 'Level', zip: 'Download all (zip)', save: 'Save archive', cancel: 'Cancel', language: '日本語',
    drop: 'Drop an archive anywhere on the page, or a file onto a row to replace that member.',
    index: 'index', name: 'name', offset: 'offset', stored: 'stored', decoded: 'decoded', ratio: 'ratio', kind: 'kind',
    total: 'total', members: (n) => n + (n === 1 ? ' member' : ' members'),
    preview: 'Member', text: 'Text', hex: 'Hex', image: 'Image', download: 'Download member', replace: 'Replace…',
    undo: 'Undo replacement', replaced: 'replaced', changed: 'Changed members', oldSize: 'old size', newSize: 'new size',
    saved: (name, oldSize, newSize) => `Saved ${name}: ${group(newSize)} bytes (was ${group(oldSize)})`,
    built: (name, size) => `Built ${name}: ${group(size)} bytes`,
    trouble: 'Trouble', working: 'Working…', cancelled: 'Cancelled.', opening: 'Opening',
    decoding: 'Decoding', zipping: 'Zipping', saving: 'Saving', building: 'Building', comparing: 'Comparing',
    diff: 'Comparison', same: 'The archives hold the same members.', dictionariesDiffer: 'dictionaries differ',
    change: { changed: 'changed', 'only in A': 'only in A', 'only in B': 'only in B', inserted: 'inserted at', moved: 'moved' },
    now: 'now', truncated: 'truncated',
    firstBytes: (n, all) => `first ${group(n)} of ${group(all)} bytes`, noImage: 'not an image the browser can show',
    checked: (n, s) => `All ${group(n)} members decode (${s.toFixed(2)} s).`,
    internalError: (detail) => 'internal error: ' + detail,
  },
  ja: {
    title: 'Zorvik — ブラウザで LS11 アーカイブ',
    local: 'このパソコンの外には何も送りません。アーカイブの読み込み・変更・保存はすべてこのページの中で行い、1 バイトもアップロードしません。',
    open: 'アーカイブを開く…', compare: '比較する…', compareFolder: 'フォルダと比較する…', buildFolder: 'フォルダから作成…', buildFiles: 'ファイルから作成…',
    level: 'レベル', zip: 'すべて保存 (zip)', save: 'アーカイブを保存', cancel: '中止', language: 'English',
    drop: 'アーカイブをページのどこかにドロップしてください。行にファイルをドロップするとそのメンバーを置き換えます。',
    index: '番号', name: '名前', offset: 'オフセット', stored: '格納サイズ', decoded: '展開サイズ', ratio: '比率', kind: '種類',
    total: '合計', members: (n) => n + ' 個のメンバー',
    preview: 'メンバー', text: 'テキスト', hex: '16 進', image: '画像', download: 'メンバーを保存', replace: '置き換え…',
    undo: '置き換えを取り消す', replaced: '置き換え済み', changed: '変更したメンバー', oldSize: '元のサイズ', newSize: '新しいサイズ',
    saved: (name, oldSize, newSize) => `${name} を保存しました: ${group(newSize)} バイト (元は ${group(oldSize)})`,
    built: (name, size) => `${name} を作成しました: ${group(size)} バイト`,
    trouble: '問題', working: '処理中…', cancelled: '中止しました。', opening: '読み込み中',
    decoding: '展開中', zipping: 'zip 作成中', saving: '保存中', building: '作成中', comparing: '比較中',
    diff: '比較', same: '両方のアーカイブは同じメンバーを持っています。', dictionariesDiffer: '辞書が異なります',
    change: { changed: '変更', 'only in A': 'A のみ', 'only in B': 'B のみ', inserted: '挿入位置', moved: '移動' },
    now: '現在', truncated: '途中で切れています',
    firstBytes: (n, all) => `${group(all)} バイト中の先頭 ${group(n)} バイト`, noImage: 'ブラウザで表示できる画像ではありません',
    checked: (n, s) => `${group(n)} 個のメンバーすべてを展開できました (${s.toFixed(2)} 秒)。`,
    internalError: (detail) => '内部エラー: ' + detail,
  },
};
let lang = (navigator.languages || [navigator.language]).some((l) => /^ja\b/i.test(l)) ? 'ja' : 'en';
const params = new URLSearchParams(location.search);
if (params.get('lang') === 'ja' || params.get('lang') === 'en') lang = params.get('lang');
const t = (key) => WORDS[lang][key];

function group(n) { return String(n).replace(/\B(?=(\d{3})+(?!\d))/g, ','); }
function ratio(stored, decoded) { return decoded === 0 ? '-' : (100 * stored / decoded).toFixed(1) + '%'; }
const $ = (id) => document.getElementById(id);
function el(tag, props = {}, ...children) {
  const node = document.createElement(tag);
  for (const [k, v] of Object.entries(props)) {
    if (k === 'dataset') Object.assign(node.dataset, v);
    else if (k.startsWith('on')) node.addEventListener(k.slice(2), v);
    else if (k in node) node[k] = v;
    else node.setAttribute(k, v);
  }
  for (const c of children) node.append(c);
  return node;
}

// ---- The Worker ---------------------------------------------------------------

let worker = null;
let nextId = 1;
const pending = new Map();
function startWorker() {
  const url = URL.createObjectURL(new Blob([WORKER_SOURCE], { type: 'text/javascript' }));
  worker = new Worker(url);
  worker.postMessage({ id: 0, op: 'language', japanese: lang === 'ja' });
  worker.onmessage = (event) => {
    const message = event.data;
    const job = pending.get(message.id);
    if (!job) return;
    if (!('ok' in message)) {
      if (job.onProgress) job.onProgress(message);
      return;
    }
    pending.delete(message.id);
    if (message.ok) job.resolve(message); else job.reject(Object.assign(new Error(message.error), { plain: true }));
  };
  // A Worker that stops (its script failing, say) answers nothing more.
  worker.onerror = (event) => {
    const error = Object.assign(new Error(t('internalError')(event.message || 'the Worker stopped')), { plain: true });
    for (const job of pending.values()) job.reject(error);
    pending.clear();
  };
}
function ask(op, data = {}, onProgress = null, transfer = []) {
  const id = nextId++;
  return new Promise((resolve, reject) => {
    pending.set(id, { resolve, reject, onProgress });
    worker.postMessage({ id, op, ...data }, transfer);
  });
}

// ---- State ---------------------------------------------------------------------

const state = {
  file: null,          // the open archive's File
  table: null,         // its table, as the codec read it
  kinds: [],
  replacements: new Map(),  // index -> File
  selected: -1,
  sort: { key: 'index', up: true },
  preview: null,       // {index, bytes, kind, view, encoding}
  busy: false,
};

// Long work: the progress bar, and Cancel ends the Worker and starts another
// on the same archive.
let busyGeneration = 0;
async function busy(label, work) {
  if (state.busy) return undefined;
  state.busy = true;
  const generation = ++busyGeneration;
  const shown = setTimeout(() => { $('progress-box').hidden = false; }, 250);
  $('progress-label').textContent = label;
  $('progress').removeAttribute('value');
  try {
    return await work((m) => {
      if (!m.progress) return;
      const [done, total] = m.progress;
      $('progress').max = total;
      $('progress').value = done;
    });
  } finally {
    clearTimeout(shown);
    if (generation === busyGeneration) {
      $('progress-box').hidden = true;
      state.busy = false;
    }
  }
}

// Ends the Worker and whatever it was doing, and starts a new one.
function restart() {
  busyGeneration++;
  worker.terminate();
  for (const job of pending.values()) job.reject(Object.assign(new Error('cancelled'), { cancelled: true }));
  pending.clear();
  startWorker();
  state.busy = false;
  $('progress-box').hidden = true;
}

async function cancel() {
  restart();
  say(t('cancelled'));
  if (state.file) {
    // The new Worker holds nothing yet: the same archive and replacements again.
    await ask('open', { file: state.file });
    for (const [index, file] of state.replacements) await ask('replace', { index, file });
  }
}

function say(text) { $('status').textContent = text; }
function trouble(error) {
  if (error && error.cancelled) return;
  $('trouble').hidden = false;
  // The Worker words its lines in the page's language; a fault of the page
  // itself is an internal error in it too.
  $('trouble-text').textContent = error && error.plain ? error.message
    : t('internalError')(error && error.message ? error.message : String(error));
}
function clearTrouble() { $('trouble').hidden = true; $('trouble-text').textContent = ''; }

function download(bytes, name, type = 'application/octet-stream') {
  const blob = bytes instanceof Blob ? bytes : new Blob([bytes], { type });
  const url = URL.createObjectURL(blob);
  const a = el('a', { href: url, download: name });
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

// ---- Opening -------------------------------------------------------------------

async function openArchive(file) {
  if (state.busy) restart();
  clearTrouble();
  await busy(t('opening') + ' ' + file.name, async (progress) => {
    const started = performance.now();
    let shownTable = null;
    const show = (table) => {
      shownTable = table;
      state.file = file;
      state.table = table;
      state.kinds = new Array(table.members.length).fill('');
      state.replacements.clear();
      state.selected = -1;
      state.preview = null;
      $('diff').hidden = true;
      $('changes').hidden = true;
      render();
      document.body.dataset.tableMs = String(performance.now() - started);
      say(file.name + ': ' + t('members')(table.members.length));
    };
    let opened;
    try {
      // The table comes first from the entry table alone; the rest of the
      // file is read after it.
      opened = await ask('open', { file }, (m) => {
        if (m.table) show(m.table);
        else progress(m);
      });
    } catch (e) {
      // The Worker holds no archive now: the last one's table goes too.
      state.table = null;
      state.file = null;
      state.replacements.clear();
      state.preview = null;
      render();
      trouble(e);
      return;
    }
    if (!shownTable) show(opened.table);
    else state.table = opened.table;
    // Every member decoded once, for its kind and to find trouble early.
    $('progress-label').textContent = t('decoding') + ' ' + file.name;
    try {
      const scanned = await ask('scan', { count: opened.table.members.length }, (m) => {
        if (m.kinds) {
          m.kinds.forEach((k, j) => { state.kinds[m.first + j] = k; });
          updateKinds();
        }
        progress(m);
      });
      document.body.dataset.decodeSeconds = String(scanned.seconds);
      document.body.dataset.decodedBytes = String(scanned.bytes);
      say(file.name + ': ' + t('checked')(opened.table.members.length, scanned.seconds));
    } catch (e) {
      trouble(e);
    }
  });
  document.body.dataset.opened = String(Number(document.body.dataset.opened || 0) + 1);
}

// ---- The table -----------------------------------------------------------------

const COLUMNS = [
  { key: 'index', num: true, value: (m) => m.index },
  { key: 'name', value: (m) => m.name },
  { key: 'offset', num: true, value: (m) => m.offset },
  { key: 'stored', num: true, value: (m) => m.stored_size },
  { key: 'decoded', num: true, value: (m) => m.decoded_size },
  { key: 'ratio', num: true, value: (m) => (m.decoded_size === 0 ? -1 : m.stored_size / m.decoded_size),
    text: (m) => ratio(m.stored_size, m.decoded_size) + (m.truncated ? ' ' + t('truncated') : '') },
  { key: 'kind', value: (m) => state.kinds[m.index] || '' },
];

function render() {
  document.documentElement.lang = lang;
  document.title = t('title');
  for (const node of document.querySelectorAll('[data-word]')) node.textContent = t(node.dataset.word);
  renderTable();
  renderPreview();
  renderChanges();
}

function renderTable() {
  const table = $('members');
  table.replaceChildren();
  if (!state.table) { table.hidden = true; return; }
  table.hidden = false;
  const head = el('tr');
  for (const c of COLUMNS) {
    const sorted = state.sort.key === c.key;
    head.append(el('th', { scope: 'col', className: c.num ? 'num' : '',
      'aria-sort': sorted ? (state.sort.up ? 'ascending' : 'descending') : 'none' },
    el('button', { type: 'button', onclick: () => sortBy(c.key) }, t(c.key) + (sorted ? (state.sort.up ? ' ▲' : ' ▼') : ''))));
  }
  table.append(el('thead', {}, head));
  const members = [...state.table.members];
  const column = COLUMNS.find((c) => c.key === state.sort.key);
  members.sort((a, b) => {
    const x = column.value(a), y = column.value(b);
    const order = x < y ? -1 : x > y ? 1 : a.index - b.index;
    return state.sort.up ? order : -order;
  });
  // Thousands of rows: one string of HTML, and the rows' events on the body.
  const escape = (text) => text.replace(/[&<>"]/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' }[c]));
  const html = [];
  for (const m of members) {
    const classes = (m.index === state.selected ? 'selected ' : '') + (state.replacements.has(m.index) ? 'replaced ' : '') +
      (m.truncated ? 'truncated' : '');
    html.push(`<tr tabindex="0" data-index="${m.index}" data-truncated="${m.truncated}" class="${classes.trim()}">`);
    for (const c of COLUMNS) {
      const value = c.value(m);
      const text = c.text ? c.text(m) : c.num ? group(value) : String(value);
      html.push(`<td${c.num ? ' class="num"' : ''} data-key="${c.key}" data-value="${escape(String(value))}">${escape(text)}</td>`);
    }
    html.push('</tr>');
  }
  const body = el('tbody');
  body.innerHTML = html.join('');
  const rowOf = (e) => e.target.closest && e.target.closest('tr[data-index]');
  const indexOf = (row) => Number(row.dataset.index);
  body.addEventListener('click', (e) => { const row = rowOf(e); if (row) select(indexOf(row)); });
  body.addEventListener('keydown', (e) => { const row = rowOf(e); if (row) rowKey(e, indexOf(row)); });
  body.addEventListener('dragover', (e) => {
    const row = rowOf(e);
    if (!row) return;
    e.preventDefault();
    e.stopPropagation();
    row.classList.add('target');
  });
  body.addEventListener('dragleave', (e) => { const row = rowOf(e); if (row) row.classList.remove('target'); });
  body.addEventListener('drop', (e) => {
    const row = rowOf(e);
    if (!row) return;
    e.preventDefault();
    e.stopPropagation();
    row.classList.remove('target');
    if (e.dataTransfer.files[0]) replaceMember(indexOf(row), e.dataTransfer.files[0]);
  });
  table.append(body);
  const stored = state.table.members.reduce((s, m) => s + m.stored_size, 0);
  const decoded = state.table.members.reduce((s, m) => s + m.decoded_size, 0);
  table.append(el('tfoot', {}, el('tr', { dataset: { total: '' } },
    el('th', { scope: 'row' }, t('total')), el('td'), el('td'),
    el('td', { className: 'num', dataset: { key: 'stored', value: String(stored) } }, group(stored)),
    el('td', { className: 'num', dataset: { key: 'decoded', value: String(decoded) } }, group(decoded)),
    el('td', { className: 'num' }, ratio(stored, decoded)), el('td'))));
}

function updateKinds() {
  for (const cell of document.querySelectorAll('#members tbody td[data-key="kind"]')) {
    const index = Number(cell.parentNode.dataset.index);
    if (cell.textContent !== state.kinds[index]) { cell.textContent = state.kinds[index]; cell.dataset.value = state.kinds[index]; }
  }
}

function sortBy(key) {
  state.sort = { key, up: state.sort.key === key ? !state.sort.up : true };
  renderTable();
}

function rowKey(event, index) {
  const rows = [...document.querySelectorAll('#members tbody tr')];
  const at = rows.findIndex((r) => Number(r.dataset.index) === index);
  let to = -1;
  if (event.key === 'ArrowDown') to = Math.min(rows.length - 1, at + 1);
  else if (event.key === 'ArrowUp') to = Math.max(0, at - 1);
  else if (event.key === 'Home') to = 0;
  else if (event.key === 'End') to = rows.length - 1;
  else if (event.key === 'Enter' || event.key === ' ') { event.preventDefault(); select(index); return; }
  if (to < 0) return;
  event.preventDefault();
  rows[to].focus();
  select(Number(rows[to].dataset.index));
}

// ---- Look inside -----------------------------------------------------------------

let previewToken = 0;
async function select(index) {
  state.selected = index;
  for (const row of document.querySelectorAll('#members tbody tr'))
    row.classList.toggle('selected', Number(row.dataset.index) === index);
  const token = ++previewToken;
  try {
    const member = state.replacements.has(index)
      ? { bytes: new Uint8Array(await state.replacements.get(index).arrayBuffer()) }
      : await ask('member', { index });
    if (token !== previewToken) return;
    const bytes = member.bytes;
    const kind = guessView(bytes);
    state.preview = { index, bytes, view: kind.view, encoding: kind.encoding };
    renderPreview();
  } catch (e) {
    if (token === previewToken) trouble(e);
  }
}

const IMAGE_TYPES = [
  [[0x89, 0x50, 0x4e, 0x47], 'image/png'], [[0x42, 0x4d], 'image/bmp'], [[0x47, 0x49, 0x46, 0x38], 'image/gif'],
  [[0xff, 0xd8, 0xff], 'image/jpeg'], [[0x52, 0x49, 0x46, 0x46], 'image/webp'],
];
function imageType(bytes) {
  const found = IMAGE_TYPES.find(([sig]) => sig.every((b, i) => bytes[i] === b));
  return found ? found[1] : null;
}
function decodesAs(bytes, encoding) {
  try { new TextDecoder(encoding, { fatal: true }).decode(bytes.subarray(0, 1 << 20), { stream: bytes.length > (1 << 20) }); return true; } catch (e) { return false; }
}
function guessView(bytes) {
  if (imageType(bytes)) return { view: 'image', encoding: 'shift_jis' };
  const control = bytes.subarray(0, 1 << 16).some((b) => (b < 0x20 && b !== 9 && b !== 10 && b !== 13) || b === 0x7f);
  if (control) return { view: 'hex', encoding: 'shift_jis' };
  if (decodesAs(bytes, 'shift_jis')) return { view: 'text', encoding: 'shift_jis' };
  return { view: 'text', encoding: 'utf-8' };
}

const kPreviewBytes = 1 << 20;
const kHexBytes = 4096;
function renderPreview() {
  const box = $('preview');
  const p = state.preview;
  if (!p || !state.table) { box.hidden = true; return; }
  box.hidden = false;
  const m = state.table.members[p.index];
  $('preview-title').textContent = `${t('preview')} ${p.index}: ${m.name}` +
    (state.replacements.has(p.index) ? ` (${t('replaced')})` : '');
  for (const b of document.querySelectorAll('#preview [data-view]')) b.setAttribute('aria-pressed', String(b.dataset.view === p.view));
  for (const b of document.querySelectorAll('#preview [data-encoding]')) {
    b.setAttribute('aria-pressed', String(b.dataset.encoding === p.encoding));
    b.hidden = p.view !== 'text';
  }
  $('undo').hidden = !state.replacements.has(p.index);
  const body = $('preview-body');
  body.replaceChildren();
  if (p.view === 'text') {
    const shown = p.bytes.subarray(0, kPreviewBytes);
    body.append(el('pre', { className: 'text', lang: p.encoding === 'shift_jis' ? 'ja' : '' },
      new TextDecoder(p.encoding).decode(shown)));
    if (p.bytes.length > shown.length) body.append(el('p', { className: 'note' }, t('firstBytes')(shown.length, p.bytes.length)));
  } else if (p.view === 'hex') {
    const shown = p.bytes.subarray(0, kHexBytes);
    const lines = [];
    for (let at = 0; at < shown.length; at += 16) {
      const row = shown.subarray(at, at + 16);
      const hex = [...row].map((b) => b.toString(16).padStart(2, '0')).join(' ').padEnd(47);
      const ascii = [...row].map((b) => (b >= 0x20 && b < 0x7f ? String.fromCharCode(b) : '.')).join('');
      lines.push(at.toString(16).padStart(8, '0') + '  ' + hex + '  ' + ascii);
    }
    body.append(el('pre', { className: 'hex' }, lines.join('\n')));
    if (p.bytes.length > shown.length) body.append(el('p', { className: 'note' }, t('firstBytes')(shown.length, p.bytes.length)));
  } else {
    const type = imageType(p.bytes);
    if (!type) { body.append(el('p', { className: 'note' }, t('noImage'))); return; }
    const url = URL.createObjectURL(new Blob([p.bytes], { type }));
    const img = el('img', { src: url, alt: m.name, onload: () => URL.revokeObjectURL(url),
      onerror: () => { img.replaceWith(el('p', { className: 'note' }, t('noImage'))); } });
    body.append(img);
  }
}

// ---- Take out, change, save ----------------------------------------------------------

async function downloadZip() {
  if (!state.table) return;
  clearTrouble();
  await busy(t('zipping'), async (progress) => {
    try {
      const names = state.table.members.map((m) => m.name);
      const { blob } = await ask('zip', { names, folder: state.table.folder, indexName: state.table.index_name }, progress);
      download(blob, state.table.folder + '.zip', 'application/zip');
    } catch (e) { trouble(e); }
  });
}

async function replaceMember(index, file) {
  if (!state.table) return;
  clearTrouble();
  try {
    await ask('replace', { index, file });
    state.replacements.set(index, file);
    renderTable();
    renderChanges();
    if (state.selected === index) select(index);
  } catch (e) { trouble(e); }
}

async function undoReplacement(index) {
  await ask('unreplace', { index });
  state.replacements.delete(index);
  renderTable();
  renderChanges();
  if (state.selected === index) select(index);
}

function renderChanges() {
  const box = $('changes');
  if (!state.table || state.replacements.size === 0) { box.hidden = true; $('save').disabled = true; return; }
  box.hidden = false;
  $('save').disabled = false;
  const list = $('changes-list');
  list.replaceChildren(el('tr', {}, el('th', {}, t('index')), el('th', {}, t('name')),
    el('th', { className: 'num' }, t('oldSize')), el('th', { className: 'num' }, t('newSize'))));
  for (const [index, file] of [...state.replacements].sort((a, b) => a[0] - b[0])) {
    const m = state.table.members[index];
    list.append(el('tr', { dataset: { index } }, el('td', {}, String(index)), el('td', {}, m.name + ' ← ' + file.name),
      el('td', { className: 'num' }, group(m.decoded_size)), el('td', { className: 'num' }, group(file.size))));
  }
}

async function save() {
  if (!state.table || state.replacements.size === 0) return;
  clearTrouble();
  const level = Number($('level').value);
  await busy(t('saving'), async () => {
    try {
      const saved = await ask('save', { level });
      download(saved.bytes, state.table.archive);
      say(t('saved')(state.table.archive, state.table.size, saved.bytes.length));
    } catch (e) { trouble(e); }
  });
}

// Chosen files with their places in the chosen folder ("mod/DATA.ls11").
function chosen(fileList) { return [...fileList].map((file) => ({ path: file.webkitRelativePath || file.name, file })); }

async function buildFrom(fileList) {
  clearTrouble();
  const files = chosen(fileList);
  if (files.length === 0) return;
  const level = Number($('level').value);
  await busy(t('building'), async (progress) => {
    try {
      const built = await ask('build', { files, level }, progress);
      download(built.bytes, built.name);
      say(t('built')(built.name, built.bytes.length));
    } catch (e) { trouble(e); }
  });
}

// B: one archive, or a folder (or files) holding an index file and its
// member files.
async function compareWith(fileList) {
  if (!state.table) return;
  clearTrouble();
  const files = chosen(fileList);
  if (files.length === 0) return;
  await busy(t('comparing') + ' ' + files[0].path, async (progress) => {
    try {
      const { diff } = await ask('compare', { files, count: state.table.members.length }, progress);
      renderDiff(diff);
    } catch (e) { trouble(e); }
  });
}

function renderDiff(diff) {
  const box = $('diff');
  box.hidden = false;
  box.dataset.json = JSON.stringify(diff);
  $('diff-title').textContent = `${t('diff')}: A = ${diff.a}, B = ${diff.b}`;
  const list = $('diff-list');
  list.replaceChildren();
  if (diff.same) { list.append(el('li', {}, t('same'))); return; }
  // The lines of `zorvik-cli diff`, in the page's words.
  for (const row of diff.members) {
    const change = t('change')[row.change];
    let text;
    if (row.change === 'changed') {
      const now = 'index_b' in row ? ` (${t('now')} ${row.index_b})` : '';
      text = `${row.index} ${row.name} ${change}${now}: ${group(row.size_a)} → ${group(row.size_b)}`;
    } else if (row.change === 'inserted') {
      text = `${change} ${row.index_b}: ${row.name}, ${group(row.size_b)}`;
    } else if (row.change === 'moved') {
      text = `${change} ${row.index} → ${row.index_b}: ${row.name}, ${group(row.size_a)}`;
    } else {
      text = `${row.index} ${row.name} ${change}: ${group(row.change === 'only in A' ? row.size_a : row.size_b)}`;
    }
    list.append(el('li', { dataset: { change: row.change, index: row.index ?? row.index_b } }, text));
  }
  if (diff.dictionaries_differ) list.append(el('li', {}, t('dictionariesDiffer')));
}

// ---- Wiring ---------------------------------------------------------------------

function chooser(id, handler) {
  $(id).addEventListener('change', (e) => {
    const files = e.target.files;
    if (files.length) handler(files);
    e.target.value = '';
  });
}

window.addEventListener('DOMContentLoaded', () => {
  startWorker();
  chooser('open-input', (files) => openArchive(files[0]));
  chooser('compare-input', compareWith);
  chooser('compare-folder-input', compareWith);
  chooser('folder-input', buildFrom);
  chooser('files-input', buildFrom);
  chooser('replace-input', (files) => { if (state.selected >= 0) replaceMember(state.selected, files[0]); });
  $('zip').addEventListener('click', downloadZip);
  $('save').addEventListener('click', save);
  $('cancel').addEventListener('click', cancel);
  $('undo').addEventListener('click', () => undoReplacement(state.selected));
  $('download').addEventListener('click', () => {
    const p = state.preview;
    if (p) download(p.bytes, state.table.members[p.index].name);
  });
  $('language').addEventListener('click', () => {
    lang = lang === 'ja' ? 'en' : 'ja';
    ask('language', { japanese: lang === 'ja' });
    render();
  });
  for (const b of document.querySelectorAll('#preview [data-view]'))
    b.addEventListener('click', () => { if (state.preview) { state.preview.view = b.dataset.view; renderPreview(); } });
  for (const b of document.querySelectorAll('#preview [data-encoding]'))
    b.addEventListener('click', () => { if (state.preview) { state.preview.encoding = b.dataset.encoding; renderPreview(); } });
  document.addEventListener('dragover', (e) => e.preventDefault());
  document.addEventListener('drop', (e) => {
    e.preventDefault();
    if (e.dataTransfer.files[0]) openArchive(e.dataTransfer.files[0]);
  });
  document.addEventListener('keydown', (e) => { if (e.key === 'Escape' && state.busy) cancel(); });
  render();
  document.body.dataset.ready = 'true';
  // For web/bench.mjs: every member of the open archive checked in one call.
  window.__benchCheck = (count) => ask('check', { count }).then((r) => r.seconds);
  // The codec compiled and running: the page's first load is done.
  ask('ping').then(() => { document.body.dataset.codecMs = String(performance.now()); });
});
