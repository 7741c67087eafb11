#include "app/ui/dialogs/labels/label_dialog.h"

#include "app/ui/kit/theme.h"
#include "app/ui/kit/widgets.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace cw::ui {

LabelDialog::LabelDialog(db::Connection& conn, QWidget* parent, std::optional<std::int64_t> product_id,
                         std::optional<fifo::SourceLot> lot, std::optional<QString>, std::optional<std::int64_t>,
                         std::optional<int>)
    : QDialog(parent), conn_(conn), product_id_(product_id), lot_(std::move(lot)) {
    QString title = QStringLiteral("Make Label");
    if (lot_) title += QStringLiteral(" \u2014 lot from ") + (lot_->date.isEmpty() ? QStringLiteral("\u2014") : lot_->date);
    setWindowTitle(title);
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
