// Onboarding an existing business from CSV files, one dataset a file: clients, opening
// inventory, planning rates, time-phased demand models, dated deliveries, supplier price lists
// and lab results. A preview reads a file against the database and says, row by row, what an
// import would do, writing nothing. No dataset accepts a dose, treatment, protocol or
// administration column.
#pragma once

#include "app/core/db.h"
#include "app/core/imports.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace cw::setup_import {

// The dataset keys, in the order the import tab offers them.
extern const QStringList KINDS;
// Dataset key → the name the operator picks it by, and the sentence shown under the picker.
extern const std::map<QString, QString> KIND_LABELS;
extern const std::map<QString, QString> KIND_DESCRIPTIONS;
// Dataset key → its template file: a header line and sample lines, LF ended, UTF-8 text.
extern const std::map<QString, QString> TEMPLATES;

// The template of a dataset; a key that is no dataset throws std::invalid_argument
// ("Unknown setup import kind: {kind}").
QString template_text(const QString& kind);

// A header cell as the datasets name their columns: byte-order marks and outer white space
// dropped, a capital after a lower-case letter or digit starting a new word, lower case, and
// every run of other characters than a-z and 0-9 one underscore, none at either end
// ('productCode', 'Product Code' and 'PRODUCT-CODE' all read 'product_code').
QString norm_header(const QString& header);

// Cell readers. A number is the trimmed text with its commas (thousands separators) dropped:
// an optional sign, digits, an optional fraction and exponent; anything else, empty text, the
// words for infinity and not-a-number, and a value too large to be finite read as none.
std::optional<double> read_number(const QString& cell);
// A number with a whole value ('3' and '3.0' read 3) inside the 64-bit range; else none.
std::optional<std::int64_t> read_whole_number(const QString& cell);
// "1", "y", "yes", "on", "true" and "0", "n", "no", "off", "false", trimmed and in any case;
// anything else, empty included, is none.
std::optional<bool> read_yes_no(const QString& cell);

// The values importing a row writes, by name; bound as they are, never spliced into SQL.
using RowData = std::map<QString, db::Value>;
using OnboardingRow = imports::PreviewRow<RowData>;

// What a file would import: its rows in file order, or, when the file itself is refused, the
// sentences saying why and no rows. The counts are of the rows' statuses.
struct OnboardingPreview {
    QString kind{};
    std::vector<OnboardingRow> rows{};
    QStringList file_errors{};
    int ready = 0;
    int errors = 0;
    int skipped = 0;
};

// The preview of a CSV text for a dataset. A record's line is the physical line it ends on
// (the header is line 1). Reads the database, never writes; every problem of the file or a
// row is reported inside the result, and only a key that is no dataset throws
// std::invalid_argument.
OnboardingPreview preview(db::Connection& conn, const QString& kind, const QString& text);

// What an import wrote: the ready rows written (created, updated or set; for demand models the
// rows of every model saved), the ready rows found already present when written (identical
// past deliveries), and the preview's error rows, which are never written.
struct ImportOutcome {
    int imported = 0;
    int skipped = 0;
    int errors = 0;
};

// Writes the preview's ready rows, in file order, as one unit of work that joins a caller's:
// every one of them or none. Error and skip rows are left out. A client is found again against
// the rows written so far, so a file naming one new client twice creates it once and then
// updates it; a past delivery already stored (or written earlier in the file) is skipped.
// Offerings and lab results are the ones the preview found. A dataset key that is no dataset
// throws std::invalid_argument before anything is written; any failure of a writer or of the
// database undoes the whole import and passes on.
ImportOutcome apply_preview(db::Connection& conn, const OnboardingPreview& preview);

}  // namespace cw::setup_import
