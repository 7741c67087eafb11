// The "Demand Planning" page (placeholder until the page is built).
#pragma once

#include "app/ui/pages/placeholder_page.h"

namespace cw::ui {

class ProfilesTool : public RefreshablePlaceholder {
    Q_OBJECT
public:
    explicit ProfilesTool(db::Connection& conn, QWidget* parent = nullptr);
};

}  // namespace cw::ui
