#include "app/core/text.h"

namespace cw::text {

std::optional<QString> non_blank(const std::optional<QString>& text) {
    if (!text || text->trimmed().isEmpty()) return std::nullopt;
    return text;
}

std::optional<QString> trimmed_or_none(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return std::nullopt;
    return t;
}

QString without_final_stop(const QString& text) {
    QString t = text.trimmed();
    while (t.endsWith(QLatin1Char('.'))) t = t.chopped(1).trimmed();
    return t;
}

}  // namespace cw::text
