// The order dialog as a real widget over a real database: pricing, the total, saving with
// its receipt and books entry, locks, and a books failure after the order is saved.
#include "app/core/settings.h"
#include "app/stock/supplier_registry.h"
#include "app/ui/dialogs/orders/fulfillment_stepper.h"
#include "app/ui/dialogs/orders/order_dialog.h"
#include "app/ui/dialogs/orders/order_message_dialog.h"
#include "app/ui/kit/guard.h"
#include "app/ui/kit/widgets.h"

#include "support/box_answers.h"
#include "support/db_checks.h"
#include "support/temp_db.h"

#include <QApplication>
#include <QCheckBox>
#include <QPlainTextEdit>
#include <QTimer>
#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>

#include <gtest/gtest.h>

namespace order_dialog_tests {

using namespace cw;
using ui::OrderDialog;
using ui::OrderPrefill;

namespace {

// Four characters repeated 16 times give 64, the length of a 32-byte hash written in hex.
const QString HASH = QString("cd23").repeated(16);
// The bc1 prefix marks a Bitcoin mainnet address. The payment test enters it without choosing an
// asset and expects BTC on both the order and its books entry.
const QString WALLET = "bc1qar0srrr7xfkvy5l643lydnw9re59gtzzwf5mdq";

class OrderDialogTest : public ::testing::Test {
protected:
    // Declaration order matters here: conn refers into db, and the initializers of tr60 and ba10
    // insert rows through conn, so moving them above it would use an unbound reference.
    test::TempDb db;
    db::Connection& conn = db.conn();
    std::int64_t tr60 = product("TR60", "Tirzepatide 60mg");
    std::int64_t ba10 = product("BA10", "Bac water");

    // The window never holds an open transaction when an operator saves.
    void SetUp() override { conn.commit(); }

    std::int64_t product(const QString& code, const QString& name) {
        return test::insert_row(conn, "product", {{"code", code}, {"name", name}, {"active", 1}, {"tier", 1}});
    }
    // A std::nullopt ship cost means the supplier has none on record, which the shipping test
    // treats differently from a known cost.
    std::int64_t supplier(const QString& name, std::optional<double> ship) {
        return suppliers::upsert_supplier(conn, {.name = name, .ship_cost = ship});
    }
    // Without an id this selects the first entry. findData() gives -1 for an id the combo doesn't
    // list; the fatal assertion then leaves this helper, but the calling test carries on with the
    // old selection.
    void pick(QComboBox* combo, std::optional<std::int64_t> id) {
        const int index = id ? combo->findData(QVariant::fromValue<qlonglong>(*id)) : 0;
        ASSERT_GE(index, 0);
        combo->setCurrentIndex(index);
    }
    long long count(const QString& sql, const db::Params& params = {}) {
        // The dereference needs a result row, which a plain COUNT(*) query yields even when
        // nothing matches.
        return conn.scalar(sql, params)->as_integer().value_or(0);
    }
    // No cost is typed, so the line takes the price the dialog fills in from product and kits. For
    // TR60 on the opening channel in small quantities that is 255 a kit, which the amounts in
    // later tests build on.
    void add(OrderDialog& d, std::int64_t product_id, int kits) {
        pick(d.product(), product_id);
        d.kits()->setValue(kits);
        d.add_line();
    }
};

TEST_F(OrderDialogTest, ShippingAdoptsTheFirstSuppliersShipCostOnly) {
    const auto s45 = supplier("Forty-five", 45.0), s60 = supplier("Sixty", 60.0);
    OrderDialog d(conn);
    EXPECT_EQ(d.windowTitle(), "New order");
    EXPECT_DOUBLE_EQ(d.shipping()->value(), 90);
    pick(d.supplier(), s45);
    EXPECT_DOUBLE_EQ(d.shipping()->value(), 45);
    // The first pick already replaced the opening 90 with 45, so the second supplier's 60 must not
    // get in.
    pick(d.supplier(), s60);
    EXPECT_DOUBLE_EQ(d.shipping()->value(), 45);
    // Once saved, the supplier no longer touches the shipping.
    add(d, tr60, 1);
    // Puts back the opening value, so that the check after saving can't pass merely because the
    // field holds something other than the default.
    d.shipping()->setValue(90);
    d.persist();
    pick(d.supplier(), s45);
    EXPECT_DOUBLE_EQ(d.shipping()->value(), 90);

    const auto s_none = supplier("Free ship", std::nullopt);
    // The supplier's own cost is 45, so reading 120 below shows that a prefilled shipping amount
    // wins over it.
    OrderPrefill prefill{.supplier_id = s45, .shipping = 120.0};
    OrderDialog p(conn, nullptr, std::nullopt, prefill);
    EXPECT_DOUBLE_EQ(p.shipping()->value(), 120);
    EXPECT_EQ(p.supplier()->currentData().toLongLong(), s45);
    OrderDialog q(conn);
    pick(q.supplier(), s_none);
    // A supplier without a ship cost leaves the opening 90 in place rather than turning it into 0.
    EXPECT_DOUBLE_EQ(q.shipping()->value(), 90);
}

TEST_F(OrderDialogTest, PriceAutoFillsByChannelAndOrderSize) {
    OrderDialog d(conn);
    pick(d.product(), tr60);
    EXPECT_DOUBLE_EQ(d.cost()->value(), 255);  // China Warehouse, 1 kit
    d.kits()->setValue(18);
    d.add_line();                               // 18 kits at 255
    // add_line() leaves the product selected, so the price keeps following the kits field without
    // another pick. The order size is the 18 kits already added plus the ones being entered.
    d.kits()->setValue(1);                      // 19 kits in all
    EXPECT_DOUBLE_EQ(d.cost()->value(), 255);
    d.kits()->setValue(2);                      // 20 kits: the 20+ tier
    EXPECT_DOUBLE_EQ(d.cost()->value(), 245);
    d.cost()->setValue(120);                    // typed: a kits change keeps it
    d.kits()->setValue(3);
    EXPECT_DOUBLE_EQ(d.cost()->value(), 120);
    // With the 18 added kits and the 3 in the field, the order stands at 21 kits when the channel
    // changes.
    d.channel()->setCurrentText("US Warehouse");  // a channel change replaces it
    EXPECT_DOUBLE_EQ(d.cost()->value(), 343);
    d.cost()->setValue(0);                      // 0 is refreshed by a kits change
    // Now 18 + 40 = 58 kits, which brings the US Warehouse price down from 343 to 327.
    d.kits()->setValue(40);
    EXPECT_DOUBLE_EQ(d.cost()->value(), 327);
    d.cost()->setValue(77);
    d.channel()->setCurrentText("Other");       // no catalogue price: left alone
    EXPECT_DOUBLE_EQ(d.cost()->value(), 77);
    // Another channel that leaves the typed 77 alone, whereas the switch to US Warehouse above
    // replaced a typed 120.
    d.channel()->setCurrentText("US Warehouse (single vial)");
    EXPECT_DOUBLE_EQ(d.cost()->value(), 77);
}

TEST_F(OrderDialogTest, TheTotalLineAndAPrefillWithoutVialsPerKit) {
    // Neither line states its vials per kit, so the dialog has to supply 10. That gives (2 + 2) *
    // 10 = 40 vials, and lines of 2 * 250 + 2 * 50 = 600 before the default shipping of 90.
    OrderPrefill prefill{.channel = "US Warehouse",
                         .lines = {{.product_id = tr60, .qty_kits = 2, .unit_cost = 250},
                                   {.product_id = ba10, .qty_kits = 2, .unit_cost = 50}}};
    OrderDialog d(conn, nullptr, std::nullopt, prefill);
    EXPECT_EQ(d.channel()->currentText(), "US Warehouse");
    EXPECT_EQ(d.total_line()->text(), QString::fromUtf8("40 vials · lines $600 + shipping $90 = Total $690"));
    EXPECT_EQ(d.lines_table()->item(0, 0)->text(), "TR60");
    EXPECT_EQ(d.lines_table()->item(0, 3)->text(), "$500");
    const auto id = d.persist();
    // The assumed 10 must be written to both lines, not just used for the total on screen.
    EXPECT_EQ(count("SELECT COUNT(*) FROM order_line WHERE order_id = ? AND vials_per_kit = 10", {id}), 2);
    // The order is already saved here. The total line and the amount the stepper would book must
    // still follow the field together: 600 + 10 = 610.
    d.shipping()->setValue(10);
    EXPECT_EQ(d.total_line()->text(), QString::fromUtf8("40 vials · lines $600 + shipping $10 = Total $610"));
    EXPECT_DOUBLE_EQ(d.stepper()->usd_amount(), 610);
}

TEST_F(OrderDialogTest, NewOrderSavedDeliveredWithoutBooksIsReceivedAndUnbooked) {
    OrderDialog d(conn);
    add(d, tr60, 2);
    // A delivery date is enough to make the order Received, even though no payment is entered.
    d.stepper()->delivered_date()->setDate(QDate(2026, 4, 2));
    d.stepper()->in_books()->setChecked(false);
    // save() writes the order and accepts the dialog. persist(), used in other tests, writes it
    // and returns the id.
    d.save();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    const auto id = *d.order_id();
    const auto row = conn.query_one("SELECT status, delivered_date FROM purchase_order WHERE id = ?", {id});
    EXPECT_EQ(row->text("status"), "Received");
    EXPECT_EQ(row->text("delivered_date"), "2026-04-02");
    // Stock is counted in vials: 2 kits of 10 arrive as one event of 20, dated with the delivery
    // and not with the day of saving.
    EXPECT_EQ(count("SELECT COUNT(*) FROM inventory_event WHERE order_id = ? AND event_date = '2026-04-02' "
                    "AND qty_in = 20",
                    {id}),
              1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM finance_txn WHERE order_id = ?", {id}), 0);
}

TEST_F(OrderDialogTest, WalletAndHashStoreOrderedAndTheOrderIsBookedOnce) {
    OrderDialog d(conn);
    add(d, tr60, 2);
    d.stepper()->wallet()->setText(WALLET);
    d.stepper()->hash()->setText(HASH);
    // No box is ticked in this test; with the wallet and hash entered, the stepper already asks
    // for a books entry.
    EXPECT_TRUE(d.stepper()->record_in_books());
    d.stepper()->crypto()->setValue(0.0125);
    const auto id = d.persist();
    // The first persist() creates the order and its entry. This call and the save() after it must
    // update the same rows, or the counts below would exceed 1.
    d.persist();
    d.save();
    const auto row = conn.query_one("SELECT * FROM purchase_order WHERE id = ?", {id});
    EXPECT_EQ(row->text("status"), "Ordered");
    EXPECT_EQ(row->text("payment_hash"), HASH);
    EXPECT_EQ(row->text("payment_asset"), "BTC");
    // The test sets no paid date, so it compares with what the stepper reports instead of a fixed
    // day.
    EXPECT_EQ(row->text("paid_date"), d.stepper()->paid_date_iso());
    EXPECT_EQ(count("SELECT COUNT(*) FROM purchase_order"), 1);
    const auto txns = conn.query("SELECT * FROM finance_txn WHERE order_id = ?", {id});
    ASSERT_EQ(txns.size(), 1u);
    EXPECT_DOUBLE_EQ(txns[0].real("amount_usd"), 2 * 255 + 90);
    EXPECT_DOUBLE_EQ(txns[0].real("btc_amount"), 0.0125);
    EXPECT_EQ(txns[0].text("method"), "BTC");
}

TEST_F(OrderDialogTest, ABooksFailureLeavesTheOrderSavedAndIsShown) {
    OrderDialog d(conn);
    add(d, tr60, 1);
    d.stepper()->hash()->setText(HASH);
    {
        // The injected failure lasts for this block, so the second save below reaches the books
        // normally. It hits the finance insert, by which time the order must already be committed.
        test::FailAt fail(conn, "INSERT INTO finance_txn");
        // run_guarded() catches the exception from save() and shows it in an error box owned by
        // the dialog. Called directly, save() would throw out of the test.
        ui::run_guarded(&d, [&] { d.save(); });
    }
    EXPECT_NE(d.result(), QDialog::Accepted);
    auto* box = d.findChild<QMessageBox*>(ui::ERROR_BOX_NAME);
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->text().contains("is saved, but its books entry was not updated")) << box->text().toStdString();
    ASSERT_TRUE(d.order_id());
    // The title has changed from "New order" to the number, so the operator can see that the order
    // exists despite the error.
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Order #%1").arg(*d.order_id()));
    EXPECT_EQ(count("SELECT COUNT(*) FROM order_line WHERE order_id = ?", {*d.order_id()}), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM finance_txn"), 0);
    // A second Save books it, on the same order.
    d.save();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(count("SELECT COUNT(*) FROM purchase_order"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM finance_txn WHERE order_id = ?", {*d.order_id()}), 1);
}

TEST_F(OrderDialogTest, AFailurePartWayThroughTheOrderWriteLeavesNothing) {
    const auto id = test::insert_row(conn, "purchase_order", {{"status", "Draft"}, {"shipping_cost", 90.0}});
    test::insert_row(conn, "order_line", {{"order_id", id}, {"product_id", tr60}, {"qty_kits", 1.0}});
    // Commits the starting state, so a rollback of the failed write returns to this draft and not
    // to an empty table.
    conn.commit();
    OrderDialog d(conn, nullptr, id);
    add(d, ba10, 3);
    // Changes the order's own fields as well as its lines, so a partial write of either would show
    // up in the comparison.
    d.notes()->setText("changed");
    test::expect_throws_unchanged<test::InjectedFailure>(db, [&] {
        // The draft has one line and gains another. By the second line insert one has already been
        // written, so the database matches its earlier state only if the whole write is rolled
        // back.
        test::FailAt fail(conn, "INSERT INTO order_line", 2);
        d.persist();
    });
}

TEST_F(OrderDialogTest, LocksFollowTheStageAtOpening) {
    const auto sent = test::insert_row(conn, "purchase_order", {{"status", "Ordered"}, {"sent_date", "2026-03-01"}});
    OrderDialog s(conn, nullptr, sent);
    EXPECT_EQ(s.lock_level(), OrderDialog::Lock::Sent);
    // The dialog is never shown, so isVisible() would be false whatever the lock. isHidden() tells
    // whether the bar itself was hidden.
    EXPECT_FALSE(s.lock_bar()->isHidden());
    EXPECT_TRUE(s.lock_message()->text().contains("Already <b>sent</b>"));
    EXPECT_EQ(s.unlock_button()->text(), QString::fromUtf8("Edit Order Contents…"));
    // The element type is spelled out because the widgets have different pointer types, from which
    // a braced list can't deduce a common one.
    for (QWidget* w : std::initializer_list<QWidget*>{s.supplier(), s.channel(), s.ordered_date(), s.shipping(),
                                                       s.product(), s.kits(), s.cost(), s.add_button(), s.remove_button()})
        EXPECT_FALSE(w->isEnabled());
    // A sent order can still be paid, so the notes and the payment hash stay open while its
    // contents are locked.
    EXPECT_TRUE(s.notes()->isEnabled());
    EXPECT_TRUE(s.stepper()->hash()->isEnabled());
    {
        test::BoxAnswers boxes({"Yes"});
        s.unlock();
        ASSERT_EQ(boxes.seen().size(), 1u);
        EXPECT_EQ(boxes.seen()[0].title, "Edit a sent order");
    }
    EXPECT_TRUE(s.supplier()->isEnabled());
    EXPECT_TRUE(s.lock_message()->text().startsWith(QString::fromUtf8("✎ Editing unlocked")));
    EXPECT_TRUE(s.unlock_button()->isHidden());

    // A payment hash without a sent date is enough for the Paid lock. This one closes the hash and
    // the sent button but leaves tracking open, since goods can still be on their way.
    const auto paid = test::insert_row(conn, "purchase_order", {{"status", "Ordered"}, {"payment_hash", HASH}});
    OrderDialog p(conn, nullptr, paid);
    EXPECT_EQ(p.lock_level(), OrderDialog::Lock::Paid);
    EXPECT_FALSE(p.stepper()->hash()->isEnabled());
    EXPECT_FALSE(p.stepper()->mark_sent_button()->isEnabled());
    EXPECT_TRUE(p.stepper()->tracking()->isEnabled());
    {
        // Declining the question must leave the lock as it was; the same call is then repeated
        // with Yes.
        test::BoxAnswers boxes({"No"});
        p.unlock();
    }
    EXPECT_FALSE(p.stepper()->hash()->isEnabled());
    {
        test::BoxAnswers boxes({"Yes"});
        p.unlock();
        EXPECT_EQ(boxes.seen().at(0).title, "Reopen a paid order");
    }
    // Reopening a paid order clears its hash and drops the request for a books entry, so a payment
    // has to be entered afresh.
    EXPECT_EQ(p.stepper()->hash()->text(), "");
    EXPECT_FALSE(p.stepper()->record_in_books());
    EXPECT_TRUE(p.stepper()->hash()->isEnabled());
    OrderDialog fresh(conn);
    EXPECT_TRUE(fresh.lock_bar()->isHidden());
}

TEST_F(OrderDialogTest, CopyMessageSavesTheOrderOffersTheShipToAndShowsTheMessage) {
    OrderDialog d(conn);
    // With no lines the button stops at a notice. No empty order may be stored just because it was
    // clicked.
    test::expect_unchanged(db, [&] {
        test::BoxAnswers boxes({"OK"});
        d.stepper()->copy_message_button()->click();
        ASSERT_EQ(boxes.seen().size(), 1u);
        EXPECT_EQ(boxes.seen()[0].title, "No lines yet");
        EXPECT_EQ(boxes.seen()[0].text, "Add at least one product line first.");
    });
    add(d, tr60, 2);
    // Blanks the profile except for the country, which is left at its default and appears as USA
    // in the message.
    for (const char* f : {"name", "street", "city", "state", "zip", "phone", "email"})
        settings::set_setting(conn, QStringLiteral("shipto_") + f, "");
    settings::set_setting(conn, "shipto_name", "Dana Whitlock");
    QString shown;
    QTimer closer;
    // The message dialog is modal, so the click below doesn't return until it closes. This timer
    // fires inside its event loop, copies the text and accepts it; the cast skips ticks when
    // another modal widget, or none, is active.
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* m = qobject_cast<ui::OrderMessageDialog*>(QApplication::activeModalWidget())) {
            shown = m->message_box()->toPlainText();
            m->accept();
        }
    });
    closer.start(20);
    // Answering No carries on without the address instead of cancelling the message.
    test::BoxAnswers boxes({"No"});
    d.stepper()->copy_message_button()->click();
    ASSERT_EQ(boxes.seen().size(), 1u);
    EXPECT_EQ(boxes.seen()[0].title, "Ship-to incomplete");
    EXPECT_EQ(boxes.seen()[0].text, "Your ship-to profile is missing: Street address, City, State, ZIP code, Phone "
                                    "number, Email address.\n\nFill it in now so the address is included?");
    EXPECT_EQ(boxes.seen()[0].default_button, "Yes");
    // 2 kits at 255 make $510, and shipping of 90 brings it to $600. Missing address parts leave
    // no blank lines between the name and the country.
    EXPECT_EQ(shown, "TR60 * 2 $510\n\nShipping $90\nTotal $600\n\nDana Whitlock\nUSA");
    ASSERT_TRUE(d.order_id());
    EXPECT_EQ(count("SELECT COUNT(*) FROM purchase_order"), 1);
    EXPECT_NE(d.result(), QDialog::Accepted);
}

TEST_F(OrderDialogTest, StoredChannelAndInactiveSupplierStaySelected) {
    const auto s = supplier("Gone quiet", 30.0);
    // The order below still points at this supplier after it goes inactive. The dialog must keep
    // listing it, or a save without changes would replace the stored supplier with another pick.
    conn.exec("UPDATE supplier SET active = 0 WHERE id = ?", {s});
    conn.commit();
    const auto id = test::insert_row(conn, "purchase_order",
                                     {{"status", "Draft"}, {"channel", "Direct HK"}, {"supplier_id", s}});
    OrderDialog d(conn, nullptr, id);
    EXPECT_EQ(d.supplier()->currentText(), "Gone quiet");
    EXPECT_EQ(d.channel()->currentText(), "Direct HK");
    // Saves with nothing touched, so any difference in the row would come from the dialog's own
    // selection.
    d.persist();
    const auto row = conn.query_one("SELECT channel, supplier_id FROM purchase_order WHERE id = ?", {id});
    EXPECT_EQ(row->text("channel"), "Direct HK");
    EXPECT_EQ(row->integer("supplier_id"), s);
}

TEST_F(OrderDialogTest, SendToLineEscapesTheContact) {
    const auto s = supplier("Peak", 0.0);
    // The label is rich text. Unescaped, the angle brackets would be read as a tag and the contact
    // would vanish from the line.
    suppliers::set_contacts(conn, s, {{.platform = "Telegram", .value = "<a&b>"}});
    OrderDialog d(conn);
    EXPECT_EQ(d.send_to_line()->text(), QString::fromUtf8("No supplier assigned — pick one to see where to send the order."));
    pick(d.supplier(), s);
    EXPECT_EQ(d.send_to_line()->text(), QString::fromUtf8("Send to: <b>Telegram · &lt;a&amp;b&gt;</b>"));
}

TEST_F(OrderDialogTest, ARefusedDeleteKeepsEverythingAndSaysWhy) {
    const auto id = test::insert_row(conn, "purchase_order", {{"status", "Draft"}});
    test::insert_row(conn, "order_line", {{"order_id", id}, {"product_id", tr60}, {"qty_kits", 1.0}});
    // This row points at the order, and the delete is expected to be refused while it exists.
    test::insert_row(conn, "coa", {{"product_id", tr60}, {"order_id", id}});
    conn.commit();
    OrderDialog d(conn, nullptr, id);
    test::expect_unchanged(db, [&] {
        // Yes confirms the deletion and OK closes the refusal, so two boxes must appear in that
        // order.
        test::BoxAnswers boxes({"Yes", "OK"});
        d.delete_order();
        ASSERT_EQ(boxes.seen().size(), 2u);
        EXPECT_EQ(boxes.seen()[1].title, "Order not deleted");
    });
    EXPECT_NE(d.result(), QDialog::Accepted);
}

}  // namespace

}  // namespace order_dialog_tests
