// The page's main thread: opening files and folders, the grid, the picture view, the layers and
// making PI files. Decoding happens in workers; this side only draws what they send back.
import { writeIndexedPng } from './png.js';
import { makeZip } from './zip.js';
import { compose, CANVAS_WIDTH, CANVAS_HEIGHT } from './compose.js';
import { toRgba } from './picture.js';

const $ = (id) => document.getElementById(id);
const THUMB_BOX = 160;
// A worker that has not answered in this long is taken to hang: it is replaced and the file
// named as one the page gave up on, so that one file never holds up the rest.
const REPLY_TIMEOUT_MS = 20000;

// ---- workers -----------------------------------------------------------------------------
// The worker's code travels inside this script and starts from a blob, so the page also works
// when opened straight from the disk (file://), where a separate worker file cannot be loaded.
// The page's build puts the worker's text in place of the name below.
const workerUrl = URL.createObjectURL(new Blob([__WORKER_SOURCE__], { type: 'text/javascript' }));

// Workers start when there is work and stop when there has been none for a while, so that an
// idle page holds no decoder's memory; each has its own module instance.
const IDLE_MS = 10000;

class Pool {
  constructor(size) {
    this.size = size;
    this.queue = [];
    this.nextId = 1;
    this.slots = [];
    this.idleTimer = 0;
  }
  spawn() {
    const slot = { worker: new Worker(workerUrl), job: null, timer: 0 };
    slot.worker.onmessage = (event) => this.finish(slot, event.data);
    slot.worker.onerror = (event) => {
      event.preventDefault();
      this.replace(slot, { kind: 'failed', sentence: `The decoder stopped: ${event.message || 'worker error'}` });
    };
    return slot;
  }
  request(message, transfer = []) {
    return new Promise((resolve) => {
      this.queue.push({ message: { ...message, id: this.nextId++ }, transfer, resolve });
      this.pump();
    });
  }
  pump() {
    clearTimeout(this.idleTimer);
    while (this.slots.length < this.size && this.queue.length > this.slots.filter((s) => !s.job).length) {
      this.slots.push(this.spawn());
    }
    if (this.queue.length === 0 && this.slots.every((s) => !s.job)) {
      this.idleTimer = setTimeout(() => this.stopIdle(), IDLE_MS);
    }
    for (const slot of this.slots) {
      if (slot.job || this.queue.length === 0) continue;
      const job = this.queue.shift();
      slot.job = job;
      slot.timer = setTimeout(() => this.replace(slot, {
        kind: 'failed', sentence: `The decoder took longer than ${REPLY_TIMEOUT_MS / 1000} seconds and was stopped.`,
      }), REPLY_TIMEOUT_MS);
      slot.worker.postMessage(job.message, job.transfer);
    }
  }
  finish(slot, reply) {
    if (!slot.job || reply.id !== slot.job.message.id) return;
    if (reply.fatal) { this.replace(slot, reply); return; }
    clearTimeout(slot.timer);
    const { resolve } = slot.job;
    slot.job = null;
    resolve(reply);
    this.pump();
  }
  // A worker whose module trapped or hung is thrown away with its memory; a fresh one takes
  // the next file.
  replace(slot, reply) {
    clearTimeout(slot.timer);
    const job = slot.job;
    slot.worker.terminate();
    const at = this.slots.indexOf(slot);
    if (at >= 0) this.slots.splice(at, 1);
    if (job) job.resolve(reply);
    this.pump();
  }
  stopIdle() {
    if (this.queue.length || this.slots.some((s) => s.job)) return;
    for (const slot of this.slots) slot.worker.terminate();
    this.slots = [];
  }
}

const pool = new Pool(Math.max(1, Math.min(4, (navigator.hardwareConcurrency || 2) - 1)));
// The bytes are handed over to the worker (transferred, not copied): callers pass a buffer of
// their own that they do not use again.
const decodeBytes = (op, bytes, extra = {}) => pool.request({ op, bytes, ...extra }, [bytes]);

// ---- small helpers -------------------------------------------------------------------------
function saveBytes(name, bytes, type) {
  const url = URL.createObjectURL(new Blob([bytes], { type }));
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}
const baseName = (name) => name.replace(/^.*\//, '').replace(/\.[^.]*$/, '') || name;
const hex2 = (v) => v.toString(16).padStart(2, '0').toUpperCase();
function formatSize(bytes) {
  if (bytes < 1024) return `${bytes} bytes`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / 1024 / 1024).toFixed(1)} MB`;
}
function setStatus(element, text, level = '') {
  element.textContent = text;
  element.className = `status ${level}`;
}
function cutOffSentence(entry) {
  return `The data ends after row ${entry.rows} of ${entry.info.height}: the rows below are colour 0.`;
}
function drawRgba(canvas, width, height, rgba) {
  canvas.width = width;
  canvas.height = height;
  canvas.getContext('2d').putImageData(new ImageData(rgba, width, height), 0, 0);
}

// ---- the grid ------------------------------------------------------------------------------
const entries = [];
// Clear starts a new generation: replies for files of an earlier one are dropped.
let generation = 0;
const stats = { started: 0, done: 0, total: 0, lastThumbAt: 0 };
// bench/page reads the times from here.
window.mirelbokPage = { stats };

function makeTile(entry, index) {
  const tile = document.createElement('li');
  tile.className = 'tile';
  tile.tabIndex = 0;
  tile.setAttribute('role', 'button');
  tile.dataset.index = index;
  tile.innerHTML = '<div class="thumb"></div><p class="name"></p><p class="size"></p><p class="note"></p>';
  tile.querySelector('.name').textContent = entry.name;
  tile.querySelector('.size').textContent = formatSize(entry.size);
  tile.querySelector('.thumb').textContent = '…';
  tile.addEventListener('click', () => openView(index));
  tile.addEventListener('keydown', (event) => {
    if (event.key === 'Enter' || event.key === ' ') { event.preventDefault(); openView(index); }
  });
  return tile;
}

function showThumb(entry, reply) {
  const tile = entry.tile;
  const thumb = tile.querySelector('.thumb');
  const note = tile.querySelector('.note');
  tile.dataset.state = entry.state;
  thumb.textContent = '';
  if (entry.state === 'picture') {
    const canvas = document.createElement('canvas');
    drawRgba(canvas, reply.thumb.width, reply.thumb.height, reply.thumb.rgba);
    canvas.classList.add('checker');
    // Small pictures are shown larger, without smoothing, up to the tile's box.
    const grow = Math.max(1, Math.floor(Math.min(THUMB_BOX / reply.thumb.width, 136 / reply.thumb.height)));
    canvas.style.width = `${reply.thumb.width * grow}px`;
    canvas.setAttribute('role', 'img');
    canvas.setAttribute('aria-label', `${entry.name}, ${entry.info.width} x ${entry.info.height}`);
    thumb.append(canvas);
    note.textContent = `${entry.info.width} × ${entry.info.height}, ${entry.info.colours} colours`;
    if (!entry.complete) {
      const badge = document.createElement('span');
      badge.className = 'badge';
      badge.textContent = '⚠ cut off';
      badge.title = cutOffSentence(entry);
      tile.append(badge);
    }
  } else {
    tile.classList.add(entry.state === 'notpi' ? 'notpi' : 'refused');
    thumb.textContent = entry.state === 'notpi' ? 'Not PI' : 'Not shown';
    note.textContent = entry.sentence;
  }
}

function updateProgress() {
  const counts = { notpi: 0, refused: 0, failed: 0, cut: 0 };
  for (const e of entries) {
    if (e.state === 'notpi') counts.notpi++;
    else if (e.state === 'refused' || e.state === 'failed') counts.refused++;
    else if (e.state === 'picture' && !e.complete) counts.cut++;
  }
  const parts = [`${stats.done} of ${stats.total} files read`];
  if (counts.cut) parts.push(`${counts.cut} cut off`);
  if (counts.notpi) parts.push(`${counts.notpi} not PI`);
  if (counts.refused) parts.push(`${counts.refused} not shown`);
  $('progress').textContent = parts.join(', ');
  document.body.dataset.pending = String(stats.total - stats.done);
  $('download-all').disabled = !entries.some((e) => e.state === 'picture');
  $('clear-all').disabled = entries.length === 0;
}

async function readEntry(entry) {
  // The file's bytes are read again whenever they are needed rather than kept: a folder of
  // hundreds of pictures then costs the page only its thumbnails.
  const reply = await decodeBytes('thumb', await entry.file.arrayBuffer(), { box: THUMB_BOX });
  if (entry.generation !== generation) return;
  entry.state = reply.kind;
  entry.info = reply.info;
  entry.complete = reply.complete;
  entry.rows = reply.rows;
  entry.sentence = reply.sentence || '';
  showThumb(entry, reply);
  stats.done++;
  stats.lastThumbAt = performance.now();
  updateProgress();
}

function addFiles(files) {
  const list = [...files].filter((f) => f && f.size !== undefined);
  list.sort((a, b) => (a.webkitRelativePath || a.name).localeCompare(b.webkitRelativePath || b.name));
  if (list.length === 0) return;
  if (stats.done === stats.total) stats.started = performance.now();
  stats.total += list.length;
  const grid = $('grid');
  const fragment = document.createDocumentFragment();
  const added = [];
  for (const file of list) {
    const entry = { name: file.webkitRelativePath || file.name, size: file.size, file, state: 'pending', generation };
    entry.tile = makeTile(entry, entries.length);
    entries.push(entry);
    fragment.append(entry.tile);
    added.push(entry);
  }
  grid.append(fragment);
  updateProgress();
  // Files are handed to the pool as they are read; the pool keeps every worker busy.
  for (const entry of added) readEntry(entry);
}

function clearAll() {
  generation++;
  entries.length = 0;
  Object.assign(stats, { started: 0, done: 0, total: 0, lastThumbAt: 0 });
  $('grid').textContent = '';
  closeView();
  updateProgress();
}

async function downloadAll() {
  const pictures = entries.filter((e) => e.state === 'picture');
  const button = $('download-all');
  button.disabled = true;
  const files = [];
  const used = new Set();
  for (const [i, entry] of pictures.entries()) {
    $('progress').textContent = `Writing PNG ${i + 1} of ${pictures.length}…`;
    const reply = await decodeBytes('png', await entry.file.arrayBuffer());
    if (reply.kind !== 'picture') continue;
    let name = `${entry.name.replace(/\.[^./]*$/, '')}.png`;
    for (let n = 2; used.has(name); n++) name = `${entry.name.replace(/\.[^./]*$/, '')}-${n}.png`;
    used.add(name);
    files.push({ name, bytes: reply.png });
  }
  if (files.length === 1) saveBytes(files[0].name.replace(/^.*\//, ''), files[0].bytes, 'image/png');
  else if (files.length > 1) saveBytes('pictures.zip', makeZip(files), 'application/zip');
  updateProgress();
  $('progress').textContent += `; saved ${files.length} PNG file${files.length === 1 ? '' : 's'}`;
  button.disabled = false;
}

// ---- the picture view ----------------------------------------------------------------------
const view = { index: -1, zoom: 1, picture: null, current: 0 };

function field(list, name, value) {
  const dt = document.createElement('dt');
  dt.textContent = name;
  const dd = document.createElement('dd');
  dd.textContent = value;
  list.append(dt, dd);
}

function showFields(entry) {
  const list = $('fields');
  list.textContent = '';
  field(list, 'File size', `${entry.size.toLocaleString('en')} bytes`);
  const info = entry.info;
  if (!info) return;
  field(list, 'Size shown', `${info.width} × ${info.height}`);
  field(list, 'Rows stored', info.storedHeight);
  field(list, 'Colours', `${info.colours}${info.defaultPalette ? ' (default palette, none stored)' : ''}`);
  field(list, 'Aspect pair', `${info.aspect ? `${info.aspect[0]}:${info.aspect[1]}` : '?'}${info.doubled ? ' (rows doubled)' : ''}`);
  field(list, 'Position', `${info.x}, ${info.y}`);
  field(list, 'Transparent', info.transparent === -1 ? 'none' : `colour ${info.transparent}`);
  const tag = typeof info.tag === 'string' ? info.tag
    : info.tag ? [...info.tag].map((b) => (b >= 32 && b < 127 ? String.fromCharCode(b) : `\\x${hex2(b)}`)).join('') : '';
  field(list, 'Tag', tag || '(none)');
  field(list, 'Header', `${info.headerSize} bytes`);
  if (entry.rows !== undefined) field(list, 'Rows decoded', `${entry.rows} of ${info.height}`);
}

function showPalette(palette, colours) {
  const box = $('palette');
  box.textContent = '';
  if (!palette) return;
  for (let i = 0; i < colours; i++) {
    const swatch = document.createElement('span');
    const [r, g, b] = [palette[i * 3], palette[i * 3 + 1], palette[i * 3 + 2]];
    swatch.style.background = `rgb(${r},${g},${b})`;
    swatch.dataset.index = i;
    swatch.id = `swatch-${i}`;
    swatch.title = swatchText(i, r, g, b);
    swatch.setAttribute('role', 'option');
    swatch.addEventListener('mouseenter', () => pickSwatch(i));
    box.append(swatch);
  }
  view.current = 0;
}
function swatchText(i, r, g, b) {
  return `Index ${i}: #${hex2(r)}${hex2(g)}${hex2(b)} (red ${r}, green ${g}, blue ${b})`;
}
function pickSwatch(i) {
  const box = $('palette');
  const swatches = box.children;
  if (!swatches.length) return;
  view.current = Math.max(0, Math.min(swatches.length - 1, i));
  for (const s of swatches) s.classList.remove('current');
  const s = swatches[view.current];
  s.classList.add('current');
  box.setAttribute('aria-activedescendant', s.id);
  $('swatch-line').textContent = s.title;
}

function applyZoom() {
  const canvas = $('view-canvas');
  const picture = view.picture;
  for (const b of document.querySelectorAll('[data-zoom]')) {
    b.setAttribute('aria-pressed', String(b.dataset.zoom === String(view.zoom)));
  }
  if (!picture) return;
  let scale = view.zoom;
  if (scale === 'fit') {
    // The stage takes the room the layout leaves it (beside the details, or above them on a
    // narrow window); the picture fills it without scroll bars.
    const stage = $('stage');
    const room = Math.max(32, stage.clientWidth - 2);
    scale = Math.min(room / picture.width, Math.max(32, window.innerHeight * 0.8 - 4) / picture.height);
  }
  canvas.style.width = `${Math.max(1, Math.round(picture.width * scale))}px`;
  canvas.style.height = `${Math.max(1, Math.round(picture.height * scale))}px`;
}

async function openView(index) {
  if (index < 0 || index >= entries.length) return;
  const entry = entries[index];
  view.index = index;
  $('view').hidden = false;
  $('view-name').textContent = `${entry.name} (${index + 1} of ${entries.length})`;
  $('prev').disabled = index === 0;
  $('next').disabled = index === entries.length - 1;
  const canvas = $('view-canvas');
  view.picture = null;
  const reply = await decodeBytes('decode', await entry.file.arrayBuffer());
  if (view.index !== index) return; // another picture was chosen meanwhile
  entry.info = reply.info || entry.info;
  if (reply.kind === 'picture') {
    entry.complete = reply.complete;
    entry.rows = reply.rows;
    const { width, height } = reply.info;
    drawRgba(canvas, width, height, toRgba(reply.pixels, reply.palette, reply.info.transparent));
    view.picture = { width, height, pixels: reply.pixels, palette: reply.palette, info: reply.info, rows: reply.rows, name: entry.name };
    setStatus($('view-status'), reply.complete ? '' : `Cut off. ${cutOffSentence(entry)}`, reply.complete ? '' : 'warn');
    $('comment').textContent = reply.info.comment || '';
    showPalette(reply.palette, reply.info.colours);
  } else {
    canvas.width = 1; canvas.height = 1;
    canvas.style.width = canvas.style.height = '0';
    const what = reply.kind === 'notpi' ? 'Not a PI file.' : 'This file is not shown.';
    setStatus($('view-status'), `${what} ${reply.sentence}`, 'bad');
    $('comment').textContent = '';
    showPalette(null, 0);
  }
  $('view-png').disabled = $('view-layer').disabled = !view.picture;
  canvas.dataset.index = String(index);
  canvas.dataset.ready = view.picture ? 'picture' : reply.kind;
  showFields(entry);
  applyZoom();
  $('view').scrollIntoView({ block: 'start' });
}

function closeView() {
  $('view').hidden = true;
  const tile = entries[view.index] && entries[view.index].tile;
  view.index = -1;
  view.picture = null;
  if (tile) tile.focus();
}

async function viewPng() {
  const p = view.picture;
  if (!p) return;
  const png = await writeIndexedPng({ ...p, colours: p.info.colours, transparent: p.info.transparent });
  saveBytes(`${baseName(p.name)}.png`, png, 'image/png');
}

// ---- layers --------------------------------------------------------------------------------
const layers = [];

function renderLayers() {
  const canvas = compose(layers);
  const rgba = toRgba(canvas.pixels, canvas.palette, -1);
  drawRgba($('layer-canvas'), CANVAS_WIDTH, CANVAS_HEIGHT, rgba);
  layersState.canvas = canvas;
  const list = $('layer-list');
  list.textContent = '';
  layers.forEach((layer, i) => {
    const item = document.createElement('li');
    const label = document.createElement('span');
    label.textContent = `${layer.name}: ${layer.width} × ${layer.height} at ${layer.x}, ${layer.y}, ` +
      `${layer.colours} colours, ${layer.transparent === -1 ? 'no transparent colour' : `colour ${layer.transparent} open`}` +
      `${layer.rows < layer.height ? `, cut off after row ${layer.rows}` : ''} `;
    item.append(label);
    for (const [text, action, enabled] of [
      ['Down', () => moveLayer(i, -1), i > 0], ['Up', () => moveLayer(i, 1), i < layers.length - 1],
      ['Remove', () => { layers.splice(i, 1); renderLayers(); }, true]]) {
      const b = document.createElement('button');
      b.textContent = text;
      b.disabled = !enabled;
      b.setAttribute('aria-label', `${text}: ${layer.name}`);
      b.addEventListener('click', action);
      item.append(b);
    }
    list.append(item);
  });
  for (const id of ['layers-png', 'layers-pi', 'layers-clear']) $(id).disabled = layers.length === 0;
  $('layer-canvas').dataset.layers = String(layers.length);
}
const layersState = { canvas: null };
function moveLayer(i, by) {
  const j = i + by;
  if (j < 0 || j >= layers.length) return;
  [layers[i], layers[j]] = [layers[j], layers[i]];
  renderLayers();
}

async function addLayerFiles(files) {
  for (const file of files) {
    const bytes = await file.arrayBuffer();
    const reply = await decodeBytes('decode', bytes);
    if (reply.kind !== 'picture') {
      setStatus($('layer-status'), `${file.name}: ${reply.sentence}`, 'bad');
      continue;
    }
    addLayer(file.name, reply);
  }
}
function addLayer(name, reply) {
  const info = reply.info;
  layers.push({
    name, width: info.width, height: info.height, pixels: reply.pixels, palette: reply.palette,
    rows: reply.rows, colours: info.colours, x: info.x, y: info.y, transparent: info.transparent,
  });
  setStatus($('layer-status'), `${name} laid over the canvas.`);
  renderLayers();
}

async function saveLayersPng() {
  const c = layersState.canvas;
  const png = await writeIndexedPng({ width: CANVAS_WIDTH, height: CANVAS_HEIGHT, pixels: c.pixels, palette: c.palette, colours: 256 });
  saveBytes('layers.png', png, 'image/png');
}
async function saveLayersPi() {
  const c = layersState.canvas;
  const reply = await pool.request({
    op: 'encode',
    picture: { width: CANVAS_WIDTH, height: CANVAS_HEIGHT, planes: 8, pixels: c.pixels, palette: c.palette },
    options: {},
  });
  if (reply.kind !== 'pi') { setStatus($('layer-status'), reply.sentence, 'bad'); return; }
  saveBytes('layers.pi', reply.file, 'application/octet-stream');
  setStatus($('layer-status'), `Saved layers.pi (${reply.file.length.toLocaleString('en')} bytes).`);
}

// ---- making PI files -----------------------------------------------------------------------
async function makePi(file) {
  const item = document.createElement('li');
  item.textContent = `${file.name}: working…`;
  $('convert-list').append(item);
  try {
    // Reading, reducing and encoding all happen in a worker: a photograph's reduction takes
    // a good part of a second.
    const reply = await pool.request({ op: 'make-pi', file, choice: $('convert-colours').value });
    if (reply.kind !== 'pi') throw new Error(reply.sentence);
    const name = `${baseName(file.name)}.pi`;
    item.textContent = `${file.name}: ${reply.width} × ${reply.height}, ${reply.colours} colours` +
      `${reply.reduced ? ' (reduced from true colour)' : ''}, ${reply.file.length.toLocaleString('en')} bytes. `;
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([reply.file], { type: 'application/octet-stream' }));
    link.download = name;
    link.textContent = `Download ${name}`;
    item.append(link);
    item.dataset.state = 'done';
  } catch (error) {
    item.textContent = `${file.name}: ${error.message}`;
    item.className = 'bad';
    item.dataset.state = 'refused';
  }
}

// ---- opening files -------------------------------------------------------------------------
// The dropped files as File objects. Folders can only be read through the entries API; plain
// files are taken as the drop gives them. Everything is taken from the event before the first
// await: the browser empties the drop's data once its handler returns.
function filesFromDrop(dataTransfer) {
  const plain = [...dataTransfer.files];
  const roots = [...dataTransfer.items].map((item) => item.webkitGetAsEntry && item.webkitGetAsEntry()).filter(Boolean);
  if (!roots.some((root) => root.isDirectory)) return Promise.resolve(plain);
  const out = [];
  const walk = async (entry) => {
    if (entry.isFile) {
      const file = await new Promise((resolve, reject) => entry.file(resolve, reject));
      const path = entry.fullPath.replace(/^\//, '');
      out.push(path !== file.name ? Object.defineProperty(file, 'webkitRelativePath', { value: path }) : file);
    } else if (entry.isDirectory) {
      const reader = entry.createReader();
      for (;;) {
        const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
        if (batch.length === 0) break;
        for (const e of batch) await walk(e);
      }
    }
  };
  return (async () => {
    for (const root of roots) await walk(root);
    return out;
  })();
}

function selectTab(name) {
  for (const tab of document.querySelectorAll('[role=tab]')) {
    const on = tab.getAttribute('aria-controls') === name;
    tab.setAttribute('aria-selected', String(on));
    tab.tabIndex = on ? 0 : -1;
    $(tab.getAttribute('aria-controls')).hidden = !on;
  }
}
const currentTab = () => document.querySelector('[role=tab][aria-selected=true]').getAttribute('aria-controls');

function wire() {
  $('file-input').addEventListener('change', (e) => { addFiles(e.target.files); e.target.value = ''; });
  $('folder-input').addEventListener('change', (e) => { addFiles(e.target.files); e.target.value = ''; });
  $('layer-input').addEventListener('change', async (e) => { await addLayerFiles([...e.target.files]); e.target.value = ''; });
  $('convert-input').addEventListener('change', async (e) => {
    for (const f of [...e.target.files]) await makePi(f);
    e.target.value = '';
  });
  $('download-all').addEventListener('click', downloadAll);
  $('clear-all').addEventListener('click', clearAll);
  $('prev').addEventListener('click', () => openView(view.index - 1));
  $('next').addEventListener('click', () => openView(view.index + 1));
  $('close-view').addEventListener('click', closeView);
  $('view-png').addEventListener('click', viewPng);
  $('view-layer').addEventListener('click', () => {
    const p = view.picture;
    if (p) addLayer(p.name, { info: p.info, pixels: p.pixels, palette: p.palette, rows: p.rows });
  });
  for (const b of document.querySelectorAll('[data-zoom]')) {
    b.addEventListener('click', () => { view.zoom = b.dataset.zoom === 'fit' ? 'fit' : Number(b.dataset.zoom); applyZoom(); });
  }
  $('layers-png').addEventListener('click', saveLayersPng);
  $('layers-pi').addEventListener('click', saveLayersPi);
  $('layers-clear').addEventListener('click', () => { layers.length = 0; setStatus($('layer-status'), ''); renderLayers(); });
  const palette = $('palette');
  palette.addEventListener('keydown', (e) => {
    const step = { ArrowLeft: -1, ArrowRight: 1, ArrowUp: -16, ArrowDown: 16 }[e.key];
    if (step === undefined) return;
    e.preventDefault();
    e.stopPropagation();
    pickSwatch(view.current + step);
  });
  palette.addEventListener('focus', () => pickSwatch(view.current));

  const tabs = [...document.querySelectorAll('[role=tab]')];
  tabs.forEach((tab, i) => {
    tab.addEventListener('click', () => selectTab(tab.getAttribute('aria-controls')));
    tab.addEventListener('keydown', (e) => {
      const by = { ArrowRight: 1, ArrowLeft: -1 }[e.key];
      if (!by) return;
      const next = tabs[(i + by + tabs.length) % tabs.length];
      selectTab(next.getAttribute('aria-controls'));
      next.focus();
    });
  });

  document.addEventListener('keydown', (e) => {
    if ($('view').hidden || currentTab() !== 'pictures' || e.altKey || e.ctrlKey || e.metaKey) return;
    if (e.target.closest && e.target.closest('[role=tab]')) return;
    const zoom = { 1: 1, 2: 2, 3: 3, 4: 4, f: 'fit', F: 'fit' }[e.key];
    if (zoom !== undefined) { view.zoom = zoom; applyZoom(); return; }
    if (e.key === 'ArrowRight' || e.key === 'PageDown') { e.preventDefault(); openView(view.index + 1); }
    if (e.key === 'ArrowLeft' || e.key === 'PageUp') { e.preventDefault(); openView(view.index - 1); }
    if (e.key === 'Escape') closeView();
  });
  window.addEventListener('resize', () => { if (view.zoom === 'fit') applyZoom(); });

  const drop = $('drop');
  document.addEventListener('dragover', (e) => { e.preventDefault(); drop.classList.add('over'); });
  document.addEventListener('dragleave', (e) => { if (!e.relatedTarget) drop.classList.remove('over'); });
  document.addEventListener('drop', async (e) => {
    e.preventDefault();
    drop.classList.remove('over');
    let files;
    try {
      files = await filesFromDrop(e.dataTransfer);
    } catch (error) {
      $('progress').textContent = `The dropped folder could not be read: ${error.message}`;
      return;
    }
    if (currentTab() === 'layers') await addLayerFiles(files);
    else if (currentTab() === 'convert') for (const f of files) await makePi(f);
    else addFiles(files);
  });
  renderLayers();
  applyZoom();
  document.body.dataset.ready = 'true';
}

wire();
