// The Orders page as a real widget over a real database.
#include "app/stock/supplier_registry.h"
#include "app/ui/pages/inventory/orders_view.h"

#include "support/box_answers.h"
#include "support/db_checks.h"
#include "support/page_loads.h"
#include "support/temp_db.h"

#include <QLabel>
#include <QAbstractItemModel>
#include <QBrush>
#include <QItemSelectionModel>
#include <QTableView>

#include <gtest/gtest.h>

namespace orders_view_tests {

using namespace cw;
using ui::OrdersView;

namespace {

// Holds a temporary database with one product that the order lines point to. The helpers only
// insert; each test commits before it loads the page, because the page reads through another
// connection and would not see uncommitted rows.
class OrdersViewTest : public ::testing::Test {
protected:
    test::TempDb db;
    db::Connection& conn = db.conn();
    // The initialiser writes through conn, so this has to stay declared after it.
    std::int64_t tr60 = test::insert_row(conn, "product", {{"code", "TR60"}, {"name", "T"}, {"active", 1}});

    std::int64_t order(const test::Columns& cols) { return test::insert_row(conn, "purchase_order", cols); }
    // The total is for the whole line, not a price per kit, so 2.5 kits at 600 add 600 to the
    // order.
    void line(std::int64_t o, double kits, double total) {
        test::insert_row(conn, "order_line",
                         {{"order_id", o}, {"product_id", tr60}, {"qty_kits", kits}, {"line_total", total}});
    }
    // A cell of the page's table as the view draws it.
    static QVariant order_cell(const OrdersView& v, int row, int col, int role = Qt::DisplayRole) {
        return v.orders_table()->model()->index(row, col).data(role);
    }
    // Finds the row by id, so the checks do not depend on sorting. An id that is not listed gives
    // the row past the end, whose cells read as empty.
    int row_of(const OrdersView& v, std::int64_t id) {
        const auto& ids = v.order_ids();
        return static_cast<int>(std::find(ids.begin(), ids.end(), id) - ids.begin());
    }
};

// Three orders cover the stages worked out from more than the status: a delivery date turns an
// Ordered one into Received, and a payment hash turns a Draft into Paid.
TEST_F(OrdersViewTest, RowsShowStageKitsAndTotalNewestFirst) {
    const auto draft = order({{"status", "Draft"}, {"ordered_date", "2026-01-05"}, {"shipping_cost", 90.0}});
    line(draft, 2.5, 600);
    line(draft, 1, 1000);
    const auto delivered = order({{"status", "Ordered"}, {"ordered_date", "2026-02-01"},
                                  {"delivered_date", "2026-02-11"}, {"channel", "US Warehouse"}});
    const auto undated = order({{"status", "Draft"}, {"payment_hash", "x"}});
    // Places the undated order between 5 January and 1 February. The expected sequence then
    // differs from the order of the ids, so sorting by id would fail.
    conn.exec("UPDATE purchase_order SET created_at = '2026-01-20 10:00:00' WHERE id = ?", {undated});
    conn.commit();

    OrdersView v(conn);
    // The rows arrive from a worker, so the table can be read only once that load has finished.
    test::refresh_and_wait(v);
    EXPECT_EQ(v.order_ids(), (std::vector<std::int64_t>{delivered, undated, draft}));
    const int d = row_of(v, draft);
    EXPECT_EQ(order_cell(v, d, 0).toString(), "2026-01-05");
    EXPECT_EQ(order_cell(v, d, 1).toString(), QString::fromUtf8("—"));
    EXPECT_EQ(order_cell(v, d, 2).toString(), "Draft");
    EXPECT_EQ(order_cell(v, d, 2, Qt::ForegroundRole).value<QBrush>().color(), QColor("#64748b"));
    // Two lines, 2.5 and 1 kits, add up to 3.5.
    EXPECT_EQ(order_cell(v, d, 3).toString(), "3.5");
    // The lines give 600 + 1000 and the shipping cost adds 90, which makes 1690.
    EXPECT_EQ(order_cell(v, d, 4).toString(), "$1,690");
    EXPECT_EQ(order_cell(v, d, 6).toString(), QString::fromUtf8("—"));
    const int r = row_of(v, delivered);
    EXPECT_EQ(order_cell(v, r, 2).toString(), "Received");
    EXPECT_EQ(order_cell(v, r, 2, Qt::ForegroundRole).value<QBrush>().color(), QColor("#16a34a"));
    // An order without lines shows zeros for kits and total; the dash is kept for missing dates
    // and the like.
    EXPECT_EQ(order_cell(v, r, 3).toString(), "0");
    EXPECT_EQ(order_cell(v, r, 4).toString(), "$0");
    EXPECT_EQ(order_cell(v, r, 5).toString(), "2026-02-11");
    // From 1 to 11 February is 10 days, the lead time from ordering to delivery.
    EXPECT_EQ(order_cell(v, r, 6).toString(), "10");
    EXPECT_EQ(order_cell(v, row_of(v, undated), 2).toString(), "Paid");
    EXPECT_EQ(order_cell(v, row_of(v, undated), 0).toString(), QString::fromUtf8("—"));
    EXPECT_TRUE(order_cell(v, d, 4, Qt::TextAlignmentRole).toInt() & Qt::AlignRight);
    // An invalid value means the model sets no colour, so the view draws the cell in its default
    // one.
    EXPECT_FALSE(order_cell(v, d, 1, Qt::ForegroundRole).isValid());
}

// With no received order the page shows a hint instead of figures. The same database then gains
// five received orders, and a second page works out the averages and the range per supplier.
TEST_F(OrdersViewTest, LeadLineWithSegmentsAndPerSupplierRanges) {
    {
        order({{"status", "Ordered"}, {"paid_date", "2026-01-01"}, {"expected_ship_date", "2026-01-05"}});
        conn.commit();  // the page reads on a worker's own connection
        OrdersView v(conn);
        test::refresh_and_wait(v);
        EXPECT_EQ(v.lead_line()->text(),
                  QString::fromUtf8("No received orders yet — mark one received to start learning lead time."));
    }
    const auto a = suppliers::upsert_supplier(conn, {.name = "Alpha"});
    const auto z = suppliers::upsert_supplier(conn, {.name = "Zulu"});
    // The Zulu deliveries are out of date order on purpose of the range: 7, 12 and 9 days must
    // come out as 7–12. Alpha has a single order, so it shows one number.
    for (const auto& [sup, delivered] : std::vector<std::pair<std::int64_t, QString>>{
             {z, "2026-03-08"}, {z, "2026-03-13"}, {z, "2026-03-10"}, {a, "2026-03-11"}}) {
        order({{"status", "Received"}, {"supplier_id", sup}, {"ordered_date", "2026-03-01"},
               {"paid_date", "2026-03-02"}, {"delivered_date", delivered}});
    }
    // No supplier has the id 999, so this order is listed under a question mark. It also lacks a
    // paid date, so it counts towards the lead time but not towards payment to delivery.
    order({{"status", "Received"}, {"supplier_id", 999}, {"ordered_date", "2026-03-01"}, {"delivered_date", "2026-03-03"}});
    conn.commit();
    OrdersView v(conn);
    test::refresh_and_wait(v);
    // Leads 7, 12, 9, 10, 2: average 8. Payment to delivery 6, 11, 8, 9 (avg 8.5 → 8); one
    // payment-to-ship span of 4 days from the first order.
    EXPECT_EQ(v.lead_line()->text(),
              QString::fromUtf8("Average lead time (ordered → delivered): 8 days across received orders.  ·  "
                                "payment → ship ~4d · payment → delivery ~8d\n"
                                "Observed lead by supplier: ? 2d (n=1)  ·  Alpha 10d (n=1)  ·  Zulu 7–12d (n=3)"));
}

// Goes through the three outcomes of marking received: no row picked, an order already received,
// and one still open. Only the last may write.
TEST_F(OrdersViewTest, MarkReceivedOnOpenReceivedAndNoSelection) {
    // This order already carries a delivery date while its status is still Ordered. Receiving it
    // goes by the status, and today's date replaces the old one.
    const auto open = order({{"status", "Ordered"}, {"ordered_date", "2026-03-01"}, {"delivered_date", "2026-02-10"}});
    line(open, 2, 500);
    const auto done = order({{"status", "Received"}, {"ordered_date", "2026-02-01"}});
    conn.commit();
    OrdersView v(conn);
    test::refresh_and_wait(v);
    {
        test::BoxAnswers boxes({"OK"});
        v.receive_selected();
        ASSERT_EQ(boxes.seen().size(), 1u);
        EXPECT_EQ(boxes.seen()[0].title, "Select an order");
        EXPECT_EQ(boxes.seen()[0].text, "Pick an order row first, then mark received.");
    }
    v.orders_table()->selectRow(row_of(v, done));
    // The box alone would not prove that nothing was written, so the database is compared around
    // the call as well.
    test::expect_unchanged(db, [&] {
        test::BoxAnswers boxes({"OK"});
        v.receive_selected();
        EXPECT_EQ(boxes.seen().at(0).title, "Already received");
        EXPECT_EQ(boxes.seen().at(0).text, "This order is already received.");
    });
    v.orders_table()->selectRow(row_of(v, open));
    {
        test::BoxAnswers boxes({"OK"});
        v.receive_selected();
        EXPECT_EQ(boxes.seen().at(0).title, "Received");
        // One event is written because the order has one line.
        EXPECT_EQ(boxes.seen().at(0).text, QString::fromUtf8("Order received — wrote 1 restock event(s) to inventory."));
    }
    // Receiving starts a reload on a worker; the table checks below need its result.
    test::wait_for_workers();
    const auto row = conn.query_one("SELECT status, delivered_date FROM purchase_order WHERE id = ?", {open});
    EXPECT_EQ(row->text("status"), "Received");
    EXPECT_EQ(row->text("delivered_date"), QDate::currentDate().toString(Qt::ISODate));
    EXPECT_EQ(order_cell(v, row_of(v, open), 2).toString(), "Received");
    // The refresh after the write keeps the order picked.
    const QModelIndexList picked = v.orders_table()->selectionModel()->selectedRows();
    ASSERT_EQ(picked.size(), 1);
    // The row is looked up again by id, since a reload may move the order.
    EXPECT_EQ(picked.front().row(), row_of(v, open));
    {
        test::BoxAnswers boxes({"OK"});
        // The order is still picked from the step before, so the selection must be cleared to
        // reach this message.
        v.orders_table()->clearSelection();
        v.draft_message();
        EXPECT_EQ(boxes.seen().at(0).title, "Select an order");
        EXPECT_EQ(boxes.seen().at(0).text, "Pick an order row first, then draft its message.");
    }
}

}  // namespace

}  // namespace orders_view_tests
