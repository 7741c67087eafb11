/*
 * Builds an audience from the filters, renders one message template for each recipient and hands
 * the results out through the clipboard or a CSV file. A filter change calls refresh(), which
 * reads on a worker connection; fill() then replaces the rows together with the context used for
 * rendering. Copying and exporting store the template first, then work on the selected row or on
 * the checked rows. Marking a client contacted and accepting the client dialog both set reselect_
 * before refresh(), so that fill() returns to the same place in the list.
 */
#include "app/ui/pages/clients/campaigns_view.h"

#include "app/core/csv.h"
#include "app/stock/product_records.h"
#include "app/ui/dialogs/clients/customer_dialog.h"
#include "app/ui/kit/campaign_styles.h"
#include "app/ui/kit/columns_model.h"
#include "app/ui/kit/guard.h"
#include "app/ui/kit/long_job.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/widgets.h"

#include <QBrush>
#include <QClipboard>
#include <QColor>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFont>
#include <QFrame>
#include <QGuiApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace cw::ui {

namespace {

// The order must match the header labels given to RowsModel. PHONE, EMAIL and VENMO must also stay
// adjacent and in the order of campaigns::CHANNELS, because channel_of() turns a column into an
// index by subtraction.
enum Column { CLIENT, PRODUCT, URGENCY, DAYS_LEFT, PHONE, EMAIL, VENMO, PREFERRED, LAST_CONTACTED };

// Products that are never the subject of a campaign: the bacteriostatic water.
const QStringList NOT_CAMPAIGNED = {QStringLiteral("BA10"), QStringLiteral("BACW")};

const QString BOX_TITLE = QStringLiteral("Campaigns");
const QString NO_CHECKED = QStringLiteral("No checked recipients.");

QLabel* caption(const QString& text, QWidget* parent) {
    QLabel* label = plain_label(text, parent);
    label->setStyleSheet(campaign_style::CAPTION);
    return label;
}

void put_on_clipboard(const QString& text) { QGuiApplication::clipboard()->setText(text); }

}  // namespace

// Every cell is made from the recipient when the view asks for it, so an audience of hundreds
// is on the page in one reset. The check boxes are the model's own: every row of a new read
// comes checked.
class CampaignsView::Recipients : public RowsModel<campaigns::Recipient> {
public:
    explicit Recipients(QObject* parent)
        : RowsModel({"Client", "Product", "Urgency", "Days left", "Phone", "Email", "Venmo", "Preferred",
                     "Last contacted"},
                    parent) {
        bold_.setBold(true);
    }

    // The flags are sized before show() moves the rows in, so a view that asks for check states
    // during the reset finds one for each new row; checked() uses at(), which throws when the row
    // has none.
    void show_checked(std::vector<campaigns::Recipient> rows) {
        checked_.assign(rows.size(), true);
        show(std::move(rows));
    }
    bool checked(int row) const { return checked_.at(static_cast<std::size_t>(row)); }

    // Only the Client column carries a check box; the other cells keep the flags of the base
    // model.
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        const Qt::ItemFlags base = RowsModel::flags(index);
        return index.isValid() && index.column() == CLIENT ? base | Qt::ItemIsUserCheckable : base;
    }
    // Returning false tells the view that nothing was changed. An accepted change is announced for
    // the one cell and the one role, so the rest of the table need not be drawn again.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override {
        if (!index.isValid() || index.column() != CLIENT || role != Qt::CheckStateRole ||
            index.row() >= static_cast<int>(checked_.size()))
            return false;
        checked_[static_cast<std::size_t>(index.row())] = value.value<Qt::CheckState>() == Qt::Checked;
        emit dataChanged(index, index, {Qt::CheckStateRole});
        return true;
    }

private:
    // The channel each contact column shows.
    static const QString* channel_of(int column) {
        // EMAIL is 5 and PHONE is 4, so the email column reads CHANNELS[1]. Columns outside the
        // contact range give nullptr, which cell() takes as "not a channel".
        if (column < PHONE || column > VENMO) return nullptr;
        return &campaigns::CHANNELS[static_cast<std::size_t>(column - PHONE)];
    }

    QVariant cell(const campaigns::Recipient& p, int column, int role) const override {
        const QString* channel = channel_of(column);
        switch (role) {
            case Qt::DisplayRole:
                // Contact columns are answered before the switch. filled() is tested first because
                // channel_value() is dereferenced, and a missing value shows the dash.
                if (channel) return p.filled(*channel) ? p.channel_value(*channel)->trimmed() : DASH;
                switch (column) {
                    case CLIENT: return p.name;
                    case PRODUCT: return p.product_code.value_or(DASH);
                    case URGENCY: return p.urgency ? urgency_text(*p.urgency) : DASH;
                    case DAYS_LEFT: return p.days_until_runout ? QString::number(*p.days_until_runout) : DASH;
                    case PREFERRED: return p.preferred_channel.value_or(DASH);
                    case LAST_CONTACTED: return p.last_contacted.value_or(QStringLiteral("never"));
                    default: return {};
                }
            case Qt::CheckStateRole:
                if (column != CLIENT) return {};
                // The row number comes from the address of `p`, so `p` must be a reference into
                // rows() itself. Passing a copy of the recipient here would give a meaningless
                // row.
                return checked(static_cast<int>(&p - rows().data())) ? Qt::Checked : Qt::Unchecked;
            case Qt::ForegroundRole:
                if (column == URGENCY && p.urgency) return urgency_ink_(*p.urgency);
                return {};
            case Qt::BackgroundRole:
                if (channel && !p.filled(*channel)) return missing_;
                return {};
            case Qt::FontRole:
                if (column == URGENCY && p.urgency) return bold_;
                // The preferred channel is bold when it is also the one best_channel() picks. It
                // is trimmed and lower-cased for the comparison only, so " Email " matches "email"
                // while the cell still shows the stored text.
                if (column == PREFERRED && p.preferred_channel &&
                    p.best_channel() == p.preferred_channel->trimmed().toLower())
                    return bold_;
                return {};
            default: return {};
        }
    }

    std::vector<bool> checked_;  // by row
    QFont bold_;
    const BrushesByKey urgency_ink_{urgency_colour};
    const QBrush missing_{QColor(campaign_style::MISSING_FILL)};
};

CampaignsView::CampaignsView(db::Connection& conn, std::function<void(const QString&)> navigate, QWidget* parent)
    : Page(parent), conn_(conn), navigate_(std::move(navigate)) {
    setAccessibleName(QStringLiteral("Campaigns"));
    // The question is a callable member, so export_csv() does not depend on the file dialog
    // itself. The dialog returns an empty path when it is dismissed, which becomes nullopt here.
    ask_save_path = [this](const QString& proposed) -> std::optional<QString> {
        const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Export campaign CSV"), proposed,
                                                          QStringLiteral("CSV files (*.csv)"));
        if (path.isEmpty()) return std::nullopt;
        return path;
    };

    QVBoxLayout* layout = scrolling_sections(this);
    sections_ = layout->parentWidget();
    // The resize events of the section container, not of the page, decide how the filters are
    // arranged; see eventFilter().
    sections_->installEventFilter(this);
    layout->setSpacing(12);
    add_page_heading(layout, QStringLiteral("Campaigns"),
                     QStringLiteral("Pick who to reach, write one message, and work the list \u2014 each copy is "
                                    "personalized, and marking a client contacted keeps them out of the next nudge "
                                    "for a while."));

    // The filters: one row where the page is wide enough, two rows of two where it is not.
    audience_ = new QComboBox(this);
    // Items are added in the order of URGENCY_PRESETS, because refresh() uses the combo's index to
    // look the preset up again.
    for (const campaigns::UrgencyPreset& preset : campaigns::URGENCY_PRESETS) audience_->addItem(preset.label);
    product_ = new QComboBox(this);
    // "All" must stay at index 0: it has no product id attached, and refresh() reads the item data
    // only for an index above 0.
    product_->addItem(QStringLiteral("All"));
    for (const products::ProductChoice& p : products::active_products(conn_, products::ProductOrder::ByTier))
        if (!NOT_CAMPAIGNED.contains(p.code)) product_->addItem(p.code, QVariant::fromValue(p.id));
    show_ = new QComboBox(this);
    show_->addItems({QStringLiteral("Active"), QStringLiteral("Active + paused")});
    skip_ = new QSpinBox(this);
    skip_->setRange(0, 90);
    skip_->setSuffix(QStringLiteral(" days"));
    // Qt shows the special text in place of the minimum, so 0 reads "off" rather than "0 days",
    // and refresh() passes it on as 0.
    skip_->setSpecialValueText(QStringLiteral("off"));
    skip_->setValue(7);
    const std::pair<QString, QWidget*> controls[] = {{QStringLiteral("Audience"), audience_},
                                                     {QStringLiteral("Product"), product_},
                                                     {QStringLiteral("Show"), show_},
                                                     {QStringLiteral("Skip contacted within"), skip_}};
    // The row gives way rather than widen the page: a narrow page puts it on two rows.
    auto* filter_row = new QWidget(this);
    // With an Ignored horizontal policy the row's size hint does not count, so four pairs side by
    // side cannot force the page wider than its window.
    filter_row->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    filters_ = new QGridLayout(filter_row);
    filters_->setContentsMargins(0, 0, 0, 0);
    filters_->setHorizontalSpacing(18);
    filters_->setVerticalSpacing(8);
    for (const auto& [text, control] : controls) {
        auto* pair = new QWidget(filter_row);
        auto* row = new QHBoxLayout(pair);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        row->addWidget(caption(text, pair));
        control->setStyleSheet(campaign_style::picker());
        row->addWidget(control);
        filter_pairs_.push_back(pair);
    }
    lay_out_filters(FILTER_COLUMNS);
    layout->addWidget(filter_row);

    // The message card.
    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("message_card"));
    card->setStyleSheet(campaign_style::CARD);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 14, 16, 16);
    column->setSpacing(8);
    QLabel* heading = plain_label(QStringLiteral("MESSAGE"), card);
    heading->setStyleSheet(campaign_style::CARD_CAPTION);
    column->addWidget(heading);
    editor_ = new QPlainTextEdit(card);
    editor_->setFixedHeight(64);
    editor_->setStyleSheet(campaign_style::EDITOR);
    // The stored text is set before textChanged is connected below, so opening the page does not
    // start the save timer.
    editor_->setPlainText(campaigns::stored_template(conn_));
    column->addWidget(editor_);
    QLabel* tokens = plain_label(QStringLiteral("Tokens: {name} {first_name} {product} {reorder_date} {days_left} "
                                                "\u2014 plus {deadline} {reward} from the active Group Buy."),
                                 card);
    tokens->setWordWrap(true);
    tokens->setStyleSheet(campaign_style::TOKEN_HINT);
    column->addWidget(tokens);
    preview_ = plain_label(QString(), card);
    preview_->setWordWrap(true);
    preview_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    preview_->setStyleSheet(campaign_style::PREVIEW);
    column->addWidget(preview_);
    layout->addWidget(card);

    status_ = plain_label(QString(), this);
    status_->setStyleSheet(campaign_style::STATUS);
    layout->addWidget(status_);
    layout->addWidget(loading_line());

    model_ = new Recipients(this);
    table_ = new QTableView(this);
    table_->setModel(model_);
    style_table(table_);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    set_empty_text(table_, QStringLiteral("Nobody to reach with these filters. Widen the audience, pick another "
                                          "product or turn skipping off."));
    layout->addWidget(table_, 1);

    QLabel* hint = plain_label(QStringLiteral("Uncheck a row to leave someone out. Double-click a row to fix their "
                                              "contact info in place."),
                               this);
    hint->setStyleSheet(campaign_style::TOKEN_HINT);
    layout->addWidget(hint);

    auto* export_button = new QPushButton(QStringLiteral("Export CSV"), this);
    auto* copy_all_button = new QPushButton(QStringLiteral("Copy All Messages"), this);
    auto* copy_button = new QPushButton(QStringLiteral("Copy Message"), this);
    // The doubled ampersand shows as a single one; Qt would take a lone one as the mark of a
    // keyboard shortcut.
    auto* mark_button = new QPushButton(QStringLiteral("Copy && Mark Contacted"), this);
    for (QPushButton* b : {export_button, copy_all_button, copy_button}) b->setStyleSheet(BTN_SECONDARY);
    mark_button->setStyleSheet(BTN_PRIMARY);
    pin_actions(this, action_bar({export_button, copy_all_button, copy_button, mark_button}));

    save_timer_ = new QTimer(this);
    // Each edit restarts this single-shot timer, so the template is written once typing has paused
    // for TEMPLATE_SAVE_MS, not on every key.
    save_timer_->setSingleShot(true);
    save_timer_->setInterval(TEMPLATE_SAVE_MS);

    // Connected after the filters have their starting values, so filling the combos and setting 7
    // days does not start a read for each control.
    const auto refresh_now = guarded(this, [this] { refresh(); });
    connect(audience_, &QComboBox::currentIndexChanged, this, refresh_now);
    connect(product_, &QComboBox::currentIndexChanged, this, refresh_now);
    connect(show_, &QComboBox::currentIndexChanged, this, refresh_now);
    connect(skip_, &QSpinBox::valueChanged, this, refresh_now);
    connect(editor_, &QPlainTextEdit::textChanged, this, [this] {
        save_timer_->start();
        render_preview();
    });
    connect(save_timer_, &QTimer::timeout, this, guarded(this, [this] { store_template(); }));
    // setModel() gives the table a new selection model, so this connection has to come after it;
    // made earlier, it would listen to the wrong object.
    connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { render_preview(); });
    connect(table_, &QTableView::doubleClicked, this,
            guarded(this, [this](const QModelIndex& index) { open_client(index.row()); }));
    connect(export_button, &QPushButton::clicked, this, guarded(this, [this] { export_csv(); }));
    connect(copy_all_button, &QPushButton::clicked, this, guarded(this, [this] { copy_all(); }));
    connect(copy_button, &QPushButton::clicked, this, guarded(this, [this] { copy_selected(false); }));
    connect(mark_button, &QPushButton::clicked, this, guarded(this, [this] { copy_selected(true); }));

    render_preview();
}

// The filters are read into a plain value here, on the GUI thread, because the worker lambda must
// touch no widget. That lambda reads recipients and context through the connection it is given,
// and fill() receives both together.
void CampaignsView::refresh() {
    const campaigns::AudienceOptions options{
        .product_id = product_->currentIndex() > 0 ? std::optional(product_->currentData().toLongLong()) : std::nullopt,
        .urgencies = campaigns::URGENCY_PRESETS.at(static_cast<std::size_t>(audience_->currentIndex())).urgencies,
        .include_paused = show_->currentIndex() == 1,
        .skip_contacted_days = skip_->value()};
    load_async(
        conn_,
        [options](db::Connection& worker) {
            return Audience{.recipients = campaigns::build_audience(worker, options),
                            .context = campaigns::campaign_context(worker)};
        },
        [this](Audience& read) { fill(read); });
}

const std::vector<campaigns::Recipient>& CampaignsView::recipients() const { return model_->rows(); }

void CampaignsView::fill(Audience& read) {
    context_ = std::move(read.context);
    model_->show_checked(std::move(read.recipients));
    const int rows = static_cast<int>(recipients().size());

    // Someone with no contact at all counts as unreachable and not also as a gap. With 10 rows, 2
    // unreachable and 3 others lacking a channel, the line reads 10, 2 and 3, and a part that is
    // zero is left out.
    int unreachable = 0, gaps = 0;
    for (const campaigns::Recipient& p : recipients()) {
        if (!p.reachable())
            ++unreachable;
        else if (!p.missing_channels().isEmpty())
            ++gaps;
    }
    QString status = QStringLiteral("%1 recipient(s)").arg(rows);
    if (unreachable > 0) status += QStringLiteral(" \u00b7 %1 with NO contact info on file").arg(unreachable);
    if (gaps > 0) status += QStringLiteral(" \u00b7 %1 missing at least one channel").arg(gaps);
    set_status(status);

    // Selects the remembered row, or the first when there is none, limited to the last row. If row
    // 4 of five was marked and that client dropped out, min(4, 3) selects row 3; an empty audience
    // gives -1 and selects nothing.
    const int row = std::min(reselect_.value_or(0), rows - 1);
    reselect_.reset();
    if (row >= 0) table_->selectRow(row);
    // Called directly because a model reset clears the selection without emitting
    // selectionChanged: with an empty audience the preview would otherwise keep the previous
    // client's message.
    render_preview();
}

void CampaignsView::lay_out_filters(int columns) {
    // Resize events arrive in quick succession, so the grid is rebuilt only when the number of
    // columns changes.
    if (columns == filter_columns_) return;
    filter_columns_ = columns;
    for (QWidget* pair : filter_pairs_) filters_->removeWidget(pair);
    // The stretch sits one column past the last pair, hence the inclusive bound. Clearing all of
    // them removes the one left by the previous arrangement, which would spread the pairs apart.
    for (int c = 0; c <= FILTER_COLUMNS; ++c) filters_->setColumnStretch(c, 0);
    for (int i = 0; i < static_cast<int>(filter_pairs_.size()); ++i)
        filters_->addWidget(filter_pairs_[static_cast<std::size_t>(i)], i / columns, i % columns, Qt::AlignLeft);
    // The spare width goes to the empty column after the pairs and keeps them together at the
    // left. With two columns the pairs land at (0,0), (0,1), (1,0) and (1,1), and column 2
    // stretches.
    filters_->setColumnStretch(columns, 1);
}

bool CampaignsView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Resize || watched != sections_) return Page::eventFilter(watched, event);
    // The width needed for one row is both page margins, the gaps between the pairs and each
    // pair's natural width. None of these depends on the current arrangement, so the choice cannot
    // flip back and forth at a given width.
    int one_row = PAGE_MARGIN * 2 + filters_->horizontalSpacing() * (FILTER_COLUMNS - 1);
    for (QWidget* pair : filter_pairs_) one_row += pair->sizeHint().width();
    lay_out_filters(sections_->width() >= one_row ? FILTER_COLUMNS : FILTER_COLUMNS / 2);
    // The event is only observed: it still goes to the base class, so the container is resized as
    // usual.
    return Page::eventFilter(watched, event);
}

// Returns -1 when there is no usable row. The current index alone is not enough, since a cell can
// be current without its row being selected.
int CampaignsView::selected_row() const {
    const int row = table_->currentIndex().row();
    if (row < 0 || row >= static_cast<int>(recipients().size()) ||
        !table_->selectionModel()->isRowSelected(row, QModelIndex()))
        return -1;
    return row;
}

void CampaignsView::render_preview() {
    const int row = selected_row();
    if (row < 0) {
        preview_->setStyleSheet(campaign_style::PREVIEW);
        set_plain_text(preview_, QStringLiteral("Select a client below to preview their message."));
        return;
    }
    // While a token is half typed the template cannot be rendered: the preview says why and
    // the page carries on.
    try {
        const QString message =
            campaigns::render_message(editor_->toPlainText(), recipients()[static_cast<std::size_t>(row)], context_);
        preview_->setStyleSheet(campaign_style::PREVIEW);
        set_plain_text(preview_, message);
    } catch (const campaigns::TemplateError& e) {
        preview_->setStyleSheet(campaign_style::PREVIEW_PROBLEM);
        set_plain_text(preview_, QString::fromUtf8(e.what()));
    }
}

// Runs when the timer fires and at the start of each copy or export. Stopping the timer first
// drops a save still waiting, which would only write the same text again.
void CampaignsView::store_template() {
    save_timer_->stop();
    campaigns::store_template(conn_, editor_->toPlainText());
}

// The style is set on every call, so an ordinary message after a failed export also clears the
// failure look.
void CampaignsView::set_status(const QString& text, bool failed) {
    status_->setStyleSheet(failed ? campaign_style::STATUS_FAILED : campaign_style::STATUS);
    set_plain_text(status_, text);
}

// Returns copies in table order, so a list being copied or exported does not depend on the model's
// rows staying as they are.
std::vector<campaigns::Recipient> CampaignsView::checked_recipients() const {
    std::vector<campaigns::Recipient> checked;
    const std::vector<campaigns::Recipient>& all = recipients();
    for (std::size_t r = 0; r < all.size(); ++r)
        if (model_->checked(static_cast<int>(r))) checked.push_back(all[r]);
    return checked;
}

// The order matters when `mark` is set: render_message() throws on a template it cannot render,
// which leaves the handler before the clipboard is changed or the client is marked. A client is
// therefore marked only after their message was handed to the clipboard.
void CampaignsView::copy_selected(bool mark) {
    store_template();
    const int row = selected_row();
    if (row < 0) {
        QMessageBox::information(this, BOX_TITLE, QStringLiteral("Select a client first."));
        return;
    }
    const campaigns::Recipient& recipient = recipients()[static_cast<std::size_t>(row)];
    const QString message = campaigns::render_message(editor_->toPlainText(), recipient, context_);
    put_on_clipboard(message);
    if (!mark) return;
    campaigns::mark_contacted(conn_, {recipient.person_id});
    // The table is rebuilt when the read comes back, after this handler has returned.
    reselect_ = row;
    refresh();
}

// Works on the check boxes and ignores the selected row. It marks nobody as contacted; that
// happens only through copy_selected(true).
void CampaignsView::copy_all() {
    store_template();
    const std::vector<campaigns::Recipient> checked = checked_recipients();
    if (checked.empty()) {
        QMessageBox::information(this, BOX_TITLE, NO_CHECKED);
        return;
    }
    put_on_clipboard(campaigns::messages_blob(checked, editor_->toPlainText(), context_));
    set_status(QStringLiteral("Copied %1 message(s) to the clipboard.").arg(checked.size()));
}

void CampaignsView::export_csv() {
    store_template();
    const std::vector<campaigns::Recipient> checked = checked_recipients();
    if (checked.empty()) {
        QMessageBox::information(this, BOX_TITLE, NO_CHECKED);
        return;
    }
    // Rendered before the operator picks a file, so a template that cannot be rendered
    // touches no file.
    csv::Rows rows = campaigns::csv_rows(checked, editor_->toPlainText(), context_);
    const std::optional<QString> path = ask_save_path(QStringLiteral("campaign.csv"));
    // A dismissed dialog ends the export quietly, but the template has already been stored.
    if (!path) return;
    // The job owns what it needs: the rows are moved into it and the path is copied, so the
    // writing lambda uses neither the page nor the model and the table may be refreshed meanwhile.
    run_long_job(
        this,
        {.title = QStringLiteral("Export CSV"),
         .text = QString::fromUtf8("Writing the campaign CSV\u2026"),
         .window_free = true},
        [rows = std::move(rows), target = *path](const Progress& progress) {
            // Pasted into a messaging, mail or contacts tool: numbers and handles as they are.
            csv::write_file(target, rows, progress, csv::export_contact_cell);
        },
        [this, count = checked.size(), shown = QDir::toNativeSeparators(*path)] {
            // The count and the displayed path were captured when the job was started, so the
            // message describes what was exported even if check boxes have changed since.
            set_status(QStringLiteral("Exported %1 recipient(s) to %2.").arg(count).arg(shown));
        },
        [this](const QString& message) { set_status(message, true); });
}

void CampaignsView::open_client(int row) {
    // A double-click passes its row straight in, so the range is checked here rather than through
    // selected_row().
    if (row < 0 || row >= static_cast<int>(recipients().size())) return;
    CustomerDialog dialog(conn_, recipients()[static_cast<std::size_t>(row)].person_id, this);
    if (dialog.exec() == QDialog::Accepted) {
        // The row is kept as a number, not as a reference to the recipient: exec() runs its own
        // event loop, in which a read already under way can replace the rows. fill() limits the
        // number if the new list is shorter.
        reselect_ = row;
        refresh();
    }
}

}  // namespace cw::ui
