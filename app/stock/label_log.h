// The label print log: one row per successful print run of the label dialog, and the
// number of vial labels each lot of a product has had printed.
#pragma once

#include "app/core/db.h"

#include <QString>

#include <cstdint>
#include <map>
#include <optional>

namespace cw::labels {

struct LabelPrint {
    std::int64_t product_id = 0;
    std::optional<std::int64_t> lot_event_id{};  // the lot's in-event; nullopt without a lot
    QString batch{};                             // trimmed and cut to its first 80 characters
    double copies = 0;
    QString target = QStringLiteral("niimbot");  // 'niimbot' or 'd30'
};

// Inserts one label_print row stamped with the database's current time (UTC) and commits.
void log_label_print(db::Connection& conn, const LabelPrint& print);

// Lot event id -> copies printed, over the product's rows of that target that name a lot.
std::map<std::int64_t, double> lot_print_counts(db::Connection& conn, std::int64_t product_id,
                                                const QString& target = QStringLiteral("niimbot"));

}  // namespace cw::labels
