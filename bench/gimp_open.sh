#!/usr/bin/env bash
# Opening a 640 x 400 PI file in GIMP through the plug-in against opening the same picture as
# an optimised PNG through GIMP's own PNG loader: whole `gimp -i -b` runs that each open the
# file N times, the PI run and the PNG run in turn, ROUNDS times, with a run that opens nothing
# for GIMP's start-up. Prints the median of each and the ratio of the opening times.
# Usage: bench/gimp_open.sh [BUILD_DIR] [N] [ROUNDS]   (default build, 20, 5)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
count=${2:-20}
rounds=${3:-5}
picture=$root/samples/scene16.pi

home=$(mktemp -d /tmp/mrbk-gimp-bench.XXXXXX)
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/.config/GIMP/2.10/plug-ins/file-pi" "$home/.config/GIMP/2.10/gradients"
cp "$build/plugins/gimp/file-pi" "$home/.config/GIMP/2.10/plug-ins/file-pi/"
cp "$picture" "$home/picture.pi"
"$build/tools/pitool/pitool" convert -q "$home/picture.pi" "$home/picture.png"
if command -v optipng >/dev/null; then optipng -q -o2 "$home/picture.png"; fi

script() {  # script FILE: a batch script opening FILE $count times (none for "none")
  local i
  for ((i = 0; i < count; i++)); do
    [ "$1" = none ] && break
    printf '(gimp-image-delete (car (gimp-file-load RUN-NONINTERACTIVE "%s" "%s")))\n' "$1" "$1"
  done
  echo '(gimp-quit 0)'
}
script "$home/picture.pi" >"$home/pi.scm"
script "$home/picture.png" >"$home/png.scm"
script none >"$home/none.scm"

run() {  # run KIND: seconds of one whole GIMP run
  local start end
  start=$(date +%s.%N)
  HOME=$home gimp -i -d -f -b "(load \"$home/$1.scm\")" >/dev/null 2>&1
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}
# A first run registers the plug-in and warms the caches.
run none >/dev/null
declare -a pi png none
for ((r = 0; r < rounds; r++)); do
  pi+=("$(run pi)")
  png+=("$(run png)")
  none+=("$(run none)")
done
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }
m_pi=$(median "${pi[@]}")
m_png=$(median "${png[@]}")
m_none=$(median "${none[@]}")
echo "PI file:  $(stat -c %s "$home/picture.pi") bytes; PNG file: $(stat -c %s "$home/picture.png") bytes"
echo "GIMP runs opening the file $count times, median of $rounds: PI ${m_pi} s, PNG ${m_png} s, start-up alone ${m_none} s"
awk -v a="$m_pi" -v b="$m_png" -v c="$m_none" -v n="$count" 'BEGIN {
  printf "one open: PI %.1f ms, PNG %.1f ms; PI / PNG = %.2f\n", (a-c)*1000/n, (b-c)*1000/n, (a-c)/(b-c) }'
