# Hostile input through the plugin and the binding: the fuzzing finds of tests/regressions,
# every cut of a file's header, random and mutated files. Each gives a picture or an OSError
# (MirelbokError or Pillow's UnidentifiedImageError), never anything else and never a crash.
import io
import random

import pytest
from PIL import Image

import mirelbok
from conftest import CONFORMANCE, REGRESSIONS, make_pi, with_size


def open_and_load(data):
    """'picture', 'refused' or 'too large' (Pillow's bomb check); any other exception fails
    the test."""
    try:
        with Image.open(io.BytesIO(data)) as im:
            im.load()
            assert len(im.tobytes()) == im.size[0] * im.size[1]
        return "picture"
    except Image.DecompressionBombError:
        return "too large"
    except OSError:
        return "refused"


def decode_or_refuse(data, max_pixels=0):
    try:
        info, palette, pixels = mirelbok.decode(data, max_pixels=max_pixels)
        assert len(pixels) == info.width * info.height
        assert len(palette) == 3 * info.colours
        return "picture"
    except mirelbok.MirelbokError as error:
        assert error.status < 0 and error.sentence
        return "too large" if error.status == mirelbok.TOO_MANY_PIXELS else "refused"


REGRESSION_FILES = sorted(REGRESSIONS.glob("*.pi"))


@pytest.mark.filterwarnings("ignore::PIL.Image.DecompressionBombWarning")
@pytest.mark.parametrize("path", REGRESSION_FILES, ids=[p.name for p in REGRESSION_FILES])
def test_every_fuzzing_find_opens_or_is_refused(path, truncated_allowed):
    data = path.read_bytes()
    assert open_and_load(data) == decode_or_refuse(data)


def test_the_regression_files_are_there():
    assert REGRESSION_FILES, "tests/regressions holds no .pi file"


def test_every_cut_inside_a_header_is_refused_and_the_whole_header_opens(truncated_allowed):
    data, _ = make_pi(comment="a comment", position=(3, 4), transparency=2)
    header = mirelbok.probe(data).header_size
    for length in range(header):
        assert open_and_load(data[:length]) == "refused", length
        with pytest.raises(mirelbok.MirelbokError):
            mirelbok.probe(data[:length])
    assert open_and_load(data[:header]) == "picture"


def test_every_cut_of_a_picture_loads_or_raises_oserror(truncated_refused):
    data = (CONFORMANCE / "005_scene16_120x90_wild.PI").read_bytes()
    header = mirelbok.probe(data).header_size
    outcomes = {open_and_load(data[:length]) for length in range(header, len(data) + 1)}
    assert outcomes == {"picture", "refused"}


def mutations(seed, count):
    generator = random.Random(seed)
    base = (CONFORMANCE / "002_scene256_64x48.PI").read_bytes()
    for _ in range(count):
        data = bytearray(base)
        for _ in range(generator.randint(1, 8)):
            data[generator.randrange(len(data))] = generator.randrange(256)
        yield bytes(data)
    for _ in range(count):
        yield b"Pi" + bytes(generator.randrange(256) for _ in range(generator.randint(0, 2000)))


@pytest.mark.filterwarnings("ignore::PIL.Image.DecompressionBombWarning")
def test_mutated_and_random_files_open_or_are_refused(monkeypatch, truncated_allowed):
    # Pillow refuses what is more than twice its limit: the same bound as the decode's here.
    limit = 1 << 22
    monkeypatch.setattr(Image, "MAX_IMAGE_PIXELS", limit // 2)
    seen = set()
    for data in mutations(seed=22, count=300):
        outcome = open_and_load(data)
        assert outcome == decode_or_refuse(data, max_pixels=limit)
        seen.add(outcome)
    assert {"picture", "refused"} <= seen


def test_headers_one_past_the_formats_limits_are_refused():
    data, _ = make_pi()
    with pytest.raises(mirelbok.MirelbokError):
        mirelbok.decode(with_size(data, 4097, 4))
    with pytest.raises(mirelbok.MirelbokError):
        mirelbok.decode(with_size(data, 4096, 32768))
