// One product's stock at a glance: available now, if borrowed, incoming, and — for a product
// the rolling inventory lists — weeks of cover, par target and the reorder verdict. The
// Inventory page and the Dashboard each place one at their top and follow the product it
// shows. Every draw reads the ledger replay and the rolling inventory afresh; the panel keeps
// only its picker's product ids and the owner's callback.
#pragma once

#include "app/core/db.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QComboBox;
class QGridLayout;

namespace cw::ui {

class PeptideStockPanel : public QWidget {
    Q_OBJECT
public:
    explicit PeptideStockPanel(db::Connection& conn, QWidget* parent = nullptr);

    // Reloads the product list, keeping the product shown while it is still listed, and redraws.
    void refresh();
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
    QComboBox* picker_ = nullptr;
    QGridLayout* grid_ = nullptr;
    std::vector<QWidget*> cards_;
    int columns_ = 0;
    std::vector<std::int64_t> ids_;
};

}  // namespace cw::ui
