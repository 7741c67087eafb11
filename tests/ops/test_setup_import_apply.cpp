// The onboarding import over a real database file: ready rows written all together or not at
// all, clients found again against the rows written before them, duplicates of past
// deliveries skipped, demand models saved whole.
#include "app/clients/demand_plans.h"
#include "app/core/progress.h"
#include "app/ops/setup_import.h"
#include "app/stock/offerings.h"
#include "app/stock/supplier_registry.h"

#include "support/db_checks.h"
#include "support/temp_db.h"

#include <gtest/gtest.h>

namespace setup_import_apply_tests {

using namespace cw;
namespace si = cw::setup_import;

namespace {

using Id = std::int64_t;

// A preview of hand-made ready rows, lines from 2, as a dataset's row check would leave them.
si::OnboardingPreview ready_rows(const QString& kind, const std::vector<si::RowData>& rows, int errors = 0) {
    si::OnboardingPreview p{.kind = kind, .errors = errors};
    for (const si::RowData& data : rows) {
        p.rows.push_back({.line = static_cast<int>(p.rows.size()) + 2, .status = imports::STATUS_READY, .data = data});
        ++p.ready;
    }
    return p;
}

struct Book {
    test::TempDb t;
    db::Connection& c = t.conn();
    Id product = 0, supplier = 0, person = 0;

    Book() {
        product = test::insert_row(c, "product", {{"code", "SKU-001"}, {"name", "Sample"}, {"active", 1}});
        person = test::insert_row(c, "person", {{"name", "Stored Client"}, {"stage", "active"}, {"external_ref", "C-9"}});
        c.commit();
        supplier = suppliers::upsert_supplier(c, {.name = "Kestrel Bay Supply"});
    }

    Id count(const QString& table) {
        return c.scalar("SELECT COUNT(*) FROM " + table)->as_integer().value_or(-1);
    }
};

si::RowData delivery(Id person, Id product, const char* day, double vials, const char* notes = "") {
    return {{"person_id", person}, {"person_name", "Stored Client"}, {"product_id", product}, {"product_code", "SKU-001"},
            {"delivery_date", day}, {"vials", vials}, {"notes", notes}};
}

si::RowData phase(Id product, const QString& model, std::int64_t order, const char* type, double vials,
                  bool is_default = false) {
    return {{"model_name", model},         {"product_code", "SKU-001"},
            {"product_id", product},       {"phase_order", order},
            {"phase_type", type},          {"duration_days", std::int64_t{30}},
            {"planned_vials_per_30_days", vials}, {"repeat_model", false},
            {"is_default", is_default},    {"notes", ""},
            {"group_key", QString::number(product) + '|' + model.toCaseFolded()}};
}

}  // namespace

TEST(SetupImportApply, AnUnknownDatasetIsRefusedBeforeAnyWrite) {
    Book b;
    test::expect_throws_unchanged<std::invalid_argument>(b.t, [&] {
        try {
            si::apply_preview(b.c, ready_rows("persons", {{{"name", "X"}}}));
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "Unknown setup import kind: persons");
            throw;
        }
    });
}

// The same delivery twice in a file is written once; imported again, both rows are skipped.
// Error rows are counted as the preview counted them, never written.
TEST(SetupImportApply, OneDeliveryTwiceIsWrittenOnce) {
    Book b;
    auto p = ready_rows("deliveries", {delivery(b.person, b.product, "2026-01-15", 4, "Historical"),
                                       delivery(b.person, b.product, "2026-01-15", 4, "Historical"),
                                       delivery(b.person, b.product, "2026-01-15", 4)},
                        1);
    p.rows.push_back({.line = 5, .status = imports::STATUS_ERROR, .message = "Vials must be a number greater than 0.",
                      .data = si::RowData{}});
    const si::ImportOutcome first = si::apply_preview(b.c, p);
    EXPECT_EQ(first.imported, 2);  // the row without notes is another delivery
    EXPECT_EQ(first.skipped, 1);
    EXPECT_EQ(first.errors, 1);
    EXPECT_EQ(b.count("client_backfill"), 2);
    EXPECT_EQ(b.count("inventory_event"), 0);  // history only: stock is untouched

    const si::ImportOutcome again = si::apply_preview(b.c, p);
    EXPECT_EQ(again.imported, 0);
    EXPECT_EQ(again.skipped, 3);
    EXPECT_EQ(b.count("client_backfill"), 2);
}

// A price-list row with only a per-vial cost stores 0 as the kit cost and logs the change;
// the offering's own code, lead days and active flag, which the list does not name, stay.
TEST(SetupImportApply, AnOfferingWithoutAKitCostLogsItsChangeToZero) {
    Book b;
    const Id offering = suppliers::upsert_offering(
        b.c, {.supplier_id = b.supplier, .product_id = b.product, .their_code = "KB-1", .cost_full_kit = 950,
              .lead_days = 12, .channel = "US Warehouse", .notes = "Old note"});
    const auto p = si::preview(b.c, "supplier_offerings",
                               "supplier,product_code,channel,cost_per_vial\n"
                               "Kestrel Bay Supply,SKU-001,US Warehouse,98\n");
    ASSERT_EQ(p.ready, 1);
    ASSERT_EQ(p.rows[0].action, "Update offering");
    const si::ImportOutcome out = si::apply_preview(b.c, p);
    EXPECT_EQ(out.imported, 1);
    const auto row = suppliers::get_offering(b.c, offering);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->opt_real("cost_full_kit"), 0.0);
    EXPECT_EQ(row->opt_real("cost_per_vial"), 98.0);
    EXPECT_EQ(row->opt_text("their_code"), "KB-1");
    EXPECT_EQ(row->opt_integer("lead_days"), 12);
    EXPECT_EQ(row->opt_integer("active"), 1);
    EXPECT_TRUE(row->is_null("notes"));  // an empty note clears it
    const auto changes = suppliers::offering_price_changes(b.c, offering);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].prev_cost, 950.0);
    EXPECT_EQ(changes[0].new_cost, 0.0);
    EXPECT_EQ(b.count("supplier_product"), 1);
}

// A file with a valid model and one made only of pauses passes the preview and saves neither.
TEST(SetupImportApply, AnAllPauseModelFailsTheWholeFile) {
    Book b;
    const auto p = si::preview(b.c, "planning_phases",
                               "model_name,product_code,phase_order,phase_type,duration_days,planned_vials_30_days,"
                               "repeat_model,use_as_default\n"
                               "Good,SKU-001,1,run,30,2,no,yes\n"
                               "Good,SKU-001,2,pause,30,0,no,yes\n"
                               "Resting,SKU-001,1,pause,30,0,no,no\n");
    ASSERT_EQ(p.ready, 3);
    const auto error = test::expect_throws_unchanged<std::invalid_argument>(b.t, [&] { si::apply_preview(b.c, p); });
    ASSERT_TRUE(error);
    EXPECT_STREQ(error->what(), "A model needs at least one run phase with planned vial movement.");
}

// Models are grouped as the preview grouped them, but saved under the name of their lowest
// phase: a stored "Plan A" stays beside a new "plan a", letter case being part of the name.
TEST(SetupImportApply, AModelNamedInAnotherCaseIsASecondModel) {
    Book b;
    const Id stored = demand_plans::save_plan(b.c, b.product, "Plan A", false, false,
                                              {{.phase_type = "run", .duration_days = 60, .planned_vials_per_30_days = 1}});
    const auto p = ready_rows("planning_phases", {phase(b.product, "PLAN a", 2, "run", 3, true),
                                                  phase(b.product, "plan a", 1, "run", 2, true)});
    const si::ImportOutcome out = si::apply_preview(b.c, p);
    EXPECT_EQ(out.imported, 2);
    EXPECT_EQ(out.skipped, 0);
    const auto models = demand_plans::plans(b.c, b.product);
    ASSERT_EQ(models.size(), 2u);
    const auto kept = demand_plans::get_plan(b.c, stored);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->phases.size(), 1u);
    const auto added = demand_plans::default_plan(b.c, b.product);
    ASSERT_TRUE(added);
    EXPECT_EQ(added->name, "plan a");
    ASSERT_EQ(added->phases.size(), 2u);
    EXPECT_EQ(added->phases[0].planned_vials_per_30_days, 2.0);
    EXPECT_EQ(added->phases[1].planned_vials_per_30_days, 3.0);
}

// A new client named twice by one reference is created by the first row and updated by the
// second; an empty value of the second leaves the first's.
TEST(SetupImportApply, TheSameNewClientTwiceIsCreatedThenUpdated) {
    Book b;
    const auto p = ready_rows("clients", {{{"external_ref", "C-1001"}, {"name", "Sample Client"},
                                           {"email", "client@example.com"}, {"product_id", b.product},
                                           {"product_code", "SKU-001"}},
                                          {{"external_ref", "C-1001"}, {"name", "Sample Client"},
                                           {"stage", "paused"}, {"phone", "555-0100"}}});
    const si::ImportOutcome out = si::apply_preview(b.c, p);
    EXPECT_EQ(out.imported, 2);
    const auto rows = b.c.query("SELECT * FROM person WHERE external_ref = 'C-1001'");
    ASSERT_EQ(rows.size(), 1u);
    const db::Row& r = rows[0];
    EXPECT_EQ(r.opt_text("stage"), "paused");
    EXPECT_EQ(r.opt_text("email"), "client@example.com");
    EXPECT_EQ(r.opt_text("phone"), "555-0100");
    EXPECT_EQ(r.opt_integer("product_id"), b.product);
    EXPECT_FALSE(r.is_null("updated_at"));
    EXPECT_TRUE(r.is_null("pipeline_status"));
    EXPECT_EQ(b.count("pipeline_event"), 0);

    // A new client without a stage starts active.
    si::apply_preview(b.c, ready_rows("clients", {{{"name", "No Stage"}}}));
    EXPECT_EQ(b.c.scalar("SELECT stage FROM person WHERE name = 'No Stage'")->as_text(), "active");
}

// Two rows that were new clients at preview time, the second naming the first's client under
// another reference, refuse the file: the person table stays as it was.
TEST(SetupImportApply, TwoNewClientsInConflictWriteNothing) {
    Book b;
    const auto p = ready_rows("clients", {{{"external_ref", "C-1"}, {"name", "Ann Lee"}},
                                          {{"external_ref", "C-2"}, {"name", "ann lee"}}});
    const auto error = test::expect_throws_unchanged<std::invalid_argument>(b.t, [&] { si::apply_preview(b.c, p); });
    ASSERT_TRUE(error);
    EXPECT_STREQ(error->what(), "Name or email belongs to external_ref 'C-1', not 'C-2'.");
}

// A failure at the last row's write takes every earlier row of the file with it.
TEST(SetupImportApply, AFailureAtTheLastRowLeavesEveryTableAsItWas) {
    Book b;
    struct Case {
        const char* failing;
        si::OnboardingPreview preview;
    };
    const std::vector<Case> cases = {
        {"INSERT INTO person",
         ready_rows("clients", {{{"name", "One"}}, {{"external_ref", "C-9"}, {"name", "Stored Client"}}, {{"name", "Two"}}})},
        {"INSERT INTO client_backfill",
         ready_rows("deliveries", {delivery(b.person, b.product, "2026-01-01", 1), delivery(b.person, b.product, "2026-02-01", 2)})},
        {"INSERT INTO inventory_event",
         ready_rows("inventory", {{{"product_id", b.product}, {"on_hand_vials", 5.0}, {"as_of_date", "2026-01-31"}},
                                  {{"product_id", b.product}, {"on_hand_vials", 7.0}, {"as_of_date", "2026-02-28"}}})},
        {"INSERT INTO coa",
         ready_rows("coa", {{{"product_id", b.product}, {"batch_lot", "LOT-1"}},
                            {{"product_id", b.product}, {"supplier_id", b.supplier}, {"batch_lot", "LOT-2"}}})},
        {"INSERT INTO demand_phase",
         ready_rows("planning_phases", {phase(b.product, "A", 1, "run", 2), phase(b.product, "B", 1, "run", 1)})},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.preview.kind.toStdString());
        int writes = 0;
        {
            test::FailAt counting(b.c, k.failing, 1000);
            db::UnitOfWork dry(b.c);
            si::apply_preview(b.c, k.preview);
            writes = counting.seen();
        }  // rolled back: the dry run only counts the statements
        ASSERT_GE(writes, 2);
        test::expect_throws_unchanged<test::InjectedFailure>(b.t, [&] {
            test::FailAt fail(b.c, k.failing, writes);
            si::apply_preview(b.c, k.preview);
        });
        // A cancel before the last row (or model) takes the rows written before it along too.
        int steps = 0;
        test::expect_throws_unchanged<Cancelled>(b.t, [&] {
            Progress* self = nullptr;
            Progress cancelling([&](std::int64_t done, std::int64_t total) {
                ++steps;
                if (done == total - 2) self->cancel();
            });
            self = &cancelling;
            si::apply_preview(b.c, k.preview, cancelling);
        });
        EXPECT_GE(steps, 1);
    }
}

// Every template, in dataset order, previews with only ready rows, imports them, and previews
// again as updates, or as skips for the delivery already stored.
TEST(SetupImportApply, EveryTemplatePreviewsImportsAndPreviewsAgain) {
    test::TempDb t;
    db::Connection& c = t.conn();
    test::insert_row(c, "product", {{"code", "SKU-001"}, {"name", "Sample"}, {"active", 1}});
    c.commit();
    suppliers::upsert_supplier(c, {.name = "Kestrel Bay Supply"});
    struct Want {
        const char* kind;
        int imported;
        const char* status_again;
        const char* action_again;  // of the first row
    };
    const std::vector<Want> want = {
        {"clients", 1, "ready", "Update client"},
        {"inventory", 1, "ready", "Set opening balance to 24 vials"},
        {"planning", 1, "ready", "Set planning rate to 4 vials / 30 days"},
        {"planning_phases", 3, "ready", "Replace model phase 1: Run for 30 days"},
        {"deliveries", 1, "skip", "Skip duplicate"},
        {"supplier_offerings", 2, "ready", "Update offering"},
        {"coa", 1, "ready", "Update lab result"},
    };
    ASSERT_EQ(want.size(), static_cast<std::size_t>(si::KINDS.size()));
    for (std::size_t i = 0; i < want.size(); ++i) {
        const Want& w = want[i];
        SCOPED_TRACE(w.kind);
        ASSERT_EQ(si::KINDS[static_cast<qsizetype>(i)], w.kind);
        const QString text = si::template_text(w.kind);
        const si::OnboardingPreview first = si::preview(c, w.kind, text);
        ASSERT_TRUE(first.file_errors.isEmpty());
        EXPECT_EQ(first.errors, 0);
        EXPECT_EQ(first.ready, static_cast<int>(first.rows.size()));
        for (const auto& row : first.rows) EXPECT_EQ(row.status, "ready") << row.line << ": " << row.message.toStdString();
        const si::ImportOutcome out = si::apply_preview(c, first);
        EXPECT_EQ(out.imported, w.imported);
        EXPECT_EQ(out.skipped, 0);
        EXPECT_EQ(out.errors, 0);
        const si::OnboardingPreview again = si::preview(c, w.kind, text);
        ASSERT_EQ(again.rows.size(), first.rows.size());
        for (const auto& row : again.rows) EXPECT_EQ(row.status, w.status_again) << row.line;
        EXPECT_EQ(again.rows[0].action, w.action_again);
    }
    auto count = [&](const char* table) { return c.scalar(QStringLiteral("SELECT COUNT(*) FROM ") + table)->as_integer(); };
    EXPECT_EQ(count("person"), 1);
    EXPECT_EQ(count("client_backfill"), 1);
    EXPECT_EQ(count("demand_plan"), 1);
    EXPECT_EQ(count("demand_phase"), 3);
    EXPECT_EQ(count("supplier_product"), 2);
    EXPECT_EQ(count("coa"), 1);
    EXPECT_EQ(c.scalar("SELECT SUM(qty_in) FROM inventory_event WHERE movement_type = 'starting_balance'")->as_real(), 24.0);
}

}  // namespace setup_import_apply_tests
