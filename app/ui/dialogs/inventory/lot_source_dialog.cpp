/*
 * Ties a supplier and a batch text to the in-event of one lot. The constructor keeps a copy of the
 * lot, fills the form from it and lists the suppliers with their ids behind the names. Saving
 * passes through accept, which hands both values to the ledger in one call and then closes the
 * dialog; cancelling writes nothing.
 */
#include "app/ui/dialogs/inventory/lot_source_dialog.h"

#include "app/core/numbers.h"
#include "app/stock/ledger.h"
#include "app/stock/supplier_registry.h"
#include "app/ui/kit/guard.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/widgets.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace cw::ui {

LotSourceDialog::LotSourceDialog(db::Connection& conn, const fifo::SourceLot& lot, QWidget* parent)
    : QDialog(parent), conn_(conn), lot_(lot) {
    setWindowTitle(QStringLiteral("Assign Source / Batch"));
    setMinimumWidth(360);

    auto* layout = dialog_column(this);

    info_ = plain_label(numbers::qty_text(lot.vials) + QStringLiteral(" vials \u00b7 received ") +
                            (lot.date.isEmpty() ? DASH : lot.date) + QStringLiteral("\ncurrently: ") +
                            lot.source,
                        this);
    info_->setObjectName(QStringLiteral("lot_info"));
    info_->setStyleSheet(PAGE_NOTE_STYLE);
    info_->setWordWrap(true);
    layout->addWidget(info_);

    auto* form = form_layout();
    layout->addLayout(form);

    supplier_ = new QComboBox(this);
    // This entry carries no id and must stay at index 0, because accept tells "no supplier" from a
    // chosen one by position.
    supplier_->addItem(QStringLiteral("\u2014 none \u2014"));
    for (const db::Row& s : suppliers::list_suppliers(conn_, false))
        supplier_->addItem(s.text_or_empty("name"), QVariant::fromValue<qlonglong>(s.integer("id")));
    supplier_->setMinimumContentsLength(20);
    if (lot.supplier_id) {
        // findData gives -1 for a supplier that is not listed, and the picker then stays on the
        // none entry.
        const int index = supplier_->findData(QVariant::fromValue<qlonglong>(*lot.supplier_id));
        if (index >= 0) supplier_->setCurrentIndex(index);
    }
    batch_ = new QLineEdit(lot.batch.value_or(QString()), this);
    batch_->setPlaceholderText(QStringLiteral("e.g. lot / batch number from the CoA"));
    form->addRow(QStringLiteral("Source supplier"), supplier_);
    form->addRow(QStringLiteral("Batch / lot"), batch_);

    buttons_ = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
    buttons_->button(QDialogButtonBox::Save)->setStyleSheet(BTN_PRIMARY);
    buttons_->button(QDialogButtonBox::Cancel)->setStyleSheet(BTN_SECONDARY);
    layout->addWidget(buttons_);
    connect(buttons_, &QDialogButtonBox::accepted, this, guarded(this, [this] { accept(); }));
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The wrapped lot text is tallest at the narrowest width, so a height taken there fits the
    // wider ones too.
    setMinimumHeight(layout->totalHeightForWidth(minimumWidth()));
}

void LotSourceDialog::accept() {
    std::optional<std::int64_t> supplier;
    if (supplier_->currentIndex() > 0) supplier = supplier_->currentData().toLongLong();
    // If the ledger call throws, the closing call below is not reached and the entries stay on
    // screen.
    ledger::set_lot_source(conn_, lot_.event_id, supplier, batch_->text());
    QDialog::accept();
}

}  // namespace cw::ui
