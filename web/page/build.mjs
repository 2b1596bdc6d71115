// Builds the page into one folder: index.html, style.css and app.js, one classic script that
// carries the worker and the WebAssembly module inside it, so the folder works from any static
// server and from file:// alike. Usage: node build.mjs --module MIRELBOK_SINGLE_FILE.mjs --out DIR
import { build } from 'esbuild';
import { copyFile, mkdir, writeFile } from 'node:fs/promises';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';

const here = dirname(fileURLToPath(import.meta.url));
const { values } = parseArgs({ options: { module: { type: 'string' }, out: { type: 'string' } } });
if (!values.module || !values.out) {
  console.error('usage: node build.mjs --module MIRELBOK_SINGLE_FILE.mjs --out DIR');
  process.exit(2);
}
const out = resolve(values.out);
const common = {
  bundle: true, write: false, format: 'iife', target: 'chrome110', minify: true, legalComments: 'none',
  alias: { mirelbok: resolve(values.module) },
  // The module's Node branch is never taken in a browser; its Node built-ins stay unresolved.
  external: ['fs', 'path', 'url', 'module', 'crypto', 'node:*'],
  logLevel: 'warning',
};
const worker = await build({ ...common, entryPoints: [join(here, 'src/worker.js')] });
const app = await build({
  ...common,
  entryPoints: [join(here, 'src/app.js')],
  define: { __WORKER_SOURCE__: JSON.stringify(worker.outputFiles[0].text) },
});
await mkdir(out, { recursive: true });
await writeFile(join(out, 'app.js'), app.outputFiles[0].contents);
await copyFile(join(here, 'index.html'), join(out, 'index.html'));
await copyFile(join(here, 'style.css'), join(out, 'style.css'));
console.log(`The page is in ${out}/index.html`);
