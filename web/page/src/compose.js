// The layer canvas, as the viewer's DIRECT mode builds it: 640 x 480 colour indices that start
// at 0 with 256 black colours, each picture drawn at its stored position and cut at the edges.

export const CANVAS_WIDTH = 640;
export const CANVAS_HEIGHT = 480;

export function blankCanvas() {
  return { pixels: new Uint8Array(CANVAS_WIDTH * CANVAS_HEIGHT), palette: new Uint8Array(768) };
}

// layer: {width, pixels (index per byte, shown rows), rows (rows that came from the data),
// colours, palette, x, y, transparent}. Only the rows the data gave are drawn: a cut-off
// picture leaves what lies below it, as it does in the viewer. Pixels equal to the low byte of
// the transparent value leave the canvas as it was.
export function drawLayer(canvas, layer) {
  const { width, pixels, rows, colours, palette, x, y } = layer;
  canvas.palette.set(palette.subarray(0, colours * 3));
  const key = layer.transparent === -1 ? -1 : layer.transparent & 0xff;
  const first = Math.max(0, -x), last = Math.min(width, CANVAS_WIDTH - x);
  if (last <= first) return;
  for (let row = Math.max(0, -y); row < rows && y + row < CANVAS_HEIGHT; row++) {
    const from = row * width, to = (y + row) * CANVAS_WIDTH + x;
    if (key < 0) {
      canvas.pixels.set(pixels.subarray(from + first, from + last), to + first);
    } else {
      for (let col = first; col < last; col++) {
        const v = pixels[from + col];
        if (v !== key) canvas.pixels[to + col] = v;
      }
    }
  }
}

export function compose(layers) {
  const canvas = blankCanvas();
  for (const layer of layers) drawLayer(canvas, layer);
  return canvas;
}
