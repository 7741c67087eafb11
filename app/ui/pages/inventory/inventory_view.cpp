/*
 * Lays out one scrolling page of stock tables and lets the operator add, delete, cancel and label
 * from them. A refresh gathers everything through read_inventory(), which touches no widget, and
 * fill() then spreads the result over the tables. The lots table is drawn indirectly: the stock
 * panel reports its product and show_lots() follows, using the lots that came with the read when
 * they match. Row actions find their record by position in a vector kept parallel to the table, so
 * both must be refilled together. Actions that change stock or reservations end in another
 * refresh.
 */
#include "app/ui/pages/inventory/inventory_view.h"

#include "app/clients/sales.h"
#include "app/core/numbers.h"
#include "app/stock/inventory.h"
#include "app/stock/supplier_picks.h"
#include "app/ui/dialogs/inventory/inventory_event_dialog.h"
#include "app/ui/dialogs/inventory/lot_source_dialog.h"
#include "app/ui/dialogs/labels/label_dialog.h"
#include "app/ui/kit/guard.h"
#include "app/ui/kit/in_view.h"
#include "app/ui/kit/stock_panel.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/widgets.h"

#include <QAbstractTableModel>
#include <QAction>
#include <QBrush>
#include <QColor>
#include <QEvent>
#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace cw::ui {

namespace {

// The short tables stop growing here and scroll.
constexpr int SHORT_TABLE_MAX_HEIGHT = 150;
// The long tables show at least this many rows and at most the second figure before scrolling.
constexpr int LONG_TABLE_MIN_ROWS = 4;
constexpr int ROLLING_MAX_ROWS = 12;
constexpr int LEDGER_MAX_ROWS = 14;

QLabel* heading(const QString& text, QWidget* parent) {
    auto* label = plain_label(text, parent);
    label->setStyleSheet(SUBSECTION_HEADING_STYLE);
    return label;
}

QLabel* hint(const QString& text, QWidget* parent) {
    auto* label = plain_label(text, parent);
    label->setStyleSheet(PAGE_NOTE_STYLE);
    label->setWordWrap(true);
    return label;
}

QString one_decimal(double v) { return QString::number(v, 'f', 1); }

// The new item has no owner until set_row() puts it in a table, which then deletes it.
QTableWidgetItem* cell(const QString& text, bool number = false) {
    auto* item = new QTableWidgetItem(text);
    if (number) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return item;
}

// The table must already have this row: QTableWidget does not take an item for a cell outside its
// row and column counts, so callers set the row count first.
void set_row(QTableWidget* t, int row, const std::vector<QTableWidgetItem*>& items) {
    for (int c = 0; c < static_cast<int>(items.size()); ++c) t->setItem(row, c, items[static_cast<std::size_t>(c)]);
}

// The height of `rows` rows with the header and frame, so a table inside the scrolling page
// neither squeezes its rows nor leaves a tall empty box.
// A table narrower than its columns scrolls sideways; its scroll bar then takes room of its own.
int rows_height(const QTableView* t, int rows) {
    const int row = t->verticalHeader()->defaultSectionSize();
    const bool sideways = t->horizontalHeader()->length() > t->viewport()->width();
    // With a 28 px header, 30 px rows and a 1 px frame, four rows need 28 + 120 + 2 + 2 = 152 px,
    // plus the height of the horizontal scroll bar when the columns are wider than the viewport.
    return t->horizontalHeader()->sizeHint().height() + rows * row + 2 * t->frameWidth() + 2 +
           (sideways ? t->horizontalScrollBar()->sizeHint().height() : 0);
}

// With limits of 4 and 12, an empty table gets the height of 4 rows, one of 9 rows fits exactly,
// and one of 30 rows gets the height of 12 and scrolls.
void fit(QTableWidget* t, int min_rows, int max_rows) {
    const int rows = std::clamp(t->rowCount(), min_rows, max_rows);
    t->setFixedHeight(rows_height(t, rows));
}

// The column that takes the spare width; the others keep their contents' width.
void stretch_column(QTableView* t, int column) {
    t->horizontalHeader()->setStretchLastSection(false);
    t->horizontalHeader()->setSectionResizeMode(column, QHeaderView::Stretch);
}

// Counts at least one row, so an empty table keeps room under its header. With a 28 px header, 30
// px rows and a 1 px frame, three rows take 122 px, while five would take 182 px and are cut to
// 150.
void fit_short(QTableView* t) {
    t->setFixedHeight(std::min(SHORT_TABLE_MAX_HEIGHT, rows_height(t, std::max(1, t->model()->rowCount()))));
}

}  // namespace

// The "Owed to people" rows as the table shows them, from texts made with the read.
class OwedModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    // Both vectors must have the same length and order, since data() uses one row number for both.
    // The reset makes attached views drop their selection and current index, so a row picked
    // before a refresh has to be picked again.
    void reset(std::vector<franchisee::OwedItem> items, std::vector<QString> qty) {
        beginResetModel();
        items_ = std::move(items);
        qty_ = std::move(qty);
        endResetModel();
    }
    const std::vector<franchisee::OwedItem>& items() const { return items_; }

    int rowCount(const QModelIndex& parent = {}) const override {
        // A valid parent would be a cell, and the cells of a flat table have no children.
        return parent.isValid() ? 0 : static_cast<int>(items_.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : COLUMNS; }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= rowCount()) return {};
        const auto row = static_cast<std::size_t>(index.row());
        // Alignment is answered before the next line turns away every role but the display one.
        if (role == Qt::TextAlignmentRole && index.column() == QTY)
            return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
        if (role != Qt::DisplayRole) return {};
        switch (index.column()) {
        case WHO: return items_[row].name;
        case PRODUCT: return items_[row].product_code;
        case QTY: return qty_[row];
        default: return {};
        }
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= COLUMNS)
            return QAbstractTableModel::headerData(section, orientation, role);
        static const QStringList headers = {QStringLiteral("Who"), QStringLiteral("Product"),
                                            QStringLiteral("Owed (vials)")};
        return headers[section];
    }

private:
    // The order must match the header texts in headerData(). COLUMNS stays last, because its value
    // is the number of columns before it.
    enum Column { WHO, PRODUCT, QTY, COLUMNS };
    std::vector<franchisee::OwedItem> items_;
    std::vector<QString> qty_;
};

// The widgets are made first and the signals and panel callback are connected after them, since
// the handlers use the tables and buttons. The last two calls draw the empty state without reading
// the database.
InventoryView::InventoryView(db::Connection& conn, QWidget* parent) : Page(parent), conn_(conn) {
    setAccessibleName(QStringLiteral("Inventory"));
    QVBoxLayout* layout = scrolling_sections(this);
    // The widget inside the scroll area is watched rather than the page, because its width is the
    // one the tables get; eventFilter() compares against this pointer.
    sections_ = layout->parentWidget();
    sections_->installEventFilter(this);
    layout->setSpacing(8);

    auto* title = plain_label(QStringLiteral("Inventory"), this);
    title->setObjectName(QStringLiteral("page_title"));
    title->setStyleSheet(PAGE_TITLE_STYLE);
    layout->addWidget(title);
    layout->addWidget(loading_line());

    panel_ = new PeptideStockPanel(conn_, this);
    panel_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);  // spare height goes below the tables
    layout->addWidget(panel_);
    layout->addSpacing(8);

    lots_heading_ = heading(QStringLiteral("Stock by source (FIFO)"), this);
    lots_hint_ = hint(QStringLiteral("Your on-hand vials attributed to the order (or opening count) they came from, "
                                     "oldest first. Right-click a lot to print labels carrying its received date, PO #, "
                                     "and batch \u2014 or to assign a source/batch to opening-count stock."),
                      this);
    lots_table_ = table({"Received", "Source", "Batch", "On hand (vials)"}, this);
    set_empty_text(lots_table_, QStringLiteral("No lot of this product is on the shelf."));
    stretch_column(lots_table_, 1);
    layout->addWidget(lots_heading_);
    layout->addWidget(lots_hint_);
    layout->addWidget(lots_table_);
    layout->addSpacing(8);

    layout->addWidget(heading(QStringLiteral("Rolling inventory & reorder"), this));
    layout->addWidget(hint(QStringLiteral("Par target = the stock to keep on hand to cover demand over your lead time "
                                          "plus a safety buffer. Suggested buy closes the gap to par. Right-click a "
                                          "product to make its label."),
                           this));
    rolling_table_ = table({"Product", "Weekly use", "On hand", "Incoming", "Cover", "Par target", "Suggested buy",
                            "Order from", "Status"}, this);
    set_empty_text(rolling_table_, QStringLiteral("No product is tracked yet. Record stock with + Add Event or "
                                                  "receive an order, and it is listed here."));
    layout->addWidget(rolling_table_);
    layout->addSpacing(8);

    auto* owed_row = new QHBoxLayout;
    owed_heading_ = heading(QStringLiteral("Owed to people"), this);
    resolve_ = new QPushButton(QStringLiteral("Resolve / Cancel Owed"), this);
    resolve_->setStyleSheet(BTN_GREY);
    owed_row->addWidget(owed_heading_);
    owed_row->addStretch(1);
    owed_row->addWidget(resolve_);
    layout->addLayout(owed_row);
    owed_hint_ = hint(QStringLiteral("Open reservations \u2014 product you owe a person. Deliver to them (Customers "
                                     "\u2192 Deliver/Sell) to hand it over and clear it, or use Resolve / cancel to "
                                     "write off a comp you're no longer giving without moving stock."),
                      this);
    owed_table_ = new QTableView(this);
    // The table is the model's parent and deletes it, so no separate clean-up is needed.
    owed_model_ = new OwedModel(owed_table_);
    owed_table_->setModel(owed_model_);
    style_table(owed_table_);
    stretch_column(owed_table_, 0);
    layout->addWidget(owed_hint_);
    layout->addWidget(owed_table_);
    layout->addSpacing(8);

    layout->addWidget(heading(QStringLiteral("Recent ledger events"), this));
    ledger_table_ = table({"Date", "Product", "Type", "Who", "In", "Out", "Reserved", "Due", "Status"}, this);
    set_empty_text(ledger_table_,
                   QStringLiteral("The stock ledger is empty. Record the first movement with + Add Event."));
    layout->addWidget(ledger_table_);
    layout->addStretch(1);

    delete_ = new QPushButton(QStringLiteral("Delete Event"), this);
    delete_->setStyleSheet(BTN_GREY);
    add_ = new QPushButton(QStringLiteral("+ Add Event"), this);
    add_->setStyleSheet(BTN_PRIMARY);
    pin_actions(this, action_bar({delete_, add_}));

    // Until a product is shown its lots have no menu.
    add_row_menu(lots_table_, [this](int row) { return lots_product_ ? lot_menu(row) : nullptr; });
    // The row number is turned into a product id inside rolling_menu(), which gives an empty menu
    // for a row it does not know.
    add_row_menu(rolling_table_, [this](int row) { return rolling_menu(row); });
    connect(add_, &QPushButton::clicked, this, guarded(this, [this] { add_event(); }));
    connect(delete_, &QPushButton::clicked, this, guarded(this, [this] { delete_selected_event(); }));
    connect(resolve_, &QPushButton::clicked, this, guarded(this, [this] { resolve_selected_owed(); }));

    // The panel calls back on every draw; the callback only redraws the lots, never the panel.
    panel_->on_product_change = [this](std::optional<std::int64_t> pid) {
        run_guarded(this, [&] { show_lots(pid); });
    };
    // The frame before the first read: no product and nothing owed, so those sections wait hidden.
    show_lots(std::nullopt);
    // Two empty lists hide the heading, hint, table and button together; fill_owed() shows them
    // again once a read finds something owed.
    fill_owed({}, {});
}

// Uses only the connection it is given and no member of the view, so it can run away from the
// widgets. `shown` is the product on display when the read was asked for, or nothing.
InventoryData read_inventory(db::Connection& conn, std::optional<std::int64_t> shown) {
    InventoryData data;
    // One replay and one rolling inventory serve the panel's cards and the rolling table.
    auto stock = inventory::compute_stock(conn);
    // The postures have to be computed before the next line, which moves the stock away.
    auto postures = franchisee::rolling_inventory(conn, stock);
    data.panel = read_stock_panel(conn, std::move(stock), std::move(postures));
    // The product is settled from the fresh panel data and the one shown before. Reading its lots
    // here spares show_lots() a query on the view's own connection when the panel comes to draw
    // the same product.
    data.lots_product = panel_product(data.panel, shown);
    if (data.lots_product) data.lots = fifo::on_hand_source_lots(conn, *data.lots_product);
    data.picks = suppliers::recommend_suppliers(conn);
    data.owed = franchisee::owed_to_people(conn);
    data.owed_qty.reserve(data.owed.size());
    // One text per owed item in the same order, as OwedModel pairs the two by row number.
    for (const franchisee::OwedItem& o : data.owed) data.owed_qty.push_back(numbers::qty_text(o.qty));
    data.ledger = franchisee::recent_ledger_events(conn, InventoryView::LEDGER_ROWS);
    return data;
}

void InventoryView::refresh() {
    // The current product is copied into the first lambda while still in this call, so the read
    // itself never has to ask the panel. Only the second lambda touches the widgets.
    load_async(
        conn_, [shown = panel_->current_pid()](db::Connection& worker) { return read_inventory(worker, shown); },
        [this](InventoryData& data) { fill(data); });
}

// Consumes `data`: the owed rows, the lots and the panel are moved out, so the caller can't use
// them afterwards.
void InventoryView::fill(InventoryData& data) {
    // This has to come before show_data() below, because the postures belong to the panel data
    // that is moved there.
    fill_rolling(data.panel.postures, data.picks);
    fill_owed(std::move(data.owed), std::move(data.owed_qty));
    fill_ledger(data.ledger);
    // Set before the panel is shown, since the callback that show_data() triggers looks here for
    // the lots. In the opposite order show_lots() would query the database again for the same
    // rows.
    read_lots_ = ReadLots{data.lots_product, std::move(data.lots)};
    panel_->show_data(std::move(data.panel));  // redraws the lots through on_product_change
    // Drops the lots if the panel did not pick them up, so that a later change of product can't be
    // answered from an old read.
    read_lots_.reset();
}

// Uses the same limits as the functions that fill the tables. A limit changed in one place only
// would make a table jump in height at the next resize.
void InventoryView::fit_tables() {
    fit_short(lots_table_);
    fit(rolling_table_, LONG_TABLE_MIN_ROWS, ROLLING_MAX_ROWS);
    fit_short(owed_table_);
    fit(ledger_table_, LONG_TABLE_MIN_ROWS, LEDGER_MAX_ROWS);
}

bool InventoryView::eventFilter(QObject* watched, QEvent* event) {
    // Narrower sections may make a table scroll sideways.
    if (event->type() == QEvent::Resize && watched == sections_) fit_tables();
    // The resize is only observed here; the base class decides whether the event goes on to the
    // widget.
    return Page::eventFilter(watched, event);
}

// Runs whenever the panel reports its product, both during fill() and when the panel draws at
// other times. Without a product the list is emptied and its heading and hint are hidden.
void InventoryView::show_lots(std::optional<std::int64_t> product_id) {
    lots_product_ = product_id;
    // The lots of the read serve only the product they were read for. If the read brought product
    // 7 and the panel now reports 9, the lots of 9 are queried directly on the view's connection.
    if (read_lots_ && read_lots_->product == product_id)
        lots_ = std::move(read_lots_->lots);
    else
        lots_ = product_id ? fifo::on_hand_source_lots(conn_, *product_id) : std::vector<fifo::SourceLot>{};
    // The lots are good for one draw. Returning to the same product later queries again, so it
    // shows the lots as they are then.
    read_lots_.reset();
    lots_heading_->setVisible(product_id.has_value());
    lots_hint_->setVisible(product_id.has_value());
    {
        // The inner block ends this object's life before fit_short() measures the table.
        const TableFill fill(lots_table_);
        lots_table_->setRowCount(static_cast<int>(lots_.size()));
        for (int r = 0; r < static_cast<int>(lots_.size()); ++r) {
            const fifo::SourceLot& lot = lots_[static_cast<std::size_t>(r)];
            // A batch that is absent and one that is an empty text both show as a dash, as does an
            // empty date.
            set_row(lots_table_, r,
                    {cell(lot.date.isEmpty() ? DASH : lot.date), cell(lot.source),
                     cell(lot.batch && !lot.batch->isEmpty() ? *lot.batch : DASH), cell(numbers::qty_text(lot.vials), true)});
        }
    }
    fit_short(lots_table_);
}

void InventoryView::fill_rolling(const std::vector<franchisee::StockPosture>& postures,
                                 const std::map<std::int64_t, suppliers::SupplierPick>& picks) {
    // Made while rolling_ids_ still holds the old ids, and destroyed only when the function
    // returns, after the rows and ids have been replaced. Moving it below the clear() would leave
    // it no old ids to start from.
    const KeepCurrentRow keep(rolling_table_, rolling_ids_);
    rolling_ids_.clear();
    {
        const TableFill fill(rolling_table_);
        rolling_table_->setRowCount(static_cast<int>(postures.size()));
        for (int r = 0; r < static_cast<int>(postures.size()); ++r) {
            const franchisee::StockPosture& p = postures[static_cast<std::size_t>(r)];
            // Exactly one id is added per row and in row order, because rolling_menu() takes the
            // id at the clicked row's position.
            rolling_ids_.push_back(p.product_id);
            QString buy = DASH;
            // Two kits of 20 vials in total read "2 kit(s) · 20v"; with no kits suggested the cell
            // keeps its dash.
            if (p.suggested_kits > 0)
                buy = QString::number(p.suggested_kits) + QStringLiteral(" kit(s) \u00b7 ") + numbers::whole_text(p.suggested_vials) +
                      QStringLiteral("v");
            QString from = DASH;
            // A product without a recommended supplier is missing from the map and keeps the dash;
            // a preferred supplier's name gets a star in front.
            if (const auto pick = picks.find(p.product_id); pick != picks.end())
                from = (pick->second.preferred ? QStringLiteral("\u2605 ") : QString()) + pick->second.supplier_name;
            // A status missing from either map still shows: its raw text stands in for the label,
            // and the neutral ink for the colour.
            const auto label = POSTURE_LABEL.find(p.status);
            const auto colour = POSTURE_COLOR.find(p.status);
            auto* status = cell(label != POSTURE_LABEL.end() ? label->second : p.status);
            QFont bold = status->font();
            bold.setBold(true);
            status->setFont(bold);
            status->setForeground(QBrush(QColor(colour != POSTURE_COLOR.end() ? colour->second : NEUTRAL_STATUS_INK)));
            // Zero demand, incoming stock or par target shows as a dash, but zero on hand stays a
            // figure. Cover is a dash only when it has no value at all: 3.5 weeks reads "3.5w" and
            // zero weeks "0.0w".
            set_row(rolling_table_, r,
                    {cell(p.code + QStringLiteral(" \u2014 ") + p.name),
                     cell(p.weekly_demand != 0.0 ? one_decimal(p.weekly_demand) : DASH, true), cell(numbers::whole_text(p.on_hand), true),
                     cell(p.incoming != 0.0 ? numbers::whole_text(p.incoming) : DASH, true),
                     cell(p.weeks_of_cover ? one_decimal(*p.weeks_of_cover) + QStringLiteral("w") : DASH, true),
                     cell(p.par_target != 0.0 ? numbers::whole_text(p.par_target) : DASH, true), cell(buy), cell(from), status});
        }
    }
    fit(rolling_table_, LONG_TABLE_MIN_ROWS, ROLLING_MAX_ROWS);
}

void InventoryView::fill_owed(std::vector<franchisee::OwedItem> owed, std::vector<QString> qty) {
    // Worked out before the list is moved into the model, after which `owed` can't be relied on.
    const bool any = !owed.empty();
    for (QWidget* w : std::initializer_list<QWidget*>{owed_heading_, owed_hint_, owed_table_, resolve_})
        w->setVisible(any);
    owed_model_->reset(std::move(owed), std::move(qty));
    fit_short(owed_table_);
}

// Reads from the model itself, so the item an action picks by row number is the one displayed in
// that row.
const std::vector<franchisee::OwedItem>& InventoryView::owed() const { return owed_model_->items(); }

void InventoryView::fill_ledger(const std::vector<db::Row>& rows) {
    // As in fill_rolling(), this must be made before the ids are cleared, and it outlives the
    // refill and the new height.
    const KeepCurrentRow keep(ledger_table_, ledger_ids_);
    ledger_ids_.clear();
    {
        const TableFill fill(ledger_table_);
        ledger_table_->setRowCount(static_cast<int>(rows.size()));
        // A quantity stored as null is written like zero.
        const auto qty = [](const db::Row& r, const char* column) {
            return numbers::qty_text(r.opt_real(QString::fromLatin1(column)).value_or(0.0));
        };
        for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
            const db::Row& r = rows[static_cast<std::size_t>(i)];
            ledger_ids_.push_back(r.integer("id"));
            // The person comes first, then the source label, then a dash. Trimming makes a name of
            // blanks count as missing: "  " with the source label "Opening" shows "Opening".
            QString who = r.text_or_empty("person_name").trimmed();
            if (who.isEmpty()) who = r.text_or_empty("source_label").trimmed();
            if (who.isEmpty()) who = DASH;
            // An event whose product code is null shows "?", so the row still stands in the list
            // and can be picked for deletion.
            const QString code = r.is_null("code") ? QStringLiteral("?") : r.text("code");
            const QString due = r.text_or_empty("due_date");
            set_row(ledger_table_, i,
                    {cell(r.text_or_empty("event_date")), cell(code), cell(r.text_or_empty("movement_type")), cell(who),
                     cell(qty(r, "qty_in"), true), cell(qty(r, "qty_out"), true), cell(qty(r, "qty_reserved"), true),
                     cell(due.isEmpty() ? DASH : due), cell(r.text_or_empty("status"))});
        }
    }
    fit(ledger_table_, LONG_TABLE_MIN_ROWS, LEDGER_MAX_ROWS);
}

void InventoryView::add_event() {
    InventoryEventDialog dialog(conn_, this);
    // A cancelled dialog leaves the tables as they are and saves a read.
    if (dialog.exec() == QDialog::Accepted) refresh();
}

void InventoryView::delete_selected_event() {
    const int row = ledger_table_->currentRow();
    // The current row alone is not enough: a table can have a current cell with nothing selected,
    // and deleting would then hit a row the operator does not see marked. The bounds check
    // protects the lookup in ledger_ids_.
    if (row < 0 || row >= static_cast<int>(ledger_ids_.size()) || ledger_table_->selectedItems().isEmpty()) {
        QMessageBox::information(this, QStringLiteral("Select an event"),
                                 QStringLiteral("Pick a ledger row first, then delete."));
        return;
    }
    // The id as displayed now: a read that lands while the question is open may refill the table.
    const std::int64_t id = ledger_ids_[static_cast<std::size_t>(row)];
    if (!confirm(this, QStringLiteral("Delete inventory event"),
                 QStringLiteral("Delete this ledger event? If it's a sale delivery, its linked sale transaction is "
                                "removed too. This can't be undone.")))
        return;
    try {
        sales::delete_event(conn_, id);
    } catch (const db::Error& e) {
        // Only a refusal by a foreign key is explained here; any other database error is thrown on
        // to the caller.
        if (!e.is_foreign_key()) throw;
        QMessageBox::warning(this, QStringLiteral("Event not deleted"),
                             QStringLiteral("The event was not deleted: records of the books (a BTC lot or disposal) "
                                            "still refer to its sale. Nothing was changed."));
        // Leaves before the refresh, as the event is still there and the table still shows it.
        return;
    }
    refresh();
}

void InventoryView::resolve_selected_owed() {
    const int row = owed_table_->currentIndex().row();
    // Without a current index row() gives -1, which the first test catches. The selection is
    // checked as well, so that a current but unmarked row is not cancelled.
    if (row < 0 || row >= static_cast<int>(owed().size()) || !owed_table_->selectionModel()->hasSelection()) {
        QMessageBox::information(this, QStringLiteral("Select an owed item"),
                                 QStringLiteral("Pick a row in 'Owed to people' first."));
        return;
    }
    // A copy, not a reference: the question below runs its own event loop, and a refresh landing
    // meanwhile replaces the model's items, which would leave a reference dangling.
    const franchisee::OwedItem item = owed()[static_cast<std::size_t>(row)];
    // The product id is optional and is dereferenced for cancel_owed() below, so a reservation
    // without one has to stop here.
    if (!item.product_id) {
        QMessageBox::warning(this, QStringLiteral("Resolve / cancel owed"),
                             QStringLiteral("This reservation names no product, so it cannot be cancelled here."));
        return;
    }
    const QString text = QStringLiteral("Cancel the ") + numbers::qty_text(item.qty) + QStringLiteral(" ") +
                         item.product_code + QStringLiteral(" you owe ") + item.name +
                         QStringLiteral("?\n\nThis clears the reservation WITHOUT delivering \u2014 no stock moves and "
                                        "no sale is booked. Use this only for a comp you're writing off or a "
                                        "reservation entered in error. If you actually handed over product, use "
                                        "Deliver / Sell instead (it clears what you owe automatically).");
    if (!confirm(this, QStringLiteral("Resolve / cancel owed"), text)) return;
    // The closing message quotes the quantity returned by this call, not item.qty, which dates
    // from the last read.
    const double cleared = sales::cancel_owed(conn_, item.person_id, *item.product_id);
    QMessageBox box(QMessageBox::Information, QStringLiteral("Cancelled"),
                    QStringLiteral("Cleared ") + numbers::qty_text(cleared) + QStringLiteral(" ") + item.product_code +
                        QStringLiteral(" owed to ") + item.name + QStringLiteral("."),
                    QMessageBox::Ok, this);
    // QMessageBox otherwise guesses the format from the text, and a name or code containing
    // something like a tag could be drawn as rich text instead of as written.
    box.setTextFormat(Qt::PlainText);
    box.exec();
    refresh();
}

// The caller owns the menu through the pointer; deleting it also takes it off the view's list of
// children, so the view does not delete it twice. A row outside the list gives a menu without
// entries, not a null pointer.
std::unique_ptr<QMenu> InventoryView::rolling_menu(int row) {
    auto menu = std::make_unique<QMenu>(this);
    if (row < 0 || row >= static_cast<int>(rolling_ids_.size())) return menu;
    // Held by value in the action, so a refill of the table while the menu is open can't switch
    // the label to another product.
    const std::int64_t product = rolling_ids_[static_cast<std::size_t>(row)];
    connect(menu->addAction(QStringLiteral("Make Label\u2026")), &QAction::triggered, this, guarded(this, [this, product] {
                LabelDialog dialog(conn_, this, product);
                dialog.exec();
            }));
    return menu;
}

std::unique_ptr<QMenu> InventoryView::lot_menu(int row) {
    auto menu = std::make_unique<QMenu>(this);
    // With no product shown or a row outside lots_, the menu comes back empty, and neither the
    // optional nor the vector is read.
    if (!lots_product_ || row < 0 || row >= static_cast<int>(lots_.size())) return menu;
    const std::int64_t product = *lots_product_;
    // Copied because show_lots() replaces lots_ on each redraw; the actions keep working on the
    // lot that was clicked even if the list changes under the open menu or dialog.
    const fifo::SourceLot lot = lots_[static_cast<std::size_t>(row)];
    connect(menu->addAction(QStringLiteral("Make Labels (This Lot)\u2026")), &QAction::triggered, this,
            guarded(this, [this, product, lot] {
                LabelDialog dialog(conn_, this, product, lot);
                dialog.exec();
            }));
    connect(menu->addAction(QStringLiteral("Assign Source / Batch\u2026")), &QAction::triggered, this,
            guarded(this, [this, lot] {
                LotSourceDialog dialog(conn_, lot, this);
                // Only an accepted assignment can have changed the lot's source or batch, so a
                // cancelled dialog triggers no new read.
                if (dialog.exec() == QDialog::Accepted) refresh();
            }));
    return menu;
}

}  // namespace cw::ui
