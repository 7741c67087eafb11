// The desktop application's entry: start-up sequence, theme and main window.
#pragma once

#include "app/core/db.h"
#include "app/ui/shell/recovery.h"

#include <QString>

#include <memory>

class QApplication;

namespace cw::ui {

class PageRegistry;

// Takes the process from a cold start to the closed window: theme, database, window, event
// loop. Returns the loop's status, or 1 after telling the operator why start-up failed.
// The window is built from `pages`.
int main(int argc, char** argv, const PageRegistry& pages);

// The "Fusion" style and the light palette, whatever the system's appearance.
void apply_theme(QApplication& app);

// The database steps of start-up on the file at `db_path`: the health check with its recovery
// offer, creating a new database (a missing or empty file) or opening the existing one,
// the migration and the first snapshot. Returns the application's connection; throws what
// opening, creating or migrating throws.
std::unique_ptr<db::Connection> open_database(const QString& db_path, const RecoveryHooks& hooks = {});

}  // namespace cw::ui
