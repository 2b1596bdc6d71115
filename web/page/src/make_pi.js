// Pictures made ready for the encoder from PNG, GIF and BMP files: indexed ones read by the
// page's own readers with their indices, the others through the browser. Runs in the worker.
import { readIndexedPng } from './png.js';
import { readIndexedBmp } from './bmp.js';
import { readGif } from './gif.js';
import { reduceColours } from './reduce.js';

// Pictures that are not indexed are read through the browser. Those with no more colours than
// the choice ('256', '16' or 'exact', which means 256) keep exactly their colours (fully
// transparent pixels become one more colour, the transparent one); the others are reduced, or
// refused when the choice is exact colours only.
async function trueColourPicture(file, choice) {
  let bitmap;
  try {
    // The file's own colours, as stored: no gamma or colour-profile correction on the way.
    bitmap = await createImageBitmap(file, { colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
  } catch {
    throw new Error('not a PNG, GIF or BMP picture that this browser can read.');
  }
  const { width, height } = bitmap;
  const canvas = new OffscreenCanvas(width, height);
  const context = canvas.getContext('2d');
  context.drawImage(bitmap, 0, 0);
  const rgba = context.getImageData(0, 0, width, height).data;
  const most = choice === 'exact' ? 256 : Number(choice);
  const index = new Map();
  const palette = new Uint8Array(768);
  const pixels = new Uint8Array(width * height);
  let transparent = -1;
  for (let i = 0; i < width * height; i++) {
    const o = i * 4;
    const key = rgba[o + 3] === 0 ? -1 : (rgba[o] << 16) | (rgba[o + 1] << 8) | rgba[o + 2];
    let v = index.get(key);
    if (v === undefined) {
      v = index.size;
      if (v >= most) {
        if (choice === 'exact') {
          throw new Error('the picture has more than 256 colours, and the choice is to keep exact colours. Choose 256 or 16 colours to have it reduced.');
        }
        return { ...reduceColours(rgba, width, height, most), reduced: true };
      }
      index.set(key, v);
      if (key === -1) transparent = v;
      else palette.set([rgba[o], rgba[o + 1], rgba[o + 2]], v * 3);
    }
    pixels[i] = v;
  }
  return { width, height, pixels, palette, colours: index.size, transparent };
}

export async function pictureFromFile(file, choice) {
  const bytes = new Uint8Array(await file.arrayBuffer());
  return (await readIndexedPng(bytes)) || readIndexedBmp(bytes) || readGif(bytes) || trueColourPicture(file, choice);
}
