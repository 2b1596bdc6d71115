# shellcheck shell=bash
# Sourced by bench/run: the batch step. The set's real pictures at PC-98 sizes, repeated under
# distinct names to at least 2,000 files, converted to PNG by `pitool convert` at -j 1 and at
# one job per core, and from their GIF files by ImageMagick's mogrify, one process per core
# with xargs -P (and -P 1), so that both are compared at the same core count. Then the same
# pitool batch without PNG compression, without the disk and without fsync, to show where its
# time goes, and the progress line's cost on 10,000 small files under a pseudo-terminal.
#
# Every timed run writes into a new, empty folder. The inputs are hard links to the set's
# files, read once before the first run, so the page cache is warm for every run alike; `sync`
# before each run keeps the previous run's writing-back out of its time. Dropping the cache
# would need root, which the benchmark does not ask for.
#
# Prints its own table and writes RESULTS/batch.csv (one line a run); the per-picture report
# and bench.csv are not touched, since these numbers are of whole runs, not of pictures.

# Set by bench/run: BENCH_PITOOL, BENCH_SET_TOOL, BENCH_SET, BENCH_JOBS, and also
# BENCH_NO_FSYNC (the measuring library), BENCH_BATCH (its work folder), BENCH_RESULTS.

# At least this many files in the timed batches; the smoke run takes a handful.
BENCH_BATCH_FILES=2000
BENCH_BATCH_SMOKE_FILES=20
# The progress line's check: this many copies of small pictures.
BENCH_PROGRESS_FILES=10000
BENCH_PROGRESS_SMOKE_FILES=200
# Each process of mogrify is handed this many files: its start-up is spread over them, and
# the last processes still end close together.
BENCH_MOGRIFY_BATCH=20

# The real pictures at PC-98 sizes from the set's list; in a set with none (the smoke run's),
# all of its pictures.
bench_batch_ids() {
  local real
  real=$(awk -F '\t' 'NR > 1 && $3 != "synthetic" && $4 ~ /^640x(400|400d|480)$/ { print $1 }' \
    "$BENCH_SET/pictures.tsv")
  if [ -n "$real" ]; then
    echo "$real"
  else
    awk -F '\t' 'NR > 1 { print $1 }' "$BENCH_SET/pictures.tsv"
  fi
}

# Links (or, across file systems, copies) the set's file $1 as $2.
bench_batch_link() {
  ln "$1" "$2" 2>/dev/null || cp "$1" "$2"
}

# Fills the folders pi/ and gif/ of $1 with copies of pictures $3... as ID-NNNN.pi and
# ID-NNNN.gif, enough of them for $2 files at least; prints the number of copies of each.
bench_batch_inputs() {
  local folder=$1 wanted=$2
  shift 2
  local ids=("$@") copies copy id
  copies=$(((wanted + ${#ids[@]} - 1) / ${#ids[@]}))
  rm -rf "$folder"
  mkdir -p "$folder/pi" "$folder/gif"
  for id in "${ids[@]}"; do
    for ((copy = 1; copy <= copies; copy++)); do
      bench_batch_link "$BENCH_SET/$id.pi" "$(printf '%s/pi/%s-%04d.pi' "$folder" "$id" "$copy")"
      bench_batch_link "$BENCH_SET/$id.gif" "$(printf '%s/gif/%s-%04d.gif' "$folder" "$id" "$copy")"
    done
  done
  echo "$copies"
}

# The sum of the sizes of the files in folder $1, and their number.
bench_batch_bytes() { find "$1" -type f -printf '%s\n' | awk '{ s += $1; n++ } END { printf "%d %d\n", s, n }'; }

# Runs one timed batch and adds its line to batch.csv:
#   bench_batch_run NAME TOOL JOBS FORMAT PLACE OUTPUT FILES COMMAND...
# PLACE says where the outputs go (disk, tmpfs, disk-no-fsync). The output folder is removed
# first and must hold FILES files afterwards.
bench_batch_run() {
  local name=$1 tool=$2 jobs=$3 format=$4 place=$5 out=$6 files=$7
  shift 7
  local log="$BENCH_BATCH/$name.log" times="$BENCH_BATCH/$name.time"
  rm -rf "$out"
  sync
  local TIMEFORMAT='%3R %3U %3S'
  if ! { time "$@" >"$log" 2>&1; } 2>"$times"; then
    tail -n 20 "$log" >&2
    echo "bench/run: the batch $name failed; its whole output is in $log" >&2
    exit 1
  fi
  local real user sys bytes count
  read -r real user sys <"$times"
  read -r bytes count <<<"$(bench_batch_bytes "$out")"
  if [ "$count" != "$files" ]; then
    echo "bench/run: the batch $name wrote $count files of $files (log: $log)" >&2
    exit 1
  fi
  awk -v n="$name" -v t="$tool" -v j="$jobs" -v f="$format" -v p="$place" -v c="$count" \
    -v r="$real" -v u="$user" -v s="$sys" -v b="$bytes" \
    'BEGIN { printf "%s,%s,%s,%s,%s,%d,%.3f,%.1f,%.3f,%.3f,%d\n", n, t, j, f, p, c, r, c / r, u, s, b }' \
    >>"$BENCH_RESULTS/batch.csv"
  # Only the two folders the pixels are compared in are needed after their count and size
  # (the BMP files of a run take a quarter of a megabyte each, on tmpfs of memory).
  case "$name" in pitool-png-j1-disk | mogrify-png-j1-disk) ;; *) rm -rf "$out" ;; esac
}

# pitool's batch and mogrify's, one after the other, $2 times at $1 jobs (files $3, inputs $4
# and $5); adds pair-j$1 to batch.csv: the median of pitool's seconds, of mogrify's, and of the
# pair-by-pair ratio of mogrify's time to pitool's in the pictures/s column.
bench_batch_pairs() {
  local jobs=$1 rounds=$2 files=$3 pi=$4 gif=$5 round ours=() theirs=() ratios=()
  local p_out="$BENCH_BATCH_OUT/pair-pitool" m_out="$BENCH_BATCH_OUT/pair-mogrify"
  for ((round = 1; round <= rounds; round++)); do
    bench_batch_run pair-pitool pitool "$jobs" png disk "$p_out" "$files" \
      "$BENCH_PITOOL" convert -q -j "$jobs" -o "$p_out" "$pi"
    # shellcheck disable=SC2016 # the inner shell expands its own arguments
    bench_batch_run pair-mogrify mogrify "$jobs" png disk "$m_out" "$files" \
      sh -c 'mkdir -p "$1" && find "$2" -name "*.gif" -print0 | sort -z |
        MAGICK_THREAD_LIMIT=1 xargs -0 -n "$3" -P "$4" mogrify -format png -path "$1"' \
      sh "$m_out" "$gif" "$BENCH_MOGRIFY_BATCH" "$jobs"
    local p m
    p=$(awk -F, '$1 == "pair-pitool" { v = $7 } END { print v }' "$BENCH_RESULTS/batch.csv")
    m=$(awk -F, '$1 == "pair-mogrify" { v = $7 } END { print v }' "$BENCH_RESULTS/batch.csv")
    ours+=("$p") theirs+=("$m")
    ratios+=("$(awk -v p="$p" -v m="$m" 'BEGIN { printf "%.3f", m / p }')")
  done
  # The rounds' own lines make way for the one that sums them up.
  sed -i '/^pair-pitool,/d; /^pair-mogrify,/d' "$BENCH_RESULTS/batch.csv"
  printf 'pair-j%s,pitool/mogrify,%s,png,disk,%d,%s,%s,,,\n' "$jobs" "$jobs" "$files" \
    "$(bench_batch_median "${ours[@]}")" "$(bench_batch_median "${ratios[@]}")" >>"$BENCH_RESULTS/batch.csv"
  printf 'pair-j%s-mogrify,mogrify,%s,png,disk,%d,%s,,,,\n' "$jobs" "$jobs" "$files" \
    "$(bench_batch_median "${theirs[@]}")" >>"$BENCH_RESULTS/batch.csv"
}

# A fixed piece of shell arithmetic, the same in every copy: how much faster N copies at once
# get through than one, on this machine now, is the ceiling any batch can scale to.
bench_batch_spin() {
  local i=0 n=$1
  while [ "$i" -lt "$n" ]; do i=$((i + 1)); done
}
bench_batch_ceiling() {
  local loops=$1 start one all copy
  start=$EPOCHREALTIME
  bench_batch_spin "$loops"
  one=$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { print b - a }')
  start=$EPOCHREALTIME
  for ((copy = 0; copy < BENCH_JOBS; copy++)); do bench_batch_spin "$loops" & done
  wait
  all=$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { print b - a }')
  awk -v one="$one" -v all="$all" -v n="$BENCH_JOBS" 'BEGIN { printf "%.2f\n", n * one / all }'
}

# The field $2 of the run named $1 in batch.csv (1 name, 6 files, 7 seconds, 8 pictures/s,
# 9 user, 10 system, 11 bytes).
bench_batch_field() {
  awk -F, -v n="$1" -v f="$2" '$1 == n { print $f }' "$BENCH_RESULTS/batch.csv"
}

bench_batch_median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# Times the progress line: the same conversion of many small files under a pseudo-terminal,
# drawn and with -q, seven times each in turn; prints the medians of the wall-clock, user and
# system seconds drawn, the same with -q, and the number of drawings in one run.
bench_batch_progress() {
  local files=$1 folder="$BENCH_BATCH/progress" copy
  rm -rf "$folder"
  mkdir -p "$folder/in"
  # Small pictures: 64 x 40 of noise at 16 and 256 colours, a few kilobytes each.
  local colours
  for colours in 16 256; do
    "$BENCH_SET_TOOL" synthetic noise 64 40 "$colours" "$folder/small-$colours.png" >/dev/null
    "$BENCH_PITOOL" encode "$folder/small-$colours.png" "$folder/small-$colours.pi" \
      --colors "$colours" >/dev/null
    for ((copy = 1; copy <= files / 2; copy++)); do
      bench_batch_link "$folder/small-$colours.pi" "$(printf '%s/in/small-%d-%05d.pi' "$folder" "$colours" "$copy")"
    done
  done
  local out="$BENCH_BATCH_OUT/progress-out" on=() off=() on_user=() off_user=() on_sys=() off_sys=() quiet
  local TIMEFORMAT='%3R %3U %3S' real user sys
  for _ in 1 2 3 4 5 6 7; do
    for quiet in "" -q; do
      rm -rf "$out"
      sync
      # script gives pitool a terminal for stderr; what it draws is kept for counting.
      if ! { time script -qec "$BENCH_PITOOL convert $quiet -j $BENCH_JOBS -o $out $folder/in" \
        /dev/null >"$folder/terminal$quiet" 2>&1 </dev/null; } 2>"$folder/time"; then
        tail -n 5 "$folder/terminal$quiet" >&2
        echo "bench/run: the progress line's batch failed" >&2
        exit 1
      fi
      read -r real user sys <"$folder/time"
      if [ -z "$quiet" ]; then
        on+=("$real") on_user+=("$user") on_sys+=("$sys")
      else
        off+=("$real") off_user+=("$user") off_sys+=("$sys")
      fi
    done
  done
  rm -rf "$out"
  local redraws
  redraws=$(grep -o $'\r\033\[K' "$folder/terminal" | wc -l)
  local m=bench_batch_median
  echo "$($m "${on[@]}") $($m "${on_user[@]}") $($m "${on_sys[@]}")" \
    "$($m "${off[@]}") $($m "${off_user[@]}") $($m "${off_sys[@]}") $redraws"
}

# The whole step: $1 is 1 for the smoke run.
bench_batch() {
  local smoke=$1 wanted progress_files
  if [ "$smoke" = 1 ]; then
    wanted=$BENCH_BATCH_SMOKE_FILES
    progress_files=$BENCH_PROGRESS_SMOKE_FILES
  else
    wanted=$BENCH_BATCH_FILES
    progress_files=$BENCH_PROGRESS_FILES
  fi
  local ids copies files
  mapfile -t ids < <(bench_batch_ids)
  copies=$(bench_batch_inputs "$BENCH_BATCH/inputs" "$wanted" "${ids[@]}")
  files=$((copies * ${#ids[@]}))
  local pi="$BENCH_BATCH/inputs/pi" gif="$BENCH_BATCH/inputs/gif"
  # Warm: every input read once, so no run pays for reading them from disk.
  cat "$pi"/* "$gif"/* >/dev/null

  # A tmpfs to write to, when the machine has one for users (/dev/shm normally is).
  BENCH_BATCH_OUT="$BENCH_BATCH/out"
  BENCH_BATCH_TMPFS=""
  if [ "$(stat -f -c %T /dev/shm 2>/dev/null)" = tmpfs ] && [ -w /dev/shm ]; then
    BENCH_BATCH_TMPFS=$(mktemp -d /dev/shm/mirelbok-bench-batch.XXXXXX)
    # shellcheck disable=SC2064 # the folder's name is fixed now
    trap "rm -rf '$BENCH_BATCH_TMPFS'" EXIT
  fi
  mkdir -p "$BENCH_BATCH_OUT"
  echo "run,tool,jobs,format,output,files,seconds,pictures_per_second,user_seconds,system_seconds,output_bytes" \
    >"$BENCH_RESULTS/batch.csv"

  # pitool's runs one after the other, so that the differences between them, which say where
  # its time goes, fall in the same spell of the machine; then mogrify's.
  local jobs run_out ceiling
  for jobs in 1 "$BENCH_JOBS"; do
    if [ "$jobs" != 1 ]; then
      # Just before the parallel runs, so that it sees the machine as they will.
      say "batch: the machine's ceiling for $BENCH_JOBS jobs (a busy loop)"
      ceiling=$(bench_batch_ceiling "$([ "$smoke" = 1 ] && echo 20000 || echo 300000)")
    fi
    say "batch: $files files to PNG, pitool -j $jobs; then without fsync, on tmpfs, as BMP"
    bench_batch_run "pitool-png-j$jobs-disk" pitool "$jobs" png disk "$BENCH_BATCH_OUT/pitool-j$jobs" \
      "$files" "$BENCH_PITOOL" convert -q -j "$jobs" -o "$BENCH_BATCH_OUT/pitool-j$jobs" "$pi"
    bench_batch_run "pitool-png-j$jobs-nofsync" pitool "$jobs" png disk-no-fsync \
      "$BENCH_BATCH_OUT/pitool-nofsync-j$jobs" "$files" \
      env LD_PRELOAD="$BENCH_NO_FSYNC" "$BENCH_PITOOL" convert -q -j "$jobs" \
      -o "$BENCH_BATCH_OUT/pitool-nofsync-j$jobs" "$pi"
    if [ -n "$BENCH_BATCH_TMPFS" ]; then
      bench_batch_run "pitool-png-j$jobs-tmpfs" pitool "$jobs" png tmpfs \
        "$BENCH_BATCH_TMPFS/png-j$jobs" "$files" \
        "$BENCH_PITOOL" convert -q -j "$jobs" -o "$BENCH_BATCH_TMPFS/png-j$jobs" "$pi"
      bench_batch_run "pitool-bmp-j$jobs-tmpfs" pitool "$jobs" bmp tmpfs \
        "$BENCH_BATCH_TMPFS/bmp-j$jobs" "$files" \
        "$BENCH_PITOOL" convert -q -j "$jobs" --format bmp -o "$BENCH_BATCH_TMPFS/bmp-j$jobs" "$pi"
    fi
    bench_batch_run "pitool-bmp-j$jobs-disk" pitool "$jobs" bmp disk \
      "$BENCH_BATCH_OUT/pitool-bmp-j$jobs" "$files" \
      "$BENCH_PITOOL" convert -q -j "$jobs" --format bmp -o "$BENCH_BATCH_OUT/pitool-bmp-j$jobs" "$pi"
    say "batch: $files files to PNG, mogrify with xargs -P $jobs"
    run_out="$BENCH_BATCH_OUT/mogrify-j$jobs"
    # mogrify -path wants the folder to exist; one thread per process (ImageMagick would
    # otherwise use OpenMP threads inside each).
    # shellcheck disable=SC2016 # the inner shell expands its own arguments
    bench_batch_run "mogrify-png-j$jobs-disk" mogrify "$jobs" png disk "$run_out" "$files" \
      sh -c 'mkdir -p "$1" && find "$2" -name "*.gif" -print0 | sort -z |
        MAGICK_THREAD_LIMIT=1 xargs -0 -n "$3" -P "$4" mogrify -format png -path "$1"' \
      sh "$run_out" "$gif" "$BENCH_MOGRIFY_BATCH" "$jobs"
  done

  # The ratio itself, timed in turn: pitool, then mogrify, then pitool again..., so that both
  # see the same spells of the machine; the ratio is taken pair by pair and the median kept.
  local rounds
  rounds=$([ "$smoke" = 1 ] && echo 1 || echo 5)
  for jobs in 1 "$BENCH_JOBS"; do
    say "batch: pitool and mogrify in turn, $rounds rounds at -j $jobs"
    bench_batch_pairs "$jobs" "$rounds" "$files" "$pi" "$gif"
  done

  # Both tools' PNG files of the first copy of each picture hold the same colours in every
  # pixel.
  local id name
  for id in "${ids[@]}"; do
    name=$(printf '%s-%04d.png' "$id" 1)
    if ! compare -metric AE "$BENCH_BATCH_OUT/pitool-j1/$name" "$BENCH_BATCH_OUT/mogrify-j1/$name" \
      null: 2>/dev/null; then
      echo "bench/run: pitool's and ImageMagick's $name differ in their pixels" >&2
      exit 1
    fi
  done
  rm -rf "$BENCH_BATCH_OUT/pitool-j1" "$BENCH_BATCH_OUT/mogrify-j1"

  say "batch: the progress line on $progress_files small files, drawn and with -q, 7 times each"
  local on on_user on_sys off off_user off_sys redraws
  read -r on on_user on_sys off off_user off_sys redraws <<<"$(bench_batch_progress "$progress_files")"
  printf 'progress-drawn,pitool,%s,png,disk,%d,%s,,%s,%s,\nprogress-quiet,pitool,%s,png,disk,%d,%s,,%s,%s,\n' \
    "$BENCH_JOBS" "$progress_files" "$on" "$on_user" "$on_sys" \
    "$BENCH_JOBS" "$progress_files" "$off" "$off_user" "$off_sys" >>"$BENCH_RESULTS/batch.csv"

  bench_batch_table "$files" "${#ids[@]}" "$copies" "$ceiling" "$redraws"
}

# The table of the step, from batch.csv.
bench_batch_table() {
  local files=$1 pictures=$2 copies=$3 ceiling=$4 redraws=$5
  local n=$BENCH_JOBS
  echo
  echo "Batch conversion to PNG: $files files ($pictures pictures x $copies), warm page cache,"
  echo "a new output folder for each run, in $BENCH_BATCH_OUT; $n jobs = nproc."
  printf '%-34s %5s %9s %11s %9s %9s %13s\n' run jobs seconds pictures/s "user s" "sys s" "PNG bytes"
  local row
  for row in "pitool convert (fsync, disk)|pitool-png-j1-disk" "|pitool-png-j$n-disk" \
    "mogrify, xargs -P (disk)|mogrify-png-j1-disk" "|mogrify-png-j$n-disk" \
    "pitool without fsync (disk)|pitool-png-j1-nofsync" "|pitool-png-j$n-nofsync" \
    "pitool on tmpfs|pitool-png-j1-tmpfs" "|pitool-png-j$n-tmpfs" \
    "pitool --format bmp on tmpfs|pitool-bmp-j1-tmpfs" "|pitool-bmp-j$n-tmpfs" \
    "pitool --format bmp (disk)|pitool-bmp-j1-disk" "|pitool-bmp-j$n-disk"; do
    local title=${row%%|*} name=${row#*|}
    grep -q "^$name," "$BENCH_RESULTS/batch.csv" || continue
    awk -F, -v title="$title" -v n="$name" '$1 == n {
      printf "%-34s %5s %9.2f %11.1f %9.2f %9.2f %13s\n", title, $3, $7, $8, $9, $10, ($4 == "png" ? $11 : "(bmp)") }' \
      "$BENCH_RESULTS/batch.csv"
  done
  local p1 pn m1 mn pb mb
  p1=$(bench_batch_field pitool-png-j1-disk 8)
  pn=$(bench_batch_field "pitool-png-j$n-disk" 8)
  m1=$(bench_batch_field mogrify-png-j1-disk 8)
  mn=$(bench_batch_field "mogrify-png-j$n-disk" 8)
  pb=$(bench_batch_field pitool-png-j1-disk 11)
  mb=$(bench_batch_field mogrify-png-j1-disk 11)
  awk -v p1="$p1" -v pn="$pn" -v m1="$m1" -v mn="$mn" -v n="$n" -v pb="$pb" -v mb="$mb" -v c="$ceiling" 'BEGIN {
    printf "pitool over ImageMagick, the runs above: %.1fx at 1 job, %.1fx at %d\n", p1 / m1, pn / mn, n
    printf "scaling 1 -> %d jobs: pitool %.2fx (%.0f%% of linear), ImageMagick %.2fx (%.0f%%); a busy loop %.2fx (%.0f%%), the ceiling this machine gave now (goal: 80%%)\n",
      n, pn / p1, 100 * pn / p1 / n, mn / m1, 100 * mn / m1 / n, c, 100 * c / n
    printf "PNG bytes: pitool %d, ImageMagick %d: pitool %.2f%% %s (goal: no larger)\n",
      pb, mb, 100 * ((pb > mb) ? pb / mb - 1 : 1 - pb / mb), (pb > mb) ? "larger" : "smaller"
  }'
  # Where the time goes: the differences between the runs, in milliseconds a picture (the
  # run's seconds over its files). fsync and the disk are waiting, seen in the wall-clock time;
  # compressing and decoding are work, seen as well in the CPU time (user and system), which
  # other programs on the machine disturb less.
  local j
  for j in 1 "$n"; do
    [ -n "$(bench_batch_field "pitool-png-j$j-tmpfs" 7)" ] || continue
    local values=() run field
    for run in png-j$j-disk png-j$j-nofsync png-j$j-tmpfs bmp-j$j-tmpfs; do
      for field in 7 9 10; do values+=("$(bench_batch_field "pitool-$run" "$field")"); done
    done
    awk -v j="$j" -v f="$files" -v v="${values[*]}" 'BEGIN {
      split(v, x, " ")
      ms = 1000 / f
      full = x[1]; nofsync = x[4]; tmpfs = x[7]; bmp = x[10]
      tmpfs_cpu = x[8] + x[9]; bmp_cpu = x[11] + x[12]
      printf "pitool -j %s, ms a picture: %.2f in all = fsync %.2f + the rest of writing to disk %.2f + PNG compression %.2f (CPU %.2f) + decoding, a BMP in memory and the rest %.2f (CPU %.2f)\n",
        j, full * ms, (full - nofsync) * ms, (nofsync - tmpfs) * ms, (tmpfs - bmp) * ms,
        (tmpfs_cpu - bmp_cpu) * ms, bmp * ms, bmp_cpu * ms
    }'
  done
  local drawn quiet
  drawn=$(grep '^progress-drawn,' "$BENCH_RESULTS/batch.csv")
  quiet=$(grep '^progress-quiet,' "$BENCH_RESULTS/batch.csv")
  awk -F, -v d="$drawn" -v q="$quiet" -v r="$redraws" 'BEGIN {
    split(d, a, ","); split(q, b, ",")
    ca = a[9] + a[10]; cb = b[9] + b[10]
    printf "progress line, %d small files at -j %d under a pseudo-terminal (medians of 7): drawn %.3f s (CPU %.3f), -q %.3f s (CPU %.3f): %+.1f%% (CPU %+.1f%%) (goal: under 1%%); %d drawings in a run\n",
      a[6], a[3], a[7], ca, b[7], cb, 100 * (a[7] / b[7] - 1), 100 * (ca / cb - 1), r
  }'
  local pair1 pairn
  pair1=$(grep "^pair-j1," "$BENCH_RESULTS/batch.csv")
  pairn=$(grep "^pair-j$n," "$BENCH_RESULTS/batch.csv")
  awk -F, -v a="$pair1" -v b="$pairn" -v n="$n" 'BEGIN {
    split(a, x, ","); split(b, y, ",")
    printf "pitool over ImageMagick, timed in turn (the median of the pairs'"'"' ratios): %.1fx at 1 job, %.1fx at %d (goal: 10x at both)\n",
      x[8], y[8], n
  }'
  echo "All numbers: $BENCH_RESULTS/batch.csv"
}
