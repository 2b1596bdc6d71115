# Pillow's PI format: importing this module makes Image.open read PI files and Image.save write them.
# The header is read at open() (size and palette known at once); the pixels only at load().
"""PI pictures in Pillow.

    import mirelbok.pillow
    from PIL import Image
    im = Image.open("scene.pi")        # mode "P"; im.info["comment"], ["pi_position"], ...
    im.save("copy.pi", comment="...")  # modes P, L and 1

See docs/python.md for the fields of im.info and the options of save().
"""

import ctypes

from PIL import Image, ImageFile, ImagePalette

import mirelbok

FORMAT = "PI"
MIME = "image/x-pi"

# Most headers end within this many bytes; only a long comment or extension area needs the
# whole probe length, so open() reads that much only when the first read was not enough.
_FIRST_READ = 4096


def _accept(prefix: bytes) -> bool:
    return prefix[:2] == b"Pi"


class PiImageFile(ImageFile.ImageFile):
    format = FORMAT
    format_description = "PI picture (PC-98, 16 or 256 colours)"

    def _open(self):
        head = self.fp.read(_FIRST_READ)
        raw, status = mirelbok._probe(head)
        if status == mirelbok.TRUNCATED and len(head) == _FIRST_READ:
            head += self.fp.read(mirelbok.PROBE_BYTES - len(head))
            raw, status = mirelbok._probe(head)
        if status != mirelbok.OK:
            # Pillow tries its other formats after a SyntaxError and then says it cannot
            # identify the file (UnidentifiedImageError, an OSError).
            raise SyntaxError("not a PI file Mirelbok can read: " + mirelbok._sentence(status))
        info = mirelbok._info_from(raw)
        self._size = (info.width, info.height)
        self.mode = "P"
        self.palette = ImagePalette.raw("RGB", info.palette)
        self.info["comment"] = info.comment
        # The stored bytes too: a comment with bytes that are not Shift-JIS is saved back as it
        # was, where the text (with U+FFFD in their place) could not be stored.
        self.info["pi_comment_bytes"] = info.comment_bytes
        if info.transparent is not None:
            self.info["transparency"] = info.transparent
        self.info["pi_position"] = info.position
        self.info["pi_aspect"] = info.aspect
        self.info["pi_doubled"] = info.doubled
        self.info["pi_tag"] = info.tag
        self.info["pi_default_palette"] = info.default_palette
        # Pillow's decompression-bomb check runs on this size before load() allocates.
        self.tile = [("mirelbok", (0, 0) + self.size, 0, (self.info,))]


class PiDecoder(ImageFile.PyDecoder):
    """Decodes the whole file in one call: the library takes all the bytes at once."""
    _pulls_fd = True

    def __init__(self, mode, info):
        super().__init__(mode)
        self._info = info

    def decode(self, buffer):
        data = self.fd.read()
        width, height = self.state.xsize, self.state.ysize
        pixels = (ctypes.c_uint8 * (width * height))()
        # The size was checked against Image.MAX_IMAGE_PIXELS at open(); the library refuses a
        # header that says otherwise now (a file that changed since) rather than overrun.
        raw, report = mirelbok.decode_into(data, pixels, width * height)
        if (raw.width, raw.height) != (width, height):
            raise mirelbok.MirelbokError(mirelbok.BUFFER_TOO_SMALL,
                                         "the file changed between open() and load()")
        self._info["pi_complete"] = bool(report.complete)
        self._info["pi_rows"] = report.rows
        if not report.complete and not ImageFile.LOAD_TRUNCATED_IMAGES:
            raise OSError("image file is truncated (the data ends after %d of %d rows; set "
                          "ImageFile.LOAD_TRUNCATED_IMAGES = True to load them)"
                          % (report.rows, height))
        self.set_as_raw(pixels)
        return -1, 0


def _rows_pair_up(pixels: bytes, width: int, height: int) -> bool:
    if height % 2:
        return False
    for row in range(0, height, 2):
        start = row * width
        if pixels[start:start + width] != pixels[start + width:start + 2 * width]:
            return False
    return True


def _transparent_index(value):
    """Pillow keeps a P image's transparency as one index, or (from PNG) as an alpha byte for
    each index: PI has one transparent index, the first fully transparent one."""
    if value is None:
        return None
    if isinstance(value, (bytes, bytearray)):
        index = bytes(value).find(b"\0")
        return None if index < 0 else index
    if isinstance(value, int):
        return value
    raise mirelbok.MirelbokError(mirelbok.ENCODE_REFUSED, "the transparent colour of a PI file "
                                 "is one index, not %r" % (value,))


def _save(im, fp, filename):
    options = im.encoderinfo
    info = im.info
    width, height = im.size
    transparency = options.get("transparency", info.get("transparency"))

    if im.mode == "P":
        pixels = im.tobytes()
        palette = im.getpalette("RGB")
        palette = bytes(palette) if palette is not None else bytes(i // 3 for i in range(768))
    elif im.mode == "L":
        pixels = im.tobytes()
        palette = bytes(i // 3 for i in range(768))
    elif im.mode == "1":
        pixels = im.convert("L").tobytes().translate(bytes([0] + [1] * 255))
        palette = b"\0\0\0\xff\xff\xff"
        if isinstance(transparency, int) and transparency:
            transparency = 1
    else:
        raise mirelbok.MirelbokError(
            mirelbok.ENCODE_REFUSED,
            "cannot write mode %s as PI: a PI file holds 16 or 256 indexed colours; reduce the "
            "picture to them first with im.quantize(256) or im.convert(\"P\")" % im.mode)

    comment = options.get("comment", info.get("comment"))
    comment_text, comment_bytes = None, None
    stored = info.get("pi_comment_bytes")
    if "comment" not in options and isinstance(stored, bytes) and \
            mirelbok._comment_text(stored) == comment:
        comment = stored[:-1] if stored.endswith(b"\x1a") else stored
    if isinstance(comment, (bytes, bytearray)):
        comment_bytes = bytes(comment)
    elif comment is not None:
        comment_text = str(comment)

    if "position" in options:
        position = options["position"]
    else:
        position = info.get("pi_position")
        if position is not None and tuple(position) == (0, 0):
            position = None

    # An opened doubled file is stored halved again, unless its rows no longer come in pairs.
    if "halve" in options:
        halve = bool(options["halve"])
    else:
        halve = bool(info.get("pi_doubled")) and _rows_pair_up(pixels, width, height)
    if "aspect" in options:
        aspect = options["aspect"]
    else:
        aspect = info.get("pi_aspect")
        if aspect is not None and not halve and tuple(aspect) == (2, 1):
            aspect = None  # the rows would be shown twice

    planes = options.get("planes")
    arguments = dict(
        planes=planes, comment=comment_text, comment_bytes=comment_bytes,
        position=position, transparency=_transparent_index(transparency), halve=halve,
        aspect=aspect, effort=options.get("effort", 1), renumber=options.get("renumber", False),
        tag=options.get("tag", info.get("pi_tag")),
        default_palette=options.get("default_palette", False))
    if "default_palette" not in options and info.get("pi_default_palette"):
        # The file stored no palette: store none again while the colours are still the default
        # ones; the library refuses when they are not, and then the palette is stored.
        try:
            data = mirelbok.encode(pixels, im.size, palette, **dict(arguments,
                                                                    default_palette=True))
        except mirelbok.MirelbokError:
            data = mirelbok.encode(pixels, im.size, palette, **arguments)
    else:
        data = mirelbok.encode(pixels, im.size, palette, **arguments)
    fp.write(data)


Image.register_open(FORMAT, PiImageFile, _accept)
Image.register_decoder("mirelbok", PiDecoder)
Image.register_save(FORMAT, _save)
Image.register_extensions(FORMAT, [".pi"])
Image.register_mime(FORMAT, MIME)
