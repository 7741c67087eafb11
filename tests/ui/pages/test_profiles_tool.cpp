// The Demand Planning tool of the Configure page as a real widget over a real database.
#include "app/clients/demand_plans.h"
#include "app/ui/pages/configure/profiles_tool.h"
#include "support/box_answers.h"
#include "support/db_checks.h"
#include "support/temp_db.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>

#include <gtest/gtest.h>

namespace profiles_tool_tests {

using namespace cw;
using ui::ProfilesTool;

namespace {

using Id = std::int64_t;

// Fixture for the tool's tests. Each test stores its products and models first and then constructs
// the ProfilesTool, because the pickers and the rate table are already filled when the constructor
// returns.
class ProfilesToolTest : public ::testing::Test {
protected:
    test::TempDb db;
    // Bound to the connection inside db, so db has to stay declared above it: members are
    // initialised in declaration order.
    db::Connection& conn = db.conn();

    // Commits at once, so the row is in place before the tool or a reopened database reads it. The
    // defaults give an active product with a rate of 0.
    Id product(const QString& code, const QString& name, int tier, double vpm = 0, bool active = true) {
        conn.exec("INSERT INTO product (code, name, tier, typical_vials_per_month, active) VALUES (?, ?, ?, ?, ?)",
                  {code, name, tier, vpm, active ? 1 : 0});
        conn.commit();
        return conn.last_insert_id();
    }
    // The phases are identical 30-day runs of 2 vials, so a test varies just their number, which
    // the model picker prints after the name.
    Id model(Id product_id, const QString& name, bool is_default, int phases = 1) {
        std::vector<demand_plans::DemandPhase> list;
        for (int i = 0; i < phases; ++i)
            list.push_back({.phase_type = "run", .duration_days = 30, .planned_vials_per_30_days = 2});
        return demand_plans::save_plan(conn, product_id, name, false, is_default, list);
    }

    // Reads the entries in display order, so one comparison checks both the texts and their
    // sorting.
    static QStringList items(const QComboBox* combo) {
        QStringList out;
        for (int i = 0; i < combo->count(); ++i) out << combo->itemText(i);
        return out;
    }
    // Each cell must hold an item: QTableWidget::item() returns null for a cell that was never
    // set, and the result is used directly.
    static QStringList row(const QTableWidget* t, int r) {
        QStringList out;
        for (int c = 0; c < t->columnCount(); ++c) out << t->item(r, c)->text();
        return out;
    }
    static QStringList column(const QTableWidget* t, int c) {
        QStringList out;
        for (int r = 0; r < t->rowCount(); ++r) out << t->item(r, c)->text();
        return out;
    }
};

}  // namespace

// The rows go in as BB, AA, ZZ, an order that matches neither the codes nor the tiers. Tier 1
// brings ZZ to the front, then AA precedes BB inside tier 2. The retired product has tier 1 and a
// code before ZZ, so it would head the list if inactive products were let in.
TEST_F(ProfilesToolTest, PickersAndTheRateTableListActiveProductsByTierThenCode) {
    const Id b = product("BB", "Beta", 2, 1.5);
    const Id a = product("AA", "Alpha", 2, 0.25);
    const Id top = product("ZZ", "Zeta", 1, 3);
    product("OLD", "Retired", 1, 9, false);
    // The models are also stored out of order. The picker follows their products' order (ZZ, AA,
    // BB), not the order of saving or the model names.
    model(b, "Steady", true, 2);
    model(top, "Ramp", false, 3);
    model(a, "Course", false);

    ProfilesTool tool(conn);
    const QStringList products = {"ZZ \u2014 Zeta", "AA \u2014 Alpha", "BB \u2014 Beta"};
    EXPECT_EQ(items(tool.rate_product()), products);
    EXPECT_EQ(items(tool.model_product()), products);
    EXPECT_EQ(column(tool.rate_table(), 0), products);
    EXPECT_EQ(column(tool.rate_table(), 1), (QStringList{"3", "0.25", "1.5"}));
    // The first product is selected from the start, so the rate box already holds ZZ's 3.
    EXPECT_EQ(tool.rate()->value(), 3);
    // Entry 0 stands for a model not yet stored, so stored models begin at index 1 and Steady is
    // at index 3.
    EXPECT_EQ(items(tool.model_picker()),
              (QStringList{"\u2014 New demand model \u2014", "ZZ \u2014 Ramp (3 phases)", "AA \u2014 Course (1 phases)",
                           "BB \u2014 Steady (2 phases \u00b7 default)"}));
    EXPECT_FALSE(tool.delete_button()->isEnabled());

    // Choosing a product shows its rate; saving stores it and shows the first product again.
    tool.rate_product()->setCurrentIndex(2);
    EXPECT_EQ(tool.rate()->value(), 1.5);
    tool.rate()->setValue(4.75);
    tool.save_rate();
    // Read through a reopened database, so the check covers what was stored and not just what the
    // widget holds.
    EXPECT_EQ(demand_plans::get_profile(*db.reopen(), b), 4.75);
    EXPECT_EQ(tool.rate_product()->currentIndex(), 0);
    EXPECT_EQ(tool.rate()->value(), 3);
    EXPECT_EQ(column(tool.rate_table(), 1), (QStringList{"3", "0.25", "4.75"}));

    // Choosing a stored model loads it and moves the model's product picker to its product.
    tool.model_picker()->setCurrentIndex(3);
    EXPECT_EQ(tool.model_product()->currentText(), QString("BB \u2014 Beta"));
    EXPECT_EQ(tool.model_name()->text(), QString("Steady"));
    EXPECT_TRUE(tool.is_default()->isChecked());
    // Steady was stored with two phases, and loading it brings both into the editor.
    EXPECT_EQ(tool.phases().size(), 2u);
    EXPECT_TRUE(tool.delete_button()->isEnabled());
}

TEST_F(ProfilesToolTest, TheUnitYieldLineAndItsPhaseRow) {
    product("AA", "Alpha", 1);
    ProfilesTool tool(conn);
    EXPECT_EQ(tool.yield_result()->text(), QString());
    EXPECT_FALSE(tool.units_per_30_days()->isEnabled());
    tool.use_yield()->setChecked(true);
    // While the yield is in use the vials are worked out from the units, so the direct entry is
    // locked.
    EXPECT_FALSE(tool.planned_vials()->isEnabled());
    EXPECT_TRUE(tool.units_per_vial()->isEnabled());
    tool.units_per_vial()->setValue(12);
    // The units box still has its starting 24, as the phase row below shows: 24 units / 12 per
    // vial = 2 vials.
    EXPECT_EQ(tool.yield_result()->text(), QString("\u2192 2 vials / 30 days"));
    tool.phase_note()->setText("  first month  ");
    tool.add_phase();
    ASSERT_EQ(tool.phase_table()->rowCount(), 1);
    EXPECT_EQ(row(tool.phase_table(), 0), (QStringList{"1", "Run", "30 days", "2 vials / 30 days",
                                                        "24 units / 30 days \u00f7 12 units / vial", "first month"}));
    // Adding a phase empties the note, so the next phase does not inherit it; the pause below
    // therefore shows a dash.
    EXPECT_EQ(tool.phase_note()->text(), QString());

    // A pause clears the yield box and the planned vials; a run afterwards needs vials again.
    tool.phase_type()->setCurrentIndex(1);
    EXPECT_FALSE(tool.use_yield()->isChecked());
    EXPECT_FALSE(tool.use_yield()->isEnabled());
    EXPECT_EQ(tool.planned_vials()->value(), 0);
    EXPECT_EQ(tool.yield_result()->text(), QString());
    tool.duration()->setValue(14);
    tool.add_phase();
    EXPECT_EQ(row(tool.phase_table(), 1), (QStringList{"2", "Pause", "14 days", "0 vials / 30 days", "Direct vials",
                                                        "\u2014"}));
    tool.phase_type()->setCurrentIndex(0);
    // Going back to Run replaces the pause's 0 with 1, so the test has to set 0 by hand to reach
    // the refusal.
    EXPECT_EQ(tool.planned_vials()->value(), 1);
    tool.planned_vials()->setValue(0);
    {
        // Must exist before the call that opens the message box, since it supplies the button to
        // press. It also records each box's title and text for the checks.
        test::BoxAnswers boxes({"OK"});
        tool.add_phase();
        ASSERT_EQ(boxes.seen().size(), 1u);
        EXPECT_EQ(boxes.seen()[0].title, QString("Missing planned movement"));
        EXPECT_EQ(boxes.seen()[0].text, QString("A Run phase needs planned vials greater than 0."));
    }
    // The refused phase was not appended: the run and the pause are still the two in the list.
    EXPECT_EQ(tool.phases().size(), 2u);
    tool.remove_last_phase();
    EXPECT_EQ(tool.phase_table()->rowCount(), 1);
}

// Starts with First as the default, so that saving Second as a default has a flag to take away.
TEST_F(ProfilesToolTest, SavingADefaultSwitchesItFromTheOtherModelAndRefusalsWriteNothing) {
    const Id a = product("AA", "Alpha", 1);
    const Id first = model(a, "First", true);
    ProfilesTool tool(conn);

    tool.new_model();
    {
        test::BoxAnswers boxes({"OK"});
        // Compares the database around the call, so a partial write before the refusal would fail
        // the test as well.
        test::expect_unchanged(db, [&] { tool.save_model(); });
        ASSERT_EQ(boxes.seen().size(), 1u);
        EXPECT_EQ(boxes.seen()[0].title, QString("Cannot save demand model"));
        EXPECT_EQ(boxes.seen()[0].text, QString("Model name is required."));
    }
    tool.model_name()->setText("Second");
    tool.planned_vials()->setValue(3);
    tool.add_phase();
    {
        test::BoxAnswers boxes({"OK"});
        tool.save_model();
        ASSERT_EQ(boxes.seen().size(), 1u);
        EXPECT_EQ(boxes.seen()[0].title, QString("Demand model saved"));
        EXPECT_EQ(boxes.seen()[0].text, QString("The operator-authored model is now available to forecasting."));
    }
    // The test never ticks the default box, yet Second is saved as the default: a new model starts
    // with it ticked. First loses its mark in the same save.
    EXPECT_EQ(items(tool.model_picker()), (QStringList{"\u2014 New demand model \u2014", "AA \u2014 First (1 phases)",
                                                       "AA \u2014 Second (1 phases \u00b7 default)"}));
    // The saved model stays selected, which is what lets the refresh and the delete below act on
    // Second.
    EXPECT_EQ(tool.model_picker()->currentIndex(), 2);
    EXPECT_FALSE(demand_plans::get_plan(*db.reopen(), first)->is_default);

    // Unsaved phases go when the tab is shown again; the model comes back as stored.
    tool.add_phase();
    EXPECT_EQ(tool.phases().size(), 2u);
    tool.refresh();
    // Back to the one stored phase; the second had been added in the editor but not saved.
    EXPECT_EQ(tool.phases().size(), 1u);
    EXPECT_EQ(tool.model_picker()->currentIndex(), 2);

    {
        test::BoxAnswers boxes({"Yes"});
        tool.delete_model();
    }
    // Deleting the default does not hand the flag to the remaining model: First is still listed
    // without it.
    EXPECT_EQ(items(tool.model_picker()), (QStringList{"\u2014 New demand model \u2014", "AA \u2014 First (1 phases)"}));
    // With its model gone the editor falls back to the new-model entry, with an empty name and no
    // phases.
    EXPECT_EQ(tool.model_picker()->currentIndex(), 0);
    EXPECT_EQ(tool.model_name()->text(), QString());
    EXPECT_TRUE(tool.phases().empty());
}

}  // namespace profiles_tool_tests
