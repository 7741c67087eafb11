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

const QString& SharedTexts::operator()(std::string_view utf8) {
    if (last_ != seen_.end() && last_->first == utf8) return last_->second;
    auto it = seen_.find(utf8);
    if (it == seen_.end())
        it = seen_.emplace(std::string(utf8), QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()))).first;
    last_ = it;
    return it->second;
}

}  // namespace cw::text
