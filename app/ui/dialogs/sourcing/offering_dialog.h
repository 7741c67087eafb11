// Adds or edits one offering of a supplier: product, channel, the supplier's own code, the
// cost per vial and per kit, kit size, minimum order, purity, bulk breaks, the preferred and
// active flags and notes; when editing, the history of its base kit price.
#pragma once

#include "app/core/db.h"
#include "app/stock/offerings.h"

#include <QDialog>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace cw::ui {

namespace detail {
// One bulk break per row of the tier table's cell texts, in table order: thousands commas
// (and a "$" in the cost) dropped, an empty cell read as no value, and text that is not a
// number read as NaN, so that the engine refuses the row by its number instead of losing it.
std::vector<suppliers::TierEntry> tiers_from_cells(const std::vector<std::pair<QString, QString>>& cells);
}  // namespace detail

class OfferingDialog : public QDialog {
    Q_OBJECT
public:
    // With no `offering_id` the dialog adds an offering of `supplier_id`; it never moves an
    // offering to another supplier.
    OfferingDialog(db::Connection& conn, std::int64_t supplier_id, QWidget* parent = nullptr,
                   std::optional<std::int64_t> offering_id = std::nullopt);

    QComboBox* product_picker() const { return product_; }
    QComboBox* channel_picker() const { return channel_; }
    QLineEdit* code_field() const { return code_; }
    QDoubleSpinBox* cost_field() const { return cost_; }
    QDoubleSpinBox* half_kit_field() const { return half_kit_; }
    QDoubleSpinBox* full_kit_field() const { return full_kit_; }
    QSpinBox* kit_size_field() const { return kit_size_; }
    QSpinBox* min_field() const { return min_; }
    QLineEdit* purity_field() const { return purity_; }
    QLabel* history_label() const { return history_; }
    QTableWidget* tier_table() const { return tiers_; }
    QPushButton* add_tier_button() const { return add_tier_; }
    QPushButton* remove_tier_button() const { return remove_tier_; }
    QCheckBox* preferred_box() const { return preferred_; }
    QCheckBox* active_box() const { return active_; }
    QPlainTextEdit* notes_field() const { return notes_; }
    QDialogButtonBox* buttons() const { return buttons_; }
    // The offering saved with its tiers; none until a save went through.
    std::optional<std::int64_t> saved_id() const { return offering_id_; }

    void add_tier();
    void remove_tier();

public slots:
    void accept() override;

private:
    void load(std::int64_t offering_id);

    db::Connection& conn_;
    std::int64_t supplier_id_;
    std::optional<std::int64_t> offering_id_;

    QComboBox* product_ = nullptr;
    QComboBox* channel_ = nullptr;
    QLineEdit* code_ = nullptr;
    QDoubleSpinBox* cost_ = nullptr;
    QDoubleSpinBox* half_kit_ = nullptr;
    QDoubleSpinBox* full_kit_ = nullptr;
    QSpinBox* kit_size_ = nullptr;
    QSpinBox* min_ = nullptr;
    QLineEdit* purity_ = nullptr;
    QLabel* history_ = nullptr;
    QTableWidget* tiers_ = nullptr;
    QPushButton* add_tier_ = nullptr;
    QPushButton* remove_tier_ = nullptr;
    QCheckBox* preferred_ = nullptr;
    QCheckBox* active_ = nullptr;
    QPlainTextEdit* notes_ = nullptr;
    QDialogButtonBox* buttons_ = nullptr;
};

}  // namespace cw::ui
