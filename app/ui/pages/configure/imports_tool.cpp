/*
 * Takes a CSV from a chosen file to stored records in two steps, a preview and then an import of
 * that same preview. load_file() has a worker check the rows, take() remembers the source, and
 * show_preview() fills the table and decides whether the import button is on. import_rows() hands
 * the preview to a job with its own connection, and on success has the source checked again. The
 * counter asked_ ties these together: each new request or change of dataset raises it, and an
 * answer carrying an older number is dropped.
 */
#include "app/ui/pages/configure/imports_tool.h"

#include "app/core/csv.h"
#include "app/ui/kit/columns_model.h"
#include "app/ui/kit/flow_row.h"
#include "app/ui/kit/guard.h"
#include "app/ui/kit/long_job.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/widgets.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <memory>
#include <stdexcept>
#include <utility>

namespace cw::ui {

namespace si = setup_import;

namespace {

const QString NO_FILE = QStringLiteral("No CSV selected.");
const QString NO_PREVIEW = QStringLiteral("Choose a CSV to preview it before importing.");

// An onboarding file holds a business's records, a few megabytes at most; anything far larger
// is not one.
constexpr qint64 MAX_CSV_BYTES = 64LL * 1024 * 1024;

// The file's bytes, refused unless they are strict UTF-8.
QByteArray read_csv_bytes(const QString& path) {
    // The limit works out at 67,108,864 bytes. An exception from the reading or from the UTF-8
    // check is caught in preview_on_worker(), which shows its text to the user.
    QByteArray bytes = csv::read_file(path, MAX_CSV_BYTES, QStringLiteral("an onboarding file"));
    csv::check_utf8(bytes);
    return bytes;
}

QString summary_style(const QString& colour) {
    return QStringLiteral("font-size: 13px; font-weight: 600; color: %1;").arg(colour);
}

struct StatusLook {
    QString text;
    QString colour;
};

// Only the ready and skip statuses are matched by name; any other value is shown as an error, so a
// new status needs its own line here.
StatusLook status_look(const QString& status) {
    if (status == imports::STATUS_READY) return {QStringLiteral("Ready"), SUCCESS_INK};
    if (status == imports::STATUS_SKIP) return {QStringLiteral("Skip"), MUTED};
    return {QStringLiteral("Error"), ERROR_INK};
}

// "action — message", or whichever of the two is not empty.
QString action_and_issue(const si::OnboardingRow& row) {
    // When both parts are empty this returns the empty message, and the cell stays blank with no
    // stray dash.
    if (row.action.isEmpty()) return row.message;
    if (row.message.isEmpty()) return row.action;
    return row.action + QStringLiteral(" \u2014 ") + row.message;
}

}  // namespace

// The preview's rows, shared with the import that may follow: no item per cell.
class ImportsTool::Rows : public RowsModel<si::OnboardingRow> {
public:
    explicit Rows(QObject* parent)
        : RowsModel({QStringLiteral("CSV row"), QStringLiteral("Status"), QStringLiteral("Record"),
                     QStringLiteral("Action / issue")},
                    parent),
          inks_([](const QString& status) { return status_look(status).colour; }) {}
    // Keeps a bold copy of the font given, so the status column differs from the table's other
    // text only in weight.
    void set_bold(const QFont& font) {
        bold_ = font;
        bold_.setBold(true);
    }
    // The preview's rows, kept with the preview that holds them.
    void show_preview(const SharedPreview& preview) {
        // The pointer handed to the model aims at the rows but shares ownership of the whole
        // preview, so the rows stay valid while the model shows them, even after the tool resets
        // preview_. No preview means an empty pointer.
        show(preview ? Shared(preview, &preview->rows) : Shared());
    }

private:
    // Called by the view for one cell and one role at a time. An empty QVariant for a role leaves
    // the view to its default.
    QVariant cell(const si::OnboardingRow& row, int column, int role) const override {
        switch (column) {
        case 0: return role == Qt::DisplayRole ? QVariant(QString::number(row.line)) : QVariant();
        case 1: {
            // Answered before the status is looked up, since the font is the same for every
            // status.
            if (role == Qt::FontRole) return bold_;
            const StatusLook look = status_look(row.status);
            if (role == Qt::DisplayRole) return look.text;
            if (role == Qt::ForegroundRole) return inks_(row.status);
            return {};
        }
        case 2: return role == Qt::DisplayRole ? QVariant(row.key.isEmpty() ? DASH : row.key) : QVariant();
        case 3:
            // A long issue is cut at the column's edge; its cell says it whole on hover.
            if (role == Qt::DisplayRole || role == Qt::ToolTipRole) return action_and_issue(row);
            return {};
        default: return {};
        }
    }

    QFont bold_;
    BrushesByKey inks_;
};

namespace {

// A box whose text is shown as written: file paths and error texts are never markup.
void tell(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text) {
    QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    // Blocks until the box is closed while events go on being handled, so the tool's state may
    // have changed by the time the caller continues.
    box.exec();
}

}  // namespace

ImportsTool::ImportsTool(db::Connection& conn, QWidget* parent) : Page(parent), conn_(conn) {
    setAccessibleName(QStringLiteral("CSV Import"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(PAGE_MARGIN, PAGE_MARGIN, PAGE_MARGIN, PAGE_MARGIN);
    layout->setSpacing(10);

    auto* intro = plain_label(
        QStringLiteral("Bring in your book of business, opening inventory, product planning assumptions, time-phased "
                       "demand models, or dated delivery history. Copperwynde validates every row before writing. "
                       "Dose, treatment, protocol, and administration columns are not accepted."),
        this);
    intro->setWordWrap(true);
    intro->setStyleSheet(PAGE_BODY_STYLE);
    layout->addWidget(intro);

    kind_ = new QComboBox(this);
    // The label is what the user sees; the key is stored as item data, which kind() reads. Each
    // key in KINDS needs an entry in both KIND_LABELS and KIND_DESCRIPTIONS.
    for (const QString& key : si::KINDS) kind_->addItem(si::KIND_LABELS.at(key), key);
    kind_->setMinimumWidth(250);
    auto* save_template_button = new QPushButton(QStringLiteral("Save CSV Template\u2026"), this);
    save_template_button->setStyleSheet(BTN_SECONDARY);
    auto* choose_button = new QPushButton(QStringLiteral("Choose CSV\u2026"), this);
    choose_button->setStyleSheet(BTN_SECONDARY);
    import_ = new QPushButton(QStringLiteral("Import Valid Rows"), this);
    import_->setStyleSheet(BTN_PRIMARY);
    auto* controls = new FlowRow;
    controls->add(kind_);
    controls->add(save_template_button);
    controls->add(choose_button);
    controls->add_right(import_);
    layout->addLayout(controls);

    description_ = plain_label(QString(), this);
    description_->setWordWrap(true);
    description_->setStyleSheet(PAGE_NOTE_STYLE);
    layout->addWidget(description_);

    source_ = plain_label(NO_FILE, this);
    source_->setWordWrap(true);
    source_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    source_->setStyleSheet(PAGE_NOTE_STYLE);
    layout->addWidget(source_);

    summary_ = plain_label(NO_PREVIEW, this);
    summary_->setWordWrap(true);
    layout->addWidget(summary_);
    layout->addWidget(loading_line());

    rows_ = new Rows(this);
    table_ = new QTableView(this);
    table_->setModel(rows_);
    style_table(table_);
    // Comes after style_table, so the bold font is derived from the font the table has once
    // styled.
    rows_->set_bold(table_->font());
    table_->setMinimumHeight(260);
    table_->horizontalHeader()->setSectionResizeMode(3, QHeaderView::Stretch);
    table_->setWordWrap(false);
    set_empty_text(table_, QStringLiteral("Choose a dataset, save its template if you need one, then Choose CSV\u2026 "
                                          "to see every row before anything is written."));
    layout->addWidget(table_, 1);

    auto* footnote = plain_label(
        QStringLiteral("Opening inventory is written through the inventory ledger. Delivery history teaches forecast "
                       "demand but does not reduce current stock. A time-phased model is imported as a complete "
                       "replacement, never as a partial curve. Re-importing an exact dated delivery is skipped."),
        this);
    footnote->setWordWrap(true);
    footnote->setStyleSheet(PAGE_NOTE_STYLE);
    layout->addWidget(footnote);

    // choose_csv() gets its path through this member and not from the dialog directly. A cancelled
    // dialog gives an empty path, which becomes nullopt here so that callers test for one thing.
    ask_csv_path = [this]() -> std::optional<QString> {
        const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Choose setup CSV"), QString(),
                                                          QStringLiteral("CSV files (*.csv);;All files (*)"));
        if (path.isEmpty()) return std::nullopt;
        return path;
    };
    ask_template_path = [this](const QString& suggested) -> std::optional<QString> {
        const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save CSV template"), suggested,
                                                          QStringLiteral("CSV files (*.csv)"));
        if (path.isEmpty()) return std::nullopt;
        return path;
    };

    // Connected only after the combo box is filled: adding its first item changes the current
    // index, which would have run forget() before the labels and table it writes to existed.
    connect(kind_, &QComboBox::currentIndexChanged, this, guarded(this, [this] { forget(); }));
    connect(save_template_button, &QPushButton::clicked, this, guarded(this, [this] { save_template(); }));
    connect(choose_button, &QPushButton::clicked, this, guarded(this, [this] { choose_csv(); }));
    connect(import_, &QPushButton::clicked, this, guarded(this, [this] { import_rows(); }));

    // Sets the starting state, including the description of the first dataset and a disabled
    // import button.
    forget();
}

QString ImportsTool::kind() const { return kind_->currentData().toString(); }

// Returns the tool to having no file. It runs whenever the dataset changes, because rows checked
// as one kind must not be imported as another.
void ImportsTool::forget() {
    // Makes an unfinished preview stale: a worker that started as number 4 finds 5 here and its
    // answer is dropped.
    ++asked_;
    loaded_.reset();
    source_label_.clear();
    preview_.reset();
    set_plain_text(description_, si::KIND_DESCRIPTIONS.at(kind()));
    set_plain_text(source_, NO_FILE);
    set_plain_text(summary_, NO_PREVIEW);
    summary_->setStyleSheet(summary_style(INK));
    // The model holds a share of the preview too, so resetting preview_ alone would neither empty
    // the table nor free the rows.
    rows_->clear();
    import_->setEnabled(false);
}

// Checks the text at once, in the calling thread and on conn_, so the preview is complete when
// this returns. Raising asked_ first keeps a file still being read from replacing it later.
ImportsTool::SharedPreview ImportsTool::load_text(const QString& text, const QString& source) {
    ++asked_;
    auto preview = std::make_shared<const si::OnboardingPreview>(si::preview(conn_, kind(), text));
    // No path is kept, so a check after the import uses this text again.
    take({.text = text, .path = std::nullopt}, source, preview);
    return preview;
}

namespace {

// What a worker hands the tool: the text checked, and its preview; or why the file could not
// be read.
struct Checked {
    QString text;
    ImportsTool::SharedPreview preview;
    std::optional<QString> unreadable;
};

}  // namespace

// Has two sources: with a path the file is read and the text stays empty, without one the text
// itself is checked. Both end in the same answer, which take() shows.
void ImportsTool::preview_on_worker(const QString& text, const QString& source, const std::optional<QString>& path) {
    // Reading a file of a hundred thousand rows and checking them against the database takes
    // seconds: the window stays live meanwhile, with nothing to import until the new preview
    // is shown.
    const std::uint64_t asked = ++asked_;
    import_->setEnabled(false);
    // The dataset's key is taken from the combo box here, on the window's thread, and copied into
    // the worker's function, as are the text and path.
    load_async(
        conn_,
        [kind = kind(), text, path](db::Connection& worker, const Progress& progress) {
            Checked out{.text = text, .preview = {}, .unreadable = {}};
            if (!path) {
                out.preview = std::make_shared<const si::OnboardingPreview>(si::preview(worker, kind, text, progress));
                return out;
            }
            // A file is read as bytes and decoded a block at a time as its rows are checked, and
            // its bytes go here, on the worker: the tool reads the file again when it needs it.
            QByteArray bytes;
            // Covers the reading only. A file that cannot be read becomes a message in the result,
            // while an exception from the check further down is left to load_async.
            try {
                bytes = read_csv_bytes(*path);
            } catch (const std::exception& e) {
                out.unreadable = QString::fromUtf8(e.what());
                return out;
            }
            out.preview = std::make_shared<const si::OnboardingPreview>(si::preview_utf8(worker, kind, bytes, progress));
            return out;
        },
        [this, asked, source, path](const Checked& checked) {
            // A newer request or a change of dataset has taken over since, and the button and
            // table now belong to that one.
            if (asked != asked_) return;
            if (checked.unreadable) {
                // The preview shown before is still in place after a failed read, so the button
                // goes back to what that preview allows. It stays off when there is none.
                import_->setEnabled(preview_ && preview_->ready > 0);
                tell(this, QMessageBox::Critical, QStringLiteral("Could not read CSV"), *checked.unreadable);
                return;
            }
            take({.text = checked.text, .path = path}, source, checked.preview);
        });
}

// Records the source and the preview together, so that loaded_, source_label_ and preview_ speak
// of the same file.
void ImportsTool::take(Loaded loaded, const QString& source, SharedPreview preview) {
    loaded_ = std::move(loaded);
    source_label_ = source;
    set_plain_text(source_, source);
    show_preview(std::move(preview));
}

// Needs a preview that is not null, since it is dereferenced at once; both paths through take()
// have just made one.
void ImportsTool::show_preview(SharedPreview shared) {
    preview_ = std::move(shared);
    const si::OnboardingPreview& preview = *preview_;
    // An error in the file as a whole outranks the rows: none are shown and the import stays off.
    if (!preview.file_errors.isEmpty()) {
        set_plain_text(summary_, QStringLiteral("Cannot import: ") + preview.file_errors.join(QStringLiteral("  ")));
        summary_->setStyleSheet(summary_style(ERROR_INK));
        rows_->clear();
        import_->setEnabled(false);
        return;
    }
    set_plain_text(summary_, QStringLiteral("%1 ready \u00b7 %2 errors \u00b7 %3 already present / skipped. Only rows "
                                            "marked Ready will be imported.")
                                 .arg(preview.ready)
                                 .arg(preview.errors)
                                 .arg(preview.skipped));
    summary_->setStyleSheet(summary_style(INK));
    rows_->show_preview(preview_);
    // Rows in error do not hold back the others: 12 ready and 1 error turns the button on, while 0
    // ready and 3 skipped leaves it off.
    import_->setEnabled(preview.ready > 0);
}

// The path serves twice, as the label shown to the user and as the place to read from.
void ImportsTool::load_file(const QString& path) { preview_on_worker(QString(), path, path); }

void ImportsTool::choose_csv() {
    // Cancelling leaves the file and preview already loaded untouched.
    if (const auto path = ask_csv_path()) load_file(*path);
}

void ImportsTool::save_template() {
    const QString key = kind();
    const auto path = ask_template_path(QStringLiteral("copperwynde-%1-template.csv").arg(key));
    if (!path) return;
    // The template's bytes and the target path are captured by value, so the writing job touches
    // no widget. Only the two handlers after it, for success and failure, use the window.
    run_long_job(
        this,
        {.title = QStringLiteral("Save CSV template"),
         .text = QString::fromUtf8("Writing the template\u2026"),
         .window_free = true},
        [bytes = si::template_text(key).toUtf8(), target = *path](const Progress& progress) {
            csv::write_bytes(target, bytes, progress);
        },
        [this, name = QFileInfo(*path).fileName()] {
            tell(this, QMessageBox::Information, QStringLiteral("Template saved"), QStringLiteral("Saved %1.").arg(name));
        },
        [this](const QString& message) {
            tell(this, QMessageBox::Critical, QStringLiteral("Could not save template"), message);
        });
}

void ImportsTool::import_rows() {
    // The button is normally off in these cases, but the method can also be called without it.
    if (!preview_ || !loaded_ || preview_->ready == 0) return;
    run_long_job(
        this, {.title = QStringLiteral("Import"), .text = QString::fromUtf8("Importing the ready rows\u2026")},
        // The preview shown is shared with the job, never copied on the window's thread.
        [path = conn_.path(), hook = on_worker_connection, preview = preview_](const Progress& progress) mutable {
            // The job's share goes when the job ends, on its own thread: were it the last one
            // (the tab let go of the rows meanwhile), a big preview would be freed on the window's.
            const SharedPreview held = std::move(preview);
            // The job opens a connection of its own from the path, so conn_ stays with the
            // window's thread. The hook, when set, sees this connection before anything is
            // written.
            db::Connection worker(path);
            if (hook) hook(worker);
            // Works from the preview the user saw and does not read the file again, so an edit
            // made to the file since then is not picked up.
            return si::apply_preview(worker, *held, progress);
        },
        [this](const si::ImportOutcome& outcome) {
            tell(this, QMessageBox::Information, QStringLiteral("Import complete"),
                 QStringLiteral("Imported %1 row(s). Skipped %2 duplicate row(s). %3 invalid row(s) were left out.")
                     .arg(outcome.imported)
                     .arg(outcome.skipped)
                     .arg(outcome.errors));
            // The dataset may have been changed since the import began; forget() has then dropped
            // the file and there is nothing to check again.
            if (!loaded_) return;
            // The rows shown are the file as it stood before the import: they go before it is
            // checked again, so two previews of a big file are never held at once.
            preview_.reset();
            rows_->clear();
            set_plain_text(summary_, QString::fromUtf8("Checking the file again\u2026"));
            // Uses the same source as before: the path if there was one, otherwise the kept text.
            // The new preview is checked against the database as the import left it.
            preview_on_worker(loaded_->text, source_label_, loaded_->path);
        },
        [this](const QString& message) {
            // preview_ and the button are left alone, since the job was given only a share of the
            // preview, so the same rows can be tried again.
            tell(this, QMessageBox::Critical, QStringLiteral("Import failed"),
                 QStringLiteral("No rows were imported. The database rolled back the entire batch.\n\n") + message);
        });
}

}  // namespace cw::ui
