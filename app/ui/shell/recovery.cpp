/*
 * Decides at start-up what becomes of a database file that is missing or damaged: bring back the
 * newest snapshot, set the file aside, or quit. offer_auto_recovery looks for a snapshot first,
 * puts the matching question, then carries out the answer through backup::restore_auto_snapshot or
 * set_aside_damaged and tells the result. Questions and notices go through the hooks, with the
 * message boxes here standing in for empty ones. What those two operations throw is caught and
 * reported, and start-up continues. Files are renamed, so no connection to the database may be
 * open meanwhile.
 */
#include "app/ui/shell/recovery.h"

#include "app/ops/backup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>

#include <exception>
#include <functional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace cw::ui {

namespace {

// Files SQLite keeps beside a database; they belong to it and move with it.
const char* const COMPANION_SUFFIXES[] = {"-journal", "-wal", "-shm"};

// recovery_box makes Restore Backup the default button, so the default identifies that answer
// here. Start Fresh, Escape and closing the box all give StartFresh; moving the default to another
// button would change what counts as Restore.
RecoveryAnswer ask_with_box(const QString& when) {
    auto box = recovery_box(when);
    box->exec();
    return box->clickedButton() == box->defaultButton() ? RecoveryAnswer::Restore : RecoveryAnswer::StartFresh;
}

RecoveryAnswer ask_without_backup_with_box(const QString& db_path) {
    auto box = no_backup_box(db_path);
    box->exec();
    // Only the accepting button starts fresh; Quit, Escape and closing the box change nothing.
    QAbstractButton* pressed = box->clickedButton();
    // The default in this box is Quit, so the button's role is compared instead of the default.
    return pressed && box->buttonRole(pressed) == QMessageBox::AcceptRole ? RecoveryAnswer::StartFresh
                                                                           : RecoveryAnswer::Quit;
}

void show_box(QMessageBox::Icon icon, const QString& title, const QString& text) {
    QMessageBox box(icon, title, text, QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void report_with_box(const QString& title, const QString& text) { show_box(QMessageBox::Critical, title, text); }
void inform_with_box(const QString& title, const QString& text) { show_box(QMessageBox::Information, title, text); }

QString native(const QString& path) { return QDir::toNativeSeparators(path); }

// Sets a damaged file aside and says where it went; a failure is reported instead.
void start_fresh(const QString& db_path, const std::function<void(const QString&, const QString&)>& report,
                 const std::function<void(const QString&, const QString&)>& inform) {
    const QFileInfo current(db_path);
    // Only a regular file with content is set aside: an empty one holds nothing, and a folder
    // at the database path is left for the start-up error to explain.
    if (!current.isFile() || current.size() == 0) return;
    try {
        const QString aside = detail::set_aside_damaged(db_path);
        inform(QStringLiteral("Started fresh"),
               QStringLiteral("Copperwynde starts with a new, empty data file.\n\n"
                              "The damaged file was kept as:\n%1")
                   .arg(native(aside)));
    } catch (const std::exception& e) {
        report(QStringLiteral("Start Fresh failed"), QString::fromUtf8(e.what()));
    }
}

}  // namespace

// AP makes hh a 12-hour count, so 14:30 local time reads 02:30 PM.
QString snapshot_time_text(const QDateTime& when) {
    // Always English month names and AM/PM, whatever the system's language.
    return QLocale::c().toString(when.toLocalTime(), QStringLiteral("MMM dd, yyyy 'at' hh:mm AP"));
}

std::unique_ptr<QMessageBox> recovery_box(const QString& when, QWidget* parent) {
    auto box = std::make_unique<QMessageBox>(parent);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(QStringLiteral("Recover your data"));
    box->setTextFormat(Qt::PlainText);
    box->setText(QStringLiteral("Your Copperwynde data file is missing or damaged."));
    box->setInformativeText(QStringLiteral("There's an automatic backup from %1. Restore it now?\n\n"
                                           "Your current file (if any) is kept aside first, so this is reversible.")
                                .arg(when));
    QPushButton* restore = box->addButton(QStringLiteral("Restore Backup"), QMessageBox::AcceptRole);
    QPushButton* fresh = box->addButton(QStringLiteral("Start Fresh"), QMessageBox::RejectRole);
    box->setDefaultButton(restore);
    // Escape and the window's close button count as Start Fresh, so dismissing the question never
    // restores anything.
    box->setEscapeButton(fresh);
    return box;
}

std::unique_ptr<QMessageBox> no_backup_box(const QString& db_path, QWidget* parent) {
    auto box = std::make_unique<QMessageBox>(parent);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(QStringLiteral("Recover your data"));
    box->setTextFormat(Qt::PlainText);
    box->setText(QStringLiteral("Your Copperwynde data file is damaged, and there is no automatic backup to restore."));
    box->setInformativeText(QStringLiteral("%1\n\nStart Fresh keeps the damaged file aside and creates a new, "
                                           "empty data file. Quit changes nothing.")
                                .arg(native(db_path)));
    box->addButton(QStringLiteral("Start Fresh"), QMessageBox::AcceptRole);
    QPushButton* quit = box->addButton(QStringLiteral("Quit"), QMessageBox::RejectRole);
    // Enter on the default, Escape and closing all lead to Quit, so moving the damaged file takes
    // a deliberate choice of Start Fresh.
    box->setDefaultButton(quit);
    box->setEscapeButton(quit);
    return box;
}

namespace detail {

QString set_aside_damaged(const QString& db_path, const QDateTime& now) {
    const QString stem = db_path + '.' + now.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = stem + QStringLiteral(".damaged");
    // With stem S the names tried are S.damaged, S-2.damaged, S-3.damaged and so on, which
    // separates two moves within the same second. A name whose -journal is taken is skipped too,
    // because this database's own journal may need it.
    for (int n = 2; QFileInfo::exists(target) || QFileInfo::exists(target + "-journal"); ++n)
        target = stem + QStringLiteral("-%1.damaged").arg(n);

    // Old and new path of each rename done so far. undo holds the list by reference, so it sees
    // entries added later, and walks them from last to first.
    std::vector<std::pair<QString, QString>> moved;
    auto undo = [&] {
        for (auto it = moved.rbegin(); it != moved.rend(); ++it) QFile::rename(it->second, it->first);
    };
    QFile db(db_path);
    // The database goes first: if this fails, nothing has moved and there is nothing to undo.
    // QFile::rename refuses to overwrite, so a name taken since the check ends in an error, not a
    // lost file.
    if (!db.rename(target))
        throw std::runtime_error(
            QStringLiteral("The damaged data file could not be set aside: %1").arg(db.errorString()).toStdString());
    moved.emplace_back(db_path, target);
    for (const char* suffix : COMPANION_SUFFIXES) {
        // The suffix follows the whole new name, as in S.damaged-wal, since SQLite finds
        // companions by the database's full name plus suffix.
        QFile companion(db_path + QLatin1String(suffix));
        if (!companion.exists()) continue;
        // A journal left behind would be played into the new database, so the move is all or nothing.
        if (!companion.rename(target + QLatin1String(suffix))) {
            const QString reason = companion.errorString();
            undo();
            throw std::runtime_error(
                QStringLiteral("The damaged data file could not be set aside: %1").arg(reason).toStdString());
        }
        moved.emplace_back(db_path + QLatin1String(suffix), target + QLatin1String(suffix));
    }
    return target;
}

}  // namespace detail

// Whether the file is really damaged is not tested here: without a snapshot, any regular file with
// content is treated as damaged. Call it only once the database was found missing or unusable.
RecoveryOutcome offer_auto_recovery(const QString& db_path, const RecoveryHooks& hooks) {
    const auto report = hooks.report ? hooks.report : report_with_box;
    const auto inform = hooks.inform ? hooks.inform : inform_with_box;
    const auto snapshot = backup::latest_auto_snapshot(db_path);
    if (!snapshot) {
        const QFileInfo current(db_path);
        // A missing or empty file is a first run: nothing to ask.
        if (!current.isFile() || current.size() == 0) return RecoveryOutcome::Continue;
        const auto ask = hooks.ask_without_backup ? hooks.ask_without_backup : ask_without_backup_with_box;
        // Any answer but StartFresh quits and leaves the file untouched. This is the only path
        // that returns Quit.
        if (ask(db_path) != RecoveryAnswer::StartFresh) return RecoveryOutcome::Quit;
        start_fresh(db_path, report, inform);
        return RecoveryOutcome::Continue;
    }

    const auto ask = hooks.ask ? hooks.ask : ask_with_box;
    const QString when = snapshot_time_text(QFileInfo(*snapshot).lastModified());
    // Any answer but Restore, Quit included, goes on to start_fresh below.
    if (ask(when) == RecoveryAnswer::Restore) {
        try {
            const backup::RestoreResult r = backup::restore_auto_snapshot(*snapshot, db_path);
            QString text = QStringLiteral("The automatic backup from %1 was restored:\n%2")
                               .arg(when, native(*snapshot));
            text += r.safety_copy ? QStringLiteral("\n\nYour previous file was kept as:\n%1").arg(native(*r.safety_copy))
                                  : QStringLiteral("\n\nThere was no previous file to keep.");
            inform(QStringLiteral("Backup restored"), text);
        } catch (const std::exception& e) {
            report(QStringLiteral("Restore failed"), QString::fromUtf8(e.what()));
        }
        // Reached after a failed restore as well; start_fresh is not tried then.
        return RecoveryOutcome::Continue;
    }
    start_fresh(db_path, report, inform);
    return RecoveryOutcome::Continue;
}

}  // namespace cw::ui
