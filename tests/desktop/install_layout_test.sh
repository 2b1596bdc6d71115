#!/bin/bash
# `cmake --install` puts the programs and the desktop's files where the desktops look for
# them: the layout the Debian packages give too. Each file is compared with its source.
# usage: install_layout_test.sh CMAKE BUILD_DIR SOURCE_DIR
set -u
cmake=$1
build=$2
data="$3/data"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# shellcheck source=tests/support/install_prefix.sh
. "$(dirname "$0")/../support/install_prefix.sh"
install_into_prefix "$cmake" "$build" install-layout

failures=0
# installed path | its source in data/ (empty for a program)
cases=(
    "bin/pitool|"
    "bin/mirelbok|"
    "share/mime/packages/mirelbok.xml|mime/mirelbok.xml"
    "share/thumbnailers/mirelbok.thumbnailer|thumbnailers/mirelbok.thumbnailer"
    "share/applications/mirelbok.desktop|mirelbok.desktop"
    "share/icons/hicolor/scalable/apps/mirelbok.svg|icons/hicolor/scalable/apps/mirelbok.svg"
    "share/icons/hicolor/scalable/mimetypes/image-x-pi.svg|icons/hicolor/scalable/mimetypes/image-x-pi.svg"
    "share/metainfo/io.github.mirelbok.Mirelbok.metainfo.xml|metainfo/io.github.mirelbok.Mirelbok.metainfo.xml"
    "share/metainfo/io.github.mirelbok.pitool.metainfo.xml|metainfo/io.github.mirelbok.pitool.metainfo.xml"
    "share/man/man1/pitool.1|man/pitool.1"
    "share/man/man1/mirelbok.1|man/mirelbok.1"
    "share/bash-completion/completions/pitool|completion/pitool"
)
for row in "${cases[@]}"; do
    IFS='|' read -r path source <<<"$row"
    if [ -z "$source" ]; then
        [ -x "$prefix/$path" ] || { echo "FAIL  $path is not an installed program"; failures=$((failures + 1)); continue; }
    elif ! cmp -s "$prefix/$path" "$data/$source"; then
        echo "FAIL  $path is missing or differs from data/$source"
        failures=$((failures + 1))
        continue
    fi
    echo "ok    $path"
done
# Nothing else of the desktop's kind arrives unlisted.
extra=$(cd "$prefix" && find share -type f | grep -v -e '^share/mime/packages/mirelbok.xml$' \
    -e '^share/thumbnailers/' -e '^share/applications/' -e '^share/icons/' -e '^share/metainfo/' \
    -e '^share/man/man1/' -e '^share/bash-completion/')
[ -z "$extra" ] || { echo "FAIL  unexpected files: $extra"; failures=$((failures + 1)); }

# The names that the installed files give each other lead to installed files.
tryexec=$(sed -n 's/^TryExec=//p' "$prefix/share/thumbnailers/mirelbok.thumbnailer")
[ -x "$prefix/bin/$tryexec" ] || { echo "FAIL  TryExec=$tryexec is not installed"; failures=$((failures + 1)); }
exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$prefix/share/applications/mirelbok.desktop")
[ -x "$prefix/bin/$exec_name" ] || { echo "FAIL  Exec=$exec_name is not installed"; failures=$((failures + 1)); }

[ "$failures" = 0 ] || fail "$failures file(s) wrong"
echo "all files in place"
