/*
 * Trims text and reports blanks as none, and numbers the distinct texts of a read so that equal
 * ones share one QString.
 */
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
    // Trimming again after each stop catches spaced ones: "Failed. ." gives "Failed", and "..."
    // gives an empty text.
    QString t = text.trimmed();
    while (t.endsWith(QLatin1Char('.'))) t = t.chopped(1).trimmed();
    return t;
}

std::size_t SharedTexts::number(std::string_view utf8) {
    if (last_ && last_->first == utf8) return last_->second;
    auto it = numbers_.find(utf8);
    if (it == numbers_.end()) {
        it = numbers_.emplace(std::string(utf8), texts_.size()).first;
        // The number given above was the size before this append, so it indexes the new text.
        texts_.push_back(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
    }
    last_ = &*it;  // a node of the map stays where it is when the map grows
    return it->second;
}

}  // namespace cw::text
