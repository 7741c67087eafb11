// Showing a file in the platform's file manager (a lab certificate's document, a label's
// export) and opening a linked invoice or receipt with its default application: the one place
// that starts either.
#pragma once

#include <QString>
#include <QStringList>

class QWidget;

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

// The opener and its arguments for `path`, made absolute first: macOS `open <path>`, Windows
// `explorer <path>` (the file association), elsewhere `xdg-open <path>`.
RevealCommand open_command(const QString& path);

// Opens a file or folder with the platform's default application, started directly (no
// shell) and left to run; its exit status is ignored. An empty path does nothing; a path that
// does not exist, and an opener that cannot be started, are told in a warning box titled
// "Open" over `parent`. Never throws.
void open_file_path(const QString& path, QWidget* parent = nullptr);

}  // namespace cw::ui
