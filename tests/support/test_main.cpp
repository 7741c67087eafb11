// One main for every suite: a QApplication on the offscreen platform, then GoogleTest.
#include "app/core/paths.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    const cw::paths::PrivateRuntimeDir runtime_dir;  // before Qt first looks for it
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
