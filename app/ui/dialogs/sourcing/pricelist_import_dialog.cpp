/*
 * Turns a supplier's price list files into offerings, with a table the user can check and correct
 * before anything is written. load_files() reads the records on a worker, refresh_preview() plans
 * them on a worker too and show_preview() puts the plan in the table; import_list() plans once
 * more and applies. All of this work goes through start(), which keeps one current run in run_ and
 * drops the reports of an earlier one. records_ is shared with the workers as a read-only
 * snapshot, so edits go through own_records(), which copies the list while a worker still holds
 * it.
 */
#include "app/ui/dialogs/sourcing/pricelist_import_dialog.h"

#include "app/core/money.h"
#include "app/stock/offerings.h"
#include "app/stock/pricelist_images.h"
#include "app/stock/suppliers.h"
#include "app/ui/kit/guard.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/widgets.h"
#include "app/ui/kit/workers.h"

#include <QBrush>
#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <climits>
#include <exception>

namespace cw::ui {

namespace {

using Model = PriceListPreviewModel;

// How long the channel box waits after a keystroke before the list is previewed again.
constexpr int TYPING_PAUSE_MS = 300;

QLabel* styled_label(const QString& text, const QString& style, QWidget* parent) {
    QLabel* label = plain_label(text, parent);
    label->setStyleSheet(style);
    return label;
}

QString bar_label_style() {
    return QStringLiteral("color: %1; font-size: 12px;").arg(INK_SOFT);
}

// A worker's own connection to the database file.
std::unique_ptr<db::Connection> worker_connection(const QString& path,
                                                  const std::function<void(db::Connection&)>& hook) {
    auto conn = db::connect(path);
    // The hook runs on the worker's thread, before the work makes its first query, and may be left
    // empty.
    if (hook) hook(*conn);
    return conn;
}

}  // namespace

// ---- the preview model

PriceListPreviewModel::PriceListPreviewModel(QObject* parent) : QAbstractTableModel(parent) {}

// Replaces the whole table content. The preview must not be null, and records must be the list it
// was made from, since row i of one is matched with row i of the other. Typed texts are dropped
// here, so the table shows the new plan's own.
void PriceListPreviewModel::show(std::shared_ptr<const pricelist::PriceListPreview> preview,
                                 const pricelist::PriceListRows& records) {
    beginResetModel();
    preview_ = std::move(preview);
    unplanned_.clear();
    typed_.clear();
    for (std::size_t i = 0; i < preview_->rows.size() && i < records.size() && i < INT_MAX; ++i)
        if (!preview_->rows[i].data)
            unplanned_.insert(static_cast<int>(i), {records[i].product.trimmed(), records[i].specification.trimmed()});
    endResetModel();
}

int PriceListPreviewModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid() || !preview_) return 0;
    return static_cast<int>(std::min<std::size_t>(preview_->rows.size(), INT_MAX));
}

int PriceListPreviewModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : COLUMNS;
}

// The row must exist: data() checks that first. An error row without a plan shows the absent mark
// for its price, and the last column falls back to the message when no action is set.
QString PriceListPreviewModel::text(int r, int column) const {
    const pricelist::PriceListPreviewRow& row = preview_->rows[static_cast<std::size_t>(r)];
    // An error row has no plan: its line's own name and pack text show which line it is.
    const auto unplanned = [&] { return unplanned_.value(r); };
    switch (column) {
    case CODE:
        return row.key;
    case PRODUCT:
        return row.data ? row.data->product_name : unplanned().first;
    case SPEC:
        return row.data ? row.data->spec : unplanned().second;
    case KIT:
        return row.data ? money::usd_whole(row.data->cost_full_kit) : QString::fromUtf16(money::ABSENT);
    default:
        return row.action.isEmpty() ? row.message : row.action;
    }
}

QVariant PriceListPreviewModel::data(const QModelIndex& index, int role) const {
    if (!preview_ || !index.isValid() || index.row() >= rowCount() || index.column() >= COLUMNS) return {};
    const pricelist::PriceListPreviewRow& row = preview_->rows[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole: {
        // A typed text hides the planned one until the next show(), for display and for the editor
        // alike, so reopening a cell starts from the last edit.
        const auto typed = typed_.find({index.row(), index.column()});
        return typed != typed_.end() ? typed->second : text(index.row(), index.column());
    }
    case Qt::ForegroundRole:
        // A row that is not ready takes the error colour in every column; on a ready row only the
        // Action cell can turn to the caution colour. That test looks for the words Add product in
        // the action text, so it depends on how the preview words it.
        if (!row.ready()) return QBrush(QColor(ERROR_INK));
        if (index.column() == ACTION && row.action.contains(QLatin1String("Add product")))
            return QBrush(QColor(CAUTION_INK));
        return {};
    case Qt::TextAlignmentRole:
        if (index.column() == KIT) return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
        return {};
    case Qt::ToolTipRole:
        // The cell shows the message only when there is no action, so the tooltip is where a row
        // with both shows it.
        if (index.column() == ACTION && !row.message.isEmpty()) return row.message;
        return {};
    default:
        return {};
    }
}

QVariant PriceListPreviewModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return QAbstractTableModel::headerData(section, orientation, role);
    static const QString headers[] = {QStringLiteral("Code"), QStringLiteral("Product"), QStringLiteral("Spec"),
                                      QStringLiteral("Kit $"), QStringLiteral("Action")};
    return section >= 0 && section < COLUMNS ? QVariant(headers[section]) : QVariant();
}

Qt::ItemFlags PriceListPreviewModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Only the two columns that cell_edited() writes back to the records may be edited.
    if (index.column() == CODE || index.column() == PRODUCT) flags |= Qt::ItemIsEditable;
    return flags;
}

bool PriceListPreviewModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable) || index.row() >= rowCount()) return false;
    const QString typed = value.toString();
    // Stored before the signals go out, so a view that asks data() on dataChanged gets the new
    // text. The preview itself is left alone; edited() carries the change to the dialog's records.
    typed_[{index.row(), index.column()}] = typed;
    emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
    emit edited(index.row(), index.column(), typed);
    return true;
}

// ---- the dialog

// One piece of work on its worker: the task that may be cancelled, and how far it last said it
// got (kept on this thread).
struct PriceListImportDialog::Run {
    Work kind = Work::Previewing;
    // Becomes null once the task object is deleted, so cancelling a run whose task is gone does
    // nothing.
    QPointer<Task> task;
    std::int64_t done = 0;
    std::int64_t total = 0;
    void cancel() {
        if (task) task->cancel();
    }
};

// What a worker hands back: the records read, or the preview made (and the import applied).
struct PriceListImportDialog::Outcome {
    pricelist::PriceListRows records{};
    std::shared_ptr<const pricelist::PriceListPreview> preview{};
    // Empty after a read or a plain preview, and after an import that found no ready row.
    std::optional<pricelist::ApplyResult> applied{};
};

// Starts with an empty list, not a null one, so records_->empty() can be asked before a file is
// read. OCR support is looked up once and decides both the hint and the file filter. The signals
// are connected last, so filling the boxes here starts no preview.
PriceListImportDialog::PriceListImportDialog(db::Connection& conn, std::int64_t supplier_id, QWidget* parent)
    : QDialog(parent),
      conn_(conn),
      supplier_id_(supplier_id),
      ocr_(pricelist::ocr_available()),
      records_(std::make_shared<pricelist::PriceListRows>()) {
    setWindowTitle(QStringLiteral("Import price list"));
    setMinimumSize(720, 520);
    resize(900, 620);

    QString supplier_name;
    if (const auto supplier = suppliers::get_supplier(conn_, supplier_id_)) supplier_name = supplier->text_or_empty("name");

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 18, 20, 16);
    layout->setSpacing(10);

    layout->addWidget(styled_label(QStringLiteral("Import price list \u2014 ") + supplier_name,
                                   QStringLiteral("font-size: 16px; font-weight: 700; color: %1;").arg(INK), this));

    QString hint = QStringLiteral("Choose the supplier's CSV, PDF");
    if (ocr_) hint += QStringLiteral(" or photos/scans (JPG/PNG)");
    hint += QStringLiteral(
        " (columns: Code, Product, Specification, Price). Select several images at once if the list spans a stack. "
        "Everything imports as offerings for this supplier; review below, then Apply.");
    hint_ = styled_label(hint, QStringLiteral("font-size: 12px; color: %1;").arg(MUTED), this);
    hint_->setWordWrap(true);
    layout->addWidget(hint_);

    // The bar's controls in their order, on two lines: at the dialog's minimum width one line
    // would clip the check box once the price-column picker shows.
    auto* bar = new QHBoxLayout;
    bar->setSpacing(8);
    bar->addWidget(styled_label(QStringLiteral("Channel:"), bar_label_style(), this));
    channel_ = new QComboBox(this);
    channel_->setEditable(true);
    channel_->setInsertPolicy(QComboBox::NoInsert);
    channel_->addItem(QString());
    channel_->addItems(suppliers::CHANNELS);
    channel_->setMinimumContentsLength(24);
    channel_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    channel_->setToolTip(
        QStringLiteral("Which warehouse / route this list is for. Pick a distinct channel (e.g. US single-vial) so it "
                       "lands as its own offering, not over the kit prices."));
    bar->addWidget(channel_);
    choose_ = new QPushButton(QStringLiteral("Choose File\u2026"), this);
    choose_->setStyleSheet(BTN_SECONDARY);
    choose_->setAutoDefault(false);
    bar->addWidget(choose_);
    bar->addStretch(1);
    layout->addLayout(bar);

    auto* options = new QHBoxLayout;
    options->setSpacing(8);
    create_ = new QCheckBox(QStringLiteral("Create new products not in the catalog"), this);
    create_->setChecked(true);
    options->addWidget(create_);
    options->addSpacing(16);
    price_label_ = styled_label(QStringLiteral("Price column:"), bar_label_style(), this);
    price_ = new QComboBox(this);
    price_label_->hide();
    price_->hide();
    options->addWidget(price_label_);
    options->addWidget(price_);
    options->addStretch(1);
    layout->addLayout(options);

    summary_ = styled_label(QStringLiteral("No file chosen."),
                            QStringLiteral("color: %1; font-size: 13px; font-weight: 600;").arg(INK_SOFT), this);
    layout->addWidget(summary_);
    layout->addWidget(styled_label(QStringLiteral("Double-click Code or Product to fix an OCR misread before importing."),
                                   QStringLiteral("color: %1; font-size: 11px;").arg(DISABLED_INK), this));

    model_ = new PriceListPreviewModel(this);
    table_ = new QTableView(this);
    table_->setModel(model_);
    style_table(table_);
    table_->setEditTriggers(QAbstractItemView::DoubleClicked);
    layout->addWidget(table_, 1);

    // The progress of a read, preview or import shows beside the buttons while it runs.
    auto* bottom = new QHBoxLayout;
    bottom->setSpacing(12);
    progress_ = new QProgressBar(this);
    progress_->setTextVisible(true);
    progress_->hide();
    bottom->addWidget(progress_, 1);
    auto* buttons = new QDialogButtonBox(this);
    cancel_ = buttons->addButton(QDialogButtonBox::Cancel);
    cancel_->setStyleSheet(BTN_SECONDARY);
    cancel_->setAutoDefault(false);
    import_ = buttons->addButton(QStringLiteral("Import"), QDialogButtonBox::AcceptRole);
    import_->setStyleSheet(BTN_PRIMARY);
    import_->setAutoDefault(false);
    import_->setEnabled(false);
    bottom->addWidget(buttons);
    layout->addLayout(bottom);

    typing_ = new QTimer(this);
    typing_->setObjectName(QStringLiteral("channel_typing_timer"));
    typing_->setSingleShot(true);
    typing_->setInterval(TYPING_PAUSE_MS);

    // The call is virtual and so reaches this class's reject(), which stops running work before it
    // lets the dialog close.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(import_, &QPushButton::clicked, this, guarded(this, [this] { import_list(); }));
    connect(choose_, &QPushButton::clicked, this, guarded(this, [this] { choose_files(); }));
    // Every keystroke restarts the wait: the list is previewed again once typing pauses.
    connect(channel_, &QComboBox::editTextChanged, this, guarded(this, [this](const QString&) { typing_->start(); }));
    connect(typing_, &QTimer::timeout, this, guarded(this, [this] { refresh_preview(); }));
    connect(create_, &QCheckBox::toggled, this, guarded(this, [this](bool) { refresh_preview(); }));
    connect(price_, &QComboBox::currentIndexChanged, this, guarded(this, [this](int i) { price_column_chosen(i); }));
    connect(model_, &PriceListPreviewModel::edited, this,
            guarded(this, [this](int row, int column, const QString& text) { cell_edited(row, column, text); }));

    // The wrapped hint is tallest at the narrowest width; no height below that squeezes the table.
    setMinimumHeight(std::max(520, layout->totalHeightForWidth(720)));
}

PriceListImportDialog::~PriceListImportDialog() {
    if (run_) run_->cancel();
}

void PriceListImportDialog::choose_files() {
    QString filter = QStringLiteral("Price lists (*.csv *.pdf");
    // Images are offered only where OCR can read them. An empty selection below means the picker
    // was cancelled, and the current list stays.
    if (ocr_) filter += QStringLiteral(" *.jpg *.jpeg *.png *.webp *.heic");
    filter += QStringLiteral(");;All files (*)");
    const QStringList paths = QFileDialog::getOpenFileNames(
        this, QStringLiteral("Choose supplier price list (one or more files)"), QString(), filter);
    if (paths.isEmpty()) return;
    load_files(paths);
}

// Reads the files on a worker and swaps the result in only if it has rows; a failed or empty read
// leaves the earlier list and its preview in place. The worker part uses nothing of the dialog but
// its copy of the paths.
void PriceListImportDialog::load_files(const QStringList& paths) {
    start(
        Work::Reading,
        [paths](const Progress& progress) {
            auto out = std::make_shared<Outcome>();
            out->records = pricelist::from_files(paths, progress);
            // Index 0 is the first price column, matching the Tier 1 entry the picker is set to
            // below.
            pricelist::apply_price_tier(out->records, 0);
            return out;
        },
        [this](Outcome& out) {
            if (out.records.empty()) {
                QMessageBox::information(this, QStringLiteral("Nothing found"),
                                         QStringLiteral("No price rows were found in the selected file(s)."));
                return;
            }
            records_ = std::make_shared<pricelist::PriceListRows>(std::move(out.records));
            const int tiers = pricelist::max_price_tiers(*records_);
            {
                // Clearing and refilling the box would emit currentIndexChanged and run
                // price_column_chosen() along the way; the blocker leaves the single
                // refresh_preview() at the end.
                const QSignalBlocker quiet(price_);
                price_->clear();
                for (int i = 1; i <= tiers; ++i) price_->addItem(QStringLiteral("Tier %1").arg(i));
                price_->setCurrentIndex(0);
            }
            price_->setVisible(tiers > 1);
            price_label_->setVisible(tiers > 1);
            refresh_preview();
        },
        [this](const QString& message) { QMessageBox::warning(this, QStringLiteral("Could not read file"), message); });
}

pricelist::PriceListRows& PriceListImportDialog::own_records() {
    // Copy on write: a preview under way holds the same list through its own pointer, so the count
    // is above 1 and the edit goes to a fresh copy while the worker reads the old one. Change
    // records in place through this method only.
    if (records_.use_count() > 1) records_ = std::make_shared<pricelist::PriceListRows>(*records_);
    return *records_;
}

void PriceListImportDialog::price_column_chosen(int index) {
    // An emptied box reports -1. Otherwise the index is the zero-based price column: Tier 2 is
    // index 1.
    if (records_->empty() || index < 0) return;
    pricelist::apply_price_tier(own_records(), index);
    refresh_preview();
}

void PriceListImportDialog::refresh_preview() {
    // Ends a wait still open from typing, so ticking the box within the pause makes one preview
    // and not two.
    typing_->stop();
    // A read brings its own preview, an import makes its own.
    if (records_->empty() || (run_ && run_->kind != Work::Previewing)) return;
    // What the worker needs is taken here by value or as the shared list: widgets may be read only
    // on this thread, and conn_ stays here while the worker opens its own connection by path.
    std::shared_ptr<const pricelist::PriceListRows> records = records_;
    const pricelist::PreviewOptions options{.create_missing = create_->isChecked(), .channel = channel_->currentText()};
    start(
        Work::Previewing,
        [path = conn_.path(), hook = on_worker_connection, supplier = supplier_id_, records,
         options](const Progress& progress) {
            const auto conn = worker_connection(path, hook);
            auto out = std::make_shared<Outcome>();
            out->preview = std::make_shared<const pricelist::PriceListPreview>(
                pricelist::preview(*conn, supplier, *records, options, progress));
            return out;
        },
        [this, records](Outcome& out) { show_preview(out.preview, *records); },
        [this](const QString& message) { report_error(this, message); });
}

void PriceListImportDialog::show_preview(std::shared_ptr<const pricelist::PriceListPreview> preview,
                                         const pricelist::PriceListRows& records) {
    // The records passed in are the list the preview was made from, not records_, which an edit
    // may have replaced by now; the model pairs the two by row.
    preview_ = std::move(preview);
    set_plain_text(summary_, QStringLiteral("%1 offering(s) ready \u00b7 %2 new product(s) \u00b7 %3 error(s)")
                                 .arg(preview_->ready)
                                 .arg(preview_->new_products)
                                 .arg(preview_->errors));
    model_->show(preview_, records);
    import_->setEnabled(preview_->ready > 0);
}

void PriceListImportDialog::cell_edited(int row, int column, const QString& text) {
    // Rows of the table and of records_ line up, so the row number picks the record. No preview
    // starts here; import_list() plans again, so an edit made just before Import still counts.
    const auto r = static_cast<std::size_t>(row);
    if (row < 0 || r >= records_->size()) return;
    // The edit counts from the next preview; the table keeps what was typed until then.
    if (column == Model::CODE) own_records()[r].code = text.trimmed();
    if (column == Model::PRODUCT) own_records()[r].product = text.trimmed();
}

// Previewing inside the import picks up edits typed since the last preview and makes the plan that
// is shown afterwards the one that was applied. A preview still running is superseded by start().
void PriceListImportDialog::import_list() {
    typing_->stop();
    if (records_->empty()) return;
    // The list is previewed again right before it is applied, in the same work.
    std::shared_ptr<const pricelist::PriceListRows> records = records_;
    const pricelist::PreviewOptions options{.create_missing = create_->isChecked(), .channel = channel_->currentText()};
    start(
        Work::Importing,
        [path = conn_.path(), hook = on_worker_connection, supplier = supplier_id_, records,
         options](const Progress& progress) {
            const auto conn = worker_connection(path, hook);
            // The bar fills once over both halves: the preview's rows, then the import's. Each
            // half's step goes through the task's token, so a cancel stops either.
            const auto half = static_cast<std::int64_t>(records->size());
            // With 40 records the bar runs to 80: row 10 of the preview reports 10 of 80, row 10
            // of the import 50 of 80. The totals that preview and apply pass in are ignored.
            const Progress previewing([&](std::int64_t done, std::int64_t) { progress.step(done, 2 * half); });
            const Progress importing([&](std::int64_t done, std::int64_t) { progress.step(half + done, 2 * half); });
            auto out = std::make_shared<Outcome>();
            out->preview = std::make_shared<const pricelist::PriceListPreview>(
                pricelist::preview(*conn, supplier, *records, options, previewing));
            // With nothing ready, applied stays empty; the dialog then shows the new preview and
            // remains open.
            if (out->preview->ready > 0) out->applied = pricelist::apply(*conn, supplier, *out->preview, importing);
            return out;
        },
        [this, records](Outcome& out) {
            show_preview(out.preview, *records);
            if (!out.applied) return;
            QMessageBox::information(this, QStringLiteral("Imported"),
                                     QStringLiteral("Imported %1 offering(s); created %2 new product(s).")
                                         .arg(out.applied->imported)
                                         .arg(out.applied->created_products));
            accept();
        },
        [this](const QString& message) {
            // The wording relies on pricelist::apply leaving nothing behind when it throws.
            QMessageBox::warning(this, QStringLiteral("Import failed"),
                                 QStringLiteral("Nothing was imported: %1").arg(message));
        });
}

// Runs the work off the GUI thread and reports through done or failed. The run is a shared object
// captured by each callback and compared with run_: if typing a channel starts preview B while A
// is under way, A's late result no longer matches and can neither fill the table nor hide B's
// progress bar.
void PriceListImportDialog::start(Work kind, std::function<std::shared_ptr<Outcome>(const Progress&)> work,
                                  std::function<void(Outcome&)> done, std::function<void(const QString&)> failed) {
    if (run_) run_->cancel();  // superseded: its report, if any, is dropped
    auto run = std::make_shared<Run>();
    run->kind = kind;
    run_ = run;

    // A read or an import holds the form still; typing, ticking and choosing may supersede a preview.
    const bool holds = kind != Work::Previewing;
    // A preview leaves these enabled, which is what allows it to be superseded; finish_run() turns
    // them back on after a read or an import.
    for (QWidget* w : std::initializer_list<QWidget*>{channel_, create_, price_, choose_})
        w->setEnabled(!holds);
    table_->setEditTriggers(holds ? QAbstractItemView::NoEditTriggers : QAbstractItemView::DoubleClicked);
    if (holds) import_->setEnabled(false);
    const QString label = kind == Work::Reading      ? QStringLiteral("Reading\u2026 %p%")
                          : kind == Work::Importing ? QStringLiteral("Importing\u2026 %p%")
                                                    : QStringLiteral("Previewing\u2026 %p%");
    progress_->setFormat(label);
    // A range of 0 to 0 shows a busy bar until show_progress() learns a total.
    progress_->setRange(0, 0);
    progress_->show();

    run->task = run_async(
        this, [work = std::move(work)](const Progress& progress) { return work(progress); },
        [this, run, done = std::move(done)](const std::shared_ptr<Outcome>& out) {
            if (run != run_) return;
            // Must come before done(): that callback may start the next run, as load_files() does
            // with its preview, and a later reset would throw it away.
            finish_run();
            if (out) done(*out);
        },
        {.on_failed =
             [this, run, failed = std::move(failed)](const QString& message) {
                 if (run != run_) return;
                 finish_run();
                 failed(message);
             },
         .on_cancelled =
             [this, run] {
                 if (run == run_) finish_run();
             },
         .on_progress =
             [this, run](std::int64_t done_so_far, std::int64_t total) {
                 if (run != run_) return;
                 run->done = done_so_far;
                 run->total = total;
                 show_progress();
             }});
}

void PriceListImportDialog::finish_run() {
    run_.reset();
    progress_->hide();
    for (QWidget* w : std::initializer_list<QWidget*>{channel_, create_, price_, choose_}) w->setEnabled(true);
    table_->setEditTriggers(QAbstractItemView::DoubleClicked);
    // preview_ outlives the run, so after a failed or cancelled run Import follows the last
    // preview that arrived.
    import_->setEnabled(preview_ && preview_->ready > 0);
}

void PriceListImportDialog::show_progress() {
    if (!run_) return;
    const std::int64_t total = run_->total;
    if (total <= 0) return;
    // The progress bar takes int, so both values are capped at INT_MAX.
    progress_->setRange(0, static_cast<int>(std::min<std::int64_t>(total, INT_MAX)));
    progress_->setValue(static_cast<int>(std::min<std::int64_t>(run_->done, INT_MAX)));
}

void PriceListImportDialog::reject() {
    // While work is running, Cancel, Escape and the window's close button only ask it to stop and
    // the dialog stays open; run_ is cleared when the task reports back, and the next press
    // closes.
    if (run_) {
        run_->cancel();
        return;
    }
    QDialog::reject();
}

}  // namespace cw::ui
