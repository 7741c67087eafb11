/*
 * Uses the application's direct children as the register of installed filters.
 */
#include "app/ui/kit/app_filter.h"

#include <QApplication>

namespace cw::ui {

void install_app_filter(QApplication& app, const QString& name, const std::function<QObject*(QObject* parent)>& make) {
    if (app.findChild<QObject*>(name, Qt::FindDirectChildrenOnly)) return;
    QObject* filter = make(&app);
    // The next call finds the filter by this name.
    filter->setObjectName(name);
    app.installEventFilter(filter);
}

}  // namespace cw::ui
