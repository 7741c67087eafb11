#include "app/ui/shell/main_window.h"

#include "app/clients/scans.h"
#include "app/core/edition.h"
#include "app/net/credentials.h"
#include "app/ops/backup.h"
#include "app/ui/kit/guard.h"
#include "app/ui/kit/page.h"
#include "app/ui/kit/sub_tab_view.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/widgets.h"
#include "app/ui/kit/workers.h"
#include "app/ui/shell/app_icon.h"
#include "app/ui/shell/sidebar.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPalette>
#include <QScreen>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTimer>

#include <algorithm>
#include <stdexcept>

namespace cw::ui {

namespace {

constexpr int SCAN_SYNC_DELAY_MS = 2'500;
constexpr int SNAPSHOT_INTERVAL_MS = 10'800'000;  // 3 hours
constexpr int SIDEBAR_WIDTH = 200;

// The launch-time scan sync's task, run on a pool thread with its own connection. It reports
// how many clients got new evidence; the token is read from the platform's credential store
// on that thread.
int scan_sync_worker(const QString& db_path) {
    net::KeychainStore store;
    return scans::scan_sync_worker(db_path, store);
}

}  // namespace

MainWindow::MainWindow(db::Connection& conn, const PageRegistry& pages, QWidget* parent)
    : QWidget(parent), conn_(conn) {
    setWindowTitle(QStringLiteral("Copperwynde %1 \u2014 Operations").arg(QLatin1String(edition::APP_VERSION)));
    setWindowIcon(app_icon());
    int width = 1380;
    int height = 860;
    int min_width = MIN_WIDTH;
    int min_height = MIN_HEIGHT;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        width = std::min(width, available.width() - 40);
        height = std::min(height, available.height() - 60);
        // A screen smaller than the minimum still gets the whole window on it.
        min_width = std::min(min_width, available.width());
        min_height = std::min(min_height, available.height());
    }
    setMinimumSize(min_width, min_height);
    resize(width, height);
    QPalette background = palette();
    background.setColor(QPalette::Window, window_background());
    setPalette(background);
    setAutoFillBackground(true);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    nav_ = new Sidebar(this);
    nav_->setFixedWidth(SIDEBAR_WIDTH);
    stack_ = new QStackedWidget(this);
    layout->addWidget(nav_);
    layout->addWidget(stack_, 1);

    build_pages(pages);
    connect(nav_, &QTreeWidget::itemSelectionChanged, this, guarded(this, [this] { on_selection_changed(); }));
    build_nav();
    start_timers();
}

void MainWindow::build_pages(const PageRegistry& pages) {
    std::map<QString, std::vector<std::pair<QString, SubTabView::TabFactory>>> tabs;
    for (const PageEntry& entry : pages.entries()) {
        if (!entry.slot.isEmpty()) {
            // A registered page is made by its own factory, without a parent; the slot moves it in.
            tabs[entry.slot].emplace_back(entry.key, [this, make = entry.make, title = entry.title](QWidget*) {
                return make_page(make, title);
            });
            continue;
        }
        auto group = std::find_if(groups_.begin(), groups_.end(), [&](const auto& g) { return g.first == entry.group; });
        if (group == groups_.end()) group = groups_.insert(groups_.end(), {entry.group, {}});
        group->second.push_back({.key = entry.key,
                                 .title = entry.title,
                                 .make = entry.make,
                                 .scrolls_itself = entry.scrolls_itself || !entry.make,
                                 .hidden_when_dose_free = entry.hidden_when_dose_free});
    }
    // A slot costs nothing to make: its tabs' pages come when each tab is first shown.
    for (const PageEntry& entry : pages.entries()) {
        if (entry.group.isEmpty() || entry.make) continue;
        auto* slot = new SubTabView(std::move(tabs[entry.key]));
        slot->setAccessibleName(entry.title);
        slots_.emplace_back(entry.key, slot);
        pages_[entry.key] = slot;
    }

    // Every key enters the stack once, so a page hidden from the sidebar (Calculator in
    // dose-free mode) still belongs to the window; build_nav then shows only the visible ones.
    for (const auto& [group, shown] : groups_)
        for (const Shown& s : shown) stack_->addWidget(stack_widget(s.key));
}

const MainWindow::Shown* MainWindow::shown(const QString& key) const {
    for (const auto& [group, entries] : groups_)
        for (const Shown& s : entries)
            if (s.key == key) return &s;
    return nullptr;
}

Page* MainWindow::make_page(const PageFactory& make, const QString& title) {
    const PageContext context{
        .conn = conn_,
        .navigate = [this](const QString& key) { navigate_to(key); },
        .rebuild_navigation = [this] { run_guarded(this, [this] { build_nav(); }); },
    };
    Page* page = make(context);
    if (!page) throw std::runtime_error("The page \"" + title.toStdString() + "\" could not be made.");
    if (page->accessibleName().isEmpty()) page->setAccessibleName(title);
    return page;
}

Page* MainWindow::made_page(const QString& key) {
    if (const auto it = pages_.find(key); it != pages_.end()) return it->second;
    const Shown* s = shown(key);
    if (!s || !s->make) return nullptr;
    pages_[key] = make_page(s->make, s->title.isEmpty() ? key : s->title);
    // The page takes its stand-in's place in the stack, so every stack position stays.
    if (const auto stand_in = stand_ins_.find(key); stand_in != stand_ins_.end()) {
        const int pos = stack_->indexOf(stand_in->second);
        if (pos >= 0) {
            stack_->insertWidget(pos, stack_widget(key));
            stack_->removeWidget(stand_in->second);
        }
        delete stand_in->second;
        stand_ins_.erase(stand_in);
    }
    return pages_.at(key);
}

QWidget* MainWindow::stack_widget(const QString& key) {
    const auto made = pages_.find(key);
    if (made == pages_.end()) {
        auto it = stand_ins_.find(key);
        if (it == stand_ins_.end()) it = stand_ins_.emplace(key, new QWidget).first;
        return it->second;
    }
    Page* page = made->second;
    if (const Shown* s = shown(key); s && s->scrolls_itself) return page;
    auto it = wrappers_.find(key);
    if (it == wrappers_.end()) it = wrappers_.emplace(key, scrollable(page, stack_)).first;
    return it->second;
}

void MainWindow::build_nav() {
    // Read before anything is taken down: a flag that cannot be read leaves the sidebar as it was.
    const bool dose_free_on = dose_free(conn_);
    const QString remembered = last_key_;
    QTreeWidgetItem* first = nullptr;
    {
        const QSignalBlocker block(nav_);
        nav_->clear();
        entries_.clear();
        positions_.clear();
        while (stack_->count() > 0) stack_->removeWidget(stack_->widget(0));

        for (const auto& [group, shown] : groups_) {
            std::vector<const Shown*> visible;
            for (const Shown& s : shown)
                if (!(dose_free_on && s.hidden_when_dose_free)) visible.push_back(&s);
            if (visible.empty()) continue;
            QTreeWidgetItem* heading = nav_->add_heading(group);
            for (const Shown* s : visible) {
                if (SubTabView* tabs = slot(s->key)) tabs->rebuild_tabs();
                QTreeWidgetItem* entry = nav_->add_entry(heading, s->key);
                entries_[s->key] = entry;
                positions_[s->key] = stack_->addWidget(stack_widget(s->key));
                if (!first) first = entry;
            }
        }
    }
    const auto it = entries_.find(remembered);
    QTreeWidgetItem* chosen = it != entries_.end() ? it->second : first;
    nav_->setCurrentItem(chosen);
    // A short window shows the sidebar from its top, as far as the chosen entry allows.
    nav_->show_from_top(chosen);
}

void MainWindow::show_in_stack(int index) {
    // The stack's layout turns updates off around a switch, and turning them back on asks every
    // widget of the page for a repaint of its own: the page's opaque scroll wrapper was then
    // painted once for itself and again with the page inside it, twice the work of a frame.
    // With the stack alone held, showing the page asks for its whole area once.
    struct Held {
        QWidget* stack;
        explicit Held(QWidget* s) : stack(s) { stack->setAttribute(Qt::WA_UpdatesDisabled, true); }
        ~Held() { stack->setAttribute(Qt::WA_UpdatesDisabled, false); }
        Held(const Held&) = delete;
        Held& operator=(const Held&) = delete;
    } held(stack_);
    stack_->setCurrentIndex(index);
}

void MainWindow::on_selection_changed() {
    const auto items = nav_->selectedItems();
    if (items.isEmpty()) return;
    const QString key = Sidebar::key_of(items.first());
    const auto pos = positions_.find(key);
    if (key.isEmpty() || pos == positions_.end()) return;
    last_key_ = key;
    // The stand-in shows while the page is made, and stays should making it fail.
    show_in_stack(pos->second);
    Page* shown_page = made_page(key);
    show_in_stack(pos->second);
    refresh_guarded(shown_page);
}

void MainWindow::navigate_to(const QString& key) {
    QString entry_key = key;
    if (!entries_.count(key)) {
        // Only the slots are searched: the Configure page's tool labels lead nowhere.
        for (const auto& [slot_key, slot] : slots_) {
            if (slot->has_tab(key)) {
                entry_key = slot_key;
                break;
            }
        }
    }
    const auto it = entries_.find(entry_key);
    if (it == entries_.end()) return;
    nav_->setCurrentItem(it->second);
    if (SubTabView* s = slot(entry_key)) s->focus_tab(key);
}

void MainWindow::on_scan_sync_done(int updated_clients) {
    if (updated_clients == 0) return;
    const int current = stack_->currentIndex();
    for (const auto& [key, pos] : positions_) {
        if (pos == current) {
            refresh_guarded(page(key));
            return;
        }
    }
}

Page* MainWindow::page(const QString& key) const {
    const auto it = pages_.find(key);
    return it == pages_.end() ? nullptr : it->second;
}

SubTabView* MainWindow::slot(const QString& key) const {
    for (const auto& [slot_key, slot] : slots_)
        if (slot_key == key) return slot;
    return nullptr;
}

void MainWindow::start_timers() {
    scan_sync_timer_ = new QTimer(this);
    scan_sync_timer_->setObjectName(QStringLiteral("scan_sync_timer"));
    scan_sync_timer_->setSingleShot(true);
    scan_sync_timer_->setInterval(SCAN_SYNC_DELAY_MS);
    connect(scan_sync_timer_, &QTimer::timeout, this, guarded(this, [this] {
                const QString path = conn_.path();
                run_async(
                    this, [path] { return scan_sync_worker(path); }, [this](const int& updated) { on_scan_sync_done(updated); },
                    {.on_failed = [](const QString&) {}});
            }));
    scan_sync_timer_->start();

    snapshot_timer_ = new QTimer(this);
    snapshot_timer_->setObjectName(QStringLiteral("snapshot_timer"));
    snapshot_timer_->setInterval(SNAPSHOT_INTERVAL_MS);
    connect(snapshot_timer_, &QTimer::timeout, this, guarded(this, [this] { snapshot_tick(); }));
    snapshot_timer_->start();
}

void MainWindow::snapshot_tick() { backup::auto_snapshot(conn_, conn_.path()); }

}  // namespace cw::ui
