// Indexed BMP files (1, 4 or 8 bits a pixel, uncompressed) read with their palette and indices,
// so that making them into PI files keeps every index. Other BMP files go through the browser.

export function isBmp(bytes) {
  return bytes.length >= 2 && bytes[0] === 0x42 && bytes[1] === 0x4d;
}

export function readIndexedBmp(bytes) {
  if (!isBmp(bytes) || bytes.length < 54) return null;
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const dataOffset = view.getUint32(10, true);
  const headerSize = view.getUint32(14, true);
  if (headerSize < 40) return null;
  const width = view.getInt32(18, true);
  const rawHeight = view.getInt32(22, true);
  const bits = view.getUint16(28, true);
  const compression = view.getUint32(30, true);
  if (![1, 4, 8].includes(bits) || compression !== 0 || width < 1 || rawHeight === 0) return null;
  const height = Math.abs(rawHeight);
  if (width > 65535 || height > 65535) return null;
  const used = view.getUint32(46, true) || 1 << bits;
  const colours = Math.min(used, 1 << bits);
  const tableAt = 14 + headerSize;
  const stride = Math.floor((width * bits + 31) / 32) * 4;
  if (tableAt + colours * 4 > bytes.length || dataOffset + stride * height > bytes.length) {
    throw new Error('The BMP file is cut off before the end of its pixels.');
  }
  const palette = new Uint8Array(768);
  for (let i = 0; i < colours; i++) {
    palette[i * 3] = bytes[tableAt + i * 4 + 2];
    palette[i * 3 + 1] = bytes[tableAt + i * 4 + 1];
    palette[i * 3 + 2] = bytes[tableAt + i * 4];
  }
  const pixels = new Uint8Array(width * height);
  const mask = (1 << bits) - 1, perByte = 8 / bits;
  for (let y = 0; y < height; y++) {
    const stored = rawHeight > 0 ? height - 1 - y : y; // bottom-up unless the height is negative
    const row = dataOffset + stored * stride;
    for (let x = 0; x < width; x++) {
      const byte = bytes[row + Math.floor(x / perByte)];
      const v = (byte >> (8 - bits * ((x % perByte) + 1))) & mask;
      if (v >= colours) throw new Error(`The BMP file uses colour ${v}, past the ${colours} of its table.`);
      pixels[y * width + x] = v;
    }
  }
  return { width, height, pixels, palette, colours, transparent: -1 };
}
