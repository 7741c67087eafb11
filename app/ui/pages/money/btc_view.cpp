/*
 * Shows realized and unrealized bitcoin gains for a chosen period and cost method. Both choices
 * feed one background read, and fill() spreads its result over the cards, the banners and the two
 * tables. The holdings from that read are kept in holdings_, so a new price updates the harvesting
 * text without going back to the database. Imports and accepted dialogs go through after_change(),
 * which renews the period list before it reads again. Exports do not copy the tables: they take
 * the period and method and work the report out from the database.
 */
#include "app/ui/pages/money/btc_view.h"

#include "app/books/btc.h"
#include "app/books/btc_reports.h"
#include "app/core/dates.h"
#include "app/core/money.h"
#include "app/core/settings.h"
#include "app/ui/dialogs/money/btc_disposal_dialog.h"
#include "app/ui/dialogs/money/btc_lot_dialog.h"
#include "app/ui/kit/btc_styles.h"
#include "app/ui/kit/columns_model.h"
#include "app/ui/kit/export_job.h"
#include "app/ui/kit/guard.h"
#include "app/ui/kit/in_view.h"
#include "app/ui/kit/long_job.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/widgets.h"
#include "app/ui/kit/workers.h"

#include <QBrush>
#include <QColor>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableView>
#include <QVBoxLayout>

#include <stdexcept>
#include <utility>

namespace cw::ui {

namespace {

// Setting under which the chosen method is kept, written in lower case by the method box and read
// back in any case.
const QString METHOD_KEY = QStringLiteral("btc_cost_method");
// Named because the button's text is replaced during a fetch and has to be put back afterwards.
const QString LIVE_PRICE = QStringLiteral("Use Live Price");
const QString CSV_FILTER = QStringLiteral("CSV files (*.csv)");
constexpr double MAX_PRICE = 100'000'000;
constexpr int PRICE_WIDTH = 180;

// The five cards, in order.
enum Card { NET, SHORT_TERM, LONG_TERM, ON_HAND, BASIS };

QString upper(const QString& method) { return method.toUpper(); }

// Shared by both tables. It is a ready QVariant so that the conditional expressions below have the
// same type on both sides.
const QVariant FIGURE_ALIGNMENT = QVariant(Qt::AlignRight | Qt::AlignVCenter);

// Builds the banner from the comparison and the method in use. Savings of a dollar or less count
// as none, as the figure is shown in whole dollars. With savings of 1250, "hifo" the lowest and
// "fifo" in use, the text says that HIFO realizes 1250 less and suggests the switch; with "hifo"
// in use it ends in "(applied)". The two names are compared exactly, so both must be in the same
// case.
QString comparison_text(const btc::MethodComparison& c, const QString& method) {
    if (c.savings_vs_fifo <= 1.0) return QStringLiteral("FIFO is already the lowest-gain method for this period.");
    QString text = QStringLiteral("\U0001F4A1 %1 realizes %2 less gain than FIFO this period.")
                       .arg(upper(c.lowest_gain_method), money::usd_whole(c.savings_vs_fifo));
    if (method == c.lowest_gain_method) return text + QStringLiteral(" (applied)");
    return text + QStringLiteral(" You're on %1 \u2014 switch via Method to apply it.").arg(upper(method));
}

}  // namespace

// Every cell is made from the read's own row when it is drawn, so ten years of disposals and
// lots cost the tables nothing beyond the read.
class BtcView::Disposals : public RowsModel<btc::DisposalResult> {
public:
    explicit Disposals(QObject* parent)
        : RowsModel({"Disposed", "BTC", "Proceeds", "Cost basis", "Gain/Loss", "Short-term", "Long-term", "Source"},
                    parent) {}

protected:
    // Answers the view's question for one cell and one role; an empty QVariant leaves the view its
    // default. The column numbers follow the headings given to the constructor, so the two must
    // change together.
    QVariant cell(const btc::DisposalResult& d, int col, int role) const override {
        switch (role) {
            case Qt::DisplayRole:
                switch (col) {
                    case 0: return d.date.value_or(QString());
                    case 1: return money::fixed(d.btc, 8);
                    case 2: return money::usd(d.proceeds);
                    case 3: return money::usd(d.basis);
                    case 4: return money::usd(d.gain);
                    case 5: return money::usd(d.terms.short_term_gain);
                    case 6: return money::usd(d.terms.long_term_gain);
                    // A disposal tied to a transaction shows as imported, one without as entered
                    // by hand.
                    case 7: return d.txn_id ? QStringLiteral("imported") : QStringLiteral("manual");
                    default: return {};
                }
            case Qt::TextAlignmentRole: return col >= 1 && col <= 6 ? FIGURE_ALIGNMENT : QVariant();
            case Qt::ForegroundRole:
                // Only the Gain/Loss column is coloured, and a result of exactly 0 takes the gain
                // colour.
                if (col == 4) return d.gain >= 0 ? gain_ : loss_;
                return {};
            default: return {};
        }
    }

private:
    // Made once for the model, because cell() is asked for colours each time cells are drawn.
    const QBrush gain_{QColor(btc_style::GAIN_INK)};
    const QBrush loss_{QColor(btc_style::LOSS_INK)};
};

class BtcView::Lots : public RowsModel<btc::LotLine> {
public:
    explicit Lots(QObject* parent)
        : RowsModel({"Acquired", "BTC", "Cost basis", "$/BTC", "Remaining BTC", "Source"}, parent) {}

protected:
    // Works like the disposals' cell(), with columns 1 to 4 as the figures. Amounts of BTC keep
    // eight decimals, the smallest unit of the coin, while the price for one BTC is rounded to
    // whole dollars.
    QVariant cell(const btc::LotLine& l, int col, int role) const override {
        switch (role) {
            case Qt::DisplayRole:
                switch (col) {
                    case 0: return l.acquired.value_or(QString());
                    case 1: return money::fixed(l.btc, 8);
                    case 2: return money::usd(l.usd_cost);
                    case 3: return money::usd_whole(l.usd_per_btc);
                    case 4: return money::fixed(l.remaining, 8);
                    case 5: return l.source;
                    default: return {};
                }
            case Qt::TextAlignmentRole: return col >= 1 && col <= 4 ? FIGURE_ALIGNMENT : QVariant();
            default: return {};
        }
    }
};

// Builds the widgets, restores the stored method and the period list, connects the signals and
// then starts the first read. The page therefore appears with dashes in its cards and is filled
// once that read returns.
BtcView::BtcView(db::Connection& conn, btc_price::Service service, QWidget* parent)
    : Page(parent), conn_(conn), service_(std::move(service)) {
    setAccessibleName(QStringLiteral("BTC Gains"));
    // The question for a path sits in a replaceable callable, and export_file() asks only through
    // it. The file dialog returns an empty path when it is cancelled, which becomes an empty
    // optional here.
    ask_save_path = [this](const QString& title, const QString& suggested,
                           const QString& filter) -> std::optional<QString> {
        const QString path = QFileDialog::getSaveFileName(this, title, QDir::home().filePath(suggested), filter);
        if (path.isEmpty()) return std::nullopt;
        return path;
    };

    QVBoxLayout* layout = scrolling_sections(this);
    layout->setSpacing(10);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    auto* title = plain_label(QStringLiteral("BTC Gains"), this);
    title->setObjectName(QStringLiteral("page_title"));
    title->setStyleSheet(PAGE_TITLE_STYLE);
    period_ = new QComboBox(this);
    period_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    method_ = new QComboBox(this);
    // These texts are also the method names: method() lower-cases them for the reads and the
    // setting, and the stored value is looked up among them in upper case. Changing a text changes
    // what is stored and asked for.
    method_->addItems({QStringLiteral("FIFO"), QStringLiteral("LIFO"), QStringLiteral("HIFO")});
    import_ = new QPushButton(QStringLiteral("Import From Books"), this);
    import_->setStyleSheet(BTN_CONVERT);
    header->addWidget(title);
    header->addStretch(1);
    header->addWidget(plain_label(QStringLiteral("Period:"), this));
    header->addWidget(period_);
    header->addSpacing(8);
    header->addWidget(plain_label(QStringLiteral("Method:"), this));
    header->addWidget(method_);
    header->addSpacing(8);
    header->addWidget(import_);
    layout->addLayout(header);

    auto* hint = plain_label(
        QStringLiteral("Each time you spend BTC you dispose of it \u2014 a capital gain/loss vs. what you paid for that "
                       "BTC. Long-term = held more than a year. This is Schedule D / Form 8949, separate from your "
                       "Schedule C books."),
        this);
    hint->setObjectName(QStringLiteral("page_hint"));
    hint->setStyleSheet(PAGE_HINT_STYLE);
    hint->setWordWrap(true);
    layout->addWidget(hint);
    layout->addWidget(loading_line());

    auto* cards = new QHBoxLayout;
    cards->setSpacing(12);
    // The order must match the Card enum, whose values index cards_ in fill(): "Net gain / loss"
    // is NET, 0, and "Basis of holdings" is BASIS, 4.
    for (const char* name : {"Net gain / loss", "Short-term", "Long-term", "BTC on hand", "Basis of holdings"}) {
        cards_.push_back(new StatCard(QString::fromUtf8(name), DASH, this));
        // The figures keep their height however short the window: the tables give way instead.
        cards_.back()->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        cards->addWidget(cards_.back(), 1);
    }
    layout->addLayout(cards);

    comparison_ = plain_label(QString(), this);
    comparison_->setObjectName(QStringLiteral("comparison_banner"));
    comparison_->setStyleSheet(btc_style::COMPARISON_BANNER);
    comparison_->setWordWrap(true);
    layout->addWidget(comparison_);
    warning_ = plain_label(QString(), this);
    warning_->setObjectName(QStringLiteral("warning_banner"));
    warning_->setStyleSheet(btc_style::WARNING_BANNER);
    warning_->setWordWrap(true);
    // Stays hidden until a read brings warnings; fill() decides each time.
    warning_->hide();
    layout->addWidget(warning_);

    auto* harvest_card = new QFrame(this);
    harvest_card->setObjectName(QStringLiteral("harvest_card"));
    harvest_card->setStyleSheet(btc_style::HARVEST_CARD);
    harvest_card->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* card_column = new QVBoxLayout(harvest_card);
    card_column->setContentsMargins(14, 10, 14, 12);
    card_column->setSpacing(6);
    auto* card_row = new QHBoxLayout;
    card_row->setSpacing(8);
    auto* harvest_title = plain_label(QStringLiteral("Tax-loss harvesting"), harvest_card);
    harvest_title->setStyleSheet(btc_style::HARVEST_TITLE);
    price_ = number_field(0, MAX_PRICE, 2, 0, QStringLiteral(" /BTC"), harvest_card);
    price_->setPrefix(QStringLiteral("$ "));
    price_->setMaximumWidth(PRICE_WIDTH);
    live_ = new QPushButton(LIVE_PRICE, harvest_card);
    live_->setStyleSheet(BTN_GREY);
    card_row->addWidget(harvest_title);
    card_row->addStretch(1);
    card_row->addWidget(plain_label(QStringLiteral("BTC price:"), harvest_card));
    card_row->addWidget(price_);
    card_row->addWidget(live_);
    card_column->addLayout(card_row);
    // Rich text of the page's own making: every figure in it is formatted here.
    harvest_ = new QLabel(harvest_card);
    // The figures are set in bold tags, so the label must read its text as HTML. Plain sentences
    // shown here are escaped first, as show_harvest() does with its prompt.
    harvest_->setTextFormat(Qt::RichText);
    harvest_->setStyleSheet(btc_style::HARVEST_TEXT);
    harvest_->setWordWrap(true);
    card_column->addWidget(harvest_);
    layout->addWidget(harvest_card);

    auto* disposals_title = plain_label(QStringLiteral("Disposals (BTC spent / sold)"), this);
    disposals_title->setStyleSheet(btc_style::SECTION_TITLE);
    layout->addWidget(disposals_title);
    disposal_rows_ = new Disposals(this);
    disposals_ = new QTableView(this);
    disposals_->setModel(disposal_rows_);
    style_table(disposals_);
    set_empty_text(disposals_, QStringLiteral("No BTC spent in this period. Press Import From Books, or + Disposal "
                                              "to enter a spend by hand."));
    // Spare height is shared two to one between the disposals and the lots below.
    layout->addWidget(disposals_, 2);
    auto* lots_title = plain_label(QStringLiteral("Lots (BTC acquired)"), this);
    lots_title->setStyleSheet(btc_style::SECTION_TITLE);
    layout->addWidget(lots_title);
    lot_rows_ = new Lots(this);
    lots_ = new QTableView(this);
    lots_->setModel(lot_rows_);
    style_table(lots_);
    set_empty_text(lots_, QStringLiteral("No BTC acquired yet. Press Import From Books, or + BTC Buy to enter a buy "
                                         "by hand."));
    layout->addWidget(lots_, 1);

    auto* export_csv = new QPushButton(QStringLiteral("Export CSV"), this);
    auto* export_8949 = new QPushButton(QStringLiteral("Export 8949 CSV"), this);
    auto* export_pdf = new QPushButton(QStringLiteral("Export 8949 PDF"), this);
    auto* add_buy = new QPushButton(QStringLiteral("+ BTC Buy"), this);
    auto* add_spend = new QPushButton(QStringLiteral("+ Disposal"), this);
    for (QPushButton* b : {export_csv, export_8949, export_pdf, add_spend}) b->setStyleSheet(BTN_GREY);
    add_buy->setStyleSheet(BTN_DARK);
    pin_actions(this, action_bar({export_csv, export_8949, export_pdf, add_buy, add_spend}));

    // The stored method, read once: anything but the three leaves FIFO selected.
    const QString stored = settings::get_text(conn_, METHOD_KEY).trimmed().toUpper();
    method_->setCurrentIndex(std::max(0, method_->findText(stored.isEmpty() ? QStringLiteral("FIFO") : stored)));
    rebuild_periods();

    // Connected only now, after the method and the periods are set. Earlier, restoring them would
    // have written the setting back and started reads of its own; as it is, the refresh() at the
    // end makes the one first read.
    connect(period_, &QComboBox::currentIndexChanged, this, guarded(this, [this](int) { refresh(); }));
    // The choice is stored before the read, so the page opens with the same method next time.
    connect(method_, &QComboBox::currentIndexChanged, this, guarded(this, [this](int) {
                settings::set_setting(conn_, METHOD_KEY, method());
                refresh();
            }));
    connect(price_, &QDoubleSpinBox::valueChanged, this, guarded(this, [this](double) { show_harvest(); }));
    connect(import_, &QPushButton::clicked, this, guarded(this, [this] { import_from_books(); }));
    connect(live_, &QPushButton::clicked, this, guarded(this, [this] { use_live_price(); }));
    connect(export_csv, &QPushButton::clicked, this, guarded(this, [this] { export_gains_csv(); }));
    connect(export_8949, &QPushButton::clicked, this, guarded(this, [this] { export_8949_csv(); }));
    connect(export_pdf, &QPushButton::clicked, this, guarded(this, [this] { export_8949_pdf(); }));
    connect(add_buy, &QPushButton::clicked, this, guarded(this, [this] { add_lot(); }));
    connect(add_spend, &QPushButton::clicked, this, guarded(this, [this] { add_disposal(); }));
    // The tables sit directly on their models, with no sorting layer between, so the view's row
    // number is also the index into rows().
    connect(disposals_, &QTableView::doubleClicked, this,
            guarded(this, [this](const QModelIndex& at) { edit_disposal(at.row()); }));
    connect(lots_, &QTableView::doubleClicked, this, guarded(this, [this](const QModelIndex& at) { edit_lot(at.row()); }));
    refresh();
}

// Gives a year such as "2024", or "all". A box without a selection also counts as "all".
QString BtcView::period_key() const {
    const QString key = period_->currentData().toString();
    return key.isEmpty() ? QStringLiteral("all") : key;
}

// Lower-case form used for the setting, the reads, the export names and the comparison banner.
QString BtcView::method() const { return method_->currentText().toLower(); }

// Refills the period box and keeps the selection where it can. In 2025, with disposals in 2025 and
// 2024, it lists This year, All time and Year 2024; the current year is skipped in the loop so
// that it does not appear twice.
void BtcView::rebuild_periods() {
    const QString kept = period_->currentData().toString();
    const QString this_year = QString::number(dates::today().year());
    // Silences the box while it is refilled. The caller is the one to refresh, and without this
    // each step could start a read.
    const QSignalBlocker quiet(period_);
    period_->clear();
    period_->addItem(QStringLiteral("This year"), this_year);
    period_->addItem(QStringLiteral("All time"), QStringLiteral("all"));
    for (const QString& year : btc::disposal_years(conn_))
        if (year != this_year) period_->addItem(QStringLiteral("Year ") + year, year);
    // The selection is found again by its data and not by its position. When nothing was selected
    // yet, or the kept year has no disposals any more, findData() gives -1 and This year is
    // chosen.
    period_->setCurrentIndex(std::max(0, period_->findData(kept)));
}

// Period and method are copied out of the boxes here, on the interface thread, because the worker
// must not touch widgets. The same method copy goes to fill(), so the banner speaks of the method
// the figures were made with even if the box has changed meanwhile.
void BtcView::refresh() {
    // Matching the whole history four times is heavy on a long one: it runs on a worker.
    load_async(conn_,
               [period = period_key(), m = method()](db::Connection& worker) { return btc::gains_page(worker, period, m); },
               [this, m = method()](btc::GainsPage& page) { fill(page, m); });
}

// Puts one finished read on the page. It takes the page by non-const reference because the rows of
// both tables are moved out of it at the end.
void BtcView::fill(btc::GainsPage& page, const QString& m) {
    set_plain_text(comparison_, comparison_text(page.comparison, m));
    const btc::RealizedGains& rg = page.gains;
    // Has to be set before show_harvest(), which works from holdings_ and would otherwise use
    // those of the previous read.
    holdings_ = rg.holdings;
    show_harvest();

    cards_[NET]->set(money::usd_whole(rg.net_gain));
    cards_[SHORT_TERM]->set(money::usd_whole(rg.terms.short_term_gain));
    cards_[LONG_TERM]->set(money::usd_whole(rg.terms.long_term_gain));
    cards_[ON_HAND]->set(money::fixed(rg.btc_on_hand, 4));
    cards_[BASIS]->set(money::usd_whole(rg.basis_on_hand));
    set_plain_text(warning_, QStringLiteral("\u26a0 ") + rg.warnings.join(QLatin1Char(' ')));
    // The text above is set in any case; without warnings it would be a bare sign, so the banner
    // is hidden then.
    warning_->setVisible(!rg.warnings.isEmpty());

    // An entry edited or added: the operator stays on the row they were on.
    const auto id_in = [](const auto& rows) {
        // Refers to the model itself and not to a copy of its rows, so the same function finds ids
        // among the old rows before show() and among the new ones after it. A row out of range has
        // no id.
        return [&rows](int row) -> std::optional<std::int64_t> {
            if (row < 0 || row >= static_cast<int>(rows.rows().size())) return std::nullopt;
            return rows.rows()[static_cast<std::size_t>(row)].id;
        };
    };
    // Both keepers are made before the rows are replaced and destroyed after it, at the end of the
    // function.
    const KeepCurrentRow keep_disposal(disposals_, id_in(*disposal_rows_));
    const KeepCurrentRow keep_lot(lots_, id_in(*lot_rows_));
    // Done last: rg refers into the page, and its disposals are gone once they are moved.
    disposal_rows_->show(std::move(page.gains.disposals));
    lot_rows_->show(std::move(page.lots));
}

// Writes the harvesting text from the price field and the kept holdings, with no database read. It
// runs when the price changes and when a read arrives, so whichever comes second completes the
// text.
void BtcView::show_harvest() {
    const double price = price_->value();
    // A price of 0 stands for "none entered" and brings the prompt, even while the first read is
    // still out.
    if (price == 0) {
        harvest_->setText(QStringLiteral("Enter a current BTC price (or Use Live Price) to see unrealized gains and any "
                                         "loss you could harvest to offset gains.")
                              .toHtmlEscaped());
        return;
    }
    if (!holdings_) return;  // the first read, still out, shows it
    const btc::HarvestAnalysis h = btc::harvest_of(*holdings_, price);
    QString text = QStringLiteral("Holdings worth <b>%1</b> at %2/BTC \u00b7 unrealized <b>%3</b>.")
                       .arg(money::usd_whole(h.market_value), money::usd_whole(price), money::usd_whole(h.total_unrealized));
    // The loss is a negative number of dollars. At -2500 the sentence appears and names 2500, the
    // sign turned; at -0.40 it is left out, as a loss of up to a dollar is not worth a mention.
    if (h.harvestable_loss < -1.0)
        text += QStringLiteral(" \U0001F4B0 You could harvest <b>%1</b> in losses (sell those lots to offset realized "
                               "gains).")
                    .arg(money::usd_whole(-h.harvestable_loss));
    harvest_->setText(text);
}

// The periods come first, because a change may add or remove a year of disposals and refresh()
// asks for the period selected in the box. Refilling the box is silent, so only one read is
// started.
void BtcView::after_change() {
    rebuild_periods();
    refresh();
}

void BtcView::import_from_books() {
    // Ten years of BTC transactions take seconds to write: on the long-job thread, over its own
    // connection, in one unit that a cancel rolls back.
    run_long_job(
        this, {.title = QStringLiteral("Import from books"), .text = QString::fromUtf8("Importing the BTC records\u2026")},
        [db_path = conn_.path()](const Progress& progress) {
            // Opened from a path copied when the job was set up, so the job does not use the
            // page's own connection from another thread.
            db::Connection worker(db_path);
            return btc::import_from_books(worker, progress);
        },
        [this](const btc::ImportCounts& counts) {
            // Records only refreshed count as a result too; the other message needs both counts to
            // be 0.
            if (counts.created + counts.updated > 0)
                QMessageBox::information(
                    this, QStringLiteral("Import from books"),
                    QStringLiteral("Created %1 and refreshed %2 BTC record(s) from BTC-method transactions.\n\nOnly "
                                   "transactions with a BTC amount are usable \u2014 add the BTC amount on a "
                                   "transaction (or an order's 'BTC spent') if a spend is missing here.")
                        .arg(counts.created)
                        .arg(counts.updated));
            else
                QMessageBox::information(this, QStringLiteral("Import from books"),
                                         QStringLiteral("Nothing to import \u2014 no BTC-method transactions carry a BTC "
                                                        "amount yet."));
            // Runs after either message, once the user has closed it.
            after_change();
        },
        [this](const QString& message) {
            // There is no after_change() on this path, as a failed import leaves nothing new to
            // show.
            QMessageBox::warning(this, QStringLiteral("Import from books"),
                                 QStringLiteral("Nothing was imported.\n\n") + message);
        });
}

// The one way into both entry dialogs. Without an id the dialog makes a new entry, with one it
// edits that entry. Any dialog used here must accept the same four constructor arguments, the
// price service last.
template <typename Dialog>
void BtcView::open(std::optional<std::int64_t> id) {
    Dialog dialog(conn_, this, id, service_);
    if (dialog.exec() == QDialog::Accepted) after_change();
}

void BtcView::add_lot() { open<BtcLotDialog>(std::nullopt); }

void BtcView::add_disposal() { open<BtcDisposalDialog>(std::nullopt); }

// Rows outside the list are ignored. The id is passed by value, so it still names the same lot if
// a read replaces the rows while the dialog is open.
void BtcView::edit_lot(int row) {
    const auto& lots = lot_rows_->rows();
    if (row >= 0 && row < static_cast<int>(lots.size())) open<BtcLotDialog>(lots[static_cast<std::size_t>(row)].id);
}

// Same rule as edit_lot(), over the disposals.
void BtcView::edit_disposal(int row) {
    const auto& disposals = disposal_rows_->rows();
    if (row >= 0 && row < static_cast<int>(disposals.size()))
        open<BtcDisposalDialog>(disposals[static_cast<std::size_t>(row)].id);
}

// Ids in display order, taken from the model; before the first read has been filled in there are
// none.
std::vector<std::int64_t> BtcView::disposal_ids() const {
    std::vector<std::int64_t> ids;
    for (const btc::DisposalResult& d : disposal_rows_->rows()) ids.push_back(d.id);
    return ids;
}

// The lots' counterpart of disposal_ids(), read from the other model.
std::vector<std::int64_t> BtcView::lot_ids() const {
    std::vector<std::int64_t> ids;
    for (const btc::LotLine& l : lot_rows_->rows()) ids.push_back(l.id);
    return ids;
}

// Fetches the current price on a worker and puts it in the price field. The button is disabled
// until the answer comes, so a second press cannot start another fetch.
void BtcView::use_live_price() {
    live_->setEnabled(false);
    live_->setText(QStringLiteral("Fetching\u2026"));
    // Shared end of success and failure. It holds the page through a QPointer, which turns null if
    // the page is destroyed first, and it restores the button before anything else, so that it is
    // usable again whether or not a price came.
    const auto settle = [self = QPointer<BtcView>(this)](std::optional<double> price) {
        if (!self) return;
        self->live_->setEnabled(true);
        self->live_->setText(LIVE_PRICE);
        if (!price) {
            QMessageBox::information(self, QStringLiteral("BTC price"),
                                     QStringLiteral("Couldn't fetch the current BTC price (offline, or the lookup is "
                                                    "unavailable). Enter it manually to see harvesting."));
            return;
        }
        // Setting the value makes the field signal the change, and that redraws the harvesting
        // text; no direct call is needed. An unchanged price sends no signal, and the text is
        // already right.
        self->price_->setValue(*price);
    };
    run_async(
        this,
        [service = service_] { return btc_price::spot_now(service); },
        [settle](const std::optional<double>& price) { settle(price); },
        {.on_failed = [settle](const QString&) { settle(std::nullopt); }});
}

// Common path of the three exports: ask where to save, then hand the writer to run_export() with
// the database's path and not the page's connection. A cancelled question is passed on as an empty
// path.
void BtcView::export_file(const QString& title, const QString& name, const QString& filter, const QString& doing,
                          ExportWrite write) {
    const std::optional<QString> path = ask_save_path(title, name, filter);
    // Form of the path meant for messages, with the platform's own separators; it is empty when no
    // path was chosen.
    const QString shown = path ? QDir::toNativeSeparators(*path) : QString();
    run_export(this, conn_.path(), path,
               {.title = title,
                .doing = doing,
                .shown = shown,
                .could_not =
                    [shown](const QString& why) {
                        return with_reason(QStringLiteral("The file could not be written to:\n") + shown, why);
                    }},
               std::move(write));
}

// Takes the period and method at the moment of the press and gives the writer copies, so changing
// the boxes during the export does not alter it. Both are in the suggested name: 2024 with HIFO
// gives btc-gains-2024-hifo.csv.
void BtcView::export_gains_csv() {
    const QString period = period_key(), m = method();
    export_file(QStringLiteral("Export CSV"), QStringLiteral("btc-gains-%1-%2.csv").arg(period, m), CSV_FILTER,
                QString::fromUtf8("Writing the gains CSV\u2026"),
                [period, m](db::Connection& conn, const QString& path, const Progress& progress) {
                    btc_reports::write_gains_csv(conn, path, period, m, progress);
                });
}

// Same flow as the gains CSV, with the form's writer; All time with FIFO suggests
// form-8949-all-fifo.csv.
void BtcView::export_8949_csv() {
    const QString period = period_key(), m = method();
    export_file(QStringLiteral("Export Form 8949 (CSV)"), QStringLiteral("form-8949-%1-%2.csv").arg(period, m),
                CSV_FILTER, QString::fromUtf8("Writing the Form 8949 CSV\u2026"),
                [period, m](db::Connection& conn, const QString& path, const Progress& progress) {
                    btc_reports::write_8949_csv(conn, path, period, m, progress);
                });
}

// The PDF has the same base name as the form's CSV, so only the extension tells the two files
// apart.
void BtcView::export_8949_pdf() {
    const QString period = period_key(), m = method();
    export_file(QStringLiteral("Export 8949 PDF"), QStringLiteral("form-8949-%1-%2.pdf").arg(period, m),
                QStringLiteral("PDF files (*.pdf)"), QString::fromUtf8("Writing the Form 8949 PDF\u2026"),
                [period, m](db::Connection& conn, const QString& path, const Progress& progress) {
                    btc_reports::write_8949_pdf(conn, path, period, m, progress);
                });
}

}  // namespace cw::ui
