// Colour indices and a palette turned into RGBA for canvases: the whole picture for the view,
// a reduced copy for the grid. The transparent colour gets alpha 0, so the checkerboard
// behind the canvas shows through.

export function toRgba(pixels, palette, transparent, count = pixels.length) {
  const out = new Uint8ClampedArray(count * 4);
  const key = transparent === -1 || transparent === undefined ? -1 : transparent & 0xff;
  for (let i = 0; i < count; i++) {
    const v = pixels[i], o = i * 4;
    out[o] = palette[v * 3];
    out[o + 1] = palette[v * 3 + 1];
    out[o + 2] = palette[v * 3 + 2];
    out[o + 3] = v === key ? 0 : 255;
  }
  return out;
}

// The reduced copy fits a box of box x box pixels; smaller pictures keep their size (the grid
// scales them up without smoothing). Each thumbnail pixel takes the picture's pixel nearest to
// its centre: indexed pictures have no colours in between to blend to.
export function thumbnail(picture, box) {
  const { width, height, pixels, palette, transparent } = picture;
  const scale = Math.min(1, box / width, box / height);
  const tw = Math.max(1, Math.round(width * scale)), th = Math.max(1, Math.round(height * scale));
  const small = new Uint8Array(tw * th);
  for (let ty = 0; ty < th; ty++) {
    const sy = Math.min(height - 1, Math.floor(((ty + 0.5) * height) / th));
    for (let tx = 0; tx < tw; tx++) {
      const sx = Math.min(width - 1, Math.floor(((tx + 0.5) * width) / tw));
      small[ty * tw + tx] = pixels[sy * width + sx];
    }
  }
  return { width: tw, height: th, rgba: toRgba(small, palette, transparent) };
}
