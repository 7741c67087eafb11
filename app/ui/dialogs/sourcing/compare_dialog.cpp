/*
 * Compares the offerings of one product side by side and names a supplier to order from. The
 * constructor builds the picker, the table and the recommendation line, selects the starting
 * product and then shows it. Each later change of the picker runs show_product() again, which
 * rebuilds the table from the comparison rows, refits the columns and rewrites the recommendation.
 * The recommendation comes from a separate call, and the rows already fetched are used only to
 * settle ties on the cheapest landed cost. Nothing is stored from here.
 */
#include "app/ui/dialogs/sourcing/compare_dialog.h"

#include "app/core/money.h"
#include "app/core/numbers.h"
#include "app/stock/sourcing_comparison.h"
#include "app/ui/dialogs/sourcing/form_fields.h"
#include "app/ui/kit/guard.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/widgets.h"

#include <QBrush>
#include <QColor>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <vector>

namespace cw::ui {

namespace {

// Joins name and channel for both the table and the recommendation, so the two read alike: "Acme"
// with channel "US" gives "Acme · US". A null name shows as the dash, and a null or empty channel
// adds nothing.
QString supplier_text(const suppliers::OfferingComparison& c) {
    const QString channel = c.row.value_or_null("channel").as_text().value_or(QString());
    QString text = c.row.value_or_null("supplier_name").as_text().value_or(DASH);
    if (!channel.isEmpty()) text += QStringLiteral(" \u00b7 ") + channel;
    return text;
}

// Among offerings of equal best landed cost, the one whose supplier comes first by name.
const suppliers::OfferingComparison* first_cheapest_by_name(const std::vector<suppliers::OfferingComparison>& rows) {
    // Points into `rows`, so the result is valid only while that vector is unchanged; it is null
    // when no row has the best price. With "Beta" and "Acme" both marked best, "Acme" is returned.
    // A missing name compares as empty text and so comes first, and equal names keep the earlier
    // row.
    const suppliers::OfferingComparison* best = nullptr;
    for (const auto& c : rows) {
        if (!c.best_price) continue;
        if (!best || c.row.text_or_empty("supplier_name") < best->row.text_or_empty("supplier_name")) best = &c;
    }
    return best;
}

}  // namespace

CompareDialog::CompareDialog(db::Connection& conn, QWidget* parent, std::optional<std::int64_t> product_id)
    : QDialog(parent), conn_(conn) {
    setWindowTitle(QStringLiteral("Compare suppliers"));
    setMinimumSize(760, 440);
    resize(1000, 540);

    auto* layout = dialog_column(this, 10);

    auto* heading = plain_label(QStringLiteral("Compare suppliers for a product"), this);
    heading->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: 700; color: %1;").arg(INK));
    layout->addWidget(heading);

    product_ = new QComboBox(this);
    product_->setMinimumContentsLength(30);
    product_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    forms::fill_active_products(conn_, product_);
    layout->addWidget(product_, 0, Qt::AlignLeft);

    layout->addWidget(forms::hint_label(
        QStringLiteral("Landed / vial is at each supplier's minimum order and includes their ship cost, so price "
                       "breaks, shipping, and minimums compare apples-to-apples. Green marks the best in each column."),
        MUTED, 12, this));

    // The order of these headings fixes the column positions that show_product() fills and that
    // the column constants refer to.
    table_ = table({"Supplier", "Cost/vial", "Landed/vial", "Purity", "Lead (obs.)", "Min kits", "CoA", "Best for"}, this);
    set_empty_text(table_, QStringLiteral("No active offerings of this product yet. Add one on the Suppliers page "
                                          "with Add Offering."));
    table_->setTextElideMode(Qt::ElideMiddle);
    // The supplier and the reasons share what the figures leave, so the table fits the dialog.
    fitter_ = new forms::ColumnFitter(table_, {{SUPPLIER, 5}, {BEST_FOR, 3}}, 70);
    layout->addWidget(table_, 1);

    recommendation_ = plain_label(QString(), this);
    recommendation_->setObjectName(QStringLiteral("recommendation"));
    recommendation_->setWordWrap(true);
    recommendation_->setStyleSheet(QStringLiteral("font-weight: 600; color: %1; margin-top: 4px;").arg(INK));
    layout->addWidget(recommendation_);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setStyleSheet(BTN_SECONDARY);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // A product that was not given, or that the picker does not list, falls back to the first
    // entry; an empty picker gets no selection.
    if (!product_id || !forms::select_id(product_, *product_id)) product_->setCurrentIndex(product_->count() > 0 ? 0 : -1);
    // Connected only after the starting selection is made, so the direct call below fills the
    // table once and not twice.
    connect(product_, &QComboBox::currentIndexChanged, this, guarded(this, [this](int) { show_product(); }));
    show_product();
}

void CompareDialog::show_product() {
    // With nothing picked, `rows` stays empty: the table drops to no rows and the line below it
    // reports no active offerings.
    const std::optional<std::int64_t> product = picked_id(product_);
    std::vector<suppliers::OfferingComparison> rows;
    if (product) rows = suppliers::compare_offerings(conn_, *product);

    // Shrinking the count removes the surplus rows of the previous product. In the rows that
    // remain, setItem() deletes the old item when it puts in the new one, so no separate clearing
    // is needed.
    table_->setRowCount(static_cast<int>(rows.size()));
    const QBrush best_fill{QColor(BEST_FILL)}, best_ink{QColor(BEST_INK)};
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        const suppliers::OfferingComparison& c = rows[static_cast<std::size_t>(r)];
        // A null cost and a cost of 0 both end as 0 here and show as a dash; the minimum kits
        // below follow the same rule.
        const double cost = c.row.value_or_null("cost_per_vial").as_real().value_or(0.0);
        const double min = c.row.value_or_null("min_kits").as_real().value_or(0.0);
        QString coa = DASH;
        // A certificate without a batch number still counts and reads "on file"; the dash is left
        // for offerings that have none.
        if (c.has_coa) coa = c.coa_batch && !c.coa_batch->isEmpty() ? QStringLiteral("batch ") + *c.coa_batch
                                                                     : QStringLiteral("on file");
        // One offering can collect several reasons: a preferred supplier that also has the lowest
        // landed cost reads "preferred, cheapest".
        QStringList best;
        if (c.preferred()) best << QStringLiteral("preferred");
        if (c.best_price) best << QStringLiteral("cheapest");
        if (c.best_purity) best << QStringLiteral("purest");
        if (c.fastest) best << QStringLiteral("fastest");
        // The position in this list is the column number, so the entries must keep the order of
        // the table's headings.
        const QStringList cells = {
            (c.preferred() ? QStringLiteral("\u2605 ") : QString()) + supplier_text(c),
            cost != 0.0 ? money::usd(cost) : DASH,
            c.landed_per_vial ? money::usd(*c.landed_per_vial) : DASH,
            c.purity && !c.purity->isEmpty() ? *c.purity : DASH,
            c.lead_range ? forms::lead_span(c.lead_range->min, c.lead_range->max) : DASH,
            min != 0.0 ? numbers::qty_text(min) : DASH,
            coa,
            best.join(QStringLiteral(", ")),
        };
        for (int col = 0; col < cells.size(); ++col) {
            auto* item = new QTableWidgetItem(cells[col]);
            // These columns hold the longer texts, which the table may shorten in the middle; the
            // tool tip keeps them readable in full.
            if (col == SUPPLIER || col == BEST_FOR || col == COA) item->setToolTip(cells[col]);
            // Each colour mark sits on the figure that earned it, so one row can have up to three
            // marked cells. Being preferred is not a measured figure and colours nothing.
            const bool highlight = (col == LANDED && c.best_price) || (col == PURITY && c.best_purity) ||
                                   (col == LEAD && c.fastest);
            if (highlight) {
                item->setBackground(best_fill);
                item->setForeground(best_ink);
            }
            table_->setItem(r, col, item);
        }
    }

    fitter_->fit();

    // Holds its own copy and not a pointer into `rows`, since the recommendation is fetched by its
    // own call.
    std::optional<suppliers::OfferingComparison> pick;
    if (product) pick = suppliers::recommend_supplier(conn_, *product);
    // Covers both no product picked and a product for which no supplier can be recommended.
    if (!pick) {
        set_plain_text(recommendation_, QStringLiteral("No active offerings for this product yet."));
        return;
    }
    // The reasons are tested in order of weight: a supplier both preferred and cheapest is
    // reported as preferred, and "first listed" remains when neither holds.
    QString reason = QStringLiteral("first listed");
    if (pick->preferred()) {
        reason = QStringLiteral("preferred");
    } else if (pick->best_price) {
        // Only a pick made on price is open to the tie rule; a preferred supplier is kept even
        // when another with the same cost comes earlier by name.
        reason = QStringLiteral("cheapest landed");
        // Equal best costs go to the supplier first by name, as everywhere else.
        if (const auto* first = first_cheapest_by_name(rows)) pick = *first;
    }
    set_plain_text(recommendation_,
                   QStringLiteral("Recommended: order from ") + supplier_text(*pick) + " (" + reason + ").");
}

}  // namespace cw::ui
