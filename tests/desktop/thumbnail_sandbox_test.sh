#!/bin/bash
# `pitool thumbnail` run through data/thumbnailers/mirelbok.thumbnailer exactly as GNOME's
# thumbnail factory runs it (gnome_thumbnail_sandbox.sh), on a normal, a doubled, a
# transparent, a cut-off and hostile files, under an address-space limit and a time limit: a
# PNG of the right size, or a clean failure (status 1, one line, no output).
# usage: thumbnail_sandbox_test.sh PITOOL SOURCE_DIR
# A machine where the sandbox cannot be made fails the test, saying why: the thumbnails would
# not work there either.
set -u
pitool=$1
source_dir=$2
here=$(dirname "$0")
runner="$here/gnome_thumbnail_sandbox.sh"
thumbnailer="$source_dir/data/thumbnailers/mirelbok.thumbnailer"
samples="$source_dir/samples"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

command -v bwrap >/dev/null || fail "bwrap is not installed (Debian package bubblewrap)"
if ! probe=$("$runner" --probe 2>&1); then
    # The kernel gives a chrooted process no new user namespace, and bwrap without one needs
    # a root that is a mount point: inside a chroot (a fresh Debian made with debootstrap, say)
    # no thumbnailer can run in GNOME's sandbox, and GNOME itself cannot run there either. That
    # is a limit of the place, not of the thumbnailer: the test says so and is skipped (77).
    if "$runner" --in-chroot; then
        echo "SKIP: this runs inside a chroot, where bwrap cannot make GNOME's sandbox: $probe"
        exit 77
    fi
    fail "bwrap cannot make GNOME's sandbox on this machine (inside a chroot, or where user" \
         "namespaces are not allowed): $probe"
fi

# Only /usr is in the sandbox: every library pitool loads must lie there.
while read -r library; do
    real=$(realpath "$library")
    [[ $real == /usr/* ]] || fail "pitool needs $library ($real), which is outside /usr"
done < <(ldd "$pitool" | grep -o '/[^ ]*' | grep -v "^$(realpath "$pitool")\$")

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# The largest picture a header can claim (4096 x 32767, 256 colours) in a few hundred bytes.
{
    printf 'Pi\x1a\x00\x00\x00\x00\x08MRBK\x00\x00\x10\x00\x7f\xff'
    head -c 768 /dev/zero
    printf '\x55%.0s' {1..20}
} >"$scratch/largest.pi"
head -c "$(($(stat -c %s "$samples/scene16.pi") / 2))" "$samples/scene16.pi" >"$scratch/cut.pi"
printf 'Pi is 3.14159\n' >"$scratch/text.pi"
: >"$scratch/empty.pi"

# The PNG's width, height and colour type from its header, "W H T"; nothing if it is no PNG.
png_header() {
    [ "$(head -c 8 "$1" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || return
    local b
    read -ra b < <(od -An -tu1 -j16 -N10 "$1")
    echo "$(((b[0] << 24) | (b[1] << 16) | (b[2] << 8) | b[3])) $(((b[4] << 24) | (b[5] << 16) | (b[6] << 8) | b[7])) ${b[9]}"
}

sanitized=${MIRELBOK_SANITIZED:-0}
failures=0
# name | input | size | address space in MiB (0: none) | PITOOL_MEMORY_LIMIT | expected:
# "W H T" (T: 2 RGB, 6 RGBA) or "fail"
cases=(
    "normal|$samples/scene16.pi|256|256||256 160 2"
    "never-enlarged|$samples/scene16.pi|1024|256||640 400 2"
    "doubled-rows|$samples/doubled16.pi|128|256||128 80 2"
    "transparent-colour|$samples/sprite16.pi|128|256||64 64 6"
    "cut-off|$scratch/cut.pi|256|256||256 160 2"
    "largest-claimed|$scratch/largest.pi|256|256||32 256 2"
    "largest-claimed-past-address-space|$scratch/largest.pi|256|100||fail"
    "largest-claimed-past-memory-cap|$scratch/largest.pi|256|0|64M|fail"
    "text-starting-with-Pi|$scratch/text.pi|256|256||fail"
    "empty|$scratch/empty.pi|256|256||fail"
)
# Every fuzzing find among the PI files: a thumbnail or a clean failure, never a crash.
for file in "$source_dir"/tests/regressions/*.pi; do
    cases+=("regression-$(basename "$file")|$file|256|256||either")
done

printf '%-40s %-8s %s\n' CASE STATUS RESULT
for row in "${cases[@]}"; do
    IFS='|' read -r name input size space cap expected <<<"$row"
    rm -f "$scratch/out.png"
    limit=unlimited
    if [ "$space" != 0 ]; then
        if [ "$sanitized" = 1 ]; then
            # AddressSanitizer's shadow memory alone maps terabytes: no limit can be set.
            [ "$expected" = fail ] && [ -z "$cap" ] && continue
        else
            limit=$((space * 1024))
        fi
    fi
    (
        ulimit -v "$limit"
        if [ -n "$cap" ]; then export PITOOL_MEMORY_LIMIT=$cap; fi
        # A guard against a hang, not a measure of speed: the largest picture takes well under
        # a second.
        timeout 120 "$runner" --pitool "$pitool" "$thumbnailer" "$size" "$input" "$scratch/out.png"
    ) 2>"$scratch/err"
    status=$?
    got=$( [ -f "$scratch/out.png" ] && png_header "$scratch/out.png")
    lines=$(wc -l <"$scratch/err")
    ok=1
    case $expected in
        fail)
            [ "$status" = 1 ] && [ -z "$got" ] && [ "$lines" = 1 ] &&
                grep -q '^pitool: ' "$scratch/err" || ok=0
            ;;
        either)
            if [ "$status" = 0 ]; then [ -n "$got" ] || ok=0
            else [ "$status" = 1 ] && [ -z "$got" ] && [ "$lines" = 1 ] || ok=0; fi
            ;;
        *)
            [ "$status" = 0 ] && [ "$got" = "$expected" ] || ok=0
            ;;
    esac
    printf '%-40s %-8s %s\n' "$name" "$status" "${got:-no PNG} (expected ${expected})"
    if [ "$ok" = 0 ]; then
        failures=$((failures + 1))
        sed 's/^/    stderr: /' "$scratch/err"
    fi
done
[ "$failures" = 0 ] || fail "$failures case(s) failed"
echo "all cases passed"
