#include "app/ui/pages/configure/profiles_tool.h"

namespace cw::ui {

ProfilesTool::ProfilesTool(db::Connection& conn, QWidget* parent)
    : RefreshablePlaceholder(conn, QStringLiteral("Demand Planning"), parent) {}

}  // namespace cw::ui
