// The main window on a real database: the sidebar, the page registry, navigation, the slots,
// the Configure host, dose-free rebuilds, refresh errors and the timers.
#include "app/ops/backup.h"
#include "app/core/settings.h"
#include "app/ui/shell/main_window.h"
#include "app/ui/pages/configure/configure_view.h"
#include "app/ui/pages/configure/settings_view.h"
#include "app/ui/pages/dashboard_view.h"
#include "app/ui/pages/placeholder_page.h"
#include "support/temp_db.h"

#include <QLabel>
#include <QMessageBox>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <tuple>

using namespace cw;
using ui::MainWindow;
using ui::SubTabView;

namespace {

// A page whose refresh fails the way a page's query might.
class FailingPage : public QWidget {
    Q_OBJECT
public:
    Q_INVOKABLE void refresh() {
        ++calls;
        throw std::runtime_error("The <b>ledger</b> could not be read.");
    }
    int calls = 0;
};

// A page that shows no data and so has no refresh.
class StaticPage : public QWidget {
    Q_OBJECT
};

int refreshes(QWidget* page) {
    auto* placeholder = qobject_cast<ui::RefreshablePlaceholder*>(page);
    return placeholder ? placeholder->refresh_count : -1;
}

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

QWidget* tab_page(SubTabView* slot, int index) {
    auto* area = qobject_cast<QScrollArea*>(slot->widget(index));
    return area ? area->widget() : nullptr;
}

class MainWindowTest : public ::testing::Test {
protected:
    test::TempDb db;
    MainWindow w{db.conn()};

    SubTabView* stock() { return w.stock_slot(); }
    SubTabView* campaigns() { return w.campaigns_slot(); }
    SubTabView* configure_tabs() { return w.configure_page()->tabs(); }

    // Every refresh counted so far, across all pages, tabs and tools.
    int total_refreshes() {
        int total = 0;
        for (const char* key :
             {"Dashboard", "Pipeline", "Customers", "Products", "Suppliers", "Lab Results", "Supplies", "Financials",
              "Documents", "BTC Gains", "Forecast", "Reporting", "Calculator"})
            total += refreshes(w.page(key));
        for (auto* slot : {stock(), campaigns(), configure_tabs()})
            for (const auto& [label, page] : slot->pages()) total += std::max(0, refreshes(page));
        return total;
    }

    void set_dose_free(bool on) {
        settings::set_setting(db.conn(), "dosing_safe", on ? 1 : 0);
        w.settings_page()->on_plan_change();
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
        EXPECT_TRUE(heading->isExpanded());
    }
    EXPECT_EQ(w.windowTitle(), QString("Copperwynde 0.3.11 \u2014 Operations"));
    EXPECT_EQ(w.sidebar()->width(), 200);
    EXPECT_EQ(w.palette().color(QPalette::Window).name(), QString("#f1f5f9"));
    EXPECT_LE(w.width(), 1380);
    EXPECT_LE(w.height(), 860);
}

TEST_F(MainWindowTest, EveryKeyAndTabHoldsItsPage) {
    const std::pair<const char*, const char*> sidebar[] = {
        {"Dashboard", "DashboardView"},    {"Guide", "GuideView"},           {"Pipeline", "PipelineView"},
        {"Customers", "CustomersView"},    {"Products", "ProductsView"},     {"Suppliers", "SuppliersView"},
        {"Lab Results", "LabResultsView"}, {"Supplies", "SuppliesView"},     {"Financials", "FinancialsView"},
        {"Documents", "DocumentsView"},    {"BTC Gains", "BtcView"},         {"Forecast", "ForecastView"},
        {"Reporting", "ReportingView"},    {"Calculator", "CalculatorView"}, {"Stock", "SubTabView"},
        {"Campaigns", "SubTabView"},       {"Configure", "ConfigureView"},
    };
    for (const auto& [key, cls] : sidebar) {
        ASSERT_NE(w.page(key), nullptr) << key;
        EXPECT_EQ(QString(w.page(key)->metaObject()->className()), QString("cw::ui::") + cls) << key;
    }
    const std::tuple<SubTabView*, QStringList, QStringList> tab_sets[] = {
        {stock(), {"Inventory", "Orders", "Reorders"}, {"InventoryView", "OrdersView", "ReorderView"}},
        {campaigns(), {"Campaigns", "Group Buy", "Promos"}, {"CampaignsView", "GroupBuyView", "PromosView"}},
        {configure_tabs(),
         {"Settings", "CSV Import", "Backfill & Balances", "Demand Planning"},
         {"SettingsView", "ImportsTool", "BackfillTool", "ProfilesTool"}},
    };
    for (const auto& [slot, labels, classes] : tab_sets) {
        ASSERT_EQ(slot->count(), labels.size());
        for (int i = 0; i < slot->count(); ++i) {
            EXPECT_EQ(slot->tab_label(i), labels[i]);
            // Each tab's page sits in a scroll wrapper of its own.
            ASSERT_NE(tab_page(slot, i), nullptr) << labels[i].toStdString();
            EXPECT_EQ(QString(tab_page(slot, i)->metaObject()->className()), "cw::ui::" + classes[i]);
        }
    }
    // What the tab shows is the label itself, not a shortcut letter.
    EXPECT_EQ(configure_tabs()->tabText(2), QString("Backfill && Balances"));
    // Only the slots, the Configure page and the Guide are shown without a scroll wrapper.
    for (const auto& [key, cls] : sidebar) {
        w.navigate_to(key);
        const bool own_scrolling = QString(key) == "Stock" || QString(key) == "Campaigns" ||
                                   QString(key) == "Configure" || QString(key) == "Guide";
        EXPECT_EQ(qobject_cast<QScrollArea*>(w.stack()->currentWidget()) == nullptr, own_scrolling) << key;
        EXPECT_EQ(shown_page(w), w.page(key)) << key;
    }
}

TEST_F(MainWindowTest, StartShowsTheDashboardAndRefreshesEachSlotsVisibleTabOnce) {
    EXPECT_EQ(w.current_key(), QString("Dashboard"));
    EXPECT_EQ(shown_page(w), w.page("Dashboard"));
    EXPECT_EQ(refreshes(w.page("Dashboard")), 1);
    EXPECT_EQ(refreshes(stock()->page("Inventory")), 1);
    EXPECT_EQ(refreshes(campaigns()->page("Campaigns")), 1);
    EXPECT_EQ(total_refreshes(), 3);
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
            auto* slot = qobject_cast<SubTabView*>(w.page(c.key));
            EXPECT_EQ(slot->tab_label(slot->currentIndex()), QString(c.tab)) << c.target;
        }
    }
    // The tab brought to the front is refreshed.
    w.navigate_to("Dashboard");
    const int before = refreshes(campaigns()->page("Promos"));
    w.navigate_to("Promos");
    EXPECT_EQ(refreshes(campaigns()->page("Promos")), before + 1);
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

TEST_F(MainWindowTest, SelectingASidebarEntryShowsAndRefreshesItsPage) {
    const auto& items = w.sidebar()->findItems("Customers", Qt::MatchExactly | Qt::MatchRecursive);
    ASSERT_EQ(items.size(), 1);
    w.sidebar()->setCurrentItem(items[0]);
    EXPECT_EQ(shown_page(w), w.page("Customers"));
    EXPECT_EQ(refreshes(w.page("Customers")), 1);
    // A heading cannot be selected, and clicking it leaves the page as it was.
    w.sidebar()->setCurrentItem(w.sidebar()->topLevelItem(0));
    EXPECT_EQ(w.current_key(), QString("Customers"));
    EXPECT_EQ(refreshes(w.page("Customers")), 1);
}

TEST_F(MainWindowTest, PagesNavigateThroughTheWindow) {
    auto* dashboard = qobject_cast<ui::DashboardView*>(w.page("Dashboard"));
    ASSERT_NE(dashboard, nullptr);
    dashboard->navigate("Reorders");
    EXPECT_EQ(w.current_key(), QString("Stock"));
    EXPECT_EQ(stock()->tab_label(stock()->currentIndex()), QString("Reorders"));
}

TEST_F(MainWindowTest, DoseFreeModeHidesCalculatorAndKeepsConfigureShown) {
    w.navigate_to("Configure");
    const int settings_before = refreshes(w.settings_page());
    const int inventory_before = refreshes(stock()->page("Inventory"));
    set_dose_free(true);
    QStringList texts = sidebar_texts(w);
    EXPECT_FALSE(texts.contains("Calculator"));
    EXPECT_EQ(texts.mid(texts.indexOf("SETUP")), QStringList({"SETUP", "Configure"}));
    EXPECT_EQ(w.current_key(), QString("Configure"));
    EXPECT_EQ(shown_page(w), w.page("Configure"));
    EXPECT_EQ(refreshes(w.settings_page()), settings_before + 1);
    // Every rebuild refreshes the visible tab of both slots.
    EXPECT_EQ(refreshes(stock()->page("Inventory")), inventory_before + 1);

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
    const int dashboard_before = refreshes(w.page("Dashboard"));
    set_dose_free(true);
    EXPECT_EQ(w.current_key(), QString("Dashboard"));
    EXPECT_EQ(shown_page(w), w.page("Dashboard"));
    EXPECT_EQ(refreshes(w.page("Dashboard")), dashboard_before + 1);
}

TEST_F(MainWindowTest, RebuildKeepsEachSlotsTabAndRefreshesItOnce) {
    w.navigate_to("Orders");
    w.navigate_to("Promos");
    const int orders = refreshes(stock()->page("Orders"));
    const int promos = refreshes(campaigns()->page("Promos"));
    w.settings_page()->on_plan_change();
    EXPECT_EQ(stock()->tab_label(stock()->currentIndex()), QString("Orders"));
    EXPECT_EQ(campaigns()->tab_label(campaigns()->currentIndex()), QString("Promos"));
    EXPECT_EQ(refreshes(stock()->page("Orders")), orders + 1);
    EXPECT_EQ(refreshes(campaigns()->page("Promos")), promos + 2);  // rebuild, then re-selection
}

TEST_F(MainWindowTest, ConfigureHostRefreshesTheToolThatBecomesCurrent) {
    // The banner and its title as the operator sees them.
    bool banner = false;
    for (auto* label : w.configure_page()->findChildren<QLabel*>())
        banner |= label->text() == QString("\u2699  Configure");
    EXPECT_TRUE(banner);

    const int settings_before = refreshes(w.settings_page());
    w.navigate_to("Configure");
    EXPECT_EQ(refreshes(w.settings_page()), settings_before + 1);
    const int before = total_refreshes();
    configure_tabs()->setCurrentIndex(1);  // CSV Import has no refresh: only shown
    EXPECT_EQ(total_refreshes(), before);
    configure_tabs()->setCurrentIndex(3);
    EXPECT_EQ(refreshes(configure_tabs()->page("Demand Planning")), 1);
    w.configure_page()->refresh();
    EXPECT_EQ(refreshes(configure_tabs()->page("Demand Planning")), 2);
    configure_tabs()->setCurrentIndex(0);
    EXPECT_EQ(refreshes(w.settings_page()), settings_before + 2);
}

TEST_F(MainWindowTest, ConfigureHostRefreshesNothingWhenBuilt) {
    auto* a = new ui::RefreshablePlaceholder(db.conn(), "A");
    auto* b = new ui::RefreshablePlaceholder(db.conn(), "B");
    ui::ConfigureView host(db.conn(), {{"A", a}, {"B", b}});
    EXPECT_EQ(a->refresh_count + b->refresh_count, 0);
    EXPECT_NE(qobject_cast<QScrollArea*>(host.tabs()->widget(0)), nullptr);
    host.refresh();
    EXPECT_EQ(a->refresh_count, 1);
}

TEST_F(MainWindowTest, ARefreshErrorIsShownAsPlainTextAndGoesNoFurther) {
    QWidget window;
    auto* failing = new FailingPage;
    auto* plain = new StaticPage;
    auto* tabs = new SubTabView(db.conn(), {{"Static", plain}, {"Failing", failing}}, &window);
    EXPECT_FALSE(ui::has_refresh(plain));
    EXPECT_FALSE(ui::refresh_page(plain));
    EXPECT_TRUE(ui::has_refresh(failing));

    tabs->setCurrentIndex(1);  // the tab change calls the failing refresh
    EXPECT_EQ(failing->calls, 1);
    auto* box = window.findChild<QMessageBox*>("refresh_error");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    EXPECT_TRUE(box->text().contains("The <b>ledger</b> could not be read.")) << box->text().toStdString();

    // A second failure reuses the box.
    tabs->refresh();
    EXPECT_EQ(failing->calls, 2);
    EXPECT_EQ(window.findChildren<QMessageBox*>().size(), 1);
    box->close();
}

TEST_F(MainWindowTest, ScanSyncThatUpdatedClientsRefreshesThePageOnShow) {
    w.navigate_to("Customers");
    const int customers = refreshes(w.page("Customers"));
    w.on_scan_sync_done(0);
    EXPECT_EQ(refreshes(w.page("Customers")), customers);
    w.on_scan_sync_done(2);
    EXPECT_EQ(refreshes(w.page("Customers")), customers + 1);

    w.navigate_to("Orders");
    const int orders = refreshes(stock()->page("Orders"));
    const int inventory = refreshes(stock()->page("Inventory"));
    w.on_scan_sync_done(2);
    EXPECT_EQ(refreshes(stock()->page("Orders")), orders + 1);
    EXPECT_EQ(refreshes(stock()->page("Inventory")), inventory);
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

#include "test_main_window.moc"
