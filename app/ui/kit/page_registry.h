// The window's pages as data: which pages there are, where each sits in the sidebar or in a
// slot's tabs, and how each is made. The pages library fills a registry
// (`pages::register_pages`); the shell builds its window from one. Neither includes the
// other: both know only this header.
#pragma once

#include "app/core/db.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <utility>
#include <vector>

namespace cw::ui {

class Page;

// What the window hands each page when it makes it. It lives only for the factory call: a
// page copies the callbacks it keeps (they stay valid for the window's life).
struct PageContext {
    db::Connection& conn;
    // Shows the page of a sidebar key, or the slot holding a tab of that label with that tab
    // in front (the window's navigate_to).
    std::function<void(const QString&)> navigate{};
    // Rebuilds the sidebar after the dose-free flag changed (the Settings page's on_plan_change).
    std::function<void()> rebuild_navigation{};
};

using PageFactory = std::function<Page*(const PageContext&)>;

struct PageEntry {
    QString key{};    // the sidebar entry's text, or the tab's label inside its slot
    QString title{};  // the page's own heading; the key when left empty
    QString group{};  // the sidebar group (shown upper-cased); empty for a tab of a slot
    QString slot{};   // for a tab: the key of the slot that holds it; empty otherwise
    // Makes the page; left empty for a slot, which the window builds from the tabs naming it.
    PageFactory make{};
    bool scrolls_itself = false;      // shown without the window's scroll wrapper
    bool hidden_when_dose_free = false;
};

class PageRegistry {
public:
    // Adds a sidebar page, a slot or a tab, in sidebar (and tab) order. Throws
    // std::invalid_argument for an entry without a key, with both or neither of a group
    // and a slot, with a factory it may not have (a slot has none, every other entry one),
    // naming a slot not added before it, or repeating a key of its sidebar or slot.
    void add(PageEntry entry);

    const std::vector<PageEntry>& entries() const { return entries_; }
    // The sidebar's groups and their keys in order, slots included; tabs are not keys.
    std::vector<std::pair<QString, QStringList>> nav_groups() const;
    // The tabs of one slot in tab order.
    std::vector<const PageEntry*> tabs_of(const QString& slot) const;
    // The entry of a sidebar key; nullptr when there is none.
    const PageEntry* sidebar_entry(const QString& key) const;

private:
    std::vector<PageEntry> entries_;
};

}  // namespace cw::ui
