#include "app/ui/pages/placeholder_page.h"

#include "app/ui/kit/widgets.h"

#include <QLabel>
#include <QVBoxLayout>

#include <utility>

namespace cw::ui {

PlaceholderPage::PlaceholderPage(db::Connection& conn, const QString& title, QWidget* parent)
    : QWidget(parent), conn_(conn) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(14);
    auto* heading = plain_label(title, this);
    heading->setObjectName(QStringLiteral("page_title"));
    heading->setStyleSheet(QStringLiteral("font-size: 22px; font-weight: bold; color: #0f172a;"));
    auto* note = plain_label(QStringLiteral("Not available yet"), this);
    note->setStyleSheet(QStringLiteral("font-size: 13px; color: #64748b;"));
    layout->addWidget(heading);
    layout->addWidget(note);
    layout->addStretch(1);
}

NavigatingPlaceholder::NavigatingPlaceholder(db::Connection& conn, const QString& title,
                                             std::function<void(const QString&)> navigate, QWidget* parent)
    : RefreshablePlaceholder(conn, title, parent), navigate(std::move(navigate)) {}

}  // namespace cw::ui
