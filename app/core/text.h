// Small readings of typed or stored text that more than one engine needs.
#pragma once

#include <QString>

#include <optional>

namespace cw::text {

// The text as given, or none when it is missing or only blanks.
std::optional<QString> non_blank(const std::optional<QString>& text);
// The text trimmed, or none when nothing is left.
std::optional<QString> trimmed_or_none(const QString& text);
// The text trimmed and without its closing full stops, to be set inside a sentence of our own
// ("Cannot find valid Bluetooth adapter." inside "Print failed: %1. …").
QString without_final_stop(const QString& text);

}  // namespace cw::text
