/*
 * Puts up the Lab Results page as a titled, refreshable placeholder.
 */
#include "app/ui/pages/lab_results_view.h"

namespace cw::ui {

LabResultsView::LabResultsView(db::Connection& conn, QWidget* parent)
    : RefreshablePlaceholder(conn, QStringLiteral("Lab Results"), parent) {}

}  // namespace cw::ui
