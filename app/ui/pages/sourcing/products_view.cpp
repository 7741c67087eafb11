/*
 * Shows the products as a sortable, filterable table and opens the dialogs that add, edit or label
 * one. A refresh reads the catalogue and pricing figures on a worker connection, and the result
 * comes back to fill, which turns it into plain text-and-number lines and compares them with the
 * lines last shown. Only a difference leads to a rebuild of the table, followed by the filter and
 * the column fit. Each code cell carries its product id, so actions find the product by the cell
 * and not by the row's place in the read order.
 */
#include "app/ui/pages/sourcing/products_view.h"

#include "app/clients/franchisee.h"
#include "app/core/money.h"
#include "app/core/numbers.h"
#include "app/stock/orders.h"
#include "app/stock/sourcing_comparison.h"
#include "app/ui/dialogs/labels/label_dialog.h"
#include "app/ui/dialogs/sourcing/add_from_catalog_dialog.h"
#include "app/ui/dialogs/sourcing/form_fields.h"
#include "app/ui/dialogs/sourcing/product_edit_dialog.h"
#include "app/ui/kit/guard.h"
#include "app/ui/kit/in_view.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/widgets.h"

#include <QBrush>
#include <QColor>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

namespace cw::ui {

namespace {

// The product id is stored under this role on the code cell alone; it moves with the row when the
// table is sorted.
constexpr int ID_ROLE = Qt::UserRole;
constexpr int SORT_ROLE = Qt::UserRole + 1;

// A cell that sorts by the number it carries; a cell without one sorts after every number,
// so such rows come last in ascending order and first in descending order.
class NumberItem : public QTableWidgetItem {
public:
    // Leaving SORT_ROLE unset is what marks a cell as having no number; the shown text, such as a
    // dash, plays no part in sorting.
    NumberItem(const QString& text, std::optional<double> value) : QTableWidgetItem(text) {
        if (value) setData(SORT_ROLE, *value);
    }
    // A cell without a number is never less than another, and a cell with one is always less than
    // a cell without. Two cells without numbers therefore compare as equal, which keeps the
    // ordering consistent. With numbers the comparison is numeric, so 9 comes before 10, where a
    // text comparison would put "10" first.
    bool operator<(const QTableWidgetItem& other) const override {
        const QVariant mine = data(SORT_ROLE), theirs = other.data(SORT_ROLE);
        if (!mine.isValid()) return false;
        if (!theirs.isValid()) return true;
        return mine.toDouble() < theirs.toDouble();
    }
};

QString supplier_and_channel(const suppliers::ProductOffer& o) {
    return o.channel.isEmpty() ? o.supplier : o.supplier + QStringLiteral(" \u00b7 ") + o.channel;
}

// An empty optional equals neither 1 nor 3, so a product without a tier gets the same soft ink as
// one in the middle tier.
QString tier_colour(std::optional<std::int64_t> tier) {
    if (tier == 1) return GOOD_INK;
    if (tier == 3) return DISABLED_INK;
    return INK_SOFT;
}

}  // namespace

// What one refresh reads, on a worker over its own connection: every table once, so the
// rows below issue no statement of their own.
struct ProductsRead {
    suppliers::ProductsOverview overview;
    franchisee::EconomicsParams params;
    // A fraction like the margin it is compared with, so 0.6 stands for 60%.
    double target = 0.0;
};

// What one row of the table shows, worked out before the table is touched.
struct ProductLine {
    std::int64_t id = 0;
    QString code{};
    QString name{};
    QString strength{};
    // Holds 0.0 when no strength is recorded, so unlike the optional figures below such a product
    // sorts as zero and not after the numbers.
    double strength_value = 0.0;
    QString tier{};
    QString tier_colour{};
    QString best_cost{};
    std::optional<double> cost{};
    QString best_supplier{};
    QString fastest{};
    // The average lead, used for sorting even where the text shows a span from shortest to
    // longest.
    std::optional<double> fastest_days{};
    QString sell{};
    std::optional<double> price{};
    QString margin{};
    std::optional<double> margin_value{};
    QString margin_colour{};  // empty without a margin
    QString active{};
    // Compares all fields, so a field added here automatically counts as a change when fill
    // decides whether to rebuild the table.
    bool operator==(const ProductLine&) const = default;
};

namespace {

// Runs on the worker, so it must use only the connection it is handed and touch no widget.
ProductsRead read_products(db::Connection& conn) {
    return {.overview = suppliers::products_overview(conn),
            .params = franchisee::economics_params(conn),
            .target = franchisee::target_margin(conn, QStringLiteral("unit"))};
}

}  // namespace

// Defined here because the header only forward-declares ProductLine, and destroying the vector of
// them in shown_ needs the complete type.
ProductsView::~ProductsView() = default;

ProductsView::ProductsView(db::Connection& conn, QWidget* parent) : Page(parent), conn_(conn) {
    setAccessibleName(QStringLiteral("Products"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(PAGE_MARGIN, PAGE_MARGIN, PAGE_MARGIN, PAGE_MARGIN);
    layout->setSpacing(10);

    auto* header = new QHBoxLayout;
    auto* title = plain_label(QStringLiteral("Products"), this);
    title->setObjectName(QStringLiteral("page_title"));
    title->setStyleSheet(PAGE_TITLE_STYLE);
    filter_ = new QLineEdit(this);
    filter_->setPlaceholderText(QStringLiteral("Filter by product or supplier\u2026"));
    filter_->setClearButtonEnabled(true);
    filter_->setFixedWidth(300);
    header->addWidget(title);
    header->addStretch(1);
    header->addWidget(filter_);
    layout->addLayout(header);

    auto* hint = plain_label(
        QStringLiteral("Best $/vial is the cheapest supplier; Fastest is the quickest by observed order\u2192delivery "
                       "time (from your delivered orders). Margin is your single-vial sell price vs worst-case landed "
                       "cost (supplier ship at their minimum order) \u2014 red means below your target. Click a header "
                       "to sort. Double-click a row to edit."),
        this);
    hint->setObjectName(QStringLiteral("page_hint"));
    hint->setStyleSheet(QStringLiteral("font-size: 13px; color: %1;").arg(MUTED));
    hint->setWordWrap(true);
    layout->addWidget(hint);

    // The headings must stay in the order of the Column enum, since cells are placed and looked up
    // by those constants.
    table_ = table({"Code", "Name", "Strength", "Tier", "Best $/vial", "Best supplier", "Fastest (obs.)", "Sell/vial",
                    "Margin", "Active"},
                   this);
    set_empty_text(table_, QStringLiteral("No products yet. Add the first one with + Add From Catalog."));
    // Until a header is clicked the rows keep the order they are read in: by tier, then code.
    table_->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    table_->setSortingEnabled(true);
    // The long texts share the width the figures leave, each with its whole text as the tool
    // tip, so the table fits the page instead of scrolling sideways.
    // Supplier texts carry a channel and a lead besides the name, so they get more room.
    fitter_ = new forms::ColumnFitter(table_, {{NAME, 26}, {BEST_SUPPLIER, 37}, {FASTEST, 37}}, 170);
    // Elided in the middle, a supplier keeps its lead and its "(+n)" in sight.
    table_->setTextElideMode(Qt::ElideMiddle);
    layout->addWidget(loading_line());
    layout->addWidget(table_, 1);

    add_ = new QPushButton(QStringLiteral("+ Add From Catalog"), this);
    add_->setStyleSheet(BTN_PRIMARY);
    layout->addWidget(action_bar({add_}));

    connect(add_, &QPushButton::clicked, this, guarded(this, [this] { add_from_catalog(); }));
    connect(filter_, &QLineEdit::textChanged, this, guarded(this, [this](const QString&) { apply_filter(); }));
    connect(table_, &QTableWidget::cellDoubleClicked, this, guarded(this, [this](int row, int) { edit_row(row); }));
    add_row_menu(table_, [this](int row) { return row_menu(row); });
}

// Starts the read and leaves the present rows in place; the table changes only once the finished
// result reaches fill.
void ProductsView::refresh() {
    load_async(conn_, [](db::Connection& worker) { return read_products(worker); },
               [this](const ProductsRead& read) { fill(read); });
}

namespace {

// Works out all texts, colours and sort values from the read alone, with no widget or database
// access. The lines keep the order of overview.products, which is also the order the table shows
// before a header is clicked.
std::vector<ProductLine> product_lines(const ProductsRead& read) {
    const suppliers::ProductsOverview& overview = read.overview;
    std::vector<ProductLine> lines;
    lines.reserve(overview.products.size());
    for (const suppliers::ProductSourcing& row : overview.products) {
        const db::Row& p = row.product;
        const std::optional<suppliers::ProductOffer>& cheapest = row.cheapest;
        const std::optional<suppliers::ProductOffer>& fastest = row.fastest;
        const std::optional<suppliers::OfferLead>& fastest_lead = row.fastest_lead;
        ProductLine line{.id = p.integer("id"), .code = p.text_or_empty("code"), .name = p.text_or_empty("name")};

        // strength_value takes precedence and strength_mg is the fallback when it is null. A
        // strength_value of 0 is not null, so it does not fall back and is shown as a dash.
        const std::optional<double> value = p.opt_real("strength_value") ? p.opt_real("strength_value")
                                                                         : p.opt_real("strength_mg");
        QString unit = p.text_or_empty("strength_unit");
        // A missing unit is taken as mg only when strength_mg holds a positive amount. With
        // strength_mg at 5 and no unit, the text is the number followed directly by "mg".
        if (unit.isEmpty() && p.opt_real("strength_mg").value_or(0.0) > 0.0) unit = QStringLiteral("mg");
        line.strength = value && *value != 0.0 ? numbers::qty_text(*value) + unit : DASH;
        line.strength_value = value.value_or(0.0);

        const auto tier = p.opt_integer("tier");
        // A missing tier and a number not in TIER_LABEL both end up at end() and are shown with
        // the label of tier 2. That entry has to exist, because at() throws without it.
        const auto label = tier ? TIER_LABEL.find(static_cast<int>(*tier)) : TIER_LABEL.end();
        line.tier = label != TIER_LABEL.end() ? label->second : TIER_LABEL.at(2);
        line.tier_colour = tier_colour(tier);

        line.best_cost = cheapest ? money::usd(cheapest->cost_per_vial) : DASH;
        if (cheapest) line.cost = cheapest->cost_per_vial;
        line.best_supplier = DASH;
        if (cheapest) {
            line.best_supplier = supplier_and_channel(*cheapest);
            // With two further suppliers the cell ends in "(+2)"; with none the suffix is left
            // out.
            if (row.other_suppliers > 0) line.best_supplier += QStringLiteral("  (+%1)").arg(row.other_suppliers);
        }
        line.fastest = DASH;
        if (fastest) {
            // An observed lead is shown as the span from its minimum to its maximum. An estimate
            // shows its average without decimals, so 12.4 becomes "~12d est". The lead is read
            // without a check here, which relies on fastest_lead being set whenever fastest is.
            line.fastest = supplier_and_channel(*fastest) + "  " +
                           (fastest_lead->observed
                                ? forms::lead_span(fastest_lead->min, fastest_lead->max)
                                : QStringLiteral("~") + QString::number(fastest_lead->avg, 'f', 0) +
                                      QStringLiteral("d est"));
        }
        if (fastest_lead) line.fastest_days = fastest_lead->avg;

        // A null price and a price of 0 both count as not set: the cell shows a dash and sorts
        // with the rows that have no number.
        const double price = p.opt_real("price_unit").value_or(0.0);
        const double landed = franchisee::landed_cost(overview.sourcing, p, read.params);
        line.sell = price != 0.0 ? money::usd_whole(price) : DASH;
        if (price != 0.0) line.price = price;
        // Needs both figures: a zero price would divide by zero, and a zero landed cost would pass
        // for a margin of 100%. For a price of 50 and a landed cost of 20 the margin is 30 / 50 =
        // 0.6, shown as 60%. Against a target of 0.65 it is coloured as bad; a margin exactly on
        // target counts as good.
        if (price != 0.0 && landed != 0.0) {
            const double margin = (price - landed) / price;
            line.margin = numbers::whole_text(margin * 100.0) + "%";
            line.margin_value = margin;
            line.margin_colour = margin < read.target ? BAD_INK : GOOD_INK;
        } else {
            line.margin = DASH;
        }
        line.active = p.opt_integer("active") == 1 ? QStringLiteral("Yes") : QStringLiteral("No");
        lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace

// Runs with the result of the read. The order matters: compare, switch sorting off, fill, switch
// sorting on, then filter and fit the columns.
void ProductsView::fill(const ProductsRead& read) {
    std::vector<ProductLine> lines = product_lines(read);
    // A page shown again over an unchanged catalogue keeps its table as it stands: rebuilding
    // it would repaint every cell and drop the operator's place in it for nothing.
    if (shown_ && *shown_ == lines) return;

    // Rows are identified by product id because a row number may mean another product after the
    // refill. The lookup also has to cope with rows whose cells are gone, as clearContents removes
    // the items while this object is alive.
    const KeepCurrentRow keep(table_, [this](int row) -> std::optional<std::int64_t> {
        const QTableWidgetItem* code = table_->item(row, CODE);
        if (!code || !code->data(ID_ROLE).isValid()) return std::nullopt;
        return code->data(ID_ROLE).toLongLong();
    });
    // With sorting on, setting a cell in the sorted column moves its row at once, and the
    // remaining cells of that product would land in another row.
    table_->setSortingEnabled(false);
    table_->clearContents();
    {
        // The inner block ends this object's life before sorting is switched back on.
        const TableFill fill(table_);
        table_->setRowCount(static_cast<int>(lines.size()));
        for (int r = 0; r < static_cast<int>(lines.size()); ++r) {
            const ProductLine& line = lines[static_cast<std::size_t>(r)];
            auto* code = new QTableWidgetItem(line.code);
            // Stored as qlonglong, a type QVariant handles directly, and read back with
            // toLongLong.
            code->setData(ID_ROLE, QVariant::fromValue<qlonglong>(line.id));
            table_->setItem(r, CODE, code);
            auto* name = new QTableWidgetItem(line.name);
            name->setToolTip(name->text());
            table_->setItem(r, NAME, name);
            table_->setItem(r, STRENGTH, new NumberItem(line.strength, line.strength_value));
            auto* tier_item = new QTableWidgetItem(line.tier);
            tier_item->setForeground(QBrush(QColor(line.tier_colour)));
            table_->setItem(r, TIER, tier_item);
            table_->setItem(r, BEST_COST, new NumberItem(line.best_cost, line.cost));
            auto* best_item = new QTableWidgetItem(line.best_supplier);
            best_item->setToolTip(line.best_supplier);
            table_->setItem(r, BEST_SUPPLIER, best_item);
            auto* fastest_item = new NumberItem(line.fastest, line.fastest_days);
            fastest_item->setToolTip(line.fastest);
            table_->setItem(r, FASTEST, fastest_item);
            table_->setItem(r, SELL, new NumberItem(line.sell, line.price));
            auto* margin_item = new NumberItem(line.margin, line.margin_value);
            if (!line.margin_colour.isEmpty()) margin_item->setForeground(QBrush(QColor(line.margin_colour)));
            table_->setItem(r, MARGIN, margin_item);
            table_->setItem(r, ACTIVE, new QTableWidgetItem(line.active));
        }
    }
    // Sorts the new rows by the header the operator last clicked; with no sorted column they stay
    // in read order.
    table_->setSortingEnabled(true);
    // Kept in read order, not in the order on screen, so sorting by a header does not make the
    // next refresh look like a change. The local lines are moved from and must not be used after
    // this.
    shown_ = std::move(lines);
    // The new rows have to be matched against text already in the filter field.
    apply_filter();
    fitter_->fit();
}

// Takes a row as it stands on screen. Negative rows, rows past the end and rows without a code
// cell give no product, which the actions treat as nothing to do.
std::optional<std::int64_t> ProductsView::product_at(int row) const {
    if (row < 0 || row >= table_->rowCount() || !table_->item(row, CODE)) return std::nullopt;
    return table_->item(row, CODE)->data(ID_ROLE).toLongLong();
}

// Case is ignored, and blanks around the filter text are dropped; an empty filter shows all rows.
// Rows are hidden and not removed, so row numbers stay valid.
void ProductsView::apply_filter() {
    const QString needle = filter_->text().trimmed().toLower();
    for (int r = 0; r < table_->rowCount(); ++r) {
        bool shown = needle.isEmpty();
        if (!shown) {
            QStringList texts;
            for (int col : {CODE, NAME, BEST_SUPPLIER, FASTEST})
                if (const QTableWidgetItem* item = table_->item(r, col)) texts << item->text();
            // The texts are joined with a space into one string, so a filter can run from one
            // column into the next: code "AB1" and name "Foo" match "1 fo". Suppliers counted only
            // in "(+n)" are not found, as their names are not in the cells.
            shown = texts.join(' ').toLower().contains(needle);
        }
        table_->setRowHidden(r, !shown);
    }
}

void ProductsView::add_from_catalog() {
    AddFromCatalogDialog dialog(conn_, this);
    if (dialog.exec() == QDialog::Accepted) refresh();
}

// The id is fetched before the dialog opens, so the dialog stays on the same product whatever
// happens to the rows. A cancelled dialog causes no new read.
void ProductsView::edit_row(int row) {
    const auto id = product_at(row);
    if (!id) return;
    ProductEditDialog dialog(conn_, *id, this);
    if (dialog.exec() == QDialog::Accepted) refresh();
}

// The table is left as it is afterwards, whatever the dialog's outcome.
void ProductsView::make_label(int row) {
    const auto id = product_at(row);
    if (!id) return;
    LabelDialog dialog(conn_, this, *id);
    dialog.exec();
}

// Returns an empty menu when the row holds no product. The actions keep the row number, not the
// id, so the product is looked up when an entry is chosen. The caller owns the menu; deleting it
// also takes it off this page's list of children.
std::unique_ptr<QMenu> ProductsView::row_menu(int row) {
    auto menu = std::make_unique<QMenu>(this);
    if (!product_at(row)) return menu;
    connect(menu->addAction(QStringLiteral("Make Label\u2026")), &QAction::triggered, this,
            guarded(this, [this, row] { make_label(row); }));
    connect(menu->addAction(QStringLiteral("Edit\u2026")), &QAction::triggered, this,
            guarded(this, [this, row] { edit_row(row); }));
    return menu;
}

}  // namespace cw::ui
