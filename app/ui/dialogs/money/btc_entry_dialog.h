// What the BTC buy and disposal dialogs share: a form of a date, a BTC amount, a USD value and
// notes over a grey hint, the check of the amounts before a save, the confirmed delete, and the
// USD auto-fill. While the operator enters a new row with the look-up switched on (setting
// `btc_price_autofill`), every change of the amount or the date asks the price service for the
// USD value on a worker; the reply that arrives last fills the field, and none does once the
// operator has typed a value there. A reply for a dialog that has closed goes nowhere.
#pragma once

#include "app/books/btc_price.h"
#include "app/core/db.h"

#include <QDialog>
#include <QString>

#include <optional>

class QDateEdit;
class QDialogButtonBox;
class QDoubleSpinBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;

namespace cw::ui {

class BtcEntryDialog : public QDialog {
    Q_OBJECT
public:
    // The texts that tell a buy from a disposal.
    struct Texts {
        QString title{};
        QString ok{};
        QString date_label{};
        QString btc_label{};
        QString usd_label{};
        QString hint{};
        QString check_values{};  // the warning's sentence
        QString delete_title{};
        QString delete_text{};
    };

    QDateEdit* date_field() const { return date_; }
    QDoubleSpinBox* btc_field() const { return btc_; }
    QDoubleSpinBox* usd_field() const { return usd_; }
    QLineEdit* notes_field() const { return notes_; }
    QLabel* hint_label() const { return hint_; }
    QDialogButtonBox* buttons() const { return buttons_; }
    QPushButton* delete_button() const { return delete_; }  // nullptr for a new row
    // Whether the USD field holds the operator's own value (from the start when editing).
    bool usd_typed() const { return usd_typed_; }

    // Asks, then deletes the row and accepts (editing only).
    void remove();

public slots:
    // Saves and accepts; a BTC amount or USD value of 0 gives the "Check values" warning and
    // the dialog stays open.
    void accept() override;

protected:
    BtcEntryDialog(db::Connection& conn, QWidget* parent, bool editing, const Texts& texts,
                   btc_price::Service service);

    // Loads a stored row's date ("yyyy-MM-dd"), amounts (absent: 0) and notes, before the
    // auto-fill is wired.
    void load(const std::optional<QString>& day, std::optional<double> btc, std::optional<double> usd,
              const std::optional<QString>& notes);
    // Wires the auto-fill; called once the form holds what it starts with.
    void start_autofill();

    // The values as entered: the date as "yyyy-MM-dd", the notes as typed (the engine trims
    // them and stores a blank as absent).
    QString day() const;
    double btc_value() const;
    double usd_value() const;
    QString notes() const;

    // The engine call of a save or a delete.
    virtual void save() = 0;
    virtual void erase() = 0;

    db::Connection& conn_;
    QFormLayout* form_ = nullptr;

private:
    void look_up();
    void fill_usd(double value);

    Texts texts_;
    btc_price::Service service_;
    QDateEdit* date_ = nullptr;
    QDoubleSpinBox* btc_ = nullptr;
    QDoubleSpinBox* usd_ = nullptr;
    QLineEdit* notes_ = nullptr;
    QLabel* hint_ = nullptr;
    QDialogButtonBox* buttons_ = nullptr;
    QPushButton* delete_ = nullptr;
    bool usd_typed_ = false;
    bool filling_ = false;  // the dialog itself is writing a looked-up value
};

}  // namespace cw::ui
