/*
 * Builds the page once with empty cards and tables, then fills them from a single
 * reporting::Readout that refresh() fetches through load_async. Storing the starting cash and
 * taking a snapshot both write through conn_ and then call refresh(), so cards, tables and
 * sentences are redrawn together from one reading. Cards are found by their title in cards_, which
 * means the constructor and fill() have to spell each title alike. The PDF export stands apart
 * from this: it settles a path first and gives run_export the database's path instead of anything
 * shown on the page.
 */
#include "app/ui/pages/money/reporting_view.h"

#include "app/core/dates.h"
#include "app/core/money.h"
#include "app/core/numbers.h"
#include "app/core/rounding.h"
#include "app/ui/kit/card_grid.h"
#include "app/ui/kit/guard.h"
#include "app/ui/kit/export_job.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/widgets.h"

#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace cw::ui {

namespace {

const QString TITLE = QStringLiteral("Reporting");
const QString INTRO = QString::fromUtf8(
    "Three lenses on income: <b>Cash</b> is when money landed (lumpy — a bulk buy spikes one month); <b>Earned</b> "
    "recognizes each sale as the supply is consumed (smooth — the true monthly income); <b>Run-rate</b> is the "
    "steady-state your active base implies. Earned tracking run-rate = healthy; cash swinging around it = timing. "
    "Snapshot the run-rate monthly to track projection vs. actual over time.");
// Functions, not constants: the theme's colours are globals of another file, not yet made
// while this file's constants would be.
QString focus_panel_style() {
    return QStringLiteral("QLabel { background: #ffffff; border: 1px solid %1; border-left: 4px solid %2; "
                          "border-radius: 6px; padding: 10px 14px; font-size: 13px; }")
        .arg(BORDER, BRASS);
}
QString small_note_style() { return QStringLiteral("color: %1; font-size: 12px;").arg(MUTED); }
// Holds no theme colour, so unlike the two styles above it can be a plain constant.
const QString LINE_STYLE = QStringLiteral("font-size: 13px;");

// How far a month's cash may sit from the run-rate and still be "on" it.
constexpr double GAP_TOLERANCE = 1.0;
// Caps on what the page shows: the concentration table takes the first ten clients and the "By
// product" line the first six products, in the order the readout gives them.
constexpr std::size_t PAGE_CLIENTS = 10;
constexpr std::size_t BY_PRODUCT_ENTRIES = 6;
constexpr int MONTHLY_MIN_HEIGHT = 250;
constexpr int SMALL_TABLE_HEIGHT = 200;
constexpr double MAX_STARTING_CASH = 100'000'000.0;

// Both overloads defer to money::usd_whole, which also decides how an empty optional reads.
QString money_text(double amount) { return money::usd_whole(amount); }
QString money_text(const std::optional<double>& amount) { return money::usd_whole(amount); }
// The sign is read from the finished text, so it agrees with the figure as shown. Text starting
// "$-" is returned unchanged; otherwise the leading "$" is swapped for "$+", so "$120" becomes
// "$+120" and zero gets a plus too.
QString signed_money(double amount) {
    const QString text = money::usd_whole(amount);
    return text.startsWith(QLatin1String("$-")) ? text : QStringLiteral("$+") + text.mid(1);
}
QString pct(double value) { return numbers::whole_text(value) + QLatin1Char('%'); }
// The sign is chosen after rounding: -0.3 rounds to zero and takes the plus, while -3.0 gets no
// prefix and leaves the minus to whole_text.
QString signed_pct(double value) {
    return (round_half_even(value) >= 0.0 ? QStringLiteral("+") : QString()) + pct(value);
}
QString signed_count(int value) { return (value >= 0 ? QStringLiteral("+") : QString()) + QString::number(value); }
// The html goes in as it stands, so callers must escape text that comes from data. Both markers
// are replaced in one pass, so a "%1" inside the html is not mistaken for a marker.
QString coloured(const QString& colour, const QString& html) {
    return QStringLiteral("<span style=\"color:%1;\">%2</span>").arg(colour, html);
}

// The item has no owner until setItem hands it to a table. Without a colour the table's own text
// colour applies.
QTableWidgetItem* cell(const QString& text, const std::optional<QString>& colour = std::nullopt) {
    auto* item = new QTableWidgetItem(text);
    if (colour) item->setForeground(QColor(*colour));
    return item;
}

// Returns the item it was given, so the call can wrap cell() inside a setItem.
QTableWidgetItem* right(QTableWidgetItem* item) {
    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return item;
}

// Fills `table` with one row per entry; `row` sets the cells of one row.
template <typename Rows, typename Row>
void fill_table(QTableWidget* table, const Rows& rows, std::size_t limit, Row row) {
    // Old items are dropped first, so no cell of an earlier reading survives. The row count must
    // be set before `row` runs, because setItem does not place an item in a row the table lacks.
    // With a limit of 10, 14 entries give 10 rows and 3 entries give 3.
    table->clearContents();
    const TableFill filling(table);
    const int count = static_cast<int>(std::min(rows.size(), limit));
    table->setRowCount(count);
    for (int r = 0; r < count; ++r) row(r, rows[static_cast<std::size_t>(r)]);
}

// The label reads its text as markup, so data text shown in it has to be escaped by whoever sets
// it.
QLabel* rich_line(QWidget* parent, const QString& style = LINE_STYLE) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::RichText);
    label->setWordWrap(true);
    label->setStyleSheet(style);
    return label;
}

QLabel* section_header(const QString& text, QWidget* parent) {
    auto* label = plain_label(text, parent);
    label->setStyleSheet(SECTION_HEADER);
    return label;
}

// "good" and "warn" have their own ink; any other severity is shown in the neutral one.
// severity_icon() below splits the cases the same way, so a new severity belongs in both.
QString severity_colour(const QString& severity) {
    if (severity == QLatin1String("good")) return SUCCESS_INK;
    if (severity == QLatin1String("warn")) return ERROR_INK;
    return INK_SOFT;
}

QString severity_icon(const QString& severity) {
    if (severity == QLatin1String("good")) return QString::fromUtf8("✓");
    if (severity == QLatin1String("warn")) return QString::fromUtf8("⚠");
    return QString::fromUtf8("•");
}

}  // namespace

// Widgets appear on the page in the order they are added here. The cards start as dashes and the
// tables empty; the only value read from the database at this point is the starting cash, and the
// rest waits for fill().
ReportingView::ReportingView(db::Connection& conn, QWidget* parent) : Page(parent), conn_(conn) {
    setAccessibleName(TITLE);
    QVBoxLayout* layout = scrolling_sections(this);
    layout->setSpacing(12);
    add_page_heading(layout, TITLE);
    auto* intro = rich_line(this, PAGE_HINT_STYLE);
    intro->setText(INTRO);
    layout->addWidget(intro);
    layout->addWidget(loading_line());

    focus_ = rich_line(this, focus_panel_style());
    focus_->setObjectName(QStringLiteral("focus_panel"));
    layout->addWidget(focus_);

    // Lays one row of cards and files each under its title. Titles must be unique over the whole
    // page: a repeated one would replace the earlier entry in cards_, and the first card would
    // stay a dash.
    auto add_cards = [&](const std::vector<QString>& titles) {
        auto* row = new CardGrid(this);
        for (const QString& title : titles) {
            auto* card = new StatCard(title, DASH, row);
            cards_[title] = card;
            row->add(card);
        }
        layout->addWidget(row);
    };
    // Makes the table but leaves adding it to the layout to the caller. A height of 0 means no
    // upper limit. The minimum is at most 140: a cap of 200 gives 140, and so does 0, since
    // min(250, 140) is 140.
    auto add_table = [&](const QStringList& headers, int height) {
        QTableWidget* t = table(headers, this);
        if (height > 0) t->setMaximumHeight(height);
        t->setMinimumHeight(std::min(height > 0 ? height : MONTHLY_MIN_HEIGHT, 140));
        return t;
    };
    // Returns the label so that a caller can keep it and change its text later, as is done for
    // by_product_.
    auto add_note = [&](const QString& text) {
        auto* note = plain_label(text, this);
        note->setWordWrap(true);
        note->setStyleSheet(small_note_style());
        layout->addWidget(note);
        return note;
    };

    add_cards({"Run-rate rev / mo", "Earned this mo", "Cash this mo", "3-mo avg cash", "Active clients"});
    gap_ = rich_line(this);
    layout->addWidget(gap_);
    monthly_ = add_table({"Month", "New", "Cash in", "Earned", "Net cash", "Vials out", "Projected",
                          QString::fromUtf8("Δ vs proj"), "MoM %"},
                         0);
    // Raises the 140 that add_table set to 250, as this table has no upper limit and is meant to
    // be the tall one.
    monthly_->setMinimumHeight(MONTHLY_MIN_HEIGHT);
    // The only table added with a stretch factor, so spare page height goes to it and not to the
    // capped tables below.
    layout->addWidget(monthly_, 1);
    add_note(QString::fromUtf8("Snapshots accrue going forward — 'Projected' fills in for the months you snapshotted "
                               "the run-rate, so projection-vs-actual builds up over time."));

    layout->addWidget(section_header(QStringLiteral("Growth & Retention"), this));
    add_cards({"Net this mo", "Churned this mo", "Avg tenure (mo)", "Est. LTV / client", "Churned (all-time)"});
    risk_line_ = rich_line(this);
    layout->addWidget(risk_line_);
    risk_table_ = add_table({"Client", "Product", "Weeks left", "$ / mo", "Urgency"}, SMALL_TABLE_HEIGHT);
    layout->addWidget(risk_table_);
    add_note(QStringLiteral("New / churned / net per month, and how much of each month's cohort is still active:"));
    growth_table_ = add_table({"Month", "New", "Churned", "Net", "Still active", "Retention %"}, SMALL_TABLE_HEIGHT + 40);
    layout->addWidget(growth_table_);

    layout->addWidget(section_header(QStringLiteral("Concentration & Risk"), this));
    add_cards({"Top client %", "Top 3 %", "Distributor %"});
    concentration_table_ = add_table({"Client", "$ / mo", "Share %"}, SMALL_TABLE_HEIGHT + 120);
    layout->addWidget(concentration_table_);
    // Starts empty; fill() writes the product line into it on each readout.
    by_product_ = add_note(QString());

    layout->addWidget(section_header(QStringLiteral("Product & Margin"), this));
    margin_table_ = add_table({"Product", "Clients", "Revenue / mo", "Gross / mo", "Margin %", "% of gross"},
                              SMALL_TABLE_HEIGHT + 40);
    layout->addWidget(margin_table_);

    // The stretch between the heading and the caption pushes the starting-cash field to the right
    // edge.
    auto* cash_row = new QHBoxLayout;
    cash_row->addWidget(section_header(QStringLiteral("Cash & Runway"), this));
    cash_row->addStretch(1);
    auto* caption = plain_label(QStringLiteral("Starting cash"), this);
    caption->setStyleSheet(QStringLiteral("color: %1; font-size: 13px;").arg(MUTED));
    cash_row->addWidget(caption);
    // Read directly from the connection, so the field shows the stored amount before the first
    // readout arrives.
    starting_cash_ = number_field(0.0, MAX_STARTING_CASH, 0, reporting::starting_cash(conn_), {}, this);
    starting_cash_->setPrefix(QStringLiteral("$ "));
    starting_cash_->setMinimumWidth(150);
    starting_cash_->setKeyboardTracking(false);
    // editingFinished comes on Enter and also when the field loses focus, even if nothing was
    // changed; store_starting_cash() sorts out the calls that carry no new amount.
    connect(starting_cash_, &QDoubleSpinBox::editingFinished, this, guarded(this, [this] { store_starting_cash(); }));
    cash_row->addWidget(starting_cash_);
    layout->addLayout(cash_row);
    add_cards({"Cash on hand", "Net flow / mo", "Runway", "Next restock"});
    afford_ = rich_line(this);
    layout->addWidget(afford_);
    restock_table_ = add_table({"Product", "Vials", "Kits", "Cost", "Status"}, SMALL_TABLE_HEIGHT);
    layout->addWidget(restock_table_);

    export_ = new QPushButton(QStringLiteral("Export PDF"), this);
    export_->setStyleSheet(BTN_SECONDARY);
    connect(export_, &QPushButton::clicked, this, guarded(this, [this] { export_pdf(); }));
    snapshot_ = new QPushButton(QStringLiteral("Snapshot This Month's Run-Rate"), this);
    snapshot_->setStyleSheet(BTN_PRIMARY);
    connect(snapshot_, &QPushButton::clicked, this, guarded(this, [this] { snapshot(); }));
    // Pinned through pin_actions instead of being added to the sections' layout like the widgets
    // above.
    pin_actions(this, action_bar({export_, snapshot_}));
}

// The first function works on the connection it is handed and touches no widget; the second puts
// the result on the page. Keep database reads in the first and widget calls in the second.
void ReportingView::refresh() {
    load_async(conn_, [](db::Connection& worker) { return reporting::readout(worker); },
               [this](const reporting::Readout& r) { fill(r); });
}

// Returns early when the field equals the stored amount, so merely leaving the field neither
// writes nor reloads. After a real change the whole page is read again, because the runway figures
// rest on this amount.
void ReportingView::store_starting_cash() {
    const double value = starting_cash_->value();
    if (value == reporting::starting_cash(conn_)) return;
    reporting::set_starting_cash(conn_, value);
    refresh();
}

// Writes before refreshing, so that the new readout already includes the snapshot.
void ReportingView::snapshot() {
    reporting::snapshot_projection(conn_);
    refresh();
}

// Settles the path first, from ask_pdf_path when it is set and from the save dialog otherwise. An
// empty optional stands for a cancelled choice and is passed on to run_export as such.
void ReportingView::export_pdf() {
    const QString suggested = reporting::report_file_name(dates::today());
    std::optional<QString> path;
    if (ask_pdf_path) {
        path = ask_pdf_path(suggested);
    } else {
        const QString chosen = QFileDialog::getSaveFileName(this, QStringLiteral("Export report PDF"), suggested,
                                                            QStringLiteral("PDF files (*.pdf)"));
        // The dialog returns an empty string on cancel; leaving `path` unset turns that into the
        // same answer ask_pdf_path gives.
        if (!chosen.isEmpty()) path = chosen;
    }
    // A plain copy for the messages only, empty after a cancel. The failure text captures it by
    // value, so it does not depend on this function's locals still being there.
    const QString target = path.value_or(QString());
    // Takes the database's path, not conn_ itself; the writing function is given a connection of
    // its own to read from.
    run_export(this, conn_.path(), path,
               {.title = QStringLiteral("Export report PDF"),
                .doing = QString::fromUtf8("Writing the business report\u2026"),
                .shown = target,
                .could_not =
                    [target](const QString& why) {
                        return with_reason(QStringLiteral("Could not write ") + target + QStringLiteral("."), why);
                    }},
               [](db::Connection& conn, const QString& to, const Progress& progress) {
                   reporting::write_report_pdf(conn, to, progress);
               });
}

// Reads the text back from the card's child label named "StatCardValue", so it depends on StatCard
// keeping that object name. An unknown title and a missing label both give empty text.
QString ReportingView::card_value(const QString& title) const {
    const auto it = cards_.find(title);
    if (it == cards_.end()) return {};
    const auto* value = it->second->findChild<QLabel*>(QStringLiteral("StatCardValue"));
    return value ? value->text() : QString();
}

// Redraws every section from the readout alone, without going back to the database, so all figures
// belong to the same reading.
void ReportingView::fill(const reporting::Readout& r) {
    // at() throws for a title the constructor did not register, so a misspelt title shows up as an
    // error and not as a card that silently stays a dash.
    auto card = [this](const QString& title, const QString& value) { cards_.at(title)->set(value); };

    QString focus = QStringLiteral("<b>What to focus on</b>");
    // Each item gets its own line, with icon and text in the colour of its severity. The text is
    // escaped because the panel renders rich text.
    for (const auto& item : r.focus)
        focus += QStringLiteral("<br>") + coloured(severity_colour(item.severity),
                                                   severity_icon(item.severity) + QLatin1Char(' ') + item.text.toHtmlEscaped());
    focus_->setText(focus);

    card(QStringLiteral("Run-rate rev / mo"), money_text(r.summary.run_rate_revenue));
    card(QStringLiteral("Earned this mo"), money_text(r.summary.earned_this_month));
    card(QStringLiteral("Cash this mo"), money_text(r.summary.this_month_cash));
    card(QStringLiteral("3-mo avg cash"), money_text(r.summary.trailing3_avg_cash));
    card(QStringLiteral("Active clients"), QString::number(r.summary.active_count));

    // Three cases with a dead band of one dollar: a gap of 250 reads as above, -250 as below and
    // is negated so the sentence says $250, while 0.8 or exactly 1.0 counts as on run-rate.
    const double gap = r.summary.run_rate_gap;
    if (gap > GAP_TOLERANCE)
        gap_->setText(coloured(SUCCESS_INK, QString::fromUtf8("This month's cash is %1 <b>above</b> run-rate — a windfall "
                                                              "(likely a bulk buy). Expect the coming month to run lighter.")
                                                 .arg(money_text(gap))));
    else if (gap < -GAP_TOLERANCE)
        gap_->setText(coloured(ERROR_INK, QString::fromUtf8("This month's cash is %1 <b>below</b> run-rate — a quiet month "
                                                            "(clients stocked up earlier, or growth is slowing).")
                                               .arg(money_text(-gap))));
    else
        gap_->setText(QStringLiteral("This month's cash is on run-rate."));

    // A reversed copy, so the last month of the readout stands in the top row.
    std::vector<reporting::MonthPerformance> months(r.months.rbegin(), r.months.rend());
    fill_table(monthly_, months, months.size(), [this](int row, const reporting::MonthPerformance& m) {
        monthly_->setItem(row, 0, cell(m.month));
        monthly_->setItem(row, 1, right(cell(QString::number(m.new_actives))));
        monthly_->setItem(row, 2, right(cell(money_text(m.cash_in))));
        monthly_->setItem(row, 3, right(cell(money_text(m.earned_revenue))));
        monthly_->setItem(row, 4, right(cell(money_text(m.net_cash))));
        monthly_->setItem(row, 5, right(cell(numbers::qty_text(m.vials_out))));
        monthly_->setItem(row, 6, right(cell(money_text(m.projected_revenue))));
        // A month without a variance shows a dash. A variance of zero counts as met and is shown
        // in the success colour.
        monthly_->setItem(row, 7, right(m.variance ? cell(signed_money(*m.variance), *m.variance >= 0 ? SUCCESS_INK : ERROR_INK)
                                                   : cell(DASH)));
        // The change against the month before is optional too; a dash keeps "not known" apart from
        // a real 0%.
        monthly_->setItem(row, 8, right(cell(m.mom_cash_pct ? signed_pct(*m.mom_cash_pct) : DASH)));
    });

    // The last growth entry is taken as the current month. With no entries at all, the net and
    // churned cards show 0, not a dash.
    const reporting::GrowthMonth* now = r.growth.empty() ? nullptr : &r.growth.back();
    card(QStringLiteral("Net this mo"), now ? signed_count(now->net) : QStringLiteral("0"));
    card(QStringLiteral("Churned this mo"), QString::number(now ? now->churned : 0));
    card(QStringLiteral("Avg tenure (mo)"), QString::number(r.retention.avg_tenure_months, 'f', 1));
    card(QStringLiteral("Est. LTV / client"), money_text(r.retention.ltv));
    card(QStringLiteral("Churned (all-time)"), QString::number(r.retention.churned_total));

    // The count fills %1 and the monthly sum %2. The call to reach out is appended outside the
    // coloured span, so it keeps the label's normal ink.
    if (!r.risk.clients.empty())
        risk_line_->setText(coloured(ERROR_INK, QString::fromUtf8("<b>⚠ At-risk revenue: %1 client(s) overdue to reorder · "
                                                                  "%2/mo at stake.</b>")
                                                    .arg(r.risk.clients.size())
                                                    .arg(money_text(r.risk.total_monthly))) +
                            QStringLiteral(" Reach out before they lapse."));
    else
        risk_line_->setText(coloured(SUCCESS_INK, QString::fromUtf8("✓ No active clients are overdue to reorder.")));
    fill_table(risk_table_, r.risk.clients, r.risk.clients.size(), [this](int row, const reporting::AtRiskClient& c) {
        risk_table_->setItem(row, 0, cell(c.name));
        risk_table_->setItem(row, 1, cell(c.product));
        risk_table_->setItem(row, 2, right(cell(QString::number(c.weeks_left, 'f', 1))));
        risk_table_->setItem(row, 3, right(cell(money_text(c.monthly_revenue))));
        // Only the urgency cell is tinted: "overdue" as an error, "due_now" as a caution, and any
        // other value in the table's default colour.
        std::optional<QString> colour;
        if (c.urgency == QLatin1String("overdue")) colour = ERROR_INK;
        else if (c.urgency == QLatin1String("due_now")) colour = CAUTION_INK;
        risk_table_->setItem(row, 4, cell(c.urgency, colour));
    });

    // Reversed like the monthly table. `now` points into r.growth and not into this copy, so the
    // order here does not affect the cards.
    std::vector<reporting::GrowthMonth> growth(r.growth.rbegin(), r.growth.rend());
    fill_table(growth_table_, growth, growth.size(), [this](int row, const reporting::GrowthMonth& g) {
        growth_table_->setItem(row, 0, cell(g.month));
        growth_table_->setItem(row, 1, right(cell(QString::number(g.new_count))));
        growth_table_->setItem(row, 2, right(cell(QString::number(g.churned))));
        growth_table_->setItem(row, 3, right(cell(signed_count(g.net), g.net >= 0 ? SUCCESS_INK : ERROR_INK)));
        growth_table_->setItem(row, 4, right(cell(QString::number(g.still_active))));
        // The retention rate is optional, and a month without one shows a dash instead of 0%.
        growth_table_->setItem(row, 5, right(cell(g.retention_pct ? pct(*g.retention_pct) : DASH)));
    });

    // The shares arrive as percentages, and pct() only rounds and adds the sign: 42.0 shows as
    // "42%", while a fraction such as 0.42 would show as "0%".
    card(QStringLiteral("Top client %"), pct(r.concentration.top1_share));
    card(QStringLiteral("Top 3 %"), pct(r.concentration.top3_share));
    card(QStringLiteral("Distributor %"), pct(r.concentration.distributor_share));
    // Takes the first ten clients in the order given; nothing is sorted here, so the ranking has
    // to come from the readout.
    fill_table(concentration_table_, r.concentration.clients, PAGE_CLIENTS,
               [this](int row, const reporting::ClientShare& c) {
                   concentration_table_->setItem(row, 0, cell(c.name));
                   concentration_table_->setItem(row, 1, right(cell(money_text(c.revenue))));
                   concentration_table_->setItem(row, 2, right(cell(pct(c.share))));
               });
    // Builds "code revenue (share%)" for up to six products, joined by dots, or a single dash when
    // there are none.
    QStringList entries;
    for (std::size_t i = 0; i < r.concentration.by_product.size() && i < BY_PRODUCT_ENTRIES; ++i) {
        const auto& p = r.concentration.by_product[i];
        entries << p.code + QLatin1Char(' ') + money_text(p.revenue) + QStringLiteral(" (") + pct(p.share) +
                       QLatin1Char(')');
    }
    by_product_->setText(QStringLiteral("By product: ") +
                         (entries.isEmpty() ? DASH : entries.join(QString::fromUtf8(" · "))));

    fill_table(margin_table_, r.margins, r.margins.size(), [this](int row, const reporting::ProductMargin& m) {
        margin_table_->setItem(row, 0, cell(m.code));
        margin_table_->setItem(row, 1, right(cell(QString::number(m.clients))));
        margin_table_->setItem(row, 2, right(cell(money_text(m.revenue))));
        margin_table_->setItem(row, 3, right(cell(money_text(m.gross))));
        margin_table_->setItem(row, 4, right(cell(pct(m.margin_pct))));
        margin_table_->setItem(row, 5, right(cell(pct(m.gross_share))));
    });

    const auto& runway = r.runway;
    // While the user is in the field its text is left alone, so a readout that arrives late cannot
    // overwrite an amount being typed.
    if (!starting_cash_->hasFocus()) {
        // Mutes the field while the stored amount is put in, so that filling it does not pass for
        // an edit.
        const QSignalBlocker quiet(starting_cash_);
        starting_cash_->setValue(runway.starting_cash);
    }
    card(QStringLiteral("Cash on hand"), money_text(runway.cash_on_hand));
    card(QStringLiteral("Net flow / mo"), signed_money(runway.monthly_net));
    card(QStringLiteral("Runway"), reporting::runway_text(runway));
    card(QStringLiteral("Next restock"), money_text(runway.restock_cost));
    // The order of the cases matters: with nothing to buy, neither "covered" nor "short" makes
    // sense. The shortfall is the cost less the cash on hand, so a 5000 restock against 3200 held
    // is short by 1800.
    if (runway.restock_cost <= 0)
        afford_->setText(QStringLiteral("Nothing needs restocking right now."));
    else if (runway.covered)
        afford_->setText(coloured(SUCCESS_INK, QString::fromUtf8("Next restock ~%1 — covered; ~%2 left after.")
                                                   .arg(money_text(runway.restock_cost), money_text(runway.cash_after_restock))));
    else
        afford_->setText(coloured(ERROR_INK, QString::fromUtf8("Next restock ~%1 but you hold ~%2 — short by %3.")
                                                 .arg(money_text(runway.restock_cost), money_text(runway.cash_on_hand),
                                                      money_text(runway.restock_cost - runway.cash_on_hand))));
    // The status is shown as the readout words it, without colour or translation.
    fill_table(restock_table_, runway.restock_items, runway.restock_items.size(),
               [this](int row, const reporting::RestockItem& item) {
                   restock_table_->setItem(row, 0, cell(item.code));
                   restock_table_->setItem(row, 1, right(cell(numbers::qty_text(item.vials))));
                   restock_table_->setItem(row, 2, right(cell(QString::number(item.kits))));
                   restock_table_->setItem(row, 3, right(cell(money_text(item.cost))));
                   restock_table_->setItem(row, 4, cell(item.status));
               });
}

}  // namespace cw::ui
