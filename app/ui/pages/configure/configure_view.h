// The Configure page: a dark banner over the setup tools as tabs. Each tool sits in a scroll
// wrapper of its own, so the window shows this page without another one.
#pragma once

#include "app/core/db.h"

#include <QString>
#include <QWidget>

#include <utility>
#include <vector>

namespace cw::ui {

class SubTabView;

class ConfigureView : public QWidget {
    Q_OBJECT
public:
    // `tools` are (tab label, tool) pairs in tab order; a tool may offer refresh().
    // Nothing is refreshed here.
    ConfigureView(db::Connection& conn, const std::vector<std::pair<QString, QWidget*>>& tools,
                  QWidget* parent = nullptr);

    // Refreshes the tool of the current tab when it has a refresh().
    Q_INVOKABLE void refresh();

    SubTabView* tabs() const { return tabs_; }

private:
    db::Connection& conn_;
    SubTabView* tabs_ = nullptr;
};

}  // namespace cw::ui
