#!/bin/sh
# Installs the build into a temporary prefix and runs the plugin tests that load the plugins
# on the installed files: Qt's plugin folders under the prefix, where Debian's Qt 6, Qt 5 and
# KIO look under /usr. Everything is removed afterwards.
# Usage: install_test.sh CMAKE BUILD_DIR QT6_PLUGINDIR QT5_PLUGINDIR QT6_TESTS QT5_TESTS KDE_TESTS
set -eu
cmake=$1
build=$2
qt6_plugins=$3
qt5_plugins=$4
qt6_tests=$5
qt5_tests=$6
kde_tests=$7

. "$(dirname "$0")/../support/install_prefix.sh"
install_into_prefix "$cmake" "$build" plugin-install
failures=0

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

for file in "$qt6_plugins/imageformats/libmirelbok_pi.so" "$qt5_plugins/imageformats/libmirelbok_pi.so" \
            "$qt5_plugins/kf5/thumbcreator/mirelbokthumbnail.so"; do
    [ -f "$prefix/$file" ] || fail "$file was not installed"
done

echo "== Qt 6 reads through $qt6_plugins/imageformats"
MIRELBOK_QT_TEST_PLUGIN_DIR=$prefix/$qt6_plugins "$qt6_tests" --gtest_brief=1 \
    --gtest_filter='PluginTest.*:SampleTest.*:PipeTest.*' || fail "the installed Qt 6 plugin"
echo "== Qt 5 reads through $qt5_plugins/imageformats"
MIRELBOK_QT_TEST_PLUGIN_DIR=$prefix/$qt5_plugins "$qt5_tests" --gtest_brief=1 \
    --gtest_filter='PluginTest.*:SampleTest.*:PipeTest.*' || fail "the installed Qt 5 plugin"
echo "== KIO finds the thumbnailer in $qt5_plugins/kf5/thumbcreator"
MIRELBOK_KDE_TEST_PLUGIN_DIR=$prefix/$qt5_plugins "$kde_tests" --gtest_brief=1 \
    --gtest_filter='ThumbnailPluginTest.*:ThumbnailTest.FitsTheRequestedSquare' ||
    fail "the installed KDE thumbnailer"

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
echo "the installed plugins load and read"
