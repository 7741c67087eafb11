/*
 * Changes the dataset file through a connection of its own, so that a page on another connection
 * has something new to read. The constructor settles on one client and product, next() delivers to
 * them each time, and the running count picks the second write.
 */
#include "support/other_writes.h"

#include "app/books/finance.h"
#include "app/clients/sales.h"
#include "app/core/dates.h"
#include "app/core/settings.h"

#include <stdexcept>

namespace cw::bench {

OtherWrites::OtherWrites(const QString& path) : conn_(db::connect(path)) {
    const auto client = conn_->query_one(
        "SELECT id, product_id FROM person WHERE stage = 'active' AND product_id IS NOT NULL ORDER BY id DESC LIMIT 1");
    if (!client) throw std::runtime_error("the dataset has no active client with a product");
    person_ = client->integer("id");
    product_ = client->integer("product_id");
}

void OtherWrites::next() {
    const QString today = dates::iso(dates::today());
    // The same delivery is repeated on every call, often within one day, which is why duplicates
    // have to be allowed.
    sales::deliver(*conn_, {.person_id = person_,
                            .product_id = product_,
                            .vials = 1.0,
                            .unit_price = 0.0,
                            .paid = false,
                            .notes = QStringLiteral("bench delivery"),
                            .allow_duplicate = true});
    // The count still excludes this call: the first sees 0 and books the expense, the second sees
    // 1 and stores it.
    if (writes_ % 2 == 0)
        finance::insert_txn(*conn_, {.txn_date = today,
                                     .kind = QStringLiteral("expense"),
                                     .amount_usd = 12.5,
                                     .method = QStringLiteral("cash"),
                                     .category = QStringLiteral("Bench"),
                                     .notes = QStringLiteral("bench expense")});
    else
        // A new value every time: a setting set to what it holds writes nothing.
        settings::set_setting(*conn_, QStringLiteral("bench_other_writes"), writes_);
    ++writes_;
}

}  // namespace cw::bench
