/*
 * Stores an import row as compact entries: a one-byte number for the name, a kind, and either the
 * number itself or a range of one byte buffer shared by the row's texts and blobs. Writing a value
 * registers its name in a process-wide table behind a mutex, while reading only looks the name up
 * there and then rebuilds the value from its entry. Names keep their number for the life of the
 * process, so entries stay readable whatever names come later.
 */
#include "app/ops/setup_import.h"

#include <QHash>

#include <algorithm>
#include <limits>
#include <mutex>
#include <stdexcept>

namespace cw::setup_import {

namespace {

// The names rows were given, each numbered once for the whole process: a handful of fixed
// names (those of the datasets' values), so a row holds a byte where a map holds a string.
struct Names {
    // Guards both containers. It is not recursive, so none of the functions below may call another
    // while holding it.
    std::mutex lock;
    std::vector<QString> names;
    QHash<QString, std::uint8_t> numbers;
};

Names& names() {
    static Names known;
    return known;
}

// The number is the name's index in the vector, which is what lets name_of go back from number to
// name.
std::uint8_t number_of(const QString& key) {
    Names& n = names();
    const std::lock_guard hold(n.lock);
    if (const auto at = n.numbers.constFind(key); at != n.numbers.constEnd()) return at.value();
    // With 256 names held, numbers 0 to 255 are used up and a further one would wrap to 0, the
    // first name's number.
    if (n.names.size() > std::numeric_limits<std::uint8_t>::max())
        throw std::length_error("An import row cannot hold values of more than 256 names.");
    const auto number = static_cast<std::uint8_t>(n.names.size());
    n.names.push_back(key);
    n.numbers.insert(key, number);
    return number;
}

// Looks up without registering, so asking a row for a name nobody has set uses up no number.
std::optional<std::uint8_t> known_number(const QString& key) {
    Names& n = names();
    const std::lock_guard hold(n.lock);
    const auto at = n.numbers.constFind(key);
    if (at == n.numbers.constEnd()) return std::nullopt;
    return at.value();
}

// Returns a copy, since another thread may grow the vector once the lock is released.
QString name_of(std::uint8_t number) {
    Names& n = names();
    const std::lock_guard hold(n.lock);
    return n.names.at(number);
}

}  // namespace

RowData::RowData(std::initializer_list<std::pair<QString, db::Value>> values) {
    for (const auto& [key, value] : values) set(key, value);
}

const RowData::Entry* RowData::entry(const QString& key) const {
    const std::optional<std::uint8_t> number = known_number(key);
    if (!number) return nullptr;
    const auto at = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.key == *number; });
    return at == entries_.end() ? nullptr : &*at;
}

// The cases follow the order of the alternatives in db::Value's storage, whose index set() keeps
// as the kind; the two must change together.
db::Value RowData::value_of(const Entry& e) const {
    switch (e.kind) {
        case 1: return db::Value(static_cast<long long>(e.integer));
        case 2: return db::Value(e.real);
        case 3: return db::Value(QString::fromUtf8(bytes_.constData() + e.offset, e.size));
        case 4: return db::Value(QByteArray(bytes_.constData() + e.offset, e.size));
        default: return db::Value();
    }
}

db::Value RowData::at(const QString& key) const {
    const Entry* e = entry(key);
    if (!e) throw std::out_of_range("The import row holds no " + key.toStdString() + ".");
    return value_of(*e);
}

db::Value RowData::value(const QString& key) const {
    const Entry* e = entry(key);
    return e ? value_of(*e) : db::Value();
}

bool RowData::contains(const QString& key) const { return entry(key) != nullptr; }

void RowData::set(const QString& key, const db::Value& value) {
    Entry e;
    e.key = number_of(key);
    e.kind = static_cast<std::uint8_t>(value.storage().index());
    e.integer = 0;
    const auto keep_bytes = [&](const QByteArray& bytes) {
        if (static_cast<std::uint64_t>(bytes_.size()) + static_cast<std::uint64_t>(bytes.size()) >
            std::numeric_limits<std::uint32_t>::max())
            throw std::length_error("An import row's values are too long.");
        // Bytes are only ever appended, so the offsets of other entries stay valid: after "ab",
        // the text "cde" gets offset 2 and size 3.
        e.offset = static_cast<std::uint32_t>(bytes_.size());
        e.size = static_cast<std::uint32_t>(bytes.size());
        bytes_ += bytes;
    };
    if (const auto* whole = std::get_if<std::int64_t>(&value.storage())) e.integer = *whole;
    else if (const auto* real = std::get_if<double>(&value.storage())) e.real = *real;
    else if (const auto* text = std::get_if<QString>(&value.storage())) keep_bytes(text->toUtf8());
    else if (const auto* bytes = std::get_if<QByteArray>(&value.storage())) keep_bytes(*bytes);
    // A name set again replaces its entry, so each name occurs once in a row.
    const auto at = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& held) { return held.key == e.key; });
    if (at != entries_.end()) *at = e;
    else entries_.push_back(e);
}

void RowData::shrink_to_fit() {
    bytes_.squeeze();
    entries_.shrink_to_fit();
}

std::vector<std::pair<QString, db::Value>> RowData::items() const {
    std::vector<std::pair<QString, db::Value>> out;
    out.reserve(entries_.size());
    for (const Entry& e : entries_) out.emplace_back(name_of(e.key), value_of(e));
    // Entries stand in the order they were first set; sorting by name makes the result independent
    // of it.
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return out;
}

}  // namespace cw::setup_import
