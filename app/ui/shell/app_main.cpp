#include "app/ui/shell/app_main.h"

#include "app/ui/kit/guard.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/in_view.h"
#include "app/ui/kit/keyboard.h"
#include "app/ui/kit/wheel_guard.h"

#include "app/ops/backup.h"
#include "app/core/edition.h"
#include "app/core/memory.h"
#include "app/core/paths.h"
#include "app/core/schema.h"
#include "app/ui/shell/main_window.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPalette>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <utility>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace cw::ui {

namespace {

void show_start_failure(const QString& text) {
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Copperwynde could not start"), text, QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

}  // namespace

namespace {

// Fusion, without the icons some platforms put on a button box's standard buttons: a dialog's
// Save and Cancel would carry them and its own Delete not.
class ThemeStyle : public QProxyStyle {
public:
    ThemeStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* data) const override {
        if (hint == QStyle::SH_DialogButtonBox_ButtonsHaveIcons) return 0;
        return QProxyStyle::styleHint(hint, option, widget, data);
    }
};

}  // namespace

void apply_theme(QApplication& app) {
    app.setStyle(new ThemeStyle);  // the application takes ownership
    app.setPalette(light_palette());
    install_wheel_guard(app);
    install_keyboard_rules(app);
    install_view_rules(app);
}

namespace detail {

std::optional<QString> cannot_write(const QString& db_path) {
    const QFileInfo file(db_path);
    if (file.exists() && !file.isFile())
        return QStringLiteral("Copperwynde's data file %1 is a folder, not a file, so it cannot be opened.")
            .arg(QDir::toNativeSeparators(db_path));
    // The nearest folder that exists: a missing one is created inside it.
    QString folder = file.absolutePath();
    while (!QFileInfo::exists(folder) && QFileInfo(folder).absolutePath() != folder)
        folder = QFileInfo(folder).absolutePath();
    // Asked of the system without opening the file: closing a descriptor of a database file
    // would drop the locks every connection of this process holds on it.
    auto denied = [](const QString& path, [[maybe_unused]] bool folder_too) -> std::optional<QString> {
#ifdef Q_OS_UNIX
        if (::access(QFile::encodeName(path).constData(), folder_too ? W_OK | X_OK : W_OK) == 0) return std::nullopt;
        return QString::fromLocal8Bit(std::strerror(errno));
#else
        if (QFileInfo(path).isWritable()) return std::nullopt;
        return QStringLiteral("it is read-only");
#endif
    };
    if (file.isFile()) {
        if (auto why = denied(db_path, false))
            return QStringLiteral("Copperwynde cannot save to its data file %1: %2.\n\n"
                                  "Make the file writable, then start Copperwynde again.")
                .arg(QDir::toNativeSeparators(db_path), *why);
    }
    if (QFileInfo(folder).isDir()) {
        if (auto why = denied(folder, true))
            return QStringLiteral("Copperwynde cannot write in the folder of its data file, %1: %2.\n\n"
                                  "It keeps a journal beside the file while saving. Make the folder writable, "
                                  "then start Copperwynde again.")
                .arg(QDir::toNativeSeparators(folder), *why);
    }
    return std::nullopt;
}

}  // namespace detail

std::unique_ptr<db::Connection> open_database(const QString& db_path, const RecoveryHooks& hooks) {
    if (auto why = detail::cannot_write(db_path)) throw StartupError(why->toStdString());
    const backup::DbHealth health = backup::check_db_health(db_path);
    if (health.state == backup::DbState::InUse)
        throw StartupError(QStringLiteral("Another program has Copperwynde's data file open and is changing it:\n%1"
                                          "\n\nClose that program (or the other Copperwynde window), then start "
                                          "Copperwynde again. Nothing was changed.")
                               .arg(QDir::toNativeSeparators(db_path))
                               .toStdString());
    // A restore stopped before its rename (the program killed, the power cut) left its copy beside
    // the file; nothing else ever reads it.
    for (const QString& leftover : backup::remove_restore_leftovers(db_path))
        qInfo("Removed the leftover of an interrupted restore: %s", qUtf8Printable(leftover));
    if (health.state != backup::DbState::Healthy && offer_auto_recovery(db_path, hooks) == RecoveryOutcome::Quit)
        throw StartupQuit();

    // An empty file holds nothing to keep, so it is given the base schema like a missing one.
    const QFileInfo file(db_path);
    const bool is_new = !file.exists() || (file.isFile() && file.size() == 0);
    std::unique_ptr<db::Connection> conn;
    if (is_new) {
        const QString folder = file.absolutePath();
        if (!QDir().mkpath(folder))
            throw std::runtime_error(QStringLiteral("The folder %1 could not be created.")
                                         .arg(QDir::toNativeSeparators(folder))
                                         .toStdString());
        conn = db::connect(db_path);
        db::init_db(*conn);
        edition::apply_reseller_fresh_defaults(*conn);
    } else {
        conn = db::connect(db_path);
    }
    db::migrate(*conn);
    return conn;
}

BackgroundSnapshot::BackgroundSnapshot(const QString& db_path, std::function<void(const QString&)> on_damaged)
    : on_damaged_(std::move(on_damaged)),
      receiver_(std::make_unique<QObject>()),
      at_quit_(std::make_unique<StopAtQuit>([this] { stop_.stop(); }, [this] { wait(); })),
      thread_([this, db_path] {
          try {
              auto conn = db::connect(db_path);
              const backup::CheckedSnapshot outcome =
                  backup::checked_auto_snapshot(*conn, db_path, backup::AUTO_KEEP, &stop_);
              if (outcome.damage) {
                  qWarning("The data file failed its integrity check, so no snapshot was taken: %s",
                           qUtf8Printable(*outcome.damage));
                  // Posted to the receiver, which this object deletes only after the thread has
                  // ended: Qt drops what is still queued for it, so this never outlives the object.
                  QMetaObject::invokeMethod(
                      receiver_.get(),
                      [this, finding = *outcome.damage] {
                          damage_ = finding;
                          if (on_damaged_) run_guarded(nullptr, [&] { on_damaged_(finding); });
                      },
                      Qt::QueuedConnection);
              } else if (outcome.written) {
                  qInfo("Automatic snapshot written: %s", qUtf8Printable(*outcome.written));
              } else if (stop_.stopped()) {
                  qInfo("Automatic snapshot and its check stopped: the application is quitting");
              } else {
                  qInfo("Automatic snapshot skipped: unchanged since the last one, or not possible now");
              }
          } catch (const std::exception& e) {
              qWarning("Automatic snapshot failed: %s", e.what());
          }
      }) {}

BackgroundSnapshot::~BackgroundSnapshot() { wait(); }

void BackgroundSnapshot::wait() {
    if (thread_.joinable()) thread_.join();
}

std::optional<Started> start(const QString& db_path, const PageRegistry& pages, const RecoveryHooks& hooks,
                             std::function<void()> on_damaged) {
    Started s;
    try {
        s.conn = open_database(db_path, hooks);
    } catch (const StartupQuit&) {
        return std::nullopt;
    } catch (const StartupError& e) {
        show_start_failure(QString::fromUtf8(e.what()));
        return std::nullopt;
    } catch (const std::exception& e) {
        show_start_failure(QStringLiteral("The data file %1 could not be opened or brought up to date.\n\n%2")
                               .arg(QDir::toNativeSeparators(db_path), QString::fromUtf8(e.what())));
        return std::nullopt;
    }
    try {
        s.window = std::make_unique<MainWindow>(*s.conn, pages);
    } catch (const std::exception& e) {
        show_start_failure(
            QStringLiteral("The main window could not be built.\n\n%1").arg(QString::fromUtf8(e.what())));
        return std::nullopt;
    }
    s.window->show();
    // Nothing on screen needs the snapshot or the full check, so both run behind the window.
    s.snapshot = std::make_unique<BackgroundSnapshot>(db_path, [on_damaged = std::move(on_damaged)](const QString&) {
        if (on_damaged) on_damaged();
    });
    return s;
}

std::optional<Started> restart_after_damage(std::optional<Started> damaged, const QString& db_path,
                                            const PageRegistry& pages, const RecoveryHooks& hooks,
                                            std::function<void()> on_damaged) {
    damaged.reset();
    if (offer_auto_recovery(db_path, hooks) == RecoveryOutcome::Quit) return std::nullopt;
    return start(db_path, pages, hooks, std::move(on_damaged));
}

int main(int argc, char** argv, const PageRegistry& pages) {
    memory::keep_heap_trimmed();
    QApplication app(argc, argv);
    apply_theme(app);
    const QString db_path = paths::db_path();
    // Damage found behind the window ends the event loop, every dialog's with it, so that the
    // recovery runs with nothing left open on the file.
    const auto end_loop = [] { QCoreApplication::exit(0); };
    std::optional<Started> started = start(db_path, pages, {}, end_loop);
    if (!started) return 1;
    for (;;) {
        const int status = app.exec();
        if (!started) return 1;
        if (!started->snapshot->damage()) return status;
        // After exit() a box would close as soon as it opened, until exec() runs again.
        QTimer::singleShot(0, &app, [&] {
            app.setQuitOnLastWindowClosed(false);  // the damaged window closing is no quit
            started = restart_after_damage(std::move(started), db_path, pages, {}, end_loop);
            app.setQuitOnLastWindowClosed(true);
            if (!started) QCoreApplication::exit(1);
        });
    }
}

}  // namespace cw::ui
