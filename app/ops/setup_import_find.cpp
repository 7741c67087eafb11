/*
 * Looks up the products, suppliers and clients that imported rows name, using SELECT statements
 * only. Each find or resolve function returns a variant: what was found, or a sentence saying why
 * the row can't be matched, so bad input is an ordinary result and not an exception. Both client
 * resolvers trim the row's cells and pass them to one shared query helper, but they weigh the
 * answers differently: the upsert one compares every filled identity field, the delivery one stops
 * at the first. Nothing is cached between calls, so a client written earlier in an import is found
 * by a later lookup.
 */
#include "app/ops/setup_import_find.h"

#include <QStringList>

namespace cw::setup_import::detail {

// Codes match without regard to case, and the result carries the code as stored, not as typed. Two
// rows are enough to tell a unique match from an ambiguous one, hence LIMIT 2.
std::variant<Product, QString> find_product(db::Connection& conn, const QString& code) {
    if (code.isEmpty()) return QStringLiteral("Product code is required.");
    const auto rows = conn.query(
        QStringLiteral("SELECT id, code FROM product WHERE lower(code) = lower(?) ORDER BY id LIMIT 2"), {code});
    if (rows.empty()) return QStringLiteral("Unknown product code '%1'. Add the product first.").arg(code);
    if (rows.size() > 1) return QStringLiteral("Product code '%1' is ambiguous.").arg(code);
    return Product{rows.front().value("id").as_integer().value_or(0),
                   rows.front().value("code").as_text().value_or(code)};
}

std::variant<Supplier, QString> find_supplier(db::Connection& conn, const QString& name) {
    const auto rows = conn.query(
        QStringLiteral("SELECT id, name FROM supplier WHERE lower(name) = lower(?) ORDER BY id LIMIT 2"), {name});
    if (rows.empty()) {
        return QStringLiteral("Unknown supplier '%1'. Add the supplier first (Supply → Suppliers).").arg(name);
    }
    if (rows.size() > 1) return QStringLiteral("Supplier name '%1' is ambiguous.").arg(name);
    return Supplier{rows.front().value("id").as_integer().value_or(0),
                    rows.front().value("name").as_text().value_or(name)};
}

// Returns every match in id order, so callers can tell none, one and several apart. Email and name
// ignore case and the spaces around the stored text, while external_ref must match exactly. The
// value itself isn't trimmed here, so callers must do that first. An unknown field reads as no
// match.
std::vector<std::int64_t> matching_people(db::Connection& conn, const QString& field, const QString& value) {
    // The column is one of three fixed names, never text from the file.
    QString sql;
    if (field == "external_ref") {
        sql = QStringLiteral("SELECT id FROM person WHERE external_ref = ? ORDER BY id");
    } else if (field == "email") {
        sql = QStringLiteral("SELECT id FROM person WHERE lower(trim(email, ' ')) = lower(?) ORDER BY id");
    } else if (field == "name") {
        sql = QStringLiteral("SELECT id FROM person WHERE lower(trim(name, ' ')) = lower(?) ORDER BY id");
    } else {
        return {};
    }
    std::vector<std::int64_t> ids;
    for (const auto& row : conn.query(sql, {value})) ids.push_back(row.value("id").as_integer().value_or(0));
    return ids;
}

namespace {

// "external_ref" → "External Ref".
QString field_title(const QString& field) {
    QStringList words = field.split('_', Qt::SkipEmptyParts);
    // Skipping empty parts above guarantees that each word has a first character to raise.
    for (QString& word : words) word[0] = word[0].toUpper();
    return words.join(' ');
}

QString cell(const std::map<QString, QString>& fields, const QString& field) {
    const auto at = fields.find(field);
    return at != fields.end() ? at->second.trimmed() : QString();
}

}  // namespace

// An empty optional means that no filled field matched anyone, which apply_client takes as a new
// client to insert. A filled field without a match is no error as long as another one finds the
// person.
std::variant<std::optional<std::int64_t>, QString> resolve_client_for_upsert(
    db::Connection& conn, const std::map<QString, QString>& fields) {
    std::optional<std::int64_t> person;
    bool different = false;
    static const QStringList FIELDS = {"external_ref", "email", "name"};
    for (const QString& field : FIELDS) {
        const QString value = cell(fields, field);
        if (value.isEmpty()) continue;
        const std::vector<std::int64_t> ids = matching_people(conn, field, value);
        if (ids.size() > 1) return field_title(field) + QStringLiteral(" matches multiple clients.");
        if (ids.empty()) continue;
        if (!person) {
            person = ids.front();
        } else if (*person != ids.front()) {
            // Only noted here, so that a later field matching several clients is still reported as
            // such.
            different = true;
        }
    }
    if (different) return QStringLiteral("The supplied external reference, email, and name match different clients.");
    const QString given = cell(fields, "external_ref");
    // Catches a reference that matched nobody while email or name did. If the row gives 'A1' and
    // its email finds a person stored with 'B2', the row is refused; if that person has no
    // reference, the person is returned and 'A1' can be filled in.
    if (person && !given.isEmpty()) {
        const auto value =
            conn.scalar(QStringLiteral("SELECT trim(COALESCE(external_ref, ''), ' ') FROM person WHERE id = ?"), {*person});
        const QString stored = value ? value->as_text().value_or(QString()) : QString();
        if (!stored.isEmpty() && stored != given) {
            return QStringLiteral("Name or email belongs to external_ref '%1', not '%2'.").arg(stored, given);
        }
    }
    return person;
}

// The first filled field decides alone: a client_email that matches nobody is an error even if
// client_name would match, and later fields are not compared with it.
std::variant<Person, QString> resolve_delivery_client(db::Connection& conn, const std::map<QString, QString>& fields) {
    static const QStringList FIELDS = {"external_ref", "email", "name"};
    for (const QString& field : FIELDS) {
        const QString value = cell(fields, QStringLiteral("client_") + field);
        if (value.isEmpty()) continue;
        const std::vector<std::int64_t> ids = matching_people(conn, field, value);
        if (ids.empty()) {
            return QStringLiteral("No client matches %1 '%2'.").arg(QString(field).replace('_', ' '), value);
        }
        if (ids.size() > 1) return QStringLiteral("%1 '%2' is ambiguous.").arg(field_title(field), value);
        const auto name = conn.scalar(QStringLiteral("SELECT name FROM person WHERE id = ?"), {ids.front()});
        return Person{ids.front(), name ? name->as_text().value_or(QString()) : QString()};
    }
    return QStringLiteral("Provide a client external reference, email, or name.");
}

}  // namespace cw::setup_import::detail
