#!/bin/bash
# The manual pages pitool(1) and mirelbok(1): groff and man render them without a warning, and
# pitool.1 names every command and every option that pitool's own help lists.
# usage: man_pages_test.sh PITOOL SOURCE_DIR
set -u
pitool=$1
pages="$2/data/man"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
for program in groff man; do
    command -v "$program" >/dev/null || fail "$program is not installed"
done

failures=0
for page in "$pages/pitool.1" "$pages/mirelbok.1"; do
    # -ww: every warning; man --warnings also runs the page through the checks of its
    # preprocessors. Both print their warnings and still succeed.
    warnings=$(groff -ww -z -man "$page" 2>&1)
    warnings+=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
    if [ -n "$warnings" ]; then
        echo "$page:"
        printf '    %s\n' "$warnings"
        failures=$((failures + 1))
    else
        echo "$page: renders without warnings"
    fi
done

# The commands and the options pitool's help lists, each as the page writes it (roff's minus
# signs, \-), so that the page cannot fall behind the program.
commands=$("$pitool" --help | sed -n '/^Subcommands:/,/^$/s/^  \([a-z]\+\) .*/\1/p')
[ -n "$commands" ] || fail "pitool --help lists no commands"
for command in $commands; do
    grep -q "^\.B $command\$" "$pages/pitool.1" || {
        echo "pitool.1 does not describe the command $command"
        failures=$((failures + 1))
    }
    options=$("$pitool" "$command" --help | grep -E '^  +-' |
        sed -E 's/^ +//; s/  .*//; s/ .*//; s/\{[^}]*\}//g' | tr ',' '\n' | grep -- '^-')
    for option in $options; do
        if ! grep -qF -- "${option//-/\\-}" "$pages/pitool.1"; then
            echo "pitool.1 does not name $command's option $option"
            failures=$((failures + 1))
        fi
    done
done
[ "$failures" = 0 ] || fail "$failures fault(s) in the manual pages"
echo "all checks passed"
