#!/bin/sh
# Installs the build into a temporary prefix and builds examples/pi2ppm.c against it as an
# outside program would: with CMake's find_package (shared and static), with pkg-config and
# cc, and statically against libmirelbok.a. Each program converts a sample picture, which
# must equal the PPM made from the viewer's decoder. Everything is removed afterwards.
# Usage: install_consumer_test.sh CMAKE BUILD_DIR EXAMPLES_DIR SAMPLE REFERENCE_TOOL CC GENERATOR [FLAGS]
#   FLAGS: compile and link flags the consumers need as well (the sanitizer build's).
set -eu
cmake=$1
build=$2
examples=$3
sample=$4
reference=$5
cc=$6
generator=$7
flags=${8:-}

. "$(dirname "$0")/../support/install_prefix.sh"
install_into_prefix "$cmake" "$build" install-test
failures=0

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# Runs a command quietly; shows its output when it fails.
quiet() {
    log=$work/last.log
    if ! "$@" > "$log" 2>&1; then
        cat "$log"
        return 1
    fi
}

installed=$(cd "$prefix" && find . \( -type f -o -type l \) | sed 's|^\./||' | sort)
echo "installed:"
printf '  %s\n' $installed

for expected in include/mirelbok/pi.h lib/libmirelbok.so lib/libmirelbok.so.0 lib/libmirelbok.a \
                lib/cmake/Mirelbok/MirelbokConfig.cmake lib/cmake/Mirelbok/MirelbokConfigVersion.cmake \
                lib/cmake/Mirelbok/MirelbokTargets.cmake lib/pkgconfig/mirelbok.pc; do
    printf '%s\n' "$installed" | grep -qx "$expected" || fail "$expected was not installed"
done
# Nothing of the tests and no internal library or header may come along.
stray=$(printf '%s\n' "$installed" | grep -e '^include/' | grep -vx 'include/mirelbok/pi.h' || true)
[ -z "$stray" ] || fail "headers besides the face were installed: $stray"
# The gdk-pixbuf loader is a module of its host, in the folder the host loads modules from.
loader_pattern='^lib/.*gdk-pixbuf-2\.0/[^/]*/loaders/libpixbufloader-pi\.so$'
printf '%s\n' "$installed" | grep -q "$loader_pattern" ||
  fail "the gdk-pixbuf loader was not installed into gdk-pixbuf's loader folder"
# (The Qt and KDE plugins go into Qt's plugin folders; tests/plugins/install_test.sh checks them.)
stray=$(printf '%s\n' "$installed" | grep -e '\.a$' -e '\.so' | grep -v '^lib/libmirelbok\.\(a\|so\)' |
        grep -v -e "$loader_pattern" \
                -e '/qt[56]/plugins/imageformats/libmirelbok_pi\.so$' \
                -e '/qt5/plugins/kf5/thumbcreator/mirelbokthumbnail\.so$' || true)
[ -z "$stray" ] || fail "libraries besides libmirelbok and the plugins were installed: $stray"
stray=$(printf '%s\n' "$installed" | grep -i -e 'gtest' -e 'gmock' -e 'test' || true)
[ -z "$stray" ] || fail "test files were installed: $stray"

quiet "$reference" "$sample" "$work/expected.ppm" || { fail "the reference PPM could not be made"; exit 1; }

# Set for the programs that find the shared library only through the loader's path.
run_env=

# Checks one built pi2ppm: the sample from a file and through a pipe, a cut-off file (a
# warning, still a picture), a file that is no PI picture (one line, nonzero status).
check_program() {
    label=$1
    program=$2
    echo "== $label"
    if ! env $run_env "$program" "$sample" "$work/out.ppm" 2> "$work/stderr"; then
        fail "$label: pi2ppm failed: $(cat "$work/stderr")"
        return
    fi
    cmp -s "$work/out.ppm" "$work/expected.ppm" || fail "$label: the PPM differs from the reference"
    [ ! -s "$work/stderr" ] || fail "$label: messages for a whole picture: $(cat "$work/stderr")"
    env $run_env "$program" - - < "$sample" > "$work/piped.ppm" 2> "$work/stderr" || fail "$label: pi2ppm - - failed"
    cmp -s "$work/piped.ppm" "$work/expected.ppm" || fail "$label: the piped PPM differs from the reference"

    head -c 1500 "$sample" > "$work/cut.pi"
    if env $run_env "$program" "$work/cut.pi" "$work/cut.ppm" 2> "$work/stderr"; then
        grep -q 'warning' "$work/stderr" || fail "$label: no warning for a cut-off picture"
        [ "$(wc -c < "$work/cut.ppm")" -eq "$(wc -c < "$work/expected.ppm")" ] ||
            fail "$label: the cut-off picture's PPM has another size"
    else
        fail "$label: a cut-off picture was refused: $(cat "$work/stderr")"
    fi

    printf 'not a picture' > "$work/text.pi"
    if env $run_env "$program" "$work/text.pi" "$work/text.ppm" 2> "$work/stderr"; then
        fail "$label: a file that is no PI picture was converted"
    fi
    [ "$(wc -l < "$work/stderr")" -eq 1 ] && grep -q "text.pi" "$work/stderr" ||
        fail "$label: not one line naming the file: $(cat "$work/stderr")"
    [ ! -e "$work/text.ppm" ] || fail "$label: an output file was left for a failed conversion"
}

needs_shared_library() {
    readelf -d "$1" | grep -q 'NEEDED.*libmirelbok\.so\.0'
}

# (a) CMake's find_package, shared and static.
for kind in shared static; do
    dir=$work/cmake-$kind
    static=OFF
    [ "$kind" = static ] && static=ON
    if quiet "$cmake" -S "$examples" -B "$dir" -G "$generator" -DCMAKE_PREFIX_PATH="$prefix" \
            -DCMAKE_C_COMPILER="$cc" -DCMAKE_C_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" \
            -DPI2PPM_STATIC=$static &&
       quiet "$cmake" --build "$dir"; then
        if [ "$kind" = shared ]; then
            needs_shared_library "$dir/pi2ppm" || fail "CMake shared: pi2ppm does not use libmirelbok.so.0"
        else
            ! needs_shared_library "$dir/pi2ppm" || fail "CMake static: pi2ppm needs libmirelbok.so.0"
        fi
        check_program "CMake find_package ($kind)" "$dir/pi2ppm"
    else
        fail "CMake find_package ($kind): pi2ppm did not build against the installed package"
    fi
done

# (b) pkg-config and cc, against the shared library; only the prefix's .pc file is seen.
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
export PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig"
echo "== pkg-config: $(pkg-config --cflags --libs mirelbok)"
# The file names its prefix relative to where it lies, so the folder it names must be the
# prefix's include folder however it is spelt.
include_dir=$(pkg-config --cflags-only-I mirelbok | sed 's/^ *-I//; s/ *$//')
case "$(cd "$include_dir" 2>/dev/null && pwd -P)" in
    "$(cd "$prefix/include" && pwd -P)") ;;
    *) fail "mirelbok.pc does not name the prefix it was installed to: $(pkg-config --cflags --libs mirelbok)" ;;
esac
# shellcheck disable=SC2046 # pkg-config's words are meant to be split
if quiet "$cc" $flags -o "$work/pi2ppm-pkg" "$examples/pi2ppm.c" $(pkg-config --cflags --libs mirelbok); then
    needs_shared_library "$work/pi2ppm-pkg" || fail "pkg-config: pi2ppm does not use libmirelbok.so.0"
    run_env="LD_LIBRARY_PATH=$prefix/lib"
    check_program "pkg-config, shared" "$work/pi2ppm-pkg"
    run_env=
    resolved=$(LD_LIBRARY_PATH="$prefix/lib" ldd "$work/pi2ppm-pkg" | grep libmirelbok || true)
    case "$resolved" in
        *"$prefix/lib/libmirelbok.so.0"*) ;;
        *) fail "pkg-config: libmirelbok was not taken from the prefix: $resolved" ;;
    esac
else
    fail "pkg-config: pi2ppm did not build with cc \$(pkg-config --cflags --libs mirelbok)"
fi

# (c) statically: the archive, and the libraries pkg-config --static names besides it.
libdir=$(pkg-config --variable=libdir mirelbok)
private=$(pkg-config --static --libs-only-l mirelbok | sed 's/-lmirelbok//')
# shellcheck disable=SC2046,SC2086
if quiet "$cc" $flags -o "$work/pi2ppm-static" "$examples/pi2ppm.c" $(pkg-config --cflags mirelbok) \
        "$libdir/libmirelbok.a" $private; then
    ! needs_shared_library "$work/pi2ppm-static" || fail "static: pi2ppm needs libmirelbok.so.0"
    check_program "pkg-config --static, libmirelbok.a" "$work/pi2ppm-static"
else
    fail "static: pi2ppm did not link against libmirelbok.a with pkg-config --static's libraries"
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "every consumer built and converted the sample"
