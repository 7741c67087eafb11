#include "app/ui/pages/configure/configure_view.h"

#include "app/ui/shell/main_window.h"
#include "app/ui/kit/widgets.h"

#include <QLabel>
#include <QVBoxLayout>

namespace cw::ui {

ConfigureView::ConfigureView(db::Connection& conn, const std::vector<std::pair<QString, QWidget*>>& tools,
                             QWidget* parent)
    : QWidget(parent), conn_(conn) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* banner = new QFrame(this);
    banner->setObjectName(QStringLiteral("configure_banner"));
    banner->setStyleSheet(QStringLiteral("QFrame#configure_banner { background: #0f172a; }"));
    auto* banner_layout = new QVBoxLayout(banner);
    banner_layout->setContentsMargins(24, 16, 24, 16);
    auto* title = plain_label(QStringLiteral("\u2699  Configure"), banner);
    title->setStyleSheet(QStringLiteral("color: #f8fafc; font-size: 20px; font-weight: bold;"));
    auto* subtitle =
        plain_label(QStringLiteral("Setup & maintenance. Seed and adjust the app's inputs here \u2014 the engines "
                                   "recompute your stock and books from them. Nothing in Configure overwrites a "
                                   "recorded number directly."),
                    banner);
    subtitle->setWordWrap(true);
    subtitle->setStyleSheet(QStringLiteral("color: #94a3b8; font-size: 12px;"));
    banner_layout->addWidget(title);
    banner_layout->addWidget(subtitle);
    layout->addWidget(banner);

    tabs_ = new SubTabView(conn_, tools, this);
    layout->addWidget(tabs_, 1);
}

void ConfigureView::refresh() { tabs_->refresh(); }

}  // namespace cw::ui
