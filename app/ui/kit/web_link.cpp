/*
 * Puts a stored link through links::is_web_link first; text that fails gets a modal warning and
 * false, and the desktop is not asked.
 */
#include "app/ui/kit/web_link.h"

#include "app/core/links.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QUrl>

namespace cw::ui {

bool open_web_link(QWidget* parent, const QString& url) {
    if (!links::is_web_link(url)) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Link"),
                        QStringLiteral("This link is not a web address (http or https), so it was not opened."),
                        QMessageBox::Ok, parent);
        box.setTextFormat(Qt::PlainText);
        box.exec();
        return false;
    }
    // Strict parsing leaves a malformed address invalid rather than repairing it.
    return QDesktopServices::openUrl(QUrl(url.trimmed(), QUrl::StrictMode));
}

}  // namespace cw::ui
