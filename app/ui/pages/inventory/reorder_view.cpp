#include "app/ui/pages/inventory/reorder_view.h"

#include "app/clients/franchisee.h"
#include "app/core/dates.h"
#include "app/core/numbers.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/widgets.h"

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

#include <vector>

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

void fill_alerts(QTableWidget* table, const std::vector<franchisee::AlertWithCadence>& rows) {
    table->setSortingEnabled(false);
    table->clearContents();
    const TableFill filling(table);
    table->setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        const franchisee::AlertWithCadence& row = rows[static_cast<std::size_t>(r)];
        const franchisee::ReorderAlert& a = row.alert;
        QString says = DASH;
        if (const auto& cadence = row.cadence)
            says = QStringLiteral("\u2248 %1 (every ~%2d \u00d7 %3)")
                       .arg(dates::iso(cadence->expected), numbers::qty_text(cadence->interval_days))
                       .arg(cadence->deliveries);
        const CadenceVerdict verdict = cadence_verdict(row.gap_days);

        table->setItem(r, 0, cell(a.name));
        table->setItem(r, 1, cell(a.product_code));
        table->setItem(r, 2, cell(QString::number(a.weeks_left, 'f', 1)));
        table->setItem(r, 3, cell(day_or_dash(a.runout_date)));
        table->setItem(r, 4, cell(day_or_dash(a.reorder_date)));
        table->setItem(r, 5, cell(QString::number(a.days_until_runout)));
        table->setItem(r, 6, urgency_item(a.urgency));
        table->setItem(r, 7, cell(says));
        table->setItem(r, 8, cell(verdict.text, verdict.colour, verdict.bold));
    }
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
                    "Cadence says", "Model vs. behavior"}, this);
    set_empty_text(table_, QStringLiteral("No reorder alerts. A client appears here once a delivery or a supply snapshot "
                                          "gives a runout date."));
    layout->addWidget(loading_line());
    layout->addWidget(table_, 1);
}

void ReorderView::refresh() { refresh_as_of(std::nullopt); }

void ReorderView::refresh_as_of(const std::optional<QDate>& today) {
    load_async(conn_, [today](db::Connection& worker) { return franchisee::reorder_alerts_with_cadence(worker, today); },
               [this](std::vector<franchisee::AlertWithCadence>& rows) { fill_alerts(table_, rows); });
}

}  // namespace cw::ui
