/*
 * Moves the Settings page's figures between the settings table, the product rows and the units the
 * operator types. Margins and discounts are held as fractions and shown as percents, so reads
 * multiply by 100 and saves go through fraction. read_form serves the one-time part of the page;
 * read_refreshed serves the rest and feeds the stored scale straight into wholesale_preview. Saves
 * that take figures run their checks before opening the unit of work, so a refused figure leaves
 * the settings and products as they were.
 */
#include "app/ops/preferences.h"

#include "app/core/numbers.h"
#include "app/core/rounding.h"
#include "app/core/settings.h"
#include "app/ops/backup.h"

#include <QFileInfo>

#include <cmath>

namespace cw::preferences {

// The position ties each entry to the same slot of discount_pct and threshold and, plus 1, to the
// tier number used in wholesale_preview. Reordering the rows would give clients another tier's
// discount.
const std::array<WholesaleTier, 4> SCALE = {{
    {"Bronze", "wholesale_pct_bronze", "wholesale_band_bronze"},
    {"Silver", "wholesale_pct_silver", "wholesale_band_silver"},
    {"Gold", "wholesale_pct_gold", "wholesale_band_gold"},
    {"Platinum", "wholesale_pct_platinum", "wholesale_band_platinum"},
}};

namespace {

const QString SHIPTO_PREFIX = QStringLiteral("shipto_");
const QString DEFAULT_PREFIX = QStringLiteral("INV-");

QString text(db::Connection& conn, const char* key) { return settings::get_text(conn, QString::fromLatin1(key)); }
double real(db::Connection& conn, const char* key, double fallback) {
    return settings::get_real(conn, QString::fromLatin1(key), fallback);
}
bool flag(db::Connection& conn, const char* key, bool fallback) {
    return settings::get_flag(conn, QString::fromLatin1(key), fallback);
}
// The value's type picks the overload. A bare string literal would convert to bool rather than to
// QString, so text must be passed as a QString.
void put(db::Connection& conn, const char* key, const QString& value) {
    settings::set_setting(conn, QString::fromLatin1(key), value);
}
void put(db::Connection& conn, const char* key, double value) { settings::set_setting(conn, QString::fromLatin1(key), value); }
void put(db::Connection& conn, const char* key, bool value) { settings::set_setting(conn, QString::fromLatin1(key), value); }

// A percent as the operator typed it, as the fraction the settings hold.
double fraction(double percent) { return round_half_even(percent / 100.0, 4); }

// Should several products share the code, the one with the lowest id counts. A missing row and a
// price that is empty, zero or not finite all give none, so the preview has no meaningless price
// to show.
std::optional<double> reference_price(db::Connection& conn) {
    const auto price = conn.scalar("SELECT price_unit FROM product WHERE code = ? ORDER BY id LIMIT 1",
                                   {QString::fromLatin1(franchisee::CONTROL_PRODUCT_CODE)});
    if (!price) return std::nullopt;
    const auto value = price->as_real();
    if (!value || *value == 0.0 || !std::isfinite(*value)) return std::nullopt;
    return value;
}

// The inverse of save_wholesale: a stored fraction of 0.15 comes back as 15 percent. A tier with
// nothing stored reads as no discount and a threshold of 0.
WholesaleScale stored_scale(db::Connection& conn) {
    WholesaleScale scale{.enabled = flag(conn, "wholesale_enabled", false)};
    for (std::size_t i = 0; i < SCALE.size(); ++i) {
        scale.discount_pct[i] = 100.0 * real(conn, SCALE[i].pct_key, 0.0);
        const double band = real(conn, SCALE[i].band_key, 0.0);
        // Casting a double beyond the range of long long is undefined, so the size is tested
        // first. NaN fails the comparison too and gives 0; 12.9 gives 12.
        scale.threshold[i] = std::abs(band) < 1e15 ? static_cast<long long>(std::trunc(band)) : 0;
    }
    return scale;
}

}  // namespace

// Takes the address from the seed list instead of repeating it here, so the two cannot drift
// apart. The result is empty if the list has no such key.
QString default_explorer_url() {
    for (const auto& s : settings::DEFAULT_SETTINGS)
        if (QLatin1String(s.key) == QLatin1String("explorer_base_url")) return QString::fromUtf8(s.value);
    return {};
}

// The fallbacks passed here apply when a setting has no usable value. An empty number prefix is
// replaced after reading, since an empty text is a value the table can hold.
Form read_form(db::Connection& conn) {
    Form form{.dose_free = settings::dose_free(conn)};
    const QString prefix = text(conn, "doc_number_prefix");
    form.business = {.name = text(conn, "biz_name"),
                     .email = text(conn, "biz_email"),
                     .phone = text(conn, "biz_phone"),
                     .address = text(conn, "biz_address"),
                     .payment = text(conn, "biz_payment"),
                     .number_prefix = prefix.isEmpty() ? DEFAULT_PREFIX : prefix,
                     .default_terms = text(conn, "doc_default_terms"),
                     .footer_credit = flag(conn, "doc_footer_credit", false)};
    form.documents_dir = text(conn, "documents_dir");
    form.btc_price_autofill = flag(conn, "btc_price_autofill", false);
    form.kits_enabled = flag(conn, "fulfillment_kits_enabled", true);
    // target_margin returns a fraction for each kit size, so 0.55 shows as 55. The three figures
    // after the margins are plain amounts and are not scaled.
    form.pricing = {.margin_unit_pct = 100.0 * franchisee::target_margin(conn, QStringLiteral("unit")),
                    .margin_half_pct = 100.0 * franchisee::target_margin(conn, QStringLiteral("half")),
                    .margin_full_pct = 100.0 * franchisee::target_margin(conn, QStringLiteral("full")),
                    .ship_cost_per_order = real(conn, "ship_cost_per_order", 90.0),
                    .vials_per_order = real(conn, "assumed_vials_per_order", 20.0),
                    .addin_cost_per_vial = real(conn, "addin_cost_per_vial", 2.0)};
    form.snapshots = snapshots(conn.path());
    return form;
}

// Keeps the order in which list_auto_snapshots returns the paths. The times come from the file
// system at the moment of the call, not from the file names.
std::vector<Snapshot> snapshots(const QString& db_path) {
    std::vector<Snapshot> out;
    for (const QString& path : backup::list_auto_snapshots(db_path))
        out.push_back({.path = path, .modified = QFileInfo(path).lastModified()});
    return out;
}

// One pass over the products fills both lists: rate_by_id takes each product, planning only the
// active ones. The query's order carries over to planning, while the map is sorted by id.
Refreshed read_refreshed(db::Connection& conn) {
    Refreshed out{.shipto = orders::shipto_profile(conn), .explorer_enabled = flag(conn, "explorer_enabled", false)};
    out.explorer_url = text(conn, "explorer_base_url");
    if (out.explorer_url.isEmpty()) out.explorer_url = default_explorer_url();
    out.promo_feed_url = text(conn, "promo_feed_url");
    db::Statement rows(conn, "SELECT id, code, name, typical_vials_per_month, active FROM product "
                             "ORDER BY tier, code, id");
    while (rows.step()) {
        // Columns are read by position, so a change to the SELECT list must be matched in the
        // indexes below.
        const std::int64_t id = rows.integer(0);
        const double rate = rows.is_null(3) ? 0.0 : rows.real(3);
        // An empty or non-finite rate counts as 0, and the planning row copies this cleaned figure
        // so the two lists agree.
        out.rate_by_id[id] = std::isfinite(rate) ? rate : 0.0;
        // A product whose active column is NULL is treated as inactive.
        if (!rows.is_null(4) && rows.integer(4) == 1)
            out.planning.push_back({.product_id = id,
                                    .label = rows.text(1) + QStringLiteral(" \u2014 ") + rows.text(2),
                                    .rate = out.rate_by_id[id]});
    }
    out.wholesale = stored_scale(conn);
    // Must follow the read of the scale, whose discounts it works from.
    out.preview = wholesale_preview(conn, out.wholesale.discount_pct);
    return out;
}

// Takes the discounts as an argument, so a scale still being edited can be previewed without
// saving it. Slot 0 becomes tier 1, and 15 percent becomes 0.15. The fraction is not rounded here,
// whereas save_wholesale rounds to 4 decimals, so a finely typed discount may preview slightly
// differently once stored.
WholesalePreview wholesale_preview(db::Connection& conn, const std::array<double, 4>& discount_pct) {
    franchisee::WholesaleDiscounts discounts;
    for (std::size_t i = 0; i < discount_pct.size(); ++i)
        discounts[static_cast<std::int64_t>(i) + 1] = discount_pct[i] / 100.0;
    return {.reference_price = reference_price(conn), .impact = franchisee::wholesale_impact(conn, discounts)};
}

// The number prefix is stored as typed, even when empty; read_form then shows "INV-" in its place.
void save_business_profile(db::Connection& conn, const BusinessProfile& profile) {
    db::UnitOfWork unit(conn);
    put(conn, "biz_name", profile.name.trimmed());
    put(conn, "biz_email", profile.email.trimmed());
    put(conn, "biz_phone", profile.phone.trimmed());
    put(conn, "biz_address", profile.address.trimmed());
    put(conn, "biz_payment", profile.payment.trimmed());
    put(conn, "doc_number_prefix", profile.number_prefix.trimmed());
    put(conn, "doc_default_terms", profile.default_terms.trimmed());
    put(conn, "doc_footer_credit", profile.footer_credit);
    unit.commit();
}

// Walks the known fields rather than the map given. A field missing from the map is therefore
// stored as empty text, which clears its old value, and a key outside SHIPTO_FIELDS is ignored.
void save_shipto(db::Connection& conn, const orders::ShipTo& shipto) {
    db::UnitOfWork unit(conn);
    for (const QString& field : orders::SHIPTO_FIELDS) {
        const auto it = shipto.find(field);
        settings::set_setting(conn, SHIPTO_PREFIX + field, it == shipto.end() ? QString() : it->second.trimmed());
    }
    unit.commit();
}

// Clearing the address restores the default one in the settings themselves, and this happens even
// when the explorer is being switched off.
void save_explorer(db::Connection& conn, bool enabled, const QString& url) {
    const QString trimmed = url.trimmed();
    db::UnitOfWork unit(conn);
    put(conn, "explorer_enabled", enabled);
    put(conn, "explorer_base_url", trimmed.isEmpty() ? default_explorer_url() : trimmed);
    unit.commit();
}

// All six figures are checked before the unit opens, and each check names its field so that the
// operator knows which one was refused.
void save_pricing(db::Connection& conn, const Pricing& pricing) {
    const double unit_pct = numbers::checked(pricing.margin_unit_pct, QStringLiteral("The single-vial target margin"));
    const double half_pct = numbers::checked(pricing.margin_half_pct, QStringLiteral("The half-kit target margin"));
    const double full_pct = numbers::checked(pricing.margin_full_pct, QStringLiteral("The full-kit target margin"));
    const double ship = numbers::checked(pricing.ship_cost_per_order, QStringLiteral("The fallback shipping per order"));
    const double vials = numbers::checked(pricing.vials_per_order, QStringLiteral("The fallback vials per order"));
    const double addin = numbers::checked(pricing.addin_cost_per_vial, QStringLiteral("The add-in cost per vial"));
    db::UnitOfWork unit(conn);
    // The single-vial margin has the key without a suffix. A typed 33.333 is stored as 0.3333 and
    // shows as 33.33 at the next read.
    put(conn, "target_margin", fraction(unit_pct));
    put(conn, "target_margin_half", fraction(half_pct));
    put(conn, "target_margin_full", fraction(full_pct));
    put(conn, "ship_cost_per_order", ship);
    put(conn, "assumed_vials_per_order", vials);
    put(conn, "addin_cost_per_vial", addin);
    unit.commit();
}

// The first loop covers all four tiers before anything is written, so a bad Platinum figure cannot
// leave a new Bronze one behind.
void save_wholesale(db::Connection& conn, const WholesaleScale& scale) {
    for (std::size_t i = 0; i < SCALE.size(); ++i) {
        // Called only for its refusal; the discount itself is read again from the scale when it is
        // written.
        numbers::checked(scale.discount_pct[i], QStringLiteral("The %1 discount").arg(QLatin1String(SCALE[i].name)));
        if (scale.threshold[i] < 0)
            throw std::invalid_argument(
                QStringLiteral("The %1 threshold cannot be negative.").arg(QLatin1String(SCALE[i].name)).toStdString());
    }
    db::UnitOfWork unit(conn);
    put(conn, "wholesale_enabled", scale.enabled);
    for (std::size_t i = 0; i < SCALE.size(); ++i) {
        put(conn, SCALE[i].pct_key, fraction(scale.discount_pct[i]));
        // Calls set_setting directly because put has no overload for whole numbers: a long long
        // would be ambiguous between double and bool.
        settings::set_setting(conn, QString::fromLatin1(SCALE[i].band_key), scale.threshold[i]);
    }
    unit.commit();
}

// Products absent from the map keep their rate, and an id that no longer exists matches no row and
// changes nothing. One refused rate stops the whole batch, since the checks finish before the
// first update.
void save_planning_rates(db::Connection& conn, const std::map<std::int64_t, double>& rates) {
    for (const auto& [id, rate] : rates) numbers::checked(rate, QStringLiteral("A planning rate"));
    db::UnitOfWork unit(conn);
    for (const auto& [id, rate] : rates)
        conn.exec("UPDATE product SET typical_vials_per_month = ? WHERE id = ?", {rate, id});
    unit.commit();
}

}  // namespace cw::preferences
