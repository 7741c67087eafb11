// A table column whose cells read as drop-down pickers but are only drawn. The picker widget
// is made when the operator clicks a cell and goes when the pick is made or the cell is left,
// so a table of thousands of rows fills as fast as one of plain text; a widget per row would
// cost a combo box each on every refresh.
//
//     auto* stages = new ChoiceColumn(table, STAGE, STATUSES, guarded(this, [this](int row, const QString& s) { ... }));
//
// A cell shows its item's text; the open picker starts on that text.
#pragma once

#include <QPointer>
#include <QStringList>
#include <QStyledItemDelegate>

#include <functional>

class QAbstractItemView;
class QComboBox;

namespace cw::ui {

class ChoiceColumn : public QStyledItemDelegate {
    Q_OBJECT
public:
    using Picked = std::function<void(int row, const QString& choice)>;

    // Draws `column` of `view` as pickers of `choices`. `picked` runs when the operator picks
    // another choice than the cell showed, after the picker has closed and the cell shows it.
    ChoiceColumn(QAbstractItemView* view, int column, QStringList choices, Picked picked);

    // The picker of a row's cell, opened as a click opens it (closing one open elsewhere).
    // From the keyboard, F2 or Alt+Down on a cell of the column opens it with its list down.
    QComboBox* open_picker(int row);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QAbstractItemView* view_;
    int column_;
    QStringList choices_;
    Picked picked_;
    mutable QPointer<QComboBox> open_;
};

}  // namespace cw::ui
