// CSV: any bytes are read or refused with std::invalid_argument; what was read, written
// again, reads back equal, and rows built from the input survive the writer and the reader.
#include "app/core/csv.h"
#include "fuzz/fuzz_support.h"

#include <stdexcept>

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
    fuzz::require(csv::read(QString::fromUtf8(input)) == rows, "text and byte readers disagree");
    const QByteArray written = csv::write(rows);
    fuzz::require(csv::read_utf8(written) == rows, "rewritten file reads back different");
    fuzz::require(csv::write(csv::read_utf8(written)) == written, "writer is not stable");
    return 0;
}
