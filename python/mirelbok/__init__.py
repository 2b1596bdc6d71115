# Reading and writing PI pictures from Python: the installed libmirelbok.so.0 through ctypes.
# probe() reads a header, decode() a whole picture, encode() writes one; mirelbok.pillow plugs them into Pillow.
"""PI pictures (the 16- and 256-colour format of PC-98 computers) through libmirelbok.

    import mirelbok
    info = mirelbok.probe(data)                  # the header only: size, colours, comment...
    info, palette, pixels = mirelbok.decode(data)
    data = mirelbok.encode(pixels, (width, height), palette, comment="...")

Every failure is a MirelbokError (an OSError) carrying the library's status and its sentence.
``import mirelbok.pillow`` makes Pillow's Image.open and Image.save read and write PI files.
"""

import ctypes
import ctypes.util
import os
from dataclasses import dataclass
from typing import Optional, Tuple

__all__ = ["Info", "MirelbokError", "probe", "decode", "encode", "library_version",
           "PROBE_BYTES", "MAX_PIXELS"]

# The header always ends within this many bytes, so this much of a file is enough for probe().
PROBE_BYTES = 40176
# The most pixels a PI picture can have: 4096 wide, 32767 rows shown.
MAX_PIXELS = 4096 * 32767

OK = 0
TRUNCATED = -33
BUFFER_TOO_SMALL = -41
TOO_MANY_PIXELS = -42
ENCODE_REFUSED = -45

_FORMAT_INDEX8 = 0


class MirelbokError(OSError):
    """A call of the library failed: ``status`` is its (negative) status, ``sentence`` says why."""

    def __init__(self, status: int, sentence: str):
        super().__init__(sentence)
        self.status = status
        self.sentence = sentence

    def __str__(self) -> str:
        return self.sentence

    def __reduce__(self):
        return (type(self), (self.status, self.sentence))


# The C records, field for field as include/mirelbok/pi.h lays them out (the test suite checks
# every offset against the header compiled by a C compiler).
class _PiInfo(ctypes.Structure):
    _fields_ = [
        ("width", ctypes.c_uint32),
        ("height", ctypes.c_uint32),
        ("stored_height", ctypes.c_uint32),
        ("planes", ctypes.c_uint32),
        ("colours", ctypes.c_uint32),
        ("doubled", ctypes.c_int32),
        ("aspect", ctypes.c_uint8 * 2),
        ("mode", ctypes.c_uint8),
        ("tag", ctypes.c_uint8 * 4),
        ("default_palette", ctypes.c_int32),
        ("x", ctypes.c_int16),
        ("y", ctypes.c_int16),
        ("transparent", ctypes.c_int32),
        ("comment", ctypes.c_void_p),
        ("comment_size", ctypes.c_size_t),
        ("comment_utf8_size", ctypes.c_size_t),
        ("header_size", ctypes.c_size_t),
        ("palette", ctypes.c_uint8 * 768),
    ]


class _PiImage(ctypes.Structure):
    _fields_ = [
        ("format", ctypes.c_int32),
        ("pixels", ctypes.c_void_p),
        ("stride", ctypes.c_size_t),
        ("size", ctypes.c_size_t),
        ("palette", ctypes.c_uint8 * 768),
    ]


class _PiDecodeOptions(ctypes.Structure):
    _fields_ = [
        ("max_pixels", ctypes.c_uint64),
        ("transparent_alpha", ctypes.c_int32),
    ]


class _PiReport(ctypes.Structure):
    _fields_ = [
        ("status", ctypes.c_int32),
        ("complete", ctypes.c_int32),
        ("rows", ctypes.c_uint32),
        ("stored_rows", ctypes.c_uint32),
    ]


class _PiPicture(ctypes.Structure):
    _fields_ = [
        ("width", ctypes.c_uint32),
        ("height", ctypes.c_uint32),
        ("planes", ctypes.c_uint32),
        ("pixels", ctypes.c_void_p),
        ("stride", ctypes.c_size_t),
        ("palette", ctypes.c_void_p),
    ]


class _PiEncodeOptions(ctypes.Structure):
    _fields_ = [
        ("has_position", ctypes.c_int32),
        ("x", ctypes.c_int16),
        ("y", ctypes.c_int16),
        ("transparent", ctypes.c_int32),
        ("aspect", ctypes.c_uint8 * 2),
        ("halve", ctypes.c_int32),
        ("comment", ctypes.c_void_p),
        ("comment_size", ctypes.c_size_t),
        ("comment_utf8", ctypes.c_char_p),
        ("default_palette", ctypes.c_int32),
        ("renumber", ctypes.c_int32),
        ("effort", ctypes.c_int32),
        ("has_tag", ctypes.c_int32),
        ("tag", ctypes.c_uint8 * 4),
    ]


def _load_library():
    """The library named by MIRELBOK_LIBRARY (a path: the test suite points it at a build), else
    the installed one as the dynamic linker finds it."""
    names = []
    given = os.environ.get("MIRELBOK_LIBRARY")
    if given:
        names.append(given)
    else:
        found = ctypes.util.find_library("mirelbok")
        # find_library may name an unversioned development link of another major version; only
        # major version 0 has these records.
        if found and found.endswith(".so.0"):
            names.append(found)
        names.append("libmirelbok.so.0")
    errors = []
    for name in names:
        try:
            return ctypes.CDLL(name)
        except OSError as error:
            errors.append(str(error))
    raise ImportError("mirelbok: cannot load libmirelbok.so.0 (install the libmirelbok0 package, "
                      "or set MIRELBOK_LIBRARY to the library's path): " + "; ".join(errors))


_lib = _load_library()

_lib.mirelbok_version.restype = ctypes.c_uint32
_lib.mirelbok_version.argtypes = []
_lib.mirelbok_version_string.restype = ctypes.c_char_p
_lib.mirelbok_version_string.argtypes = []
_lib.mirelbok_status_string.restype = ctypes.c_char_p
_lib.mirelbok_status_string.argtypes = [ctypes.c_int32]
_lib.mirelbok_pi_probe.restype = ctypes.c_int32
_lib.mirelbok_pi_probe.argtypes = [ctypes.c_char_p, ctypes.c_size_t, ctypes.POINTER(_PiInfo)]
_lib.mirelbok_pi_comment_utf8.restype = ctypes.c_size_t
_lib.mirelbok_pi_comment_utf8.argtypes = [ctypes.POINTER(_PiInfo), ctypes.c_char_p,
                                          ctypes.c_size_t]
_lib.mirelbok_pi_decode.restype = ctypes.c_int32
_lib.mirelbok_pi_decode.argtypes = [ctypes.c_char_p, ctypes.c_size_t,
                                    ctypes.POINTER(_PiDecodeOptions), ctypes.POINTER(_PiImage),
                                    ctypes.POINTER(_PiReport)]
_lib.mirelbok_pi_encode_defaults.restype = None
_lib.mirelbok_pi_encode_defaults.argtypes = [ctypes.POINTER(_PiEncodeOptions)]
_lib.mirelbok_pi_encode_to_memory.restype = ctypes.c_int32
_lib.mirelbok_pi_encode_to_memory.argtypes = [
    ctypes.POINTER(_PiPicture), ctypes.POINTER(_PiEncodeOptions),
    ctypes.POINTER(ctypes.c_void_p), ctypes.POINTER(ctypes.c_size_t), ctypes.c_char_p,
    ctypes.c_size_t]
_lib.mirelbok_free.restype = None
_lib.mirelbok_free.argtypes = [ctypes.c_void_p]


def library_version() -> str:
    """The running library's version, as "major.minor.patch"."""
    return _lib.mirelbok_version_string().decode("ascii")


def _sentence(status: int) -> str:
    return _lib.mirelbok_status_string(status).decode("utf-8", "replace")


def _fail(status: int, sentence: Optional[str] = None):
    raise MirelbokError(status, sentence or _sentence(status))


@dataclass(frozen=True)
class Info:
    """What a PI header says, and after decode() how much of the picture the data held."""
    width: int
    height: int              # rows as shown: twice the stored rows when doubled
    stored_height: int
    planes: int              # 4 or 8
    colours: int             # 16 or 256
    doubled: bool            # aspect pair 2, 1: every stored row shown twice
    aspect: Tuple[int, int]
    mode: int                # the mode byte; bit 7 set: no palette stored
    tag: bytes               # the four bytes a writer may sign a file with
    default_palette: bool
    position: Tuple[int, int]
    transparent: Optional[int]  # the index of the transparent colour, or None
    comment: str
    comment_bytes: bytes     # the comment as stored (Shift-JIS)
    header_size: int
    palette: bytes           # red, green, blue for each of the `colours` colours
    complete: Optional[bool] = None  # decode(): every row came from the data
    rows: Optional[int] = None       # decode(): rows from the top decoded from the data


def _as_bytes(data) -> bytes:
    if isinstance(data, bytes):
        return data
    if isinstance(data, (bytearray, memoryview)):
        return bytes(data)
    raise TypeError("PI data must be bytes, bytearray or memoryview, not %s" % type(data).__name__)


def _utf8_of(raw: _PiInfo, size: int) -> str:
    out = ctypes.create_string_buffer(size + 1)
    _lib.mirelbok_pi_comment_utf8(ctypes.byref(raw), out, len(out))
    return out.raw[:size].decode("utf-8", "replace")


def _comment_text(stored: bytes) -> str:
    """Shift-JIS comment bytes as the text a header holding them gives."""
    raw = _PiInfo()
    block = ctypes.create_string_buffer(stored, max(len(stored), 1))
    raw.comment, raw.comment_size = ctypes.addressof(block), len(stored)
    return _utf8_of(raw, _lib.mirelbok_pi_comment_utf8(ctypes.byref(raw), None, 0))


def _info_from(raw: _PiInfo, **decoded) -> Info:
    comment_bytes = ctypes.string_at(raw.comment, raw.comment_size) if raw.comment_size else b""
    comment = _utf8_of(raw, raw.comment_utf8_size) if raw.comment_utf8_size else ""
    # Only pixels equal to the low 8 bits of the stored value are transparent.
    transparent = None if raw.transparent < 0 else raw.transparent & 0xFF
    return Info(
        width=raw.width, height=raw.height, stored_height=raw.stored_height, planes=raw.planes,
        colours=raw.colours, doubled=bool(raw.doubled), aspect=(raw.aspect[0], raw.aspect[1]),
        mode=raw.mode, tag=bytes(raw.tag), default_palette=bool(raw.default_palette),
        position=(raw.x, raw.y), transparent=transparent, comment=comment,
        comment_bytes=comment_bytes, header_size=raw.header_size,
        palette=bytes(raw.palette)[:3 * raw.colours], **decoded)


def _probe(data: bytes) -> Tuple[_PiInfo, int]:
    raw = _PiInfo()
    status = _lib.mirelbok_pi_probe(data, len(data), ctypes.byref(raw))
    return raw, status


def probe(data) -> Info:
    """The header of a PI file from its first bytes (PROBE_BYTES are always enough); nothing
    of the picture is decoded. MirelbokError when the bytes are no PI header or end inside it."""
    data = _as_bytes(data)
    raw, status = _probe(data)
    if status != OK:
        _fail(status)
    return _info_from(raw)


def decode_into(data: bytes, buffer, max_pixels: int = 0) -> Tuple[_PiInfo, _PiReport]:
    """Decodes `data` into `buffer` (a writable ctypes array of at least width x height bytes,
    the picture's rows one byte a pixel, top first). For mirelbok.pillow; decode() is the API."""
    raw, status = _probe(data)
    if status != OK:
        _fail(status)
    image = _PiImage(_FORMAT_INDEX8, ctypes.addressof(buffer), raw.width, ctypes.sizeof(buffer))
    options = _PiDecodeOptions(max_pixels, 0)
    report = _PiReport()
    status = _lib.mirelbok_pi_decode(data, len(data), ctypes.byref(options), ctypes.byref(image),
                                     ctypes.byref(report))
    if status != OK:
        _fail(status)
    return raw, report


def decode(data, max_pixels: int = 0) -> Tuple[Info, bytes, bytes]:
    """Decodes a whole PI file held in memory: (info, palette, pixels), the palette as red,
    green, blue bytes for each of info.colours colours, the pixels one index a byte, rows top
    first, doubled rows shown twice. A file cut short gives its real rows, the rest colour 0,
    and info.complete False. More than `max_pixels` pixels (0: no limit but the format's)
    fails before anything is allocated."""
    data = _as_bytes(data)
    raw, status = _probe(data)
    if status != OK:
        _fail(status)
    if max_pixels and raw.width * raw.height > max_pixels:
        _fail(TOO_MANY_PIXELS)
    buffer = (ctypes.c_uint8 * (raw.width * raw.height))()
    raw, report = decode_into(data, buffer, max_pixels)
    info = _info_from(raw, complete=bool(report.complete), rows=report.rows)
    return info, info.palette, bytes(buffer)


def _palette_bytes(palette, planes: int) -> bytes:
    palette = bytes(palette)
    if len(palette) % 3:
        raise ValueError("a palette is red, green, blue bytes: %d bytes is not a whole number "
                         "of colours" % len(palette))
    room = 3 << planes
    if len(palette) > room:
        raise MirelbokError(ENCODE_REFUSED, "the palette has %d colours; a PI file holds at "
                            "most %d" % (len(palette) // 3, room // 3))
    return palette + bytes(room - len(palette))


def encode(pixels, size, palette, *, planes: Optional[int] = None,
           comment: Optional[str] = None, comment_bytes: Optional[bytes] = None,
           position: Optional[Tuple[int, int]] = None, transparency: Optional[int] = None,
           halve: bool = False, aspect: Optional[Tuple[int, int]] = None, effort: int = 1,
           renumber: bool = False, tag: Optional[bytes] = None,
           default_palette: bool = False) -> bytes:
    """A PI file of the picture: `pixels` one index a byte (width x height bytes, rows top
    first), `size` (width, height) as shown, `palette` red, green, blue bytes (up to 16 colours
    for 4 planes, 256 for 8; missing colours are black). `planes` 4 or 8; by default 4 when
    every index and the palette fit in 16 colours. `comment` is stored as Shift-JIS
    (`comment_bytes`: stored as given). `halve` stores every other row with the aspect pair
    2:1 (the rows must come in equal pairs). `effort` 0, 1 or 2; `renumber` numbers the
    colours afresh for the smallest file; `tag` is four bytes (default "MRBK"). MirelbokError,
    with the library's sentence, when the picture or an option cannot be written."""
    width, height = (int(size[0]), int(size[1]))
    pixels = _as_bytes(pixels)
    if width < 0 or height < 0 or len(pixels) != width * height:
        raise ValueError("%d bytes of pixels do not make a %d x %d picture"
                         % (len(pixels), width, height))
    palette = bytes(palette)
    if planes is None:
        highest = max(pixels) if pixels else 0
        planes = 4 if highest < 16 and len(palette) <= 48 else 8
    if planes not in (4, 8):
        raise MirelbokError(ENCODE_REFUSED, "a PI file has 4 or 8 planes, not %d" % planes)
    palette = _palette_bytes(palette, planes)

    options = _PiEncodeOptions()
    _lib.mirelbok_pi_encode_defaults(ctypes.byref(options))
    keep = []  # what the options point at lives until the call returns
    if position is not None:
        x, y = (int(position[0]), int(position[1]))
        if not (-32768 <= x <= 32767 and -32768 <= y <= 32767):
            raise MirelbokError(ENCODE_REFUSED, "the position %d, %d does not fit in 16 bits"
                                % (x, y))
        options.has_position, options.x, options.y = 1, x, y
    if transparency is not None:
        options.transparent = int(transparency)
    if aspect is not None:
        options.aspect[0], options.aspect[1] = int(aspect[0]), int(aspect[1])
    options.halve = 1 if halve else 0
    if comment_bytes is not None:
        stored = ctypes.create_string_buffer(bytes(comment_bytes), len(comment_bytes))
        keep.append(stored)
        options.comment, options.comment_size = ctypes.addressof(stored), len(comment_bytes)
    elif comment:
        if "\0" in comment:
            raise MirelbokError(ENCODE_REFUSED, "the comment holds U+0000, which a PI comment "
                                "cannot store")
        options.comment_utf8 = comment.encode("utf-8", "surrogatepass")
    options.default_palette = 1 if default_palette else 0
    options.renumber = 1 if renumber else 0
    options.effort = int(effort)
    if tag is not None:
        tag = bytes(tag)
        if len(tag) != 4:
            raise MirelbokError(ENCODE_REFUSED, "a writer's tag is 4 bytes, not %d" % len(tag))
        options.has_tag = 1
        ctypes.memmove(options.tag, tag, 4)

    pixel_block = ctypes.create_string_buffer(pixels, max(len(pixels), 1))
    palette_block = ctypes.create_string_buffer(palette, len(palette))
    picture = _PiPicture(width, height, planes, ctypes.addressof(pixel_block), width,
                         ctypes.addressof(palette_block))
    file = ctypes.c_void_p()
    file_size = ctypes.c_size_t()
    message = ctypes.create_string_buffer(512)
    status = _lib.mirelbok_pi_encode_to_memory(ctypes.byref(picture), ctypes.byref(options),
                                               ctypes.byref(file), ctypes.byref(file_size),
                                               message, len(message))
    if status != OK:
        _fail(status, message.value.decode("utf-8", "replace"))
    try:
        return ctypes.string_at(file, file_size.value)
    finally:
        _lib.mirelbok_free(file)
