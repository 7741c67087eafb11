// The private runtime folder made when the session names none.
#include "app/core/paths.h"

#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

#include <unistd.h>

namespace paths_tests {

using namespace cw;

namespace {

// Each test starts from the variable as the test states it and leaves it as the suite had it
// (the suite's own main may have set it).
class RuntimeDirTest : public ::testing::Test {
protected:
    void SetUp() override {
#if !defined(Q_OS_UNIX) || defined(Q_OS_MACOS)
        GTEST_SKIP() << "only Linux and other Unix systems have a runtime folder";
#endif
        // qgetenv gives an empty array for both an unset and an empty variable, so the test for
        // being set comes first.
        if (qEnvironmentVariableIsSet("XDG_RUNTIME_DIR")) saved_ = qgetenv("XDG_RUNTIME_DIR");
    }
    void TearDown() override {
        if (saved_)
            qputenv("XDG_RUNTIME_DIR", *saved_);
        else
            qunsetenv("XDG_RUNTIME_DIR");
    }

private:
    // Empty means the variable was unset, and TearDown then removes it instead of setting it to an
    // empty text.
    std::optional<QByteArray> saved_;
};

// Kept outside the test because a Qt message handler is a plain function pointer and cannot carry
// state of its own.
QStringList warnings;
void record(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtWarningMsg) warnings << text;
}

}  // namespace

TEST_F(RuntimeDirTest, UnsetOrEmptyGetsAnOwnerOnlyFolderQtAcceptsForTheObjectsLife) {
    for (const std::optional<QByteArray>& start : {std::optional<QByteArray>(), std::optional<QByteArray>("")}) {
        SCOPED_TRACE(start ? "empty" : "unset");
        if (start)
            qputenv("XDG_RUNTIME_DIR", *start);
        else
            qunsetenv("XDG_RUNTIME_DIR");
        // Declared outside the inner block so that the path can still be checked once the object
        // has removed the folder.
        QString made;
        {
            const paths::PrivateRuntimeDir runtime;
            made = qEnvironmentVariable("XDG_RUNTIME_DIR");
            const QFileInfo info(made);
            ASSERT_TRUE(info.isDir()) << made.toStdString();
            // Qt reports the owner's rights a second time as the user's when the running user owns
            // the folder. The full set equals mode 0700, and any group or other bit would break
            // the equality.
            EXPECT_EQ(info.permissions(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser |
                                              QFile::WriteUser | QFile::ExeUser);
            EXPECT_EQ(info.ownerId(), ::geteuid());

            warnings.clear();
            // QStandardPaths warns when it finds fault with the runtime folder. The recording
            // handler is in place for this one call only, so later messages go their usual way.
            const QtMessageHandler previous = qInstallMessageHandler(record);
            const QString used = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
            qInstallMessageHandler(previous);
            EXPECT_EQ(used, made);
            EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
        }
        // The variable ends up unset even in the round that began with it empty.
        EXPECT_FALSE(qEnvironmentVariableIsSet("XDG_RUNTIME_DIR"));
        EXPECT_FALSE(QFileInfo::exists(made));
    }
}

TEST_F(RuntimeDirTest, ASessionsOwnFolderIsLeftAlone) {
    QTemporaryDir session;
    ASSERT_TRUE(session.isValid());
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(session.path()));
    {
        const paths::PrivateRuntimeDir runtime;
        EXPECT_EQ(qEnvironmentVariable("XDG_RUNTIME_DIR"), session.path());
    }
    // The destructor may undo only what the constructor made: a folder that was already named
    // keeps both its variable and its place on disk.
    EXPECT_EQ(qEnvironmentVariable("XDG_RUNTIME_DIR"), session.path());
    EXPECT_TRUE(QFileInfo(session.path()).isDir());
}

}  // namespace paths_tests
