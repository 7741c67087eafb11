// The "BTC Gains" page (placeholder until the page is built).
#pragma once

#include "app/ui/pages/placeholder_page.h"

namespace cw::ui {

class BtcView : public RefreshablePlaceholder {
    Q_OBJECT
public:
    explicit BtcView(db::Connection& conn, QWidget* parent = nullptr);
};

}  // namespace cw::ui
