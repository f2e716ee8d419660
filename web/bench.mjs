// The page's speed beside zorvik-cli's on the same archives: the time from
// choosing an archive to its table, every member checked in the page
// against `zorvik-cli test -T 1`, decoding every member as the page does
// on opening, and the first load from file://. Interleaved, best of ROUNDS.
//   node web/bench.mjs build/bin/zorvik-cli build-web/index.html ARCHIVE...
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import puppeteer from 'puppeteer-core';

const [cli, pageFile, ...archives] = process.argv.slice(2).map((p) => resolve(p));
const rounds = Number(process.env.ROUNDS || 3);
const work = mkdtempSync(join(tmpdir(), 'zorvik-bench-'));
const args = ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
  '--user-data-dir=' + join(work, 'profile'), ...(process.env.CHROMIUM_FLAGS ? process.env.CHROMIUM_FLAGS.split(' ') : [])];
if (process.geteuid() === 0) args.push('--no-sandbox');
const browser = await puppeteer.launch({ executablePath: execFileSync('sh', ['-c', 'command -v chromium']).toString().trim(), args });

const best = (xs) => Math.min(...xs);
const loads = [];
for (const archive of archives) {
  const size = statSync(archive).size;
  const native = [], reading = [], checked = [], table = [], decoded = [];
  const timed = (...a) => {
    const t0 = process.hrtime.bigint();
    execFileSync(cli, a);
    return Number(process.hrtime.bigint() - t0) / 1e9;
  };
  for (let r = 0; r < rounds; r++) {
    // zorvik-cli list starts, reads the header and entry table and checks
    // nothing: what test takes beyond it is its check, with its reading of
    // the streams (from the page cache), which the page has done before
    // its check.
    // Three of each a round: a whole command is short, and on a shared
    // machine its best of five moves more than the page's.
    for (let k = 0; k < 3; k++) {
      reading.push(timed('list', archive));
      native.push(timed('test', '-q', '-T', '1', archive));
    }

    const page = await browser.newPage();
    await page.goto(pathToFileURL(pageFile).href + '?lang=en');
    await page.waitForFunction(() => document.body.dataset.codecMs);
    loads.push(await page.evaluate(() => Number(document.body.dataset.codecMs)));
    await (await page.$('#open-input')).uploadFile(archive);
    await page.waitForFunction(() => document.body.dataset.opened === '1', { timeout: 600000 });
    const info = await page.evaluate(() => ({ ...document.body.dataset }));
    table.push(Number(info.tableMs) / 1000);
    decoded.push(Number(info.decodeSeconds));
    const n = await page.$$eval('#members tbody tr', (trs) => trs.length);
    checked.push(await page.evaluate((count) => new Promise((done) => {
      // The page's own Worker, asked to check every member in one call.
      window.__benchCheck(count).then(done);
    }), n));
    await page.close();
  }
  const mb = size / 1e6;
  const nativeCheck = best(native) - best(reading);
  console.log(`${archive}: ${mb.toFixed(1)} MB; table ${best(table).toFixed(3)} s; ` +
    `check in the page ${best(checked).toFixed(3)} s, zorvik-cli test -T 1 ${best(native).toFixed(3)} s ` +
    `list ${best(reading).toFixed(3)} s (page ${(nativeCheck / best(checked)).toFixed(2)} of native); ` +
    `decode + kinds on opening ${best(decoded).toFixed(3)} s`);
}
console.log(`first load from file:// to a running codec: ${best(loads).toFixed(0)} ms (best of ${loads.length})`);
await browser.close();
rmSync(work, { recursive: true, force: true });
