// The add/edit form of one cash-basis transaction: a sale (with the client it came from), a
// purchase of stock (with the purchase order it paid) or an operating expense, booked in USD
// with the BTC amount beside it when paid in BTC, and a linked invoice or receipt that can be
// copied into the documents folder.
#pragma once

#include "app/core/db.h"

#include <QDialog>
#include <QString>

#include <cstdint>
#include <optional>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QDoubleSpinBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace cw::ui {

class TxnDialog : public QDialog {
    Q_OBJECT
public:
    // With `txn_id` it edits that transaction; without, it adds one, prefilled with what is
    // given (a kind outside the kinds, a zero amount and empty texts are not prefilled).
    explicit TxnDialog(db::Connection& conn, QWidget* parent = nullptr,
                       std::optional<std::int64_t> txn_id = std::nullopt, std::optional<QString> kind = std::nullopt,
                       std::optional<QString> category = std::nullopt, std::optional<double> amount = std::nullopt,
                       std::optional<QString> notes = std::nullopt);

    // The amount saved in dollars; nothing until the dialog has saved.
    std::optional<double> saved_amount() const { return saved_amount_; }

    // What the dialog was opened with.
    const std::optional<QString>& kind() const { return kind_; }
    const std::optional<QString>& category() const { return category_; }
    const std::optional<double>& amount() const { return amount_; }
    const std::optional<QString>& notes() const { return notes_; }

    // Save / Add transaction: saves and closes as accepted; a refusal keeps the dialog open.
    void accept() override;
    // Delete (editing only): after a confirmation, deletes the transaction and closes as
    // accepted; a transaction the BTC books still use is kept and the dialog stays open.
    void delete_txn();

    QComboBox* kind_field() const { return kind_field_; }
    QDateEdit* date_field() const { return date_; }
    QDoubleSpinBox* amount_field() const { return amount_field_; }
    QComboBox* method_field() const { return method_; }
    QDoubleSpinBox* btc_field() const { return btc_; }
    QComboBox* person_field() const { return person_; }
    QComboBox* order_field() const { return order_; }
    QComboBox* category_field() const { return category_field_; }
    QLineEdit* doc_field() const { return doc_; }
    QCheckBox* copy_box() const { return copy_; }
    QPlainTextEdit* notes_field() const { return notes_field_; }
    QLabel* hint_label() const { return hint_; }
    QPushButton* ok_button() const { return ok_; }
    // Whether the form shows the row of this field.
    bool shows(QWidget* field) const;

private:
    void load(const db::Row& txn);
    void kind_changed();
    void method_changed();
    void browse();

    db::Connection& conn_;
    std::optional<std::int64_t> txn_id_;
    std::optional<QString> kind_, category_;
    std::optional<double> amount_;
    std::optional<QString> notes_;
    std::optional<double> saved_amount_;
    QString documents_dir_;

    QFormLayout* form_ = nullptr;
    QComboBox* kind_field_ = nullptr;
    QDateEdit* date_ = nullptr;
    QDoubleSpinBox* amount_field_ = nullptr;
    QComboBox* method_ = nullptr;
    QDoubleSpinBox* btc_ = nullptr;
    QComboBox* person_ = nullptr;
    QComboBox* order_ = nullptr;
    QComboBox* category_field_ = nullptr;
    QLineEdit* doc_ = nullptr;
    QCheckBox* copy_ = nullptr;
    QPlainTextEdit* notes_field_ = nullptr;
    QLabel* hint_ = nullptr;
    QPushButton* ok_ = nullptr;
};

}  // namespace cw::ui
