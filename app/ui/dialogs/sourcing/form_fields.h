// The field kinds the product, supplier and offering editors share, built one way.
#pragma once

#include "app/core/db.h"

#include <QString>

#include <cstdint>
#include <optional>

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QSpinBox;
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

// The text of a product in a picker: "<name>  (<code>)".
QString product_choice(const QString& name, const QString& code);

// Fills `combo` with the active products by name (each item's data its id) and makes it the
// type-to-search picker.
void fill_active_products(db::Connection& conn, QComboBox* combo);

// An observed lead span in whole days: "<min>d" when both ends agree, else "<min>–<max>d".
QString lead_span(long long min, long long max);

// The id an item of a picker filled with ids holds; none without a current item.
std::optional<std::int64_t> selected_id(const QComboBox* combo);
// Selects the item holding `id`; false when the picker does not list it.
bool select_id(QComboBox* combo, std::int64_t id);

}  // namespace cw::ui::forms
