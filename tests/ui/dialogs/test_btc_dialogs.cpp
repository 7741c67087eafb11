// The BTC buy and disposal dialogs on the offscreen platform over a real database, their USD
// look-ups answered by a real local server.
#include "app/books/btc.h"
#include "app/books/finance.h"
#include "app/core/dates.h"
#include "app/core/settings.h"
#include "app/ui/dialogs/money/btc_disposal_dialog.h"
#include "app/ui/dialogs/money/btc_lot_dialog.h"

#include "app/ui/kit/keyboard.h"
#include "support/box_answers.h"
#include "support/db_checks.h"
#include "support/http_server.h"
#include "support/page_loads.h"
#include "support/temp_db.h"

#include <QCoreApplication>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <memory>

#include <gtest/gtest.h>

namespace btc_dialogs_tests {

using namespace cw;
using ui::BtcDisposalDialog;
using ui::BtcLotDialog;
using Id = std::int64_t;

namespace {

// The smallest reply the tests need: a price nested as market_data.current_price.usd. `usd` goes
// in unquoted, so it must be a valid JSON number.
QByteArray history_of(const char* usd) {
    return QByteArray(R"({"id":"bitcoin","market_data":{"current_price":{"usd":)") + usd + "}}}";
}

// Gives each test its own database, price server and fixed date, so no stored row or request
// carries over from another test.
class BtcDialogs : public ::testing::Test {
protected:
    test::TempDb db;
    // Members are built in the order they are declared: `c` needs `db` before it, and `service`
    // needs `server`.
    db::Connection& c = db.conn();
    test::HttpServer server;
    btc_price::Service service{.base = server.base()};
    // Fixes the date a new dialog starts with, and with it the date in the first look-up's
    // address.
    dates::FixedToday today{QDate(2026, 3, 10)};

    void autofill(const char* value) { settings::set_setting(c, "btc_price_autofill", value); }

    // The look-ups run on workers whose replies arrive through this thread's events.
    void wait_for_requests(std::size_t n) {
        QElapsedTimer clock;
        clock.start();
        // Events must keep running here, or replies to earlier look-ups would not be delivered.
        // Thirty seconds bounds the wait.
        while (server.requests().size() < n && clock.elapsed() < 30'000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // Exactly n: a surplus request fails as well. A fatal failure inside a helper ends the
        // helper, not the test that called it.
        ASSERT_EQ(server.requests().size(), n);
    }
};

}  // namespace

// Follows one dialog through three situations: a plain look-up, two look-ups whose replies arrive
// in reverse order, and a refusal by the server.
TEST_F(BtcDialogs, AutofillFillsTheUsdFieldFromTheLastReplyToArrive) {
    autofill("1");
    BtcLotDialog dialog(c, nullptr, std::nullopt, service);
    EXPECT_EQ(dialog.windowTitle(), "Add BTC buy");
    EXPECT_EQ(dialog.buttons()->button(QDialogButtonBox::Ok)->text(), "Add buy");
    EXPECT_EQ(dialog.delete_button(), nullptr);
    EXPECT_EQ(dialog.date_field()->date(), QDate(2026, 3, 10));

    server.answer({.body = history_of("60000")});
    // Setting the amount starts the look-up: 0.5 BTC at 60000 gives the 30000 expected below.
    dialog.btc_field()->setValue(0.5);
    test::wait_for_workers();
    EXPECT_EQ(dialog.usd_field()->value(), 30000.0);
    EXPECT_FALSE(dialog.usd_typed()) << "a looked-up value is not the operator's";
    ASSERT_EQ(server.requests().size(), 1U);
    // The service wants the day first, so March 10 is written 10-03-2026.
    EXPECT_EQ(server.requests()[0].target, "/api/v3/coins/bitcoin/history?date=10-03-2026&localization=false");

    // The first look-up is answered last: its value stands, though it is for the earlier date.
    server.answer({.body = history_of("62000"), .delay_ms = 600});
    dialog.date_field()->setDate(QDate(2026, 3, 1));
    // The slow look-up must have reached the server before the next answer is set up, so that each
    // answer goes to the request it is meant for.
    wait_for_requests(2);
    server.answer({.body = history_of("64000")});
    dialog.date_field()->setDate(QDate(2026, 3, 2));
    test::wait_for_workers();
    ASSERT_EQ(server.requests().size(), 3U);
    EXPECT_EQ(server.requests()[2].target, "/api/v3/coins/bitcoin/history?date=02-03-2026&localization=false");
    // March 2 replies first with 0.5 * 64000 = 32000, then the delayed March 1 reply replaces it
    // with 0.5 * 62000 = 31000.
    EXPECT_EQ(dialog.usd_field()->value(), 31000.0);

    server.answer({.status = 429});
    // Halving the amount would give 15500 at the last price, so an unchanged 31000 also shows that
    // no earlier price is reused.
    dialog.btc_field()->setValue(0.25);
    test::wait_for_workers();
    EXPECT_EQ(dialog.usd_field()->value(), 31000.0) << "no price leaves the field as it was";
}

TEST_F(BtcDialogs, DigitsTypedIntoTheDateFieldSetTheDate) {
    autofill("1");
    BtcLotDialog lot(c, nullptr, std::nullopt, service);
    BtcDisposalDialog disposal(c, nullptr, std::nullopt, service);
    // Selects each section explicitly and types into it, with neither window nor pointer involved.
    // The buy's date passes through 2024-03-10 and 2024-07-10, both valid, before it reaches
    // 2024-07-04.
    for (QDateEdit* field : {lot.date_field(), disposal.date_field()}) {
        field->setFocus();
        field->setSelectedSection(QDateTimeEdit::YearSection);
        QTest::keyClicks(field, "2024");
        field->setSelectedSection(QDateTimeEdit::MonthSection);
        QTest::keyClicks(field, "07");
        field->setSelectedSection(QDateTimeEdit::DaySection);
        QTest::keyClicks(field, "04");
        EXPECT_EQ(field->date(), QDate(2024, 7, 4));
    }
}

// Unlike the test before, no section is selected by code: the click alone must decide which part
// the digits replace.
TEST_F(BtcDialogs, DigitsTypedAfterAClickIntoTheDateFieldReplaceThePartClicked) {
    ui::install_keyboard_rules(*qApp);
    autofill("1");
    BtcLotDialog lot(c, nullptr, std::nullopt, service);
    BtcDisposalDialog disposal(c, nullptr, std::nullopt, service);
    for (QDialog* dialog : std::initializer_list<QDialog*>{&lot, &disposal}) {
        QDateEdit* field = dialog == &lot ? lot.date_field() : disposal.date_field();
        dialog->show();
        dialog->activateWindow();
        // Typed keys follow the focus, which a click can only give reliably in an active window.
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
        field->setDate(QDate(2026, 12, 16));
        auto* line = field->findChild<QLineEdit*>();
        ASSERT_NE(line, nullptr);
        // A click on a part of the date, as a pointer puts the cursor into it: "2026-12-16".
        auto click_at = [&](int character) {
            // Measures the cursor's place before and after the character and clicks midway, so the
            // click lands on the digit itself whatever the font. This moves the cursor, but the
            // click then sets it anew.
            line->setCursorPosition(character);
            const int from = line->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
            line->setCursorPosition(character + 1);
            const int to = line->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
            QTest::mouseClick(line, Qt::LeftButton, {}, QPoint((from + to) / 2, line->height() / 2));
        };
        // In "2026-12-16" character 1 lies in the year, 6 in the month and 9 in the day. Each part
        // is replaced by as many digits as it had, so the later positions still hold.
        click_at(1);
        QTest::keyClicks(field, "2024");
        click_at(6);
        QTest::keyClicks(field, "07");
        click_at(9);
        QTest::keyClicks(field, "04");
        EXPECT_EQ(field->date(), QDate(2024, 7, 4));
        dialog->close();
    }
}

TEST_F(BtcDialogs, ATypedUsdValueSurvivesALaterReplyAndStopsTheLookUps) {
    autofill("1");
    BtcDisposalDialog dialog(c, nullptr, std::nullopt, service);
    // The delay leaves time to set the USD value by hand before the reply, which would otherwise
    // fill in 0.1 * 60000 = 6000.
    server.answer({.body = history_of("60000"), .delay_ms = 400});
    dialog.btc_field()->setValue(0.1);
    dialog.usd_field()->setValue(5555.55);  // typed while the reply is on its way
    EXPECT_TRUE(dialog.usd_typed());
    test::wait_for_workers();
    EXPECT_EQ(server.requests().size(), 1U);
    EXPECT_EQ(dialog.usd_field()->value(), 5555.55);
    // Either change would start a look-up if the USD field were still the dialog's to fill; the
    // count of requests must stay at one.
    dialog.btc_field()->setValue(0.2);
    dialog.date_field()->setDate(QDate(2026, 1, 1));
    test::wait_for_workers();
    EXPECT_EQ(server.requests().size(), 1U) << "no look-up once a value is typed";
    EXPECT_EQ(dialog.usd_field()->value(), 5555.55);
}

TEST_F(BtcDialogs, WithAutofillOffOrAnExistingRowNothingIsAsked) {
    // A price is ready although none should be asked for, so a stray look-up would show in the USD
    // field as well as in the list of requests.
    server.answer({.body = history_of("60000")});
    // Values other than "1" count as off, including an empty text and a number that merely begins
    // with 1.
    for (const char* off : {"0", "", "yes", "1.5"}) {
        SCOPED_TRACE(off);
        autofill(off);
        BtcLotDialog dialog(c, nullptr, std::nullopt, service);
        dialog.btc_field()->setValue(0.5);
        dialog.date_field()->setDate(QDate(2025, 6, 1));
        test::wait_for_workers();
        EXPECT_EQ(dialog.usd_field()->value(), 0.0);
    }
    autofill("1");
    {
        // Autofill is on here, but without a BTC amount there is nothing to multiply a price by,
        // so a new date alone asks nothing.
        BtcLotDialog dialog(c, nullptr, std::nullopt, service);
        dialog.date_field()->setDate(QDate(2025, 6, 1));  // no amount yet
        test::wait_for_workers();
    }
    const Id lot = btc::insert_lot(c, {.acquired_date = "2025-01-02", .btc_amount = 0.4, .usd_cost = 16000.0});
    BtcLotDialog dialog(c, nullptr, lot, service);
    // The stored cost counts as typed from the start, which is what keeps the edits below from
    // replacing it.
    EXPECT_TRUE(dialog.usd_typed());
    EXPECT_EQ(dialog.windowTitle(), "Edit BTC buy");
    EXPECT_EQ(dialog.buttons()->button(QDialogButtonBox::Ok)->text(), "Save");
    EXPECT_NE(dialog.delete_button(), nullptr);
    EXPECT_EQ(dialog.date_field()->date(), QDate(2025, 1, 2));
    EXPECT_EQ(dialog.btc_field()->value(), 0.4);
    dialog.btc_field()->setValue(0.5);
    dialog.date_field()->setDate(QDate(2025, 1, 3));
    test::wait_for_workers();
    EXPECT_EQ(dialog.usd_field()->value(), 16000.0);
    // Checked once at the end, so it covers the dialogs with autofill off, the one without an
    // amount and the edited row.
    EXPECT_TRUE(server.requests().empty());
}

// The task outlives the dialog that started it, so its reply must not touch the destroyed fields.
TEST_F(BtcDialogs, AReplyAfterTheDialogClosedGoesNowhere) {
    autofill("1");
    server.answer({.body = history_of("60000"), .delay_ms = 300});
    auto dialog = std::make_unique<BtcDisposalDialog>(c, nullptr, std::nullopt, service);
    dialog->btc_field()->setValue(0.5);
    // Destroys the dialog during the 300 ms before the reply; the wait that follows lets the reply
    // arrive with no dialog left.
    dialog.reset();
    test::wait_for_workers();
    // Shows that a look-up really was under way, without which the test would prove nothing.
    EXPECT_EQ(server.requests().size(), 1U);
}

TEST_F(BtcDialogs, ZeroAmountsAreRefusedWithCheckValuesAndNothingIsWritten) {
    struct Case {
        double btc, usd;
    };
    // Covers each amount being zero alone and then both; every case must give one box per dialog,
    // not one per wrong field.
    for (const Case& k : {Case{0, 100}, Case{0.1, 0}, Case{0, 0}}) {
        BtcLotDialog lot(c);
        lot.btc_field()->setValue(k.btc);
        lot.usd_field()->setValue(k.usd);
        BtcDisposalDialog disposal(c);
        disposal.btc_field()->setValue(k.btc);
        disposal.usd_field()->setValue(k.usd);
        // One answer for each dialog, in the order they are accepted below. The two texts differ:
        // a buy has a USD cost, a disposal a USD value.
        test::BoxAnswers boxes({"OK", "OK"});
        test::expect_unchanged(db, [&] {
            lot.accept();
            disposal.accept();
        });
        ASSERT_EQ(boxes.seen().size(), 2U);
        EXPECT_EQ(boxes.seen()[0].title, "Check values");
        EXPECT_EQ(boxes.seen()[0].text, "Enter a BTC amount and a USD cost greater than zero.");
        EXPECT_EQ(boxes.seen()[1].title, "Check values");
        EXPECT_EQ(boxes.seen()[1].text, "Enter a BTC amount and a USD value greater than zero.");
        // Rejected is also the result a QDialog starts with, so this says that accept() returned
        // without completing the dialog.
        EXPECT_EQ(lot.result(), QDialog::Rejected);
        EXPECT_EQ(disposal.result(), QDialog::Rejected);
    }
}

// Takes one buy through its whole life: added, kept when the deletion is declined, deleted when it
// is confirmed, and then no longer open to editing.
TEST_F(BtcDialogs, AddingStoresBlankTextsAsAbsentAndDeletingAsks) {
    BtcLotDialog add(c);
    add.date_field()->setDate(QDate(2026, 2, 1));
    add.btc_field()->setValue(0.01234567);
    add.usd_field()->setValue(1200.5);
    // Only blanks: this must be stored as NULL, while the notes below lose just their outer
    // blanks.
    add.source_field()->setText("   ");
    add.notes_field()->setText(" first buy ");
    add.accept();
    EXPECT_EQ(add.result(), QDialog::Accepted);
    // Read through a second connection, which sees only what the dialog has committed.
    const auto lots = btc::lots(*db.reopen());
    ASSERT_EQ(lots.size(), 1U);
    EXPECT_EQ(lots[0].text("acquired_date"), "2026-02-01");
    EXPECT_DOUBLE_EQ(lots[0].real("btc_amount"), 0.01234567);
    EXPECT_DOUBLE_EQ(lots[0].real("usd_cost"), 1200.5);
    EXPECT_TRUE(lots[0].is_null("source"));
    EXPECT_EQ(lots[0].text("notes"), "first buy");
    EXPECT_TRUE(lots[0].is_null("txn_id"));

    const Id id = lots[0].integer("id");
    {
        BtcLotDialog edit(c, nullptr, id);
        // The NULL source comes back as an empty field, not as some placeholder text.
        EXPECT_EQ(edit.source_field()->text(), "");
        EXPECT_EQ(edit.notes_field()->text(), "first buy");
        // Declining must leave the row in place; No is also the default button, so a stray Enter
        // deletes nothing.
        test::BoxAnswers boxes({"No"});
        edit.remove();
        ASSERT_EQ(boxes.seen().size(), 1U);
        EXPECT_EQ(boxes.seen()[0].title, "Delete BTC buy");
        EXPECT_EQ(boxes.seen()[0].text,
                  "Delete this lot? Realized gains recompute against the remaining lots. This can't be undone.");
        EXPECT_EQ(boxes.seen()[0].default_button, "No");
        EXPECT_EQ(btc::lots(c).size(), 1U);
    }
    BtcLotDialog edit(c, nullptr, id);
    test::BoxAnswers boxes({"Yes"});
    edit.remove();
    EXPECT_EQ(edit.result(), QDialog::Accepted);
    EXPECT_TRUE(btc::lots(*db.reopen()).empty());
    // The id now names no row, and the constructor throws rather than opening an empty form that
    // could be saved as a new buy.
    EXPECT_THROW(BtcLotDialog(c, nullptr, id), std::out_of_range) << "a row gone meanwhile";
}

// An imported disposal may be edited by hand, but it must stay tied to its transaction so that the
// next import finds it again.
TEST_F(BtcDialogs, SavingAnImportedDisposalKeepsItsTransaction) {
    // A purchase paid in BTC is what the import turns into a disposal: 0.01 BTC with proceeds of
    // 950 USD.
    const Id txn = finance::insert_txn(c, {.txn_date = "2026-01-15", .kind = "purchase", .amount_usd = 950.0,
                                           .method = "BTC", .btc_amount = 0.01});
    btc::import_from_books(c);
    // at(0) throws if the import made no disposal, which fails the test here.
    const Id id = btc::disposals(c).at(0).integer("id");
    {
        // A disposal entered by hand explains proceeds in its hint; only an imported one warns of
        // being overwritten.
        BtcDisposalDialog manual(c);
        EXPECT_EQ(manual.windowTitle(), "Add disposal");
        EXPECT_EQ(manual.buttons()->button(QDialogButtonBox::Ok)->text(), "Add disposal");
        EXPECT_EQ(manual.hint_label()->text(), "Proceeds = the USD value of the BTC the moment you spent it.");
    }
    BtcDisposalDialog dialog(c, nullptr, id);
    EXPECT_EQ(dialog.windowTitle(), "Edit disposal");
    EXPECT_EQ(dialog.hint_label()->text(), "Imported from a transaction in the books \u2014 edits here may be "
                                           "overwritten next time you 'Import from books'.");
    EXPECT_EQ(dialog.usd_field()->value(), 950.0);
    // Differs from the books' 0.01, so the second import has a figure to put back.
    dialog.btc_field()->setValue(0.02);
    dialog.notes_field()->setText("paid the March invoice");
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    auto row = btc::find_disposal(*db.reopen(), id);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->integer("txn_id"), txn);
    EXPECT_DOUBLE_EQ(row->real("btc_amount"), 0.02);

    btc::import_from_books(c);  // the books win again for the figures, never for the notes
    // Looked up by the same id, so the import must have updated this row: the amount returns from
    // 0.02 to 0.01 and the notes stay.
    row = btc::find_disposal(c, id);
    EXPECT_DOUBLE_EQ(row->real("btc_amount"), 0.01);
    EXPECT_EQ(row->text("notes"), "paid the March invoice");
}

}  // namespace btc_dialogs_tests
