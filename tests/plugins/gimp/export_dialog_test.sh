#!/usr/bin/env bash
# The "Export as PI" dialog in a real GIMP on an X server of its own (Xvfb), typed into with
# xdotool as a user would: what is typed ends in the file and in the image (a later
# non-interactive export writes the same), halving is offered only for rows in equal pairs,
# and Cancel writes nothing.
# Usage: export_dialog_test.sh PLUGIN PITOOL SAMPLES_DIR
set -euo pipefail
plugin=$1
pitool=$2
samples=$3

for tool in gimp Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/test installs it)"; exit 1; }
done
work=$(mktemp -d /tmp/mrbk-gimp-dialog.XXXXXX)
xvfb_pid=
gimp_pid=
cleanup() {
  [ -z "$gimp_pid" ] || kill "$gimp_pid" 2>/dev/null || true
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT INT TERM
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
expect_equal() {  # expect_equal WHAT EXPECTED ACTUAL
  if [ "$2" = "$3" ]; then echo "ok: $1"; else fail "$1: expected '$2', got '$3'"; fi
}
info() { "$pitool" info -q "$1" | sed -n "s/^$2: *//p"; }

mkdir -p "$work/home/.config/GIMP/2.10/plug-ins/file-pi" "$work/home/.config/GIMP/2.10/gradients"
cp "$plugin" "$work/home/.config/GIMP/2.10/plug-ins/file-pi/file-pi"

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "FAIL: Xvfb did not start: $(cat "$work/xvfb.log")"; exit 1; }
export DISPLAY=":$(cat "$work/display")"

cat >"$work/dialogs.scm" <<SCHEME
(define results (open-output-file "$work/results.txt"))
(define (export-with run-mode img path)
  (let ((r (catch 'failed (gimp-file-save run-mode img (car (gimp-image-get-active-drawable img)) path path))))
    (display (if (eq? r 'failed) "failed " "done ") results) (display path results) (newline results)))
(let ((doubled (car (gimp-file-load RUN-NONINTERACTIVE "$samples/doubled16.pi" "doubled16.pi")))
      (sprite (car (gimp-file-load RUN-NONINTERACTIVE "$samples/sprite16.pi" "sprite16.pi"))))
  (export-with RUN-INTERACTIVE doubled "$work/typed.pi")
  (export-with RUN-NONINTERACTIVE doubled "$work/again.pi")
  (export-with RUN-INTERACTIVE sprite "$work/unpaired.pi")
  (export-with RUN-INTERACTIVE sprite "$work/cancelled.pi"))
(close-output-port results)
(gimp-quit 0)
SCHEME
HOME=$work/home gimp -i -d -f -b "(load \"$work/dialogs.scm\")" >"$work/gimp.log" 2>&1 &
gimp_pid=$!

dialog() {  # dialog: waits for the next export dialog to be on the screen and prints its window
  local window
  for _ in $(seq 300); do
    # Only a mapped window can take the focus: one that exists but is not shown yet would make
    # the focus request fail (BadMatch) on a loaded machine.
    window=$(xdotool search --onlyvisible --name '^Export Image as PI$' 2>/dev/null | head -n 1 || true)
    if [ -n "$window" ]; then echo "$window"; return 0; fi
    kill -0 "$gimp_pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
gone() {  # gone WINDOW: waits for the dialog to close
  for _ in $(seq 300); do
    xdotool search --name '^Export Image as PI$' 2>/dev/null | grep -qx "$1" || return 0
    sleep 0.1
  done
  return 1
}

# 1: the doubled sample. Replace the comment, store a position, untick halving (offered and
# ticked: its rows come in pairs) and export with Return in a number field.
window=$(dialog) || { fail "no export dialog came up: $(tail -n 5 "$work/gimp.log")"; exit 1; }
xdotool windowfocus --sync "$window"
sleep 0.3
xdotool key ctrl+a
xdotool type --delay 20 "typed in the dialog"
xdotool key alt+p alt+x ctrl+a
xdotool type --delay 20 -- "-12"
xdotool key Tab alt+y ctrl+a
xdotool type --delay 20 "34"
xdotool key Tab alt+r alt+x Return
gone "$window" || fail "the first dialog stayed open"

# 2: the sprite, whose rows do not pair: Alt+R finds no halving box (were it there, ticking it
# would fail the export), and Return exports.
window=$(dialog) || { fail "no second export dialog: $(tail -n 5 "$work/gimp.log")"; exit 1; }
xdotool windowfocus --sync "$window"
sleep 0.3
xdotool key alt+r alt+x Return
gone "$window" || fail "the second dialog stayed open"

# 3: Escape cancels.
window=$(dialog) || { fail "no third export dialog: $(tail -n 5 "$work/gimp.log")"; exit 1; }
xdotool windowfocus --sync "$window"
sleep 0.3
xdotool key Escape
gone "$window" || fail "Escape left the dialog open"

for _ in $(seq 300); do kill -0 "$gimp_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$gimp_pid" 2>/dev/null && fail "GIMP did not finish the script"

expect_equal "the typed comment is the file's" '"typed in the dialog" (20 bytes with the end mark 0x1A)' \
  "$(info "$work/typed.pi" comment)"
expect_equal "the typed position is the file's" "x -12, y 34" "$(info "$work/typed.pi" position)"
expect_equal "unticked halving stores every row" "320 x 200" "$(info "$work/typed.pi" size)"
expect_equal "... without the doubling pair" "0, 0 (rows not doubled)" "$(info "$work/typed.pi" aspect)"
# What the dialog took stays with the image: a later export of it without the dialog is the same.
if cmp -s "$work/typed.pi" "$work/again.pi"; then
  echo "ok: a non-interactive export after the dialog writes the same file"
else
  fail "a non-interactive export after the dialog wrote another file"
fi
expect_equal "no halving offered for unpaired rows" "done $work/unpaired.pi" \
  "$(grep -F "$work/unpaired.pi" "$work/results.txt" || true)"
expect_equal "the sprite keeps its position" "x 128, y 96" "$(info "$work/unpaired.pi" position)"
[ ! -e "$work/cancelled.pi" ] && echo "ok: Cancel writes nothing" || fail "Cancel wrote a file"

if [ "$failures" -ne 0 ]; then
  echo "--- GIMP's output"; cat "$work/gimp.log"
  exit 1
fi
echo "all dialog checks passed"
