// The "Lab Results" page (placeholder until the page is built).
#pragma once

#include "app/ui/pages/placeholder_page.h"

namespace cw::ui {

class LabResultsView : public RefreshablePlaceholder {
    Q_OBJECT
public:
    explicit LabResultsView(db::Connection& conn, QWidget* parent = nullptr);
};

}  // namespace cw::ui
