// The base of a read-only table model over rows a page already holds: fixed column headings,
// and a row count and cells of the subclass's own rows. A view over one makes no item per
// cell, so a table of many thousand rows costs nothing beyond the rows themselves.
#pragma once

#include <QAbstractTableModel>
#include <QStringList>

namespace cw::ui {

class ColumnsModel : public QAbstractTableModel {
public:
    ColumnsModel(QStringList headers, QObject* parent);

    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QStringList headers_;
};

}  // namespace cw::ui
