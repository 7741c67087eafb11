/*
 * Answers the column count and the horizontal captions from one list of headings, so the two
 * cannot disagree.
 */
#include "app/ui/kit/columns_model.h"

#include <utility>

namespace cw::ui {

ColumnsModel::ColumnsModel(QStringList headers, QObject* parent)
    : QAbstractTableModel(parent), headers_(std::move(headers)) {}

int ColumnsModel::columnCount(const QModelIndex& parent) const {
    // A valid parent is a cell, and the cells of a table have no children.
    return parent.isValid() ? 0 : static_cast<int>(headers_.size());
}

QVariant ColumnsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < headers_.size())
        return headers_[section];
    return QAbstractTableModel::headerData(section, orientation, role);
}

}  // namespace cw::ui
