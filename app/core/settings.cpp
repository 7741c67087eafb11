/*
 * Keeps the application's settings as text in the `setting` table and turns that text into typed
 * values on the way out. Reads go through `stored`, then one of the two strict parsers, and each
 * getter decides what unparseable text becomes. Writes turn their value into text and meet in
 * `upsert`, which touches only the value, so a label already in the row stays. Seeding fills in
 * missing rows from the default table and leaves existing ones alone, so it can be repeated on a
 * database already in use.
 */
#include "app/core/settings.h"

#include <charconv>
#include <cmath>

namespace cw::settings {

// Each entry is key, value as text, then label. A changed default or label here reaches only
// databases that lack the key, because seeding skips rows that exist. Write numbers in the form
// their reader parses: `get_int` takes "14" but not "14.0".
const std::vector<SeededSetting> DEFAULT_SETTINGS = {
    {"reorder_lead_days", "14", "Default reorder lead days"},
    {"post_constitution_shelf_days", "60", "Shelf life after constitution (days)"},
    {"default_product_code", "TR60", "Default product code"},
    {"partner_commission_low", "0.15", "Partner commission low %"},
    {"partner_commission_high", "0.20", "Partner commission high %"},
    {"default_kit_vial_count", "10", "Vials per kit"},
    {"prospect_probability_default", "0.35", "Default prospect conversion likelihood"},
    {"forecast_horizon_days", "90", "Forecast horizon (days)"},
    {"reorder_buffer_days", "14", "Alert this many days before runout"},
    {"ship_cost_per_order", "90", "Shipping cost per supplier order (USD)"},
    {"assumed_vials_per_order", "20", "Vials per typical order (to allocate shipping)"},
    {"addin_cost_per_vial", "2.00", "Add-ins per vial: BAC water, syringes, labels (USD)"},
    {"shipto_name", "", "Ship-to recipient full name"},
    {"shipto_street", "", "Ship-to street address"},
    {"shipto_city", "", "Ship-to city"},
    {"shipto_state", "", "Ship-to state"},
    {"shipto_zip", "", "Ship-to ZIP code"},
    {"shipto_phone", "", "Ship-to phone number"},
    {"shipto_email", "", "Ship-to email address"},
    {"shipto_country", "USA", "Ship-to country"},
    {"bac_ml_per_recon", "3.0", "Bac water (mL) used per peptide vial"},
    {"bac_vial_ml", "10.0", "mL per bac water vial (BA10)"},
    {"wholesale_enabled", "0", "Wholesale referral pricing active (0/1)"},
    {"wholesale_pct_bronze", "0.15", "Bronze wholesale discount off retail"},
    {"wholesale_pct_silver", "0.25", "Silver wholesale discount off retail"},
    {"wholesale_pct_gold", "0.35", "Gold wholesale discount off retail"},
    {"wholesale_pct_platinum", "0.45", "Platinum wholesale discount off retail"},
    {"wholesale_band_bronze", "1", "Bronze: min vials/mo"},
    {"wholesale_band_silver", "10", "Silver: min vials/mo"},
    {"wholesale_band_gold", "25", "Gold: min vials/mo"},
    {"wholesale_band_platinum", "50", "Platinum: min vials/mo"},
    {"explorer_enabled", "0", "Show the 'verify payment on a block explorer' link (0/1)"},
    {"explorer_base_url", "https://mempool.space/tx/", "Block-explorer base URL (txid appended)"},
    {"btc_price_autofill", "0", "Auto-fill USD from a public BTC price API (0/1)"},
    {"btc_cost_method", "fifo", "BTC cost-basis method: fifo | lifo | hifo"},
    {"shelf_life_days", "60", "Reconstituted vial usable life in days"},
    {"vial_buffer_days", "7", "Gap before opening the next vial (days)"},
    {"vial_buffer_maintenance_days", "12", "Gap for maintenance clients (days)"},
    {"documents_dir", "", "Base folder for invoice/receipt file links"},
    {"starting_cash", "0", "Opening cash balance (before the books) for the runway"},
    {"dosing_safe", "0", "Dosing-safe mode: forecast from delivery history and planning rates (0/1)"},
    {"promo_feed_url", "", "Supplier promo feed URL (optional; read-only, offline-safe)"},
    {"promo_feed_cache", "", "Last-good supplier promo entries (JSON; local cache)"},
    {"biz_name", "", "Your business name (shown on generated documents)"},
    {"biz_email", "", "Business email shown on documents"},
    {"biz_phone", "", "Business phone shown on documents"},
    {"biz_address", "", "Business address shown on documents"},
    {"biz_payment", "", "Payment instructions / pay-to shown on documents"},
    {"doc_default_terms", "Thanks for your business.", "Default notes/terms on documents"},
    {"doc_tax_rate", "0", "Default tax rate % applied to new documents"},
    {"doc_number_prefix", "INV-", "Prefix for generated document numbers"},
    {"invoice_next_no", "1", "Next invoice number counter"},
    {"quote_next_no", "1", "Next quote number counter"},
    {"doc_footer_credit", "0", "Show a small 'made with Copperwynde' line on documents (0/1)"},
    {"label_purity", "\u2265 99%", "Default purity shown on vial labels"},
    {"label_disc1", "For research use only", "Vial-label disclaimer line 1"},
    {"label_disc2", "Not for human consumption", "Vial-label disclaimer line 2"},
    {"label_default_size", "40x20", "Default vial-label size (40x20 / 40x30 / 50x30)"},
    {"label_default_style", "classic",
     "Default vial-label design (classic / banner / apothecary / modern / seal)"},
    {"label_dpi", "300", "Label printer resolution \u2014 300 for the Niimbot M2, 203 for D11/B21/etc."},
};

namespace {

// A missing row and a NULL value both come back as nothing, so callers treat them alike. An empty
// string is a stored value and is returned as such.
std::optional<QString> stored(db::Connection& conn, const QString& key) {
    auto v = conn.scalar("SELECT value FROM setting WHERE key = ?", {key});
    if (!v || v->is_null()) return std::nullopt;
    return v->as_text();
}

// The whole trimmed text must be a number: "0.15" parses, while "14 days" stops at the space and
// gives nothing. Out-of-range input gives nothing too. "inf" and "nan" do parse, so a caller that
// needs a finite number must check for it.
std::optional<double> to_real(const QString& text) {
    QByteArray s = text.trimmed().toUtf8();
    if (s.isEmpty()) return std::nullopt;
    double out = 0;
    auto [ptr, ec] = std::from_chars(s.constData(), s.constData() + s.size(), out);
    if (ec != std::errc() || ptr != s.constData() + s.size()) {
        // from_chars rejects a leading '+', which a stored number may carry.
        if (s.startsWith('+') && s.size() > 1 && s[1] != '-' && s[1] != '+') return to_real(QString::fromUtf8(s.mid(1)));
        return std::nullopt;
    }
    return out;
}

// Accepts whole numbers only. "14.0" stops at the point and gives nothing, as does a value too
// large for `long long`.
std::optional<long long> to_integer(const QString& text) {
    QByteArray s = text.trimmed().toUtf8();
    if (s.startsWith('+')) s = s.mid(1);
    if (s.isEmpty()) return std::nullopt;
    long long out = 0;
    auto [ptr, ec] = std::from_chars(s.constData(), s.constData() + s.size(), out);
    if (ec != std::errc() || ptr != s.constData() + s.size()) return std::nullopt;
    return out;
}

void upsert(db::Connection& conn, const QString& key, const QString& text) {
    db::UnitOfWork unit(conn);
    conn.exec("INSERT INTO setting(key, value) VALUES(?, ?) "
              "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
              {key, text});
    unit.commit();
}

}  // namespace

// The type of the result tells the caller what happened: the fallback exactly as passed if nothing
// is stored, a number if the cast worked, and the stored text if it did not. `dose_free` depends
// on that last case, so a failed cast must not turn into the fallback.
QVariant get_setting(db::Connection& conn, const QString& key, const QVariant& fallback, Cast cast) {
    auto text = stored(conn, key);
    if (!text) return fallback;
    switch (cast) {
    case Cast::Text:
        return *text;
    case Cast::Real:
        if (auto v = to_real(*text)) return *v;
        return *text;
    case Cast::Integer:
        if (auto v = to_integer(*text)) return *v;
        return *text;
    }
    return *text;
}

double get_real(db::Connection& conn, const QString& key, double fallback) {
    auto text = stored(conn, key);
    if (!text) return fallback;
    const auto value = to_real(*text);
    // Infinity and NaN get through the parser, so they are stopped here before they can spread
    // through a caller's arithmetic.
    return value && std::isfinite(*value) ? *value : fallback;
}

long long get_int(db::Connection& conn, const QString& key, long long fallback) {
    auto text = stored(conn, key);
    if (!text) return fallback;
    return to_integer(*text).value_or(fallback);
}

// The fallback covers only a missing or NULL value. A setting seeded as "", such as `biz_name`,
// returns "" and not the fallback.
QString get_text(db::Connection& conn, const QString& key, const QString& fallback) {
    return stored(conn, key).value_or(fallback);
}

// Any non-zero whole number is on. Text that is not a whole number, such as "yes" or "1.0", gives
// the fallback.
bool get_flag(db::Connection& conn, const QString& key, bool fallback) {
    return get_int(conn, key, fallback ? 1 : 0) != 0;
}

// Writes the shortest text that reads back as the same double, marked as a real: 14 becomes "14.0"
// and 0.15 stays "0.15". 100000 comes out as "1e+05" and must get no suffix, since `to_real` would
// reject "1e+05.0".
QString real_text(double value) {
    if (!std::isfinite(value)) return QString::number(value);
    char buf[64];
    auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, value);
    std::string s(buf, ec == std::errc() ? ptr : buf);
    if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
    return QString::fromStdString(s);
}

void set_setting(db::Connection& conn, const QString& key, const QString& value) { upsert(conn, key, value); }
// Without this overload a string literal would convert to `bool` in preference to `QString`, and
// be stored as "1".
void set_setting(db::Connection& conn, const QString& key, const char* value) {
    upsert(conn, key, QString::fromUtf8(value));
}
void set_setting(db::Connection& conn, const QString& key, long long value) {
    upsert(conn, key, QString::number(value));
}
// A plain `int` would otherwise be ambiguous between the `long long`, `double` and `bool`
// overloads.
void set_setting(db::Connection& conn, const QString& key, int value) { upsert(conn, key, QString::number(value)); }
// The text always marks a real, so `get_int` will not read it back; store whole-number settings
// through an integer overload.
void set_setting(db::Connection& conn, const QString& key, double value) { upsert(conn, key, real_text(value)); }
void set_setting(db::Connection& conn, const QString& key, bool value) { upsert(conn, key, value ? "1" : "0"); }

// One unit of work covers the whole table of defaults. OR IGNORE is what protects the operator's
// own values when a key is already present.
void seed_settings(db::Connection& conn) {
    db::UnitOfWork unit(conn);
    for (const auto& s : DEFAULT_SETTINGS)
        conn.exec("INSERT OR IGNORE INTO setting(key, value, label) VALUES(?, ?, ?)",
                  {QString::fromUtf8(s.key), QString::fromUtf8(s.value), QString::fromUtf8(s.label)});
    unit.commit();
}

void ensure_settings(db::Connection& conn) { seed_settings(conn); }

// Leans towards on: only a missing, NULL, blank or zero value is off. Unlike `get_flag`, it reads
// "0.0" as zero and does not send odd text to a fallback.
bool dose_free(db::Connection& conn) {
    const QString key = QStringLiteral("dosing_safe");
    const QVariant flag = get_setting(conn, key, 0, Cast::Integer);
    // A failed whole-number cast hands back the stored text.
    if (flag.typeId() != QMetaType::QString) return flag.toLongLong() != 0;
    if (flag.toString().trimmed().isEmpty()) return false;
    // "0.0" is what a real zero is stored as; it means off as much as "0" does.
    const QVariant number = get_setting(conn, key, 0, Cast::Real);
    if (number.typeId() != QMetaType::QString) return number.toDouble() != 0.0;
    // Text that is neither blank nor a number, such as "yes", counts as on.
    return true;
}

}  // namespace cw::settings
