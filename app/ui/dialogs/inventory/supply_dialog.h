// Adds or edits one consumable supply, and shows what the books say was paid for it.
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
class QLineEdit;
class QPlainTextEdit;
class QTableWidget;
class QVBoxLayout;

namespace cw::ui {

class SupplyDialog : public QDialog {
    Q_OBJECT
public:
    // With a supply id it edits that supply; without one it creates a supply, prefilled with
    // the name (its first 120 characters), the category and a non-zero last price.
    explicit SupplyDialog(db::Connection& conn, QWidget* parent = nullptr,
                          std::optional<std::int64_t> supply_id = std::nullopt,
                          std::optional<QString> name = std::nullopt, std::optional<QString> category = std::nullopt,
                          std::optional<double> last_price = std::nullopt);

    // The supply created or edited; nothing until the dialog saves.
    std::optional<std::int64_t> saved_id() const { return saved_id_; }

    QLineEdit* name_field() const { return name_; }
    QComboBox* category_field() const { return category_; }
    QLineEdit* source_field() const { return source_; }
    QLineEdit* asin_field() const { return asin_; }
    QLineEdit* url_field() const { return url_; }
    QLineEdit* unit_field() const { return unit_; }
    QDoubleSpinBox* price_field() const { return price_; }
    QDoubleSpinBox* on_hand_field() const { return on_hand_; }
    QDoubleSpinBox* reorder_field() const { return reorder_; }
    QPlainTextEdit* notes_field() const { return notes_; }
    QLabel* history_header() const { return history_header_; }
    QTableWidget* history_table() const { return history_; }
    QDialogButtonBox* buttons() const { return buttons_; }

public slots:
    void accept() override;

private:
    void load(std::int64_t supply_id);
    void add_history(std::int64_t supply_id, QVBoxLayout* layout);

    db::Connection& conn_;
    std::optional<std::int64_t> supply_id_;
    std::optional<std::int64_t> saved_id_;
    // The stored count as loaded, kept unless the operator changes the field (which shows it
    // rounded to whole units).
    std::optional<double> stored_on_hand_;
    bool on_hand_edited_ = false;

    QLineEdit* name_ = nullptr;
    QComboBox* category_ = nullptr;
    QLineEdit* source_ = nullptr;
    QLineEdit* asin_ = nullptr;
    QLineEdit* url_ = nullptr;
    QLineEdit* unit_ = nullptr;
    QDoubleSpinBox* price_ = nullptr;
    QDoubleSpinBox* on_hand_ = nullptr;
    QDoubleSpinBox* reorder_ = nullptr;
    QPlainTextEdit* notes_ = nullptr;
    QLabel* history_header_ = nullptr;
    QTableWidget* history_ = nullptr;
    QDialogButtonBox* buttons_ = nullptr;
};

}  // namespace cw::ui
