/*
 * Builds the platform's command for showing a file in its folder or for opening it, and runs that
 * command. The building is split from the running, so a command can be had without starting a
 * program. Revealing waits a bounded time for its launcher, while opening detaches at once and
 * reports only a path that is missing or a start that failed.
 */
#include "app/ui/kit/reveal.h"

#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QObject>
#include <QProcess>

namespace cw::ui {

RevealCommand reveal_command(const QString& path) {
    const QFileInfo file(path);
#if defined(Q_OS_MACOS)
    return {QStringLiteral("open"), {QStringLiteral("-R"), file.absoluteFilePath()}};
#elif defined(Q_OS_WIN)
    // The switch and the path are separate arguments, so quotes that QProcess adds for a space go
    // round the path alone.
    return {QStringLiteral("explorer"), {QStringLiteral("/select,"), QDir::toNativeSeparators(file.absoluteFilePath())}};
#else
    // xdg-open given the file would open it, so it gets the folder: /a/b.pdf gives /a.
    return {QStringLiteral("xdg-open"), {file.absolutePath()}};
#endif
}

// Blocks the calling thread for up to wait_ms.
void _reveal(const QString& path, int wait_ms) {
    if (path.isEmpty()) return;
    try {
        const RevealCommand command = reveal_command(path);
        auto* process = new QProcess;
        process->start(command.program, command.arguments);
        // waitForFinished also returns false when the program never started; the state check
        // leaves only a process still running at the timeout.
        if (!process->waitForFinished(wait_ms) && process->state() != QProcess::NotRunning) {
            // Destroying a running QProcess would kill the file manager it may have become.
            QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
            return;
        }
        // Reached when the launcher has ended or never started, so no running child is killed
        // here.
        delete process;
    } catch (...) {
        // Revealing is a convenience: a failure leaves the operator where they were.
    }
}

RevealCommand open_command(const QString& path) {
    const QString file = QFileInfo(path).absoluteFilePath();
#if defined(Q_OS_MACOS)
    return {QStringLiteral("open"), {file}};
#elif defined(Q_OS_WIN)
    return {QStringLiteral("explorer"), {QDir::toNativeSeparators(file)}};
#else
    return {QStringLiteral("xdg-open"), {file}};
#endif
}

void open_file_path(const QString& path, QWidget* parent) {
    if (path.isEmpty()) return;
    try {
        if (!QFileInfo::exists(path)) {
            QMessageBox::warning(parent, QStringLiteral("Open"), QStringLiteral("That path doesn't exist on this machine."));
            return;
        }
        const RevealCommand command = open_command(path);
        // A detached child does not depend on this object, so a local QProcess is enough.
        QProcess process;
        process.setProgram(command.program);
        process.setArguments(command.arguments);
        if (!process.startDetached())
            QMessageBox::warning(parent, QStringLiteral("Open"),
                                 QStringLiteral("Couldn't open it: %1").arg(process.errorString()));
    } catch (...) {
        // Opening is a convenience: a failure leaves the operator where they were.
    }
}

}  // namespace cw::ui
