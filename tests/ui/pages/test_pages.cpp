// The real pages in the real window: every key holds its page from the registry, the
// placeholders say what they will be, the Configure host and its tools, and the Settings
// page's plan hook rebuilding the sidebar.
#include "app/core/settings.h"
#include "app/ui/kit/page_registry.h"
#include "app/ui/kit/sub_tab_view.h"
#include "app/ui/pages/configure/configure_view.h"
#include "app/ui/pages/configure/settings_view.h"
#include "app/ui/pages/placeholder_page.h"
#include "app/ui/pages/register_pages.h"
#include "app/ui/shell/main_window.h"
#include "app/ui/shell/sidebar.h"
#include "support/page_loads.h"
#include "support/temp_db.h"

#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

namespace pages_tests {

using namespace cw;
using ui::MainWindow;
using ui::SubTabView;

namespace {

// Fills the registry through register_pages() itself, so the tests see the real page list and not
// a copy that could drift from it.
ui::PageRegistry real_registry() {
    ui::PageRegistry registry;
    ui::pages::register_pages(registry);
    return registry;
}

// A missing label gives an empty string, so a comparison fails with a readable message instead of
// crashing on a null pointer.
QString label_text(QWidget* page, const char* name) {
    auto* label = page->findChild<QLabel*>(name);
    return label ? label->text() : QString();
}

// A tool that counts its refreshes.
class CountingTool : public ui::Page {
    Q_OBJECT
public:
    // The count lets a test tell one refresh from two. As the class carries Q_OBJECT inside a .cpp
    // file, the moc output has to be included at the end.
    void refresh() override { ++refreshes; }
    int refreshes = 0;
};

// Builds the whole main window over a temporary database. The window uses both the connection and
// the registry, so it is declared last and destroyed first.
class PagesTest : public ::testing::Test {
protected:
    test::TempDb db;
    ui::PageRegistry registry = real_registry();
    MainWindow w{db.conn(), registry};

    // The pages shown started reads on workers: they report before the window and file go.
    ~PagesTest() override { test::wait_for_workers(); }

    // Gives null until the Configure page has been made, so the tests navigate there before they
    // use it.
    ui::ConfigureView* configure() { return qobject_cast<ui::ConfigureView*>(w.page("Configure")); }
    // The window makes a page when it is first shown: shows every key and every tab once.
    void show_every_page() {
        // This covers the sidebar keys. The tabs inside Stock and Campaigns have keys of their own
        // and are visited in the next loop.
        for (const auto& [group, keys] : registry.nav_groups())
            for (const QString& key : keys) w.navigate_to(key);
        for (const char* slot : {"Stock", "Campaigns"})
            for (const auto* tab : registry.tabs_of(slot)) w.navigate_to(tab->key);
        // Configure is one of the sidebar keys, so the first loop has already made it by the time
        // its tabs are stepped through.
        for (int i = 0; i < configure()->tabs()->tabs()->count(); ++i) configure()->tabs()->tabs()->setCurrentIndex(i);
    }
};

}  // namespace

// Both the groups and the keys are compared in sequence, so moving an entry fails the test as
// surely as losing one.
TEST_F(PagesTest, TheRegistryLaysOutTheSidebarAndTheSlots) {
    const std::vector<std::pair<QString, QStringList>> groups = {
        {"Overview", {"Dashboard", "Guide"}},
        {"Clients", {"Pipeline", "Customers", "Campaigns"}},
        {"Sourcing", {"Products", "Suppliers", "Lab Results"}},
        {"Inventory", {"Stock", "Supplies"}},
        {"Money", {"Financials", "Documents", "BTC Gains", "Forecast", "Reporting"}},
        {"Setup", {"Calculator", "Configure"}},
    };
    EXPECT_EQ(registry.nav_groups(), groups);
    QStringList stock, campaigns;
    for (const auto* e : registry.tabs_of("Stock")) stock << e->key;
    for (const auto* e : registry.tabs_of("Campaigns")) campaigns << e->key;
    EXPECT_EQ(stock, (QStringList{"Inventory", "Orders", "Reorders"}));
    // Campaigns is the name of a slot and also the key of the first tab inside it.
    EXPECT_EQ(campaigns, (QStringList{"Campaigns", "Group Buy", "Promos"}));
}

// Collects the keys whose placeholder was found and compares their number with the table, so a row
// that no page of the window uses is noticed. Pages already built are skipped.
TEST_F(PagesTest, EveryPlaceholderShowsItsTitleAndWhatItWillBe) {
    show_every_page();
    std::set<QString> seen;
    // A built page has left the table; every key still in it must show its placeholder.
    auto check = [&](ui::Page* page, const QString& key) {
        if (!ui::pages::has_placeholder(key)) return;
        auto* placeholder = qobject_cast<ui::pages::PlaceholderPage*>(page);
        // A failed ASSERT inside the lambda returns from the lambda alone, so the remaining pages
        // are still checked.
        ASSERT_NE(placeholder, nullptr) << key.toStdString();
        const auto& row = ui::pages::placeholder_row(key);
        EXPECT_EQ(label_text(page, "page_title"), QString::fromUtf8(row.title)) << key.toStdString();
        EXPECT_EQ(page->accessibleName(), QString::fromUtf8(row.title)) << key.toStdString();
        EXPECT_EQ(label_text(page, "page_note"), QString("Not available yet"));
        const QString sentence = label_text(page, "page_sentence");
        EXPECT_TRUE(sentence.endsWith('.') && sentence.size() > 30) << key.toStdString();
        // A set, so a key reached twice still counts once against the table.
        seen.insert(key);
    };
    // These three keys hold tabs instead of content of their own; their tabs are checked in the
    // loops that follow.
    for (const auto& [group, keys] : registry.nav_groups())
        for (const QString& key : keys)
            if (key != "Stock" && key != "Campaigns" && key != "Configure") check(w.page(key), key);
    for (const char* slot : {"Stock", "Campaigns"})
        for (const auto& [label, page] : w.slot(slot)->pages())
            check(page, label);
    for (const auto& [label, page] : configure()->tabs()->pages()) check(page, label);
    EXPECT_EQ(seen.size(), ui::pages::placeholder_count());  // every row of the table is a page of the window
    // The title differs from the key here. The page may be held by the window or by the Stock
    // slot, so both places are tried.
    EXPECT_EQ(label_text(w.page("Reorders") ? w.page("Reorders") : w.slot("Stock")->page("Reorders"), "page_title"),
              QString("Reorder Alerts"));
    // An unknown key throws and does not fall back to some default row.
    EXPECT_THROW(ui::pages::placeholder_row("Nothing"), std::out_of_range);
}

TEST_F(PagesTest, TheConfigurePageHoldsTheToolsWithTheSettingsPageFirst) {
    w.navigate_to("Configure");
    ASSERT_NE(configure(), nullptr);
    bool banner = false;
    // The banner is recognised by its text among all labels under the page, as the search goes
    // through every level of children.
    for (auto* label : configure()->findChildren<QLabel*>()) banner |= label->text() == QString("\u2699  Configure");
    EXPECT_TRUE(banner);
    SubTabView* tools = configure()->tabs();
    ASSERT_EQ(tools->tabs()->count(), 4);
    QStringList labels;
    for (int i = 0; i < 4; ++i) labels << tools->tab_label(i);
    // tab_label() gives the plain name, with a single ampersand. Qt reads one ampersand in a tab's
    // text as a shortcut mark, so the bar itself has to hold two.
    EXPECT_EQ(labels, (QStringList{"Settings", "CSV Import", "Backfill & Balances", "Demand Planning"}));
    // What the tab shows is the label itself, not a shortcut letter.
    EXPECT_EQ(tools->tabs()->tabText(2), QString("Backfill && Balances"));
    EXPECT_NE(qobject_cast<ui::SettingsView*>(tools->page("Settings")), nullptr);
    // The tab holds a scroll area, and the settings page sits inside it; page() returns the inner
    // page, so the two lookups give different widgets.
    EXPECT_NE(qobject_cast<QScrollArea*>(tools->tabs()->widget(0)), nullptr);
}

// Switches a setting on and off and calls the hook after each change. The window must have filled
// in the hook, or there would be nothing to call.
TEST_F(PagesTest, TheSettingsPlanHookRebuildsTheSidebar) {
    w.navigate_to("Configure");
    auto* settings = qobject_cast<ui::SettingsView*>(configure()->tabs()->page("Settings"));
    ASSERT_NE(settings, nullptr);
    ASSERT_TRUE(settings->on_plan_change);
    w.navigate_to("Configure");
    // The setting is written first because the hook rebuilds the sidebar from the stored value.
    settings::set_setting(db.conn(), "dosing_safe", 1);
    settings->on_plan_change();
    // Calculator sits below the Setup group, so the search has to go into child items as well.
    EXPECT_TRUE(w.sidebar()->findItems("Calculator", Qt::MatchExactly | Qt::MatchRecursive).isEmpty());
    // The rebuild must not move the user off the page on which the setting was changed.
    EXPECT_EQ(w.current_key(), QString("Configure"));
    settings::set_setting(db.conn(), "dosing_safe", 0);
    settings->on_plan_change();
    // Exactly one match shows that the entry came back and that rebuilding did not leave a
    // duplicate.
    EXPECT_EQ(w.sidebar()->findItems("Calculator", Qt::MatchExactly | Qt::MatchRecursive).size(), 1);
}

// Uses two counting tools to pin down when a tool is made and refreshed: not in the constructor,
// once when its tab becomes current, and again on each host refresh while it stays current.
TEST_F(PagesTest, ConfigureHostMakesAndRefreshesTheToolThatBecomesCurrentAndNothingWhenBuilt) {
    CountingTool* a = nullptr;
    CountingTool* b = nullptr;
    QWidget* a_parent = nullptr;
    ui::ConfigureView host(db.conn(), {{"A", [&](QWidget* parent) -> ui::Page* {
                                            a_parent = parent;
                                            a = new CountingTool;
                                            a->setParent(parent);
                                            return a;
                                        }},
                                       {"B", [&](QWidget*) -> ui::Page* { return b = new CountingTool; }}});
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(b, nullptr);
    host.refresh();
    ASSERT_NE(a, nullptr);
    // The first refresh both makes the tool and loads it, and must not load it twice.
    EXPECT_EQ(a->refreshes, 1);
    // A tool is made under the inside of its tab's wrapper, where it stays.
    ASSERT_NE(a_parent, nullptr);
    EXPECT_EQ(a->parentWidget(), a_parent);
    EXPECT_TRUE(host.tabs()->tabs()->widget(0)->isAncestorOf(a));
    EXPECT_EQ(b, nullptr);  // made only once its tab is shown
    host.tabs()->tabs()->setCurrentIndex(1);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->refreshes, 1);
    host.refresh();
    EXPECT_EQ(b->refreshes, 2);
    // Only the current tool follows a host refresh: B goes from 1 to 2 while A, now hidden, stays
    // at 1.
    EXPECT_EQ(a->refreshes, 1);
}

TEST_F(PagesTest, TabBarsLineUpWithThePagesTheyHold) {
    w.resize(1100, 700);
    w.show();
    // Positions are meaningful only after the window has been laid out on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // The list of cases below calls configure() before the loop starts, so the page has to exist
    // by then.
    w.navigate_to("Configure");
    struct Case { const char* navigate; SubTabView* slot; };
    for (const Case& c : {Case{"Orders", w.slot("Stock")}, Case{"Promos", w.slot("Campaigns")},
                          Case{"Configure", configure()->tabs()}}) {
        w.navigate_to(c.navigate);
        // Lets pending layout work finish, as the positions could otherwise be those from before
        // the switch.
        QApplication::processEvents();
        QTabBar* bar = c.slot->tabs()->tabBar();
        QWidget* page = c.slot->page(c.slot->current_label());
        auto* title = page->findChild<QLabel*>("page_title");
        ASSERT_NE(title, nullptr);
        // Measured from the first tab and not from the bar, since the tab may be inset within it.
        // Both positions are mapped to the window so they can be compared.
        const int bar_left = bar->mapTo(&w, bar->tabRect(0).topLeft()).x();
        const int title_left = title->mapTo(&w, QPoint(0, 0)).x();
        EXPECT_EQ(bar_left, title_left) << c.navigate;
        // The bar does not sit against the window's top edge or the banner above it.
        EXPECT_GE(bar->mapTo(c.slot, QPoint(0, bar->tabRect(0).top())).y(), 8) << c.navigate;
    }
}

}  // namespace pages_tests

#include "test_pages.moc"
