/*
 * Fills the page registry with one entry per page or tab, listed group by group. An entry with a
 * group belongs to the sidebar, and one with a slot belongs to the entry whose key the slot names.
 * Nothing is built during registration: each factory stored here makes its page later, from the
 * context it is then given. The Configure factory goes one step further and passes on factories of
 * its own for its tabs.
 */
#include "app/ui/pages/register_pages.h"

#include "app/ui/kit/sub_tab_view.h"

#include "app/ui/pages/clients/campaigns_view.h"
#include "app/ui/pages/clients/customers_view.h"
#include "app/ui/pages/clients/group_buy_view.h"
#include "app/ui/pages/clients/pipeline_view.h"
#include "app/ui/pages/clients/promos_view.h"
#include "app/ui/pages/configure/backfill_tool.h"
#include "app/ui/pages/configure/configure_view.h"
#include "app/ui/pages/configure/imports_tool.h"
#include "app/ui/pages/configure/profiles_tool.h"
#include "app/ui/pages/configure/settings_view.h"
#include "app/ui/pages/inventory/inventory_view.h"
#include "app/ui/pages/inventory/orders_view.h"
#include "app/ui/pages/inventory/reorder_view.h"
#include "app/ui/pages/inventory/supplies_view.h"
#include "app/ui/pages/money/btc_view.h"
#include "app/ui/pages/money/documents_view.h"
#include "app/ui/pages/money/financials_view.h"
#include "app/ui/pages/money/forecast_view.h"
#include "app/ui/pages/money/reporting_view.h"
#include "app/ui/pages/overview/dashboard_view.h"
#include "app/ui/pages/overview/guide_view.h"
#include "app/ui/pages/placeholder_page.h"
#include "app/ui/pages/setup/calculator_view.h"
#include "app/ui/pages/sourcing/lab_results_view.h"
#include "app/ui/pages/sourcing/products_view.h"
#include "app/ui/pages/sourcing/suppliers_view.h"

namespace cw::ui::pages {

namespace {

// The Configure page with its tools, each made the first time its tab is shown; the Settings
// tool's plan hook rebuilds the sidebar.
Page* make_configure(const PageContext& context) {
    // The tab factories outlive this call, so they capture the connection itself and not the
    // context, which may be gone when a tab is first shown. The connection must outlive the page.
    db::Connection& conn = context.conn;
    std::vector<std::pair<QString, SubTabView::TabFactory>> tools;
    // The hook is copied into the lambda for the same reason, and copied again into the tool when
    // the tab is made.
    tools.emplace_back("Settings", [&conn, rebuild = context.rebuild_navigation](QWidget* parent) -> Page* {
        auto* settings = new SettingsView(conn, parent);
        settings->on_plan_change = rebuild;
        return settings;
    });
    tools.emplace_back("CSV Import", [&conn](QWidget* parent) -> Page* { return new ImportsTool(conn, parent); });
    tools.emplace_back("Backfill & Balances",
                       [&conn](QWidget* parent) -> Page* { return new BackfillTool(conn, parent); });
    tools.emplace_back("Demand Planning", [&conn](QWidget* parent) -> Page* { return new ProfilesTool(conn, parent); });
    // Moves the list, so tools is not to be used afterwards. The page is made without a parent, as
    // are the pages made below.
    return new ConfigureView(conn, std::move(tools));
}

}  // namespace

// Entries use designated initialisers, which C++ accepts only in the order the members are
// declared, and a member left out keeps its default. None of the lambdas here captures anything;
// what a page needs has to come through its context.
void register_pages(PageRegistry& r) {
    // Takes the navigate callback as well as the connection, because this page can send the user
    // to another one.
    r.add({.key = "Dashboard", .group = "Overview", .make = [](const PageContext& context) -> Page* {
               return new DashboardView(context.conn, context.navigate);
           }});
    // The context goes unused since the guide needs no database. Its text browser does its own
    // scrolling, hence the flag.
    r.add({.key = "Guide", .group = "Overview",
           .make = [](const PageContext&) -> Page* { return new GuideView(); }, .scrolls_itself = true});

    r.add({.key = "Pipeline", .group = "Clients",
           .make = [](const PageContext& context) -> Page* { return new PipelineView(context.conn); }});
    r.add({.key = "Customers", .group = "Clients",
           .make = [](const PageContext& context) -> Page* { return new CustomersView(context.conn); }});
    // Has a group but no factory: it is the sidebar entry that the next three entries join as tabs
    // through their slot.
    r.add({.key = "Campaigns", .group = "Clients"});
    // The key repeats the sidebar entry's on purpose. That one has a group and this one a slot, so
    // the first tab bears the same name as the entry holding it.
    r.add({.key = "Campaigns", .slot = "Campaigns", .make = [](const PageContext& context) -> Page* {
               return new CampaignsView(context.conn, context.navigate);
           }});
    r.add({.key = "Group Buy", .slot = "Campaigns",
           .make = [](const PageContext& context) -> Page* { return new GroupBuyView(context.conn, context.navigate); }});
    r.add({.key = "Promos", .slot = "Campaigns",
           .make = [](const PageContext& context) -> Page* { return new PromosView(context.conn, context.navigate); }});

    r.add({.key = "Products", .group = "Sourcing",
           .make = [](const PageContext& context) -> Page* { return new ProductsView(context.conn); }});
    r.add({.key = "Suppliers", .group = "Sourcing",
           .make = [](const PageContext& context) -> Page* { return new SuppliersView(context.conn); },
           .scrolls_itself = true});
    r.add({.key = "Lab Results", .group = "Sourcing",
           .make = [](const PageContext& context) -> Page* { return new LabResultsView(context.conn); }});

    // Another sidebar entry without a factory. Inventory, Orders and Reorders below name it as
    // their slot, and renaming this key means changing their slots too.
    r.add({.key = "Stock", .group = "Inventory"});
    r.add({.key = "Inventory", .slot = "Stock",
           .make = [](const PageContext& context) -> Page* { return new InventoryView(context.conn); }});
    r.add({.key = "Orders", .slot = "Stock",
           .make = [](const PageContext& context) -> Page* { return new OrdersView(context.conn); }});
    // The title differs from the key here. Code that refers to the page by key must use
    // "Reorders", not the heading.
    r.add({.key = "Reorders", .title = "Reorder Alerts", .slot = "Stock",
           .make = [](const PageContext& context) -> Page* { return new ReorderView(context.conn); }});
    r.add({.key = "Supplies", .group = "Inventory",
           .make = [](const PageContext& context) -> Page* { return new SuppliesView(context.conn); }});

    r.add({.key = "Financials", .group = "Money",
           .make = [](const PageContext& context) -> Page* { return new FinancialsView(context.conn); }});
    r.add({.key = "Documents", .group = "Money",
           .make = [](const PageContext& context) -> Page* { return new DocumentsView(context.conn); }});
    r.add({.key = "BTC Gains", .group = "Money",
           .make = [](const PageContext& context) -> Page* { return new BtcView(context.conn); }});
    r.add({.key = "Forecast", .group = "Money",
           .make = [](const PageContext& context) -> Page* { return new ForecastView(context.conn); }});
    r.add({.key = "Reporting", .group = "Money",
           .make = [](const PageContext& context) -> Page* { return new ReportingView(context.conn); }});

    // The one entry with this flag; the other pages leave it at its default.
    r.add({.key = "Calculator", .group = "Setup",
           .make = [](const PageContext& context) -> Page* { return new CalculatorView(context.conn); },
           .hidden_when_dose_free = true});
    // A named function serves as the factory because the page needs its list of tools put together
    // first.
    r.add({.key = "Configure", .group = "Setup", .make = make_configure, .scrolls_itself = true});
}

// Returns the registry by value, so the caller owns it, and each call makes a new one.
PageRegistry all_pages() {
    PageRegistry registry;
    register_pages(registry);
    return registry;
}

}  // namespace cw::ui::pages
