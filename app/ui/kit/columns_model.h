// The base of a read-only table model over rows a page already holds: fixed column headings,
// and a row count and cells of the subclass's own rows. A view over one makes no item per
// cell, so a table of many thousand rows costs nothing beyond the rows themselves.
#pragma once

#include <QAbstractTableModel>
#include <QStringList>

#include <utility>
#include <vector>

namespace cw::ui {

class ColumnsModel : public QAbstractTableModel {
public:
    ColumnsModel(QStringList headers, QObject* parent);

    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QStringList headers_;
};

// A ColumnsModel over rows it holds itself: show() takes a read's rows in one reset, and a
// subclass's data() reads the row of an index through row_at.
template <typename Row>
class RowsModel : public ColumnsModel {
public:
    using ColumnsModel::ColumnsModel;

    void show(std::vector<Row> rows) {
        beginResetModel();
        rows_ = std::move(rows);
        endResetModel();
    }
    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(rows_.size());
    }
    const std::vector<Row>& rows() const { return rows_; }

protected:
    // The row of `index`; none for an index of no row.
    const Row* row_at(const QModelIndex& index) const {
        if (!index.isValid() || index.row() < 0 || index.row() >= static_cast<int>(rows_.size())) return nullptr;
        return &rows_[static_cast<std::size_t>(index.row())];
    }

private:
    std::vector<Row> rows_;
};

}  // namespace cw::ui
