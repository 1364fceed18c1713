// Runs GoogleTest inside a QApplication on the offscreen platform, with the
// registry in a temporary folder for anything that does not choose its own.
#include <QApplication>
#include <gtest/gtest.h>

#include "tests/support/temp_registry.h"

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    TempRegistry registry;
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
