#include "app/core/csv.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>
#include <QUtf8StringView>

#include <algorithm>
#include <stdexcept>

namespace cw::csv {

namespace {
constexpr std::int64_t ROWS_PER_STEP = 512;  // often enough for a bar and a quick cancel
constexpr std::size_t BLOCK_BYTES = 1 << 16;   // what a file is written in
}

QString quote_field(const QString& field) {
    // A leading U+FEFF would be taken for the file's byte-order mark when it opens the file.
    bool needs = field.startsWith(QChar(0xFEFF));
    for (QChar c : field) {
        if (c == ',' || c == '"' || c == '\n' || c == '\r') {
            needs = true;
            break;
        }
    }
    if (!needs) return field;
    QString out = field;
    out.replace('"', QStringLiteral("\"\""));
    return '"' + out + '"';
}

namespace {

// Whether export_cell marks a cell of `n` units, `at(i)` giving the i-th as a UTF-16 unit (or
// as a byte of UTF-8 text, whose bytes past ASCII are neither digits nor marks).
template <typename At>
bool formula_like(qsizetype n, At at) {
    if (n == 0) return false;
    const char16_t first = at(0);
    if (first != '=' && first != '+' && first != '-' && first != '@' && first != '\t' && first != '\r') return false;
    // A minus before digits with at most one decimal point is a negative figure, not a formula.
    if (first == '-' && n > 1) {
        bool digit = false, point = false;
        for (qsizetype i = 1; i < n; ++i) {
            const char16_t c = at(i);
            if (c >= '0' && c <= '9') digit = true;
            else if (c == '.' && !point) point = true;
            else return true;
        }
        return !digit;
    }
    return true;
}

}  // namespace

QString export_cell(const QString& cell) {
    if (!formula_like(cell.size(), [&](qsizetype i) { return cell[i].unicode(); })) return cell;
    return QLatin1Char('\'') + cell;
}

namespace {

bool ascii_digit(QChar c) { return c >= '0' && c <= '9'; }

bool is_phone_number(const QString& cell) {
    if (!cell.startsWith('+')) return false;
    bool digit = false;
    for (qsizetype i = 1; i < cell.size(); ++i) {
        const QChar c = cell[i];
        if (ascii_digit(c)) digit = true;
        else if (c != ' ' && c != '(' && c != ')' && c != '.' && c != '-') return false;
    }
    return digit;
}

bool is_handle(const QString& cell) {
    if (!cell.startsWith('@') || cell.size() < 2) return false;
    for (qsizetype i = 1; i < cell.size(); ++i) {
        const QChar c = cell[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letter && !ascii_digit(c) && c != '.' && c != '_') return false;
    }
    return true;
}

}  // namespace

QString export_contact_cell(const QString& cell) {
    if (is_phone_number(cell) || is_handle(cell)) return cell;
    return export_cell(cell);
}

QString format_row(const QStringList& row) {
    // An empty line reads as a record without fields, so a lone empty field is written quoted.
    if (row.size() == 1 && row.front().isEmpty()) return QStringLiteral("\"\"");
    QStringList cells;
    cells.reserve(row.size());
    for (const QString& f : row) cells << quote_field(f);
    return cells.join(',');
}

QByteArray write(const Rows& rows) {
    QString text;
    for (const QStringList& row : rows) text += format_row(row) + QStringLiteral("\r\n");
    return text.toUtf8();
}

namespace {

// Opens a temporary file beside `path`, lets `body` write it (given a writer of one block that
// throws on a short write) and renames it into place. An unfinished QSaveFile is discarded when
// it goes out of scope, so a failure or a cancel thrown on the way leaves nothing at `path`.
template <typename Body>
void save_through(const QString& path, const Progress& progress, Body body) {
    const auto failed = [&](const QSaveFile& file) {
        return std::runtime_error(QStringLiteral("Could not write %1: %2.").arg(path, file.errorString()).toStdString());
    };
    progress.check();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) throw failed(file);
    body([&](QByteArrayView block) {
        if (file.write(block.data(), block.size()) != block.size()) throw failed(file);
    });
    progress.check();  // a cancel up to the rename still leaves nothing
    if (!file.commit()) throw failed(file);
}

}  // namespace

void write_file(const QString& path, const Rows& rows, const Progress& progress, CellRule rule) {
    write_file(path, static_cast<std::int64_t>(rows.size()), [&](const AddRow& add) {
        for (const QStringList& row : rows) add(row);
    }, progress, rule);
}

void write_file(const QString& path, std::int64_t total, const std::function<void(const AddRow& add)>& rows,
                const Progress& progress, CellRule rule) {
    write_cells(path, total, [&](RowWriter& out) { rows([&](const QStringList& row) { out.row(row); }); }, progress,
                rule);
}

void write_cells(const QString& path, std::int64_t total, const std::function<void(RowWriter& out)>& rows,
                 const Progress& progress, CellRule rule) {
    save_through(path, progress, [&](const auto& write_block) {
        RowWriter out([&](std::string_view block) { write_block(QByteArrayView(block.data(), block.size())); },
                      progress, total, rule);
        progress.step(0, total);
        rows(out);
        out.flush();
        progress.step(out.rows_, std::max(total, out.rows_));
    });
}

void RowWriter::next_cell() {
    if (cells_++ > 0) block_ += ',';
}

void RowWriter::cell(std::string_view utf8) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(utf8.data());
    const bool bom = utf8.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF;
    if (rule_ != export_cell || bom || !QUtf8StringView(utf8.data(), utf8.size()).isValidUtf8()) {
        cell(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
        return;
    }
    // What export_cell and quote_field make of the text, worked out on its bytes.
    next_cell();
    const bool mark = formula_like(static_cast<qsizetype>(utf8.size()), [&](qsizetype i) { return char16_t(bytes[i]); });
    if (utf8.find_first_of(",\"\n\r") == std::string_view::npos) {
        if (mark) block_ += '\'';
        block_ += utf8;
        return;
    }
    block_ += '"';
    if (mark) block_ += '\'';
    for (std::size_t from = 0;;) {
        const std::size_t quote = utf8.find('"', from);
        block_ += utf8.substr(from, quote == std::string_view::npos ? std::string_view::npos : quote + 1 - from);
        if (quote == std::string_view::npos) break;
        block_ += '"';
        from = quote + 1;
    }
    block_ += '"';
}

void RowWriter::cell(const QString& text) {
    next_cell();
    const QByteArray bytes = quote_field(rule_(text)).toUtf8();
    block_.append(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

void RowWriter::row(const QStringList& cells) {
    for (const QString& c : cells) cell(c);
    end_row();
}

void RowWriter::end_row() {
    // An empty line reads as a record without fields, so a lone empty field is written quoted.
    if (cells_ == 1 && block_.size() == row_start_) block_ += "\"\"";
    block_ += "\r\n";
    cells_ = 0;
    if (++rows_ % ROWS_PER_STEP == 0) progress_.step(rows_, total_);
    if (block_.size() >= BLOCK_BYTES) flush();
    row_start_ = block_.size();
}

void RowWriter::flush() {
    if (!block_.empty()) write_(block_);
    block_.clear();
}

void write_bytes(const QString& path, const QByteArray& bytes, const Progress& progress) {
    save_through(path, progress, [&](const auto& write_block) {
        const auto total = static_cast<std::int64_t>(bytes.size());
        progress.step(0, total);
        write_block(bytes);
        progress.step(total, total);
    });
}

namespace {

// The one reader loop. `strict` adds the refusals of `read_records`; `read` keeps its
// long-standing leniency towards NUL characters and long fields.
// Characters read between two polls of the token.
constexpr qsizetype POLL_CHARS = 1 << 16;
// How much of a file the blank check decodes at a time: most files show a letter at once.
constexpr qsizetype BLANK_BLOCK_BYTES = 4096;

// Hands each record to `take` as it ends, so a caller that keeps less than every cell never
// holds the whole file's cells at once.
using TakeRecord = std::function<void(int line, QStringList& cells)>;

// The reader's state between the pieces of one text it is fed, so a file can be decoded and
// read a block at a time. Every piece but the last ends right after a line feed: a quote pair
// or a CR LF is then never split between two pieces.
class Parser {
public:
    Parser(bool strict, QChar separator, const TakeRecord& take) : strict_(strict), separator_(separator), take_(take) {}

    // `done` and `total` place the piece in the whole, for the progress.
    void feed(QStringView text, const Progress& progress, qsizetype done, qsizetype total) {
        if (first_) {
            first_ = false;
            if (text.startsWith(QChar(0xFEFF))) text = text.mid(1);
        }
        const qsizetype n = text.size();
        for (qsizetype i = 0; i < n; ++i) {
            if (i % POLL_CHARS == 0) progress.step(done + i, total);
            const QChar c = text[i];
            if (strict_ && c.unicode() == 0) refuse("holds a NUL character");
            if (quoted_) {
                if (c == '"') {
                    if (i + 1 < n && text[i + 1] == '"') {
                        add('"');
                        ++i;
                    } else {
                        quoted_ = false;
                    }
                } else {
                    add(c);
                    // A CRLF inside the field is one line end, counted at its LF.
                    if (c == '\n' || (c == '\r' && !(i + 1 < n && text[i + 1] == '\n'))) ++line_;
                }
                continue;
            }
            if (c == '"' && field_.isEmpty()) {
                quoted_ = true;
                row_started_ = true;
            } else if (c == separator_) {
                cell();
                row_started_ = true;
            } else if (c == '\r' || c == '\n') {
                if (c == '\r' && i + 1 < n && text[i + 1] == '\n') ++i;
                end_record();
                ++line_;
            } else {
                add(c);
                row_started_ = true;
            }
        }
    }

    // The end of the text: its last record, or the refusal of an open quote.
    void finish() {
        if (quoted_) throw std::invalid_argument("The CSV text ends inside a quoted field: a closing quote is missing.");
        if (row_started_ || !field_.isEmpty() || !row_.isEmpty()) end_record();
    }

private:
    [[noreturn]] void refuse(const char* what) const {
        throw std::invalid_argument(
            QStringLiteral("Line %1 of the CSV %2.").arg(line_).arg(QLatin1String(what)).toStdString());
    }
    void add(QChar c) {
        if (strict_ && field_.size() >= MAX_FIELD_CHARS) refuse("holds a value longer than 100,000 characters");
        field_ += c;
    }
    // Each cell is a copy of the field's exact size, and the field keeps its buffer for the
    // next one: a file of a hundred thousand rows then holds no cell at a growing buffer's size.
    void cell() {
        row_ << (field_.isEmpty() ? QString() : QString(field_.constData(), field_.size()));
        field_.resize(0);
    }
    void end_record() {
        cell();
        if (row_.size() == 1 && row_.front().isEmpty() && !row_started_) row_.clear();
        take_(line_, row_);
        row_.clear();
        row_started_ = false;
    }

    const bool strict_;
    const QChar separator_;
    const TakeRecord& take_;
    QStringList row_;
    QString field_;
    int line_ = 1;
    bool first_ = true;
    bool quoted_ = false;       // inside a quoted field
    bool row_started_ = false;  // anything read since the last record ended
};

void parse_each(QStringView text, bool strict, const Progress& progress, QChar separator, const TakeRecord& take) {
    Parser parser(strict, separator, take);
    parser.feed(text, progress, 0, text.size());
    parser.finish();
}

std::vector<Record> parse(QStringView text, bool strict, const Progress& progress, QChar separator = QLatin1Char(',')) {
    std::vector<Record> records;
    parse_each(text, strict, progress, separator,
               [&](int line, QStringList& cells) { records.push_back({line, std::move(cells)}); });
    return records;
}

}  // namespace

Rows read(QStringView text, const Progress& progress, QChar separator) {
    Rows rows;
    read_each(text, [&](QStringList& cells) { rows.push_back(std::move(cells)); }, progress, separator);
    return rows;
}

void read_each(QStringView text, const std::function<void(QStringList& cells)>& take, const Progress& progress,
               QChar separator) {
    parse_each(text, false, progress, separator, [&](int, QStringList& cells) { take(cells); });
}

QString decode_utf8(const QByteArray& bytes) {
    QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decode(bytes);
    if (decode.hasError()) throw std::invalid_argument("The CSV file is not valid UTF-8 text.");
    return text;
}

QString decode_windows_1252(const QByteArray& bytes) {
    // 0x80 to 0x9F; every other byte is the Latin-1 character of the same number. Zero marks
    // the bytes the code page leaves undefined.
    static constexpr char16_t HIGH[32] = {
        0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
    QString text(bytes.size(), Qt::Uninitialized);
    QChar* out = text.data();
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        char16_t u = b;
        if (b >= 0x80 && b <= 0x9F) {
            u = HIGH[b - 0x80];
            if (u == 0) throw std::invalid_argument("The file is not Windows-1252 text.");
        }
        *out++ = QChar(u);
    }
    return text;
}

namespace {

bool continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The length of the valid UTF-8 sequence starting at `at` (1 for ASCII), or 0 when the byte
// there starts none: a continuation byte, an overlong form, a surrogate, a code point past
// U+10FFFF, or a sequence cut short.
qsizetype utf8_sequence(const QByteArray& bytes, qsizetype at) {
    const auto b = [&](qsizetype i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = b(at);
    if (lead < 0x80) return 1;
    // Each lead byte's length and the range its second byte must lie in.
    struct Lead {
        unsigned char first, last;
        qsizetype length;
        unsigned char low, high;
    };
    static constexpr Lead LEADS[] = {{0xC2, 0xDF, 2, 0x80, 0xBF}, {0xE0, 0xE0, 3, 0xA0, 0xBF},
                                     {0xE1, 0xEC, 3, 0x80, 0xBF}, {0xED, 0xED, 3, 0x80, 0x9F},
                                     {0xEE, 0xEF, 3, 0x80, 0xBF}, {0xF0, 0xF0, 4, 0x90, 0xBF},
                                     {0xF1, 0xF3, 4, 0x80, 0xBF}, {0xF4, 0xF4, 4, 0x80, 0x8F}};
    const Lead* found = nullptr;
    for (const Lead& l : LEADS)
        if (lead >= l.first && lead <= l.last) found = &l;
    if (!found) return 0;
    const qsizetype length = found->length;
    const unsigned char low = found->low, high = found->high;
    if (at + length > bytes.size()) return 0;
    if (b(at + 1) < low || b(at + 1) > high) return 0;
    for (qsizetype i = 2; i < length; ++i)
        if (!continuation(b(at + i))) return 0;
    return length;
}

struct Utf8Reading {
    QString text;
    qsizetype stray = 0;      // bytes outside any valid sequence
    qsizetype multibyte = 0;  // valid sequences of two bytes or more
};

Utf8Reading read_utf8_replacing(const QByteArray& bytes, qsizetype from) {
    Utf8Reading out;
    QByteArray valid;  // the bytes of the current run of valid sequences
    valid.reserve(bytes.size() - from);
    const auto flush = [&] {
        out.text += QString::fromUtf8(valid);
        valid.clear();
    };
    for (qsizetype i = from; i < bytes.size();) {
        const qsizetype length = utf8_sequence(bytes, i);
        if (length == 0) {
            flush();
            out.text += QChar(QChar::ReplacementCharacter);
            ++out.stray;
            ++i;
            continue;
        }
        if (length > 1) ++out.multibyte;
        valid.append(bytes.constData() + i, length);
        i += length;
    }
    flush();
    return out;
}

DecodedText read_utf16(const QByteArray& bytes, bool big_endian) {
    DecodedText out{.encoding = big_endian ? Encoding::Utf16BE : Encoding::Utf16LE};
    const qsizetype units = (bytes.size() - 2) / 2;
    out.text.reserve(units);
    const auto unit = [&](qsizetype k) {
        const auto first = static_cast<unsigned char>(bytes[2 + 2 * k]);
        const auto second = static_cast<unsigned char>(bytes[2 + 2 * k + 1]);
        return static_cast<char16_t>(big_endian ? (first << 8) | second : (second << 8) | first);
    };
    for (qsizetype k = 0; k < units; ++k) {
        const char16_t u = unit(k);
        if (QChar::isHighSurrogate(u) && k + 1 < units && QChar::isLowSurrogate(unit(k + 1))) {
            out.text += QChar(u);
            out.text += QChar(unit(++k));
        } else if (QChar::isSurrogate(u)) {
            out.text += QChar(QChar::ReplacementCharacter);
            out.replaced += 2;
        } else {
            out.text += QChar(u);
        }
    }
    if ((bytes.size() - 2) % 2 != 0) {  // a last byte without its pair
        out.text += QChar(QChar::ReplacementCharacter);
        out.replaced += 1;
    }
    return out;
}

}  // namespace

DecodedText decode_text(const QByteArray& bytes) {
    if (bytes.startsWith("\xFF\xFE")) return read_utf16(bytes, false);
    if (bytes.startsWith("\xFE\xFF")) return read_utf16(bytes, true);
    const bool marked = bytes.startsWith("\xEF\xBB\xBF");
    {
        QStringDecoder strict(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text = strict(bytes);
        if (!strict.hasError()) return {.text = std::move(text)};
    }
    // Text in Windows-1252 holds no valid multi-byte sequence but by a rare accident (an
    // accented capital followed by a symbol, 0xC3 0xA9), while one accented name or emoji of
    // a UTF-8 file makes one: however many stray bytes lie beside it, they spoil only
    // themselves.
    Utf8Reading utf8 = read_utf8_replacing(bytes, marked ? 3 : 0);
    if (marked || utf8.multibyte > 0) return {.text = std::move(utf8.text), .replaced = utf8.stray};
    return {.text = decode_windows_1252(bytes), .encoding = Encoding::Windows1252, .guessed = true};
}

Rows read_utf8(const QByteArray& bytes, const Progress& progress) { return read(decode_utf8(bytes), progress); }

std::vector<Record> read_records(QStringView text, const Progress& progress) { return parse(text, true, progress); }

void read_records_each(QStringView text, const std::function<void(Record& record)>& take, const Progress& progress) {
    parse_each(text, true, progress, QLatin1Char(','), [&](int line, QStringList& cells) {
        Record record{line, std::move(cells)};
        take(record);
    });
}

void check_utf8(const QByteArray& bytes) {
    if (!QByteArrayView(bytes).isValidUtf8()) throw std::invalid_argument("The CSV file is not valid UTF-8 text.");
}

void read_utf8_records_each(const QByteArray& bytes, const std::function<void(Record& record)>& take,
                            const Progress& progress, qsizetype block_bytes) {
    block_bytes = std::max<qsizetype>(block_bytes, 1);
    check_utf8(bytes);
    const TakeRecord each = [&](int line, QStringList& cells) {
        Record record{line, std::move(cells)};
        take(record);
    };
    Parser parser(true, QLatin1Char(','), each);
    // One decoder for the whole file: it drops a byte-order mark at the start only.
    QStringDecoder decode(QStringDecoder::Utf8);
    bool first = true;
    for (qsizetype at = 0; at < bytes.size();) {
        // A block ends right after a line feed (never inside a character, a quote pair or a CR LF).
        qsizetype end = at + std::min(bytes.size() - at, block_bytes);
        if (end < bytes.size()) {
            const qsizetype feed = bytes.indexOf('\n', end - 1);
            end = feed < 0 ? bytes.size() : feed + 1;
        }
        QString text = decode(QByteArrayView(bytes).sliced(at, end - at));
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        QStringView piece(text);
        if (first) {
            first = false;
            while (piece.startsWith(QChar(0xFEFF))) piece = piece.mid(1);
        }
        parser.feed(piece, progress, at, bytes.size());
        at = end;
    }
    parser.finish();
}

bool blank_utf8(const QByteArray& bytes) {
    QStringDecoder decode(QStringDecoder::Utf8);
    for (qsizetype at = 0; at < bytes.size(); at += BLANK_BLOCK_BYTES) {
        const QString part = decode(QByteArrayView(bytes).sliced(at, std::min(BLANK_BLOCK_BYTES, bytes.size() - at)));
        if (!QStringView(part).trimmed().isEmpty()) return false;
    }
    return true;
}

QByteArray read_file(const QString& path, qint64 max_bytes, const QString& what, const Progress& progress) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error(file.errorString().toStdString());
    if (file.size() > max_bytes) {
        throw std::runtime_error(QStringLiteral("the file is larger than %1 MB, far more than %2.")
                                     .arg(max_bytes / (1024 * 1024))
                                     .arg(what)
                                     .toStdString());
    }
    return read_stepping(file, [&](std::int64_t done, std::int64_t total) { progress.step(done, total); });
}

}  // namespace cw::csv
