// The bottom half of the order dialog: six step cards, one per fulfilment stage, that capture
// what the supplier workflow produces (message sent, wallet address, payment with its hash
// and books entry, ship ETA, tracking, delivery), check pasted addresses and hashes for shape,
// preview the purchase a save books and reassure with the lead times learned so far. It
// writes nothing: the order dialog reads the captured artifacts back when it saves.
#pragma once

#include "app/core/db.h"
#include "app/stock/orders.h"
#include "app/ui/kit/pending_read.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QDoubleSpinBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

namespace cw::ui {

class OptionalDateEdit;

// What the stepper captured; blank texts are none.
using OrderArtifacts = orders::OrderArtifacts;

// The "Paid with" choices, in order; "Other" is stored as 'other'.
extern const QStringList PAYMENT_ASSETS;

class FulfillmentStepper : public QWidget {
    Q_OBJECT
public:
    FulfillmentStepper(db::Connection& conn, const std::optional<db::Row>& order, std::optional<std::int64_t> order_id,
                       const QString& status_at_opening, const QDate& default_paid_date,
                       std::function<void()> draft = {}, QWidget* parent = nullptr);

    void set_order_total(double total);
    OrderArtifacts captured() const;
    bool record_in_books() const;
    QString paid_date_iso() const;
    QString payment_asset() const;
    double btc_amount() const;  // 0 for a stable asset or Other
    double usd_amount() const;
    // Enables or disables the payment fields; enabled, the paid date and amounts follow "In books".
    void set_earlier_enabled(bool enabled);
    // Clears the hash, sets the crypto amount to 0 and unticks "In books".
    void reset_payment();
    void set_has_books_txn(bool has);

    // The stage the captured artifacts give, and what the operator sees, for tests and the dialog.
    QString stage() const { return stage_; }
    // "done", "current" or "pending" for card 0..5.
    QString step_state(int card) const { return states_.at(static_cast<std::size_t>(card)); }
    QLabel* stage_banner() const { return banner_; }
    QLabel* books_preview() const { return preview_; }
    QLabel* reassurance() const { return reassurance_; }
    QLabel* ship_segment() const { return ship_segment_; }
    QLabel* delivery_segment() const { return delivery_segment_; }
    QLabel* address_check() const { return address_check_; }
    QLabel* hash_check() const { return hash_check_; }
    QLabel* wallet_hint() const { return wallet_hint_; }
    QLabel* pay_hint() const { return pay_hint_; }
    QLabel* network_reminder() const { return network_; }
    QLabel* crypto_label() const { return crypto_label_; }
    OptionalDateEdit* sent_date() const { return sent_; }
    OptionalDateEdit* eta() const { return eta_; }
    OptionalDateEdit* delivered_date() const { return delivered_; }
    QLineEdit* wallet() const { return wallet_; }
    QLineEdit* hash() const { return hash_; }
    QLineEdit* tracking() const { return tracking_; }
    QComboBox* asset() const { return asset_; }
    QCheckBox* in_books() const { return in_books_; }
    QDateEdit* paid_date() const { return paid_; }
    QDoubleSpinBox* crypto() const { return crypto_; }
    QDoubleSpinBox* usd() const { return usd_; }
    QPushButton* copy_message_button() const { return copy_message_; }
    QPushButton* mark_sent_button() const { return mark_sent_; }
    QPushButton* received_today_button() const { return received_today_; }
    QPushButton* explorer_button() const { return explorer_; }
    // The address the explorer button opens; empty for a blank hash.
    QString explorer_url() const;

private:
    void build();
    // The lines the learned spans teach (none until they are read).
    void show_segments();
    void load(const db::Row& order);
    void on_asset_changed();
    void check_address();
    void check_hash();
    void on_hash_edited();
    void refresh_stage();
    void refresh_books();
    void follow_in_books();
    bool volatile_asset() const;
    QString asset_name() const;  // as the picker shows it

    db::Connection& conn_;
    std::optional<std::int64_t> order_id_;
    QString status_at_opening_;
    std::function<void()> draft_;
    orders::SegmentSpans spans_;  // none until the worker's read is in
    PendingRead spans_read_{this};
    double total_ = 0;
    bool usd_own_ = false;
    bool has_books_txn_ = false;
    bool earlier_enabled_ = true;
    bool attached_ = false;
    QString stage_ = QStringLiteral("Draft");
    std::array<QString, 6> states_{};

    QLabel* banner_ = nullptr;
    std::array<QFrame*, 6> cards_{};
    std::array<QLabel*, 6> marks_{};
    QPushButton* copy_message_ = nullptr;
    OptionalDateEdit* sent_ = nullptr;
    QPushButton* mark_sent_ = nullptr;
    QLabel* wallet_hint_ = nullptr;
    QLineEdit* wallet_ = nullptr;
    QLabel* address_check_ = nullptr;
    QLabel* network_ = nullptr;
    QComboBox* asset_ = nullptr;
    QLabel* pay_hint_ = nullptr;
    QLineEdit* hash_ = nullptr;
    QLabel* hash_check_ = nullptr;
    QPushButton* explorer_ = nullptr;
    QCheckBox* in_books_ = nullptr;
    QDateEdit* paid_ = nullptr;
    QLabel* crypto_label_ = nullptr;
    QDoubleSpinBox* crypto_ = nullptr;
    QDoubleSpinBox* usd_ = nullptr;
    QLabel* preview_ = nullptr;
    QLabel* reassurance_ = nullptr;
    OptionalDateEdit* eta_ = nullptr;
    QLabel* ship_segment_ = nullptr;
    QLineEdit* tracking_ = nullptr;
    QLabel* delivery_segment_ = nullptr;
    OptionalDateEdit* delivered_ = nullptr;
    QPushButton* received_today_ = nullptr;
};

}  // namespace cw::ui
