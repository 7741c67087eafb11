// The Configure page: a dark banner over the setup tools as tabs. Each tool sits in a scroll
// wrapper of its own, so the window shows this page without another one.
#pragma once

#include "app/core/db.h"
#include "app/ui/kit/page.h"
#include "app/ui/kit/sub_tab_view.h"

#include <QString>

#include <utility>
#include <vector>

namespace cw::ui {

class ConfigureView : public Page {
    Q_OBJECT
public:
    // `tools` are (tab label, the tool's maker) pairs in tab order; a tool is made the first
    // time its tab is shown, so a first visit builds only the tool in front. Nothing is
    // refreshed here.
    ConfigureView(db::Connection& conn, std::vector<std::pair<QString, SubTabView::TabFactory>> tools,
                  QWidget* parent = nullptr);

    // Refreshes the tool of the current tab.
    void refresh() override;

    SubTabView* tabs() const { return tabs_; }

private:
    db::Connection& conn_;
    SubTabView* tabs_ = nullptr;
};

}  // namespace cw::ui
