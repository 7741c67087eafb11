/*
 * Shows a filterable client book in a table with a totals row, and opens the dialogs that act on
 * one client. A change to any filter leads to refresh(), which snapshots the filters, reads
 * through a worker connection and hands the result to fill(). The table model keeps that list and
 * formats cells on request, so row numbers are positions in the last list shown. The actions turn
 * a row number into a person id through person_at(), which gives none for the totals row. The
 * product and downline pickers are filled once, by the first read that brings their choices.
 */
#include "app/ui/pages/clients/customers_view.h"

#include "app/core/money.h"
#include "app/core/numbers.h"
#include "app/core/rounding.h"
#include "app/net/credentials.h"
#include "app/ui/dialogs/clients/customer_dialog.h"
#include "app/ui/dialogs/clients/customer_history_dialog.h"
#include "app/ui/dialogs/clients/deliver_dialog.h"
#include "app/ui/dialogs/clients/scan_log_dialog.h"
#include "app/ui/dialogs/money/document_dialog.h"
#include "app/ui/kit/columns_model.h"
#include "app/ui/kit/customer_styles.h"
#include "app/ui/kit/flow_row.h"
#include "app/ui/kit/guard.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/widgets.h"

#include <QBrush>
#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableView>
#include <QVBoxLayout>
#include <QVariant>

#include <algorithm>
#include <map>
#include <utility>

namespace cw::ui {

namespace {

// The order must match the header texts given to the Rows constructor, because these values are
// used directly as column indexes.
enum Column { CUSTOMER, STATUS, TYPE, PRODUCT, WEEKLY_MG, KIT, VIALS, REVENUE, NET, COMMISSION };

constexpr int SEARCH_WIDTH = 150;

// The first entry is what the picker starts on, so a new page lists active clients only. Apart
// from "All", filters() lowercases the chosen text and uses it as the stage, so these words must
// stay the stage names with a capital.
const QStringList SHOW_CHOICES = {QStringLiteral("Active"), QStringLiteral("Paused"), QStringLiteral("Archived"),
                                  QStringLiteral("All")};
const QStringList ROLE_CHOICES = {QStringLiteral("All"), QStringLiteral("Clients"), QStringLiteral("Distributors")};

// Rounds to one decimal with halves going to the even digit, so 2.25 on hand is shown as 2.2.
QString vials_text(double vials) { return numbers::qty_text(round_half_even(vials, 1)); }

// A client's cell as the table shows it.
QString client_text(const customers::CustomerRow& c, int column) {
    switch (column) {
        // A referred client reads as "A · via B"; without a referrer the name stands alone.
        case CUSTOMER: return c.referred_by ? c.name + QStringLiteral(" \u00b7 via ") + *c.referred_by : c.name;
        // Stages are held in lower case and only capitalised for display: "paused" becomes
        // "Paused". An empty stage stays empty, since left() and mid() accept an empty string.
        case STATUS: return c.stage.left(1).toUpper() + c.stage.mid(1);
        case TYPE: return c.distributor ? QStringLiteral("Distributor") : QStringLiteral("Client");
        case PRODUCT: {
            // A client without a product code gets the dash, and the stack suffix is still added
            // after it. With code X and a stack count of 2 the cell reads "X +2".
            QString product = c.product_code.value_or(DASH);
            if (c.stack_count > 0) product += QStringLiteral(" +%1").arg(c.stack_count);
            return product;
        }
        case WEEKLY_MG:
            // A missing dose and a dose of zero look the same in the table. Testing the optional
            // first keeps the dereference valid.
            if (!c.weekly_dose_mg || *c.weekly_dose_mg == 0.0) return DASH;
            return numbers::qty_text(*c.weekly_dose_mg) + (c.on_ladder ? QStringLiteral(" \u2191") : QString());
        case KIT: return c.kit_tier;
        case VIALS: return vials_text(c.vials_on_hand);
        case REVENUE: return money::usd_whole(c.revenue);
        case NET: return money::usd_whole(c.net);
        case COMMISSION: return money::usd_whole(c.commission);
        default: return {};
    }
}

// A cell of the totals row; the columns that add up to nothing stay blank.
QString total_text(const customers::Totals& t, int column) {
    switch (column) {
        case CUSTOMER: return QStringLiteral("Total (%1)").arg(t.count);
        case VIALS: return vials_text(t.vials_on_hand);
        case REVENUE: return money::usd_whole(t.revenue);
        case NET: return money::usd_whole(t.net);
        case COMMISSION: return money::usd_whole(t.commission);
        default: return QString();
    }
}

QLabel* caption(const QString& text, QWidget* parent) {
    QLabel* label = plain_label(text, parent);
    label->setStyleSheet(customer_style::CAPTION);
    return label;
}

QComboBox* picker(QWidget* parent) {
    auto* combo = new QComboBox(parent);
    combo->setStyleSheet(customer_style::filter_field());
    return combo;
}

}  // namespace

// Every cell is made from the read's own row when the view asks for it, so a long book is on
// the page in one reset, without an item per cell, and only the rows on screen are formatted.
// The totals row follows the clients; an empty list has none.
class CustomersView::Rows : public ColumnsModel {
public:
    // The fixed inks, the fill and the bold font are made once here, because data() is asked for
    // them again on each repaint.
    explicit Rows(QObject* parent)
        : ColumnsModel({"Customer", "Status", "Type", "Product", "Weekly mg", "Kit", "Vials on hand", "Mo. revenue",
                        "Mo. net", "Commission"},
                       parent),
          distributor_ink_(QColor(customer_style::DISTRIBUTOR_INK)),
          total_ink_(QColor(customer_style::TOTAL_INK)),
          total_fill_(QColor(customer_style::TOTAL_FILL)) {
        bold_.setBold(true);
    }

    // Takes over the list between the two reset calls, so the view never sees the row count and
    // the cells disagree. A reset also clears the view's current row and selection, which is why
    // fill() notes the picked client before calling this.
    void show(customers::CustomerList list) {
        beginResetModel();
        list_ = std::move(list);
        // Tells a table that was never filled from one showing an empty result. Without it an
        // empty first read could equal the default list, and fill() would take it as already
        // shown.
        shown_ = true;
        endResetModel();
    }
    // Whether the table already shows `list`.
    bool holds(const customers::CustomerList& list) const { return shown_ && list_ == list; }
    // The clients shown, in table order (the totals row is not among them).
    const std::vector<customers::CustomerRow>& clients() const { return list_.rows; }

    int rowCount(const QModelIndex& parent = {}) const override {
        // The model is flat, so a valid parent has no children. Three clients give four rows, the
        // last being the totals; no clients give zero rows rather than a lone total.
        if (parent.isValid() || list_.rows.empty()) return 0;
        return static_cast<int>(list_.rows.size()) + 1;
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() < 0) return {};
        // The cast to an unsigned type is sound only because negative rows were turned away just
        // above.
        const auto row = static_cast<std::size_t>(index.row());
        // With three clients, rows 0 to 2 are clients and row 3 equals the size, which makes it
        // the totals row. Anything beyond that gets an empty value.
        if (row < list_.rows.size()) return client_cell(list_.rows[row], index.column(), role);
        if (row == list_.rows.size()) return total_cell(index.column(), role);
        return {};
    }

private:
    QVariant client_cell(const customers::CustomerRow& c, int column, int role) const {
        switch (role) {
            case Qt::DisplayRole: return client_text(c, column);
            case Qt::ForegroundRole:
                // Only two columns have their own ink: the status by stage, and the type for
                // distributors. An empty QVariant leaves the view's default in place.
                if (column == STATUS) return stage_ink_(c.stage);
                if (column == TYPE && c.distributor) return distributor_ink_;
                return {};
            case Qt::FontRole:
                if (column == TYPE && c.distributor) return bold_;
                return {};
            default: return {};
        }
    }
    QVariant total_cell(int column, int role) const {
        switch (role) {
            case Qt::DisplayRole: return total_text(list_.totals, column);
            case Qt::ForegroundRole: return total_ink_;
            case Qt::FontRole: return bold_;
            case Qt::BackgroundRole: return total_fill_;
            default: return {};
        }
    }

    customers::CustomerList list_;
    bool shown_ = false;  // a read's list has been shown
    QBrush distributor_ink_;
    QBrush total_ink_;
    QBrush total_fill_;
    QFont bold_;
    const BrushesByKey stage_ink_{customer_style::stage_ink};
};

// The page's read: the pickers' choices with the first one, then the rows.
struct CustomersView::Shown {
    // Empty when the refresh did not ask for the choices because the pickers were already filled.
    std::optional<customers::FilterChoices> choices;
    customers::CustomerList list;
};

// Builds the widgets first and connects their signals last. Adding the first item to an empty
// combo box changes its current index, so connecting earlier would start reads while the page is
// half built. No read is started here; the table stays empty until refresh() runs.
CustomersView::CustomersView(db::Connection& conn, QWidget* parent) : Page(parent), conn_(conn) {
    setAccessibleName(QStringLiteral("Customers"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(PAGE_MARGIN, PAGE_MARGIN, PAGE_MARGIN, PAGE_MARGIN);
    layout->setSpacing(10);
    hint_ = add_page_heading(layout, QStringLiteral("Customers"));

    auto* bar = new QWidget(this);
    // The filters wrap onto more lines on a narrow window, each caption with its picker.
    auto* filters_row = new FlowRow(8);
    bar->setLayout(filters_row);

    search_ = new QLineEdit(bar);
    search_->setPlaceholderText(QStringLiteral("Search name\u2026"));
    search_->setClearButtonEnabled(true);
    search_->setFixedWidth(SEARCH_WIDTH);
    search_->setStyleSheet(customer_style::filter_field());
    filters_row->add(search_);

    role_ = picker(bar);
    role_->addItems(ROLE_CHOICES);
    filters_row->add_pair(caption(QStringLiteral("Role"), bar), role_);

    product_ = picker(bar);
    // The entry at index 0 carries no id and stands for no filter; filters() relies on it staying
    // first, here and in the downline picker.
    product_->addItem(QStringLiteral("All"));
    filters_row->add_pair(caption(QStringLiteral("Product"), bar), product_);

    downline_ = picker(bar);
    downline_->addItem(QStringLiteral("Anyone"));
    filters_row->add_pair(caption(QStringLiteral("Downline of"), bar), downline_);

    needs_reorder_ = new QCheckBox(QStringLiteral("Needs reorder"), bar);
    no_contact_ = new QCheckBox(QStringLiteral("No contact info"), bar);
    filters_row->add(needs_reorder_);
    filters_row->add(no_contact_);

    show_ = picker(bar);
    show_->addItems(SHOW_CHOICES);
    filters_row->add_pair(caption(QStringLiteral("Show"), bar), show_);
    // The bar sits between the title and the hint.
    layout->insertWidget(1, bar);

    // The model is a child of the page, since a view does not take ownership of the model it is
    // given.
    rows_ = new Rows(this);
    table_ = new QTableView(this);
    table_->setModel(rows_);
    style_table(table_);
    set_empty_text(table_, QStringLiteral("No customers match these filters."));
    layout->addWidget(loading_line());
    layout->addWidget(table_, 1);

    scan_log_ = new QPushButton(QStringLiteral("Scan Log"), this);
    scan_log_->setStyleSheet(BTN_SECONDARY);
    deliver_ = new QPushButton(QStringLiteral("Deliver / Sell"), this);
    deliver_->setStyleSheet(BTN_PRIMARY);
    layout->addWidget(action_bar({scan_log_, deliver_}));

    const auto again = guarded(this, [this] { refresh(); });
    // Each change of the search text starts a new read; there is no separate search button.
    connect(search_, &QLineEdit::textChanged, this, again);
    for (QComboBox* combo : {role_, product_, downline_, show_})
        connect(combo, &QComboBox::currentIndexChanged, this, again);
    for (QCheckBox* box : {needs_reorder_, no_contact_}) connect(box, &QCheckBox::toggled, this, again);
    connect(scan_log_, &QPushButton::clicked, this, guarded(this, [this] { open_scan_log(); }));
    connect(deliver_, &QPushButton::clicked, this, guarded(this, [this] { deliver_sell(); }));
    // A double-click on the totals row also arrives here and ends in edit_selected(), which finds
    // no person and does nothing.
    connect(table_, &QTableView::doubleClicked, this,
            guarded(this, [this](const QModelIndex& index) { edit_selected(index.row()); }));
    add_row_menu(table_, [this](int row) { return row_menu(row); });
}

// Translates the widgets into a query. The optional fields stay unset for "All" and "Anyone", so
// unset means no restriction, which for the role differs from false: "Clients" sets distributor to
// false, "Distributors" sets it to true.
customers::Filters CustomersView::filters() const {
    customers::Filters f{.search = search_->text(),
                         .needs_reorder = needs_reorder_->isChecked(),
                         .no_contact = no_contact_->isChecked()};
    if (const QString show = show_->currentText(); show != QLatin1String("All")) f.stage = show.toLower();
    if (const QString role = role_->currentText(); role != QLatin1String("All"))
        f.distributor = role == QLatin1String("Distributors");
    // Ids were stored as 64-bit values in the item data, so they are read back with toLongLong()
    // and not as int.
    if (product_->currentIndex() > 0) f.product_id = product_->currentData().toLongLong();
    if (downline_->currentIndex() > 0) f.downline_of = downline_->currentData().toLongLong();
    return f;
}

// The filters are read from the widgets here and captured by value, so the reading step touches
// neither the widgets nor the page. The second step updates the page with what was read.
void CustomersView::refresh() {
    load_async(
        conn_,
        [f = filters(), with_choices = !choices_filled_](db::Connection& worker) {
            Shown shown;
            if (with_choices) shown.choices = customers::filter_choices(worker);
            shown.list = customers::customer_list(worker, f);
            return shown;
        },
        [this](Shown& shown) {
            // Two refreshes can both ask for the choices if the second starts before the first has
            // finished. Checking the flag again keeps the later one from adding every product and
            // upline twice.
            if (shown.choices && !choices_filled_) fill_choices(*shown.choices);
            fill(shown.list);
        });
}

// Appends after the existing first entry, so the current pick stays where it is. The signals are
// blocked so that filling the pickers cannot start another refresh.
void CustomersView::fill_choices(const customers::FilterChoices& choices) {
    choices_filled_ = true;
    const QSignalBlocker quiet_products(product_);
    const QSignalBlocker quiet_downlines(downline_);
    for (const products::ProductChoice& p : choices.products) product_->addItem(p.code, QVariant::fromValue(p.id));
    for (const people::Choice& p : choices.uplines) downline_->addItem(p.name, QVariant::fromValue(p.id));
}

void CustomersView::fill(customers::CustomerList& list) {
    set_plain_text(hint_, list.dose_free
                              ? QStringLiteral("Double-click a customer to edit supply, status, notes, and contact.")
                              : QStringLiteral("Double-click a customer to edit product, supply, status, notes, and "
                                               "contact."));
    // The hint and this button are set before the early return below, so they follow the read even
    // when the table is left alone.
    scan_log_->setVisible(!list.dose_free);

    // A list unchanged since the last read keeps the table as it stands, the operator's place
    // in it with it: a reset would lay out and repaint every row for nothing.
    if (rows_->holds(list)) return;
    // The client the keyboard was on stays current where still listed, wherever the row moved.
    const std::optional<std::int64_t> picked = person_at(table_->currentIndex().row());
    // Copied out first, because the list is moved into the model on the next line and must not be
    // read afterwards.
    const bool dose_free = list.dose_free;
    rows_->show(std::move(list));
    table_->setColumnHidden(WEEKLY_MG, dose_free);
    // Nobody was current, or the totals row was, so nothing is selected after the reset.
    if (!picked) return;
    const auto& clients = rows_->clients();
    const auto it = std::find_if(clients.begin(), clients.end(),
                                 [&](const customers::CustomerRow& c) { return c.person_id == *picked; });
    // A client who no longer matches the filters is not found, and the table is then left without
    // a selection.
    if (it != clients.end()) table_->selectRow(static_cast<int>(it - clients.begin()));
}

// The one place where a table row becomes a client. With three clients, rows 0 to 2 give an id;
// row 3, the totals, gives none, and so does -1, the row of an invalid index when nothing is
// current.
std::optional<std::int64_t> CustomersView::person_at(int row) const {
    const auto& clients = rows_->clients();
    if (row < 0 || row >= static_cast<int>(clients.size())) return std::nullopt;
    return clients[static_cast<std::size_t>(row)].person_id;
}

std::vector<std::int64_t> CustomersView::row_ids() const {
    std::vector<std::int64_t> ids;
    for (const customers::CustomerRow& c : rows_->clients()) ids.push_back(c.person_id);
    return ids;
}

// Returns null where there is no client to act on. The caller owns the menu. The delivery entry
// works from the table's current row, while the other entries carry the row they were built for.
std::unique_ptr<QMenu> CustomersView::row_menu(int row) {
    if (!person_at(row)) return nullptr;
    auto menu = std::make_unique<QMenu>(this);
    menu->addAction(QStringLiteral("Deliver / Sell\u2026"), this, guarded(this, [this] { deliver_sell(); }));
    menu->addAction(QStringLiteral("Order history\u2026"), this, guarded(this, [this, row] { order_history(row); }));
    menu->addAction(QStringLiteral("Create invoice\u2026"), this, guarded(this, [this, row] { create_invoice(row); }));
    menu->addAction(QStringLiteral("Edit Customer\u2026"), this, guarded(this, [this, row] { edit_selected(row); }));
    return menu;
}

// Having no client is allowed here, unlike in the other actions: the dialog then opens without a
// person. The table is read again only when the dialog was accepted.
void CustomersView::deliver_sell() {
    DeliverDialog dialog(conn_, this, person_at(table_->currentIndex().row()));
    if (dialog.exec() == QDialog::Accepted) refresh();
}

// The id is looked up before the dialog opens, so the dialog stays with that person even if the
// rows move meanwhile.
void CustomersView::edit_selected(int row) {
    const auto id = person_at(row);
    if (!id) return;
    CustomerDialog dialog(conn_, *id, this);
    if (dialog.exec() == QDialog::Accepted) refresh();
}

// Opens the history for the row's client and does not read the table again afterwards.
void CustomersView::order_history(int row) {
    const auto id = person_at(row);
    if (!id) return;
    CustomerHistoryDialog dialog(conn_, *id, this);
    dialog.exec();
}

// Passes the document kind and the client to the dialog, and leaves the table as it stands when it
// closes.
void CustomersView::create_invoice(int row) {
    const auto id = person_at(row);
    if (!id) return;
    DocumentDialog dialog(conn_, this, std::nullopt, QStringLiteral("invoice"), *id);
    dialog.exec();
}

void CustomersView::open_scan_log() {
    // Declared before the dialog that is given it, so it is destroyed after the dialog.
    net::KeychainStore store;
    ScanLogDialog dialog(conn_, store, this);
    dialog.exec();
    // Runs however the dialog was closed, since its result is not looked at.
    refresh();
}

}  // namespace cw::ui
