// One product's stock at a glance: available now, if borrowed, incoming, and — for a product
// the rolling inventory lists — weeks of cover, par target and the reorder verdict. The
// Inventory page and the Dashboard each place one at their top and follow the product it
// shows. What it shows is read in one go (`read_stock_panel`, on a worker by a page that
// loads there) and kept, so picking another product redraws without reading.
#pragma once

#include "app/clients/franchisee.h"
#include "app/core/db.h"
#include "app/stock/inventory.h"
#include "app/stock/product_records.h"

#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

class QComboBox;
class QGridLayout;

namespace cw::ui {

// Everything a draw of the panel shows.
struct StockPanelData {
    std::vector<products::ProductChoice> products{};  // the picker: tracked active products by tier, then code
    std::map<std::int64_t, inventory::StockState> stock{};
    std::vector<franchisee::StockPosture> postures{};
    QString error{};  // the sentence the replay raised; when set it is shown in place of the cards
};

// Reads the picker's products, the ledger replay and the rolling inventory. A replay that
// refuses (a stored day that is no date) leaves its sentence in `error`. Any thread, on a
// connection of that thread.
StockPanelData read_stock_panel(db::Connection& conn);
// The same with the replay and rolling inventory a caller has read already.
StockPanelData read_stock_panel(db::Connection& conn, std::map<std::int64_t, inventory::StockState> stock,
                                std::vector<franchisee::StockPosture> postures);
// The product a panel showing `wanted` shows once given `data`: `wanted` while it is still
// listed, else the first listed, else none.
std::optional<std::int64_t> panel_product(const StockPanelData& data, std::optional<std::int64_t> wanted);

class PeptideStockPanel : public QWidget {
    Q_OBJECT
public:
    // Reads nothing: the panel is empty until the first refresh or show_data.
    explicit PeptideStockPanel(db::Connection& conn, QWidget* parent = nullptr);

    // Reads on this thread (read_stock_panel) and shows it. A page that loads on a worker
    // reads there and calls show_data instead.
    void refresh();
    // Reloads the product list from `data`, keeping the product shown while it is still
    // listed, and redraws.
    void show_data(StockPanelData data);
    // The product shown, or none when no product is listed.
    std::optional<std::int64_t> current_pid() const;

    // Called with the product shown (none when none is listed) every time the panel draws.
    // An owner must not refresh the panel synchronously from inside it.
    std::function<void(std::optional<std::int64_t>)> on_product_change;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void draw();
    void clear_cards();
    void add_card(QWidget* card);
    // One row of cards where they fit side by side, else rows of three.
    void arrange();

    db::Connection& conn_;
    StockPanelData data_;
    QComboBox* picker_ = nullptr;
    QGridLayout* grid_ = nullptr;
    std::vector<QWidget*> cards_;
    int columns_ = 0;
    std::vector<std::int64_t> ids_;
};

}  // namespace cw::ui
