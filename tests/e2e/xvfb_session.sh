# shellcheck shell=bash
# What the real-window tests share (sourced, not run): bounded waits, an X server of the run's
# own (Xvfb), and the run's short-lived folders for HOME, XDG_RUNTIME_DIR and the like.
#
# The script that sources it sets `work` (its work folder, kept for the screenshots of a
# failure) and calls, in this order: session_begin, then session_start_xvfb; it stops what it
# started through session_end from its own EXIT trap, passing the exit status.
#
# The run's home and runtime folder lie under /tmp, made by mktemp -d, and not in the work
# folder inside the build: programs make Unix sockets there (KIO's workers, D-Bus, Qt), and a
# socket's path may not be longer than 108 bytes, which a deep checkout would pass.

# Every wait is bounded, so that a program that hangs fails the test instead of stalling it.
readonly WAIT_SECONDS=30

xvfb_pid=
session_dir=

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

step() {
  echo "--- $*"
}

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

# Fails unless each TOOL:PACKAGE's tool is on PATH: a test that cannot check must not pass.
session_require_tools() {
  local tool
  for tool in "$@"; do
    if ! command -v "${tool%%:*}" >/dev/null 2>&1; then
      fail "'${tool%%:*}' is not installed; install the Debian package ${tool#*:}" \
        "(scripts/test installs every package the tests need)"
    fi
  done
}

# Empties the work folder and makes the run's short folders: $session_dir/home, runtime (mode
# 700, as XDG_RUNTIME_DIR must be), config, cache and data.
session_begin() {
  rm -rf "$work"
  mkdir -p "$work"
  work=$(realpath "$work")
  session_dir=$(mktemp -d /tmp/mirelbok-e2e.XXXXXX)
  mkdir -p "$session_dir/home" "$session_dir/config" "$session_dir/cache" "$session_dir/data"
  mkdir -m 700 "$session_dir/runtime"
}

# Starts Xvfb and exports DISPLAY. -displayfd lets the server take the first free display
# number itself (it checks the lock files), so that parallel runs and a desktop already running
# never meet. The screen is far larger than the pictures, so that programs show them at 100 %.
session_start_xvfb() {
  step "starting Xvfb"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" \
    >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  wait_until "Xvfb to report its display" session_display_known
  DISPLAY=":$(cat "$work/display")"
  export DISPLAY
  echo "display $DISPLAY"
}

session_display_known() {
  kill -0 "$xvfb_pid" 2>/dev/null || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
  [ -s "$work/display" ] && grep -q '^[0-9][0-9]*$' "$work/display"
}

# After a failure, while the server runs: the whole screen and the window tree, in the work
# folder.
session_keep_failure_screen() {
  [ -n "$xvfb_pid" ] && kill -0 "$xvfb_pid" 2>/dev/null || return 0
  import -display "$DISPLAY" -window root "$work/failure-screen.png" 2>/dev/null &&
    echo "The whole screen at the failure: $work/failure-screen.png" >&2
  if command -v xwininfo >/dev/null 2>&1; then
    xwininfo -root -tree >"$work/failure-windows.txt" 2>&1 &&
      echo "The windows on the screen at the failure: $work/failure-windows.txt" >&2
  fi
}

# Stops the server and removes the run's folders; on success also the work folder's
# screenshots, unless MIRELBOK_KEEP_SHOTS is set (to look at what the programs showed).
session_end() {
  local status=$1
  if [ -n "$xvfb_pid" ] && kill -0 "$xvfb_pid" 2>/dev/null; then
    kill "$xvfb_pid"
    wait "$xvfb_pid" 2>/dev/null
  fi
  if [ -n "$session_dir" ]; then
    rm -rf "$session_dir"
  fi
  if [ "$status" -eq 0 ] && [ -z "${MIRELBOK_KEEP_SHOTS:-}" ]; then
    rm -f "$work"/shot-*.png
  fi
}
