/*
 * Fills an empty dialog with a title, a short note and a Close button that dismisses it.
 */
#include "app/ui/dialogs/unavailable.h"

#include "app/ui/kit/theme.h"
#include "app/ui/kit/widgets.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace cw::ui {

void fill_unavailable(QDialog& dialog, const QString& title) {
    dialog.setWindowTitle(title);
    dialog.setMinimumWidth(360);
    // The dialog must not have a layout yet, since Qt does not replace an existing one.
    auto* layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(20, 20, 20, 16);
    auto* note = plain_label(QStringLiteral("Not available yet"), &dialog);
    note->setObjectName(QStringLiteral("page_note"));
    note->setStyleSheet(PAGE_BODY_STYLE);
    layout->addWidget(note);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
    buttons->button(QDialogButtonBox::Close)->setStyleSheet(BTN_SECONDARY);
    layout->addWidget(buttons);
    // Close has the reject role, so pressing it emits rejected().
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
}

}  // namespace cw::ui
