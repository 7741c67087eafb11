// Adds a product from one entry of the built-in price catalogue, with its cost from the
// entry's single-kit price and a sell price suggested by the price index.
#pragma once

#include "app/core/db.h"

#include <QDialog>
#include <QString>

#include <cstdint>
#include <optional>

class QComboBox;
class QDialogButtonBox;
class QDoubleSpinBox;
class QLabel;

namespace cw::ui {

namespace detail {
// The mg strength of a catalogue spec ("10mg" 10, "0.43mg" 0.43); 0 for any other unit or
// a text that does not read as a number before its "mg".
double strength_from_spec(const QString& spec);
}  // namespace detail

class AddFromCatalogDialog : public QDialog {
    Q_OBJECT
public:
    explicit AddFromCatalogDialog(db::Connection& conn, QWidget* parent = nullptr);

    QComboBox* item_picker() const { return item_; }
    QComboBox* tier_picker() const { return tier_; }
    QDoubleSpinBox* sell_field() const { return sell_; }
    QLabel* info_label() const { return info_; }
    QDialogButtonBox* buttons() const { return buttons_; }
    // The product the last accepted "Add Product" inserted.
    std::optional<std::int64_t> saved_id() const { return saved_id_; }

public slots:
    void accept() override;

private:
    void item_changed();
    std::optional<QString> current_code() const;

    db::Connection& conn_;
    QComboBox* item_ = nullptr;
    QComboBox* tier_ = nullptr;
    QDoubleSpinBox* sell_ = nullptr;
    QLabel* info_ = nullptr;
    QDialogButtonBox* buttons_ = nullptr;
    std::optional<double> auto_value_;  // the suggestion last put into the sell field
    std::optional<std::int64_t> saved_id_;
};

}  // namespace cw::ui
