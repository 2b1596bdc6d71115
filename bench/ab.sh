#!/usr/bin/env bash
# A/B of the PI decoder: this tree's benchmark against another build's, on the same picture set,
# in one run, the two binaries taking turns, so that a spell in which the machine runs slower
# falls on both alike. Prints each picture's median time per decode for both and their ratio.
#
#   bench/ab.sh OTHER_BENCH [--build-dir DIR] [--rounds N] [--jobs J] [--filter REGEX]
#
# OTHER_BENCH is the mirelbok_bench binary of the other build (for example an older commit's
# tree built with `cmake -DCMAKE_BUILD_TYPE=Release -DMIRELBOK_BENCH=ON -DMIRELBOK_TESTS=OFF`).
# DIR (default build-bench) is where this tree is built (Release) and the set is made, as
# bench/run makes it. Each of the N rounds (default 5) runs both binaries once, in alternating
# order, each with three repetitions of at least 30 ms per decoder and picture; REGEX (default
# the viewer's decode and the face's from bytes, `decode/.*/(pi|pi_face)/`) picks what is timed.
set -euo pipefail
export LC_ALL=C

BENCH_DIR=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=scripts/common.sh
source "$BENCH_DIR/../scripts/common.sh"
# shellcheck source=bench/make_set.sh
source "$BENCH_DIR/make_set.sh"

usage() {
  echo "usage: bench/ab.sh OTHER_BENCH [--build-dir DIR] [--rounds N] [--jobs J] [--filter REGEX]" >&2
  exit 2
}

[ "$#" -ge 1 ] || usage
other=$(realpath "$1")
shift
[ -x "$other" ] || { echo "bench/ab.sh: $other is not an executable" >&2; exit 2; }
build="$MIRELBOK_ROOT/build-bench"
rounds=5
jobs=4
filter='decode/.*/(pi|pi_face)/'
while [ "$#" -gt 0 ]; do
  case "$1" in
    --build-dir) [ "$#" -ge 2 ] || usage; build=$(mkdir -p "$2" && cd "$2" && pwd); shift ;;
    --rounds) [ "$#" -ge 2 ] || usage; rounds=$2; shift ;;
    --jobs) [ "$#" -ge 2 ] || usage; jobs=$2; shift ;;
    --filter) [ "$#" -ge 2 ] || usage; filter=$2; shift ;;
    *) usage ;;
  esac
  shift
done

mirelbok_install_packages "${MIRELBOK_PACKAGES[@]}" "${MIRELBOK_BENCH_PACKAGES[@]}"
mkdir -p "$build"
echo "bench/ab.sh: building this tree in $build"
cmake -S "$MIRELBOK_ROOT" -B "$build" -G Ninja -DMIRELBOK_BENCH=ON -DCMAKE_BUILD_TYPE=Release \
  -DMIRELBOK_TESTS=OFF >"$build/ab-build.log" 2>&1
cmake --build "$build" --parallel "$jobs" --target pitool mirelbok_bench_set mirelbok_bench \
  >>"$build/ab-build.log" 2>&1
this="$build/bench/mirelbok_bench"

BENCH_PITOOL="$build/tools/pitool/pitool"
BENCH_SET_TOOL="$build/bench/mirelbok_bench_set"
BENCH_SET="$build/set"
BENCH_TRUECOLOUR="$build/truecolour"
BENCH_JOBS=$jobs
if [ ! -s "$BENCH_SET/pictures.tsv" ]; then
  bench_check_sources
  echo "bench/ab.sh: making the picture set in $BENCH_SET"
  bench_full_ids | bench_make_set
fi

results="$build/ab"
rm -rf "$results"
mkdir -p "$results"
flags=(--benchmark_filter="$filter" --benchmark_repetitions=3 --benchmark_min_time=0.03
  --benchmark_min_warmup_time=0.03 --benchmark_report_aggregates_only=true
  --benchmark_out_format=json)
for ((round = 0; round < rounds; ++round)); do
  # Alternating which goes first, so that neither always runs on a machine the other warmed.
  if ((round % 2 == 0)); then order=(this other); else order=(other this); fi
  for side in "${order[@]}"; do
    binary=$this
    [ "$side" = other ] && binary=$other
    echo "bench/ab.sh: round $((round + 1)) of $rounds, $side"
    "$binary" decode "$BENCH_SET" "${flags[@]}" --benchmark_out="$results/$side-$round.json" \
      >"$results/$side-$round.log" 2>&1
    if [ ! -s "$results/$side-$round.json" ]; then
      echo "bench/ab.sh: $binary timed nothing:" >&2
      cat "$results/$side-$round.log" >&2
      exit 1
    fi
  done
done

# Each picture's median over every repetition of every round, for both, and their ratio.
python3 - "$results" "$rounds" <<'EOF'
import json, statistics, sys
folder, rounds = sys.argv[1], int(sys.argv[2])
times = {"this": {}, "other": {}}
for side in times:
    for r in range(rounds):
        for b in json.load(open(f"{folder}/{side}-{r}.json"))["benchmarks"]:
            if b.get("aggregate_name") == "median":
                scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
                times[side].setdefault(b["run_name"], []).append(b["real_time"] * scale)
names = sorted(set(times["this"]) & set(times["other"]))
ratios = {}
print(f"{'decode':56} {'other ms':>10} {'this ms':>10} {'this/other':>10}")
for name in names:
    a, b = statistics.median(times["other"][name]), statistics.median(times["this"][name])
    ratios[name] = b / a
    print(f"{name:56} {a:10.4f} {b:10.4f} {b / a:10.4f}")
def decoder_of(name):
    return name.split('/')[2]
for decoder in sorted({decoder_of(n) for n in names}):
    chosen = [ratios[n] for n in names if decoder_of(n) == decoder]
    print(f"{decoder}: median ratio this/other {statistics.median(chosen):.4f} over {len(chosen)} pictures"
          f" (lowest {min(chosen):.4f}, highest {max(chosen):.4f})")
EOF
