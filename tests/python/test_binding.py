# The ctypes binding itself: its records against the C header, and probe(), decode(), encode()
# and MirelbokError as a program uses them without Pillow.
import concurrent.futures
import ctypes
import os
import pathlib
import pickle
import re
import subprocess
import sys

import pytest

import mirelbok
from conftest import CONFORMANCE, ROOT, SAMPLES, greys, make_pi, pattern, with_size

RECORDS = {
    "mirelbok_pi_info": mirelbok._PiInfo,
    "mirelbok_pi_image": mirelbok._PiImage,
    "mirelbok_pi_decode_options": mirelbok._PiDecodeOptions,
    "mirelbok_pi_report": mirelbok._PiReport,
    "mirelbok_pi_picture": mirelbok._PiPicture,
    "mirelbok_pi_encode_options": mirelbok._PiEncodeOptions,
}


def c_layout():
    program = os.environ.get("MIRELBOK_RECORD_LAYOUT")
    if not program:
        pytest.skip("MIRELBOK_RECORD_LAYOUT names no layout program (ctest sets it)")
    layout = {}
    for line in subprocess.run([program], check=True, capture_output=True,
                               text=True).stdout.splitlines():
        record, field, offset, size = line.split()
        layout.setdefault(record, {})[field] = (int(offset), int(size))
    return layout


@pytest.mark.parametrize("record", sorted(RECORDS))
def test_records_match_the_header_field_for_field(record):
    expected = c_layout()[record]
    structure = RECORDS[record]
    actual = {name: (getattr(structure, name).offset, getattr(structure, name).size)
              for name, _ in structure._fields_}
    actual["-"] = (ctypes.sizeof(structure), ctypes.sizeof(structure))
    assert actual == expected


def test_probe_reads_the_header_only():
    data = (SAMPLES / "scene16.pi").read_bytes()
    info = mirelbok.probe(data[:mirelbok.probe(data).header_size])
    assert (info.width, info.height, info.planes, info.colours) == (640, 400, 4, 16)
    assert info.comment.startswith("Mirelbok sample")
    assert info.tag == b"MRBK"
    assert len(info.palette) == 48
    assert info.complete is None


@pytest.mark.parametrize("data, status", [
    (b"", -33),
    (b"P", -33),
    (b"PI\x1a\x00", -31),
    (b"GIF89a", -31),
], ids=["empty", "one byte", "upper-case magic", "another format"])
def test_probe_refuses_with_the_status_and_its_sentence(data, status):
    with pytest.raises(mirelbok.MirelbokError) as raised:
        mirelbok.probe(data)
    assert raised.value.status == status
    assert raised.value.sentence == str(raised.value) != ""
    assert isinstance(raised.value, OSError)


def test_probe_cut_inside_the_header_is_truncated_and_the_whole_header_is_enough():
    data, _ = make_pi(comment="a comment that makes the header longer")
    size = mirelbok.probe(data).header_size
    with pytest.raises(mirelbok.MirelbokError) as raised:
        mirelbok.probe(data[:size - 1])
    assert raised.value.status == mirelbok.TRUNCATED
    assert mirelbok.probe(data[:size]).width == 8


def test_probe_takes_bytearray_and_memoryview_and_refuses_text():
    data, _ = make_pi()
    assert mirelbok.probe(bytearray(data)).width == 8
    assert mirelbok.probe(memoryview(data)).width == 8
    with pytest.raises(TypeError):
        mirelbok.probe("Pi")


def test_decode_gives_the_pixels_and_palette_that_were_encoded():
    pixels = pattern(37, 11, 256)
    palette = bytes(range(256)) * 3
    data = mirelbok.encode(pixels, (37, 11), palette)
    info, decoded_palette, decoded = mirelbok.decode(data)
    assert decoded == pixels
    assert decoded_palette == palette
    assert (info.complete, info.rows) == (True, 11)


def test_decode_of_a_cut_file_keeps_its_rows_and_says_it_is_not_complete():
    data = (CONFORMANCE / "076_truncated_50000.PI").read_bytes()
    info, _, pixels = mirelbok.decode(data)
    assert info.complete is False
    assert 0 < info.rows < info.height
    assert set(pixels[info.rows * info.width:]) == {0}


@pytest.mark.parametrize("limit, refused", [(32, False), (31, True)])
def test_decode_max_pixels_either_side(limit, refused):
    data, pixels = make_pi(8, 4)
    if refused:
        with pytest.raises(mirelbok.MirelbokError) as raised:
            mirelbok.decode(data, max_pixels=limit)
        assert raised.value.status == mirelbok.TOO_MANY_PIXELS
    else:
        assert mirelbok.decode(data, max_pixels=limit)[2] == pixels


def test_decode_refuses_a_header_of_a_picture_too_large_for_the_limit_before_allocating():
    data, _ = make_pi(8, 4)
    with pytest.raises(mirelbok.MirelbokError) as raised:
        mirelbok.decode(with_size(data, 4096, 32767), max_pixels=1 << 20)
    assert raised.value.status == mirelbok.TOO_MANY_PIXELS


@pytest.mark.parametrize("highest, palette_colours, planes", [
    (15, 16, 4), (16, 17, 8), (15, 17, 8), (0, 2, 4),
], ids=["16 colours", "17 colours", "16 used of 17", "two colours"])
def test_encode_picks_the_planes_from_the_indices_and_the_palette(highest, palette_colours,
                                                                  planes):
    pixels = bytes([0, highest] * 8)
    data = mirelbok.encode(pixels, (4, 4), greys(palette_colours))
    assert mirelbok.probe(data).planes == planes
    assert mirelbok.decode(data)[2] == pixels


def test_encode_refuses_pixels_that_do_not_fill_the_size():
    with pytest.raises(ValueError):
        mirelbok.encode(bytes(15), (4, 4), greys(16))


def test_encode_refuses_a_palette_larger_than_the_planes_hold():
    with pytest.raises(mirelbok.MirelbokError, match="17 colours"):
        mirelbok.encode(bytes(16), (4, 4), greys(17), planes=4)


@pytest.mark.parametrize("tag", [b"ABC", b"ABCDE"])
def test_encode_refuses_a_tag_that_is_not_four_bytes(tag):
    with pytest.raises(mirelbok.MirelbokError, match="4 bytes"):
        mirelbok.encode(bytes(16), (4, 4), greys(16), tag=tag)


def test_encode_stores_comment_bytes_as_given():
    data = mirelbok.encode(bytes(16), (4, 4), greys(16), comment_bytes=b"\x93\xfa\x96\x7b")
    info = mirelbok.probe(data)
    # (the writer ends the comment with the end-of-text mark readers leave out)
    assert info.comment_bytes == b"\x93\xfa\x96\x7b\x1a"
    assert info.comment == "日本"


def test_library_version_is_the_header_version():
    header = (ROOT / "include" / "mirelbok" / "pi.h").read_text()
    stated = re.search(r'#define MIRELBOK_VERSION_STRING "([0-9.]+)"', header).group(1)
    assert mirelbok.library_version() == stated


def run_python(code, **environment):
    env = {key: value for key, value in os.environ.items()
           if key not in ("MIRELBOK_LIBRARY", "LD_LIBRARY_PATH")}
    env.update(environment)
    env["PYTHONPATH"] = str(pathlib.Path(mirelbok.__file__).resolve().parent.parent)
    return subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True)


def test_the_library_is_found_by_its_soname_without_the_variable():
    library = pathlib.Path(os.environ.get("MIRELBOK_LIBRARY", mirelbok._lib._name)).resolve()
    result = run_python("import mirelbok; print(mirelbok.library_version())",
                        LD_LIBRARY_PATH=str(library.parent))
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == mirelbok.library_version()


def test_a_library_that_cannot_be_loaded_is_an_import_error_that_says_what_to_do():
    result = run_python("import mirelbok", MIRELBOK_LIBRARY="/nonexistent/libmirelbok.so.0")
    assert result.returncode != 0
    assert "ImportError" in result.stderr
    assert "MIRELBOK_LIBRARY" in result.stderr and "libmirelbok0" in result.stderr


def test_the_error_survives_pickling_with_its_status():
    error = pickle.loads(pickle.dumps(mirelbok.MirelbokError(-31, "not a PI file")))
    assert (error.status, error.sentence, str(error)) == (-31, "not a PI file", "not a PI file")


def test_decodes_on_many_threads_at_once_give_the_same_pictures():
    files = [mirelbok.encode(pattern(64, 40, 256, seed), (64, 40), bytes(768))
             for seed in range(8)]
    expected = [mirelbok.decode(data)[2] for data in files]
    with concurrent.futures.ThreadPoolExecutor(8) as pool:
        results = list(pool.map(lambda data: mirelbok.decode(data)[2], files * 8))
    assert results == expected * 8
