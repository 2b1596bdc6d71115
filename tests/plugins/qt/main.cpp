// The Qt plugin tests' start: a QCoreApplication whose plugin path leads to the plugin of this
// build, as an installed one would be found, then every test.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "tests/plugins/qt/qt_test_support.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication::addLibraryPath(mirelbok::qt_testing::PluginFolder());
    QCoreApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
