// Indexed PNG files: written from a picture's colour indices and palette (so that every pixel
// keeps its colour and index), and read back when a PNG is made into a PI file.
import { crc32, zlibDeflate, zlibInflate, concat } from './bytes.js';

const SIGNATURE = new Uint8Array([137, 80, 78, 71, 13, 10, 26, 10]);

function chunk(type, data) {
  const out = new Uint8Array(12 + data.length);
  const view = new DataView(out.buffer);
  view.setUint32(0, data.length);
  for (let i = 0; i < 4; i++) out[4 + i] = type.charCodeAt(i);
  out.set(data, 8);
  view.setUint32(8 + data.length, crc32(out.subarray(4, 8 + data.length)));
  return out;
}

// picture: {width, height, pixels (one index a byte, top row first), palette (768 bytes),
// colours (entries to store), transparent (-1 or an index)}. Eight bits a pixel always: the
// page favours a simple, exact file over the smallest one.
export async function writeIndexedPng({ width, height, pixels, palette, colours, transparent = -1 }) {
  const header = new Uint8Array(13);
  const view = new DataView(header.buffer);
  view.setUint32(0, width);
  view.setUint32(4, height);
  header[8] = 8; // bits a pixel
  header[9] = 3; // indexed colour
  const rows = new Uint8Array((width + 1) * height);
  for (let y = 0; y < height; y++) {
    rows[y * (width + 1)] = 0; // no filter: index rows compress well as they are
    rows.set(pixels.subarray(y * width, (y + 1) * width), y * (width + 1) + 1);
  }
  const parts = [SIGNATURE, chunk('IHDR', header), chunk('PLTE', palette.subarray(0, colours * 3))];
  if (transparent >= 0 && transparent < colours) {
    const alpha = new Uint8Array(transparent + 1).fill(255);
    alpha[transparent] = 0;
    parts.push(chunk('tRNS', alpha));
  }
  parts.push(chunk('IDAT', await zlibDeflate(rows)), chunk('IEND', new Uint8Array(0)));
  return concat(parts);
}

export function isPng(bytes) {
  return bytes.length >= 8 && SIGNATURE.every((b, i) => bytes[i] === b);
}

function paeth(a, b, c) {
  const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// An indexed, non-interlaced PNG as {width, height, pixels, palette (768), colours,
// transparent}; null for any other kind of PNG, which the caller reads through the browser
// instead. Throws an Error with a sentence for a damaged file.
export async function readIndexedPng(bytes) {
  if (!isPng(bytes)) return null;
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  let at = 8, width = 0, height = 0, depth = 0, kind = -1, interlace = 0;
  let palette = null, alpha = null;
  const data = [];
  while (at + 12 <= bytes.length) {
    const size = view.getUint32(at);
    const type = String.fromCharCode(...bytes.subarray(at + 4, at + 8));
    if (at + 12 + size > bytes.length) throw new Error(`The PNG file is cut off inside its ${type} chunk.`);
    const body = bytes.subarray(at + 8, at + 8 + size);
    if (type === 'IHDR') {
      width = view.getUint32(at + 8); height = view.getUint32(at + 12);
      depth = body[8]; kind = body[9]; interlace = body[12];
    } else if (type === 'PLTE') palette = body;
    else if (type === 'tRNS') alpha = body;
    else if (type === 'IDAT') data.push(body);
    else if (type === 'IEND') break;
    at += 12 + size;
  }
  if (kind !== 3 || interlace !== 0 || ![1, 2, 4, 8].includes(depth) || !palette) return null;
  if (width < 1 || height < 1 || width > 65535 || height > 65535) throw new Error('The PNG file gives a size no PI file can have.');
  const raw = await zlibInflate(concat(data));
  const rowBytes = Math.ceil((width * depth) / 8);
  if (raw.length < (rowBytes + 1) * height) throw new Error('The PNG file holds fewer rows than its header says.');
  const pixels = new Uint8Array(width * height);
  let previous = new Uint8Array(rowBytes), row = new Uint8Array(rowBytes);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (rowBytes + 1)];
    const src = raw.subarray(y * (rowBytes + 1) + 1, (y + 1) * (rowBytes + 1));
    for (let i = 0; i < rowBytes; i++) {
      const left = i > 0 ? row[i - 1] : 0, up = previous[i], corner = i > 0 ? previous[i - 1] : 0;
      const add = filter === 0 ? 0 : filter === 1 ? left : filter === 2 ? up
        : filter === 3 ? (left + up) >> 1 : filter === 4 ? paeth(left, up, corner) : -1;
      if (add < 0) throw new Error(`The PNG file has an unknown row filter (${filter}).`);
      row[i] = (src[i] + add) & 0xff;
    }
    const perByte = 8 / depth, mask = (1 << depth) - 1;
    for (let x = 0; x < width; x++) {
      const byte = row[Math.floor(x / perByte)];
      const shift = 8 - depth * ((x % perByte) + 1);
      pixels[y * width + x] = (byte >> shift) & mask;
    }
    [previous, row] = [row, previous];
  }
  const colours = palette.length / 3;
  const full = new Uint8Array(768);
  full.set(palette.subarray(0, Math.min(palette.length, 768)));
  // A palette entry that is fully transparent (and the only one) becomes the transparent colour.
  let transparent = -1;
  if (alpha) {
    const open = [...alpha].map((a, i) => (a === 0 ? i : -1)).filter((i) => i >= 0);
    if (open.length === 1) transparent = open[0];
  }
  return { width, height, pixels, palette: full, colours, transparent };
}
