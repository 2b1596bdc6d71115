#!/bin/bash
# The PI type as GNOME and GTK programs see it: data/mime/mirelbok.xml built into a MIME
# database of its own by update-mime-database, then asked through `gio info` which type a
# table of files has. Without the package the same PI file renamed .dat is unknown, so the
# table shows what the package adds. The system's own types come from a copy of its database
# made without the project's package, so that the table holds also where the package is
# installed.
# usage: mime_type_test.sh SOURCE_DIR
set -u
source_dir=$1
package="$source_dir/data/mime/mirelbok.xml"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
for program in update-mime-database gio xmllint; do
    command -v "$program" >/dev/null || fail "$program is not installed"
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

xmllint --noout "$package" || fail "$package is not well-formed XML"
# update-mime-database reports a bad element on standard output and still succeeds.
mkdir -p "$scratch/share/mime/packages" "$scratch/empty/mime/packages"
cp "$package" "$scratch/share/mime/packages/"
report=$(update-mime-database "$scratch/share/mime" 2>&1) || fail "update-mime-database failed: $report"
if grep -Ei 'error|warning|invalid|unknown' <<<"$report"; then
    fail "update-mime-database found fault with $package"
fi
update-mime-database "$scratch/empty/mime" >/dev/null 2>&1
# The system's types (text/plain, image/bmp) without any package file that defines image/x-pi.
mkdir -p "$scratch/system/mime/packages"
for system_package in /usr/share/mime/packages/*.xml; do
    grep -q '<mime-type type="image/x-pi"' "$system_package" ||
        cp "$system_package" "$scratch/system/mime/packages/"
done
update-mime-database "$scratch/system/mime" >/dev/null 2>&1 ||
    fail "update-mime-database could not build the system's database without the package"

# The type gio sees for a file, with the package's database ("with") or without it.
content_type() {
    local data_home=$scratch/share
    [ "$2" = without ] && data_home=$scratch/empty
    env HOME="$scratch" XDG_DATA_HOME="$data_home" XDG_DATA_DIRS="$scratch/system" GIO_USE_VFS=local \
        gio info -a standard::content-type "$1" | sed -n 's/^ *standard::content-type: //p'
}

files=$scratch/files
mkdir -p "$files"
cp "$source_dir/samples/scene16.pi" "$files/scene.pi"
cp "$source_dir/samples/scene16.pi" "$files/SCENE.PI"
cp "$source_dir/samples/doubled16.pi" "$files/Doubled.Pi"
cp "$source_dir/samples/scene16.pi" "$files/renamed.dat"
cp "$source_dir/samples/gradient256.pi" "$files/no-extension"
cp "$source_dir/tests/data/bmpsuite/g/pal8.bmp" "$files/bitmap.dat"
printf 'Pi is 3.14159, more or less.\n' >"$files/notes.dat"
printf 'Pi\n' >"$files/pi-line"
printf 'Pi is 3.14159, more or less.\n' >"$files/notes.pi"
# A PI header whose comment ends with its zero byte at offset 4095, the last byte a desktop
# reads to look for magic, and one a byte later, which only its name can tell.
pi_with_comment_of() {
    printf 'Pi'
    head -c "$1" /dev/zero | tr '\0' 'a'
    printf '\x00\x00\x00\x00\x04MRBK\x00\x00\x00\x08\x00\x04'
    head -c 48 /dev/zero
    printf '\xff\xff\xff\xff'
}
pi_with_comment_of 4093 >"$files/zero-at-4095.dat"
pi_with_comment_of 4094 >"$files/zero-at-4096.dat"

failures=0
# file | database | expected type
cases=(
    "scene.pi|with|image/x-pi"
    "SCENE.PI|with|image/x-pi"
    "Doubled.Pi|with|image/x-pi"
    "renamed.dat|with|image/x-pi"
    "no-extension|with|image/x-pi"
    "zero-at-4095.dat|with|image/x-pi"
    "zero-at-4096.dat|with|text/plain"
    "notes.dat|with|text/plain"
    "pi-line|with|text/plain"
    # A name ending in .pi is taken at its word, as by GIO and Qt alike: one glob match
    # settles the type before the contents are looked at. The thumbnailer then fails cleanly.
    "notes.pi|with|image/x-pi"
    "bitmap.dat|with|image/bmp"
    "renamed.dat|without|application/octet-stream"
    "scene.pi|without|application/octet-stream"
)
printf '%-20s %-8s %-26s %s\n' FILE DATABASE EXPECTED GOT
for row in "${cases[@]}"; do
    IFS='|' read -r name database expected <<<"$row"
    got=$(content_type "$files/$name" "$database")
    mark=""
    if [ "$got" != "$expected" ]; then
        mark="  <-- wrong"
        failures=$((failures + 1))
    fi
    printf '%-20s %-8s %-26s %s%s\n' "$name" "$database" "$expected" "$got" "$mark"
done
[ "$failures" = 0 ] || fail "$failures file(s) got the wrong type"
echo "all cases passed"
