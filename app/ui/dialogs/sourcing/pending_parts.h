// Stand-ins for four parts being built on other branches, with the names and signatures of
// the real ones, so that every call into them is already written in full. When the real
// parts land, this file goes and the callers include their headers instead:
//   cw::fifo::booked_landed_per_vial   app/stock/fifo.h
//   cw::ui::PriceListImportDialog      app/ui/dialogs/sourcing/pricelist_import_dialog.h
//   cw::ui::DoseTemplatesDialog        the ladder editor dialog
//   cw::ui::LabelDialog                the label dialog
#pragma once

#include "app/core/db.h"
#include "app/ui/kit/widgets.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

#include <cstdint>
#include <optional>

namespace cw::fifo {

// The actual landed cost per vial from received orders; none until the costing exists.
inline std::optional<double> booked_landed_per_vial(db::Connection& /*conn*/, std::int64_t /*product_id*/) {
    return std::nullopt;
}

}  // namespace cw::fifo

namespace cw::ui {

namespace pending {

// A dialog that only says it is not available yet.
class NotYet : public QDialog {
public:
    NotYet(const QString& title, QWidget* parent) : QDialog(parent) {
        setWindowTitle(title);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(plain_label(QStringLiteral("Not available yet"), this));
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        layout->addWidget(buttons);
    }
};

}  // namespace pending

class PriceListImportDialog : public pending::NotYet {
public:
    PriceListImportDialog(db::Connection& /*conn*/, std::int64_t /*supplier_id*/, QWidget* parent = nullptr)
        : NotYet(QStringLiteral("Import price list"), parent) {}
};

class DoseTemplatesDialog : public pending::NotYet {
public:
    explicit DoseTemplatesDialog(db::Connection& /*conn*/, QWidget* parent = nullptr)
        : NotYet(QStringLiteral("Dose Templates"), parent) {}
};

class LabelDialog : public pending::NotYet {
public:
    explicit LabelDialog(db::Connection& /*conn*/, QWidget* parent = nullptr,
                         std::optional<std::int64_t> /*product_id*/ = std::nullopt)
        : NotYet(QStringLiteral("Make Label"), parent) {}
};

}  // namespace cw::ui
