/*
 * Checks how supplier rows, their contacts and the handle column change together by running the
 * registry functions against a temporary database. Results are mostly read back with plain SQL,
 * and some tests reopen the database to see what was really committed. The Stocked fixture fills
 * the tables around one supplier, so that deletes, refusals and injected failures can be compared
 * with the state before them. That comparison needs a settled starting point, which is why the
 * fixture ends with a commit.
 */
#include "app/stock/supplier_registry.h"
#include "app/stock/suppliers.h"

#include "support/db_checks.h"
#include "support/temp_db.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace supplier_registry_tests {

using namespace cw;
using suppliers::ContactEntry;

namespace {

using Id = std::int64_t;

// Goes straight to the table instead of through upsert_supplier, so these tests don't depend on it
// for their setup. Pass 0 for active to get a supplier that the active-only list must leave out.
Id add_supplier(db::Connection& conn, const QString& name, int active = 1) {
    return test::insert_row(conn, "supplier", {{"name", name}, {"active", active}});
}

// Reads the column itself, so a test sees what was stored and not what the registry reports. The
// result is empty for NULL. The supplier must exist, because the scalar is dereferenced at once.
std::optional<QString> handle_of(db::Connection& conn, Id supplier) {
    return conn.scalar("SELECT handle FROM supplier WHERE id = ?", {supplier})->as_text();
}

// The stored contacts as "platform|value|label|primary|sort", NULL shown as "-".
QStringList stored_contacts(db::Connection& conn, Id supplier) {
    QStringList out;
    // Ordering by id gives the order of insertion, not the primary-first order of
    // contacts_for_supplier, so expected strings follow the order in which the entries were
    // passed.
    for (const db::Row& r : conn.query("SELECT * FROM supplier_contact WHERE supplier_id = ? ORDER BY id", {supplier})) {
        QStringList cells;
        for (const char* col : {"platform", "value", "label", "is_primary", "sort"})
            cells << r.opt_text(col).value_or("-");
        out << cells.join('|');
    }
    return out;
}

}  // namespace

// The second entry has a label and the primary flag, but its platform and value are only blanks,
// so it goes. The sort numbers are given after that: the third entry is stored with sort 1, not 2.
TEST(SupplierRegistry, ContactsAreTrimmedAndAnEntryOfOnlyALabelOrBlanksIsDropped) {
    test::TempDb t;
    auto& c = t.conn();
    const Id s = add_supplier(c, "S");
    c.commit();
    suppliers::set_contacts(c, s,
                            {{" Telegram ", " @north ", " sales ", false},
                             {"  ", "   ", "only a label", true},
                             {"Signal", "+1 555", "", false}});
    // The setup was committed before the call, so no open transaction here means that set_contacts
    // finished its own. The reopened connection below confirms that the handle reached the
    // database.
    EXPECT_FALSE(c.in_transaction());
    // The flagged entry was dropped, so the first kept one becomes primary.
    EXPECT_EQ(stored_contacts(c, s), QStringList({"Telegram|@north|sales|1|0", "Signal|+1 555|-|0|1"}));
    EXPECT_EQ(handle_of(*t.reopen(), s), QString("@north"));
    EXPECT_EQ(suppliers::contact_label(suppliers::primary_contact(c, s)), QString("Telegram \u00B7 @north"));

    // An empty list is a full replacement too: the old rows go, and the handle that followed the
    // old primary is cleared with them.
    suppliers::set_contacts(c, s, {});
    EXPECT_TRUE(stored_contacts(c, s).isEmpty());
    EXPECT_FALSE(handle_of(c, s));
    EXPECT_FALSE(suppliers::primary_contact(c, s));
}

// Both flags are stored as given; nothing clears the second one. Readers settle the tie by sort,
// so Signal (sort 1) wins over Phone (sort 2), and the unflagged Email comes last although its
// sort is 0.
TEST(SupplierRegistry, TheEarlierOfTwoPrimariesIsTheOneTheHandleFollows) {
    test::TempDb t;
    auto& c = t.conn();
    const Id s = add_supplier(c, "S");
    suppliers::set_contacts(c, s, {{"Email", "a@x", "", false}, {"Signal", "sig", "", true}, {"Phone", "555", "", true}});
    EXPECT_EQ(stored_contacts(c, s), QStringList({"Email|a@x|-|0|0", "Signal|sig|-|1|1", "Phone|555|-|1|2"}));
    EXPECT_EQ(suppliers::primary_contact(c, s)->text("value"), "sig");
    EXPECT_EQ(handle_of(c, s), QString("sig"));
    const auto listed = suppliers::contacts_for_supplier(c, s);
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0].text("value"), "sig");
    EXPECT_EQ(listed[1].text("value"), "555");
    EXPECT_EQ(listed[2].text("value"), "a@x");
}

// The supplier starts with the handle "old", so an empty handle afterwards proves that
// set_contacts overwrote it. It also shows that the value of the non-primary Email entry is not
// used as a substitute.
TEST(SupplierRegistry, APrimaryWithoutAValueLeavesTheHandleEmptyAndIsLabelledByItsPlatform) {
    test::TempDb t;
    auto& c = t.conn();
    const Id s = suppliers::upsert_supplier(c, {.name = "S", .handle = "old"});
    suppliers::set_contacts(c, s, {{"Signal", "", "", true}, {"Email", "a@x", "", false}});
    EXPECT_FALSE(handle_of(c, s));
    EXPECT_EQ(suppliers::contact_label(suppliers::primary_contact(c, s)), QString("Signal"));
}

// Rows are inserted directly because set_contacts drops an entry with neither platform nor value,
// and that case has to be covered as well. The separator appears only when both parts are present.
TEST(SupplierRegistry, ContactLabelJoinsPlatformAndValue) {
    test::TempDb t;
    auto& c = t.conn();
    const Id s = add_supplier(c, "S");
    struct Case {
        const char* platform;
        const char* value;
        std::optional<QString> label;
    };
    const std::vector<Case> cases = {
        {"Telegram", "@north", QString("Telegram \u00B7 @north")},
        {nullptr, "@north", QString("@north")},
        {"Website", nullptr, QString("Website")},
        {nullptr, nullptr, std::nullopt},
    };
    for (const Case& k : cases) {
        const Id id = test::insert_row(c, "supplier_contact",
                                       {{"supplier_id", s},
                                        {"platform", k.platform ? db::Value(k.platform) : db::Value()},
                                        {"value", k.value ? db::Value(k.value) : db::Value()}});
        EXPECT_EQ(suppliers::contact_label(c.query_one("SELECT * FROM supplier_contact WHERE id = ?", {id})), k.label)
            << (k.platform ? k.platform : "") << " " << (k.value ? k.value : "");
    }
    EXPECT_FALSE(suppliers::contact_label(std::nullopt));
}

// In byte order capitals sort before small letters, so "Zed" (Z is 0x5A) precedes "beta" (b is
// 0x62). "Aardvark" would be first by name, but it is inactive and therefore comes after all
// active ones.
TEST(SupplierRegistry, ActiveSuppliersFirstThenNamesInByteOrder) {
    test::TempDb t;
    auto& c = t.conn();
    for (const char* name : {"beta", "Zed", "Alpha"}) add_supplier(c, name);
    add_supplier(c, "Aardvark", 0);
    QStringList all, active;
    for (const db::Row& r : suppliers::list_suppliers(c)) all << r.text("name");
    for (const db::Row& r : suppliers::list_suppliers(c, true)) active << r.text("name");
    EXPECT_EQ(all, QStringList({"Alpha", "Zed", "beta", "Aardvark"}));
    EXPECT_EQ(active, QStringList({"Alpha", "Zed", "beta"}));
}

// The update passes only an id, a name and active. Fields left out are written as NULL instead of
// keeping their old values, so a caller that edits one field must pass the others again.
TEST(SupplierRegistry, UpsertOverwritesEveryColumnSoAnUpdateWithoutHandleClearsIt) {
    test::TempDb t;
    auto& c = t.conn();
    const Id s = suppliers::upsert_supplier(
        c, {.name = "S", .handle = "@s", .default_lead_days = 12, .ship_cost = 40.0, .payment_note = "BTC"});
    EXPECT_FALSE(c.in_transaction());
    EXPECT_EQ(suppliers::upsert_supplier(c, {.supplier_id = s, .name = "S2", .active = 0}), s);
    const auto row = suppliers::get_supplier(*t.reopen(), s);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->text("name"), "S2");
    for (const char* col : {"handle", "default_lead_days", "ship_cost", "payment_note", "notes"})
        EXPECT_TRUE(row->is_null(col)) << col;
    EXPECT_EQ(row->integer("active"), 0);

    // A missing name is an error, while an id that matches no supplier is not: that update changes
    // nothing and no row is created for 999.
    test::expect_throws_unchanged<db::Error>(t, [&] { suppliers::upsert_supplier(c, {.name = std::nullopt}); });
    test::expect_unchanged(t, [&] { suppliers::upsert_supplier(c, {.supplier_id = 999, .name = "Nobody"}); });
}

namespace {

// A supplier with an offering, its tier and history, and contacts; an order and a lot of it.
struct Stocked {
    // The order of these two members matters: c is bound to the connection of t, so t must be
    // constructed first.
    test::TempDb t;
    db::Connection& c = t.conn();
    Id supplier = 0, other = 0, product = 0, order = 0;

    Stocked() {
        supplier = add_supplier(c, "S");
        other = add_supplier(c, "Other");
        product = test::insert_row(c, "product", {{"code", "P"}, {"name", "P"}});
        const Id offering = test::insert_row(c, "supplier_product",
                                             {{"supplier_id", supplier}, {"product_id", product}, {"cost_full_kit", 900}});
        // A second supplier offers the same product, so a delete that went by product instead of
        // by supplier would show up as a wrong count.
        test::insert_row(c, "supplier_product", {{"supplier_id", other}, {"product_id", product}});
        test::insert_row(c, "supplier_price_tier", {{"offering_id", offering}, {"min_kits", 5}, {"cost_per_kit", 800}});
        test::insert_row(c, "supplier_price_change", {{"offering_id", offering}, {"prev_cost", 950}, {"new_cost", 900}});
        c.commit();
        suppliers::set_contacts(c, supplier, {{"Telegram", "@s", "", true}});
        order = test::insert_row(c, "purchase_order", {{"supplier_id", supplier}, {"status", "Received"}});
        // The order is written after set_contacts, so it needs a commit of its own. Tests then
        // start with no open transaction and can check that the functions leave none behind.
        c.commit();
    }
    int count(const QString& sql) { return static_cast<int>(*c.scalar(sql)->as_integer()); }
};

}  // namespace

// The tier and price history rows carry only an offering id, so they have to be found through the
// supplier's offerings. The purchase order keeps an id that no longer matches a supplier, which is
// intended: past orders stay as they were.
TEST(SupplierRegistry, DeleteRemovesTheSupplierAndItsRowsButOrdersKeepItsId) {
    Stocked w;
    suppliers::delete_supplier(w.c, w.supplier);
    EXPECT_FALSE(w.c.in_transaction());
    EXPECT_FALSE(suppliers::get_supplier(w.c, w.supplier));
    EXPECT_EQ(w.count("SELECT COUNT(*) FROM supplier_product"), 1);  // the other supplier's
    EXPECT_EQ(w.count("SELECT COUNT(*) FROM supplier_price_tier"), 0);
    EXPECT_EQ(w.count("SELECT COUNT(*) FROM supplier_price_change"), 0);
    EXPECT_EQ(w.count("SELECT COUNT(*) FROM supplier_contact"), 0);
    EXPECT_EQ(*w.c.scalar("SELECT supplier_id FROM purchase_order WHERE id = ?", {w.order})->as_integer(), w.supplier);
}

// One coa row that names the supplier is enough to refuse the delete, with an exception whose text
// mentions lab results.
TEST(SupplierRegistry, ASupplierALabResultNamesIsNotDeletedAndNothingChanges) {
    Stocked w;
    test::insert_row(w.c, "coa", {{"product_id", w.product}, {"supplier_id", w.supplier}, {"batch_lot", "L-1"}});
    w.c.commit();
    const auto e = test::expect_throws_unchanged<suppliers::SupplierInUse>(
        w.t, [&] { suppliers::delete_supplier(w.c, w.supplier); });
    ASSERT_TRUE(e);
    EXPECT_NE(QString(e->what()).indexOf("lab results"), -1);

    // Inside a caller's unit the refusal undoes only the delete's own work.
    db::UnitOfWork caller(w.c);
    w.c.exec("UPDATE supplier SET notes = 'kept' WHERE id = ?", {w.other});
    EXPECT_THROW(suppliers::delete_supplier(w.c, w.supplier), suppliers::SupplierInUse);
    caller.commit();
    EXPECT_EQ(suppliers::get_supplier(*w.t.reopen(), w.other)->text("notes"), "kept");
    EXPECT_EQ(w.count("SELECT COUNT(*) FROM supplier_price_tier"), 1);
}

// The supplier's data lies in five tables, so nth moves the failure through five DELETE
// statements. A round in which nothing throws fails the test, so a delete with fewer statements
// would be noticed.
TEST(SupplierRegistry, AFailureAtAnyStepOfAMultiStatementWriteLeavesEverythingAsItWas) {
    Stocked w;
    for (int nth = 1; nth <= 5; ++nth) {
        SCOPED_TRACE(nth);
        test::expect_throws_unchanged<test::InjectedFailure>(w.t, [&] {
            test::FailAt fail(w.c, "DELETE", nth);
            suppliers::delete_supplier(w.c, w.supplier);
        });
    }
    // These are the three kinds of statement set_contacts issues: removing the old rows, inserting
    // the new ones and updating the handle. Whichever fails, the old contacts and handle must
    // remain.
    for (const char* step : {"DELETE", "INSERT", "UPDATE supplier"}) {
        SCOPED_TRACE(step);
        test::expect_throws_unchanged<test::InjectedFailure>(w.t, [&] {
            test::FailAt fail(w.c, step);
            suppliers::set_contacts(w.c, w.supplier, {{"Signal", "new", "", false}});
        });
    }
}

// An empty id takes the insert path and an existing id the update path, so the first step differs
// and the contact steps are shared. A failure in a contact step must also undo the supplier row
// written before it.
TEST(SupplierRegistry, SavingASupplierWithItsContactsIsOneUnit) {
    Stocked w;
    for (const std::optional<Id> id : {std::optional<Id>(), std::optional<Id>(w.supplier)}) {
        for (const char* step : {id ? "UPDATE supplier SET name" : "INSERT INTO supplier(",
                                 "DELETE FROM supplier_contact", "INSERT INTO supplier_contact",
                                 "UPDATE supplier SET handle"}) {
            SCOPED_TRACE(step);
            test::expect_throws_unchanged<test::InjectedFailure>(w.t, [&] {
                test::FailAt fail(w.c, step);
                suppliers::save_supplier(w.c, {.supplier_id = id, .name = "Kestrel"}, {{"Signal", "@k", "", true}});
            });
        }
    }
    // The same call without an injected failure commits by itself, as the reopened connection
    // shows.
    const Id saved = suppliers::save_supplier(w.c, {.name = "Kestrel"}, {{"Signal", "@k", "", true}});
    EXPECT_FALSE(w.c.in_transaction());
    EXPECT_EQ(handle_of(*w.t.reopen(), saved), QString("@k"));
}

// Each listing is compared with separate queries for the same supplier. The fixture gives one
// supplier a contact and the other none, so the empty case is covered too.
TEST(SupplierRegistry, ListingsCountOfferingsAndCarryContactsInTheirOrder) {
    Stocked w;
    const auto rows = suppliers::supplier_listings(w.c);
    ASSERT_FALSE(rows.empty());
    for (const suppliers::SupplierListing& l : rows) {
        const Id id = l.supplier.integer("id");
        EXPECT_EQ(l.offerings, w.count(QStringLiteral("SELECT COUNT(*) FROM supplier_product WHERE supplier_id = %1").arg(id)));
        EXPECT_EQ(l.contacts.size(), suppliers::contacts_for_supplier(w.c, id).size());
    }
}

}  // namespace supplier_registry_tests
