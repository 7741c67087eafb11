// The "Financials" page (placeholder until the page is built).
#pragma once

#include "app/ui/pages/placeholder_page.h"

namespace cw::ui {

class FinancialsView : public RefreshablePlaceholder {
    Q_OBJECT
public:
    explicit FinancialsView(db::Connection& conn, QWidget* parent = nullptr);
};

}  // namespace cw::ui
