/*
 * Turns a supplier's price list, given as CSV cells or as the lines of a PDF's text, into one
 * PriceListRow per product line. Every CSV entry ends in from_csv_rows, which finds columns by
 * header alias and makes bulk tiers of headers that name a threshold. from_pdf extracts each
 * page's lines, and from_pdf_pages picks one of two line readers by counting the lines whole_row
 * can read. Base prices and pack texts stay text in the records; here _price only reads tier costs
 * and tests a line's closing number. Apart from constant tables and patterns, nothing is kept
 * between calls.
 */
#include "app/stock/pricelist.h"

#include <poppler-qt6.h>

#include <QRegularExpression>
#include <QSet>

#include <cmath>
#include <stdexcept>

namespace cw::pricelist {

namespace {

using RE = QRegularExpression;
constexpr auto CI = QRegularExpression::CaseInsensitiveOption;

const QChar BOM(0xFEFF);

QString without_bom(const QString& text) {
    return text.startsWith(BOM) ? text.mid(1) : text;
}

// A number of digits and points as the rules read one; none when it does not read or is
// too large to be a number at all.
std::optional<double> read_number(const QString& digits) {
    bool ok = false;
    const double v = digits.toDouble(&ok);
    if (!ok || !std::isfinite(v)) return std::nullopt;
    return v;
}

// The bulk threshold a tier column's raw header names; 0 when it names none above 1.
double tier_threshold(const QString& header) {
    static const RE plus(QStringLiteral("(\\d+(?:\\.\\d+)?)\\s*\\+"));
    static const RE at_least(QStringLiteral("(?:\u2265|>=|min)\\s*(\\d+(?:\\.\\d+)?)"), CI);
    std::optional<double> n;
    // The plus form is tried first and settles the answer when it matches: "10+ (min 5)" gives 10.
    if (const auto m = plus.match(header); m.hasMatch()) {
        n = read_number(m.captured(1));
    } else if (const auto m2 = at_least.match(header); m2.hasMatch()) {
        n = read_number(m2.captured(1));
    }
    // A header such as "1+" gives 0, so a column for the base quantity does not become a tier.
    return n && *n > 1 ? *n : 0.0;
}

// Names are compared by their characters, not by pointer. Callers pass fixed names, so one missing
// from HEADER_ALIASES is a programming mistake and throws rather than passing for an absent
// column.
const QStringList& aliases_of(const char* field) {
    for (const FieldAliases& f : HEADER_ALIASES)
        if (qstrcmp(f.field, field) == 0) return f.aliases;
    throw std::logic_error("unknown price-list field");
}

// A strength token: a number of digits and points, optional spaces, a unit as a whole word.
const RE& strength_token() {
    // The closing word boundary makes "10mg*10vials" give 10 and mg, while "10mgs" gives nothing.
    // The number group also accepts text such as "1.2.3", so a match still has to pass read_number
    // before it counts as a value.
    static const RE re(QStringLiteral("([0-9.]+)\\s*(mcg|mg|iu|ml)\\b"), CI);
    return re;
}

// Catches a title row extracted as one line, which is_header_alias misses because it compares the
// whole text with single aliases. Outside the "cat no" forms two title words are required, so a
// line that merely mentions a price is still read.
bool is_header_line(const QString& line) {
    const QString l = line.toLower();
    if (l.contains(QLatin1String("cat. no")) || l.contains(QLatin1String("cat.no")) ||
        l.contains(QLatin1String("cat no")))
        return true;
    if ((l.contains(QLatin1String("specification")) || l.contains(QLatin1String("spec."))) &&
        (l.contains(QLatin1String("price")) || l.contains(QLatin1String("usd")) || l.contains(QLatin1String("name"))))
        return true;
    return l.contains(QLatin1String("price")) && (l.contains(QLatin1String("kit")) || l.contains(QLatin1String("usd")));
}

// "Page 2", "Page 2 of 3", "page 2/3".
bool is_page_number_line(const QString& line) {
    static const RE re(QStringLiteral("^page\\s*\\d+(\\s*(of|/)\\s*\\d+)?$"), CI);
    return re.match(line).hasMatch();
}

QStringList trimmed_non_empty(const QStringList& lines) {
    QStringList out;
    for (const QString& line : lines) {
        const QString t = line.trimmed();
        if (!t.isEmpty()) out << t;
    }
    return out;
}

// Lines that stand on every page of a list of more than one page: running heads and feet.
QStringList furniture_of(const std::vector<QStringList>& pages) {
    // On a single page every line would count as standing on all pages, product names included.
    if (pages.size() < 2) return {};
    QSet<QString> common;
    bool first = true;
    for (const QStringList& page : pages) {
        QSet<QString> here;
        for (const QString& line : trimmed_non_empty(page)) here.insert(line);
        if (first) {
            common = here;
            first = false;
        } else {
            // Lines must match exactly after trimming, so numbered feet such as "Page 1 of 3" drop
            // out here and need is_page_number_line. One page without text leaves no common lines
            // at all.
            common &= here;
        }
    }
    return QStringList(common.begin(), common.end());
}

}  // namespace

const std::vector<FieldAliases> HEADER_ALIASES = {
    {"code", {"code", "sku", "item_code", "product_code", "ref", "item_no"}},
    {"product", {"product", "name", "product_name", "description", "item", "compound"}},
    {"specification", {"specification", "spec", "size", "pack", "presentation", "specs"}},
    {"strength", {"strength", "potency", "concentration", "conc", "dosage"}},
    {"price", {"price", "price_usd", "usd", "cost", "amount", "unit_price", "price_each"}},
};

QString normalise_header(const QString& header) {
    static const RE others(QStringLiteral("[^a-z0-9]+"));
    // Lower case has to come before the replacement: the pattern keeps only a-z and digits, so
    // "Price" would otherwise end as "rice".
    QString h = without_bom(header).trimmed().toLower();
    h.replace(others, QStringLiteral("_"));
    while (h.startsWith(u'_')) h.remove(0, 1);
    while (h.endsWith(u'_')) h.chop(1);
    return h;
}

bool is_header_alias(const QString& text) {
    for (const FieldAliases& f : HEADER_ALIASES)
        if (f.aliases.contains(text)) return true;
    return false;
}

// Digits are joined across whatever stood between them, so the text must hold a single amount: "95
// / 90" reads as 9590.
std::optional<double> _price(const QString& text) {
    QString digits;
    for (const QChar c : text.trimmed())
        if ((c >= u'0' && c <= u'9') || c == u'.') digits += c;
    if (digits.isEmpty()) return std::nullopt;
    return read_number(digits);
}

Spec parse_spec(const QString& spec) {
    static const RE vials(QStringLiteral("\\*\\s*(\\d+)\\s*vial"), CI);
    static const RE pen(QStringLiteral("\\bpens?\\b"), CI);
    static const RE mg(QStringLiteral("([0-9.]+)\\s*mg\\b"), CI);
    Spec out;
    // The star is required, so "5 vials" keeps the default of 10, and a starred count wins over
    // the word pen.
    if (const auto m = vials.match(spec); m.hasMatch()) {
        bool ok = false;
        const qlonglong n = m.captured(1).toLongLong(&ok);
        // A count too large for 64 bits fails to convert and falls back to 10, just as 0 does.
        out.kit_size = ok && n > 0 ? n : 10;
    } else if (pen.match(spec).hasMatch()) {
        out.kit_size = 1;
    }
    if (const auto m = mg.match(spec); m.hasMatch()) out.strength_mg = read_number(m.captured(1)).value_or(0.0);
    return out;
}

Strength parse_strength(const QString& text) {
    const auto m = strength_token().match(text);
    if (!m.hasMatch()) return {};
    const auto value = read_number(m.captured(1));
    if (!value) return {};
    const QString unit = m.captured(2).toLower();
    // "500mcg" becomes 0.5 mg. The units iu and ml stay as they are, so two values compare only
    // when their units are equal.
    if (unit == QLatin1String("mcg")) return {*value / 1000.0, QStringLiteral("mg")};
    return {*value, unit};
}

PriceListRows from_csv(QStringView text) {
    return from_csv_rows(csv::read(text));
}

PriceListRows from_csv_utf8(const QByteArray& bytes) {
    return from_csv_rows(csv::read_utf8(bytes));
}

PriceListRows from_csv_rows(const csv::Rows& all) {
    // Blank rows go first, so the front row is the header and spacer rows yield no records. A
    // later row with even one filled cell does yield one.
    csv::Rows rows;
    for (const QStringList& row : all) {
        for (const QString& cell : row) {
            if (!cell.trimmed().isEmpty()) {
                rows.push_back(row);
                break;
            }
        }
    }
    if (rows.empty()) return {};

    const QStringList& header = rows.front();
    QStringList normalised;
    for (const QString& h : header) normalised << normalise_header(h);
    // The outer loop runs over columns, so position in the file decides and alias order does not:
    // with "Name" before "Product", the product is read from "Name".
    const auto column_of = [&](const char* field) -> std::optional<qsizetype> {
        const QStringList& aliases = aliases_of(field);
        for (qsizetype i = 0; i < normalised.size(); ++i)
            if (aliases.contains(normalised[i])) return i;
        return std::nullopt;
    };
    const auto code_col = column_of("code");
    const auto product_col = column_of("product");
    const auto spec_col = column_of("specification");
    const auto strength_col = column_of("strength");
    const auto price_col = column_of("price");
    std::vector<std::pair<qsizetype, double>> tier_cols;
    // Thresholds are read from the raw header because normalising would strip the "+" or "≥" that
    // marks them.
    for (qsizetype i = 0; i < header.size(); ++i) {
        if (price_col && i == *price_col) continue;
        if (const double t = tier_threshold(header[i]); t > 0) tier_cols.emplace_back(i, t);
    }

    PriceListRows out;
    for (std::size_t r = 1; r < rows.size(); ++r) {
        const QStringList& row = rows[r];
        // A row may be shorter than the header; a cell beyond its end reads as empty, like a
        // column the list lacks.
        const auto cell = [&](const std::optional<qsizetype>& col) {
            if (!col || *col >= row.size()) return QString();
            return row[*col].trimmed();
        };
        PriceListRow rec;
        rec.code = cell(code_col);
        rec.product = cell(product_col);
        const QString spec = cell(spec_col);
        const QString strength = cell(strength_col);
        // The strength cell stands in only when there is no pack text; with both filled, the
        // record does not keep it.
        rec.specification = spec.isEmpty() ? strength : spec;
        rec.single_vial = !strength.isEmpty() && spec.isEmpty();
        rec.price = cell(price_col);
        for (const auto& [col, threshold] : tier_cols) {
            // A blank, unreadable or zero cell adds no tier. Tiers keep the column order and are
            // not sorted by threshold.
            const auto cost = _price(cell(col));
            if (cost && *cost != 0) rec.tiers.push_back({threshold, *cost});
        }
        out.push_back(std::move(rec));
    }
    return out;
}

std::optional<WholeRow> whole_row(const QString& line) {
    static const RE ends_in_price(QStringLiteral("(\\d[\\d,]*(?:\\.\\d+)?)\\s*$"));
    const auto m = ends_in_price.match(line);
    // A number too large for any amount ends the line in no price.
    if (!m.hasMatch() || !_price(m.captured(1))) return std::nullopt;
    // For "AB10 Alpha 10mg*10vials $95" the price is "95", and cutting the dollar sign and spaces
    // leaves "AB10 Alpha 10mg*10vials". The last strength token starts at "10mg", giving the
    // prefix "AB10 Alpha" and the pack text "10mg*10vials".
    QString before = line.left(m.capturedStart(1));
    while (!before.isEmpty() && (before.back() == u' ' || before.back() == u'\t' || before.back() == u'$'))
        before.chop(1);
    qsizetype last = -1;
    // Keeping the last token leaves an earlier strength in the name: "Alpha 5mg 10mg*10vials" has
    // the prefix "Alpha 5mg".
    for (auto it = strength_token().globalMatch(before); it.hasNext();) last = it.next().capturedStart(0);
    // A closing number alone is not enough, so "Page 2" is no table row.
    if (last < 0) return std::nullopt;
    QString spec = before.mid(last);
    // Dollar signs and spaces at either end of the pack text are not part of it.
    while (!spec.isEmpty() && (spec.front() == u'$' || spec.front().isSpace())) spec.remove(0, 1);
    while (!spec.isEmpty() && (spec.back() == u'$' || spec.back().isSpace())) spec.chop(1);
    return WholeRow{before.left(last).trimmed(), spec, m.captured(1)};
}

PriceListRows _records_from_row_lines(const QStringList& lines, const QStringList& furniture) {
    // The first pattern tests the first word of a row's prefix; the stricter second one, letters
    // then digits, tests a line standing alone, where a short plain word is more likely a group
    // name.
    static const RE code_token(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9_-]{0,9}$"));
    static const RE catalogue_code(QStringLiteral("^[A-Za-z]{1,5}\\d{1,4}[A-Za-z]?$"));
    const QSet<QString> running(furniture.begin(), furniture.end());
    // Carried from line to line: a code printed above its row, and the latest product name for
    // rows that print none.
    QString pending_code;
    QString group;
    PriceListRows out;
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || is_header_alias(normalise_header(line)) || is_header_line(line) ||
            line.contains(QLatin1String("http"), Qt::CaseInsensitive))
            continue;
        if (const auto row = whole_row(line)) {
            QString code;
            QString name = row->prefix;
            const qsizetype space = row->prefix.indexOf(u' ');
            const QString first = space < 0 ? row->prefix : row->prefix.left(space);
            // With the group "Alpha", the row "AB5 5mg*10vials $40" has only "AB5" as prefix, so
            // it becomes the code and the product is "Alpha".
            if (code_token.match(first).hasMatch()) {
                code = first;
                name = space < 0 ? QString() : row->prefix.mid(space + 1).trimmed();
            }
            if (!name.isEmpty()) group = name;
            PriceListRow rec;
            rec.code = !code.isEmpty() ? code : pending_code;
            rec.product = !name.isEmpty() ? name : group;
            rec.specification = row->specification;
            rec.price = row->price;
            out.push_back(std::move(rec));
            // A waiting code serves at most the next row, even when that row brought its own;
            // otherwise it would attach to a later product.
            pending_code.clear();
        } else if (catalogue_code.match(line).hasMatch()) {
            pending_code = line;
        } else if (!is_page_number_line(line) && !running.contains(line)) {
            // A running head or foot ("Page 2 of 3", the company line on every page) names no group.
            group = line;
        }
    }
    return out;
}

PriceListRows _records_from_lines(const QStringList& all_lines) {
    // The whole line must be a number, so a pack text such as "10mg*10vials" is collected as a
    // cell and does not end the record.
    static const RE price_line(QStringLiteral("^\\$?[\\d,]+(?:\\.\\d+)?$"));
    const QStringList lines = trimmed_non_empty(all_lines);
    const auto is_heading = [](const QString& line) { return is_header_alias(normalise_header(line)); };
    // Reading starts after the first run of headings (or at the top when there is none), and
    // each later run of headings (a page's repeated column titles) starts it afresh.
    qsizetype start = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (is_heading(lines[i])) {
            start = i;
            break;
        }
    }
    PriceListRows out;
    QStringList buffer;
    for (qsizetype i = start; i < lines.size(); ++i) {
        const QString& line = lines[i];
        if (is_heading(line)) {
            // Drops cells gathered without a price, such as a page foot, before they can become
            // the next record's code.
            buffer.clear();
            continue;
        }
        if (!price_line.match(line).hasMatch()) {
            buffer << line;
            continue;
        }
        // The first cell is the code and the last the pack text; those between are a name split
        // over lines. "AB5", "Alpha", "Blend", "5mg*10vials", "$40" gives the product "Alpha
        // Blend". A price after fewer than two cells makes no record.
        if (buffer.size() >= 2) {
            PriceListRow rec;
            rec.code = buffer.front();
            if (buffer.size() == 2) {
                rec.specification = buffer[1];
            } else {
                rec.product = buffer.mid(1, buffer.size() - 2).join(u' ');
                rec.specification = buffer.back();
            }
            rec.price = line;
            out.push_back(std::move(rec));
        }
        buffer.clear();
    }
    return out;
}

PriceListRows from_pdf_pages(const std::vector<QStringList>& pages) {
    QStringList lines;
    // Joining the pages first lets a group name or an unfinished record continue over a page
    // break.
    for (const QStringList& page : pages) lines += page;
    int whole = 0;
    for (const QString& line : lines)
        if (whole_row(line.trimmed())) ++whole;
    if (whole >= 5) return _records_from_row_lines(lines, furniture_of(pages));
    return _records_from_lines(lines);
}

PriceListRows from_pdf(const QString& path) {
    std::unique_ptr<Poppler::Document> doc = Poppler::Document::load(path);
    if (!doc) throw std::runtime_error(QStringLiteral("Could not open the PDF file %1.").arg(path).toStdString());
    if (doc->isLocked())
        throw std::runtime_error(
            QStringLiteral("The PDF file %1 is protected by a password; export it without one.").arg(path).toStdString());
    std::vector<QStringList> pages;
    for (int i = 0; i < doc->numPages(); ++i) {
        const std::unique_ptr<Poppler::Page> page = doc->page(i);
        if (!page)
            throw std::runtime_error(
                QStringLiteral("Could not read page %1 of the PDF file %2.").arg(i + 1).arg(path).toStdString());
        // A null rectangle asks Poppler for the whole page's text. "\r\n" comes first in the
        // pattern so that it splits once, without an empty line between.
        pages.push_back(page->text(QRectF()).split(RE(QStringLiteral("\\r\\n|\\r|\\n"))));
    }
    return from_pdf_pages(pages);
}

}  // namespace cw::pricelist
