// The client list of the Customers page: the clients (active, paused or archived persons)
// that match the operator's filters, each with their projected vials on hand and what they
// bring in a month, and the totals of the list. Read-only.
#pragma once

#include "app/clients/people.h"
#include "app/core/db.h"
#include "app/stock/product_records.h"

#include <QDate>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace cw::customers {

// Which clients to list; every filter set must hold.
struct Filters {
    std::optional<QString> stage = {};        // 'active', 'paused' or 'archived'; none: any of the three
    std::optional<bool> distributor = {};     // none: either; false keeps is_distributor 0 or empty
    QString search = {};                      // trimmed; when not empty, found anywhere in the name (any case)
    std::optional<std::int64_t> product_id = {};   // the primary product
    std::optional<std::int64_t> downline_of = {};  // the person who referred them
    bool needs_reorder = false;  // a reorder alert 'overdue', 'due_now' or 'soon' for any of their products
    bool no_contact = false;     // no phone, e-mail or Venmo handle on file
};

// One client as the list shows them. Monthly figures add the stack to the primary product.
struct CustomerRow {
    std::int64_t person_id = 0;
    QString name = {};
    std::optional<QString> referred_by = {};  // the name of the person who referred them, while they exist
    QString stage = {};                       // as stored; 'active' when empty
    bool distributor = false;
    std::optional<QString> product_code = {};  // none without a known primary product
    int stack_count = 0;
    std::optional<double> weekly_dose_mg = {};  // the ladder's current step, else the flat dose
    bool on_ladder = false;
    QString kit_tier = {};  // 'Unit' when empty
    double vials_on_hand = 0.0;  // the snapshot projected to the day; 0 without one
    double revenue = 0.0;
    double net = 0.0;  // gross less commission
    double commission = 0.0;
    bool operator==(const CustomerRow&) const = default;
};

struct Totals {
    int count = 0;
    double vials_on_hand = 0.0;
    double revenue = 0.0;
    double net = 0.0;
    double commission = 0.0;
    bool operator==(const Totals&) const = default;
};

struct CustomerList {
    bool dose_free = false;
    std::vector<CustomerRow> rows = {};  // by name, then id
    Totals totals = {};
    bool operator==(const CustomerList&) const = default;
};

// The matching clients on `today` (the real date when none). Products, ladders, discounts,
// shelf settings, stack items and the demand sources are read once for the whole list, and
// every client's row is kept on the connection for the day until a table it reads is written, so a
// later call with other filters reads only which persons match.
CustomerList customer_list(db::Connection& conn, const Filters& filters,
                           const std::optional<QDate>& today = std::nullopt);

// What the page's pickers offer, read when the page is built: the active products by tier,
// then code, and every person who referred at least one other person, by name.
struct FilterChoices {
    std::vector<products::ProductChoice> products = {};
    std::vector<people::Choice> uplines = {};
};
FilterChoices filter_choices(db::Connection& conn);

// `text` as a LIKE pattern (with ESCAPE '\') matching it anywhere: '%', '_' and '\' match
// only themselves.
QString contains_pattern(const QString& text);

}  // namespace cw::customers
