// Packs the page as one file, build-web/index.html: the style, the page's
// script and the Worker's source (fflate, the codec with its WebAssembly
// inlined, the Worker's script) in it, so that it opens from file:// as
// well as from any web server. Then the zip that carries it.
//   node web/pack.mjs BUILD_DIR
import { readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { zipSync } from 'fflate';

const here = dirname(fileURLToPath(import.meta.url));
const build = process.argv[2];
const read = (path) => readFileSync(path, 'utf8');

const workerSource = [
  read(join(here, 'node_modules/fflate/umd/index.js')),
  read(join(build, 'zorvik-codec.js')),
  read(join(here, 'src/worker.js')),
].join('\n;\n');
// Inside a <script>, "</script" would end it: written as "<\/script".
const script = ('const WORKER_SOURCE = ' + JSON.stringify(workerSource) + ';\n' + read(join(here, 'src/page.js')))
  .replace(/<\/(script)/gi, '<\\/$1');
const html = read(join(here, 'src/index.html'))
  .replace('/*STYLE*/', () => read(join(here, 'src/style.css')))
  .replace('/*SCRIPT*/', () => script);
writeFileSync(join(build, 'index.html'), html);
const mtime = new Date('2027-01-01T00:00:00Z');
writeFileSync(join(build, 'zorvik-web.zip'), zipSync({ 'zorvik-web/index.html': [Buffer.from(html), { mtime }] }, { level: 9 }));
console.log(join(build, 'index.html') + ': ' + Buffer.byteLength(html) + ' bytes');
