// Every engine that writes, run inside a unit of the caller's that then fails: the engine's
// own unit joins the caller's, commits nothing, and goes with it.
#include "app/books/btc.h"
#include "app/books/finance.h"
#include "app/books/statement_import.h"
#include "app/books/tax.h"
#include "app/clients/backfill.h"
#include "app/clients/campaigns.h"
#include "app/clients/demand_plans.h"
#include "app/clients/documents.h"
#include "app/clients/dosepage.h"
#include "app/clients/franchisee.h"
#include "app/clients/fulfillment.h"
#include "app/clients/groupbuy.h"
#include "app/clients/people.h"
#include "app/clients/promos.h"
#include "app/clients/reporting.h"
#include "app/clients/sales.h"
#include "app/clients/scans.h"
#include "app/core/settings.h"
#include "app/model/titration.h"
#include "app/ops/delivery.h"
#include "app/ops/label_jobs.h"
#include "app/ops/preferences.h"
#include "app/ops/purchasing.h"
#include "app/ops/setup_import.h"
#include "app/ops/txn_editor.h"
#include "app/stock/coa.h"
#include "app/stock/label_log.h"
#include "app/stock/ledger.h"
#include "app/stock/offerings.h"
#include "app/stock/product_records.h"
#include "app/stock/products.h"
#include "app/stock/supplier_registry.h"
#include "app/stock/supplies.h"

#include "support/db_checks.h"
#include "support/temp_db.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace units_of_work_tests {

using namespace cw;
using Id = std::int64_t;

namespace {

// Runs one raw statement and hands back the connection's last insert id, so it is meant for an
// INSERT only: after any other statement the id would belong to some earlier row. Values in params
// fill the question marks in order. It opens no unit of its own, so inside a case the row belongs
// to the caller's unit.
Id insert(db::Connection& c, const QString& sql, const db::Params& params = {}) {
    c.exec(sql, params);
    return c.last_insert_id();
}

// One of everything the engines write to.
struct World {
    // Members initialise in declaration order, and c is bound from t.conn(), so t has to stay
    // above c. Swapping the two would call conn() on a database object that is not built yet.
    test::TempDb t;
    db::Connection& c = t.conn();
    // The ids are zero until the constructor fills them. Cases read them through the World they
    // are handed when they run, so a case list can be written before its World exists.
    Id product = 0, person = 0, ordered = 0, shipped = 0, received = 0, supply = 0, spare = 0, ladder = 0, txn = 0, plan = 0;
    Id supplier = 0, offering = 0, recipe_line = 0, btc_lot = 0, btc_disposal = 0, quote = 0;

    // Builds the rows in dependency order: the product first, because the person, the reservation,
    // the order lines, the plan, the offering and the recipe line all carry its id. Each later
    // case needs something here to change, so removing or altering a row can turn a case into one
    // that writes nothing.
    World() {
        product = insert(c, "INSERT INTO product(code, name, strength_mg, active) VALUES('P', 'P', 10, 1)");
        person = insert(c, "INSERT INTO person(name, stage, product_id, current_vials, weekly_dose_mg, last_opened_date) "
                           "VALUES('Client', 'active', ?, 2, 2.5, '2026-01-01')",
                        {product});
        // One vial still owed to the client. It gives the cancelling case something to cancel, and
        // it means inventory_event is not empty when cases look up MIN(id).
        insert(c, "INSERT INTO inventory_event(event_date, product_id, movement_type, person_id, qty_reserved, status) "
                  "VALUES('2026-01-02', ?, 'reserve_owed', ?, 1, 'Open')",
               {product, person});
        // Looping over pointers stores each new id straight into its member. All three orders
        // start out identical with status 'Ordered'; only the one in received goes through
        // receive_order below, while ordered and shipped stay as inserted for the cases that
        // receive, restock or book them.
        for (Id* order : {&ordered, &shipped, &received}) {
            *order = insert(c, "INSERT INTO purchase_order(channel, status, ordered_date) VALUES('W', 'Ordered', '2026-01-05')");
            // Each order carries one line of 1 kit of 10 vials, so 10 vials for a total of 100.
            c.exec("INSERT INTO order_line(order_id, product_id, qty_kits, vials_per_kit, line_total) VALUES(?, ?, 1, 10, 100)",
                   {*order, product});
        }
        // Commits the raw rows before the first engine runs, so the engines below start from
        // stored data and not from a transaction left open by the inserts.
        c.commit();
        purchasing::receive_order(c, received, QDate(2026, 1, 20));
        // Five on hand leaves stock for the cases that draw 2. This supply is also the one the
        // recipe line names, whereas spare stays out of the recipe and is free to be deleted or
        // renamed by a case.
        supply = supplies::add_supply(c, {.name = "Syringes", .qty_on_hand = 5.0});
        spare = supplies::add_supply(c, {.name = "Spare"});
        ladder = titration::create_template(c, "Ramp");
        // Two steps, so that the case saving the single step {1, 3.0} really replaces something
        // and changes the dump.
        titration::save_steps(c, ladder, {{1, 1.0}, {4, 2.0}});
        // Saved without a supply, which leaves a link for the linking case to make.
        txn = finance::insert_txn(c, {.txn_date = "2026-01-03", .kind = "expense", .amount_usd = 9.0});
        plan = demand_plans::save_plan(c, product, "Course", false, true, {{.phase_type = "run", .duration_days = 30,
                                                                            .planned_vials_per_30_days = 2}});
        // Opens a gap for the case that seeds the settings. If no setting were missing, seeding
        // could leave the database as it was, and the check that the engine wrote something would
        // fail.
        c.exec("DELETE FROM setting WHERE key = 'shelf_life_days'");
        supplier = suppliers::upsert_supplier(c, {.name = "Supplier"});
        offering = suppliers::upsert_offering(c, {.supplier_id = supplier, .product_id = product, .cost_full_kit = 950});
        // The case for bulk prices saves an empty list; that is a change only because this tier
        // exists.
        suppliers::set_offering_tiers(c, offering, {{5.0, 900.0}});
        suppliers::set_contacts(c, supplier, {{"Signal", "sig", "", true}});
        // The line is tied to one product and has only a per-vial rate. The case that sets the
        // rates 1, 2, 3 therefore changes it, and the case that saves a line with no product
        // describes a different one.
        recipe_line = fulfillment::upsert_component(
            c, {.item_kind = "supply", .supply_id = supply, .for_product_id = product, .per_vial = 1});
        // A purchase paid in BTC, for the case that imports BTC records from the books. 95 dollars
        // for 0.001 BTC is a price of 95,000 per coin. Its id is not kept because no case
        // addresses it directly.
        finance::insert_txn(c, {.txn_date = "2026-01-04", .kind = "purchase", .amount_usd = 95.0, .method = "BTC",
                                .btc_amount = 0.001});
        // 900 dollars for 0.01 BTC is 90,000 per coin. The disposal below is dated later and takes
        // 0.002 of it, so it is covered by the lot with 0.008 to spare.
        btc_lot = btc::insert_lot(c, {.acquired_date = "2025-12-01", .btc_amount = 0.01, .usd_cost = 900.0});
        btc_disposal = btc::insert_disposal(c, {.disposed_date = "2025-12-20", .btc_amount = 0.002, .usd_proceeds = 190.0});
        // Only a quote is saved here, never an invoice. That is why the test of failing document
        // saves can expect the next invoice number to be INV-0001.
        quote = documents::save_document(c, {.kind = "quote", .lines = {{"P", "", 2, 30}}});
        // Leaves the whole fixture committed and no transaction open. A second connection then
        // sees the same data as this one, which the comparisons with a reopened database depend
        // on.
        c.commit();
    }
};

// One engine call together with the name that SCOPED_TRACE prints when a check fails, since all
// cases of a test share the same assertion lines.
struct Case {
    const char* engine;
    // Must leave the database different from how it found it, and must neither throw nor end the
    // open transaction. A write that undoes itself needs a second, lasting write beside it.
    std::function<void(World&)> write;
};

// Runs each case's write inside a unit of the caller's that then fails.
void each_goes_with_the_callers_unit(const std::vector<Case>& cases) {
    // One World serves all the cases in the list. That works because each case is undone before
    // the next begins, so each starts from the same fixture and the order of the cases does not
    // matter.
    World w;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.engine);
        // Taken before the caller's unit opens, so it holds committed data only. It is what the
        // reopened database is compared with further down.
        const QString before = test::dump(w.c);
        test::expect_throws_unchanged<test::InjectedFailure>(w.t, [&] {
            // Opened before the engine runs, so that the engine's own unit is the inner one. It is
            // never committed here: the exception at the end destroys it while unwinding, and that
            // takes its work away.
            db::UnitOfWork caller(w.c);
            // Gives the caller work of its own before the engine starts. If an engine committed,
            // this row would become visible to other connections along with the engine's rows. The
            // doubled quote is how SQL writes an apostrophe inside a string.
            w.c.exec("INSERT INTO referrer(name) VALUES('the caller''s own row')");
            // A second baseline that already includes the caller's row. Comparing with before
            // instead would let that row alone satisfy the check that the engine wrote something.
            const QString callers = test::dump(w.c);
            k.write(w);
            EXPECT_NE(test::dump(w.c), callers) << "the engine wrote nothing";
            // An engine that committed or rolled back the shared transaction would have ended it,
            // and this would be false.
            EXPECT_TRUE(w.c.in_transaction());
            // Reads through a separate connection, which sees committed data only. It must still
            // match the state from before the unit, without even the caller's referrer row.
            EXPECT_EQ(test::dump(*w.t.reopen()), before) << "the engine committed the caller's work";
            // Thrown only after the checks, so it stands for a failure in the caller once the
            // engine has already succeeded. The helper around the lambda expects exactly this
            // type.
            throw test::InjectedFailure();
        });
    }
}

}  // namespace

TEST(UnitsOfWork, EveryEngineJoinsTheCallersUnitAndGoesWithIt) {
    // The lambdas capture nothing and take what they need from the World. When adding an engine,
    // pick arguments that differ from the fixture, or the case will count as having written
    // nothing.
    const std::vector<Case> cases = {
        {"deliver", [](World& w) {
             sales::deliver(w.c, {.person_id = w.person, .product_id = w.product, .vials = 2, .unit_price = 30.0,
                                  .txn_date = "2026-02-01"});
         }},
        {"deliver with a packet and a slip", [](World& w) {
             // Combines three writes in one call: the sale, the packet and the slip. The packet is
             // worked out from the recipe for the same 2 vials as the sale, so the two quantities
             // should be changed together.
             delivery::deliver(w.c, {.sale = {.person_id = w.person, .product_id = w.product, .vials = 2,
                                              .unit_price = 30.0, .txn_date = "2026-02-01"},
                                     .want_lot = true,
                                     .packet = fulfillment::kit_for_product(w.c, w.product, 2),
                                     .person_name = "Client",
                                     .slip_line = documents::DocumentLineInput{.description = "P", .qty = 2}});
         }},
        {"deliver later", [](World& w) {
             sales::deliver(w.c, {.person_id = w.person, .product_id = w.product, .vials = 1, .unit_price = 30.0,
                                  .deliver_now = false});
         }},
        {"receive an order", [](World& w) { purchasing::receive_order(w.c, w.ordered, QDate(2026, 2, 1)); }},
        {"restock an order", [](World& w) { purchasing::ensure_restocked(w.c, w.shipped, QDate(2026, 2, 1)); }},
        {"delete an order", [](World& w) { purchasing::delete_order(w.c, w.received); }},
        {"book an invoice", [](World& w) {
             // Ten at 0.50 make 5.00, and the 0.40 of tax brings the invoice to 5.40. The line
             // names an existing supply, in contrast to the later invoice case that asks for a
             // supply to be created.
             purchasing::record_invoice(w.c, {.txn_date = "2026-02-01",
                                              .lines = {{.description = "Syringes", .qty = 10, .unit_cost = 0.5,
                                                         .supply_id = w.supply}},
                                              .tax = 0.4});
         }},
        {"book an order's purchase", [](World& w) { finance::record_purchase_for_order(w.c, w.ordered); }},
        {"delete an order's purchase", [](World& w) { finance::delete_purchase_for_order(w.c, w.received); }},
        {"book every unbooked order", [](World& w) { finance::sync_orders(w.c); }},
        {"book a transaction", [](World& w) {
             finance::insert_txn(w.c, {.txn_date = "2026-02-01", .kind = "expense", .amount_usd = 1.0});
         }},
        {"link a transaction to a supply", [](World& w) { finance::link_txn_supply(w.c, w.txn, w.supply); }},
        {"delete a transaction", [](World& w) { finance::delete_txn(w.c, w.txn); }},
        {"add a BTC lot", [](World& w) {
             btc::insert_lot(w.c, {.acquired_date = "2026-02-01", .btc_amount = 0.01, .usd_cost = 950.0});
         }},
        {"add a BTC disposal", [](World& w) {
             btc::insert_disposal(w.c, {.disposed_date = "2026-02-01", .btc_amount = 0.001, .usd_proceeds = 96.0});
         }},
        {"delete a BTC lot", [](World& w) { btc::delete_lot(w.c, w.btc_lot); }},
        {"delete a BTC disposal", [](World& w) { btc::delete_disposal(w.c, w.btc_disposal); }},
        {"import BTC records from the books", [](World& w) { btc::import_from_books(w.c); }},
        {"create a ladder", [](World& w) { titration::create_template(w.c, "Slow"); }},
        {"create a ladder with its steps",
         [](World& w) { titration::create_template_with_steps(w.c, "Slow", {{1, 2.0}, {3, 4.0}}); }},
        {"rename a ladder", [](World& w) { titration::rename_template(w.c, w.ladder, "Fast"); }},
        {"save a ladder's steps", [](World& w) { titration::save_steps(w.c, w.ladder, {{1, 3.0}}); }},
        {"delete a ladder", [](World& w) { titration::delete_template(w.c, w.ladder); }},
        {"delete a person", [](World& w) { franchisee::delete_person(w.c, w.person); }},
        {"mint a scan code", [](World& w) { dosepage::ensure_scan_code(w.c, w.person); }},
        {"mark clients contacted", [](World& w) { campaigns::mark_contacted(w.c, {w.person}, QDate(2026, 2, 1)); }},
        {"add a supply", [](World& w) { supplies::add_supply(w.c, {.name = "Pads"}); }},
        {"update a supply", [](World& w) { supplies::update_supply(w.c, w.supply, {{"notes", "x"}}); }},
        {"retire a supply", [](World& w) { supplies::set_active(w.c, w.supply, false); }},
        {"delete a supply", [](World& w) { supplies::delete_supply(w.c, w.spare); }},
        {"receive supplies", [](World& w) { supplies::receive_stock(w.c, w.supply, 3.0, 1.0); }},
        {"draw supplies down", [](World& w) { supplies::consume_stock(w.c, w.supply, 2.0); }},
        {"write a setting", [](World& w) { settings::set_setting(w.c, "vial_buffer_days", 9); }},
        {"seed the settings", [](World& w) { settings::seed_settings(w.c); }},
        {"save a demand model", [](World& w) {
             // Two phases of different kinds: a pause of 7 days with no vials given, then a run of
             // 60 days at 1 vial per 30 days, which comes to 2 vials.
             demand_plans::save_plan(w.c, w.product, "Slow start", false, true,
                                     {{.phase_type = "pause", .duration_days = 7},
                                      {.phase_type = "run", .duration_days = 60, .planned_vials_per_30_days = 1}});
         }},
        {"delete a demand model", [](World& w) { demand_plans::delete_plan(w.c, w.plan); }},
        {"set a flat planning rate", [](World& w) { demand_plans::set_profile(w.c, w.product, 3.5); }},
        {"start a group buy", [](World& w) {
             groupbuy::save_campaign(w.c, {.name = "July", .product_id = w.product, .kit_threshold = 10,
                                           .deadline = "2026-03-01", .channel = "China Warehouse"});
         }},
        {"edit the group buy", [](World& w) {
             // The campaign to be edited is made inside the same unit, as the World has none. Both
             // saves therefore have to go when the caller fails.
             groupbuy::save_campaign(w.c, {.name = "July", .product_id = w.product});
             groupbuy::save_campaign(w.c, {.name = "August", .product_id = w.product, .kit_threshold = 4});
         }},
        {"start a group buy from a promo", [](World& w) {
             // A campaign for the product is already there when the promo starts its own, and the
             // promo refers to the product by the code 'P' that the World gave it.
             groupbuy::save_campaign(w.c, {.name = "July", .product_id = w.product});
             promos::start_campaign_from_promo(w.c, {.id = "g", .kind = "group_buy", .title = "Pool", .product_code = "P"});
         }},
        {"cache the promo feed", [](World& w) {
             promos::cache_entries(w.c, {{.id = "p", .kind = "promo", .title = "Restock"}});
         }},
        {"save a local promo", [](World& w) {
             // The id returned by the first save goes into the second, so the second call
             // addresses the row that is still uncommitted in the caller's unit.
             const Id id = promos::save_local_promo(w.c, {.title = "Spring", .product_id = w.product, .discount_pct = 10});
             promos::save_local_promo(w.c, {.title = "Spring again"}, id);
         }},
        {"delete a local promo", [](World& w) {
             // Saving and then deleting the same promo would leave no lasting row to notice. The
             // extra promo saved afterwards keeps the dump different, so the check that the engine
             // wrote something still holds.
             promos::delete_local_promo(w.c, promos::save_local_promo(w.c, {.title = "Gone"}));
             promos::save_local_promo(w.c, {.title = "Kept"});
         }},
        {"save a supplier", [](World& w) { suppliers::upsert_supplier(w.c, {.supplier_id = w.supplier, .name = "S2"}); }},
        {"delete a supplier", [](World& w) { suppliers::delete_supplier(w.c, w.supplier); }},
        {"replace a supplier's contacts", [](World& w) {
             suppliers::set_contacts(w.c, w.supplier, {{"Email", "a@x", "", false}});
         }},
        {"log a price change", [](World& w) { suppliers::log_price_change(w.c, w.offering, 900.0); }},
        {"save an offering", [](World& w) {
             // Carries the existing offering's id and lowers the full-kit cost from 950 to 900.
             // With the cost unchanged there might be nothing to see in the dump.
             suppliers::upsert_offering(w.c, {.offering_id = w.offering, .supplier_id = w.supplier,
                                              .product_id = w.product, .cost_full_kit = 900});
         }},
        {"save an offering's bulk prices", [](World& w) { suppliers::set_offering_tiers(w.c, w.offering, {}); }},
        {"delete an offering", [](World& w) { suppliers::delete_offering(w.c, w.offering); }},
        {"log a label print", [](World& w) {
             labels::log_label_print(w.c, {.product_id = w.product, .batch = "B-1", .copies = 2});
         }},
        {"merge duplicate products", [](World& w) {
             // The copy shares the name and strength of the World's product and differs in its
             // code. The label print inserted for it gives the merge a dependent row to deal with
             // as well as the product itself.
             const Id copy = insert(w.c, "INSERT INTO product(code, name, strength_mg, active) VALUES('P2', 'P', 10, 1)");
             insert(w.c, "INSERT INTO label_print(printed_at, product_id, copies) VALUES('2026-01-03', ?, 1)", {copy});
             products::merge_products(w.c, w.product, {copy});
         }},
        {"save a lab result", [](World& w) { coa::upsert_coa(w.c, {.product_id = w.product, .batch_lot = "B-1"}); }},
        {"delete a lab result", [](World& w) {
             // B-3 is created and deleted in one go and so leaves no result behind; B-2 stays, so
             // that the dump differs from the caller's baseline.
             coa::upsert_coa(w.c, {.product_id = w.product, .batch_lot = "B-2"});
             coa::delete_coa(w.c, coa::upsert_coa(w.c, {.product_id = w.product, .batch_lot = "B-3"}));
         }},
        {"record a ledger event", [](World& w) {
             ledger::add_event(w.c, {.event_date = "2026-02-01", .product_id = w.product, .movement_type = "restock",
                                     .qty_in = 5, .status = "Closed"});
         }},
        {"assign a lot's source", [](World& w) {
             // MIN(id) over an empty table is NULL, and value() would then have no integer to
             // return. The reservation and the receipt in the World make sure there is a row.
             ledger::set_lot_source(w.c, w.c.scalar("SELECT MIN(id) FROM inventory_event")->as_integer().value(),
                                    w.supplier, QString("B-1"));
         }},
        {"cancel what is owed", [](World& w) { sales::cancel_owed(w.c, w.person, w.product, QString("comp")); }},
        {"delete a ledger event", [](World& w) {
             sales::delete_event(w.c, w.c.scalar("SELECT MIN(id) FROM inventory_event")->as_integer().value());
         }},
        {"save a recipe line", [](World& w) {
             // Gives no product and a per-order rate, while the World's line for the same supply
             // is tied to a product and has a per-vial rate.
             fulfillment::upsert_component(w.c, {.item_kind = "supply", .supply_id = w.supply, .per_order = 1});
         }},
        {"change a recipe line's rates", [](World& w) {
             fulfillment::set_rates(w.c, w.recipe_line, 1, 2, 3);
         }},
        {"delete a recipe line", [](World& w) {
             fulfillment::delete_component(w.c, w.recipe_line);
         }},
        {"seed the starter recipe", [](World& w) {
             // The bac water product is inserted within the caller's unit too, so it disappears
             // together with the recipe lines.
             w.c.exec("INSERT INTO product(code, name, active) VALUES('BA10', 'Bac water', 1)");
             fulfillment::seed_default_recipe(w.c);
         }},
        {"apply break-seal dates", [](World& w) {
             // The one date serves as both the last scan and the only episode. It is later than
             // the client's last_opened_date of 2026-01-01, so there is a newer date to apply.
             const QDate seal(2026, 2, 1);
             scans::apply_break_seals(w.c, {{.person_id = w.person, .name = "Client", .product_id = w.product,
                                             .product_code = "P", .scans = 1, .last_scan = seal, .episodes = {seal},
                                             .shelf_days = 60.0}});
         }},
        {"draw a packet down", [](World& w) {
             // The packet's lines are spelled out here instead of being worked out from the
             // recipe, so that one supply and one product are both in it. Two syringes are within
             // the 5 on hand.
             fulfillment::consume_packet(
                 w.c, w.product, 2,
                 {.person_id = w.person,
                  .lines = std::vector<fulfillment::KitLine>{
                      {.item_kind = "supply", .supply_id = w.supply, .name = "Syringes", .qty = 2},
                      {.item_kind = "product", .product_id = w.product, .name = "P", .qty = 1}},
                  .when = "2026-02-01"});
         }},
        {"save a new document", [](World& w) {
             documents::save_document(w.c, {.kind = "invoice", .person_id = w.person, .lines = {{"P", "", 1, 30}}});
         }},
        {"rewrite a document", [](World& w) {
             // Passing doc_id makes this a rewrite of the quote, whose quantity goes from 2 to 3.
             documents::save_document(w.c, {.doc_id = w.quote, .kind = "quote", .lines = {{"P", "", 3, 30}}});
         }},
        {"set a document's status", [](World& w) { documents::set_status(w.c, w.quote, "sent"); }},
        {"delete a document", [](World& w) { documents::delete_document(w.c, w.quote); }},
        {"convert a quote to an invoice", [](World& w) { documents::convert_quote_to_invoice(w.c, w.quote); }},
    };
    each_goes_with_the_callers_unit(cases);
}

// A document save failing at its last line, or a conversion failing at the quote's mark,
// leaves no document, no lines and the counter where it was.
TEST(UnitsOfWork, ADocumentSaveFailingPartWayTakesNoNumber) {
    // Names a statement to break, not a unit to join. failing is the start of the SQL text and nth
    // says which matching statement throws, so a save can be stopped after part of its work is
    // done.
    struct Save {
        const char* engine;
        const char* failing;
        int nth;
        std::function<void(World&)> write;
    };
    // The invoice has two lines, so the second line insert is its last one and the first line is
    // already written when it fails. The conversion is stopped at the update of the quote's
    // status. Adding a line to the invoice means raising nth to keep the failure at the end.
    const std::vector<Save> saves = {
        {"save a new invoice", "INSERT INTO document_line", 2, [](World& w) {
             documents::save_document(w.c, {.kind = "invoice", .lines = {{"A", "", 1, 1}, {"B", "", 1, 2}}});
         }},
        {"convert a quote", "UPDATE document SET status", 1,
         [](World& w) { documents::convert_quote_to_invoice(w.c, w.quote); }},
    };
    for (const Save& s : saves) {
        SCOPED_TRACE(s.engine);
        // A new World for each save, because the injected failure is attached to that World's
        // connection.
        World w;
        // Set up after the World is built: its constructor saves a quote with a line of its own,
        // which must not count towards nth.
        test::FailAt fail(w.c, s.failing, s.nth);
        // No caller's unit is open here. The save's own unit is the outermost one and has to undo
        // the partial work by itself.
        test::expect_throws_unchanged<test::InjectedFailure>(w.t, [&] { s.write(w); });
        // Checked apart from the stored rows, because it is the number the next invoice would be
        // offered. A number used up by the failed save would show here as a later one.
        EXPECT_EQ(documents::peek_number(w.c, "invoice"), "INV-0001");
    }
}

// The person records the client screens save.
TEST(UnitsOfWork, EveryPersonSaveJoinsTheCallersUnitAndGoesWithIt) {
    // Inserts the prospect while the case is running, so the row lies inside the caller's unit and
    // goes with it. The World's own person is an active client and would not do for the prospect
    // cases.
    const auto add_prospect = [](World& w) {
        return insert(w.c, "INSERT INTO person(name, stage, product_id, pipeline_status) VALUES('Lead', 'prospect', ?, "
                           "'warm')",
                      {w.product});
    };
    // Some lambdas capture add_prospect by reference. That holds because the cases are run before
    // this test returns, while the local is still alive.
    const std::vector<Case> cases = {
        {"add a prospect", [](World& w) { people::add_prospect(w.c, {.name = "Ari", .weekly_dose_mg = 2}); }},
        {"edit a prospect", [&](World& w) {
             people::update_prospect(w.c, add_prospect(w), {.name = "Lead", .status = "hot", .weekly_dose_mg = 2});
         }},
        {"pick a pipeline status", [&](World& w) { people::set_pipeline_status(w.c, add_prospect(w), "closing"); }},
        {"save a client with their stack", [](World& w) {
             people::save_customer(w.c, w.person, {.name = "Client", .stage = "paused", .product_id = w.product,
                                                   .stack = {{.product_id = w.product, .weekly_dose_mg = 1}}});
         }},
        {"convert a prospect with a delivery", [&](World& w) {
             // A conversion without a delivery would change the database as well, so the dump
             // alone could not tell the two apart. The delivered flag confirms that the 2 vials
             // were really part of this unit.
             const auto result = people::convert_prospect(
                 w.c, {.person_id = add_prospect(w), .vials = 2, .deliver = true, .unit_price = 30});
             EXPECT_TRUE(result.delivered);
         }},
    };
    each_goes_with_the_callers_unit(cases);
}

// Saving the order editor's draft: the order, its receipt and its books all go with the caller's unit.
TEST(UnitsOfWork, SavingAnOrderJoinsTheCallersUnitAndGoesWithIt) {
    World w;
    // The first draft has no order id and is a new order; its delivered date makes it a received
    // one, and its books are to be recorded: 190 dollars for 0.002 BTC, or 95,000 per coin. The
    // second names the order the World has already received and gives the status it was opened
    // with.
    const std::vector<purchasing::OrderDraft> drafts = {
        {.ordered_date = "2026-02-01",
         .artifacts = {.delivered_date = "2026-02-03"},
         .lines = {{.product_id = w.product, .qty_kits = 1, .unit_cost = 100, .line_total = 100}},
         .books = {.record = true, .txn_date = "2026-02-01", .btc_amount = 0.002, .amount_usd = 190}},
        {.order_id = w.received, .status_at_opening = "Received", .ordered_date = "2026-01-05", .books = {}},
    };
    for (const purchasing::OrderDraft& draft : drafts) {
        SCOPED_TRACE(draft.order_id ? "an edit of a received order" : "a new received order");
        const QString before = test::dump(w.c);
        test::expect_throws_unchanged<test::InjectedFailure>(w.t, [&] {
            db::UnitOfWork caller(w.c);
            // A books problem comes back in the result and not as an exception, so it has to be
            // looked at here. Otherwise a save whose bookkeeping had failed could pass the
            // remaining checks.
            EXPECT_FALSE(purchasing::save_order(w.c, draft).books_error);
            EXPECT_TRUE(w.c.in_transaction());
            EXPECT_EQ(test::dump(*w.t.reopen()), before) << "the engine committed the caller's work";
            throw test::InjectedFailure();
        });
    }
}

// The saves of the inventory dialogs and the Supplies page, each failing at a statement of
// its own unit (the starter recipe part-way, after two of its three lines): nothing of it
// remains.
TEST(UnitsOfWork, EveryInventorySaveFailingPartWayLeavesTheDatabaseAsItWas) {
    // Like the failing document saves above, with an optional preparation step. The empty default
    // lets most entries leave prepare out, and the loop tests it before calling, since calling an
    // empty std::function throws.
    struct Save {
        const char* engine;
        const char* failing;  // the statement prefix that fails
        int nth;
        std::function<void(World&)> write;
        std::function<void(World&)> prepare = {};  // committed before the save
    };
    // Except for the starter recipe, each save is stopped at the first statement that matches its
    // prefix. The prefix has to agree with what the call really does: an insert for a new row, an
    // update or a delete for an existing one.
    const std::vector<Save> saves = {
        {"record a ledger event", "INSERT INTO inventory_event", 1, [](World& w) {
             ledger::add_event(w.c, {.event_date = "2026-02-01", .product_id = w.product, .movement_type = "restock",
                                     .person_id = w.person, .qty_in = 5, .status = "Closed", .notes = "by hand"});
         }},
        {"assign a lot's source", "UPDATE inventory_event", 1, [](World& w) {
             ledger::set_lot_source(w.c, w.c.scalar("SELECT MIN(id) FROM inventory_event")->as_integer().value(),
                                    w.supplier, QString("B-1"));
         }},
        {"add a recipe line", "INSERT INTO kit_component", 1, [](World& w) {
             fulfillment::upsert_component(w.c, {.item_kind = "supply", .supply_id = w.spare, .per_order = 1});
         }},
        {"rewrite a recipe line", "UPDATE kit_component", 1, [](World& w) {
             // The line id turns the upsert into an update, which is why this entry breaks UPDATE
             // kit_component while the one before it breaks the INSERT.
             fulfillment::upsert_component(w.c, {.line_id = w.recipe_line, .item_kind = "supply",
                                                 .supply_id = w.supply, .per_vial = 3});
         }},
        {"edit a recipe line's rates", "UPDATE kit_component", 1,
         [](World& w) { fulfillment::set_rates(w.c, w.recipe_line, 2, 1, 0); }},
        {"remove a recipe line", "DELETE FROM kit_component", 1,
         [](World& w) { fulfillment::delete_component(w.c, w.recipe_line); }},
        {"seed the starter recipe", "INSERT INTO kit_component", 3,
         [](World& w) { fulfillment::seed_default_recipe(w.c); },
         [](World& w) {
             // Bac water, pads and a bag make three starter lines (the world's one line is an override).
             w.c.exec("INSERT INTO product(code, name, active) VALUES('BA10', 'Bac water', 1)");
             // Renaming the unused supply provides the pads, and only the bag has to be added.
             // With all three items present the third insert is reached; with one missing, nth = 3
             // would never be met.
             w.c.exec("UPDATE supply SET name = 'Alcohol pads' WHERE id = ?", {w.spare});
             w.c.exec("INSERT INTO supply(name, active) VALUES('Mylar bag', 1)");
         }},
        {"add a supply", "INSERT INTO supply", 1,
         [](World& w) { supplies::add_supply(w.c, {.name = "Pads", .qty_on_hand = 3.0}); }},
        {"edit a supply", "UPDATE supply", 1, [](World& w) {
             supplies::update_supply(w.c, w.supply, {{"name", "Syringes 1mL"}, {"qty_on_hand", 9.0}});
         }},
        {"receive supplies", "UPDATE supply", 1, [](World& w) { supplies::receive_stock(w.c, w.supply, 3.0, 1.0); }},
    };
    // Each save gets a World of its own, so neither a prepared row nor an injected failure reaches
    // the next entry.
    for (const Save& s : saves) {
        SCOPED_TRACE(s.engine);
        World w;
        if (s.prepare) {
            s.prepare(w);
            // The prepared rows must be committed before the save. Left in an open transaction,
            // they would make the save's unit an inner one, and the state it should return to
            // would not be the stored one.
            w.c.commit();
        }
        const QString before = test::dump(w.c);
        test::FailAt fail(w.c, s.failing, s.nth);
        // Caught by hand so that the transaction and the statement count can be checked first. Any
        // other exception type is not caught here and fails the test.
        try {
            s.write(w);
            ADD_FAILURE() << "the save went through";
        } catch (const test::InjectedFailure&) {
        }
        // With no caller around it, the failing save must close its own transaction before the
        // exception gets out.
        EXPECT_FALSE(w.c.in_transaction());
        // Fewer matches than nth would mean the failure was never reached; more would mean the
        // save carried on after it. For the starter recipe the count has to be exactly 3.
        EXPECT_EQ(fail.seen(), s.nth);
        test::expect_same(w.t, before);
    }
}

// The sourcing editors' saves: each is one unit that joins the caller's and goes with it.
TEST(UnitsOfWork, TheSourcingSavesJoinTheCallersUnitAndGoWithIt) {
    // These saves write more than one kind of row at a time, such as an offering with its breaks
    // or a supplier with its contacts, so the whole group has to go when the caller fails.
    const std::vector<Case> cases = {
        {"save a product's fields and schedule", [](World& w) {
             products::save_product(w.c, w.product, {.name = "Renamed", .schedule = products::ProductFields::Schedule{}});
         }},
        {"add a product from the catalogue", [](World& w) {
             products::add_product(w.c, {.code = "SEMA", .name = "Semaglutide"});
         }},
        {"save an offering with its breaks", [](World& w) {
             // With an offering id this changes the existing row and gives it a break at 20, where
             // the World set one at 5. The next case leaves the id out and so adds a second
             // offering for the same supplier and product.
             suppliers::save_offering(w.c, {.offering_id = w.offering, .supplier_id = w.supplier, .product_id = w.product,
                                            .cost_full_kit = 900},
                                      {{20.0, 850.0}});
         }},
        {"add an offering with its breaks", [](World& w) {
             suppliers::save_offering(w.c, {.supplier_id = w.supplier, .product_id = w.product, .cost_full_kit = 900},
                                      {{20.0, 850.0}});
         }},
        {"save a supplier with its contacts", [](World& w) {
             suppliers::save_supplier(w.c, {.supplier_id = w.supplier, .name = "Renamed"}, {{"Email", "a@b", "", true}});
         }},
        {"save a lab result", [](World& w) {
             coa::upsert_coa(w.c, {.product_id = w.product, .doc_url = "https://verify.example/b1"});
         }},
    };
    each_goes_with_the_callers_unit(cases);
}

// The Settings page's saves: each is one unit that joins the caller's and goes with it.
TEST(UnitsOfWork, TheSettingsPageSavesJoinTheCallersUnitAndGoWithIt) {
    const std::vector<Case> cases = {
        {"save the business profile", [](World& w) {
             preferences::save_business_profile(w.c, {.name = "Copper Co", .footer_credit = true});
         }},
        {"save the ship-to profile", [](World& w) { preferences::save_shipto(w.c, {{"name", "Ada"}, {"city", "Oslo"}}); }},
        {"save the explorer pair", [](World& w) { preferences::save_explorer(w.c, true, "https://example.org/tx/"); }},
        {"save the pricing card", [](World& w) { preferences::save_pricing(w.c, {.margin_unit_pct = 60.0}); }},
        {"save the wholesale scale", [](World& w) {
             // Both lists have four entries that belong together by position: 2 goes with 10
             // percent, 4 with 20, 8 with 30 and 16 with 40. Keep them the same length when
             // changing either.
             preferences::save_wholesale(w.c, {.enabled = true, .discount_pct = {10, 20, 30, 40}, .threshold = {2, 4, 8, 16}});
         }},
        {"save planning rates", [](World& w) { preferences::save_planning_rates(w.c, {{w.product, 7.5}}); }},
    };
    each_goes_with_the_callers_unit(cases);
}

// The Reporting page's writes: each is one unit that joins the caller's and goes with it.
TEST(UnitsOfWork, TheReportingWritesJoinTheCallersUnitAndGoWithIt) {
    const std::vector<Case> cases = {
        {"take the month's run-rate snapshot", [](World& w) { reporting::snapshot_projection(w.c, QDate(2026, 2, 1)); }},
        {"store the starting cash", [](World& w) { reporting::set_starting_cash(w.c, 2500.0); }},
    };
    each_goes_with_the_callers_unit(cases);
}
// The tax forms and the statement import: each is one unit that joins the caller's and goes with it.
TEST(UnitsOfWork, TheTaxFormsAndTheStatementImportJoinTheCallersUnitAndGoWithIt) {
    const std::vector<Case> cases = {
        {"add a 1099-K", [](World& w) {
             tax::add_1099k(w.c, {.tax_year = "2026", .processor = "Venmo", .gross_reported = 1200.0});
         }},
        {"import statement sales", [](World& w) {
             // Two incoming payments with different external references, the second without a
             // name, so the import handles more than one row and a nameless one within the same
             // unit.
             statement_import::import_sales(
                 w.c,
                 {{.date = "2026-02-01", .amount = 90.0, .direction = "in", .name = "Dana", .ext_ref = "v1"},
                  {.date = "2026-02-02", .amount = 45.0, .direction = "in", .ext_ref = "v2"}},
                 {.method = "Venmo"});
         }},
    };
    each_goes_with_the_callers_unit(cases);
}

// Kept apart from the shared runner because the delete needs a form that is already committed.
// Adding and deleting it within one case would cancel out.
TEST(UnitsOfWork, DeletingA1099kJoinsTheCallersUnitAndGoesWithIt) {
    World w;
    const auto form = tax::add_1099k(w.c, {.tax_year = "2026", .processor = "PayPal", .gross_reported = 5.0});
    // Taken after the form is stored, so the reopened database must still show the form while the
    // delete is pending.
    const QString before = test::dump(w.c);
    test::expect_throws_unchanged<test::InjectedFailure>(w.t, [&] {
        db::UnitOfWork caller(w.c);
        // One row deleted confirms that the id matched; a delete that found nothing would leave
        // the database unchanged and the later checks would pass all the same.
        EXPECT_EQ(tax::delete_1099k(w.c, form), 1);
        EXPECT_TRUE(w.c.in_transaction());
        EXPECT_EQ(test::dump(*w.t.reopen()), before) << "the delete committed the caller's work";
        throw test::InjectedFailure();
    });
}

// The transaction editor's save and an itemised invoice that makes its supplies: each joins the
// caller's unit and goes with it.
TEST(UnitsOfWork, TheMoneyDialogsSavesJoinTheCallersUnitAndGoWithIt) {
    // The editor has one save for both jobs: std::nullopt as the id adds a transaction, and the
    // World's txn id edits the existing expense.
    const std::vector<Case> cases = {
        {"add a transaction in the editor", [](World& w) {
             txn_editor::save(w.c, std::nullopt, {.txn_date = "2026-02-01", .kind = "sale", .amount_usd = 40.0,
                                                  .person_id = w.person});
         }},
        {"edit a transaction in the editor", [](World& w) {
             txn_editor::save(w.c, w.txn, {.txn_date = "2026-02-02", .kind = "expense", .amount_usd = 12.0,
                                           .category = "postage"});
         }},
        {"record an invoice that makes a supply", [](World& w) {
             // Two for 6.00 is 3.00 each, and the tax of 0.50 brings the invoice to 6.50. No
             // supply id is given; create_supply asks for the supply to be made, so that new row
             // also has to go with the caller's unit.
             purchasing::record_invoice(w.c, {.txn_date = "2026-02-01",
                                              .lines = {{.description = "Alcohol pads", .qty = 2.0, .amount = 6.0,
                                                         .create_supply = true}},
                                              .source = "Amazon", .tax = 0.5});
         }},
    };
    each_goes_with_the_callers_unit(cases);
}

// The Documents page's copy of a document is one save that joins the caller's unit.
TEST(UnitsOfWork, DuplicatingADocumentJoinsTheCallersUnitAndGoesWithIt) {
    each_goes_with_the_callers_unit({
        {"duplicate a document", [](World& w) { documents::duplicate_document(w.c, w.quote); }},
    });
}

// The BTC dialogs' saves of a row in place.
TEST(UnitsOfWork, TheBtcRowUpdatesJoinTheCallersUnitAndGoWithIt) {
    const std::vector<Case> cases = {
        {"update a BTC lot", [](World& w) {
             // Doubles both the amount and the cost, from 0.01 for 900 to 0.02 for 1,800, so the
             // price stays at 90,000 per coin while the stored row changes.
             btc::update_lot(w.c, w.btc_lot, {.acquired_date = "2025-12-02", .btc_amount = 0.02, .usd_cost = 1800.0,
                                              .source = "Kraken"});
         }},
        {"update a BTC disposal", [](World& w) {
             btc::update_disposal(w.c, w.btc_disposal,
                                  {.disposed_date = "2025-12-21", .btc_amount = 0.003, .usd_proceeds = 280.0});
         }},
    };
    each_goes_with_the_callers_unit(cases);
}

// The opening-balance and backfill writers: each is one unit that joins the caller's and goes
// with it, the replacing of a balance and the delete of a past delivery included.
TEST(UnitsOfWork, TheOpeningBalanceAndBackfillWritersJoinTheCallersUnitAndGoWithIt) {
    const std::vector<Case> cases = {
        {"set an opening balance", [](World& w) { ledger::set_opening_balance(w.c, w.product, 12.0, "2026-01-01"); }},
        {"replace an opening balance", [](World& w) {
             // The first call sets the balance and the second replaces it before anything is
             // committed, so the second has to work on a row that only the open transaction can
             // see.
             ledger::set_opening_balance(w.c, w.product, 12.0, "2026-01-01");
             ledger::set_opening_balance(w.c, w.product, 8.0, "2026-01-02");
         }},
        {"add a past delivery", [](World& w) {
             backfill::add_backfill(w.c, {.person_id = w.person, .product_id = w.product, .delivered_date = "2025-11-01",
                                          .vials = 4});
         }},
    };
    each_goes_with_the_callers_unit(cases);

    // Clearing and deleting need a committed row to take away.
    World w;
    // No unit is open at this point, so this call and the next commit their own rows. The two
    // cases below take those rows away inside a caller's unit, and both rows must be back
    // afterwards.
    ledger::set_opening_balance(w.c, w.product, 5.0, "2026-01-01");
    const Id past = backfill::add_backfill(w.c, {.person_id = w.person, .delivered_date = "2025-11-01", .vials = 2});
    // The delete captures past by value, as the id is known only once the row exists. The
    // temporary list lives as long as the loop, because a range-for keeps the object it iterates
    // over alive. A balance of 0.0 is how an opening balance is cleared.
    for (const Case& k : std::vector<Case>{
             {"clear an opening balance", [](World& w) { ledger::set_opening_balance(w.c, w.product, 0.0, "2026-01-02"); }},
             {"delete a past delivery", [past](World& w) { EXPECT_EQ(backfill::delete_backfill(w.c, past), 1); }}}) {
        SCOPED_TRACE(k.engine);
        test::expect_throws_unchanged<test::InjectedFailure>(w.t, [&] {
            db::UnitOfWork caller(w.c);
            // The caller adds no row of its own here, so this dump, although taken inside the
            // unit, shows the same data as the committed state.
            const QString before = test::dump(w.c);
            k.write(w);
            EXPECT_NE(test::dump(w.c), before) << "the engine wrote nothing";
            throw test::InjectedFailure();
        });
    }
}

// The label dialog's save of a print: the product's label texts, the remembered choices and the
// print's log row, and the remembered printer.
TEST(UnitsOfWork, TheLabelPrintSaveJoinsTheCallersUnitAndGoesWithIt) {
    each_goes_with_the_callers_unit({
        {"save a label print", [](World& w) {
             // The choices are read back from the form and only disc1 is changed, so the others
             // are saved as they were read and not reset to defaults. Passing a PrintRun is what
             // makes this a print with its batch and 2 copies, besides the saved texts.
             label_jobs::LabelSave save{.product_id = w.product, .descriptor = "Vial", .qr = "https://lab.example/p"};
             save.choices = label_jobs::read_label_form(w.c, w.product).choices;
             save.choices.disc1 = "Lab use";
             label_jobs::save_label_job(w.c, save, label_jobs::PrintRun{.batch = "B-1", .copies = 2});
         }},
        {"remember a printer", [](World& w) { label_jobs::set_printer_address(w.c, "d30", "AA:BB"); }},
    });
}

// The onboarding import: every dataset's writers inside the import's one unit, which joins the
// caller's and goes with it.
TEST(UnitsOfWork, TheOnboardingImportJoinsTheCallersUnitAndGoesWithIt) {
    namespace si = setup_import;
    // Builds a preview of one row already marked ready, with the count of ready rows set to match.
    // This goes straight to the applying step without reading a file, so the data must already
    // have the keys and value types that step expects. The cases copy the lambda by value.
    auto ready = [](const QString& kind, const si::RowData& data) {
        return si::OnboardingPreview{.kind = kind,
                                     .rows = {{.line = 2, .status = imports::STATUS_READY, .data = data}},
                                     .ready = 1};
    };
    const std::vector<Case> cases = {
        {"import clients", [ready](World& w) {
             // Two client rows in one unit: the first brings a new name and an external reference,
             // the second uses the name of the client the World already has and adds a phone
             // number.
             si::apply_preview(w.c, ready("clients", {{"external_ref", "C-1"}, {"name", "Imported"}}));
             si::apply_preview(w.c, ready("clients", {{"name", "Client"}, {"phone", "555-0100"}}));
         }},
        {"import opening inventory", [ready](World& w) {
             si::apply_preview(w.c, ready("inventory", {{"product_id", w.product}, {"on_hand_vials", 24.0},
                                                        {"as_of_date", "2026-01-31"}, {"notes", ""}}));
         }},
        {"import planning rates", [ready](World& w) {
             si::apply_preview(w.c, ready("planning", {{"product_id", w.product}, {"planning_vials_30_days", 4.0}}));
         }},
        {"import a demand model", [ready](World& w) {
             // One row describes both the model and one of its phases, so the model's name,
             // default flag and group key sit beside the phase's order, type, length and rate.
             si::apply_preview(w.c, ready("planning_phases",
                                          {{"model_name", "Imported"}, {"product_id", w.product}, {"phase_order", 1},
                                           {"phase_type", "run"}, {"duration_days", 30},
                                           {"planned_vials_per_30_days", 2.0}, {"repeat_model", 0},
                                           {"is_default", 1}, {"group_key", "imported"}}));
         }},
        {"import past deliveries", [ready](World& w) {
             si::apply_preview(w.c, ready("deliveries", {{"person_id", w.person}, {"product_id", w.product},
                                                         {"delivery_date", "2025-12-01"}, {"vials", 3.0}}));
         }},
        {"import a price list", [ready](World& w) {
             // Addresses the World's offering by id but gives a cost per vial, where the World set
             // a cost for the full kit.
             si::apply_preview(w.c, ready("supplier_offerings", {{"offering_id", w.offering}, {"supplier_id", w.supplier},
                                                                 {"product_id", w.product}, {"cost_per_vial", 90.0}}));
         }},
        {"import lab results", [ready](World& w) {
             si::apply_preview(w.c, ready("coa", {{"product_id", w.product}, {"batch_lot", "LOT-7"}}));
         }},
    };
    each_goes_with_the_callers_unit(cases);
}

// A write by id to a row deleted meanwhile changes nothing it was asked to change: it is
// refused with a sentence, never reported as a save.
TEST(UnitsOfWork, AWriteToARowThatIsGoneIsRefusedWithASentence) {
    World w;
    // Far above the ids the World hands out, so it matches no row in the tables these cases write
    // to.
    constexpr Id GONE = 999999;
    // The sentence is compared word for word with what(), so rewording a message in an engine
    // means changing it here as well.
    struct Refusal {
        const char* engine;
        std::function<void(World&)> write;
        const char* sentence;
    };
    // One World is enough for all of them, since a refusal must leave the database unchanged.
    const std::vector<Refusal> cases = {
        {"a lot's source", [](World& w) { ledger::set_lot_source(w.c, GONE, w.supplier, QString("B-7")); },
         "This lot no longer exists; nothing was saved."},
        {"a recipe line's rates", [](World& w) { fulfillment::set_rates(w.c, GONE, 1, 2, 3); },
         "This recipe line no longer exists; nothing was saved."},
        {"a document's status", [](World& w) { documents::set_status(w.c, GONE, "sent"); },
         "That document no longer exists; nothing was saved."},
        {"a supply's fields", [](World& w) { supplies::update_supply(w.c, GONE, {{"notes", "x"}}); },
         "This supply no longer exists; nothing was saved."},
        {"retire a supply", [](World& w) { supplies::set_active(w.c, GONE, false); },
         "This supply no longer exists; nothing was saved."},
        {"rename a ladder", [](World& w) { titration::rename_template(w.c, GONE, "Fast"); },
         "That ladder no longer exists."},
    };
    for (const Refusal& k : cases) {
        SCOPED_TRACE(k.engine);
        // Accepts a std::logic_error, checks that the database did not change and returns the
        // caught exception. The ASSERT below stops the test if nothing was caught, because the
        // sentence is then read through that result.
        const auto refused = test::expect_throws_unchanged<std::logic_error>(w.t, [&] { k.write(w); });
        ASSERT_TRUE(refused);
        EXPECT_STREQ(refused->what(), k.sentence);
        // The refusal must also close the unit it was raised in. A transaction left open would
        // turn the next case's unit into an inner one.
        EXPECT_FALSE(w.c.in_transaction());
    }
}

}  // namespace units_of_work_tests
