# shellcheck shell=sh
# What the install tests share (sourced by sh or bash): a scratch folder under /tmp that is
# removed however the test ends, and `cmake --install` of the build into a prefix inside it.
#
#   . install_prefix.sh
#   install_into_prefix CMAKE BUILD_DIR NAME
#
# sets `work` (the scratch folder, named after NAME) and `prefix` ($work/prefix), and exits the
# test with status 1 and cmake's output when the install fails.

install_into_prefix() {
    work=$(mktemp -d "${TMPDIR:-/tmp}/mirelbok-$3.XXXXXX")
    # shellcheck disable=SC2064 # the folder is known now
    trap "rm -rf '$work'" EXIT
    trap 'exit 1' INT TERM HUP
    prefix=$work/prefix
    echo "== cmake --install $2 --prefix <tmp>/prefix"
    if ! "$1" --install "$2" --prefix "$prefix" >"$work/install.log" 2>&1; then
        cat "$work/install.log"
        echo "FAIL: cmake --install failed"
        exit 1
    fi
}
