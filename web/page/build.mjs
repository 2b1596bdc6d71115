// Builds the page into one folder: index.html, style.css and app.js, one classic script that
// carries the worker and the WebAssembly module inside it, so the folder works from any static
// server and from file:// alike (where a default Chromium loads no ES module and no worker
// file). Usage: node build.mjs --module mirelbok.js --out DIR
// (mirelbok.js: the module's classic script, with the WebAssembly inside).
//
// The page's sources are ES modules that import one another by relative path with named
// imports only; this joins each entry with what it imports, dependencies first, into one
// function scope. Needing no bundler keeps the build to Node alone, with no network.
import { copyFile, mkdir, readFile, writeFile } from 'node:fs/promises';
import { basename, dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';

const here = dirname(fileURLToPath(import.meta.url));
const IMPORT = /^import\s*\{[^}]*\}\s*from\s*'([^']+)';[ \t]*\n/gm;
const EXPORT = /^export\s+(?=(?:async\s+)?function\b|const\b|let\b|class\b)/gm;
const DECLARATION = /^(?:export\s+)?(?:(?:async\s+)?function\s*\*?\s*(\w+)|(?:const|let|class)\s+(\w+))/gm;

export async function bundle(entry) {
  const order = [];
  const seen = new Set();
  const visit = async (file) => {
    if (seen.has(file)) return;
    seen.add(file);
    const text = await readFile(file, 'utf8');
    for (const [, from] of text.matchAll(IMPORT)) {
      if (!from.startsWith('.')) throw new Error(`${basename(file)}: only the page's own modules can be imported (${from})`);
      await visit(resolve(dirname(file), from));
    }
    order.push({ file, text });
  };
  await visit(resolve(entry));
  // One scope for all: two modules declaring the same name would clash, so the build refuses.
  const owner = new Map();
  for (const { file, text } of order) {
    for (const m of text.matchAll(DECLARATION)) {
      const name = m[1] || m[2];
      if (owner.has(name)) throw new Error(`${basename(file)} and ${basename(owner.get(name))} both declare ${name}`);
      owner.set(name, file);
    }
  }
  const parts = order.map(({ file, text }) => {
    const body = text.replace(IMPORT, '').replace(EXPORT, '');
    if (/^\s*(import|export)\b/m.test(body)) throw new Error(`${basename(file)}: an import or export this build cannot join`);
    return `// ${basename(file)}\n${body}`;
  });
  return `(() => {\n'use strict';\n${parts.join('\n')}\n})();\n`;
}

async function main() {
  const { values } = parseArgs({ options: { module: { type: 'string' }, out: { type: 'string' } } });
  if (!values.module || !values.out) {
    console.error('usage: node build.mjs --module mirelbok.js --out DIR');
    process.exit(2);
  }
  const out = resolve(values.out);
  // The worker is a classic script: the module's own script first (it sets the global
  // Mirelbok), then the worker's code. The page starts it from a blob of this text.
  const moduleScript = await readFile(resolve(values.module), 'utf8');
  const workerSource = `${moduleScript}\n;${await bundle(join(here, 'src/worker.js'))}`;
  const app = (await bundle(join(here, 'src/app.js'))).split('[__WORKER_SOURCE__]');
  if (app.length !== 2) throw new Error('app.js must name [__WORKER_SOURCE__] exactly once');
  await mkdir(out, { recursive: true });
  await writeFile(join(out, 'app.js'), app.join(`[${JSON.stringify(workerSource)}]`));
  await copyFile(join(here, 'index.html'), join(out, 'index.html'));
  await copyFile(join(here, 'style.css'), join(out, 'style.css'));
  console.log(`The page is in ${out}/index.html`);
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) await main();
