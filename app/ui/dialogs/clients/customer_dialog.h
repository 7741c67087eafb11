// Edits everything kept about one client: status, referral, primary product with its flat
// dose or ladder, kit tier, supply snapshot, commission, wholesale tier and distributor flag,
// contact and delivery details, the stack of additional products, and notes. It can also
// delete the client with what goes with them.
#pragma once

#include "app/core/db.h"
#include "app/ui/dialogs/clients/person_form.h"

#include <QDialog>
#include <QString>

#include <cstdint>
#include <memory>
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
class QTableWidget;

namespace cw::ui {

class OptionalDateEdit;

class CustomerDialog : public QDialog {
    Q_OBJECT
public:
    // Preferred channel choices and the values stored for them ("— none —" stores NULL).
    static const std::vector<std::pair<QString, std::optional<QString>>> CHANNELS;

    // One entry of the stack being edited; written back only on Save.
    using StackEntry = people::StackItem;

    CustomerDialog(db::Connection& conn, std::int64_t person_id, QWidget* parent = nullptr);

    // The stack editor's buttons, and the ladder editor behind "Edit Ladders…".
    void add_stack_entry();
    void remove_stack_entry();
    void edit_ladders();
    // Asks, then deletes the client with what goes with them.
    void delete_customer();

    const std::vector<StackEntry>& stack() const { return stack_; }

    QLineEdit* name_field() const { return name_; }
    QComboBox* status_picker() const { return status_; }
    OptionalDateEdit* active_since_field() const { return active_since_; }
    QComboBox* referred_by_picker() const { return referred_by_; }
    QComboBox* product_picker() const { return product_; }
    QDoubleSpinBox* dose_field() const { return dose_; }          // nullptr in dose-free mode
    QComboBox* kit_tier_picker() const { return kit_tier_; }
    QComboBox* ladder_picker() const { return ladder_; }          // nullptr in dose-free mode
    OptionalDateEdit* ladder_start_field() const { return ladder_start_; }  // nullptr in dose-free mode
    QPushButton* edit_ladders_button() const { return edit_ladders_; }    // nullptr in dose-free mode
    QDoubleSpinBox* vials_field() const { return vials_; }
    OptionalDateEdit* last_opened_field() const { return last_opened_; }
    QCheckBox* commission_box() const { return commission_; }
    QDoubleSpinBox* commission_field() const { return commission_pct_; }
    QComboBox* wholesale_picker() const { return wholesale_; }
    QCheckBox* distributor_box() const { return distributor_; }
    const person_form::ContactFields& contacts() const { return *contacts_; }
    QComboBox* channel_picker() const { return channel_; }
    QLabel* last_contacted_label() const { return last_contacted_; }
    QLineEdit* household_field() const { return household_; }
    QComboBox* stack_product_picker() const { return stack_product_; }
    QDoubleSpinBox* stack_dose_field() const { return stack_dose_; }  // nullptr in dose-free mode
    QComboBox* stack_kit_picker() const { return stack_kit_; }
    QDoubleSpinBox* stack_vials_field() const { return stack_vials_; }
    QTableWidget* stack_table() const { return stack_table_; }
    QPlainTextEdit* notes_field() const { return notes_; }
    QDialogButtonBox* buttons() const { return buttons_; }

public slots:
    void accept() override;

private:
    void load(const db::Row& person);
    void fill_ladders(std::optional<std::int64_t> select);
    void load_stack();
    void show_stack();

    db::Connection& conn_;
    std::int64_t person_id_;
    bool dose_free_ = false;
    QString stored_name_;
    std::optional<std::int64_t> stored_product_;
    std::optional<double> stored_dose_;
    std::optional<std::int64_t> stored_ladder_;
    std::optional<QString> stored_ladder_start_;
    std::vector<StackEntry> stack_;

    QLineEdit* name_ = nullptr;
    QComboBox* status_ = nullptr;
    OptionalDateEdit* active_since_ = nullptr;
    QComboBox* referred_by_ = nullptr;
    QComboBox* product_ = nullptr;
    QDoubleSpinBox* dose_ = nullptr;
    QComboBox* kit_tier_ = nullptr;
    QComboBox* ladder_ = nullptr;
    QPushButton* edit_ladders_ = nullptr;
    OptionalDateEdit* ladder_start_ = nullptr;
    QDoubleSpinBox* vials_ = nullptr;
    OptionalDateEdit* last_opened_ = nullptr;
    QCheckBox* commission_ = nullptr;
    QDoubleSpinBox* commission_pct_ = nullptr;
    QComboBox* wholesale_ = nullptr;
    QCheckBox* distributor_ = nullptr;
    std::unique_ptr<person_form::ContactFields> contacts_;
    QComboBox* channel_ = nullptr;
    QLabel* last_contacted_ = nullptr;
    QLineEdit* household_ = nullptr;
    QComboBox* stack_product_ = nullptr;
    QDoubleSpinBox* stack_dose_ = nullptr;
    QComboBox* stack_kit_ = nullptr;
    QDoubleSpinBox* stack_vials_ = nullptr;
    QTableWidget* stack_table_ = nullptr;
    QPlainTextEdit* notes_ = nullptr;
    QDialogButtonBox* buttons_ = nullptr;
};

}  // namespace cw::ui
