// The "Inventory" tab of the Stock slot: one product's stock cards and where its on-shelf
// vials came from, the rolling inventory with par levels and where to order, what is owed to
// people and the newest ledger rows; with the manual ledger entry, its deletion, cancelling
// what is owed, a lot's source and the label dialog.
#pragma once

#include "app/clients/franchisee.h"
#include "app/core/db.h"
#include "app/stock/fifo.h"
#include "app/stock/supplier_picks.h"
#include "app/ui/kit/page.h"
#include "app/ui/kit/stock_panel.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QMenu;
class QPushButton;
class QTableView;
class QTableWidget;

namespace cw::ui {

class OwedModel;

// Everything the page shows, read in one go: the panel (with the one replay and rolling
// inventory the rolling table shows too), the lots of the product the panel will show, the
// supplier picks, what is owed and the newest ledger rows.
struct InventoryData {
    StockPanelData panel{};
    std::optional<std::int64_t> lots_product{};
    std::vector<fifo::SourceLot> lots{};
    std::map<std::int64_t, suppliers::SupplierPick> picks{};
    std::vector<franchisee::OwedItem> owed{};
    // Each owed item's quantity as its row shows it: the owed list runs to tens of thousands of
    // rows, so its texts are made off the GUI thread too.
    std::vector<QString> owed_qty{};
    std::vector<db::Row> ledger{};
};

// The page's read with the panel showing `shown`; on any thread with a connection of its own.
InventoryData read_inventory(db::Connection& conn, std::optional<std::int64_t> shown);

class InventoryView : public Page {
    Q_OBJECT
public:
    // How many ledger rows the page lists, newest first.
    static constexpr int LEDGER_ROWS = 50;

    // Makes the frame only; the first refresh fills it.
    explicit InventoryView(db::Connection& conn, QWidget* parent = nullptr);

    // Reads the page on a worker and fills it when the read comes (see Page::load_async).
    void refresh() override;

    PeptideStockPanel* stock_panel() const { return panel_; }
    QTableWidget* lots_table() const { return lots_table_; }
    QTableWidget* rolling_table() const { return rolling_table_; }
    // A view over a model: the owed list is too long to fill cell by cell on the GUI thread.
    QTableView* owed_table() const { return owed_table_; }
    QTableWidget* ledger_table() const { return ledger_table_; }
    QPushButton* resolve_button() const { return resolve_; }
    QPushButton* delete_button() const { return delete_; }
    QPushButton* add_button() const { return add_; }
    QLabel* lots_heading() const { return lots_heading_; }
    QLabel* owed_heading() const { return owed_heading_; }

    // What the rows show, as displayed.
    const std::vector<fifo::SourceLot>& lots() const { return lots_; }
    const std::vector<std::int64_t>& ledger_ids() const { return ledger_ids_; }
    const std::vector<franchisee::OwedItem>& owed() const;
    const std::vector<std::int64_t>& rolling_ids() const { return rolling_ids_; }

    // The page's actions, as its buttons and row menus run them.
    void add_event();
    void delete_selected_event();
    void resolve_selected_owed();
    std::unique_ptr<QMenu> rolling_menu(int row);
    std::unique_ptr<QMenu> lot_menu(int row);

protected:
    // The sections' resizes (the page's width less its scroll bar), which lay them out.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fit_tables();
    void fill(InventoryData& data);
    // The lots of the product the panel shows: those the page's read brought when they are of
    // that product, else read here (one product's rows, through its index).
    void show_lots(std::optional<std::int64_t> product_id);
    void fill_rolling(const std::vector<franchisee::StockPosture>& postures,
                      const std::map<std::int64_t, suppliers::SupplierPick>& picks);
    void fill_owed(std::vector<franchisee::OwedItem> owed, std::vector<QString> qty);
    void fill_ledger(const std::vector<db::Row>& rows);

    db::Connection& conn_;
    PeptideStockPanel* panel_ = nullptr;
    QLabel* lots_heading_ = nullptr;
    QLabel* lots_hint_ = nullptr;
    QTableWidget* lots_table_ = nullptr;
    QTableWidget* rolling_table_ = nullptr;
    QLabel* owed_heading_ = nullptr;
    QLabel* owed_hint_ = nullptr;
    QTableView* owed_table_ = nullptr;
    OwedModel* owed_model_ = nullptr;
    QTableWidget* ledger_table_ = nullptr;
    QWidget* sections_ = nullptr;  // what scrolls above the action bar
    QPushButton* resolve_ = nullptr;
    QPushButton* delete_ = nullptr;
    QPushButton* add_ = nullptr;

    std::optional<std::int64_t> lots_product_;
    std::vector<fifo::SourceLot> lots_;
    // The lots a read brought, taken by show_lots while the panel draws that read.
    struct ReadLots {
        std::optional<std::int64_t> product;
        std::vector<fifo::SourceLot> lots;
    };
    std::optional<ReadLots> read_lots_;
    std::vector<std::int64_t> rolling_ids_;
    std::vector<std::int64_t> ledger_ids_;
};

}  // namespace cw::ui
