/*
 * Decides whether the calling test can go on in this process or must be repeated in a child. The
 * parent writes a screen description to a temporary file, starts its own executable filtered to
 * the current test, and turns the child's output and exit code into its own result. In the child
 * the same call finds the wanted size and returns true. An environment variable marks the child,
 * so a wrong size there fails instead of starting another child.
 */
#include "support/screen.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScreen>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace cw::test {

namespace {

const char* const CHILD = "CW_TEST_SCREEN_CHILD";

}  // namespace

bool on_screen(QSize size) {
    const QScreen* shown = QGuiApplication::primaryScreen();
    if (shown && shown->size() == size) return true;
    // The child that was given the screen and did not get it runs nothing further.
    if (qEnvironmentVariableIsSet(CHILD)) {
        ADD_FAILURE() << "the platform's screen is " << (shown ? shown->size().width() : 0) << " x "
                      << (shown ? shown->size().height() : 0) << ", not the one asked for";
        return false;
    }
    // Must live until the child has ended: the folder and the configuration in it are deleted when
    // this function returns.
    const QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("screen.json"));
    const QJsonObject screen{{"name", "OffscreenScreen"}, {"x", 0},           {"y", 0},
                             {"width", size.width()},     {"height", size.height()}, {"logicalDpi", 96},
                             {"logicalBaseDpi", 96},      {"dpr", 1}};
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(QJsonDocument(QJsonObject{{"screens", QJsonArray{screen}}}).toJson()) < 0) {
        ADD_FAILURE() << "cannot write the screen's configuration to " << config.toStdString();
        return false;
    }
    // Closing flushes the buffered JSON, so the child reads a complete file.
    file.close();
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(CHILD), QStringLiteral("1"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + config);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // The filter is the full name, suite and test joined by a dot, so the child runs this one
    // test.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=%1.%2")
                     .arg(QString::fromUtf8(test->test_suite_name()), QString::fromUtf8(test->name()))});
    // Five minutes at most; after a kill the second wait reaps the process before `child` is
    // destroyed.
    if (!child.waitForFinished(300'000)) {
        child.kill();
        child.waitForFinished();
        ADD_FAILURE() << "the run on a " << size.width() << " x " << size.height() << " screen did not end";
        return false;
    }
    const QByteArray output = child.readAll();
    // A child that never reached its screen would run nothing and pass.
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    return false;
}

}  // namespace cw::test
