// Pages held as inner tabs of one page: the window's Stock and Campaigns slots and the tool
// tabs of the Configure page.
#pragma once

#include "app/ui/kit/page.h"

#include <QString>

#include <utility>
#include <vector>

class QScrollArea;
class QTabWidget;

namespace cw::ui {

// Each page sits inside a scroll wrapper of its own, made once. The page of a tab is
// refreshed when that tab becomes current.
class SubTabView : public Page {
    Q_OBJECT
public:
    explicit SubTabView(std::vector<std::pair<QString, Page*>> pages, QWidget* parent = nullptr);

    // Fronts the tab labelled `label`; nothing when there is none.
    void focus_tab(const QString& label);
    // Refreshes the page of the visible tab.
    void refresh() override;
    // Takes every tab out and adds them again in order, keeping the current index when it is
    // still valid, then refreshes the visible tab's page. Switching tabs here refreshes nothing.
    void rebuild_tabs();

    // The label of the tab at `index` as given (the tab bar escapes an ampersand); empty when
    // there is no such tab.
    QString tab_label(int index) const;
    // The label of the visible tab; empty when there is none.
    QString current_label() const;
    // The page of a tab by its label; nullptr when there is none.
    Page* page(const QString& label) const;
    const std::vector<std::pair<QString, Page*>>& pages() const { return pages_; }
    QTabWidget* tabs() const { return tabs_; }

private:
    void add_tabs();
    void on_current_changed(int index);

    std::vector<std::pair<QString, Page*>> pages_;
    std::vector<QScrollArea*> wrappers_;
    QTabWidget* tabs_ = nullptr;
};

}  // namespace cw::ui
