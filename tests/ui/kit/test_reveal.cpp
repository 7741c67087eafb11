/*
 * Checks, on desktops other than macOS and Windows, that showing a file's folder and opening a
 * file each hand the launcher one absolute argument. A fake xdg-open becomes the whole PATH for
 * the life of an object, and what it wrote to its log is read back as the result. A reveal is
 * checked as soon as the call returns, while an open is polled for. Their failures differ as well:
 * a reveal that cannot start stays silent, and an open that cannot shows a box.
 */
#include "app/ui/kit/reveal.h"
#include "support/box_answers.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtGlobal>

#include <gtest/gtest.h>

namespace reveal_tests {

using namespace cw;

#if !defined(Q_OS_MACOS) && !defined(Q_OS_WIN)

namespace {

// A PATH holding only a stand-in `xdg-open` that records its arguments, one per line.
class FakeLauncher {
public:
    // The old PATH is saved before the body replaces it. The script names its shell by absolute
    // path and otherwise uses shell built-ins, because no other program can be found on the new
    // PATH.
    explicit FakeLauncher(const QByteArray& exit_status = "0") : saved_(qgetenv("PATH")) {
        EXPECT_TRUE(dir_.isValid());
        QFile script(dir_.filePath("xdg-open"));
        EXPECT_TRUE(script.open(QIODevice::WriteOnly));
        // One line per argument makes a wrongly split path visible: "/home/op/lab results" sent as
        // two arguments would log two lines instead of one.
        script.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + log().toUtf8() +
                     "\"\nexit " + exit_status + "\n");
        // Closing writes out the buffered text, and Linux refuses to execute a file that is still
        // open for writing.
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("PATH", dir_.path().toUtf8());
    }
    // The body runs before the members are destroyed, so PATH has stopped naming the temporary
    // directory by the time that directory is removed.
    ~FakeLauncher() { qputenv("PATH", saved_); }
    QString log() const { return dir_.filePath("args.txt"); }
    QString arguments() const {
        QFile f(log());
        // A launcher started without arguments leaves an empty log, so a missing log needs its own
        // text to tell "not started" from "started with nothing".
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QStringLiteral("<not run>");
    }

private:
    QByteArray saved_;
    QTemporaryDir dir_;
};

}  // namespace

TEST(Reveal, OpensTheFilesFolderAsOneAbsoluteArgument) {
    struct Case {
        QString path;
        QString folder;
    };
    const std::vector<Case> cases = {
        {"/home/op/lab results/b1.pdf", "/home/op/lab results"},
        // No folder: the current one, absolute, so a leading dash is never an option.
        {"-b1.pdf", QDir::currentPath()},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.path.toStdString());
        const auto command = ui::reveal_command(k.path);
        EXPECT_EQ(command.program, "xdg-open");
        EXPECT_EQ(command.arguments, QStringList{k.folder});
        // A new launcher for each case has its own empty directory, so the log of an earlier case
        // cannot satisfy this one.
        FakeLauncher launcher;
        ui::_reveal(k.path);
        // Read at once, without polling: the reveal is expected to return after the launcher has
        // written its log.
        EXPECT_EQ(launcher.arguments(), k.folder + "\n");
    }
}

TEST(Reveal, AFailingOrMissingLauncherIsIgnoredAndAnEmptyPathStartsNothing) {
    {
        FakeLauncher failing("3");
        ui::_reveal("/tmp/x.pdf");
        // The log shows that the launcher did run before it exited with 3, so the silence is about
        // its status and not about a launcher that was missing.
        EXPECT_EQ(failing.arguments(), "/tmp\n");
    }
    {
        FakeLauncher launcher;
        ui::_reveal(QString());
        EXPECT_EQ(launcher.arguments(), "<not run>");
    }
    const QByteArray saved = qgetenv("PATH");
    QTemporaryDir empty;
    // An empty directory as PATH means that no xdg-open can be found at all.
    qputenv("PATH", empty.path().toUtf8());
    ui::_reveal("/tmp/x.pdf");  // nothing to start: no exception, nothing shown
    qputenv("PATH", saved);
}

TEST(OpenFilePath, OpensTheAbsolutePathAsOneArgumentAndWarnsWhenItCannot) {
    QTemporaryDir dir;
    // The dash, the space and the brackets would each matter to a shell or an option parser; as
    // one absolute argument the name passes through unchanged, its dash behind the folder.
    const QString file = dir.filePath("-invoice (1).pdf");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    EXPECT_EQ(ui::open_command(file).arguments, QStringList{file});
    {
        FakeLauncher launcher;
        test::BoxAnswers answers({});
        ui::open_file_path(file);
        // The opener runs on its own; wait for what it wrote.
        for (QDeadlineTimer deadline(10000); launcher.arguments() != file + "\n" && !deadline.hasExpired();)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_EQ(launcher.arguments(), file + "\n");
        EXPECT_TRUE(answers.seen().empty());
    }
    {
        FakeLauncher launcher;
        test::BoxAnswers answers({"OK"});
        ui::open_file_path(QString());
        // This call accounts for the one box counted below, since the empty path before it is
        // dropped silently.
        ui::open_file_path(dir.filePath("missing.pdf"));
        ASSERT_EQ(answers.seen().size(), 1u) << "an empty path shows nothing";
        EXPECT_EQ(answers.seen()[0].title, "Open");
        EXPECT_EQ(answers.seen()[0].text, "That path doesn't exist on this machine.");
        EXPECT_EQ(launcher.arguments(), "<not run>");
    }
    const QByteArray saved = qgetenv("PATH");
    QTemporaryDir empty;
    qputenv("PATH", empty.path().toUtf8());
    test::BoxAnswers answers({"OK"});
    // The folder exists, so the box has to come from the failed start and not from the check for a
    // missing path.
    ui::open_file_path(dir.path());  // a folder opens too, when there is an opener
    qputenv("PATH", saved);
    ASSERT_EQ(answers.seen().size(), 1u);
    EXPECT_EQ(answers.seen()[0].title, "Open");
    EXPECT_TRUE(answers.seen()[0].text.startsWith("Couldn't open it: ")) << answers.seen()[0].text.toStdString();
}

#endif

}  // namespace reveal_tests
