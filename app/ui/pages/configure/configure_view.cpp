/*
 * Stacks a fixed banner above a set of tabs and leaves the work to the tools inside them. The list
 * of tool makers goes straight to the SubTabView, which refresh() also passes its call on to, so
 * this page keeps no data of its own to reload.
 */
#include "app/ui/pages/configure/configure_view.h"

#include "app/ui/kit/sub_tab_view.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/widgets.h"

#include <QFrame>
#include <QLabel>
#include <QTabWidget>
#include <QVBoxLayout>

namespace cw::ui {

ConfigureView::ConfigureView(db::Connection& conn, std::vector<std::pair<QString, SubTabView::TabFactory>> tools,
                             QWidget* parent)
    : Page(parent), conn_(conn) {
    auto* layout = new QVBoxLayout(this);
    // No margins or spacing here, so the banner reaches the page's edges; its own layout insets
    // the texts.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* banner = new QFrame(this);
    banner->setObjectName(QStringLiteral("banner"));
    banner->setStyleSheet(BANNER_STYLE);
    auto* banner_layout = new QVBoxLayout(banner);
    banner_layout->setContentsMargins(PAGE_MARGIN, 16, PAGE_MARGIN, 16);
    auto* title = plain_label(QStringLiteral("\u2699  Configure"), banner);
    title->setStyleSheet(BANNER_TITLE_STYLE);
    auto* subtitle =
        plain_label(QStringLiteral("Setup & maintenance. Seed and adjust the app's inputs here \u2014 the engines "
                                   "recompute your stock and books from them. Nothing in Configure overwrites a "
                                   "recorded number directly."),
                    banner);
    subtitle->setWordWrap(true);
    subtitle->setStyleSheet(BANNER_SUBTITLE_STYLE);
    banner_layout->addWidget(title);
    banner_layout->addWidget(subtitle);
    layout->addWidget(banner);

    tabs_ = new SubTabView(std::move(tools), this);
    // The banner ends the page's top: no line under the tab bar, unlike the window's slots.
    tabs_->tabs()->setStyleSheet(tabs_->tabs()->styleSheet() + QStringLiteral("QTabWidget::pane { border: none; }"));
    // The stretch of 1 gives the tabs the height that the banner does not need.
    layout->addWidget(tabs_, 1);
}

void ConfigureView::refresh() { tabs_->refresh(); }

}  // namespace cw::ui
