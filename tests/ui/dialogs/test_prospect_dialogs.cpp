// The prospect and convert dialogs as real widgets over a real database.
#include "app/core/dates.h"
#include "app/core/settings.h"
#include "app/stock/inventory.h"
#include "app/ui/dialogs/clients/convert_dialog.h"
#include "app/ui/dialogs/clients/prospect_dialog.h"
#include "app/ui/kit/page.h"
#include "app/ui/kit/widgets.h"
#include "support/box_answers.h"
#include "support/client_book.h"
#include "support/db_checks.h"
#include "support/page_loads.h"
#include "support/temp_db.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace prospect_dialogs_tests {

using namespace cw;
using test::insert_row;
using ui::ConvertDialog;
using ui::ProspectDialog;

namespace {

using Id = std::int64_t;

// Each test runs on a fresh fixture, so it starts with its own database. The helpers seed rows
// through the same connection that is handed to the dialogs, and they commit as they go, so a
// dialog opens on committed data and expect_unchanged measures only what the dialog itself did.
class PersonDialogsTest : public ::testing::Test {
protected:
    // Must stay declared above c: members are initialised in declaration order, and c is bound
    // from db.conn().
    test::TempDb db;
    db::Connection& c = db.conn();
    // Taken once per test. It is both the date expected in rows the dialogs write and the
    // event_date used to seed a delivery that collides with one made today.
    const QString today = dates::iso(QDate::currentDate());

    // Products differ only by code, active flag and ladder. They share tier 2, so their order in a
    // picker falls to the code, and they carry two prices, 60 per unit and 45 in a full kit, so a
    // test can tell which one a dialog chose.
    Id product(const QString& code, bool active = true, std::optional<Id> ladder = std::nullopt) {
        const Id id = insert_row(c, "product", {{"code", code}, {"name", code + " vial"}, {"strength_mg", 10.0},
                                                {"price_unit", 60.0}, {"price_full_kit", 45.0}, {"tier", 2},
                                                {"active", active ? 1 : 0}, {"dose_template_id", ladder}});
        c.commit();
        return id;
    }
    // With no pipeline_status in extra the person has no stored status, which the editing test
    // relies on for Bo.
    Id prospect(const QString& name, const test::Columns& extra = {}) {
        return test::add_person(c, name, "prospect", extra);
    }
    // Vials of the product on the shelf.
    void stock(Id product, double vials) {
        // Restocks add up rather than replace each other: a second call raises the shelf by its
        // own quantity.
        insert_row(c, "inventory_event", {{"event_date", "2026-01-02"}, {"product_id", product},
                                          {"movement_type", "restock"}, {"qty_in", vials}, {"status", "Closed"}});
        c.commit();
    }
    // Dereferences the result unchecked, so the person must exist. The delete test queries the
    // table directly for that reason.
    db::Row person(Id id) { return *c.query_one("SELECT * FROM person WHERE id = ?", {id}); }
    // Ordered by id, so index 0 is the event logged first.
    std::vector<db::Row> events(Id id) {
        return c.query("SELECT * FROM pipeline_event WHERE person_id = ? ORDER BY id", {id});
    }
    int count(const QString& table) { return test::row_count(c, table); }
};

}  // namespace

TEST_F(PersonDialogsTest, AddingAProspectStoresItsFieldsAndLogsNoEvent) {
    // Inserted before BPC-10 on purpose: the picker listing BPC-10 first then shows sorting by
    // code, not insertion order.
    product("TB-5");
    const Id bpc = product("BPC-10");
    product("OLD-1", /*active=*/false);
    const Id source = insert_row(c, "referrer", {{"name", "Gym flyer"}});
    const Id dana = insert_row(c, "person", {{"name", "Dana"}, {"stage", "active"}});
    c.commit();

    // Without a person id the dialog is in add mode, which is what gives the OK label and the
    // absent delete button.
    ProspectDialog dialog(c);
    EXPECT_EQ(dialog.windowTitle(), "Add prospect");
    EXPECT_EQ(dialog.buttons()->button(QDialogButtonBox::Ok)->text(), "OK");
    EXPECT_EQ(dialog.delete_button(), nullptr);
    // Active products only, by tier then code; the first is picked.
    ASSERT_EQ(dialog.product_picker()->count(), 2);
    EXPECT_EQ(dialog.product_picker()->itemText(0), "BPC-10 \u2014 BPC-10 vial");
    // The only referrer sits at index 1, so index 0 is an entry that stands for none of the seeded
    // rows. The same holds for Dana in the next picker.
    EXPECT_EQ(dialog.referrer_picker()->itemText(1), "Gym flyer");
    EXPECT_EQ(dialog.referred_by_picker()->itemText(1), "Dana");
    // The dose a new prospect starts with. The test never touches the field, so the 5.0 read back
    // from the row below is this default being saved.
    EXPECT_EQ(dialog.dose_field()->value(), 5.0);
    EXPECT_EQ(dialog.contacts().edits().back()->placeholderText(), "@handle");

    // The stray spaces check trimming on save: the stored name must be exactly "Ari Lane".
    dialog.name_field()->setText("  Ari Lane ");
    dialog.referrer_picker()->setCurrentIndex(1);
    dialog.referred_by_picker()->setCurrentIndex(1);
    dialog.status_picker()->setCurrentText("warm");
    dialog.kit_tier_picker()->setCurrentText("Half");
    dialog.expected_start_field()->set_iso("2027-01-15");
    // Contact edits are addressed by position, and the text at index 4 must land in the phone
    // column, trimmed. Reordering the contact fields means changing these indexes. The next edit
    // gets blanks only, which must not be stored as text.
    dialog.contacts().edits()[4]->setText(" 555-0100 ");
    dialog.contacts().edits()[5]->setText("   ");
    dialog.accept();
    ASSERT_EQ(dialog.result(), QDialog::Accepted);

    const db::Row p = person(dialog.saved_id().value());
    EXPECT_EQ(p.text("name"), "Ari Lane");
    EXPECT_EQ(p.text("stage"), "prospect");
    EXPECT_EQ(p.text("pipeline_status"), "warm");
    // No product was picked by hand, so this is the preselected first entry of the picker.
    EXPECT_EQ(p.integer("product_id"), bpc);
    EXPECT_EQ(p.integer("referrer_id"), source);
    EXPECT_EQ(p.integer("referred_by_person_id"), dana);
    EXPECT_EQ(p.real("weekly_dose_mg"), 5.0);
    EXPECT_EQ(p.text("kit_tier"), "Half");
    EXPECT_EQ(p.text("expected_start_date"), "2027-01-15");
    EXPECT_EQ(p.text("phone"), "555-0100");
    EXPECT_TRUE(p.is_null("email"));
    // Adding leaves updated_at null; the editing test checks that saving an existing person fills
    // it.
    EXPECT_TRUE(p.is_null("updated_at"));
    EXPECT_TRUE(events(p.integer("id")).empty());
}

TEST_F(PersonDialogsTest, ANameIsRequired) {
    ProspectDialog dialog(c);
    dialog.name_field()->setText("   ");
    // Holds the scripted answers for the boxes to come, in order, and records each box in seen().
    // It has to exist before the call that raises the box.
    test::BoxAnswers boxes({"OK"});
    test::expect_unchanged(db, [&] { dialog.accept(); });
    ASSERT_EQ(boxes.seen().size(), 1u);
    EXPECT_EQ(boxes.seen()[0].title, "Missing");
    EXPECT_EQ(boxes.seen()[0].text, "Name is required.");
    // The refused save leaves the dialog unaccepted, so the user can still fill in the name.
    EXPECT_NE(dialog.result(), QDialog::Accepted);
}

TEST_F(PersonDialogsTest, EditingLogsAStatusChangeOnlyWhenThereIsOne) {
    const Id p = product("BPC-10");
    const Id old = product("OLD-1", /*active=*/false);
    const Id ari = prospect("Ari", {{"pipeline_status", "cold"}, {"product_id", p}, {"weekly_dose_mg", 7.5}});
    const Id bo = prospect("Bo", {{"product_id", old}});

    {
        // Passing the person's id puts the dialog in edit mode, with the Save label, a delete
        // button and the stored values in the fields.
        ProspectDialog dialog(c, nullptr, ari);
        EXPECT_EQ(dialog.windowTitle(), QString("Edit person #%1").arg(ari));
        EXPECT_EQ(dialog.buttons()->button(QDialogButtonBox::Ok)->text(), "Save");
        EXPECT_NE(dialog.delete_button(), nullptr);
        EXPECT_EQ(dialog.dose_field()->value(), 7.5);
        // The person is not offered as their own referrer.
        for (int i = 0; i < dialog.referred_by_picker()->count(); ++i)
            EXPECT_NE(dialog.referred_by_picker()->itemText(i), "Ari");
        dialog.status_picker()->setCurrentText("hot");
        dialog.accept();
    }
    auto logged = events(ari);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].text("from_status"), "cold");
    EXPECT_EQ(logged[0].text("to_status"), "hot");
    EXPECT_EQ(logged[0].text("note"), "edited via dialog");
    // Editing moves the status only, so the event carries no stage. A conversion logs both a stage
    // and a status.
    EXPECT_TRUE(logged[0].is_null("from_stage"));
    EXPECT_FALSE(person(ari).is_null("updated_at"));

    {
        // Reopened on the stored "hot" and saved untouched: from and to are equal, so the count of
        // events stays at one.
        ProspectDialog dialog(c, nullptr, ari);
        dialog.accept();
    }
    EXPECT_EQ(events(ari).size(), 1u);

    // An empty stored status shows 'cold' and differs from any: saving logs it. A product
    // taken out of the pickers since stays the person's product.
    {
        ProspectDialog dialog(c, nullptr, bo);
        EXPECT_EQ(dialog.status_picker()->currentText(), "cold");
        // An edited person without a stored dose shows 0.0, not the 5.0 offered to a new prospect,
        // so saving does not invent a dose.
        EXPECT_EQ(dialog.dose_field()->value(), 0.0);
        // The inactive product is added to the list for this person, marked as such. Without that
        // entry an untouched save could swap it for another product or drop it.
        EXPECT_EQ(dialog.product_picker()->currentText(), "OLD-1 \u2014 OLD-1 vial \u2014 inactive");
        dialog.accept();
    }
    logged = events(bo);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_TRUE(logged[0].is_null("from_status"));
    EXPECT_EQ(logged[0].text("to_status"), "cold");
    EXPECT_EQ(person(bo).integer("product_id"), old);
    EXPECT_EQ(person(bo).text("stage"), "prospect");
}

TEST_F(PersonDialogsTest, DoseFreeModeHasNoDoseRowAndKeepsTheStoredDose) {
    // Set before any dialog is built, because the dose row is already absent right after
    // construction.
    settings::set_setting(c, "dosing_safe", 1);
    product("BPC-10");
    const Id ari = prospect("Ari", {{"weekly_dose_mg", 7.5}, {"pipeline_status", "warm"}});
    {
        ProspectDialog dialog(c);
        EXPECT_EQ(dialog.dose_field(), nullptr);
        dialog.name_field()->setText("New one");
        dialog.accept();
        // With no field to read, a new person does not get the usual 5.0 but reads back as 0.0.
        EXPECT_EQ(person(dialog.saved_id().value()).real("weekly_dose_mg"), 0.0);
    }
    ProspectDialog dialog(c, nullptr, ari);
    EXPECT_EQ(dialog.dose_field(), nullptr);
    dialog.accept();
    // The missing field must not be taken as zero on an edit: the stored 7.5 survives the save.
    EXPECT_EQ(person(ari).real("weekly_dose_mg"), 7.5);
}

TEST_F(PersonDialogsTest, DeletingAsksWithTheDownlineAndARefusalKeepsTheDialogOpen) {
    const Id dana = prospect("Dana");
    // Ari and Bo both name Dana as their referrer, which gives the count of 2 in the question.
    prospect("Ari", {{"referred_by_person_id", dana}});
    prospect("Bo", {{"referred_by_person_id", dana}});
    {
        ProspectDialog dialog(c, nullptr, dana);
        test::BoxAnswers boxes({"No"});
        test::expect_unchanged(db, [&] { dialog.delete_person(); });
        ASSERT_EQ(boxes.seen().size(), 1u);
        EXPECT_EQ(boxes.seen()[0].title, "Delete person");
        EXPECT_EQ(boxes.seen()[0].text, "Delete Dana? 2 referred person(s) will be detached. This can't be undone.");
        EXPECT_EQ(boxes.seen()[0].default_button, "No");
        EXPECT_NE(dialog.result(), QDialog::Accepted);
    }

    // A document row that refers to Dana is enough to block the deletion.
    insert_row(c, "document", {{"kind", "packing_slip"}, {"person_id", dana}});
    c.commit();
    {
        ProspectDialog dialog(c, nullptr, dana);
        // Two answers, since the refusal comes only after the user has confirmed: "Yes" to the
        // question, "OK" to the warning. The unchanged database also means Ari and Bo are still
        // linked to Dana after the failed attempt.
        test::BoxAnswers boxes({"Yes", "OK"});
        test::expect_unchanged(db, [&] { dialog.delete_person(); });
        ASSERT_EQ(boxes.seen().size(), 2u);
        EXPECT_EQ(boxes.seen()[1].icon, QMessageBox::Warning);
        EXPECT_EQ(boxes.seen()[1].text, "Dana can't be deleted while other records refer to them (such as a packing "
                                        "slip, a backfilled delivery or a BTC record).");
        // Plain text keeps a name that contains markup from being rendered as rich text.
        EXPECT_EQ(boxes.seen()[1].format, Qt::PlainText);
        EXPECT_NE(dialog.result(), QDialog::Accepted);
    }

    // With the blocking row gone, the same deletion goes through with one question and no warning.
    c.exec("DELETE FROM document");
    c.commit();
    ProspectDialog dialog(c, nullptr, dana);
    test::BoxAnswers boxes({"Yes"});
    dialog.delete_person();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(c.query_one("SELECT id FROM person WHERE id = ?", {dana}));
    // Only Ari and Bo ever had a referrer, so zero means both links to Dana were cleared.
    EXPECT_EQ(c.scalar("SELECT COUNT(*) FROM person WHERE referred_by_person_id IS NOT NULL")->as_integer(), 0);
}

TEST_F(PersonDialogsTest, ConvertingWithADeliveryRecordsItsSaleAndTheSnapshotOfToday) {
    const Id p = product("BPC-10");
    stock(p, 10);
    // The values that prefill the form: 4 vials, and the "Full" tier, which selects the price of
    // 45 instead of 60.
    const Id ari = prospect("Ari Lane", {{"product_id", p}, {"pipeline_status", "hot"}, {"current_vials", 4.0},
                                         {"kit_tier", "Full"}});
    ConvertDialog dialog(c, ari);
    // The fields are filled only when the read has come in, so every check and every edit of the
    // form has to follow this wait.
    test::wait_for_workers();  // the form, read on a worker
    EXPECT_EQ(dialog.windowTitle(), "Convert Ari Lane to active");
    // The product has no ladder, so there is no ramp to announce.
    EXPECT_EQ(dialog.ramp_note(), nullptr);
    EXPECT_EQ(dialog.vials_field()->value(), 4.0);
    EXPECT_TRUE(dialog.deliver_box()->isEnabled() && dialog.deliver_box()->isChecked());
    EXPECT_EQ(dialog.price_field()->value(), 45.0);  // the full-kit price per vial
    EXPECT_EQ(dialog.price_field()->prefix(), "$ ");
    EXPECT_EQ(dialog.kit_tier_picker()->currentText(), "Full");
    EXPECT_EQ(dialog.method_picker()->currentText(), "BTC");
    EXPECT_EQ(dialog.commission_field()->value(), 0.15);
    EXPECT_EQ(dialog.buttons()->button(QDialogButtonBox::Ok)->text(), "Convert");
    // Entered to be overridden: with a delivery made now, last_opened_date becomes today, as
    // checked below.
    dialog.last_opened_field()->set_iso("2026-01-05");
    dialog.method_picker()->setCurrentText("Venmo");
    dialog.accept();
    ASSERT_EQ(dialog.result(), QDialog::Accepted);

    const db::Row after = person(ari);
    EXPECT_EQ(after.text("stage"), "active");
    // Still 4, not 8: the delivered vials are the snapshot and are not added to the vials already
    // entered.
    EXPECT_EQ(after.real("current_vials"), 4.0);
    EXPECT_EQ(after.text("last_opened_date"), today);
    EXPECT_EQ(after.text("activated_date"), today);
    const auto logged = events(ari);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].text("from_stage"), "prospect");
    EXPECT_EQ(logged[0].text("to_stage"), "active");
    // The status is the same on both sides, because converting changes the stage alone.
    EXPECT_EQ(logged[0].text("from_status"), "hot");
    EXPECT_EQ(logged[0].text("to_status"), "hot");
    EXPECT_EQ(logged[0].text("note"), "converted to active");
    const auto sale = c.query_one("SELECT * FROM finance_txn WHERE person_id = ?", {ari});
    ASSERT_TRUE(sale);
    EXPECT_EQ(sale->text("notes"), "Initial delivery on converting Ari Lane");
    // 4 vials at the full-kit price of 45 make 180.
    EXPECT_EQ(sale->real("amount_usd"), 180.0);
    EXPECT_EQ(sale->text("method"), "Venmo");
    EXPECT_EQ(sale->text("txn_date"), today);
    // The sale points to its stock movement through event_id, so this follows the link instead of
    // searching for any delivery.
    const auto event = c.query_one("SELECT * FROM inventory_event WHERE id = ?", {sale->integer("event_id")});
    EXPECT_EQ(event->text("movement_type"), "deliver_use");
    EXPECT_EQ(event->real("qty_out"), 4.0);
}

TEST_F(PersonDialogsTest, ConvertingWithoutADeliveryKeepsTheEnteredSnapshot) {
    const Id p = product("BPC-10");
    // An activation date from earlier; converting must keep it and not replace it with today.
    const Id ari = prospect("Ari", {{"product_id", p}, {"activated_date", "2025-03-01"}});
    const Id bo = prospect("Bo");  // no product
    {
        ConvertDialog dialog(c, ari);
        test::wait_for_workers();  // the form, read on a worker
        // Turning the delivery off is what lets the entered date stand, and it leaves both the
        // stock and the finance tables empty.
        dialog.deliver_box()->setChecked(false);
        dialog.vials_field()->setValue(4.0);
        dialog.last_opened_field()->set_iso("2026-01-05");
        dialog.commission_box()->setChecked(true);
        dialog.commission_field()->setValue(0.2);
        dialog.accept();
    }
    db::Row after = person(ari);
    EXPECT_EQ(after.real("current_vials"), 4.0);
    EXPECT_EQ(after.text("last_opened_date"), "2026-01-05");
    EXPECT_EQ(after.text("activated_date"), "2025-03-01");
    EXPECT_EQ(after.integer("commission_eligible"), 1);
    EXPECT_DOUBLE_EQ(after.real("commission_pct"), 0.2);
    // Counts cannot be negative, so a sum of 0 means that each table is empty.
    EXPECT_EQ(count("inventory_event") + count("finance_txn"), 0);

    ConvertDialog dialog(c, bo);
    test::wait_for_workers();  // the form, read on a worker
    // Without a product there is nothing to deliver or price: the box is disabled and the price is
    // 0, yet the conversion itself still works.
    EXPECT_FALSE(dialog.deliver_box()->isEnabled());
    EXPECT_EQ(dialog.price_field()->value(), 0.0);
    dialog.vials_field()->setValue(3.0);
    dialog.accept();
    after = person(bo);
    EXPECT_EQ(after.text("stage"), "active");
    EXPECT_EQ(after.real("current_vials"), 3.0);
    // No delivery and no date entered, so the column stays null instead of defaulting to today.
    EXPECT_TRUE(after.is_null("last_opened_date"));
    EXPECT_EQ(count("inventory_event"), 0);
}

TEST_F(PersonDialogsTest, ADeclinedDuplicateDeliveryKeepsTheConversionAndTheEnteredSnapshot) {
    const Id p = product("BPC-10");
    stock(p, 20);
    // One pass per answer, each with a new person, because the first one is already converted. The
    // stock of 20 covers both passes, so the only question is the one about the duplicate.
    for (const bool second : {false, true}) {
        SCOPED_TRACE(second ? "Yes" : "No");
        const Id ari = prospect(second ? "Bo" : "Ari", {{"product_id", p}});
        // A delivery of the same product to the same person on the same day is what triggers the
        // question.
        insert_row(c, "inventory_event", {{"event_date", today}, {"product_id", p}, {"movement_type", "deliver_use"},
                                          {"person_id", ari}, {"qty_out", 1.0}, {"notes", "earlier today"}});
        c.commit();
        ConvertDialog dialog(c, ari);
        test::wait_for_workers();  // the form, read on a worker
        dialog.vials_field()->setValue(4.0);
        dialog.last_opened_field()->set_iso("2026-01-05");
        test::BoxAnswers boxes({second ? "Yes" : "No"});
        dialog.accept();
        ASSERT_EQ(boxes.seen().size(), 1u);
        EXPECT_EQ(boxes.seen()[0].title, "Delivery already recorded");
        EXPECT_TRUE(boxes.seen()[0].text.endsWith("\n\nRecord a SECOND delivery anyway?"));
        EXPECT_EQ(boxes.seen()[0].default_button, "No");
        // Accepted for either answer: this question decides only the second delivery, not the
        // conversion. "No" to the stock question, in contrast, stops everything.
        EXPECT_EQ(dialog.result(), QDialog::Accepted);

        const db::Row after = person(ari);
        EXPECT_EQ(after.text("stage"), "active");
        EXPECT_EQ(events(ari).size(), 1u);
        const auto deliveries = c.scalar("SELECT COUNT(*) FROM inventory_event WHERE person_id = ?", {ari});
        if (second) {
            EXPECT_EQ(deliveries->as_integer(), 2);
            // The 4 vials match in both branches, so the date tells them apart: today after a
            // recorded delivery, the entered 2026-01-05 after a declined one. The earlier vial is
            // not added to make 5.
            EXPECT_EQ(after.real("current_vials"), 4.0);
            EXPECT_EQ(after.text("last_opened_date"), today);
        } else {
            EXPECT_EQ(deliveries->as_integer(), 1);
            EXPECT_EQ(after.real("current_vials"), 4.0);
            EXPECT_EQ(after.text("last_opened_date"), "2026-01-05");
        }
    }
}

TEST_F(PersonDialogsTest, TheRampNoteStartsTheProductsLadderOnlyWhenItApplies) {
    const Id ramp = insert_row(c, "dose_template", {{"name", "Standard ramp"}});
    insert_row(c, "dose_step", {{"template_id", ramp}, {"week_start", 1}, {"weekly_dose_mg", 2.0}});
    const Id other = insert_row(c, "dose_template", {{"name", "Other"}});
    c.commit();
    const Id p = product("BPC-10", true, ramp);
    // No template has the id 9999, so this product names a ladder that cannot be found.
    const Id gone = product("TB-5", true, 9999);
    // A titration start that is already stored is kept by the conversion, although the note speaks
    // of today.
    const Id ari = prospect("Ari", {{"product_id", p}, {"titration_start_date", "2026-02-01"}});
    {
        ConvertDialog dialog(c, ari);
        test::wait_for_workers();  // the form, read on a worker
        ASSERT_NE(dialog.ramp_note(), nullptr);
        EXPECT_EQ(dialog.ramp_note()->text(), "Ramp: starts \u201cStandard ramp\u201d (product default) today");
        EXPECT_EQ(dialog.ramp_note()->textFormat(), Qt::PlainText);
        dialog.deliver_box()->setChecked(false);
        dialog.accept();
    }
    EXPECT_EQ(person(ari).integer("dose_template_id"), ramp);
    EXPECT_EQ(person(ari).text("titration_start_date"), "2026-02-01");

    const Id on_ladder = prospect("Bo", {{"product_id", p}, {"dose_template_id", other}});
    const Id missing = prospect("Cy", {{"product_id", gone}});
    const Id dose_free = prospect("Di", {{"product_id", p}});
    // Bo is already on another ladder and Cy's product points to none that exists; in both cases
    // no ramp may be offered.
    for (const Id id : {on_ladder, missing}) {
        ConvertDialog none(c, id);
        test::wait_for_workers();
        // Shows that the read has finished, so the null note below is its outcome and not just a
        // form that has not arrived.
        EXPECT_FALSE(none.reading());
        EXPECT_EQ(none.ramp_note(), nullptr);
    }
    // Switched on only now, since the cases above need ramps to be possible. Di has the same
    // product as Ari, so this setting alone makes the difference: no note, and no ladder assigned
    // on converting.
    settings::set_setting(c, "dosing_safe", 1);
    ConvertDialog dialog(c, dose_free);
    test::wait_for_workers();  // the form, read on a worker
    EXPECT_EQ(dialog.ramp_note(), nullptr);
    dialog.deliver_box()->setChecked(false);
    dialog.accept();
    EXPECT_TRUE(person(dose_free).is_null("dose_template_id"));
}

TEST_F(PersonDialogsTest, AFailureBeforeTheConversionCommitsLeavesThePersonUnchanged) {
    const Id p = product("BPC-10");
    stock(p, 10);
    const Id ari = prospect("Ari", {{"product_id", p}, {"current_vials", 2.0}});
    // Both writes of the conversion are made to fail in turn. Whichever comes first, a failure in
    // the other must take it back too, so the person and the event log change together or not at
    // all.
    for (const char* failing : {"UPDATE person", "INSERT INTO pipeline_event"}) {
        SCOPED_TRACE(failing);
        ConvertDialog dialog(c, ari);
        test::wait_for_workers();  // the form, read on a worker
        // Armed after the form is read, so the failure hits the writes in accept() and not the
        // opening of the dialog.
        test::FailAt failure(c, failing);
        test::expect_throws_unchanged<test::InjectedFailure>(db, [&] { dialog.accept(); });
        EXPECT_NE(dialog.result(), QDialog::Accepted);
    }
}

TEST_F(PersonDialogsTest, ADeliveryBeyondTheShelfAsksFirstAndNoWritesNothing) {
    const Id p = product("BPC-10");
    stock(p, 3);
    const Id ari = prospect("Ari", {{"product_id", p}});
    ConvertDialog dialog(c, ari);
    test::wait_for_workers();  // the form, read on a worker
    dialog.vials_field()->setValue(50.0);
    {
        test::BoxAnswers boxes({"No"});
        // "No" cancels the conversion as well as the delivery, and the dialog stays open with its
        // 50 vials, so the same dialog can be accepted again below.
        test::expect_unchanged(db, [&] { dialog.accept(); });
        ASSERT_EQ(boxes.seen().size(), 1u);
        EXPECT_EQ(boxes.seen()[0].title, "Not enough stock");
        EXPECT_EQ(boxes.seen()[0].text, "Only 3 vials of BPC-10 are on hand, 3 of them available now; deliver 50 anyway?");
        EXPECT_EQ(boxes.seen()[0].default_button, "No");
        EXPECT_NE(dialog.result(), QDialog::Accepted);
    }
    test::BoxAnswers boxes({"Yes"});
    dialog.accept();
    EXPECT_EQ(boxes.seen().size(), 1u);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(person(ari).real("current_vials"), 50.0);
    // The confirmed delivery is booked in full and the shelf may go negative: 3 - 50 = -47.
    EXPECT_EQ(inventory::compute_stock(c).at(p).physical, -47.0);

    // Within what the shelf holds, nothing is asked.
    const Id bo = prospect("Bo", {{"product_id", p}});
    // Brings the shelf to -47 + 50 = 3, so the 3 vials delivered next meet the limit exactly and
    // must not raise the question.
    stock(p, 50);
    ConvertDialog enough(c, bo);
    test::wait_for_workers();  // the form, read on a worker
    enough.vials_field()->setValue(3.0);
    // An empty script: no box is expected, and seen() would show one that came.
    test::BoxAnswers none({});
    enough.accept();
    EXPECT_TRUE(none.seen().empty());
    EXPECT_EQ(enough.result(), QDialog::Accepted);
}

// The form is one read on a worker as the dialog opens: its fields take nothing typed until it
// has come, Convert pressed before then waits for it (nothing is written meanwhile), then asks
// from it and converts; a dialog cancelled while the form is on its way converts nothing.
TEST_F(PersonDialogsTest, ConvertPressedWhileTheFormIsReadGoesOnOnceItIsIn) {
    const Id p = product("BPC-10");
    stock(p, 3);
    const Id ari = prospect("Ari", {{"product_id", p}, {"current_vials", 5.0}});
    {
        ConvertDialog dialog(c, ari);
        // There has been no wait yet, so the form is still on its way when Convert is pressed.
        ASSERT_TRUE(dialog.reading());
        EXPECT_FALSE(dialog.vials_field()->isEnabled());
        EXPECT_EQ(dialog.status_line()->text(), ui::Page::LOADING_TEXT);
        // Has to live past the wait below, because the question is raised when the form arrives
        // and not inside accept().
        test::BoxAnswers boxes({"Yes"});
        test::expect_unchanged(db, [&] { dialog.accept(); });
        EXPECT_TRUE(boxes.seen().empty());
        test::wait_for_workers();
        ASSERT_EQ(boxes.seen().size(), 1u);
        // The 5 comes from the person's stored vials, so the question was built from the form that
        // was read and not from the empty fields at the time of the press.
        EXPECT_EQ(boxes.seen()[0].text, "Only 3 vials of BPC-10 are on hand, 3 of them available now; deliver 5 anyway?");
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(person(ari).text("stage"), "active");
    }
    const Id bo = prospect("Bo", {{"product_id", p}});
    ConvertDialog dialog(c, bo);
    // This press is only remembered until the form comes; the reject after it must drop it.
    dialog.accept();
    dialog.reject();
    test::BoxAnswers none({});
    // The wait runs inside the check, so a conversion started by the late form would be caught as
    // a change.
    test::expect_unchanged(db, [&] { test::wait_for_workers(); });
    EXPECT_TRUE(none.seen().empty());
    EXPECT_EQ(person(bo).text("stage"), "prospect");
}

// A person gone before the form is read: the dialog says so and converts nothing.
TEST_F(PersonDialogsTest, AConversionOfAPersonGoneSaysSoAndWritesNothing) {
    // The new database holds no person with this id, which stands in for one deleted before the
    // read.
    ConvertDialog dialog(c, 9999);
    test::wait_for_workers();
    EXPECT_EQ(dialog.status_line()->text(), "This person no longer exists.");
    EXPECT_FALSE(dialog.buttons()->button(QDialogButtonBox::Ok)->isEnabled());
    // Calls accept() directly, past the disabled button, so the dialog's own refusal is tested
    // too.
    test::expect_unchanged(db, [&] { dialog.accept(); });
    EXPECT_NE(dialog.result(), QDialog::Accepted);
}

// The first delivery is judged as Deliver / Sell judges one: against what is available now
// (the shelf less what is reserved for others) and what the person is owed, with the same
// question.
TEST_F(PersonDialogsTest, AFirstDeliveryBeyondWhatIsAvailableNowAsksAsDeliverDoes) {
    const Id p = product("BPC-10");
    stock(p, 100);
    const Id other = test::add_person(c, "Cy", "active", {{"product_id", p}});
    // An open reservation of 30 for Cy leaves the shelf at 100 but lowers what is available now to
    // 70.
    insert_row(c, "inventory_event", {{"event_date", "2026-01-03"}, {"product_id", p}, {"movement_type", "reserve_owed"},
                                      {"person_id", other}, {"qty_reserved", 30.0}, {"status", "Open"}});
    c.commit();
    struct Case {
        double vials;
        bool asks;
    };
    // Either side of the limit: 71 exceeds the 70 available and asks, 70 equals it and does not.
    // The asking case must come first: its "No" writes nothing, so the second case still finds 70,
    // whereas the second one uses them up.
    for (const Case k : {Case{71, true}, Case{70, false}}) {
        SCOPED_TRACE(k.vials);
        const Id ari = prospect(k.asks ? "Ari" : "Bo", {{"product_id", p}, {"current_vials", k.vials}});
        ConvertDialog dialog(c, ari);
        test::wait_for_workers();
        test::BoxAnswers boxes({"No"});
        dialog.accept();
        if (k.asks) {
            ASSERT_EQ(boxes.seen().size(), 1u);
            EXPECT_EQ(boxes.seen()[0].title, "Not enough stock");
            EXPECT_EQ(boxes.seen()[0].text,
                      "Only 100 vials of BPC-10 are on hand, 70 of them available now; deliver 71 anyway?");
            EXPECT_NE(dialog.result(), QDialog::Accepted);
            EXPECT_EQ(person(ari).text("stage"), "prospect");
        } else {
            EXPECT_TRUE(boxes.seen().empty());
            EXPECT_EQ(dialog.result(), QDialog::Accepted);
            // 100 on the shelf, less 70 delivered and 30 still reserved for Cy, leaves 0.
            EXPECT_EQ(inventory::compute_stock(c).at(p).available_now, 0.0);
        }
    }
}

}  // namespace prospect_dialogs_tests
