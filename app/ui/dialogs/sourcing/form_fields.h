// The field kinds the product, supplier and offering editors share, built one way.
#pragma once

#include "app/core/db.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

class QComboBox;
class QDialog;
class QLayout;
class QDoubleSpinBox;
class QLabel;
class QSpinBox;
class QTableWidget;
class QWidget;

namespace cw::ui::forms {

// A money field from 0 to `max` with two decimals and `prefix`; at 0 it reads `unset` when
// one is given (a field at its minimum stands for a value that is not set).
QDoubleSpinBox* money_field(double max, const QString& prefix, QWidget* parent, const QString& unset = {});

// A whole-number field from `min` to `max` with `suffix`; at its minimum it reads `unset`
// when one is given.
QSpinBox* count_field(int min, int max, const QString& suffix, QWidget* parent, const QString& unset = {});

// A wrapped plain-text hint in `colour`, `px` pixels high.
QLabel* hint_label(const QString& text, const QString& colour, int px, QWidget* parent);

// A bold heading of a part of a form, 6 px above it.
QLabel* form_header(const QString& text, QWidget* parent);

// Gives `dialog` a minimum width of at least `min_width` and never below what its layout's
// rows need side by side, and a minimum height that keeps every wrapped line at that width
// (Qt's own minimum size ignores wrapped labels).
void settle_minimum(QDialog* dialog, QLayout* layout, int min_width);

// The text of a product in a picker: "<name>  (<code>)".
QString product_choice(const QString& name, const QString& code);

// Fills `combo` with the active products by name (each item's data its id) and makes it the
// type-to-search picker.
void fill_active_products(db::Connection& conn, QComboBox* combo);

// An observed lead span in whole days: "<min>d" when both ends agree, else "<min>–<max>d".
QString lead_span(long long min, long long max);

// Selects the item holding `id`; false when the picker does not list it.
bool select_id(QComboBox* combo, std::int64_t id);

// Keeps a read-only table's long text columns sharing the width its other columns leave, by
// the weights given, never narrower than `min_width` each (a narrow window scrolls sideways
// instead of squeezing them). Refits whenever the table's viewport is resized and on fit().
class ColumnFitter : public QObject {
public:
    ColumnFitter(QTableWidget* table, std::vector<std::pair<int, int>> column_weights, int min_width);
    void fit();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QTableWidget* table_;
    QObject* viewport_ = nullptr;
    std::vector<std::pair<int, int>> weights_;
    int min_width_;
};

}  // namespace cw::ui::forms
