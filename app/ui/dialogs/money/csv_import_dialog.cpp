/*
 * Reads a payment statement on a worker, lists the money received with a tick box per row, and
 * books the ticked rows on a second worker. load_file() produces a Reading, show_statement() puts
 * it on screen, and import_checked() passes the rows and a copy of the ticks on to the booking.
 * The rows sit in one immutable vector held by shared pointers, so the table and the booking
 * worker use the same data without copying the whole list. Ticks are kept apart from the rows, in
 * the model, and are the one part the operator changes. Closing the dialog in whatever way empties
 * the list.
 */
#include "app/ui/dialogs/money/csv_import_dialog.h"

#include "app/core/csv.h"
#include "app/core/money.h"
#include "app/core/vocab.h"
#include "app/ui/dialogs/money/tax_form.h"
#include "app/ui/kit/columns_model.h"
#include "app/ui/kit/guard.h"
#include "app/ui/kit/long_job.h"
#include "app/ui/kit/tax_styles.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/widgets.h"

#include <QColor>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace cw::ui {

namespace {

// A statement runs to a few megabytes at most; anything far larger is not one.
constexpr qint64 MAX_STATEMENT_BYTES = 64LL * 1024 * 1024;

using Rows = std::vector<statement_import::StatementRow>;

}  // namespace

struct CsvImportDialog::Reading {
    statement_import::Statement how;  // everything of the parse but its rows
    // Const because the window and the booking worker may read the same vector at the same time;
    // nothing may change a row after the read has filled it.
    std::shared_ptr<const Rows> received;
    // Sums every received row, including those that start unticked.
    double total = 0;
    // How many received rows carry a reason and so start without a tick.
    int unticked = 0;
};

// The money received of a statement, over the rows the read made (no item per cell), with the
// operator's ticks beside them.
class CsvImportDialog::Listed : public ColumnsModel {
public:
    explicit Listed(QObject* parent)
        : ColumnsModel({QStringLiteral("\u2713"), QStringLiteral("Date"), QStringLiteral("Amount"), QStringLiteral("From"),
                        QStringLiteral("Note")},
                       parent),
          reason_ink_(QColor(tax_style::REASON_INK)) {}
    ~Listed() override { release_off_window(std::move(rows_)); }

    // Replaces the list and sets the ticks afresh, so ticks made on an earlier file never carry
    // over. A null pointer empties the table.
    void show(std::shared_ptr<const Rows> rows) {
        beginResetModel();
        // The old rows stay alive in `before` until the reset is over, so their destruction does
        // not take place between the begin and end calls.
        std::shared_ptr<const Rows> before = std::exchange(rows_, std::move(rows));
        // Keeps one tick per row, which data() and setData() rely on when they index ticked_
        // without a check of its size. With three rows of which the second has a reason, the ticks
        // become 1, 0, 1.
        ticked_.assign(rows_ ? rows_->size() : 0, 1);
        if (rows_)
            for (std::size_t i = 0; i < rows_->size(); ++i) ticked_[i] = (*rows_)[i].reason ? 0 : 1;
        endResetModel();
        release_off_window(std::move(before));
    }
    const std::shared_ptr<const Rows>& rows() const { return rows_; }
    const std::vector<char>& ticks() const { return ticked_; }

    int rowCount(const QModelIndex& parent = {}) const override {
        // The table is flat, so a valid parent has no children. The 0 for null rows_ also matters
        // to data() and setData(), whose row check then turns every index away before rows_ or
        // ticked_ is touched.
        return parent.isValid() || !rows_ ? 0 : static_cast<int>(rows_->size());
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        // Only the first column has a box; the others can be selected but not changed.
        if (index.column() == 0) f |= Qt::ItemIsUserCheckable;
        return f;
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= rowCount()) return {};
        const auto at = static_cast<std::size_t>(index.row());
        const statement_import::StatementRow& row = (*rows_)[at];
        switch (index.column()) {
        case 0:
            // This column serves two purposes: the check state comes from ticked_, which the
            // operator changes, while text, colour and tooltip come from the row's reason, which
            // stays the same after ticking.
            if (role == Qt::CheckStateRole) return ticked_[at] ? Qt::Checked : Qt::Unchecked;
            if (role == Qt::DisplayRole) return row.reason.value_or(QString());
            if (role == Qt::ForegroundRole && row.reason) return reason_ink_;
            if (role == Qt::ToolTipRole && row.reason)
                return QStringLiteral("Not a completed payment in US dollars (%1). Tick it to book it anyway.")
                    .arg(*row.reason);
            return {};
        case 1: return role == Qt::DisplayRole ? QVariant(row.date) : QVariant();
        case 2:
            if (role == Qt::DisplayRole) return money::usd(row.amount);
            if (role == Qt::TextAlignmentRole) return QVariant((Qt::AlignRight | Qt::AlignVCenter).toInt());
            return {};
        case 3: return role == Qt::DisplayRole ? QVariant(row.name) : QVariant();
        case 4: return role == Qt::DisplayRole ? QVariant(row.note) : QVariant();
        default: return {};
        }
    }
    // Accepts a change of the box and nothing else; returning false tells the view that the edit
    // was not taken.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override {
        if (!index.isValid() || index.column() != 0 || role != Qt::CheckStateRole || index.row() >= rowCount())
            return false;
        // Stored as exactly 0 or 1, because import_checked() searches for the value 1 and would
        // miss another non-zero value.
        ticked_[static_cast<std::size_t>(index.row())] = value.toInt() == Qt::Checked ? 1 : 0;
        emit dataChanged(index, index, {Qt::CheckStateRole});
        return true;
    }

private:
    std::shared_ptr<const Rows> rows_;
    std::vector<char> ticked_;  // one a row: the box is ticked
    QBrush reason_ink_;
};

CsvImportDialog::CsvImportDialog(db::Connection& conn, QWidget* parent) : QDialog(parent), conn_(conn) {
    setWindowTitle(QStringLiteral("Import payments from CSV"));
    setMinimumSize(620, 560);
    // The default question; QFileDialog gives an empty path on cancel, which is turned into "none"
    // so that choose_file() does nothing.
    ask_csv_path = [this]() -> std::optional<QString> {
        const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Choose payment CSV"), QString(),
                                                          QStringLiteral("CSV files (*.csv);;All files (*)"));
        if (path.isEmpty()) return std::nullopt;
        return path;
    };

    QVBoxLayout* column = dialog_column(this, 10);
    column->addWidget(hint_paragraph(
        QStringLiteral("Export a transaction CSV from Venmo, PayPal, or Cash App and open it here. Money you received is "
                       "listed as candidate sales \u2014 uncheck anything personal, set the method, and import. "
                       "Re-importing the same file won't double anything."),
        this));

    auto* pick = new QHBoxLayout;
    pick->setSpacing(8);
    choose_ = new QPushButton(QStringLiteral("Choose CSV File\u2026"), this);
    choose_->setStyleSheet(BTN_SECONDARY);
    file_ = plain_label(QStringLiteral("no file chosen"), this);
    file_->setStyleSheet(PAGE_NOTE_STYLE);
    method_ = new QComboBox(this);
    method_->addItems(vocab::METHODS);
    pick->addWidget(choose_);
    pick->addWidget(file_, 1);
    pick->addWidget(plain_label(QStringLiteral("Method"), this));
    pick->addWidget(method_);
    column->addLayout(pick);

    // How the file was read, above the preview, shown only when it matters.
    const auto note = [&] {
        QLabel* label = plain_label(QString(), this);
        label->setWordWrap(true);
        label->setStyleSheet(tax_style::DAY_FIRST_NOTE);
        label->hide();
        column->addWidget(label);
        return label;
    };
    // Each call adds its label to the column at once, so the order of these three lines is the
    // order on screen. They stay hidden until show_statement() has something to say in them.
    day_first_ = note();
    read_as_ = note();
    replaced_ = note();

    listed_ = new Listed(this);
    table_ = new QTableView(this);
    table_->setModel(listed_);
    style_table(table_);
    set_empty_text(table_, QStringLiteral("Choose a statement CSV to list the payments you received."));
    column->addWidget(table_, 1);

    summary_ = plain_label(QString(), this);
    summary_->setWordWrap(true);
    summary_->setStyleSheet(PAGE_NOTE_STYLE);
    column->addWidget(summary_);

    QDialogButtonBox* buttons = close_bar(this);
    import_ = buttons->addButton(QStringLiteral("Import Checked as Sales"), QDialogButtonBox::ActionRole);
    import_->setStyleSheet(BTN_PRIMARY);
    // Stays disabled until show_statement() has listed at least one row.
    import_->setEnabled(false);
    column->addWidget(buttons);

    // However it closes, the rows of the file go with it rather than staying for the next time.
    connect(this, &QDialog::finished, this, guarded(this, [this] { forget_rows(); }));
    // The slots go through the public methods, so pressing a button and calling the method
    // directly take the same path.
    connect(choose_, &QPushButton::clicked, this, guarded(this, [this] { choose_file(); }));
    connect(import_, &QPushButton::clicked, this, guarded(this, [this] { import_checked(); }));
}

void CsvImportDialog::choose_file() {
    if (const auto path = ask_csv_path()) load_file(*path);
}

void CsvImportDialog::load_file(const QString& path) {
    // A statement of years is read on a worker under the progress dialog, and so is the list
    // of what it received; the list stays as it was until the read is done, and a cancel keeps it.
    run_long_job(
        this, {.title = QStringLiteral("Import"), .text = QString::fromUtf8("Reading the statement\u2026")},
        [path](const Progress& progress) {
            // This step captures only the path and returns a Reading by value; widgets are left to
            // the callback that runs afterwards.
            Reading reading;
            reading.how = statement_import::parse(
                csv::read_file(path, MAX_STATEMENT_BYTES, QStringLiteral("a payment statement"), progress), progress);
            auto received = std::make_shared<Rows>();
            for (auto& row : reading.how.rows) {
                // Rows of any other direction are left out here, so they count neither in the
                // total nor in the list.
                if (row.direction != QLatin1String("in")) continue;
                reading.total += row.amount;
                if (row.reason) ++reading.unticked;
                // The row is moved from, so its amount and reason have to be read before this
                // line.
                received->push_back(std::move(row));
            }
            // What is left in the vector is the rows passed over and the emptied shells of those
            // moved out. Dropping them here keeps them from travelling to the window with the rest
            // of the parse.
            reading.how.rows = Rows();
            // From here on the vector is reachable only as const through the Reading.
            reading.received = std::move(received);
            return reading;
        },
        [this, path](const Reading& reading) {
            // Keeps the part after the last slash: "/home/me/may.csv" shows as "may.csv".
            set_plain_text(file_, path.section('/', -1));
            // Preselects the method only when the list has an entry matching the processor's name;
            // otherwise the current choice stands.
            if (reading.how.processor)
                if (const int at = method_->findText(*reading.how.processor); at >= 0) method_->setCurrentIndex(at);
            show_statement(reading);
        },
        [this](const QString& message) {
            QMessageBox::warning(this, QStringLiteral("Import"), QStringLiteral("Couldn't read the file: ") + message);
        });
}

// Runs again for each file chosen in the same dialog. The text of a note is set only when it
// applies, but its visibility is set every time, so that a note about the previous file does not
// remain.
void CsvImportDialog::show_statement(const Reading& reading) {
    const statement_import::Statement& statement = reading.how;
    if (statement.day_first_because)
        set_plain_text(day_first_, QStringLiteral("Dates are read day first (day/month/year) throughout this file: it "
                                                  "has \u201c%1\u201d, which cannot be month first.")
                                       .arg(*statement.day_first_because));
    day_first_->setVisible(statement.day_first_because.has_value());
    if (statement.read_as)
        set_plain_text(read_as_, QStringLiteral("This file is not UTF-8 text; it was read as %1. If a name below "
                                                "looks wrong, save the file as \u201cCSV UTF-8\u201d and choose it "
                                                "again.")
                                     .arg(*statement.read_as));
    read_as_->setVisible(statement.read_as.has_value());
    if (statement.replaced > 0)
        set_plain_text(replaced_, (statement.replaced == 1
                                       ? QStringLiteral("1 byte of this file is not text and shows as \u201c\uFFFD\u201d.")
                                       : QStringLiteral("%1 bytes of this file are not text and show as \u201c\uFFFD\u201d.")
                                             .arg(statement.replaced)) +
                                      QStringLiteral(" If a name below looks wrong, save the file as \u201cCSV UTF-8\u201d "
                                                     "and choose it again."));
    replaced_->setVisible(statement.replaced > 0);

    listed_->show(reading.received);
    // A null list counts as empty, as it does in the model.
    const std::size_t count = reading.received ? reading.received->size() : 0;
    if (count == 0) {
        set_plain_text(summary_, QStringLiteral("No received payments found in this file \u2014 is it a supported export?"));
    } else {
        // With 12 rows of which 2 have a reason, the line opens with "12 received payment(s)
        // found" and ends with "2 start unchecked: the reason is beside each box." It is written
        // once per file and does not follow later ticking.
        QString text = QStringLiteral("%1 received payment(s) found \u00b7 %2 total. Uncheck any that aren't business sales.")
                           .arg(count)
                           .arg(money::usd(reading.total));
        if (reading.unticked > 0)
            text += QStringLiteral(" %1 start unchecked: the reason is beside each box.").arg(reading.unticked);
        set_plain_text(summary_, text);
    }
    // Also switches the button off again when a second file holds no received payments after a
    // first one that did.
    import_->setEnabled(count > 0);
}

// Drops only the model's hold on the rows; a booking that shares them keeps them alive through its
// own pointer.
void CsvImportDialog::forget_rows() {
    listed_->show(nullptr);
    import_->setEnabled(false);
}

QAbstractItemModel* CsvImportDialog::rows_model() const { return listed_; }

namespace {

// Copies the ticked rows, since the source is shared and const. Used by checked_rows() in the
// window and by the booking on its worker, so it works from its arguments alone. The loop stops at
// the shorter of the two vectors.
Rows ticked_of(const Rows& rows, const std::vector<char>& ticks) {
    Rows out;
    for (std::size_t i = 0; i < rows.size() && i < ticks.size(); ++i)
        if (ticks[i]) out.push_back(rows[i]);
    return out;
}

}  // namespace

std::vector<statement_import::StatementRow> CsvImportDialog::checked_rows() const {
    return listed_->rows() ? ticked_of(*listed_->rows(), listed_->ticks()) : Rows();
}

void CsvImportDialog::import_checked() {
    const std::vector<char>& ticks = listed_->ticks();
    // Covers both no file loaded and every box cleared; neither starts a job.
    if (!listed_->rows() || std::find(ticks.begin(), ticks.end(), 1) == ticks.end()) {
        QMessageBox::information(this, QStringLiteral("Import"), QStringLiteral("No rows checked."));
        return;
    }
    // Read from the combo box before the job starts, as the worker must not touch a widget. The
    // same text serves the booking and the closing message, so the two agree.
    const QString method = method_->currentText();
    // Booked on a worker with its own connection, in one unit of work that a cancel rolls back;
    // the ticked rows are gathered there too, from the rows shown, which it shares.
    run_long_job(
        this, {.title = QStringLiteral("Import"), .text = QString::fromUtf8("Booking the sales\u2026")},
        [db_path = conn_.path(), rows = listed_->rows(), ticks, method](const Progress& progress) {
            db::Connection worker(db_path);
            return statement_import::import_sales(worker, ticked_of(*rows, ticks), {.method = method}, progress);
        },
        [this, method](const statement_import::ImportResult& result) {
            // With 5 created and 2 skipped, the message starts with "Booked 5 sale(s)" and ends
            // with "; skipped 2 already-imported."; with none skipped it ends in a full stop.
            QString text = QStringLiteral("Booked %1 sale(s) via %2").arg(result.created).arg(method);
            text += result.skipped > 0 ? QStringLiteral("; skipped %1 already-imported.").arg(result.skipped)
                                       : QStringLiteral(".");
            QMessageBox::information(this, QStringLiteral("Imported"), text);
            // Closing emits finished, which runs forget_rows(). The failure callback does not
            // close, so the list and its ticks remain for another try.
            accept();
        },
        [this](const QString& message) { report_error(this, message); });
}

}  // namespace cw::ui
