/*
 * Hands the connection and the fixed key "Pipeline" to the base.
 */
#include "app/ui/pages/pipeline_view.h"

namespace cw::ui {

PipelineView::PipelineView(db::Connection& conn, QWidget* parent)
    : RefreshablePlaceholder(conn, QStringLiteral("Pipeline"), parent) {}

}  // namespace cw::ui
