// What the Settings page reads and writes: the settings its cards edit, the flat planning rate
// of each product, the wholesale scale with its preview, and the snapshots the backup card
// lists. Each read is one call and each save one unit of work that joins a caller's.
#pragma once

#include "app/clients/franchisee.h"
#include "app/core/db.h"
#include "app/stock/orders.h"

#include <QDateTime>
#include <QString>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace cw::preferences {

// The sender block of the customer documents.
struct BusinessProfile {
    QString name = {};
    QString email = {};
    QString phone = {};
    QString address = {};
    QString payment = {};
    QString number_prefix = {};  // "INV-" when missing or stored empty
    QString default_terms = {};
    bool footer_credit = false;
};

// The pricing card as the operator sees it: margins in percent of the sale.
struct Pricing {
    double margin_unit_pct = 55.0;
    double margin_half_pct = 45.0;
    double margin_full_pct = 40.0;
    double ship_cost_per_order = 90.0;
    double vials_per_order = 20.0;
    double addin_cost_per_vial = 2.0;
};

// One wholesale tier: its name and the settings of its discount and its threshold.
struct WholesaleTier {
    const char* name;
    const char* pct_key;
    const char* band_key;
};
// The four tiers in order; a tier's position plus 1 is the number a client's wholesale tier holds.
extern const std::array<WholesaleTier, 4> SCALE;

// The wholesale card as the operator sees it: discounts in percent off retail, thresholds in
// whole vials a month.
struct WholesaleScale {
    bool enabled = false;
    std::array<double, 4> discount_pct = {};
    std::array<long long, 4> threshold = {};
};

// What the wholesale card previews for a scale, saved or not.
struct WholesalePreview {
    std::optional<double> reference_price = std::nullopt;  // TR60's retail price; none when absent or 0
    franchisee::WholesaleImpact impact = {};
};

// One product of the planning list.
struct PlanningRow {
    std::int64_t product_id = 0;
    QString label = {};  // "<code> — <name>"
    double rate = 0.0;   // typical_vials_per_month; 0 when empty
};

// An automatic snapshot as the backup card names it.
struct Snapshot {
    QString path = {};
    QDateTime modified = {};
};

// What the page shows once, when it is built.
struct Form {
    bool dose_free = false;
    BusinessProfile business = {};
    QString documents_dir = {};
    bool btc_price_autofill = false;
    bool kits_enabled = true;
    Pricing pricing = {};
    std::vector<Snapshot> snapshots = {};  // newest first
};

// What every refresh of the page reads again.
struct Refreshed {
    orders::ShipTo shipto = {};
    bool explorer_enabled = false;
    QString explorer_url = {};  // the default explorer when missing or stored empty
    QString promo_feed_url = {};
    std::vector<PlanningRow> planning = {};         // the active products by tier, then code
    std::map<std::int64_t, double> rate_by_id = {};  // every product's planning rate
    WholesaleScale wholesale = {};
    WholesalePreview preview = {};  // of the stored scale
};

// The seeded block-explorer address (ending in "/tx/"), used wherever the setting is empty.
QString default_explorer_url();

// Reads the settings the page shows at construction and lists the snapshots beside the
// database of `conn`. A stored figure that does not read as a number reads as its default.
Form read_form(db::Connection& conn);
// The automatic snapshots beside the database at `db_path`, newest first, with their times.
std::vector<Snapshot> snapshots(const QString& db_path);
// Reads what the page re-reads at each refresh, the wholesale preview of the stored scale
// included (which works through every active client on a wholesale tier).
Refreshed read_refreshed(db::Connection& conn);
// The preview of a scale as shown: TR60's retail price and what the scale gives up a month.
WholesalePreview wholesale_preview(db::Connection& conn, const std::array<double, 4>& discount_pct);

// Each save checks every figure before its first write (NaN, infinity and negatives are
// refused with the operator's sentence) and writes as one unit.
void save_business_profile(db::Connection& conn, const BusinessProfile& profile);  // texts trimmed
void save_shipto(db::Connection& conn, const orders::ShipTo& shipto);  // every SHIPTO_FIELDS entry, trimmed
// explorer_enabled and explorer_base_url (trimmed; the default explorer when empty).
void save_explorer(db::Connection& conn, bool enabled, const QString& url);
// Margins stored as percent ÷ 100 rounded to 4 decimals, the three fallbacks as given.
void save_pricing(db::Connection& conn, const Pricing& pricing);
// The discounts as percent ÷ 100 rounded to 4 decimals, the thresholds as whole numbers.
void save_wholesale(db::Connection& conn, const WholesaleScale& scale);
// Sets typical_vials_per_month of each product given (only the rates the operator changed,
// so a rate no field can show stays as stored).
void save_planning_rates(db::Connection& conn, const std::map<std::int64_t, double>& rates);

}  // namespace cw::preferences
