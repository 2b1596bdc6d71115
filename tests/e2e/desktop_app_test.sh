#!/usr/bin/env bash
# Other people's picture viewers opening PI files through this project's plugins, as a person
# opens a file with them: the real program (Eye of GNOME through the gdk-pixbuf loader,
# Gwenview through the Qt 5 image plugin) in a real X server (Xvfb), given the file on its
# command line, and a screenshot of the screen that must hold the picture pitool decodes from
# the same file, pixel for pixel.
#
#   desktop_app_test.sh PROGRAM PLUGIN MIME_XML PITOOL FINDER WORK_DIR PICTURE...
#
# PROGRAM is eog or gwenview. PLUGIN is what the program loads: for eog a gdk-pixbuf loader
# cache naming the PI loader (and the system's loaders, which GTK needs for its own icons),
# for gwenview the Qt 5 image plugin, which is put into an imageformats/ folder on
# QT_PLUGIN_PATH. MIME_XML is the shared-mime-info package file of the PI type, compiled
# into a MIME database of the run's own: both programs choose a loader by the MIME type the
# file's content and name give. Nothing of the user's session is used: HOME, the XDG folders
# and the display are the run's own, and there is no D-Bus session (neither program needs
# one to show a file, and a session bus of the desktop around the test would hand the file to
# an instance already running there). WORK_DIR is emptied first; screenshots of a failure are
# kept there.
set -euo pipefail

if [ "$#" -lt 7 ]; then
  echo "usage: $0 PROGRAM PLUGIN MIME_XML PITOOL FINDER WORK_DIR PICTURE..." >&2
  exit 2
fi
program=$1
plugin=$2
mime_xml=$3
pitool=$4
finder=$5
work=$6
shift 6

# Every wait is bounded, so that a program that hangs fails the test instead of stalling it.
# Both programs show a small picture in a second or two; the bound allows for a loaded machine.
readonly WAIT_SECONDS=30

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

step() {
  echo "--- $*"
}

case "$program" in
  eog) package=eog ;;
  gwenview) package=gwenview ;;
  *) fail "unknown program '$program': eog or gwenview" ;;
esac

# Without these the test cannot check anything, and a test that cannot check must not pass.
for tool in "$program:$package" Xvfb:xvfb xdotool:xdotool import:imagemagick \
  update-mime-database:shared-mime-info setsid:util-linux; do
  if ! command -v "${tool%%:*}" >/dev/null 2>&1; then
    fail "'${tool%%:*}' is not installed; install the Debian package ${tool#*:}" \
      "(scripts/test installs every package the tests need)"
  fi
done
for file in "$pitool" "$finder"; do
  [ -x "$file" ] || fail "$file is missing or not executable: build the project first"
done
for file in "$plugin" "$mime_xml" "$@"; do
  [ -r "$file" ] || fail "$file cannot be read"
done

rm -rf "$work"
mkdir -p "$work"
work=$(realpath "$work")

xvfb_pid=
app_pid=
last_shot=

# The program is started in a session of its own (setsid), so that whatever it starts
# besides itself ends with it.
stop_program() {
  if [ -n "$app_pid" ]; then
    kill -- "-$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
    app_pid=
  fi
}

cleanup() {
  local status=$?
  set +e
  if [ "$status" -ne 0 ] && [ -n "$xvfb_pid" ] && kill -0 "$xvfb_pid" 2>/dev/null; then
    import -display "$DISPLAY" -window root "$work/failure-screen.png" 2>/dev/null &&
      echo "The whole screen at the failure: $work/failure-screen.png" >&2
    if [ -n "$last_shot" ] && [ -f "$last_shot" ]; then
      cp "$last_shot" "$work/failure-shot.png" &&
        echo "The last screenshot searched: $work/failure-shot.png" >&2
    fi
    if command -v xwininfo >/dev/null 2>&1; then
      xwininfo -root -tree >"$work/failure-windows.txt" 2>&1 &&
        echo "The windows on the screen at the failure: $work/failure-windows.txt" >&2
    fi
    if [ -s "$work/program.log" ]; then
      echo "What $program printed (the last 40 lines):" >&2
      tail -n 40 "$work/program.log" >&2
    fi
  fi
  stop_program
  if [ -n "$xvfb_pid" ] && kill -0 "$xvfb_pid" 2>/dev/null; then
    kill "$xvfb_pid"
    wait "$xvfb_pid" 2>/dev/null
  fi
  if [ "$status" -eq 0 ]; then
    rm -f "$work"/shot-*.png
  fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

# Polls COMMAND until it succeeds, for at most WAIT_SECONDS.
wait_until() {
  local what=$1
  shift
  local tries=$((WAIT_SECONDS * 10))
  while ! "$@"; do
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] || fail "waited ${WAIT_SECONDS} s in vain for $what"
    sleep 0.1
  done
}

step "making the run's home, MIME database and plugin folder"
mkdir -p "$work/home" "$work/data/mime/packages" "$work/config" "$work/cache"
mkdir -m 700 "$work/runtime"
cp "$mime_xml" "$work/data/mime/packages/"
update-mime-database "$work/data/mime" >"$work/mime.log" 2>&1 ||
  fail "update-mime-database could not compile $mime_xml: $(cat "$work/mime.log")"
[ -s "$work/data/mime/mime.cache" ] || fail "update-mime-database wrote no mime.cache"

environment=(
  HOME="$work/home"
  XDG_RUNTIME_DIR="$work/runtime"
  XDG_CONFIG_HOME="$work/config"
  XDG_CACHE_HOME="$work/cache"
  # The PI type from the run's database, everything else (the programs' own files, their
  # settings schemas, icons and the system's other types) from the system's.
  XDG_DATA_HOME="$work/data"
  XDG_DATA_DIRS=/usr/local/share:/usr/share
  LC_ALL=C.UTF-8
)
case "$program" in
  eog)
    environment+=(
      GDK_BACKEND=x11
      GDK_PIXBUF_MODULE_FILE="$(realpath "$plugin")"
      # Settings in memory: without a session bus dconf could not store them anyway.
      GSETTINGS_BACKEND=memory
    )
    ;;
  gwenview)
    mkdir -p "$work/qt-plugins/imageformats"
    ln -s "$(realpath "$plugin")" "$work/qt-plugins/imageformats/"
    environment+=(
      QT_QPA_PLATFORM=xcb
      QT_PLUGIN_PATH="$work/qt-plugins"
    )
    ;;
esac

step "starting Xvfb"
# -displayfd lets the server take the first free display number itself (it checks the lock
# files), so that parallel runs and a desktop already running never meet. The screen is far
# larger than the pictures, so that both programs show them at 100 %.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" \
  >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
display_known() {
  kill -0 "$xvfb_pid" 2>/dev/null || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
  [ -s "$work/display" ] && grep -q '^[0-9][0-9]*$' "$work/display"
}
wait_until "Xvfb to report its display" display_known
DISPLAY=":$(cat "$work/display")"
export DISPLAY
echo "display $DISPLAY"

check_program_running() {
  if [ -n "$app_pid" ] && ! kill -0 "$app_pid" 2>/dev/null; then
    local status=0
    wait "$app_pid" || status=$?
    app_pid=
    fail "$program ended by itself, with status $status"
  fi
}

# Starts the program on the picture, waits for its window, and takes screenshots of the
# whole screen until the finder sees the expected picture in one.
expect_opened() {
  local picture=$1
  local name
  name=$(basename "$picture")
  local expected="$work/expected-${name%.*}.png"
  "$pitool" convert "$picture" "$expected" || fail "pitool could not decode $picture"

  # Each file is opened from a folder of its own, so that the program has no neighbours to
  # offer instead.
  local folder="$work/pictures-${name%.*}"
  mkdir -p "$folder"
  cp "$picture" "$folder/"

  step "$program $name"
  # DISPLAY comes from the environment; no D-Bus session, nor a window system of the
  # desktop around the test.
  env -u DBUS_SESSION_BUS_ADDRESS -u WAYLAND_DISPLAY -u SESSION_MANAGER \
    -u GDK_PIXBUF_MODULEDIR -u QT_QPA_PLATFORMTHEME "${environment[@]}" \
    setsid "$program" "$folder/$name" >"$work/program.log" 2>&1 &
  app_pid=$!

  local window
  window=$(timeout "$WAIT_SECONDS" xdotool search --sync --onlyvisible --pid "$app_pid" \
    --name "$name" 2>/dev/null | head -n 1) || true
  check_program_running
  [ -n "$window" ] || fail "$program showed no window named after $name"
  echo "window $window: $(xdotool getwindowname "$window")"
  # Gwenview's first window is 640 x 480, which leaves a 640 x 400 picture too little room
  # below its tool bars when the fonts are a little larger, and it would shrink it to fit. A
  # window much larger than the picture, in the screen's corner, lets both programs show it
  # at 100 %; neither enlarges a small picture unless asked to.
  xdotool windowmove "$window" 0 0 windowsize "$window" 1200 960

  local shot="$work/shot-${name%.*}.png"
  # A deadline rather than a count of tries: each screenshot and search takes a while itself.
  local deadline=$((SECONDS + WAIT_SECONDS))
  local verdict
  while :; do
    check_program_running
    if import -window root "PNG24:$shot" 2>"$work/import.log"; then
      last_shot=$shot
      if verdict=$("$finder" "$shot" "$expected"); then
        echo "$name: $verdict"
        break
      fi
    else
      verdict="the screenshot failed: $(cat "$work/import.log")"
    fi
    [ "$SECONDS" -lt "$deadline" ] ||
      fail "$program did not show $name within ${WAIT_SECONDS} s: $verdict"
    sleep 0.5
  done
  stop_program
}

for picture in "$@"; do
  expect_opened "$picture"
done

echo "PASS: $program showed every picture exactly: $*"
