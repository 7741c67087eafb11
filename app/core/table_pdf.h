// Long tabular papers (the Form 8949 report, a Financials period) drawn straight onto A4 PDF
// pages: headings, paragraphs and tables laid out row by row, each table's column header
// repeated at the top of every page it continues on. The pages keep the look of the
// rich-text papers (margins, page numbers at the foot, ruled cells) at a fraction of the time
// a rich-text layout of tens of thousands of rows takes.
#pragma once

#include "app/core/progress.h"

#include <QColor>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace cw::table_pdf {

enum class Align { Left, Right };

struct Column {
    QString title;
    Align align = Align::Left;
};

struct Row {
    QStringList cells;          // one per column; a missing cell is empty
    std::vector<bool> bold{};   // bold[i] true: cell i drawn bold; past its end, plain

    bool is_bold(std::size_t column) const { return column < bold.size() && bold[column]; }
};

struct Table {
    std::vector<Column> columns{};
    std::vector<Row> rows{};
    bool ruled = true;    // borders around every cell
    bool header = true;   // the column titles as a bold first row, again on every page
    // The share of the body's width the table fills; none: as wide as its texts need.
    std::optional<double> width = 1.0;
    // Printed in muted text in the table's place when it has no rows; empty: the header alone.
    QString when_empty{};
};

// Level 2 heads the paper, level 3 a section.
struct Heading {
    QString text;
    int level = 2;
};

// Wrapped text; a line break starts a new line.
struct Paragraph {
    QString text;
    QColor color = Qt::black;
};

using Block = std::variant<Heading, Paragraph, Table>;

struct Paper {
    QString title;  // the PDF's document title, as a reader shows it
    std::vector<Block> blocks;
};

// The muted grey of notes and empty tables.
extern const QColor MUTED;

// Draws the paper on A4 pages at 96 dpi and writes the PDF to `path` through a temporary file
// renamed at the end, polling `progress` at every page break with the rows drawn of all rows.
// A text wider than its cell or the body is broken into lines between words, and inside a word
// only when the word alone is wider than the line, so nothing is cut off; a line break in a
// text ("\n", "\r\n" or "\r") starts a new line. Nothing is drawn into the bottom margin (the
// page number's): a row or a paragraph that does not fit the rest of a page moves to the next
// one whole, and one taller than a page (or one that would leave only headings above it) is
// broken between its lines and continues on the next page, below the table's header again. A
// heading moves to the next page with what follows it rather than stand alone at a page's
// foot. A failure throws std::runtime_error with "Could not write <path>: <why>." and leaves no
// file; a cancel throws cw::Cancelled with nothing at `path`.
void write(const Paper& paper, const QString& path, const Progress& progress = Progress::none());

}  // namespace cw::table_pdf
