// The "Backfill & Balances" tool of the Configure page: the opening on-hand count of each
// product, written as one ledger event the stock replay nets in, and the dated past deliveries
// of each client, which feed demand only and never change stock. A refresh is one
// `backfill::tool_inputs` read on a worker; each action one engine call followed by a refresh.
// The tempo line of a newly picked client is read on a worker too.
#pragma once

#include "app/core/db.h"
#include "app/ui/kit/page.h"
#include "app/ui/kit/pending_read.h"

#include <cstdint>
#include <optional>
#include <vector>

class QComboBox;
class QDateEdit;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QTableWidget;

namespace cw::backfill {
struct ToolInputs;
}

namespace cw::ui {

class BackfillTool : public Page {
    Q_OBJECT
public:
    // Builds the tool; its first refresh fills it.
    explicit BackfillTool(db::Connection& conn, QWidget* parent = nullptr);

    // Reloads every picker and table on a worker, keeping the chosen entries still listed, and
    // the tempo line.
    void refresh() override;

    // The operator's actions, as the buttons and double-clicks run them.
    void set_opening_balance();
    void clear_opening_balance(int row);
    void add_delivery();
    void delete_delivery(int row);

    QComboBox* balance_product() const { return balance_product_; }
    QDoubleSpinBox* balance_vials() const { return balance_vials_; }
    QDateEdit* as_of() const { return as_of_; }
    QTableWidget* balance_table() const { return balance_table_; }
    QComboBox* client() const { return client_; }
    QComboBox* delivery_product() const { return delivery_product_; }
    QDateEdit* delivered() const { return delivered_; }
    QDoubleSpinBox* delivery_vials() const { return delivery_vials_; }
    QLineEdit* notes() const { return notes_; }
    QLabel* tempo() const { return tempo_; }
    QTableWidget* delivery_table() const { return delivery_table_; }

private:
    // Shows what a refresh read for the client that was picked when it asked.
    void fill(const backfill::ToolInputs& in, std::optional<std::int64_t> client);
    void show_tempo();

    db::Connection& conn_;
    QComboBox* balance_product_ = nullptr;
    QDoubleSpinBox* balance_vials_ = nullptr;
    QDateEdit* as_of_ = nullptr;
    QTableWidget* balance_table_ = nullptr;
    QComboBox* client_ = nullptr;
    QComboBox* delivery_product_ = nullptr;
    QDateEdit* delivered_ = nullptr;
    QDoubleSpinBox* delivery_vials_ = nullptr;
    QLineEdit* notes_ = nullptr;
    QLabel* tempo_ = nullptr;
    QTableWidget* delivery_table_ = nullptr;
    std::vector<std::int64_t> balance_products_;  // the product of each opening-balance row
    std::vector<std::int64_t> delivery_ids_;      // the past delivery of each row
    PendingRead tempo_read_{this};               // the tempo of the client picked last
};

}  // namespace cw::ui
