// Adds, edits or deletes one BTC disposal (a spend or sale): when, how much BTC, its USD value
// at that moment (the proceeds) and notes. An imported disposal says that the next import from
// the books may overwrite these edits. Accepted after a save or a delete; the caller refreshes
// and reads nothing from the dialog.
#pragma once

#include "app/books/btc_price.h"
#include "app/core/db.h"
#include "app/ui/dialogs/money/btc_entry_dialog.h"

#include <cstdint>
#include <optional>

namespace cw::ui {

class BtcDisposalDialog : public BtcEntryDialog {
    Q_OBJECT
public:
    // Without a `disposal_id` the dialog adds a disposal. `service` is where its USD look-ups go.
    explicit BtcDisposalDialog(db::Connection& conn, QWidget* parent = nullptr,
                               std::optional<std::int64_t> disposal_id = std::nullopt,
                               btc_price::Service service = {});

protected:
    void save() override;
    void erase() override;

private:
    std::optional<std::int64_t> disposal_id_;
};

}  // namespace cw::ui
