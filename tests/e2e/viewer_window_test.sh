#!/usr/bin/env bash
# The viewer as a person uses it: the real mirelbok program in a real X server (Xvfb), its
# FILE menu and open-file dialog worked with the keyboard through xdotool (XTEST, as typed
# keys), and what its window shows compared pixel for pixel with what pitool makes of the
# same files: PI and BMP pictures in MAKE DIB mode, two layered PI files in DIRECT mode, and
# EXIT ending the program with status 0.
#
#   viewer_window_test.sh VIEWER PITOOL COMPARER SAMPLES_DIR BMP_FILE WORK_DIR BACKGROUND
#
# BACKGROUND is the colour the window layer paints the client area with (RRGGBB). WORK_DIR is
# emptied first; screenshots of a failure are kept there. The BMP file's expected picture is
# ImageMagick's reading of it, a BMP reader independent of the viewer's.
set -euo pipefail

if [ "$#" -ne 7 ]; then
  echo "usage: $0 VIEWER PITOOL COMPARER SAMPLES_DIR BMP_FILE WORK_DIR BACKGROUND" >&2
  exit 2
fi
viewer=$1
pitool=$2
comparer=$3
samples=$4
bmp_file=$5
work=$6
background=$7

# shellcheck source=tests/e2e/xvfb_session.sh
source "$(dirname "$0")/xvfb_session.sh"

# The tools this test drives the desktop with.
session_require_tools Xvfb:xvfb xdotool:xdotool import:imagemagick convert:imagemagick
for file in "$viewer" "$pitool" "$comparer"; do
  [ -x "$file" ] || fail "$file is missing or not executable: build the project first"
done
for file in "$samples/scene16.pi" "$samples/gradient256.pi" "$samples/sprite16.pi" \
  "$bmp_file"; do
  [ -r "$file" ] || fail "the test picture $file cannot be read"
done

session_begin

viewer_pid=
window=
last_shot=
pictures=

cleanup() {
  local status=$?
  set +e
  if [ "$status" -ne 0 ]; then
    session_keep_failure_screen
    if [ -n "$last_shot" ] && [ -f "$last_shot" ]; then
      cp "$last_shot" "$work/failure-window.png" &&
        echo "The last screenshot of the main window: $work/failure-window.png" >&2
    fi
    if [ -s "$work/viewer.log" ]; then
      echo "What the viewer printed:" >&2
      cat "$work/viewer.log" >&2
    fi
  fi
  if [ -n "$viewer_pid" ] && kill -0 "$viewer_pid" 2>/dev/null; then
    kill "$viewer_pid"
    wait "$viewer_pid" 2>/dev/null
  fi
  if [ -n "$pictures" ]; then
    rm -rf "$pictures"
  fi
  session_end "$status"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

# The pictures are opened from a folder of their own, short enough for the viewer's 256-byte
# path. Its name holds a '.', as folder names may: the viewer takes a file's extension from
# the file name alone, so the pictures must load all the same.
pictures=$(mktemp -d /tmp/mirelbok.viewer-XXXXXX)
cp "$samples/scene16.pi" "$samples/gradient256.pi" "$samples/sprite16.pi" "$pictures/"
cp "$bmp_file" "$pictures/picture.bmp"

session_start_xvfb

# Qt on the X server, whatever the session around the test uses; its runtime folder private
# to the run.
export QT_QPA_PLATFORM=xcb
export XDG_RUNTIME_DIR="$session_dir/runtime"
# The dialog's title is matched as UTF-8 text.
export LC_ALL=C.UTF-8

step "starting the viewer"
"$viewer" >"$work/viewer.log" 2>&1 &
viewer_pid=$!
window=$(timeout "$WAIT_SECONDS" xdotool search --sync --name '^Mirelbok Sample$' | head -n 1) ||
  true
[ -n "$window" ] || fail "no window named \"Mirelbok Sample\" appeared"
echo "main window $window"

# A viewer that crashed is reported as such, rather than as a window that never changed.
check_viewer_running() {
  if [ -n "$viewer_pid" ] && ! kill -0 "$viewer_pid" 2>/dev/null; then
    local status=0
    wait "$viewer_pid" || status=$?
    viewer_pid=
    fail "the viewer ended unexpectedly, with status $status"
  fi
}

visible_windows() {
  xdotool search --onlyvisible --pid "$viewer_pid" 2>/dev/null | wc -l
}

# Alt+F opens the FILE menu; the command's letter is typed once the menu is on the screen,
# as a person waits to see it.
menu_command() {
  local letter=$1
  xdotool windowfocus --sync "$window"
  local before
  before=$(visible_windows)
  xdotool key alt+f
  menu_shown() {
    check_viewer_running
    [ "$(visible_windows)" -gt "$before" ]
  }
  wait_until "the FILE menu to open" menu_shown
  xdotool key "$letter"
}

caption_is() {
  check_viewer_running
  [ "$(xdotool getwindowname "$window" 2>/dev/null)" = "$1" ]
}

# FILE, OPEN, then the full path typed into the dialog's file-name field (what it offers,
# the previous path, is selected and typed over) and Return.
open_file() {
  local path=$1
  step "opening $path"
  menu_command o
  local dialog
  dialog=$(timeout "$WAIT_SECONDS" xdotool search --sync --name '^ファイルを開く$' | head -n 1) ||
    true
  [ -n "$dialog" ] || fail "the open-file dialog (titled ファイルを開く) did not appear"
  xdotool windowfocus --sync "$dialog"
  xdotool key ctrl+a
  xdotool type --delay 5 -- "$path"
  xdotool key Return
  wait_until "the caption to become $path" caption_is "$path"
}

# Screenshots of the main window until the comparer finds EXPECTED shown exactly with the
# background around it: the window is painted a moment after the command.
expect_shown() {
  local expected=$1
  local what=$2
  local tries=$((WAIT_SECONDS * 2))
  local name
  name=$(basename "$expected" .png)
  local shot="$work/shot-${name#expected-}.png"
  local verdict
  while :; do
    check_viewer_running
    if import -window "$window" "PNG24:$shot" 2>"$work/import.log"; then
      last_shot=$shot
      if verdict=$("$comparer" "$shot" "$expected" "$background"); then
        echo "$what: $verdict"
        return 0
      fi
    else
      verdict="the screenshot failed: $(cat "$work/import.log")"
    fi
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] || fail "$what: $verdict"
    sleep 0.5
  done
}

step "making the expected pictures with pitool and ImageMagick"
"$pitool" convert "$pictures/scene16.pi" "$work/expected-scene16.png"
"$pitool" convert "$pictures/gradient256.pi" "$work/expected-gradient256.png"
"$pitool" compose "$work/expected-canvas-1.png" "$pictures/scene16.pi"
"$pitool" compose "$work/expected-canvas-2.png" "$pictures/scene16.pi" "$pictures/sprite16.pi"
convert "$pictures/picture.bmp" "PNG24:$work/expected-bmp.png"
convert -size 640x480 xc:black "PNG24:$work/expected-canvas-0.png"

# MAKE DIB is the mode the program starts in: each file replaces the picture.
open_file "$pictures/scene16.pi"
expect_shown "$work/expected-scene16.png" "16-colour PI file in MAKE DIB mode"
open_file "$pictures/gradient256.pi"
expect_shown "$work/expected-gradient256.png" "256-colour PI file in MAKE DIB mode"
open_file "$pictures/picture.bmp"
expect_shown "$work/expected-bmp.png" "BMP file in MAKE DIB mode"

step "DIRECT"
menu_command d
expect_shown "$work/expected-canvas-0.png" "DIRECT: a new canvas, 640 x 480 and black"
open_file "$pictures/scene16.pi"
expect_shown "$work/expected-canvas-1.png" "the first PI file on the DIRECT canvas"
open_file "$pictures/sprite16.pi"
expect_shown "$work/expected-canvas-2.png" \
  "the second PI file over the first, at its position, through its transparent colour"

step "EXIT"
menu_command e
viewer_ended() { ! kill -0 "$viewer_pid" 2>/dev/null; }
wait_until "the viewer to end after EXIT" viewer_ended
status=0
wait "$viewer_pid" || status=$?
viewer_pid=
[ "$status" -eq 0 ] || fail "the viewer ended with status $status after EXIT, not 0"
echo "the viewer ended with status 0"

echo "PASS: the viewer showed every picture exactly and EXIT ended it with status 0"
