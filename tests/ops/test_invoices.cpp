/*
 * Checks how a supplier invoice turns into expense rows and supply stock. Its lines, tax and
 * shipping become separate transactions tied together by the invoice reference, and a line that
 * names a supply also updates that supply's count and last price. Bad input is refused before any
 * write, and a failure partway through undoes the rows and stock changes already made.
 */
#include "app/books/finance.h"
#include "app/ops/purchasing.h"
#include "app/stock/supplies.h"

#include "support/db_checks.h"
#include "support/temp_db.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace invoices_tests {

using namespace cw;
using Id = std::int64_t;

namespace {

// Calling value() on the result makes a missing row throw, so a wrong id fails the test at once.
db::Row txn(db::Connection& c, Id id) { return c.query_one("SELECT * FROM finance_txn WHERE id = ?", {id}).value(); }

// An empty on_hand or price leaves the supply without a count or a price, which is a different
// starting point from zero.
Id add_supply(db::Connection& c, const char* name, std::optional<double> on_hand, std::optional<double> price) {
    return supplies::add_supply(c, {.name = name, .last_price = price, .qty_on_hand = on_hand});
}

}  // namespace

// A line's own amount is used when given; otherwise quantity times unit cost, as in 3 x 4.125 =
// 12.375. A line with neither still books at 0.00 if it has a description.
TEST(Invoices, AnInvoiceBooksItsLinesTaxAndShippingAndReceivesSupplies) {
    test::TempDb t;
    auto& c = t.conn();
    Id syringes = add_supply(c, "Syringes", {}, 0.5);
    Id pads = add_supply(c, "Pads", 4.0, 2.0);
    auto booked = purchasing::record_invoice(
        c, {.txn_date = "2026-03-04",
            .lines = {{.description = "Syringes 100ct", .category = "syringes", .qty = 3, .unit_cost = 4.125,
                       .supply_id = syringes},
                      {.description = "Pads", .amount = 7.999},
                      {.description = "  ", .qty = 2},                               // nothing: skipped
                      {.description = "Free sample"},                                // books 0.00
                      {.description = "Pads refill", .unit_cost = 1.75, .supply_id = pads},  // no quantity
                      {.amount = 3.0, .supply_id = 999}},                            // supply gone
            .source = "Amazon",
            .ext_ref = "112-1",
            .method = "Zelle",
            .doc_path = "/docs/inv.pdf",
            .tax = 1.005,
            .shipping = 4.0});
    // Six lines go in and the blank one drops out, although it has a quantity, leaving five; tax
    // and shipping add one row each.
    ASSERT_EQ(booked.txn_ids.size(), 7u);
    // The total adds the rounded amounts, so it matches the booked rows: 28.38, where the raw
    // figures would give 28.379.
    EXPECT_DOUBLE_EQ(booked.total, 12.38 + 8.0 + 0.0 + 0.0 + 3.0 + 1.0 + 4.0);

    struct Expected {
        double amount;
        // An empty optional here means the column must be NULL, not an empty string.
        std::optional<QString> category, notes;
        std::optional<std::int64_t> supply;
    };
    // Rows are expected in booking order: lines as entered, then tax, then shipping. A line
    // without a description keeps the source and separator but no trailing space, and an unknown
    // supply id stays on its row.
    const std::vector<Expected> expected = {
        {12.38, "syringes", "Amazon · Syringes 100ct", syringes},  // 12.375 to the even cent
        {8.0, {}, "Amazon · Pads", {}},
        {0.0, {}, "Amazon · Free sample", {}},
        {0.0, {}, "Amazon · Pads refill", pads},
        {3.0, {}, "Amazon ·", 999},
        {1.0, "sales tax", "Amazon · sales tax 112-1", {}},
        {4.0, "shipping/postage", "Amazon · shipping 112-1", {}},
    };
    // Read through a reopened database, so the rows must have been committed and not just be
    // visible on the writing connection.
    auto group = finance::invoice_lines(*t.reopen(), "112-1");
    ASSERT_EQ(group.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& r = group[i];
        EXPECT_EQ(r.integer("id"), booked.txn_ids[i]);
        EXPECT_DOUBLE_EQ(r.real("amount_usd"), expected[i].amount);
        EXPECT_EQ(r.opt_text("category"), expected[i].category);
        EXPECT_EQ(r.opt_text("notes"), expected[i].notes);
        EXPECT_EQ(r.opt_integer("supply_id"), expected[i].supply);
        EXPECT_EQ(r.text("kind"), "expense");
        EXPECT_EQ(r.text("txn_date"), "2026-03-04");
        EXPECT_EQ(r.text("method"), "Zelle");
        EXPECT_EQ(r.text("doc_path"), "/docs/inv.pdf");
    }
    // The syringes had no count, so receiving 3 starts from nothing and gives 3. The last price
    // keeps the unit cost as entered, 4.125, without rounding it to cents.
    auto s = supplies::get_supply(c, syringes).value();
    EXPECT_DOUBLE_EQ(s.real("qty_on_hand"), 3.0);
    EXPECT_DOUBLE_EQ(s.real("last_price"), 4.125);
    // With no quantity nothing is received and the count stays at 4, yet the unit cost still
    // replaces the old price of 2.00.
    auto p = supplies::get_supply(c, pads).value();
    EXPECT_DOUBLE_EQ(p.real("qty_on_hand"), 4.0);
    EXPECT_DOUBLE_EQ(p.real("last_price"), 1.75);

    // Without source or reference, the notes are just the words; a second invoice of the same
    // number joins the group; an empty reference is no group.
    auto plain = purchasing::record_invoice(c, {.txn_date = "2026-03-05", .lines = {{.amount = 2.0}}, .tax = 0.5});
    // With neither source nor description, the notes are NULL rather than empty text.
    EXPECT_TRUE(txn(c, plain.txn_ids[0]).is_null("notes"));
    EXPECT_EQ(txn(c, plain.txn_ids[1]).text("notes"), "sales tax");
    EXPECT_TRUE(txn(c, plain.txn_ids[1]).is_null("ext_ref"));
    EXPECT_EQ(txn(c, plain.txn_ids[1]).text("method"), "other");
    purchasing::record_invoice(c, {.txn_date = "2026-03-06", .lines = {{.amount = 1.0}}, .ext_ref = "112-1"});
    // The seven rows of the first invoice plus the single line just booked.
    EXPECT_EQ(finance::invoice_lines(c, "112-1").size(), 8u);
    EXPECT_TRUE(finance::invoice_lines(c, "").empty());
}

TEST(Invoices, ABadInvoiceIsRefusedBeforeAnythingIsWritten) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        purchasing::Invoice invoice;
        const char* message;
    };
    // Messages number the lines from 1. In the third case the first line is valid and names a
    // supply, so the bad second line must be found before the first is booked or received. An
    // infinite quantity is refused with the same words as NaN.
    const std::vector<Case> cases = {
        {{.lines = {{.amount = 1.0}}}, "Enter the invoice date."},
        {{.txn_date = "2026-02-30", .lines = {{.amount = 1.0}}}, "Invalid date: '2026-02-30'"},
        {{.txn_date = "2026-03-01", .lines = {{.amount = 1.0, .supply_id = 1}, {.description = "x", .amount = nan}}},
         "Line 2: the amount is not a number."},
        {{.txn_date = "2026-03-01", .lines = {{.qty = INFINITY, .unit_cost = 1.0}}}, "Line 1: the quantity is not a number."},
        {{.txn_date = "2026-03-01", .lines = {{.qty = 1.0, .unit_cost = nan}}}, "Line 1: the unit cost is not a number."},
        {{.txn_date = "2026-03-01", .lines = {{.amount = 1.0}}, .shipping = nan}, "The shipping is not a number."},
    };
    test::TempDb t;
    auto& c = t.conn();
    add_supply(c, "Syringes", 1.0, 1.0);
    for (const auto& k : cases) {
        SCOPED_TRACE(k.message);
        // The helper hands back the caught exception for the message check, so it has to be tested
        // for presence before it is read.
        auto e = test::expect_throws_unchanged<std::invalid_argument>(t, [&] { purchasing::record_invoice(c, k.invoice); });
        ASSERT_TRUE(e);
        EXPECT_STREQ(e->what(), k.message);
    }
}

// The third transaction insert is the tax row, reached once both lines are booked; the second
// supply update comes after an earlier one has gone through. Either way there is finished work to
// roll back.
TEST(Invoices, AFailureMidInvoiceLeavesNothingBookedOrReceived) {
    for (auto [failing, nth] : {std::pair{"INSERT INTO finance_txn", 3}, std::pair{"UPDATE supply", 2}}) {
        SCOPED_TRACE(failing);
        // Each case gets a fresh database, so nothing carries over from the one before.
        test::TempDb t;
        auto& c = t.conn();
        Id a = add_supply(c, "A", 1.0, 1.0);
        Id b = add_supply(c, "B", {}, {});
        // Armed only after the supplies are added, so the count of matching statements starts with
        // the invoice.
        test::FailAt failure(c, failing, nth);
        test::expect_throws_unchanged<test::InjectedFailure>(t, [&] {
            purchasing::record_invoice(c, {.txn_date = "2026-03-01",
                                           .lines = {{.description = "a", .qty = 2, .unit_cost = 1, .supply_id = a},
                                                     {.description = "b", .qty = 3, .unit_cost = 2, .supply_id = b}},
                                           .tax = 1.0});
        });
    }
}

}  // namespace invoices_tests
