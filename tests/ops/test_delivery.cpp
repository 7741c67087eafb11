/*
 * Runs deliveries against a temporary database and checks what one call hands back: the lot, the
 * booked sale, the supply shortfalls and the packing slip. The fixture seeds stock, a client and a
 * per-vial supply, and requests are built from those rows. The sale comes first, then the packet,
 * then the slip, so a failure after the sale is reported with the finished part attached, while a
 * refused sale leaves the database as it was.
 */
#include "app/ops/delivery.h"
#include "app/stock/supplies.h"

#include "support/client_book.h"
#include "support/db_checks.h"
#include "support/temp_db.h"

#include <gtest/gtest.h>

namespace delivery_tests {

using namespace cw;
using Id = std::int64_t;

namespace {

class DeliveryTest : public ::testing::Test {
protected:
    test::TempDb db;
    db::Connection& c = db.conn();
    Id product = 0, client = 0, first_lot = 0, pads = 0;

    // Stock is set so the packet falls short: at 2 pads per vial, a two-vial delivery asks for 4
    // and finds 3. The restock dated in January is the older of the two lots, which is why the
    // tests expect its id.
    void SetUp() override {
        product = test::insert_row(c, "product", {{"code", "BPC"}, {"name", "BPC vial"}, {"active", 1}});
        first_lot = test::insert_row(c, "inventory_event", {{"event_date", "2026-01-02"}, {"product_id", product},
                                                            {"movement_type", "restock"}, {"qty_in", 3.0},
                                                            {"status", "Closed"}});
        test::insert_row(c, "inventory_event", {{"event_date", "2026-02-01"}, {"product_id", product},
                                                {"movement_type", "restock"}, {"qty_in", 10.0}, {"status", "Closed"}});
        c.commit();
        client = test::add_person(c, "Ari", "active", {{"product_id", product}});
        pads = supplies::add_supply(c, {.name = "Alcohol prep pads", .qty_on_hand = 3});
        fulfillment::upsert_component(c, {.item_kind = "supply", .supply_id = pads, .per_vial = 2.0});
    }
    // The packet is worked out from the kit rows when the request is built, so its quantities
    // follow the vials passed in here.
    delivery::Request request(double vials) {
        return {.sale = {.person_id = client, .product_id = product, .vials = vials, .unit_price = 40.0,
                         .txn_date = "2026-03-01"},
                .want_lot = true,
                .packet = fulfillment::kit_for_product(c, product, vials),
                .person_name = "Ari",
                .slip_line = documents::DocumentLineInput{.description = "BPC vial", .sku = "BPC", .qty = vials,
                                                          .unit_price = 40.0}};
    }
};

}  // namespace

TEST_F(DeliveryTest, TheSaleThePacketAndTheSlipComeBackInOneCall) {
    const delivery::Outcome out = delivery::deliver(c, request(2));
    ASSERT_TRUE(out.lot);
    EXPECT_EQ(out.lot->event_id, first_lot) << "the oldest lot on the shelf before the draw";
    ASSERT_TRUE(out.sale.txn_id);
    EXPECT_EQ(out.sale.amount, 80.0);
    ASSERT_EQ(out.shortfalls.size(), 1u);  // 4 pads asked, 3 on hand
    EXPECT_EQ(out.shortfalls[0].name, "Alcohol prep pads");
    // A shortfall carries what was actually taken, 3, not the 1 that was missing.
    EXPECT_EQ(out.shortfalls[0].got, 3.0);
    ASSERT_TRUE(out.slip_id);
    const auto slip = documents::get_document(c, *out.slip_id);
    ASSERT_TRUE(slip);
    EXPECT_EQ(slip->kind, "packing_slip");
    EXPECT_EQ(slip->ship_to, "Ari");
    ASSERT_EQ(slip->lines.size(), 2u);
    EXPECT_EQ(slip->lines[0].description, "BPC vial");
    EXPECT_EQ(slip->lines[1].description, "Alcohol prep pads");
    EXPECT_EQ(slip->lines[1].unit_price, 0.0);
}

TEST_F(DeliveryTest, ALaterStepThatFailsLeavesTheSaleStandingAndCarriesWhatWasDone) {
    struct Case {
        const char* fails_at;
        delivery::AfterSale::Step step;
        double pads_left;            // of 3, 2 asked per vial
        std::size_t shortfalls;      // known when the packet was drawn
    };
    // Failing on the supply update leaves all 3 pads and no known shortfall. Failing on the
    // document insert comes after the draw, so the pads are at 0 and the one shortfall is already
    // recorded.
    const Case cases[] = {{"UPDATE supply", delivery::AfterSale::Step::Packet, 3.0, 0},
                          {"INSERT INTO document", delivery::AfterSale::Step::Slip, 0.0, 1}};
    for (const Case& t : cases) {
        SCOPED_TRACE(t.fails_at);
        // Refilled before the failure is armed, so the injected error can only hit the delivery
        // itself.
        supplies::update_supply(c, pads, {{"qty_on_hand", 3.0}});
        const int sales_before = test::row_count(c, "finance_txn");
        delivery::Request asked = request(2);
        asked.sale.allow_duplicate = true;  // the second case delivers again the same day
        {
            test::FailAt failure(c, t.fails_at);
            try {
                delivery::deliver(c, asked);
                FAIL() << "the failure was not reported";
            } catch (const delivery::AfterSale& e) {
                EXPECT_STREQ(e.what(), "injected failure");
                EXPECT_EQ(e.failed, t.step);
                EXPECT_TRUE(e.done.sale.txn_id);
                ASSERT_TRUE(e.done.lot) << "the lot to label survives the failure";
                // The first case takes 2 of this lot's 3 vials, so 1 is left and it is still the
                // oldest lot when the second case picks.
                EXPECT_EQ(e.done.lot->event_id, first_lot);
                EXPECT_EQ(e.done.shortfalls.size(), t.shortfalls);
                EXPECT_FALSE(e.done.slip_id);
            }
        }
        EXPECT_EQ(test::row_count(c, "document"), 0);
        EXPECT_EQ(test::row_count(c, "finance_txn"), sales_before + 1) << "the sale stands";
        EXPECT_EQ(supplies::get_supply(c, pads)->real("qty_on_hand"), t.pads_left)
            << "a packet drawn before the slip stays";
    }

    // A refused sale writes nothing at all: here, the same delivery again that day.
    const QString before = test::dump(c);
    // One vial instead of two still counts as a duplicate: client, product and day match, and this
    // request does not set allow_duplicate.
    EXPECT_THROW(delivery::deliver(c, request(1)), sales::DuplicateDelivery);
    EXPECT_EQ(test::dump(c), before);
}

}  // namespace delivery_tests
