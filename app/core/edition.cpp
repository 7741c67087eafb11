#include "app/core/edition.h"

#include "app/core/settings.h"

#include <edition_baked.h>

namespace cw::edition {

const std::vector<std::pair<QString, QString>> RESELLER_FRESH_DEFAULTS = {
    {QStringLiteral("dosing_safe"), QStringLiteral("1")},
};

namespace detail {

QString decide_edition(const QString& baked, const std::optional<QString>& env) {
    const QString chosen = !baked.trimmed().isEmpty() ? baked : env.value_or(QString());
    return chosen.trimmed().toLower() == QLatin1String(RESELLER) ? QString::fromLatin1(RESELLER)
                                                                 : QString::fromLatin1(OPERATOR);
}

}  // namespace detail

QString edition() {
    // Read at each call: the process never changes its own environment, so the answer is
    // the same for its whole life.
    std::optional<QString> env;
    if (qEnvironmentVariableIsSet("COPPERWYNDE_EDITION")) env = qEnvironmentVariable("COPPERWYNDE_EDITION");
    return detail::decide_edition(QString::fromUtf8(edition_baked::EDITION), env);
}

bool is_reseller() { return edition() == QLatin1String(RESELLER); }

void apply_reseller_fresh_defaults(db::Connection& conn) {
    if (!is_reseller()) return;
    for (const auto& [key, value] : RESELLER_FRESH_DEFAULTS) settings::set_setting(conn, key, value);
}

}  // namespace cw::edition
