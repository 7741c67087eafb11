// The main window on a real database, built from the real page registry with every page
// swapped for one that counts its refreshes: the sidebar, navigation, the slots, dose-free
// rebuilds, errors in handlers, the keyboard, the look in a short window, and the timers.
#include "app/core/edition.h"
#include "app/core/settings.h"
#include "app/ops/backup.h"
#include "app/ui/kit/guard.h"
#include "app/ui/kit/page.h"
#include "app/ui/kit/sub_tab_view.h"
#include "app/ui/pages/register_pages.h"
#include "app/ui/shell/main_window.h"
#include "app/ui/shell/sidebar.h"
#include "support/temp_db.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QScrollArea>
#include <QScreen>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <stdexcept>

namespace main_window_tests {

using namespace cw;
using ui::MainWindow;
using ui::SubTabView;

namespace {

// Stands in for a page: counts its refreshes, keeps what the window handed it, and can be
// told to fail the way a page's query might.
class CountingPage : public ui::Page {
    Q_OBJECT
public:
    explicit CountingPage(const ui::PageContext& context)
        : navigate(context.navigate), rebuild_navigation(context.rebuild_navigation) {
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(new QLabel(QStringLiteral("page"), this));
    }
    void refresh() override {
        ++refreshes;
        if (!failure.isEmpty()) throw std::runtime_error(failure.toStdString());
    }
    int refreshes = 0;
    QString failure;
    std::function<void(const QString&)> navigate;
    std::function<void()> rebuild_navigation;
};

// The real registry, every page a CountingPage; `made` counts the pages made per key.
ui::PageRegistry counting_registry(std::map<QString, int>& made) {
    ui::PageRegistry real;
    ui::pages::register_pages(real);
    ui::PageRegistry counting;
    for (ui::PageEntry entry : real.entries()) {
        if (entry.make)
            entry.make = [&made, key = entry.key](const ui::PageContext& c) -> ui::Page* {
                ++made[key];
                return new CountingPage(c);
            };
        counting.add(std::move(entry));
    }
    return counting;
}

CountingPage* counting(ui::Page* page) { return qobject_cast<CountingPage*>(page); }

// What the sidebar shows, top to bottom: group headings in capitals, then their keys.
QStringList sidebar_texts(const MainWindow& w) {
    QStringList out;
    for (int g = 0; g < w.sidebar()->topLevelItemCount(); ++g) {
        const auto* heading = w.sidebar()->topLevelItem(g);
        out << heading->text(0);
        for (int i = 0; i < heading->childCount(); ++i) out << heading->child(i)->text(0);
    }
    return out;
}

// The page the stack shows, looking through its scroll wrapper.
QWidget* shown_page(const MainWindow& w) {
    QWidget* current = w.stack()->currentWidget();
    if (auto* area = qobject_cast<QScrollArea*>(current)) return area->widget();
    return current;
}

QTreeWidgetItem* entry(const MainWindow& w, const QString& key) {
    const auto items = w.sidebar()->findItems(key, Qt::MatchExactly | Qt::MatchRecursive);
    return items.isEmpty() ? nullptr : items.first();
}

QMessageBox* error_box(QWidget* window) {
    return window->findChild<QMessageBox*>(ui::ERROR_BOX_NAME, Qt::FindDirectChildrenOnly);
}

const QStringList SIDEBAR_KEYS = {"Dashboard", "Guide",      "Pipeline",  "Customers", "Campaigns",
                                  "Products",  "Suppliers",  "Lab Results", "Stock",   "Supplies",
                                  "Financials", "Documents", "BTC Gains", "Forecast",  "Reporting",
                                  "Calculator", "Configure"};

class MainWindowTest : public ::testing::Test {
protected:
    test::TempDb db;
    std::map<QString, int> made;
    ui::PageRegistry registry = counting_registry(made);
    MainWindow w{db.conn(), registry};

    SubTabView* stock() { return w.slot("Stock"); }
    SubTabView* campaigns() { return w.slot("Campaigns"); }
    // A page not made yet has not been refreshed either.
    static int refreshes_of(ui::Page* page) { return page ? counting(page)->refreshes : 0; }
    int refreshes(const QString& key) { return refreshes_of(w.page(key)); }
    int tab_refreshes(SubTabView* slot, const QString& label) { return refreshes_of(slot->page(label)); }

    // Every refresh counted so far, across all pages and tabs.
    int total_refreshes() {
        int total = 0;
        for (const QString& key : SIDEBAR_KEYS)
            if (auto* page = counting(w.page(key))) total += page->refreshes;
        for (auto* slot : {stock(), campaigns()})
            for (const auto& [label, page] : slot->pages()) total += refreshes_of(page);
        return total;
    }

    // What the Settings page does once the operator switched the plan (every page is handed
    // the same callback; the Dashboard is made with the window).
    void set_dose_free(bool on) {
        settings::set_setting(db.conn(), "dosing_safe", on ? 1 : 0);
        counting(w.page("Dashboard"))->rebuild_navigation();
    }

    void show_active() {
        w.show();
        w.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    }
};

}  // namespace

TEST_F(MainWindowTest, SidebarGroupsAndKeysInOrder) {
    EXPECT_EQ(sidebar_texts(w),
              (QStringList{"OVERVIEW",  "Dashboard", "Guide",    "CLIENTS",    "Pipeline",    "Customers",
                           "Campaigns", "SOURCING",  "Products", "Suppliers",  "Lab Results", "INVENTORY",
                           "Stock",     "Supplies",  "MONEY",    "Financials", "Documents",   "BTC Gains",
                           "Forecast",  "Reporting", "SETUP",    "Calculator", "Configure"}));
    for (int g = 0; g < w.sidebar()->topLevelItemCount(); ++g) {
        const auto* heading = w.sidebar()->topLevelItem(g);
        EXPECT_FALSE(heading->flags() & Qt::ItemIsSelectable) << heading->text(0).toStdString();
        EXPECT_TRUE(heading->flags() & Qt::ItemIsEnabled);
        EXPECT_TRUE(heading->isExpanded());
    }
    EXPECT_EQ(w.windowTitle(), QString("Copperwynde %1 \u2014 Operations").arg(edition::APP_VERSION));
    EXPECT_EQ(w.sidebar()->width(), 200);
    EXPECT_LE(w.width(), 1380);
    EXPECT_LE(w.height(), 860);
}

TEST_F(MainWindowTest, EveryKeyAndTabHoldsItsPage) {
    for (const QString& key : SIDEBAR_KEYS) {
        w.navigate_to(key);
        ASSERT_NE(w.page(key), nullptr) << key.toStdString();
    }
    for (const char* tab : {"Inventory", "Orders", "Reorders", "Campaigns", "Group Buy", "Promos"}) w.navigate_to(tab);
    const std::pair<SubTabView*, QStringList> tab_sets[] = {
        {stock(), {"Inventory", "Orders", "Reorders"}},
        {campaigns(), {"Campaigns", "Group Buy", "Promos"}},
    };
    for (const auto& [slot, labels] : tab_sets) {
        ASSERT_NE(slot, nullptr);
        ASSERT_EQ(slot->tabs()->count(), labels.size());
        for (int i = 0; i < slot->tabs()->count(); ++i) {
            EXPECT_EQ(slot->tab_label(i), labels[i]);
            // Each tab's page sits in a scroll wrapper of its own.
            auto* area = qobject_cast<QScrollArea*>(slot->tabs()->widget(i));
            ASSERT_NE(area, nullptr) << labels[i].toStdString();
            EXPECT_EQ(area->widget(), slot->page(labels[i]));
        }
    }
    EXPECT_EQ(w.slot("Configure"), nullptr);
    EXPECT_EQ(w.page("Inventory"), nullptr);  // a tab, not a sidebar key
    // Only the slots, the Configure page, the Guide and the two-table Suppliers page are shown
    // without a scroll wrapper.
    for (const QString& key : SIDEBAR_KEYS) {
        w.navigate_to(key);
        const bool own_scrolling =
            key == "Stock" || key == "Campaigns" || key == "Configure" || key == "Guide" || key == "Suppliers";
        EXPECT_EQ(qobject_cast<QScrollArea*>(w.stack()->currentWidget()) == nullptr, own_scrolling)
            << key.toStdString();
        EXPECT_EQ(shown_page(w), w.page(key)) << key.toStdString();
    }
}

TEST_F(MainWindowTest, StartMakesAndRefreshesOnlyTheDashboard) {
    EXPECT_EQ(w.current_key(), QString("Dashboard"));
    EXPECT_EQ(shown_page(w), w.page("Dashboard"));
    EXPECT_EQ(refreshes("Dashboard"), 1);
    EXPECT_EQ(total_refreshes(), 1);
    EXPECT_EQ(made, (std::map<QString, int>{{"Dashboard", 1}}));
    EXPECT_EQ(w.page("Products"), nullptr);
    EXPECT_EQ(stock()->page("Inventory"), nullptr);
}

TEST_F(MainWindowTest, APageIsMadeWhenFirstShownAndRefreshedOnEveryShow) {
    w.navigate_to("Products");
    ASSERT_NE(w.page("Products"), nullptr);
    EXPECT_EQ(shown_page(w), w.page("Products"));
    EXPECT_EQ(refreshes("Products"), 1);
    w.navigate_to("Dashboard");
    w.navigate_to("Products");
    EXPECT_EQ(made["Products"], 1);
    EXPECT_EQ(refreshes("Products"), 2);

    // A slot makes the tab it shows; the others wait for their own first show.
    w.navigate_to("Stock");
    EXPECT_EQ(stock()->current_label(), QString("Inventory"));
    EXPECT_EQ(made.count("Orders"), 0u);
    EXPECT_EQ(made.count("Reorders"), 0u);
    EXPECT_EQ(tab_refreshes(stock(), "Inventory"), 1);
    w.navigate_to("Reorders");
    EXPECT_EQ(made["Reorders"], 1);
    EXPECT_EQ(tab_refreshes(stock(), "Reorders"), 1);
    EXPECT_EQ(tab_refreshes(stock(), "Inventory"), 1);
    EXPECT_EQ(stock()->page("Orders"), nullptr);
    EXPECT_EQ(made.count("Orders"), 0u);
}

TEST_F(MainWindowTest, NavigateByKeyOrTabLabel) {
    struct Case {
        const char* target;
        const char* key;  // sidebar key selected afterwards
        const char* tab;  // tab in front of that slot, if it is one
    };
    const Case cases[] = {
        {"Group Buy", "Campaigns", "Group Buy"}, {"Inventory", "Stock", "Inventory"},
        {"Orders", "Stock", "Orders"},           {"Campaigns", "Campaigns", "Campaigns"},
        {"Products", "Products", nullptr},       {"Configure", "Configure", nullptr},
    };
    for (const auto& c : cases) {
        w.navigate_to("Dashboard");
        w.navigate_to(c.target);
        EXPECT_EQ(w.current_key(), QString(c.key)) << c.target;
        if (c.tab) {
            EXPECT_EQ(w.slot(c.key)->current_label(), QString(c.tab)) << c.target;
        }
    }
    // The tab brought to the front is refreshed.
    w.navigate_to("Dashboard");
    const int before = tab_refreshes(campaigns(), "Promos");
    w.navigate_to("Promos");
    EXPECT_EQ(tab_refreshes(campaigns(), "Promos"), before + 1);
}

TEST_F(MainWindowTest, KeysThatLeadNowhereDoNothing) {
    w.navigate_to("Suppliers");
    const int before = total_refreshes();
    for (const char* key : {"Settings", "CSV Import", "Demand Planning", "Nothing", "", "OVERVIEW", "Inventory "}) {
        w.navigate_to(key);
        EXPECT_EQ(w.current_key(), QString("Suppliers")) << key;
        EXPECT_EQ(shown_page(w), w.page("Suppliers")) << key;
    }
    EXPECT_EQ(total_refreshes(), before);
}

TEST_F(MainWindowTest, NavigatingToWhatIsAlreadyShownRefreshesNothing) {
    w.navigate_to("Group Buy");
    const int before = total_refreshes();
    w.navigate_to("Group Buy");
    w.navigate_to("Campaigns");  // the slot is selected already; its Campaigns tab comes to the front
    EXPECT_EQ(total_refreshes(), before + 1);
    w.navigate_to("Campaigns");
    EXPECT_EQ(total_refreshes(), before + 1);
}

TEST_F(MainWindowTest, PagesNavigateThroughTheWindow) {
    counting(w.page("Dashboard"))->navigate("Reorders");
    EXPECT_EQ(w.current_key(), QString("Stock"));
    EXPECT_EQ(stock()->current_label(), QString("Reorders"));
}

TEST_F(MainWindowTest, DoseFreeModeHidesCalculatorAndKeepsConfigureShown) {
    w.navigate_to("Configure");
    const int configure_before = refreshes("Configure");
    const int inventory_before = tab_refreshes(stock(), "Inventory");
    set_dose_free(true);
    QStringList texts = sidebar_texts(w);
    EXPECT_FALSE(texts.contains("Calculator"));
    EXPECT_EQ(texts.mid(texts.indexOf("SETUP")), QStringList({"SETUP", "Configure"}));
    EXPECT_EQ(w.current_key(), QString("Configure"));
    EXPECT_EQ(shown_page(w), w.page("Configure"));
    EXPECT_EQ(refreshes("Configure"), configure_before + 1);
    // A rebuild refreshes the page shown and no other.
    EXPECT_EQ(tab_refreshes(stock(), "Inventory"), inventory_before);

    const int before = total_refreshes();
    w.navigate_to("Calculator");
    EXPECT_EQ(w.current_key(), QString("Configure"));
    EXPECT_EQ(total_refreshes(), before);

    set_dose_free(false);
    texts = sidebar_texts(w);
    EXPECT_EQ(texts.mid(texts.indexOf("SETUP")), QStringList({"SETUP", "Calculator", "Configure"}));
    w.navigate_to("Calculator");
    EXPECT_EQ(shown_page(w), w.page("Calculator"));
}

TEST_F(MainWindowTest, RemovingTheShownPageFallsBackToTheDashboard) {
    w.navigate_to("Calculator");
    const int dashboard_before = refreshes("Dashboard");
    set_dose_free(true);
    EXPECT_EQ(w.current_key(), QString("Dashboard"));
    EXPECT_EQ(shown_page(w), w.page("Dashboard"));
    EXPECT_EQ(refreshes("Dashboard"), dashboard_before + 1);
}

TEST_F(MainWindowTest, RebuildKeepsEachSlotsTabAndRefreshesOnlyTheShownOne) {
    w.navigate_to("Orders");
    w.navigate_to("Promos");
    const int orders = tab_refreshes(stock(), "Orders");
    const int promos = tab_refreshes(campaigns(), "Promos");
    counting(w.page("Dashboard"))->rebuild_navigation();
    EXPECT_EQ(stock()->current_label(), QString("Orders"));
    EXPECT_EQ(campaigns()->current_label(), QString("Promos"));
    EXPECT_EQ(tab_refreshes(stock(), "Orders"), orders);  // hidden: refreshed when shown again
    EXPECT_EQ(tab_refreshes(campaigns(), "Promos"), promos + 1);
}

TEST_F(MainWindowTest, AFailingRefreshIsShownAsPlainTextAndGoesNoFurther) {
    w.navigate_to("Orders");
    w.navigate_to("Inventory");
    counting(stock()->page("Orders"))->failure = "The <b>ledger</b> could not be read.";
    w.navigate_to("Orders");  // the tab change calls the failing refresh
    EXPECT_EQ(w.current_key(), QString("Stock"));
    QMessageBox* box = error_box(&w);
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    EXPECT_TRUE(box->text().contains("The <b>ledger</b> could not be read.")) << box->text().toStdString();

    // A second failure reuses the box, and the window goes on working.
    stock()->refresh();
    EXPECT_EQ(w.findChildren<QMessageBox*>().size(), 1);
    box->close();
    w.navigate_to("Products");
    EXPECT_EQ(shown_page(w), w.page("Products"));
}

TEST_F(MainWindowTest, AnUnreadableDoseFreeFlagLeavesTheSidebarAsItWas) {
    w.navigate_to("Suppliers");
    const QStringList before = sidebar_texts(w);
    db.conn().exec("DROP TABLE setting");
    db.conn().commit();
    counting(w.page("Dashboard"))->rebuild_navigation();  // what the Settings page's switch calls
    QMessageBox* box = error_box(&w);
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(box->text().isEmpty());
    box->close();
    EXPECT_EQ(sidebar_texts(w), before);
    EXPECT_EQ(w.current_key(), QString("Suppliers"));
    w.navigate_to("Reporting");
    EXPECT_EQ(shown_page(w), w.page("Reporting"));
}

TEST_F(MainWindowTest, ScanSyncThatUpdatedClientsRefreshesThePageOnShow) {
    w.navigate_to("Customers");
    const int customers = refreshes("Customers");
    w.on_scan_sync_done(0);
    EXPECT_EQ(refreshes("Customers"), customers);
    w.on_scan_sync_done(2);
    EXPECT_EQ(refreshes("Customers"), customers + 1);

    w.navigate_to("Orders");
    const int orders = tab_refreshes(stock(), "Orders");
    const int inventory = tab_refreshes(stock(), "Inventory");
    w.on_scan_sync_done(2);
    EXPECT_EQ(tab_refreshes(stock(), "Orders"), orders + 1);
    EXPECT_EQ(tab_refreshes(stock(), "Inventory"), inventory);
}

TEST_F(MainWindowTest, TimersAndThePeriodicSnapshot) {
    auto* scan = w.findChild<QTimer*>("scan_sync_timer");
    ASSERT_NE(scan, nullptr);
    EXPECT_TRUE(scan->isSingleShot());
    EXPECT_EQ(scan->interval(), 2500);
    EXPECT_TRUE(scan->isActive());
    auto* snapshot = w.findChild<QTimer*>("snapshot_timer");
    ASSERT_NE(snapshot, nullptr);
    EXPECT_FALSE(snapshot->isSingleShot());
    EXPECT_EQ(snapshot->interval(), 10'800'000);
    EXPECT_TRUE(snapshot->isActive());

    ASSERT_TRUE(backup::list_auto_snapshots(db.path()).isEmpty());
    ASSERT_TRUE(QMetaObject::invokeMethod(&w, "snapshot_tick"));
    const QStringList snaps = backup::list_auto_snapshots(db.path());
    ASSERT_EQ(snaps.size(), 1);
    EXPECT_TRUE(snaps[0].startsWith(db.dir()));
}

// ---- the sidebar under the keyboard and the mouse ----

TEST_F(MainWindowTest, ArrowsMoveBetweenEntriesEnterOpensTabReachesThePage) {
    show_active();
    ui::Sidebar* nav = w.sidebar();
    nav->setFocus();
    ASSERT_TRUE(nav->hasFocus());
    EXPECT_EQ(nav->currentItem(), entry(w, "Dashboard"));

    struct Step {
        Qt::Key key;
        const char* cursor;  // the entry under the cursor afterwards
        const char* shown;   // the page shown afterwards
    };
    const Step steps[] = {
        {Qt::Key_Up, "Dashboard", "Dashboard"},     // nothing above the first entry but its heading
        {Qt::Key_Down, "Guide", "Dashboard"},       // the cursor moves; nothing opens
        {Qt::Key_Down, "Pipeline", "Dashboard"},    // over the CLIENTS heading
        {Qt::Key_Return, "Pipeline", "Pipeline"},   // Enter opens
        {Qt::Key_Up, "Guide", "Pipeline"},          // back over the heading
        {Qt::Key_End, "Configure", "Pipeline"},
        {Qt::Key_Up, "Calculator", "Pipeline"},
        {Qt::Key_Up, "Reporting", "Pipeline"},
        {Qt::Key_Enter, "Reporting", "Reporting"},
        {Qt::Key_Home, "Dashboard", "Reporting"},
        {Qt::Key_Space, "Dashboard", "Dashboard"},
    };
    for (const Step& s : steps) {
        QTest::keyClick(nav, s.key);
        ASSERT_NE(nav->currentItem(), nullptr);
        EXPECT_EQ(nav->currentItem()->text(0), QString(s.cursor)) << s.cursor;
        EXPECT_EQ(w.current_key(), QString(s.shown)) << s.cursor;
        EXPECT_EQ(shown_page(w), w.page(s.shown)) << s.cursor;
    }
    // Only what was opened was refreshed: Pipeline and Reporting once each.
    EXPECT_EQ(refreshes("Pipeline"), 1);
    EXPECT_EQ(refreshes("Reporting"), 1);
    EXPECT_EQ(refreshes("Guide"), 0);

    // Tab leaves the sidebar for the page shown; for a slot, its tab bar first.
    QTest::keyClick(nav, Qt::Key_Tab);
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    EXPECT_TRUE(w.stack()->currentWidget()->isAncestorOf(focus) || focus == w.stack()->currentWidget())
        << focus->metaObject()->className();

    w.navigate_to("Stock");
    nav->setFocus();
    QTest::keyClick(nav, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), stock()->tabs()->tabBar());
}

TEST_F(MainWindowTest, ClickingAHeadingKeepsTheSelectionAndClickingAnEntryOpensIt) {
    show_active();
    ui::Sidebar* nav = w.sidebar();
    w.navigate_to("Customers");
    QTreeWidgetItem* customers = entry(w, "Customers");
    for (int g = 0; g < nav->topLevelItemCount(); ++g) {
        QTreeWidgetItem* heading = nav->topLevelItem(g);
        nav->scrollToItem(heading);
        const QPoint at = nav->visualItemRect(heading).center();
        QTest::mouseClick(nav->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(nav->viewport(), Qt::LeftButton, {}, at);
        EXPECT_EQ(nav->selectedItems(), QList<QTreeWidgetItem*>{customers}) << heading->text(0).toStdString();
        EXPECT_EQ(nav->currentItem(), customers) << heading->text(0).toStdString();
        EXPECT_TRUE(heading->isExpanded());
    }
    EXPECT_EQ(w.current_key(), QString("Customers"));
    EXPECT_EQ(refreshes("Customers"), 1);

    QTreeWidgetItem* supplies = entry(w, "Supplies");
    nav->scrollToItem(supplies);
    QTest::mouseClick(nav->viewport(), Qt::LeftButton, {}, nav->visualItemRect(supplies).center());
    EXPECT_EQ(w.current_key(), QString("Supplies"));
    EXPECT_EQ(refreshes("Supplies"), 1);
}

TEST_F(MainWindowTest, HeadingsDoNotLightUpUnderTheMouse) {
    show_active();
    ui::Sidebar* nav = w.sidebar();
    w.navigate_to("Configure");
    nav->scrollToTop();
    // The colour drawn at the left of an item's row, clear of its text.
    auto row_colour = [&](QTreeWidgetItem* item) {
        const QRect rect = nav->visualItemRect(item);
        const QPoint at = nav->viewport()->mapTo(nav, QPoint(rect.left() + 6, rect.center().y()));
        return nav->grab().toImage().pixelColor(at);
    };
    auto hover = [&](QTreeWidgetItem* item) {
        QTest::mouseMove(nav->viewport(), nav->visualItemRect(item).center());
        QApplication::processEvents();
    };
    QTreeWidgetItem* heading = nav->topLevelItem(1);  // CLIENTS
    QTreeWidgetItem* pipeline = entry(w, "Pipeline");
    const QColor heading_at_rest = row_colour(heading);
    const QColor entry_at_rest = row_colour(pipeline);
    hover(pipeline);
    const QColor entry_hovered = row_colour(pipeline);
    hover(heading);
    EXPECT_EQ(row_colour(heading), heading_at_rest);
    // The entries do light up: the comparison above is not vacuous.
    EXPECT_NE(entry_hovered, entry_at_rest);
}

// ---- the window's look ----

TEST_F(MainWindowTest, AShortWindowKeepsItsMinimumAndShowsTheSidebarFromItsTop) {
    w.resize(200, 100);
    show_active();
    // The window does not shrink below a size where sidebar and page both still read.
    EXPECT_EQ(w.size(), w.minimumSize());
    EXPECT_GE(w.minimumWidth(), 800);
    EXPECT_GE(w.minimumHeight(), 500);
    EXPECT_GE(w.stack()->width(), 600);

    // The sidebar opens at its top: the first heading shows above the entry chosen.
    QScrollBar* bar = w.sidebar()->verticalScrollBar();
    ASSERT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->value(), 0);
    EXPECT_TRUE(w.sidebar()->viewport()->rect().contains(w.sidebar()->visualItemRect(w.sidebar()->topLevelItem(0))));

    // It scrolls, from its top, with a scroll bar drawn in the sidebar's colours.
    set_dose_free(false);  // a rebuild, as after start
    QApplication::processEvents();
    ASSERT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->value(), 0);
    const QImage sidebar = w.sidebar()->grab().toImage();
    const QPoint track = bar->mapTo(w.sidebar(), QPoint(bar->width() / 2, bar->height() - 2));
    const QColor sidebar_ground = sidebar.pixelColor(w.sidebar()->width() / 3, w.sidebar()->height() - 2);
    EXPECT_EQ(sidebar.pixelColor(track), sidebar_ground);
    EXPECT_LT(sidebar_ground.lightness(), 60);  // the sidebar is dark

    // Opening the last entry brings it into view.
    w.navigate_to("Configure");
    set_dose_free(false);
    QApplication::processEvents();
    const QRect shown = w.sidebar()->visualItemRect(entry(w, "Configure"));
    EXPECT_TRUE(w.sidebar()->viewport()->rect().contains(shown));
}

// What the window's backing store holds after a switch is what the window looks like drawn
// afresh: the page shown is painted whole, and nothing of the page it replaced is left.
TEST_F(MainWindowTest, EachSwitchLeavesTheWholeNewPageOnScreen) {
    w.resize(1000, 700);
    show_active();
    // A page shown may lay itself out once more (its scroll bar goes) on the loop's next turn.
    const auto on_screen = [&] {
        for (int turn = 0; turn < 3; ++turn) QApplication::processEvents();
        return w.screen()->grabWindow(w.winId()).toImage();
    };
    const auto drawn_afresh = [&] { return w.grab().toImage(); };
    // Each page says its own name, in a size that covers much of the page.
    const auto label = [&](const QString& key) {
        ui::Page* page = w.page(key) ? w.page(key) : stock()->page(key);
        if (!page && w.slot(key)) page = w.slot(key)->page(w.slot(key)->current_label());
        ASSERT_NE(page, nullptr) << qPrintable(key);
        if (QLabel* text = page->findChild<QLabel*>()) {
            text->setText(key);
            text->setStyleSheet(QStringLiteral("font-size: 60px;"));
        }
    };
    const QStringList keys = {"Products", "Suppliers", "Configure", "Stock", "Dashboard", "Reorders"};
    for (const QString& key : keys) {
        w.navigate_to(key);
        label(key);
    }
    for (const QString& key : keys + QStringList{"Products", "Stock", "Suppliers"}) {
        w.navigate_to(key);
        const QImage shown = on_screen().convertToFormat(QImage::Format_RGB32);
        const QImage fresh = drawn_afresh().convertToFormat(QImage::Format_RGB32);
        EXPECT_EQ(shown, fresh) << "after showing " << qPrintable(key);
    }
}

TEST_F(MainWindowTest, SlotPagesShowTheWindowsBackgroundAndTheWindowHasAnIcon) {
    w.resize(1000, 700);
    show_active();
    auto page_ground = [&] {
        QApplication::processEvents();
        const QImage shot = w.grab().toImage();
        return shot.pixelColor(w.width() - 4, w.height() - 4);
    };
    w.navigate_to("Products");
    const QColor page = page_ground();
    w.navigate_to("Orders");
    EXPECT_EQ(page_ground(), page);
    EXPECT_GT(page.lightness(), 200);  // a light page beside the dark sidebar

    const QPixmap icon = w.windowIcon().pixmap(32, 32);
    ASSERT_FALSE(icon.isNull());
    const QImage image = icon.toImage();
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);            // a badge with rounded corners
    EXPECT_EQ(image.pixelColor(16, 16).alpha(), 255);        // solid in the middle
    EXPECT_NE(image.pixelColor(16, 16), image.pixelColor(16, 4));  // a mark on the badge
}

}  // namespace main_window_tests

#include "test_main_window.moc"
