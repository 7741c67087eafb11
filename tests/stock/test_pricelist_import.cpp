/*
 * Checks the price list import in its two steps against a temporary database. Preview matches a
 * supplier's raw rows to the catalog and to that supplier's offerings and marks them ready or in
 * error; apply then writes the ready ones as one unit. Tests seed the catalog through World, build
 * raw rows with rec, and hand apply the preview rather than the raw rows. Seed data is committed
 * before the step under test, which gives the failure and cancellation tests a fixed state to
 * compare against.
 */
#include "app/stock/pricelist_import.h"

#include "support/db_checks.h"
#include "support/temp_db.h"
#include "support/qt_print.h"

#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>
#include <vector>

namespace pricelist_import_tests {

using namespace cw;
using namespace cw::pricelist;
using Id = std::int64_t;

namespace {

// Sets just the five fields that the tests vary. The single_vial flag keeps its default, so a test
// that needs it sets it on the returned row.
PriceListRow rec(QString code, QString product, QString spec, QString price, std::vector<PriceTier> tiers = {}) {
    PriceListRow r;
    r.code = std::move(code);
    r.product = std::move(product);
    r.specification = std::move(spec);
    r.price = std::move(price);
    r.tiers = std::move(tiers);
    return r;
}

// Declaration order matters here: members are initialised from top to bottom, so the database must
// come before the connection reference, and both before the two ids, whose initialisers already
// insert rows.
struct World {
    test::TempDb t;
    db::Connection& c = t.conn();
    Id supplier = test::insert_row(c, "supplier", {{"name", "Northwind Peptides"}});
    Id tr60 = test::insert_row(c, "product", {{"code", "TR60"}, {"name", "Tirzepatide"}, {"strength_mg", 60},
                                              {"strength_value", 60}, {"strength_unit", "mg"}, {"active", 1}});
    // Commits the two seed rows, so that a rollback inside a test cannot take them away and a
    // reopened connection can see them.
    World() { c.commit(); }

    // The fixed columns go in front of those passed in. The commit closes the insert's
    // transaction, so the import under test does not start inside it.
    Id product(const QString& code, const QString& name, test::Columns more = {}) {
        more.insert(more.begin(), {{"code", code}, {"name", name}, {"active", 1}});
        const Id id = test::insert_row(c, "product", more);
        c.commit();
        return id;
    }
    // Leaves out the channel unless the caller passes one, which lets tests tell a missing channel
    // from an empty text.
    Id offering(Id product_id, test::Columns more = {}) {
        more.insert(more.begin(), {{"supplier_id", supplier}, {"product_id", product_id}});
        const Id id = test::insert_row(c, "supplier_product", more);
        c.commit();
        return id;
    }
    // A result that is not an integer becomes -1, which no COUNT can return, so it fails the
    // comparison instead of passing as zero.
    std::int64_t count(const char* sql) { return c.scalar(QString::fromLatin1(sql))->as_integer().value_or(-1); }
};

// The reference points into p. A test that keeps the row must hold the preview in a variable
// first; calling this on a temporary is fine only while the row is used within the same statement.
// With no rows, at(0) throws after the failed expectation.
const PriceListPreviewRow& only_row(const PriceListPreview& p) {
    EXPECT_EQ(p.rows.size(), 1u);
    return p.rows.at(0);
}

}  // namespace

// The list says tr60 and the catalog TR60. The match ignores case, the catalog's spelling becomes
// the key, and the supplier's spelling survives in their_code. The pack in the specification gives
// the vial price: $950 over 10 vials is $95.
TEST(PriceListPreview, CodeMatchesRegardlessOfCaseAndKeepsTheSuppliersCode) {
    World w;
    const auto p = preview(w.c, w.supplier, {rec("tr60", "Tirzepatide", "60mg*10vials", "$950")});
    const auto& row = only_row(p);
    EXPECT_EQ(row.line, 1);
    EXPECT_EQ(row.status, "ready");
    EXPECT_EQ(row.key, "TR60");
    EXPECT_EQ(row.action, "Add offering");
    // The bracketed pair shows the supplier's code next to the catalog's; here a difference in
    // case is enough to bring it up.
    EXPECT_EQ(row.message, QStringLiteral("Tirzepatide \u00b7 60mg*10vials \u00b7 $95.00/vial  [tr60 \u2192 TR60]"));
    // Has to stop the test on failure, because the lines below dereference data.
    ASSERT_TRUE(row.data);
    EXPECT_EQ(row.data->code, "TR60");
    EXPECT_EQ(row.data->their_code, "tr60");
    EXPECT_EQ(row.data->product_id, w.tr60);
    EXPECT_EQ(row.data->kit_size, 10);
    EXPECT_DOUBLE_EQ(row.data->cost_full_kit, 950);
    EXPECT_DOUBLE_EQ(row.data->cost_per_vial, 95);
    EXPECT_FALSE(row.data->create_product);
    EXPECT_EQ(p.ready, 1);
    EXPECT_EQ(p.errors, 0);
    EXPECT_EQ(p.new_products, 0);
}

// A row without a code gets one made from its product name and the digits of its specification,
// and unmatched rows are planned as new products.
TEST(PriceListPreview, NewProductsGetGeneratedCodes) {
    World w;
    EXPECT_EQ(_gen_code("Adamax", "10mg"), "ADAMAX10");
    // Punctuation drops out of the name, and the specification's digits are joined in order, pack
    // size included: BPC157, then 5, then 10.
    EXPECT_EQ(_gen_code("BPC-157", "5mg*10vials"), "BPC157510");
    // Neither the accented letter nor the dash survives, and the specification has no digits, so
    // the fixed fallback is used.
    EXPECT_EQ(_gen_code(QStringLiteral("\u00c9 \u2014"), "no digits"), "ITEM");
    // The name part is cut to eight characters, with the space not reached.
    EXPECT_EQ(_gen_code("Retatrutide blend", ""), "RETATRUT");
    PriceListRow single = rec("", "Adamax", "10mg", "45");
    single.single_vial = true;
    // The second row differs from the first by its pack alone, yet that is enough for a separate
    // code: digits 10 and 5 give ADAMAX105 against ADAMAX10, so the two rows are not repeats. Its
    // vial price is 200 / 5 = 40, and the tier starting at 0 kits is left out of the tier count in
    // the message.
    const auto p = preview(w.c, w.supplier, {single, rec("", "Adamax", "10mg*5vials", "200", {{10, 180}, {0, 5}})});
    ASSERT_EQ(p.rows.size(), 2u);
    const auto& row = p.rows[0];
    EXPECT_EQ(row.key, "ADAMAX10");
    EXPECT_EQ(row.action, "Add product + offering");
    EXPECT_EQ(row.message, QStringLiteral("Adamax \u00b7 10mg \u00b7 $45.00/vial"));
    // The single_vial flag makes the pack one vial, so the listed price of 45 is also the price
    // per vial.
    EXPECT_EQ(row.data->kit_size, 1);
    EXPECT_DOUBLE_EQ(row.data->cost_per_vial, 45);
    EXPECT_TRUE(row.data->create_product);
    EXPECT_EQ(p.rows[1].key, "ADAMAX105");
    EXPECT_EQ(p.rows[1].message, QStringLiteral("Adamax \u00b7 10mg*5vials \u00b7 $40.00/vial \u00b7 1 bulk tier(s)"));
    EXPECT_EQ(p.new_products, 2);
}

TEST(PriceListPreview, PerVialPriceIsTheKitPriceOverThePackToFourDecimals) {
    World w;
    const std::vector<std::pair<const char*, double>> cases = {
        {"10mg*3vials", 33.3333},  // 100 / 3
        {"10mg*7vials", 14.2857},  // 100 / 7
        {"10mg*10vials", 10.0},
    };
    for (const auto& [spec, per_vial] : cases) {
        const auto p = preview(w.c, w.supplier, {rec("NEW1", "New", spec, "100")});
        // Compares exactly on purpose: an unrounded 100 / 3 differs from 33.3333 and would fail,
        // while a tolerance might hide a missing rounding step if it were wide enough.
        EXPECT_EQ(only_row(p).data->cost_per_vial, per_vial) << spec;
    }
}

// The row has no code, so ADAMAX10 is generated and then looked up without regard to case. It
// finds the stored adamax10 even though the product's name differs, and the key takes the stored
// spelling.
TEST(PriceListPreview, GeneratedCodeOfAnExistingProductMatchesIt) {
    World w;
    const Id existing = w.product("adamax10", "Adamax (old name)");
    const auto p = preview(w.c, w.supplier, {rec("", "Adamax", "10mg", "45")});
    const auto& row = only_row(p);
    EXPECT_EQ(row.key, "adamax10");
    EXPECT_EQ(row.data->product_id, existing);
    EXPECT_EQ(row.action, "Add offering");
}

// Name matching ignores case, spaces and punctuation, and unit matching ignores case. It gives an
// answer when exactly one product fits; a zero strength or a name without letters or digits gives
// none.
TEST(PriceListPreview, NameAndStrengthMatchOnlyOneProduct) {
    World w;
    const Id bpc = w.product("BPC5", "BPC157", {{"strength_value", 5}, {"strength_unit", "MG"}});
    // Has a strength in milligrams and no unit of its own. It therefore matches a request for 10
    // mg, but not one for 10 iu.
    const Id legacy = w.product("OLD10", "Legacy Peptide", {{"strength_mg", 10}});
    EXPECT_EQ(_match_by_name_strength(w.c, "BPC 157", 5, "mg"), bpc);
    EXPECT_EQ(_match_by_name_strength(w.c, "legacy-peptide", 10, "mg"), legacy);
    EXPECT_EQ(_match_by_name_strength(w.c, "legacy-peptide", 10, "iu"), std::nullopt);
    EXPECT_EQ(_match_by_name_strength(w.c, "BPC 157", 0, "mg"), std::nullopt);
    EXPECT_EQ(_match_by_name_strength(w.c, "--", 5, "mg"), std::nullopt);
    EXPECT_EQ(only_row(preview(w.c, w.supplier, {rec("", "BPC 157", "5mg*10vials", "400")})).key, "BPC5");

    // With a second product of the same normalised name and strength, the match becomes ambiguous
    // and is given up. The preview then falls back on the generated code BPC157510, which is not
    // in the catalog, so the row plans a new product.
    w.product("BPC5B", "BPC-157", {{"strength_value", 5}, {"strength_unit", "mg"}});
    EXPECT_EQ(_match_by_name_strength(w.c, "BPC 157", 5, "mg"), std::nullopt);
    const auto p = preview(w.c, w.supplier, {rec("", "BPC 157", "5mg*10vials", "400")});
    const auto& row = only_row(p);
    EXPECT_EQ(row.key, "BPC157510");
    EXPECT_TRUE(row.data->create_product);
}

// Covers one reason for refusal per row, with the creation of products switched off. The third row
// has two faults, a zero price and an unknown code, and reports the price; the fourth has a good
// price and so gets as far as the catalog message.
TEST(PriceListPreview, ErrorRows) {
    World w;
    const auto p = preview(w.c, w.supplier,
                           {rec("", "", "5mg", "40"), rec("TR60", "", "", "N/A"), rec("NEW1", "New", "5mg", "0"),
                            rec("NEW2", "Newer", "5mg", "12")},
                           {.create_missing = false});
    ASSERT_EQ(p.rows.size(), 4u);
    EXPECT_EQ(p.rows[0].message, "Missing product / code.");
    EXPECT_EQ(p.rows[0].key, "");
    EXPECT_EQ(p.rows[1].message, "Missing or invalid price.");
    // The code given in the list is still shown as the key when the price is refused, while the
    // first row has no code to show.
    EXPECT_EQ(p.rows[1].key, "TR60");
    EXPECT_EQ(p.rows[2].message, "Missing or invalid price.");
    EXPECT_EQ(p.rows[3].message, "'NEW2' isn't in your catalog. Enable 'create new products' or add it first.");
    for (const auto& row : p.rows) {
        EXPECT_EQ(row.status, "error");
        EXPECT_EQ(row.action, "");
        EXPECT_FALSE(row.data);
    }
    EXPECT_EQ(p.errors, 4);
    EXPECT_EQ(p.ready, 0);
    EXPECT_EQ(p.new_products, 0);
}

TEST(PriceListPreview, RepeatedLinesAreErrors) {
    World w;
    const auto p = preview(w.c, w.supplier,
                           {rec("TR60", "Tirzepatide", "60mg*10vials", "950"), rec("NEW1", "New", "5mg", "40"),
                            rec("new1", "New again", "5mg", "41"), rec("tr60", "Tirzepatide", "60mg*10vials", "900"),
                            rec("", "New", "5mg", "40")});
    ASSERT_EQ(p.rows.size(), 5u);
    EXPECT_EQ(p.rows[2].status, "error");
    EXPECT_EQ(p.rows[2].message,
              "Repeats line 2 of the list: 'new1' is already imported there; fix or remove one of them.");
    EXPECT_EQ(p.rows[3].status, "error");
    EXPECT_TRUE(p.rows[3].message.startsWith("Repeats line 1 of the list")) << p.rows[3].message.toStdString();
    EXPECT_EQ(p.rows[4].status, "ready");  // NEW5 is a code of its own
    EXPECT_EQ(p.ready, 3);
    // The two are NEW1 and the generated NEW5; TR60 is already in the catalog.
    EXPECT_EQ(p.new_products, 2);

    // Takes the preview with its two error rows still in it, so the counts below also show that
    // apply passes over them.
    const auto result = apply(w.c, w.supplier, p);
    EXPECT_EQ(result.imported, 3);
    EXPECT_EQ(w.count("SELECT COUNT(*) FROM product WHERE lower(code) = 'new1'"), 1);
    EXPECT_EQ(w.count("SELECT COUNT(*) FROM supplier_product"), 3);
}

TEST(PriceListApply, UpdateLogsOneChangeAndReplacesTiers) {
    World w;
    // Fills columns that a price list does not carry, such as the half-kit cost and the notes, to
    // show that an update leaves them alone.
    const Id off = w.offering(w.tr60, {{"cost_full_kit", 950}, {"cost_per_vial", 95}, {"kit_size", 10},
                                       {"cost_half_kit", 500}, {"min_kits", 2}, {"preferred", 1}, {"notes", "keep"}});
    test::insert_row(w.c, "supplier_price_tier", {{"offering_id", off}, {"min_kits", 5}, {"cost_per_kit", 900}});
    w.c.commit();
    const auto p = preview(w.c, w.supplier, {rec("TR60", "Tirzepatide", "60mg*10vials", "900")});
    EXPECT_EQ(only_row(p).action, "Update offering");
    EXPECT_EQ(only_row(p).data->offering_id, off);
    const auto result = apply(w.c, w.supplier, p);
    EXPECT_EQ(result.imported, 1);
    EXPECT_EQ(result.created_products, 0);
    EXPECT_FALSE(w.c.in_transaction());

    // Reads through a new connection, which sees committed data and not just the state of the one
    // that wrote it.
    auto again = w.t.reopen();
    const auto changes = again->query("SELECT prev_cost, new_cost FROM supplier_price_change");
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_DOUBLE_EQ(changes[0].real("prev_cost"), 950);
    EXPECT_DOUBLE_EQ(changes[0].real("new_cost"), 900);
    const auto o = again->query_one("SELECT * FROM supplier_product WHERE id = ?", {off});
    EXPECT_DOUBLE_EQ(o->real("cost_full_kit"), 900);
    // Worked out again from the new price: 900 / 10 vials.
    EXPECT_DOUBLE_EQ(o->real("cost_per_vial"), 90);
    EXPECT_DOUBLE_EQ(o->real("cost_half_kit"), 500);
    EXPECT_DOUBLE_EQ(o->real("min_kits"), 2);
    EXPECT_EQ(o->integer("preferred"), 1);
    EXPECT_EQ(o->text("notes"), "keep");
    EXPECT_EQ(o->text("their_code"), "TR60");
    // The import ran without a channel, and the stored NULL is not turned into an empty text.
    EXPECT_TRUE(o->is_null("channel"));
    // The imported row has no tiers, and an update replaces the whole set, so the old tier from 5
    // kits is gone.
    EXPECT_EQ(again->scalar("SELECT COUNT(*) FROM supplier_price_tier")->as_integer(), 0);

    // The same price again logs nothing.
    apply(w.c, w.supplier, preview(w.c, w.supplier, {rec("TR60", "Tirzepatide", "60mg*10vials", "900")}));
    // Still the one change from 950 to 900, since the second import finds 900 already stored.
    EXPECT_EQ(w.count("SELECT COUNT(*) FROM supplier_price_change"), 1);
}

// An offering is identified by supplier, product and channel together. The same product under
// another channel is added as a second offering, and the first keeps its price.
TEST(PriceListApply, NewChannelAddsASecondOffering) {
    World w;
    const Id off = w.offering(w.tr60, {{"cost_full_kit", 950}, {"channel", ""}});
    const QString channel = QStringLiteral("US Warehouse (single vial)");
    PriceListRow single = rec("TR60", "Tirzepatide", "60mg", "120", {{3, 330}, {1, 100}});
    single.single_vial = true;
    // The blanks around the channel are trimmed before it is compared and stored; otherwise the
    // same channel typed with a stray space would become another offering.
    const auto p = preview(w.c, w.supplier, {single}, {.channel = "  " + channel + " "});
    EXPECT_EQ(only_row(p).action, "Add offering");
    EXPECT_EQ(only_row(p).data->channel, channel);
    apply(w.c, w.supplier, p);
    const auto rows = w.c.query("SELECT * FROM supplier_product ORDER BY id");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_DOUBLE_EQ(rows[0].real("cost_full_kit"), 950);
    EXPECT_EQ(rows[0].text("channel"), "");
    EXPECT_EQ(rows[1].text("channel"), channel);
    EXPECT_EQ(rows[1].integer("kit_size"), 1);
    EXPECT_DOUBLE_EQ(rows[1].real("cost_per_vial"), 120);
    EXPECT_EQ(rows[1].integer("active"), 1);
    const auto tiers = w.c.query("SELECT min_kits, cost_per_kit FROM supplier_price_tier");
    ASSERT_EQ(tiers.size(), 1u);  // a tier from one kit is no bulk break
    EXPECT_DOUBLE_EQ(tiers[0].real("min_kits"), 3);
    (void)off;
    // A NULL channel and the empty text are one channel.
    EXPECT_EQ(only_row(preview(w.c, w.supplier, {rec("TR60", "", "60mg*10vials", "900")}, {.channel = ""})).action,
              "Update offering");
}

// One row creates a product, one fills in a missing strength, and one meets a product that has its
// own unit. All three count as imported, but just the first as a created product.
TEST(PriceListApply, CreatesProductsAndFillsAMissingUnit) {
    World w;
    const Id plain = w.product("SEM5", "Semaglutide");
    const Id iu = w.product("HGH", "Somatropin", {{"strength_value", 10}, {"strength_unit", "iu"}});
    const auto p = preview(w.c, w.supplier,
                           {rec("NEWX", "Adamax", "500mcg*10vials", "200"), rec("SEM5", "Semaglutide", "5mg*10vials", "300"),
                            rec("HGH", "Somatropin", "12mg*10vials", "400")});
    const auto result = apply(w.c, w.supplier, p);
    EXPECT_EQ(result.imported, 3);
    EXPECT_EQ(result.created_products, 1);
    const auto created = w.c.query_one("SELECT * FROM product WHERE code = 'NEWX'");
    ASSERT_TRUE(created);
    EXPECT_EQ(created->text("name"), "Adamax");
    EXPECT_DOUBLE_EQ(created->real("strength_mg"), 0);
    // The 500mcg of the specification is stored in milligrams: 500 / 1000 = 0.5.
    EXPECT_DOUBLE_EQ(created->real("strength_value"), 0.5);
    EXPECT_EQ(created->text("strength_unit"), "mg");
    EXPECT_DOUBLE_EQ(created->real("cost_per_vial"), 20);
    EXPECT_EQ(created->integer("active"), 1);
    EXPECT_EQ(created->integer("tier"), 2);
    const auto sem = w.c.query_one("SELECT strength_value, strength_unit FROM product WHERE id = ?", {plain});
    // SEM5 was seeded without any strength, so the 5mg of the imported specification fills the
    // gap.
    EXPECT_DOUBLE_EQ(sem->real("strength_value"), 5);
    EXPECT_EQ(sem->text("strength_unit"), "mg");
    const auto hgh = w.c.query_one("SELECT strength_value, strength_unit FROM product WHERE id = ?", {iu});
    EXPECT_DOUBLE_EQ(hgh->real("strength_value"), 10);  // a stored unit is never overwritten
    EXPECT_EQ(hgh->text("strength_unit"), "iu");
}

TEST(PriceListApply, AFailureOnTheLastRowLeavesNothing) {
    World w;
    const Id off = w.offering(w.tr60, {{"cost_full_kit", 950}});
    test::insert_row(w.c, "supplier_price_tier", {{"offering_id", off}, {"min_kits", 5}, {"cost_per_kit", 900}});
    w.c.commit();
    const auto p = preview(w.c, w.supplier,
                           {rec("NEW1", "New", "5mg*10vials", "40", {{5, 35}}), rec("TR60", "", "60mg*10vials", "900"),
                            rec("NEW2", "Newer", "5mg*10vials", "50", {{10, 45}})});
    ASSERT_EQ(p.ready, 3);
    // Each number picks the last statement of its kind in this import. NEW1 and NEW2 both insert a
    // product, an offering and a tier, so the second insert belongs to the last row; TR60 alone
    // causes an update and a price change. By then earlier writes exist that must be undone.
    const std::vector<std::pair<const char*, int>> failures = {
        {"INSERT INTO supplier_price_tier", 2}, {"INSERT INTO supplier_product", 2}, {"INSERT INTO product", 2},
        {"UPDATE supplier_product", 1},        {"INSERT INTO supplier_price_change", 1}};
    for (const auto& [prefix, nth] : failures) {
        test::FailAt fail(w.c, QString::fromLatin1(prefix), nth);
        // The same preview can be applied again in each pass because the failed one before it left
        // the database unchanged.
        test::expect_throws_unchanged<test::InjectedFailure>(w.t, [&] { apply(w.c, w.supplier, p); });
        // Proves that the planned statement was reached and that apply sent no more of that kind
        // after the failure.
        EXPECT_EQ(fail.seen(), nth) << prefix;
    }
    // Inside a caller's unit the import is a part of it, and goes with it.
    test::expect_throws_unchanged<std::runtime_error>(w.t, [&] {
        // The import joins this unit instead of committing by itself. It reports 3 rows imported,
        // but the throw leaves outer uncommitted, and the rows go with it.
        db::UnitOfWork outer(w.c);
        EXPECT_EQ(apply(w.c, w.supplier, p).imported, 3);
        throw std::runtime_error("the caller fails afterwards");
    });
}

TEST(PriceListApply, ACancelledImportLeavesNothing) {
    World w;
    const PriceListRows list = {rec("NEW1", "New", "5mg*10vials", "40", {{5, 35}}), rec("TR60", "", "60mg*10vials", "900"),
                                rec("NEW2", "Newer", "5mg*10vials", "50")};
    std::vector<std::pair<std::int64_t, std::int64_t>> heard;
    const Progress listen([&](std::int64_t d, std::int64_t t) { heard.emplace_back(d, t); });
    const auto p = preview(w.c, w.supplier, list, {}, listen);
    // Three rows make four reports: one before the first row with 0 done, then one after each row.
    EXPECT_EQ(heard, (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 3}, {1, 3}, {2, 3}, {3, 3}}));
    // Cancelled before it begins, and after its first row is written (asked from its first report).
    for (const bool at_once : {true, false}) {
        // The callback cancels the same object that reports to it, so the request arrives while
        // apply is already running.
        Progress run([&](std::int64_t, std::int64_t) { run.cancel(); });
        if (at_once) run.cancel();
        test::expect_throws_unchanged<Cancelled>(w.t, [&] { apply(w.c, w.supplier, p, run); });
        Progress cancelled;
        cancelled.cancel();
        EXPECT_THROW(preview(w.c, w.supplier, list, {}, cancelled), Cancelled);
    }
}

// Preview accepts the unknown supplier id; the refusal comes from apply as a database error. The
// row would create NEW1, so a product left behind without its offering would show up as a change.
TEST(PriceListApply, AMissingSupplierIsRefusedWhole) {
    World w;
    const auto p = preview(w.c, 999, {rec("NEW1", "New", "5mg*10vials", "40")});
    test::expect_throws_unchanged<db::Error>(w.t, [&] { apply(w.c, 999, p); });
}

}  // namespace pricelist_import_tests
