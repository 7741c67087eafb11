#include "app/ui/pages/inventory/reorder_view.h"

#include "app/clients/franchisee.h"
#include "app/clients/position.h"
#include "app/core/dates.h"
#include "app/core/numbers.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/widgets.h"

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QTableWidget>
#include <QVBoxLayout>

#include <map>

namespace cw::ui {

namespace {

QString day_or_dash(const QDate& day) { return day.isValid() ? dates::iso(day) : DASH; }

QTableWidgetItem* cell(const QString& text, const QString& colour = {}, bool bold = false) {
    auto* item = new QTableWidgetItem(text);
    if (!colour.isEmpty()) item->setForeground(QBrush(QColor(colour)));
    if (bold) {
        QFont font = item->font();
        font.setBold(true);
        item->setFont(font);
    }
    return item;
}

}  // namespace

CadenceVerdict cadence_verdict(std::optional<long long> gap_days) {
    if (!gap_days) return {QStringLiteral("no history"), DISABLED_INK, false};
    const long long gap = *gap_days;
    if (gap < -CADENCE_FLAG_DAYS) return {QStringLiteral("behavior says %1d SOONER").arg(-gap), ERROR_INK, true};
    if (gap > CADENCE_FLAG_DAYS) return {QStringLiteral("behavior says %1d later").arg(gap), CAUTION_INK, true};
    return {QStringLiteral("agrees"), SUCCESS_INK, false};
}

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

    table_ = table({"Customer", "Product", "Weeks left", "Runout date", "Reorder by", "Days left", "Urgency",
                    "Cadence says", "Model vs. behavior"});
    table_->setParent(this);
    layout->addWidget(table_, 1);
}

void ReorderView::refresh() { refresh_as_of(std::nullopt); }

void ReorderView::refresh_as_of(const std::optional<QDate>& today) {
    const std::vector<franchisee::ReorderAlert> alerts = franchisee::reorder_alerts(conn_, today);
    std::map<QString, std::int64_t> product_ids;
    for (const db::Row& p : conn_.query(QStringLiteral("SELECT id, code FROM product ORDER BY id")))
        product_ids.emplace(p.text_or_empty("code"), p.integer("id"));
    // Every client's delivery history, summed in one pass rather than read per alert.
    const position::DemandSources sources = position::load_demand_sources(conn_);

    table_->setSortingEnabled(false);
    table_->clearContents();
    {
        const TableFill fill(table_);
        table_->setRowCount(static_cast<int>(alerts.size()));
        for (int r = 0; r < static_cast<int>(alerts.size()); ++r) {
            const franchisee::ReorderAlert& a = alerts[static_cast<std::size_t>(r)];
            std::optional<position::DeliveryCadence> cadence;
            if (const auto id = product_ids.find(a.product_code); id != product_ids.end())
                if (const auto h = sources.histories.find({a.person_id, id->second}); h != sources.histories.end())
                    cadence = position::cadence_from(h->second);

            QString says = DASH;
            std::optional<long long> gap;
            if (cadence) {
                says = QStringLiteral("\u2248 %1 (every ~%2d \u00d7 %3)")
                           .arg(dates::iso(cadence->expected), numbers::qty_text(cadence->interval_days))
                           .arg(cadence->deliveries);
                if (a.runout_date.isValid()) gap = a.runout_date.daysTo(cadence->expected);
            }
            const CadenceVerdict verdict = cadence_verdict(gap);
            const auto colour = URGENCY_COLOR.find(a.urgency);

            table_->setItem(r, 0, cell(a.name));
            table_->setItem(r, 1, cell(a.product_code));
            table_->setItem(r, 2, cell(QString::number(a.weeks_left, 'f', 1)));
            table_->setItem(r, 3, cell(day_or_dash(a.runout_date)));
            table_->setItem(r, 4, cell(day_or_dash(a.reorder_date)));
            table_->setItem(r, 5, cell(QString::number(a.days_until_runout)));
            table_->setItem(r, 6, cell(QString(a.urgency).replace(QLatin1Char('_'), QLatin1Char(' ')),
                                       colour == URGENCY_COLOR.end() ? INK_SOFT : colour->second, true));
            table_->setItem(r, 7, cell(says));
            table_->setItem(r, 8, cell(verdict.text, verdict.colour, verdict.bold));
        }
    }
}

}  // namespace cw::ui
