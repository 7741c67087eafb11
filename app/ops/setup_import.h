// Onboarding an existing business from CSV files, one dataset a file: clients, opening
// inventory, planning rates, time-phased demand models, dated deliveries, supplier price lists
// and lab results. A preview reads a file against the database and says, row by row, what an
// import would do, writing nothing. No dataset accepts a dose, treatment, protocol or
// administration column.
#pragma once

#include "app/core/db.h"
#include "app/core/imports.h"
#include "app/core/progress.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <utility>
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
// Ids, whole numbers and yes/no values are std::int64_t (yes/no as 1 or 0), other numbers
// double, texts and ISO dates QString. A ready row's data, by dataset:
// - clients: each field whose cell is filled, as trimmed text, `name` always; `stage` and
//   `pipeline_status` lower case, `activated_date` ISO; `product_id` and `product_code` (as
//   stored) when a product was given; `person_id` when an existing person is updated.
// - inventory: `product_id`, `product_code`, `on_hand_vials` (≥ 0), `as_of_date`, `notes`.
// - planning: `product_id`, `product_code`, `planning_vials_30_days` (≥ 0).
// - planning_phases: `model_name`, `product_code`, `product_id`, `phase_order`, `phase_type`
//   ("run" or "pause"), `duration_days`, `planned_vials_per_30_days`, `repeat_model`,
//   `is_default`, `notes`, `group_key` (text naming the model: the product id, ':' and the
//   name case-folded, so the rows of one model share it), and for a run planned by unit
//   yield `planned_units_per_30_days` and `units_per_vial`. An error row of this dataset
//   keeps `model_name`, `product_code`, `product_id` and `group_key` as far as they are known.
// - deliveries: `person_id`, `person_name`, `product_id`, `product_code`, `delivery_date`,
//   `vials` (> 0), `notes`.
// - supplier_offerings: `offering_id` (an existing offering), `supplier_id`, `product_id`,
//   `channel`, `cost_per_vial`, `cost_half_kit`, `cost_full_kit` (0 when absent), `kit_size`
//   (whole), `min_kits` (a number), `purity`, `preferred` (1 or 0), `notes`; channel, purity
//   and notes only when filled.
// - coa: `coa_id` (an existing result), `product_id`, `supplier_id`, `batch_lot`, `test_date`
//   (ISO), `purity`, `lab`, `result`, `doc_url`, `notes`; all but `product_id` only when known.
// Rows that are skipped or in error otherwise carry no values.
//
// A preview of a hundred thousand rows holds each row's values in one block of characters
// with a small entry per value (its name as a number, its kind, where its text lies), not a
// node and a string a value: read back, a value is the db::Value that was set.
class RowData {
public:
    RowData() = default;
    RowData(std::initializer_list<std::pair<QString, db::Value>> values);

    // The value named `key`; std::out_of_range when the row holds none.
    db::Value at(const QString& key) const;
    // The value named `key`, NULL when the row holds none.
    db::Value value(const QString& key) const;
    bool contains(const QString& key) const;
    bool empty() const { return entries_.empty(); }
    std::size_t size() const { return entries_.size(); }
    // Sets the value named `key`, replacing one it held.
    void set(const QString& key, const db::Value& value);
    // Lets go of the spare room the values were gathered in, once the row is complete.
    void shrink_to_fit();

    // `data["name"] = value` sets it.
    class Slot {
    public:
        Slot& operator=(const db::Value& value) {
            data_.set(key_, value);
            return *this;
        }

    private:
        friend class RowData;
        Slot(RowData& data, QString key) : data_(data), key_(std::move(key)) {}
        RowData& data_;
        QString key_;
    };
    Slot operator[](const QString& key) { return Slot(*this, key); }

    // Every value with its name, the names in order.
    std::vector<std::pair<QString, db::Value>> items() const;
    bool operator==(const RowData& other) const { return items() == other.items(); }

private:
    struct Entry {
        std::uint8_t key = 0;   // the name's number among the names rows were given
        std::uint8_t kind = 0;  // the Value's storage index: NULL, integer, real, text, blob
        std::uint32_t size = 0;  // a text's or blob's length in bytes_
        union {
            std::int64_t integer;
            double real;
            std::uint32_t offset;  // where a text or blob starts in bytes_
        };
    };
    const Entry* entry(const QString& key) const;
    db::Value value_of(const Entry& e) const;

    std::vector<Entry> entries_;
    // Texts in UTF-8 (half the room of UTF-16 for a file's Latin text), blobs as they are.
    QByteArray bytes_;
};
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
// std::invalid_argument. Demand-model phases are then judged as whole models: every phase of
// a model with a bad phase, a repeated or broken phase order, or rows differing in repeat or
// default is an error, and so is every phase of each default model of a product that has
// more than one. Whether a record exists already is judged against the database alone; two
// records of one file do not see each other. `progress` is polled as the text is read and
// between its rows (cw::Cancelled); the preview writes nothing either way.
OnboardingPreview preview(db::Connection& conn, const QString& kind, const QString& text,
                          const Progress& progress = Progress::none());
// The same of a file's bytes, which must be UTF-8 (csv::check_utf8): decoded a block at a time
// as they are read, so a large file is never held as text beside its bytes and its rows.
// Its text is read as the tool reads a chosen file: every CR LF and lone CR one line end.
OnboardingPreview preview_utf8(db::Connection& conn, const QString& kind, const QByteArray& utf8,
                               const Progress& progress = Progress::none());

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
// database undoes the whole import and passes on. `progress` is stepped before each row (each
// model, for demand models); a cancel (cw::Cancelled) undoes the whole import as a failure does.
ImportOutcome apply_preview(db::Connection& conn, const OnboardingPreview& preview,
                            const Progress& progress = Progress::none());

}  // namespace cw::setup_import
