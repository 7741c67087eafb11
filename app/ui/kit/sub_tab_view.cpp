/*
 * Shows a list of labelled pages as inner tabs and makes and refreshes a page only when its tab is
 * shown. Labels, pages, scroll wrappers and, when given, factories sit in parallel vectors, so one
 * index names the same tab in all of them and in the tab bar. A tab change or refresh() goes to
 * show_tab, which has made_page supply the page and then refreshes it. The wrappers are made once
 * in the constructor and outlive a rebuild of the tab bar.
 */
#include "app/ui/kit/sub_tab_view.h"

#include "app/ui/kit/guard.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/widgets.h"

#include <QScrollArea>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <stdexcept>

namespace cw::ui {

namespace {

// Copies only the labels and leaves the factories in `tabs`, because the constructor still has to
// move them out afterwards.
std::vector<std::pair<QString, Page*>> unmade(const std::vector<std::pair<QString, SubTabView::TabFactory>>& tabs) {
    std::vector<std::pair<QString, Page*>> pages;
    for (const auto& [label, make] : tabs) pages.emplace_back(label, nullptr);
    return pages;
}

std::vector<SubTabView::TabFactory> factories_of(std::vector<std::pair<QString, SubTabView::TabFactory>>& tabs) {
    std::vector<SubTabView::TabFactory> out;
    for (auto& [label, make] : tabs) out.push_back(std::move(make));
    return out;
}

}  // namespace

SubTabView::SubTabView(std::vector<std::pair<QString, TabFactory>> tabs, QWidget* parent)
    : SubTabView(unmade(tabs), parent) {
    // The delegated constructor has finished by now with factories_ still empty; no page is asked
    // for in between, since its tabs are added with signals blocked.
    factories_ = factories_of(tabs);
}

SubTabView::SubTabView(std::vector<std::pair<QString, Page*>> pages, QWidget* parent)
    : Page(parent), pages_(std::move(pages)) {
    auto* layout = new QVBoxLayout(this);
    // The tab bar keeps the page's left margin (the style sheet) and half of it above.
    layout->setContentsMargins(0, PAGE_MARGIN / 2, 0, 0);
    tabs_ = new QTabWidget(this);
    tabs_->setDocumentMode(true);
    tabs_->setStyleSheet(SLOT_TAB_STYLE);
    layout->addWidget(tabs_);
    // A tab not made yet holds its wrapper around an empty stand-in until its page comes.
    for (const auto& [label, page] : pages_) wrappers_.push_back(scrollable(page ? page : new QWidget));
    {
        const QSignalBlocker block(tabs_);
        add_tabs();
    }
    // Connected after the tabs are added, so the first tab becoming current makes no page; that
    // waits for refresh() or a tab change.
    connect(tabs_, &QTabWidget::currentChanged, this, guarded(this, [this](int index) { show_tab(index); }));
}

void SubTabView::add_tabs() {
    // A label is shown as written: "Backfill & Balances" has an ampersand, not a shortcut.
    for (std::size_t i = 0; i < pages_.size(); ++i)
        tabs_->addTab(wrappers_[i], QString(pages_[i].first).replace('&', QLatin1String("&&")));
}

// The first tab wins if two share a label. Fronting the tab that is already current emits no
// currentChanged, so it refreshes nothing.
void SubTabView::focus_tab(const QString& label) {
    for (std::size_t i = 0; i < pages_.size(); ++i) {
        if (pages_[i].first == label) {
            tabs_->setCurrentIndex(static_cast<int>(i));
            return;
        }
    }
}

QString SubTabView::tab_label(int index) const {
    // An empty tab widget has current index -1, which gives an empty label here.
    return index >= 0 && index < static_cast<int>(pages_.size()) ? pages_[index].first : QString();
}

QString SubTabView::current_label() const { return tab_label(tabs_->currentIndex()); }

void SubTabView::refresh() { show_tab(tabs_->currentIndex()); }

Page* SubTabView::made_page(int index) {
    if (index < 0 || index >= static_cast<int>(pages_.size())) return nullptr;
    // A reference into pages_, so the assignment below stores the new page for later shows.
    auto& [label, page] = pages_[static_cast<std::size_t>(index)];
    if (page || static_cast<std::size_t>(index) >= factories_.size()) return page;
    QScrollArea* wrapper = wrappers_[static_cast<std::size_t>(index)];
    page = factories_[static_cast<std::size_t>(index)](wrapper->viewport());
    if (!page) throw std::runtime_error("The page \"" + label.toStdString() + "\" could not be made.");
    delete wrapper->takeWidget();
    wrapper->setWidget(page);
    page->setAutoFillBackground(false);  // as scrollable() leaves it: the wrapper's background shows
    return page;
}

void SubTabView::show_tab(int index) {
    if (Page* page = made_page(index)) refresh_guarded(page);
}

void SubTabView::rebuild_tabs() {
    const int remembered = tabs_->currentIndex();
    {
        // The index is restored while blocked too, so a rebuild refreshes the visible tab once.
        const QSignalBlocker block(tabs_);
        // clear() takes the tabs out without deleting their widgets, so the wrappers and the pages
        // inside them can be added again.
        tabs_->clear();
        add_tabs();
        if (remembered >= 0 && remembered < tabs_->count()) tabs_->setCurrentIndex(remembered);
    }
}

bool SubTabView::has_tab(const QString& label) const {
    return std::any_of(pages_.begin(), pages_.end(), [&](const auto& p) { return p.first == label; });
}

// Compares with the label as given, not with the doubled ampersand of the tab bar.
Page* SubTabView::page(const QString& label) const {
    const auto it = std::find_if(pages_.begin(), pages_.end(), [&](const auto& p) { return p.first == label; });
    return it == pages_.end() ? nullptr : it->second;
}

}  // namespace cw::ui
