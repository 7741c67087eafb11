// Small readings of typed or stored text that more than one engine needs.
#pragma once

#include <QString>

#include <optional>

namespace cw::text {

// The text as given, or none when it is missing or only blanks.
std::optional<QString> non_blank(const std::optional<QString>& text);
// The text trimmed, or none when nothing is left.
std::optional<QString> trimmed_or_none(const QString& text);

}  // namespace cw::text
