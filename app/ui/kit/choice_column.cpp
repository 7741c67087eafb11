#include "app/ui/kit/choice_column.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <QStyle>
#include <QTimer>

namespace cw::ui {

namespace {

// The picker's frame inside its cell, as far in as a combo box set into the cell sat.
constexpr int INSET = 2;

QStyleOptionComboBox box_option(const QStyleOptionViewItem& cell, const QString& text) {
    QStyleOptionComboBox box;
    box.rect = cell.rect.adjusted(INSET, INSET, -INSET, -INSET);
    box.palette = cell.palette;
    box.fontMetrics = cell.fontMetrics;
    box.direction = cell.direction;
    box.state = (cell.state & QStyle::State_Enabled) | QStyle::State_Active;
    if (cell.state & QStyle::State_MouseOver) box.state |= QStyle::State_MouseOver;
    box.currentText = text;
    box.editable = false;
    box.frame = true;
    box.subControls = QStyle::SC_All;
    return box;
}

}  // namespace

ChoiceColumn::ChoiceColumn(QAbstractItemView* view, int column, QStringList choices, Picked picked)
    : QStyledItemDelegate(view), view_(view), column_(column), choices_(std::move(choices)),
      picked_(std::move(picked)) {
    view_->setItemDelegateForColumn(column_, this);
    view_->installEventFilter(this);
    connect(view_, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        if (index.column() != column_) return;
        if (QComboBox* picker = open_picker(index.row()))
            // The click that opened the picker also drops its list down, as on a real one.
            QTimer::singleShot(0, picker, &QComboBox::showPopup);
    });
}

bool ChoiceColumn::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool asked = (key->key() == Qt::Key_F2 && key->modifiers() == Qt::NoModifier) ||
                           (key->key() == Qt::Key_Down && key->modifiers() == Qt::AltModifier);
        const QModelIndex current = view_->currentIndex();
        if (asked && current.isValid() && current.column() == column_) {
            if (QComboBox* picker = open_picker(current.row())) {
                picker->setFocus(Qt::OtherFocusReason);
                picker->showPopup();
            }
            return true;
        }
    }
    // The delegate's own filter is for its editors: handed the view, it would take the view's
    // Tab, Shift+Tab, Escape and focus-out for an editor's, and keep the focus in the table.
    if (watched == view_) return false;
    return QStyledItemDelegate::eventFilter(watched, event);
}

QComboBox* ChoiceColumn::open_picker(int row) {
    const QModelIndex index = view_->model()->index(row, column_);
    if (!index.isValid()) return nullptr;
    if (auto* open = qobject_cast<QComboBox*>(view_->indexWidget(index))) return open;
    // The view edits one cell at a time: the picker open elsewhere goes first.
    if (open_) emit closeEditor(open_, QAbstractItemDelegate::NoHint);
    view_->edit(index);
    return qobject_cast<QComboBox*>(view_->indexWidget(index));
}

void ChoiceColumn::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyleOptionViewItem cell(option);
    initStyleOption(&cell, index);
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    // The row's selection and hover background, without the item's own text.
    cell.text.clear();
    style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);
    // The picker in the application's own style: the table's style sheet would frame it as a cell.
    QStyle* picker_style = QApplication::style();
    const QStyleOptionComboBox box = box_option(option, index.data(Qt::DisplayRole).toString());
    picker_style->drawComplexControl(QStyle::CC_ComboBox, &box, painter, nullptr);
    picker_style->drawControl(QStyle::CE_ComboBoxLabel, &box, painter, nullptr);
}

QSize ChoiceColumn::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    QString widest;
    for (const QString& choice : choices_)
        if (option.fontMetrics.horizontalAdvance(choice) > option.fontMetrics.horizontalAdvance(widest)) widest = choice;
    QStyleOptionComboBox box = box_option(option, widest);
    const QSize text(option.fontMetrics.horizontalAdvance(widest), option.fontMetrics.height());
    const QSize framed = style->sizeFromContents(QStyle::CT_ComboBox, &box, text, widget);
    return framed.expandedTo(QStyledItemDelegate::sizeHint(option, index)) + QSize(2 * INSET, 2 * INSET);
}

QWidget* ChoiceColumn::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const {
    auto* picker = new QComboBox(parent);
    picker->setObjectName(QStringLiteral("choice_picker"));
    picker->addItems(choices_);
    const int row = index.row();
    connect(picker, &QComboBox::currentIndexChanged, this, [this, picker, row](int) {
        auto* self = const_cast<ChoiceColumn*>(this);
        const QString choice = picker->currentText();
        emit self->commitData(picker);
        emit self->closeEditor(picker, QAbstractItemDelegate::NoHint);
        picked_(row, choice);
    });
    open_ = picker;
    return picker;
}

void ChoiceColumn::setEditorData(QWidget* editor, const QModelIndex& index) const {
    auto* picker = static_cast<QComboBox*>(editor);
    // Showing the cell's choice is not the operator's pick.
    const QSignalBlocker blocker(picker);
    picker->setCurrentIndex(picker->findText(index.data(Qt::DisplayRole).toString()));
}

void ChoiceColumn::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
    model->setData(index, static_cast<QComboBox*>(editor)->currentText(), Qt::DisplayRole);
}

void ChoiceColumn::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex&) const {
    editor->setGeometry(option.rect.adjusted(INSET, INSET, -INSET, -INSET));
}

}  // namespace cw::ui
