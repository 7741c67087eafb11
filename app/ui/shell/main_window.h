// The application's one window: a dark sidebar of pages grouped by area beside a stack of
// pages, the consolidated slots with inner tabs, and the window's two timers. Which pages
// there are, and where they sit, comes from a PageRegistry the pages library fills.
#pragma once

#include "app/core/db.h"
#include "app/ui/kit/page_registry.h"

#include <QString>
#include <QWidget>

#include <map>
#include <utility>
#include <vector>

class QScrollArea;
class QStackedWidget;
class QTimer;
class QTreeWidgetItem;

namespace cw::ui {

class Page;
class Sidebar;
class SubTabView;

class MainWindow : public QWidget {
    Q_OBJECT
public:
    // Size the window never goes below: the sidebar and a page still readable beside it.
    static constexpr int MIN_WIDTH = 900;
    static constexpr int MIN_HEIGHT = 560;

    // Lays out the sidebar, the slots and the stack from `pages` (which it copies), makes and
    // shows the first page and starts the timers. Every other page, and each tab of a slot, is
    // made on `conn` the first time it is shown. Snapshots go beside the file `conn` was
    // opened on.
    MainWindow(db::Connection& conn, const PageRegistry& pages, QWidget* parent = nullptr);

    // Shows the page of a sidebar key, or the slot holding a tab of that label with that tab
    // in front. A key that is hidden or names no page does nothing.
    void navigate_to(const QString& key);

    // Done callback of the launch-time scan sync: when any client was updated, the page on
    // show is refreshed (for a slot, its visible tab).
    void on_scan_sync_done(int updated_clients);

    // The page of a sidebar key (a slot for a slot's key); nullptr when the key names no page
    // or its page has not been shown yet.
    Page* page(const QString& key) const;
    // The slot of a sidebar key; nullptr when the key names no slot.
    SubTabView* slot(const QString& key) const;
    // The key of the page last selected in the sidebar.
    QString current_key() const { return last_key_; }
    Sidebar* sidebar() const { return nav_; }
    QStackedWidget* stack() const { return stack_; }

private slots:
    void snapshot_tick();

private:
    struct Shown {
        QString key;
        QString title;
        PageFactory make;  // empty for a slot, which is made with the window
        bool scrolls_itself = false;
        bool hidden_when_dose_free = false;
    };

    void build_pages(const PageRegistry& pages);
    void build_nav();
    const Shown* shown(const QString& key) const;
    // What the stack holds for a key: the page (in its wrapper unless it scrolls itself), or
    // an empty stand-in until the page is made.
    QWidget* stack_widget(const QString& key);
    void show_in_stack(int index);
    Page* make_page(const PageFactory& make, const QString& title);
    // The page of a sidebar key, made now (in the stand-in's place) if it was not yet.
    Page* made_page(const QString& key);
    void on_selection_changed();
    void start_timers();

    db::Connection& conn_;
    // Sidebar keys in sidebar order, by group.
    std::vector<std::pair<QString, std::vector<Shown>>> groups_;
    std::map<QString, Page*> pages_;
    // The slots in sidebar order; navigate_to looks through their tabs.
    std::vector<std::pair<QString, SubTabView*>> slots_;
    std::map<QString, QScrollArea*> wrappers_;
    std::map<QString, QWidget*> stand_ins_;
    Sidebar* nav_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    QString last_key_;
    // Rebuilt with the sidebar: the entry and stack position of each key shown.
    std::map<QString, QTreeWidgetItem*> entries_;
    std::map<QString, int> positions_;
    QTimer* scan_sync_timer_ = nullptr;
    QTimer* snapshot_timer_ = nullptr;
};

}  // namespace cw::ui
