// The base of a read-only table model over rows a page already holds: fixed column headings,
// and a row count and cells of the subclass's own rows. A view over one makes no item per
// cell, so a table of many thousand rows costs nothing beyond the rows themselves.
#pragma once

#include "app/ui/kit/workers.h"

#include <QAbstractTableModel>
#include <QBrush>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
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
// subclass says what each column of a row shows in each role (cell). Rows a worker made are
// handed over shared, never copied on the window's thread; the rows of a large file let go
// (by the next show, clear or the model's end) are freed on a worker (release_off_window).
template <typename Row>
class RowsModel : public ColumnsModel {
public:
    using ColumnsModel::ColumnsModel;
    using Shared = std::shared_ptr<const std::vector<Row>>;
    ~RowsModel() override { let_go(std::move(rows_)); }

    void show(std::vector<Row> rows) { show(std::make_shared<const std::vector<Row>>(std::move(rows))); }
    void show(Shared rows) {
        beginResetModel();
        Shared before = std::exchange(rows_, std::move(rows));
        endResetModel();
        let_go(std::move(before));
    }
    // No rows, and the ones held let go.
    void clear() { show(Shared{}); }
    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() || !rows_ ? 0 : static_cast<int>(rows_->size());
    }
    QVariant data(const QModelIndex& index, int role) const final {
        if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) return {};
        return cell((*rows_)[static_cast<std::size_t>(index.row())], index.column(), role);
    }
    const std::vector<Row>& rows() const {
        static const std::vector<Row> none;
        return rows_ ? *rows_ : none;
    }
    const Shared& shared_rows() const { return rows_; }

protected:
    // What `column` of `row` shows in `role`; an empty QVariant for nothing.
    virtual QVariant cell(const Row& row, int column, int role) const = 0;

private:
    // Fewer rows than this free in well under a millisecond where they are.
    static constexpr std::size_t RELEASE_ELSEWHERE_FROM = 10'000;
    static void let_go(Shared rows) {
        if (rows && rows.use_count() == 1 && rows->size() >= RELEASE_ELSEWHERE_FROM) release_off_window(std::move(rows));
    }

    Shared rows_;
};

// The brush of a key's colour (a kind's, a stage's), made the first time a cell of that key
// is painted and kept, so a model's data() makes no brush per cell.
class BrushesByKey {
public:
    using ColourOf = QString (*)(const QString& key);
    explicit BrushesByKey(ColourOf colour_of) : colour_of_(colour_of) {}

    const QBrush& operator()(const QString& key) const {
        auto it = brushes_.find(key);
        if (it == brushes_.end()) it = brushes_.emplace(key, QBrush(QColor(colour_of_(key)))).first;
        return it->second;
    }

private:
    ColourOf colour_of_;
    mutable std::map<QString, QBrush> brushes_;
};

}  // namespace cw::ui
