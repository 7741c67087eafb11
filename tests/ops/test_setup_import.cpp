// Onboarding previews of CSV files over a real database file: the datasets' headers, cell
// readers, templates, the file-level refusals, each dataset's row checks and the checks of
// demand models as wholes.
#include "app/ops/setup_import.h"

#include "support/temp_db.h"
#include "support/qt_print.h"

#include <QDate>

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

namespace setup_import_tests {

using namespace cw;
namespace si = cw::setup_import;

namespace {

// One expected preview row; the rows of a case stand on consecutive lines from line 2.
struct Want {
    // Holds "ready", "error" or "skip" in the cases of this file, compared exactly as spelled.
    const char* status;
    // Names the row to the operator. Its parts are joined by " · ", so the text has to be read as
    // UTF-8. It is shorter or empty when a row fails before its parts are found.
    const char* key;
    // Stays empty for rows in error, because nothing would be done with them.
    const char* action;
    const char* message;
};

// An ASSERT in here returns from this helper only, not from the test. Callers wrap the call in
// ASSERT_NO_FATAL_FAILURE so that a wrong row count ends the test before it indexes p.rows itself.
void expect_rows(const si::OnboardingPreview& p, const std::vector<Want>& want) {
    // Checked first because a refused file has no rows. The refusal's own text then explains the
    // failure, where a bare size mismatch would not.
    ASSERT_TRUE(p.file_errors.isEmpty()) << p.file_errors.join(" ").toStdString();
    // Must stop the helper here, since the loop below indexes p.rows by the positions of want.
    ASSERT_EQ(p.rows.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        const auto& row = p.rows[i];
        EXPECT_EQ(row.line, static_cast<int>(i) + 2);
        EXPECT_EQ(row.status, want[i].status) << row.line;
        EXPECT_EQ(row.key, QString::fromUtf8(want[i].key)) << row.line;
        EXPECT_EQ(row.action, QString::fromUtf8(want[i].action)) << row.line;
        EXPECT_EQ(row.message, QString::fromUtf8(want[i].message)) << row.line;
    }
}

// A row's data as "key=value" pairs in key order.
QString data_text(const si::OnboardingRow& row) {
    // Fields come out in the order items() gives, which the first test shows to be sorted by key.
    // Comparing the whole string therefore also proves that no unexpected field is present.
    QStringList out;
    // A value without a text form prints as NULL, which keeps a field held as null apart from a
    // field left out altogether.
    for (const auto& [k, v] : row.data->items()) out << k + "=" + v.as_text().value_or("NULL");
    return out.join(' ');
}

}  // namespace

// A row's values come back exactly as they were set, whatever their kind, a value set again
// replaces the first, and a name the row does not hold is none.
TEST(SetupImport, ARowsValuesReadBackAsTheyWereSet) {
    // Includes byte 0 and the bytes above 127, so a store that stopped at a NUL or converted the
    // bytes to text would be caught.
    QByteArray every_byte;
    for (int b = 0; b < 256; ++b) every_byte.append(static_cast<char>(b));
    // The keys stand out of alphabetical order on purpose for the sorting check below. The values
    // take in a null, the smallest 64-bit integer, a fraction with no exact binary form, a
    // character outside the basic plane and a null QString.
    const std::pair<QString, db::Value> values[] = {
        {"notes", db::Value()},
        {"person_id", std::numeric_limits<std::int64_t>::min()},
        {"vials", -0.1},
        {"name", QString::fromUtf8("Jos\u00e9 \U0001F489")},
        {"email", QString()},
        {"doc_url", every_byte},
        {"product_id", std::int64_t{42}},
    };
    si::RowData data;
    for (const auto& [key, value] : values) data[key] = value;
    // Sets a key that is already present. The size must stay at seven and the first value, -0.1,
    // must be gone.
    data["vials"] = 2.5;
    EXPECT_EQ(data.size(), std::size(values));
    for (const auto& [key, value] : values) {
        SCOPED_TRACE(key.toStdString());
        // Only "vials" was set twice, so it alone is expected to differ from the table.
        const db::Value expected = key == "vials" ? db::Value(2.5) : value;
        // Compares the kind as well as the text, because an integer 42 and a text "42" would look
        // the same through as_text().
        EXPECT_EQ(data.at(key).storage().index(), expected.storage().index());
        EXPECT_EQ(data.at(key).as_text(), expected.as_text());
        EXPECT_TRUE(data.contains(key));
    }
    // Compares the bytes as a value too, so the check of the blob does not rest on its text form.
    EXPECT_EQ(data.at("doc_url"), db::Value(every_byte));
    EXPECT_FALSE(data.contains("stage"));
    // There are two ways to read a name that is not held: value() gives a null, while at() throws.
    // A caller that must tell a null field from an absent one needs contains().
    EXPECT_TRUE(data.value("stage").is_null());
    EXPECT_THROW(data.at("stage"), std::out_of_range);
    // Giving back spare room must not alter the contents, so the order and equality checks come
    // after it.
    data.shrink_to_fit();
    const auto items = data.items();
    ASSERT_EQ(items.size(), std::size(values));
    // data_text() and the expected strings built on it depend on this order.
    EXPECT_TRUE(std::is_sorted(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.first < b.first; }));
    // The right side lists the fields in another order and sets "vials" once, so equality must
    // depend on the contents and not on how they were put in.
    EXPECT_EQ(data, (si::RowData{{"product_id", std::int64_t{42}}, {"vials", 2.5}, {"notes", db::Value()}, {"person_id", std::numeric_limits<std::int64_t>::min()},
                                 {"name", QString::fromUtf8("Jos\u00e9 \U0001F489")}, {"email", QString()}, {"doc_url", every_byte}}));
}

// Headers are lower-cased, a run of other characters becomes one underscore, and underscores at
// the ends are dropped. Aliases and duplicates are judged on the result, so a change here can
// alter which files are accepted.
TEST(SetupImport, HeadersNormalise) {
    struct Case { QString in; const char* out; };
    // Two marks in a row are tested below, so that removing just a single leading one would not be
    // enough.
    const QString bom(QChar(0xFEFF));
    // A capital after a small letter or a digit starts a new word, so address1Line gives
    // address1_line, while the capitals of PRODUCT stay together. Only ASCII letters survive: the
    // é and the blank of "Café Name" merge into one underscore, giving caf_name. A header of
    // punctuation alone becomes empty, which the file checks treat as a column without a header.
    for (const auto& c : std::vector<Case>{
             {"Product Code", "product_code"},
             {"productCode", "product_code"},
             {"PRODUCT-CODE", "product_code"},
             {"On-hand vials", "on_hand_vials"},
             {"Use as default?", "use_as_default"},
             {"Strength (mg)", "strength_mg"},
             {"  notes ", "notes"},
             {bom + bom + "SKU", "sku"},
             {"address1Line", "address1_line"},
             {"__a__b__", "a_b"},
             {"Café Name", "caf_name"},
             {"?!", ""},
             {"", ""},
         }) {
        EXPECT_EQ(si::norm_header(c.in), QString(c.out)) << c.in.toStdString();
    }
}

// A reader returns no value for text outside its grammar instead of zero or a partial number, so
// that each dataset can decide what a bad cell means.
TEST(SetupImport, CellReadersTakeOnlyTheirGrammar) {
    struct Number { const char* in; std::optional<double> out; };
    // Outer blanks and grouping commas are accepted, so "1,250.5" gives 1250.5, but a blank
    // between digits is not. Trailing words, hexadecimal and the names of infinity and NaN are
    // refused. 1e999 is well formed but beyond the range of a double, so it is refused too.
    for (const auto& c : std::vector<Number>{
             {"4", 4}, {" -2.5 ", -2.5}, {"+.5", 0.5}, {"3.", 3}, {"1,250.5", 1250.5}, {"1e3", 1000},
             {"2E-2", 0.02}, {"", std::nullopt}, {"  ", std::nullopt}, {"abc", std::nullopt},
             {"inf", std::nullopt}, {"-Infinity", std::nullopt}, {"nan", std::nullopt}, {"1e999", std::nullopt},
             {"0x10", std::nullopt}, {"1 000", std::nullopt}, {"5 vials", std::nullopt}, {".", std::nullopt},
             {"1e", std::nullopt}, {"--1", std::nullopt}}) {
        EXPECT_EQ(si::read_number(c.in), c.out) << c.in;
    }
    struct Whole { const char* in; std::optional<std::int64_t> out; };
    // "3.0" is whole but "3.5" is refused, not rounded. The largest 64-bit integer has no exact
    // double and rounds up out of range, while the smallest is exactly -2^63 and still fits.
    for (const auto& c : std::vector<Whole>{
             {"3", 3}, {"3.0", 3}, {"-7", -7}, {"1,000", 1000}, {"3.5", std::nullopt}, {"", std::nullopt},
             {"9223372036854775807", std::nullopt},  // 2^63 as a double: past the range
             {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
             {"1e19", std::nullopt}, {"x", std::nullopt}}) {
        EXPECT_EQ(si::read_whole_number(c.in), c.out) << c.in;
    }
    // Letter case and outer blanks don't matter.
    for (const char* yes : {"1", "y", "YES", " on ", "True"}) EXPECT_EQ(si::read_yes_no(yes), true) << yes;
    for (const char* no : {"0", "N", "no", "OFF", "false"}) EXPECT_EQ(si::read_yes_no(no), false) << no;
    // Having no answer is a third result that callers treat differently: an offering marked
    // "maybe" counts as not preferred, while a demand model with a blank default is blocked.
    for (const char* neither : {"", "maybe", "2", "t"}) EXPECT_EQ(si::read_yes_no(neither), std::nullopt) << neither;
}

TEST(SetupImport, EveryDatasetHasItsTemplateAndLabels) {
    test::TempDb db;
    // A dataset added or removed has to be reflected here. The loops below then take it in through
    // KINDS.
    ASSERT_EQ(si::KINDS.size(), 7);
    for (const QString& kind : si::KINDS) {
        const QString text = si::template_text(kind);
        // Templates end in a plain line feed and carry no carriage return or byte-order mark.
        EXPECT_TRUE(text.endsWith('\n') && !text.contains('\r') && !text.startsWith(QChar(0xFEFF))) << kind.toStdString();
        EXPECT_TRUE(si::KIND_LABELS.contains(kind) && si::KIND_DESCRIPTIONS.contains(kind));
        // No sample products or clients have been added, so rows may fail here. Only the headers
        // are on trial, which is why just the file errors are checked.
        const auto p = si::preview(db.conn(), kind, text);
        EXPECT_TRUE(p.file_errors.isEmpty()) << kind.toStdString() << ": " << p.file_errors.join(" ").toStdString();
        EXPECT_EQ(p.kind, kind);
    }
    // Pins one template to the byte, including its sample row.
    EXPECT_EQ(si::template_text("planning"), "product_code,planning_vials_30_days\nSKU-001,4\n");
    // The unary plus turns each captureless lambda into a plain function pointer, giving the list
    // a single element type. "Clients" with a capital shows that kinds are matched exactly.
    for (auto call : {+[](db::Connection&) { si::template_text("stock"); },
                      +[](db::Connection& c) { si::preview(c, "Clients", "name\nA\n"); }}) {
        try {
            call(db.conn());
            // Reached only when the call returned normally. An exception of another type is not
            // caught below and fails the test as well.
            ADD_FAILURE() << "an unknown kind was accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_TRUE(QString(e.what()).startsWith("Unknown setup import kind: ")) << e.what();
        }
    }
}

// Faults of the file as a whole stop the preview before any row is judged. Several can be reported
// together, in a fixed order: unnamed columns, duplicates, refused fields, then missing columns.
TEST(SetupImport, FileErrorsRefuseTheWholeFile) {
    test::TempDb db;
    const QString blocked = "Dose, treatment, protocol, and administration fields are not accepted: ";
    struct Case { const char* kind; QString text; QStringList errors; };
    // A file of nothing but blanks is empty, whereas a blank first line with text after it lacks a
    // header row. Unnamed columns are reported once however many there are. Duplicates are found
    // after normalising, so "Notes" and " notes " collide. Refused fields are listed
    // alphabetically, not in file order. Where one of several columns would do, the message names
    // them all, joined by "or".
    for (const auto& c : std::vector<Case>{
             {"clients", "", {"The CSV file is empty."}},
             {"clients", " \r\n\t\n", {"The CSV file is empty."}},
             {"clients", "\nname\nA\n", {"The CSV has no header row."}},
             {"clients", "name,\"open\nA\n", {"The CSV could not be read: The CSV text ends inside a quoted field: a closing quote is missing."}},
             {"clients", QStringLiteral("name\nA") + QChar(0) + "\n", {"The CSV could not be read: Line 2 of the CSV holds a NUL character."}},
             {"inventory", "product_code,on_hand_vials,\nSKU-001,4,\n", {"Every CSV column must have a header."}},
             {"inventory", "product_code,,on_hand_vials,,?\n", {"Every CSV column must have a header."}},
             {"inventory", "Notes,product_code,on_hand_vials, notes ,SKU,sku\n", {"Duplicate CSV headers: notes, sku"}},
             {"planning", "product_code,planning_vials_30_days,Strength\n", {blocked + "strength"}},
             {"coa", "product_code,batch_lot,Dose,strength_mg,mg_per_week,doses\n", {blocked + "dose, mg_per_week, strength_mg"}},
             {"clients", "name,name,Protocol,,x\n",
              {"Every CSV column must have a header.", "Duplicate CSV headers: name", blocked + "protocol"}},
             {"inventory", "sku,notes\n", {"Missing required column: on_hand_vials."}},
             {"inventory", "notes\n", {"Missing required column: product_code.", "Missing required column: on_hand_vials."}},
             {"planning_phases",
              "model_name,product_code,phase_order,phase_type,duration_days,units_per_vial,repeat_model,use_as_default\n",
              {"Missing required column: planned_vials_30_days or planned_units_30_days."}},
             {"deliveries", "product_code,delivery_date,vials\n",
              {"Missing required column: client_external_ref or client_name or client_email."}},
             {"supplier_offerings", "vendor,sku,channel,Strength\n",
              {blocked + "strength", "Missing required column: cost_per_vial or cost_full_kit or cost_half_kit."}},
         }) {
        const auto p = si::preview(db.conn(), c.kind, c.text);
        // The whole list is compared, so an extra message or another order fails too.
        EXPECT_EQ(p.file_errors, c.errors) << c.kind << ": " << c.text.toStdString();
        // A refused file must give neither rows nor counts, or a caller could act on part of it.
        EXPECT_TRUE(p.rows.empty());
        EXPECT_EQ(p.ready + p.errors + p.skipped, 0);
    }
}

// Different spellings and aliases of a header must satisfy the same required column.
TEST(SetupImport, HeadersThatMeetEveryDataset) {
    test::TempDb db;
    struct Case { const char* kind; const char* text; };
    // "On Hand" and "quantity" both stand for on_hand_vials, and "SKU" for product_code. The
    // planning case gives units and no units_per_vial column, so that column is not required of
    // the file, though a row that states units still needs a value for it.
    for (const auto& c : std::vector<Case>{
             {"inventory", "\xEF\xBB\xBFproductCode,On Hand\n"},                   // byte-order mark, camel case
             {"inventory", "SKU,Product,quantity\n"},
             {"deliveries", "Name,Product,Date,Qty\n"},                               // 'name' feeds client_name
             {"planning_phases", "plan_name,product,step,run_or_pause,days,units_per_30_days,loop,active_model\n"},
             {"coa", "product,doc_url\n"},
         }) {
        const auto p = si::preview(db.conn(), c.kind, QString::fromUtf8(c.text));
        EXPECT_TRUE(p.file_errors.isEmpty()) << c.text << p.file_errors.join(" ").toStdString();
        // A header with nothing below it is an acceptable file with no rows, unlike an empty file,
        // which is refused.
        EXPECT_TRUE(p.rows.empty());
        EXPECT_EQ(p.ready + p.errors + p.skipped, 0);
    }
}

TEST(SetupImport, RowsKeepTheirPhysicalLines) {
    test::TempDb db;
    // Mixes the three line endings with line breaks inside quotes, a blank line, a row of blank
    // cells and a last row without a line ending.
    const auto p = si::preview(db.conn(), "inventory",
                               "product_code,on_hand_vials,as_of_date,notes\r\n"
                               "SKU-001,24,2026-01-31,\"Opening\r\ncount\"\n"
                               "\n"
                               " , ,,\n"
                               "SKU-002,3,2026-01-31,note,extra\r"
                               "SKU-003,\"1\n\n\",,\n"
                               "SKU-004");
    std::vector<int> lines;
    for (const auto& row : p.rows) lines.push_back(row.line);
    EXPECT_EQ(lines, (std::vector<int>{3, 6, 9, 10}));
    ASSERT_EQ(p.rows.size(), 4u);
    // This row has five values under four headers. One without a column can't be placed, so the
    // row fails.
    EXPECT_EQ(p.rows[1].status, imports::STATUS_ERROR);
    EXPECT_EQ(p.rows[1].message, "The row has more values than the header row.");
    // The key is empty although the row names SKU-002, because its cells are not read once the
    // count is wrong.
    EXPECT_EQ(p.rows[1].key, "");
    // One malformed row does not refuse the file, and the rows after it are still read.
    EXPECT_TRUE(p.file_errors.isEmpty());
}

TEST(SetupImport, PlanningRowsFindTheirProduct) {
    test::TempDb db;
    // Old-9 is inactive and must still be found. DUP and dup differ only in case, so a lookup that
    // ignores case meets both. No ids are given, and the check below that Old-9 has id 2 relies on
    // the order of this insert.
    db.conn().exec("INSERT INTO product(code, name, active) VALUES ('SKU-001', 'A', 1), ('Old-9', 'B', 0), "
                   "('DUP', 'C', 1), ('dup', 'D', 1)");
    db.conn().commit();
    const auto p = si::preview(db.conn(), "planning",
                               "product_code,planning_vials_30_days\n"
                               "sku-001,\"1,250.5\"\n"
                               "OLD-9,0\n"
                               ",4\n"
                               "NOPE,4\n"
                               "Dup,4\n"
                               "SKU-001,-1\n"
                               "SKU-001,inf\n");
    // A product that was found is shown with its stored spelling: "OLD-9" becomes "Old-9". One
    // that was not found, or was found twice, keeps the text as typed. A rate of 0 is valid and
    // clears the planning rate, while -1 and inf share one message.
    ASSERT_NO_FATAL_FAILURE(expect_rows(p, {
        {"ready", "SKU-001", "Set planning rate to 1250.5 vials / 30 days", "Operator-provided planning input."},
        {"ready", "Old-9", "Clear planning rate", "Operator-provided planning input."},
        {"error", "", "", "Product code is required."},
        {"error", "NOPE", "", "Unknown product code 'NOPE'. Add the product first."},
        {"error", "Dup", "", "Product code 'Dup' is ambiguous."},
        {"error", "SKU-001", "", "Planning vials per 30 days must be a number of 0 or more."},
        {"error", "SKU-001", "", "Planning vials per 30 days must be a number of 0 or more."},
    }));
    EXPECT_EQ(p.rows[0].data->at("product_code").as_text(), "SKU-001");
    // The grouping comma is gone and the value is kept as a real number, ready to be stored.
    EXPECT_EQ(p.rows[0].data->at("planning_vials_30_days").as_real(), 1250.5);
    EXPECT_EQ(p.rows[1].data->at("product_id").as_integer(), 2);
    // A row that fails at its product code carries no data at all.
    EXPECT_TRUE(p.rows[2].data->empty());
    // The three counts add up to the seven rows: 2 ready, 5 in error, none skipped.
    EXPECT_EQ(p.ready, 2);
    EXPECT_EQ(p.errors, 5);
    EXPECT_EQ(p.skipped, 0);
}

TEST(SetupImport, SupplierOfferingRows) {
    test::TempDb db;
    auto& c = db.conn();
    c.exec("INSERT INTO product(id, code, name, active) VALUES (1, 'SKU-001', 'A', 1)");
    // Twin and twin are two suppliers whose names match when case is ignored, which makes the name
    // ambiguous.
    c.exec("INSERT INTO supplier(id, name) VALUES (1, 'Kestrel Bay Supply'), (2, 'Twin'), (3, 'twin')");
    // Both offerings are for the same supplier and product and differ by channel, one of them
    // having none. The channel must take part in the match to tell 7 from 8.
    c.exec("INSERT INTO supplier_product(id, supplier_id, product_id, channel, cost_full_kit) VALUES "
           "(7, 1, 1, 'US Warehouse', 950), (8, 1, 1, NULL, 900)");
    c.commit();
    // The number after each row is its line in the file, which is also the line the preview
    // reports.
    const auto p = si::preview(c, "supplier_offerings",
                               "supplier,product_code,channel,cost_per_vial,cost_half_kit,cost_full_kit,kit_size,"
                               "min_kits,purity,preferred,notes\n"
                               "kestrel bay supply,sku-001,US Warehouse,98,,950,10,1,>= 99%,yes,\n"  // 2
                               "Kestrel Bay Supply,SKU-001,,85,,,-3,-1,,maybe,Bulk\n"                // 3
                               "Kestrel Bay Supply,SKU-001,China Warehouse,,,1.5e3,2.5,x,,,\n"       // 4
                               ",SKU-001,,1,,,,,,,\n"                                                 // 5
                               "Nobody,SKU-001,,1,,,,,,,\n"                                           // 6
                               "Twin,SKU-001,,1,,,,,,,\n"                                             // 7
                               "Kestrel Bay Supply,NOPE,,1,,,,,,,\n"                                  // 8
                               "Kestrel Bay Supply,SKU-001,,-5,,,,,,,\n"                              // 9
                               "Kestrel Bay Supply,SKU-001,,10,-1,,,,,,\n"                            // 10
                               "Kestrel Bay Supply,SKU-001,,ten,,950,,,,,\n");                        // 11
    // The key grows as the parts are found: supplier, then product, then channel. At least one
    // cost above 0 is needed, so -5 alone gets "Needs a cost", while 10 beside -1 gets the message
    // about negatives. "ten" fails the row even though it also has a full-kit cost of 950.
    ASSERT_NO_FATAL_FAILURE(expect_rows(p, {
        {"ready", "Kestrel Bay Supply · SKU-001 · US Warehouse", "Update offering", "Cost routes through the resolution seam."},
        {"ready", "Kestrel Bay Supply · SKU-001", "Update offering", "Cost routes through the resolution seam."},
        {"ready", "Kestrel Bay Supply · SKU-001 · China Warehouse", "Add offering", "Cost routes through the resolution seam."},
        {"error", "", "", "Supplier is required."},
        {"error", "Nobody", "", "Unknown supplier 'Nobody'. Add the supplier first (Supply → Suppliers)."},
        {"error", "Twin", "", "Supplier name 'Twin' is ambiguous."},
        {"error", "Kestrel Bay Supply", "", "Unknown product code 'NOPE'. Add the product first."},
        {"error", "Kestrel Bay Supply · SKU-001", "", "Needs a cost (per vial, ½-kit, or full kit)."},
        {"error", "Kestrel Bay Supply · SKU-001", "", "cost_half_kit cannot be negative."},
        {"error", "Kestrel Bay Supply · SKU-001", "", "cost_per_vial must be a number."},
    }));
    // A blank cost is stored as 0. The offering_id of 7 comes from the channel match and is what
    // makes this row an update.
    EXPECT_EQ(data_text(p.rows[0]), "channel=US Warehouse cost_full_kit=950 cost_half_kit=0 cost_per_vial=98 kit_size=10 "
                                     "min_kits=1 offering_id=7 preferred=1 product_id=1 purity=>= 99% supplier_id=1");
    // A blank channel matches offering 8, the one without a channel. Faulty optional cells don't
    // fail the row: a kit size of -3 becomes 10, a minimum of -1 becomes 0, and "maybe" becomes
    // not preferred.
    EXPECT_EQ(data_text(p.rows[1]), "cost_full_kit=0 cost_half_kit=0 cost_per_vial=85 kit_size=10 min_kits=0 notes=Bulk "
                                     "offering_id=8 preferred=0 product_id=1 supplier_id=1");
    // No offering has this channel, so there is no offering_id and the row adds one. The kit size
    // of 2.5 is not whole and falls back to 10. The minimum "x" becomes 0.
    EXPECT_EQ(data_text(p.rows[2]), "channel=China Warehouse cost_full_kit=1500 cost_half_kit=0 cost_per_vial=0 "
                                     "kit_size=10 min_kits=0 preferred=0 product_id=1 supplier_id=1");
    EXPECT_EQ(p.ready, 3);
    EXPECT_EQ(p.errors, 7);
}

namespace {

// The samples the templates name, so that every template reads ready.
void seed_samples(db::Connection& c) {
    // Ids are set explicitly because the expected data strings name them. SKU-002 lets the demand
    // model cases use a second product.
    c.exec("INSERT INTO product(id, code, name, active) VALUES (1, 'SKU-001', 'Sample', 1), (2, 'SKU-002', 'B', 1)");
    c.exec("INSERT INTO supplier(id, name) VALUES (1, 'Kestrel Bay Supply')");
    // The external reference lets a row name this client without relying on the name.
    c.exec("INSERT INTO person(id, name, stage, external_ref) VALUES (1, 'Sample Client', 'active', 'C-1001')");
    c.commit();
}

// Has eleven columns. A row may stop early, so the demand model cases give ten values and leave
// out the notes.
const char* const PHASE_HEADER =
    "model_name,product_code,phase_order,phase_type,duration_days,planned_units_30_days,units_per_vial,"
    "planned_vials_30_days,repeat_model,use_as_default,notes\n";

}  // namespace

TEST(SetupImport, EveryTemplateReadsReadyOnceItsSamplesExist) {
    test::TempDb db;
    seed_samples(db.conn());
    for (const QString& kind : si::KINDS) {
        const auto p = si::preview(db.conn(), kind, si::template_text(kind));
        // Needed because the next check would also hold for a template without rows, as 0 equals
        // 0.
        EXPECT_GT(p.ready, 0) << kind.toStdString();
        EXPECT_EQ(p.ready, static_cast<int>(p.rows.size())) << kind.toStdString();
        // Prints the message of the row that is not ready, which the counts alone would not show.
        for (const auto& row : p.rows) EXPECT_TRUE(row.ready()) << kind.toStdString() << ": " << row.message.toStdString();
    }
}

TEST(SetupImport, PlanningPhaseTemplateRows) {
    test::TempDb db;
    seed_samples(db.conn());
    const auto p = si::preview(db.conn(), "planning_phases", si::template_text("planning_phases"));
    // Planned vials are the units divided by the units per vial: 24 / 24 = 1 in phase 1 and 24 /
    // 12 = 2 in phase 3. A pause has no division to show and plans 0.
    ASSERT_NO_FATAL_FAILURE(expect_rows(p, {
        {"ready", "Sample demand model · SKU-001", "Replace model phase 1: Run for 30 days",
         "24 units / 30 days ÷ 24 units / vial = 1 planned vials / 30 days."},
        {"ready", "Sample demand model · SKU-001", "Replace model phase 2: Pause for 30 days",
         "0 planned vials / 30 days."},
        {"ready", "Sample demand model · SKU-001", "Replace model phase 3: Run for 30 days",
         "24 units / 30 days ÷ 12 units / vial = 2 planned vials / 30 days."},
    }));
    // group_key joins the product id and the case-folded model name, and ties the phases of one
    // model together. The pause leaves out both unit fields but still stores planned vials of 0.
    EXPECT_EQ(data_text(p.rows[1]),
              "duration_days=30 group_key=1:sample demand model is_default=1 model_name=Sample demand model "
              "notes=Planned pause phase_order=2 phase_type=pause planned_vials_per_30_days=0 product_code=SKU-001 "
              "product_id=1 repeat_model=0");
    // A run planned in units keeps the two figures it was given beside the vials worked out from
    // them.
    EXPECT_EQ(data_text(p.rows[2]),
              "duration_days=30 group_key=1:sample demand model is_default=1 model_name=Sample demand model "
              "notes=Resumed run phase_order=3 phase_type=run planned_units_per_30_days=24 "
              "planned_vials_per_30_days=2 product_code=SKU-001 product_id=1 repeat_model=0 units_per_vial=12");
    // The text form shows 3 and 2 alike, without telling a whole number from a real one, so the
    // kinds are checked separately.
    EXPECT_TRUE(p.rows[2].data->at("phase_order").is_integer());
    EXPECT_TRUE(p.rows[2].data->at("planned_vials_per_30_days").is_real());
}

// Each case is one file of phases; a row is "model,product,order,type,days,units,per vial,vials,
// repeat,default". Every phase of a model stands or falls with the model.
TEST(SetupImport, DemandModelsAreJudgedWhole) {
    // One database serves all the cases, and each case previews its own file against the same
    // seeded products.
    test::TempDb db;
    seed_samples(db.conn());
    // Given to each row of a model when any one of its phases fails by itself, so a phase that is
    // correct gets it as well. The operator never ends up with part of a model.
    const char* blocked = "This entire model is blocked because one or more phases are invalid.";
    // Orders are compared within a group, so "Plan A" and "PLAN A", both with order 1, are
    // duplicates of one model.
    const char* dup = "A model cannot contain duplicate phase-order numbers.";
    // Orders 1 and 3 leave a gap, and 2 and 3 don't start at 1. The order of the rows in the file
    // does not matter: 2 followed by 1 is accepted.
    const char* gap = "Phase order must be contiguous and start at 1.";
    // Replaces the duplicate-order message when both apply, as in the case with order 1 twice and
    // repeat values of no and yes. That case also shows "active" accepted as a phase type, since
    // otherwise the model would get the blocked message.
    const char* repeat = "Every row in a model must use the same repeat_model value.";
    // Counted per model, not per row, so a model with two default phases is one default. It falls
    // on all rows of the competing models of that product and leaves a default of another product
    // alone. A model already blocked does not compete.
    const char* two_defaults = "Only one model per product can be the forecast default in a CSV.";
    const char* ok = "";  // ready
    // rows and want run in parallel, one expected message per row. In the second case each letter
    // is a model with one fault: an unknown type, 0 days, negative vials, a pause with vials,
    // units without units per vial (E and F), 0 units per vial, no amount at all, an unclear
    // repeat, a blank default, and 1e300 / 1e-300, which overflows.
    struct Case { const char* name; std::vector<const char*> rows; std::vector<const char*> want; };
    // The Greek pair needs real case folding, because lower-casing alone can leave a final ς apart
    // from σ. In the last case a row without a model name or with an unknown product belongs to no
    // group, so it fails with its own message and model M stays ready.
    for (const auto& c : std::vector<Case>{
             {"a bad phase blocks its model",
              {"M,SKU-001,1,run,30,,,2,no,no", "M,SKU-001,2,pause,30,,,,no,no", "M,SKU-001,x,run,30,,,2,no,no"},
              {blocked, blocked, blocked}},
             {"each per-phase fault blocks",
              {"A,SKU-001,1,walk,30,,,2,no,no", "B,SKU-001,1,run,0,,,2,no,no", "C,SKU-001,1,run,30,,,-1,no,no",
               "D,SKU-001,1,pause,30,,,1,no,no", "E,SKU-001,1,run,30,24,,2,no,no", "F,SKU-001,1,run,30,24,,,no,no",
               "G,SKU-001,1,run,30,24,0,,no,no", "H,SKU-001,1,run,30,,,,no,no", "I,SKU-001,1,run,30,,,2,maybe,no",
               "J,SKU-001,1,run,30,,,2,no,", "K,SKU-001,1,run,30,1e300,1e-300,,no,no"},
              {blocked, blocked, blocked, blocked, blocked, blocked, blocked, blocked, blocked, blocked, blocked}},
             {"duplicate orders", {"M,SKU-001,1,run,30,,,2,no,no", "M,SKU-001,1,run,30,,,2,no,no"}, {dup, dup}},
             {"a gap", {"M,SKU-001,1,run,30,,,2,no,no", "M,SKU-001,3,run,30,,,2,no,no"}, {gap, gap}},
             {"not from 1", {"M,SKU-001,2,run,30,,,2,no,no", "M,SKU-001,3,run,30,,,2,no,no"}, {gap, gap}},
             {"the last reason wins",
              {"M,SKU-001,1,run,30,,,2,no,no", "M,SKU-001,1,active,30,,,2,yes,no"}, {repeat, repeat}},
             {"defaults differ",
              {"M,SKU-001,1,run,30,,,2,no,yes", "M,SKU-001,2,break,30,,,0,no,no"},
              {"Every row in a model must use the same use_as_default value.",
               "Every row in a model must use the same use_as_default value."}},
             {"names by case folding", {"Plan A,SKU-001,2,run,30,,,2,no,no", "plan a,SKU-001,1,run,30,,,2,no,no"}, {ok, ok}},
             {"one name, two orders 1", {"Plan A,SKU-001,1,run,30,,,2,no,no", "PLAN A,SKU-001,1,run,30,,,2,no,no"}, {dup, dup}},
             {"folding beyond ASCII", {"ΣΟΦΟΣ,SKU-001,1,run,30,,,2,no,no", "σοφος,SKU-001,2,run,30,,,2,no,no"}, {ok, ok}},
             {"a model per product", {"M,SKU-001,1,run,30,,,2,no,no", "M,SKU-002,1,run,30,,,2,no,no"}, {ok, ok}},
             {"two defaults of a product",
              {"A,SKU-001,1,run,30,,,2,no,yes", "B,SKU-001,1,run,30,,,2,no,yes", "A,SKU-001,2,run,30,,,2,no,yes",
               "C,SKU-002,1,run,30,,,2,no,yes"},
              {two_defaults, two_defaults, two_defaults, ok}},
             {"one of them default", {"A,SKU-001,1,run,30,,,2,no,yes", "B,SKU-001,1,run,30,,,2,no,no"}, {ok, ok}},
             {"a blocked default leaves the other",
              {"A,SKU-001,1,run,30,,,2,no,yes", "B,SKU-001,1,run,30,,,0,no,yes"}, {ok, blocked}},
             {"a row outside any model stands alone",
              {"M,SKU-001,1,run,30,,,2,no,no", ",SKU-001,1,run,30,,,2,no,no", "M,NOPE,1,run,30,,,2,no,no"},
              {ok, "Model name is required.", "Unknown product code 'NOPE'. Add the product first."}},
         }) {
        const auto p = si::preview(db.conn(), "planning_phases",
                                   PHASE_HEADER + QStringList(c.rows.begin(), c.rows.end()).join('\n'));
        // Stops at a wrong count, since the loop below indexes both lists by the same position.
        ASSERT_EQ(p.rows.size(), c.want.size()) << c.name;
        int ready = 0;
        for (std::size_t i = 0; i < c.want.size(); ++i) {
            const auto& row = p.rows[i];
            // An empty expected text stands for a ready row, whose message depends on its amounts
            // and is not compared here.
            if (*c.want[i] == '\0') {
                EXPECT_TRUE(row.ready()) << c.name << ", row " << i << ": " << row.message.toStdString();
                ++ready;
            } else {
                EXPECT_EQ(row.status, imports::STATUS_ERROR) << c.name << ", row " << i;
                EXPECT_EQ(row.message, QString::fromUtf8(c.want[i])) << c.name << ", row " << i;
                // A blocked row must not offer an action, even when its own cells are in order.
                EXPECT_TRUE(row.action.isEmpty());
            }
        }
        EXPECT_EQ(p.ready, ready) << c.name;
        EXPECT_EQ(p.errors, static_cast<int>(c.want.size()) - ready) << c.name;
    }
}

TEST(SetupImport, PhaseRowsKeepTheirModelWhenBlocked) {
    test::TempDb db;
    seed_samples(db.conn());
    // The first two rows form one model through case folding, and only the second is faulty. The
    // other two rows can't be placed in a model.
    const auto p = si::preview(db.conn(), "planning_phases",
                               QString(PHASE_HEADER) +
                                   "Plan A,sku-001,1,run,30,,,2,no,no,\n"
                                   "plan a,SKU-001,x,run,30,,,2,no,no,\n"
                                   ",sku-001,1,run,30,,,2,no,no,\n"
                                   "Plan B,nope,1,run,30,,,2,no,no,\n");
    // In a blocked model the key keeps the product code as typed, "sku-001". The row without a
    // model name shows the stored spelling, "SKU-001".
    ASSERT_NO_FATAL_FAILURE(expect_rows(p, {
        {"error", "Plan A · sku-001", "", "This entire model is blocked because one or more phases are invalid."},
        {"error", "plan a · SKU-001", "", "This entire model is blocked because one or more phases are invalid."},
        {"error", "SKU-001", "", "Model name is required."},
        {"error", "Plan B · nope", "", "Unknown product code 'nope'. Add the product first."},
    }));
    // A blocked row keeps its group_key and product, so it can still be shown with its model, but
    // its phase figures are left out.
    EXPECT_EQ(data_text(p.rows[0]), "group_key=1:plan a model_name=Plan A product_code=SKU-001 product_id=1");
    EXPECT_EQ(data_text(p.rows[1]), "group_key=1:plan a model_name=plan a product_code=SKU-001 product_id=1");
    // The product was found but there is no name to group by, so the name is empty and group_key
    // is absent.
    EXPECT_EQ(data_text(p.rows[2]), "model_name= product_code=SKU-001 product_id=1");
    // Without a product there is no product_id, and so no group_key either. The code stays as
    // typed.
    EXPECT_EQ(data_text(p.rows[3]), "model_name=Plan B product_code=nope");
}

TEST(SetupImport, ClientRowsMatchOnePersonOrNone) {
    test::TempDb db;
    auto& c = db.conn();
    c.exec("INSERT INTO product(id, code, name, active) VALUES (1, 'SKU-001', 'A', 1)");
    // Covers the awkward matches: blanks around Bob Ray's stored name, two people whose names
    // differ only in case, and one external reference that is null beside one that is empty.
    c.exec("INSERT INTO person(id, name, stage, email, external_ref) VALUES "
           "(1, 'Ann Lee', 'active', 'ann@example.com', 'C-1'), (2, ' Bob Ray ', 'prospect', 'bob@example.com', NULL), "
           "(3, 'Twin', 'archived', NULL, NULL), (4, 'twin', 'active', NULL, '')");
    c.commit();
    const auto p = si::preview(c, "clients",
                               "external_ref,name,stage,pipeline_status,product_code,activated_date,email,notes\n"
                               "C-1,ann lee,,,,,,\n"                                             // 2
                               ",Bob Ray,ACTIVE,Hot,sku-001,01/15/2026,BOB@example.com,Moved\n"  // 3
                               "C-9,Robert,,,,,bob@example.com,\n"                               // 4
                               "C-2,Ann Lee,,,,,,\n"                                             // 5
                               "C-1,Bob Ray,,,,,,\n"                                             // 6
                               ",Twin,,,,,,\n"                                                   // 7
                               "N-1,New Person,prospect,warm,,2026-02-01,new@example.com,\n"     // 8
                               "C-1,Ann Lee,customer,,,,,\n"                                     // 9
                               ",New,,frozen,,,,\n"                                              // 10
                               ",New,,,,someday,,\n"                                             // 11
                               ",New,,,NOPE,,,\n"                                                // 12
                               "C-7,,active,,,,,\n");                                            // 13
    ASSERT_NO_FATAL_FAILURE(expect_rows(p, {
        {"ready", "ann lee", "Update client", "Matched an existing client."},
        {"ready", "Bob Ray", "Update client", "Matched an existing client."},
        {"ready", "Robert", "Update client", "Matched an existing client."},
        {"error", "Ann Lee", "", "Name or email belongs to external_ref 'C-1', not 'C-2'."},
        {"error", "Bob Ray", "", "The supplied external reference, email, and name match different clients."},
        {"error", "Twin", "", "Name matches multiple clients."},
        {"ready", "New Person", "Create client", "New client/account."},
        {"error", "Ann Lee", "", "Stage must be prospect, active, paused, or archived."},
        {"error", "New", "", "Pipeline status must be cold, warm, hot, or closing."},
        {"error", "New", "", "Activated date is not a recognized date."},
        {"error", "New", "", "Unknown product code 'NOPE'. Add the product first."},
        {"error", "C-7", "", "Name is required."},
    }));
    // Blank cells leave their fields out instead of storing them as empty. The name is kept as the
    // file spells it, although it matched without regard to case.
    EXPECT_EQ(data_text(p.rows[0]), "external_ref=C-1 name=ann lee person_id=1");
    // Stage and pipeline status are stored in lower case and the date in ISO form, while the email
    // keeps the capitals it was typed with.
    EXPECT_EQ(data_text(p.rows[1]), "activated_date=2026-01-15 email=BOB@example.com name=Bob Ray notes=Moved "
                                    "person_id=2 pipeline_status=hot product_code=SKU-001 product_id=1 stage=active");
    EXPECT_EQ(data_text(p.rows[2]), "email=bob@example.com external_ref=C-9 name=Robert person_id=2");
    // A new client has no person_id, which sets it apart from an update.
    EXPECT_EQ(data_text(p.rows[6]), "activated_date=2026-02-01 email=new@example.com external_ref=N-1 name=New Person "
                                    "pipeline_status=warm stage=prospect");
    EXPECT_EQ(p.ready, 4);
    EXPECT_EQ(p.errors, 8);
}

TEST(SetupImport, DeliveryRowsNameTheirClientByTheStrongestIdentifier) {
    test::TempDb db;
    auto& c = db.conn();
    c.exec("INSERT INTO product(id, code, name, active) VALUES (1, 'SKU-001', 'A', 1)");
    c.exec("INSERT INTO person(id, name, stage, email, external_ref) VALUES "
           "(1, 'Ann Lee', 'active', 'ann@example.com', 'C-1'), (2, 'Bob Ray', 'paused', 'bob@example.com', NULL), "
           "(3, 'Twin', 'active', NULL, NULL), (4, 'TWIN', 'active', NULL, NULL)");
    // The one delivery on record, against which the duplicate check on the first rows is made. Its
    // notes are null, and that matters for the match.
    c.exec("INSERT INTO client_backfill(person_id, product_id, delivered_date, vials, notes) VALUES "
           "(1, 1, '2026-01-15', 4, NULL)");
    c.commit();
    // A client is looked up by external reference first, then email, then name, and the strongest
    // one given decides.
    const auto p = si::preview(c, "deliveries",
                               "client_external_ref,client_name,client_email,product_code,delivery_date,vials,notes\n"
                               "C-1,,,sku-001,2026-01-15,4,\n"                  // 2
                               "C-1,,,SKU-001,2026-01-15,4,again\n"             // 3
                               ",Twin,bob@example.com,SKU-001,1/20/2026,2.5,\n"  // 4
                               "C-9,Ann Lee,,SKU-001,2026-01-15,4,\n"           // 5
                               ",,nobody@example.com,SKU-001,2026-01-15,4,\n"   // 6
                               ",twin,,SKU-001,2026-01-15,4,\n"                 // 7
                               ",,,SKU-001,2026-01-15,4,\n"                     // 8
                               "C-1,,,NOPE,2026-01-15,4,\n"                     // 9
                               "C-1,,,SKU-001,someday,4,\n"                     // 10
                               "C-1,,,SKU-001,,4,\n"                            // 11
                               "C-1,,,SKU-001,2026-01-15,0,\n"                  // 12
                               "C-1,,,SKU-001,2026-01-15,four,\n");             // 13
    // "Twin" is ambiguous as a name, but the email beside it settles on Bob. An unknown C-9 is not
    // rescued by the valid name next to it. The stored client name becomes the key only after
    // client and product are both found, so the unknown product still shows "C-1". Unlike the
    // opening stock, a blank date is refused, and so are 0 vials.
    ASSERT_NO_FATAL_FAILURE(expect_rows(p, {
        {"skip", "Ann Lee · SKU-001 · 2026-01-15", "Skip duplicate", "Exact delivery already exists."},
        {"ready", "Ann Lee · SKU-001 · 2026-01-15", "Add 4-vial delivery", "Forecast history only; stock is unchanged."},
        {"ready", "Bob Ray · SKU-001 · 2026-01-20", "Add 2.5-vial delivery", "Forecast history only; stock is unchanged."},
        {"error", "C-9", "", "No client matches external ref 'C-9'."},
        {"error", "nobody@example.com", "", "No client matches email 'nobody@example.com'."},
        {"error", "twin", "", "Name 'twin' is ambiguous."},
        {"error", "", "", "Provide a client external reference, email, or name."},
        {"error", "C-1", "", "Unknown product code 'NOPE'. Add the product first."},
        {"error", "Ann Lee", "", "Delivery date is not a recognized date."},
        {"error", "Ann Lee", "", "Delivery date is not a recognized date."},
        {"error", "Ann Lee", "", "Vials must be a number greater than 0."},
        {"error", "Ann Lee", "", "Vials must be a number greater than 0."},
    }));
    // Client, product, date and vials equal the delivery on record. The notes alone differ, and
    // that is enough to make it a new delivery.
    EXPECT_EQ(data_text(p.rows[1]), "delivery_date=2026-01-15 notes=again person_id=1 person_name=Ann Lee "
                                    "product_code=SKU-001 product_id=1 vials=4");
    // A skipped row carries no data, so there is nothing to apply by mistake.
    EXPECT_TRUE(p.rows[0].data->empty());
    // The twelve rows split into 2 ready, 1 skipped and 9 in error.
    EXPECT_EQ(p.ready, 2);
    EXPECT_EQ(p.skipped, 1);
    EXPECT_EQ(p.errors, 9);
}

TEST(SetupImport, InventoryAndLabResultRows) {
    test::TempDb db;
    auto& c = db.conn();
    seed_samples(c);
    // LOT-1 has a supplier and LOT-2 has none, so the rows below can show that the supplier is
    // part of what identifies a lab result.
    c.exec("INSERT INTO coa(id, product_id, supplier_id, batch_lot) VALUES (5, 1, 1, 'LOT-1'), (6, 1, NULL, 'LOT-2')");
    c.commit();
    // All the amounts are plain numbers except one blank cell, which must not be read as 0.
    const auto stock = si::preview(c, "inventory",
                                   "product_code,on_hand_vials,as_of_date,notes\n"
                                   "sku-001,24,01/31/2026,Opening count\n"
                                   "SKU-001,0,,\n"
                                   "SKU-001,1234567,2026-01-31,\n"
                                   "NOPE,1,,\n"
                                   "SKU-001,-1,,\n"
                                   "SKU-001,,,\n"
                                   "SKU-001,1,someday,\n");
    // An amount of 0 is a valid request to clear the balance, while a blank is refused. The action
    // text shows six significant digits, so 1234567 reads 1.23457e+06.
    ASSERT_NO_FATAL_FAILURE(expect_rows(stock, {
        {"ready", "SKU-001", "Set opening balance to 24 vials", "Ledger-backed and replace-safe."},
        {"ready", "SKU-001", "Clear opening balance", "Ledger-backed and replace-safe."},
        {"ready", "SKU-001", "Set opening balance to 1.23457e+06 vials", "Ledger-backed and replace-safe."},
        {"error", "NOPE", "", "Unknown product code 'NOPE'. Add the product first."},
        {"error", "SKU-001", "", "On-hand vials must be a number of 0 or more."},
        {"error", "SKU-001", "", "On-hand vials must be a number of 0 or more."},
        {"error", "SKU-001", "", "As-of date is not a recognized date."},
    }));
    // The date typed as 01/31/2026 is stored in ISO form, and the product under its stored code.
    EXPECT_EQ(data_text(stock.rows[0]),
              "as_of_date=2026-01-31 notes=Opening count on_hand_vials=24 product_code=SKU-001 product_id=1");
    // A blank as-of date is accepted here and becomes the current local date.
    EXPECT_EQ(stock.rows[1].data->at("as_of_date").as_text(), QDate::currentDate().toString(Qt::ISODate));

    // The second and third rows name the same batch and differ only in the supplier.
    const auto labs = si::preview(c, "coa",
                                  "product_code,supplier,batch_lot,test_date,purity,lab,result,doc_url,notes\n"
                                  "sku-001,kestrel bay supply,lot-1,6/3/2026,99.4%,Lab,Pass,https://lab.example.com/1,\n"
                                  "SKU-001,,LOT-2,,,,,,\n"
                                  "SKU-001,Kestrel Bay Supply,LOT-2,,,,,,\n"
                                  "SKU-001,,,2026-06-03,,,,,first\n"
                                  "NOPE,,LOT-1,,,,,,\n"
                                  "SKU-001,Nobody,LOT-1,,,,,,\n"
                                  "SKU-001,,LOT-3,someday,,,,,\n");
    // Batches match without regard to case, so lot-1 finds LOT-1. LOT-2 without a supplier finds
    // result 6, but with a supplier it matches nothing and is added. A row without a batch is
    // added too, and its key is the product code alone. Rows in error leave the batch out of the
    // key.
    ASSERT_NO_FATAL_FAILURE(expect_rows(labs, {
        {"ready", "SKU-001 · lot-1", "Update lab result", "Tracked per batch."},
        {"ready", "SKU-001 · LOT-2", "Update lab result", "Tracked per batch."},
        {"ready", "SKU-001 · LOT-2", "Add lab result", "Tracked per batch."},
        {"ready", "SKU-001", "Add lab result", "Tracked per batch."},
        {"error", "NOPE", "", "Unknown product code 'NOPE'. Add the product first."},
        {"error", "SKU-001", "", "Unknown supplier 'Nobody'. Add the supplier first (Supply → Suppliers)."},
        {"error", "SKU-001", "", "Test date is not a recognized date."},
    }));
    // The coa_id marks the result to update. The batch keeps the spelling of the file, lot-1, not
    // that of the record it matched.
    EXPECT_EQ(data_text(labs.rows[0]), "batch_lot=lot-1 coa_id=5 doc_url=https://lab.example.com/1 lab=Lab "
                                       "product_id=1 purity=99.4% result=Pass supplier_id=1 test_date=2026-06-03");
    EXPECT_EQ(data_text(labs.rows[1]), "batch_lot=LOT-2 coa_id=6 product_id=1");
    // No batch and no match, so neither batch_lot nor coa_id is present and the row will be added.
    EXPECT_EQ(data_text(labs.rows[3]), "notes=first product_id=1 test_date=2026-06-03");
}

}  // namespace setup_import_tests
