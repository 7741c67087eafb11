/*
 * Prepares what the dose page needs from the database: per-client scan codes and links on one
 * side, the product document on the other. For the document, export_dose_data collects the product
 * ids worth listing, loads ladders and settings once, and turns each listed row into a diluent or
 * peptide entry. Those entries become a tree of Node values that write_node prints as ASCII JSON,
 * and write_dose_data saves the bytes. Reading, checking and printing finish before the target
 * file is opened, so a figure that is refused leaves an existing file as it was.
 */
#include "app/clients/dosepage.h"

#include "app/clients/franchisee.h"
#include "app/core/dates.h"
#include "app/core/numbers.h"
#include "app/core/settings.h"
#include "app/model/titration.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QUrl>

#include <openssl/rand.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <stdexcept>

namespace cw::dosepage {

namespace {

// ---------------------------------------------------------------- scan codes

constexpr int SCAN_CODE_BYTES = 6;  // 48 bits: 8 Base64 characters without padding

// Draws one candidate and knows nothing of the codes already held; ensure_scan_code checks it
// against the table and asks again on a clash.
QString draw_scan_code() {
    unsigned char bytes[SCAN_CODE_BYTES];
    // OpenSSL reports success with 1 alone. On another result the buffer may still be
    // uninitialised, so it must not be encoded.
    if (RAND_bytes(bytes, SCAN_CODE_BYTES) != 1)
        throw std::runtime_error("The system's random source gave no bytes for a scan code.");
    // The length is passed because a random byte may be zero, which would otherwise end the array
    // early.
    const QByteArray raw(reinterpret_cast<const char*>(bytes), SCAN_CODE_BYTES);
    // The URL alphabet has - and _ where plain Base64 has + and /, so dose_url's percent-encoding
    // leaves a code unchanged.
    return QString::fromLatin1(raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// ---------------------------------------------------------------- the JSON writer

// A JSON value as the document needs it: objects keep their members in the order given, and
// whole numbers are kept apart from reals so each is written in its own form.
struct Node {
    // The kind decides which of the fields below is read; the rest keep their defaults. A default
    // Node is Null, which entry_node uses for an absent shelf life.
    enum class Kind { Null, Whole, Real, Text, Array, Object };
    Kind kind = Kind::Null;
    std::int64_t whole = 0;
    double real = 0.0;
    QString text = {};
    std::vector<QString> keys = {};  // an object's, one per item
    std::vector<Node> items = {};

    static Node of_whole(std::int64_t v) { return {.kind = Kind::Whole, .whole = v}; }
    static Node of_real(double v) { return {.kind = Kind::Real, .real = v}; }
    static Node of_text(const QString& v) { return {.kind = Kind::Text, .text = v}; }
    static Node array() { return {.kind = Kind::Array}; }
    static Node object() { return {.kind = Kind::Object}; }

    // Returns the node itself so that calls chain. A chain begun on a temporary ends in a
    // reference to it, so the result must be copied out within the same expression, as the
    // entry_node functions do by returning a Node by value.
    Node& add(Node item) {
        items.push_back(std::move(item));
        return *this;
    }
    // Key and item are pushed together so keys[i] always names items[i], which write_node relies
    // on. Equal keys are not merged here; export_dose_data has already reduced the products to one
    // per code.
    Node& add(const QString& key, Node item) {
        keys.push_back(key);
        return add(std::move(item));
    }
};

// Works on UTF-16 units and emits ASCII alone, so the result can be joined to the other bytes with
// no further encoding.
void write_text(const QString& text, QByteArray& out) {
    out += '"';
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        switch (u) {
            case u'"': out += "\\\""; break;
            case u'\\': out += "\\\\"; break;
            case u'\n': out += "\\n"; break;
            case u'\r': out += "\\r"; break;
            case u'\t': out += "\\t"; break;
            case u'\b': out += "\\b"; break;
            case u'\f': out += "\\f"; break;
            default:
                // The upper bound leaves out 0x7f, the delete character, so it is escaped like the
                // control characters below 0x20.
                if (u >= 0x20 && u < 0x7f) {
                    out += static_cast<char>(u);
                } else {
                    // One UTF-16 unit each, so a character beyond U+FFFF becomes its surrogate pair.
                    char escaped[8];
                    // A backslash, the letter u and four hex digits make six characters, seven
                    // with the terminator, so the buffer is large enough. The unit 0xE9 is written
                    // with the digits 00e9.
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(u));
                    out += escaped;
                }
        }
    }
    out += '"';
}

// Writes from the node's own first character: the caller has already put down the indentation and,
// in an object, the key. The depth is that of the node's brackets, and its children are written
// one level deeper by recursion.
void write_node(const Node& node, int depth, QByteArray& out) {
    switch (node.kind) {
        case Node::Kind::Null: out += "null"; return;
        case Node::Kind::Whole: out += QByteArray::number(static_cast<qlonglong>(node.whole)); return;
        case Node::Kind::Real:
            // JSON has no spelling for NaN or infinity, so such a figure stops the whole document.
            if (!std::isfinite(node.real))
                throw std::invalid_argument("The dose data holds a figure that is not a finite number.");
            out += settings::real_text(node.real).toLatin1();
            return;
        case Node::Kind::Text: write_text(node.text, out); return;
        case Node::Kind::Array:
        case Node::Kind::Object: break;
    }
    const bool object = node.kind == Node::Kind::Object;
    // An empty container stays on one line, so a peptide without a schedule shows [] and not a
    // pair of brackets with a blank between them.
    if (node.items.empty()) {
        out += object ? "{}" : "[]";
        return;
    }
    out += object ? "{\n" : "[\n";
    for (std::size_t i = 0; i < node.items.size(); ++i) {
        out += QByteArray(2 * (depth + 1), ' ');
        if (object) {
            write_text(node.keys[i], out);
            out += ": ";
        }
        write_node(node.items[i], depth + 1, out);
        // JSON allows no comma after the last member, hence the look ahead.
        if (i + 1 < node.items.size()) out += ',';
        out += '\n';
    }
    // The closing bracket goes back to the node's own level, two spaces less than its children.
    out += QByteArray(2 * depth, ' ');
    out += object ? '}' : ']';
}

// ---------------------------------------------------------------- the document

constexpr double DEFAULT_BAC_ML = 3.0;
constexpr double DEFAULT_SHELF_DAYS = 60.0;

Node reals(const std::vector<double>& values) {
    Node list = Node::array();
    for (double v : values) list.add(Node::of_real(v));
    return list;
}

// std::visit in dose_data_json picks between this overload and the next. The type member is
// written for diluents and not for peptides, which lets a reader tell the two apart.
Node entry_node(const DiluentEntry& d) {
    return Node::object()
        .add("name", Node::of_text(d.name))
        .add("type", Node::of_text("diluent"))
        .add("note", Node::of_text(d.note));
}

Node entry_node(const PeptideEntry& p) {
    // A real like the file's other reals ("60.0"): the shelf life is kept as a real.
    Node shelf;
    // Without a shelf life the node stays Null, so the member is still present and reads null.
    if (p.shelf_days) shelf = Node::of_real(*p.shelf_days);
    // Each step is a two-element array, week first and dose second: week 5 at 2.5 mg gives 5 and
    // 2.5, the week as a whole number and the dose as a real.
    Node schedule = Node::array();
    for (const ScheduleStep& s : p.schedule)
        schedule.add(Node::array().add(Node::of_whole(s.week_start)).add(Node::of_real(s.weekly_dose_mg)));
    return Node::object()
        .add("name", Node::of_text(p.name))
        .add("strength_mg", Node::of_real(p.strength_mg))
        .add("recon_ml", reals(p.recon_ml))
        .add("shelf_days", std::move(shelf))
        .add("schedule", std::move(schedule));
}

// Every product some active client takes, as their primary product or in their stack.
std::set<std::int64_t> used_by_active_clients(db::Connection& conn) {
    // Null products are filtered out in the query, so the column can be read as a plain integer.
    // Ids of inactive products may be in the result; export_dose_data passes over them because it
    // walks active products.
    db::Statement rows(conn,
                       "SELECT product_id FROM person WHERE stage = 'active' AND product_id IS NOT NULL "
                       "UNION SELECT s.product_id FROM stack_item s JOIN person p ON p.id = s.person_id "
                       "WHERE p.stage = 'active' AND s.product_id IS NOT NULL");
    std::set<std::int64_t> out;
    while (rows.step()) out.insert(rows.integer(0));
    return out;
}

// A stored strength of 0 counts the same as a missing one.
bool has_strength(const std::optional<double>& strength) { return strength && *strength != 0.0; }

// The strength is asked first: a product with one is a peptide even when its name contains "bac".
// The words are matched anywhere in the name.
bool is_diluent(const std::optional<double>& strength, const QString& name) {
    if (has_strength(strength)) return false;
    const QString lower = name.toLower();
    return lower.contains(QStringLiteral("water")) || lower.contains(QStringLiteral("bac"));
}

// Two indexes over the same templates: the steps by id, and the id by name for finding a family's
// default.
struct Ladders {
    std::map<std::int64_t, std::vector<titration::Step>> steps_by_id = {};
    std::map<QString, std::int64_t> id_by_name = {};
};

// The first template listed under a name keeps it, since emplace does not replace. The steps are
// moved out last, after the name and id have been used.
Ladders load_ladders(db::Connection& conn) {
    Ladders out;
    for (titration::LadderTemplate& t : titration::list_templates(conn)) {
        out.id_by_name.emplace(t.name, t.id);
        out.steps_by_id.emplace(t.id, std::move(t.steps));
    }
    return out;
}

// The ladder a product's schedule comes from: its own when set (0 means none), else the
// default of the first family its name holds that has one.
std::optional<std::int64_t> schedule_ladder(const db::Row& product, const QString& name, const Ladders& ladders) {
    const db::Value& own = product.value("dose_template_id");
    if (!own.is_null()) {
        // A stored value that cannot be read as an integer acts like 0. In both cases the family
        // default is not tried, so a product can opt out of a schedule.
        const auto id = own.as_integer();
        if (!id || *id == 0) return std::nullopt;
        return id;
    }
    // A family without a default ladder does not end the search. With two families in one name,
    // the earlier in FAMILIES wins if its ladder exists. The product name is matched in any case,
    // the ladder name exactly.
    for (const char* family : FAMILIES) {
        const QString f = QString::fromLatin1(family);
        if (!name.contains(f, Qt::CaseInsensitive)) continue;
        const auto found = ladders.id_by_name.find(QStringLiteral("Standard ") + f);
        if (found != ladders.id_by_name.end()) return found->second;
    }
    return std::nullopt;
}

// No ladder, or an id that names no loaded template, gives an empty schedule and the product stays
// listed. The steps keep the template's order.
std::vector<ScheduleStep> schedule_of(const std::optional<std::int64_t>& ladder, const Ladders& ladders,
                                      const QString& code) {
    std::vector<ScheduleStep> out;
    if (!ladder) return out;
    const auto steps = ladders.steps_by_id.find(*ladder);
    if (steps == ladders.steps_by_id.end()) return out;
    for (const titration::Step& s : steps->second)
        out.push_back({.week_start = s.week_start,
                       .weekly_dose_mg = numbers::checked(s.weekly_dose_mg,
                                                          QStringLiteral("A weekly dose on the schedule of %1").arg(code),
                                                          numbers::Sign::Any)});
    return out;
}

// std::unique drops only neighbouring equals, so the sort must come first. With 3 mL the list 2,
// 3, 3 becomes 2, 3; with 2.5 mL it is 2, 2.5, 3.
std::vector<double> recon_choices(double bac_ml) {
    std::vector<double> out = {2.0, 3.0, bac_ml};
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

QString target_file(const QString& path) {
    // A path that does not exist yet is taken as a file name, not as a folder to create.
    if (!QFileInfo(path).isDir()) return path;
    // Cleaning turns "site/" into "site" and "./" into ".", so one comparison below covers the
    // spellings of the current folder.
    const QString folder = QDir::cleanPath(path);
    if (folder == QStringLiteral(".")) return QString::fromLatin1(DOSE_DATA_FILE);
    return QDir(folder).filePath(QString::fromLatin1(DOSE_DATA_FILE));
}

}  // namespace

QString ensure_scan_code(db::Connection& conn, std::int64_t person_id) {
    // Opened before the first read, so the look at the held code, the clash check and the write
    // belong to the same unit.
    db::UnitOfWork unit(conn);
    const auto person = conn.query_one("SELECT scan_code FROM person WHERE id = ?", {person_id});
    if (!person)
        throw std::out_of_range(QStringLiteral("There is no client with id %1.").arg(person_id).toStdString());
    const QString held = person->text_or_empty("scan_code");
    // Null and empty text both count as having no code. This return leaves the unit uncommitted,
    // as nothing has been written.
    if (!held.isEmpty()) return held;
    QString code = draw_scan_code();
    while (conn.scalar("SELECT 1 FROM person WHERE scan_code = ? LIMIT 1", {code})) code = draw_scan_code();
    conn.exec("UPDATE person SET scan_code = ? WHERE id = ?", {code, person_id});
    unit.commit();
    return code;
}

// The query is appended as it is, so the base must not already have one. A product code of "A B&1"
// becomes A%20B%261.
QString dose_url(const QString& product_code, const QString& scan_code, const QString& base) {
    QString url = base + QStringLiteral("?p=") + QString::fromLatin1(QUrl::toPercentEncoding(product_code));
    if (!scan_code.isEmpty()) url += QStringLiteral("&c=") + QString::fromLatin1(QUrl::toPercentEncoding(scan_code));
    return url;
}

// Walks active products by id and keeps those in the listed set, which is the union of client use
// and stock. A product in use is therefore listed even with nothing on hand.
DoseData export_dose_data(db::Connection& conn) {
    std::set<std::int64_t> listed = used_by_active_clients(conn);
    for (const franchisee::StockPosture& p : franchisee::rolling_inventory(conn))
        if (p.on_hand > 0.0) listed.insert(p.product_id);

    // The negated comparison below also catches NaN, which is not above zero either.
    double bac_ml = settings::get_real(conn, QStringLiteral("bac_ml_per_recon"), DEFAULT_BAC_ML);
    // No reconstitution is done with no water (or less than none).
    if (!(bac_ml > 0.0)) bac_ml = DEFAULT_BAC_ML;
    const double global_shelf = settings::get_real(conn, QStringLiteral("shelf_life_days"), DEFAULT_SHELF_DAYS);
    const Ladders ladders = load_ladders(conn);
    const auto products = conn.query(QStringLiteral("SELECT id, code, name, strength_mg, shelf_life_days, "
                                                    "dose_template_id FROM product WHERE active = 1 ORDER BY id"));

    DoseData data;
    // Remembers where each code's entry sits, so a later product with the same code can overwrite
    // it in place.
    QHash<QString, std::size_t> position_of_code;
    for (const db::Row& product : products) {
        if (!listed.contains(product.integer("id"))) continue;
        const QString code = product.text_or_empty("code");
        const QString name = product.text_or_empty("name");
        const std::optional<double> strength = product.opt_real("strength_mg");
        ProductEntry item{.code = code};
        if (is_diluent(strength, name)) {
            item.entry = DiluentEntry{.name = name,
                                      .note = QStringLiteral("Use %1 mL per peptide vial when reconstituting.")
                                                  .arg(numbers::qty_text(bac_ml))};
        } else if (has_strength(strength)) {
            // The product's own shelf life comes first, then the global one. A product with 0 and
            // a global 60 gets 60, since a product's 0 reads as unset; it takes a global 0 to end
            // with none.
            std::optional<double> shelf = franchisee::product_shelf_life(&product);
            if (!shelf) shelf = global_shelf;
            if (*shelf == 0.0) shelf.reset();
            item.entry = PeptideEntry{
                .name = name,
                .strength_mg = numbers::checked(*strength, QStringLiteral("The strength of %1").arg(code),
                                                numbers::Sign::Any),
                .recon_ml = recon_choices(bac_ml),
                .shelf_days = numbers::checked(shelf, QStringLiteral("The shelf life of %1").arg(code),
                                               numbers::Sign::Any),
                .schedule = schedule_of(schedule_ladder(product, name, ladders), ladders, code)};
        } else {
            // Neither a strength nor a diluent's name: the row is dropped before it can claim a
            // code.
            continue;
        }
        // Rows come in ascending id, so the entry replaced belongs to a lower id. If ids 4 and 9
        // share a code, 9's data appears at 4's position.
        const auto seen = position_of_code.constFind(code);
        if (seen != position_of_code.cend()) {
            data.products[*seen] = std::move(item);
        } else {
            // The size before the push is the index the new entry is about to get, so these two
            // lines must keep their order.
            position_of_code.insert(code, data.products.size());
            data.products.push_back(std::move(item));
        }
    }
    data.generated = dates::iso(dates::today());
    return data;
}

// Prints the members in the order they are added here, since Node keeps insertion order.
QByteArray dose_data_json(const DoseData& data) {
    Node products = Node::object();
    for (const ProductEntry& p : data.products)
        products.add(p.code, std::visit([](const auto& entry) { return entry_node(entry); }, p.entry));
    const Node document = Node::object()
                              .add("generated", Node::of_text(data.generated))
                              .add("units_per_ml", Node::of_real(data.units_per_ml))
                              .add("products", std::move(products));
    QByteArray out;
    write_node(document, 0, out);
    out += '\n';
    return out;
}

QString write_dose_data(db::Connection& conn, const QString& path) {
    const QString file_path = target_file(path);
    const QByteArray bytes = dose_data_json(export_dose_data(conn));
    QSaveFile file(file_path);
    // The tests run left to right, so the commit happens only after a complete write. Without a
    // commit QSaveFile discards its temporary file and the old document stays.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw std::runtime_error(QStringLiteral("Could not write %1: %2.").arg(file_path, file.errorString()).toStdString());
    return file_path;
}

}  // namespace cw::dosepage
