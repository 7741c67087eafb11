// Adds, edits or deletes one BTC buy (a lot): when it was acquired, how much BTC, what it cost
// in USD with fees (its cost basis), where it came from and notes. Accepted after a save or a
// delete; the caller refreshes and reads nothing from the dialog.
#pragma once

#include "app/books/btc_price.h"
#include "app/core/db.h"
#include "app/ui/dialogs/money/btc_entry_dialog.h"

#include <cstdint>
#include <optional>

class QLineEdit;

namespace cw::ui {

class BtcLotDialog : public BtcEntryDialog {
    Q_OBJECT
public:
    // Without a `lot_id` the dialog adds a lot. `service` is where its USD look-ups go.
    explicit BtcLotDialog(db::Connection& conn, QWidget* parent = nullptr,
                          std::optional<std::int64_t> lot_id = std::nullopt, btc_price::Service service = {});

    QLineEdit* source_field() const { return source_; }

protected:
    void save() override;
    void erase() override;

private:
    std::optional<std::int64_t> lot_id_;
    QLineEdit* source_ = nullptr;
};

}  // namespace cw::ui
