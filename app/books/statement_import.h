// Payment-app statements (Venmo, PayPal and Cash App exports, or any CSV whose headers name an
// amount and a date) read as candidate sales, and the ones the operator keeps booked once each.
//
// The reader is pure and tolerant: statements carry account and balance rows above their
// header, so the header is looked for, columns are found by their names, and a row without a
// readable amount or date is passed over. Only a file that cannot be read whole is refused:
// bytes that are no text, a quote never closed, or a last row cut short (a download that
// stopped partway), so a truncated statement is never booked as if it were complete.
#pragma once

#include "app/core/db.h"
#include "app/core/progress.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace cw::statement_import {

// Header names per role, compared trimmed and in lower case, each in priority order: the first
// one present in the header row is the role's column.
extern const QStringList AMOUNT_HEADERS;  // "amount (total)", "gross", "amount", "net amount", "net"
extern const QStringList DATE_HEADERS;    // "datetime", "date", "date created", "created at"
extern const QStringList ID_HEADERS;      // "id", "transaction id", "transaction_id", "txn id"
extern const QStringList NOTE_HEADERS;    // "note", "notes", "description", "subject", "for"
// The payer of a file from an app not recognised: "from", "name", "counterparty", "to".
extern const QStringList NAME_HEADERS;

// One row of a statement.
struct StatementRow {
    QString date{};       // 'YYYY-MM-DD'
    double amount = 0;    // the magnitude, never negative
    QString direction{};  // 'in' when the signed amount is above zero, else 'out'
    QString name{};       // the payer or payee, trimmed; empty when the file has none
    QString note{};
    QString ext_ref{};    // the app's transaction id, trimmed
    // Why money received is not a completed payment in US dollars ("pending", "refunded",
    // "bank transfer", "in EUR" …): such a row is offered unticked. None for a sale to keep.
    std::optional<QString> reason{};

    bool operator==(const StatementRow&) const = default;
};

struct Statement {
    std::optional<QString> processor{};  // 'Venmo', 'PayPal', 'Cash App', or none
    std::vector<StatementRow> rows{};    // in the file's order
    // The date that made the file read day first (a first number above 12, as in 15/03/2025):
    // every date of the file is then read day/month/year. None for a month-first file.
    std::optional<QString> day_first_because{};
    // "Windows-1252" when the bytes were not UTF-8 and were read in that code page instead
    // (what an older PayPal download is); none for UTF-8 and for a file whose byte-order mark
    // names its encoding.
    std::optional<QString> read_as{};
    // The bytes of a file read as UTF-8 (or UTF-16) that were not, each read as U+FFFD.
    qsizetype replaced = 0;

    bool operator==(const Statement&) const = default;
};

// Reads a statement file as csv::decode_text reads it: UTF-8 or UTF-16 as a byte-order mark
// says; else UTF-8 when the bytes hold a valid multi-byte sequence or no stray byte, every
// stray byte replaced (`replaced` counts them); else Windows-1252, and `read_as` says so. Cells are comma separated, or tab
// separated when commas find no header and the text has tabs (a spreadsheet's "Unicode
// text"). A file without a recognisable header gives no processor and no rows. Refused with
// a sentence (std::invalid_argument): bytes that are not Windows-1252 either, an unclosed
// quote, and a last row with fewer cells than the header.
// `progress` is polled as the text is read and between its rows (cw::Cancelled).
// The bytes are taken by value and let go once decoded: a caller that moves them in keeps no
// second copy of a large file while its rows are read.
Statement parse(QByteArray bytes, const Progress& progress = Progress::none());

// The app whose export has these header cells, tested in this order: "amount (total)" is
// Venmo; "gross" with "transaction id" PayPal; "net amount" with "transaction type" Cash App.
// The names are those of the books' payment methods.
std::optional<QString> detect_processor(const QStringList& header);

// A money cell as a signed amount: a '-' anywhere before the first digit ("-$20", "$-20",
// "- $15.50") or parentheses around it ("($20)") make it negative; every character but digits
// and '.' is dropped ("+ $1,250.00" reads 1250). None for a blank cell, one without digits, or
// one with two points.
std::optional<double> money(const QString& cell);

struct ImportOptions {
    QString method{};                          // the payment method the sales are booked under
    QString category = QStringLiteral("product");
};

struct ImportResult {
    int created = 0;
    int skipped = 0;  // money paid out, zero amounts, and ids already booked under the method
};

// Books every row of money received as a sale ('sale', the method and category given, notes
// "<name>: <note>" or whichever is not blank, the transaction id as `ext_ref`), as one unit
// that commits when it is the outermost. A row whose id is already booked under the same
// method, in an earlier import or earlier in this one, is skipped; rows without an id are
// booked every time. A blank method, a day that is no date, or an amount that is not a finite
// number not below zero is refused with a sentence before anything is written. `progress` is
// polled between rows; a cancel (cw::Cancelled) rolls the unit back, so nothing is written.
ImportResult import_sales(db::Connection& conn, const std::vector<StatementRow>& rows, const ImportOptions& options,
                          const Progress& progress = Progress::none());

}  // namespace cw::statement_import
