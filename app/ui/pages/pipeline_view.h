// The "Pipeline" page (placeholder until the page is built).
#pragma once

#include "app/ui/pages/placeholder_page.h"

namespace cw::ui {

class PipelineView : public RefreshablePlaceholder {
    Q_OBJECT
public:
    explicit PipelineView(db::Connection& conn, QWidget* parent = nullptr);
};

}  // namespace cw::ui
