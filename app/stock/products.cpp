#include "app/stock/products.h"

#include "app/core/rounding.h"

#include <QStringList>

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>
#include <tuple>

namespace cw::products {

const std::array<QString, 10> PRODUCT_REFS = {
    QStringLiteral("person"),           QStringLiteral("inventory_event"), QStringLiteral("order_line"),
    QStringLiteral("stack_item"),       QStringLiteral("group_buy"),       QStringLiteral("local_promo"),
    QStringLiteral("client_backfill"),  QStringLiteral("demand_plan"),     QStringLiteral("supplier_product"),
    QStringLiteral("coa"),
};

namespace {

// Tables outside PRODUCT_REFS that also name products: fulfilment-recipe lines (on either
// side, with declared references, so a dropped product they kept would block the delete)
// and the label print log (no declared reference, so its rows would silently go stale).
const QString KIT_COMPONENT = QStringLiteral("kit_component");
const QString LABEL_PRINT = QStringLiteral("label_print");
const QString OFFERINGS = QStringLiteral("supplier_product");

// Lower case, and nothing but a-z and 0-9, so "BPC-157" and "bpc 157" agree.
QString normalised_name(const QString& name) {
    QString out;
    for (QChar c : name.toLower())
        if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')) out.append(c);
    return out;
}

// The strength as value and lower-case unit; the empty unit means no strength.
struct StrengthKey {
    double value = 0;
    QString unit{};
    bool operator<(const StrengthKey& o) const { return std::tie(value, unit) < std::tie(o.value, o.unit); }
};

StrengthKey strength_key(const db::Row& row) {
    const auto value = row.opt_real("strength_value");
    const QString unit = row.text_or_empty("strength_unit");
    if (value && !unit.isEmpty()) return {round_half_even(*value, 4), unit.toLower()};
    const double mg = row.opt_real("strength_mg").value_or(0);
    if (mg > 0) return {round_half_even(mg, 4), QStringLiteral("mg")};
    return {};
}

QString strength_text(const StrengthKey& key) {
    if (key.unit.isEmpty()) return QStringLiteral("unknown");
    return QString::asprintf("%g", key.value) + key.unit;  // C formatting, whatever the locale
}

// "?2,?3,…" for `n` ids bound after the kept id (?1), so one list serves a statement twice.
QString id_list(std::size_t n) {
    QStringList marks;
    for (std::size_t i = 0; i < n; ++i) marks << QStringLiteral("?%1").arg(i + 2);
    return marks.join(',');
}

}  // namespace

std::vector<DuplicateGroup> duplicate_groups(db::Connection& conn) {
    using Identity = std::pair<QString, StrengthKey>;
    struct Found {
        StrengthKey key{};
        std::vector<DuplicateProduct> products{};
    };
    std::map<Identity, Found> by_identity;
    for (const db::Row& row : conn.query("SELECT id, code, name, strength_mg, strength_value, strength_unit "
                                         "FROM product ORDER BY id")) {
        const StrengthKey key = strength_key(row);
        Found& found = by_identity[{normalised_name(row.text_or_empty("name")), key}];
        found.key = key;
        found.products.push_back({.id = row.integer("id"),
                                  .code = row.text_or_empty("code"),
                                  .name = row.text_or_empty("name"),
                                  .strength_mg = row.opt_real("strength_mg").value_or(0)});
    }

    // One grouped count per table rather than one per product and table.
    std::map<std::int64_t, std::array<std::int64_t, PRODUCT_REFS.size()>> counts;
    for (std::size_t t = 0; t < PRODUCT_REFS.size(); ++t) {
        db::Statement st(conn, QStringLiteral("SELECT product_id, COUNT(*) FROM %1 WHERE product_id IS NOT NULL "
                                              "GROUP BY product_id")
                                   .arg(PRODUCT_REFS[t]));
        while (st.step()) counts[st.integer(0)][t] = st.integer(1);
    }

    std::vector<DuplicateGroup> groups;
    for (auto& [identity, found] : by_identity) {
        if (found.products.size() < 2) continue;
        for (DuplicateProduct& p : found.products) {
            const auto it = counts.find(p.id);
            for (std::size_t t = 0; t < PRODUCT_REFS.size(); ++t) {
                const std::int64_t n = it == counts.end() ? 0 : it->second[t];
                p.usage.emplace_back(PRODUCT_REFS[t], n);
                p.total_refs += n;
            }
        }
        DuplicateGroup g{.name = found.products.front().name,
                         .strength_mg = found.products.front().strength_mg,
                         .strength = strength_text(found.key),
                         .confident = !found.key.unit.isEmpty(),
                         .products = std::move(found.products)};
        std::stable_sort(g.products.begin(), g.products.end(), [](const DuplicateProduct& a, const DuplicateProduct& b) {
            return std::tie(b.total_refs, a.id) < std::tie(a.total_refs, b.id);
        });
        groups.push_back(std::move(g));
    }
    std::sort(groups.begin(), groups.end(), [](const DuplicateGroup& a, const DuplicateGroup& b) {
        if (a.confident != b.confident) return a.confident;
        if (a.name != b.name) return a.name < b.name;
        return a.strength < b.strength;
    });
    return groups;
}

MergeResult merge_products(db::Connection& conn, std::int64_t keep_id, const std::vector<std::int64_t>& drop_ids) {
    std::vector<std::int64_t> drops;
    for (std::int64_t id : drop_ids)
        if (id != keep_id && std::find(drops.begin(), drops.end(), id) == drops.end()) drops.push_back(id);
    MergeResult result;
    if (drops.empty()) return result;
    // Without this check the rows without a declared reference would be pointed at nothing
    // and the dropped products deleted.
    if (!conn.scalar("SELECT 1 FROM product WHERE id = ?", {keep_id}))
        throw std::invalid_argument(
            QStringLiteral("Product #%1 does not exist, so nothing was merged into it.").arg(keep_id).toStdString());

    db::UnitOfWork unit(conn);
    // A NULL channel is the empty channel, so it collides with an empty one.
    std::set<std::pair<std::int64_t, QString>> kept_pairs;
    for (const db::Row& row :
         conn.query("SELECT supplier_id, COALESCE(channel, '') AS channel FROM supplier_product WHERE product_id = ?",
                    {keep_id}))
        kept_pairs.emplace(row.integer("supplier_id"), row.text("channel"));

    // In the caller's order of products, then offering id: the first met on a pair moves.
    for (std::int64_t drop : drops) {
        for (const db::Row& row : conn.query("SELECT id, supplier_id, COALESCE(channel, '') AS channel "
                                             "FROM supplier_product WHERE product_id = ? ORDER BY id",
                                             {drop})) {
            const std::int64_t offering = row.integer("id");
            if (kept_pairs.emplace(row.integer("supplier_id"), row.text("channel")).second) {
                conn.exec("UPDATE supplier_product SET product_id = ? WHERE id = ?", {keep_id, offering});
                ++result.offerings_repointed;
            } else {
                conn.exec("DELETE FROM supplier_price_tier WHERE offering_id = ?", {offering});
                conn.exec("DELETE FROM supplier_price_change WHERE offering_id = ?", {offering});
                conn.exec("DELETE FROM supplier_product WHERE id = ?", {offering});
                ++result.offerings_dropped;
            }
        }
    }

    db::Params params{keep_id};
    params.insert(params.end(), drops.begin(), drops.end());
    const QString ids = id_list(drops.size());
    for (const QString& table : PRODUCT_REFS) {
        if (table == OFFERINGS) continue;
        conn.exec(QStringLiteral("UPDATE %1 SET product_id = ?1 WHERE product_id IN (%2)").arg(table, ids), params);
        result.rows += conn.changes();
    }
    // One statement for both sides, so a line naming dropped products twice counts once.
    conn.exec(QStringLiteral("UPDATE %1 SET product_id = CASE WHEN product_id IN (%2) THEN ?1 ELSE product_id END, "
                             "for_product_id = CASE WHEN for_product_id IN (%2) THEN ?1 ELSE for_product_id END "
                             "WHERE product_id IN (%2) OR for_product_id IN (%2)")
                  .arg(KIT_COMPONENT, ids),
              params);
    result.rows += conn.changes();
    conn.exec(QStringLiteral("UPDATE %1 SET product_id = ?1 WHERE product_id IN (%2)").arg(LABEL_PRINT, ids), params);
    result.rows += conn.changes();

    conn.exec(QStringLiteral("DELETE FROM product WHERE id IN (%1)").arg(ids), params);
    result.merged = conn.changes();
    unit.commit();
    return result;
}

}  // namespace cw::products
