// The "Dashboard" page (placeholder until the page is built).
#pragma once

#include "app/ui/pages/placeholder_page.h"

namespace cw::ui {

class DashboardView : public NavigatingPlaceholder {
    Q_OBJECT
public:
    DashboardView(db::Connection& conn, std::function<void(const QString&)> navigate, QWidget* parent = nullptr);
};

}  // namespace cw::ui
