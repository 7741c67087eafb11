/*
 * Runs the peptide stock panel on temporary databases and reads back what it drew from its picker
 * and labels. Book writes the products, clients and stock, and cards() turns the drawn cards into
 * values that can be compared. The panel draws on refresh(), and choosing another picker row draws
 * again and reports the product through on_product_change. The tests commit their changes to the
 * database before they refresh, then check both the screen and the reports.
 */
#include "app/core/settings.h"
#include "app/ui/kit/stock_panel.h"
#include "support/db_checks.h"
#include "support/temp_db.h"

#include <QComboBox>
#include <QLabel>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace stock_panel_tests {

using namespace cw;
using test::insert_row;
using Id = std::int64_t;

namespace {

struct Card {
    QString title, value, style;
};

// The cards in reading order (they wrap into rows when narrow), or the panel's one line of text as a card without title.
std::vector<Card> cards(const ui::PeptideStockPanel& panel) {
    std::vector<Card> out;
    // Cards are found by object name, and findChildren knows nothing of their place on screen,
    // hence the sort below.
    const auto frames = panel.findChildren<QFrame*>(QStringLiteral("StatCard"));
    std::vector<QFrame*> ordered(frames.begin(), frames.end());
    std::sort(ordered.begin(), ordered.end(), [](QFrame* a, QFrame* b) {
        // Row first, then column: a card at x 200, y 0 comes before one at x 0, y 40.
        return std::pair(a->y(), a->x()) < std::pair(b->y(), b->x());
    });
    for (QFrame* f : ordered) {
        const auto* value = f->findChild<QLabel*>(QStringLiteral("StatCardValue"));
        // The style sheet is kept with the text because the colour of a value is part of what the
        // tests check.
        out.push_back({f->findChild<QLabel*>(QStringLiteral("StatCardTitle"))->text(), value->text(), value->styleSheet()});
    }
    return out;
}

std::vector<QString> titles(const ui::PeptideStockPanel& panel) {
    std::vector<QString> out;
    for (const auto& c : cards(panel)) out.push_back(c.title);
    return out;
}

// Flat dose-free demand: each product's monthly demand is its planning rate while an active
// client uses it.
struct Book {
    test::TempDb db;
    Book() { settings::set_setting(db.conn(), "dosing_safe", "1"); }
    // Adds an active product and, on request, one active client who uses it. The tier helps to
    // decide the product's place in the picker. With client false the monthly rate creates no
    // demand.
    Id product(const char* code, int tier, double monthly, bool client) {
        auto& conn = db.conn();
        const Id p = insert_row(conn, "product", {{"code", code}, {"name", QString(code) + " name"}, {"tier", tier},
                                                  {"typical_vials_per_month", monthly}, {"active", 1}});
        if (client) insert_row(conn, "person", {{"name", "C"}, {"stage", "active"}, {"product_id", p}});
        conn.commit();
        return p;
    }
    // Books the vials as a closed starting balance. The movement itself makes a product tracked,
    // so even a quantity of 0 brings it into the picker.
    void stock(Id product, double vials) {
        insert_row(db.conn(), "inventory_event", {{"event_date", "2026-01-01"}, {"product_id", product},
                                                  {"movement_type", "starting_balance"}, {"qty_in", vials},
                                                  {"status", "Closed"}});
        db.conn().commit();
    }
};

}  // namespace

TEST(StockPanel, EmptyBookSaysSoAndReportsNoProduct) {
    Book b;
    b.product("UNUSED", 1, 0, false);  // active but nothing touched it
    ui::PeptideStockPanel panel(b.db.conn());
    // A list of optionals keeps "reported that there is no product" apart from "reported nothing",
    // which a single optional could not.
    std::vector<std::optional<Id>> seen;
    panel.on_product_change = [&](std::optional<Id> id) { seen.push_back(id); };
    panel.refresh();
    EXPECT_EQ(panel.current_pid(), std::nullopt);
    EXPECT_EQ(panel.findChild<QComboBox*>()->count(), 0);
    EXPECT_TRUE(cards(panel).empty());
    bool shown = false;
    for (const QLabel* l : panel.findChildren<QLabel*>())
        shown |= l->text() == QStringLiteral("No stocked peptides yet \u2014 add stock, an order, or a client and "
                                             "they'll appear here.");
    EXPECT_TRUE(shown);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], std::nullopt);
}

TEST(StockPanel, CardsForStockedIdleAndUnpostedProducts) {
    Book b;
    auto& conn = b.db.conn();
    // 13 a month is 13 × 12 / 52 = 3 a week, so par 12 covers four weeks and the reorder point of
    // 6 covers two.
    const Id stocked = b.product("BB", 2, 13.0, true);  // 3 a week: par 12, reorder at 6
    b.stock(stocked, 5);
    const Id idle = b.product("AA", 1, 0.0, false);     // listed first: lowest tier
    b.stock(idle, 3);
    const Id empty = b.product("CC", 2, 0.0, false);    // stock movement of 0: tracked, no posture
    b.stock(empty, 0);
    const Id off = b.product("DD", 2, 13.0, true);
    // product() can only insert active rows, so this one is switched off afterwards. It has a
    // client and a rate, which leaves the inactive flag as the reason it is missing from the
    // picker.
    conn.exec("UPDATE product SET active = 0 WHERE id = ?", {off});
    conn.commit();

    ui::PeptideStockPanel panel(conn);
    panel.refresh();  // the panel reads nothing when made
    auto* picker = panel.findChild<QComboBox*>();
    ASSERT_EQ(picker->count(), 3);
    EXPECT_EQ(picker->itemText(0), QStringLiteral("AA \u2014 AA name"));
    // With nothing chosen yet, the first row is shown. AA leads although it was created after BB.
    EXPECT_EQ(panel.current_pid(), idle);
    const std::vector<QString> all = {"Available now", "If borrowed", "Incoming", "Weeks of cover", "Par target",
                                      "Reorder"};
    EXPECT_EQ(titles(panel), all);
    auto c = cards(panel);
    EXPECT_EQ(c[0].value, "3");
    EXPECT_EQ(c[3].value, "\u2014");  // idle: no cover
    EXPECT_EQ(c[4].value, "\u2014");  // par 0
    EXPECT_EQ(c[5].value, "idle");
    EXPECT_TRUE(c[5].style.contains("#64748b"));

    std::optional<Id> reported;
    // Hooked up after the first refresh, so what it records comes from the picker changes below.
    panel.on_product_change = [&](std::optional<Id> id) { reported = id; };
    picker->setCurrentIndex(1);
    EXPECT_EQ(reported, stocked);
    // The earlier cards are copies of text from the previous draw and have to be read again.
    c = cards(panel);
    ASSERT_EQ(c.size(), 6u);
    EXPECT_EQ(c[0].value, "5");
    EXPECT_EQ(c[2].value, "0");
    // 5 vials at 3 a week last 1.67 weeks, shown to one decimal.
    EXPECT_EQ(c[3].value, "1.7w");
    EXPECT_EQ(c[4].value, "12");
    // 5 in stock is under the reorder point of 6, so the card asks for an order now.
    EXPECT_EQ(c[5].value, "reorder now \u00b7 1 kit(s)");
    EXPECT_TRUE(c[5].style.contains("#b91c1c"));

    picker->setCurrentIndex(2);
    EXPECT_EQ(reported, empty);
    // Without demand or stock there is nothing to judge, so the cover, par and reorder cards are
    // left out altogether.
    EXPECT_EQ(titles(panel), (std::vector<QString>{"Available now", "If borrowed", "Incoming"}));
}

TEST(StockPanel, RefreshKeepsTheProductShownOrFallsBackToTheFirst) {
    Book b;
    auto& conn = b.db.conn();
    const Id first = b.product("AA", 1, 13.0, true);
    const Id second = b.product("BB", 2, 13.0, true);
    ui::PeptideStockPanel panel(conn);
    panel.refresh();
    std::vector<std::optional<Id>> seen;
    panel.on_product_change = [&](std::optional<Id> id) { seen.push_back(id); };
    panel.findChild<QComboBox*>()->setCurrentIndex(1);
    EXPECT_EQ(panel.current_pid(), second);

    b.product("AB", 1, 13.0, true);  // a new product listed before the one shown
    // The new row moves BB from index 1 to index 2. The panel has to find it again by product id;
    // keeping the row number would show another product.
    panel.refresh();
    EXPECT_EQ(panel.current_pid(), second);

    conn.exec("UPDATE product SET active = 0 WHERE id = ?", {second});
    conn.commit();
    // Drops the reports of the pick and of the previous refresh, so the last check counts those of
    // a single refresh.
    seen.clear();
    panel.refresh();
    EXPECT_EQ(panel.current_pid(), first);
    EXPECT_EQ(seen, (std::vector<std::optional<Id>>{first}));  // one draw, no echo from refilling the picker
}

TEST(StockPanel, AnUnreadableLedgerDayShowsItsSentenceInsteadOfCards) {
    Book b;
    auto& conn = b.db.conn();
    const Id p = b.product("AA", 1, 13.0, true);
    // The order counts for the product through its line below, and its sent date cannot be read as
    // a day.
    const Id o = insert_row(conn, "purchase_order", {{"status", "Sent"}, {"sent_date", "not a day"}});
    insert_row(conn, "order_line", {{"order_id", o}, {"product_id", p}, {"qty_kits", 1.0}});
    conn.commit();
    ui::PeptideStockPanel panel(conn);
    panel.refresh();
    // The product stays selected although its figures cannot be worked out, so the sentence
    // appears under the right name.
    EXPECT_EQ(panel.current_pid(), p);
    EXPECT_TRUE(cards(panel).empty());
    bool sentence = false;
    // The sentence quotes the stored text, which lets a reader find the bad entry.
    for (const QLabel* l : panel.findChildren<QLabel*>()) sentence |= l->text().contains("not a day");
    EXPECT_TRUE(sentence);
}

}  // namespace stock_panel_tests
