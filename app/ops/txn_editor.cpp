/*
 * Gathers what the transaction editor shows and writes back what it saves. Loading combines the
 * people, the purchase orders, the edited row and the documents folder in one result. Saving first
 * checks the fields, then builds one normalised row that both adding and rewriting use, so the two
 * paths store the same values for the same input. A refused field throws before the database is
 * written.
 */
#include "app/ops/txn_editor.h"

#include "app/books/finance.h"
#include "app/clients/people.h"
#include "app/core/dates.h"
#include "app/core/numbers.h"
#include "app/core/settings.h"
#include "app/core/text.h"

#include <QStringList>

#include <stdexcept>

namespace cw::txn_editor {

namespace {

QString order_label(const db::Row& order) {
    // The two-argument arg fills both places at once, so a percent sign in the channel is not
    // taken for a place to fill.
    QString label = QStringLiteral("#%1 %2 %3").arg(order.integer("id"))
                        .arg(order.text_or_empty("channel"), order.text_or_empty("ordered_date"));
    // Appended after the other parts are filled in, so the status cannot land in a marker
    // contained in the channel text.
    label += QStringLiteral(" (%1)").arg(order.text_or_empty("status"));
    return label.trimmed();
}

std::optional<QString> stored_text(const std::optional<QString>& text) {
    return text ? text::trimmed_or_none(*text) : std::nullopt;
}

// Always throws, which is why save may dereference the day right after its check.
void refuse(const QString& sentence) { throw std::invalid_argument(sentence.toStdString()); }

}  // namespace

Form form(db::Connection& conn, std::optional<std::int64_t> txn_id) {
    Form out;
    for (const people::Choice& p : people::people_by_name(conn)) out.people.push_back({p.id, p.name});
    for (const db::Row& o :
         conn.query("SELECT id, channel, ordered_date, status FROM purchase_order ORDER BY id DESC"))
        out.orders.push_back({o.integer("id"), order_label(o)});
    if (txn_id) out.txn = conn.query_one("SELECT * FROM finance_txn WHERE id = ?", {*txn_id});
    out.documents_dir = settings::get_text(conn, QStringLiteral("documents_dir")).trimmed();
    return out;
}

std::optional<std::int64_t> save(db::Connection& conn, std::optional<std::int64_t> txn_id, const TxnFields& fields) {
    const auto day = dates::to_date(fields.txn_date);
    if (!day || !dates::in_iso_range(*day)) refuse(QStringLiteral("Enter the date of the transaction."));
    if (!finance::KINDS.contains(fields.kind))
        refuse(QStringLiteral("The kind must be one of %1.").arg(finance::KINDS.join(QStringLiteral(", "))));
    if (numbers::checked(fields.amount_usd, QStringLiteral("The amount")) <= 0)
        refuse(QStringLiteral("Enter an amount greater than zero."));
    const auto btc = numbers::checked(fields.btc_amount, QStringLiteral("The BTC amount"));

    const bool is_btc = fields.method == QStringLiteral("BTC");
    const bool is_sale = fields.kind == QStringLiteral("sale");
    const bool is_purchase = fields.kind == QStringLiteral("purchase");
    // Fields that do not fit the kind or method are dropped here: a sale rewritten as a purchase
    // loses its person, and a BTC amount of 0.01 is kept for method "BTC" but becomes NULL for
    // "Cash".
    const finance::TxnInput row{
        .txn_date = dates::iso(*day),
        .kind = fields.kind,
        .amount_usd = fields.amount_usd,
        .method = stored_text(fields.method),
        .btc_amount = is_btc && btc && *btc > 0 ? btc : std::nullopt,
        .person_id = is_sale ? fields.person_id : std::nullopt,
        .order_id = is_purchase ? fields.order_id : std::nullopt,
        .category = stored_text(fields.category),
        .notes = stored_text(fields.notes),
        .doc_path = stored_text(fields.doc_path),
    };
    if (!txn_id) return finance::insert_txn(conn, row);

    db::UnitOfWork unit(conn);
    // The values follow the order of the columns, with the id last for the WHERE clause.
    conn.exec("UPDATE finance_txn SET txn_date = ?, kind = ?, amount_usd = ?, method = ?, btc_amount = ?, "
              "person_id = ?, order_id = ?, category = ?, notes = ?, doc_path = ? WHERE id = ?",
              {row.txn_date, row.kind, row.amount_usd, row.method, row.btc_amount, row.person_id, row.order_id,
               row.category, row.notes, row.doc_path, *txn_id});
    if (conn.changes() == 0) return std::nullopt;  // gone meanwhile: nothing to commit
    unit.commit();
    return txn_id;
}

}  // namespace cw::txn_editor
