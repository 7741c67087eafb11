/*
 * Shows the day's key figures, the dated agenda, the products to reorder, the stock panel and a
 * written briefing, and turns the suggested order into a prefilled dialog. refresh() gathers
 * everything into one DashboardData on a worker, and fill() hands it out section by section. A new
 * horizon reloads the agenda alone unless a read is already running, in which case the full read
 * is started again. horizon_ carries the chosen window into both paths, and agenda_ keeps the
 * items behind the table rows so that a double click can find its destination.
 */
#include "app/ui/pages/overview/dashboard_view.h"

#include "app/core/money.h"
#include "app/core/numbers.h"
#include "app/ui/dialogs/orders/order_dialog.h"
#include "app/ui/kit/dashboard_styles.h"
#include "app/ui/kit/guard.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/widgets.h"

#include <QBrush>
#include <QColor>
#include <QComboBox>
#include <QEvent>
#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace cw::ui {

namespace {

constexpr int SECTION_SPACING = 16;
constexpr int CARD_SPACING = 12;
// Where the six cards do not fit side by side they stand in two rows of three.
constexpr int NARROW_CARD_COLUMNS = 3;
constexpr int AGENDA_MAX_HEIGHT = 210;
constexpr int REORDER_MAX_HEIGHT = 170;

// A key without an entry comes back unchanged, so an unfamiliar kind or status still shows as
// readable text.
QString label_of(const std::map<QString, QString>& labels, const QString& key) {
    const auto it = labels.find(key);
    return it != labels.end() ? it->second : key;
}

QTableWidgetItem* coloured(const QString& text, const QString& colour, bool bold = false) {
    auto* item = new QTableWidgetItem(text);
    item->setForeground(QBrush(QColor(colour)));
    if (bold) {
        // font() returns a copy, so the bold version has to be set back on the item.
        QFont font = item->font();
        font.setBold(true);
        item->setFont(font);
    }
    return item;
}

// As tall as its rows (one at least), never taller than `max`: a short list leaves no empty
// box, a long one scrolls inside the page.
void fit_height(QTableWidget* t, int max) {
    // Header, both frame edges and two spare pixels, then the rows. With a 30 px header, a 1 px
    // frame and 30 px rows, five rows need 34 + 150 = 184 and fit under 210; ten would need 334
    // and are held at 210.
    int height = t->horizontalHeader()->sizeHint().height() + 2 * t->frameWidth() + 2;
    height += std::max(1, t->rowCount()) * t->verticalHeader()->defaultSectionSize();
    t->setFixedHeight(std::min(max, height));
}

// 0 gives "today", 3 gives "3d" and -2 gives "2d overdue"; the negation keeps a minus sign out of
// the overdue text.
QString days_text(long long days_out) {
    if (days_out == 0) return QStringLiteral("today");
    if (days_out > 0) return QString::number(days_out) + QLatin1Char('d');
    return QString::number(-days_out) + QStringLiteral("d overdue");
}

// "2 orders · ~5d out": the orders in flight and the soonest arrival when it is known.
QString inflight_text(const franchisee::StockPosture& p) {
    QString text = QString::number(p.incoming_orders) + QStringLiteral(" order") +
                   (p.incoming_orders == 1 ? QString() : QStringLiteral("s"));
    if (p.inflight_eta_days)
        text += QStringLiteral(" \u00b7 ~") + QString::number(*p.inflight_eta_days) + QStringLiteral("d out");
    return text;
}

}  // namespace

// The day counts become the picker's item data. DEFAULT_HORIZON_DAYS has to be among them, or
// findData returns -1 and the picker starts with nothing selected.
const std::vector<std::pair<QString, int>> DashboardView::HORIZONS = {
    {QStringLiteral("Next 7 days"), 7}, {QStringLiteral("Next 14 days"), 14}, {QStringLiteral("Next 30 days"), 30}};

// The overview comes first because the panel is built from its stock and postures. The stock is
// given away by move, so data.overview.stock must not be read afterwards; the postures stay, as
// fill_reorder() still needs them.
DashboardData read_dashboard(db::Connection& conn, int horizon_days) {
    DashboardData data{.overview = dashboard::overview(conn, horizon_days)};
    data.panel = read_stock_panel(conn, std::move(data.overview.stock), data.overview.postures);
    return data;
}

DashboardView::DashboardView(db::Connection& conn, std::function<void(const QString&)> navigate, QWidget* parent)
    : Page(parent), conn_(conn), navigate_(std::move(navigate)) {
    setAccessibleName(QStringLiteral("Today's Briefing"));
    QVBoxLayout* layout = scrolling_sections(this);
    layout->setSpacing(SECTION_SPACING);

    auto* title = plain_label(QStringLiteral("Today's Briefing"), this);
    title->setObjectName(QStringLiteral("page_title"));
    title->setStyleSheet(PAGE_TITLE_STYLE);
    layout->addWidget(title);
    layout->addWidget(loading_line());

    // The order of these names is tied to the values in fill_cards(), which are matched to the
    // cards by position alone.
    cards_grid_ = new QGridLayout;
    cards_grid_->setSpacing(CARD_SPACING);
    for (const char* name : {"Active clients", "Revenue / mo", "Net profit / mo", "Pipeline (weighted)", "Owed (vials)",
                             "Supplies to reorder"})
        cards_.push_back(new StatCard(QString::fromUtf8(name), DASH, this));
    layout->addLayout(cards_grid_);
    // Watches the widget that holds the sections, since its width decides how many cards fit in a
    // row.
    layout->parentWidget()->installEventFilter(this);
    // This first call is also what puts the cards into the grid.
    arrange_cards();

    auto* agenda_row = new QHBoxLayout;
    auto* agenda_heading = plain_label(QStringLiteral("On the agenda"), this);
    agenda_heading->setStyleSheet(SECTION_HEADER);
    horizon_picker_ = new QComboBox(this);
    for (const auto& [text, days] : HORIZONS) horizon_picker_->addItem(text, days);
    // Set before the signal is connected, so choosing the default does not start a read.
    horizon_picker_->setCurrentIndex(horizon_picker_->findData(DEFAULT_HORIZON_DAYS));
    auto* show = plain_label(QStringLiteral("Show:"), this);
    show->setStyleSheet(STOCK_PANEL_LABEL_STYLE);
    agenda_row->addWidget(agenda_heading);
    agenda_row->addStretch(1);
    agenda_row->addWidget(show);
    agenda_row->addWidget(horizon_picker_);
    layout->addLayout(agenda_row);

    agenda_table_ = table({"Date", "In", "What", "Detail", "Status"}, this);
    layout->addWidget(agenda_table_);
    agenda_empty_ = plain_label(QStringLiteral("Nothing dated in this window \u2014 you're caught up."), this);
    agenda_empty_->setStyleSheet(PAGE_HINT_STYLE);
    layout->addWidget(agenda_empty_);

    reorder_heading_ = plain_label(QStringLiteral("Stock to reorder"), this);
    reorder_heading_->setStyleSheet(SUBSECTION_HEADING_STYLE);
    reorder_table_ = table({"Product", "Cover", "Status", "Suggested buy", "Incoming"}, this);
    layout->addWidget(reorder_heading_);
    layout->addWidget(reorder_table_);

    auto* panel_heading = plain_label(QStringLiteral("Stock by peptide"), this);
    panel_heading->setStyleSheet(SUBSECTION_HEADING_STYLE);
    panel_ = new PeptideStockPanel(conn_, this);
    // Keeps the panel from growing past its natural height; the spare room goes to the briefing,
    // the only widget here added with a stretch factor.
    panel_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    layout->addWidget(panel_heading);
    layout->addWidget(panel_);

    briefing_ = new QLabel(this);
    briefing_->setObjectName(QStringLiteral("briefing"));
    briefing_->setStyleSheet(dashboard_style::BRIEFING_BOX);
    briefing_->setTextFormat(Qt::RichText);
    briefing_->setWordWrap(true);
    briefing_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    briefing_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    layout->addWidget(briefing_, 1);

    order_ = new QPushButton(QStringLiteral("+ Order Inventory"), this);
    order_->setStyleSheet(BTN_PRIMARY);
    pin_actions(this, action_bar({order_}));

    connect(order_, &QPushButton::clicked, this, guarded(this, [this] { build_order(); }));
    // The combo box reports -1 when nothing is selected, and that carries no day count, so it is
    // ignored.
    connect(horizon_picker_, &QComboBox::currentIndexChanged, this, guarded(this, [this](int index) {
                if (index >= 0) change_horizon(horizon_picker_->itemData(index).toInt());
            }));
    connect(agenda_table_, &QTableWidget::cellDoubleClicked, this,
            guarded(this, [this](int row, int) { open_agenda_row(row); }));

    // The frame before the first read: nothing dated and nothing to reorder.
    fill_agenda({});
    fill_reorder({});
}

// The horizon is captured by value, so the worker does not read the member, and a later change of
// the picker leaves a running read as it was.
void DashboardView::refresh() {
    load_async(
        conn_, [horizon = horizon_](db::Connection& worker) { return read_dashboard(worker, horizon); },
        [this](DashboardData& data) { fill(data); });
}

void DashboardView::change_horizon(int days) {
    // Stored before anything else, because refresh() takes the window from this member.
    horizon_ = days;
    // A newer read drops the one on its way, which holds more than the agenda.
    if (loading()) {
        refresh();
        return;
    }
    // Only the agenda depends on the picker, so the cards, reorder list, panel and briefing keep
    // what they show.
    load_async(
        conn_, [days](db::Connection& worker) { return agenda::agenda_items(worker, std::nullopt, days); },
        [this](std::vector<agenda::AgendaItem>& items) { fill_agenda(std::move(items)); });
}

// Uses up the data: the agenda and the panel are moved out, so `data` must not be used for them
// again after this.
void DashboardView::fill(DashboardData& data) {
    fill_cards(data.overview);
    fill_agenda(std::move(data.overview.agenda));
    fill_reorder(data.overview.postures);
    fill_briefing(data.overview.briefing);
    panel_->show_data(std::move(data.panel));
}

// Each value belongs to the card at the same index, so a card added or moved in the constructor
// needs the same change here. The loop runs over the cards, so the array may not be shorter than
// cards_.
void DashboardView::fill_cards(const dashboard::Overview& o) {
    const franchisee::MoneySummary& s = o.summary;
    const QString values[] = {QString::number(s.active_count),
                              money::usd_whole(s.active_revenue),
                              money::usd_whole(s.active_net),
                              money::usd_whole(s.prospect_gross_weighted),
                              numbers::qty_text(o.owed_vials),
                              QString::number(o.supplies_to_reorder)};
    for (std::size_t i = 0; i < cards_.size(); ++i) cards_[i]->set(values[i]);
    arrange_cards();  // longer figures may no longer fit in one row
}

// Chooses between one row and rows of three. If PAGE_MARGIN were 24, six cards with a widest of
// 180 would need 48 + 1080 + 60 = 1188: a page 1200 wide gets one row, one of 1100 gets two rows.
// On a change the grid is emptied and filled anew; deleting a layout item leaves its card alive.
void DashboardView::arrange_cards() {
    const int n = static_cast<int>(cards_.size());
    // The columns share the width equally, so one row needs the widest card's width n times.
    int widest = 0;
    // Measures what the cards would like, not their present width, so the result does not depend
    // on the current arrangement.
    for (StatCard* card : cards_) widest = std::max(widest, card->sizeHint().width());
    const int wide = PAGE_MARGIN * 2 + n * widest + (n - 1) * CARD_SPACING;
    const int columns = wide <= cards_grid_->parentWidget()->width() ? n : NARROW_CARD_COLUMNS;
    // Most resizes do not change the column count; stopping here spares the grid a needless
    // rebuild.
    if (columns == card_columns_) return;
    // In one row the cards claim no width of their own, so a narrower page is not held wide by
    // them and can fall back to rows of three, which do claim it.
    for (StatCard* card : cards_)
        card->setSizePolicy(columns == n ? QSizePolicy::Ignored : QSizePolicy::Preferred, QSizePolicy::Preferred);
    while (QLayoutItem* item = cards_grid_->takeAt(0)) delete item;
    // Columns no longer in use are set back to 0. Going from six to three would otherwise leave
    // the empty ones claiming half the width.
    for (int c = 0; c < n; ++c) cards_grid_->setColumnStretch(c, c < columns ? 1 : 0);
    // With three columns the fifth card (i = 4) lands in row 1, column 1.
    for (int i = 0; i < n; ++i) cards_grid_->addWidget(cards_[static_cast<std::size_t>(i)], i / columns, i % columns);
    card_columns_ = columns;
}

// Only looks at the resize and then passes the event on, so the watched widget still handles it as
// usual.
bool DashboardView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize && watched == cards_grid_->parentWidget()) arrange_cards();
    return Page::eventFilter(watched, event);
}

// agenda_ and the table rows share one order, and open_agenda_row() relies on it: row r must stay
// agenda_[r], so the table cannot be sorted on its own.
void DashboardView::fill_agenda(std::vector<agenda::AgendaItem> items) {
    agenda_ = std::move(items);
    {
        // The inner block ends this guard before the table's visibility and height are set.
        const TableFill filling(agenda_table_);
        agenda_table_->setRowCount(static_cast<int>(agenda_.size()));
        for (int r = 0; r < static_cast<int>(agenda_.size()); ++r) {
            const agenda::AgendaItem& item = agenda_[static_cast<std::size_t>(r)];
            const QString colour = label_of(AGENDA_URGENCY_COLOR, item.urgency);
            agenda_table_->setItem(r, 0, new QTableWidgetItem(item.date));
            agenda_table_->setItem(r, 1, coloured(days_text(item.days_out), colour));
            agenda_table_->setItem(
                r, 2, new QTableWidgetItem(label_of(AGENDA_KIND_LABEL, item.kind) + QStringLiteral(" \u00b7 ") + item.title));
            agenda_table_->setItem(r, 3, new QTableWidgetItem(item.detail));
            agenda_table_->setItem(r, 4, coloured(item.urgency, colour));
        }
    }
    // Either the table or the "caught up" line is visible, never both.
    agenda_table_->setVisible(!agenda_.empty());
    agenda_empty_->setVisible(agenda_.empty());
    // Comes after the rows are set, since the height is worked out from their number.
    fit_height(agenda_table_, AGENDA_MAX_HEIGHT);
}

void DashboardView::fill_reorder(const std::vector<franchisee::StockPosture>& postures) {
    // Points into `postures` without copying, so the list is only good for the length of this
    // call.
    std::vector<const franchisee::StockPosture*> rows;
    for (const franchisee::StockPosture& p : postures)
        if (dashboard::needs_reorder(p)) rows.push_back(&p);
    {
        const TableFill filling(reorder_table_);
        reorder_table_->setRowCount(static_cast<int>(rows.size()));
        for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
            const franchisee::StockPosture& p = *rows[static_cast<std::size_t>(r)];
            // Below par but for the orders on their way: the buy is already placed.
            const bool inbound = p.addressed && p.status == QLatin1String("ok");
            QTableWidgetItem* status =
                inbound ? coloured(QStringLiteral("being addressed"), dashboard_style::INBOUND_INK, true)
                        : coloured(label_of(POSTURE_LABEL, p.status), label_of(POSTURE_COLOR, p.status), true);
            // Inbound cover is tested first, so such a product shows no new buy even if kits are
            // suggested. Otherwise 2 kits of 20 vials in total read "2 kit(s) · 20v", and no
            // suggestion gives a dash.
            QTableWidgetItem* buy = nullptr;
            if (inbound)
                buy = coloured(QStringLiteral("covered by inbound"), dashboard_style::INBOUND_INK);
            else if (p.suggested_kits != 0)
                buy = new QTableWidgetItem(QString::number(p.suggested_kits) + QStringLiteral(" kit(s) \u00b7 ") +
                                           numbers::whole_text(p.suggested_vials) + QLatin1Char('v'));
            else
                buy = new QTableWidgetItem(DASH);
            QTableWidgetItem* incoming = p.incoming_orders > 0
                                             ? coloured(inflight_text(p), dashboard_style::INBOUND_INK)
                                             : new QTableWidgetItem(DASH);
            reorder_table_->setItem(r, 0, new QTableWidgetItem(p.code + QStringLiteral(" \u2014 ") + p.name));
            // Shown as weeks with one decimal, such as "3.5w", or a dash when the cover is not
            // known.
            reorder_table_->setItem(r, 1, new QTableWidgetItem(p.weeks_of_cover ? QString::number(*p.weeks_of_cover, 'f', 1) +
                                                                                      QLatin1Char('w')
                                                                                : DASH));
            reorder_table_->setItem(r, 2, status);
            reorder_table_->setItem(r, 3, buy);
            reorder_table_->setItem(r, 4, incoming);
        }
    }
    // With nothing to reorder, the heading goes along with the table, so no title is left over an
    // empty space.
    reorder_heading_->setVisible(!rows.empty());
    reorder_table_->setVisible(!rows.empty());
    fit_height(reorder_table_, REORDER_MAX_HEIGHT);
}

void DashboardView::fill_briefing(const std::vector<QString>& sentences) {
    // Names and codes are the operator's text: escaped, so none of them becomes markup.
    QString html;
    for (const QString& sentence : sentences)
        html += QStringLiteral("<p style=\"margin-top: 6px; margin-bottom: 6px;\">\u2022 ") + sentence.toHtmlEscaped() +
                QStringLiteral("</p>");
    briefing_->setText(html);
}

// Does nothing when no navigation callback was given or the row has no matching agenda item.
void DashboardView::open_agenda_row(int row) {
    if (!navigate_ || row < 0 || row >= static_cast<int>(agenda_.size())) return;
    navigate_(agenda_[static_cast<std::size_t>(row)].nav_key);
}

void DashboardView::build_order() {
    // Works out the suggestion anew at the click instead of using the rows on screen, which may be
    // from an earlier read.
    const dashboard::SuggestedOrder suggested = dashboard::suggested_order(conn_);
    OrderPrefill prefill{.channel = suggested.channel, .shipping = suggested.shipping};
    for (const dashboard::SuggestedOrder::Line& line : suggested.lines)
        prefill.lines.push_back({.product_id = line.product_id,
                                 .qty_kits = line.kits,
                                 .unit_cost = line.unit_cost,
                                 .vials_per_kit = static_cast<double>(line.vials_per_kit)});
    // exec() holds here until the dialog closes. Only an accepted order leads to a refresh; a
    // cancelled one leaves the page as it is.
    OrderDialog dialog(conn_, this, std::nullopt, prefill);
    if (dialog.exec() == QDialog::Accepted) refresh();
}

}  // namespace cw::ui
