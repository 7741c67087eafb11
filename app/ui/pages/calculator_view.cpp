/*
 * Supplies the "Calculator" title; RefreshablePlaceholder takes the connection and does the rest.
 */
#include "app/ui/pages/calculator_view.h"

namespace cw::ui {

CalculatorView::CalculatorView(db::Connection& conn, QWidget* parent)
    : RefreshablePlaceholder(conn, QStringLiteral("Calculator"), parent) {}

}  // namespace cw::ui
