// Onboarding previews of CSV files over a real database file: the datasets' headers, cell
// readers, templates and the file-level refusals.
#include "app/ops/setup_import.h"

#include "support/temp_db.h"

#include <gtest/gtest.h>

#include <limits>

using namespace cw;
namespace si = cw::setup_import;

void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

TEST(SetupImport, HeadersNormalise) {
    struct Case { QString in; const char* out; };
    const QString bom(QChar(0xFEFF));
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

TEST(SetupImport, CellReadersTakeOnlyTheirGrammar) {
    struct Number { const char* in; std::optional<double> out; };
    for (const auto& c : std::vector<Number>{
             {"4", 4}, {" -2.5 ", -2.5}, {"+.5", 0.5}, {"3.", 3}, {"1,250.5", 1250.5}, {"1e3", 1000},
             {"2E-2", 0.02}, {"", std::nullopt}, {"  ", std::nullopt}, {"abc", std::nullopt},
             {"inf", std::nullopt}, {"-Infinity", std::nullopt}, {"nan", std::nullopt}, {"1e999", std::nullopt},
             {"0x10", std::nullopt}, {"1 000", std::nullopt}, {"5 vials", std::nullopt}, {".", std::nullopt},
             {"1e", std::nullopt}, {"--1", std::nullopt}}) {
        EXPECT_EQ(si::read_number(c.in), c.out) << c.in;
    }
    struct Whole { const char* in; std::optional<std::int64_t> out; };
    for (const auto& c : std::vector<Whole>{
             {"3", 3}, {"3.0", 3}, {"-7", -7}, {"1,000", 1000}, {"3.5", std::nullopt}, {"", std::nullopt},
             {"9223372036854775807", std::nullopt},  // 2^63 as a double: past the range
             {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
             {"1e19", std::nullopt}, {"x", std::nullopt}}) {
        EXPECT_EQ(si::read_whole_number(c.in), c.out) << c.in;
    }
    for (const char* yes : {"1", "y", "YES", " on ", "True"}) EXPECT_EQ(si::read_yes_no(yes), true) << yes;
    for (const char* no : {"0", "N", "no", "OFF", "false"}) EXPECT_EQ(si::read_yes_no(no), false) << no;
    for (const char* neither : {"", "maybe", "2", "t"}) EXPECT_EQ(si::read_yes_no(neither), std::nullopt) << neither;
}

TEST(SetupImport, EveryDatasetHasItsTemplateAndLabels) {
    test::TempDb db;
    ASSERT_EQ(si::KINDS.size(), 7);
    for (const QString& kind : si::KINDS) {
        const QString text = si::template_text(kind);
        EXPECT_TRUE(text.endsWith('\n') && !text.contains('\r') && !text.startsWith(QChar(0xFEFF))) << kind.toStdString();
        EXPECT_TRUE(si::KIND_LABELS.contains(kind) && si::KIND_DESCRIPTIONS.contains(kind));
        const auto p = si::preview(db.conn(), kind, text);
        EXPECT_TRUE(p.file_errors.isEmpty()) << kind.toStdString() << ": " << p.file_errors.join(" ").toStdString();
        EXPECT_EQ(p.kind, kind);
    }
    EXPECT_EQ(si::template_text("planning"), "product_code,planning_vials_30_days\nSKU-001,4\n");
    for (auto call : {+[](db::Connection&) { si::template_text("stock"); },
                      +[](db::Connection& c) { si::preview(c, "Clients", "name\nA\n"); }}) {
        try {
            call(db.conn());
            ADD_FAILURE() << "an unknown kind was accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_TRUE(QString(e.what()).startsWith("Unknown setup import kind: ")) << e.what();
        }
    }
}

TEST(SetupImport, FileErrorsRefuseTheWholeFile) {
    test::TempDb db;
    const QString blocked = "Dose, treatment, protocol, and administration fields are not accepted: ";
    struct Case { const char* kind; QString text; QStringList errors; };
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
        EXPECT_EQ(p.file_errors, c.errors) << c.kind << ": " << c.text.toStdString();
        EXPECT_TRUE(p.rows.empty());
        EXPECT_EQ(p.ready + p.errors + p.skipped, 0);
    }
}

TEST(SetupImport, HeadersThatMeetEveryDataset) {
    test::TempDb db;
    struct Case { const char* kind; const char* text; };
    for (const auto& c : std::vector<Case>{
             {"inventory", "\xEF\xBB\xBFproductCode,On Hand\n"},                   // byte-order mark, camel case
             {"inventory", "SKU,Product,quantity\n"},
             {"deliveries", "Name,Product,Date,Qty\n"},                               // 'name' feeds client_name
             {"planning_phases", "plan_name,product,step,run_or_pause,days,units_per_30_days,loop,active_model\n"},
             {"coa", "product,doc_url\n"},
         }) {
        const auto p = si::preview(db.conn(), c.kind, QString::fromUtf8(c.text));
        EXPECT_TRUE(p.file_errors.isEmpty()) << c.text << p.file_errors.join(" ").toStdString();
        EXPECT_TRUE(p.rows.empty());
        EXPECT_EQ(p.ready + p.errors + p.skipped, 0);
    }
}

TEST(SetupImport, RowsKeepTheirPhysicalLines) {
    test::TempDb db;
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
    EXPECT_EQ(p.rows[1].status, imports::STATUS_ERROR);
    EXPECT_EQ(p.rows[1].message, "The row has more values than the header row.");
    EXPECT_EQ(p.rows[1].key, "");
    EXPECT_TRUE(p.file_errors.isEmpty());
}

TEST(SetupImport, PlanningRowsFindTheirProduct) {
    test::TempDb db;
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
    struct Want { int line; const char* status; const char* key; const char* action; const char* message; };
    const std::vector<Want> want{
        {2, "ready", "SKU-001", "Set planning rate to 1250.5 vials / 30 days", "Operator-provided planning input."},
        {3, "ready", "Old-9", "Clear planning rate", "Operator-provided planning input."},
        {4, "error", "", "", "Product code is required."},
        {5, "error", "NOPE", "", "Unknown product code 'NOPE'. Add the product first."},
        {6, "error", "Dup", "", "Product code 'Dup' is ambiguous."},
        {7, "error", "SKU-001", "", "Planning vials per 30 days must be a number of 0 or more."},
        {8, "error", "SKU-001", "", "Planning vials per 30 days must be a number of 0 or more."},
    };
    ASSERT_EQ(p.rows.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        const auto& row = p.rows[i];
        EXPECT_EQ(row.line, want[i].line);
        EXPECT_EQ(row.status, want[i].status) << row.line;
        EXPECT_EQ(row.key, want[i].key) << row.line;
        EXPECT_EQ(row.action, want[i].action) << row.line;
        EXPECT_EQ(row.message, want[i].message) << row.line;
    }
    EXPECT_EQ(p.rows[0].data->at("product_code").as_text(), "SKU-001");
    EXPECT_EQ(p.rows[0].data->at("planning_vials_30_days").as_real(), 1250.5);
    EXPECT_EQ(p.rows[1].data->at("product_id").as_integer(), 2);
    EXPECT_TRUE(p.rows[2].data->empty());
    EXPECT_EQ(p.ready, 2);
    EXPECT_EQ(p.errors, 5);
    EXPECT_EQ(p.skipped, 0);
}

TEST(SetupImport, SupplierOfferingRows) {
    test::TempDb db;
    auto& c = db.conn();
    c.exec("INSERT INTO product(id, code, name, active) VALUES (1, 'SKU-001', 'A', 1)");
    c.exec("INSERT INTO supplier(id, name) VALUES (1, 'Kestrel Bay Supply'), (2, 'Twin'), (3, 'twin')");
    c.exec("INSERT INTO supplier_product(id, supplier_id, product_id, channel, cost_full_kit) VALUES "
           "(7, 1, 1, 'US Warehouse', 950), (8, 1, 1, NULL, 900)");
    c.commit();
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
    struct Want { const char* status; const char* key; const char* action; const char* message; };
    const std::vector<Want> want{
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
    };
    ASSERT_EQ(p.rows.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        const auto& row = p.rows[i];
        EXPECT_EQ(row.line, static_cast<int>(i) + 2);
        EXPECT_EQ(row.status, want[i].status) << row.line;
        EXPECT_EQ(row.key, QString::fromUtf8(want[i].key)) << row.line;
        EXPECT_EQ(row.action, want[i].action) << row.line;
        EXPECT_EQ(row.message, QString::fromUtf8(want[i].message)) << row.line;
    }
    auto text = [](const si::RowData& d) {
        QStringList out;
        for (const auto& [k, v] : d) out << k + "=" + v.as_text().value_or("NULL");
        return out.join(' ');
    };
    EXPECT_EQ(text(*p.rows[0].data), "channel=US Warehouse cost_full_kit=950 cost_half_kit=0 cost_per_vial=98 kit_size=10 "
                                     "min_kits=1 offering_id=7 preferred=1 product_id=1 purity=>= 99% supplier_id=1");
    EXPECT_EQ(text(*p.rows[1].data), "cost_full_kit=0 cost_half_kit=0 cost_per_vial=85 kit_size=10 min_kits=0 notes=Bulk "
                                     "offering_id=8 preferred=0 product_id=1 supplier_id=1");
    EXPECT_EQ(text(*p.rows[2].data), "channel=China Warehouse cost_full_kit=1500 cost_half_kit=0 cost_per_vial=0 "
                                     "kit_size=10 min_kits=0 preferred=0 product_id=1 supplier_id=1");
    EXPECT_EQ(p.ready, 3);
    EXPECT_EQ(p.errors, 7);
}
