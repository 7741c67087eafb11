/*
 * Watches the application's events so that the wheel over an unfocused spin box or combo box
 * scrolls the area around it. Polishing a field takes away the wheel as a way to gain focus; after
 * that a wheel event is left to a focused field, redirected to a viewport, or swallowed.
 */
#include "app/ui/kit/wheel_guard.h"

#include "app/ui/kit/app_filter.h"

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QWheelEvent>

namespace cw::ui {

namespace {

bool wheel_changes_value(const QObject* object) {
    return qobject_cast<const QAbstractSpinBox*>(object) || qobject_cast<const QComboBox*>(object);
}

class WheelGuard : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!watched->isWidgetType() || !wheel_changes_value(watched)) return false;
        auto* field = static_cast<QWidget*>(watched);
        if (event->type() == QEvent::Polish) {
            // Under WheelFocus the first notch would focus the field and so pass the hasFocus test
            // below. StrongFocus still accepts Tab and click.
            if (field->focusPolicy() == Qt::WheelFocus) field->setFocusPolicy(Qt::StrongFocus);
            return false;
        }
        if (event->type() != QEvent::Wheel || field->hasFocus()) return false;
        // Qt does not pass a synthesized wheel event on to parents, so it goes straight to the
        // viewport of the scroll area holding the field; without one the wheel does nothing.
        QWidget* holder = nullptr;
        for (QWidget* w = field->parentWidget(); w && !holder; w = w->parentWidget())
            if (auto* area = qobject_cast<QAbstractScrollArea*>(w->parentWidget()); area && area->viewport() == w)
                holder = w;
        if (!holder) return true;
        const auto* wheel = static_cast<QWheelEvent*>(event);
        // The position is relative to the field: pointer (5, 6) in a field at (40, 100) of the
        // viewport becomes (45, 106).
        const QPointF at = field->mapTo(holder, wheel->position());
        QWheelEvent passed(at, wheel->globalPosition(), wheel->pixelDelta(), wheel->angleDelta(), wheel->buttons(),
                           wheel->modifiers(), wheel->phase(), wheel->inverted(), wheel->source());
        QCoreApplication::sendEvent(holder, &passed);
        return true;
    }
};

}  // namespace

void install_wheel_guard(QApplication& app) {
    install_app_filter(app, QStringLiteral("cw_wheel_guard"), [](QObject* parent) { return new WheelGuard(parent); });
}

}  // namespace cw::ui
