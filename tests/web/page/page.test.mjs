// The built page in Debian's headless Chromium: opening files and folders, the view's pixels
// against the expected decodes, layers against pitool compose, downloads checked by pitool,
// hostile files, the keyboard, small windows, and no network after the page has loaded.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import { copyFileSync, mkdirSync, readFileSync, readdirSync, writeFileSync, existsSync } from 'node:fs';
import { join, basename } from 'node:path';
import {
  launch, openPage, fileUrl, serve, waitForGrid, waitForDownload, expectedDecode, readBmp8,
  scratch, root, conformance, pitool, artefacts,
} from './harness.mjs';

const samples = join(root, 'samples');
const regressions = join(root, 'tests/regressions');
let browser;
let server;

before(async () => {
  assert.ok(existsSync(pitool), `pitool is not built at ${pitool}`);
  mkdirSync(artefacts, { recursive: true });
  browser = await launch();
  server = await serve();
});
after(async () => {
  await browser?.close();
  server?.stop();
});

function noProblems(log) {
  assert.deepEqual(log.problems, [], 'the page reported errors');
}

async function upload(page, selector, ...paths) {
  const input = await page.$(selector);
  await input.uploadFile(...paths);
}

// The view's canvas as RGBA bytes, read back from the page at 1x.
async function viewPixels(page) {
  const base64 = await page.evaluate(() => {
    const c = document.getElementById('view-canvas');
    const data = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let s = '';
    for (let i = 0; i < data.length; i += 0x8000) s += String.fromCharCode(...data.subarray(i, i + 0x8000));
    return { width: c.width, height: c.height, css: c.style.width, rgba: btoa(s) };
  });
  return { ...base64, rgba: Buffer.from(base64.rgba, 'base64') };
}

async function tileIndex(page, name) {
  const index = await page.$$eval('#grid .tile', (ts, n) => ts.findIndex((t) => t.querySelector('.name').textContent === n), name);
  assert.ok(index >= 0, `no tile named ${name}`);
  return index;
}

async function openTile(page, index) {
  await page.click(`#grid .tile[data-index="${index}"]`);
  await page.waitForFunction((i) => {
    const c = document.getElementById('view-canvas');
    return c.dataset.index === String(i) && c.dataset.ready;
  }, { timeout: 30000 }, index);
}

// The rows of a cut-off file that came from its data, as pitool counts them: the page, like
// pitool, shows those and colour 0 below (the conformance decode goes on with stale bytes).
function rowsFromData(path, height) {
  const dir = scratch();
  const run = spawnSync(pitool, ['convert', path, join(dir, 'out.png')], { encoding: 'utf8' });
  const match = run.stderr.match(/(\d+) of (\d+) rows were decoded/);
  return match ? Number(match[1]) : height;
}

// The first pixel where the view differs from what the picture must show, or null.
function firstDifference(shown, expected) {
  const { width, height, raw, palette, transparent, rows } = expected;
  if (shown.width !== width || shown.height !== height) return `size ${shown.width} x ${shown.height}, expected ${width} x ${height}`;
  const key = transparent === -1 ? -1 : transparent & 0xff;
  for (let i = 0; i < width * height; i++) {
    const v = Math.floor(i / width) < rows ? raw[i] : 0;
    const got = shown.rgba.subarray(i * 4, i * 4 + 4);
    const want = v === key ? [0, 0, 0, 0] : [palette[v * 3], palette[v * 3 + 1], palette[v * 3 + 2], 255];
    if (v === key ? got[3] !== 0 : want.some((w, k) => w !== got[k])) {
      return `pixel ${i % width}, ${Math.floor(i / width)} (index ${v}): got ${[...got]}, expected ${want}`;
    }
  }
  return null;
}

describe('the view at 1x shows every pixel as decoded', () => {
  const cases = [
    { name: '001_scene16_64x48', what: '16 colours' },
    { name: '002_scene256_64x48', what: '256 colours' },
    { name: '042_doubled_h6_256', what: 'rows doubled' },
    { name: '043_doubled_640x200', what: 'rows doubled, PC-98 size' },
    { name: '057_ext_transparent_3_then_9', what: 'transparent colour' },
    { name: '060_ext_unknown_types', what: 'transparent value 261, acting as 5' },
    { name: '061_mode80_16', what: 'default palette' },
    { name: '076_truncated_50000', what: 'cut off' },
    { name: '013_tiny16_2x1', what: 'smallest picture' },
    { name: '073_width4096', what: 'widest picture' },
  ];
  let page, log;
  before(async () => {
    ({ page, log } = await openPage(browser, fileUrl()));
    await upload(page, '#file-input', ...cases.map((c) => join(conformance, `${c.name}.PI`)));
    await waitForGrid(page, cases.length);
  });
  after(() => page.close());

  for (const c of cases) {
    test(`${c.name}: ${c.what}`, async () => {
      const expected = expectedDecode(c.name);
      expected.rows = rowsFromData(join(conformance, expected.file), expected.height);
      const index = await tileIndex(page, `${c.name}.PI`);
      await openTile(page, index);
      await page.click('[data-zoom="1"]');
      const shown = await viewPixels(page);
      assert.equal(shown.css, `${expected.width}px`);
      assert.equal(firstDifference(shown, expected), null);
      const status = await page.$eval('#view-status', (e) => e.textContent);
      const badge = await page.$(`#grid .tile[data-index="${index}"] .badge`);
      if (expected.complete) {
        assert.equal(status, '');
        assert.equal(badge, null);
      } else {
        assert.ok(expected.rows < expected.height);
        assert.match(status, new RegExp(`ends after row ${expected.rows} of ${expected.height}`));
        assert.notEqual(badge, null);
      }
      const swatches = await page.$$eval('#palette span', (s) => s.map((e) => e.title));
      assert.equal(swatches.length, expected.planes === 4 ? 16 : 256);
      const p = expected.palette;
      const last = swatches.length - 1;
      const hex = (i) => [0, 1, 2].map((k) => p[i * 3 + k].toString(16).padStart(2, '0')).join('').toUpperCase();
      assert.match(swatches[last], new RegExp(`^Index ${last}: #${hex(last)} \\(red ${p[last * 3]},`));
    });
  }

  test('the screenshot of the grid and of a view are kept', async () => {
    await page.click('#close-view');
    await page.screenshot({ path: join(artefacts, 'grid.png'), fullPage: true });
    await openTile(page, 3);
    await page.click('[data-zoom="2"]');
    await page.hover('#palette span:nth-child(6)');
    await page.screenshot({ path: join(artefacts, 'view.png'), fullPage: true });
    assert.match(await page.$eval('#swatch-line', (e) => e.textContent), /^Index 5: #/);
    noProblems(log);
  });
});

describe('thumbnails', () => {
  // Thumbnails fit a 160-pixel box: smaller pictures keep every pixel, bigger ones take the pixel
  // nearest each thumbnail pixel's centre; doubled pictures show at their doubled height.
  const cases = [
    { name: '001_scene16_64x48', size: [64, 48] },
    { name: '057_ext_transparent_3_then_9', size: [48, 16] },
    { name: '043_doubled_640x200', size: [160, 100] },
    { name: '071_plasma256_640x480', size: [160, 120] },
  ];
  let page, log;
  before(async () => {
    ({ page, log } = await openPage(browser, fileUrl()));
    await upload(page, '#file-input', ...cases.map((c) => join(conformance, `${c.name}.PI`)));
    await waitForGrid(page, cases.length);
  });
  after(() => page.close());
  for (const c of cases) {
    test(`${c.name}: ${c.size.join(' x ')}`, async () => {
      const expected = expectedDecode(c.name);
      const index = await tileIndex(page, `${c.name}.PI`);
      const thumb = await page.$eval(`#grid .tile[data-index="${index}"] canvas`, (canvas) => {
        const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
        return { width: canvas.width, height: canvas.height, rgba: [...data] };
      });
      assert.deepEqual([thumb.width, thumb.height], c.size);
      const [tw, th] = c.size;
      const sampled = Buffer.alloc(tw * th);
      for (let y = 0; y < th; y++) {
        for (let x = 0; x < tw; x++) {
          const sy = Math.floor(((y + 0.5) * expected.height) / th), sx = Math.floor(((x + 0.5) * expected.width) / tw);
          sampled[y * tw + x] = expected.raw[sy * expected.width + sx];
        }
      }
      assert.equal(firstDifference({ width: tw, height: th, rgba: Buffer.from(thumb.rgba) },
        { ...expected, width: tw, height: th, raw: sampled, rows: th }), null);
    });
  }
  test('no errors on the console', () => noProblems(log));
});

test('zoom buttons and keys scale the view without smoothing; the keyboard steps through the grid', async () => {
  const { page, log } = await openPage(browser, fileUrl());
  await upload(page, '#file-input', join(samples, 'doubled16.pi'), join(samples, 'scene16.pi'), join(samples, 'sprite16.pi'));
  await waitForGrid(page, 3);
  await page.focus('#grid .tile[data-index="0"]');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.getElementById('view-canvas').dataset.index === '0');
  const size = () => page.$eval('#view-canvas', (c) => [c.width, c.height, c.style.width, c.style.height, getComputedStyle(c).imageRendering]);
  for (const [key, zoom] of [['1', 1], ['2', 2], ['3', 3], ['4', 4]]) {
    await page.keyboard.press(key);
    assert.deepEqual(await size(), [320, 200, `${320 * zoom}px`, `${200 * zoom}px`, 'pixelated'], `zoom ${zoom}`);
  }
  await page.keyboard.press('f');
  const [, , fitWidth] = await size();
  assert.ok(parseInt(fitWidth, 10) > 0 && parseInt(fitWidth, 10) < 1280, `fit gives ${fitWidth}`);
  await page.keyboard.press('ArrowRight');
  await page.waitForFunction(() => document.getElementById('view-canvas').dataset.index === '1');
  assert.match(await page.$eval('#view-name', (e) => e.textContent), /^scene16\.pi \(2 of 3\)/);
  assert.match(await page.$eval('#comment', (e) => e.textContent), /[\u3040-\u30ff\u4e00-\u9fff]/, 'the comment shows in Japanese');
  await page.keyboard.press('ArrowRight');
  await page.waitForFunction(() => document.getElementById('view-canvas').dataset.index === '2');
  assert.equal(await page.$eval('#next', (b) => b.disabled), true, 'no next after the last');
  const fields = await page.$eval('#fields', (e) => e.innerText);
  assert.match(fields, /Position\s+128, 96/);
  assert.match(fields, /Transparent\s+colour 0/);
  assert.match(fields, /Tag\s+MRBK/);
  await page.keyboard.press('ArrowLeft');
  await page.waitForFunction(() => document.getElementById('view-canvas').dataset.index === '1');
  await page.click('#prev');
  await page.waitForFunction(() => document.getElementById('view-canvas').dataset.index === '0');
  assert.equal(await page.$eval('#prev', (b) => b.disabled), true, 'no previous before the first');
  // The palette by keys: focus starts at index 0, Right moves one, Down a row of 16.
  await page.focus('#palette');
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('ArrowDown');
  assert.match(await page.$eval('#swatch-line', (e) => e.textContent), /^Index 15: /, 'palette keys (16 colours: Down stops at the last)');
  await page.keyboard.press('ArrowLeft');
  assert.match(await page.$eval('#swatch-line', (e) => e.textContent), /^Index 14: /);
  assert.equal(await page.$eval('#view-canvas', (c) => c.dataset.index), '0', 'the arrows in the palette do not turn the page');
  await page.focus('#grid .tile[data-index="0"]');
  await page.keyboard.press('Escape');
  assert.equal(await page.$eval('#view', (v) => v.hidden), true);
  assert.equal(await page.evaluate(() => document.activeElement.dataset.index), '0', 'focus goes back to the tile');
  // The tabs by keys: Right from Pictures opens Layers, Left again from there goes back.
  await page.focus('#tab-pictures');
  await page.keyboard.press('ArrowRight');
  assert.deepEqual(await page.evaluate(() => [document.activeElement.id, document.getElementById('layers').hidden, document.getElementById('pictures').hidden]), ['tab-layers', false, true]);
  await page.keyboard.press('ArrowLeft');
  assert.deepEqual(await page.evaluate(() => [document.activeElement.id, document.getElementById('pictures').hidden]), ['tab-pictures', false]);
  noProblems(log);
  await page.close();
});

test('a folder opens whole, its files named by their path in it', async () => {
  const folder = scratch();
  mkdirSync(join(folder, 'disk1', 'sub'), { recursive: true });
  copyFileSync(join(samples, 'scene16.pi'), join(folder, 'disk1', 'TITLE.PI'));
  copyFileSync(join(samples, 'sprite16.pi'), join(folder, 'disk1', 'sub', 'CHAR.PI'));
  writeFileSync(join(folder, 'disk1', 'README.TXT'), 'not a picture\n');
  const { page, log } = await openPage(browser, fileUrl());
  await upload(page, '#folder-input', join(folder, 'disk1'));
  await waitForGrid(page, 3);
  const tiles = await page.$$eval('#grid .tile', (ts) => ts.map((t) => [t.querySelector('.name').textContent, t.dataset.state]));
  // In the order of their names, as people sort them (case aside).
  assert.deepEqual(tiles, [['disk1/README.TXT', 'notpi'], ['disk1/sub/CHAR.PI', 'picture'], ['disk1/TITLE.PI', 'picture']]);
  noProblems(log);
  await page.close();
});

// Files dropped on the page as the browser hands them over from the desktop.
async function dropFiles(page, paths) {
  const client = await page.createCDPSession();
  const data = { items: [], files: paths, dragOperationsMask: 1 };
  for (const type of ['dragEnter', 'dragOver', 'drop']) {
    await client.send('Input.dispatchDragEvent', { type, x: 300, y: 120, data });
  }
  await client.detach();
}

describe('files dropped on the page go where the open tab takes them', () => {
  const cases = [
    { tab: 'pictures', files: [join(samples, 'scene16.pi'), join(root, 'README.md')],
      done: () => document.querySelectorAll('#grid .tile[data-state]').length === 2,
      shows: () => [...document.querySelectorAll('#grid .tile')].map((t) => `${t.querySelector('.name').textContent} ${t.dataset.state}`),
      expected: ['README.md notpi', 'scene16.pi picture'] },
    { tab: 'layers', files: [join(samples, 'scene16.pi'), join(samples, 'sprite16.pi')],
      done: () => document.getElementById('layer-canvas').dataset.layers === '2',
      shows: () => [...document.querySelectorAll('#layer-list li')].map((li) => li.textContent.split(':')[0]),
      expected: ['scene16.pi', 'sprite16.pi'] },
    { tab: 'convert', files: [join(samples, 'scene16.pi')],
      done: () => document.querySelectorAll('#convert-list li[data-state]').length === 1,
      shows: () => [...document.querySelectorAll('#convert-list li')].map((li) => li.dataset.state),
      // A PI file is no input for making one: refused, with the reason.
      expected: ['refused'] },
  ];
  for (const c of cases) {
    test(`on the ${c.tab} tab`, async () => {
      const { page, log } = await openPage(browser, fileUrl());
      await page.click(`#tab-${c.tab}`);
      await dropFiles(page, c.files);
      await page.waitForFunction(c.done, { timeout: 20000 });
      assert.deepEqual(await page.evaluate(c.shows), c.expected);
      noProblems(log);
      await page.close();
    });
  }
});

test('Clear while a folder is still decoding: the next files count from nothing', async () => {
  const folder = scratch();
  for (let i = 0; i < 300; i++) copyFileSync(join(conformance, '072_plasma256_640x480_wild.PI'), join(folder, `plasma${String(i).padStart(3, '0')}.pi`));
  const { page, log } = await openPage(browser, fileUrl());
  await upload(page, '#folder-input', folder);
  await page.waitForFunction(() => document.querySelectorAll('#grid .tile').length === 300);
  assert.notEqual(await page.evaluate(() => document.body.dataset.pending), '0', 'the clear must come while files are decoding');
  await page.click('#clear-all');
  await upload(page, '#file-input', join(samples, 'sprite16.pi'), join(samples, 'doubled16.pi'));
  await waitForGrid(page, 2);
  // Replies still on their way for the cleared files must not land in the new grid.
  await new Promise((r) => setTimeout(r, 500));
  assert.equal(await page.$eval('#progress', (p) => p.textContent), '2 of 2 files read');
  assert.deepEqual(await page.$$eval('#grid .tile', (ts) => ts.map((t) => t.querySelector('.name').textContent)), ['doubled16.pi', 'sprite16.pi']);
  noProblems(log);
  await page.close();
});

describe('hostile and cut-off files', () => {
  // A 16-colour header of the size given, with a few bytes of data. The largest picture the
  // format allows, 4096 x 32767, is refused with a sentence rather than held; the page's limit
  // is 4096 x 4096 pixels.
  function header(width, height) {
    const bytes = [0x50, 0x69, 0x00, 0x00, 0x00, 0x00, 0x04, 0, 0, 0, 0, 0x00, 0x00,
      width >> 8, width & 0xff, height >> 8, height & 0xff];
    return Buffer.concat([Buffer.from(bytes), Buffer.alloc(48, 0x55), Buffer.alloc(64, 0xa5)]);
  }
  test('every one gets a status or a partial picture, and the module still decodes the next file', async () => {
    const folder = scratch();
    const files = [];
    for (const name of readdirSync(regressions).filter((n) => /\.(pi|bmp)$/i.test(n))) files.push(join(regressions, name));
    for (const name of readdirSync(conformance).filter((n) => n.endsWith('.json'))) {
      const meta = JSON.parse(readFileSync(join(conformance, name), 'utf8'));
      if (meta.expect !== 'picture' || !meta.complete) files.push(join(conformance, meta.file));
    }
    // Cut-off copies of a real picture at lengths inside the header and inside the data.
    const scene = readFileSync(join(samples, 'scene16.pi'));
    for (const length of [1, 2, 30, 80, 200, 1000, scene.length - 1]) {
      const path = join(folder, `scene-cut-${String(length).padStart(5, '0')}.pi`);
      writeFileSync(path, scene.subarray(0, length));
      files.push(path);
    }
    for (const [name, width, height] of [['huge.pi', 4096, 32767], ['limit.pi', 4096, 4096], ['limit-over.pi', 4096, 4097]]) {
      writeFileSync(join(folder, name), header(width, height));
      files.push(join(folder, name));
    }
    // Last, a good file: it must decode after all the others.
    copyFileSync(join(samples, 'sprite16.pi'), join(folder, 'zz-last-good.pi'));
    files.push(join(folder, 'zz-last-good.pi'));

    const { page, log } = await openPage(browser, fileUrl());
    await upload(page, '#file-input', ...files);
    await waitForGrid(page, files.length, 180000);
    const tiles = await page.$$eval('#grid .tile', (ts) => ts.map((t) => ({
      name: t.querySelector('.name').textContent, state: t.dataset.state, note: t.querySelector('.note').textContent,
      badge: !!t.querySelector('.badge'),
    })));
    const byName = Object.fromEntries(tiles.map((t) => [t.name, t]));
    assert.equal(tiles.length, files.length);
    for (const t of tiles) {
      assert.ok(['picture', 'notpi', 'refused'].includes(t.state), `${t.name}: ${t.state} (${t.note})`);
      if (t.state !== 'picture') assert.match(t.note, /\w{3,}.*\w/, `${t.name} says why`);
    }
    assert.equal(byName['huge.pi'].state, 'refused');
    assert.match(byName['huge.pi'].note, /4096 x 32767 pixels: more than the 16,777,216 pixels this page decodes/);
    assert.equal(byName['limit.pi'].state, 'picture', 'at the page\'s limit');
    assert.equal(byName['limit.pi'].badge, true);
    assert.equal(byName['limit-over.pi'].state, 'refused', 'a row past the limit');
    assert.match(byName['limit-over.pi'].note, /4096 x 4097 pixels: more than/);
    assert.equal(byName['076_truncated_50000.PI'].badge, true);
    for (const length of ['00001', '00030', '00080']) {
      assert.equal(byName[`scene-cut-${length}.pi`].state, 'refused', length);
      assert.match(byName[`scene-cut-${length}.pi`].note, /ends inside the PI header/, length);
    }
    assert.equal(byName['scene-cut-00200.pi'].badge, true, 'cut off in the data: a partial picture');
    assert.equal(byName[`scene-cut-${String(scene.length - 1).padStart(5, '0')}.pi`].badge, true);
    assert.equal(byName['081_bad_magic_PI.PI'].state, 'notpi');
    assert.equal(byName['rle8_runs_out_of_picture.bmp'].state, 'notpi');
    assert.equal(byName['zz-last-good.pi'].state, 'picture');
    // The view of the refused file says the sentence; the good one after it still decodes.
    const huge = tiles.findIndex((t) => t.name === 'huge.pi');
    await openTile(page, huge);
    assert.match(await page.$eval('#view-status', (e) => e.textContent), /^This file is not shown\. The picture is 4096 x 32767/);
    await openTile(page, tiles.length - 1);
    assert.equal(firstDifference(await viewPixels(page), {
      width: 64, height: 64, rows: 64, transparent: 0, ...sampleDecode('sprite16.pi'),
    }), null);
    noProblems(log);
    await page.close();
  });
});

// A sample's pixels and palette as pitool shows them (its BMP: the decoder's own bitmap).
function sampleDecode(name) {
  const dir = scratch();
  execFileSync(pitool, ['convert', join(samples, name), join(dir, 'out.bmp')]);
  const bmp = readBmp8(readFileSync(join(dir, 'out.bmp')));
  return { raw: bmp.pixels, palette: bmp.palette };
}

function composeWithPitool(paths) {
  const dir = scratch();
  // A cut-off picture among them makes pitool warn and exit with 3; the canvas is written.
  const run = spawnSync(pitool, ['compose', join(dir, 'ref.bmp'), ...paths], { encoding: 'utf8' });
  assert.ok(run.status === 0 || run.status === 3, run.stderr);
  return readBmp8(readFileSync(join(dir, 'ref.bmp')));
}

// Compares two canvases colour by colour (the indices may be numbered otherwise).
function sameColours(a, b, what) {
  assert.equal(a.pixels.length, b.pixels.length, what);
  for (let i = 0; i < a.pixels.length; i++) {
    const ca = a.palette.subarray(a.pixels[i] * 3, a.pixels[i] * 3 + 3);
    const cb = b.palette.subarray(b.pixels[i] * 3, b.pixels[i] * 3 + 3);
    const w = a.width || 640;
    if (!ca.equals(cb)) assert.fail(`${what}: pixel ${i % w}, ${Math.floor(i / w)} is ${[...ca]}, expected ${[...cb]}`);
  }
}

async function layerCanvas(page) {
  const base64 = await page.evaluate(() => {
    const c = document.getElementById('layer-canvas');
    const data = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let s = '';
    for (let i = 0; i < data.length; i += 0x8000) s += String.fromCharCode(...data.subarray(i, i + 0x8000));
    return btoa(s);
  });
  const rgba = Buffer.from(base64, 'base64');
  // As a canvas of its own colours, one a pixel, to compare with sameColours.
  const pixels = new Uint32Array(640 * 480);
  const palette = Buffer.alloc(640 * 480 * 3);
  for (let i = 0; i < 640 * 480; i++) { pixels[i] = i; rgba.copy(palette, i * 3, i * 4, i * 4 + 3); }
  return { pixels, palette };
}

describe('layers as the viewer lays them', () => {
  const pictures = [join(samples, 'scene16.pi'), join(conformance, '056_ext_two_positions.PI'), join(samples, 'sprite16.pi')];
  let page, log;
  before(async () => {
    ({ page, log } = await openPage(browser, fileUrl()));
    await page.click('#tab-layers');
    for (const path of pictures) {
      await upload(page, '#layer-input', path);
      await page.waitForFunction((n) => document.getElementById('layer-canvas').dataset.layers === String(n), {}, pictures.indexOf(path) + 1);
    }
  });
  after(() => page.close());

  test('three pictures, 16 and 256 colours, a transparent one at its position, as pitool compose lays them', async () => {
    sameColours(await layerCanvas(page), composeWithPitool(pictures), 'layers');
    await page.screenshot({ path: join(artefacts, 'layers.png'), fullPage: true });
  });

  test('saved as PNG and as PI, both read back by pitool as the same canvas', async () => {
    const reference = composeWithPitool(pictures);
    await page.click('#layers-pi');
    const pi = await waitForDownload(log.downloads, 'layers.pi');
    const dir = scratch();
    execFileSync(pitool, ['convert', pi, join(dir, 'pi.bmp')]);
    sameColours(readBmp8(readFileSync(join(dir, 'pi.bmp'))), reference, 'the saved PI');
    await page.click('#layers-png');
    const png = await waitForDownload(log.downloads, 'layers.png');
    execFileSync(pitool, ['encode', png, join(dir, 'png.pi')]);
    execFileSync(pitool, ['convert', join(dir, 'png.pi'), join(dir, 'png.bmp')]);
    sameColours(readBmp8(readFileSync(join(dir, 'png.bmp'))), reference, 'the saved PNG');
  });

  test('reordered and removed layers give the canvas of the new order', async () => {
    // Up on the bottom layer: the scene now lies over the 256-colour picture.
    await page.click('#layer-list li:nth-child(1) button:nth-of-type(2)');
    sameColours(await layerCanvas(page), composeWithPitool([pictures[1], pictures[0], pictures[2]]), 'after moving up');
    await page.click('#layer-list li:nth-child(3) button:nth-of-type(3)');
    sameColours(await layerCanvas(page), composeWithPitool([pictures[1], pictures[0]]), 'after removing');
    noProblems(log);
  });

  test('pictures past the canvas edges, above and left of it, keyed', async () => {
    await page.click('#layers-clear');
    // The scene shows through below the cut-off picture's last row; a sprite stored at x -16
    // loses its left columns; a transparent value of 261 leaves colour 5 open.
    const left = join(scratch(), 'left.pi');
    execFileSync(pitool, ['encode', join(samples, 'sprite16.pi'), left, '--position', '-16,10']);
    const edgy = [join(samples, 'scene16.pi'), join(conformance, '076_truncated_50000.PI'), join(samples, 'gradient256.pi'),
      join(conformance, '058_ext_transparent_ffff_then_5.PI'), join(regressions, 'off_canvas_keyed.pi'), left,
      join(conformance, '060_ext_unknown_types.PI')];
    for (const [i, path] of edgy.entries()) {
      await upload(page, '#layer-input', path);
      await page.waitForFunction((n) => document.getElementById('layer-canvas').dataset.layers === String(n), {}, i + 1);
    }
    sameColours(await layerCanvas(page), composeWithPitool(edgy), 'edges');
    noProblems(log);
  });
});

describe('downloads', () => {
  test('one picture as PNG, read back by pitool with every pixel', async () => {
    const { page, log } = await openPage(browser, fileUrl());
    await upload(page, '#file-input', join(samples, 'sprite16.pi'));
    await waitForGrid(page, 1);
    await openTile(page, 0);
    await page.click('#view-png');
    const png = await waitForDownload(log.downloads, 'sprite16.png');
    const dir = scratch();
    execFileSync(pitool, ['encode', png, join(dir, 'back.pi')]);
    const info = execFileSync(pitool, ['info', join(dir, 'back.pi')], { encoding: 'utf8' });
    assert.match(info, /64 x 64/);
    assert.match(info, /transparent[^\n]*\b0\b/i, 'the transparent colour comes back');
    execFileSync(pitool, ['convert', join(dir, 'back.pi'), join(dir, 'back.bmp')]);
    const back = readBmp8(readFileSync(join(dir, 'back.bmp')));
    const original = sampleDecode('sprite16.pi');
    assert.deepEqual(back.pixels, original.raw, 'every index kept');
    assert.deepEqual(back.palette.subarray(0, 48), original.palette.subarray(0, 48));
    noProblems(log);
    await page.close();
  });

  test('all pictures as one ZIP of PNG files, not-PI files left out', async () => {
    const { page, log } = await openPage(browser, fileUrl());
    await upload(page, '#file-input', join(samples, 'scene16.pi'), join(samples, 'doubled16.pi'), join(root, 'README.md'));
    await waitForGrid(page, 3);
    await page.click('#download-all');
    const zip = await waitForDownload(log.downloads, 'pictures.zip');
    const dir = scratch();
    // Python's zipfile checks every entry's CRC.
    execFileSync('python3', ['-c', 'import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); assert z.testzip() is None; z.extractall(sys.argv[2])', zip, dir]);
    assert.deepEqual(readdirSync(dir).sort(), ['doubled16.png', 'scene16.png']);
    for (const name of ['doubled16', 'scene16']) {
      execFileSync(pitool, ['encode', join(dir, `${name}.png`), join(dir, `${name}.pi`)]);
      execFileSync(pitool, ['convert', join(dir, `${name}.pi`), join(dir, `${name}.bmp`)]);
      const back = readBmp8(readFileSync(join(dir, `${name}.bmp`)));
      const original = sampleDecode(`${name}.pi`);
      // The doubled picture comes back at its shown size: every row written twice.
      assert.deepEqual(back.pixels, original.raw, `${name}: every pixel kept`);
    }
    noProblems(log);
    await page.close();
  });
});

describe('making PI files from PNG, GIF and BMP', () => {
  const run = (...args) => execFileSync(args[0], args.slice(1));
  // A true-colour copy of a sample, made by pitool and ImageMagick (with its alpha channel when
  // the sample has a transparent colour).
  const trueColourOf = (dir, sample, alpha = false) => {
    const out = join(dir, `${sample}.rgb.png`);
    run(pitool, 'convert', join(samples, sample), join(dir, 'indexed.png'));
    // +repage: pitool's PNG carries the picture's position (oFFs), which ImageMagick would turn
    // into a GIF frame at that place on a larger screen; the cases here are of the picture alone.
    run('convert', join(dir, 'indexed.png'), '+repage', `${alpha ? 'PNG32' : 'PNG24'}:${out}`);
    return out;
  };
  const trueColour = (dir) => trueColourOf(dir, 'doubled16.pi');
  const made = (name, command) => (dir) => (run(...command(dir, join(dir, name))), join(dir, name));
  const cases = [
    { what: 'indexed PNG', colours: 16, indices: true, make: made('in16.png', (dir, out) => [pitool, 'convert', join(samples, 'scene16.pi'), out]) },
    { what: 'indexed PNG with a transparent colour', colours: 16, indices: true, make: made('star.png', (dir, out) => [pitool, 'convert', join(samples, 'sprite16.pi'), out]) },
    { what: 'indexed BMP', colours: 256, indices: true, make: made('in256.bmp', (dir, out) => [pitool, 'convert', join(samples, 'gradient256.pi'), out]) },
    { what: 'true-colour PNG of few colours', colours: 16, indices: false, make: trueColour },
    { what: 'GIF', colours: 16, indices: true, make: made('anim.gif', (dir, out) => ['convert', trueColour(dir), out]) },
    { what: 'GIF, interlaced', colours: 256, indices: true, make: made('lace.gif', (dir, out) => ['convert', trueColourOf(dir, 'gradient256.pi'), '-interlace', 'GIF', out]) },
    { what: 'GIF with a transparent colour', colours: 16, indices: true, make: made('star-keyed.gif', (dir, out) => ['convert', trueColourOf(dir, 'sprite16.pi', true), out]) },
  ];
  // pitool's view of a PI file's transparent colour.
  const transparentOf = (pi) => execFileSync(pitool, ['info', pi], { encoding: 'utf8' }).match(/^transparent:.*$/m)[0];
  test('each becomes a PI file of the same colours, pixel for pixel; indexed ones keep their indices', async () => {
    const { page, log } = await openPage(browser, fileUrl());
    await page.click('#tab-convert');
    for (const [i, c] of cases.entries()) {
      const dir = scratch();
      const source = c.make(dir);
      await upload(page, '#convert-input', source);
      await page.waitForFunction((n) => document.querySelectorAll('#convert-list li[data-state]').length >= n, {}, i + 1);
      const item = await page.$eval('#convert-list li:last-child', (li) => [li.dataset.state, li.textContent]);
      assert.equal(item[0], 'done', `${c.what}: ${item[1]}`);
      assert.match(item[1], new RegExp(`${c.colours} colours`), c.what);
      const piName = `${basename(source).replace(/\.[^.]*$/, '')}.pi`;
      assert.ok(!existsSync(join(log.downloads, piName)), `${c.what}: each case makes a file of its own name`);
      await page.click('#convert-list li:last-child a');
      const pi = await waitForDownload(log.downloads, piName);
      execFileSync(pitool, ['convert', pi, join(dir, 'made.bmp')]);
      // What the source shows, as pitool reads it through its own encoder.
      execFileSync(pitool, ['encode', source, join(dir, 'ref.pi')]);
      execFileSync(pitool, ['convert', join(dir, 'ref.pi'), join(dir, 'ref.bmp')]);
      const mine = readBmp8(readFileSync(join(dir, 'made.bmp')));
      const ref = readBmp8(readFileSync(join(dir, 'ref.bmp')));
      sameColours(mine, ref, c.what);
      if (c.indices) {
        assert.ok(mine.pixels.equals(ref.pixels), `${c.what}: the indices`);
        assert.ok(mine.palette.subarray(0, c.colours * 3).equals(ref.palette.subarray(0, c.colours * 3)), `${c.what}: the palette`);
      }
      assert.equal(transparentOf(pi), transparentOf(join(dir, 'ref.pi')), c.what);
    }
    await page.screenshot({ path: join(artefacts, 'make-pi.png'), fullPage: true });
    noProblems(log);
    await page.close();
  });

  // True-colour pictures against the choice of colours: a picture of N distinct colours made
  // as a PPM (colour i is i mod 256, 128 for each 256 past it, 53 i mod 256) and turned into a
  // PNG by ImageMagick, and a plasma of some 4,000 colours.
  const distinct = (dir, n) => {
    const ppm = join(dir, `c${n}.ppm`);
    const body = Buffer.alloc(n * 2 * 3);
    for (let i = 0; i < n * 2; i++) body.set([(i % n) % 256, Math.floor((i % n) / 256) * 128, ((i % n) * 53) % 256], i * 3);
    writeFileSync(ppm, Buffer.concat([Buffer.from(`P6 ${n} 2 255\n`), body]));
    run('convert', ppm, `PNG24:${dir}/c${n}.png`);
    return join(dir, `c${n}.png`);
  };
  const plasma = (dir) => (run('convert', '-seed', '1', '-size', '96x64', 'plasma:', `PNG24:${dir}/plasma.png`), join(dir, 'plasma.png'));
  const reductions = [
    { what: '256 colours, up to 256: exact', make: (d) => distinct(d, 256), choice: '256', colours: 256, reduced: false, meanError: 0 },
    { what: '257 colours, up to 256: reduced', make: (d) => distinct(d, 257), choice: '256', colours: 256, reduced: true, meanError: 1 },
    { what: '16 colours, up to 16: exact', make: (d) => distinct(d, 16), choice: '16', colours: 16, reduced: false, meanError: 0 },
    { what: '17 colours, up to 16: reduced', make: (d) => distinct(d, 17), choice: '16', colours: 16, reduced: true, meanError: 4 },
    // libimagequant without dithering (pitool encode --no-dither) gives 4.65 and 12.35 here.
    { what: 'a plasma, up to 256', make: plasma, choice: '256', colours: 256, reduced: true, meanError: 5 },
    { what: 'a plasma, up to 16', make: plasma, choice: '16', colours: 16, reduced: true, meanError: 13 },
    { what: 'a plasma, exact colours only', make: plasma, choice: 'exact', refused: /more than 256 colours, and the choice is to keep exact colours/ },
  ];
  // The narrowest picture a PI file holds is 2 pixels wide: one column less is the library's
  // refusal, with its sentence.
  for (const [width, state] of [[1, 'refused'], [2, 'done']]) {
    test(`a picture ${width} pixel${width > 1 ? 's' : ''} wide: ${state}`, async () => {
      const { page, log } = await openPage(browser, fileUrl());
      await page.click('#tab-convert');
      const dir = scratch();
      run('convert', '-size', `${width}x3`, 'xc:red', `PNG24:${dir}/narrow.png`);
      await upload(page, '#convert-input', join(dir, 'narrow.png'));
      await page.waitForSelector('#convert-list li[data-state]');
      const [got, text] = await page.$eval('#convert-list li', (li) => [li.dataset.state, li.textContent]);
      assert.equal(got, state, text);
      if (state === 'refused') assert.match(text, /^narrow\.png: the picture is 1 x 3; a PI file holds 2 to 4096 pixels per row/);
      noProblems(log);
      await page.close();
    });
  }
  for (const c of reductions) {
    test(`true colour: ${c.what}`, async () => {
      const { page, log } = await openPage(browser, fileUrl());
      await page.click('#tab-convert');
      await page.select('#convert-colours', c.choice);
      const dir = scratch();
      const source = c.make(dir);
      await upload(page, '#convert-input', source);
      await page.waitForSelector('#convert-list li[data-state]');
      const [state, text] = await page.$eval('#convert-list li', (li) => [li.dataset.state, li.textContent]);
      if (c.refused) {
        assert.equal(state, 'refused');
        assert.match(text, c.refused);
        await page.close();
        return;
      }
      assert.equal(state, 'done', text);
      assert.match(text, new RegExp(`${c.colours} colours${c.reduced ? ' \\(reduced from true colour\\)' : ','}`));
      await page.click('#convert-list li a');
      const pi = await waitForDownload(log.downloads, basename(source).replace(/png$/, 'pi'));
      execFileSync(pitool, ['convert', pi, join(dir, 'made.bmp')]);
      const made = readBmp8(readFileSync(join(dir, 'made.bmp')));
      const rgb = execFileSync('convert', [source, 'rgb:-']);
      assert.equal(made.pixels.length * 3, rgb.length);
      let error = 0;
      const used = new Set();
      for (let i = 0; i < made.pixels.length; i++) {
        used.add(made.pixels[i]);
        for (let k = 0; k < 3; k++) error += Math.abs(made.palette[made.pixels[i] * 3 + k] - rgb[i * 3 + k]);
      }
      const mean = error / rgb.length;
      assert.ok(used.size <= c.colours, `${used.size} colours used`);
      assert.ok(Math.max(...used) < c.colours, 'every index within the file\'s colours');
      assert.ok(mean <= c.meanError, `mean error ${mean.toFixed(2)} a channel, at most ${c.meanError} expected`);
      if (c.reduced) assert.ok(mean > 0, 'more colours than room: some pixels must change');
      noProblems(log);
      await page.close();
    });
  }
});

describe('small windows and zoom', () => {
  for (const { what, width, height, scale } of [
    { what: 'a phone-sized window', width: 360, height: 740, scale: 1 },
    { what: '200% zoom of a 1280 wide window', width: 640, height: 450, scale: 2 },
    { what: 'a desktop window', width: 1280, height: 900, scale: 1 },
  ]) {
    test(`${what}: nothing wider than the window`, async () => {
      const { page, log } = await openPage(browser, fileUrl(), { width, height });
      await page.setViewport({ width, height, deviceScaleFactor: scale });
      await upload(page, '#file-input', join(samples, 'scene16.pi'), join(samples, 'gradient256.pi'));
      await waitForGrid(page, 2);
      await openTile(page, 0);
      await page.keyboard.press('f');
      // Fit fills the stage's width, or its height where the window is the tighter bound.
      const [shownWidth, shownHeight, room, tall] = await page.evaluate(() => {
        const c = document.getElementById('view-canvas');
        return [c.getBoundingClientRect().width, c.getBoundingClientRect().height, document.getElementById('stage').clientWidth, window.innerHeight * 0.8];
      });
      assert.ok(shownWidth <= room, `fit: ${shownWidth} px in a stage of ${room}`);
      assert.ok(shownWidth >= room - 4 || shownHeight >= tall - 6, `fit: ${shownWidth} x ${shownHeight} px leaves room in a stage of ${room} x ${tall}`);
      for (const tab of ['pictures', 'layers', 'convert']) {
        await page.click(`#tab-${tab}`);
        const [scrollWidth, innerWidth] = await page.evaluate(() => [document.documentElement.scrollWidth, window.innerWidth]);
        assert.ok(scrollWidth <= innerWidth, `${tab}: the page is ${scrollWidth} px wide in a ${innerWidth} px window`);
      }
      await page.click('#tab-pictures');
      await page.screenshot({ path: join(artefacts, `narrow-${width}.png`), fullPage: true });
      noProblems(log);
      await page.close();
    });
  }
});

describe('nothing is fetched after the page has loaded', () => {
  for (const where of ['http', 'file']) {
    test(`served over ${where}`, async () => {
      const { page, log } = await openPage(browser, where === 'http' ? server.url : fileUrl());
      await upload(page, '#file-input', join(samples, 'scene16.pi'), join(samples, 'sprite16.pi'));
      await waitForGrid(page, 2);
      await openTile(page, 1);
      await page.click('#view-png');
      await waitForDownload(log.downloads, 'sprite16.png');
      await page.click('#tab-layers');
      await upload(page, '#layer-input', join(samples, 'sprite16.pi'));
      await page.waitForFunction(() => document.getElementById('layer-canvas').dataset.layers === '1');
      const before = log.requests.filter((r) => !r.afterLoad).map((r) => new URL(r.url).protocol);
      assert.ok(before.includes(where === 'http' ? 'http:' : 'file:'), 'the page itself was loaded');
      const outside = log.requests.filter((r) => r.afterLoad && !/^(blob|data):/.test(r.url));
      assert.deepEqual(outside.map((r) => r.url), []);
      noProblems(log);
      await page.close();
    });
  }
});

test('scripts/run-web builds the page, serves it on 127.0.0.1 and prints the address', async () => {
  const child = spawn(join(root, 'scripts/run-web'), ['0'], { stdio: ['ignore', 'pipe', 'pipe'] });
  try {
    const url = await new Promise((resolvePromise, reject) => {
      let text = '';
      const timer = setTimeout(() => reject(new Error(`no address after 120 s: ${text}`)), 120000);
      child.stdout.on('data', (chunk) => {
        text += chunk;
        const match = text.match(/http:\/\/127\.0\.0\.1:(\d+)\//);
        if (match) { clearTimeout(timer); resolvePromise(match[0]); }
      });
      child.stderr.on('data', (chunk) => { text += chunk; });
      child.once('exit', (code) => reject(new Error(`scripts/run-web ended with ${code}: ${text}`)));
    });
    const index = await fetch(url);
    assert.equal(index.status, 200);
    assert.match(await index.text(), /<script src="app\.js" defer><\/script>/);
    const app = await fetch(new URL('app.js', url));
    assert.equal(app.headers.get('content-type'), 'text/javascript');
    assert.match(await app.text(), /createMirelbokCore/, 'the module travels inside the script');
    assert.equal((await fetch(new URL('no-such-file', url))).status, 404);
  } finally {
    child.kill();
  }
});
