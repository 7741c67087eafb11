/*
 * Turns a client-growth projection into rich-text panels, stat cards and a line chart, driven by
 * four input fields. A lever edit or a refresh goes through load(), which copies the fields into a
 * request; the finished forecast comes back to fill(), which keeps it in shown_ and repaints the
 * page from it. The free functions at the top build the texts and small widgets and know nothing
 * of the page's state. fill() blocks the direct field's signals while writing to it, because that
 * field's changes start another load. Texts, cards and chart read the last monthly point, so a
 * forecast must hold at least one.
 */
#include "app/ui/pages/money/forecast_view.h"

#include "app/core/money.h"
#include "app/core/numbers.h"
#include "app/core/rounding.h"
#include "app/model/projection.h"
#include "app/ui/kit/card_grid.h"
#include "app/ui/kit/flow_row.h"
#include "app/ui/kit/forecast_styles.h"
#include "app/ui/kit/guard.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/widgets.h"

#include <QChart>
#include <QChartView>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QLabel>
#include <QLineSeries>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStringList>
#include <QValueAxis>
#include <QVBoxLayout>

#include <algorithm>

namespace cw::ui {

namespace {

const QString TITLE = QStringLiteral("Forecast");
const QString MATCH_TIP =
    QStringLiteral("Set Direct new/mo so the plan matches your actual trailing-average growth.");

// A figure to one decimal, halves to even, as every one-decimal figure here.
QString one_decimal(double value) { return QString::number(round_half_even(value, 1), 'f', 1); }
// A whole percentage that always shows its sign.
QString signed_percent(double fraction) {
    // The sign is chosen after rounding, and zero counts as positive: 0.127 becomes 13 and reads
    // "+13%". Nothing is added in front of a negative number.
    const double whole = round_half_even(fraction * 100.0);
    return (whole >= 0 ? QStringLiteral("+") : QString()) + numbers::whole_text(whole) + QStringLiteral("%");
}
// A price as whole dollars without separators.
QString dollars(double price) { return QStringLiteral("$") + numbers::whole_text(price); }

QString basis_text(const growth::Forecast& f) {
    // Net monthly growth as a fraction of the active base. With 2 referrals a year, 3% churn, 3
    // direct clients a month and 30 active, it is 0.167 - 0.03 + 0.1 = 0.237, shown as "+24%".
    const double rate = f.levers.referrals_per_year / 12.0;
    double growth = rate - f.levers.churn_pct / 100.0;
    // Direct clients are a fixed number a month, so they become a rate only when divided by the
    // base. With no active clients that share is left out instead of dividing by zero.
    if (f.active > 0) growth += f.levers.direct_per_month / f.active;
    return QStringLiteral("Basis: ") + QString::number(f.active) + QStringLiteral(" active clients, avg ") +
           money::usd_whole(f.avg_net) + QStringLiteral(" net / ") + money::usd_whole(f.avg_revenue) +
           QStringLiteral(" revenue per client/mo. Growth compounds: each client refers ") +
           numbers::qty_text(f.levers.referrals_per_year) + QStringLiteral("/yr plus ") +
           numbers::qty_text(f.levers.direct_per_month) + QStringLiteral(" direct/mo \u2192 \u2248") +
           signed_percent(growth) +
           QStringLiteral("/mo at today's size. (e.g. 12\u219226 in 2 months \u2248 +47%/mo.)");
}

// Built by concatenation, never by arg(): a name holding "%1" must stay as written.
QString plan_html(const growth::Forecast& f) {
    // Counts arrivals, so churn is not subtracted here, unlike in the basis line. With 3 direct a
    // month, 2 referrals a year and 30 active: 3 + 2 / 12 * 30 = 8.0.
    const double expected = f.levers.direct_per_month + f.levers.referrals_per_year / 12.0 * f.active;
    QStringList parts;
    parts << QStringLiteral("<b>Plan vs actual.</b> Expected \u2248 <b>") + one_decimal(expected) +
                 QStringLiteral("</b> new clients/mo at today's size; actual <b>") +
                 QString::number(f.growth.this_month) + QStringLiteral("</b> this month, <b>") +
                 one_decimal(f.growth.trailing_avg) + QStringLiteral("</b>/mo trailing average.");
    if (f.referrals.active > 0) {
        QString line = QStringLiteral("Your clients have produced <b>") + QString::number(f.referrals.total_produced) +
                       QStringLiteral("</b> client(s) \u2014 avg ") + one_decimal(f.referrals.avg_per_client) +
                       QStringLiteral(" each");
        // The list keeps the order it arrives in and stops after four names or at its end. Names
        // are escaped because the panel parses its text as HTML, where a "<" in a name would
        // otherwise start a tag.
        if (!f.referrals.top.empty()) {
            QStringList top;
            for (std::size_t i = 0; i < std::min<std::size_t>(4, f.referrals.top.size()); ++i)
                top << f.referrals.top[i].name.toHtmlEscaped() + QStringLiteral(" (") +
                           QString::number(f.referrals.top[i].produced) + QStringLiteral(")");
            line += QStringLiteral("; top: ") + top.join(QStringLiteral(", "));
        }
        parts << line + QStringLiteral(".");
    }
    if (f.growth.missing_dates > 0)
        parts << QStringLiteral("<span style=\"color:") + forecast_style::MISSING_DATES_INK + QStringLiteral("\">") +
                     QString::number(f.growth.missing_dates) +
                     QStringLiteral(" active client(s) have no \u201cactive since\u201d date \u2014 set it in "
                                    "Customers for accurate history.</span>");
    // Each part becomes a line of its own in the panel, so a part left out above leaves no blank
    // line.
    return parts.join(QStringLiteral("<br>"));
}

// Describes buying at the end of the horizon, not today: demand comes from the last monthly point.
// The list of points must not be empty, since back() on an empty one is undefined.
QString procurement_html(const growth::Forecast& f) {
    const projection::MonthPoint& last = f.points.back();
    QStringList parts;
    parts << QStringLiteral("<b>Procurement.</b> By month ") + QString::number(last.month) +
                 QStringLiteral(" you'll buy ~<b>") + numbers::whole_text(last.kits_demand) +
                 QStringLiteral(" kits/mo</b> (~") + numbers::whole_text(last.vials_demand) +
                 QStringLiteral(" vials) to supply demand.");
    // A threshold absent from the map and one stored without a month both come back empty, so the
    // callers below have a single case to test.
    const auto crossing = [&](double kits) {
        const auto it = f.crossings.find(kits);
        return it == f.crossings.end() ? std::nullopt : it->second;
    };
    const std::optional<int> m20 = crossing(20.0), m50 = crossing(50.0);
    // This sentence quotes the price before and after the break, so it needs both prices as well
    // as the month. The 50-kit one below quotes a single price and needs just that one.
    if (f.price_1 && f.price_20 && m20)
        parts << QStringLiteral("You hit the <b>20+ kit</b> price break ~<b>month ") + QString::number(*m20) +
                     QStringLiteral("</b> (") + QString::fromLatin1(growth::BREAK_PRODUCT_CODE) +
                     QStringLiteral(" China ") + dollars(*f.price_1) + QStringLiteral("\u2192") +
                     dollars(*f.price_20) + QStringLiteral("/kit).");
    if (f.price_50 && m50)
        parts << QStringLiteral("<b>50+ kits</b> ~<b>month ") + QString::number(*m50) + QStringLiteral("</b> (") +
                     dollars(*f.price_50) + QStringLiteral("/kit).");
    // Depends on the month alone. When the break is reached but a price is unknown, neither this
    // sentence nor the 20-kit one appears.
    if (!m20) parts << QStringLiteral("Stays under the 20+ break within this horizon.");
    // The ratio is bottles per vial, and the test also guards the division by it below. With a
    // ratio of 0.25 and 120 vials a month: 30 bottles, 3.0 kits at ten bottles each, and 4.0 vials
    // covered by one bottle.
    if (f.bac_ratio != 0.0) {
        const double bottles = last.vials_demand * f.bac_ratio;
        parts << QStringLiteral("<b>Bac water:</b> ~") + numbers::whole_text(bottles) + QStringLiteral(" bottles/mo (~") +
                     one_decimal(bottles / 10.0) +
                     QStringLiteral(" BA10 kits) \u2014 one 10mL bottle covers ~") + one_decimal(1.0 / f.bac_ratio) +
                     QStringLiteral(" vials, not 1:1.");
    }
    // An unknown lead time and one of zero days are treated alike: both give the hint on how to
    // learn it.
    if (f.lead_days && *f.lead_days != 0.0)
        parts << QStringLiteral("Pace orders ~<b>") + numbers::whole_text(*f.lead_days) +
                     QStringLiteral(" days</b> ahead of need (learned lead time).");
    else
        parts << QStringLiteral("Mark an order received to learn your lead time for pacing.");
    return parts.join(QLatin1Char(' '));
}

// A lever's caption over its field, as one widget.
QWidget* lever(const QString& caption, QWidget* field, QWidget* parent) {
    // The field may arrive with another parent; adding it to this column moves it under the
    // holder, so the caption and field wrap and move together.
    auto* holder = new QWidget(parent);
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* label = plain_label(caption, holder);
    label->setStyleSheet(forecast_style::LEVER_CAPTION);
    QFont font = label->font();
    // The capitals are a matter of drawing: the label's text() still returns the caption as it was
    // passed in.
    font.setCapitalization(QFont::AllUppercase);
    label->setFont(font);
    column->addWidget(label);
    field->setMinimumWidth(130);
    field->setMinimumHeight(30);
    column->addWidget(field);
    return holder;
}

// The format is fixed to rich text instead of being detected, so whatever is set on the label is
// read as HTML and the caller must escape data that may hold markup.
QLabel* panel(const QString& name, const QString& style, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::RichText);
    label->setWordWrap(true);
    label->setStyleSheet(style);
    return label;
}

// The series is made without a parent. The caller owns it until it is added to a chart, which then
// takes it over.
QLineSeries* line(const QString& name, const QString& colour) {
    auto* series = new QLineSeries;
    series->setName(name);
    QPen pen{QColor(colour)};
    pen.setWidth(2);
    series->setPen(pen);
    return series;
}

}  // namespace

// Builds the page from top to bottom but starts no read; the figures stay empty until refresh() or
// a lever change. The connection is kept by reference and must outlive the page.
ForecastView::ForecastView(db::Connection& conn, QWidget* parent) : Page(parent), conn_(conn) {
    setAccessibleName(TITLE);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(PAGE_MARGIN, PAGE_MARGIN, PAGE_MARGIN, PAGE_MARGIN);
    layout->setSpacing(14);
    // The basis line is the page's muted plain-text line under its title.
    basis_ = add_page_heading(layout, TITLE);

    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("forecast_levers"));
    card->setStyleSheet(forecast_style::LEVER_CARD);
    // The levers wrap onto two lines on a narrow window.
    auto* levers = new FlowRow(20);
    card->setLayout(levers);
    levers->setContentsMargins(18, 14, 18, 14);
    // Starts at 0, the same value as last_default_, so the first refresh() finds the field still
    // holding the default and may replace it.
    direct_ = number_field(0, 1000, 1, 0, {}, card);
    referrals_ = number_field(0, 50, 1, 2.0, QStringLiteral(" /yr"), card);
    referrals_->setSingleStep(0.5);
    churn_ = number_field(0, 100, 1, 3.0, QStringLiteral(" %"), card);
    horizon_ = new QSpinBox(card);
    horizon_->setRange(1, growth::MAX_HORIZON_MONTHS);
    horizon_->setSuffix(QStringLiteral(" mo"));
    horizon_->setValue(12);
    levers->add(lever(QStringLiteral("Direct new / mo"), direct_, card));
    levers->add(lever(QStringLiteral("Referrals / client / yr"), referrals_, card));
    levers->add(lever(QStringLiteral("Monthly churn"), churn_, card));
    levers->add(lever(QStringLiteral("Horizon"), horizon_, card));
    match_ = new QPushButton(QStringLiteral("Match Actuals"), card);
    match_->setStyleSheet(forecast_style::BTN_TEAL);
    match_->setToolTip(MATCH_TIP);
    match_->setEnabled(false);  // until the actuals have been read
    levers->add_right(match_);
    // Lines the button up with the input fields instead of with the captions above them.
    levers->setAlignment(match_, Qt::AlignBottom);
    layout->addWidget(card);
    layout->addWidget(loading_line());

    // Connected after the fields have their ranges and starting values; made earlier, the
    // connections would start reads while the page is still being built. valueChanged also fires
    // for values set from code, which match_actuals() relies on.
    const auto recompute_guarded = guarded(this, [this] { recompute(); });
    for (QDoubleSpinBox* field : {direct_, referrals_, churn_})
        connect(field, &QDoubleSpinBox::valueChanged, this, recompute_guarded);
    connect(horizon_, &QSpinBox::valueChanged, this, recompute_guarded);
    connect(match_, &QPushButton::clicked, this, guarded(this, [this] { match_actuals(); }));

    plan_ = panel(QStringLiteral("forecast_plan"), forecast_style::PLAN_PANEL, this);
    layout->addWidget(plan_);

    auto* cards = new CardGrid(this);
    clients_card_ = new StatCard(QStringLiteral("Clients at horizon"));
    revenue_card_ = new StatCard(QStringLiteral("Revenue / mo at horizon"));
    net_card_ = new StatCard(QStringLiteral("Net / mo at horizon"));
    kits_card_ = new StatCard(QStringLiteral("Kits / mo at horizon"));
    cumulative_card_ = new StatCard(QStringLiteral("Cumulative net"));
    for (StatCard* c : {clients_card_, revenue_card_, net_card_, kits_card_, cumulative_card_}) cards->add(c);
    layout->addWidget(cards);

    chart_ = new QChart;
    chart_->setBackgroundVisible(false);
    chart_->legend()->setAlignment(Qt::AlignBottom);
    x_axis_ = new QValueAxis;
    x_axis_->setLabelFormat(QStringLiteral("%d"));
    x_axis_->setTitleText(QStringLiteral("Months from now"));
    y_axis_ = new QValueAxis;
    y_axis_->setLabelFormat(QStringLiteral("$%.0f"));
    // The chart owns the axes from here on. They stay for the life of the page, and draw_chart()
    // just changes their ranges.
    chart_->addAxis(x_axis_, Qt::AlignBottom);
    chart_->addAxis(y_axis_, Qt::AlignLeft);
    // The view takes ownership of the chart, so chart_ is a plain pointer that is valid as long as
    // the view is.
    auto* view = new QChartView(chart_, this);
    view->setObjectName(QStringLiteral("forecast_chart"));
    view->setRenderHint(QPainter::Antialiasing);
    view->setMinimumHeight(280);
    view->setStyleSheet(QStringLiteral("background: transparent;"));
    // The one stretch factor among the page's rows given here, so spare height goes to the chart.
    layout->addWidget(view, 1);

    procurement_ = panel(QStringLiteral("forecast_procurement"), forecast_style::PROCUREMENT_PANEL, this);
    layout->addWidget(procurement_);
}

// Hands over the last default so that the forecast can tell an untouched field from a figure typed
// by the operator.
void ForecastView::refresh() { load(last_default_); }

// Passes no held default, unlike refresh(): after a lever edit the direct figure is to be taken as
// it stands in the field.
void ForecastView::recompute() { load(std::nullopt); }

void ForecastView::match_actuals() {
    // The button is disabled until a forecast is shown, but this method is public and can be
    // called before that.
    if (!shown_) return;
    // There is no call to recompute() because a changed value reaches it through valueChanged; if
    // the field already holds the result, nothing runs. last_default_ is left alone, so a later
    // refresh() sees a matched figure that differs from it as the operator's own.
    direct_->setValue(projection::direct_matching(shown_->growth.trailing_avg, shown_->active, referrals_->value()));
}

growth::ForecastLevers ForecastView::levers() const {
    return {.direct_per_month = direct_->value(),
            .referrals_per_year = referrals_->value(),
            .churn_pct = churn_->value(),
            .horizon_months = horizon_->value()};
}

// The levers are read while the request is being captured, before the work is handed over. The
// worker gets its own copy and its own connection and does not touch the widgets.
void ForecastView::load(std::optional<double> held_default) {
    load_async(
        conn_,
        [request = growth::ForecastRequest{.levers = levers(), .held_default = held_default}](db::Connection& worker) {
            return growth::forecast(worker, request);
        },
        [this](const growth::Forecast& forecast) { fill(forecast); });
}

void ForecastView::fill(const growth::Forecast& f) {
    if (f.direct_default) {
        // The default followed the pipeline only where the field still held the last one; the
        // field shows what was projected without asking for another projection.
        last_default_ = *f.direct_default;
        // valueChanged on this field leads to recompute(), so an unblocked write would start a
        // second load from within the first one's result. The block ends with this scope, and
        // later edits work as usual.
        const QSignalBlocker quiet(direct_);
        direct_->setValue(f.levers.direct_per_month);
    }
    // Stored before the button is enabled, since match_actuals() takes the trailing average and
    // active count from it.
    shown_ = f;
    match_->setEnabled(true);

    const projection::MonthPoint& last = f.points.back();
    clients_card_->set(numbers::whole_text(last.active_clients));
    revenue_card_->set(money::usd_whole(last.revenue));
    net_card_->set(money::usd_whole(last.net));
    kits_card_->set(numbers::whole_text(last.kits_demand));
    cumulative_card_->set(money::usd_whole(last.cumulative_net));

    procurement_->setText(procurement_html(f));
    set_plain_text(basis_, basis_text(f));
    plan_->setText(plan_html(f));
    draw_chart(f);
}

// Converts the monthly points to chart coordinates, fits the axes and updates the existing lines
// where it can. The goal line comes and goes with the goal.
void ForecastView::draw_chart(const growth::Forecast& f) {
    QList<QPointF> revenue, net;
    double top_revenue = 0.0;
    for (const projection::MonthPoint& p : f.points) {
        revenue.append(QPointF(p.month, p.revenue));
        net.append(QPointF(p.month, p.net));
        top_revenue = std::max(top_revenue, p.revenue);
    }
    const int last_month = f.points.back().month;
    // Leaves 15% of room above the highest revenue: 20,000 gives an axis up to 23,000. With no
    // revenue at all the axis still runs to 100, so it never has zero height.
    double top = top_revenue == 0.0 ? 100.0 : 1.15 * top_revenue;
    const bool has_goal = f.net_goal && *f.net_goal != 0.0;
    // A goal above the revenue raises the axis so that its line stays in view: a goal of 25,000
    // lifts a top of 23,000 to 28,750. A goal of zero counts as none.
    if (has_goal) top = std::max(top, 1.15 * *f.net_goal);

    // A series has to be in the chart before it can be attached to the chart's axes, so the order
    // matters. Adding it also passes its ownership to the chart.
    const auto attach = [this](QLineSeries* s) {
        chart_->addSeries(s);
        s->attachAxis(x_axis_);
        s->attachAxis(y_axis_);
    };
    // The lines are made once and given their points after: a chart whose series are taken
    // out and put back lays out its legend and axes again, and a page shown again on an
    // unchanged book would redraw the same lines. Points equal to those drawn change nothing.
    if (!revenue_line_) {
        revenue_line_ = line(QStringLiteral("Revenue / mo"), forecast_style::REVENUE_LINE);
        net_line_ = line(QStringLiteral("Net / mo"), forecast_style::NET_LINE);
        attach(revenue_line_);
        attach(net_line_);
    }
    if (revenue_line_->points() != revenue) revenue_line_->replace(revenue);
    if (net_line_->points() != net) net_line_->replace(net);
    if (has_goal) {
        const QString name = QStringLiteral("Net goal ") + money::usd_whole(*f.net_goal);
        // Two points are enough for a level line across the whole horizon. They depend on the last
        // month too, so a changed horizon moves the line's end even when the goal stays the same.
        const QList<QPointF> goal = {QPointF(0, *f.net_goal), QPointF(last_month, *f.net_goal)};
        if (!goal_line_) {
            goal_line_ = line(name, forecast_style::GOAL_LINE);
            goal_line_->append(goal);
            attach(goal_line_);
        }
        if (goal_line_->name() != name) goal_line_->setName(name);
        if (goal_line_->points() != goal) goal_line_->replace(goal);
    } else if (goal_line_) {
        // Removing a series gives its ownership back to the caller, so it must be deleted here.
        // Clearing the pointer lets a later goal create a fresh line.
        chart_->removeSeries(goal_line_);
        delete goal_line_;
        goal_line_ = nullptr;
    }
    // The axis is kept at least one month wide, so its range cannot collapse to a single value.
    x_axis_->setRange(0, std::max(1, last_month));
    y_axis_->setRange(0, top);
}

}  // namespace cw::ui
