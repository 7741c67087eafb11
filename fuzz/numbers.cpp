// Numbers from typed text: the demand-plan phase fields, amounts typed into a document's cells,
// and settings read back as numbers.
// Input fields are split at 0x1F. A phase is accepted with a whole positive duration and a
// finite movement, or refused with std::invalid_argument and a sentence; a setting read as a
// number never throws, and a finite number written reads back exactly.
#include "app/clients/demand_plans.h"
#include "app/core/db.h"
#include "app/core/numbers.h"
#include "app/core/schema.h"
#include "app/core/settings.h"
#include "fuzz/fuzz_support.h"

#include <cmath>
#include <stdexcept>

using namespace cw;

namespace {

db::Value text_or_null(const QStringList& f, qsizetype i) {
    if (i >= f.size()) return {};
    return db::Value(f[i]);
}

db::Connection& settings_db() {
    static db::Connection conn(QStringLiteral(":memory:"));
    static const bool ready = [] {
        db::init_db(conn);
        return true;
    }();
    (void)ready;
    return conn;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text = QString::fromUtf8(fuzz::bytes_of(data, size));
    const QStringList f = text.split(QChar(0x1F));

    demand_plans::DemandPhase phase{.phase_type = f.value(0),
                               .duration_days = text_or_null(f, 1),
                               .planned_vials_per_30_days = text_or_null(f, 2),
                               .planned_units_per_30_days = text_or_null(f, 3),
                               .units_per_vial = text_or_null(f, 4),
                               .notes = f.value(5)};
    try {
        const auto phases = demand_plans::validate_phases({phase, phase});
        fuzz::require(phases.size() == 2, "phases lost");
        for (const auto& p : phases) {
            fuzz::require(p.duration_days > 0, "a phase without days");
            fuzz::require(std::isfinite(p.planned_vials_per_30_days) && p.planned_vials_per_30_days >= 0,
                          "a movement that cannot be stored");
        }
    } catch (const std::invalid_argument& e) {
        fuzz::require_sentence(e);
    }

    const double typed = numbers::typed_amount(text);
    fuzz::require(std::isfinite(typed), "a typed amount that is not a finite number");

    db::Connection& conn = settings_db();
    settings::set_setting(conn, QStringLiteral("fuzz"), text);
    const double real = settings::get_real(conn, QStringLiteral("fuzz"), -1.5);
    settings::get_int(conn, QStringLiteral("fuzz"), -7);
    settings::get_flag(conn, QStringLiteral("fuzz"), false);
    if (std::isfinite(real)) {
        settings::set_setting(conn, QStringLiteral("fuzz"), real);
        const double again = settings::get_real(conn, QStringLiteral("fuzz"), std::nan(""));
        fuzz::require(again == real || (real == 0 && again == 0), "a number written reads back different");
    }
    return 0;
}
