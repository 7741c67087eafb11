/*
 * Hands the connection, the key "Promos" and the moved navigation callback to the base.
 */
#include "app/ui/pages/promos_view.h"

#include <utility>

namespace cw::ui {

PromosView::PromosView(db::Connection& conn, std::function<void(const QString&)> navigate, QWidget* parent)
    : NavigatingPlaceholder(conn, QStringLiteral("Promos"), std::move(navigate), parent) {}

}  // namespace cw::ui
