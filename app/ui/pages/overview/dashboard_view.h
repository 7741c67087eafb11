// The "Dashboard" page, the first of the window: the run-rate cards, the agenda of dated
// obligations over a chosen horizon, the products to reorder, one product's stock and the
// daily briefing, with a supplier order of everything below par one click away.
#pragma once

#include "app/clients/agenda.h"
#include "app/clients/dashboard.h"
#include "app/core/db.h"
#include "app/ui/kit/page.h"
#include "app/ui/kit/stock_panel.h"

#include <QString>

#include <functional>
#include <utility>
#include <vector>

class QComboBox;
class QGridLayout;
class QLabel;
class QPushButton;
class QTableWidget;

namespace cw::ui {

class StatCard;

// Everything a refresh shows: the engines' one read and the stock panel built on its replay.
struct DashboardData {
    dashboard::Overview overview{};
    StockPanelData panel{};
};

// The page's read on any thread, with a connection of that thread.
DashboardData read_dashboard(db::Connection& conn, int horizon_days);

class DashboardView : public Page {
    Q_OBJECT
public:
    // The horizon picker's entries: its text and the days it spans.
    static const std::vector<std::pair<QString, int>> HORIZONS;
    static constexpr int DEFAULT_HORIZON_DAYS = 14;

    // Makes the frame only; the first refresh fills it. `navigate` (when given) opens the page
    // of an agenda item's key.
    explicit DashboardView(db::Connection& conn, std::function<void(const QString&)> navigate = {},
                           QWidget* parent = nullptr);

    // Reads every section on a worker and fills it when the read comes (see Page::load_async).
    void refresh() override;
    // "+ Order Inventory": the order editor opened on a new order of everything the rolling
    // inventory suggests buying; a saved order refreshes the page.
    void build_order();
    // What a double-click on an agenda row does: opens the page of that item.
    void open_agenda_row(int row);

    int horizon_days() const { return horizon_; }
    const std::vector<agenda::AgendaItem>& agenda() const { return agenda_; }

    // The six cards, in their order along the row.
    const std::vector<StatCard*>& cards() const { return cards_; }
    QComboBox* horizon_picker() const { return horizon_picker_; }
    QTableWidget* agenda_table() const { return agenda_table_; }
    QLabel* agenda_empty() const { return agenda_empty_; }
    QLabel* reorder_heading() const { return reorder_heading_; }
    QTableWidget* reorder_table() const { return reorder_table_; }
    PeptideStockPanel* stock_panel() const { return panel_; }
    QLabel* briefing_box() const { return briefing_; }
    QPushButton* order_button() const { return order_; }

protected:
    // The sections' resizes, which choose the cards' rows.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fill(DashboardData& data);
    // The cards in one row where they fit, else in rows of three.
    void arrange_cards();
    void fill_cards(const dashboard::Overview& overview);
    void fill_agenda(std::vector<agenda::AgendaItem> items);
    void fill_reorder(const std::vector<franchisee::StockPosture>& postures);
    void fill_briefing(const std::vector<QString>& sentences);
    // A new horizon redraws the agenda alone, unless a whole read is on its way.
    void change_horizon(int days);

    db::Connection& conn_;
    std::function<void(const QString&)> navigate_;
    int horizon_ = DEFAULT_HORIZON_DAYS;
    std::vector<agenda::AgendaItem> agenda_;

    std::vector<StatCard*> cards_;
    QGridLayout* cards_grid_ = nullptr;
    int card_columns_ = 0;
    QComboBox* horizon_picker_ = nullptr;
    QTableWidget* agenda_table_ = nullptr;
    QLabel* agenda_empty_ = nullptr;
    QLabel* reorder_heading_ = nullptr;
    QTableWidget* reorder_table_ = nullptr;
    PeptideStockPanel* panel_ = nullptr;
    QLabel* briefing_ = nullptr;
    QPushButton* order_ = nullptr;
};

}  // namespace cw::ui
