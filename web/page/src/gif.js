// GIF files read with their palette and indices (the first picture of the file), so that making
// them into PI files keeps every index, as for indexed PNG and BMP files.

export function isGif(bytes) {
  return bytes.length >= 6 && String.fromCharCode(...bytes.subarray(0, 6)).match(/^GIF8[79]a$/) !== null;
}

// The LZW codes of one picture's data sub-blocks, turned into `count` indices. Each table entry
// is a string: its last index (suffix), the entry it extends (prefix), its length and its
// first index.
function unpackLzw(data, minimumSize, count) {
  const out = new Uint8Array(count);
  const clear = 1 << minimumSize, end = clear + 1;
  const prefix = new Int16Array(4096), suffix = new Uint8Array(4096);
  const length = new Uint16Array(4096), first = new Uint8Array(4096);
  for (let i = 0; i < clear; i++) { prefix[i] = -1; suffix[i] = i; length[i] = 1; first[i] = i; }
  let size = minimumSize + 1, next = clear + 2, previous = -1, written = 0;
  let bits = 0, held = 0, at = 0;
  while (written < count) {
    while (held < size) {
      if (at >= data.length) return out; // the data ends early: the rest stays index 0
      bits |= data[at++] << held;
      held += 8;
    }
    const code = bits & ((1 << size) - 1);
    bits >>>= size;
    held -= size;
    if (code === clear) { size = minimumSize + 1; next = clear + 2; previous = -1; continue; }
    if (code === end) break;
    let entry = code, extra = -1;
    if (code >= next || code >= clear && previous < 0) {
      // The one code a stream may use before it is in the table: the previous string followed
      // by its own first index.
      if (code !== next || previous < 0) throw new Error('The GIF file holds a damaged picture (an LZW code out of order).');
      entry = previous;
      extra = first[previous];
    }
    for (let p = entry, k = length[entry] - 1; p >= 0; p = prefix[p], k--) {
      if (written + k < count) out[written + k] = suffix[p];
    }
    written += length[entry];
    if (extra >= 0) {
      if (written < count) out[written] = extra;
      written++;
    }
    if (previous >= 0 && next < 4096) {
      prefix[next] = previous;
      suffix[next] = extra >= 0 ? extra : first[code];
      length[next] = length[previous] + 1;
      first[next] = first[previous];
      next++;
      if (next === 1 << size && size < 12) size++;
    }
    previous = code;
  }
  return out;
}

export function readGif(bytes) {
  if (!isGif(bytes) || bytes.length < 13) return null;
  const u16 = (at) => bytes[at] | (bytes[at + 1] << 8);
  const width = u16(6), height = u16(8), flags = bytes[10];
  let at = 13;
  const palette = new Uint8Array(768);
  let colours = 0;
  if (flags & 0x80) {
    colours = 2 << (flags & 7);
    palette.set(bytes.subarray(at, at + colours * 3));
    at += colours * 3;
  }
  let transparent = -1;
  const cut = () => new Error('The GIF file is cut off before its first picture ends.');
  while (at < bytes.length) {
    const kind = bytes[at++];
    if (kind === 0x21) {
      const label = bytes[at++];
      if (label === 0xf9 && bytes[at] >= 4 && bytes[at + 1] & 1) transparent = bytes[at + 4];
      while (at < bytes.length && bytes[at] !== 0) at += bytes[at] + 1;
      at++;
    } else if (kind === 0x2c) {
      if (at + 9 > bytes.length) throw cut();
      const left = u16(at), top = u16(at + 2), w = u16(at + 4), h = u16(at + 6), f = bytes[at + 8];
      at += 9;
      if (f & 0x80) {
        colours = 2 << (f & 7);
        palette.fill(0);
        palette.set(bytes.subarray(at, at + colours * 3));
        at += colours * 3;
      }
      if (colours === 0) throw new Error('The GIF file has no colour table.');
      const minimumSize = bytes[at++];
      if (minimumSize < 2 || minimumSize > 8) throw new Error('The GIF file holds a damaged picture (its LZW code size).');
      const chunks = [];
      while (at < bytes.length && bytes[at] !== 0) {
        chunks.push(bytes.subarray(at + 1, at + 1 + bytes[at]));
        at += bytes[at] + 1;
      }
      const data = new Uint8Array(chunks.reduce((n, c) => n + c.length, 0));
      chunks.reduce((o, c) => (data.set(c, o), o + c.length), 0);
      const frame = unpackLzw(data, minimumSize, w * h);
      // The first picture on the logical screen; the rest of the screen is the transparent
      // colour when there is one, else the background colour.
      const pixels = new Uint8Array(width * height).fill(transparent >= 0 ? transparent : bytes[11] < colours ? bytes[11] : 0);
      const rows = [];
      if (f & 0x40) {
        for (const [start, step] of [[0, 8], [4, 8], [2, 4], [1, 2]]) for (let y = start; y < h; y += step) rows.push(y);
      } else {
        for (let y = 0; y < h; y++) rows.push(y);
      }
      rows.forEach((y, i) => {
        if (top + y >= height) return;
        const row = frame.subarray(i * w, Math.min((i + 1) * w, i * w + width - left));
        if (left < width) pixels.set(row, (top + y) * width + left);
      });
      return { width, height, pixels, palette, colours, transparent };
    } else if (kind === 0x3b) {
      break;
    } else {
      throw new Error('The GIF file holds a block of an unknown kind.');
    }
  }
  throw cut();
}
