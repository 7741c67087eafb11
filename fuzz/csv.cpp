// CSV: any bytes are read or refused with std::invalid_argument, by the plain reader and by
// the record reader alike; the block reader of a file's bytes reads the records of its whole
// text; what was read, written again, reads back equal, and rows built from the input survive
// the writer and the reader.
#include "app/core/csv.h"
#include "fuzz/fuzz_support.h"

#include <stdexcept>
#include <string>
#include <vector>

using namespace cw;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray input = fuzz::bytes_of(data, size);

    // Rows made of the input's text: 0x1E ends a row, 0x1F ends a field.
    csv::Rows made;
    for (const QString& line : QString::fromUtf8(input).split(QChar(0x1E))) made.push_back(line.split(QChar(0x1F)));
    fuzz::require(csv::read_utf8(csv::write(made)) == made, "written rows read back different");

    csv::Rows rows;
    try {
        rows = csv::read_utf8(input);
    } catch (const std::invalid_argument& e) {
        fuzz::require_sentence(e);
        return 0;
    }
    const QString text = QString::fromUtf8(input);
    fuzz::require(csv::read(text) == rows, "text and byte readers disagree");

    // The record reader reads the same cells on ever later lines, or refuses with a sentence.
    try {
        const std::vector<csv::Record> records = csv::read_records(text);
        fuzz::require(records.size() == rows.size(), "record reader counts other records");
        int line = 0;
        for (std::size_t i = 0; i < records.size(); ++i) {
            fuzz::require(records[i].cells == rows[i], "record reader reads other cells");
            fuzz::require(records[i].line > line, "record lines do not rise");
            line = records[i].line;
        }
        fuzz::require(line <= text.count(QChar('\n')) + text.count(QChar('\r')) + 1, "a record line beyond the text");
    } catch (const std::invalid_argument& e) {
        fuzz::require_sentence(e);
    }
    // The block reader reads the records of the text decoded whole, whatever its blocks, or
    // refuses as the record reader does.
    {
        QString whole = csv::decode_utf8(input);
        whole.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        whole.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        QStringView body(whole);
        while (body.startsWith(QChar(0xFEFF))) body = body.mid(1);
        std::vector<csv::Record> want, got;
        std::string refused, refused_in_blocks;
        try {
            want = csv::read_records(body);
        } catch (const std::invalid_argument& e) {
            refused = e.what();
        }
        try {
            const qsizetype block = size == 0 ? 1 : 1 + data[0] % 32;
            csv::read_utf8_records_each(input, [&](csv::Record& r) { got.push_back(std::move(r)); },
                                        Progress::none(), block);
        } catch (const std::invalid_argument& e) {
            refused_in_blocks = e.what();
        }
        fuzz::require(refused == refused_in_blocks, "the block reader refuses otherwise");
        fuzz::require(!refused.empty() || got == want, "the block reader reads other records");
        fuzz::require(csv::blank_utf8(input) == csv::decode_utf8(input).trimmed().isEmpty(),
                      "the blank check disagrees with the text");
    }
    const QByteArray written = csv::write(rows);
    fuzz::require(csv::read_utf8(written) == rows, "rewritten file reads back different");
    fuzz::require(csv::write(csv::read_utf8(written)) == written, "writer is not stable");
    return 0;
}
