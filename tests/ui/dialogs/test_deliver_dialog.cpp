// The Deliver / Sell and order history dialogs as real widgets over a real database.
#include "app/clients/documents.h"
#include "app/clients/fulfillment.h"
#include "app/clients/sales.h"
#include "app/core/dates.h"
#include "app/core/settings.h"
#include "app/stock/supplies.h"
#include "app/ui/dialogs/clients/customer_history_dialog.h"
#include "app/ui/dialogs/clients/deliver_dialog.h"
#include "app/ui/dialogs/labels/label_dialog.h"
#include "app/ui/dialogs/money/document_dialog.h"
#include "app/ui/kit/guard.h"
#include "app/ui/kit/page.h"
#include "support/box_answers.h"
#include "support/client_book.h"
#include "support/db_checks.h"
#include "support/page_loads.h"
#include "support/temp_db.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace deliver_dialog_tests {

using namespace cw;
using test::insert_row;
using ui::DeliverDialog;
using Id = std::int64_t;

namespace {

// Sets up a fresh database with two products and 25 vials of one of them, then lets the tests
// drive a real DeliverDialog through its widgets. The usual path is to add a client, build the
// dialog, call ready() so the stock read has landed, set the fields, put a BoxAnswers in place and
// call accept(). Results are then checked in the dialog, in the boxes seen and in the tables.
// record_follow_ups() has to be called before accept(), because it replaces the hook through which
// the label and document dialogs are run.
class DeliverDialogTest : public ::testing::Test {
protected:
    test::TempDb db;
    // Refers into db, so it must stay declared after it: members are initialised in the order of
    // their declaration.
    db::Connection& c = db.conn();
    const QString today = dates::iso(dates::today());
    Id bpc = 0, tb = 0;

    // BPC-10 gets two lots, 20 + 5 = 25 vials, and TB-5 gets none. The older lot is inserted
    // first, so the lowest inventory_event id is also the oldest lot, which the label checks rely
    // on when they ask for MIN(id).
    void SetUp() override {
        bpc = product("BPC-10", 60.0, 45.0);
        tb = product("TB-5", 80.0, 70.0);
        shelf(bpc, 20, "2026-01-02");
        shelf(bpc, 5, "2026-02-01");
    }
    // The two prices differ on purpose, so a test can tell from the price field alone which of
    // them the client's kit_tier picked.
    Id product(const QString& code, double unit, double full) {
        const Id id = insert_row(c, "product", {{"code", code}, {"name", code + " vial"}, {"strength_mg", 10.0},
                                                {"price_unit", unit}, {"price_full_kit", full}, {"tier", 2},
                                                {"active", 1}});
        c.commit();
        return id;
    }
    // The id returned is that of the restock event, and a label's lot is identified by the same
    // event id.
    Id shelf(Id product, double vials, const QString& day) {
        const Id id = insert_row(c, "inventory_event", {{"event_date", day}, {"product_id", product},
                                                        {"movement_type", "restock"}, {"qty_in", vials},
                                                        {"status", "Closed"}});
        c.commit();
        return id;
    }
    // The client's product is BPC-10 unless extra names one. The check keeps product_id from being
    // listed twice, so a test can pass {"product_id", tb} and get just that.
    Id client(const QString& name, const test::Columns& extra = {}) {
        test::Columns columns = extra;
        if (std::none_of(extra.begin(), extra.end(), [](const auto& col) { return col.first == "product_id"; }))
            columns.emplace_back("product_id", bpc);
        return test::add_person(c, name, "active", columns);
    }
    // A packet of 2 pads a vial from a supply of `on_hand`.
    Id pads_recipe(double on_hand) {
        const Id pads = supplies::add_supply(c, {.name = "Alcohol prep pads", .qty_on_hand = on_hand});
        fulfillment::upsert_component(c, {.item_kind = "supply", .supply_id = pads, .per_vial = 2.0});
        return pads;
    }
    // Reads the supply again at each call, so it gives the count as it stands after accept().
    double supply_count(Id supply) { return supplies::get_supply(c, supply)->real("qty_on_hand"); }
    int count(const QString& table) { return test::row_count(c, table); }
    // Dereferences the item unchecked: the row and the cell must exist, so assert the row count
    // first where it could be wrong.
    static QString cell(QTableWidget* table, int row, int column) { return table->item(row, column)->text(); }
    // Waits until the dialog shows the stock of its choice (it reads on a worker).
    static void ready(DeliverDialog& d) {
        test::wait_for_workers();
        // ASSERT_* returns from this helper alone, so the calling test goes on after a failure
        // here.
        ASSERT_FALSE(d.reading());
    }
    // Deliver warns once with this title and text, writes nothing and stays open.
    void expect_refused(DeliverDialog& d, const QString& title, const QString& text) {
        // Must exist before accept() runs, so the warning meets a ready answer. The size is
        // asserted before the first box is read, which also proves there was no second one.
        test::BoxAnswers boxes({"OK"});
        test::expect_unchanged(db, [&] { d.accept(); });
        ASSERT_EQ(boxes.seen().size(), 1u);
        EXPECT_EQ(boxes.seen()[0].title, title);
        EXPECT_EQ(boxes.seen()[0].text, text);
        EXPECT_NE(d.result(), QDialog::Accepted);
    }

    // Follow-up dialogs are recorded with what they were opened on, never run.
    struct Seen {
        QString kind;  // "label" or "document"
        std::optional<Id> product_id;
        std::optional<Id> lot_event;
        std::optional<Id> document_id;
    };
    // seen is captured by reference, so the vector has to exist whenever the dialog runs a
    // follow-up. A label without a lot is stored with an empty lot_event, which is how the tests
    // tell the tag from the vial label. A dialog of neither kind leaves no entry.
    static void record_follow_ups(DeliverDialog& d, std::vector<Seen>& seen) {
        d.run_follow_up = [&seen](QDialog& dialog) {
            if (auto* label = qobject_cast<ui::LabelDialog*>(&dialog))
                seen.push_back({"label", label->product_id(),
                                label->lot() ? std::optional(label->lot()->event_id) : std::nullopt, {}});
            else if (auto* doc = qobject_cast<ui::DocumentDialog*>(&dialog))
                seen.push_back({"document", {}, {}, doc->document_id()});
        };
    }
};

}  // namespace

// Ari has paid for 2 vials that were not handed over. Delivering them must move stock and close
// the reservation without a second finance_txn, and switching to a later delivery and back must
// restore the unpaid state.
TEST_F(DeliverDialogTest, AClientWithPrepaidVialsIsNotChargedAgainAndTheReservationIsReleased) {
    const Id ari = client("Ari", {{"kit_tier", "Full"}});
    client("Bo");
    // With deliver_now off this books the sale and reserves the 2 vials, while the shelf still
    // holds 25.
    sales::deliver(c, {.person_id = ari, .product_id = bpc, .vials = 2, .unit_price = 45.0, .txn_date = "2026-03-01",
                       .deliver_now = false});
    DeliverDialog d(c, nullptr, ari);
    ready(d);
    EXPECT_EQ(d.windowTitle(), "Deliver / Sell");
    EXPECT_EQ(d.person_picker()->currentText(), "Ari");
    EXPECT_EQ(d.product_picker()->currentText(), "BPC-10 \u2014 BPC-10 vial");
    // The full-kit price of 45, not the unit price of 60, because Ari's kit_tier is Full.
    EXPECT_EQ(d.price_field()->value(), 45.0);
    EXPECT_EQ(d.price_field()->prefix(), "$ ");
    EXPECT_EQ(d.price_field()->suffix(), " /vial");
    EXPECT_EQ(d.date_field()->date(), dates::today());
    // Paid starts unticked because the vials are already paid for: ticked, the delivery would book
    // their price again.
    EXPECT_FALSE(d.paid_box()->isChecked());
    EXPECT_FALSE(d.method_picker()->isEnabled());
    // 25 on the shelf less the 2 reserved leaves 23.
    EXPECT_EQ(d.stock_line()->text(), "Available now: 23 vials \u00b7 2 already prepaid \u2014 won't re-charge");
    EXPECT_EQ(d.total_line()->text(), "1 vials \u00d7 $45.00 = $45.00 \u00b7 delivery (unpaid)");
    EXPECT_EQ(d.buttons()->button(QDialogButtonBox::Ok)->text(), "Deliver");
    EXPECT_FALSE(d.packet_hint()->isHidden()) << "the packet is on, if empty without a recipe";
    EXPECT_EQ(d.packet_table()->rowCount(), 0);

    // Delivering later re-ticks Paid and hides what only a delivery from stock does.
    d.from_stock_box()->setChecked(false);
    EXPECT_TRUE(d.paid_box()->isChecked());
    EXPECT_TRUE(d.method_picker()->isEnabled());
    EXPECT_EQ(d.buttons()->button(QDialogButtonBox::Ok)->text(), "Take Prepaid Sale");
    EXPECT_EQ(d.stock_line()->text(), "Prepaid sale \u2014 no stock moves now. You'll owe Ari 1 vials to deliver later.");
    EXPECT_EQ(d.total_line()->text(), "1 vials \u00d7 $45.00 = $45.00 \u00b7 prepaid sale");
    for (QWidget* w : {static_cast<QWidget*>(d.packet_box()), static_cast<QWidget*>(d.packet_table()),
                       static_cast<QWidget*>(d.labels_box()), static_cast<QWidget*>(d.tag_box()),
                       static_cast<QWidget*>(d.slip_box())})
        EXPECT_TRUE(w->isHidden());
    d.paid_box()->setChecked(false);
    EXPECT_EQ(d.total_line()->text(), "1 vials \u00d7 $45.00 = $45.00 \u00b7 pre-order (unpaid)");

    d.from_stock_box()->setChecked(true);
    // Going back to a delivery from stock starts a new read, so the dialog has to be waited for
    // again before it can deliver.
    ready(d);
    EXPECT_FALSE(d.paid_box()->isChecked());
    EXPECT_FALSE(d.slip_box()->isHidden());
    // Exactly the 2 vials reserved, so the reservation is released in full: qty_released becomes 2
    // and its status Closed.
    d.vials_field()->setValue(2.0);
    test::BoxAnswers boxes({"OK"});
    d.accept();
    ASSERT_EQ(d.result(), QDialog::Accepted);
    ASSERT_EQ(boxes.seen().size(), 1u);
    EXPECT_EQ(boxes.seen()[0].title, "Delivered");
    EXPECT_EQ(boxes.seen()[0].text, "Delivered 2 vials to Ari and cleared 2 you owed them.");
    EXPECT_EQ(count("finance_txn"), 1) << "only the prepaid sale";
    const auto reservation = c.query_one("SELECT * FROM inventory_event WHERE movement_type = 'reserve_owed'");
    EXPECT_EQ(reservation->text("status"), "Closed");
    EXPECT_EQ(reservation->real("qty_released"), 2.0);
    const auto delivery = c.query_one("SELECT * FROM inventory_event WHERE movement_type = 'deliver_use'");
    EXPECT_EQ(delivery->text("notes"), "Delivered 2 vials (unpaid) \u00b7 released 2 owed");
    EXPECT_EQ(delivery->text("event_date"), today);
}

// Vials can be owed without having been paid for. The stock line then says they are owed rather
// than prepaid, and Paid stays ticked because the money is still to be booked. Here 25 on the
// shelf less 3 owed leaves 22.
TEST_F(DeliverDialogTest, UnpaidOwedVialsAreNamedAndPaidStaysTicked) {
    const Id ari = client("Ari");
    sales::deliver(c, {.person_id = ari, .product_id = bpc, .vials = 3, .unit_price = 60.0, .paid = false,
                       .deliver_now = false});
    DeliverDialog d(c, nullptr, ari);
    ready(d);
    EXPECT_TRUE(d.paid_box()->isChecked());
    EXPECT_EQ(d.stock_line()->text(), "Available now: 22 vials \u00b7 you owe 3 (cleared on deliver)");
    // Another product: nothing owed of it, no stock state.
    d.product_picker()->setCurrentIndex(1);
    ready(d);
    EXPECT_EQ(d.stock_line()->text(), "Available now: 0 vials");
}

TEST_F(DeliverDialogTest, ThePriceIsFilledFromThePersonsTermsAndKeptWhenTheProductChanges) {
    // Set before the dialog is built, so the price it works out for Ari includes the wholesale
    // discount.
    settings::set_setting(c, "wholesale_enabled", 1);
    client("Ari", {{"kit_tier", "Full"}, {"wholesale_tier", 2}});  // 45 less 25 %
    const Id bo = client("Bo", {{"product_id", tb}});                            // 80 retail
    test::add_person(c, "Cy", "prospect");
    test::add_person(c, "Al", "paused");
    DeliverDialog d(c, nullptr, bo);
    // Al, Ari and Bo are listed; Cy, a prospect, is left out.
    ASSERT_EQ(d.person_picker()->count(), 3) << "active and paused people, by name";
    EXPECT_EQ(d.person_picker()->itemText(0), "Al");
    EXPECT_EQ(d.person_picker()->currentText(), "Bo");
    EXPECT_EQ(d.product_picker()->currentText(), "TB-5 \u2014 TB-5 vial");
    EXPECT_EQ(d.price_field()->value(), 80.0);

    // Picking another person replaces both the product and the price with that person's own: Ari
    // falls back to the fixture's BPC-10, and 45 x 0.75 = 33.75.
    d.person_picker()->setCurrentIndex(d.person_picker()->findText("Ari"));
    EXPECT_EQ(d.product_picker()->currentText(), "BPC-10 \u2014 BPC-10 vial");
    EXPECT_DOUBLE_EQ(d.price_field()->value(), 33.75);
    // From here the price counts as typed. TB-5 would otherwise bring its own 80, so 50 in the
    // field after the switch shows that it was kept.
    d.price_field()->setValue(50.0);
    EXPECT_EQ(d.total_line()->text(), "1 vials \u00d7 $50.00 = $50.00 \u00b7 sale");
    d.product_picker()->setCurrentIndex(d.product_picker()->findText("TB-5 \u2014 TB-5 vial"));
    EXPECT_EQ(d.price_field()->value(), 50.0) << "a typed price survives another product";
    // 1200 x 50 = 60,000: the amount is grouped by thousands, the vial count is not.
    d.vials_field()->setValue(1200.0);
    EXPECT_EQ(d.total_line()->text(), "1200 vials \u00d7 $50.00 = $60,000.00 \u00b7 sale");

    // Without a person the dialog asks for one and writes nothing.
    DeliverDialog none(c, nullptr);
    EXPECT_EQ(none.person_picker()->currentText(), "Al") << "the first person when none is given";
    // Index -1 clears a combo box's choice, the one way here to have no person, since the dialog
    // preselects the first.
    none.person_picker()->setCurrentIndex(-1);
    ready(none);
    expect_refused(none, "Pick a person", "Choose who you're selling to.");
    none.person_picker()->setCurrentIndex(0);
    ready(none);
    // The person is valid again, so the refusal can come from the zero vials alone.
    none.vials_field()->setValue(0.0);
    expect_refused(none, "Check entry", "Pick a product and a vial count.");
}

// The refusal runs first and must write nothing, so the second pass finds the same 25 vials and
// gets the same question.
TEST_F(DeliverDialogTest, MoreThanTheShelfHoldsIsAskedFirstAndNoWritesNothing) {
    const Id ari = client("Ari");
    for (const bool anyway : {false, true}) {
        SCOPED_TRACE(anyway ? "Yes" : "No");
        DeliverDialog d(c, nullptr, ari);
        ready(d);
        d.vials_field()->setValue(30);  // 25 on the shelf
        EXPECT_EQ(d.stock_line()->text(), "Available now: 25 vials");
        test::BoxAnswers boxes({anyway ? "Yes" : "No"});
        // Taken right before accept(), so the comparison covers what Deliver did and not the
        // set-up.
        const QString before = test::dump(c);
        d.accept();
        // Guards the reads of the first box; whether another follows is left open, as the stock
        // question is what is tested.
        ASSERT_GE(boxes.seen().size(), 1u);
        EXPECT_EQ(boxes.seen()[0].title, "Not enough stock");
        EXPECT_EQ(boxes.seen()[0].text, "Only 25 vials of BPC-10 are on hand, 25 of them available now; deliver 30 "
                                        "anyway?");
        if (anyway) {
            EXPECT_EQ(d.result(), QDialog::Accepted);
            // All 30 vials are booked out, not cut to the 25 on the shelf. The restock rows add
            // nothing to this sum, as they were written with qty_in.
            EXPECT_EQ(c.scalar("SELECT SUM(qty_out) FROM inventory_event WHERE product_id = ?", {bpc})->as_real(), 30.0);
        } else {
            EXPECT_EQ(test::dump(c), before);
            EXPECT_NE(d.result(), QDialog::Accepted);
        }
    }
}

// The guard against a double entry runs before anything is written. No must leave the database,
// the supplies and the follow-ups untouched; Yes must record a full second delivery with its own
// packet, label and slip.
TEST_F(DeliverDialogTest, ADeclinedDuplicateWritesNothingAndRunsNoFollowUp) {
    const Id ari = client("Ari");
    const Id pads = pads_recipe(50);
    // Matches what the dialog is about to record: same person, same product, today, and the 1 vial
    // the dialog starts with. Called directly, it draws no pads, so the count is still 50 when the
    // dialog opens.
    sales::deliver(c, {.person_id = ari, .product_id = bpc, .vials = 1, .unit_price = 60.0});
    for (const bool second : {false, true}) {
        SCOPED_TRACE(second ? "Yes" : "No");
        DeliverDialog d(c, nullptr, ari);
        ready(d);
        std::vector<Seen> seen;
        record_follow_ups(d, seen);
        d.labels_box()->setChecked(true);
        d.slip_box()->setChecked(true);
        test::BoxAnswers boxes({second ? "Yes" : "No"});
        const QString before = test::dump(c);
        d.accept();
        ASSERT_GE(boxes.seen().size(), 1u);
        EXPECT_EQ(boxes.seen()[0].title, "Delivery already recorded");
        EXPECT_TRUE(boxes.seen()[0].text.startsWith("Already recorded 1 vial(s) to this person today at "));
        EXPECT_TRUE(boxes.seen()[0].text.endsWith(
            "\n\nStock and revenue were already booked for that one. Need labels or a packing slip? Cancel and use "
            "Make Label / Documents instead.\n\nRecord a SECOND delivery anyway?"));
        // No is the default, so confirming the box without choosing does not record a second
        // delivery.
        EXPECT_EQ(boxes.seen()[0].default_button, "No");
        if (!second) {
            EXPECT_EQ(test::dump(c), before);
            EXPECT_TRUE(seen.empty());
            EXPECT_NE(d.result(), QDialog::Accepted);
            EXPECT_EQ(supply_count(pads), 50.0);
        } else {
            EXPECT_EQ(d.result(), QDialog::Accepted);
            // The delivery made in the set-up and the one confirmed here; the pass answered No
            // added none.
            EXPECT_EQ(c.scalar("SELECT COUNT(*) FROM inventory_event WHERE movement_type = 'deliver_use'")->as_integer(),
                      2);
            // One vial at 2 pads each: 50 - 2 = 48, drawn for the dialog's delivery.
            EXPECT_EQ(supply_count(pads), 48.0);
            ASSERT_EQ(seen.size(), 2u);
            EXPECT_EQ(seen[0].kind, "label");
            EXPECT_EQ(seen[1].kind, "document");
        }
    }
}

// The Need column starts as vials x per_vial and can be overwritten. The last typed figure must
// reach both the supply draw and the slip, even where the supply runs out.
TEST_F(DeliverDialogTest, AnEditedNeedIsWhatThePacketDrawsAndTheSlipLists) {
    const Id ari = client("Ari");
    const Id pads = pads_recipe(8);
    DeliverDialog d(c, nullptr, ari);
    ready(d);
    std::vector<Seen> seen;
    record_follow_ups(d, seen);
    QTableWidget* packet = d.packet_table();
    ASSERT_EQ(packet->rowCount(), 1);
    EXPECT_EQ(cell(packet, 0, 0), "Alcohol prep pads");
    EXPECT_EQ(cell(packet, 0, 1), "2");
    EXPECT_EQ(cell(packet, 0, 2), "8");
    // Need is the figure the user may change; the supply's name beside it is fixed.
    EXPECT_TRUE(packet->item(0, 1)->flags() & Qt::ItemIsEditable);
    EXPECT_FALSE(packet->item(0, 0)->flags() & Qt::ItemIsEditable);
    packet->item(0, 1)->setText("10");
    // 2 vials x 2 pads = 4, so the 10 typed before is gone and has to be typed again.
    d.vials_field()->setValue(2.0);
    EXPECT_EQ(cell(packet, 0, 1), "4") << "a change of vials puts the computed Need back";
    packet->item(0, 1)->setText("10");
    // The slip must carry this 55.00 as the product's unit price, not the 60.00 the dialog filled
    // in.
    d.price_field()->setValue(55.0);
    packet->item(0, 1)->setText("10");
    d.labels_box()->setChecked(true);
    d.tag_box()->setChecked(true);
    d.slip_box()->setChecked(true);

    test::BoxAnswers boxes({"OK"});
    d.accept();
    ASSERT_EQ(d.result(), QDialog::Accepted);
    // 10 pads wanted, 8 there: drawn to zero and named.
    ASSERT_EQ(boxes.seen().size(), 1u);
    EXPECT_EQ(boxes.seen()[0].title, "Delivered \u2014 packet short");
    EXPECT_EQ(boxes.seen()[0].text,
              "Delivered 2 vials to Ari.\n\n\u26a0 Packet was short on: Alcohol prep pads (had 8 of 10). Stock drawn "
              "down to zero on those \u2014 reorder soon.");
    // Down to 0, not to 8 - 10 = -2: a short supply is used up and the delivery goes ahead.
    EXPECT_EQ(supply_count(pads), 0.0);

    // The three ticks give three dialogs in a fixed order: vial label, tag, slip. The label
    // carries the product and its lot, the tag no lot.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].kind, "label");
    EXPECT_EQ(seen[0].product_id, bpc);
    EXPECT_EQ(seen[0].lot_event, c.scalar("SELECT MIN(id) FROM inventory_event")->as_integer())
        << "the oldest lot on the shelf";
    EXPECT_EQ(seen[1].kind, "label");
    EXPECT_EQ(seen[1].lot_event, std::nullopt);
    ASSERT_EQ(seen[2].kind, "document");
    // Read back from the database by the recorded id, which shows that the slip was saved before
    // its dialog was run.
    const auto slip = documents::get_document(c, *seen[2].document_id);
    ASSERT_TRUE(slip);
    EXPECT_EQ(slip->kind, "packing_slip");
    EXPECT_EQ(slip->person_id, ari);
    EXPECT_EQ(slip->ship_to, "Ari");
    ASSERT_EQ(slip->lines.size(), 2u);
    EXPECT_EQ(slip->lines[0].description, "BPC-10 \u2014 BPC-10 vial");
    EXPECT_EQ(slip->lines[0].sku, "BPC-10");
    EXPECT_EQ(slip->lines[0].qty, 2.0);
    EXPECT_EQ(slip->lines[0].unit_price, 55.0);
    EXPECT_EQ(slip->lines[1].description, "Alcohol prep pads");
    EXPECT_EQ(slip->lines[1].sku, "");
    // The slip lists the Need of 10, not the 8 pads that were really drawn.
    EXPECT_EQ(slip->lines[1].qty, 10.0);
    EXPECT_EQ(slip->lines[1].unit_price, 0.0);
}

// Two kinds of bad entry part ways here: a negative number stops the delivery, while text that is
// no number is ignored in favour of the computed Need.
TEST_F(DeliverDialogTest, ANeedThatIsNoFigureFallsBackAndANegativeOneIsRefused) {
    const Id ari = client("Ari");
    const Id pads = pads_recipe(50);
    {
        DeliverDialog d(c, nullptr, ari);
        ready(d);
        // This does parse as a number, so it is refused rather than replaced. Nothing is written,
        // and the next dialog again finds 50 pads.
        d.packet_table()->item(0, 1)->setText("-3");
        expect_refused(d, "Check entry", "A packet Need must be a figure of 0 or more.");
    }
    DeliverDialog d(c, nullptr, ari);
    ready(d);
    d.packet_table()->item(0, 1)->setText("lots");
    d.accept();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    // "lots" counts as the computed 1 x 2 = 2, so 50 - 2 = 48.
    EXPECT_EQ(supply_count(pads), 48.0);
}

TEST_F(DeliverDialogTest, WithKitsOffNothingIsDrawnAndTheSlipHoldsTheProductAlone) {
    // Switched off before the dialog is built, although a recipe exists: without the setting its
    // pads would fill the packet table.
    settings::set_setting(c, "fulfillment_kits_enabled", 0);
    const Id ari = client("Ari");
    const Id pads = pads_recipe(50);
    DeliverDialog d(c, nullptr, ari);
    ready(d);
    std::vector<Seen> seen;
    record_follow_ups(d, seen);
    EXPECT_TRUE(d.packet_box()->isHidden());
    EXPECT_TRUE(d.packet_table()->isHidden());
    EXPECT_EQ(d.packet_table()->rowCount(), 0);
    // The slip does not depend on the packet, so it stays on offer with kits off.
    EXPECT_FALSE(d.slip_box()->isHidden());
    d.slip_box()->setChecked(true);
    d.accept();
    EXPECT_EQ(supply_count(pads), 50.0);
    ASSERT_EQ(seen.size(), 1u);
    // The product's line alone. Only the slip was ticked, so the single entry in seen is a
    // document and has an id.
    EXPECT_EQ(documents::get_document(c, *seen[0].document_id)->lines.size(), 1u);
}

// Delivery, packet and slip are saved in steps, and a later step that fails must not undo an
// earlier one. Each case breaks one step by its SQL, then checks the message, what was kept, the
// labels still made, and that pressing Deliver again is caught as a duplicate.
TEST_F(DeliverDialogTest, AFailedPacketOrSlipKeepsTheDeliveryAndTheDialogAndStillMakesTheLabels) {
    struct Case {
        const char* fails_at;
        QString said;
        double pads_left;  // of 3, 4 wanted
        int documents;
    };
    const QString short_note = "\n\n\u26a0 Packet was short on: Alcohol prep pads (had 3 of 4). Stock drawn down to "
                               "zero on those \u2014 reorder soon.";
    // A failed draw leaves the 3 pads in place and no slip is made after it. A failed slip comes
    // after the draw, so the pads are at 0 and the message carries the shortage note as well.
    const Case cases[] = {
        {"UPDATE supply", "Delivered 2 vials to Ari, but the packet was not drawn: injected failure", 3.0, 0},
        {"INSERT INTO document", "Delivered 2 vials to Ari, but the packing slip was not saved: injected failure" +
                                     short_note, 0.0, 0},
    };
    // Taken while the shelf holds just the two restocks, so it is the older lot.
    const Id first_lot = *c.scalar("SELECT MIN(id) FROM inventory_event")->as_integer();
    const Id pads = pads_recipe(3);
    for (const Case& t : cases) {
        SCOPED_TRACE(t.fails_at);
        // Each case its own client, so the second delivery of the day is not the first's.
        const Id ari = client("Ari");
        // Puts the supply back to 3, so a case does not depend on what the one before it drew.
        supplies::update_supply(c, pads, {{"qty_on_hand", 3.0}});
        const int events = count("inventory_event");
        DeliverDialog d(c, nullptr, ari);
        ready(d);
        d.vials_field()->setValue(2.0);
        std::vector<Seen> seen;
        record_follow_ups(d, seen);
        d.labels_box()->setChecked(true);
        d.tag_box()->setChecked(true);
        d.slip_box()->setChecked(true);
        {
            // The failure lasts as long as this object; the braces end it before the checks and
            // the second Deliver use the database.
            test::FailAt failure(c, t.fails_at);
            d.accept();
        }
        EXPECT_NE(d.result(), QDialog::Accepted);
        // The error box is still open after accept() has returned, so it is found by name among
        // the dialog's children and closed by hand.
        auto* error = d.findChild<QMessageBox*>(ui::ERROR_BOX_NAME);
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->text(), t.said);
        error->close();
        EXPECT_EQ(count("inventory_event"), events + 1) << "the delivery stands";
        EXPECT_EQ(supply_count(pads), t.pads_left);
        EXPECT_EQ(count("document"), t.documents);
        // The labels asked for are made for the lot taken before the sale; no slip to open.
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[0].kind, "label");
        EXPECT_EQ(seen[0].lot_event, first_lot);
        EXPECT_EQ(seen[1].kind, "label");
        EXPECT_EQ(seen[1].lot_event, std::nullopt);

        // The shelf is read again; Deliver again meets the guard.
        ready(d);
        // &t - cases is the index of the case, and each earlier or current case took 2 vials: 25 -
        // 2 = 23 in the first, 25 - 4 = 21 in the second.
        EXPECT_EQ(d.stock_line()->text(), QString("Available now: %1 vials").arg(25 - 2 * (&t - cases + 1)));
        test::BoxAnswers boxes({"No"});
        // The first attempt was recorded for this client today, so the same 2 vials raise the
        // duplicate question, and No adds no event.
        d.accept();
        ASSERT_EQ(boxes.seen().size(), 1u);
        EXPECT_EQ(boxes.seen()[0].title, "Delivery already recorded");
        EXPECT_EQ(count("inventory_event"), events + 1);
        d.reject();
        // Closing after a recorded delivery gives Accepted although reject() was called.
        EXPECT_EQ(d.result(), QDialog::Accepted) << "the caller refreshes after a recorded delivery";
    }
}

// Follows reading() and the Deliver button through each change. A read is pending after opening,
// after a change of product and after going back to stock; vials, price and delivering later start
// none.
TEST_F(DeliverDialogTest, TheStockIsReadOffTheWindowsThreadAndDeliverWaitsForIt) {
    const Id ari = client("Ari");
    DeliverDialog d(c, nullptr, ari);
    QPushButton* deliver = d.buttons()->button(QDialogButtonBox::Ok);
    // Checked without ready(), because the state before the read has landed is what is tested.
    EXPECT_TRUE(d.reading());
    EXPECT_EQ(d.stock_line()->text(), ui::Page::LOADING_TEXT);
    EXPECT_FALSE(deliver->isEnabled());
    {
        // No answers are prepared, as no box may come up: accept() has to return silently while
        // the stock is unknown.
        test::BoxAnswers boxes({});
        test::expect_unchanged(db, [&] { d.accept(); });
        EXPECT_TRUE(boxes.seen().empty()) << "Deliver does nothing until the stock is shown";
    }

    // Another product before the first read is shown: only the newest read counts.
    d.product_picker()->setCurrentIndex(d.product_picker()->findText("TB-5 \u2014 TB-5 vial"));
    ready(d);
    // TB-5 has no stock. Had the first read, for BPC-10, been shown last, the line would say 25.
    EXPECT_EQ(d.stock_line()->text(), "Available now: 0 vials");
    EXPECT_TRUE(deliver->isEnabled());

    // Vials and price change the packet and the total from what was read, without reading again.
    d.vials_field()->setValue(3.0);
    EXPECT_FALSE(d.reading());
    EXPECT_TRUE(deliver->isEnabled());
    // Delivering later needs no stock; delivering from stock reads it again.
    d.from_stock_box()->setChecked(false);
    EXPECT_FALSE(d.reading());
    EXPECT_TRUE(deliver->isEnabled());
    d.from_stock_box()->setChecked(true);
    EXPECT_TRUE(d.reading());
    EXPECT_FALSE(deliver->isEnabled());

    // A dialog closed while its read runs is shown nothing more.
    d.reject();
    // Closing ends the wait at once, without the worker having been collected; the result that
    // arrives later must not replace the loading text.
    EXPECT_FALSE(d.reading());
    test::wait_for_workers();
    EXPECT_EQ(d.stock_line()->text(), ui::Page::LOADING_TEXT);
}

// The question is asked when the vials exceed what is available plus what this person is owed. A
// person's own reservation therefore widens their limit, while vials owed to others do not.
TEST_F(DeliverDialogTest, TheStockQuestionComparesWithWhatTheLineShowsAndSaysBothFigures) {
    const Id ari = client("Ari");
    const Id bo = client("Bo");
    const Id cy = client("Cy");
    // 25 on the shelf, 5 of them owed: 3 to Bo and 2 to Ari, so 20 are available now.
    sales::deliver(c, {.person_id = bo, .product_id = bpc, .vials = 3, .unit_price = 60.0, .deliver_now = false});
    sales::deliver(c, {.person_id = ari, .product_id = bpc, .vials = 2, .unit_price = 60.0, .deliver_now = false});
    struct Case {
        Id person;
        double vials;
        QString line;
        QString asked;  // empty: no question
    };
    // The order matters, as all cases share one database. Cy's limit is 20, so 21 is asked; Ari's
    // is 20 + 2 = 22, so 23 is asked. Both are answered No and write nothing. Cy's 20 then go out,
    // leaving 5 on the shelf and 5 owed, hence 0 available, yet Ari can still take her 2.
    const Case cases[] = {
        {cy, 21, "Available now: 20 vials",
         "Only 25 vials of BPC-10 are on hand, 20 of them available now; deliver 21 anyway?"},
        {ari, 23, "Available now: 20 vials \u00b7 2 already prepaid \u2014 won't re-charge",
         "Only 25 vials of BPC-10 are on hand, 20 of them available now and 2 owed to Ari; deliver 23 anyway?"},
        {cy, 20, "Available now: 20 vials", ""},
        // What Ari is owed is hers to take: the delivery releases it.
        {ari, 2, "Available now: 0 vials \u00b7 2 already prepaid \u2014 won't re-charge", ""},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.vials);
        DeliverDialog d(c, nullptr, t.person);
        ready(d);
        EXPECT_EQ(d.stock_line()->text(), t.line);
        d.vials_field()->setValue(t.vials);
        test::BoxAnswers boxes({"No"});
        const QString before = test::dump(c);
        d.accept();
        if (t.asked.isEmpty()) {
            // Looks for the stock question by title instead of expecting no box, since a delivery
            // that clears owed vials announces itself in a box of its own.
            EXPECT_TRUE(std::none_of(boxes.seen().begin(), boxes.seen().end(),
                                     [](const test::SeenBox& box) { return box.title == "Not enough stock"; }));
            EXPECT_EQ(d.result(), QDialog::Accepted);
        } else {
            ASSERT_EQ(boxes.seen().size(), 1u);
            EXPECT_EQ(boxes.seen()[0].title, "Not enough stock");
            EXPECT_EQ(boxes.seen()[0].text, t.asked);
            EXPECT_EQ(test::dump(c), before) << "No writes nothing";
            EXPECT_NE(d.result(), QDialog::Accepted);
        }
    }
    // After Ari's 2 the shelf holds 3 and Bo is owed 3, so exactly 0 is left.
    EXPECT_EQ(sales::deliver_outlook(c, ari, bpc).available_now, 0.0) << "never below 0 without a question";
}

// A sale to be delivered later books the money and reserves the vials, but touches no packet and
// opens no follow-up.
TEST_F(DeliverDialogTest, APrepaidSaleIsAnnouncedAndOnlyReserved) {
    const Id ari = client("Ari");
    const Id pads = pads_recipe(50);
    DeliverDialog d(c, nullptr, ari);
    std::vector<Seen> seen;
    record_follow_ups(d, seen);
    d.slip_box()->setChecked(true);  // hidden while delivering later: ignored
    // Delivering later needs no stock, so accept() works below without waiting for the read that
    // opening the dialog started.
    d.from_stock_box()->setChecked(false);
    d.vials_field()->setValue(3.0);
    test::BoxAnswers boxes({"OK"});
    d.accept();
    ASSERT_EQ(boxes.seen().size(), 1u);
    EXPECT_EQ(boxes.seen()[0].title, "Prepaid sale recorded");
    EXPECT_EQ(boxes.seen()[0].text,
              "Recorded a prepaid sale of 3 vials to Ari. It now shows in 'Owed to people'; delivering from stock "
              "later will clear it automatically (and won't re-charge).");
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(supply_count(pads), 50.0);
    const auto sale = c.query_one("SELECT * FROM finance_txn");
    // 3 vials at Ari's unit price of 60 make 180. The method is the one the picker starts with, as
    // the test chooses none.
    EXPECT_EQ(sale->real("amount_usd"), 180.0);
    EXPECT_EQ(sale->text("method"), "BTC");
}

// Halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4. 0.4 rounds to 0 and is raised to
// 1, so there is at least one label; 250 is cut to 100.
TEST(DeliverDialogCopies, LabelCopiesAreTheVialsRoundedHalfToEvenFromOneToAHundred) {
    const std::pair<double, int> cases[] = {{2.5, 2}, {3.5, 4}, {0.4, 1}, {0.0, 1}, {7.0, 7}, {100.4, 100}, {250.0, 100}};
    for (const auto& [vials, copies] : cases) EXPECT_EQ(DeliverDialog::label_copies(vials), copies) << vials;
}

// The header mixes two counts: deliveries and vials cover what was handed over, while the booked
// sum covers sales that were paid, delivered or not. The further dialogs cover a client with only
// a prepaid sale, one with no history, and an id that belongs to nobody.
TEST_F(DeliverDialogTest, TheHistoryHeaderCountsDeliveriesAndEveryBookedSale) {
    const Id ari = client("Ari <b>");
    // Paid but not delivered: 4 x 500 = 2,000 goes into the booked sum, and its 4 vials stay out
    // of the vial count.
    sales::deliver(c, {.person_id = ari, .product_id = bpc, .vials = 4, .unit_price = 500.0, .txn_date = "2026-03-01",
                       .method = "Venmo", .deliver_now = false});
    // Delivered but unpaid: it gives the 1 delivery and 2.5 vials, while its 150 is not booked and
    // the row shows a dash for amount and method.
    sales::deliver(c, {.person_id = ari, .product_id = bpc, .vials = 2.5, .unit_price = 60.0, .txn_date = "2026-03-02",
                       .paid = false});
    ui::CustomerHistoryDialog d(c, ari);
    test::wait_for_workers();  // the history is read on a worker
    EXPECT_EQ(d.windowTitle(), "Order history \u2014 Ari <b>");
    // The header is rich text, so the name's own <b> has to be escaped to appear as typed; the
    // window title is plain and keeps it as it is.
    EXPECT_EQ(d.header()->text(), "<b>Ari &lt;b&gt;</b> \u00b7 1 deliveries \u00b7 2.5 vials \u00b7 $2,000.00 booked");
    EXPECT_EQ(d.empty_line(), nullptr);
    QTableWidget* t = d.history_table();
    ASSERT_EQ(t->rowCount(), 2);
    const QStringList headers{"Date", "Type", "Product", "Vials", "Amount", "Method", "Status"};
    for (int col = 0; col < headers.size(); ++col) EXPECT_EQ(t->horizontalHeaderItem(col)->text(), headers[col]);
    // Newest first, although the older sale was recorded first.
    const QStringList rows[] = {{"2026-03-02", "Delivered", "BPC-10", "2.5", "\u2014", "\u2014", "Closed"},
                                {"2026-03-01", "Owed (pre-order)", "BPC-10", "4", "$2,000.00", "Venmo", "Open"}};
    for (int row = 0; row < 2; ++row)
        for (int col = 0; col < headers.size(); ++col) EXPECT_EQ(cell(t, row, col), rows[row][col]) << row << col;

    const Id bo = client("Bo");
    sales::deliver(c, {.person_id = bo, .product_id = bpc, .vials = 3, .unit_price = 10.0, .deliver_now = false});
    ui::CustomerHistoryDialog only_prepaid(c, bo);
    test::wait_for_workers();  // the history is read on a worker
    // 3 x 10 = 30 is booked with nothing delivered yet.
    EXPECT_EQ(only_prepaid.header()->text(), "<b>Bo</b> \u00b7 0 deliveries \u00b7 0 vials \u00b7 $30.00 booked");

    const Id cy = client("Cy");
    ui::CustomerHistoryDialog empty(c, cy);
    test::wait_for_workers();  // the history is read on a worker
    EXPECT_EQ(empty.history_table()->rowCount(), 0);
    // The line exists just for an empty history; it was null for Ari above.
    ASSERT_NE(empty.empty_line(), nullptr);
    EXPECT_EQ(empty.empty_line()->text(), "No deliveries recorded yet.");
    ui::CustomerHistoryDialog missing(c, 9999);
    test::wait_for_workers();  // the history is read on a worker
    // With no such person there is no name to show, so the title falls back to a general word.
    EXPECT_EQ(missing.windowTitle(), "Order history \u2014 Customer");
}

}  // namespace deliver_dialog_tests
