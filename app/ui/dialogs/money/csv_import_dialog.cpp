#include "app/ui/dialogs/money/csv_import_dialog.h"

#include "app/core/csv.h"
#include "app/core/money.h"
#include "app/core/vocab.h"
#include "app/ui/dialogs/money/tax_form.h"
#include "app/ui/kit/guard.h"
#include "app/ui/kit/long_job.h"
#include "app/ui/kit/tax_styles.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/widgets.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <stdexcept>

namespace cw::ui {

namespace {

// A statement runs to a few megabytes at most; anything far larger is not one.
constexpr qint64 MAX_STATEMENT_BYTES = 64LL * 1024 * 1024;

QTableWidgetItem* text_item(const QString& text) { return new QTableWidgetItem(text); }

}  // namespace

CsvImportDialog::CsvImportDialog(db::Connection& conn, QWidget* parent) : QDialog(parent), conn_(conn) {
    setWindowTitle(QStringLiteral("Import payments from CSV"));
    setMinimumSize(620, 560);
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
    day_first_ = note();
    read_as_ = note();
    replaced_ = note();

    table_ = table({QStringLiteral("\u2713"), QStringLiteral("Date"), QStringLiteral("Amount"), QStringLiteral("From"),
                    QStringLiteral("Note")});
    set_empty_text(table_, QStringLiteral("Choose a statement CSV to list the payments you received."));
    column->addWidget(table_, 1);

    summary_ = plain_label(QString(), this);
    summary_->setWordWrap(true);
    summary_->setStyleSheet(PAGE_NOTE_STYLE);
    column->addWidget(summary_);

    QDialogButtonBox* buttons = close_bar(this);
    import_ = buttons->addButton(QStringLiteral("Import Checked as Sales"), QDialogButtonBox::ActionRole);
    import_->setStyleSheet(BTN_PRIMARY);
    import_->setEnabled(false);
    column->addWidget(buttons);

    connect(choose_, &QPushButton::clicked, this, guarded(this, [this] { choose_file(); }));
    connect(import_, &QPushButton::clicked, this, guarded(this, [this] { import_checked(); }));
}

void CsvImportDialog::choose_file() {
    if (const auto path = ask_csv_path()) load_file(*path);
}

void CsvImportDialog::load_file(const QString& path) {
    // A statement of years is read on a worker under the progress dialog; the list stays as
    // it was until the read is done, and a cancel keeps it.
    run_long_job(
        this, {.title = QStringLiteral("Import"), .text = QString::fromUtf8("Reading the statement\u2026")},
        [path](const Progress& progress) {
            return statement_import::parse(
                csv::read_file(path, MAX_STATEMENT_BYTES, QStringLiteral("a payment statement"), progress), progress);
        },
        [this, path](const statement_import::Statement& statement) {
            set_plain_text(file_, path.section('/', -1));
            if (statement.processor)
                if (const int at = method_->findText(*statement.processor); at >= 0) method_->setCurrentIndex(at);
            show_statement(statement);
        },
        [this](const QString& message) {
            QMessageBox::warning(this, QStringLiteral("Import"), QStringLiteral("Couldn't read the file: ") + message);
        });
}

void CsvImportDialog::show_statement(const statement_import::Statement& statement) {
    listed_.clear();
    for (const auto& row : statement.rows)
        if (row.direction == QLatin1String("in")) listed_.push_back(row);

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

    double total = 0;
    int unticked = 0;
    {
        TableFill fill(table_);
        table_->setRowCount(static_cast<int>(listed_.size()));
        for (int i = 0; i < static_cast<int>(listed_.size()); ++i) {
            const auto& row = listed_[static_cast<std::size_t>(i)];
            total += row.amount;
            auto* check = text_item(row.reason.value_or(QString()));
            check->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
            check->setCheckState(row.reason ? Qt::Unchecked : Qt::Checked);
            if (row.reason) {
                ++unticked;
                check->setForeground(QColor(tax_style::REASON_INK));
                check->setToolTip(QStringLiteral("Not a completed payment in US dollars (%1). Tick it to book it anyway.")
                                      .arg(*row.reason));
            }
            table_->setItem(i, 0, check);
            table_->setItem(i, 1, text_item(row.date));
            auto* amount = text_item(money::usd(row.amount));
            amount->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            table_->setItem(i, 2, amount);
            table_->setItem(i, 3, text_item(row.name));
            table_->setItem(i, 4, text_item(row.note));
        }
    }

    if (listed_.empty()) {
        set_plain_text(summary_, QStringLiteral("No received payments found in this file \u2014 is it a supported export?"));
    } else {
        QString text = QStringLiteral("%1 received payment(s) found \u00b7 %2 total. Uncheck any that aren't business sales.")
                           .arg(listed_.size())
                           .arg(money::usd(total));
        if (unticked > 0)
            text += QStringLiteral(" %1 start unchecked: the reason is beside each box.").arg(unticked);
        set_plain_text(summary_, text);
    }
    import_->setEnabled(!listed_.empty());
}

std::vector<statement_import::StatementRow> CsvImportDialog::checked_rows() const {
    std::vector<statement_import::StatementRow> out;
    for (int i = 0; i < table_->rowCount() && i < static_cast<int>(listed_.size()); ++i)
        if (table_->item(i, 0)->checkState() == Qt::Checked) out.push_back(listed_[static_cast<std::size_t>(i)]);
    return out;
}

void CsvImportDialog::import_checked() {
    const auto rows = checked_rows();
    if (rows.empty()) {
        QMessageBox::information(this, QStringLiteral("Import"), QStringLiteral("No rows checked."));
        return;
    }
    const QString method = method_->currentText();
    // Booked on a worker with its own connection, in one unit of work that a cancel rolls back.
    run_long_job(
        this, {.title = QStringLiteral("Import"), .text = QString::fromUtf8("Booking the sales\u2026")},
        [db_path = conn_.path(), rows, method](const Progress& progress) {
            db::Connection worker(db_path);
            return statement_import::import_sales(worker, rows, {.method = method}, progress);
        },
        [this, method](const statement_import::ImportResult& result) {
            QString text = QStringLiteral("Booked %1 sale(s) via %2").arg(result.created).arg(method);
            text += result.skipped > 0 ? QStringLiteral("; skipped %1 already-imported.").arg(result.skipped)
                                       : QStringLiteral(".");
            QMessageBox::information(this, QStringLiteral("Imported"), text);
            accept();
        },
        [this](const QString& message) { report_error(this, message); });
}

}  // namespace cw::ui
