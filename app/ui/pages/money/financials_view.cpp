/*
 * Shows the transactions of a chosen period with five summary figures, and opens the dialogs and
 * exports that work on the books. A change of period, person or kind calls refresh(), which sends
 * a query to a worker; read() runs there, and fill() puts its result on the page. The transactions
 * are held in lines_, shared with the table's model, and the row actions index it by table row.
 * After a write, refresh_after_write() sets rebuild_pending_, so that the next fill() first
 * rebuilds the period list from the years that came with the read. arrange() fits the header and
 * the cards to the width, on each resize of the header row and whenever new figures are set.
 */
#include "app/ui/pages/money/financials_view.h"

#include "app/books/finance.h"
#include "app/core/dates.h"
#include "app/core/money.h"
#include "app/core/text.h"
#include "app/ops/financials.h"
#include "app/ui/dialogs/inventory/supply_dialog.h"
#include "app/ui/dialogs/money/csv_import_dialog.h"
#include "app/ui/dialogs/money/estimated_tax_dialog.h"
#include "app/ui/dialogs/money/form_1099k_dialog.h"
#include "app/ui/dialogs/money/invoice_group_dialog.h"
#include "app/ui/dialogs/money/itemized_invoice_dialog.h"
#include "app/ui/dialogs/money/txn_dialog.h"
#include "app/ui/kit/columns_model.h"
#include "app/ui/kit/export_job.h"
#include "app/ui/kit/financials_styles.h"
#include "app/ui/kit/guard.h"
#include "app/ui/kit/in_view.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/widgets.h"

#include <QAction>
#include <QBrush>
#include <QColor>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStringList>
#include <QTableView>
#include <QVBoxLayout>
#include <QVariant>

#include <algorithm>
#include <array>
#include <map>
#include <stdexcept>
#include <utility>

namespace cw::ui {

namespace {

// Column positions in the order of the headers that Rows passes to ColumnsModel; data() and the
// stretched column rely on the match.
enum Column { DATE, KIND, WHO, CATEGORY, USD, METHOD };
constexpr int TABLE_MIN_HEIGHT = 220;

const QString ANYONE = QStringLiteral("Anyone");
const QString ALL_KINDS = QStringLiteral("All");
// Compared with a line's kind and handed to the transaction dialog as its preset, so it must be
// spelled as the books spell the kind.
const QString EXPENSE = QStringLiteral("expense");
const QString PAPERCLIP = QStringLiteral("\U0001F4CE ");
const QString SYNC_TITLE = QStringLiteral("Sync from orders");

// Text of spaces alone counts as empty; other text is returned as it stands, untrimmed.
QString or_dash(const QString& text) { return text.trimmed().isEmpty() ? DASH : text; }

// What an expense is called as a new supply: the part of its notes after the first " · "
// (an itemised-invoice line's notes are "<source> · <description>"), else the whole notes;
// with no notes, its category; with neither, "Supply".
QString supply_name(const QString& notes, const std::optional<QString>& category) {
    const QString trimmed = notes.trimmed();
    if (!trimmed.isEmpty()) {
        const qsizetype dot = trimmed.indexOf(QStringLiteral(" \u00b7 "));
        // The separator is three characters long, hence the 3: in "Shop · Boxes" it is found at 4,
        // and the text from 7 on is "Boxes". Only the first one splits, so "Shop · Boxes · large"
        // gives "Boxes · large".
        const QString part = dot >= 0 ? trimmed.mid(dot + 3).trimmed() : trimmed;
        if (!part.isEmpty()) return part;
    }
    if (category) return *category;
    return QStringLiteral("Supply");
}

}  // namespace

// Every cell is made from the read's own row when it is asked for, so a period of hundreds of
// thousands of transactions costs the table nothing beyond the read, and only the rows on
// screen are ever formatted.
class FinancialsView::Rows : public ColumnsModel {
public:
    explicit Rows(QObject* parent)
        : ColumnsModel({"Date", "Kind", "Who / What", "Category", "USD", "Method"}, parent) {}

    // Swaps in the rows of a new read without copying them. The exchange has to happen between the
    // two reset calls, which tell the view to drop what it knew of the old rows. That includes the
    // current row, which is why fill() wraps the call in KeepCurrentRow.
    void show(std::shared_ptr<const std::vector<finance::TxnLine>> lines) {
        beginResetModel();
        lines_ = std::move(lines);
        endResetModel();
    }

    // The table is flat, so a valid parent, meaning a cell, has no rows beneath it.
    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(lines_->size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= static_cast<int>(lines_->size())) return {};
        const finance::TxnLine& line = (*lines_)[static_cast<std::size_t>(index.row())];
        switch (role) {
            case Qt::DisplayRole:
                switch (index.column()) {
                    case DATE: return line.txn_date;
                    case KIND: return line.kind;
                    case WHO: return line.has_document ? PAPERCLIP + line.counterparty : line.counterparty;
                    case CATEGORY: return or_dash(line.category);
                    case USD: return money::usd(line.amount_usd);
                    case METHOD: return or_dash(line.method);
                    default: return {};
                }
            case Qt::ForegroundRole:
                if (index.column() == KIND) return ink_(line.kind);
                return {};
            case Qt::TextAlignmentRole:
                // Amounts are right-aligned so that their digits line up down the column.
                if (index.column() == USD) return QVariant(Qt::AlignRight | Qt::AlignVCenter);
                return {};
            default: return {};
        }
    }

private:
    // Starts as an empty vector and not as null, because the view asks for the row count as soon
    // as the model is set, before the first show().
    std::shared_ptr<const std::vector<finance::TxnLine>> lines_ =
        std::make_shared<const std::vector<finance::TxnLine>>();
    const BrushesByKey ink_{financials_style::kind_colour};
};

// What one read on the worker hands back to fill().
struct FinancialsView::Shown {
    financials::PageRead page{};
    bool with_people = false;  // the read listed the people, for the person filter
};

// Builds the widgets, fills the period list and lays the page out before the filters are
// connected, so that setting up their entries starts no read. The refresh at the end is then the
// first one.
FinancialsView::FinancialsView(db::Connection& conn, QWidget* parent) : Page(parent), conn_(conn) {
    setAccessibleName(QStringLiteral("Financials"));
    // The default save dialog starts in the home folder with the proposed name; the empty path of
    // a cancelled dialog becomes none.
    ask_save_path = [this](const QString& title, const QString& proposed, const QString& filter) -> std::optional<QString> {
        const QString path = QFileDialog::getSaveFileName(this, title, QDir::home().filePath(proposed), filter);
        if (path.isEmpty()) return std::nullopt;
        return path;
    };

    QVBoxLayout* layout = scrolling_sections(this);
    layout->setSpacing(10);

    // The header and the cards give way rather than widen the page: arrange() puts them on
    // two rows where the page is narrower than one.
    auto* header_row = new QWidget(this);
    header_row->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The row's own resizes, since its width is what arrange() weighs.
    header_row->installEventFilter(this);
    header_ = new QHBoxLayout(header_row);
    header_->setContentsMargins(0, 0, 0, 0);
    header_->setSpacing(8);
    heading_ = new QWidget(header_row);
    auto* heading = new QHBoxLayout(heading_);
    heading->setContentsMargins(0, 0, 0, 0);
    heading->setSpacing(8);
    auto* title = plain_label(QStringLiteral("Financials / Tax"), heading_);
    title->setObjectName(QStringLiteral("page_title"));
    title->setStyleSheet(PAGE_TITLE_STYLE);
    heading->addWidget(title);
    heading->addSpacing(12);
    heading->addWidget(plain_label(QStringLiteral("Period:"), heading_));
    period_ = new QComboBox(heading_);
    period_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    heading->addWidget(period_);
    header_->addWidget(heading_);
    header_->addStretch(1);

    // The buttons share one widget so that arrange() can measure them by a single size hint and
    // move them together. It is in neither row's layout until the first arrange() places it.
    tools_ = new QWidget(header_row);
    auto* tools = new QHBoxLayout(tools_);
    tools->setContentsMargins(0, 0, 0, 0);
    tools->setSpacing(8);
    auto* sync = new QPushButton(QStringLiteral("Sync From Orders"), tools_);
    sync->setStyleSheet(financials_style::SYNC_BUTTON);
    auto* import = new QPushButton(QStringLiteral("Import Payments"), tools_);
    auto* form_1099k = new QPushButton(QStringLiteral("1099-K"), tools_);
    auto* est_tax = new QPushButton(QStringLiteral("Est. Tax"), tools_);
    auto* invoice = new QPushButton(QStringLiteral("Itemized Invoice"), tools_);
    tools->addWidget(sync);
    for (QPushButton* b : {import, form_1099k, est_tax, invoice}) {
        b->setStyleSheet(BTN_GREY);
        tools->addWidget(b);
    }
    layout->addWidget(header_row);
    tool_row_ = new QHBoxLayout;
    tool_row_->setContentsMargins(0, 0, 0, 0);
    // arrange() inserts the tools at index 0, before this stretch, so on a row of their own they
    // stand at the left. In the header the stretch comes before them and pushes them to the right.
    tool_row_->addStretch(1);
    layout->addLayout(tool_row_);

    auto* hint = plain_label(
        QStringLiteral("Cash basis \u2014 what actually changed hands. Sales & expenses are manual; purchases "
                       "auto-populate when an order is received. For BTC, enter the USD value at the time. Nothing "
                       "leaves this machine."),
        this);
    hint->setObjectName(QStringLiteral("page_hint"));
    hint->setStyleSheet(PAGE_HINT_STYLE);
    hint->setWordWrap(true);
    layout->addWidget(hint);

    auto* card_box = new QWidget(this);
    card_box->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    card_grid_ = new QGridLayout(card_box);
    card_grid_->setContentsMargins(0, 0, 0, 0);
    card_grid_->setSpacing(12);
    // The order here is that of the figures array in fill(), which sets the cards by index. The
    // cards get their places in the grid from arrange().
    for (const char* name : {"Cash in (sales)", "COGS (purchases)", "Expenses", "Net (cash)", "Run-rate net / mo"})
        cards_.push_back(new StatCard(QString::fromUtf8(name), DASH, card_box));
    layout->addWidget(card_box);

    auto* compare = plain_label(
        QStringLiteral("Net (cash) is what actually landed this period; run-rate net is the steady-state monthly "
                       "profit from active clients \u2014 they answer different questions and won't match."),
        this);
    compare->setStyleSheet(PAGE_NOTE_STYLE);
    compare->setWordWrap(true);
    layout->addWidget(compare);

    banner_ = new QLabel(this);
    banner_->setObjectName(QStringLiteral("unbooked_banner"));
    // The banner's text names the button in bold tags, so it has to be read as rich text.
    banner_->setTextFormat(Qt::RichText);
    banner_->setWordWrap(true);
    banner_->setStyleSheet(financials_style::BANNER);
    banner_->hide();
    layout->addWidget(banner_);

    auto* filters = new QHBoxLayout;
    filters->setSpacing(8);
    person_ = new QComboBox(this);
    person_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // Keeps the box at a usable width while "Anyone" is its only entry, until the first read
    // brings the names.
    person_->setMinimumContentsLength(14);
    // Entry 0 means no filter, here and in the kind list: refresh() tests the index and not the
    // text, so these entries must stay first.
    person_->addItem(ANYONE);
    kind_ = new QComboBox(this);
    kind_->addItem(ALL_KINDS);
    kind_->addItems(finance::KINDS);
    filters->addWidget(plain_label(QStringLiteral("Person:"), this));
    filters->addWidget(person_);
    filters->addSpacing(12);
    filters->addWidget(plain_label(QStringLiteral("Kind:"), this));
    filters->addWidget(kind_);
    filters->addStretch(1);
    layout->addLayout(filters);
    layout->addWidget(loading_line());

    rows_ = new Rows(this);
    table_ = new QTableView(this);
    table_->setModel(rows_);
    style_table(table_);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setMinimumHeight(TABLE_MIN_HEIGHT);  // on a short window the page scrolls instead
    // Who or what a row is about takes the spare width; the figures keep theirs.
    table_->horizontalHeader()->setStretchLastSection(false);
    table_->horizontalHeader()->setSectionResizeMode(WHO, QHeaderView::Stretch);
    set_empty_text(table_, QStringLiteral("No transactions in this period. Press + Add Transaction to record one, or "
                                          "Sync From Orders to book the orders you have paid for."));
    layout->addWidget(table_, 1);

    auto* export_csv_button = new QPushButton(QStringLiteral("Export CSV"), this);
    auto* export_pdf_button = new QPushButton(QStringLiteral("Export PDF"), this);
    auto* add_expense = new QPushButton(QStringLiteral("+ Add Expense"), this);
    auto* add_txn = new QPushButton(QStringLiteral("+ Add Transaction"), this);
    for (QPushButton* b : {export_csv_button, export_pdf_button, add_expense}) b->setStyleSheet(BTN_GREY);
    add_txn->setStyleSheet(BTN_DARK);
    pin_actions(this, action_bar({export_csv_button, export_pdf_button, add_expense, add_txn}));

    // No years are known yet, so the list gets its three fixed entries with "This month" selected,
    // which gives the first refresh() a key to ask for.
    rebuild_periods({});
    arrange();

    // One slot serves the three filters. It ignores the new index, because refresh() reads all
    // three boxes itself.
    const auto refresh_now = guarded(this, [this](int) { refresh(); });
    connect(period_, &QComboBox::currentIndexChanged, this, refresh_now);
    connect(person_, &QComboBox::currentIndexChanged, this, refresh_now);
    connect(kind_, &QComboBox::currentIndexChanged, this, refresh_now);
    connect(sync, &QPushButton::clicked, this, guarded(this, [this] { sync_from_orders(); }));
    connect(import, &QPushButton::clicked, this, guarded(this, [this] { import_payments(); }));
    connect(form_1099k, &QPushButton::clicked, this, guarded(this, [this] { open_1099k(); }));
    connect(est_tax, &QPushButton::clicked, this, guarded(this, [this] { open_estimated_tax(); }));
    connect(invoice, &QPushButton::clicked, this, guarded(this, [this] { itemized_invoice(); }));
    connect(export_csv_button, &QPushButton::clicked, this, guarded(this, [this] { export_csv(); }));
    connect(export_pdf_button, &QPushButton::clicked, this, guarded(this, [this] { export_pdf(); }));
    connect(add_expense, &QPushButton::clicked, this, guarded(this, [this] { add_transaction(EXPENSE); }));
    connect(add_txn, &QPushButton::clicked, this, guarded(this, [this] { add_transaction(); }));
    connect(table_, &QTableView::doubleClicked, this,
            guarded(this, [this](const QModelIndex& index) { open_row(index.row()); }));
    add_row_menu(table_, [this](int row) { return row_menu(row); });

    // The first read also fills the person filter and the years of the period choice.
    refresh();
}

// The data behind the chosen entry, not its label: a month such as "2025-03", a year such as
// "2025", or "all". While the list is still empty this is an empty string, which rebuild_periods()
// takes as nothing to keep.
QString FinancialsView::period_key() const { return period_->currentData().toString(); }

void FinancialsView::refresh() {
    const QString key = period_key();
    // The names are asked for until a read has filled the person filter; later reads leave them
    // out.
    financials::PageQuery query{.filter = {.period = finance::Period(key)}, .with_people = !people_filled_};
    if (person_->currentIndex() > 0) query.filter.person_id = person_->currentData().toLongLong();
    if (kind_->currentIndex() > 0) query.filter.kind = kind_->currentText();
    // The query is built from the boxes beforehand and copied into the job, so the worker's part
    // touches no widget. The key travels along to tell fill() which period its figures belong to.
    load_async(
        conn_, [query](db::Connection& worker) { return read(worker, query); },
        [this, key](Shown& shown) { fill(key, std::move(shown)); });
}

// Works only from its arguments, since it runs on the worker with the worker's connection.
// with_people is passed through so that fill() can tell a list that was not asked for from an
// empty one.
FinancialsView::Shown FinancialsView::read(db::Connection& worker, const financials::PageQuery& query) {
    return {.page = financials::read_page(worker, query), .with_people = query.with_people};
}

// Refills the period list and keeps the selected key where it is still offered. In 2025, with the
// years 2025 and 2024 in the books, the entries are "This month", "This year", "All time" and
// "Year 2024"; 2025 is left out because "This year" already stands for it.
void FinancialsView::rebuild_periods(const QStringList& years) {
    const QString keep = period_key();
    // Clearing and refilling change the current index, and each change would otherwise start a
    // refresh, here in the middle of fill().
    const QSignalBlocker quiet(period_);
    period_->clear();
    // Taken once, so that the month and the year come from the same day even around midnight.
    const QDate today = dates::today();
    const QString this_year = today.toString(QStringLiteral("yyyy"));
    period_->addItem(QStringLiteral("This month"), today.toString(QStringLiteral("yyyy-MM")));
    period_->addItem(QStringLiteral("This year"), this_year);
    period_->addItem(QStringLiteral("All time"), QStringLiteral("all"));
    for (const QString& year : years)
        if (year != this_year) period_->addItem(QStringLiteral("Year ") + year, year);
    const int index = keep.isEmpty() ? -1 : period_->findData(keep);
    // A key that is no longer offered, such as "2025-03" once April has begun, falls back to entry
    // 0, "This month".
    period_->setCurrentIndex(index >= 0 ? index : 0);
}

// For changes that may add a year to the books or empty one. The years arrive with the read, so
// the list cannot be rebuilt yet: the flag leaves that to the next fill().
void FinancialsView::refresh_after_write() {
    rebuild_pending_ = true;
    refresh();
}

// Puts one finished read on the page. The period list comes first, because rebuilding it can move
// the choice away from the period that was read, and then none of the figures may be shown.
void FinancialsView::fill(const QString& key, Shown&& shown) {
    if (rebuild_pending_) {
        // Cleared before the refresh below, so the fill that follows it does not rebuild the list
        // once more.
        rebuild_pending_ = false;
        rebuild_periods(shown.page.years);
        // The period shown is gone from the books: show the one the choice fell back to.
        if (period_key() != key) {
            // Leaving here also skips the person filter. If it is still unfilled, people_filled_
            // stays false and this new query asks for the names again.
            refresh();
            return;
        }
    }
    // people_filled_ is tested again because two reads may both have asked for the names before
    // either was shown; the second must not add them twice.
    if (shown.with_people && !people_filled_) {
        people_filled_ = true;
        const QSignalBlocker quiet(person_);
        for (const people::Choice& p : shown.page.people) person_->addItem(p.name, QVariant::fromValue(p.id));
    }

    const financials::PageRead& page = shown.page;
    // Same order as the cards made in the constructor; a figure added here needs its card there.
    const std::array<double, 5> figures = {page.pnl.cash_in, page.pnl.cogs, page.pnl.expenses, page.pnl.net,
                                           page.run_rate_net};
    for (std::size_t i = 0; i < figures.size(); ++i) cards_[i]->set(money::usd_whole(figures[i]));
    arrange();  // longer figures may need the cards on two rows

    if (page.unbooked_orders > 0) {
        banner_->setText(QStringLiteral("\u26a0 %1 product order(s) you've paid for (%2) aren't in the books yet. "
                                        "Click <b>Sync From Orders</b> to record them as COGS on their paid date.")
                             .arg(page.unbooked_orders)
                             .arg(money::usd_whole(page.unbooked_total)));
        banner_->show();
    } else {
        banner_->hide();
    }

    {
        // A transaction edited or its row's neighbours added: the operator stays on its row.
        const KeepCurrentRow keep(table_, [this](int row) -> std::optional<std::int64_t> {
            // Reads whichever vector lines_ holds at the time of the call: the old rows before the
            // assignment below, the new ones after it.
            if (row < 0 || row >= static_cast<int>(lines_->size())) return std::nullopt;
            return (*lines_)[static_cast<std::size_t>(row)].id;
        });
        // lines_ and the model must take the same vector together, since the row actions use a
        // table row as an index into lines_.
        lines_ = page.transactions;
        rows_->show(lines_);
        // Done before the block ends and keep is destroyed, so the scroll cannot undo the row that
        // keep restores.
        table_->scrollToTop();
    }
}

// Only the header row's own resize leads to a new arrangement. The event then goes on to the base
// class, so the row still handles it as usual.
bool FinancialsView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize && watched == header_->parentWidget()) arrange();
    return Page::eventFilter(watched, event);
}

// Chooses between one and two rows, separately for the header and for the cards. It runs on every
// resize, so both halves change a layout only when the outcome differs from what is in place.
void FinancialsView::arrange() {
    const int room = header_->parentWidget()->width() - 2 * PAGE_MARGIN;
    // 24 pixels are the least gap between the two parts: a heading of 300 and tools of 500 share a
    // row from a room of 824 upwards.
    const bool one_header_row = room >= heading_->sizeHint().width() + 24 + tools_->sizeHint().width();
    // indexOf() is negative when the tools are not in that layout, so they are moved only if they
    // stand on the other row or have not been placed yet.
    if (one_header_row && header_->indexOf(tools_) < 0) {
        tool_row_->removeWidget(tools_);
        header_->addWidget(tools_);
    } else if (!one_header_row && tool_row_->indexOf(tools_) < 0) {
        header_->removeWidget(tools_);
        tool_row_->insertWidget(0, tools_);
    }

    // The columns share the width equally, so one row needs the widest card's width each.
    int widest = 0;
    for (StatCard* card : cards_) widest = std::max(widest, card->sizeHint().width());
    // With the spacing of 12 and a widest card of 150, five cards need 4 * 12 + 5 * 150 = 798.
    const int cards_width =
        card_grid_->spacing() * static_cast<int>(cards_.size() - 1) + widest * static_cast<int>(cards_.size());
    // Below that width the cards go three to a row, which puts five of them on rows of three and
    // two.
    const int columns = room >= cards_width ? static_cast<int>(cards_.size()) : 3;
    if (columns == card_columns_) return;
    card_columns_ = columns;
    for (StatCard* card : cards_) card_grid_->removeWidget(card);
    // Every possible column is set, not just those in use: going from five columns to three, the
    // last two would otherwise keep their stretch and hold width with no card in them.
    for (int c = 0; c < static_cast<int>(cards_.size()); ++c) card_grid_->setColumnStretch(c, c < columns ? 1 : 0);
    for (int i = 0; i < static_cast<int>(cards_.size()); ++i)
        card_grid_->addWidget(cards_[static_cast<std::size_t>(i)], i / columns, i % columns);
}

// ---------------------------------------------------------------- actions

void FinancialsView::add_transaction(std::optional<QString> kind) {
    // The empty id stands for a new transaction, where open_row() passes the id of an existing
    // one. Without a kind the dialog gets no preset.
    TxnDialog dialog(conn_, this, std::nullopt, std::move(kind));
    if (dialog.exec() == QDialog::Accepted) refresh_after_write();
}

void FinancialsView::open_row(int row) {
    if (row < 0 || row >= static_cast<int>(lines_->size())) return;
    // A copy and not a reference: the dialogs below run their own event loop, during which a
    // finished read may replace lines_.
    const finance::TxnLine line = (*lines_)[static_cast<std::size_t>(row)];
    // A row of an itemised invoice (or any reference shared with another row) opens the group.
    if (!line.ext_ref.isEmpty() && finance::invoice_lines(conn_, line.ext_ref).size() > 1) {
        InvoiceGroupDialog dialog(conn_, line.ext_ref, this);
        if (dialog.exec() == QDialog::Accepted) refresh_after_write();
        return;
    }
    TxnDialog dialog(conn_, this, line.id);
    if (dialog.exec() == QDialog::Accepted) refresh_after_write();
}

void FinancialsView::add_to_supplies(int row) {
    if (row < 0 || row >= static_cast<int>(lines_->size())) return;
    const finance::TxnLine line = (*lines_)[static_cast<std::size_t>(row)];
    // The menu greys its entry out for other kinds, but the test is repeated here for calls that
    // do not come from the menu.
    if (line.kind != EXPENSE) return;
    // A blank category becomes none, so that supply_name() goes on to "Supply" instead of
    // returning an empty name.
    const std::optional<QString> category = text::trimmed_or_none(line.category);
    SupplyDialog dialog(conn_, this, std::nullopt, supply_name(line.notes, category), category, line.amount_usd);
    // Without the id of a saved supply there is nothing to link the expense to, so the transaction
    // stays as it was.
    if (dialog.exec() != QDialog::Accepted || !dialog.saved_id()) return;
    finance::link_txn_supply(conn_, line.id, *dialog.saved_id());
    refresh();
}

std::unique_ptr<QMenu> FinancialsView::row_menu(int row) {
    auto menu = std::make_unique<QMenu>(this);
    // A row outside the list gives an empty menu and not null. The entries below keep only the row
    // number, and their actions check it again when they run.
    if (row < 0 || row >= static_cast<int>(lines_->size())) return menu;
    connect(menu->addAction(QStringLiteral("Edit / open\u2026")), &QAction::triggered, this,
            guarded(this, [this, row] { open_row(row); }));
    QAction* supply = menu->addAction(QStringLiteral("Add to Supplies\u2026"));
    supply->setEnabled((*lines_)[static_cast<std::size_t>(row)].kind == EXPENSE);
    connect(supply, &QAction::triggered, this, guarded(this, [this, row] { add_to_supplies(row); }));
    return menu;
}

void FinancialsView::sync_from_orders() {
    const finance::OrderSync sync = finance::sync_orders(conn_);
    // The "already in sync" text needs both counts at nothing. With none booked and two orders
    // refused, the message starts with "Created 0 purchase transaction(s)" and goes on to the two
    // reasons.
    QString text = sync.booked > 0 || !sync.refused.empty()
                       ? QStringLiteral("Created %1 purchase transaction(s) from paid/received orders.").arg(sync.booked)
                       : QStringLiteral("Already in sync \u2014 every paid or received order is in the books.");
    // The banner still counts these orders, so the message says why they stay out.
    if (sync.booked == 0 && sync.skipped > 0) text += QStringLiteral(" (orders with a zero total are skipped)");
    if (!sync.refused.empty()) {
        text += QStringLiteral("\n\nNot booked \u2014 fix these orders and sync again:");
        for (const finance::RefusedOrder& refused : sync.refused) text += QLatin1Char('\n') + refused.reason;
    }
    // The message box blocks until it is closed, and the page reloads after that. Any refused
    // order turns the message into a warning.
    tell(!sync.refused.empty(), SYNC_TITLE, text);
    refresh_after_write();
}

void FinancialsView::import_payments() {
    CsvImportDialog dialog(conn_, this);
    if (dialog.exec() == QDialog::Accepted) refresh_after_write();
}

void FinancialsView::open_1099k() {
    Form1099kDialog dialog(conn_, this);
    dialog.exec();
    // The dialog's result is not looked at, so the page reloads however it was closed.
    refresh();
}

void FinancialsView::open_estimated_tax() {
    EstimatedTaxDialog dialog(conn_, this);
    dialog.exec();
}

void FinancialsView::itemized_invoice() {
    ItemizedInvoiceDialog dialog(conn_, this);
    if (dialog.exec() == QDialog::Accepted) refresh_after_write();
}

// ---------------------------------------------------------------- exports

std::optional<QString> FinancialsView::ask_path(const QString& title, const QString& extension, const QString& filter) {
    // The period key becomes part of the file name: "2025-03" with "pdf" gives
    // "financials-2025-03.pdf". A colon is replaced because Windows does not allow one in a file
    // name.
    const QString name = QStringLiteral("financials-") + QString(period_key()).replace(QLatin1Char(':'), QLatin1Char('_')) +
                         QLatin1Char('.') + extension;
    return ask_save_path(title, name, filter);
}

void FinancialsView::export_csv() {
    // Captured by value in the writer below, so the export keeps to this period whatever the
    // filter shows later.
    const QString key = period_key();
    const std::optional<QString> path =
        ask_path(QStringLiteral("Export CSV"), QStringLiteral("csv"), QStringLiteral("CSV files (*.csv)"));
    // A cancelled dialog is not handled here: run_export receives the optional itself, and
    // value_or only keeps the text fields valid in that case. It gets the database's path and not
    // conn_, and the writer works on the connection handed to it.
    run_export(this, conn_.path(), path,
               {.title = QStringLiteral("Export CSV"),
                .doing = QString::fromUtf8("Writing the books to CSV\u2026"),
                .shown = path.value_or(QString()),
                .could_not = [](const QString& why) { return why; },
                .tell = [this](bool warning, const QString& title, const QString& text) { tell(warning, title, text); }},
               [key](db::Connection& conn, const QString& to, const Progress& progress) {
                   finance::write_export_csv(conn, to, finance::Period(key), progress);
               });
}

void FinancialsView::export_pdf() {
    const QString key = period_key();
    const std::optional<QString> path =
        ask_path(QStringLiteral("Export PDF"), QStringLiteral("pdf"), QStringLiteral("PDF files (*.pdf)"));
    // Copied into the failure message's lambda, which may be called only after the writing has
    // been tried.
    const QString target = path.value_or(QString());
    run_export(this, conn_.path(), path,
               {.title = QStringLiteral("Export PDF"),
                .doing = QString::fromUtf8("Writing the financials PDF\u2026"),
                .shown = target,
                .could_not =
                    [target](const QString& why) {
                        return with_reason(QStringLiteral("The PDF could not be written to:\n") + target, why);
                    },
                .tell = [this](bool warning, const QString& title, const QString& text) { tell(warning, title, text); }},
               [key](db::Connection& conn, const QString& to, const Progress& progress) {
                   financials::write_report_pdf(conn, to, finance::Period(key), progress);
               });
}

void FinancialsView::tell(bool warning, const QString& title, const QString& text) {
    QMessageBox box(warning ? QMessageBox::Warning : QMessageBox::Information, title, text, QMessageBox::Ok, this);
    // The text can hold order reasons and file paths. By default Qt guesses the format, and a "<"
    // among them could then be read as markup instead of being shown.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

}  // namespace cw::ui
