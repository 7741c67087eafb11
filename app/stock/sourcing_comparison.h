// Sourcing side by side: the Products page's overview of who offers what, and the comparison
// of one product's offerings for the buying decision. Every function reads only.
#pragma once

#include "app/core/db.h"
#include "app/stock/orders.h"
#include "app/stock/suppliers.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace cw::suppliers {

// A priced active offering of an active supplier, as the Products page names it.
struct ProductOffer {
    std::int64_t supplier_id = 0;
    QString supplier{};  // the supplier's name
    QString channel{};   // empty for NULL
    double cost_per_vial = 0;
};

// A lead of an offering: the supplier's observed leads on its channel, else its stated
// default (min = max = the default, truncated).
struct OfferLead {
    double avg = 0;
    long long min = 0;
    long long max = 0;
    bool observed = false;
};

// One product with its cheapest and its quickest offering.
struct ProductSourcing {
    db::Row product;  // the whole product row
    // The lowest cost per vial; between equals the first by supplier name, then ids.
    std::optional<ProductOffer> cheapest{};
    std::size_t other_suppliers = 0;  // suppliers offering it besides the cheapest's
    // The lowest lead average among the offerings with a lead; ties as for the cheapest.
    std::optional<ProductOffer> fastest{};
    std::optional<OfferLead> fastest_lead{};
};

struct ProductsOverview {
    std::vector<ProductSourcing> products{};  // every product, by tier, then code
    Sourcing sourcing{};  // loaded without the business's learned lead
};

// What the Products page shows, each table read once and nothing read per product; kept on
// the connection and read again only after a write to a table it reads (db::keep_derived).
ProductsOverview products_overview(db::Connection& conn);

// ---------------------------------------------------------------- comparison

// The leading number of a purity text: digits and at most one point after the first digit,
// anything before them skipped ("≥ 99%" 99, "99.2% HPLC" 99.2); none when there is none.
std::optional<double> _purity_num(const QString& purity);

// One active offering laid beside the others for the buying decision.
struct OfferingComparison {
    db::Row row;  // the supplier_product columns with supplier_name and supplier_handle
    std::optional<QString> coa_purity{};  // of the newest active lab result from this supplier
    std::optional<QString> coa_batch{};
    bool has_coa = false;
    std::optional<QString> purity{};  // the offering's own claim, else the lab result's
    std::optional<double> purity_num{};
    std::optional<double> landed_per_vial{};  // at the minimum order, shipping included
    std::optional<orders::LeadRange> lead_range{};  // the supplier's observed leads on the channel
    std::optional<double> lead_avg{};
    // Every offering equal to the best figure is flagged: the lowest non-zero landed cost,
    // the highest non-zero purity, the lowest lead average.
    bool best_price = false;
    bool best_purity = false;
    bool fastest = false;

    bool preferred() const;
};

// Every active offering of an active supplier of the product, in offerings_for_product order,
// annotated. Read-only.
std::vector<OfferingComparison> compare_offerings(db::Connection& conn, std::int64_t product_id);

// The first preferred comparison, else the first cheapest landed, else the first; none without
// an active offering. Read-only.
std::optional<OfferingComparison> recommend_supplier(db::Connection& conn, std::int64_t product_id);

// Dollars per kit of the supplier's offering of the product (chosen as _offering does): its
// kit price, else its vial price × kit size; none when unpriced or not carried.
std::optional<double> offering_kit_price(db::Connection& conn, const std::optional<std::int64_t>& supplier_id,
                                         const std::optional<std::int64_t>& product_id,
                                         const std::optional<QString>& channel = std::nullopt);

}  // namespace cw::suppliers
