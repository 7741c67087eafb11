// The application's one window: a dark sidebar of pages grouped by area beside a stack of
// pages, the two consolidated slots with inner tabs, and the window's two timers.
#pragma once

#include "app/core/db.h"

#include <QString>
#include <QTabWidget>
#include <QWidget>

#include <map>
#include <utility>
#include <vector>

class QScrollArea;
class QStackedWidget;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace cw::ui {

class ConfigureView;
class SettingsView;

// Whether the page's class declares a refresh() with no arguments (Q_INVOKABLE or a slot).
bool has_refresh(const QObject* page);

// Calls the page's refresh() when it has one and returns whether it has. An error the page
// raises does not leave this call: its text is shown to the operator in a warning box over
// the page's window, so that an exception never reaches Qt's event loop.
bool refresh_page(QObject* page);

// A tab widget of pages, each inside a scroll wrapper of its own made once. Refreshes the
// page of a tab when that tab becomes current.
class SubTabView : public QTabWidget {
    Q_OBJECT
public:
    SubTabView(db::Connection& conn, const std::vector<std::pair<QString, QWidget*>>& pages, QWidget* parent = nullptr);

    // Fronts the tab labelled `label`; nothing when there is none.
    void focus_tab(const QString& label);
    // Refreshes the page of the visible tab.
    Q_INVOKABLE void refresh();
    // Takes every tab out and adds them again in order, keeping the current index when it is
    // still valid, then refreshes the visible tab's page. Switching tabs here refreshes nothing.
    void rebuild_tabs();

    // The label of the tab at `index` as given (tabText() escapes an ampersand); empty when
    // there is no such tab.
    QString tab_label(int index) const;
    // The page of a tab by its label; nullptr when there is none.
    QWidget* page(const QString& label) const;
    const std::vector<std::pair<QString, QWidget*>>& pages() const { return pages_; }

private:
    void add_tabs();
    void on_current_changed(int index);

    db::Connection& conn_;
    std::vector<std::pair<QString, QWidget*>> pages_;
    std::vector<QScrollArea*> wrappers_;
};

class MainWindow : public QWidget {
    Q_OBJECT
public:
    // Builds every page on `conn`, the slots, the sidebar and the stack, shows the first page
    // and starts the timers. Snapshots go beside the file `conn` was opened on.
    explicit MainWindow(db::Connection& conn, QWidget* parent = nullptr);

    // Shows the page of a sidebar key, or the slot holding a Stock or Campaigns tab of that
    // label with that tab in front. A key that is hidden or names no page does nothing.
    void navigate_to(const QString& key);

    // Done callback of the launch-time scan sync: when any client was updated, the page on
    // show is refreshed (for a slot, its visible tab).
    void on_scan_sync_done(int updated_clients);

    // The page of a sidebar key (a slot or the Configure page for those keys); nullptr when
    // the key names no page.
    QWidget* page(const QString& key) const;
    // The key of the page last selected in the sidebar.
    QString current_key() const { return last_key_; }
    QTreeWidget* sidebar() const { return nav_; }
    QStackedWidget* stack() const { return stack_; }
    SubTabView* stock_slot() const { return stock_; }
    SubTabView* campaigns_slot() const { return campaigns_; }
    ConfigureView* configure_page() const { return configure_; }
    SettingsView* settings_page() const { return settings_; }

private slots:
    void snapshot_tick();

private:
    void build_pages();
    void build_nav();
    QWidget* stack_widget(const QString& key);
    void on_selection_changed();
    void start_timers();

    db::Connection& conn_;
    std::map<QString, QWidget*> pages_;
    std::map<QString, QScrollArea*> wrappers_;
    QTreeWidget* nav_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    QString last_key_;
    // Rebuilt with the sidebar: the entry and stack position of each key shown.
    std::map<QString, QTreeWidgetItem*> entries_;
    std::map<QString, int> positions_;
    SubTabView* stock_ = nullptr;
    SubTabView* campaigns_ = nullptr;
    ConfigureView* configure_ = nullptr;
    SettingsView* settings_ = nullptr;
    QTimer* scan_sync_timer_ = nullptr;
    QTimer* snapshot_timer_ = nullptr;
};

}  // namespace cw::ui
