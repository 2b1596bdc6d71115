// The page's decoding worker: PI files decoded, thumbnailed, written as PNG and encoded off the
// main thread, through the WebAssembly module. One request at a time; each reply names its id.
import { ready, probe, decode, encode, describeError } from './module.js';
import { thumbnail } from './picture.js';
import { writeIndexedPng } from './png.js';
import { pictureFromFile } from './make_pi.js';

// The page decodes pictures of at most 4096 x 4096 pixels: the view's canvas of a bigger one
// (up to 4096 x 32767, half a gigabyte as RGBA) would not fit the memory a tab may take.
export const PAGE_MAX_PIXELS = 4096 * 4096;

// The header's fields without the pixels, which travel on their own (transferred, not copied).
function plainInfo(info) {
  const { pixels, ...fields } = info;
  return fields;
}

function decodeWithinLimit(bytes) {
  const info = probe(bytes);
  if (info.width * info.height > PAGE_MAX_PIXELS) {
    const error = new Error(
      `The picture is ${info.width} x ${info.height} pixels: more than the ` +
      `${PAGE_MAX_PIXELS.toLocaleString('en')} pixels this page decodes. pitool convert reads it.`);
    error.pageLimit = true;
    error.info = plainInfo(info);
    throw error;
  }
  const picture = decode(bytes, { format: 'index8' });
  return { info: plainInfo({ ...info, ...picture }), picture };
}

async function handle(request) {
  const { op } = request;
  if (op === 'thumb' || op === 'decode' || op === 'png') {
    const { info, picture } = decodeWithinLimit(new Uint8Array(request.bytes));
    const result = { kind: 'picture', info, complete: picture.complete, rows: picture.rows };
    if (op === 'thumb') {
      result.thumb = thumbnail({ ...picture, transparent: info.transparent }, request.box);
      return [result, [result.thumb.rgba.buffer]];
    }
    if (op === 'png') {
      result.png = await writeIndexedPng({
        width: picture.width, height: picture.height, pixels: picture.pixels,
        palette: picture.palette, colours: info.colours, transparent: info.transparent,
      });
      return [result, [result.png.buffer]];
    }
    result.pixels = new Uint8Array(picture.pixels);
    result.palette = new Uint8Array(picture.palette);
    return [result, [result.pixels.buffer, result.palette.buffer]];
  }
  if (op === 'make-pi') {
    let picture;
    try {
      picture = await pictureFromFile(request.file, request.choice);
    } catch (error) {
      // The readers' and the reduction's refusals are sentences for the page, not traps.
      return [{ kind: 'refused', sentence: error.message }, []];
    }
    let highest = 0;
    for (const v of picture.pixels) if (v > highest) highest = v;
    const planes = highest < 16 && picture.colours <= 16 ? 4 : 8;
    const palette = picture.palette.slice(0, 3 << planes);
    const file = new Uint8Array(encode(
      { width: picture.width, height: picture.height, planes, pixels: picture.pixels, palette },
      { transparent: picture.transparent }));
    const reply = { kind: 'pi', file, width: picture.width, height: picture.height, colours: 1 << planes, reduced: !!picture.reduced };
    return [reply, [file.buffer]];
  }
  if (op === 'encode') {
    const file = encode(request.picture, request.options || {});
    const copy = new Uint8Array(file);
    return [{ kind: 'pi', file: copy }, [copy.buffer]];
  }
  throw new Error(`unknown request ${op}`);
}

let readyPromise = null;
self.onmessage = async (event) => {
  const request = event.data;
  try {
    readyPromise ??= ready();
    await readyPromise;
    const [reply, transfer] = await handle(request);
    self.postMessage({ id: request.id, ...reply }, transfer);
  } catch (error) {
    const described = describeError(error);
    self.postMessage({ id: request.id, ...described, info: error.info });
  }
};
