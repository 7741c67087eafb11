// The fulfilment stepper as a real widget over a real database.
#include "app/core/settings.h"
#include "app/ui/dialogs/orders/fulfillment_stepper.h"
#include "app/ui/kit/widgets.h"

#include "support/db_checks.h"
#include "support/page_loads.h"
#include "support/temp_db.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace fulfillment_stepper_tests {

using namespace cw;
using ui::FulfillmentStepper;

namespace {

// Exercises the order stepper by typing into its fields and reading back what it derives from
// them: the stage, the six step states, the captured artifacts, the hints and the bookkeeping
// preview. A stepper starts blank or from a stored purchase_order, and its row is read when it is
// built, so each test inserts its data first. The payment hash is the pivot, since it moves the
// stage to Paid and ticks the books box, which in turn enables the paid date. Timings learnt from
// earlier orders arrive later from a worker.
const QString HASH = QString("ab01").repeated(16);
// Has the bc1 form of a Bitcoin address, matching BTC, the asset a blank stepper starts with.
const QString WALLET = "bc1qar0srrr7xfkvy5l643lydnw9re59gtzzwf5mdq";
// Passed to each stepper as its fallback paid day, so the expected dates do not depend on the day
// the tests run.
const QDate DEFAULT_PAID(2026, 3, 1);

// Each test gets its own database. conn refers to the connection inside db and so has to be
// declared after it.
class StepperTest : public ::testing::Test {
protected:
    test::TempDb db;
    db::Connection& conn = db.conn();

    // Empty when no order has this id, which the stepper would then receive as an order without a
    // row.
    std::optional<db::Row> order_row(std::int64_t id) {
        return conn.query_one("SELECT * FROM purchase_order WHERE id = ?", {id});
    }
    // Without an id, both the row and the id are empty, which makes a new order. The status is
    // passed on as given and not taken from the row, so a test has to name the one it inserted.
    std::unique_ptr<FulfillmentStepper> stepper(std::optional<std::int64_t> id = std::nullopt,
                                                const QString& status = "Draft") {
        return std::make_unique<FulfillmentStepper>(conn, id ? order_row(*id) : std::nullopt, id, status, DEFAULT_PAID);
    }
    // Collects the state of the six steps, indexes 0 to 5, so that one comparison covers the whole
    // strip.
    std::vector<QString> states(const FulfillmentStepper& s) {
        std::vector<QString> out;
        for (int i = 0; i < 6; ++i) out.push_back(s.step_state(i));
        return out;
    }
};

// The furthest artifact decides the stage. The early steps count as done although no sent date is
// ever entered, as the empty sent_date below confirms.
TEST_F(StepperTest, StagesFollowTheCapturedArtifacts) {
    auto s = stepper();
    EXPECT_EQ(s->stage(), "Draft");
    EXPECT_EQ(s->stage_banner()->text(), "<b>Stage:</b> Draft");
    s->wallet()->setText(WALLET);
    EXPECT_EQ(s->stage(), "Awaiting payment");
    s->hash()->setText(HASH);
    EXPECT_EQ(s->stage(), "Paid");
    // Paid leaves step 3 as the current one: those before it are done and those after it pending.
    // Each later artifact moves that point on by one.
    EXPECT_EQ(states(*s), (std::vector<QString>{"done", "done", "done", "current", "pending", "pending"}));
    s->tracking()->setText("1Z999");
    EXPECT_EQ(s->stage(), "Shipped");
    EXPECT_EQ(states(*s), (std::vector<QString>{"done", "done", "done", "done", "current", "pending"}));
    s->delivered_date()->setDate(QDate(2026, 3, 20));
    EXPECT_EQ(s->stage(), "Received");
    EXPECT_EQ(states(*s), (std::vector<QString>{"done", "done", "done", "done", "done", "current"}));

    const ui::OrderArtifacts a = s->captured();
    EXPECT_EQ(a.wallet_address, WALLET);
    EXPECT_EQ(a.payment_hash, HASH);
    // No paid day was typed. The hash alone makes the fallback date count as the day of payment.
    EXPECT_EQ(a.paid_date, "2026-03-01");
    EXPECT_EQ(a.tracking_number, "1Z999");
    EXPECT_EQ(a.delivered_date, "2026-03-20");
    EXPECT_FALSE(a.sent_date);
    EXPECT_EQ(a.payment_asset, "BTC");
    // Without a hash no paid day is captured, whatever the Paid date shows.
    s->hash()->clear();
    s->in_books()->setChecked(true);
    EXPECT_FALSE(s->captured().paid_date);
}

// An order stored as Ordered with no artifacts at all must not fall back to Draft. It opens at the
// second step with the books box ticked, although it has no hash.
TEST_F(StepperTest, LegacyOrderedOrderOpensAtSentWithItsPurchaseToBook) {
    const auto id = test::insert_row(conn, "purchase_order", {{"status", "Ordered"}, {"ordered_date", "2026-03-01"}});
    auto s = stepper(id, "Ordered");
    EXPECT_EQ(s->stage(), "Sent");
    EXPECT_EQ(states(*s), (std::vector<QString>{"done", "current", "pending", "pending", "pending", "pending"}));
    EXPECT_TRUE(s->record_in_books());
    EXPECT_EQ(s->paid_date_iso(), "2026-03-01");
    EXPECT_TRUE(s->paid_date()->isEnabled());
}

// Filling the fields from a stored order changes the same widgets a user would. If that counted as
// typing, the USD amount would stop following the order total.
TEST_F(StepperTest, LoadingMarksNothingAsTyped) {
    const auto id = test::insert_row(conn, "purchase_order", {{"status", "Ordered"},
                                                              {"payment_hash", HASH},
                                                              {"wallet_address", WALLET},
                                                              {"paid_date", "2026-02-02"},
                                                              {"payment_asset", "usdt"}});
    auto s = stepper(id, "Ordered");
    // The stored asset is in lower case and still finds its entry in the list.
    EXPECT_EQ(s->asset()->currentText(), "USDT");
    // The stored paid date wins over DEFAULT_PAID, which would have given 2026-03-01.
    EXPECT_EQ(s->paid_date_iso(), "2026-02-02");
    s->set_order_total(500);
    EXPECT_DOUBLE_EQ(s->usd_amount(), 500);
    // A second total checks that the first one, set by code, did not count as typed either.
    s->set_order_total(640);
    EXPECT_DOUBLE_EQ(s->usd_amount(), 640);
    s->usd()->setValue(600);  // the operator's own from now on
    // After 600 has been typed, a new total of 700 no longer replaces it.
    s->set_order_total(700);
    EXPECT_DOUBLE_EQ(s->usd_amount(), 600);
}

TEST_F(StepperTest, AnExistingPurchaseSetsTheBooksFieldsAndKeepsItsAmount) {
    const auto id = test::insert_row(conn, "purchase_order", {{"status", "Ordered"}, {"payment_hash", HASH}});
    test::insert_row(conn, "finance_txn", {{"txn_date", "2026-01-15"},
                                           {"kind", "purchase"},
                                           {"amount_usd", 410.0},
                                           {"btc_amount", 0.005},
                                           {"order_id", id}});
    // Built after the purchase is inserted, so the amount, the coin amount and the date come from
    // that booked entry, which is tied to the order by order_id.
    auto s = stepper(id, "Ordered");
    EXPECT_TRUE(s->record_in_books());
    EXPECT_EQ(s->paid_date_iso(), "2026-01-15");
    EXPECT_DOUBLE_EQ(s->btc_amount(), 0.005);
    // The booked 410 stays although the order total says 999, because the purchase is already on
    // file.
    s->set_order_total(999);
    EXPECT_DOUBLE_EQ(s->usd_amount(), 410);
    // With a purchase on file, the hash no longer moves "In books".
    s->in_books()->setChecked(false);
    // Setting a line edit to the text it already holds signals no change. The added space makes
    // sure the hash handler runs, so the box staying clear means something.
    s->hash()->setText(HASH + " ");
    EXPECT_FALSE(s->record_in_books());
}

// The box follows the hash both ways, on when it is filled and off when it is cleared, and the
// paid date is enabled along with it. Once a purchase exists, that link is cut.
TEST_F(StepperTest, HashTicksInBooksUntilThePurchaseExists) {
    auto s = stepper();
    EXPECT_FALSE(s->record_in_books());
    EXPECT_FALSE(s->paid_date()->isEnabled());
    s->hash()->setText(HASH);
    EXPECT_TRUE(s->record_in_books());
    EXPECT_TRUE(s->paid_date()->isEnabled());
    s->hash()->clear();
    EXPECT_FALSE(s->record_in_books());
    // Tells the open stepper that the purchase has been booked, with no reload. The same hash that
    // ticked the box above now leaves it alone.
    s->set_has_books_txn(true);
    s->hash()->setText(HASH);
    EXPECT_FALSE(s->record_in_books());
}

TEST_F(StepperTest, BooksPreviewNamesTheMethodOfEachAsset) {
    auto s = stepper();
    s->set_order_total(1430);
    s->in_books()->setChecked(true);
    struct Case {
        QString asset;
        double crypto;
        QString preview;
    };
    // Two things vary: the asset, and whether a coin amount is given. An amount above 0 adds the
    // disposal part for BTC and ETH, while 0 leaves it out. For USDT, 0.0125 is entered and must
    // not appear in the text, since a stablecoin payment is not tracked as a disposal.
    const Case cases[] = {
        {"BTC", 0.0125, "Will record a $1,430.00 purchase (COGS) on 2026-03-01 · BTC · 0.0125 BTC (disposal tracked)."},
        {"BTC", 0, "Will record a $1,430.00 purchase (COGS) on 2026-03-01 · BTC."},
        {"ETH", 0.5, "Will record a $1,430.00 purchase (COGS) on 2026-03-01 · BTC · 0.5 ETH (disposal tracked)."},
        {"USDT", 0.0125, "Will record a $1,430.00 purchase (COGS) on 2026-03-01 · USDT (no capital-gains event)."},
        {"USDC", 0, "Will record a $1,430.00 purchase (COGS) on 2026-03-01 · USDC (no capital-gains event)."},
        {"Other", 0, "Will record a $1,430.00 purchase (COGS) on 2026-03-01 · other."},
    };
    for (const Case& c : cases) {
        // The asset is set before the amount, so the preview read below reflects both values of
        // this case and not a mix with the one before.
        s->asset()->setCurrentText(c.asset);
        s->crypto()->setValue(c.crypto);
        EXPECT_EQ(s->books_preview()->text(), c.preview) << c.asset.toStdString() << c.crypto;
    }
    s->asset()->setCurrentText("USDT");
    s->crypto()->setValue(0.2);
    EXPECT_TRUE(s->crypto()->isHidden());
    EXPECT_TRUE(s->crypto_label()->isHidden());
    // The hidden field still received 0.2, but for a stablecoin the amount reported is 0, so
    // leftover input cannot reach the books.
    EXPECT_DOUBLE_EQ(s->btc_amount(), 0);
    EXPECT_EQ(s->payment_asset(), "USDT");
    s->asset()->setCurrentText("ETH");
    // isHidden tells whether the field itself was hidden, so it works although the stepper is
    // never shown on screen.
    EXPECT_FALSE(s->crypto()->isHidden());
    EXPECT_EQ(s->crypto_label()->text(), "ETH spent");
    EXPECT_EQ(s->crypto()->suffix(), " ETH");
    s->asset()->setCurrentText("Other");
    // The list shows Other, but the value handed on is in lower case.
    EXPECT_EQ(s->payment_asset(), "other");
    EXPECT_EQ(s->wallet()->placeholderText(), "Payment address");
    EXPECT_TRUE(s->wallet_hint()->text().startsWith("Your supplier will reply with a payment address."));
    s->in_books()->setChecked(false);
    EXPECT_EQ(s->books_preview()->text(), "Not recorded in the books.");
}

TEST_F(StepperTest, AssetChangesTheHintsAndTheAddressCheck) {
    auto s = stepper();
    s->asset()->setCurrentText("USDC");
    EXPECT_EQ(s->wallet()->placeholderText(), QString::fromUtf8("USDC address (0x… EVM, T… Tron, or Solana)"));
    EXPECT_TRUE(s->network_reminder()->text().endsWith("or a wallet that supports Tron."));
    EXPECT_TRUE(s->pay_hint()->text().contains("booked as a cost with no capital-gains event"));
    // 0x and 4 × 10 = 40 hex digits, the form of an EVM address, with upper and lower case mixed.
    s->wallet()->setText("0x" + QString("a1B2").repeated(10));
    EXPECT_TRUE(s->address_check()->text().startsWith(QString::fromUtf8("✓ Looks like an EVM")));
    // Only the asset changes here. The address typed for USDC must be checked again under the
    // rules for BTC, where it brings a warning.
    s->asset()->setCurrentText("BTC");
    EXPECT_TRUE(s->address_check()->text().startsWith(QString::fromUtf8("⚠ Doesn't start with 1, 3, or bc1")));
    EXPECT_TRUE(s->network_reminder()->text().endsWith("Do a $1 test send first."));
    EXPECT_TRUE(s->pay_hint()->text().contains("capital-gains (Schedule D)"));
}

TEST_F(StepperTest, ReassuranceAndSegmentLinesFromTwoReceivedOrders) {
    {
        auto fresh = stepper();
        // With no received orders there is nothing to average, so a general sentence is shown and
        // both timing lines stay hidden.
        EXPECT_TRUE(fresh->reassurance()->text().startsWith("Once you've paid, the order is in the supplier's hands"));
        EXPECT_TRUE(fresh->ship_segment()->isHidden());
        EXPECT_TRUE(fresh->delivery_segment()->isHidden());
    }
    // Payment to ship 4 and 5 days (4.5 rounds to 4), ship to delivery 10 and 8, payment to
    // delivery 14 and 13 (13.5 rounds to 14).
    test::insert_row(conn, "purchase_order", {{"status", "Received"},
                                              {"paid_date", "2026-01-01"},
                                              {"expected_ship_date", "2026-01-05"},
                                              {"delivered_date", "2026-01-15"}});
    test::insert_row(conn, "purchase_order", {{"status", "Received"},
                                              {"paid_date", "2026-02-01"},
                                              {"expected_ship_date", "2026-02-06"},
                                              {"delivered_date", "2026-02-14"}});
    // Committed before the stepper is built, as a reader on another connection sees only committed
    // rows.
    conn.commit();
    auto s = stepper();
    // The orders' dates are read on a worker: their lines show once the read is in.
    EXPECT_TRUE(s->reassurance()->text().startsWith("Once you've paid, the order is in the supplier's hands"));
    EXPECT_TRUE(s->ship_segment()->isHidden());
    // Before this point the stepper must look as if there were no earlier orders. The wait lets
    // the worker finish and its result reach the labels.
    test::wait_for_workers();
    EXPECT_EQ(s->reassurance()->text(), QString::fromUtf8("Your orders typically go payment → delivery in ~14 days "
                                                          "(across 2 orders). Once you've sent it, you wait."));
    EXPECT_FALSE(s->ship_segment()->isHidden());
    // Halves go to the even neighbour, so 4.5 becomes 4 where rounding up would say 5, and 13.5
    // becomes 14 in the line above. The delivery line needs no rounding: 10 and 8 average 9.
    EXPECT_EQ(s->ship_segment()->text(), "Your supplier usually ships ~4 days after payment (2 orders).");
    EXPECT_EQ(s->delivery_segment()->text(), "Then ~9 days from ship to delivery (2 orders).");
}

TEST_F(StepperTest, ExplorerButtonOnlyForAWellFormedHashAndAWebBase) {
    settings::set_setting(conn, "explorer_enabled", "1");
    settings::set_setting(conn, "explorer_base_url", "https://explorer.example/tx/");
    auto s = stepper();
    s->hash()->setText(HASH);
    EXPECT_FALSE(s->explorer_button()->isHidden());
    EXPECT_EQ(s->explorer_url(), "https://explorer.example/tx/" + HASH);
    // HASH is 4 × 16 = 64 characters. One fewer is enough to hide the button and empty the link.
    s->hash()->setText(HASH.left(63));
    EXPECT_TRUE(s->explorer_button()->isHidden());
    EXPECT_EQ(s->explorer_url(), "");
    settings::set_setting(conn, "explorer_base_url", "file:///etc/passwd#");
    // A base that is not a web address is passed over, and the link still comes out as https
    // ending in /tx/ and the hash. The leading space shows that the hash is trimmed before it is
    // used.
    s->hash()->setText(" " + HASH);
    EXPECT_TRUE(s->explorer_url().startsWith("https://"));
    EXPECT_TRUE(s->explorer_url().endsWith("/tx/" + HASH));
    settings::set_setting(conn, "explorer_enabled", "0");
    // The text differs from the one with the space, so a change is signalled and the button is
    // worked out again with the setting now off.
    s->hash()->setText(HASH);
    EXPECT_TRUE(s->explorer_button()->isHidden());
}

TEST_F(StepperTest, LockingThePaymentFieldsAndResettingThePayment) {
    auto s = stepper();
    // The hash ticks the books box and so enables the paid date, which makes its disabling below
    // the work of the lock alone.
    s->hash()->setText(HASH);
    s->crypto()->setValue(0.01);
    s->set_earlier_enabled(false);
    // The list type is spelt out because the widgets have different classes, and a plain braced
    // list could not settle on one pointer type.
    for (QWidget* w : std::initializer_list<QWidget*>{s->sent_date(), s->mark_sent_button(), s->wallet(), s->hash(),
                                                       s->in_books(), s->asset(), s->paid_date(), s->crypto(), s->usd()})
        EXPECT_FALSE(w->isEnabled()) << w->metaObject()->className();
    // Steps after payment stay usable while the earlier ones are locked, so shipping and delivery
    // can still be entered.
    for (QWidget* w : std::initializer_list<QWidget*>{s->eta(), s->tracking(), s->delivered_date(),
                                                       s->received_today_button(), s->copy_message_button()})
        EXPECT_TRUE(w->isEnabled()) << w->metaObject()->className();
    s->set_earlier_enabled(true);
    // Unlocking does not simply enable everything. The paid date comes back because the books box
    // is still ticked.
    EXPECT_TRUE(s->paid_date()->isEnabled());
    // Clearing the hash unticks the books box, and that disables the paid date again even though
    // the lock is off.
    s->reset_payment();
    EXPECT_EQ(s->hash()->text(), "");
    EXPECT_DOUBLE_EQ(s->crypto()->value(), 0);
    EXPECT_FALSE(s->record_in_books());
    EXPECT_FALSE(s->paid_date()->isEnabled());
}

}  // namespace

}  // namespace fulfillment_stepper_tests
