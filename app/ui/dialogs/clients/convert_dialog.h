// Turns a prospect into an active client: the first supply snapshot and commercial terms, the
// stage change the growth figures count, the product's default ladder, and optionally the
// first delivery through the one deliver operation. Its form (the person, the terms and the
// stock a delivery is set against, a whole replay of the ledger) is one engine read on a
// worker as the dialog opens; the fields wait for it, and Convert pressed before it has come
// waits for it and then goes on.
#pragma once

#include "app/clients/people.h"
#include "app/core/db.h"
#include "app/ui/kit/pending_read.h"

#include <QDialog>
#include <QString>

#include <cstdint>
#include <optional>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QDoubleSpinBox;
class QFormLayout;
class QLabel;

namespace cw::ui {

class OptionalDateEdit;

class ConvertDialog : public QDialog {
    Q_OBJECT
public:
    ConvertDialog(db::Connection& conn, std::int64_t person_id, QWidget* parent = nullptr);

    QLabel* ramp_note() const { return ramp_note_; }  // nullptr when no ladder starts
    QDoubleSpinBox* vials_field() const { return vials_; }
    QCheckBox* deliver_box() const { return deliver_; }
    QDoubleSpinBox* price_field() const { return price_; }
    QCheckBox* paid_box() const { return paid_; }
    QComboBox* method_picker() const { return method_; }
    OptionalDateEdit* last_opened_field() const { return last_opened_; }
    QComboBox* kit_tier_picker() const { return kit_tier_; }
    QCheckBox* commission_box() const { return commission_; }
    QDoubleSpinBox* commission_field() const { return commission_pct_; }
    QDialogButtonBox* buttons() const { return buttons_; }
    // True while the form is being read.
    bool reading() const { return form_read_.pending(); }
    // The line over the form: the loading text, or why the form could not be read.
    QLabel* status_line() const { return status_; }

public slots:
    void accept() override;

private:
    // The conversion as entered, delivering or not.
    people::Conversion entered(bool delivering) const;
    void read_form();
    void show_form(const people::ConversionForm& form);

    db::Connection& conn_;
    std::int64_t person_id_;
    PendingRead form_read_{this};
    std::optional<people::ConversionForm> form_;  // once read
    bool convert_waiting_ = false;  // Convert was pressed while the form was on its way

    QWidget* fields_ = nullptr;  // the form's fields, enabled once they are filled
    QFormLayout* form_layout_ = nullptr;
    QLabel* status_ = nullptr;

    QLabel* ramp_note_ = nullptr;
    QDoubleSpinBox* vials_ = nullptr;
    QCheckBox* deliver_ = nullptr;
    QDoubleSpinBox* price_ = nullptr;
    QCheckBox* paid_ = nullptr;
    QComboBox* method_ = nullptr;
    OptionalDateEdit* last_opened_ = nullptr;
    QComboBox* kit_tier_ = nullptr;
    QCheckBox* commission_ = nullptr;
    QDoubleSpinBox* commission_pct_ = nullptr;
    QDialogButtonBox* buttons_ = nullptr;
};

}  // namespace cw::ui
