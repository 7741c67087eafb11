#include "app/ui/dialogs/money/txn_dialog.h"

#include "app/ui/kit/theme.h"
#include "app/ui/kit/widgets.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace cw::ui {

TxnDialog::TxnDialog(db::Connection& conn, QWidget* parent, std::optional<std::int64_t> txn_id,
                     std::optional<QString> kind, std::optional<QString> category, std::optional<double> amount,
                     std::optional<QString> notes)
    : QDialog(parent), conn_(conn), kind_(std::move(kind)), category_(std::move(category)), amount_(amount),
      notes_(std::move(notes)) {
    setWindowTitle(txn_id ? QStringLiteral("Edit transaction") : QStringLiteral("Add transaction"));
    setMinimumWidth(360);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 16);
    auto* note = plain_label(QStringLiteral("Not available yet"), this);
    note->setObjectName(QStringLiteral("page_note"));
    note->setStyleSheet(PAGE_BODY_STYLE);
    layout->addWidget(note);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setStyleSheet(BTN_SECONDARY);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

}  // namespace cw::ui
