// The page's Worker: runs the codec (ZorvikCodec, the WebAssembly module) on
// one thread, so that the page stays responsive. Every request is
// {id, op, ...}; every answer {id, ok, ...} or {id, ok: false, error}, where
// error is the line the codec's binding words as zorvik-cli does. Long work
// posts {id, progress: [done, total]} as it goes. A cancel is the page
// ending this Worker and starting another.
/* global ZorvikCodec, fflate */
'use strict';

const codecReady = ZorvikCodec();
let codec = null;
// The archive being read: every other request waits for it, since the
// table shows (and a row can be chosen) before the whole file is in.
let loading = Promise.resolve();
let mounts = 0;

function heap() { return codec.HEAPU8; }
function call(name, types, args) {
  return JSON.parse(codec.ccall(name, 'string', types, args));
}
function fail(message) { const e = new Error(message); e.plain = true; throw e; }
function check(result) { if (!result.ok) fail(result.error); return result; }
// A line of the Worker's own, in the page's language: the codec words it as
// it words the CLI's lines (English when the codec cannot be asked).
function words(line) {
  try {
    return codec ? codec.ccall('zv_words', 'string', ['string'], [line]) : line;
  } catch (e) {
    return line;
  }
}
function refuse(line) { fail(words(line)); }
function group(n) { return String(n).replace(/\B(?=(\d{3})+(?!\d))/g, ','); }
// A file the codec's memory cannot take.
function tooLarge(file) { refuse(file.name + ': out of memory (' + group(file.size) + (file.size === 1 ? ' byte)' : ' bytes)')); }

// The codec's output bytes, copied out of its memory.
function takeOut() {
  const ptr = codec._zv_out_data(), size = codec._zv_out_size();
  const bytes = heap().slice(ptr, ptr + size);
  codec._zv_out_free();
  return bytes;
}

// A File's bytes into a buffer of the codec's, a piece at a time, so that no
// second copy of a large file is held.
async function fill(file, ptr, post = null) {
  const piece = 64 << 20;
  for (let at = 0; at < file.size; at += piece) {
    const part = new Uint8Array(await file.slice(at, Math.min(file.size, at + piece)).arrayBuffer());
    heap().set(part, ptr + at);
    if (post && file.size > piece) post({ progress: [Math.min(file.size, at + piece), file.size] });
  }
}

async function openSlot(slot, file, post = null) {
  const ptr = codec._zv_archive_buffer(slot, file.size);
  if (!ptr && file.size > 0) tooLarge(file);
  await fill(file, ptr, post);
  const table = call('zv_open', ['number', 'string', 'number'], [slot, file.name, file.size]);
  return check(table);
}

// The table from the file's first bytes alone, before the whole file is
// read: the header, the dictionary and the entry table up to entry 0's
// offset. Null when they do not read: the whole file then says why, in
// the words that need its size.
async function tableOfHead(file) {
  if (file.size < 284) return null;
  const head = new DataView(await file.slice(0, 284).arrayBuffer());
  const first = head.getUint32(280);
  if (first < 284 || first > file.size || first > 64 << 20) return null;
  const ptr = codec._zv_archive_buffer(0, first);
  if (!ptr) return null;
  await fill(file.slice(0, first), ptr);
  const table = call('zv_open', ['number', 'string', 'number'], [0, file.name, file.size]);
  return table.ok ? table : null;
}

// What a member's first bytes look like.
const kTextSample = 1 << 13;
function guessKind(bytes) {
  const starts = (...sig) => sig.every((b, i) => bytes[i] === b);
  if (bytes.length === 0) return 'empty';
  if (starts(0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a)) return 'PNG';
  if (starts(0x42, 0x4d) && bytes.length >= 26) return 'BMP';
  if (starts(0x47, 0x49, 0x46, 0x38)) return 'GIF';
  if (starts(0xff, 0xd8, 0xff)) return 'JPEG';
  if (starts(0x52, 0x49, 0x46, 0x46) && bytes[8] === 0x57 && bytes[9] === 0x45 && bytes[10] === 0x42) return 'WebP';
  const sample = bytes.subarray(0, kTextSample);
  for (const b of sample) if ((b < 0x20 && b !== 9 && b !== 10 && b !== 13) || b === 0x7f) return 'binary';
  // A sample cut inside a character: only the end may be undecodable.
  const cut = bytes.length > kTextSample;
  const decodes = (encoding) => {
    try {
      new TextDecoder(encoding, { fatal: true }).decode(sample, { stream: cut });
      return true;
    } catch (e) {
      return false;
    }
  };
  if (sample.every((b) => b < 0x80)) return 'text';
  if (decodes('utf-8')) return 'UTF-8';
  if (decodes('shift_jis')) return 'Shift-JIS';
  return 'binary';
}

// The index file among chosen files ({path, file}) that a build or a
// comparison reads: the one nearest the top of the chosen folder, the first
// by name among equals; null when there is none.
function indexAmong(files) {
  const indexes = files.filter((f) => /\.ls11$/i.test(f.path));
  const depth = (f) => f.path.split('/').length;
  return indexes.sort((a, b) => depth(a) - depth(b) || (a.path < b.path ? -1 : 1))[0] || null;
}

// work() with the chosen files mounted in the codec's current folder at
// their paths (read only when the codec's CLI code reads them).
function mounted(files, work) {
  const FS = codec.FS;
  const root = '/chosen' + ++mounts;
  FS.mkdir(root);
  FS.mount(FS.filesystems.WORKERFS, { blobs: files.map((f) => ({ name: f.path, data: f.file })) }, root);
  FS.chdir(root);
  try {
    return work();
  } finally {
    FS.chdir('/');
    FS.unmount(root);
    FS.rmdir(root);
  }
}

function decode(slot, i) {
  check(call('zv_decode', ['number', 'number'], [slot, i]));
  return takeOut();
}

const ops = {
  async open({ file }, post) {
    loading = (async () => {
      const early = await tableOfHead(file);
      if (early) post({ table: early });
      return { table: await openSlot(0, file, post) };
    })();
    return loading;
  },

  // Every member decoded once, in order: its kind, and the first member that
  // does not decode (the trouble line), as `zorvik-cli test` finds it.
  async scan({ count }, post) {
    let kinds = [], first = 0;
    const started = performance.now();
    let bytes = 0, yielded = started;
    for (let i = 0; i < count; i++) {
      const member = decode(0, i);
      bytes += member.length;
      kinds.push(guessKind(member));
      if (kinds.length === 64 || i === count - 1) {
        post({ kinds, first, progress: [i + 1, count] });
        kinds = [];
        first = i + 1;
        // Lets a preview asked for meanwhile go first, a few times a second.
        if (performance.now() - yielded > 100) {
          await new Promise((resolve) => setTimeout(resolve, 0));
          yielded = performance.now();
        }
      }
    }
    return { seconds: (performance.now() - started) / 1000, bytes };
  },

  async ping() { return {}; },

  async language({ japanese }) {
    codec._zv_set_japanese(japanese ? 1 : 0);
    return {};
  },

  // Every member checked in one call, as `zorvik-cli test` checks them: the
  // codec's own speed here, for docs/benchmarks.md.
  async check({ count }) {
    const started = performance.now();
    check(call('zv_check', ['number', 'number', 'number'], [0, 0, count]));
    return { seconds: (performance.now() - started) / 1000 };
  },

  async member({ slot = 0, index }) {
    const bytes = decode(slot, index);
    return { bytes, kind: guessKind(bytes), transfer: [bytes.buffer] };
  },

  // The whole extraction as a zip: DATA/DATA.000, ..., DATA/DATA.ls11,
  // stored; fflate writes ZIP64 records where an offset passes 4 GiB
  // (web/tests/zip64.test.mjs).
  async zip({ names, folder, indexName }, post) {
    const chunks = [];
    const zip = new fflate.Zip((err, chunk) => { if (err) throw err; chunks.push(chunk); });
    const add = (name, bytes) => {
      const entry = new fflate.ZipPassThrough(folder + '/' + name);
      zip.add(entry);
      entry.push(bytes, true);
    };
    for (let i = 0; i < names.length; i++) {
      add(names[i], decode(0, i));
      post({ progress: [i + 1, names.length] });
    }
    check(call('zv_index_file', [], []));
    add(indexName, takeOut());
    zip.end();
    return { blob: new Blob(chunks, { type: 'application/zip' }) };
  },

  async replace({ index, file }) {
    const ptr = codec._zv_replacement_buffer(index, file.size);
    if (!ptr && file.size > 0) tooLarge(file);
    await fill(file, ptr);
    return {};
  },

  async unreplace({ index }) {
    codec._zv_replacement_drop(index);
    return {};
  },

  async save({ level }) {
    const result = check(call('zv_save', ['number'], [level]));
    const bytes = takeOut();
    return { coded: result.coded, bytes, transfer: [bytes.buffer] };
  },

  // A build from member files: files is a list of {path, file}, path being
  // the file's place in the chosen folder ("mod/DATA.ls11"). The index file
  // nearest the top is the one built, read by the codec's CLI code.
  async build({ files, level }) {
    const index = indexAmong(files);
    if (!index) refuse('no index file (.ls11) among the chosen files');
    return mounted(files, () => {
      const result = check(call('zv_build', ['string', 'number'], [index.path, level]));
      const bytes = takeOut();
      return { name: result.archive, bytes, transfer: [bytes.buffer] };
    });
  },

  // B beside the open archive (A): another archive (one file chosen), or an
  // index file and its member files (chosen as for a build), as `zorvik-cli
  // diff A B` takes B; every member compared by position, then the
  // comparison as `zorvik-cli diff --json` prints it.
  async compare({ files, count }, post) {
    const index = indexAmong(files);
    if (!index && files.length !== 1) refuse('no index file (.ls11) among the chosen files');
    try {
      const members = index
        ? mounted(files, () => check(call('zv_open_index', ['string'], [index.path])).members)
        : (await openSlot(1, files[0].file)).members.length;
      const n = Math.max(count, members);
      for (let i = 0; i < n; i++) {
        check(call('zv_compare', ['number'], [i]));
        if (i % 64 === 63 || i === n - 1) post({ progress: [i + 1, n] });
      }
      return { diff: check(call('zv_diff', [], [])).diff };
    } finally {
      codec._zv_close(1);
    }
  },
};

self.onmessage = async (event) => {
  const { id, op } = event.data;
  const post = (message) => self.postMessage({ id, ...message });
  try {
    if (!codec) codec = await codecReady;
    if (op !== 'open') await loading.catch(() => {});
    const result = await ops[op](event.data, post);
    const transfer = result.transfer || [];
    delete result.transfer;
    self.postMessage({ id, ok: true, ...result }, transfer);
  } catch (e) {
    const message = e && e.plain ? e.message : words('internal error: ' + (e && e.message ? e.message : String(e)));
    self.postMessage({ id, ok: false, error: message });
  }
};
