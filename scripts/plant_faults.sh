#!/usr/bin/env bash
# Plants faults one at a time in a scratch copy of the tree and runs the whole test suite on
# each: a fault that no test notices marks a limit, bound or fast-path switch that nothing holds.
#
#   scripts/plant_faults.sh [-l LIST] [-s SCRATCH] [-j JOBS] [-w WORKERS] [-k] [NAME...]
#
# LIST (default tests/planted_faults.txt) holds one fault a line, four fields separated by
# tabs: the file (from the top of the tree), the exact text to find (it must occur exactly
# once), the text that replaces it, a short name; \n in the two texts stands for a line break.
# An optional fifth field is a note: "equivalent: REASON" marks a change that cannot alter
# behaviour, "untested: REASON" one that no test can afford to show. Lines starting with '#'
# and empty lines are passed over. With NAMEs, only those faults are planted.
#
# The tree (tracked and untracked files, build folders left out) is copied into SCRATCH/tree
# (default /tmp/mirelbok-faults), which has its one build folder SCRATCH/build, so that each
# fault costs an incremental build. For each fault the file is changed, the tree built and
# ctest run (--timeout 120), the file put back; the tests that fail with the fault and passed
# without it are the ones that caught it. The checkout itself is only read. With -w, WORKERS
# scratch copies (SCRATCH/worker-N) each take every WORKERS-th fault at the same time, and their
# tables are joined in the list's order. With -k the scratch tree is kept as the last run (or
# the user) left it instead of being copied again: for a checkout that is half-way through
# someone's change.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
LIST="$ROOT/tests/planted_faults.txt"
SCRATCH=${MIRELBOK_FAULT_SCRATCH:-/tmp/mirelbok-faults}
JOBS=$(nproc)
COPY=1
WORKERS=1
SHARD=""   # K/N: this run is worker K of N, and plants the faults whose place in the list is K mod N

while getopts "l:s:j:w:x:kh" option; do
  case $option in
    l) LIST=$(realpath "$OPTARG") ;;
    s) SCRATCH=$OPTARG ;;
    j) JOBS=$OPTARG ;;
    w) WORKERS=$OPTARG ;;
    x) SHARD=$OPTARG ;;
    k) COPY=0 ;;
    *) awk 'NR > 1 && !/^#/ { exit } NR > 1 { sub(/^# ?/, ""); print }' "$0"; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
ONLY=("$@")

if [[ $WORKERS -gt 1 && -z "$SHARD" ]]; then
  # The workers run side by side; each reports into its own folder, and the tables are joined
  # in the order of the list.
  mkdir -p "$SCRATCH"
  pids=()
  for ((worker = 0; worker < WORKERS; ++worker)); do
    options=(-l "$LIST" -s "$SCRATCH/worker-$worker" -j "$JOBS" -x "$worker/$WORKERS")
    [[ $COPY -eq 0 ]] && options+=(-k)
    "$0" "${options[@]}" "${ONLY[@]}" >"$SCRATCH/worker-$worker.log" 2>&1 &
    pids+=($!)
  done
  status=0
  for pid in "${pids[@]}"; do wait "$pid" || status=1; done
  for ((worker = 0; worker < WORKERS; ++worker)); do
    grep '^plant_faults: ' "$SCRATCH/worker-$worker.log" | grep -v ' caught, ' | sed "s/^/worker $worker: /" || true
  done
  REPORT="$SCRATCH/report.txt"
  : >"$REPORT"
  while IFS= read -r raw; do
    [[ -z "$raw" || "$raw" == \#* ]] && continue
    IFS=$'\x1f' read -r _ _ _ name _ <<<"${raw//$'\t'/$'\x1f'}"
    cat "$SCRATCH"/worker-*/report.txt | awk -F'\t' -v n="$name" '$1 == n' | head -n 1 >>"$REPORT"
  done <"$LIST"
  cat "$REPORT"
  echo
  echo "plant_faults: $(grep -c $'\tCAUGHT' "$REPORT") caught, $(grep -c $'\tMISSED' "$REPORT") missed," \
       "$(grep -c $'\tBUILD-FAILED' "$REPORT") did not build, $(grep -c $'\tNOT-PLANTED' "$REPORT") not planted;" \
       "table in $REPORT"
  exit $status
fi

TREE="$SCRATCH/tree"
BUILD="$SCRATCH/build"
LOGS="$SCRATCH/logs"
mkdir -p "$TREE" "$BUILD" "$LOGS" "$SCRATCH/tmp"
# The tests' scratch files go into a folder of this run's own, so that two runs of the same
# test at once (another worker's, or someone else's suite) never share a file.
export TEST_TMPDIR="$SCRATCH/tmp/" TMPDIR="$SCRATCH/tmp"
[[ -f "$LIST" ]] || { echo "plant_faults: $LIST: no such fault list" >&2; exit 2; }

# The tree as the checkout has it now. Only files whose bytes differ are written, each with the
# time of writing, so that the scratch build rebuilds exactly what changed since the last run.
sync_tree() {
  git -C "$ROOT" ls-files -z --cached --others --exclude-standard |
    python3 -c '
import filecmp, os, shutil, sys
source, target = sys.argv[1], sys.argv[2]
for name in sys.stdin.buffer.read().decode().split("\0"):
    if not name:
        continue
    here, there = os.path.join(source, name), os.path.join(target, name)
    if not os.path.isfile(here):
        continue  # deleted in the working tree
    if os.path.isfile(there) and filecmp.cmp(here, there, shallow=False):
        continue
    os.makedirs(os.path.dirname(there), exist_ok=True)
    shutil.copyfile(here, there)
    shutil.copymode(here, there)
' "$ROOT" "$TREE"
}

# Every file the list plants in gets the time of now: an object built from a planted version
# by a run that was stopped half-way may be newer than the file put back, and must not be
# taken for up to date.
touch_planted_files() {
  local raw file
  for raw in "${LINES[@]}"; do
    [[ -z "$raw" || "$raw" == \#* ]] && continue
    file=${raw%%$'\t'*}
    [[ -f "$TREE/$file" ]] && touch "$TREE/$file"
  done
  return 0
}

build() {
  cmake --build "$BUILD" -j"$JOBS" >"$1" 2>&1
}

# The names of the tests that failed in ctest's log $1, one a line. A test program that fails
# while ctest lists its tests stops the whole run; it counts as one failure, "listing PROGRAM".
failures_in() {
  {
    # "  12 - Suite.Name (Failed)": the status is the last parenthesised part.
    sed -n 's/^[[:space:]]*[0-9]\{1,\} - \(.*\) ([^()]*)[[:space:]]*$/\1/p' "$1" |
      sed 's/  # GetParam().*$//'
    # "Error running test executable." followed by "Path: '.../program'".
    sed -n "/Error running test executable/,/Path:/s/^.*Path: '.*\/\([^/']*\)'.*$/listing \1/p" "$1"
  } | sort -u
}

# Runs the suite: the names of the tests that fail into file $1, the full ctest log into $2.
# A program that fails while its tests are listed stops ctest before any test runs, so the
# suite runs again without that program's tests (its list of them emptied for the while), and
# the tests that fail then are named too.
failing_tests() {
  local names=$1 log=$2 program include
  local hidden=()
  (cd "$BUILD" && ctest -j"$JOBS" --timeout 120 >"$log" 2>&1) || true
  failures_in "$log" >"$names"
  for ((round = 0; round < 8; ++round)); do
    program=$(sed -n 's/^listing //p' "$names" |
              grep -vxF "$(printf '%s\n' "${hidden[@]}" "-")" | head -n 1 || true)
    [[ -n "$program" ]] || break
    include=$(find "$BUILD" -name "$program\[1\]_include.cmake" | head -n 1)
    [[ -n "$include" ]] || break
    mv "$include" "$include.hidden"
    : >"$include"
    hidden+=("$program")
    (cd "$BUILD" && ctest -j"$JOBS" --timeout 120 >"$log.without-$program" 2>&1) || true
    failures_in "$log.without-$program" | sort -u - "$names" -o "$names"
  done
  for program in "${hidden[@]}"; do
    include=$(find "$BUILD" -name "$program\[1\]_include.cmake.hidden" | head -n 1)
    mv "$include" "${include%.hidden}"
  done
}

# Reruns the tests of file $1 (which failed once with the fault in) and keeps, in $2, those that
# fail again, so that a test that fails now and then is not taken for one that caught a fault.
# More than five failures are taken as they are: no test fails now and then by the handful.
confirm_failures() {
  local first=$1 confirmed=$2
  : >"$confirmed"
  [[ -s "$first" ]] || return 0
  # A program that fails while listing its tests fails so every time.
  if [[ $(wc -l <"$first") -gt 5 ]] || grep -q '^listing ' "$first"; then
    cp "$first" "$confirmed"
    return 0
  fi
  (cd "$BUILD" && ctest -j"$JOBS" --timeout 120 --rerun-failed >"$LOGS/rerun.log" 2>&1) || true
  failures_in "$LOGS/rerun.log" | comm -12 - "$first" >"$confirmed"
}

# Replaces the one occurrence of $2 by $3 in file $1; status 3 when the text is not there
# exactly once (the count is printed).
replace_once() {
  python3 - "$1" "$2" "$3" <<'EOF'
import sys
path = sys.argv[1]
# "\\n" in the list stands for a line break, so that a text can take in the line before it.
find, replace = (field.replace("\\n", "\n") for field in sys.argv[2:4])
with open(path, encoding="utf-8") as f:
    text = f.read()
count = text.count(find)
if count != 1:
    print(count)
    sys.exit(3)
with open(path, "w", encoding="utf-8") as f:
    f.write(text.replace(find, replace, 1))
EOF
}

PLANTED=""    # the file that holds a fault right now, put back on every way out
ORIGINAL="$SCRATCH/original"
put_back() {
  # Written anew rather than copied with its old time, so that the next build sees the change.
  if [[ -n "$PLANTED" ]]; then
    cat "$ORIGINAL" >"$PLANTED"
    PLANTED=""
  fi
}
trap put_back EXIT
trap 'put_back; exit 130' INT TERM

# The whole list is read first: the builds and tests below inherit every open descriptor.
mapfile -t LINES <"$LIST"
if [[ $COPY -eq 1 ]]; then
  echo "plant_faults: copying the tree into $TREE"
  sync_tree
fi
touch_planted_files
# Lists of tests a stopped run left emptied (see failing_tests) are put back.
find "$BUILD" -name '*_include.cmake.hidden' 2>/dev/null | while IFS= read -r hidden; do
  mv "$hidden" "${hidden%.hidden}"
done
if [[ ! -f "$BUILD/build.ninja" ]]; then
  cmake -S "$TREE" -B "$BUILD" -G Ninja >"$LOGS/configure.log" 2>&1 ||
    { echo "plant_faults: configuring failed, see $LOGS/configure.log" >&2; exit 1; }
fi
echo "plant_faults: building the tree as it is"
build "$LOGS/build-baseline.log" ||
  { echo "plant_faults: the tree as it is does not build, see $LOGS/build-baseline.log" >&2; exit 1; }
failing_tests "$LOGS/baseline-failures.txt" "$LOGS/ctest-baseline.log"
if [[ -s "$LOGS/baseline-failures.txt" ]]; then
  echo "plant_faults: failing without any fault (not counted below):"
  sed 's/^/    /' "$LOGS/baseline-failures.txt"
fi

wanted() {
  local name=$1 one
  [[ ${#ONLY[@]} -eq 0 ]] && return 0
  for one in "${ONLY[@]}"; do [[ "$one" == "$name" ]] && return 0; done
  return 1
}

REPORT="$SCRATCH/report.txt"
: >"$REPORT"
caught=0 missed=0 broken=0
place=-1
for raw in "${LINES[@]}"; do
  [[ -z "$raw" || "$raw" == \#* ]] && continue
  # Split at the tabs without letting empty fields (a replacement that deletes) run together.
  name="" note=""
  IFS=$'\x1f' read -r file find replace name note <<<"${raw//$'\t'/$'\x1f'}"
  if [[ -z "${name:-}" ]]; then
    echo "plant_faults: a line for $file has fewer than four fields" >&2
    exit 2
  fi
  wanted "$name" || continue
  place=$((place + 1))
  [[ -n "$SHARD" && $((place % ${SHARD#*/})) -ne ${SHARD%/*} ]] && continue
  target="$TREE/$file"
  if [[ ! -f "$target" ]]; then
    line="$name	NOT-PLANTED	$file does not exist"
  else
    cp "$target" "$ORIGINAL"
    if ! count=$(replace_once "$target" "$find" "$replace"); then
      line="$name	NOT-PLANTED	the text is found $count times in $file"
    else
      PLANTED=$target
      log="$LOGS/$name"
      if ! build "$log.build.log"; then
        line="$name	BUILD-FAILED	see $log.build.log"
        broken=$((broken + 1))
      else
        failing_tests "$log.failed-once" "$log.ctest.log"
        comm -23 "$log.failed-once" "$LOGS/baseline-failures.txt" >"$log.new-failures"
        confirm_failures "$log.new-failures" "$log.failures"
        if [[ -s "$log.failures" ]]; then
          count=$(wc -l <"$log.failures")
          tests=$(head -n 6 "$log.failures" | paste -sd, - | sed 's/,/, /g')
          [[ $count -gt 6 ]] && tests="$tests, ... ($count in all)"
          line="$name	CAUGHT	$tests"
          caught=$((caught + 1))
          [[ "${note:-}" == equivalent:* ]] && line="$line	(marked equivalent, but a test fails)"
        else
          line="$name	MISSED"
          [[ -n "${note:-}" ]] && line="$line	${note}"
          missed=$((missed + 1))
        fi
      fi
      put_back
    fi
  fi
  echo "$line" | tee -a "$REPORT"
done

echo
echo "plant_faults: $caught caught, $missed missed, $broken did not build; table in $REPORT"
true
