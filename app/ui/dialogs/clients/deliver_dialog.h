// The "Deliver / Sell" dialog: hands vials to an active or paused client, or takes a prepaid
// sale or pre-order, through the one deliver operation. It fills the client's primary product
// and price, shows stock and what is owed, draws the fulfilment packet down with the Need
// values the operator adjusted, and then opens the label dialog and a packing slip on request.
//
// Stock and the packet's recipe are read on a reader thread whenever the person, the product
// or the mode changes; until that read is shown the stock line says "Loading…" and Deliver is
// disabled, so the stock question is always asked from the figure on screen.
#pragma once

#include "app/clients/fulfillment.h"
#include "app/clients/sales.h"
#include "app/core/db.h"
#include "app/ops/delivery.h"
#include "app/stock/product_records.h"
#include "app/ui/kit/pending_read.h"

#include <QDialog>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QDialogButtonBox;
class QDoubleSpinBox;
class QFormLayout;
class QLabel;
class QTableWidget;

namespace cw::ui {

class DeliverDialog : public QDialog {
    Q_OBJECT
public:
    explicit DeliverDialog(db::Connection& conn, QWidget* parent = nullptr,
                           std::optional<std::int64_t> person_id = std::nullopt);

    // Runs each dialog opened after delivering (labels, the packing slip) modally; tests
    // replace it to see the dialog without running it.
    std::function<void(QDialog& dialog)> run_follow_up;

    // Copies of a vial label for `vials`: rounded half to even, 1 to 100.
    static int label_copies(double vials);

    QComboBox* person_picker() const { return person_; }
    QComboBox* product_picker() const { return product_; }
    QLabel* stock_line() const { return stock_line_; }
    QDoubleSpinBox* vials_field() const { return vials_; }
    QDoubleSpinBox* price_field() const { return price_; }
    QDateEdit* date_field() const { return date_; }
    QCheckBox* from_stock_box() const { return from_stock_; }
    QCheckBox* paid_box() const { return paid_; }
    QComboBox* method_picker() const { return method_; }
    QLabel* total_line() const { return total_line_; }
    QCheckBox* packet_box() const { return packet_box_; }
    QLabel* packet_hint() const { return packet_hint_; }
    QTableWidget* packet_table() const { return packet_table_; }
    QCheckBox* labels_box() const { return labels_; }
    QCheckBox* tag_box() const { return tag_; }
    QCheckBox* slip_box() const { return slip_; }
    QDialogButtonBox* buttons() const { return buttons_; }

public slots:
    // Deliver: records the hand-off and its follow-ups; an error is shown and the dialog stays.
    void accept() override;
    // Once a hand-off was recorded the dialog closes as accepted, so its caller refreshes.
    void reject() override;
    // A read still on its way is dropped: a closed dialog shows nothing more.
    void done(int result) override;

    // True while the stock of the current choice is being read.
    bool reading() const { return reads_.pending(); }

private:
    // What a choice of person and product reads: the stock line's figures and the packet's
    // recipe, whose packet follows the vials without another read.
    struct Reading {
        sales::DeliverOutlook outlook{};
        fulfillment::PacketRecipe recipe{};
    };

    void save();
    void sync_person();
    void fill_price();
    void change_mode();
    void read_choice();
    void show_reading(const Reading& reading);
    void update();
    void refresh_packet();
    void fill_packet();
    void write_total();
    void set_ready();
    void follow_up(const products::ProductChoice& item, std::int64_t person_id, double vials,
                   const delivery::Outcome& done);

    const sales::DeliverPerson* person() const;
    std::optional<std::int64_t> product_id() const;
    const products::ProductChoice* product() const;
    // The packet lines with each quantity as its Need cell reads; none when a cell holds a
    // figure below 0 or no finite figure.
    std::optional<std::vector<fulfillment::KitLine>> packet_as_needed() const;
    void make_packing_slip(const std::vector<fulfillment::KitLine>& packet);

    db::Connection& conn_;
    std::vector<sales::DeliverPerson> people_;
    std::vector<products::ProductChoice> products_;
    std::vector<fulfillment::KitLine> packet_;
    bool recorded_ = false;
    bool kits_ = true;  // the packet is offered at all
    // Of the choice shown; none while it is read or when its read failed.
    std::optional<Reading> reading_;
    // A mode change sets Paid from the prepaid vials its read finds; a click on Paid first wins.
    bool paid_from_reading_ = false;
    PendingRead reads_{this};

    QFormLayout* form_ = nullptr;
    QComboBox* person_ = nullptr;
    QComboBox* product_ = nullptr;
    QLabel* stock_line_ = nullptr;
    QDoubleSpinBox* vials_ = nullptr;
    QDoubleSpinBox* price_ = nullptr;
    QDateEdit* date_ = nullptr;
    QCheckBox* from_stock_ = nullptr;
    QCheckBox* paid_ = nullptr;
    QComboBox* method_ = nullptr;
    QLabel* total_line_ = nullptr;
    QCheckBox* packet_box_ = nullptr;
    QLabel* packet_hint_ = nullptr;
    QTableWidget* packet_table_ = nullptr;
    QCheckBox* labels_ = nullptr;
    QCheckBox* tag_ = nullptr;
    QCheckBox* slip_ = nullptr;
    QDialogButtonBox* buttons_ = nullptr;
};

}  // namespace cw::ui
