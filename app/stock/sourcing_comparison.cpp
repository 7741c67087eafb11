/*
 * Compares suppliers' offerings, across the whole catalogue and for one product. The overview
 * gathers active, priced offers by product in one query, then walks the products once to pick each
 * one's cheapest and fastest offer, and keeps the result per connection. The comparison builds one
 * entry per offering with its certificate, purity, landed cost and lead time, and only then marks
 * the best figures, since that needs the full list. The supplier recommendation rests on those
 * marks.
 */
#include "app/stock/sourcing_comparison.h"

#include "app/stock/coa.h"
#include "app/stock/offerings.h"
#include "app/stock/product_records.h"
#include "app/stock/suppliers_detail.h"

#include <map>
#include <set>
#include <utility>

namespace cw::suppliers {

using detail::flag;

namespace {

const char KEPT_OVERVIEW = 0;  // its address names the connection's slot for the overview

// Loads offers, default leads and lead statistics up front, so the loop over products works from
// memory instead of querying for each product.
ProductsOverview read_products_overview(db::Connection& conn) {
    std::map<std::int64_t, std::vector<ProductOffer>> offers;
    // The sort order settles ties later: offers are compared with a strict less-than, so among
    // equal figures the first supplier by name, then id, wins. Requiring a cost above zero keeps
    // an unpriced offer from showing as the cheapest.
    for (const db::Row& o : conn.query(
             "SELECT sp.product_id, sp.supplier_id, s.name AS supplier_name, sp.channel, sp.cost_per_vial "
             "FROM supplier_product sp JOIN supplier s ON s.id = sp.supplier_id "
             "WHERE sp.active = 1 AND s.active = 1 AND sp.cost_per_vial > 0 "
             "ORDER BY s.name, s.id, sp.id")) {
        const auto product = o.opt_integer("product_id");
        if (!product) continue;
        offers[*product].push_back({.supplier_id = o.integer("supplier_id"),
                                    .supplier = o.text_or_empty("supplier_name"),
                                    .channel = o.text_or_empty("channel"),
                                    .cost_per_vial = o.real("cost_per_vial")});
    }
    std::map<std::int64_t, double> default_leads;
    // A NULL or zero default is left out, so such a supplier counts as having no known lead rather
    // than as delivering in zero days.
    for (const db::Row& s : conn.query("SELECT id, default_lead_days FROM supplier"))
        if (const auto days = s.opt_real("default_lead_days"); days && *days != 0.0)
            default_leads.emplace(s.integer("id"), *days);
    ProductsOverview out{.products = {}, .sourcing = Sourcing::load(conn, LearnedLead::passed(std::nullopt))};
    const orders::SupplierLeadStats& stats = out.sourcing.lead_stats();

    // Observed figures for the offer's own supplier and channel come first, and the supplier's
    // default stands in when there are none. A default of 7.5 days gives an average of 7.5 but a
    // minimum and maximum of 7, as the cast drops the fraction.
    const auto lead_of = [&](const ProductOffer& o) -> std::optional<OfferLead> {
        if (const auto s = stats.find(o.supplier_id); s != stats.end()) {
            if (const auto c = s->second.channels.find(o.channel); c != s->second.channels.end())
                return OfferLead{.avg = c->second.avg, .min = c->second.min, .max = c->second.max, .observed = true};
        }
        if (const auto d = default_leads.find(o.supplier_id); d != default_leads.end())
            return OfferLead{.avg = d->second,
                             .min = static_cast<long long>(d->second),
                             .max = static_cast<long long>(d->second),
                             .observed = false};
        return std::nullopt;
    };

    for (db::Row& p : products::all_products(conn)) {
        ProductSourcing row{.product = std::move(p)};
        const auto found = offers.find(row.product.integer("id"));
        if (found != offers.end()) {
            std::set<std::int64_t> suppliers_seen;
            for (const ProductOffer& o : found->second) {
                suppliers_seen.insert(o.supplier_id);
                // With costs of 4.00, 3.50 and 3.50 in list order, the second offer is kept,
                // because the third is not strictly lower.
                if (!row.cheapest || o.cost_per_vial < row.cheapest->cost_per_vial) row.cheapest = o;
                // An offer without any lead cannot become the fastest, though it still competes on
                // price. The offer and its lead are set together so that they always describe the
                // same supplier.
                if (const auto lead = lead_of(o); lead && (!row.fastest_lead || lead->avg < row.fastest_lead->avg)) {
                    row.fastest = o;
                    row.fastest_lead = lead;
                }
            }
            // Counts distinct suppliers beyond one, not offers: three offers from two suppliers
            // give 1. A product found in the map has at least one offer, so the unsigned
            // subtraction cannot wrap.
            row.other_suppliers = suppliers_seen.size() - 1;
        }
        out.products.push_back(std::move(row));
    }
    return out;
}

}  // namespace

ProductsOverview products_overview(db::Connection& conn) {
    // The table list includes the three that the reader queries directly: product, supplier and
    // supplier_product. Keep it in step with what the reader depends on.
    return db::keep_derived(conn, &KEPT_OVERVIEW,
                            {"product", "supplier", "supplier_product", "supplier_price_tier", "purchase_order", "setting"},
                            std::monostate{}, [&] { return read_products_overview(conn); });
}

// ---------------------------------------------------------------- comparison

std::optional<double> _purity_num(const QString& purity) {
    // Collects the first run of ASCII digits with at most one decimal point, skipping whatever
    // precedes it. "HPLC 99.1%" gives 99.1, and "98.2.1" stops at the second point and gives 98.2.
    // Text without a digit gives none.
    QString digits;
    bool point = false;
    for (const QChar ch : purity) {
        const bool digit = ch >= QLatin1Char('0') && ch <= QLatin1Char('9');
        if (digit) {
            digits += ch;
        } else if (ch == QLatin1Char('.') && !point && !digits.isEmpty()) {
            digits += ch;
            point = true;
        } else if (!digits.isEmpty()) {
            break;
        }
    }
    if (digits.isEmpty()) return std::nullopt;
    bool ok = false;
    const double v = digits.toDouble(&ok);
    if (!ok) return std::nullopt;
    return v;
}

namespace {

// Flags every comparison whose figure equals the best one; `better` orders two figures.
template <typename Get, typename Better>
void flag_best(std::vector<OfferingComparison>& list, Get get, Better better, bool OfferingComparison::*mark) {
    // The first pass finds the best figure and the second marks its holders, so tied offerings are
    // all marked. Exact equality works here because the best figure is a copy of one of those
    // compared.
    std::optional<double> best;
    for (const OfferingComparison& c : list)
        if (const auto v = get(c); v && (!best || better(*v, *best))) best = v;
    // When no offering has a figure, none is marked.
    if (!best) return;
    for (OfferingComparison& c : list)
        if (const auto v = get(c); v && *v == *best) c.*mark = true;
}

}  // namespace

std::vector<OfferingComparison> compare_offerings(db::Connection& conn, std::int64_t product_id) {
    std::vector<OfferingComparison> out;
    for (db::Row& row : offerings_for_product(conn, product_id, true)) {
        // Copied rather than moved, because the steps below still read from row.
        OfferingComparison c{.row = row};
        const auto supplier = row.value_or_null("supplier_id").as_integer();
        if (supplier) {
            if (const auto coa = coa::latest_coa(conn, product_id, *supplier)) {
                c.has_coa = true;
                c.coa_purity = coa->purity;
                c.coa_batch = coa->batch_lot;
            }
        }
        // The offering's own purity text takes precedence, and the certificate's fills in only
        // when that text is NULL or empty.
        const auto own = row.value_or_null("purity").as_text();
        c.purity = own && !own->isEmpty() ? own : c.coa_purity;
        if (c.purity) c.purity_num = _purity_num(*c.purity);
        c.landed_per_vial = _landed_per_vial(conn, Offering::from_row(row));
        if (supplier) {
            const auto channel = row.value_or_null("channel").as_text();
            c.lead_range = orders::supplier_lead_range(conn, *supplier, channel);
            if (c.lead_range) c.lead_avg = c.lead_range->avg;
        }
        out.push_back(std::move(c));
    }
    const auto less = [](double a, double b) { return a < b; };
    const auto more = [](double a, double b) { return a > b; };
    // Zero is treated as an unknown figure; otherwise a landed cost of 0 would win best price. Of
    // 0, 4.20 and 3.90, the mark goes to 3.90.
    const auto nonzero_of = [](const std::optional<double>& v) { return v && *v != 0.0 ? v : std::nullopt; };
    flag_best(out, [&](const OfferingComparison& c) { return nonzero_of(c.landed_per_vial); }, less,
              &OfferingComparison::best_price);
    flag_best(out, [&](const OfferingComparison& c) { return nonzero_of(c.purity_num); }, more,
              &OfferingComparison::best_purity);
    // Lead averages skip the zero filter, so an average of 0 days does compete and wins.
    flag_best(out, [](const OfferingComparison& c) { return c.lead_avg; }, less, &OfferingComparison::fastest);
    return out;
}

bool OfferingComparison::preferred() const { return flag(row.value_or_null("preferred")); }

// The first preferred offering wins even if another is cheaper, then the first with the best
// landed cost. When no landed cost is known, the head of the list is returned, so none means that
// the product has no offerings listed.
std::optional<OfferingComparison> recommend_supplier(db::Connection& conn, std::int64_t product_id) {
    const std::vector<OfferingComparison> list = compare_offerings(conn, product_id);
    for (const OfferingComparison& c : list)
        if (c.preferred()) return c;
    for (const OfferingComparison& c : list)
        if (c.best_price) return c;
    if (list.empty()) return std::nullopt;
    return list.front();
}

std::optional<double> offering_kit_price(db::Connection& conn, const std::optional<std::int64_t>& supplier_id,
                                         const std::optional<std::int64_t>& product_id,
                                         const std::optional<QString>& channel) {
    if (!supplier_id || !product_id) return std::nullopt;
    const auto offering = _offering(conn, *supplier_id, *product_id, channel);
    if (!offering) return std::nullopt;
    // A zero price means not set. The stored kit price is used first; failing that, a vial cost of
    // 4.50 with 10 vials per kit gives 45.
    if (offering->cost_full_kit != 0.0) return offering->cost_full_kit;
    if (offering->cost_per_vial != 0.0) return offering->cost_per_vial * offering->vials_per_kit();
    return std::nullopt;
}

}  // namespace cw::suppliers
