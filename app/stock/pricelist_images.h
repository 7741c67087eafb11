// Photographed price lists, and whole selections of price-list files.
//
// A photograph or screenshot of a bordered table is read with the on-device text
// recogniser (Tesseract with its English data) into observations, one per cell phrase; the
// table's rows and columns are then rebuilt from the observations' positions alone, so the
// rebuilding depends on no recogniser. Recognition runs on the calling thread, one image
// after another.
#pragma once

#include "app/stock/pricelist.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace cw::pricelist {

// The image file extensions, compared without regard to case.
extern const QStringList IMAGE_EXTS;

// One recognised phrase with its box in image coordinates normalised to 0..1, the origin at
// the bottom left: the y of the box's bottom edge, the x of its left edge, the box height.
struct Observation {
    double y = 0;
    double x = 0;
    double height = 0;
    QString text{};
};

// What the rebuilding asks of a text recogniser.
class TextRecogniser {
public:
    virtual ~TextRecogniser() = default;
    // The observations of the image at `path`, one per cell phrase (adjacent words of one
    // line merged), in the order recognised. Throws std::runtime_error "Could not open
    // image: <path>" when the image cannot be read.
    virtual std::vector<Observation> recognise(const QString& path) = 0;
};

// The recogniser of this machine, or none when it or its English data cannot be loaded.
std::unique_ptr<TextRecogniser> make_recogniser();

// Whether image reading works here: the recogniser and its data load (found out once per
// run). Never throws.
bool ocr_available();

// What reading an image says when no recogniser is available.
extern const char* const OCR_UNAVAILABLE;

// The records of every image in the order given, joined, `price` taken from price column
// `price_index`. Throws std::runtime_error with a sentence when recognition is unavailable
// or an image cannot be opened; `progress` hears of every image and may cancel (cw::Cancelled) between them.
PriceListRows from_images(const QStringList& paths, int price_index = 0, const Progress& progress = Progress::none());

// One file by its lower-cased name: ".pdf" by from_pdf, an image extension as a one-image
// stack, anything else as UTF-8 CSV text. Errors name the file.
PriceListRows from_file(const QString& path);

// A whole selection: the images first, together, at price column 0, then every other file
// in the order given. Any file's error fails the whole selection. `progress` counts files
// (images first) and may cancel between them.
PriceListRows from_files(const QStringList& paths, const Progress& progress = Progress::none());

// Points each record's `price` at price column `index` (limited to the record's columns; a
// record without `prices` counts its `price` as its one column). Returns the same list.
PriceListRows& apply_price_tier(PriceListRows& records, int index);
// The most price columns of any record (a record without `prices` counts 1); 1 when empty.
int max_price_tiers(const PriceListRows& records);

// ---- the rebuilding, exposed for its tests and its fuzz target

// Observations judged to lie on one line: the mean y and the (x, text) cells left to right.
struct VisualRow {
    double y = 0;
    std::vector<std::pair<double, QString>> cells{};
};
std::vector<VisualRow> _visual_rows(std::vector<Observation> observations);
// The centres of the columns the cells' x values fall into, left to right.
std::vector<double> _column_centres(const std::vector<VisualRow>& rows);
// A price cell's value as a text of digits ("84.50" keeps its cents); empty when the cell is
// not a price.
QString _price_value(const QString& cell);
// The row's price values with a currency sign read as a leading digit dropped.
QStringList _reconcile_prices(const QStringList& values);
// Whether a cell reads as pack text (a number with a unit word, or a unit word alone).
bool _looks_like_spec(const QString& cell);
// The records of one image's observations, top to bottom. Only lines of three cells or more
// place and judge the columns; shorter lines (a title, a note) only fill them.
PriceListRows _grid_records(const std::vector<Observation>& observations, int price_index = 0);

}  // namespace cw::pricelist
