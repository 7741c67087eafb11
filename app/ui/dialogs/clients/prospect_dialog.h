// Adds a prospect, or edits the name, product, referral, prospect status, dose, kit tier,
// expected start and contact details of any person; editing can also delete the person.
#pragma once

#include "app/core/db.h"
#include "app/ui/dialogs/clients/person_form.h"

#include <QDialog>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

class QComboBox;
class QDialogButtonBox;
class QDoubleSpinBox;
class QLineEdit;
class QPushButton;

namespace cw::ui {

class OptionalDateEdit;

class ProspectDialog : public QDialog {
    Q_OBJECT
public:
    // Without a `person_id` the dialog adds a prospect.
    explicit ProspectDialog(db::Connection& conn, QWidget* parent = nullptr,
                            std::optional<std::int64_t> person_id = std::nullopt);

    // Asks, then deletes the person with what goes with them (editing only).
    void delete_person();

    QLineEdit* name_field() const { return name_; }
    QComboBox* product_picker() const { return product_; }
    QComboBox* referrer_picker() const { return referrer_; }
    QComboBox* referred_by_picker() const { return referred_by_; }
    QComboBox* status_picker() const { return status_; }
    QDoubleSpinBox* dose_field() const { return dose_; }  // nullptr in dose-free mode
    QComboBox* kit_tier_picker() const { return kit_tier_; }
    OptionalDateEdit* expected_start_field() const { return expected_start_; }
    const person_form::ContactFields& contacts() const { return *contacts_; }
    QDialogButtonBox* buttons() const { return buttons_; }
    QPushButton* delete_button() const { return delete_; }  // nullptr when adding
    // The id saved by the last accepted Save.
    std::optional<std::int64_t> saved_id() const { return saved_id_; }

public slots:
    void accept() override;

private:
    void load(const db::Row& person);

    db::Connection& conn_;
    std::optional<std::int64_t> person_id_;
    std::optional<std::int64_t> saved_id_;
    std::optional<double> stored_dose_;
    std::optional<std::int64_t> stored_product_;
    QString stored_name_;

    QLineEdit* name_ = nullptr;
    QComboBox* product_ = nullptr;
    QComboBox* referrer_ = nullptr;
    QComboBox* referred_by_ = nullptr;
    QComboBox* status_ = nullptr;
    QDoubleSpinBox* dose_ = nullptr;
    QComboBox* kit_tier_ = nullptr;
    OptionalDateEdit* expected_start_ = nullptr;
    std::unique_ptr<person_form::ContactFields> contacts_;
    QDialogButtonBox* buttons_ = nullptr;
    QPushButton* delete_ = nullptr;
};

}  // namespace cw::ui
