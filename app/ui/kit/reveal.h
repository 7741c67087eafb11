// Showing a file in the platform's file manager (a lab certificate's document, a label's
// export): the one place that starts the file manager.
#pragma once

#include <QString>
#include <QStringList>

namespace cw::ui {

// How long _reveal waits for the file manager's launcher before going on without it.
inline constexpr int REVEAL_WAIT_MS = 3000;

// The program and its arguments for `path`, which is made absolute first (so it can never
// be read as an option): macOS `open -R <file>`, Windows `explorer /select, <file>`,
// elsewhere `xdg-open <the file's folder>`. A path without a folder names the current one.
struct RevealCommand {
    QString program{};
    QStringList arguments{};
};
RevealCommand reveal_command(const QString& path);

// Starts the command directly (no shell) and waits at most `wait_ms` for it; a launcher
// that fails to start, fails, or is still running then is left alone. Never throws. An
// empty path does nothing.
void _reveal(const QString& path, int wait_ms = REVEAL_WAIT_MS);

}  // namespace cw::ui
