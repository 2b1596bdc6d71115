# Shared by the Pillow plugin's tests: where the package, the pictures and the library are, and
# PI files made in code by the library's own encoder, with header fields patched where a test needs it.
import json
import os
import pathlib
import sys

import pytest

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent.parent
sys.path.insert(0, os.environ.get("MIRELBOK_PYTHON_DIR", str(ROOT / "python")))

import mirelbok  # noqa: E402
import mirelbok.pillow  # noqa: E402,F401
from PIL import Image, ImageFile  # noqa: E402

CONFORMANCE = ROOT / "tests" / "data" / "pi-conformance"
REGRESSIONS = ROOT / "tests" / "regressions"
SAMPLES = ROOT / "samples"


def conformance_cases():
    """(stem, expectation) of every conformance picture."""
    cases = []
    for path in sorted(CONFORMANCE.glob("*.json")):
        cases.append((path.stem, json.loads(path.read_text())))
    return cases


def greys(colours):
    return bytes(min(255, i * 255 // (colours - 1)) for i in range(colours) for _ in range(3))


def pattern(width, height, colours, seed=1):
    """Pixels with runs and noise, every row different."""
    out = bytearray(width * height)
    state = seed
    for i in range(width * height):
        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
        out[i] = (state >> 16) % colours if (i // 7) % 3 == 0 else (i // width + i // 5) % colours
    return bytes(out)


def make_pi(width=8, height=4, colours=16, **options):
    pixels = pattern(width, height, colours)
    return mirelbok.encode(pixels, (width, height), greys(colours), **options), pixels


def size_field(data):
    """Where the width and the height are in a file that stores its palette."""
    info = mirelbok.probe(data)
    return info.header_size - 3 * info.colours - 4


def with_size(data, width, height):
    """The file with another width and height in its header (the pixel stream unchanged)."""
    at = size_field(data)
    return data[:at] + width.to_bytes(2, "big") + height.to_bytes(2, "big") + data[at + 4:]


@pytest.fixture
def truncated_allowed(monkeypatch):
    monkeypatch.setattr(ImageFile, "LOAD_TRUNCATED_IMAGES", True)


@pytest.fixture
def truncated_refused(monkeypatch):
    monkeypatch.setattr(ImageFile, "LOAD_TRUNCATED_IMAGES", False)


@pytest.fixture(autouse=True)
def default_bomb_limit(monkeypatch):
    # Pillow's own default, whatever a test before changed.
    monkeypatch.setattr(Image, "MAX_IMAGE_PIXELS", int(1024 * 1024 * 1024 // 4 // 3))
