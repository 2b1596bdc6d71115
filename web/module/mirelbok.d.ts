// TypeScript declarations of the web module: mirelbok.mjs (ES module) and mirelbok.js (the
// classic script, which defines the global `Mirelbok` with the same calls once `ready`).

/** The library's statuses by name; every failure is negative. */
export declare const MirelbokStatus: Readonly<{
  OK: 0;
  NOT_PI: -31;
  BAD_PLANES: -32;
  TRUNCATED: -33;
  WIDTH_OUT_OF_RANGE: -34;
  HEIGHT_OUT_OF_RANGE: -35;
  HEADER_TOO_LONG: -38;
  INVALID_ARGUMENT: -40;
  BUFFER_TOO_SMALL: -41;
  TOO_MANY_PIXELS: -42;
  READ_FAILED: -43;
  NO_MEMORY: -44;
  ENCODE_REFUSED: -45;
  WRITE_FAILED: -46;
}>;

export type MirelbokStatusCode = keyof typeof MirelbokStatus | 'UNKNOWN';

/** A failure the library reported. `message` is its sentence (for a refused encode, the
 * encoder's reason). */
export declare class MirelbokError extends Error {
  readonly name: 'MirelbokError';
  /** The library's status number, negative. */
  readonly status: number;
  /** The status's name, e.g. 'NOT_PI', 'TRUNCATED', 'ENCODE_REFUSED'. */
  readonly code: MirelbokStatusCode;
}

/** The bytes of a file: a Uint8Array, an ArrayBuffer or any view of one. */
export type Bytes = Uint8Array | ArrayBuffer | ArrayBufferView;

/** What a PI file's header says. */
export interface PiInfo {
  /** Pixels per row. */
  width: number;
  /** Rows as shown: twice the stored rows when doubled. */
  height: number;
  /** Rows stored in the file. */
  storedHeight: number;
  /** Bits per pixel: 4 or 8. */
  planes: 4 | 8;
  colours: 16 | 256;
  /** The aspect pair is 2, 1: every stored row is shown twice (already so in `pixels`). */
  doubled: boolean;
  /** The aspect pair as stored. */
  aspect: [number, number];
  /** The mode byte as stored; bit 7: no palette stored. */
  mode: number;
  /** The file's position, signed; 0, 0 without one. */
  x: number;
  y: number;
  /** The transparent colour index, or -1 for none. */
  transparent: number;
  /** The comment as text, converted from Shift-JIS (bytes that are not become U+FFFD). */
  comment: string;
  /** The comment as stored. */
  commentBytes: Uint8Array;
  /** The four bytes readers pass over (a writer's tag). */
  tag: Uint8Array;
  /** The file stores no palette: the default one applies. */
  defaultPalette: boolean;
  /** Bytes before the pixel stream. */
  headerSize: number;
  /** Red, green, blue of each colour (768 bytes); entries past `colours` are 0. */
  palette: Uint8Array;
}

export interface DecodeOptions {
  /** 'index8' (default): one byte a pixel; 'rgba8': four. */
  format?: 'index8' | 'rgba8';
  /** rgba8: the transparent colour gets alpha 0 (else every pixel has 255). */
  transparentAlpha?: boolean;
  /** Refuse pictures of more pixels than this (TOO_MANY_PIXELS); 0 or absent: 4096 x 32767. */
  maxPixels?: number;
}

export interface DecodedPicture extends PiInfo {
  format: 'index8' | 'rgba8';
  /** Top-down rows of `width` (index8) or `4 * width` (rgba8) bytes, `height` of them. */
  pixels: Uint8Array;
  /** Every row was decoded from the data. When false, rows from `rows` down are colour 0. */
  complete: boolean;
  /** Rows from the top decoded from the data, counted as shown. */
  rows: number;
  /** The same, counted in stored rows. */
  storedRows: number;
}

/** An indexed picture to encode. */
export interface IndexedPicture {
  /** 2 to 4096. */
  width: number;
  /** Rows as shown, 1 to 32767. */
  height: number;
  /** 4 (indices 0 to 15) or 8. */
  planes: 4 | 8;
  /** Top-down rows of indices, `stride` bytes apart. */
  pixels: Bytes;
  /** Bytes between row starts; absent: `width`. */
  stride?: number;
  /** Red, green, blue of each of the 16 or 256 colours (48 or 768 bytes, or more). */
  palette: Bytes;
}

export interface EncodeOptions {
  /** Either stores a position block (the other is then 0); -32768 to 32767. */
  x?: number;
  y?: number;
  /** The transparent colour's index; -1 or absent for none. */
  transparent?: number;
  /** The aspect pair to store; [0, 0] unless halving. */
  aspect?: [number, number];
  /** Store every other row with the aspect pair 2, 1 (rows in equal pairs, even height). */
  halve?: boolean;
  /** The comment as text, stored as Shift-JIS. */
  comment?: string;
  /** Or the comment's Shift-JIS bytes as they are to be stored. */
  commentBytes?: Bytes;
  /** Store no palette: the colours must be the default palette's. */
  defaultPalette?: boolean;
  /** Number the colours afresh for the smallest file. */
  renumber?: boolean;
  /** 0 fastest, 1 (default) or 2 (searches longer). */
  effort?: 0 | 1 | 2;
  /** The four reserved bytes (else "MRBK"): four bytes, or a string of four characters below U+0100. */
  tag?: Bytes | string;
}

/** The header of a PI file; the first 40176 bytes are always enough. Throws MirelbokError. */
export declare function probe(bytes: Bytes): PiInfo;
/** Decodes a PI file. A file cut off gives `complete: false`, not an error. Throws MirelbokError. */
export declare function decode(bytes: Bytes, options?: DecodeOptions): DecodedPicture;
/** Encodes an indexed picture as a PI file. Throws MirelbokError (ENCODE_REFUSED with a reason). */
export declare function encode(picture: IndexedPicture, options?: EncodeOptions): Uint8Array;
/** The library's sentence for a status. */
export declare function statusString(status: number): string;
/** Bytes of memory the WebAssembly instance holds now (it grows and never shrinks). */
export declare function memoryBytes(): number;

/** Bytes of the instance's heap in use now; every call leaves it as it found it. */
export declare function heapInUse(): number;

/** The classic script's global, `Mirelbok`: the calls are there once `ready` has resolved. */
export interface MirelbokClassic {
  readonly ready: Promise<MirelbokClassic>;
  readonly MirelbokError: typeof MirelbokError;
  readonly MirelbokStatus: typeof MirelbokStatus;
  probe: typeof probe;
  decode: typeof decode;
  encode: typeof encode;
  statusString: typeof statusString;
  memoryBytes: typeof memoryBytes;
  heapInUse: typeof heapInUse;
}

declare global {
  /** Defined by mirelbok.js (the classic script); absent with the ES module. */
  var Mirelbok: MirelbokClassic | undefined;
}
