#include "app/ui/kit/reveal.h"

#include <QDir>
#include <QFileInfo>
#include <QObject>
#include <QProcess>

namespace cw::ui {

RevealCommand reveal_command(const QString& path) {
    const QFileInfo file(path);
#if defined(Q_OS_MACOS)
    return {QStringLiteral("open"), {QStringLiteral("-R"), file.absoluteFilePath()}};
#elif defined(Q_OS_WIN)
    return {QStringLiteral("explorer"), {QStringLiteral("/select,"), QDir::toNativeSeparators(file.absoluteFilePath())}};
#else
    return {QStringLiteral("xdg-open"), {file.absolutePath()}};
#endif
}

void _reveal(const QString& path, int wait_ms) {
    if (path.isEmpty()) return;
    try {
        const RevealCommand command = reveal_command(path);
        auto* process = new QProcess;
        process->start(command.program, command.arguments);
        if (!process->waitForFinished(wait_ms) && process->state() != QProcess::NotRunning) {
            // Destroying a running QProcess would kill the file manager it may have become.
            QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
            return;
        }
        delete process;
    } catch (...) {
        // Revealing is a convenience: a failure leaves the operator where they were.
    }
}

}  // namespace cw::ui
