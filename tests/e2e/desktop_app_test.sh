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

# Both programs show a small picture in a second or two; the waits' bound (WAIT_SECONDS)
# allows for a loaded machine.
# shellcheck source=tests/e2e/xvfb_session.sh
source "$(dirname "$0")/xvfb_session.sh"

case "$program" in
  eog) package=eog ;;
  gwenview) package=gwenview ;;
  *) fail "unknown program '$program': eog or gwenview" ;;
esac

session_require_tools "$program:$package" Xvfb:xvfb xdotool:xdotool import:imagemagick \
  update-mime-database:shared-mime-info setsid:util-linux
for file in "$pitool" "$finder"; do
  [ -x "$file" ] || fail "$file is missing or not executable: build the project first"
done
for file in "$plugin" "$mime_xml" "$@"; do
  [ -r "$file" ] || fail "$file cannot be read"
done

session_begin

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
  if [ "$status" -ne 0 ]; then
    session_keep_failure_screen
    if [ -n "$last_shot" ] && [ -f "$last_shot" ]; then
      cp "$last_shot" "$work/failure-shot.png" &&
        echo "The last screenshot searched: $work/failure-shot.png" >&2
    fi
    if [ -s "$work/program.log" ]; then
      echo "What $program printed (the last 40 lines):" >&2
      tail -n 40 "$work/program.log" >&2
    fi
  fi
  stop_program
  session_end "$status"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

step "making the run's MIME database and plugin folder"
mkdir -p "$session_dir/data/mime/packages"
cp "$mime_xml" "$session_dir/data/mime/packages/"
update-mime-database "$session_dir/data/mime" >"$work/mime.log" 2>&1 ||
  fail "update-mime-database could not compile $mime_xml: $(cat "$work/mime.log")"
[ -s "$session_dir/data/mime/mime.cache" ] || fail "update-mime-database wrote no mime.cache"

environment=(
  HOME="$session_dir/home"
  XDG_RUNTIME_DIR="$session_dir/runtime"
  XDG_CONFIG_HOME="$session_dir/config"
  XDG_CACHE_HOME="$session_dir/cache"
  # The PI type from the run's database, everything else (the programs' own files, their
  # settings schemas, icons and the system's other types) from the system's.
  XDG_DATA_HOME="$session_dir/data"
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
    mkdir -p "$session_dir/qt-plugins/imageformats"
    ln -s "$(realpath "$plugin")" "$session_dir/qt-plugins/imageformats/"
    environment+=(
      QT_QPA_PLATFORM=xcb
      QT_PLUGIN_PATH="$session_dir/qt-plugins"
    )
    ;;
esac

session_start_xvfb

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
