# shellcheck shell=bash
# Sourced by scripts/test after common.sh: the hostile-input checks that follow the normal test
# run. Each step prints one summary line and returns nonzero on any finding.
#   - the whole test suite built with clang and -fsanitize=address,undefined,pointer-overflow in
#     build-sanitize/;
#   - the decoder's tests of the normal build under valgrind memcheck;
#   - each fuzz target of fuzz/ (clang, build-fuzz/) for a bounded time, the plugins' two
#     (the Qt 6 plugin through QImageReader, the gdk-pixbuf loader through gdk-pixbuf) among them.
# MIRELBOK_SANITIZE_BUILD and MIRELBOK_FUZZ_BUILD name other build folders.

MIRELBOK_SANITIZE_BUILD="${MIRELBOK_SANITIZE_BUILD:-$MIRELBOK_ROOT/build-sanitize}"
MIRELBOK_FUZZ_BUILD="${MIRELBOK_FUZZ_BUILD:-$MIRELBOK_ROOT/build-fuzz}"
MIRELBOK_FUZZ_TARGETS=(pi_decode bmp_view pi_info pi_encode thumbnail png_input qt_read gdk_pixbuf_load)

# System libraries under Qt keep some memory for the life of the process; those leaks are not
# the project's and are suppressed by library name.
export LSAN_OPTIONS="suppressions=$MIRELBOK_ROOT/tests/sanitizers/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

# Configures (once) and builds build-sanitize/ with clang, whose UndefinedBehaviorSanitizer
# also stops pointer arithmetic that wraps around, which GCC's lets pass. A folder configured
# earlier with GCC is configured afresh, since CMake keeps a folder's first compiler.
mirelbok_build_sanitize() {
  local options=(-G Ninja -DMIRELBOK_SANITIZE=ON -DCMAKE_CXX_COMPILER=clang++
    -DCMAKE_C_COMPILER=clang)
  local cache="$MIRELBOK_SANITIZE_BUILD/CMakeCache.txt"
  if [ -f "$cache" ] && ! grep -q '^CMAKE_CXX_COMPILER:.*clang++$' "$cache"; then
    options+=(--fresh)
  fi
  cmake -S "$MIRELBOK_ROOT" -B "$MIRELBOK_SANITIZE_BUILD" "${options[@]}" >/dev/null
  cmake --build "$MIRELBOK_SANITIZE_BUILD" --parallel "$(nproc)"
}

# The decoder's test binary of the normal build under memcheck: any error, and any definite or
# indirect leak, fails. The whole binary takes well under a minute.
mirelbok_valgrind_decoder_tests() {
  local log="$MIRELBOK_BUILD/valgrind-decoder-tests.log"
  local status=0
  valgrind --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite,indirect \
    --suppressions="$MIRELBOK_ROOT/tests/sanitizers/valgrind.supp" \
    "$MIRELBOK_BUILD/tests/decoder/mirelbok_decoder_tests" --gtest_brief=1 >"$log" 2>&1 ||
    status=$?
  local errors leaks
  errors=$(sed -n 's/^==[0-9]*== ERROR SUMMARY: //p' "$log" | tail -n 1)
  leaks=$(sed -n 's/^==[0-9]*==.*in use at exit: //p' "$log" | tail -n 1)
  if [ "$status" -ne 0 ]; then
    grep -v '^Running main' "$log" | tail -n 60 >&2
    echo "valgrind decoder tests: FAILED (${errors:-no summary}); log $log"
    return 1
  fi
  echo "valgrind decoder tests: ${errors}; in use at exit: ${leaks}"
}

# Builds the fuzz targets, then runs them side by side for `seconds` each (one process each, so
# the step takes `seconds` however many there are, given the cores), seeded with the samples,
# tests/regressions and the conformance pictures and the BMP Suite of tests/data/ (fuzz/run
# reads them from the folder MIRELBOK_TESTDATA names).
mirelbok_fuzz_all() {
  local seconds=$1
  if ! cmake -S "$MIRELBOK_ROOT" -B "$MIRELBOK_FUZZ_BUILD" -G Ninja -DMIRELBOK_FUZZ=ON \
    -DMIRELBOK_TESTS=OFF -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang >/dev/null ||
    ! cmake --build "$MIRELBOK_FUZZ_BUILD" --parallel "$(nproc)" \
      --target "${MIRELBOK_FUZZ_TARGETS[@]/%/_fuzzer}" >/dev/null; then
    echo "fuzz targets: the build failed, so no target ran"
    return 1
  fi
  local target pids=() status=0
  for target in "${MIRELBOK_FUZZ_TARGETS[@]}"; do
    MIRELBOK_TESTDATA="$MIRELBOK_ROOT/tests/data" MIRELBOK_FUZZ_NO_BUILD=1 \
      MIRELBOK_FUZZ_BUILD="$MIRELBOK_FUZZ_BUILD" "$MIRELBOK_ROOT/fuzz/run" "$target" "$seconds" &
    pids+=($!)
  done
  local pid
  for pid in "${pids[@]}"; do
    wait "$pid" || status=1
  done
  return "$status"
}
