// The module's JavaScript face over the WebAssembly core: probe, decode and encode of PI
// pictures, each call copying its input into the core's memory and freeing all of it again.
// Shared by mirelbok.mjs and the single-file script; each wraps it in its own way of loading.

/** The face's statuses by name; every failure is negative. */
const MirelbokStatus = Object.freeze({
  OK: 0,
  NOT_PI: -31,
  BAD_PLANES: -32,
  TRUNCATED: -33,
  WIDTH_OUT_OF_RANGE: -34,
  HEIGHT_OUT_OF_RANGE: -35,
  HEADER_TOO_LONG: -38,
  INVALID_ARGUMENT: -40,
  BUFFER_TOO_SMALL: -41,
  TOO_MANY_PIXELS: -42,
  READ_FAILED: -43,
  NO_MEMORY: -44,
  ENCODE_REFUSED: -45,
  WRITE_FAILED: -46,
});

const mirelbokStatusNames = new Map(Object.entries(MirelbokStatus).map(([k, v]) => [v, k]));

/** A failure the library reported: `status` is its number, `code` its name, and the message
 * the library's own sentence (or, for a refused encode, the encoder's reason). */
class MirelbokError extends Error {
  constructor(status, message) {
    super(message);
    this.name = 'MirelbokError';
    this.status = status;
    this.code = mirelbokStatusNames.get(status) || 'UNKNOWN';
  }
}

// The order of the numbers the core's probe writes, as mirelbok_web.c lays them out.
const PROBE_FIELDS = ['width', 'height', 'storedHeight', 'planes', 'colours', 'doubled', 'aspect0',
  'aspect1', 'mode', 'tag0', 'tag1', 'tag2', 'tag3', 'defaultPalette', 'x', 'y', 'transparent',
  'commentOffset', 'commentSize', 'commentUtf8Size', 'headerSize'];

function makeMirelbok(core) {
  // The header always ends within this many bytes, so a probe never copies more.
  const PROBE_BYTES = 40176;
  const MAX_PIXELS = 4096 * 32767;
  const FIELD_COUNT = PROBE_FIELDS.length;
  const OPTION_COUNT = core._mirelbok_web_option_count();
  if (core._mirelbok_web_field_count() !== FIELD_COUNT) {
    throw new Error('the module and its core disagree on the header fields');
  }
  const MESSAGE_CAPACITY = 512;
  const utf8Decoder = new TextDecoder('utf-8');
  const utf8Encoder = new TextEncoder();

  // The core's memory grows by replacing its buffer: views are taken afresh after every call.
  const heapU8 = () => core.HEAPU8;
  const heap32 = () => core.HEAP32;

  function statusString(status) {
    return readString(core._mirelbok_web_status_string(status));
  }

  function readString(address, limit = Infinity) {
    const heap = heapU8();
    let end = address;
    while (end - address < limit && heap[end] !== 0) ++end;
    return utf8Decoder.decode(heap.subarray(address, end));
  }

  function fail(status, message) {
    throw new MirelbokError(status, message || statusString(status));
  }

  function asBytes(value, what) {
    if (value instanceof Uint8Array) return value;
    if (value instanceof ArrayBuffer) return new Uint8Array(value);
    if (ArrayBuffer.isView(value)) return new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
    throw new TypeError(`${what} must be a Uint8Array, an ArrayBuffer or a view of one`);
  }

  // One call's blocks in the core's memory, all freed together however the call ends.
  function withBlocks(body) {
    const blocks = [];
    const allocate = (size) => {
      const address = core._malloc(Math.max(size, 1));
      if (!address) fail(MirelbokStatus.NO_MEMORY);
      blocks.push(address);
      return address;
    };
    try {
      return body(allocate);
    } finally {
      for (const address of blocks) core._free(address);
    }
  }

  function copyIn(allocate, bytes) {
    const address = allocate(bytes.length);
    heapU8().set(bytes, address);
    return address;
  }

  // The header of the bytes at `input` as the fields object probe() returns.
  function readHeader(allocate, bytes, input, size) {
    const fields = allocate(4 * FIELD_COUNT);
    const palette = allocate(768);
    let status = core._mirelbok_web_probe(input, size, fields, palette, 0, 0);
    if (status !== 0) fail(status);
    const numbers = heap32().subarray(fields >>> 2, (fields >>> 2) + FIELD_COUNT);
    const f = Object.fromEntries(PROBE_FIELDS.map((name, i) => [name, numbers[i]]));
    // The comment's UTF-8 size is known now; an empty one needs no second look.
    let comment = '';
    if (f.commentUtf8Size > 0) {
      const text = allocate(f.commentUtf8Size + 1);
      status = core._mirelbok_web_probe(input, size, fields, palette, text, f.commentUtf8Size + 1);
      if (status !== 0) fail(status);
      comment = utf8Decoder.decode(heapU8().subarray(text, text + f.commentUtf8Size));
    }
    return {
      width: f.width,
      height: f.height,
      storedHeight: f.storedHeight,
      planes: f.planes,
      colours: f.colours,
      doubled: f.doubled !== 0,
      aspect: [f.aspect0, f.aspect1],
      mode: f.mode,
      tag: Uint8Array.of(f.tag0, f.tag1, f.tag2, f.tag3),
      defaultPalette: f.defaultPalette !== 0,
      x: f.x,
      y: f.y,
      transparent: f.transparent,
      comment,
      commentBytes: bytes.slice(f.commentOffset, f.commentOffset + f.commentSize),
      headerSize: f.headerSize,
      palette: heapU8().slice(palette, palette + 768),
    };
  }

  /** The header of a PI file: its size, colours, position, comment and palette. */
  function probe(bytes) {
    bytes = asBytes(bytes, 'bytes');
    const head = bytes.length > PROBE_BYTES ? bytes.subarray(0, PROBE_BYTES) : bytes;
    return withBlocks((allocate) => readHeader(allocate, bytes, copyIn(allocate, head), head.length));
  }

  /** The whole picture: probe's fields, the pixels, and how far the data went. */
  function decode(bytes, options) {
    bytes = asBytes(bytes, 'bytes');
    options = options || {};
    const format = options.format === undefined ? 'index8' : options.format;
    if (format !== 'index8' && format !== 'rgba8') {
      fail(MirelbokStatus.INVALID_ARGUMENT, `unknown pixel format ${String(format)}: use 'index8' or 'rgba8'`);
    }
    const maxPixels = options.maxPixels === undefined ? 0 : Number(options.maxPixels);
    if (!(maxPixels >= 0)) fail(MirelbokStatus.INVALID_ARGUMENT, 'maxPixels must be 0 or more');
    const bytesPerPixel = format === 'rgba8' ? 4 : 1;
    return withBlocks((allocate) => {
      const input = copyIn(allocate, bytes);
      const header = readHeader(allocate, bytes, input, bytes.length);
      const pixelCount = header.width * header.height;
      // Refused before the output is allocated, as the library itself would refuse it.
      if (pixelCount > (maxPixels || MAX_PIXELS)) fail(MirelbokStatus.TOO_MANY_PIXELS);
      const size = pixelCount * bytesPerPixel;
      const pixels = allocate(size);
      const palette = allocate(768);
      const report = allocate(16);
      const status = core._mirelbok_web_decode(input, bytes.length, bytesPerPixel === 4 ? 1 : 0,
        options.transparentAlpha ? 1 : 0, maxPixels, pixels, header.width * bytesPerPixel, size,
        palette, report);
      if (status !== 0) fail(status);
      const r = heap32().slice(report >>> 2, (report >>> 2) + 4);
      return {
        ...header,
        format,
        palette: heapU8().slice(palette, palette + 768),
        pixels: heapU8().slice(pixels, pixels + size),
        complete: r[1] !== 0,
        rows: r[2],
        storedRows: r[3],
      };
    });
  }

  function integer(value, name, low, high, fallback) {
    if (value === undefined || value === null) return fallback;
    if (!Number.isInteger(value) || value < low || value > high) {
      fail(MirelbokStatus.INVALID_ARGUMENT, `${name} must be a whole number from ${low} to ${high}`);
    }
    return value;
  }

  function tagBytes(tag) {
    if (typeof tag === 'string') {
      if (tag.length !== 4 || /[^\x00-\xff]/.test(tag)) {
        fail(MirelbokStatus.INVALID_ARGUMENT, 'a tag is four bytes: four characters from U+0000 to U+00FF');
      }
      return Array.from(tag, (c) => c.charCodeAt(0));
    }
    const bytes = asBytes(tag, 'tag');
    if (bytes.length !== 4) fail(MirelbokStatus.INVALID_ARGUMENT, 'a tag is four bytes');
    return Array.from(bytes);
  }

  /** A PI file of an indexed picture, as the library's encoder writes it. */
  function encode(picture, options) {
    options = options || {};
    if (!picture || typeof picture !== 'object') throw new TypeError('encode needs a picture object');
    const width = integer(picture.width, 'width', 0, 0xffffffff, 0);
    const height = integer(picture.height, 'height', 0, 0xffffffff, 0);
    const planes = integer(picture.planes, 'planes', 0, 0xffffffff, 0);
    const stride = integer(picture.stride, 'stride', 0, 0xffffffff, width);
    const pixels = asBytes(picture.pixels, 'picture.pixels');
    const palette = asBytes(picture.palette, 'picture.palette');
    if (height > 0 && pixels.length < (height - 1) * stride + width) {
      fail(MirelbokStatus.BUFFER_TOO_SMALL, `the pixels hold ${pixels.length} bytes, fewer than ${height} rows of ${width} need`);
    }
    const colours = planes === 8 ? 256 : 16;
    if (palette.length < 3 * colours) {
      fail(MirelbokStatus.BUFFER_TOO_SMALL, `the palette holds ${palette.length} bytes, fewer than ${colours} colours need`);
    }
    const hasPosition = options.x != null || options.y != null;
    const aspect = options.aspect === undefined ? [0, 0] : Array.from(options.aspect);
    if (aspect.length !== 2) fail(MirelbokStatus.INVALID_ARGUMENT, 'the aspect pair is two numbers');
    const tag = options.tag === undefined ? null : tagBytes(options.tag);
    if (options.comment !== undefined && options.commentBytes !== undefined) {
      fail(MirelbokStatus.INVALID_ARGUMENT, 'give the comment as a string or as bytes, not both');
    }
    if (options.comment !== undefined && typeof options.comment !== 'string') {
      throw new TypeError('the comment must be a string (commentBytes takes Shift-JIS bytes)');
    }
    const values = [
      hasPosition ? 1 : 0,
      integer(options.x, 'x', -32768, 32767, 0),
      integer(options.y, 'y', -32768, 32767, 0),
      // The library judges the transparent value and the effort itself, with its own reasons.
      integer(options.transparent, 'transparent', -0x80000000, 0x7fffffff, -1),
      integer(aspect[0], 'aspect[0]', 0, 255, 0),
      integer(aspect[1], 'aspect[1]', 0, 255, 0),
      options.halve ? 1 : 0,
      options.defaultPalette ? 1 : 0,
      options.renumber ? 1 : 0,
      integer(options.effort, 'effort', -0x80000000, 0x7fffffff, 1),
      tag ? 1 : 0,
      ...(tag || [0, 0, 0, 0]),
    ];
    if (values.length !== OPTION_COUNT) throw new Error('the module and its core disagree on the encode options');
    return withBlocks((allocate) => {
      const rows = height > 0 ? pixels.subarray(0, (height - 1) * stride + width) : pixels.subarray(0, 0);
      const pixelsAt = copyIn(allocate, rows);
      const paletteAt = copyIn(allocate, palette.subarray(0, 3 * colours));
      const valuesAt = allocate(4 * OPTION_COUNT);
      heap32().set(values, valuesAt >>> 2);
      let commentAt = 0;
      let commentSize = 0;
      let commentUtf8At = 0;
      if (options.commentBytes !== undefined) {
        const comment = asBytes(options.commentBytes, 'commentBytes');
        commentAt = copyIn(allocate, comment);
        commentSize = comment.length;
      } else if (options.comment !== undefined) {
        const text = utf8Encoder.encode(options.comment);
        commentUtf8At = allocate(text.length + 1);
        heapU8().set(text, commentUtf8At);
        heapU8()[commentUtf8At + text.length] = 0;
      }
      const file = allocate(8);
      const message = allocate(MESSAGE_CAPACITY);
      heapU8()[message] = 0;
      const status = core._mirelbok_web_encode(width, height, planes, pixelsAt, stride, paletteAt,
        valuesAt, commentAt, commentSize, commentUtf8At, file, message, MESSAGE_CAPACITY);
      const [address, size] = heap32().slice(file >>> 2, (file >>> 2) + 2);
      if (status !== 0) fail(status, readString(message, MESSAGE_CAPACITY) || statusString(status));
      try {
        return heapU8().slice(address >>> 0, (address >>> 0) + (size >>> 0));
      } finally {
        core._mirelbok_web_free(address);
      }
    });
  }

  /** Bytes of memory the WebAssembly instance holds now (it grows and never shrinks). */
  function memoryBytes() {
    return heapU8().buffer.byteLength;
  }

  /** Bytes of the instance's heap in use now: the same before and after every call. */
  function heapInUse() {
    return core._mirelbok_web_heap_in_use();
  }

  return { probe, decode, encode, statusString, memoryBytes, heapInUse, MirelbokError, MirelbokStatus };
}
