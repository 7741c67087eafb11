// Payment statements: any bytes are read or refused with std::invalid_argument and a sentence,
// through a decoding that keeps every byte it can (see check_decoding);
// every row read has a real day, an amount that is a finite magnitude and a direction, and a
// reason only when it is money received. The cell readers agree with themselves: a day read
// writes back as itself, and a money cell's sign follows the marks before its digits.
#include "app/books/statement_import.h"
#include "app/core/csv.h"
#include "app/core/dates.h"
#include "fuzz/fuzz_support.h"

#include <cmath>
#include <stdexcept>

using namespace cw;
namespace si = cw::statement_import;

namespace {

void check_cell_readers(const QString& text) {
    for (auto order : {dates::DayOrder::MonthFirst, dates::DayOrder::DayFirst}) {
        if (const auto day = dates::to_iso(text, order)) {
            const auto read = dates::to_date_or_none(*day);
            fuzz::require(read && dates::in_iso_range(*read) && dates::iso(*read) == *day, "to_iso gave no ISO day");
            fuzz::require(dates::to_iso(*day, order) == day, "an ISO day does not read back as itself");
        }
    }
    if (const auto amount = si::money(text)) {
        fuzz::require(std::isfinite(*amount), "money gave a figure that is not finite");
        const QString t = text.trimmed();
        const qsizetype first_digit = [&] {
            for (qsizetype i = 0; i < t.size(); ++i)
                if (t[i] >= '0' && t[i] <= '9') return i;
            return t.size();
        }();
        const bool minus = t.left(first_digit).contains('-') || t.left(first_digit).contains(QChar(0x2212)) ||
                           (t.startsWith('(') && t.endsWith(')'));
        fuzz::require(minus ? *amount <= 0 : *amount >= 0, "money's sign does not follow the cell");
    }
}

// The decoding a statement is read through: a file read whole in a Unicode encoding is its
// text byte for byte, one read in part has a replacement for every byte it replaced, and only
// a guess, of bytes that hold no valid UTF-8 sequence, is Windows-1252.
void check_decoding(const QByteArray& input) {
    csv::DecodedText d;
    try {
        d = csv::decode_text(input);
    } catch (const std::invalid_argument& e) {
        fuzz::require_sentence(e);
        return;
    }
    fuzz::require(d.replaced >= 0 && d.replaced <= input.size(), "more bytes replaced than read");
    fuzz::require(d.guessed == (d.encoding == csv::Encoding::Windows1252), "a guess that is not Windows-1252");
    if (d.guessed) {
        fuzz::require(d.replaced == 0 && d.text.size() == input.size(), "Windows-1252 is one character a byte");
        // Only bytes without one valid multi-byte sequence are guessed to be another code page.
        for (const QChar c : QString::fromUtf8(input))
            fuzz::require(c.unicode() < 0x80 || c == QChar(QChar::ReplacementCharacter), "UTF-8 read as Windows-1252");
        return;
    }
    fuzz::require(d.text.count(QChar(QChar::ReplacementCharacter)) >= (d.replaced + 1) / 2,
                  "a replaced byte without its replacement character");
    if (d.replaced > 0) return;
    QByteArray again;
    switch (d.encoding) {
        case csv::Encoding::Utf16LE:
        case csv::Encoding::Utf16BE: {
            const bool big = d.encoding == csv::Encoding::Utf16BE;
            again = big ? "\xFE\xFF" : "\xFF\xFE";
            for (const QChar c : d.text) {
                const auto high = static_cast<char>(c.unicode() >> 8), low = static_cast<char>(c.unicode() & 0xFF);
                again += big ? high : low;
                again += big ? low : high;
            }
            break;
        }
        default: {
            again = d.text.toUtf8();
            if (input.startsWith("\xEF\xBB\xBF")) again.prepend("\xEF\xBB\xBF");
        }
    }
    fuzz::require(again == input, "text read whole does not encode back to its bytes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray input = fuzz::bytes_of(data, size);
    if (size <= 64) check_cell_readers(QString::fromUtf8(input));
    check_decoding(input);

    si::Statement statement;
    try {
        statement = si::parse(input);
    } catch (const std::invalid_argument& e) {
        fuzz::require_sentence(e);
        return 0;
    }
    for (const auto& row : statement.rows) {
        const auto day = dates::to_date_or_none(row.date);
        fuzz::require(day && dates::iso(*day) == row.date, "a row's day is not an ISO day");
        fuzz::require(std::isfinite(row.amount) && row.amount >= 0, "a row's amount is not a magnitude");
        fuzz::require(row.direction == QLatin1String("in") || row.direction == QLatin1String("out"), "bad direction");
        fuzz::require(row.direction == QLatin1String("in") ? row.amount > 0 : true, "money received of nothing");
        fuzz::require(!row.reason || row.direction == QLatin1String("in"), "a reason on money paid out");
        for (const QString* cell : {&row.name, &row.note, &row.ext_ref})
            fuzz::require(*cell == cell->trimmed(), "a cell kept its blanks");
    }
    fuzz::require(statement.replaced == 0 || !statement.read_as, "bytes replaced in a file read as Windows-1252");
    if (statement.processor)
        fuzz::require(*statement.processor == QLatin1String("Venmo") || *statement.processor == QLatin1String("PayPal") ||
                          *statement.processor == QLatin1String("Cash App"),
                      "an app that is not one of the three");
    fuzz::require(si::parse(input) == statement, "parsing is not repeatable");
    return 0;
}
