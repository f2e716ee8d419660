// The page in headless Chromium, against zorvik-cli on the same archives:
// the table, the previews, the zip of the whole extraction, saving with
// members replaced, building from member files, trouble and the comparison.
//   ZORVIK_CLI=build/bin/zorvik-cli ZORVIK_PAGE=build-web/index.html node --test web/tests/page.test.mjs
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { closeSync, existsSync, ftruncateSync, mkdirSync, mkdtempSync, openSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import { unzipSync } from 'fflate';
import puppeteer from 'puppeteer-core';

const cli = resolve(process.env.ZORVIK_CLI || 'build/bin/zorvik-cli');
const pageFile = resolve(process.env.ZORVIK_PAGE || 'build-web/index.html');
const work = mkdtempSync(join(tmpdir(), 'zorvik-web-'));
const downloads = join(work, 'downloads');

function run(cwd, ...args) {
  const r = spawnSync(cli, args, { cwd, encoding: 'buffer' });
  return { status: r.status, out: r.stdout, err: r.stderr.toString() };
}
function files(dir) {
  const out = {};
  for (const name of readdirSync(dir)) out[name] = readFileSync(join(dir, name));
  return out;
}

// Members that show what the page must tell apart: Shift-JIS text, a PNG,
// repeated text, bytes without order, an empty member.
const SJIS = Buffer.from('93fa967b8cea82cc8365834c83588367', 'hex');  // 日本語のテキスト
const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==', 'base64');
function noise(n, seed) {
  const out = Buffer.alloc(n);
  for (let i = 0; i < n; i++) { seed = (seed * 1103515245 + 12345) >>> 0; out[i] = seed >>> 24; }
  return out;
}
const MEMBERS = [
  Buffer.concat([SJIS, Buffer.from('\r\n'), SJIS]),
  PNG,
  Buffer.from('hello, world\n'.repeat(300)),
  noise(5000, 7),
  Buffer.alloc(0),
];
// The archives the tests open: only the name and the level differ.
const ARCHIVES = [
  { name: 'DATA.nb6', level: 0 },
  { name: '日本語.nb6', level: 9 },
];

// Builds NAME from members in its own folder and returns its path.
function makeArchive(name, level, members) {
  const dir = join(work, 'src-' + name + '-' + level);
  mkdirSync(dir, { recursive: true });
  const lines = [name];
  members.forEach((m, i) => { writeFileSync(join(dir, 'm' + i), m); lines.push('m' + i); });
  writeFileSync(join(dir, 'index.ls11'), lines.join('\r\n') + '\r\n');
  const out = join(work, name);
  const r = run(work, 'build', '-q', '-f', '-l', String(level), join(dir, 'index.ls11'), '-o', out);
  assert.equal(r.status, 0, r.err);
  return out;
}

let browser, page;

async function openPage() {
  page = await browser.newPage();
  const session = await page.createCDPSession();
  await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads, eventsEnabled: true });
  await page.goto(pathToFileURL(pageFile).href + '?lang=en');
  await page.waitForSelector('body[data-ready="true"]');
}

// Waits for the page to download NAME and returns its bytes.
async function downloaded(name, start) {
  await start();
  const path = join(downloads, name);
  for (let i = 0; i < 600; i++) {
    if (existsSync(path) && !existsSync(path + '.crdownload')) return readFileSync(path);
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error('no download of ' + name);
}
async function fresh(name) { rmSync(join(downloads, name), { force: true }); }

async function open(path) {
  const before = await page.evaluate(() => Number(document.body.dataset.opened || 0));
  const input = await page.$('#open-input');
  await input.uploadFile(path);
  await page.waitForFunction((n) => Number(document.body.dataset.opened || 0) > n, {}, before);
}
// The member table's rows as list --json has them.
async function tableRows() {
  return page.$$eval('#members tbody tr', (trs) => trs.map((tr) => {
    const v = (k) => Number(tr.querySelector(`td[data-key="${k}"]`).dataset.value);
    return { index: v('index'), offset: v('offset'), stored_size: v('stored'), decoded_size: v('decoded'),
      truncated: tr.dataset.truncated === 'true' };
  }));
}
async function troubleText() {
  return page.evaluate(() => (document.getElementById('trouble').hidden ? '' : document.getElementById('trouble-text').textContent));
}
async function selectRow(index) {
  await page.click(`#members tbody tr[data-index="${index}"]`);
  await page.waitForFunction((i) => document.getElementById('preview-title').textContent.startsWith('Member ' + i + ':'), {}, index);
}

before(async () => {
  assert.ok(existsSync(pageFile), pageFile + ' is missing: make web builds it');
  mkdirSync(downloads, { recursive: true });
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--user-data-dir=' + join(work, 'profile')];
  if (process.geteuid && process.geteuid() === 0) args.push('--no-sandbox');
  const chromium = execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim();
  browser = await puppeteer.launch({ executablePath: chromium, args, headless: true });
  await openPage();
});
after(async () => {
  if (browser) await browser.close();
  rmSync(work, { recursive: true, force: true });
});

describe('an archive in the page', () => {
  for (const { name, level } of ARCHIVES) {
    test(`${name} at level ${level}: table, previews, zip`, async () => {
      const path = makeArchive(name, level, MEMBERS);
      await open(path);
      assert.equal(await troubleText(), '');

      // The table is list --json's, the totals its sums.
      const listed = JSON.parse(run(work, 'list', '--json', path).out.toString());
      assert.deepEqual(await tableRows(), listed.members);
      await page.waitForFunction(() => document.querySelector('#members tbody td[data-key="kind"][data-value="binary"]'));
      const kinds = await page.$$eval('#members tbody td[data-key="kind"]', (tds) => tds.map((td) => td.textContent));
      assert.deepEqual(kinds, ['Shift-JIS', 'PNG', 'text', 'binary', 'empty']);

      // Shift-JIS text as its characters; the PNG as an image.
      await selectRow(0);
      assert.equal(await page.$eval('#preview-body pre', (pre) => pre.textContent), '日本語のテキスト\r\n日本語のテキスト');
      await selectRow(1);
      await page.waitForFunction(() => { const img = document.querySelector('#preview-body img'); return img && img.complete && img.naturalWidth === 1; });

      // The zip, unpacked, is extract's files byte for byte.
      const base = name.replace(/\.nb6$/, '');
      await fresh(base + '.zip');
      const zip = unzipSync(await downloaded(base + '.zip', () => page.click('#zip')));
      assert.equal(run(work, 'extract', '-q', '-f', path).status, 0);
      const expected = files(join(work, base));
      assert.deepEqual(Object.keys(zip).sort(), Object.keys(expected).map((f) => base + '/' + f).sort());
      // An index file naming a non-ASCII archive starts with UTF-8's byte
      // order mark, so that Windows reads it as UTF-8 too; zorvik-cli
      // rebuilds the archive from the files as they come out of the zip.
      const mark = /^[\x00-\x7f]*$/.test(name) ? Buffer.alloc(0) : Buffer.from([0xef, 0xbb, 0xbf]);
      expected[base + '.ls11'] = Buffer.concat([mark, expected[base + '.ls11']]);
      for (const [file, bytes] of Object.entries(expected)) assert.ok(Buffer.from(zip[base + '/' + file]).equals(bytes), file);
      const unpacked = join(work, 'unzipped-' + level);
      mkdirSync(join(unpacked, base), { recursive: true });
      for (const [file, bytes] of Object.entries(zip)) writeFileSync(join(unpacked, file), bytes);
      const rebuilt = join(work, 'rebuilt-' + level + '.nb6');
      const r = run(work, 'build', '-q', '-f', '-l', String(level), join(unpacked, base, base + '.ls11'), '-o', rebuilt);
      assert.equal(r.status, 0, r.err);
      assert.ok(readFileSync(rebuilt).equals(readFileSync(path)));
    });
  }
});

test('two members replaced and saved at levels 0 and 9 are build --base', async () => {
  const path = makeArchive('MOD.nb6', 9, MEMBERS);
  assert.equal(run(work, 'extract', '-q', '-f', path).status, 0);
  const changed = { 2: Buffer.from('hello, modder\n'.repeat(200)), 3: MEMBERS[0] };
  const replacements = join(work, 'replacements');
  mkdirSync(replacements, { recursive: true });
  await open(path);
  for (const [index, bytes] of Object.entries(changed)) {
    const file = join(replacements, 'new' + index);
    writeFileSync(file, bytes);
    writeFileSync(join(work, 'MOD', `MOD.00${index}`), bytes);
    await selectRow(Number(index));
    await (await page.$('#replace-input')).uploadFile(file);
    await page.waitForSelector(`#changes-list tr[data-index="${index}"]`);
  }
  for (const level of [0, 9]) {
    const want = join(work, `want-${level}.nb6`);
    const r = run(work, 'build', '-q', '-f', '-l', String(level), '--base', path, join(work, 'MOD', 'MOD.ls11'), '-o', want);
    assert.equal(r.status, 0, r.err);
    await page.select('#level', String(level));
    await fresh('MOD.nb6');
    const saved = await downloaded('MOD.nb6', () => page.click('#save'));
    assert.ok(saved.equals(readFileSync(want)), `level ${level}`);
  }
});

// A folder (files under it, with their paths) or the files themselves.
for (const how of ['folder', 'files']) {
  test(`building from a ${how} is build`, async () => {
    const dir = join(work, 'folder-' + how, 'mod');
    mkdirSync(join(dir, 'sub'), { recursive: true });
    const names = MEMBERS.map((m, i) => { writeFileSync(join(dir, `NEW.00${i}`), m); return `NEW.00${i}`; });
    writeFileSync(join(dir, 'sub', 'unlisted'), 'not a member');
    writeFileSync(join(dir, 'NEW.ls11'), ['NEW.nb6', ...names].join('\r\n') + '\r\n');
    await page.select('#level', '9');
    const want = join(work, `want-${how}.nb6`);
    const r = run(work, 'build', '-q', '-f', '-l', '9', join(dir, 'NEW.ls11'), '-o', want);
    assert.equal(r.status, 0, r.err);
    await fresh('NEW.nb6');
    const built = await downloaded('NEW.nb6', async () => {
      if (how === 'folder') await (await page.$('#folder-input')).uploadFile(dir);
      else await (await page.$('#files-input')).uploadFile(join(dir, 'NEW.ls11'), ...names.map((n) => join(dir, n)));
    });
    assert.ok(built.equals(readFileSync(want)));
  });
}

// The index file read by the CLI's code: its troubles are build's lines.
test('a build whose index file does not hold gets build\'s line', async () => {
  const cases = [
    { name: 'missing', index: 'A.nb6\r\nNEW.000\r\nGONE.001\r\n' },
    { name: 'empty-line', index: 'A.nb6\r\nNEW.000\r\n\r\nNEW.000\r\n' },
    { name: 'no-members', index: 'A.nb6\r\n' },
    { name: 'line-1', index: '../A.nb6\r\nNEW.000\r\n' },
  ];
  for (const c of cases) {
    const top = join(work, 'broken-' + c.name);
    mkdirSync(join(top, 'mod'), { recursive: true });
    writeFileSync(join(top, 'mod', 'NEW.000'), 'member');
    writeFileSync(join(top, 'mod', 'NEW.ls11'), c.index);
    const want = run(top, 'build', join('mod', 'NEW.ls11'));
    assert.equal(want.status, 1, c.name);
    await (await page.$('#folder-input')).uploadFile(join(top, 'mod'));
    await page.waitForFunction(() => !document.getElementById('trouble').hidden);
    assert.equal(await troubleText(), want.err.replace(/^zorvik-cli: /, '').trim(), c.name);
    await page.evaluate(() => { document.getElementById('trouble').hidden = true; });
  }
});

test('trouble gets the CLI\'s words, then a good archive opens', async () => {
  const good = makeArchive('GOOD.nb6', 0, MEMBERS);
  const whole = readFileSync(good);
  const cut = join(work, 'cut.nb6');
  writeFileSync(cut, whole.subarray(0, whole.length - 100));
  // One member declaring 2 GiB - 1 decoded bytes from a one-byte stream.
  const bomb = Buffer.alloc(289);
  bomb.write('LS11', 0);
  for (let i = 0; i < 256; i++) bomb[16 + i] = i;
  bomb.writeUInt32BE(1, 272);
  bomb.writeUInt32BE(0x7fffffff, 276);
  bomb.writeUInt32BE(288, 280);
  writeFileSync(join(work, 'bomb.nb6'), bomb);
  const notArchive = join(work, 'notes.txt');
  writeFileSync(notArchive, 'abc');
  const cases = [
    { path: cut, want: run(work, 'test', 'cut.nb6').err.replace(/^zorvik-cli: /, '').trim() },
    { path: join(work, 'bomb.nb6'), want: 'bomb.nb6: out of memory for member 0 (2,147,483,647 bytes)' },
    { path: notArchive, want: run(work, 'list', 'notes.txt').err.replace(/^zorvik-cli: /, '').trim() },
  ];
  for (const { path, want } of cases) {
    await open(path);
    assert.equal(await troubleText(), want);
    if (path === cut) {
      // The table still shows, its cut rows marked as list marks them.
      const listed = run(work, 'list', '--json', 'cut.nb6');
      assert.equal(listed.status, 1);
      const members = JSON.parse(listed.out.toString()).members;
      assert.ok(members.some((m) => m.truncated) && members.some((m) => !m.truncated));
      assert.deepEqual(await tableRows(), members);
      const marked = await page.$$eval('#members tbody tr', (trs) => trs.map((tr) =>
        tr.querySelector('td[data-key="ratio"]').textContent.endsWith(' truncated')));
      assert.deepEqual(marked, members.map((m) => m.truncated));
    }
    await open(good);
    assert.equal(await troubleText(), '');
    assert.equal(await page.$$eval('#members tbody tr', (trs) => trs.length), MEMBERS.length);
  }
  // In Japanese, the same reasons with the same numbers.
  const [, member, end, size] = cases[0].want.match(/member (\d+)'s stream runs to byte ([\d,]+), the file ends at ([\d,]+)/);
  const japanese = [
    { path: cut, want: `cut.nb6: 途中で切れています: メンバー ${member} のストリームは ${end} バイト目まで続きますが、ファイルは ${size} バイトで終わっています` },
    { path: join(work, 'bomb.nb6'), want: 'bomb.nb6: メンバー 0 (2,147,483,647 バイト) のためのメモリが足りません' },
  ];
  await page.click('#language');
  try {
    for (const { path, want } of japanese) {
      await open(path);
      assert.equal(await troubleText(), want);
    }
  } finally {
    await page.click('#language');
  }
});

// What the Worker refuses itself, before the codec's code sees the files, in
// the page's language as the codec's lines are.
test('the Worker\'s own refusals follow the page\'s language', async () => {
  const good = makeArchive('OWN.nb6', 0, MEMBERS);
  // 3.5 GiB, a hole on the disk: more than the page's memory takes.
  const big = join(work, 'BIG.nb6');
  const fd = openSync(big, 'w');
  ftruncateSync(fd, 3.5 * 1024 ** 3);
  closeSync(fd);
  const loose = join(work, 'loose');
  mkdirSync(loose, { recursive: true });
  writeFileSync(join(loose, 'NEW.000'), 'member');
  const upload = async (id, ...paths) => (await page.$(id)).uploadFile(...paths);
  const bigSize = { en: '3,758,096,384 bytes', ja: '3,758,096,384 バイト' };
  const cases = [
    { what: 'an archive too large to open', act: () => upload('#open-input', big),
      en: `BIG.nb6: out of memory (${bigSize.en})`, ja: `BIG.nb6: メモリが足りません (${bigSize.ja})` },
    // The opening above left no archive in the Worker, and the table went.
    { what: 'a member asked of no archive', act: async () => {
      assert.equal(await page.$$eval('#members tbody tr', (trs) => trs.length), 0);
      await page.evaluate(() => ask('member', { index: 0 }).catch(trouble));
    }, en: 'internal error: no archive is open', ja: '内部エラー: アーカイブが開かれていません' },
    { what: 'a replacement too large', act: async () => { await open(good); await selectRow(1); await upload('#replace-input', big); },
      en: `BIG.nb6: out of memory (${bigSize.en})`, ja: `BIG.nb6: メモリが足りません (${bigSize.ja})` },
    { what: 'an archive too large to compare', act: async () => { await open(good); await upload('#compare-input', big); },
      en: `BIG.nb6: out of memory (${bigSize.en})`, ja: `BIG.nb6: メモリが足りません (${bigSize.ja})` },
    { what: 'files to build without an index file', act: () => upload('#files-input', join(loose, 'NEW.000')),
      en: 'no index file (.ls11) among the chosen files', ja: '選んだファイルの中にインデックスファイル (.ls11) がありません' },
    // A request the Worker does not know: the engine's own words follow.
    { what: 'an internal error', act: () => page.evaluate(() => ask('no such request').catch(trouble)),
      en: /^internal error: (.+)$/, ja: /^内部エラー: (.+)$/ },
  ];
  const details = {};
  try {
    for (const lang of ['en', 'ja']) {
      if (lang === 'ja') await page.click('#language');
      for (const c of cases) {
        await page.evaluate(() => { document.getElementById('trouble').hidden = true; });
        await c.act();
        await page.waitForFunction(() => !document.getElementById('trouble').hidden);
        const shown = await troubleText();
        if (typeof c[lang] === 'string') {
          assert.equal(shown, c[lang], `${c.what} (${lang})`);
        } else {
          const m = shown.match(c[lang]);
          assert.ok(m, `${c.what} (${lang}): ${shown}`);
          details[c.what] ??= m[1];
          assert.equal(m[1], details[c.what], `${c.what} (${lang})`);
        }
      }
    }
  } finally {
    if (await page.evaluate(() => document.documentElement.lang) === 'ja') await page.click('#language');
  }
  // The page still works after them.
  await open(good);
  assert.equal(await troubleText(), '');
  assert.equal(await page.$$eval('#members tbody tr', (trs) => trs.length), MEMBERS.length);
});

// The format's value code: k - 1 one-bits, a zero-bit, then v - (2^k - 2)
// in k bits.
function valueCode(values) {
  const bits = [];
  for (const v of values) {
    const k = Math.floor(Math.log2(v + 2));
    for (let i = 0; i < k - 1; i++) bits.push(1);
    bits.push(0);
    const suffix = v - (2 ** k - 2);
    for (let i = k - 1; i >= 0; i--) bits.push(Math.floor(suffix / 2 ** i) % 2);
  }
  const out = Buffer.alloc(Math.floor(bits.length / 8) + 1);
  bits.forEach((b, i) => { if (b) out[i >> 3] |= 0x80 >> (i & 7); });
  return out;
}

test('Cancel stops long work, and the archive stays open', async () => {
  // 24 members of 256 MiB each, a literal and one copy of distance 1: seconds
  // of decoding from 264 bytes of streams.
  const size = 256 * 1024 * 1024;
  const stream = valueCode([0, 257, size - 1 - 3]);
  const n = 24;
  const header = Buffer.alloc(276 + 12 * n);
  header.write('LS11', 0);
  for (let i = 0; i < 256; i++) header[16 + i] = i;
  for (let i = 0; i < n; i++) {
    header.writeUInt32BE(stream.length, 272 + 12 * i);
    header.writeUInt32BE(size, 276 + 12 * i);
    header.writeUInt32BE(276 + 12 * n + i * stream.length, 280 + 12 * i);
  }
  const path = join(work, 'LONG.nb6');
  writeFileSync(path, Buffer.concat([header, ...Array(n).fill(stream)]));
  assert.equal(run(work, 'test', 'LONG.nb6').status, 0);

  const input = await page.$('#open-input');
  await input.uploadFile(path);
  await page.waitForSelector('#progress-box:not([hidden])');
  await page.click('#cancel');
  await page.waitForFunction(() => document.getElementById('status').textContent === 'Cancelled.');
  assert.equal(await page.$eval('#progress-box', (box) => box.hidden), true);
  assert.equal(await page.$$eval('#members tbody tr', (trs) => trs.length), n);
  assert.equal(await troubleText(), '');
  // The new Worker holds the same archive: a member still decodes.
  await page.click('#members tbody tr[data-index="5"]');
  await page.waitForFunction(() => document.getElementById('preview-title').textContent.startsWith('Member 5:'));
  await open(makeArchive('AFTER.nb6', 0, MEMBERS));
  assert.equal(await page.$$eval('#members tbody tr', (trs) => trs.length), MEMBERS.length);
});

test('the comparison is diff --json', async () => {
  const a = makeArchive('A.nb6', 0, MEMBERS);
  makeArchive('B.nb6', 0, [MEMBERS[0], Buffer.from('other'), MEMBERS[2], MEMBERS[3], MEMBERS[4], Buffer.from('more')]);
  makeArchive('C.nb6', 9, MEMBERS.slice(0, 3));
  // A member inserted, and two members that changed places.
  makeArchive('D.nb6', 0, [MEMBERS[0], Buffer.from('new'), ...MEMBERS.slice(1)]);
  makeArchive('E.nb6', 9, [MEMBERS[3], MEMBERS[1], MEMBERS[2], MEMBERS[0], MEMBERS[4]]);
  const texts = {};
  for (const other of ['B.nb6', 'C.nb6', 'D.nb6', 'E.nb6', 'A.nb6']) {
    const r = run(work, 'diff', '--json', 'A.nb6', other);
    assert.notEqual(r.status, 2, r.err);
    await open(a);
    await (await page.$('#compare-input')).uploadFile(join(work, other));
    await page.waitForFunction((b) => { const d = document.getElementById('diff'); return !d.hidden && JSON.parse(d.dataset.json).b === b; }, {}, other);
    const shown = await page.$eval('#diff', (d) => JSON.parse(d.dataset.json));
    assert.deepEqual(shown, JSON.parse(r.out.toString()), other);
    texts[other] = await page.$$eval('#diff-list li', (lis) => lis.map((li) => li.textContent));
  }
  // The lines name the members as diff's do.
  assert.equal(texts['D.nb6'][0], 'inserted at 1: D.001, 3');
  assert.ok(texts['E.nb6'].some((line) => /^moved \d → \d: A\.00\d, /.test(line)), texts['E.nb6'].join('\n'));
  assert.deepEqual(texts['A.nb6'], ['The archives hold the same members.']);
});

// B as an index file with its member files, chosen as a folder or as the
// files themselves, as diff takes B: the same answer, or the same line.
test('the comparison with an index file is diff --json', async () => {
  const top = join(work, 'compare-index');
  const dir = join(top, 'mod');
  mkdirSync(dir, { recursive: true });
  const a = makeArchive('IA.nb6', 9, MEMBERS);
  const members = [MEMBERS[0], Buffer.from('other'), MEMBERS[2], MEMBERS[3], MEMBERS[4], Buffer.from('more')];
  const names = members.map((m, i) => { writeFileSync(join(dir, `NEW.00${i}`), m); return `NEW.00${i}`; });
  writeFileSync(join(dir, 'NEW.ls11'), ['NEW.nb6', ...names].join('\r\n') + '\r\n');
  const gone = join(top, 'gone');
  mkdirSync(gone, { recursive: true });
  writeFileSync(join(gone, names[0]), members[0]);
  writeFileSync(join(gone, 'GONE.ls11'), ['NEW.nb6', names[0], 'GONE.001'].join('\r\n') + '\r\n');
  // diff is run where the page's paths hold: A beside the chosen folder, and
  // beside the chosen files.
  for (const place of [top, dir, gone]) writeFileSync(join(place, 'IA.nb6'), readFileSync(a));
  const cases = [
    { how: 'folder', cwd: top, b: 'mod/NEW.ls11', upload: ['#compare-folder-input', dir] },
    { how: 'files', cwd: dir, b: 'NEW.ls11', upload: ['#compare-input', join(dir, 'NEW.ls11'), ...names.map((n) => join(dir, n))] },
    { how: 'files, a member missing', cwd: gone, b: 'GONE.ls11', upload: ['#compare-input', join(gone, 'GONE.ls11'), join(gone, names[0])] },
  ];
  for (const c of cases) {
    const r = run(c.cwd, 'diff', '--json', 'IA.nb6', c.b);
    await open(a);
    await page.evaluate(() => { document.getElementById('diff').hidden = true; });
    const [id, ...paths] = c.upload;
    await (await page.$(id)).uploadFile(...paths);
    if (r.status === 2) {
      await page.waitForFunction(() => !document.getElementById('trouble').hidden);
      assert.equal(await troubleText(), r.err.replace(/^zorvik-cli: /, '').trim(), c.how);
      continue;
    }
    assert.equal(r.status, 1, r.err);
    await page.waitForFunction(() => !document.getElementById('diff').hidden || !document.getElementById('trouble').hidden);
    assert.equal(await troubleText(), '', c.how);
    const shown = await page.$eval('#diff', (d) => JSON.parse(d.dataset.json));
    assert.deepEqual(shown, JSON.parse(r.out.toString()), c.how);
  }
});
