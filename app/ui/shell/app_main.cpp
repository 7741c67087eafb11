#include "app/ui/shell/app_main.h"

#include "app/ops/backup.h"
#include "app/core/edition.h"
#include "app/core/paths.h"
#include "app/core/schema.h"
#include "app/ui/shell/main_window.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPalette>

#include <exception>
#include <stdexcept>

namespace cw::ui {

namespace {

void show_start_failure(const QString& text) {
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Copperwynde could not start"), text, QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

}  // namespace

void apply_theme(QApplication& app) {
    app.setStyle(QStringLiteral("Fusion"));
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(0xf1, 0xf5, 0xf9));
    palette.setColor(QPalette::WindowText, QColor(0x0f, 0x17, 0x2a));
    palette.setColor(QPalette::Base, QColor(0xff, 0xff, 0xff));
    palette.setColor(QPalette::AlternateBase, QColor(0xf8, 0xfa, 0xfc));
    palette.setColor(QPalette::Text, QColor(0x0f, 0x17, 0x2a));
    palette.setColor(QPalette::Button, QColor(0xff, 0xff, 0xff));
    palette.setColor(QPalette::ButtonText, QColor(0x0f, 0x17, 0x2a));
    palette.setColor(QPalette::Highlight, QColor(0x25, 0x63, 0xeb));
    palette.setColor(QPalette::HighlightedText, QColor(0xff, 0xff, 0xff));
    app.setPalette(palette);
}

std::unique_ptr<db::Connection> open_database(const QString& db_path, const RecoveryHooks& hooks) {
    if (!backup::db_is_healthy(db_path)) offer_auto_recovery(db_path, hooks);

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
    backup::auto_snapshot(*conn, db_path);
    return conn;
}

int main(int argc, char** argv, const PageRegistry& pages) {
    QApplication app(argc, argv);
    apply_theme(app);
    const QString db_path = paths::db_path();

    std::unique_ptr<db::Connection> conn;
    try {
        conn = open_database(db_path);
    } catch (const std::exception& e) {
        show_start_failure(QStringLiteral("The data file %1 could not be opened or brought up to date.\n\n%2")
                               .arg(QDir::toNativeSeparators(db_path), QString::fromUtf8(e.what())));
        return 1;
    }
    std::unique_ptr<MainWindow> window;
    try {
        window = std::make_unique<MainWindow>(*conn, pages);
    } catch (const std::exception& e) {
        show_start_failure(
            QStringLiteral("The main window could not be built.\n\n%1").arg(QString::fromUtf8(e.what())));
        return 1;
    }
    window->show();
    return app.exec();
}

}  // namespace cw::ui
