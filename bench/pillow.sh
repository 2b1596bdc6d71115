#!/usr/bin/env bash
# Pillow's load of PI files against its load of the same pictures as optimised PNG files: makes
# the PC-98-sized pictures of the benchmark set (or uses a set bench/run made) and runs
# bench/pillow_bench.py on it under Debian's python3 with the library built in Release.
#
#   bench/pillow.sh                 makes build-bench/pillow-set (60 pictures, about a minute)
#   bench/pillow.sh --set DIR       times the set in DIR instead (bench/run's build-bench/set)
set -euo pipefail
export LC_ALL=C
BENCH_DIR=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=scripts/common.sh
source "$BENCH_DIR/../scripts/common.sh"
# shellcheck source=bench/make_set.sh
source "$BENCH_DIR/make_set.sh"

build="$MIRELBOK_ROOT/build-bench"
set_dir=""
while [ "$#" -gt 0 ]; do
  case "$1" in
    --set) set_dir=$(cd "$2" && pwd); shift ;;
    *) echo "usage: bench/pillow.sh [--set DIR]" >&2; exit 2 ;;
  esac
  shift
done

mirelbok_install_packages "${MIRELBOK_PACKAGES[@]}" "${MIRELBOK_BENCH_PACKAGES[@]}"
mkdir -p "$build"
cmake -S "$MIRELBOK_ROOT" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMIRELBOK_TESTS=OFF \
  -DMIRELBOK_BENCH=ON >"$build/pillow-build.log"
cmake --build "$build" --parallel "$(nproc)" --target pitool mirelbok_bench_set mirelbok_shared \
  >>"$build/pillow-build.log"

if [ -z "$set_dir" ]; then
  BENCH_PITOOL="$build/tools/pitool/pitool"
  BENCH_SET_TOOL="$build/bench/mirelbok_bench_set"
  BENCH_SET="$build/pillow-set"
  BENCH_TRUECOLOUR="$build/truecolour"
  BENCH_JOBS=$(nproc)
  bench_check_sources
  ids=()
  for line in "${BENCH_SOURCES[@]}"; do
    read -r name _ <<<"$line"
    for size in "${BENCH_PC98_SIZES[@]}"; do
      for colours in "${BENCH_COLOURS[@]}"; do ids+=("$name-$size-$colours"); done
    done
  done
  echo "bench/pillow.sh: making ${#ids[@]} pictures in $BENCH_SET"
  printf '%s\n' "${ids[@]}" | bench_make_set
  set_dir=$BENCH_SET
fi

mkdir -p "$build/results"
MIRELBOK_LIBRARY="$build/face/libmirelbok.so.0" PYTHONPATH="$MIRELBOK_ROOT/python" \
  /usr/bin/python3 "$BENCH_DIR/pillow_bench.py" "$set_dir" --csv "$build/results/pillow.csv"
