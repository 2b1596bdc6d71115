#!/bin/bash
# The bash completion of data/completion/pitool, sourced with bash-completion as an
# interactive shell does: what COMPREPLY holds for a table of command lines typed in a folder
# of pictures and other files, and that it offers every command and option pitool's own help
# lists.
# usage: completion_test.sh PITOOL SOURCE_DIR
set -u
pitool=$(realpath "$1")
completion=$(realpath "$2/data/completion/pitool")
framework=/usr/share/bash-completion/bash_completion

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
[ -r "$framework" ] || fail "bash-completion is not installed ($framework is missing)"
# shellcheck disable=SC1090
(source "$framework" && source "$completion" && complete -p pitool >/dev/null) ||
    fail "$completion does not set up a completion for pitool"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/folder"
touch "$scratch"/{a.pi,B.PI,c.Pi,d.png,E.BMP,f.Gif,notes.txt,a.pi.bak}

# Prints the sorted words COMPREPLY holds after `line` (the cursor at its end) is completed.
complete_line() {
    (
        cd "$scratch" || exit 1
        # shellcheck disable=SC1090
        source "$framework"
        # shellcheck disable=SC1090
        source "$completion"
        COMP_LINE=$1
        COMP_POINT=${#COMP_LINE}
        read -ra COMP_WORDS <<<"$COMP_LINE"
        [[ $COMP_LINE == *" " ]] && COMP_WORDS+=("")
        COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
        COMPREPLY=()
        _pitool pitool "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
        printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//'
    )
}

failures=0
# command line | the words offered
cases=(
    "pitool |compose convert encode help info thumbnail"
    "pitool con|convert"
    "pitool -|--help --version"
    "pitool convert |B.PI a.pi c.Pi folder"
    "pitool info |B.PI a.pi c.Pi folder"
    "pitool compose -o |E.BMP d.png folder"
    "pitool compose -o out.png |B.PI a.pi c.Pi folder"
    "pitool thumbnail -s 256 |B.PI a.pi c.Pi folder"
    "pitool encode |B.PI E.BMP a.pi c.Pi d.png f.Gif folder"
    "pitool encode -q |B.PI E.BMP a.pi c.Pi d.png f.Gif folder"
    "pitool convert -o |E.BMP d.png folder"
    "pitool encode -o |B.PI a.pi c.Pi folder"
    "pitool convert --pre|--preserve"
    "pitool thumbnail --format |png"
    "pitool convert a.p|a.pi"
    "pitool convert --format |bmp png"
    "pitool encode --format |pi"
    "pitool encode --colours |16 256"
    "pitool encode --colors 2|256"
    "pitool thumbnail -s |1024 128 256 512"
    "pitool thumbnail --|--format --help --size"
    "pitool encode --position |"
    "pitool encode --alpha-threshold |"
    "pitool encode --al|--alpha-threshold"
    "pitool info --|--help --jobs --json --quiet --recursive --short --verbose"
    "pitool encode --no-|--no-clobber --no-dither"
    "pitool help |compose convert encode info thumbnail"
)
printf '%-32s %s\n' "COMMAND LINE" "OFFERED"
for row in "${cases[@]}"; do
    line=${row%%|*}
    expected=${row#*|}
    got=$(complete_line "$line")
    mark=""
    if [ "$got" != "$expected" ]; then
        mark="   <-- expected: $expected"
        failures=$((failures + 1))
    fi
    printf '%-32s %s%s\n' "'$line'" "$got" "$mark"
done

# Every command and option pitool's help lists is offered.
commands=$("$pitool" --help | sed -n '/^Subcommands:/,/^$/s/^  \([a-z]\+\) .*/\1/p')
[ -n "$commands" ] || fail "pitool --help lists no commands"
offered=" $(complete_line "pitool ") "
for command in $commands; do
    [[ $offered == *" $command "* ]] || {
        echo "the command $command is not offered"
        failures=$((failures + 1))
    }
    options=" $(complete_line "pitool $command -") "
    for option in $("$pitool" "$command" --help | grep -E '^  +-' |
        sed -E 's/^ +//; s/  .*//; s/ .*//; s/\{[^}]*\}//g' | tr ',' '\n' | grep -- '^-'); do
        [[ $options == *" $option "* ]] || {
            echo "$command's option $option is not offered"
            failures=$((failures + 1))
        }
    done
done
[ "$failures" = 0 ] || fail "$failures completion(s) wrong"
echo "all cases passed"
