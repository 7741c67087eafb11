// Pages held as inner tabs of one page: the window's Stock and Campaigns slots and the tool
// tabs of the Configure page.
#pragma once

#include "app/ui/kit/page.h"

#include <QString>

#include <functional>
#include <utility>
#include <vector>

class QScrollArea;
class QTabWidget;

namespace cw::ui {

// Each page sits inside a scroll wrapper of its own, made once. The page of a tab is
// refreshed when that tab becomes current, and only then: a hidden tab is never refreshed.
class SubTabView : public Page {
    Q_OBJECT
public:
    // Makes a tab's page under `parent`, the inside of the tab's scroll wrapper; called once,
    // the first time the tab is shown. A page made under its wrapper takes the slot's look as
    // each of its widgets is made, rather than all over again when it is moved in.
    using TabFactory = std::function<Page*(QWidget* parent)>;

    // Tabs whose pages are made already.
    explicit SubTabView(std::vector<std::pair<QString, Page*>> pages, QWidget* parent = nullptr);
    // Tabs whose pages are made the first time each tab is shown (made current and refreshed);
    // until then the tab holds an empty scroll wrapper. A factory that throws or gives nullptr
    // leaves the tab empty and is asked again at the next show.
    explicit SubTabView(std::vector<std::pair<QString, TabFactory>> tabs, QWidget* parent = nullptr);

    // Fronts the tab labelled `label`; nothing when there is none.
    void focus_tab(const QString& label);
    // Makes the page of the visible tab if it is not made yet, then refreshes it.
    void refresh() override;
    // Takes every tab out and adds them again in order, keeping the current index when it is
    // still valid. Refreshes nothing: the window refreshes the slot when it shows it.
    void rebuild_tabs();

    // The label of the tab at `index` as given (the tab bar escapes an ampersand); empty when
    // there is no such tab.
    QString tab_label(int index) const;
    // The label of the visible tab; empty when there is none.
    QString current_label() const;
    // Whether a tab has this label.
    bool has_tab(const QString& label) const;
    // The page of a tab by its label; nullptr when there is none or it has not been shown yet.
    Page* page(const QString& label) const;
    // Every tab's label and page in tab order; the page is nullptr until its tab is first shown.
    const std::vector<std::pair<QString, Page*>>& pages() const { return pages_; }
    QTabWidget* tabs() const { return tabs_; }

private:
    void add_tabs();
    // Makes the page of tab `index` when it is not made yet; nullptr for no such tab.
    Page* made_page(int index);
    void show_tab(int index);

    std::vector<std::pair<QString, Page*>> pages_;
    std::vector<TabFactory> factories_;  // empty when the pages were given made
    std::vector<QScrollArea*> wrappers_;
    QTabWidget* tabs_ = nullptr;
};

}  // namespace cw::ui
