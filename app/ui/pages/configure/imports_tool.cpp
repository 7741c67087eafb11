#include "app/ui/pages/configure/imports_tool.h"

namespace cw::ui {

ImportsTool::ImportsTool(db::Connection& conn, QWidget* parent)
    : PlaceholderPage(conn, QStringLiteral("CSV Import"), parent) {}

}  // namespace cw::ui
