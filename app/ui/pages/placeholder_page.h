// A page that is not built yet. Every such page is one row of the placeholder table
// (placeholder_page.cpp): its key, its title and a sentence of what it will show. The page
// shows the title, the sentence and "Not available yet", so the window, its navigation and
// its refresh rules run before the page itself exists. When a page is built, its row leaves
// the table and register_pages makes the real page under the same key.
#pragma once

#include "app/core/db.h"
#include "app/ui/kit/page.h"
#include "app/ui/kit/page_registry.h"

#include <QString>

#include <cstddef>

namespace cw::ui::pages {

struct PlaceholderRow {
    const char* key;       // sidebar key or tab label
    const char* title;     // the page's heading
    const char* sentence;  // what the page will show
};

// The row of `key`; throws std::out_of_range when the table has none.
const PlaceholderRow& placeholder_row(const QString& key);
// Whether the table still has a row for `key`, and how many rows it has.
bool has_placeholder(const QString& key);
std::size_t placeholder_count();

class PlaceholderPage : public Page {
    Q_OBJECT
public:
    PlaceholderPage(db::Connection& conn, const PlaceholderRow& row, QWidget* parent = nullptr);

protected:
    db::Connection& conn_;
};

// A factory making the placeholder of `key`; throws std::out_of_range at once when the table
// has no row for it.
PageFactory placeholder(const QString& key);

}  // namespace cw::ui::pages
