// What the program gives the operator's public dose page: each client's opaque scan code and
// the QR link that carries it, and the product data document (dose-data.json) the page renders
// reconstitution options and titration schedules from. No name or contact detail ever goes
// into either; only this program can map a scan code back to a person.
#pragma once

#include "app/core/db.h"

#include <endpoints_baked.h>

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace cw::dosepage {

// The public dose page (path /dose), chosen when the build is configured.
inline constexpr const char* DOSE_PAGE_BASE = endpoints_baked::DOSE_PAGE_BASE;
// Syringe units per mL (U-100), written into every data document.
inline constexpr double UNITS_PER_ML = 100.0;
// The product families that get a default schedule, in the order a product's name is tried
// against them; a family's default is the ladder named "Standard <family>".
inline constexpr std::array<const char*, 4> FAMILIES = {"Tirzepatide", "Semaglutide", "Retatrutide", "Cagrilintide"};
// The document's file name inside a target folder.
inline constexpr const char* DOSE_DATA_FILE = "dose-data.json";

// ---------------------------------------------------------------- the QR link

// The person's scan code: 8 characters of the URL-safe Base64 alphabet, the unpadded encoding
// of 6 bytes from a cryptographically secure source, unique across person. A person who has
// one gets it back and nothing is written; otherwise a fresh code (drawn again while anyone
// holds it) is written in one unit that joins a caller's, and it is never changed afterwards.
// Throws std::out_of_range when there is no such person.
QString ensure_scan_code(db::Connection& conn, std::int64_t person_id);

// base + "?p=" + the product code, then "&c=" + the scan code when one is given (an empty one
// adds no c key). Both values are percent-encoded, every character but A-Z a-z 0-9 - . _ ~
// as the upper-case hex of its UTF-8 bytes, so no value can add a key or end the query.
QString dose_url(const QString& product_code, const QString& scan_code = {},
                 const QString& base = QString::fromUtf8(DOSE_PAGE_BASE));

// ---------------------------------------------------------------- the data document

// A diluent (bacteriostatic or sterile water and the like).
struct DiluentEntry {
    QString name = {};
    QString note = {};  // "Use 3 mL per peptide vial when reconstituting."
};

// One step of a titration schedule.
struct ScheduleStep {
    std::int64_t week_start = 0;
    double weekly_dose_mg = 0.0;
};

struct PeptideEntry {
    QString name = {};
    double strength_mg = 0.0;
    std::vector<double> recon_ml = {};                   // 2.0, 3.0 and the mL per reconstitution, sorted
    std::optional<double> shelf_days = std::nullopt;     // none when no shelf life applies
    std::vector<ScheduleStep> schedule = {};             // by week_start; empty when there is none
};

// One product of the document, under its code.
struct ProductEntry {
    QString code = {};
    std::variant<DiluentEntry, PeptideEntry> entry = DiluentEntry{};
};

struct DoseData {
    QString generated = {};              // the local day the document was completed, YYYY-MM-DD
    double units_per_ml = UNITS_PER_ML;
    std::vector<ProductEntry> products = {};  // in ascending product id order, one per code
};

// The document from the database: every active product in stock (rolling-inventory on hand
// above zero) or used by an active client as their primary or stack product; a product without
// a strength is a diluent when its name holds "water" or "bac" (any case) and is left out
// otherwise. Settings bac_ml_per_recon (0 or unreadable: 3.0) and shelf_life_days (60; 0 turns
// the global shelf life off). Two products with one code: the higher id's entry takes the
// first one's place. Read-only; throws std::invalid_argument with a sentence when a figure
// it would write is no finite number.
DoseData export_dose_data(db::Connection& conn);

// The document's bytes: JSON indented by two spaces with every member and element on its own
// line, every character outside printable ASCII escaped as \uXXXX (UTF-16, so beyond U+FFFF a
// surrogate pair), whole numbers (week starts) as digits, other figures (shelf_days among
// them: "60.0") in their shortest round-trip form with a decimal point or an exponent, and one
// newline at the end.
QByteArray dose_data_json(const DoseData& data);

// Exports the document and writes it whole (a temporary file renamed into place), to
// dose-data.json inside `path` when that is an existing folder, else to `path` itself.
// Returns the path written ("dose-data.json" for the current folder, "site/dose-data.json" for
// the folder site). Throws std::runtime_error with the file system's error.
QString write_dose_data(db::Connection& conn, const QString& path);

}  // namespace cw::dosepage
