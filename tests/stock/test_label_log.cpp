/*
 * Tests the log of printed labels: how runs add up per lot, and how the batch text is stored. Each
 * test opens its own temporary database, writes runs through log_label_print and then checks
 * either the totals from lot_print_counts or the stored label_print rows. The first test ends on a
 * second connection, which sees the rows as committed.
 */
#include "app/stock/label_log.h"

#include "support/temp_db.h"

#include <gtest/gtest.h>

namespace label_log_tests {

using namespace cw;
using labels::LabelPrint;

TEST(LabelLog, CountsVialLabelsPerLot) {
    test::TempDb db;
    auto& conn = db.conn();
    labels::log_label_print(conn, {.product_id = 4, .lot_event_id = 17, .batch = "B-1", .copies = 5});
    labels::log_label_print(conn, {.product_id = 4, .lot_event_id = 17, .batch = "B-1", .copies = 3});
    labels::log_label_print(conn, {.product_id = 4, .lot_event_id = 18, .copies = 2});
    labels::log_label_print(conn, {.product_id = 4, .copies = 9});  // no lot: logged, counted nowhere
    labels::log_label_print(conn, {.product_id = 4, .lot_event_id = 17, .copies = 4, .target = "d30"});
    labels::log_label_print(conn, {.product_id = 5, .lot_event_id = 17, .copies = 1});
    // Written by hand to get a NULL copies value on a lot: lot 19 must still show up in the
    // totals, as 0.
    conn.exec("INSERT INTO label_print (printed_at, product_id, lot_event_id, copies, target) "
              "VALUES (datetime('now'), 4, 19, NULL, 'niimbot')");
    // Commits the hand-written row; the second connection below counts it as the seventh, after
    // six logged runs.
    conn.commit();

    // Lot 17 is 5 + 3 = 8: the "d30" run of 4 and product 5's run of 1 stay out of it.
    const std::map<std::int64_t, double> want = {{17, 8.0}, {18, 2.0}, {19, 0.0}};
    EXPECT_EQ(labels::lot_print_counts(conn, 4), want);
    EXPECT_EQ(labels::lot_print_counts(conn, 4, "d30"), (std::map<std::int64_t, double>{{17, 4.0}}));
    EXPECT_TRUE(labels::lot_print_counts(conn, 99).empty());

    // Every run is committed, stamped by the database, NULL where there was no lot.
    auto other = db.reopen();
    EXPECT_EQ(other->scalar("SELECT COUNT(*) FROM label_print")->as_integer(), 7);
    const auto row = other->query_one("SELECT * FROM label_print WHERE copies = 9");
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->is_null("lot_event_id"));
    EXPECT_EQ(row->text("batch"), "");
    EXPECT_EQ(row->text("target"), "niimbot");
    // 0.01 of a day is about 14 minutes, so a slow run passes while a stamp hours away from UTC
    // fails.
    EXPECT_EQ(other->scalar("SELECT COUNT(*) FROM label_print WHERE printed_at IS NULL OR "
                            "abs(julianday(printed_at) - julianday('now')) > 0.01")->as_integer(), 0);
}

TEST(LabelLog, BatchIsTrimmedAndCutToEightyCharacters) {
    test::TempDb db;
    auto& conn = db.conn();
    const QString hundred = QString(100, QChar('x'));
    // Characters, not UTF-16 units: an emoji near the cut stays whole.
    const QString emoji = QString(79, QChar('y')) + QString::fromUtf8("\xF0\x9F\xA7\xAA") + "zz";
    // The trim has to come before the cut: cutting first would spend two of the 80 places on the
    // leading spaces.
    labels::log_label_print(conn, {.product_id = 1, .batch = "  " + hundred + "  ", .copies = 1});
    labels::log_label_print(conn, {.product_id = 1, .batch = emoji, .copies = 1});
    const auto rows = conn.query("SELECT batch FROM label_print ORDER BY id");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].text("batch"), hundred.left(80));
    // 79 letters and the emoji make 80 characters but 81 UTF-16 units, so left(80) would keep half
    // of the surrogate pair.
    EXPECT_EQ(rows[1].text("batch"), QString(79, QChar('y')) + QString::fromUtf8("\xF0\x9F\xA7\xAA"));
}

}  // namespace label_log_tests
