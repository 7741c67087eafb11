#include "app/ui/pages/configure/backfill_tool.h"

namespace cw::ui {

BackfillTool::BackfillTool(db::Connection& conn, QWidget* parent)
    : RefreshablePlaceholder(conn, QStringLiteral("Backfill & Balances"), parent) {}

}  // namespace cw::ui
