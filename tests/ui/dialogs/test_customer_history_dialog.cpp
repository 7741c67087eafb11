// The order history dialog reads on a worker: it says "Loading…" until the history comes, shows
// it then, and a dialog closed before it comes shows nothing of it.
#include "app/clients/sales.h"
#include "app/ui/dialogs/clients/customer_history_dialog.h"
#include "app/ui/kit/page.h"
#include "support/db_checks.h"
#include "support/page_loads.h"
#include "support/temp_db.h"

#include <QLabel>
#include <QTableWidget>

#include <gtest/gtest.h>

namespace customer_history_dialog_tests {

using namespace cw;

// Runs the same dialog twice over one client with one delivery of 2 vials: first left open, then
// rejected before the read is collected. Both passes start from the loading text and an empty
// table. test::wait_for_workers() is the point after which the history must be on screen or, for
// the closed dialog, must have been dropped.
TEST(CustomerHistoryDialog, TheHistoryShowsOnceReadAndNeverInAClosedDialog) {
    test::TempDb db;
    db::Connection& c = db.conn();
    const auto product = test::insert_row(c, "product", {{"code", "BPC-10"}, {"name", "BPC"}, {"active", 1}});
    const auto ari = test::insert_row(c, "person", {{"name", "Ari"}, {"stage", "active"}});
    c.commit();
    sales::deliver(c, {.person_id = ari, .product_id = product, .vials = 2, .unit_price = 50.0,
                       .txn_date = "2026-03-01", .method = "Venmo"});

    for (const bool closed : {false, true}) {
        SCOPED_TRACE(closed ? "closed before the read came" : "left open");
        ui::CustomerHistoryDialog dialog(c, ari);
        EXPECT_EQ(dialog.header()->text(), ui::Page::LOADING_TEXT);
        EXPECT_EQ(dialog.history_table()->rowCount(), 0);
        // Has to come before the wait: rejected after it, the dialog would already hold the
        // history and the closed case would prove nothing.
        if (closed) dialog.reject();
        test::wait_for_workers();
        if (closed) {
            EXPECT_EQ(dialog.header()->text(), ui::Page::LOADING_TEXT);
            EXPECT_EQ(dialog.history_table()->rowCount(), 0);
            // The empty-history line must stay absent too, since an unread history is not an empty
            // one.
            EXPECT_EQ(dialog.empty_line(), nullptr);
        } else {
            EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8("Order history \u2014 Ari"));
            // 2 vials at 50.00 make the $100.00 booked.
            EXPECT_EQ(dialog.header()->text(),
                      QString::fromUtf8("<b>Ari</b> \u00b7 1 deliveries \u00b7 2 vials \u00b7 $100.00 booked"));
            ASSERT_EQ(dialog.history_table()->rowCount(), 1);
            EXPECT_EQ(dialog.history_table()->item(0, 4)->text(), QString("$100.00"));
        }
    }
}

}  // namespace customer_history_dialog_tests
