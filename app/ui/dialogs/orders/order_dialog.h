// Creates or edits one purchase order and walks it through fulfilment: the order itself
// (supplier, channel, dates, shipping, notes, product lines priced from the supplier's
// offering or the built-in catalogue) over the fulfilment stepper. Saving writes the order
// and its lines, receives it into stock once it is received and keeps its one purchase in
// the books in step; what was already committed to the supplier is locked by the stage the
// order had when the dialog opened.
#pragma once

#include "app/core/db.h"
#include "app/stock/orders.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

class QComboBox;
class QDateEdit;
class QDoubleSpinBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace cw::ui {

class FulfillmentStepper;

// What opens a new order pre-filled (the optimizer, the dashboard). Ignored for an existing order.
struct OrderPrefill {
    struct Line {
        std::int64_t product_id = 0;
        double qty_kits = 0;
        double unit_cost = 0;                   // per kit
        std::optional<double> vials_per_kit{};  // 10 when absent
    };
    QString channel{};                       // used when it is one of the built-in channels
    std::optional<std::int64_t> supplier_id{};  // used when the supplier is listed
    std::optional<double> shipping{};        // replaces a ship cost the supplier put there
    std::vector<Line> lines{};
};

class OrderDialog : public QDialog {
    Q_OBJECT
public:
    // The built-in channels, in order; the picker also gains the chosen supplier's own.
    static const QStringList CHANNELS;

    enum class Lock { None, Sent, Paid };

    OrderDialog(db::Connection& conn, QWidget* parent = nullptr, std::optional<std::int64_t> order_id = std::nullopt,
                const std::optional<OrderPrefill>& prefill = std::nullopt);

    // Persists, then closes accepted; a failure is shown and the dialog stays open.
    void save();
    // Writes the order, its lines and its books entry without closing; returns the order id.
    std::int64_t persist();
    void add_line();
    void remove_line();
    // Runs the shared drafting flow for this order after saving it.
    void draft_message();
    // Asks, then deletes the order with everything it produced and closes accepted.
    void delete_order();
    // Asks, then unlocks the locked fields for the rest of the dialog's life.
    void unlock();

    std::optional<std::int64_t> order_id() const { return order_id_; }
    Lock lock_level() const { return level_; }
    FulfillmentStepper* stepper() const { return stepper_; }
    QComboBox* supplier() const { return supplier_; }
    QComboBox* channel() const { return channel_; }
    QDateEdit* ordered_date() const { return ordered_; }
    QDoubleSpinBox* shipping() const { return shipping_; }
    QLineEdit* notes() const { return notes_; }
    QComboBox* product() const { return product_; }
    QSpinBox* kits() const { return kits_; }
    QDoubleSpinBox* cost() const { return cost_; }
    QTableWidget* lines_table() const { return table_; }
    QLabel* total_line() const { return total_; }
    QLabel* send_to_line() const { return send_to_; }
    QFrame* lock_bar() const { return lock_bar_; }
    QLabel* lock_message() const { return lock_text_; }
    QPushButton* unlock_button() const { return unlock_; }
    QPushButton* add_button() const { return add_; }
    QPushButton* remove_button() const { return remove_; }
    QPushButton* delete_button() const { return delete_; }

private:
    struct WorkingLine {
        std::optional<std::int64_t> product_id{};
        QString label{};
        double kits = 0;
        double vials_per_kit = 10;
        double cost = 0;
        double total = 0;
    };

    void build();
    void add_buttons();
    void fill_suppliers();
    void fill_products();
    void load_existing(const std::vector<orders::OrderLine>& lines);
    void apply_prefill(const OrderPrefill& prefill);
    void on_supplier_changed();
    void autofill(bool forced);
    void render();
    void update_total();
    void apply_lock();
    std::optional<std::int64_t> selected_supplier() const;
    std::optional<std::int64_t> selected_product() const;
    void select_channel(const QString& channel);

    db::Connection& conn_;
    std::optional<std::int64_t> order_id_;
    std::optional<db::Row> row_;
    QString status_at_opening_ = QStringLiteral("Draft");
    QString stage_at_opening_ = QStringLiteral("Draft");
    Lock level_ = Lock::None;
    bool unlocked_ = false;
    std::optional<double> last_price_;
    std::vector<WorkingLine> lines_;

    QFrame* lock_bar_ = nullptr;
    QLabel* lock_text_ = nullptr;
    QPushButton* unlock_ = nullptr;
    QComboBox* supplier_ = nullptr;
    QLabel* send_to_ = nullptr;
    QComboBox* channel_ = nullptr;
    QDateEdit* ordered_ = nullptr;
    QDoubleSpinBox* shipping_ = nullptr;
    QLineEdit* notes_ = nullptr;
    QComboBox* product_ = nullptr;
    QSpinBox* kits_ = nullptr;
    QDoubleSpinBox* cost_ = nullptr;
    QPushButton* add_ = nullptr;
    QPushButton* remove_ = nullptr;
    QTableWidget* table_ = nullptr;
    QLabel* total_ = nullptr;
    FulfillmentStepper* stepper_ = nullptr;
    QPushButton* delete_ = nullptr;
};

}  // namespace cw::ui
