/*
 * Lists the reorder alerts, setting the runout date from a client's supply model beside the date
 * their own deliveries suggest. A refresh reads the alerts through load_async and moves them into
 * the Alerts model, which formats a cell when the view asks for it. The gap in days between the
 * two dates goes through cadence_verdict, which alone decides the wording, colour and weight of
 * the last column. The page only shows alerts and changes no data.
 */
#include "app/ui/pages/inventory/reorder_view.h"

#include "app/clients/franchisee.h"
#include "app/core/dates.h"
#include "app/core/numbers.h"
#include "app/ui/kit/columns_model.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/widgets.h"

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QLabel>
#include <QTableView>
#include <QVBoxLayout>

#include <utility>
#include <vector>

namespace cw::ui {

namespace {

// A default QDate is invalid, which is how an alert without that date arrives here.
QString day_or_dash(const QDate& day) { return day.isValid() ? dates::iso(day) : DASH; }

// An alert without a cadence shows a dash. The first arg call fills %1 and %2 together and the
// second fills %3, so an interval of 14 days over 5 deliveries ends in "(every ~14d × 5)".
QString cadence_text(const franchisee::AlertWithCadence& row) {
    const auto& cadence = row.cadence;
    if (!cadence) return DASH;
    return QStringLiteral("\u2248 %1 (every ~%2d \u00d7 %3)")
        .arg(dates::iso(cadence->expected), numbers::qty_text(cadence->interval_days))
        .arg(cadence->deliveries);
}

// Lets verdict_ink_ be keyed by the colour itself: BrushesByKey wants a function from key to
// colour, and here the two are the same.
QString as_given(const QString& colour) { return colour; }

}  // namespace

// Every cell is made from the alert when the view asks for it, so a long list of alerts is on
// the page in one reset and only the rows on screen are formatted.
class ReorderView::Alerts : public RowsModel<franchisee::AlertWithCadence> {
public:
    explicit Alerts(QObject* parent)
        : RowsModel({"Customer", "Product", "Weeks left", "Runout date", "Reorder by", "Days left", "Urgency",
                     "Cadence says", "Model vs. behavior"},
                    parent) {
        // Set once here and handed out for each bold cell, so painting does not build a font every
        // time.
        bold_.setBold(true);
    }

private:
    // The order must match the headings given to RowsModel above, as the view asks for cells by
    // position.
    enum Column { CUSTOMER, PRODUCT, WEEKS, RUNOUT, REORDER_BY, DAYS, URGENCY, CADENCE, VERDICT };

    QVariant cell(const franchisee::AlertWithCadence& row, int column, int role) const override {
        const franchisee::ReorderAlert& a = row.alert;
        switch (role) {
            case Qt::DisplayRole:
                switch (column) {
                    case CUSTOMER: return a.name;
                    case PRODUCT: return a.product_code;
                    case WEEKS: return QString::number(a.weeks_left, 'f', 1);
                    case RUNOUT: return day_or_dash(a.runout_date);
                    case REORDER_BY: return day_or_dash(a.reorder_date);
                    case DAYS: return QString::number(a.days_until_runout);
                    case URGENCY: return urgency_text(a.urgency);
                    case CADENCE: return cadence_text(row);
                    case VERDICT: return cadence_verdict(row.gap_days).text;
                    default: return {};
                }
            case Qt::ForegroundRole:
                if (column == URGENCY) return urgency_ink_(a.urgency);
                if (column == VERDICT) {
                    // Worked out again from the gap for each role rather than stored, so text,
                    // colour and weight cannot disagree. An empty colour would fall through to the
                    // view's own.
                    const CadenceVerdict verdict = cadence_verdict(row.gap_days);
                    if (!verdict.colour.isEmpty()) return verdict_ink_(verdict.colour);
                }
                return {};
            case Qt::FontRole:
                // Urgency is bold in every row, the verdict only when the gap is flagged.
                if (column == URGENCY || (column == VERDICT && cadence_verdict(row.gap_days).bold)) return bold_;
                return {};
            default: return {};
        }
    }

    QFont bold_;
    const BrushesByKey urgency_ink_{urgency_colour};
    const BrushesByKey verdict_ink_{as_given};
};

// A negative gap means the delivery history expects the client before the model does. Both
// comparisons are strict, so a gap of exactly CADENCE_FLAG_DAYS either way still agrees. If the
// limit were 7, a gap of -7 would agree and -8 would read "behavior says 8d SOONER". No gap at all
// is told apart from a gap of 0, which agrees.
CadenceVerdict cadence_verdict(std::optional<long long> gap_days) {
    if (!gap_days) return {QStringLiteral("no history"), DISABLED_INK, false};
    const long long gap = *gap_days;
    if (gap < -CADENCE_FLAG_DAYS) return {QStringLiteral("behavior says %1d SOONER").arg(-gap), ERROR_INK, true};
    if (gap > CADENCE_FLAG_DAYS) return {QStringLiteral("behavior says %1d later").arg(gap), CAUTION_INK, true};
    return {QStringLiteral("agrees"), SUCCESS_INK, false};
}

// Makes the heading, the loading line and an empty table; the alerts come with the first refresh.
ReorderView::ReorderView(db::Connection& conn, QWidget* parent) : Page(parent), conn_(conn) {
    setAccessibleName(QStringLiteral("Reorder Alerts"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(PAGE_MARGIN, PAGE_MARGIN, PAGE_MARGIN, PAGE_MARGIN);
    layout->setSpacing(10);

    add_page_heading(layout, QStringLiteral("Reorder Alerts"),
                     QStringLiteral("Model vs. behavior: the runout date comes from each client's supply model; "
                                    "\u201cCadence says\u201d is when their own delivery history expects them back. "
                                    "A flagged gap means one of the two is wrong \u2014 stale supply inputs, or "
                                    "changed behavior."));

    // Parented to the page, which therefore owns it; the view only refers to it.
    alerts_ = new Alerts(this);
    table_ = new QTableView(this);
    table_->setModel(alerts_);
    style_table(table_);
    set_empty_text(table_, QStringLiteral("No reorder alerts. A client appears here once a delivery or a supply snapshot "
                                          "gives a runout date."));
    layout->addWidget(loading_line());
    layout->addWidget(table_, 1);
}

// Passing no date leaves the choice of day to reorder_alerts_with_cadence.
void ReorderView::refresh() { refresh_as_of(std::nullopt); }

void ReorderView::refresh_as_of(const std::optional<QDate>& today) {
    // The date is captured by value because the read runs on a worker and may outlive the caller's
    // reference. The finished rows are moved into the model, not copied.
    load_async(conn_, [today](db::Connection& worker) { return franchisee::reorder_alerts_with_cadence(worker, today); },
               [this](std::vector<franchisee::AlertWithCadence>& rows) { alerts_->show(std::move(rows)); });
}

}  // namespace cw::ui
