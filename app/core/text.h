// Small readings of typed or stored text that more than one engine needs.
#pragma once

#include <QString>

#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace cw::text {

// The text as given, or none when it is missing or only blanks.
std::optional<QString> non_blank(const std::optional<QString>& text);
// The text trimmed, or none when nothing is left.
std::optional<QString> trimmed_or_none(const QString& text);
// The text trimmed and without its closing full stops, to be set inside a sentence of our own
// ("Cannot find valid Bluetooth adapter." inside "Print failed: %1. …").
QString without_final_stop(const QString& text);

// Each distinct text of a long read made into a QString once and shared by every row that
// holds it: ten years of rows repeat a few thousand days, kinds and names. The distinct texts
// are numbered in the order they were first met, so a read can rank its rows by a text
// through its few distinct values rather than comparing the text row by row. Rows next to
// each other often repeat a text, so the last one is tried first.
class SharedTexts {
public:
    const QString& operator()(std::string_view utf8) { return text(number(utf8)); }
    // The text's number: 0 for the first distinct text met, 1 for the next, and so on.
    std::size_t number(std::string_view utf8);
    // The text of a number; it stays where it is while more texts are added.
    const QString& text(std::size_t number) const { return texts_[number]; }
    // How many distinct texts were met.
    std::size_t size() const { return texts_.size(); }

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view utf8) const { return std::hash<std::string_view>{}(utf8); }
    };
    using Numbers = std::unordered_map<std::string, std::size_t, Hash, std::equal_to<>>;
    Numbers numbers_;
    std::deque<QString> texts_;  // by number
    const Numbers::value_type* last_ = nullptr;
};

}  // namespace cw::text
