// The module's two forms load on their own wherever they are put: the ES module with its .wasm
// beside it, and the classic script alone, under CommonJS and as a worker's global script.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, test } from 'node:test';
import { pathToFileURL } from 'node:url';
import vm from 'node:vm';

import { conformanceCases, firstDifferentRow, hex, moduleDir } from './helpers.mjs';

const c = conformanceCases().find((k) => k.name.startsWith('064_'));
const scratch = mkdtempSync(join(tmpdir(), 'mw-'));
after(() => rmSync(scratch, { recursive: true, force: true }));

function sameAsExpected(picture) {
  assert.equal(picture.width, c.expected.width);
  assert.equal(hex(picture.palette.subarray(0, 3 << c.expected.planes)), c.expected.palette);
  assert.equal(firstDifferentRow(picture.pixels, c.raw, c.expected.width), -1);
}

test('the ES module finds its .wasm beside it in another folder', () => {
  copyFileSync(join(moduleDir, 'mirelbok.mjs'), join(scratch, 'mirelbok.mjs'));
  copyFileSync(join(moduleDir, 'mirelbok.wasm'), join(scratch, 'mirelbok.wasm'));
  // A process of its own, started elsewhere, so that nothing of this one's module is reused.
  const script = `import { decode } from ${JSON.stringify(pathToFileURL(join(scratch, 'mirelbok.mjs')).href)};
    import { readFileSync } from 'node:fs';
    const p = decode(readFileSync(${JSON.stringify(c.path)}));
    console.log(JSON.stringify({ width: p.width, pixels: Buffer.from(p.pixels).toString('hex') }));`;
  const out = JSON.parse(execFileSync(process.execPath, ['--input-type=module', '-e', script], { cwd: tmpdir(), encoding: 'utf8' }));
  assert.equal(out.width, c.expected.width);
  assert.equal(out.pixels, hex(c.raw));
});

test('the classic script needs no second file, under CommonJS', async () => {
  const alone = join(scratch, 'alone');
  execFileSync('mkdir', ['-p', alone]);
  copyFileSync(join(moduleDir, 'mirelbok.js'), join(alone, 'mirelbok.js'));
  const Mirelbok = createRequire(import.meta.url)(join(alone, 'mirelbok.js'));
  assert.equal(typeof Mirelbok.decode, 'undefined', 'the calls come with ready');
  assert.equal(await Mirelbok.ready, Mirelbok);
  sameAsExpected(Mirelbok.decode(c.bytes));
  assert.throws(() => Mirelbok.probe(new Uint8Array(4)), Mirelbok.MirelbokError);
});

test('the classic script as a worker loads it: a global, no CommonJS, no Node', async () => {
  // What a classic worker offers a script: self, importScripts, location, and the web's own
  // objects; no process, require or module.
  const context = {
    WebAssembly, TextDecoder, TextEncoder, atob, console, setTimeout, clearTimeout, Promise,
    importScripts() {}, location: { href: 'file:///nowhere/worker.js' },
  };
  context.self = context;
  vm.createContext(context);
  vm.runInContext(readFileSync(join(moduleDir, 'mirelbok.js'), 'utf8'), context, { filename: 'mirelbok.js' });
  const Mirelbok = context.Mirelbok;
  assert.ok(Mirelbok, 'the script defines the global Mirelbok');
  await Mirelbok.ready;
  sameAsExpected(Mirelbok.decode(c.bytes));
  const info = Mirelbok.probe(c.bytes);
  assert.equal(typeof info.comment, 'string');
});
