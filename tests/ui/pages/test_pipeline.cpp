// The Pipeline page as a real widget over a real database.
#include "app/clients/franchisee.h"
#include "app/core/money.h"
#include "app/core/settings.h"
#include "app/ui/kit/theme.h"
#include "app/ui/pages/clients/pipeline_view.h"
#include "support/box_answers.h"
#include "support/client_book.h"
#include "support/db_checks.h"
#include "support/page_loads.h"
#include "support/temp_db.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>

#include <gtest/gtest.h>

namespace pipeline_tests {

using namespace cw;
using test::insert_row;
using ui::PipelineView;

namespace {

using Id = std::int64_t;

// These are the table's column positions from left to right, used directly as indexes into its
// cells. They must stay in the order in which the page lays its columns out.
enum Column { PROSPECT, REFERRER, STAGE, SUGGESTED, REVENUE, WEIGHTED, FLAG };

class PipelineTest : public ::testing::Test {
protected:
    test::TempDb db;
    // A reference into `db`, so `db` has to be declared first: members are constructed in
    // declaration order and destroyed in reverse.
    db::Connection& c = db.conn();
    Id bpc = 0;

    // The price and the planned vials are figures the tests count on: 3 vials a month at $100 make
    // the $300 of the dose-free test. The row is committed so that a read over another connection
    // can see it.
    void SetUp() override {
        bpc = insert_row(c, "product", {{"code", "BPC-10"}, {"name", "Bepro"}, {"strength_mg", 10.0},
                                        {"price_unit", 100.0}, {"cost_per_vial", 20.0},
                                        {"typical_vials_per_month", 3.0}, {"active", 1}});
        c.commit();
    }
    // Without a `pipeline_status` in `extra` the prospect has an empty status, which the stage
    // test uses on purpose.
    Id prospect(const QString& name, const test::Columns& extra = {}) {
        return test::add_person(c, name, "prospect", extra);
    }
    // Reads the cells top to bottom as the table stands now. Each cell must already hold an item,
    // since the pointer is used unchecked.
    static QStringList column(QTableWidget* t, int col) {
        QStringList out;
        for (int r = 0; r < t->rowCount(); ++r) out << t->item(r, col)->text();
        return out;
    }
    // Ordered by id, so index 0 is the oldest event and a new one lands at the end.
    std::vector<db::Row> events() { return c.query("SELECT * FROM pipeline_event ORDER BY id"); }
};

}  // namespace

// The three prospects are stored in the reverse of the order expected on screen, so the row order
// can only come from the likelihoods: 63%, 40%, 15%.
TEST_F(PipelineTest, ARowShowsTheSuggestionItsColourAndWhatTheProspectIsWorth) {
    const Id gym = insert_row(c, "referrer", {{"name", "Gym flyer"}});
    const Id dana = insert_row(c, "person", {{"name", "Dana"}, {"stage", "active"}});
    c.commit();
    const Id ari = prospect("Ari", {{"pipeline_status", "cold"}, {"product_id", bpc}, {"weekly_dose_mg", 5.0},
                                    {"referred_by_person_id", dana}});
    prospect("Bo", {{"pipeline_status", "warm"}});  // no product
    // The source has converted nobody yet, which pulls the suggestion down.
    prospect("Cy", {{"pipeline_status", "closing"}, {"referrer_id", gym}});

    PipelineView page(c);
    QTableWidget* t = page.prospects_table();
    EXPECT_TRUE(page.loading_line()->isHidden());
    // The refresh returns before its data is there: the page reports that it is loading and the
    // table stays empty until the workers are done.
    page.refresh();
    EXPECT_TRUE(page.loading());
    EXPECT_EQ(t->rowCount(), 0);
    test::wait_for_workers();
    EXPECT_TRUE(page.loading_line()->isHidden());
    EXPECT_EQ(column(t, PROSPECT), (QStringList{"Cy", "Bo", "Ari \u00b7 via Dana"}));
    EXPECT_EQ(column(t, REFERRER), (QStringList{"Gym flyer", "\u2014", "\u2014"}));
    EXPECT_EQ(column(t, SUGGESTED), (QStringList{"63%", "40%", "15%"}));
    // `colours` holds the stage names expected in the pickers, while `expected` holds the inks of
    // the suggestions. The two part on row 0: Cy's picker says closing, but the 63% wears the hot
    // ink.
    const QStringList colours = {"closing", "warm", "cold"};
    const QStringList expected = {ui::STAGE_COLOR.at("hot"), ui::STAGE_COLOR.at("warm"), ui::STAGE_COLOR.at("cold")};
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(t->item(r, SUGGESTED)->foreground().color(), QColor(expected[r])) << r;
        EXPECT_EQ(page.stage_picker(r)->currentText(), colours[r]) << r;
    }
    EXPECT_EQ(page.row_ids().back(), ari);

    // Ari is valued as the run-rate values the only prospect with a product.
    const franchisee::MoneySummary m = franchisee::money_summary(c);
    // Guards the comparison below, which would prove little if both sides were $0. Bo and Cy have
    // no product and add nothing, so the summary over the whole pipeline equals Ari's row.
    ASSERT_GT(m.prospect_revenue_unweighted, 0.0);
    EXPECT_EQ(t->item(2, REVENUE)->text(), money::usd_whole(m.prospect_revenue_unweighted));
    EXPECT_EQ(t->item(2, WEIGHTED)->text(), money::usd_whole(m.prospect_gross_weighted));
    EXPECT_EQ(t->item(1, REVENUE)->text(), "$0");
    EXPECT_EQ(t->item(1, WEIGHTED)->text(), "$0");
    EXPECT_EQ(t->item(2, FLAG)->text(), "");
    EXPECT_EQ(t->item(2, FLAG)->foreground().color(), QColor(ui::FLAG_INK));
    EXPECT_EQ(page.hint_label()->text(),
              "Double-click a prospect to edit (rename, product, contact). Use the dropdown to change stage.");
}

TEST_F(PipelineTest, PickingAStageWritesOneEventAndRedrawsAfterwards) {
    const Id ari = prospect("Ari", {{"pipeline_status", "cold"}});
    const Id bo = prospect("Bo", {{"pipeline_status", "warm"}});
    const Id cy = prospect("Cy");  // empty status
    PipelineView page(c);
    test::refresh_and_wait(page);
    // Cy stands above Ari although stored later. Equal likelihoods keep the stored order, so an
    // empty status is not ranked the same as a stored cold, even though its picker shows cold.
    ASSERT_EQ(page.row_ids(), (std::vector<Id>{bo, cy, ari}));
    EXPECT_EQ(page.stage_picker(1)->currentText(), "cold");

    // Picking what an empty status already shows is no change.
    test::expect_unchanged(db, [&] { page.stage_picker(1)->setCurrentText("cold"); });

    // The pick is written while the picker's signal runs, so the event and the new status can be
    // read straight after this call, with no wait.
    page.stage_picker(2)->setCurrentText("hot");
    auto logged = events();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].integer("person_id"), ari);
    EXPECT_EQ(logged[0].text("from_status"), "cold");
    EXPECT_EQ(logged[0].text("to_status"), "hot");
    EXPECT_EQ(logged[0].text("note"), "manual stage change");
    EXPECT_TRUE(logged[0].is_null("from_stage"));
    EXPECT_EQ(c.query_one("SELECT pipeline_status FROM person WHERE id = ?", {ari})->text("pipeline_status"), "hot");
    // The table is rebuilt once the picker's signal is over and the read is back.
    EXPECT_EQ(page.row_ids(), (std::vector<Id>{bo, cy, ari}));
    test::wait_for_workers();
    EXPECT_EQ(page.row_ids(), (std::vector<Id>{ari, bo, cy}));

    // An empty stored status is logged as none when the operator picks one.
    page.stage_picker(2)->setCurrentText("warm");
    logged = events();
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_TRUE(logged[1].is_null("from_status"));
    EXPECT_EQ(logged[1].text("to_status"), "warm");
}

// A refresh over an unchanged pipeline leaves the table as it stands, the operator's pick
// with it; a changed prospect is shown at the next one, and so is a pick the write refused.
TEST_F(PipelineTest, KeepsItsTableOverAnUnchangedPipelineAndShowsAChange) {
    const Id ari = prospect("Ari", {{"pipeline_status", "cold"}});
    const Id bo = prospect("Bo", {{"pipeline_status", "warm"}});
    PipelineView page(c);
    test::refresh_and_wait(page);
    QTableWidget* t = page.prospects_table();
    ASSERT_EQ(page.row_ids(), (std::vector<Id>{bo, ari}));
    t->selectRow(1);
    // Kept only to compare addresses. A rebuilt table would hold new items, so the same pointer
    // after a refresh means that the row was left alone. It must not be dereferenced after a
    // rebuild.
    const QTableWidgetItem* shown = t->item(1, PROSPECT);

    test::refresh_and_wait(page);
    EXPECT_EQ(t->item(1, PROSPECT), shown);
    EXPECT_EQ(t->currentRow(), 1);
    EXPECT_TRUE(t->selectionModel()->isRowSelected(1, {}));

    // Written past the page, so that only its next read can bring the new name in.
    c.exec("UPDATE person SET name = 'Ariel' WHERE id = ?", {ari});
    c.commit();
    test::refresh_and_wait(page);
    EXPECT_EQ(column(t, PROSPECT), (QStringList{"Bo", "Ariel"}));

    // A pick whose write fails still shows in its cell (the failure is reported over the page);
    // the next read puts the stored status back.
    {
        // The braces limit the injected failure to this one pick; the refresh further down runs
        // without it. One sighting shows that the write was really attempted.
        test::FailAt fail(c, "UPDATE person");
        page.stage_picker(1)->setCurrentText("hot");
        EXPECT_EQ(fail.seen(), 1);
    }
    EXPECT_EQ(t->item(1, STAGE)->text(), "hot");
    // The stored data has not changed since the last read, so comparing it with that read alone
    // would leave the refused "hot" standing. A failed pick must make the next refresh redraw.
    test::refresh_and_wait(page);
    EXPECT_EQ(column(t, STAGE), (QStringList{"warm", "cold"}));
    // The failure box is a window of its own and would otherwise stay open into later tests.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QMessageBox*>(w)) w->close();
}

TEST_F(PipelineTest, EqualLikelihoodsKeepTheStoredOrder) {
    // The names are out of alphabetical order, so a tie broken by name would give Amy, Moe, Zed
    // and fail.
    const Id a = prospect("Zed", {{"pipeline_status", "warm"}});
    const Id b = prospect("Amy", {{"pipeline_status", "warm"}});
    const Id d = prospect("Moe", {{"pipeline_status", "warm"}});
    PipelineView page(c);
    test::refresh_and_wait(page);
    EXPECT_EQ(page.row_ids(), (std::vector<Id>{a, b, d}));
}

TEST_F(PipelineTest, ConvertWithoutASelectionOnlyExplains) {
    prospect("Ari");
    PipelineView page(c);
    test::refresh_and_wait(page);
    // Answers the box with OK, so the call below can return without an operator.
    test::BoxAnswers boxes({"OK"});
    test::expect_unchanged(db, [&] { page.convert_selected(); });
    ASSERT_EQ(boxes.seen().size(), 1u);
    EXPECT_EQ(boxes.seen()[0].icon, QMessageBox::Information);
    EXPECT_EQ(boxes.seen()[0].title, "Select a prospect");
    EXPECT_EQ(boxes.seen()[0].text, "Pick a prospect row first, then convert.");
}

TEST_F(PipelineTest, DoseFreeModeValuesAProspectFromThePlanningRate) {
    settings::set_setting(c, "dosing_safe", 1);
    // With a weekly dose of 0 there is no dose to derive a monthly amount from, which leaves the
    // product's planned vials as the source of the value.
    prospect("Ari", {{"pipeline_status", "warm"}, {"product_id", bpc}, {"weekly_dose_mg", 0.0}});
    PipelineView page(c);
    test::refresh_and_wait(page);
    EXPECT_EQ(page.hint_label()->text(),
              "Double-click a prospect to edit (rename, contact). Use the dropdown to change stage.");
    // Three planned vials a month at $100.
    EXPECT_EQ(page.prospects_table()->item(0, REVENUE)->text(), "$300");
    const franchisee::MoneySummary m = franchisee::money_summary(c);
    EXPECT_EQ(page.prospects_table()->item(0, WEIGHTED)->text(), money::usd_whole(m.prospect_gross_weighted));
}

TEST_F(PipelineTest, AnEmptyPipelineSaysHowToAddTheFirstProspect) {
    PipelineView page(c);
    test::refresh_and_wait(page);
    const auto* note = page.prospects_table()->findChild<QLabel*>("empty_text");
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->text(), "No prospects yet. Add the first one with + Add Prospect.");
    // Cuts the button's caption out of the sentence: the part after " with " is "+ Add Prospect.",
    // and dropping the full stop leaves "+ Add Prospect". Renaming the button without the note
    // fails here.
    EXPECT_EQ(note->text().section(" with ", 1).chopped(1), page.add_button()->text());
}

}  // namespace pipeline_tests
