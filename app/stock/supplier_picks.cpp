/*
 * Names one offering per product in a single pass. Offerings of active suppliers are read in
 * product order, priced through one Sourcing loaded beforehand and grouped into candidates by
 * product, and choose then takes one from each group. Row order settles ties, so it has to survive
 * the grouping.
 */
#include "app/stock/supplier_picks.h"

#include "app/stock/suppliers.h"

#include <vector>

namespace cw::suppliers {

namespace {

struct Candidate {
    SupplierPick pick;
    std::optional<double> landed;  // non-zero only
};

// The list must not be empty, since the last fallback is its front; recommend_suppliers creates a
// list only by pushing a candidate into it.
SupplierPick choose(const std::vector<Candidate>& list) {
    for (const Candidate& c : list)
        if (c.pick.preferred) return c.pick;
    std::optional<double> best;
    for (const Candidate& c : list)
        if (c.landed && (!best || *c.landed < *best)) best = c.landed;
    // Exact comparison of doubles works here because best was copied from one of these candidates.
    // With costs none, 12, 9, 9 the third candidate wins, the earlier of the two nines.
    if (best)
        for (const Candidate& c : list)
            if (c.landed && *c.landed == *best) return c.pick;
    return list.front().pick;
}

}  // namespace

std::map<std::int64_t, SupplierPick> recommend_suppliers(db::Connection& conn) {
    const Sourcing sourcing = Sourcing::load(conn);
    // Within a product, the order of offerings_for_product.
    const auto rows = conn.query(
        "SELECT sp.*, s.name AS supplier_name FROM supplier_product sp "
        "LEFT JOIN supplier s ON s.id = sp.supplier_id WHERE sp.active = 1 AND s.active = 1 "
        "AND sp.product_id IS NOT NULL ORDER BY sp.product_id, sp.cost_per_vial, sp.id");
    std::map<std::int64_t, std::vector<Candidate>> by_product;
    for (const db::Row& row : rows) {
        const std::optional<double> landed = sourcing._landed_per_vial(Offering::from_row(row));
        const auto preferred = row.value_or_null("preferred").as_real();
        by_product[row.integer("product_id")].push_back(
            {.pick = {.offering_id = row.integer("id"),
                      .supplier_id = row.opt_integer("supplier_id"),
                      .supplier_name = row.text_or_empty("supplier_name"),
                      .preferred = preferred && *preferred != 0.0},
             .landed = landed && *landed != 0.0 ? landed : std::nullopt});
    }
    std::map<std::int64_t, SupplierPick> out;
    for (const auto& [product, list] : by_product) out.emplace(product, choose(list));
    return out;
}

}  // namespace cw::suppliers
