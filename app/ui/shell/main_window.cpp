#include "app/ui/shell/main_window.h"

#include "app/ops/backup.h"
#include "app/core/edition.h"
#include "app/ui/kit/theme.h"
#include "app/ui/pages/btc_view.h"
#include "app/ui/pages/calculator_view.h"
#include "app/ui/pages/campaigns_view.h"
#include "app/ui/pages/configure/backfill_tool.h"
#include "app/ui/pages/configure/configure_view.h"
#include "app/ui/pages/configure/imports_tool.h"
#include "app/ui/pages/configure/profiles_tool.h"
#include "app/ui/pages/configure/settings_view.h"
#include "app/ui/pages/customers_view.h"
#include "app/ui/pages/dashboard_view.h"
#include "app/ui/pages/documents_view.h"
#include "app/ui/pages/financials_view.h"
#include "app/ui/pages/forecast_view.h"
#include "app/ui/pages/group_buy_view.h"
#include "app/ui/pages/guide_view.h"
#include "app/ui/pages/inventory_view.h"
#include "app/ui/pages/lab_results_view.h"
#include "app/ui/pages/orders_view.h"
#include "app/ui/pages/pipeline_view.h"
#include "app/ui/pages/products_view.h"
#include "app/ui/pages/promos_view.h"
#include "app/ui/pages/reorder_view.h"
#include "app/ui/pages/reporting_view.h"
#include "app/ui/pages/suppliers_view.h"
#include "app/ui/pages/supplies_view.h"
#include "app/ui/kit/widgets.h"
#include "app/ui/kit/workers.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QMetaMethod>
#include <QPalette>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <exception>

namespace cw::ui {

namespace {

constexpr int SCAN_SYNC_DELAY_MS = 2'500;
constexpr int SNAPSHOT_INTERVAL_MS = 10'800'000;  // 3 hours
constexpr int KEY_ROLE = Qt::UserRole;

const QString SIDEBAR_STYLE = QStringLiteral(
    "QTreeWidget { background: #0C1322; border: none; color: #B7C4D6; padding-top: 8px;"
    " outline: 0; font-size: 13px; }"
    "QTreeWidget::item { padding: 8px 10px; border-left: 3px solid transparent; }"
    "QTreeWidget::item:hover { background: #131E33; }"
    "QTreeWidget::item:selected { background: #131E33; color: #ffffff;"
    " border-left: 3px solid #D2A24C; }"
    "QTreeWidget::branch { background: #0C1322; }");

const QString TAB_STYLE = QStringLiteral(
    "QTabWidget::pane { border: none; }"
    "QTabBar::tab { background: #e2e8f0; color: #334155; padding: 8px 16px;"
    " border-top-left-radius: 8px; border-top-right-radius: 8px; margin-right: 3px; }"
    "QTabBar::tab:selected { background: #ffffff; color: #0f172a; font-weight: bold; }");

// The launch-time scan sync's task, run on a pool thread with its own connection. It reports
// how many clients got new evidence; with no stored scan-server token there is nothing to
// fetch, so until the sync is wired in it finds nothing to do.
int scan_sync_worker(const QString& /*db_path*/) { return 0; }

void show_refresh_error(QObject* page, const QString& text) {
    QWidget* anchor = page->isWidgetType() ? static_cast<QWidget*>(page)->window() : nullptr;
    const QString name = QStringLiteral("refresh_error");
    // One box per window: a page that fails on every show replaces the text rather than
    // stacking boxes.
    QMessageBox* box = anchor ? anchor->findChild<QMessageBox*>(name, Qt::FindDirectChildrenOnly) : nullptr;
    if (!box) {
        box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Could not refresh"), QString(), QMessageBox::Ok,
                              anchor);
        box->setObjectName(name);
        box->setTextFormat(Qt::PlainText);
        box->setAttribute(Qt::WA_DeleteOnClose);
    }
    box->setText(QStringLiteral("This page could not be brought up to date:\n\n") + text);
    box->show();
}

}  // namespace

bool has_refresh(const QObject* page) { return page && page->metaObject()->indexOfMethod("refresh()") >= 0; }

bool refresh_page(QObject* page) {
    if (!has_refresh(page)) return false;
    const QMetaMethod method = page->metaObject()->method(page->metaObject()->indexOfMethod("refresh()"));
    try {
        method.invoke(page, Qt::DirectConnection);
    } catch (const std::exception& e) {
        show_refresh_error(page, QString::fromUtf8(e.what()));
    } catch (...) {
        show_refresh_error(page, QStringLiteral("An unexpected error occurred."));
    }
    return true;
}

// ---- SubTabView ----

SubTabView::SubTabView(db::Connection& conn, const std::vector<std::pair<QString, QWidget*>>& pages, QWidget* parent)
    : QTabWidget(parent), conn_(conn), pages_(pages) {
    setDocumentMode(true);
    setContentsMargins(0, 0, 0, 0);
    setStyleSheet(TAB_STYLE);
    for (const auto& [label, page] : pages_) wrappers_.push_back(scrollable(page));
    {
        const QSignalBlocker block(this);
        add_tabs();
    }
    connect(this, &QTabWidget::currentChanged, this, &SubTabView::on_current_changed);
}

void SubTabView::add_tabs() {
    // A label is shown as written: "Backfill & Balances" has an ampersand, not a shortcut.
    for (std::size_t i = 0; i < pages_.size(); ++i)
        addTab(wrappers_[i], QString(pages_[i].first).replace('&', QLatin1String("&&")));
}

void SubTabView::focus_tab(const QString& label) {
    for (std::size_t i = 0; i < pages_.size(); ++i) {
        if (pages_[i].first == label) {
            setCurrentIndex(static_cast<int>(i));
            return;
        }
    }
}

QString SubTabView::tab_label(int index) const {
    return index >= 0 && index < static_cast<int>(pages_.size()) ? pages_[index].first : QString();
}

void SubTabView::refresh() {
    const int index = currentIndex();
    if (index >= 0 && index < static_cast<int>(pages_.size())) refresh_page(pages_[index].second);
}

void SubTabView::rebuild_tabs() {
    const int remembered = currentIndex();
    {
        // The index is restored while blocked too, so a rebuild refreshes the visible tab once.
        const QSignalBlocker block(this);
        clear();
        add_tabs();
        if (remembered >= 0 && remembered < count()) setCurrentIndex(remembered);
    }
    refresh();
}

QWidget* SubTabView::page(const QString& label) const {
    const auto it = std::find_if(pages_.begin(), pages_.end(), [&](const auto& p) { return p.first == label; });
    return it == pages_.end() ? nullptr : it->second;
}

void SubTabView::on_current_changed(int index) {
    if (index >= 0 && index < static_cast<int>(pages_.size())) refresh_page(pages_[index].second);
}

// ---- MainWindow ----

MainWindow::MainWindow(db::Connection& conn, QWidget* parent) : QWidget(parent), conn_(conn) {
    setWindowTitle(QStringLiteral("Copperwynde %1 \u2014 Operations").arg(QLatin1String(edition::APP_VERSION)));
    int width = 1380;
    int height = 860;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        width = std::min(width, available.width() - 40);
        height = std::min(height, available.height() - 60);
    }
    resize(width, height);
    QPalette background = palette();
    background.setColor(QPalette::Window, QColor(0xf1, 0xf5, 0xf9));
    setPalette(background);
    setAutoFillBackground(true);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    nav_ = new QTreeWidget(this);
    nav_->setHeaderHidden(true);
    nav_->setIndentation(12);
    nav_->setRootIsDecorated(false);
    nav_->setItemsExpandable(false);
    nav_->setFixedWidth(200);
    nav_->setFocusPolicy(Qt::NoFocus);
    nav_->setStyleSheet(SIDEBAR_STYLE);
    stack_ = new QStackedWidget(this);
    layout->addWidget(nav_);
    layout->addWidget(stack_, 1);

    build_pages();
    connect(nav_, &QTreeWidget::itemSelectionChanged, this, &MainWindow::on_selection_changed);
    build_nav();
    start_timers();
}

void MainWindow::build_pages() {
    auto navigate = [this](const QString& key) { navigate_to(key); };
    pages_["Dashboard"] = new DashboardView(conn_, navigate);
    pages_["Guide"] = new GuideView(conn_);
    pages_["Pipeline"] = new PipelineView(conn_);
    pages_["Customers"] = new CustomersView(conn_);
    auto* inventory = new InventoryView(conn_);
    auto* orders = new OrdersView(conn_);
    auto* reorders = new ReorderView(conn_);
    pages_["Forecast"] = new ForecastView(conn_);
    pages_["Supplies"] = new SuppliesView(conn_);
    pages_["Suppliers"] = new SuppliersView(conn_);
    pages_["Lab Results"] = new LabResultsView(conn_);
    pages_["Financials"] = new FinancialsView(conn_);
    pages_["Documents"] = new DocumentsView(conn_);
    pages_["BTC Gains"] = new BtcView(conn_);
    pages_["Reporting"] = new ReportingView(conn_);
    pages_["Calculator"] = new CalculatorView(conn_);
    pages_["Products"] = new ProductsView(conn_);
    settings_ = new SettingsView(conn_);
    stock_ = new SubTabView(conn_, {{"Inventory", inventory}, {"Orders", orders}, {"Reorders", reorders}});
    pages_["Stock"] = stock_;
    auto* campaigns = new CampaignsView(conn_, navigate);
    auto* group_buy = new GroupBuyView(conn_, navigate);
    auto* promos = new PromosView(conn_, navigate);
    campaigns_ = new SubTabView(conn_, {{"Campaigns", campaigns}, {"Group Buy", group_buy}, {"Promos", promos}});
    pages_["Campaigns"] = campaigns_;
    settings_->on_plan_change = [this] { build_nav(); };
    auto* imports = new ImportsTool(conn_);
    auto* backfill = new BackfillTool(conn_);
    auto* profiles = new ProfilesTool(conn_);
    configure_ = new ConfigureView(conn_, {{"Settings", settings_},
                                           {"CSV Import", imports},
                                           {"Backfill & Balances", backfill},
                                           {"Demand Planning", profiles}});
    pages_["Configure"] = configure_;

    // Every page enters the stack once, so a page hidden from the sidebar (Calculator in
    // dose-free mode) still belongs to the window; build_nav then shows only the visible ones.
    for (const auto& [key, page] : pages_) stack_->addWidget(stack_widget(key));
}

QWidget* MainWindow::stack_widget(const QString& key) {
    QWidget* page = pages_.at(key);
    // Slots and the Configure page scroll inside their own tabs; the Guide scrolls itself.
    if (qobject_cast<SubTabView*>(page) || qobject_cast<ConfigureView*>(page) || qobject_cast<GuideView*>(page))
        return page;
    auto it = wrappers_.find(key);
    if (it == wrappers_.end()) it = wrappers_.emplace(key, scrollable(page)).first;
    return it->second;
}

void MainWindow::build_nav() {
    const QString remembered = last_key_;
    QTreeWidgetItem* first = nullptr;
    {
        const QSignalBlocker block(nav_);
        nav_->clear();
        entries_.clear();
        positions_.clear();
        while (stack_->count() > 0) stack_->removeWidget(stack_->widget(0));

        const bool hide_calculator = dose_free(conn_);
        QFont heading_font = nav_->font();
        heading_font.setBold(true);
        heading_font.setPointSize(10);
        for (const auto& [group, keys] : NAV_GROUPS) {
            QStringList visible;
            for (const QString& key : keys) {
                if (hide_calculator && key == QLatin1String("Calculator")) continue;
                if (pages_.count(key)) visible << key;
            }
            if (visible.isEmpty()) continue;
            auto* heading = new QTreeWidgetItem(nav_, {group.toUpper()});
            heading->setFlags(Qt::ItemIsEnabled);
            heading->setFont(0, heading_font);
            heading->setForeground(0, QColor(0x64, 0x74, 0x8b));
            for (const QString& key : visible) {
                if (auto* slot = qobject_cast<SubTabView*>(pages_.at(key))) slot->rebuild_tabs();
                auto* entry = new QTreeWidgetItem(heading, {key});
                entry->setData(0, KEY_ROLE, key);
                entries_[key] = entry;
                positions_[key] = stack_->addWidget(stack_widget(key));
                if (!first) first = entry;
            }
            heading->setExpanded(true);
        }
    }
    const auto it = entries_.find(remembered);
    nav_->setCurrentItem(it != entries_.end() ? it->second : first);
}

void MainWindow::on_selection_changed() {
    const auto items = nav_->selectedItems();
    if (items.isEmpty()) return;
    const QString key = items.first()->data(0, KEY_ROLE).toString();
    const auto pos = positions_.find(key);
    if (key.isEmpty() || pos == positions_.end()) return;
    last_key_ = key;
    stack_->setCurrentIndex(pos->second);
    refresh_page(pages_.at(key));
}

void MainWindow::navigate_to(const QString& key) {
    QString entry_key = key;
    if (!entries_.count(key)) {
        // The Configure page is not searched: its tool labels lead nowhere.
        for (const auto& [slot_key, slot] : {std::pair<QString, SubTabView*>{"Stock", stock_},
                                             std::pair<QString, SubTabView*>{"Campaigns", campaigns_}}) {
            if (slot->page(key)) {
                entry_key = slot_key;
                break;
            }
        }
    }
    const auto it = entries_.find(entry_key);
    if (it == entries_.end()) return;
    nav_->setCurrentItem(it->second);
    if (auto* slot = qobject_cast<SubTabView*>(pages_.at(entry_key))) slot->focus_tab(key);
}

void MainWindow::on_scan_sync_done(int updated_clients) {
    if (updated_clients == 0) return;
    const int current = stack_->currentIndex();
    for (const auto& [key, pos] : positions_) {
        if (pos == current) {
            refresh_page(pages_.at(key));
            return;
        }
    }
}

QWidget* MainWindow::page(const QString& key) const {
    const auto it = pages_.find(key);
    return it == pages_.end() ? nullptr : it->second;
}

void MainWindow::start_timers() {
    scan_sync_timer_ = new QTimer(this);
    scan_sync_timer_->setObjectName(QStringLiteral("scan_sync_timer"));
    scan_sync_timer_->setSingleShot(true);
    scan_sync_timer_->setInterval(SCAN_SYNC_DELAY_MS);
    connect(scan_sync_timer_, &QTimer::timeout, this, [this] {
        const QString path = conn_.path();
        const QPointer<MainWindow> self(this);
        run_async([path] { return QVariant(scan_sync_worker(path)); },
                  [self](const QVariant& updated) {
                      if (self) self->on_scan_sync_done(updated.toInt());
                  },
                  [](const QString&) {});
    });
    scan_sync_timer_->start();

    snapshot_timer_ = new QTimer(this);
    snapshot_timer_->setObjectName(QStringLiteral("snapshot_timer"));
    snapshot_timer_->setInterval(SNAPSHOT_INTERVAL_MS);
    connect(snapshot_timer_, &QTimer::timeout, this, &MainWindow::snapshot_tick);
    snapshot_timer_->start();
}

void MainWindow::snapshot_tick() { backup::auto_snapshot(conn_, conn_.path()); }

}  // namespace cw::ui
