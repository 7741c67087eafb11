// The page registry keeps the sidebar's order, builds its groups from the entries, and
// refuses an entry the window could not place.
#include "app/ui/kit/page.h"
#include "app/ui/kit/page_registry.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace page_registry_tests {

using namespace cw;
using ui::PageEntry;

namespace {

// Gives an entry a non-null factory; the page has no parent, so whoever calls this must take
// ownership of it.
ui::Page* make_page(const ui::PageContext&) { return new ui::Page; }

}  // namespace

TEST(PageRegistry, GroupsFollowTheOrderOfTheEntries) {
    ui::PageRegistry r;
    r.add({.key = "A", .group = "One", .make = make_page});
    // Having no factory makes this entry a slot for tabs; it must be added before them, since
    // add() refuses a tab whose slot is unknown.
    r.add({.key = "Slot", .group = "Two"});
    r.add({.key = "Tab 1", .slot = "Slot", .make = make_page});
    r.add({.key = "B", .group = "One", .make = make_page});
    r.add({.key = "Tab 2", .slot = "Slot", .make = make_page});
    r.add({.key = "A", .slot = "Slot", .make = make_page});  // a tab may share a sidebar key's text
    // Groups stand in order of first appearance: B is added after Slot has opened Two, yet joins A
    // under One. Tabs appear in no group.
    const std::vector<std::pair<QString, QStringList>> want = {{"One", {"A", "B"}}, {"Two", {"Slot"}}};
    EXPECT_EQ(r.nav_groups(), want);
    QStringList tabs;
    for (const PageEntry* e : r.tabs_of("Slot")) tabs << e->key;
    EXPECT_EQ(tabs, (QStringList{"Tab 1", "Tab 2", "A"}));
    ASSERT_NE(r.sidebar_entry("B"), nullptr);
    EXPECT_EQ(r.sidebar_entry("B")->title, QString("B"));  // the title defaults to the key
    // Tab 1 exists only inside a slot, so the sidebar lookup must not find it.
    EXPECT_EQ(r.sidebar_entry("Tab 1"), nullptr);
}

TEST(PageRegistry, RefusesWhatTheWindowCouldNotPlace) {
    struct Case { const char* why; PageEntry entry; };
    // The last two cases clash with A and T from the loop below; the second A names another group,
    // so sidebar keys are unique across groups.
    const Case cases[] = {
        {"no key", {.group = "One", .make = make_page}},
        {"neither group nor slot", {.key = "X", .make = make_page}},
        {"both group and slot", {.key = "X", .group = "One", .slot = "Slot", .make = make_page}},
        {"a slot not added", {.key = "X", .slot = "Nowhere", .make = make_page}},
        {"a page as the slot", {.key = "X", .slot = "A", .make = make_page}},
        {"a tab without a factory", {.key = "X", .slot = "Slot"}},
        {"a second sidebar A", {.key = "A", .group = "Two", .make = make_page}},
        {"a second tab T", {.key = "T", .slot = "Slot", .make = make_page}},
    };
    for (const Case& c : cases) {
        // A fresh registry for each case keeps a wrongly accepted entry from affecting the next.
        ui::PageRegistry r;
        r.add({.key = "A", .group = "One", .make = make_page});
        r.add({.key = "Slot", .group = "One"});
        r.add({.key = "T", .slot = "Slot", .make = make_page});
        EXPECT_THROW(r.add(c.entry), std::invalid_argument) << c.why;
        // A refused entry must leave nothing behind: still A, Slot and T.
        EXPECT_EQ(r.entries().size(), 3u) << c.why;
    }
}

}  // namespace page_registry_tests
