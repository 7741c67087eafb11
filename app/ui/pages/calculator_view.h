// The "Calculator" page (placeholder until the page is built).
#pragma once

#include "app/ui/pages/placeholder_page.h"

namespace cw::ui {

class CalculatorView : public RefreshablePlaceholder {
    Q_OBJECT
public:
    explicit CalculatorView(db::Connection& conn, QWidget* parent = nullptr);
};

}  // namespace cw::ui
