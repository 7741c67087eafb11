// The price-list import over any records: the preview writes nothing, and the apply writes all
// or nothing. Records, options and a statement at which the apply fails are sliced from the
// input; the database is a small catalogue in memory, made once. Each input runs inside a unit
// that is rolled back at its end, so every input starts from the same catalogue; the apply's
// own unit nests inside it, as it nests inside any caller's.
#include "app/core/db.h"
#include "app/core/schema.h"
#include "app/stock/pricelist_import.h"
#include "fuzz/fuzz_support.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <memory>
#include <stdexcept>
#include <string>

using namespace cw;

namespace {

// What the injected failure throws: no error of the program's own.
struct Injected : std::runtime_error {
    Injected() : std::runtime_error("injected failure") {}
};

db::Connection& catalogue() {
    static const std::unique_ptr<db::Connection> conn = [] {
        auto c = db::connect(QStringLiteral(":memory:"));
        db::init_db(*c);
        db::migrate(*c);
        c->exec(QStringLiteral("INSERT INTO supplier(id, name) VALUES (1, 'Northwind'), (2, 'Harbour')"));
        c->exec(QStringLiteral(
            "INSERT INTO product(code, name, strength_mg, strength_value, strength_unit, active) VALUES "
            "('TR60', 'Tirzepatide', 60, 60, 'mg', 1), ('BPC5', 'BPC-157', 5, 5, 'mg', 1), "
            "('HGH10', 'Somatropin', 0, 10, 'iu', 1), ('bpc10', 'BPC-157', 10, 10, 'mg', 0)"));
        c->exec(QStringLiteral("INSERT INTO supplier_product(supplier_id, product_id, their_code, cost_full_kit, "
                               "cost_per_vial, kit_size) VALUES (1, 1, 'TR60', 1250, 125, 10)"));
        c->commit();
        return c;
    }();
    return *conn;
}

// Every row of the tables an import writes, as text.
QString rows_written(db::Connection& conn) {
    QString out;
    for (const char* table : {"product", "supplier_product", "supplier_price_tier", "supplier_price_change"}) {
        for (const auto& row : conn.query(QStringLiteral("SELECT * FROM %1 ORDER BY id").arg(QLatin1String(table)))) {
            for (const auto& column : row.columns()) out += row.value(column).as_text().value_or(QStringLiteral("NULL")) + u'|';
            out += u'\n';
        }
    }
    return out;
}

QString text(FuzzedDataProvider& in, std::size_t most) {
    return QString::fromStdString(in.ConsumeRandomLengthString(most));
}

// Prices and kit counts as a list would give them, now and then nothing a number should be.
double amount(FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange(0, 7)) {
        case 0: return in.ConsumeFloatingPoint<double>();
        case 1: return -in.ConsumeFloatingPointInRange(0.0, 1e6);
        default: return in.ConsumeFloatingPointInRange(0.0, 5000.0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    db::Connection& conn = catalogue();

    const std::int64_t supplier_id = in.ConsumeIntegralInRange(0, 3);
    pricelist::PreviewOptions options;
    options.create_missing = in.ConsumeBool();
    if (in.ConsumeBool()) options.channel = text(in, 12);
    const int fail_at = in.ConsumeIntegralInRange(0, 24);  // 0: no failure
    pricelist::PriceListRows records(in.ConsumeIntegralInRange(0, 8));
    for (auto& r : records) {
        r.code = text(in, 12);
        r.product = text(in, 24);
        r.specification = text(in, 24);
        r.price = text(in, 16);
        r.single_vial = in.ConsumeBool();
        r.tiers.resize(in.ConsumeIntegralInRange(0, 3));
        for (auto& t : r.tiers) {
            t.min_kits = amount(in);
            t.cost_per_kit = amount(in);
        }
    }

    db::UnitOfWork input(conn);  // never committed: the next input finds the catalogue again
    const QString before = rows_written(conn);
    pricelist::PriceListPreview preview;
    try {
        preview = pricelist::preview(conn, supplier_id, records, options);
    } catch (const std::exception& e) {
        fuzz::require_sentence(e);
        fuzz::require(rows_written(conn) == before, "a refused preview wrote");
        return 0;
    }
    fuzz::require(rows_written(conn) == before, "the preview wrote");
    fuzz::require(preview.rows.size() == records.size(), "a preview row per record");
    fuzz::require(preview.ready + preview.errors <= static_cast<int>(records.size()), "more rows counted than planned");

    int statements = 0;
    conn.before_statement = [&](const QString&) {
        if (fail_at > 0 && ++statements == fail_at) throw Injected();
    };
    try {
        const pricelist::ApplyResult result = pricelist::apply(conn, supplier_id, preview);
        conn.before_statement = nullptr;
        fuzz::require(result.imported == preview.ready, "an apply that imported a part of the ready rows");
        fuzz::require(result.created_products == preview.new_products, "an apply that made other products");
    } catch (const Injected&) {
        conn.before_statement = nullptr;
        fuzz::require(rows_written(conn) == before, "a failed apply left part of its work");
    } catch (const std::exception& e) {
        conn.before_statement = nullptr;
        fuzz::require_sentence(e);
        fuzz::require(rows_written(conn) == before, "a refused apply left part of its work");
    }
    return 0;
}
