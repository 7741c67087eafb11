// Supplier price lists as files: a CSV list or the text of a PDF list read into one record
// per product line, and the three text rules every record is read with later (price,
// pack text, strength). Nothing here touches the database; the file names no supplier.
// Photographed lists and whole selections of files are read in pricelist_images.h; records
// become offerings in pricelist_import.h.
#pragma once

#include "app/core/csv.h"
#include "app/core/progress.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

namespace cw::pricelist {

// A bulk price of one kit from `min_kits` kits on.
struct PriceTier {
    double min_kits = 0;
    double cost_per_kit = 0;
    bool operator==(const PriceTier&) const = default;
};

// One product line of a supplier's list, as read.
struct PriceListRow {
    QString code{};           // the supplier's code; may be empty
    QString product{};        // the product name; may be empty
    QString specification{};  // pack and strength, such as 10mg*10vials; may be empty
    QString price{};          // the base kit price as read (a cell's text, or digits from a photograph)
    bool single_vial = false; // a CSV row with a strength cell and no pack text: one vial's price
    std::vector<PriceTier> tiers{};  // CSV bulk columns
    QStringList prices{};     // photographs: every price column, left to right; `price` is one of them
    bool operator==(const PriceListRow&) const = default;
};

using PriceListRows = std::vector<PriceListRow>;


// The header words of each field, in the order fields are looked up. They are also the
// header lines the PDF readers skip.
struct FieldAliases {
    const char* field;
    QStringList aliases;
};
extern const std::vector<FieldAliases> HEADER_ALIASES;

// A header as the aliases are written: a leading byte-order mark removed, trimmed, lower
// case, every run of other characters than a-z and 0-9 one underscore, none at either end
// ("Price (USD)" → "price_usd", "Item No." → "item_no").
QString normalise_header(const QString& header);
// Whether the normalised text is one of the aliases.
bool is_header_alias(const QString& text);

// The price rule: the digits and points of the text read as a number; none when nothing is
// left or it does not read ("$1,250.00" 1250, "USD 95" 95, "1.2.3" and "N/A" none).
std::optional<double> _price(const QString& text);

// Pack size and strength in mg of a pack text.
struct Spec {
    std::int64_t kit_size = 10;
    double strength_mg = 0;
    bool operator==(const Spec&) const = default;
};
// "*N vials" gives N (any case), else a word pen/pens gives 1, else (or N = 0) 10; the first
// number followed by the word mg is the strength (mcg, iu and ml give 0).
Spec parse_spec(const QString& spec);

// The first number followed by mcg, mg, iu or ml as a whole word: (value, unit in lower case),
// mcg becoming mg ÷ 1000; (0, empty) when there is none.
struct Strength {
    double value = 0;
    QString unit{};
    bool operator==(const Strength&) const = default;
};
Strength parse_strength(const QString& text);

// The records of a CSV list's text (a leading byte-order mark is dropped). The header row is
// the first row with a non-blank cell; each field takes the left-most column of its aliases,
// and every other column than the price column whose header names a threshold above 1
// ("20+ kits", "≥100", "Min 5") is a bulk tier. Throws std::invalid_argument with a sentence
// for text the CSV reader refuses.
PriceListRows from_csv(QStringView text);
// The same from a file's UTF-8 bytes; bytes that are not UTF-8 are refused by the reader.
PriceListRows from_csv_utf8(const QByteArray& bytes);
// The same from rows already read.
PriceListRows from_csv_rows(const csv::Rows& rows);

// The records of a PDF list at `path`, read from its pages' text. Throws
// std::runtime_error with a sentence naming the file when it cannot be opened or read.
PriceListRows from_pdf(const QString& path);
// The records of a PDF list's lines, page by page as the extractor gave them: with five or
// more lines that read as whole table rows the row-per-line layout, else cell by cell.
PriceListRows from_pdf_pages(const std::vector<QStringList>& pages);

// A line that reads as one whole table row: its prefix (code and name), its pack text
// (from the last strength token) and its price text.
struct WholeRow {
    QString prefix{};
    QString specification{};
    QString price{};
};
std::optional<WholeRow> whole_row(const QString& line);

// The two layouts, over the lines of every page joined in page order.
PriceListRows _records_from_row_lines(const QStringList& lines, const QStringList& furniture = {});
PriceListRows _records_from_lines(const QStringList& lines);

}  // namespace cw::pricelist
