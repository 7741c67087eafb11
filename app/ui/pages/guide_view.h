// The "Guide" page (placeholder until the page is built).
#pragma once

#include "app/ui/pages/placeholder_page.h"

namespace cw::ui {

class GuideView : public PlaceholderPage {
    Q_OBJECT
public:
    explicit GuideView(db::Connection& conn, QWidget* parent = nullptr);
};

}  // namespace cw::ui
