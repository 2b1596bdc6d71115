# Times Pillow's Image.open(path).load() of each PC-98-sized picture of the benchmark set as its
# PI file (through mirelbok.pillow) and as its optimised PNG (Pillow's own loader), in one run.
"""Usage: pillow_bench.py SET [--repetitions N] [--csv FILE]

SET is a folder made by bench/run or bench/pillow.sh (pictures.tsv, ID.pi, ID.opt.png). Both
files of every picture are checked to give the same indices and colours first. Then each
repetition times every (picture, format) pair in a new random order, each as the median of a
batch of loads, so that a slow spell of the machine falls on both formats alike; the table
gives each picture's median over the repetitions and, at its foot, the medians over the set.
"""

import argparse
import csv
import pathlib
import random
import statistics
import sys
import time

from PIL import Image

import mirelbok
import mirelbok.pillow  # noqa: F401

PC98_SIZES = {"640x400", "640x400d", "640x480"}


def load(path):
    with Image.open(path) as im:
        im.load()
        return im


def batch_seconds(path, loads):
    times = []
    for _ in range(loads):
        start = time.perf_counter()
        with Image.open(path) as im:
            im.load()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("set", type=pathlib.Path)
    parser.add_argument("--repetitions", type=int, default=7)
    parser.add_argument("--loads", type=int, default=15)
    parser.add_argument("--csv", type=pathlib.Path)
    arguments = parser.parse_args()

    with open(arguments.set / "pictures.tsv", newline="") as table:
        pictures = [row for row in csv.DictReader(table, delimiter="\t")
                    if row["size"] in PC98_SIZES and row["kind"] != "synthetic"]
    if not pictures:
        sys.exit("pillow_bench: %s holds no PC-98-sized picture made from a real one"
                 % arguments.set)

    files = {}
    for row in pictures:
        pi = arguments.set / (row["id"] + ".pi")
        png = arguments.set / (row["id"] + ".opt.png")
        a, b = load(pi), load(png)
        if a.size != b.size or a.convert("RGB").tobytes() != b.convert("RGB").tobytes():
            sys.exit("pillow_bench: %s and %s give different pictures" % (pi, png))
        files[row["id"]] = {"PI": pi, "PNG": png}

    order = [(id_, kind) for id_ in files for kind in ("PI", "PNG")]
    generator = random.Random(2027)
    samples = {pair: [] for pair in order}
    for pair in order:  # warm the page cache and Pillow's own lazy imports
        batch_seconds(files[pair[0]][pair[1]], 2)
    for _ in range(arguments.repetitions):
        generator.shuffle(order)
        for pair in order:
            samples[pair].append(batch_seconds(files[pair[0]][pair[1]], arguments.loads))

    rows = []
    for id_ in files:
        pi = statistics.median(samples[(id_, "PI")])
        png = statistics.median(samples[(id_, "PNG")])
        rows.append((id_, pi, png, png / pi))
    print("%-26s %10s %10s %8s" % ("picture", "PI ms", "PNG ms", "PNG/PI"))
    for id_, pi, png, ratio in rows:
        print("%-26s %10.3f %10.3f %8.2f" % (id_, pi * 1e3, png * 1e3, ratio))
    pi_median = statistics.median(r[1] for r in rows)
    png_median = statistics.median(r[2] for r in rows)
    ratios = [r[3] for r in rows]
    print("%-26s %10.3f %10.3f %8.2f" % ("median of %d pictures" % len(rows), pi_median * 1e3,
                                        png_median * 1e3, statistics.median(ratios)))
    print("PNG/PI: lowest %.2f, highest %.2f; Pillow %s, libmirelbok %s, %d repetitions of "
          "%d loads" % (min(ratios), max(ratios), Image.__version__, mirelbok.library_version(),
                         arguments.repetitions, arguments.loads))
    if arguments.csv:
        with open(arguments.csv, "w", newline="") as out:
            writer = csv.writer(out)
            writer.writerow(["id", "pi_seconds", "png_seconds", "png_over_pi"])
            writer.writerows(rows)


if __name__ == "__main__":
    main()
