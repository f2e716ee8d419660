// The README's screenshots of the page, Japanese and English, a member's
// preview open: docs/web-ja.png and docs/web-en.png.
//   node web/screenshots.mjs build/bin/zorvik-cli build-web/index.html docs
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import puppeteer from 'puppeteer-core';

const [cli, pageFile, docs] = process.argv.slice(2).map((p) => resolve(p));
const work = mkdtempSync(join(tmpdir(), 'zorvik-shots-'));
const sjis = Buffer.from('91e688ea8fcd81408fe989ba92ac8169834c83838389834e835e815b82cc96bc914f82c691e48e8c816a0d0a95908fab3a2090449363904d92b70d0a939d97a63a2038350d0a926d97aa3a2037320d0a8175935689ba957a959082f096da8e7782b7814281760d0a', 'hex');
const members = [sjis, Buffer.from('MAP01 width=64 height=48\n'.repeat(40)), Buffer.alloc(3000, 7)];
for (let i = 0; i < 6; i++) members.push(Buffer.from(`event ${i}\n`.repeat(50 + 30 * i)));
const lines = ['SCENARIO.nb6'];
members.forEach((m, i) => { writeFileSync(join(work, 'm' + i), m); lines.push('m' + i); });
writeFileSync(join(work, 'index.ls11'), lines.join('\r\n') + '\r\n');
execFileSync(cli, ['build', '-q', '-l', '9', join(work, 'index.ls11'), '-o', join(work, 'SCENARIO.nb6')]);

const args = ['--headless', '--disable-gpu', '--no-first-run', '--user-data-dir=' + join(work, 'profile')];
if (process.geteuid() === 0) args.push('--no-sandbox');
const browser = await puppeteer.launch({ executablePath: execFileSync('sh', ['-c', 'command -v chromium']).toString().trim(), args });
for (const lang of ['ja', 'en']) {
  const page = await browser.newPage();
  await page.setViewport({ width: 1100, height: 620 });
  await page.goto(pathToFileURL(pageFile).href + '?lang=' + lang);
  await page.waitForSelector('body[data-ready="true"]');
  await (await page.$('#open-input')).uploadFile(join(work, 'SCENARIO.nb6'));
  await page.waitForFunction(() => document.body.dataset.opened === '1');
  await page.click('#members tbody tr[data-index="0"]');
  await page.waitForSelector('#preview-body pre');
  await page.screenshot({ path: join(docs, `web-${lang}.png`) });
  await page.close();
}
await browser.close();
rmSync(work, { recursive: true, force: true });
