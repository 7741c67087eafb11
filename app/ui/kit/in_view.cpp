#include "app/ui/kit/in_view.h"

#include "app/ui/kit/app_filter.h"
#include "app/ui/kit/theme.h"

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QEvent>
#include <QFocusEvent>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <utility>

namespace cw::ui {

namespace {

// The room a window's frame takes around it: known once the platform has shown the window,
// none before (offscreen and first-shown windows).
QMargins frame_of(const QWidget* window) {
    const QRect outer = window->frameGeometry();
    const QRect inner = window->geometry();
    return {inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
            outer.bottom() - inner.bottom()};
}

// Scrolls `focused` into view in each scroll area holding it, the innermost first, so that a
// control reached by Tab from outside its area (Shift+Tab from the sidebar into a long page)
// is not left below the fold. A cell's editor scrolls with its table, which sees to it.
void scroll_into_view(QWidget* focused) {
    for (QWidget* up = focused->parentWidget(); up && !up->isWindow(); up = up->parentWidget()) {
        auto* area = qobject_cast<QScrollArea*>(up);
        if (area && area->widget() && area->widget()->isAncestorOf(focused)) area->ensureWidgetVisible(focused);
    }
}

// Whether the focus came in a way that asks for the control to be shown: a click lands on what
// is already in view, and scrolling under the pointer would move a button away before the
// press is released; a window coming back to the front or a closing pop-up puts the focus back
// where it was, which may lie where the operator scrolled away from on purpose.
bool shows_focused(Qt::FocusReason reason) {
    return reason != Qt::MouseFocusReason && reason != Qt::ActiveWindowFocusReason &&
           reason != Qt::PopupFocusReason;
}

// Whether any item of `combo` from `first` to `last` is wider than a picker may grow.
bool any_too_wide(const QComboBox* combo, int first, int last) {
    const QFontMetrics metrics = combo->fontMetrics();
    const int most = PICKER_MOST_CHARS * metrics.horizontalAdvance(QLatin1Char('X'));
    for (int i = std::max(first, 0); i <= last && i < combo->count(); ++i)
        if (metrics.horizontalAdvance(combo->itemText(i)) > most) return true;
    return false;
}

bool sized_to_contents(const QComboBox* combo) {
    return combo->sizeAdjustPolicy() == QComboBox::AdjustToContents ||
           combo->sizeAdjustPolicy() == QComboBox::AdjustToContentsOnFirstShow;
}

// Marks a combo box held to its width, whose line is drawn elided.
const char* const HELD = "cw_picker_width_held";

// Draws a held combo box as Qt does, with what its line shows elided to the line's width (the
// style draws it clipped at the edge, mid-letter, with nothing to say that more follows).
void paint_elided(QComboBox* combo) {
    struct Opened : QComboBox {
        using QComboBox::initStyleOption;
    };
    constexpr auto init = &Opened::initStyleOption;
    QStylePainter painter(combo);
    painter.setPen(combo->palette().color(QPalette::Text));
    QStyleOptionComboBox option;
    (combo->*init)(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    if (combo->currentIndex() < 0 && !combo->placeholderText().isEmpty()) {
        option.palette.setBrush(QPalette::ButtonText, option.palette.placeholderText());
        option.currentText = combo->placeholderText();
    }
    int room = combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo).width();
    if (!option.currentIcon.isNull()) room -= option.iconSize.width() + 4;
    option.currentText = combo->fontMetrics().elidedText(option.currentText, Qt::ElideRight, std::max(room - 2, 0));
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

// Holds the combo box to its width, and shows a long item of an editable one from its start
// (its line would otherwise show the end of the name, after the cursor) while it is not
// being typed in.
void hold_width(QComboBox* combo) {
    combo->setProperty(HELD, true);
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo->setMinimumContentsLength(PICKER_MOST_CHARS);
    // Qt keeps the smallest size it measured over the old rule until the style changes: told
    // it did, the combo box measures both sizes again.
    QEvent restyled(QEvent::StyleChange);
    QCoreApplication::sendEvent(combo, &restyled);
    const auto from_start = [combo] {
        if (combo->lineEdit() && !combo->lineEdit()->hasFocus()) combo->lineEdit()->setCursorPosition(0);
    };
    from_start();
    QObject::connect(combo, &QComboBox::currentIndexChanged, combo, from_start);
}

// Watches the items of a combo box sized to its contents, and holds it once one is too long.
void watch_items(QComboBox* combo) {
    static const char* const WATCHED = "cw_picker_width_watched";
    if (!sized_to_contents(combo) || combo->property(WATCHED).toBool()) return;
    if (any_too_wide(combo, 0, combo->count() - 1)) {
        hold_width(combo);
        return;
    }
    combo->setProperty(WATCHED, true);
    QAbstractItemModel* model = combo->model();
    const QPointer<QComboBox> guard(combo);
    auto check = [guard](int first, int last) {
        if (!guard || !sized_to_contents(guard) || !any_too_wide(guard, first, last)) return;
        hold_width(guard);
    };
    QObject::connect(model, &QAbstractItemModel::rowsInserted, combo,
                     [check](const QModelIndex& parent, int first, int last) {
                         if (!parent.isValid()) check(first, last);
                     });
    QObject::connect(model, &QAbstractItemModel::dataChanged, combo,
                     [check](const QModelIndex& top, const QModelIndex& bottom) { check(top.row(), bottom.row()); });
    QObject::connect(model, &QAbstractItemModel::modelReset, combo,
                     [check, guard] {
                         if (guard) check(0, guard->count() - 1);
                     });
}

class ViewRules : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!watched->isWidgetType()) return false;
        auto* widget = static_cast<QWidget*>(watched);
        switch (event->type()) {
        case QEvent::Polish:
            if (auto* combo = qobject_cast<QComboBox*>(widget)) watch_items(combo);
            break;
        case QEvent::Paint:
            if (auto* combo = qobject_cast<QComboBox*>(widget); combo && !combo->isEditable() && combo->property(HELD).toBool()) {
                paint_elided(combo);
                return true;
            }
            break;
        case QEvent::FocusIn:
            if (shows_focused(static_cast<QFocusEvent*>(event)->reason())) scroll_into_view(widget);
            break;
        case QEvent::Show:
            if (widget->isWindow() && qobject_cast<QDialog*>(widget)) {
                fit_to_screen(widget);
                // Once the platform has framed it, the frame is known: fitted again with it.
                QTimer::singleShot(0, widget, [dialog = QPointer<QWidget>(widget)] {
                    if (dialog && dialog->isVisible()) fit_to_screen(dialog);
                });
            }
            break;
        default:
            break;
        }
        return false;
    }
};

}  // namespace

void fit_to_screen(QWidget* window) {
    const QScreen* screen = window->screen();
    if (!screen) return;
    const QRect room = screen->availableGeometry();
    const QMargins frame = frame_of(window);
    const QSize most = room.size().shrunkBy(frame);
    if (window->width() > most.width() || window->height() > most.height()) window->resize(window->size().boundedTo(most));
    const QRect outer = window->geometry().marginsAdded(frame);
    const int x = std::clamp(outer.left(), room.left(), std::max(room.left(), room.right() + 1 - outer.width()));
    const int y = std::clamp(outer.top(), room.top(), std::max(room.top(), room.bottom() + 1 - outer.height()));
    if (x != outer.left() || y != outer.top()) window->move(x, y);
}

KeepCurrentRow::KeepCurrentRow(QAbstractItemView* view, std::function<std::optional<std::int64_t>(int row)> id_of)
    : view_(view), id_of_(std::move(id_of)) {
    const QModelIndex current = view_->currentIndex();
    if (!current.isValid()) return;
    id_ = id_of_(current.row());
    column_ = current.column();
    selected_ = view_->selectionModel() && view_->selectionModel()->isRowSelected(current.row(), current.parent());
}

KeepCurrentRow::KeepCurrentRow(QAbstractItemView* view, const std::vector<std::int64_t>& ids)
    : KeepCurrentRow(view, [&ids](int row) -> std::optional<std::int64_t> {
          if (row < 0 || row >= static_cast<int>(ids.size())) return std::nullopt;
          return ids[static_cast<std::size_t>(row)];
      }) {}

KeepCurrentRow::~KeepCurrentRow() {
    QAbstractItemModel* model = view_->model();
    QItemSelectionModel* selection = view_->selectionModel();
    if (!id_ || !model || !selection) return;
    for (int row = 0; row < model->rowCount(); ++row) {
        if (id_of_(row) != id_) continue;
        const QModelIndex index = model->index(row, std::min(column_, std::max(model->columnCount() - 1, 0)));
        QItemSelectionModel::SelectionFlags flags = QItemSelectionModel::NoUpdate;
        if (selected_) flags = QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
        selection->setCurrentIndex(index, flags);
        view_->scrollTo(index);
        return;
    }
}

namespace {

// Asks for its widget's whole size, where a plain area asks for at most 24 lines: a dialog
// opens at its form's size and only the screen's edge makes it scroll.
class WholeFormArea : public QScrollArea {
public:
    using QScrollArea::QScrollArea;
    QSize sizeHint() const override {
        if (!widget()) return QScrollArea::sizeHint();
        const int frame = 2 * frameWidth();
        return widget()->sizeHint() + QSize(frame + verticalScrollBar()->sizeHint().width(), frame);
    }
    QSize minimumSizeHint() const override {
        if (!widget()) return QScrollArea::minimumSizeHint();
        const int frame = 2 * frameWidth();
        const QSize form = widget()->minimumSizeHint();
        return {form.width() + frame + verticalScrollBar()->sizeHint().width(),
                std::min(form.height(), MIN_SHOWN_HEIGHT) + frame};
    }

private:
    static constexpr int MIN_SHOWN_HEIGHT = 120;
};

}  // namespace

QVBoxLayout* scrolling_body(QVBoxLayout* column) {
    QWidget* dialog = column->parentWidget();
    auto* area = new WholeFormArea(dialog);
    area->setObjectName(QStringLiteral("scroll_wrapper"));
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setStyleSheet(SCROLL_WRAPPER_STYLE);
    auto* body = new QWidget(area);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(column->spacing());
    area->setWidget(body);
    body->setAutoFillBackground(false);
    column->addWidget(area, 1);
    return layout;
}

void install_view_rules(QApplication& app) {
    install_app_filter(app, QStringLiteral("cw_view_rules"), [](QObject* parent) { return new ViewRules(parent); });
}

}  // namespace cw::ui
