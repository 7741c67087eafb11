// The "CSV Import" page (placeholder until the page is built).
#pragma once

#include "app/ui/pages/placeholder_page.h"

namespace cw::ui {

class ImportsTool : public PlaceholderPage {
    Q_OBJECT
public:
    explicit ImportsTool(db::Connection& conn, QWidget* parent = nullptr);
};

}  // namespace cw::ui
