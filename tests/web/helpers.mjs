// What the web module's tests share: where the module, the native reader and the test data
// are (ctest passes them; the defaults suit a run from the checkout), and the native library's
// reading of a file to compare the module with.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
export const moduleDir = process.env.MIRELBOK_WEB_MODULE_DIR || join(root, 'build-web/web/module');
export const nativeDecode = process.env.MIRELBOK_WEB_NATIVE_DECODE ||
  join(root, 'build/tests/web/mirelbok_web_native_decode');
export const conformanceDir = join(process.env.MIRELBOK_TESTDATA_DIR || join(root, 'tests/data'),
  'pi-conformance');

export const mirelbok = await import(pathToFileURL(join(moduleDir, 'mirelbok.mjs')).href);

/** Every conformance case: its expectations, the file's bytes and, for pictures, the indices. */
export function conformanceCases() {
  return readdirSync(conformanceDir).filter((name) => name.endsWith('.json')).sort().map((name) => {
    const expected = JSON.parse(readFileSync(join(conformanceDir, name), 'utf8'));
    return {
      name: name.slice(0, -5),
      expected,
      path: join(conformanceDir, expected.file),
      bytes: new Uint8Array(readFileSync(join(conformanceDir, expected.file))),
      raw: expected.raw ? new Uint8Array(readFileSync(join(conformanceDir, expected.raw))) : null,
    };
  });
}

export function hex(bytes) {
  return Buffer.from(bytes.buffer, bytes.byteOffset, bytes.byteLength).toString('hex');
}

/** The native library's probe and decode of the file at `path` cut to each of `cuts` bytes:
 * one record per cut, with `pixels` when the header could be read. */
export function nativeReading(path, cuts) {
  const outdir = mkdtempSync(join(tmpdir(), 'mw-'));
  try {
    const lines = execFileSync(nativeDecode, [path, outdir, ...cuts.map(String)], { encoding: 'utf8' })
      .trim().split('\n');
    return lines.map((line) => {
      const record = JSON.parse(line);
      if (record.probeStatus === 0) record.pixels = new Uint8Array(readFileSync(join(outdir, `${record.cut}.raw`)));
      return record;
    });
  } finally {
    rmSync(outdir, { recursive: true, force: true });
  }
}

/** The first row at or below which `pixels` differ from `expected` (rows of `width` bytes),
 * or -1: a failure names the row instead of dumping megabytes. */
export function firstDifferentRow(pixels, expected, width) {
  if (pixels.length !== expected.length) return -2;
  for (let i = 0; i < pixels.length; ++i) if (pixels[i] !== expected[i]) return Math.floor(i / width);
  return -1;
}

/** A small indexed picture made by code: a pattern with runs, repeats and every colour. */
export function patternPicture(width, height, planes, seed = 1) {
  const colours = 1 << planes;
  const pixels = new Uint8Array(width * height);
  let state = seed >>> 0 || 1;
  const random = () => ((state = (Math.imul(state, 1103515245) + 12345) >>> 0) >>> 16);
  for (let y = 0; y < height; ++y) {
    for (let x = 0; x < width; ++x) {
      const band = (x >> 3) + (y >> 2);
      pixels[y * width + x] = (random() % 7 === 0 ? random() : band) % colours;
    }
  }
  const palette = new Uint8Array(3 * colours);
  for (let i = 0; i < palette.length; ++i) palette[i] = (i * 37 + seed * 11) & 0xff;
  return { width, height, planes, pixels, palette };
}
