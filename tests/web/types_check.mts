// What the TypeScript declarations promise a program: the calls and results type-check as a
// page uses them, and misuses are compile errors (each @ts-expect-error fails if it is not).
import { decode, encode, probe, MirelbokError, MirelbokStatus, heapInUse, memoryBytes } from 'mirelbok';
import type { DecodedPicture, EncodeOptions, IndexedPicture, PiInfo } from 'mirelbok';

declare const bytes: Uint8Array;

const info: PiInfo = probe(bytes);
const width: number = info.width;
const comment: string = info.comment;
const stored: Uint8Array = info.commentBytes;
const planes: 4 | 8 = info.planes;
const colours: 16 | 256 = info.colours;
const aspect: [number, number] = info.aspect;

const picture: DecodedPicture = decode(bytes.buffer, { format: 'rgba8', transparentAlpha: true, maxPixels: 1e6 });
const complete: boolean = picture.complete;
const rows: number = picture.rows + picture.storedRows;
const rgba: ImageData = new ImageData(new Uint8ClampedArray(picture.pixels.buffer), picture.width, picture.height);

const indexed: IndexedPicture = { width: 2, height: 1, planes: 4, pixels: new Uint8Array(2), palette: new Uint8Array(48) };
const options: EncodeOptions = { x: -1, y: 2, transparent: 0, aspect: [2, 1], halve: false, comment: 'コメント', effort: 2, tag: 'ABCD' };
const file: Uint8Array = encode(indexed, options);

try {
  probe(file);
} catch (error) {
  if (error instanceof MirelbokError) {
    const status: number = error.status;
    const code: 'NOT_PI' | string = error.code;
    const same: boolean = error.status === MirelbokStatus.NOT_PI;
    void [status, code, same];
  }
}

const classic = globalThis.Mirelbok;
if (classic) {
  void classic.ready.then((m) => m.decode(bytes).pixels);
}

// @ts-expect-error: a format the module does not have
decode(bytes, { format: 'rgb8' });
// @ts-expect-error: bytes, not a string
probe('Pi');
// @ts-expect-error: effort 0 to 2
encode(indexed, { effort: 3 });
// @ts-expect-error: the picture needs its palette
encode({ width: 2, height: 1, planes: 4, pixels: new Uint8Array(2) });
// @ts-expect-error: the aspect pair is two numbers
encode(indexed, { aspect: [2] });

void [width, comment, stored, planes, aspect, complete, rows, rgba, colours, heapInUse(), memoryBytes()];
