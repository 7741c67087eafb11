// CSV as the program writes and reads it: comma separated, double-quote quoting.
// Exports are UTF-8 without a byte-order mark with CRLF line ends; the reader accepts a
// leading byte-order mark, any kind of line end and line breaks inside quoted fields.
#pragma once

#include "app/core/progress.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace cw::csv {

using Rows = std::vector<QStringList>;

// One record with the physical line it ends on (from 1): a quoted field spanning lines puts
// its record on the last of them, and CRLF, LF and CR each end one line.
struct Record {
    int line = 0;
    QStringList cells{};  // empty for an empty line

    bool operator==(const Record&) const = default;
};

// The longest field the record reader accepts, in UTF-16 code units.
inline constexpr qsizetype MAX_FIELD_CHARS = 100'000;

// One field, quoted (inner quotes doubled) only when it holds a comma, a quote or a line break,
// or begins with U+FEFF (which would read as a byte-order mark at the start of the file).
QString quote_field(const QString& field);
// A cell as an exported file holds it: text beginning with "=", "+", "-", "@", a tab or a
// carriage return gets a leading apostrophe, so a spreadsheet shows it as typed rather than
// running it as a formula; a plain number ("-1234.50", "0.01230000") stays a number.
QString export_cell(const QString& cell);
// A cell of an audience handed to a messaging, mail or contacts tool, where an apostrophe would
// stay and the number no longer dial: a phone number (a leading "+", then only digits, blanks,
// parentheses, dots and dashes, with at least one digit) or a handle ("@", then one or more
// letters, digits, dots and underscores) is written as it is, since it can hold no call of a
// formula; every other cell as export_cell writes it. The exports a spreadsheet opens (books,
// gains) keep export_cell, where "+1-555-0100" would be worked out as a sum.
QString export_contact_cell(const QString& cell);
// What write_file does to every cell before it quotes it.
using CellRule = QString (*)(const QString& cell);
// One line without its line end; an empty row is an empty line, a row of one empty field "".
QString format_row(const QStringList& row);
// The whole file: every row ended by CRLF, as UTF-8 without a byte-order mark.
QByteArray write(const Rows& rows);
// Writes the file, every cell through `rule` (export_cell unless told), through a temporary one
// renamed at the end, so a failure or a cancel leaves any earlier file as it was and nothing
// half-written; polls `progress` between rows. A failure throws std::runtime_error with a
// sentence naming the path, a cancel cw::Cancelled.
void write_file(const QString& path, const Rows& rows, const Progress& progress = Progress::none(),
                CellRule rule = export_cell);
// The same for rows too many to hold at once: `rows` hands them over one at a time through
// `add`, which writes each as it comes; `total` (0 when unknown) is what progress counts
// against.
using AddRow = std::function<void(const QStringList& row)>;
void write_file(const QString& path, std::int64_t total, const std::function<void(const AddRow& add)>& rows,
                const Progress& progress = Progress::none(), CellRule rule = export_cell);

// The same for rows whose cells are at hand one at a time: `rows` writes them through `out`
// (a RowWriter), which gathers the bytes into blocks. Byte for byte what write_file writes of
// the same rows.
class RowWriter;
void write_cells(const QString& path, std::int64_t total, const std::function<void(RowWriter& out)>& rows,
                 const Progress& progress = Progress::none(), CellRule rule = export_cell);

// A row of write_cells written a cell at a time, each through the file's rule and quoted as
// format_row quotes it. A cell may be given as the UTF-8 bytes a database row holds; valid
// UTF-8 under export_cell is copied without being made a QString.
class RowWriter {
public:
    void cell(std::string_view utf8);
    void cell(const QString& text);
    void end_row();  // polls the progress every few hundred rows
    void row(const QStringList& cells);

private:
    friend void write_cells(const QString&, std::int64_t, const std::function<void(RowWriter&)>&, const Progress&,
                            CellRule);
    using WriteBlock = std::function<void(std::string_view block)>;
    RowWriter(WriteBlock write, const Progress& progress, std::int64_t total, CellRule rule)
        : write_(std::move(write)), progress_(progress), total_(total), rule_(rule) {}
    void next_cell();
    void flush();

    WriteBlock write_;
    const Progress& progress_;
    std::int64_t total_ = 0;
    std::int64_t rows_ = 0;
    CellRule rule_;
    std::string block_;
    int cells_ = 0;              // of the row being written
    std::size_t row_start_ = 0;  // where that row begins in block_
};
// A CSV text already made (a template, LF ended as its reader expects) written byte for byte
// as write_file writes: through a temporary file renamed at the end, the same failure
// sentence, cw::Cancelled with nothing written at `path`.
void write_bytes(const QString& path, const QByteArray& bytes, const Progress& progress = Progress::none());

// The records of a CSV text. A leading byte-order mark is dropped, CRLF, LF and CR all end
// a record, an empty line is an empty record, and a line end after the last record adds
// none. A quoted field may hold commas, doubled quotes and line breaks; a quote inside an
// unquoted field is kept as written. Text that ends inside a quoted field throws
// std::invalid_argument.
//
// Every reader below polls `progress` as it goes (characters or bytes done of all), so a read
// of a large file can be followed and cancelled (cw::Cancelled) from another thread.
// `separator` ends a field: the comma, or a tab for the tab-separated text a spreadsheet saves
// as "Unicode text".
Rows read(QStringView text, const Progress& progress = Progress::none(), QChar separator = QLatin1Char(','));
// The records of `read` handed to `take` one at a time as each ends (it may move the cells
// away), so a reader that keeps a few cells of each row never holds every cell of the file.
void read_each(QStringView text, const std::function<void(QStringList& cells)>& take,
               const Progress& progress = Progress::none(), QChar separator = QLatin1Char(','));
// The same over UTF-8 bytes; bytes that are not UTF-8 throw std::invalid_argument.
Rows read_utf8(const QByteArray& bytes, const Progress& progress = Progress::none());

// The records of a CSV text read as `read` does, each with its line, for readers that name
// lines to the operator. Also refused, with std::invalid_argument naming the line: a NUL
// character and a field longer than MAX_FIELD_CHARS.
std::vector<Record> read_records(QStringView text, const Progress& progress = Progress::none());
// The same records handed to `take` one at a time as each ends (it may move the cells away),
// so a reader that keeps a little of each row never holds every cell of the file.
void read_records_each(QStringView text, const std::function<void(Record& record)>& take,
                       const Progress& progress = Progress::none());
// UTF-8 bytes as text, a leading byte-order mark dropped; bytes that are not UTF-8 throw
// std::invalid_argument.
QString decode_utf8(const QByteArray& bytes);
// Throws what decode_utf8 throws for bytes that are not UTF-8, decoding nothing.
void check_utf8(const QByteArray& bytes);
// The records of a UTF-8 file's bytes as read_records_each hands them out of its text as
// decode_utf8 gives it, with its leading U+FEFF characters dropped and every CR LF and lone CR
// made one LF. The bytes are decoded a block at a time, so a large file is never held as
// text beside its bytes: `block_bytes` at a time, and on to the next line feed. Bytes that are
// not UTF-8 throw as decode_utf8 does, before any record.
inline constexpr qsizetype DECODE_BLOCK_BYTES = 1 << 20;
void read_utf8_records_each(const QByteArray& bytes, const std::function<void(Record& record)>& take,
                            const Progress& progress = Progress::none(), qsizetype block_bytes = DECODE_BLOCK_BYTES);
// Whether UTF-8 bytes decode to nothing but white space (QString::trimmed's), reading only
// as far as the first other character.
bool blank_utf8(const QByteArray& bytes);
// Windows-1252 bytes (what older Windows programs save) as text; the five bytes that code
// page leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) throw std::invalid_argument.
QString decode_windows_1252(const QByteArray& bytes);

// The text of a file another program saved, however it was saved.
enum class Encoding { Utf8, Utf16LE, Utf16BE, Windows1252 };
struct DecodedText {
    QString text{};
    Encoding encoding = Encoding::Utf8;
    // Bytes that were not text in that encoding, each read as U+FFFD (a UTF-16 unit counts
    // its two bytes); 0 for a file read whole.
    qsizetype replaced = 0;
    // The encoding was chosen from the bytes, not named by a byte-order mark: Windows-1252.
    bool guessed = false;
};
// A file's bytes as text. A byte-order mark names the encoding (UTF-8, UTF-16 LE or BE) and is
// dropped; whatever does not decode in it is replaced and counted. Without one the bytes are
// read as UTF-8 when they hold at least one valid multi-byte sequence, every byte outside a
// valid sequence replaced and counted however many there are, so stray bytes in a file of
// accented names spoil only themselves. Only bytes that are not UTF-8 at all (stray bytes and
// no valid multi-byte sequence) are read as Windows-1252 (`guessed`), which throws
// std::invalid_argument as decode_windows_1252 does when the bytes are not that either.
DecodedText decode_text(const QByteArray& bytes);

// The bytes of a file the operator chose to read as CSV. A file that cannot be opened or read
// throws std::runtime_error with the system's sentence, and one larger than `max_bytes` with
// "the file is larger than {max_bytes in MB} MB, far more than {what}.", before it is read.
QByteArray read_file(const QString& path, qint64 max_bytes, const QString& what,
                     const Progress& progress = Progress::none());

}  // namespace cw::csv
