// The client editor as a real dialog over a real database.
#include "app/core/settings.h"
#include "app/model/titration.h"
#include "app/ui/dialogs/clients/customer_dialog.h"
#include "app/ui/dialogs/clients/dose_templates_dialog.h"
#include "app/ui/kit/widgets.h"
#include "support/box_answers.h"
#include "support/client_book.h"
#include "support/db_checks.h"
#include "support/temp_db.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>

namespace customer_dialog_tests {

using namespace cw;
using test::insert_row;
using ui::CustomerDialog;

namespace {

using Id = std::int64_t;

// Fixture for the client editor on a fresh database holding two products and one ladder. Tests add
// people with client(), work a CustomerDialog through its field accessors, call accept() directly
// to save, and then read the tables back through person(), events() and stack() rather than
// trusting the dialog.
class CustomerDialogTest : public ::testing::Test {
protected:
    test::TempDb db;
    db::Connection& c = db.conn();
    // Zero until SetUp() fills them with the ids of the inserted rows.
    Id bpc = 0, tb = 0, ramp = 0;

    void SetUp() override {
        bpc = insert_row(c, "product", {{"code", "BPC-10"}, {"name", "Bepro"}, {"tier", 1}, {"active", 1}});
        tb = insert_row(c, "product", {{"code", "TB-5"}, {"name", "Tebo"}, {"tier", 2}, {"active", 1}});
        // Committed at once, so a rollback inside a test can't take the products away.
        c.commit();
        ramp = titration::create_template(c, "Standard ramp");
        titration::save_steps(c, ramp, {{1, 2.0}, {5, 4.0}});
    }
    // Dana, an active client of BPC-10, unless `extra` says otherwise.
    Id client(test::Columns extra = {}) {
        // `extra` is a copy, so adding to it leaves the caller's list alone. The default product
        // is added just when the caller names none, which keeps the column from appearing twice in
        // the insert.
        if (std::none_of(extra.begin(), extra.end(), [](const auto& e) { return e.first == "product_id"; }))
            extra.emplace_back("product_id", bpc);
        // A name or stage in `extra` takes precedence over the two given here; the tests with Ari,
        // Bo and Eli depend on it.
        return test::add_person(c, "Dana Reyes", "active", extra);
    }
    // Dereferences the result unchecked, so the person must exist. A test that expects the row to
    // be gone has to use query_one itself.
    db::Row person(Id id) { return *c.query_one("SELECT * FROM person WHERE id = ?", {id}); }
    std::vector<db::Row> events(Id id) {
        return c.query("SELECT * FROM pipeline_event WHERE person_id = ? ORDER BY id", {id});
    }
    // Ordered by id, which is the order the items were inserted in, so tests can address them by
    // index.
    std::vector<db::Row> stack(Id id) { return c.query("SELECT * FROM stack_item WHERE person_id = ? ORDER BY id", {id}); }
    static QStringList rows_of(QTableWidget* t) {
        QStringList out;
        for (int r = 0; r < t->rowCount(); ++r) {
            QStringList cells;
            // item() is null for a cell that was never filled, so this relies on the table putting
            // an item in each of its cells.
            for (int col = 0; col < t->columnCount(); ++col) cells << t->item(r, col)->text();
            out << cells.join("|");
        }
        return out;
    }
};

}  // namespace

TEST_F(CustomerDialogTest, OpensWithEveryStoredFieldAndItsSections) {
    const Id ari = insert_row(c, "person", {{"name", "Ari"}, {"stage", "active"}});
    // The values are chosen to differ from what an empty form would show, so a field that isn't
    // loaded fails its check.
    const Id dana = client({{"stage", "paused"}, {"referred_by_person_id", ari}, {"weekly_dose_mg", 2.5},
                            {"kit_tier", "Half"}, {"dose_template_id", ramp}, {"titration_start_date", "2026-01-04"},
                            {"current_vials", 3.5}, {"last_opened_date", "2026-02-01"}, {"commission_eligible", 1},
                            {"wholesale_tier", 3}, {"is_distributor", 1}, {"activated_date", "2025-06-01"},
                            {"phone", "555-0100"}, {"preferred_channel", "email"}, {"household", "with Sam"},
                            {"notes", "<b>likes</b> mornings"}});
    insert_row(c, "stack_item", {{"person_id", dana}, {"product_id", tb}, {"weekly_dose_mg", 1.25},
                                 {"kit_tier", "Full"}, {"current_vials", 2.0}});
    // An item without a product must still be listed: it shows as "?" with zero amounts and the
    // "Unit" kit, not as a missing row.
    insert_row(c, "stack_item", {{"person_id", dana}, {"product_id", std::nullopt}});
    c.commit();

    CustomerDialog dialog(c, dana);
    EXPECT_EQ(dialog.windowTitle(), "Edit Dana Reyes");
    QStringList sections;
    // Section headings are found by object name, so renaming "form_section" would leave this list
    // empty.
    for (QLabel* l : dialog.findChildren<QLabel*>("form_section")) sections << l->text();
    EXPECT_EQ(sections, (QStringList{"CUSTOMER", "RAMP SCHEDULE (OPTIONAL)", "SUPPLY", "REFERRAL COMP",
                                     "CONTACT / DELIVERY", "STACK \u2014 ADDITIONAL PEPTIDES", "NOTES"}));
    EXPECT_EQ(dialog.status_picker()->currentText(), "paused");
    EXPECT_EQ(dialog.active_since_field()->iso(), "2025-06-01");
    EXPECT_EQ(dialog.referred_by_picker()->currentText(), "Ari");
    EXPECT_EQ(dialog.product_picker()->currentText(), "BPC-10 \u2014 Bepro");
    EXPECT_EQ(dialog.dose_field()->value(), 2.5);
    EXPECT_EQ(dialog.dose_field()->suffix(), " mg/wk");
    EXPECT_EQ(dialog.kit_tier_picker()->currentText(), "Half");
    EXPECT_EQ(dialog.ladder_picker()->currentText(), "Standard ramp");
    EXPECT_EQ(dialog.ladder_picker()->itemText(0), "\u2014 none (flat rate) \u2014");
    EXPECT_EQ(dialog.ladder_start_field()->iso(), "2026-01-04");
    EXPECT_EQ(dialog.vials_field()->value(), 3.5);
    EXPECT_EQ(dialog.last_opened_field()->iso(), "2026-02-01");
    EXPECT_TRUE(dialog.commission_box()->isChecked());
    // No commission_pct was stored above, so 0.15 is the default rate and not a loaded value.
    EXPECT_EQ(dialog.commission_field()->value(), 0.15);
    EXPECT_EQ(dialog.wholesale_picker()->currentText(), "Gold");
    EXPECT_TRUE(dialog.distributor_box()->isChecked());
    EXPECT_EQ(dialog.channel_picker()->currentText(), "Email");
    EXPECT_EQ(dialog.last_contacted_label()->text(), "never");
    EXPECT_EQ(dialog.household_field()->text(), "with Sam");
    // Notes are plain text: the tags come back as typed and aren't taken as formatting.
    EXPECT_EQ(dialog.notes_field()->toPlainText(), "<b>likes</b> mornings");
    EXPECT_EQ(rows_of(dialog.stack_table()), (QStringList{"TB-5|1.25|Full|2", "?|0|Unit|0"}));
    EXPECT_EQ(dialog.buttons()->buttons().size(), 3);
}

TEST_F(CustomerDialogTest, AStatusChangeWritesOneEventAndAProspectOpensAsActive) {
    const Id dana = client();
    {
        // The dialog lives in its own block, so it is gone before the tables are read and before
        // the next one opens on the saved state.
        CustomerDialog dialog(c, dana);
        dialog.status_picker()->setCurrentText("paused");
        dialog.accept();
        ASSERT_EQ(dialog.result(), QDialog::Accepted);
    }
    auto logged = events(dana);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].text("from_stage"), "active");
    EXPECT_EQ(logged[0].text("to_stage"), "paused");
    EXPECT_EQ(logged[0].text("note"), "status changed to paused");
    EXPECT_EQ(person(dana).text("stage"), "paused");
    {
        CustomerDialog dialog(c, dana);
        // Saving with the status untouched must not log anything; the count below stays at one.
        dialog.accept();
    }
    EXPECT_EQ(events(dana).size(), 1u);

    const Id ari = client({{"name", "Ari"}, {"stage", "prospect"}});
    CustomerDialog dialog(c, ari);
    // "prospect" isn't offered as the current status, so the picker stands on "active". Merely
    // saving therefore moves the person on and logs prospect to active, with no pick made by the
    // test.
    EXPECT_EQ(dialog.status_picker()->currentText(), "active");
    dialog.accept();
    logged = events(ari);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].text("from_stage"), "prospect");
    EXPECT_EQ(logged[0].text("to_stage"), "active");
}

TEST_F(CustomerDialogTest, SavingWritesEveryFieldAndTheChannelAsStored) {
    const Id dana = client({{"preferred_channel", "text"}, {"last_contacted", "2026-03-02"}});
    // Label shown and value stored. The first entry has no value and must reach the database as
    // null, not as an empty string or its label.
    const std::vector<std::pair<QString, std::optional<QString>>> channels = {
        {"\u2014 none \u2014", std::nullopt}, {"Text", "text"}, {"Email", "email"}, {"Venmo", "venmo"}};
    EXPECT_EQ(CustomerDialog::CHANNELS, channels);
    // One person is saved four times with the same edits and a different channel, so a later pass
    // also shows that saving over an earlier save works.
    for (const auto& [label, stored] : channels) {
        SCOPED_TRACE(label.toStdString());
        CustomerDialog dialog(c, dana);
        EXPECT_EQ(dialog.last_contacted_label()->text(), "2026-03-02");
        dialog.channel_picker()->setCurrentText(label);
        dialog.name_field()->setText("  Dana R.  ");
        // Index 1 is TB-5: this picker has no "none" entry ahead of the products, whereas index 0
        // of the ladder picker means no ladder.
        dialog.product_picker()->setCurrentIndex(1);
        dialog.dose_field()->setValue(3.0);
        dialog.ladder_picker()->setCurrentIndex(0);
        dialog.vials_field()->setValue(6.5);
        dialog.last_opened_field()->set_iso("2026-03-01");
        dialog.active_since_field()->set_iso(std::nullopt);
        // The position in this picker is the stored tier: index 2 is saved as 2, just as a stored
        // 3 showed as "Gold" above.
        dialog.wholesale_picker()->setCurrentIndex(2);
        dialog.commission_box()->setChecked(true);
        dialog.commission_field()->setValue(0.25);
        // Text is trimmed on saving, and what is empty after trimming is stored as null.
        dialog.household_field()->setText("   ");
        dialog.notes_field()->setPlainText("  call after 5  ");
        dialog.contacts().edits()[0]->setText(" 1 Elm St ");
        dialog.accept();
        const db::Row p = person(dana);
        // Wrapping the optional in a db::Value lets one comparison cover both the null channel and
        // the named ones.
        EXPECT_EQ(p.value("preferred_channel"), db::Value(stored));
        EXPECT_EQ(p.text("name"), "Dana R.");
        EXPECT_EQ(p.integer("product_id"), tb);
        EXPECT_EQ(p.real("weekly_dose_mg"), 3.0);
        EXPECT_TRUE(p.is_null("dose_template_id"));
        EXPECT_EQ(p.real("current_vials"), 6.5);
        EXPECT_EQ(p.text("last_opened_date"), "2026-03-01");
        EXPECT_TRUE(p.is_null("activated_date"));
        EXPECT_EQ(p.integer("wholesale_tier"), 2);
        EXPECT_EQ(p.integer("commission_eligible"), 1);
        EXPECT_DOUBLE_EQ(p.real("commission_pct"), 0.25);
        EXPECT_TRUE(p.is_null("household"));
        EXPECT_EQ(p.text("notes"), "call after 5");
        EXPECT_EQ(p.text("street"), "1 Elm St");
        // The dialog just displays the last contact, so saving must leave the stored date as it
        // was.
        EXPECT_EQ(p.text("last_contacted"), "2026-03-02");
    }
}

TEST_F(CustomerDialogTest, TheStackIsRewrittenWholeOnEverySave) {
    const Id dana = client();
    // Sets three columns the stack table doesn't show: the opened date, the ladder and its start.
    // They are there to see what a rewrite does to them.
    insert_row(c, "stack_item", {{"person_id", dana}, {"product_id", tb}, {"weekly_dose_mg", 1.0},
                                 {"current_vials", 2.0}, {"last_opened_date", "2026-01-01"},
                                 {"dose_template_id", ramp}, {"titration_start_date", "2026-01-01"}});
    // This later row keeps a higher id in the table, so numbering that continues from the highest
    // one can't give the rewritten item its old id again.
    insert_row(c, "stack_item", {{"person_id", client({{"name", "Other"}})}, {"product_id", tb}});
    c.commit();
    const Id before = stack(dana).at(0).integer("id");
    {
        CustomerDialog dialog(c, dana);
        dialog.accept();
    }
    auto rows = stack(dana);
    ASSERT_EQ(rows.size(), 1u);
    // A new id although nothing was edited: saving deletes the person's items and inserts what the
    // table lists. An id from stack_item therefore must not be kept across a save.
    EXPECT_NE(rows[0].integer("id"), before);
    EXPECT_EQ(rows[0].integer("product_id"), tb);
    EXPECT_EQ(rows[0].real("current_vials"), 2.0);
    // The dialog carries an item's product, dose, kit and vials. The other columns aren't carried
    // over, so they are null after a save.
    for (const char* cleared : {"last_opened_date", "dose_template_id", "titration_start_date"})
        EXPECT_TRUE(rows[0].is_null(cleared)) << cleared;

    {
        CustomerDialog dialog(c, dana);
        dialog.stack_product_picker()->setCurrentIndex(0);  // BPC-10, twice
        dialog.stack_dose_field()->setValue(0.5);
        dialog.stack_kit_picker()->setCurrentText("Half");
        dialog.stack_vials_field()->setValue(1.5);
        // Adding doesn't merge or refuse a duplicate: the same entry pressed twice gives two rows,
        // and both are saved.
        dialog.add_stack_entry();
        dialog.add_stack_entry();
        EXPECT_EQ(rows_of(dialog.stack_table()), (QStringList{"TB-5|1|Unit|2", "BPC-10|0.5|Half|1.5", "BPC-10|0.5|Half|1.5"}));
        dialog.remove_stack_entry();  // nothing selected: nothing removed
        EXPECT_EQ(dialog.stack().size(), 3u);
        // Removal works on the selected row, so a row has to be selected first.
        dialog.stack_table()->selectRow(0);
        dialog.remove_stack_entry();
        EXPECT_EQ(rows_of(dialog.stack_table()).first(), "BPC-10|0.5|Half|1.5");
        dialog.accept();
    }
    // Three entries less the removed TB-5 leave the two BPC-10 rows.
    rows = stack(dana);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].integer("product_id"), bpc);
    EXPECT_EQ(rows[1].text("kit_tier"), "Half");

    CustomerDialog dialog(c, dana);
    for (int i = 0; i < 2; ++i) {
        // Row 0 both times, because the second entry moves up once the first is removed.
        dialog.stack_table()->selectRow(0);
        dialog.remove_stack_entry();
    }
    const auto* note = dialog.stack_table()->findChild<QLabel*>("empty_text");
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->text(), "No additional peptides. Pick one above and press + Add.");
    // An emptied table still goes through the rewrite: the old items are deleted and none
    // inserted.
    dialog.accept();
    EXPECT_TRUE(stack(dana).empty());
}

TEST_F(CustomerDialogTest, DoseFreeSavesKeepTheStoredDoseAndLadder) {
    // Set before the dialog is built, because its constructor decides which fields exist.
    settings::set_setting(c, "dosing_safe", 1);
    const Id dana = client({{"weekly_dose_mg", 2.5}, {"dose_template_id", ramp},
                            {"titration_start_date", "2026-01-04"}});
    CustomerDialog dialog(c, dana);
    // In this mode the dose and ladder accessors return null instead of a hidden widget, so code
    // using them has to check first.
    EXPECT_EQ(dialog.dose_field(), nullptr);
    EXPECT_EQ(dialog.ladder_picker(), nullptr);
    EXPECT_EQ(dialog.stack_dose_field(), nullptr);
    // Three columns instead of four: the dose is left out of the stack table.
    EXPECT_EQ(dialog.stack_table()->columnCount(), 3);
    for (QLabel* l : dialog.findChildren<QLabel*>("form_section")) EXPECT_NE(l->text(), "RAMP SCHEDULE (OPTIONAL)");
    dialog.add_stack_entry();
    dialog.accept();
    const db::Row p = person(dana);
    // With no field to read from, the save must leave these columns alone. Writing a default would
    // wipe the dose and the ladder without the user ever seeing them.
    EXPECT_EQ(p.real("weekly_dose_mg"), 2.5);
    EXPECT_EQ(p.integer("dose_template_id"), ramp);
    EXPECT_EQ(p.text("titration_start_date"), "2026-01-04");
    // A new stack item has no earlier dose to keep, so it gets zero.
    EXPECT_EQ(stack(dana).at(0).real("weekly_dose_mg"), 0.0);
}

TEST_F(CustomerDialogTest, TheDeletePromptCountsWhatGoesAndARefusalKeepsEverything) {
    const Id dana = client();
    // Three sales dated 2026-01-01 to 2026-01-03, so the prompt has a number to report.
    for (int i = 0; i < 3; ++i)
        insert_row(c, "finance_txn", {{"txn_date", "2026-01-0" + QString::number(i + 1)}, {"kind", "sale"},
                                      {"amount_usd", 10.0}, {"person_id", dana}});
    c.commit();
    {
        CustomerDialog dialog(c, dana);
        // A single answer is enough, because a "No" ends the deletion without a second box.
        test::BoxAnswers boxes({"No"});
        test::expect_unchanged(db, [&] { dialog.delete_customer(); });
        ASSERT_EQ(boxes.seen().size(), 1u);
        EXPECT_EQ(boxes.seen()[0].title, "Delete customer");
        // The prompt names just the kinds of record that exist: no inventory events and no
        // referred clients here, so those parts are missing.
        EXPECT_EQ(boxes.seen()[0].text, "Delete Dana Reyes? Also removes 3 transaction(s). This can't be undone.");
    }

    const Id bo = client({{"name", "Bo"}});
    insert_row(c, "inventory_event", {{"event_date", "2026-01-02"}, {"product_id", bpc},
                                      {"movement_type", "deliver_use"}, {"person_id", bo}, {"qty_out", 1.0}});
    insert_row(c, "person", {{"name", "Cy"}, {"stage", "active"}, {"referred_by_person_id", bo}});
    // A prospect counts as a referred client too, which gives the prompt its 2.
    insert_row(c, "person", {{"name", "Di"}, {"stage", "prospect"}, {"referred_by_person_id", bo}});
    // This row blocks the deletion. The prompt doesn't mention it, so the user learns of it from
    // the second box.
    insert_row(c, "client_backfill", {{"person_id", bo}, {"delivered_date", "2025-12-01"}, {"vials", 2.0}});
    c.commit();
    {
        CustomerDialog dialog(c, bo);
        // Two answers in order: "Yes" to the prompt and "OK" to the box saying that the deletion
        // was refused.
        test::BoxAnswers boxes({"Yes", "OK"});
        // The refusal must undo the whole deletion: the inventory event is still there and both
        // referred clients still point to Bo.
        test::expect_unchanged(db, [&] { dialog.delete_customer(); });
        ASSERT_EQ(boxes.seen().size(), 2u);
        EXPECT_EQ(boxes.seen()[0].text, "Delete Bo? Also removes 1 inventory event(s). 2 referred client(s) will be "
                                        "detached (not deleted). This can't be undone.");
        EXPECT_EQ(boxes.seen()[1].text, "Bo can't be deleted while other records refer to them (such as a packing "
                                        "slip, a backfilled delivery or a BTC record).");
        EXPECT_NE(dialog.result(), QDialog::Accepted);
    }

    // With nothing attached the prompt shrinks to the bare question, and a confirmed deletion
    // closes the dialog as accepted.
    const Id eli = client({{"name", "Eli"}});
    CustomerDialog dialog(c, eli);
    test::BoxAnswers boxes({"Yes"});
    dialog.delete_customer();
    EXPECT_EQ(boxes.seen().at(0).text, "Delete Eli? This can't be undone.");
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(c.query_one("SELECT id FROM person WHERE id = ?", {eli}));
}

TEST_F(CustomerDialogTest, AFailurePartWayThroughSaveLeavesPersonEventsAndStackAsTheyWere) {
    const Id dana = client();
    // Two items are needed so that the second insert can fail after the first has gone in.
    for (int i = 0; i < 2; ++i) insert_row(c, "stack_item", {{"person_id", dana}, {"product_id", tb}});
    c.commit();
    // The statement to fail and which occurrence of it. The three points lie ever deeper in the
    // save: at the event, at clearing the old stack, and halfway through writing the new one.
    for (const auto& [failing, nth] : {std::pair<const char*, int>{"INSERT INTO pipeline_event", 1},
                                       {"DELETE FROM stack_item", 1},
                                       {"INSERT INTO stack_item", 2}}) {
        SCOPED_TRACE(failing);
        CustomerDialog dialog(c, dana);
        // The status has to change, or no event would be inserted and the first failure would
        // never strike.
        dialog.status_picker()->setCurrentText("archived");
        dialog.vials_field()->setValue(9.0);
        // Armed after the dialog has loaded and been edited, and gone at the end of the pass, so
        // it hits the save and not the next dialog.
        test::FailAt failure(c, failing, nth);
        // The exception leaves accept(), and the database must equal its earlier state. That holds
        // just as long as person, event and stack are written in one transaction.
        test::expect_throws_unchanged<test::InjectedFailure>(db, [&] { dialog.accept(); });
        EXPECT_NE(dialog.result(), QDialog::Accepted);
    }
}

TEST_F(CustomerDialogTest, EditLaddersReloadsThePickerKeepingAPickThatStillExists) {
    const Id slow = titration::create_template(c, "Slow");
    titration::save_steps(c, slow, {{1, 1.0}});
    const Id dana = client({{"dose_template_id", slow}});
    CustomerDialog dialog(c, dana);
    ASSERT_EQ(dialog.ladder_picker()->currentText(), "Slow");

    // The editor adds a ladder, then deletes the one picked, while it is open.
    const auto close_editor = [&](const std::function<void()>& while_open) {
        // Queued before edit_ladders(), which doesn't return until the editor closes. The timer
        // fires inside the editor's own event loop, the one moment when the test can act while it
        // is open.
        QTimer::singleShot(0, [&, while_open] {
            auto* editor = qobject_cast<ui::DoseTemplatesDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(editor, nullptr);
            while_open();
            // Closing the editor is what lets edit_ladders() go on and reload the picker; without
            // it the test would hang.
            editor->reject();
        });
        dialog.edit_ladders();
    };
    close_editor([&] { titration::create_template(c, "Added"); });
    // The "none" entry, "Standard ramp", "Slow" and "Added".
    EXPECT_EQ(dialog.ladder_picker()->count(), 4);
    EXPECT_EQ(dialog.ladder_picker()->currentText(), "Slow");
    close_editor([&] { titration::delete_template(c, slow); });
    // The picked ladder is gone, so the picker falls back to "none" instead of landing on
    // whichever ladder took its place.
    EXPECT_EQ(dialog.ladder_picker()->currentIndex(), 0);
    dialog.accept();
    // The save follows the reloaded picker and stores null, not the id of the deleted ladder that
    // the dialog was opened with.
    EXPECT_TRUE(person(dana).is_null("dose_template_id"));
}

}  // namespace customer_dialog_tests
