// The "Settings" tool of the Configure page (a placeholder until the page is built).
#pragma once

#include "app/ui/pages/placeholder_page.h"

#include <functional>

namespace cw::ui {

class SettingsView : public pages::PlaceholderPage {
    Q_OBJECT
public:
    explicit SettingsView(db::Connection& conn, QWidget* parent = nullptr);

    // Called after the dose-free flag changes; the window rebuilds its sidebar through it.
    std::function<void()> on_plan_change;
};

}  // namespace cw::ui
