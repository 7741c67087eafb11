// BTC cost basis: the lots acquired and the disposals made in bitcoin, kept in step with the
// books' transactions that carry a BTC amount.
#pragma once

#include "app/core/db.h"

namespace cw::btc {

// What a refresh from the books did.
struct ImportCounts {
    int created = 0;
    int updated = 0;
};

// Refreshes the BTC lots and disposals linked to the books' BTC transactions. The cost-basis
// ledger is not kept yet: nothing is created or updated, and any order booked meanwhile is
// brought in by the first refresh once it is.
ImportCounts import_from_books(db::Connection& conn);

}  // namespace cw::btc
