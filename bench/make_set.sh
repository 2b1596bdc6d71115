# shellcheck shell=bash
# Sourced by bench/run: the benchmark's picture set. Where its pictures come from, the sizes
# they are made at, and how each picture's files are made: the PI file by `pitool encode`, then
# from exactly its decoded indices and palette the libspng PNG and the giflib GIF, then the
# PNG after `optipng -o2` and the GIF after `gifsicle -O3`.

# Pictures that Debian packages ship: name, kind, package that holds the file, file.
BENCH_SOURCES=(
  "sea        photo     lomiri-wallpapers-20.04  /usr/share/backgrounds/Infinite-Sea_by_Aury88.jpg"
  "kleiber    photo     lomiri-wallpapers-20.04  /usr/share/backgrounds/Kleiber_by_Lukas_Baubkus.jpg"
  "dragonfly  photo     lomiri-wallpapers-16.04  /usr/share/backgrounds/Dragonfly_by_Bolly.jpg"
  "picos      photo     lomiri-wallpapers-16.04  /usr/share/backgrounds/picosdeeuropa_by_Aitzol_Berasategi.jpg"
  "warty      wallpaper lomiri-wallpapers        /usr/share/backgrounds/warty-final-ubuntu.png"
  "joy        wallpaper desktop-base             /usr/share/desktop-base/joy-theme/grub/grub-16x9.png"
  "future     wallpaper desktop-base             /usr/share/desktop-base/futureprototype-theme/grub/grub-16x9.png"
  "igloo      game      supertux-data            /usr/share/games/supertux2/images/background/christmas/intro.jpg"
  "pumpkin    game      supertux-data            /usr/share/games/supertux2/images/background/halloween/intro.jpg"
  "nighthills game      supertux-data            /usr/share/games/supertux2/images/background/forest/nighthills.png"
)
# PC-98 screens: 640 x 400; 640 x 400 shown from a 640 x 200 picture with every row twice
# ("d": the PI file stores 200 rows with the aspect pair 2:1, the PNG and GIF all 400);
# 640 x 480.
BENCH_PC98_SIZES=(640x400 640x400d 640x480)
# Larger sizes, for a few of the pictures, to show how the time per pixel grows.
BENCH_LARGE_SIZES=(1024x768 2048x2048 4096x4096)
BENCH_LARGE_SOURCES=(sea warty igloo)
# The two extremes made by code: one colour everywhere, and random indices.
BENCH_SYNTHETIC=(flat noise)
BENCH_SYNTHETIC_SIZES=(640x400 2048x2048)
# The smoke run: the extremes only, at one small size, and one halved picture.
# shellcheck disable=SC2034 # used by bench/run
BENCH_SMOKE_PICTURES=(flat-320x200-16 flat-320x200-256 noise-320x200-16 noise-320x200-256
  noise-320x200d-16)
BENCH_COLOURS=(16 256)

# Set by bench/run: BENCH_PITOOL, BENCH_SET_TOOL, BENCH_SET (the set's folder), BENCH_TRUECOLOUR
# (sized true-colour pictures, kept between runs), BENCH_JOBS.

# The source line named $1, as "name kind package file".
bench_source() {
  local line fields
  for line in "${BENCH_SOURCES[@]}"; do
    read -r -a fields <<<"$line"
    if [ "${fields[0]}" = "$1" ]; then
      echo "${fields[*]}"
      return 0
    fi
  done
  return 1
}

# Fails with a clear message when a source picture is not on the machine.
bench_check_sources() {
  local line fields missing=0
  for line in "${BENCH_SOURCES[@]}"; do
    read -r -a fields <<<"$line"
    if [ ! -r "${fields[3]}" ]; then
      echo "bench: ${fields[3]} is missing: it comes with the Debian package ${fields[2]}" >&2
      missing=1
    fi
  done
  return "$missing"
}

# WIDTH HEIGHT DOUBLED of a size such as 640x400 or 640x400d.
bench_size_fields() {
  local size=$1 doubled=0
  if [[ $size == *d ]]; then
    doubled=1
    size=${size%d}
  fi
  echo "${size%x*} ${size#*x} $doubled"
}

# Runs the command after the first two arguments, and adds "ID<TAB>TOOL<TAB>seconds" to the
# picture's times.
bench_timed() {
  local id=$1 tool=$2 start end
  shift 2
  start=$EPOCHREALTIME
  "$@"
  end=$EPOCHREALTIME
  awk -v id="$id" -v tool="$tool" -v a="$start" -v b="$end" \
    'BEGIN { printf "%s\t%s\t%.6f\n", id, tool, b - a }' >>"$BENCH_SET/parts/$id.times"
}

# The true-colour PNG of source $1 at size $2, filling the size and cropped in the middle. For a
# doubled size it is squeezed to half the rows after cropping, as a 640 x 200 picture shown
# with doubled rows has to be. Kept between runs; made again when the source file is newer.
bench_make_truecolour() {
  local name=$1 size=$2 out="$BENCH_TRUECOLOUR/$1-$2.png"
  local width height doubled file
  read -r width height doubled <<<"$(bench_size_fields "$size")"
  read -r _ _ _ file <<<"$(bench_source "$name")"
  if [ -s "$out" ] && [ "$out" -nt "$file" ]; then
    return 0
  fi
  local squeeze=()
  if [ "$doubled" = 1 ]; then
    squeeze=(-resize "${width}x$((height / 2))!")
  fi
  # jpeg:size lets the JPEG reader decode at a reduced scale that still covers the target.
  convert -define "jpeg:size=$((2 * width))x$((2 * height))" "$file" \
    -background black -alpha remove -alpha off \
    -resize "${width}x${height}^" -gravity center -extent "${width}x${height}" +repage \
    "${squeeze[@]}" -strip "PNG24:$out.part"
  mv "$out.part" "$out"
}

# Makes the files of picture $1 (SOURCE-SIZE-COLOURS) and its line for pictures.tsv.
bench_make_picture() {
  local id=$1 source size colours kind
  IFS=- read -r source size colours <<<"$id"
  local width height doubled
  read -r width height doubled <<<"$(bench_size_fields "$size")"
  local stem="$BENCH_SET/$id" scratch="$BENCH_SET/scratch/$id"
  rm -f "$BENCH_SET/parts/$id.times"

  # The picture the PI file is encoded from: true colour, reduced by pitool with
  # libimagequant, or indices made by code.
  local input
  if [ "$source" = flat ] || [ "$source" = noise ]; then
    kind=synthetic
    input="$scratch.indexed.png"
    "$BENCH_SET_TOOL" synthetic "$source" "$width" "$((doubled ? height / 2 : height))" \
      "$colours" "$input"
  else
    read -r _ kind _ _ <<<"$(bench_source "$source")"
    input="$BENCH_TRUECOLOUR/$source-$size.png"
  fi

  if [ "$doubled" = 1 ]; then
    # Dithering would make the doubled rows differ, so the colours are reduced on the
    # 640 x 200 picture, its rows then doubled in indices, and that picture stored halved.
    "$BENCH_PITOOL" encode "$input" "$scratch.half.pi" --colors "$colours"
    "$BENCH_SET_TOOL" doubled "$scratch.half.pi" "$scratch.doubled.png"
    bench_timed "$id" pitool_set "$BENCH_PITOOL" encode "$scratch.doubled.png" "$stem.pi" \
      --colors "$colours" --aspect 2:1 --halve
  else
    bench_timed "$id" pitool_set "$BENCH_PITOOL" encode "$input" "$stem.pi" --colors "$colours"
  fi
  "$BENCH_SET_TOOL" formats "$stem.pi" "$stem.spng.png" "$stem.gif"
  bench_timed "$id" optipng optipng -quiet -clobber -o2 -out "$stem.opt.png" "$stem.spng.png"
  bench_timed "$id" gifsicle gifsicle -O3 "$stem.gif" -o "$stem.O3.gif"
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$id" "$source" "$kind" "$size" "$width" "$height" \
    "$colours" "$doubled" >"$BENCH_SET/parts/$id.tsv"
}

# Runs "$1 ARGS" for every line of ARGS on standard input, BENCH_JOBS at a time. Each job's
# output goes to a log that is shown when it fails. Fails when any job failed.
bench_parallel() {
  local function=$1 running=0 failed=0 line log
  mkdir -p "$BENCH_SET/logs"
  while read -r line; do
    log="$BENCH_SET/logs/$function-${line// /-}.log"
    # The job runs in the background of a subshell that waits for it: called as an if's
    # condition, the function would run with errexit off and go on past a failed step.
    (
      # shellcheck disable=SC2086 # the line holds the job's arguments, split on spaces
      "$function" $line >"$log" 2>&1 </dev/null &
      if ! wait "$!"; then
        echo "bench: making $line failed:" >&2
        cat "$log" >&2
        exit 1
      fi
    ) &
    running=$((running + 1))
    if [ "$running" -ge "$BENCH_JOBS" ]; then
      wait -n || failed=1
      running=$((running - 1))
    fi
  done
  while [ "$running" -gt 0 ]; do
    wait -n || failed=1
    running=$((running - 1))
  done
  return "$failed"
}

# The ids of the full set, in the order of the table: the PC-98 sizes of every source, the
# larger sizes of a few, then the made pictures.
bench_full_ids() {
  local line name size colours
  for line in "${BENCH_SOURCES[@]}"; do
    read -r name _ <<<"$line"
    for size in "${BENCH_PC98_SIZES[@]}"; do
      for colours in "${BENCH_COLOURS[@]}"; do echo "$name-$size-$colours"; done
    done
  done
  for name in "${BENCH_LARGE_SOURCES[@]}"; do
    for size in "${BENCH_LARGE_SIZES[@]}"; do
      for colours in "${BENCH_COLOURS[@]}"; do echo "$name-$size-$colours"; done
    done
  done
  for name in "${BENCH_SYNTHETIC[@]}"; do
    for size in "${BENCH_SYNTHETIC_SIZES[@]}"; do
      for colours in "${BENCH_COLOURS[@]}"; do echo "$name-$size-$colours"; done
    done
  done
}

# Makes the set of the ids given, one a line on standard input: the true-colour pictures they
# need, then every picture's files, then pictures.tsv and tool_times.tsv in the ids' order.
bench_make_set() {
  local ids id source size
  mapfile -t ids
  rm -rf "$BENCH_SET"
  mkdir -p "$BENCH_SET/parts" "$BENCH_SET/scratch" "$BENCH_TRUECOLOUR"
  for id in "${ids[@]}"; do
    IFS=- read -r source size _ <<<"$id"
    if [ "$source" != flat ] && [ "$source" != noise ]; then echo "$source $size"; fi
  done | sort -u | bench_parallel bench_make_truecolour
  printf '%s\n' "${ids[@]}" | bench_parallel bench_make_picture
  printf 'id\tsource\tkind\tsize\twidth\theight\tcolours\tdoubled\n' >"$BENCH_SET/pictures.tsv"
  : >"$BENCH_SET/tool_times.tsv"
  for id in "${ids[@]}"; do
    cat "$BENCH_SET/parts/$id.tsv" >>"$BENCH_SET/pictures.tsv"
    cat "$BENCH_SET/parts/$id.times" >>"$BENCH_SET/tool_times.tsv"
  done
}
