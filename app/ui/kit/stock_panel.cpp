/*
 * Shows one product's stock as a row or grid of cards, with a picker to choose the product.
 * Reading is separate from drawing: read_stock_panel gathers everything into a StockPanelData, and
 * show_data stores it, refills the picker and draws. Picking another product then redraws from the
 * stored data without touching the database. The picker's rows and ids_ run in parallel, so a
 * row's index finds its product id.
 */
#include "app/ui/kit/stock_panel.h"

#include "app/clients/franchisee.h"
#include "app/core/numbers.h"
#include "app/stock/inventory.h"
#include "app/stock/product_records.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/widgets.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

namespace cw::ui {

namespace {

constexpr int PICKER_MIN_WIDTH = 220;
constexpr int CARD_SPACING = 12;
// Columns used when the cards do not all fit in one row; this many or fewer stay in one row at any
// width.
constexpr int NARROW_COLUMNS = 3;

}  // namespace

// For a caller that already has the stock and postures: only the product list is read here, and
// error stays empty.
StockPanelData read_stock_panel(db::Connection& conn, std::map<std::int64_t, inventory::StockState> stock,
                                std::vector<franchisee::StockPosture> postures) {
    StockPanelData data{.stock = std::move(stock), .postures = std::move(postures)};
    const auto tracked = franchisee::tracked_product_ids(conn);
    // Only products that are both active and tracked are offered, in the order active_products
    // gives them.
    for (const products::ProductChoice& p : products::active_products(conn))
        if (tracked.contains(p.id)) data.products.push_back(p);
    return data;
}

// Computes the figures itself, then lets the other overload add the products. That call stands
// outside the try, so the picker is still filled when the replay fails, but an exception from the
// product list reaches the caller.
StockPanelData read_stock_panel(db::Connection& conn) {
    // A stored day that is no date makes the replay refuse; the panel says so in place of its
    // cards rather than leaving the page half-drawn.
    std::map<std::int64_t, inventory::StockState> stock;
    std::vector<franchisee::StockPosture> postures;
    QString error;
    try {
        stock = inventory::compute_stock(conn);
        postures = franchisee::rolling_inventory(conn, stock);
    } catch (const std::exception& e) {
        error = QString::fromStdString(e.what());
    }
    StockPanelData data = read_stock_panel(conn, std::move(stock), std::move(postures));
    data.error = error;
    return data;
}

// Keeps the wanted product while it is still listed, otherwise falls back to the first. With
// products 4, 7 and 9, wanting 7 gives 7 and wanting 5 gives 4; an empty list gives nullopt.
std::optional<std::int64_t> panel_product(const StockPanelData& data, std::optional<std::int64_t> wanted) {
    if (data.products.empty()) return std::nullopt;
    if (wanted)
        for (const products::ProductChoice& p : data.products)
            if (p.id == *wanted) return wanted;
    return data.products.front().id;
}

PeptideStockPanel::PeptideStockPanel(db::Connection& conn, QWidget* parent) : QWidget(parent), conn_(conn) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(10);

    auto* row = new QHBoxLayout();
    row->setSpacing(8);
    auto* label = new QLabel(QStringLiteral("Peptide:"), this);
    label->setStyleSheet(STOCK_PANEL_LABEL_STYLE);
    picker_ = new QComboBox(this);
    picker_->setMinimumWidth(PICKER_MIN_WIDTH);
    picker_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    row->addWidget(label);
    row->addWidget(picker_);
    row->addStretch(1);
    outer->addLayout(row);

    grid_ = new QGridLayout();
    grid_->setSpacing(CARD_SPACING);
    outer->addLayout(grid_);

    // Runs on the operator's choice; show_data blocks this signal while it refills the picker and
    // draws once itself.
    connect(picker_, &QComboBox::currentIndexChanged, this, [this](int) { draw(); });
}

void PeptideStockPanel::refresh() { show_data(read_stock_panel(conn_)); }

void PeptideStockPanel::show_data(StockPanelData data) {
    // Must come before ids_ and the picker change, since current_pid reads the old selection from
    // both.
    const std::optional<std::int64_t> shown = panel_product(data, current_pid());
    data_ = std::move(data);
    ids_.clear();
    {
        // Clearing and adding items moves the current index, and each move would otherwise draw
        // from a half-filled list.
        const QSignalBlocker quiet(picker_);
        picker_->clear();
        for (const products::ProductChoice& p : data_.products) {
            ids_.push_back(p.id);
            picker_->addItem(product_text(p));
        }
        const auto it = shown ? std::find(ids_.begin(), ids_.end(), *shown) : ids_.end();
        picker_->setCurrentIndex(it == ids_.end() ? -1 : static_cast<int>(it - ids_.begin()));
        picker_->setEnabled(!ids_.empty());
    }
    draw();
}

std::optional<std::int64_t> PeptideStockPanel::current_pid() const {
    const int index = picker_->currentIndex();
    if (index < 0 || index >= static_cast<int>(ids_.size())) return std::nullopt;
    return ids_[static_cast<std::size_t>(index)];
}

// Deleting a layout item does not delete its widget, so the cards are deleted separately.
// Resetting columns_ to 0 makes the next arrange lay out afresh, as it never computes fewer than
// one column.
void PeptideStockPanel::clear_cards() {
    while (QLayoutItem* item = grid_->takeAt(0)) delete item;
    for (QWidget* card : cards_) delete card;
    cards_.clear();
    columns_ = 0;
}

// Only records the card; it enters the grid when arrange runs, so each branch of draw ends with
// that call.
void PeptideStockPanel::add_card(QWidget* card) { cards_.push_back(card); }

void PeptideStockPanel::arrange() {
    const int n = static_cast<int>(cards_.size());
    // A sentence instead of cards takes the whole width.
    const bool sentence = n == 1 && !qobject_cast<StatCard*>(cards_.front());
    int columns = 1;
    if (!sentence) {
        int wide = 0;
        for (QWidget* card : cards_) wide += card->sizeHint().width() + CARD_SPACING;
        // Six cards with a 150 px hint need 6 * (150 + 12) = 972 px: at that width or more they
        // share one row, below it they form two rows of three.
        columns = std::max(1, n <= NARROW_COLUMNS || wide <= width() ? n : NARROW_COLUMNS);
    }
    // Runs on each resize, so an unchanged arrangement is left alone.
    if (columns == columns_ && grid_->count() == n) return;

    while (QLayoutItem* item = grid_->takeAt(0)) delete item;
    // A grid keeps its columns once made, so a stretch left from a wider arrangement would go on
    // taking space.
    for (int c = 0; c < grid_->columnCount(); ++c) grid_->setColumnStretch(c, 0);
    for (int i = 0; i < n; ++i) grid_->addWidget(cards_[static_cast<std::size_t>(i)], i / columns, i % columns);
    // Cards keep their natural width and the space to their right stays empty.
    grid_->setColumnStretch(sentence ? 0 : columns, 1);
    columns_ = columns;
}

// The width is known only once the panel is laid out, so the column count is settled again here.
void PeptideStockPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrange();
}

// Rebuilds the cards for the current product from data_. Exactly one of three things is shown: the
// empty note, the error or the figures.
void PeptideStockPanel::draw() {
    clear_cards();
    const std::optional<std::int64_t> pid = current_pid();
    if (!pid) {
        auto* empty = plain_label(QStringLiteral("No stocked peptides yet \u2014 add stock, an order, or a client and "
                                                 "they'll appear here."),
                                  this);
        empty->setStyleSheet(PAGE_NOTE_STYLE);
        empty->setWordWrap(true);
        add_card(empty);
        arrange();
        if (on_product_change) on_product_change(std::nullopt);
        return;
    }
    // Called on every draw, so a listener may hear the same product again after a refresh. It
    // comes before the error check, so the choice is passed on even when no figures can be shown.
    if (on_product_change) on_product_change(pid);

    if (!data_.error.isEmpty()) {
        auto* error = plain_label(data_.error, this);
        error->setStyleSheet(ERROR_NOTE_STYLE);
        error->setWordWrap(true);
        add_card(error);
        arrange();
        return;
    }
    {
        const auto& stock = data_.stock;
        const auto& postures = data_.postures;
        const auto s = stock.find(*pid);
        const auto p = std::find_if(postures.begin(), postures.end(),
                                    [&](const franchisee::StockPosture& x) { return x.product_id == *pid; });
        const bool has_state = s != stock.end();
        const bool has_posture = p != postures.end();

        // The posture's figure wins over the stock state's; a product found in neither shows 0.
        const double incoming = has_posture ? p->incoming : has_state ? s->second.incoming : 0.0;
        add_card(new StatCard(QStringLiteral("Available now"),
                                       numbers::whole_text(has_state ? s->second.available_now : 0.0), this));
        add_card(new StatCard(QStringLiteral("If borrowed"),
                                       numbers::whole_text(has_state ? s->second.available_if_borrowed : 0.0), this));
        add_card(new StatCard(QStringLiteral("Incoming"), numbers::whole_text(incoming), this));
        if (has_posture) {
            // One decimal: 2.34 weeks reads "2.3w". An empty optional shows the dash instead of a
            // number.
            add_card(new StatCard(
                QStringLiteral("Weeks of cover"),
                p->weeks_of_cover ? QString::number(*p->weeks_of_cover, 'f', 1) + QStringLiteral("w")
                                  : DASH,
                this));
            add_card(new StatCard(QStringLiteral("Par target"),
                                           p->par_target != 0.0 ? numbers::whole_text(p->par_target) : DASH,
                                           this));
            QString verdict = POSTURE_LABEL.at(p->status);
            // A suggestion of 2 adds "2 kit(s)" after the status label; 0 leaves the label alone.
            if (p->suggested_kits != 0) verdict += QStringLiteral(" \u00b7 %1 kit(s)").arg(p->suggested_kits);
            auto* reorder = new StatCard(QStringLiteral("Reorder"), QString(), this);
            // The text goes in through set because it carries the status colour with it.
            reorder->set(verdict, QColor(POSTURE_COLOR.at(p->status)));
            add_card(reorder);
        }
        arrange();
    }
}

}  // namespace cw::ui
