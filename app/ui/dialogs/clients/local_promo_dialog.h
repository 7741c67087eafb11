// Creates one of the operator's own promos, or edits or deletes one: its title, message,
// product, discount, window and whether it is active. Accepted after a save or a delete.
#pragma once

#include "app/core/db.h"

#include <QDialog>

#include <cstdint>
#include <optional>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

namespace cw::ui {

class OptionalDateEdit;

class LocalPromoDialog : public QDialog {
    Q_OBJECT
public:
    // Without a `promo_id` the dialog creates a promo.
    explicit LocalPromoDialog(db::Connection& conn, std::optional<std::int64_t> promo_id = std::nullopt,
                              QWidget* parent = nullptr);

    // Asks, then deletes the promo (editing only).
    void delete_promo();

    QLineEdit* title_field() const { return title_; }
    QPlainTextEdit* message_field() const { return message_; }
    QComboBox* product_picker() const { return product_; }
    QSpinBox* discount_field() const { return discount_; }
    OptionalDateEdit* starts_field() const { return starts_; }
    OptionalDateEdit* ends_field() const { return ends_; }
    QCheckBox* active_box() const { return active_; }
    QDialogButtonBox* buttons() const { return buttons_; }
    QPushButton* delete_button() const { return delete_; }  // nullptr when creating

public slots:
    // Saves and closes; a blank title gives a warning and the dialog stays open.
    void accept() override;

private:
    db::Connection& conn_;
    std::optional<std::int64_t> promo_id_;
    QLineEdit* title_ = nullptr;
    QPlainTextEdit* message_ = nullptr;
    QComboBox* product_ = nullptr;
    QSpinBox* discount_ = nullptr;
    OptionalDateEdit* starts_ = nullptr;
    OptionalDateEdit* ends_ = nullptr;
    QCheckBox* active_ = nullptr;
    QDialogButtonBox* buttons_ = nullptr;
    QPushButton* delete_ = nullptr;
};

}  // namespace cw::ui
