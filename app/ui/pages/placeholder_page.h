// A page that is not built yet: it shows its title and "Not available yet", so that the
// window, its navigation and its refresh rules can run before the page itself exists.
#pragma once

#include "app/core/db.h"

#include <QWidget>

#include <functional>

namespace cw::ui {

class PlaceholderPage : public QWidget {
    Q_OBJECT
public:
    PlaceholderPage(db::Connection& conn, const QString& title, QWidget* parent = nullptr);

protected:
    db::Connection& conn_;
};

// A placeholder for a page that shows data and so has a refresh(); it counts the calls.
class RefreshablePlaceholder : public PlaceholderPage {
    Q_OBJECT
public:
    using PlaceholderPage::PlaceholderPage;

    Q_INVOKABLE void refresh() { ++refresh_count; }

    int refresh_count = 0;
};

// A refreshable placeholder for a page that reaches back into the window through `navigate`.
class NavigatingPlaceholder : public RefreshablePlaceholder {
    Q_OBJECT
public:
    NavigatingPlaceholder(db::Connection& conn, const QString& title, std::function<void(const QString&)> navigate,
                          QWidget* parent = nullptr);

    // Shows another page by sidebar key or inner-tab label (the window's navigate_to).
    std::function<void(const QString&)> navigate;
};

}  // namespace cw::ui
