// The "Supplies" page (placeholder until the page is built).
#pragma once

#include "app/ui/pages/placeholder_page.h"

namespace cw::ui {

class SuppliesView : public RefreshablePlaceholder {
    Q_OBJECT
public:
    explicit SuppliesView(db::Connection& conn, QWidget* parent = nullptr);
};

}  // namespace cw::ui
