/*
 * Shows the purchase orders as a table with a line of learned lead times above it, and runs the
 * order actions from its buttons. A refresh hands read_orders to load_async, which runs it off the
 * GUI thread, and fill then puts the result on the page. The ids and the cell texts travel as two
 * lists in the same order, so a table row is turned into an order only by its index in ids_. The
 * actions work on that id. Those that can change what the table shows end in another refresh
 * rather than editing the rows in place.
 */
#include "app/ui/pages/inventory/orders_view.h"

#include "app/core/money.h"
#include "app/core/numbers.h"
#include "app/ops/purchasing.h"
#include "app/stock/orders.h"
#include "app/ui/dialogs/orders/optimizer_dialog.h"
#include "app/ui/dialogs/orders/order_dialog.h"
#include "app/ui/dialogs/orders/order_message_dialog.h"
#include "app/ui/dialogs/orders/ship_to_dialog.h"
#include "app/ui/kit/columns_model.h"
#include "app/ui/kit/guard.h"
#include "app/ui/kit/order_styles.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/widgets.h"

#include <QBrush>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QTableView>
#include <QVBoxLayout>
#include <QVariant>

#include <algorithm>

namespace cw::ui {

namespace {

// Null and empty text both count as missing here, so an order without a channel or a date shows a
// dash instead of a blank cell.
QString or_dash(const QString& text) { return text.isEmpty() ? DASH : text; }

// These positions, and the bare 3, 4 and 6 in Rows::cell, follow the heading list in Rows and the
// cell order in read_orders. Moving a column means changing all of these together.
constexpr int CHANNEL_COLUMN = 1;
constexpr int STAGE_COLUMN = 2;

// Every column as wide as its contents but the channel's, which takes the width left (eliding
// a long channel in a narrow window), so the table never needs a sideways scroll bar.
constexpr int SIZING_ROWS = 300;

// The table must already have its model: setting the mode of a single section needs that section
// to exist.
void size_columns(QTableView* table) {
    QHeaderView* header = table->horizontalHeader();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Comes after the call for the whole header, which would otherwise set this column back to its
    // contents' width.
    header->setSectionResizeMode(CHANNEL_COLUMN, QHeaderView::Stretch);
    // Years of orders are thousands of rows of the same few shapes (days, stages, amounts):
    // the rows in view and a few hundred more size the columns as well as all of them.
    header->setResizeContentsPrecision(SIZING_ROWS);
}

}  // namespace

// Each cell is the read's own text, handed out when the view asks for it: years of orders
// are on screen as soon as they are read, without an item per cell.
class OrdersView::Rows : public RowsModel<QStringList> {
public:
    explicit Rows(QObject* parent)
        : RowsModel({"Ordered", "Channel", "Stage", "Kits", "Total", "Delivered", "Lead (days)"}, parent) {}

protected:
    QVariant cell(const QStringList& row, int column, int role) const override {
        // A row with fewer cells than there are headings shows blanks at its end instead of
        // reading past the list.
        if (column >= row.size()) return {};
        switch (role) {
            case Qt::DisplayRole: return row[column];
            case Qt::ForegroundRole:
                // The colour is looked up by the stage text itself, so the text made in
                // read_orders has to be one that stage_colour knows.
                if (column == STAGE_COLUMN) return QBrush(order_style::stage_colour(row[column]));
                return {};
            case Qt::TextAlignmentRole:
                // Kits, Total and Lead (days) are numbers and line up on the right; the other
                // columns keep the view's default alignment.
                if (column == 3 || column == 4 || column == 6) return QVariant(Qt::AlignRight | Qt::AlignVCenter);
                return {};
            default: return {};
        }
    }
};

// Touches no widget and uses only the connection it is given, which is what lets it run on a
// worker. Each pass of the loop adds one id and one row of cells, keeping the two lists in step.
OrderRows read_orders(db::Connection& conn) {
    // One read of the orders with their line sums; a table of years of orders costs one statement.
    const std::vector<db::Row> orders = orders::orders_with_totals(conn);
    OrderRows rows;
    rows.ids.reserve(orders.size());
    rows.cells.reserve(orders.size());
    for (const db::Row& o : orders) {
        rows.ids.push_back(o.integer("id"));
        // Empty when the order has no lead time to give; the last cell then shows a dash, while a
        // lead of 0 days shows as 0.
        const auto lead = orders::lead_days(o);
        // Missing sums are shown as zero, not as a dash.
        rows.cells.push_back({or_dash(o.text_or_empty("ordered_date")), or_dash(o.text_or_empty("channel")),
                              orders::fulfillment_stage(o), numbers::qty_text(o.opt_real("kits").value_or(0.0)),
                              money::usd_whole(o.opt_real("total").value_or(0.0)),
                              or_dash(o.text_or_empty("delivered_date")), lead ? QString::number(*lead) : DASH});
    }
    rows.lead_line = lead_time_text(conn);
    return rows;
}

// Builds up to three parts: the overall average, the segments between payment, shipping and
// delivery, and a second line with the range of each supplier. Without an average it returns the
// hint alone and reads nothing more.
QString lead_time_text(db::Connection& conn) {
    const auto average = orders::average_lead_days(conn);
    if (!average) return QString::fromUtf8("No received orders yet — mark one received to start learning lead time.");
    QString text = QString::fromUtf8("Average lead time (ordered → delivered): ") + numbers::whole_text(*average) +
                   QStringLiteral(" days across received orders.");
    const orders::SegmentSpans spans = orders::fulfillment_spans(conn);
    QStringList parts;
    // A list rather than a walk over spans, so the segments appear in this order whatever order
    // the spans are kept in.
    for (const auto& [name, label] : std::vector<std::pair<QString, QString>>{
             {"paid_to_shipped", QString::fromUtf8("payment → ship")},
             {"shipped_to_delivered", QString::fromUtf8("ship → delivery")},
             {"paid_to_delivered", QString::fromUtf8("payment → delivery")}}) {
        const auto it = spans.find(name);
        // A segment is left out when it is absent, has no average or rests on no orders. One
        // averaging 3 days reads "payment → ship ~3d".
        if (it != spans.end() && it->second.avg && it->second.n > 0)
            parts << label + QStringLiteral(" ~") + numbers::whole_text(*it->second.avg) + QStringLiteral("d");
    }
    if (!parts.isEmpty()) text += QString::fromUtf8("  ·  ") + parts.join(QString::fromUtf8(" · "));

    const orders::SupplierLeadStats stats = orders::supplier_lead_stats(conn);
    if (!stats.empty()) {
        const std::map<std::int64_t, QString> names = orders::supplier_names(conn);
        struct Entry {
            bool named = false;
            QString name;
            QString text;
        };
        std::vector<Entry> entries;
        for (const auto& [id, lead] : stats) {
            const auto it = names.find(id);
            const bool named = it != names.end();
            const QString name = named ? it->second : QStringLiteral("?");
            const QString lo = numbers::whole_text(static_cast<double>(lead.min));
            const QString hi = numbers::whole_text(static_cast<double>(lead.max));
            // Compares the rounded texts, not the numbers, so a range never shows the same figure
            // twice. From 5 to 9 days over 4 orders gives "5–9d (n=4)"; 7 to 7 gives "7d".
            const QString range = lo == hi ? lo + "d" : lo + QString::fromUtf8("–") + hi + "d";
            entries.push_back({named, name, name + " " + range + QStringLiteral(" (n=%1)").arg(lead.n)});
        }
        // A supplier whose row is gone has no name and sorts first.
        std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
            // Two unnamed entries compare as equal, which keeps the ordering valid for the sort;
            // being stable, it leaves them in the order of stats.
            if (!a.named || !b.named) return !a.named && b.named;
            return a.name < b.name;
        });
        QStringList listed;
        for (const Entry& e : entries) listed << e.text;
        text += QStringLiteral("\nObserved lead by supplier: ") + listed.join(QString::fromUtf8("  ·  "));
    }
    return text;
}

// Builds the widgets and connects them but reads nothing from the database, so the table stays
// empty until refresh is called.
OrdersView::OrdersView(db::Connection& conn, QWidget* parent) : Page(parent), conn_(conn) {
    setAccessibleName(QStringLiteral("Orders"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(PAGE_MARGIN, PAGE_MARGIN, PAGE_MARGIN, PAGE_MARGIN);
    layout->setSpacing(10);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    auto* title = plain_label(QStringLiteral("Orders"), this);
    title->setObjectName(QStringLiteral("page_title"));
    title->setStyleSheet(order_style::PAGE_TITLE);
    header->addWidget(title);
    header->addStretch(1);
    suggest_ = new QPushButton(QStringLiteral("Suggest Order"), this);
    suggest_->setStyleSheet(order_style::BUTTON_GREEN);
    shipto_ = new QPushButton(QString::fromUtf8("Ship-To…"), this);
    shipto_->setStyleSheet(order_style::BUTTON_GREY);
    draft_ = new QPushButton(QStringLiteral("Draft Message"), this);
    draft_->setStyleSheet(order_style::BUTTON_GREY);
    receive_ = new QPushButton(QString::fromUtf8("Mark Received →"), this);
    receive_->setStyleSheet(order_style::BUTTON_CYAN);
    for (QPushButton* b : {suggest_, shipto_, draft_, receive_}) header->addWidget(b);
    layout->addLayout(header);

    lead_ = plain_label(QString(), this);
    lead_->setObjectName(QStringLiteral("lead_line"));
    lead_->setStyleSheet(order_style::LEAD_LINE);
    lead_->setWordWrap(true);
    layout->addWidget(lead_);
    layout->addWidget(loading_line());

    // Owned by the page through its parent, since a view does not take ownership of the model set
    // on it.
    rows_ = new Rows(this);
    table_ = new QTableView(this);
    // Set before size_columns, which needs the sections, and before anything asks for the
    // selection model, which the view makes for its model.
    table_->setModel(rows_);
    style_table(table_);
    set_empty_text(table_, QStringLiteral("No purchase orders yet. Press + New Order to place the first one, or "
                                          "Suggest Order for a size worked out from demand."));
    size_columns(table_);
    layout->addWidget(table_, 1);

    new_ = new QPushButton(QStringLiteral("+ New Order"), this);
    new_->setStyleSheet(BTN_PRIMARY);
    layout->addWidget(action_bar({new_}));

    connect(new_, &QPushButton::clicked, this, guarded(this, [this] { new_order(); }));
    connect(suggest_, &QPushButton::clicked, this, guarded(this, [this] { suggest_order(); }));
    connect(shipto_, &QPushButton::clicked, this, guarded(this, [this] { edit_shipto(); }));
    connect(draft_, &QPushButton::clicked, this, guarded(this, [this] { draft_message(); }));
    connect(receive_, &QPushButton::clicked, this, guarded(this, [this] { receive_selected(); }));
    // A double click opens the row under the mouse by its index, without going through the
    // selection.
    connect(table_, &QTableView::doubleClicked, this,
            guarded(this, [this](const QModelIndex& index) { edit_row(index.row()); }));
}

void OrdersView::refresh() {
    // The page's connection is passed for load_async to work from; read_orders gets its connection
    // as an argument, and fill runs once the rows are there.
    load_async(conn_, read_orders, [this](OrderRows& rows) { fill(rows); });
}

void OrdersView::fill(OrderRows& rows) {
    // The order picked stays picked where it is still listed, wherever its row moved to.
    const std::optional<std::int64_t> picked = selected_id();
    // The pick had to be read before this line, because selected_id looks the selected row up in
    // ids_. With the new ids in place, the old row number could name another order.
    ids_ = std::move(rows.ids);
    rows_->show(std::move(rows.cells));
    set_plain_text(lead_, rows.lead_line);
    if (!picked) return;
    // If the picked order was in row 3 and a new one now stands above it, it is found at index 4
    // and that row is selected. An order no longer listed leaves nothing selected here.
    const auto it = std::find(ids_.begin(), ids_.end(), *picked);
    if (it != ids_.end()) table_->selectRow(static_cast<int>(it - ids_.begin()));
}

// Gives the order of the first selected row, or nothing when no row is selected or the row lies
// outside ids_.
std::optional<std::int64_t> OrdersView::selected_id() const {
    const auto selected = table_->selectionModel()->selectedRows();
    if (selected.isEmpty()) return std::nullopt;
    const int row = selected.first().row();
    if (row < 0 || row >= static_cast<int>(ids_.size())) return std::nullopt;
    return ids_[static_cast<std::size_t>(row)];
}

void OrdersView::new_order() {
    OrderDialog dialog(conn_, this);
    // The dialog is modal, so this line waits for it; a cancelled dialog costs no new read.
    if (dialog.exec() == QDialog::Accepted) refresh();
}

// Takes a row of the table, not an order id. A row outside ids_ is ignored without a message.
void OrdersView::edit_row(int row) {
    if (row < 0 || row >= static_cast<int>(ids_.size())) return;
    OrderDialog dialog(conn_, this, ids_[static_cast<std::size_t>(row)]);
    if (dialog.exec() == QDialog::Accepted) refresh();
}

void OrdersView::edit_selected() {
    const auto selected = table_->selectionModel()->selectedRows();
    if (!selected.isEmpty()) edit_row(selected.first().row());
}

void OrdersView::suggest_order() {
    OptimizerDialog dialog(conn_, this);
    if (dialog.exec() == QDialog::Accepted) refresh();
}

void OrdersView::edit_shipto() {
    ShipToDialog dialog(conn_, this);
    // The result is not looked at: the table has no ship-to column, so there is nothing to read
    // again.
    dialog.exec();
}

void OrdersView::draft_message() {
    const auto id = selected_id();
    if (!id) {
        QMessageBox::information(this, QStringLiteral("Select an order"),
                                 QStringLiteral("Pick an order row first, then draft its message."));
        return;
    }
    draft_order_message(conn_, this, *id);
}

// The id is copied at the start, so the later steps stay on the same order even if the rows change
// while a message is open.
void OrdersView::receive_selected() {
    const auto id = selected_id();
    if (!id) {
        QMessageBox::information(this, QStringLiteral("Select an order"),
                                 QStringLiteral("Pick an order row first, then mark received."));
        return;
    }
    // Asks the database rather than the Stage cell, which is only as fresh as the last refresh. An
    // order already received stops here, before receive_order is called a second time for it.
    if (orders::order_status(conn_, *id) == QStringLiteral("Received")) {
        QMessageBox::information(this, QStringLiteral("Already received"), QStringLiteral("This order is already received."));
        return;
    }
    const int written = purchasing::receive_order(conn_, *id);
    QMessageBox::information(this, QStringLiteral("Received"),
                             QStringLiteral("Order received — wrote %1 restock event(s) to inventory.").arg(written));
    // Runs once the message is closed, and brings the new stage, delivery date and lead-time line
    // onto the page.
    refresh();
}

}  // namespace cw::ui
