#include "app/books/statement_import.h"

#include "app/books/finance.h"
#include "app/core/csv.h"
#include "app/core/dates.h"
#include "app/core/numbers.h"

#include <QRegularExpression>
#include <QSet>

#include <cmath>
#include <map>
#include <stdexcept>

namespace cw::statement_import {

const QStringList AMOUNT_HEADERS{"amount (total)", "gross", "amount", "net amount", "net"};
const QStringList DATE_HEADERS{"datetime", "date", "date created", "created at"};
const QStringList ID_HEADERS{"id", "transaction id", "transaction_id", "txn id"};
const QStringList NOTE_HEADERS{"note", "notes", "description", "subject", "for"};
// Cash App names the other side in "Name of sender/receiver"; "to" comes last, as in a file of
// money received it is the operator's own account.
const QStringList NAME_HEADERS{"from", "name", "counterparty", "name of sender/receiver", "to"};

namespace {

// Rows read or booked between two polls of the token.
constexpr std::size_t ROWS_PER_POLL = 256;

const QStringList STATUS_HEADERS{"status"};
const QStringList TYPE_HEADERS{"type", "transaction type"};
const QStringList CURRENCY_HEADERS{"currency"};

QString normalised(const QString& cell) { return cell.trimmed().toLower(); }

bool blank_row(const QStringList& row) {
    for (const QString& cell : row)
        if (!cell.trimmed().isEmpty()) return false;
    return true;
}

bool names_any(const QStringList& row, const QStringList& names) {
    for (const QString& cell : row)
        if (names.contains(normalised(cell))) return true;
    return false;
}

// The columns of a header row by their normalised names; a name written twice is the later column.
class Columns {
public:
    explicit Columns(const QStringList& header) {
        for (int i = 0; i < header.size(); ++i) at_[normalised(header[i])] = i;
    }
    // The column of the first name present, or none.
    std::optional<int> first_of(const QStringList& names) const {
        for (const QString& name : names)
            if (auto it = at_.find(name); it != at_.end()) return it->second;
        return std::nullopt;
    }

private:
    std::map<QString, int> at_;
};

QString cell(const QStringList& row, std::optional<int> column) {
    if (!column || *column >= row.size()) return {};
    return row[*column].trimmed();
}

// The date part of a cell that can only be read day first: a first number above 12 before a
// month, as in 15/03/2025 or 15-03-2025.
bool reads_only_day_first(const QString& text) {
    static const QRegularExpression slashed(QStringLiteral("^([0-9]{1,2})[/-]([0-9]{1,2})[/-](?:[0-9]{2}|[0-9]{4})(?:$|[T\\s])"));
    const auto m = slashed.match(text.trimmed());
    if (!m.hasMatch()) return false;
    const int first = m.captured(1).toInt(), second = m.captured(2).toInt();
    return first > 12 && first <= 31 && second >= 1 && second <= 12;
}

std::optional<QString> status_reason(const QString& status) {
    // Blanks around and between the words are the app's layout, not its meaning.
    const QString s = status.simplified().toLower();
    // The words each app writes for a payment that reached the account: Venmo "Complete",
    // PayPal "Completed", Cash App "COMPLETE" and, for money received, "PAYMENT DEPOSITED".
    // A row without a status is taken as its app lists it: money that arrived.
    static const QStringList completed{"complete", "completed", "payment deposited", "deposited", "payment received"};
    if (s.isEmpty() || completed.contains(s)) return std::nullopt;
    if (s.contains(QLatin1String("pend"))) return QStringLiteral("pending");
    if (s.contains(QLatin1String("cancel")) || s.contains(QLatin1String("void"))) return QStringLiteral("canceled");
    if (s.contains(QLatin1String("fail")) || s.contains(QLatin1String("denied")) || s.contains(QLatin1String("declin")))
        return QStringLiteral("failed");
    if (s.contains(QLatin1String("refund"))) return QStringLiteral("refunded");
    if (s.contains(QLatin1String("revers")) || s.contains(QLatin1String("chargeback"))) return QStringLiteral("reversed");
    if (s.contains(QLatin1String("hold")) || s.contains(QLatin1String("held"))) return QStringLiteral("on hold");
    return s;  // another state the app names ("issued", "unclaimed"): shown as written
}

std::optional<QString> type_reason(const QString& type) {
    const QString t = type.toLower();
    auto any = [&](std::initializer_list<const char*> words) {
        for (const char* w : words)
            if (t.contains(QLatin1String(w))) return true;
        return false;
    };
    if (any({"hold", "reserve", "release"})) return QStringLiteral("hold or release");
    if (any({"conversion", "currency", "exchange", "bitcoin", "crypto", "stock"})) return QStringLiteral("conversion");
    if (any({"refund"})) return QStringLiteral("refunded");
    if (any({"revers", "chargeback", "dispute"})) return QStringLiteral("reversed");
    if (any({"transfer", "withdraw", "deposit", "cash in", "cash out", "bank", "add funds", "top up", "top-up"}))
        return QStringLiteral("bank transfer");
    return std::nullopt;
}

// Why money received is not a completed payment in US dollars, or none.
std::optional<QString> reason_for(const QString& currency, const QString& status, const QString& type) {
    if (!currency.isEmpty() && currency.toUpper() != QLatin1String("USD")) return "in " + currency.toUpper();
    if (auto r = status_reason(status)) return r;
    return type_reason(type);
}

}  // namespace

std::optional<QString> detect_processor(const QStringList& header) {
    QSet<QString> names;
    for (const QString& cell : header) names.insert(normalised(cell));
    if (names.contains(QStringLiteral("amount (total)"))) return QStringLiteral("Venmo");
    if (names.contains(QStringLiteral("gross")) && names.contains(QStringLiteral("transaction id")))
        return QStringLiteral("PayPal");
    if (names.contains(QStringLiteral("net amount")) && names.contains(QStringLiteral("transaction type")))
        return QStringLiteral("Cash App");
    return std::nullopt;
}

std::optional<double> money(const QString& cell) {
    const QString t = cell.trimmed();
    if (t.isEmpty()) return std::nullopt;
    bool negative = t.startsWith('(') && t.endsWith(')');
    QString kept;
    bool digit_seen = false;
    for (QChar c : t) {
        if (c >= '0' && c <= '9') {
            digit_seen = true;
            kept += c;
        } else if (c == '.') {
            kept += c;
        } else if (!digit_seen && (c == '-' || c == QChar(0x2212))) {
            negative = true;  // "-$20", "$-20", "- $15.50": money paid out
        }
    }
    if (!digit_seen || kept.count('.') > 1) return std::nullopt;
    bool ok = false;
    const double value = kept.toDouble(&ok);
    if (!ok || !std::isfinite(value)) return std::nullopt;
    return negative ? -value : value;
}

namespace {

// One read of the text with one separator, the rows taken as the reader hands them over: only
// the cells a statement row keeps are held, never every cell of the file.
struct Reading {
    bool found = false;                           // a header row was met
    QStringList header{};
    std::vector<StatementRow> rows{};             // `date` still as written until the order is known
    std::optional<QString> day_first_because{};
    int last_record = 0;                          // the last non-blank record after the header, from 1
    qsizetype last_cells = 0;                     // and its number of cells
};

Reading read_rows(const QString& text, QChar separator, const Progress& progress) {
    Reading out;
    std::optional<int> amount_col, date_col, id_col, note_col, name_col, status_col, type_col, currency_col, to_col;
    bool venmo = false;
    int record = 0;
    csv::read_each(
        text,
        [&](QStringList& row) {
            ++record;
            if (blank_row(row)) return;
            if (!out.found) {
                if (!(names_any(row, AMOUNT_HEADERS) && names_any(row, DATE_HEADERS))) return;
                out.found = true;
                out.header = row;
                const Columns columns(row);
                amount_col = columns.first_of(AMOUNT_HEADERS);
                date_col = columns.first_of(DATE_HEADERS);
                id_col = columns.first_of(ID_HEADERS);
                note_col = columns.first_of(NOTE_HEADERS);
                name_col = columns.first_of(NAME_HEADERS);
                status_col = columns.first_of(STATUS_HEADERS);
                type_col = columns.first_of(TYPE_HEADERS);
                currency_col = columns.first_of(CURRENCY_HEADERS);
                // Venmo's "From" is whoever started the transaction: for a charge the operator
                // sent, the payer is in "To".
                venmo = detect_processor(row) == QLatin1String("Venmo");
                to_col = columns.first_of({QStringLiteral("to")});
                return;
            }
            out.last_record = record;
            out.last_cells = row.size();
            const QString date = cell(row, date_col);
            if (!out.day_first_because && reads_only_day_first(date)) out.day_first_because = date;
            const auto signed_amount = money(cell(row, amount_col));
            if (!signed_amount) return;
            StatementRow s;
            s.date = date;
            s.amount = std::fabs(*signed_amount);
            s.direction = *signed_amount > 0 ? QStringLiteral("in") : QStringLiteral("out");
            const QString type = cell(row, type_col);
            s.name = venmo && type.compare(QLatin1String("charge"), Qt::CaseInsensitive) == 0 ? cell(row, to_col)
                                                                                               : cell(row, name_col);
            s.note = cell(row, note_col);
            s.ext_ref = cell(row, id_col);
            if (s.direction == QLatin1String("in"))
                s.reason = reason_for(cell(row, currency_col), cell(row, status_col), type);
            out.rows.push_back(std::move(s));
        },
        progress, separator);
    return out;
}

}  // namespace

Statement parse(QByteArray bytes, const Progress& progress) {
    csv::DecodedText decoded;
    try {
        decoded = csv::decode_text(bytes);
    } catch (const std::invalid_argument&) {
        throw std::invalid_argument(
            "The file is neither UTF-8 nor Windows-1252 text. Open it in a spreadsheet program, save it "
            "as \"CSV UTF-8\" and import the saved file.");
    }
    bytes = QByteArray();  // the text holds it all now; a large file need not be held twice
    const QString& text = decoded.text;
    // A spreadsheet's "Unicode text" separates its cells by tabs: read so when commas find no
    // header (or no whole file) and the text has tabs.
    const bool tabs = text.contains(QLatin1Char('\t'));
    Reading reading;
    std::optional<std::invalid_argument> comma_refusal;
    try {
        reading = read_rows(text, QLatin1Char(','), progress);
    } catch (const std::invalid_argument& e) {
        if (!tabs) throw;
        comma_refusal = e;
    }
    if (!reading.found && tabs) reading = read_rows(text, QLatin1Char('\t'), progress);
    if (!reading.found && comma_refusal) throw *comma_refusal;

    Statement out;
    if (decoded.guessed) out.read_as = QStringLiteral("Windows-1252");
    out.replaced = decoded.replaced;
    if (!reading.found) return out;
    if (reading.last_record > 0 && reading.last_cells < reading.header.size()) {
        throw std::invalid_argument(
            QStringLiteral("The file ends partway through row %1 (%2 of the header's %3 columns), as if the "
                           "download was cut short. Export the statement again; nothing was read from it.")
                .arg(reading.last_record)
                .arg(reading.last_cells)
                .arg(reading.header.size())
                .toStdString());
    }

    out.processor = detect_processor(reading.header);
    out.day_first_because = reading.day_first_because;
    const auto order = out.day_first_because ? dates::DayOrder::DayFirst : dates::DayOrder::MonthFirst;
    // The days are read once the whole file has said which order its dates are in; a row
    // whose day is no date is passed over, as one without an amount was.
    std::size_t kept = 0;
    for (std::size_t k = 0; k < reading.rows.size(); ++k) {
        if (k % ROWS_PER_POLL == 0)
            progress.step(static_cast<std::int64_t>(k), static_cast<std::int64_t>(reading.rows.size()));
        StatementRow& row = reading.rows[k];
        const auto date = dates::to_iso(row.date, order);
        if (!date) continue;
        row.date = *date;
        if (kept != k) reading.rows[kept] = std::move(row);
        ++kept;
    }
    reading.rows.erase(reading.rows.begin() + static_cast<std::ptrdiff_t>(kept), reading.rows.end());
    out.rows = std::move(reading.rows);
    return out;
}

namespace {

std::optional<QString> notes_of(const StatementRow& row) {
    const QString name = row.name.trimmed(), note = row.note.trimmed();
    if (!name.isEmpty() && !note.isEmpty()) return name + ": " + note;
    if (!name.isEmpty()) return name;
    if (!note.isEmpty()) return note;
    return std::nullopt;
}

// Every row's day and amount are refused here, before the first write.
void check_rows(const std::vector<StatementRow>& rows) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& r = rows[i];
        const QString which = QStringLiteral("row %1").arg(i + 1);
        if (r.date.trimmed().isEmpty())
            throw std::invalid_argument(QStringLiteral("The payment on %1 has no date.").arg(which).toStdString());
        try {
            dates::to_date(r.date);
        } catch (const std::invalid_argument& e) {
            throw std::invalid_argument(
                QStringLiteral("The payment on %1 has no valid date: %2").arg(which, QString::fromUtf8(e.what())).toStdString());
        }
        numbers::checked(r.amount, QStringLiteral("The amount on ") + which);
    }
}

}  // namespace

ImportResult import_sales(db::Connection& conn, const std::vector<StatementRow>& rows, const ImportOptions& options,
                          const Progress& progress) {
    const QString method = options.method.trimmed();
    if (method.isEmpty()) throw std::invalid_argument("Choose the payment method these sales came in by.");
    check_rows(rows);

    db::UnitOfWork unit(conn);
    QSet<QString> booked;
    for (const auto& r : conn.query("SELECT ext_ref FROM finance_txn WHERE method = ? AND ext_ref IS NOT NULL", {method}))
        booked.insert(r.text(QStringLiteral("ext_ref")));
    ImportResult result;
    for (std::size_t k = 0; k < rows.size(); ++k) {
        if (k % ROWS_PER_POLL == 0) progress.step(static_cast<std::int64_t>(k), static_cast<std::int64_t>(rows.size()));
        const StatementRow& row = rows[k];
        const QString ref = row.ext_ref.trimmed();
        if (row.direction != QLatin1String("in") || row.amount == 0.0 || (!ref.isEmpty() && booked.contains(ref))) {
            ++result.skipped;
            continue;
        }
        finance::insert_txn(conn, {.txn_date = dates::iso(*dates::to_date(row.date)),
                                   .kind = QStringLiteral("sale"),
                                   .amount_usd = row.amount,
                                   .method = method,
                                   .category = options.category,
                                   .notes = notes_of(row),
                                   .ext_ref = ref.isEmpty() ? std::nullopt : std::optional<QString>(ref)});
        if (!ref.isEmpty()) booked.insert(ref);
        ++result.created;
    }
    unit.commit();
    return result;
}

}  // namespace cw::statement_import
