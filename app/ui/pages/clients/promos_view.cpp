/*
 * Shows supplier promos as cards and the operator's own promos in a table, with the clients to
 * contact for the selected one. refresh() draws both halves from the database at once, while
 * refresh_feed() fetches on a worker and then redraws the cards alone. Each redraw of the local
 * table goes through show_local(), which rebuilds promo_ids_ in row order and ends in
 * show_audience(). The selection and double-click handlers find their promo through promo_ids_, so
 * it must match the rows.
 */
#include "app/ui/pages/clients/promos_view.h"

#include "app/core/dates.h"
#include "app/core/settings.h"
#include "app/ui/dialogs/clients/local_promo_dialog.h"
#include "app/ui/kit/guard.h"
#include "app/ui/kit/in_view.h"
#include "app/ui/kit/promo_styles.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/widgets.h"
#include "app/ui/kit/workers.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>

#include <memory>

namespace cw::ui {

namespace {

const QString TITLE = QStringLiteral("Promos");
const QString NO_ADDRESS = QStringLiteral(
    "No feed URL set. Add your supplier's promo feed URL in Settings to pull promos. (Everything else works fully "
    "offline.)");
const QString SELECT_HINT = QStringLiteral(
    "Select a promo to see the clients due or nearing reorder \u2014 the people to send it to first.");
const QString META_JOIN = QStringLiteral("  \u00b7  ");
constexpr int LOCAL_TABLE_MAX_HEIGHT = 180;
constexpr int NUDGE_TABLE_MIN_HEIGHT = 220;

// The parent may be left out when the label goes straight into a layout, because the layout gives
// it a parent once it belongs to a widget.
QLabel* styled(const QString& text, const QString& style, QWidget* parent = nullptr) {
    QLabel* label = plain_label(text, parent);
    label->setStyleSheet(style);
    return label;
}

// A heading at the left of a row with its button at the right.
QHBoxLayout* heading_row(const QString& heading, QPushButton* button) {
    // Created without a parent: the caller has to pass the row to addLayout(), which takes
    // ownership of it and gives its widgets their parent.
    auto* row = new QHBoxLayout();
    row->addWidget(styled(heading, promo_style::SECTION_HEADING));
    row->addStretch(1);
    row->addWidget(button);
    return row;
}

QTableWidgetItem* cell(const QString& text) { return new QTableWidgetItem(text); }

// Describes the days a promo runs. With neither day set it is a dash; with one set, the open side
// becomes an ellipsis, so a promo with only a start reads as that day, an arrow and "…".
QString window_text(const promos::LocalPromo& p) {
    if (!p.starts && !p.ends) return DASH;
    const auto end = [](const std::optional<QDate>& day) {
        return day ? dates::iso(*day) : QStringLiteral("\u2026");
    };
    return end(p.starts) + QStringLiteral(" \u2192 ") + end(p.ends);
}

}  // namespace

PromosView::PromosView(db::Connection& conn, std::function<void(const QString&)> navigate, QWidget* parent)
    : Page(parent), conn_(conn), navigate_(std::move(navigate)) {
    setAccessibleName(TITLE);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(PAGE_MARGIN, PAGE_MARGIN, PAGE_MARGIN, PAGE_MARGIN);
    layout->setSpacing(16);
    add_page_heading(layout, TITLE,
                     QStringLiteral("Supplier promos you pull read-only (turn a group buy into a campaign in one "
                                    "tap), plus your own promos to send your clients. Everything stays local \u2014 "
                                    "the feed is a broadcast you read, nothing about your clients ever goes out."));

    refresh_ = new QPushButton(QStringLiteral("Refresh promos"), this);
    refresh_->setStyleSheet(BTN_SECONDARY);
    connect(refresh_, &QPushButton::clicked, this, guarded(this, [this] { refresh_feed(); }));
    layout->addLayout(heading_row(QStringLiteral("From your supplier"), refresh_));
    status_ = styled(QString(), promo_style::STATUS_LINE, this);
    status_->setWordWrap(true);
    layout->addWidget(status_);
    // The cards get a container and column of their own, so show_cards() can empty that column
    // without disturbing the rest of the page.
    cards_ = new QWidget(this);
    card_column_ = new QVBoxLayout(cards_);
    card_column_->setContentsMargins(0, 0, 0, 0);
    card_column_->setSpacing(10);
    layout->addWidget(cards_);

    auto* add = new QPushButton(QStringLiteral("New promo"), this);
    add->setStyleSheet(BTN_PRIMARY);
    // Called without an id, which opens the dialog for a new promo; the double-click handler below
    // passes the id of an existing one.
    connect(add, &QPushButton::clicked, this, guarded(this, [this] { open_promo(); }));
    layout->addLayout(heading_row(QStringLiteral("Your promos"), add));
    local_ = table({QStringLiteral("Promo"), QStringLiteral("Product"), QStringLiteral("Discount"),
                    QStringLiteral("Window"), QStringLiteral("Active")});
    local_->setMaximumHeight(LOCAL_TABLE_MAX_HEIGHT);
    set_empty_text(local_, QStringLiteral("No promos of your own yet. New promo adds the first."));
    // Keeps the client list in step with the operator's selection. show_local() silences this
    // signal during a rebuild and calls show_audience() itself.
    connect(local_, &QTableWidget::itemSelectionChanged, this, guarded(this, [this] { show_audience(); }));
    connect(local_, &QTableWidget::cellDoubleClicked, this, guarded(this, [this](int row, int) {
                if (row >= 0 && row < static_cast<int>(promo_ids_.size()))
                    open_promo(promo_ids_[static_cast<std::size_t>(row)]);
            }));
    layout->addWidget(local_);

    layout->addWidget(styled(QStringLiteral("Who to send it to"), promo_style::SUB_HEADING, this));
    hint_ = styled(SELECT_HINT, promo_style::STATUS_LINE, this);
    hint_->setWordWrap(true);
    layout->addWidget(hint_);
    nudge_ = table({QStringLiteral("Client"), QStringLiteral("Product"), QStringLiteral("Reorder by"),
                    QStringLiteral("Days left"), QStringLiteral("Urgency")});
    nudge_->setMinimumHeight(NUDGE_TABLE_MIN_HEIGHT);
    layout->addWidget(nudge_, 1);

    // Has to come last, because it writes to the status line, the cards and both tables, which
    // must exist by then. Being called from the constructor, it runs this class's own version even
    // if a subclass overrides it.
    refresh();
}

void PromosView::refresh() {
    const promos::Page page = promos::page(conn_);
    // A missing feed URL takes precedence over the count of cached promos, but the cached cards
    // are still drawn below in either case.
    if (page.feed_url.isEmpty()) set_plain_text(status_, NO_ADDRESS);
    else if (!page.cached.empty())
        set_plain_text(status_, QStringLiteral("%1 cached promo(s). Tap Refresh to pull the latest.")
                                    .arg(page.cached.size()));
    else set_plain_text(status_, QStringLiteral("Tap Refresh promos to pull your supplier's feed."));
    show_cards(page.cached);
    show_local(page.local);
}

void PromosView::refresh_feed() {
    // Trimmed, so a setting of nothing but spaces counts as no URL.
    const QString address = settings::get_text(conn_, QStringLiteral("promo_feed_url")).trimmed();
    if (address.isEmpty()) {
        // Nothing to ask: the cache is all there is.
        set_plain_text(status_, NO_ADDRESS);
        show_cards(promos::settle_fetch(conn_, {}).cards);
        return;
    }
    // Stops a second fetch from being started with the button while one is running; settle()
    // enables it again on success and on failure.
    refresh_->setEnabled(false);
    set_plain_text(status_, QStringLiteral("Checking for supplier promos\u2026"));
    // The common end of both outcomes. It uses the widgets and the view's own connection, so it
    // belongs in the callbacks and not in the fetching step. The callbacks hold copies of it,
    // since this function has returned by the time they run.
    const auto settle = [this](const std::vector<promos::Entry>& fetched) {
        // Done before the database work, so that an error there cannot leave the button disabled.
        refresh_->setEnabled(true);
        const promos::FeedState state = promos::settle_fetch(conn_, fetched);
        const auto n = static_cast<qsizetype>(state.cards.size());
        // Three outcomes: cards from the feed itself, where the count may be any number; cards
        // from the cache, say 3, shown as offline; and a cache with nothing in it. The counts are
        // of the cards about to be drawn, not of the entries fetched.
        if (!state.from_cache) set_plain_text(status_, QStringLiteral("%1 active promo(s) from your supplier.").arg(n));
        else if (n > 0) set_plain_text(status_, QStringLiteral("Offline \u2014 showing %1 cached promo(s).").arg(n));
        else set_plain_text(status_, QStringLiteral("Couldn't reach the feed (offline-safe) \u2014 no cached promos."));
        show_cards(state.cards);
    };
    // The worker gets a copy of the address and nothing else of the view. A failure is passed on
    // as an empty list, so it is settled in the same way as a feed that gave no entries.
    run_async(
        this,
        [address] { return promos::fetch_feed(address); },
        [settle](const std::vector<promos::Entry>& entries) { settle(entries); },
        {.on_failed = [settle](const QString&) { settle({}); }});
}

// Replaces everything in the column, including the "no promos" label of an earlier call, since
// that label sits in the same layout.
void PromosView::show_cards(const std::vector<promos::Card>& cards) {
    while (QLayoutItem* item = card_column_->takeAt(0)) {
        // Later, not now: the card whose button is being handled may be among them.
        if (QWidget* w = item->widget()) {
            // deleteLater() leaves the widget alive until the event loop runs, so without hiding
            // it the old card could still be seen, no longer laid out, beside the new ones.
            w->hide();
            w->deleteLater();
        }
        // takeAt() hands over the layout item, which is separate from the widget it holds and must
        // be deleted on its own.
        delete item;
    }
    if (cards.empty()) {
        card_column_->addWidget(styled(QStringLiteral("No supplier promos right now."), promo_style::EMPTY_FEED, cards_));
        return;
    }
    for (const promos::Card& c : cards) card_column_->addWidget(card(c));
}

// Builds one card as a child of cards_ and returns it for show_cards() to place in the column.
// Optional parts are left out altogether when the entry lacks them, so no empty labels or stray
// separators appear.
QWidget* PromosView::card(const promos::Card& c) {
    const promos::Entry& e = c.entry;
    auto* frame = new QFrame(cards_);
    frame->setObjectName(QStringLiteral("promo_card"));
    frame->setStyleSheet(promo_style::CARD);
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(6);

    auto* top = new QHBoxLayout();
    top->setSpacing(10);
    top->addWidget(e.is_group_buy() ? styled(QStringLiteral("GROUP BUY"), promo_style::GROUP_BUY_TAG, frame)
                                    : styled(QStringLiteral("PROMO"), promo_style::PROMO_TAG, frame));
    QLabel* title = styled(e.title, promo_style::CARD_TITLE, frame);
    title->setWordWrap(true);
    top->addWidget(title, 1);
    QStringList when;
    // Keeps the first ten characters, enough for a date written as year-month-day, and so drops a
    // time that follows it. Shorter text is shown whole.
    if (e.deadline) when << QStringLiteral("by ") + e.deadline->left(10);
    if (e.expires_at) when << QStringLiteral("expires ") + e.expires_at->left(10);
    if (!when.isEmpty()) top->addWidget(styled(when.join(QStringLiteral(" \u00b7 ")), promo_style::CARD_DATES, frame));
    column->addLayout(top);

    if (!e.body.isEmpty()) {
        QLabel* body = styled(e.body, promo_style::CARD_BODY, frame);
        body->setWordWrap(true);
        column->addWidget(body);
    }
    QStringList meta;
    if (e.product_code) meta << QStringLiteral("Product ") + *e.product_code;
    // A threshold of zero is treated like a missing one, so a card never reads "0 kits".
    if (e.kit_threshold && *e.kit_threshold != 0) meta << QString::number(*e.kit_threshold) + QStringLiteral(" kits");
    if (e.reward_note) meta << QStringLiteral("Reward: ") + *e.reward_note;
    if (!meta.isEmpty()) {
        QLabel* line = styled(meta.join(META_JOIN), promo_style::CARD_META, frame);
        line->setWordWrap(true);
        column->addWidget(line);
    }

    // Only group buys get a button. When the card is not startable the button stays visible but
    // disabled, with the line above it telling the operator what to do first.
    if (e.is_group_buy()) {
        if (!c.startable)
            column->addWidget(styled(QStringLiteral("Add this product in Products to start a campaign."),
                                     promo_style::NO_PRODUCT_HINT, frame),
                              0, Qt::AlignRight);
        auto* start = new QPushButton(QStringLiteral("Start campaign"), frame);
        start->setStyleSheet(promo_style::START_BUTTON);
        start->setEnabled(c.startable);
        // Captures the entry by value although `e` is a reference: the list the card was drawn
        // from is gone by the time the button is clicked.
        connect(start, &QPushButton::clicked, this, guarded(this, [this, e] { start_campaign(e); }));
        column->addWidget(start, 0, Qt::AlignRight);
    }
    return frame;
}

void PromosView::start_campaign(const promos::Entry& entry) {
    // The result is checked even though the button is enabled only for startable cards, because
    // that was decided when the card was drawn and the products may have changed since. On failure
    // the page stays as it is.
    if (!promos::start_campaign_from_promo(conn_, entry)) {
        QMessageBox::warning(this, QStringLiteral("Start campaign"),
                             QStringLiteral("Couldn't match this promo's product to your catalog. Add the product in "
                                            "Products first, then try again."));
        return;
    }
    QMessageBox::information(this, QStringLiteral("Campaign created"),
                             QStringLiteral("Group Buy campaign created from the supplier promo. Opening Group Buy\u2026"));
    // Reached once the message box has been closed. Calling an empty std::function would throw, so
    // a view built without `navigate` simply stays on this tab.
    if (navigate_) navigate_(QStringLiteral("Group Buy"));
}

void PromosView::open_promo(std::optional<std::int64_t> id) {
    LocalPromoDialog dialog(conn_, id, this);
    if (dialog.exec() != QDialog::Accepted) return;
    // Reads only the local promos again; the supplier cards and their status line don't depend on
    // the dialog and keep what they show.
    show_local(promos::local_promos(conn_));
}

void PromosView::show_local(const std::vector<promos::LocalPromo>& local) {
    // Lasts to the end of the method, so clearing and refilling the table does not trigger
    // show_audience() while rows and promo_ids_ disagree. The explicit call at the end makes up
    // for the silenced signal.
    const QSignalBlocker quiet(local_);
    {
        // Built before promo_ids_ is cleared, so it can still tell which promo was current. The
        // enclosing block ends its work, and that of `fill`, before show_audience() looks at the
        // current row.
        const KeepCurrentRow keep(local_, promo_ids_);
        TableFill fill(local_);
        local_->clearContents();
        local_->setRowCount(static_cast<int>(local.size()));
        promo_ids_.clear();
        for (int row = 0; row < static_cast<int>(local.size()); ++row) {
            const promos::LocalPromo& p = local[static_cast<std::size_t>(row)];
            promo_ids_.push_back(p.id);
            local_->setItem(row, 0, cell(p.title));
            // A promo tied to no product reads "Any"; one that has a product id but no code to
            // show gets a dash, so the two cases stay distinct.
            local_->setItem(row, 1, cell(p.product_id ? p.product_code.value_or(DASH) : QStringLiteral("Any")));
            local_->setItem(row, 2, cell(p.discount_pct ? QString::number(*p.discount_pct) + QStringLiteral("%") : DASH));
            local_->setItem(row, 3, cell(window_text(p)));
            local_->setItem(row, 4, cell(p.active ? QStringLiteral("yes") : QStringLiteral("no")));
        }
    }
    show_audience();
}

void PromosView::show_audience() {
    // Emptied first, so the early return below can't leave the previous promo's clients under the
    // general hint.
    nudge_->setRowCount(0);
    const int row = local_->currentRow();
    // A row may remain current after its selection is cleared, hence the extra test on the
    // selected items. Together they make clearing the selection bring back the general hint.
    const bool selected = row >= 0 && row < static_cast<int>(promo_ids_.size()) && !local_->selectedItems().isEmpty();
    const auto audience = selected ? promos::audience(conn_, promo_ids_[static_cast<std::size_t>(row)]) : std::nullopt;
    // Covers both having no promo selected and the query giving nothing for the selected id.
    if (!audience) {
        set_plain_text(hint_, SELECT_HINT);
        return;
    }
    QString hint = QStringLiteral("Clients to send \"") + audience->title + QStringLiteral("\" to");
    if (audience->product_code)
        hint += QStringLiteral(" (filtered to ") + *audience->product_code + QStringLiteral(")");
    // The count is given even when it is zero, which tells a promo without matching clients apart
    // from having no promo selected.
    hint += QStringLiteral(" \u2014 ") + QString::number(audience->recipients.size()) +
            QStringLiteral(" ranked by reorder urgency.");
    set_plain_text(hint_, hint);

    TableFill fill(nudge_);
    nudge_->setRowCount(static_cast<int>(audience->recipients.size()));
    for (int r = 0; r < static_cast<int>(audience->recipients.size()); ++r) {
        const promos::Recipient& who = audience->recipients[static_cast<std::size_t>(r)];
        nudge_->setItem(r, 0, cell(who.name));
        nudge_->setItem(r, 1, cell(who.product_code));
        // A client can be listed without a reorder date; the dash then stands in that column while
        // the days left are still shown.
        nudge_->setItem(r, 2, cell(who.reorder_date ? dates::iso(*who.reorder_date) : DASH));
        nudge_->setItem(r, 3, cell(QString::number(who.days_until_runout)));
        nudge_->setItem(r, 4, urgency_item(who.urgency));
    }
}

}  // namespace cw::ui
