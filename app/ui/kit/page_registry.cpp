/*
 * Keeps the pages in the order they are added, which is also the order the lookups return. add()
 * checks an entry against those already stored and throws before storing a bad one, so a slot must
 * be added before its tabs.
 */
#include "app/ui/kit/page_registry.h"

#include <algorithm>
#include <stdexcept>

namespace cw::ui {

namespace {

std::string text(const QString& s) { return s.toStdString(); }

}  // namespace

void PageRegistry::add(PageEntry entry) {
    if (entry.key.isEmpty()) throw std::invalid_argument("A page needs a key.");
    const bool tab = !entry.slot.isEmpty();
    // Equal means both or neither are set: group and slot give true == true, none gives false ==
    // false, and both throw.
    if (tab == !entry.group.isEmpty())
        throw std::invalid_argument("The page \"" + text(entry.key) +
                                    "\" needs one of a sidebar group and a slot.");
    if (tab) {
        const PageEntry* slot = sidebar_entry(entry.slot);
        // A slot is a sidebar entry without a factory; one that makes its own page can't hold
        // tabs.
        if (!slot || slot->make) throw std::invalid_argument("The tab \"" + text(entry.key) +
                                                             "\" names no slot added before it: \"" +
                                                             text(entry.slot) + "\".");
        if (!entry.make) throw std::invalid_argument("The tab \"" + text(entry.key) + "\" has no factory.");
        // Tab keys are unique only within their slot.
        for (const PageEntry* other : tabs_of(entry.slot))
            if (other->key == entry.key)
                throw std::invalid_argument("The slot \"" + text(entry.slot) + "\" has two tabs \"" +
                                            text(entry.key) + "\".");
    } else if (sidebar_entry(entry.key)) {
        throw std::invalid_argument("The sidebar has two entries \"" + text(entry.key) + "\".");
    }
    if (entry.title.isEmpty()) entry.title = entry.key;
    entries_.push_back(std::move(entry));
}

// Groups stand in order of first appearance: keys x in A, y in B, z in A give A [x, z], B [y].
// Tabs have no group and are skipped.
std::vector<std::pair<QString, QStringList>> PageRegistry::nav_groups() const {
    std::vector<std::pair<QString, QStringList>> groups;
    for (const PageEntry& e : entries_) {
        if (e.group.isEmpty()) continue;
        auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == e.group; });
        if (it == groups.end()) it = groups.insert(groups.end(), {e.group, {}});
        it->second << e.key;
    }
    return groups;
}

// The pointers lead into entries_ and must not outlive the registry.
std::vector<const PageEntry*> PageRegistry::tabs_of(const QString& slot) const {
    std::vector<const PageEntry*> tabs;
    for (const PageEntry& e : entries_)
        if (e.slot == slot) tabs.push_back(&e);
    return tabs;
}

// Tabs are passed over, so a tab with the same key is never returned.
const PageEntry* PageRegistry::sidebar_entry(const QString& key) const {
    const auto it =
        std::find_if(entries_.begin(), entries_.end(), [&](const PageEntry& e) { return !e.group.isEmpty() && e.key == key; });
    return it == entries_.end() ? nullptr : &*it;
}

}  // namespace cw::ui
