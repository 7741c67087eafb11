/*
 * Runs a handler and turns an exception leaving it into a logged warning and a message box:
 * run_guarded catches, and report_error finds or builds the box and returns without waiting for it
 * to close.
 */
#include "app/ui/kit/guard.h"

#include "app/core/progress.h"

#include <QMessageBox>
#include <QtGlobal>

#include <exception>

namespace cw::ui {

void report_error(QWidget* anchor, const QString& sentence, const QString& lead_in) {
    const QString text = lead_in.isEmpty() ? sentence : lead_in + QStringLiteral("\n\n") + sentence;
    qWarning("%s", qUtf8Printable(text));
    QWidget* window = anchor ? anchor->window() : nullptr;
    // Direct children only, so a box owned by a dialog under this window is not taken for its own.
    // Without a window nothing is searched, and each report builds a new box.
    auto* box = window ? window->findChild<QMessageBox*>(QLatin1String(ERROR_BOX_NAME), Qt::FindDirectChildrenOnly)
                       : nullptr;
    if (!box) {
        box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Copperwynde"), QString(), QMessageBox::Ok, window);
        box->setObjectName(QLatin1String(ERROR_BOX_NAME));
        box->setTextFormat(Qt::PlainText);
        box->setAttribute(Qt::WA_DeleteOnClose);
        // Over its window without blocking the handler that failed.
        box->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    }
    box->setText(text);
    box->show();
    box->raise();
}

bool run_guarded(QWidget* anchor, const std::function<void()>& fn, const QString& lead_in) {
    try {
        fn();
        return true;
    } catch (const Cancelled&) {
        // The operator asked for the stop: nothing failed, so nothing is reported.
    } catch (const std::exception& e) {
        report_error(anchor, QString::fromUtf8(e.what()), lead_in);
    } catch (...) {
        report_error(anchor, QStringLiteral("An unexpected error occurred."), lead_in);
    }
    // Reached after a cancel too, so false does not mean that a box was shown.
    return false;
}

}  // namespace cw::ui
