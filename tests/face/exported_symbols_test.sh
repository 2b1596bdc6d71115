#!/bin/sh
# Checks the shared library's face: it defines no dynamic symbol but the mirelbok_ functions
# (and its version node MIRELBOK_0), every function pi.h declares is among them, and its
# SONAME is libmirelbok.so.0.
# Usage: exported_symbols_test.sh LIBRARY PI_H
set -eu
library=$1
header=$2
status=0

# nm shows versioned names as name@@NODE; the node itself is an absolute symbol.
defined=$(nm -D --defined-only "$library" | awk '{ print $NF }' | sed 's/@.*//' | sort -u)
if [ -z "$defined" ]; then
    echo "FAIL: $library defines no dynamic symbols"
    exit 1
fi
stray=$(printf '%s\n' "$defined" | grep -v -e '^mirelbok_' -e '^MIRELBOK_0$' || true)
if [ -n "$stray" ]; then
    echo "FAIL: $library shows symbols beside the face:"
    printf '  %s\n' $stray
    status=1
fi

# Every function the header declares with MIRELBOK_API must be there.
declared=$(tr '\n' ' ' < "$header" | grep -o 'MIRELBOK_API[^(;]*(' | grep -o 'mirelbok_[a-z0-9_]*' | sort -u)
for name in $declared; do
    if ! printf '%s\n' "$defined" | grep -qx "$name"; then
        echo "FAIL: $library does not define $name, which pi.h declares"
        status=1
    fi
done
if [ "$(printf '%s\n' "$declared" | wc -l)" -lt 10 ]; then
    echo "FAIL: found only these declarations in $header: $declared"
    status=1
fi

soname=$(readelf -d "$library" | sed -n 's/.*(SONAME).*\[\(.*\)\].*/\1/p')
if [ "$soname" != "libmirelbok.so.0" ]; then
    echo "FAIL: the SONAME is '$soname', not libmirelbok.so.0"
    status=1
fi

if [ "$status" -eq 0 ]; then
    echo "$(printf '%s\n' "$declared" | wc -l) functions, nothing else; SONAME $soname"
fi
exit "$status"
