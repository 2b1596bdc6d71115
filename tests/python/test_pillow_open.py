# Image.open of PI files through the plugin: every conformance picture against its expected
# decode, the lazy size, the kinds of file Pillow is handed, cut-off files and the bomb check.
import io
import pathlib
import tracemalloc
import warnings

import pytest
from PIL import Image, ImageFile, UnidentifiedImageError

import mirelbok
from conftest import CONFORMANCE, SAMPLES, conformance_cases, make_pi, with_size

CASES = conformance_cases()
# Pillow has no image without pixels: a picture of no rows is not one it can open.
PICTURES = [(stem, case) for stem, case in CASES
            if case["expect"] == "picture" and case["height"] > 0]
EMPTY = [stem for stem, case in CASES if case["expect"] == "picture" and case["height"] == 0]
REFUSED = [(stem, case) for stem, case in CASES if case["expect"] != "picture"]


def pi_path(stem):
    return CONFORMANCE / (stem + ".PI")


@pytest.mark.parametrize("stem, case", PICTURES, ids=[stem for stem, _ in PICTURES])
def test_every_conformance_picture_opens_as_its_expected_decode(stem, case, truncated_allowed):
    with Image.open(pi_path(stem)) as im:
        assert im.format == "PI"
        assert im.mode == "P"
        assert im.size == (case["width"], case["height"])
        assert im.info["pi_position"] == (case["x"], case["y"])
        assert im.info["pi_doubled"] == case["doubled"]
        assert im.info.get("transparency", -1) == (case["transparent"] & 0xFF
                                                  if case["transparent"] >= 0 else -1)
        im.load()
        expected = (CONFORMANCE / case["raw"]).read_bytes()
        assert bytes(im.getpalette()) == bytes.fromhex(case["palette"])
        rows = im.info["pi_rows"]
        if "truncated" not in case["features"]:
            assert im.tobytes() == expected
            assert im.info["pi_complete"] == case["complete"]
            assert rows == case["rows_delivered"]
        else:
            # The expected decode reads on through what a file read leaves in the buffer; from
            # memory the data ends where the bytes do, so the real rows may be fewer.
            width = case["width"]
            assert 0 < rows <= case["rows_delivered"]
            assert im.info["pi_complete"] is False
            assert im.tobytes()[:rows * width] == expected[:rows * width]
            assert set(im.tobytes()[rows * width:]) == {0}


@pytest.mark.parametrize("stem", [stem for stem, _ in REFUSED])
def test_files_that_hold_no_picture_are_not_identified(stem):
    path = pi_path(stem)
    if not path.exists():
        pytest.skip("the case has no file (an empty file stands for it)")
    with pytest.raises(UnidentifiedImageError):
        Image.open(path)
    with pytest.raises(mirelbok.MirelbokError):
        mirelbok.probe(path.read_bytes())


@pytest.mark.parametrize("stem", EMPTY)
def test_a_picture_of_no_rows_is_not_identified_but_decodes(stem):
    with pytest.raises(UnidentifiedImageError):
        Image.open(pi_path(stem))
    info, _, pixels = mirelbok.decode(pi_path(stem).read_bytes())
    assert (info.height, pixels, info.complete) == (0, b"", True)


def test_an_empty_file_is_not_identified():
    with pytest.raises(UnidentifiedImageError):
        Image.open(io.BytesIO(b""))


def test_a_text_file_beginning_pi_is_not_identified_and_other_formats_still_open():
    with pytest.raises(UnidentifiedImageError):
        Image.open(io.BytesIO(b"Pi is about 3.14159, and this is a text file.\n"))
    png = io.BytesIO()
    Image.new("P", (3, 2), 1).save(png, format="PNG")
    png.seek(0)
    assert Image.open(png).format == "PNG"


class CountingReader(io.RawIOBase):
    """A seekable file that counts the bytes read from it."""

    def __init__(self, data):
        self._data = io.BytesIO(data)
        self.bytes_read = 0

    def readable(self):
        return True

    def seekable(self):
        return True

    def seek(self, offset, whence=0):
        return self._data.seek(offset, whence)

    def tell(self):
        return self._data.tell()

    def readinto(self, buffer):
        data = self._data.read(len(buffer))
        buffer[:len(data)] = data
        self.bytes_read += len(data)
        return len(data)


def test_open_knows_the_size_and_palette_without_decoding():
    data = (CONFORMANCE / "071_plasma256_640x480.PI").read_bytes()
    assert len(data) > 5 * mirelbok.pillow._FIRST_READ
    reader = CountingReader(data)
    im = Image.open(reader)
    assert im.size == (640, 480)
    assert im.im is None  # nothing decoded, no pixels allocated
    assert reader.bytes_read <= 16 + mirelbok.pillow._FIRST_READ  # Pillow reads 16 bytes first
    assert len(im.palette.palette) == 768
    assert "pi_complete" not in im.info
    im.load()
    assert im.info["pi_complete"] is True


@pytest.mark.parametrize("extra", [-1, 0, 1])
def test_headers_either_side_of_the_first_read(extra):
    # The header ends one byte before, at and one byte past the first read: the longer ones
    # are read whole with a second read.
    first = mirelbok.pillow._FIRST_READ
    base, _ = make_pi(comment="x")
    length = 1 + first - mirelbok.probe(base).header_size + extra
    data, pixels = make_pi(comment="x" * length)
    assert mirelbok.probe(data).header_size == first + extra
    with Image.open(io.BytesIO(data)) as im:
        assert im.info["comment"] == "x" * length
        assert im.tobytes() == pixels


def test_the_longest_header_opens():
    data = (CONFORMANCE / "054_long_comment.PI").read_bytes()
    info = mirelbok.probe(data)
    with Image.open(io.BytesIO(data)) as im:
        assert im.info["comment"] == info.comment
        assert im.size == (info.width, info.height)


class NonSeekable(io.RawIOBase):
    """A pipe: read() only."""

    def __init__(self, data):
        self._data = io.BytesIO(data)

    def readable(self):
        return True

    def seekable(self):
        return False

    def seek(self, *args):
        raise io.UnsupportedOperation("seek")

    def tell(self):
        raise io.UnsupportedOperation("tell")

    def readinto(self, buffer):
        data = self._data.read(min(len(buffer), 1000))  # short reads, as a pipe gives
        buffer[:len(data)] = data
        return len(data)


SCENE = SAMPLES / "scene16.pi"


@pytest.mark.parametrize("source", [
    lambda: str(SCENE),
    lambda: SCENE,
    lambda: open(SCENE, "rb"),
    lambda: io.BytesIO(SCENE.read_bytes()),
    lambda: NonSeekable(SCENE.read_bytes()),
], ids=["path text", "pathlib", "file object", "BytesIO", "non-seekable stream"])
def test_every_kind_of_source_gives_the_same_picture(source):
    expected = mirelbok.decode(SCENE.read_bytes())
    with Image.open(source()) as im:
        assert im.size == (640, 400)
        assert im.info["comment"] == expected[0].comment
        assert im.tobytes() == expected[2]
        assert bytes(im.getpalette()) == expected[1]


def cut_copies():
    """Complete pictures cut in their pixel data, a byte short and halfway."""
    cases = []
    for stem in ["001_scene16_64x48", "012_plasma256_96x96", "043_doubled_640x200"]:
        data = pi_path(stem).read_bytes()
        header = mirelbok.probe(data).header_size
        cases.append((stem + " halfway", data[:header + (len(data) - header) // 2]))
        cases.append((stem + " after the header", data[:header + 1]))
    for stem in ["076_truncated_50000", "077_truncated_40177", "078_truncated_short"]:
        cases.append((stem, pi_path(stem).read_bytes()))
    return cases


CUT = cut_copies()


@pytest.mark.parametrize("name, data", CUT, ids=[name for name, _ in CUT])
def test_a_cut_file_raises_oserror_on_load_by_default(name, data, truncated_refused):
    with Image.open(io.BytesIO(data)) as im:
        size = im.size
        with pytest.raises(OSError, match="truncated"):
            im.load()
    assert size[0] > 0


@pytest.mark.parametrize("name, data", CUT, ids=[name for name, _ in CUT])
def test_a_cut_file_loads_its_real_rows_when_truncated_images_are_allowed(name, data,
                                                                         truncated_allowed):
    info, _, pixels = mirelbok.decode(data)
    assert info.complete is False
    with Image.open(io.BytesIO(data)) as im:
        im.load()
        assert im.info["pi_complete"] is False
        assert im.info["pi_rows"] == info.rows < im.size[1]
        assert im.tobytes() == pixels
        assert set(im.tobytes()[info.rows * im.size[0]:]) <= {0}


def test_the_whole_file_loads_by_default_and_one_byte_less_is_cut(truncated_refused):
    # The last byte of this file is needed by its last rows.
    data = (CONFORMANCE / "decided_40176_320x200_16.PI").read_bytes()
    with Image.open(io.BytesIO(data)) as im:
        im.load()
        assert im.info["pi_complete"] is True
    with Image.open(io.BytesIO(data[:-1])) as im:
        with pytest.raises(OSError, match="truncated"):
            im.load()


LARGEST = 4096 * 32767


def bomb(width=4096, height=32767):
    data, _ = make_pi(8, 4)
    return with_size(data, width, height)


@pytest.mark.parametrize("limit, outcome", [
    (LARGEST, "quiet"),
    (LARGEST - 1, "warning"),
    (LARGEST // 2, "warning"),
    ((LARGEST - 1) // 2, "error"),
], ids=["at the limit", "one past the limit", "twice the limit", "past twice the limit"])
def test_open_honours_max_image_pixels_before_allocating(monkeypatch, limit, outcome):
    monkeypatch.setattr(Image, "MAX_IMAGE_PIXELS", limit)
    data = bomb()
    tracemalloc.start()
    try:
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            if outcome == "error":
                with pytest.raises(Image.DecompressionBombError):
                    Image.open(io.BytesIO(data))
            else:
                Image.open(io.BytesIO(data)).close()
        peak = tracemalloc.get_traced_memory()[1]
    finally:
        tracemalloc.stop()
    bombs = [w for w in caught if issubclass(w.category, Image.DecompressionBombWarning)]
    assert len(bombs) == (1 if outcome == "warning" else 0)
    assert peak < 1 << 20  # the header and no pixels


@pytest.mark.parametrize("limit, refused", [(640 * 400, False), (640 * 400 // 2 - 1, True)])
def test_the_bomb_check_counts_doubled_rows_as_shown(monkeypatch, limit, refused):
    # A doubled file stores half its rows: the check is on the picture as shown.
    data = (SAMPLES / "doubled16.pi").read_bytes()
    data = with_size(data, 640, 200)
    monkeypatch.setattr(Image, "MAX_IMAGE_PIXELS", limit)
    if refused:
        with pytest.raises(Image.DecompressionBombError):
            Image.open(io.BytesIO(data))
    else:
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            assert Image.open(io.BytesIO(data)).size == (640, 400)


def test_the_largest_header_with_no_limit_loads_as_a_cut_picture(monkeypatch, truncated_allowed):
    monkeypatch.setattr(Image, "MAX_IMAGE_PIXELS", None)
    with Image.open(io.BytesIO(bomb())) as im:
        assert im.size == (4096, 32767)
        im.load()
        assert im.info["pi_complete"] is False
        assert im.getextrema() == (0, 0) or im.info["pi_rows"] < 32767


def test_the_format_is_registered_by_extension_and_mime_type():
    assert Image.registered_extensions()[".pi"] == "PI"
    assert Image.MIME["PI"] == "image/x-pi"
    with Image.open(SCENE) as im:
        assert im.get_format_mimetype() == "image/x-pi"
