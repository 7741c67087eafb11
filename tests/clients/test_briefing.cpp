// The daily briefing over a real database with today fixed: the sentences of an empty book,
// products short or oversold with the orders on their way, what is owed, and the pipeline's
// hot and closing prospects counted as stored.
#include "app/clients/briefing.h"
#include "app/core/dates.h"
#include "support/client_book.h"
#include "support/db_checks.h"
#include "support/temp_db.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace briefing_tests {

using namespace cw;
using test::insert_row;

namespace {

using Id = std::int64_t;

// Every date in these tests is an offset from this day, so the expected sentences do not change
// with the real calendar.
const QDate TODAY(2026, 3, 1);

// Offsets may be negative: day(-5) is 2026-02-24.
QString day(int offset) { return dates::iso(TODAY.addDays(offset)); }

// These two sentences open and close the briefing when there are no clients, so tests about
// products can compare the whole list against them.
const QString EMPTY_RUN_RATE = "You have 0 active clients generating $0/mo revenue, $0/mo net profit.";
const QString EMPTY_PIPELINE = "Pipeline: 0 prospects worth $0/mo weighted ($0 if all close). 0 hot/closing.";

class BriefingTest : public ::testing::Test {
protected:
    // Declared before db so that today is already fixed when the database is created.
    dates::FixedToday fixed{TODAY};
    test::TempDb db;
    db::Connection& c = db.conn();

    Id product(const QString& code, int active = 1) {
        const Id id = insert_row(c, "product", {{"code", code}, {"name", code}, {"strength_mg", 10.0}, {"active", active}});
        c.commit();
        return id;
    }
    // Puts a default event date five days back in front of the given columns. Don't pass
    // event_date as well, or the column would be listed twice in the insert.
    void event(const test::Columns& cols) {
        test::Columns all = {{"event_date", day(-5)}};
        all.insert(all.end(), cols.begin(), cols.end());
        insert_row(c, "inventory_event", all);
        c.commit();
    }
    void stock(Id product_id, double vials) {
        event({{"product_id", product_id}, {"movement_type", "starting_balance"}, {"qty_in", vials}});
    }
    // An order with the supplier holding two kits of 10 vials of each product given.
    void in_flight(const std::vector<Id>& products, db::Value sent) {
        // One order is shared by all the products given, with a line for each; an empty sent
        // stores no sent date.
        const Id order = insert_row(c, "purchase_order", {{"status", "Ordered"}, {"sent_date", sent}});
        for (const Id p : products)
            insert_row(c, "order_line", {{"order_id", order}, {"product_id", p}, {"qty_kits", 2.0}, {"vials_per_kit", 10}});
        c.commit();
    }
    // Passes the day explicitly, while the empty-book test leaves it out and so depends on the
    // fixed today.
    std::vector<QString> lines() { return briefing::briefing(c, TODAY); }
    QStringList lines_starting(const QString& start) {
        QStringList out;
        for (const QString& line : lines())
            if (line.startsWith(start)) out.append(line);
        return out;
    }
};

}  // namespace

TEST_F(BriefingTest, AnEmptyBookHasTheRunRateAndThePipelineOnly) {
    EXPECT_EQ(briefing::briefing(c), (std::vector<QString>{EMPTY_RUN_RATE, EMPTY_PIPELINE}));
}

// A product is reported when its available stock is low: 3.5 vials gets no sentence, 2 does. An
// inactive product at 0 stays silent, while one that was never stocked counts as 0.
TEST_F(BriefingTest, EveryActiveProductNearlyOutGetsASentenceWithItsOrdersInFlight) {
    product("AB12");                        // never stocked
    stock(product("CD34"), 3.5);            // enough
    stock(product("OLD1", 0), 0.0);         // not active
    const Id ef = product("EF56");
    stock(ef, 3.0);
    // The pending restock is the 10 incoming and adds nothing to what is available. The
    // reservation of 1 lowers available from 3 to 2, and since it is borrowable it also appears as
    // +1.
    event({{"product_id", ef}, {"movement_type", "restock"}, {"status", "Pending"}, {"qty_in", 10.0}});
    event({{"product_id", ef}, {"movement_type", "reserve_owed"}, {"qty_reserved", 1.0}, {"borrowable", 1},
           {"due_date", day(9)}});
    const Id gh = product("GH78");
    in_flight({gh}, std::nullopt);  // no day sent: the arrival is not known
    const Id ij = product("IJ90");
    // Two orders of 20 vials add up to 40v. Only the first has a sent date, so it alone gives the
    // ~5d; GH78, whose one order has none, shows no days at all. Vials on order are not counted as
    // incoming.
    in_flight({ij}, day(5));
    in_flight({ij}, std::nullopt);

    EXPECT_EQ(lines(), (std::vector<QString>{
                           EMPTY_RUN_RATE,
                           "AB12: only 0 available now (+0 borrowable, 0 incoming).",
                           "EF56: only 2 available now (+1 borrowable, 10 incoming).",
                           "GH78: only 0 available now (+0 borrowable, 0 incoming). \u2014 1 order in flight (20v), "
                           "being addressed",
                           "IJ90: only 0 available now (+0 borrowable, 0 incoming). \u2014 2 orders in flight (40v, ~5d "
                           "out), being addressed",
                           EMPTY_PIPELINE,
                       }));
}

// Available is physical minus everything reserved: 4 - (5 + 1) = -2. The negative number is shown
// as it is, not cut off at 0, and the borrowable vial is part of the 6 reserved.
TEST_F(BriefingTest, AnOversoldProductShowsItsSignedShortfall) {
    const Id ab = product("AB12");
    stock(ab, 4.0);
    const Id ann = test::add_person(c, "Ann", "active");
    event({{"product_id", ab}, {"person_id", ann}, {"movement_type", "reserve_owed"}, {"qty_reserved", 5.0}});
    event({{"product_id", ab}, {"movement_type", "reserve_owed"}, {"qty_reserved", 1.0}, {"borrowable", 1}});
    EXPECT_EQ(lines_starting("\u26a0 AB12"),
              QStringList{"\u26a0 AB12: oversold \u2014 available now -2 (physical 4, reserved 6). Borrowable buffer: 1."});
}

// Items are sorted by vials, largest first, and the list stops after six with an ellipsis, but the
// count and the total still cover everyone.
TEST_F(BriefingTest, WhatIsOwedListsSixItemsAndTotalsThemAll) {
    const Id ab = product("AB12");
    // Enough stock for all that is reserved, so the product is never oversold in this test.
    stock(ab, 100.0);
    const auto owe = [&](const QString& name, double vials) {
        const Id person = test::add_person(c, name, "active");
        event({{"product_id", ab}, {"person_id", person}, {"movement_type", "reserve_owed"}, {"qty_reserved", vials}});
    };
    owe("Ann", 2.0);
    EXPECT_EQ(lines_starting("\U0001F4E6"), QStringList{"\U0001F4E6 You owe product to 1: Ann 2 AB12 (2 vials total)."});
    for (const auto& [name, vials] : std::vector<std::pair<QString, double>>{
             {"Bo", 7.0}, {"Cy", 6.5}, {"Di", 6.0}, {"Ed", 5.0}, {"Fay", 4.0}, {"Gus", 3.0}})
        owe(name, vials);
    // Ann was added first but owes the least at 2 vials, so she is the one cut off. The total
    // still includes her: 7 + 6.5 + 6 + 5 + 4 + 3 + 2 = 33.5.
    EXPECT_EQ(lines_starting("\U0001F4E6"),
              QStringList{"\U0001F4E6 You owe product to 7: Bo 7 AB12, Cy 6.5 AB12, Di 6 AB12, Ed 5 AB12, Fay 4 AB12, "
                          "Gus 3 AB12 \u2026 (33.5 vials total)."});
}

// Statuses are compared exactly as stored, so "Hot" is a key of its own and does not count as hot.
// One hot and one closing give 2. A prospect without a status is counted under "unset", and F is
// left out for being an active client.
TEST_F(BriefingTest, ThePipelineCountsHotAndClosingAsStored) {
    for (const auto& [name, status] : std::vector<std::pair<QString, db::Value>>{
             {"A", "hot"}, {"B", "Hot"}, {"C", "closing"}, {"D", "cold"}, {"E", std::nullopt}})
        test::add_person(c, name, "prospect", {{"pipeline_status", status}});
    test::add_person(c, "F", "active", {{"pipeline_status", "hot"}});
    EXPECT_EQ(briefing::pipeline_mix(c),
              (std::map<QString, int>{{"hot", 1}, {"Hot", 1}, {"closing", 1}, {"cold", 1}, {"unset", 1}}));
    const QStringList pipeline = lines_starting("Pipeline: ");
    ASSERT_EQ(pipeline.size(), 1);
    // Only the end is compared, as the money amounts are not the subject here. The space before
    // the 2 keeps a figure such as 12 from matching.
    EXPECT_TRUE(pipeline[0].endsWith(" 2 hot/closing.")) << pipeline[0].toStdString();
}

}  // namespace briefing_tests
