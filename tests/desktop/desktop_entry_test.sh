#!/bin/bash
# The viewer's desktop entry, the AppStream metainfo, the icons and the thumbnailer entry, as
# the desktop's own checkers see them: desktop-file-validate, appstreamcli validate (offline;
# a warning fails it), xmllint, and the keys GNOME's factory and tumbler read.
# usage: desktop_entry_test.sh SOURCE_DIR
set -u
data="$1/data"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
for program in desktop-file-validate appstreamcli xmllint; do
    command -v "$program" >/dev/null || fail "$program is not installed"
done

failures=0
# Runs a check; prints its name and, when it fails, what it said.
check() {
    local name=$1 output
    shift
    if output=$("$@" 2>&1); then
        echo "ok    $name"
    else
        echo "FAIL  $name"
        printf '      %s\n' "$output"
        failures=$((failures + 1))
    fi
}

# desktop-file-validate succeeds on hints; only its silence is a pass.
silent() {
    local output
    output=$("$@" 2>&1)
    local status=$?
    [ -n "$output" ] && echo "$output"
    [ "$status" = 0 ] && [ -z "$output" ]
}

check "desktop-file-validate mirelbok.desktop" silent desktop-file-validate "$data/mirelbok.desktop"
for metainfo in "$data"/metainfo/*.metainfo.xml; do
    check "appstreamcli validate $(basename "$metainfo")" \
        appstreamcli validate --no-net --no-color "$metainfo"
done
for xml in "$data"/metainfo/*.xml "$data"/icons/hicolor/scalable/*/*.svg "$data"/mime/*.xml; do
    check "xmllint ${xml#"$data"/}" xmllint --noout "$xml"
done

# The value of KEY in the group of a desktop-entry style file.
key() {
    sed -n "/^\[$2\]/,/^\[/s/^$3=//p" "$1" | head -n 1
}
entry=$data/mirelbok.desktop
thumbnailer=$data/thumbnailers/mirelbok.thumbnailer
# file | group | key | expected value
cases=(
    "$entry|Desktop Entry|Type|Application"
    "$entry|Desktop Entry|Exec|mirelbok"
    "$entry|Desktop Entry|Icon|mirelbok"
    "$entry|Desktop Entry|Categories|Graphics;Viewer;"
    # The viewer opens no file named on its command line: it claims no type.
    "$entry|Desktop Entry|MimeType|"
    "$thumbnailer|Thumbnailer Entry|TryExec|pitool"
    "$thumbnailer|Thumbnailer Entry|Exec|pitool thumbnail -s %s %i %o"
    "$thumbnailer|Thumbnailer Entry|MimeType|image/x-pi;"
)
for row in "${cases[@]}"; do
    IFS='|' read -r file group name expected <<<"$row"
    got=$(key "$file" "$group" "$name")
    check "$(basename "$file") $name=${expected:-(none)}" test "$got" = "$expected"
done

# Every name one file gives another must be there: the icons, the metainfo's desktop entry,
# and the type the thumbnailer serves, which the MIME package defines.
icon=$(key "$entry" "Desktop Entry" Icon)
check "the icon $icon.svg exists" test -f "$data/icons/hicolor/scalable/apps/$icon.svg"
mime_icon=$(sed -n 's/.*<icon name="\([^"]*\)".*/\1/p' "$data/mime/mirelbok.xml")
check "the PI files' icon $mime_icon.svg exists" \
    test -f "$data/icons/hicolor/scalable/mimetypes/$mime_icon.svg"
launchable=$(sed -n 's/.*<launchable type="desktop-id">\(.*\)<\/launchable>.*/\1/p' \
    "$data"/metainfo/*.metainfo.xml)
check "the metainfo launches $launchable, which exists" test -f "$data/$launchable"
for metainfo in "$data"/metainfo/*.metainfo.xml; do
    id=$(sed -n 's/.*<id>\(.*\)<\/id>.*/\1/p' "$metainfo")
    check "$(basename "$metainfo") is named after its id" \
        test "$(basename "$metainfo")" = "$id.metainfo.xml"
done
check "the MIME package defines image/x-pi" grep -q '<mime-type type="image/x-pi">' \
    "$data/mime/mirelbok.xml"

# One licence everywhere it is named: the project's LICENSE, the metainfo's two fields and the
# Debian copyright file's stanza for the project's own files.
check "LICENSE is the MIT licence" grep -qx 'MIT License' "$1/LICENSE"
for metainfo in "$data"/metainfo/*.metainfo.xml; do
    for field in project_license metadata_license; do
        check "$(basename "$metainfo") $field is MIT" \
            grep -qx "  <$field>MIT</$field>" "$metainfo"
    done
done
check "debian/copyright gives the project's files the Expat (MIT) licence" \
    test "$(sed -n '/^Files: \*$/,/^$/s/^License: //p' "$1/debian/copyright")" = Expat

[ "$failures" = 0 ] || fail "$failures check(s) failed"
echo "all checks passed"
