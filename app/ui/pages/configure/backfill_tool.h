// The "Backfill & Balances" page (placeholder until the page is built).
#pragma once

#include "app/ui/pages/placeholder_page.h"

namespace cw::ui {

class BackfillTool : public RefreshablePlaceholder {
    Q_OBJECT
public:
    explicit BackfillTool(db::Connection& conn, QWidget* parent = nullptr);
};

}  // namespace cw::ui
