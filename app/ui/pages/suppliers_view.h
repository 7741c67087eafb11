// The "Suppliers" page (placeholder until the page is built).
#pragma once

#include "app/ui/pages/placeholder_page.h"

namespace cw::ui {

class SuppliersView : public RefreshablePlaceholder {
    Q_OBJECT
public:
    explicit SuppliersView(db::Connection& conn, QWidget* parent = nullptr);
};

}  // namespace cw::ui
