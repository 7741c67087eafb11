// Small readings of typed or stored text that more than one engine needs.
#pragma once

#include <QString>

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace cw::text {

// The text as given, or none when it is missing or only blanks.
std::optional<QString> non_blank(const std::optional<QString>& text);
// The text trimmed, or none when nothing is left.
std::optional<QString> trimmed_or_none(const QString& text);
// The text trimmed and without its closing full stops, to be set inside a sentence of our own
// ("Cannot find valid Bluetooth adapter." inside "Print failed: %1. …").
QString without_final_stop(const QString& text);

// Each distinct text of a long read made into a QString once and shared by every row that
// holds it: ten years of rows repeat a few thousand days, kinds and names. Rows next to each
// other often repeat a text, so the last one is tried first.
class SharedTexts {
public:
    const QString& operator()(std::string_view utf8);

private:
    std::map<std::string, QString, std::less<>> seen_;
    std::map<std::string, QString, std::less<>>::const_iterator last_ = seen_.end();
};

}  // namespace cw::text
