// The references a page's table is set beside: the same rows and columns with fixed text, as a
// table of items filled cell by cell (for a page whose table holds items) or as a model reset
// under a view (for a page whose table shows a model). Header-only; only benchmarks that link
// the window's libraries include it.
#pragma once

#include "app/ui/kit/columns_model.h"
#include "app/ui/kit/widgets.h"

#include <QApplication>
#include <QTableView>
#include <QTableWidget>

#include <memory>

namespace cw::bench {

// A model of `rows` rows whose every cell shows the same text.
class FixedTextModel : public ui::ColumnsModel {
public:
    FixedTextModel(const QStringList& headers, QString text) : ColumnsModel(headers, nullptr), text_(std::move(text)) {}

    // The model reset a page's model makes when a read arrives.
    void show(int rows) {
        beginResetModel();
        rows_ = rows;
        endResetModel();
    }
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : rows_; }
    QVariant data(const QModelIndex& index, int role) const override {
        return index.isValid() && role == Qt::DisplayRole ? QVariant(text_) : QVariant();
    }

private:
    QString text_;
    int rows_ = 0;
};

// A view styled as the kit styles a page's table, over a FixedTextModel. A view that is not on
// screen lays nothing out on a reset, so a reference for a shown page's table is shown beside
// it (shown_like) and the events of the reset are handled as the page's are.
struct FixedTextView {
    FixedTextModel model;
    QTableView view;

    FixedTextView(const QStringList& headers, const QString& text = QStringLiteral("$1,234.50")) : model(headers, text) {
        ui::style_table(&view);
        view.setModel(&model);
    }
    // On screen at the size of `table`.
    void shown_like(const QWidget* table) {
        view.resize(table->size());
        view.show();
        QApplication::processEvents();
    }
    void show(int rows) { model.show(rows); }
};

// A table of items with the page's headings, filled cell by cell with fixed text for `rows`.
inline void fill_items(QTableWidget* table, int rows, const QString& text = QStringLiteral("$1,234.50")) {
    const ui::TableFill hold(table);
    table->clearContents();
    table->setRowCount(rows);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < table->columnCount(); ++c) table->setItem(r, c, new QTableWidgetItem(text));
}

}  // namespace cw::bench
