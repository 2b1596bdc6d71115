# Image.save as PI through the plugin: round trips of each mode and option, an opened file saved
# back with the same fields, and the saves PI cannot hold, refused with a sentence and no file.
import io

import pytest
from PIL import Image

import mirelbok
from conftest import CONFORMANCE, SAMPLES, conformance_cases, greys, pattern


def saved(im, **options):
    out = io.BytesIO()
    im.save(out, format="PI", **options)
    return out.getvalue()


def reopened(data):
    im = Image.open(io.BytesIO(data))
    im.load()
    return im


def p_image(width, height, colours, seed=1):
    im = Image.frombytes("P", (width, height), pattern(width, height, colours, seed))
    im.putpalette(bytes((i * 37 + c * 91) & 0xFF for i in range(colours) for c in range(3)))
    return im


@pytest.mark.parametrize("mode, colours, planes", [
    ("P", 16, 4), ("P", 2, 4), ("P", 17, 8), ("P", 256, 8), ("L", 256, 8), ("1", 2, 4),
], ids=["P 16", "P 2", "P 17", "P 256", "L", "1"])
def test_each_mode_round_trips_pixels_and_colours(mode, colours, planes):
    if mode == "P":
        im = p_image(33, 17, colours)
    elif mode == "L":
        im = Image.frombytes("L", (33, 17), pattern(33, 17, 256))
    else:
        im = Image.frombytes("L", (33, 17), pattern(33, 17, 2)).point(lambda v: 255 * v).convert("1")
    data = saved(im)
    assert mirelbok.probe(data).planes == planes
    back = reopened(data)
    assert back.mode == "P"
    assert back.convert("RGB").tobytes() == im.convert("RGB").tobytes()
    if mode == "P":
        assert back.tobytes() == im.tobytes()
        assert bytes(back.getpalette())[:3 * colours] == bytes(im.getpalette())[:3 * colours]
    if mode == "L":
        assert back.tobytes() == im.tobytes()  # index = grey


@pytest.mark.parametrize("comment", ["plain ASCII", "夕方の丘 ｶﾀｶﾅ ①", "x" * 1000])
def test_the_comment_round_trips(comment):
    back = reopened(saved(p_image(8, 4, 16), comment=comment))
    assert back.info["comment"] == comment


def test_a_comment_given_as_bytes_is_stored_as_they_are():
    data = saved(p_image(8, 4, 16), comment=b"\x83\x65\x83\x58\x83\x67")
    assert reopened(data).info["comment"] == "テスト"


@pytest.mark.parametrize("position", [(0, 0), (12, 34), (-32768, 32767), (32767, -32768)])
def test_the_position_round_trips(position):
    assert reopened(saved(p_image(8, 4, 16), position=position)).info["pi_position"] == position


@pytest.mark.parametrize("position", [(32768, 0), (0, -32769)])
def test_a_position_past_16_bits_is_refused(position):
    with pytest.raises(mirelbok.MirelbokError, match="16 bits"):
        saved(p_image(8, 4, 16), position=position)


@pytest.mark.parametrize("colours, index", [(16, 0), (16, 15), (256, 255)])
def test_the_transparent_index_round_trips(colours, index):
    back = reopened(saved(p_image(8, 4, colours), transparency=index))
    assert back.info["transparency"] == index


def test_a_transparent_index_past_the_colours_is_refused():
    with pytest.raises(mirelbok.MirelbokError):
        saved(p_image(8, 4, 16), transparency=16)


def test_a_png_alpha_table_gives_its_first_transparent_index():
    im = p_image(8, 4, 16)
    im.info["transparency"] = bytes([255, 255, 0, 0] + [255] * 12)
    assert reopened(saved(im)).info["transparency"] == 2


def test_halve_stores_every_other_row_and_shows_them_twice():
    half = p_image(17, 5, 16)
    im = half.resize((17, 10), Image.NEAREST)
    data = saved(im, halve=True)
    info = mirelbok.probe(data)
    assert (info.stored_height, info.height, info.doubled, info.aspect) == (5, 10, True, (2, 1))
    assert reopened(data).tobytes() == im.tobytes()


@pytest.mark.parametrize("height", [9, 10])
def test_halve_of_rows_that_do_not_pair_up_is_refused(height):
    im = p_image(17, height, 16)  # every row differs; 9 is odd as well
    with pytest.raises(mirelbok.MirelbokError):
        saved(im, halve=True)


@pytest.mark.parametrize("effort", [0, 1, 2])
def test_every_effort_keeps_the_pixels(effort):
    im = p_image(64, 40, 256)
    assert reopened(saved(im, effort=effort)).tobytes() == im.tobytes()


def test_a_higher_effort_is_no_larger():
    im = Image.open(SAMPLES / "gradient256.pi")
    assert len(saved(im, effort=2)) <= len(saved(im, effort=0))


def test_an_unknown_effort_is_refused():
    with pytest.raises(mirelbok.MirelbokError):
        saved(p_image(8, 4, 16), effort=3)


def test_renumber_keeps_the_colours_of_every_pixel():
    im = p_image(64, 40, 256)
    back = reopened(saved(im, renumber=True))
    assert back.convert("RGB").tobytes() == im.convert("RGB").tobytes()


@pytest.mark.parametrize("tag", [b"ABCD", b"\0\0\0\0"])
def test_the_tag_round_trips_and_defaults_to_the_writers(tag):
    assert reopened(saved(p_image(8, 4, 16), tag=tag)).info["pi_tag"] == tag
    assert reopened(saved(p_image(8, 4, 16))).info["pi_tag"] == b"MRBK"


SAVED_BACK = [(stem, case) for stem, case in conformance_cases()
              if case["expect"] == "picture" and "truncated" not in case["features"]
              and case["height"] > 0]


@pytest.mark.parametrize("stem, case", SAVED_BACK, ids=[stem for stem, _ in SAVED_BACK])
def test_an_opened_file_saved_back_keeps_its_fields(stem, case):
    path = CONFORMANCE / (stem + ".PI")
    original = mirelbok.probe(path.read_bytes())
    with Image.open(path) as im:
        data = saved(im)
        pixels, palette = im.tobytes(), im.getpalette()
    info = mirelbok.probe(data)
    for field in ("width", "height", "planes", "doubled", "aspect", "tag", "position",
                  "transparent", "comment", "default_palette"):
        assert getattr(info, field) == getattr(original, field), field
    # (the writer ends every comment with the end-of-text mark)
    assert info.comment_bytes.rstrip(b"\x1a") == original.comment_bytes.rstrip(b"\x1a")
    back = reopened(data)
    assert back.tobytes() == pixels
    assert back.getpalette() == palette


def test_a_doubled_picture_whose_rows_no_longer_pair_is_saved_whole():
    with Image.open(SAMPLES / "doubled16.pi") as im:
        im.load()
        im.putpixel((0, 0), (im.getpixel((0, 1)) + 1) % 16)
        data = saved(im)
    info = mirelbok.probe(data)
    assert (info.doubled, info.aspect, info.stored_height) == (False, (0, 0), info.height)
    assert reopened(data).tobytes() == im.tobytes()


def test_options_given_to_save_win_over_the_opened_files_fields():
    with Image.open(CONFORMANCE / "064_all_header_features.PI") as im:
        data = saved(im, comment="new", position=(1, 2), tag=b"WXYZ", transparency=4)
    info = mirelbok.probe(data)
    assert (info.comment, info.position, info.tag, info.transparent) == \
        ("new", (1, 2), b"WXYZ", 4)


@pytest.mark.parametrize("mode", ["RGB", "RGBA"])
def test_true_colour_is_refused_with_the_way_to_reduce_it(mode, tmp_path):
    im = Image.new(mode, (8, 4), "red")
    target = tmp_path / "refused.pi"
    with pytest.raises(OSError, match=r"im\.quantize\(256\) or im\.convert\(\"P\"\)"):
        im.save(target)
    assert not target.exists()


@pytest.mark.parametrize("mode", ["LA", "PA", "I", "F", "CMYK", "I;16"])
def test_other_modes_are_refused_with_a_sentence(mode):
    with pytest.raises(mirelbok.MirelbokError, match="cannot write mode"):
        saved(Image.new(mode, (8, 4)))


def test_more_than_256_colours_are_refused():
    im = Image.frombytes("RGB", (300, 1), bytes(c for i in range(300) for c in (i & 0xFF, i >> 8, 0)))
    assert len(im.getcolors(1000)) == 300
    with pytest.raises(OSError, match="quantize"):
        saved(im)


@pytest.mark.parametrize("size, refused", [
    ((4096, 1), False), ((4097, 1), True),
    ((2, 32767), False), ((2, 32768), True),
    ((2, 1), False), ((1, 1), True),
    ((0, 0), True), ((0, 5), True), ((5, 0), True),
], ids=["4096 wide", "4097 wide", "32767 rows", "32768 rows", "2 wide", "1 wide",
        "0 x 0", "0 wide", "no rows"])
def test_sizes_either_side_of_the_limits(size, refused, tmp_path):
    im = Image.new("P", size, 3)
    im.putpalette(greys(16))
    target = tmp_path / "sized.pi"
    if refused:
        with pytest.raises(mirelbok.MirelbokError, match="a PI file holds"):
            im.save(target)
        assert not target.exists()
        out = io.BytesIO()
        with pytest.raises(mirelbok.MirelbokError):
            im.save(out, format="PI")
        assert out.getvalue() == b""
    else:
        im.save(target)
        info = mirelbok.probe(target.read_bytes())
        assert (info.width, info.height) == size


def longest_comment():
    """The most characters of ASCII the header can take."""
    low, high = 1, 41000
    im = p_image(8, 4, 16)
    while low < high:
        middle = (low + high + 1) // 2
        try:
            saved(im, comment="c" * middle)
            low = middle
        except mirelbok.MirelbokError:
            high = middle - 1
    return low


def test_the_longest_comment_is_stored_and_one_more_character_is_refused(tmp_path):
    length = longest_comment()
    assert length > 40000
    im = p_image(8, 4, 16)
    data = saved(im, comment="c" * length)
    assert mirelbok.probe(data).header_size == mirelbok.PROBE_BYTES - 1
    assert reopened(data).info["comment"] == "c" * length
    target = tmp_path / "long.pi"
    with pytest.raises(mirelbok.MirelbokError, match="comment is too long"):
        im.save(target, comment="c" * (length + 1))
    assert not target.exists()


@pytest.mark.parametrize("comment, character", [("caf\u00e9", "U+00E9"), ("\U0001F600", "U+1F600"),
                                                ("a\0b", "U+0000")])
def test_a_comment_shift_jis_cannot_hold_is_refused_naming_the_character(comment, character):
    with pytest.raises(mirelbok.MirelbokError, match=character.replace("+", r"\+")):
        saved(p_image(8, 4, 16), comment=comment)


def test_a_refused_save_leaves_no_new_file_and_a_good_one_writes_the_file(tmp_path):
    target = tmp_path / "out.pi"
    with pytest.raises(OSError):
        Image.new("RGB", (8, 4)).save(target)
    assert not target.exists()
    p_image(8, 4, 16).save(target)
    assert Image.open(target).format == "PI"
