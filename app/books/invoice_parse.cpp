/*
 * Pulls order fields and priced items out of the text of an order-summary PDF. extract_text turns
 * the PDF into one string, and parse_invoice works on any such string without touching the disk.
 * Each field has its own pattern run over the whole text, where the first match counts, while the
 * items come from a line-by-line pass over what follows the grand total. A field that does not
 * match stays empty or 0; refusals are thrown by extract_text alone.
 */
#include "app/books/invoice_parse.h"

#include <QDate>
#include <QRegularExpression>
#include <QStringList>

#include <poppler-qt6.h>

#include <array>
#include <cmath>
#include <memory>
#include <stdexcept>

namespace cw::invoice_parse {

namespace {

using Re = QRegularExpression;

// A price: an optional "$", digits or commas, a point and exactly two digits (captured).
const QString PRICE = QStringLiteral("(\\$?[\\d,]+\\.\\d{2})(?!\\d)");

const Re& order_number_re() {
    // Compiled on the first call and shared by later ones, as in the other pattern functions here.
    static const Re re(QStringLiteral("Order #\\s*([A-Za-z0-9-]+)"));
    return re;
}
const Re& order_date_re() {
    static const Re re(QStringLiteral("Order placed\\s+([A-Z][a-z]+) (\\d{1,2}), (\\d{4})"));
    return re;
}
const Re& subtotal_re() {
    static const Re re(QStringLiteral("Subtotal:\\s*") + PRICE, Re::CaseInsensitiveOption);
    return re;
}
// The run after "Shipping" holds no "$" and no line break, so with a "$" on the line the amount
// is the one after it; without one the price must not start inside a number, so it is read whole.
const Re& shipping_re() {
    // Without the lookbehind the greedy run would swallow leading digits: "Shipping: 12.34" would
    // give 2.34 instead of 12.34.
    static const Re re(QStringLiteral("Shipping[^$\\n\\r\\f\\v\\x{85}\\x{2028}\\x{2029}]*(?<![\\d,])") + PRICE,
                       Re::CaseInsensitiveOption);
    return re;
}
const Re& tax_re() {
    // The \s* also spans a line break, so the label still matches when the text wraps before
    // "collected".
    static const Re re(QStringLiteral("tax to be\\s*collected:?\\s*") + PRICE, Re::CaseInsensitiveOption);
    return re;
}
const Re& grand_total_re() {
    static const Re re(QStringLiteral("Grand Total:\\s*") + PRICE, Re::CaseInsensitiveOption);
    return re;
}
const Re& price_line_re() {
    // Anchored at both ends, so "2 x $5.00" is not a price line and counts as description text.
    static const Re re(QStringLiteral("\\A\\$?[\\d,]+\\.\\d{2}\\z"));
    return re;
}
const Re& line_break_re() {
    static const Re re(QStringLiteral("\\R"));
    return re;
}

// Page furniture and summary lines that never describe an item (exact letter case).
const std::array<QString, 19> NOISE = {
    QStringLiteral("Delivered"),      QStringLiteral("Your package"),      QStringLiteral("Return window"),
    QStringLiteral("Supplied by:"),   QStringLiteral("Back to top"),       QStringLiteral("Conditions of Use"),
    QStringLiteral("Privacy Notice"), QStringLiteral("Ads Privacy"),       QStringLiteral("\u00a9"),
    QStringLiteral("http"),           QStringLiteral("Order Details"),     QStringLiteral("Ship to"),
    QStringLiteral("Payment method"), QStringLiteral("View related"),      QStringLiteral("Order Summary"),
    QStringLiteral("Total before tax"), QStringLiteral("Item(s) Subtotal"), QStringLiteral("Grand Total"),
    QStringLiteral("Shipping"),
};

const std::array<QString, 12> MONTHS = {
    QStringLiteral("january"), QStringLiteral("february"), QStringLiteral("march"),     QStringLiteral("april"),
    QStringLiteral("may"),     QStringLiteral("june"),     QStringLiteral("july"),      QStringLiteral("august"),
    QStringLiteral("september"), QStringLiteral("october"), QStringLiteral("november"), QStringLiteral("december"),
};

// A token too long to be a finite number reads 0: nothing real costs that.
double price_value(QString token) {
    token.remove(u'$');
    token.remove(u',');
    const double value = token.toDouble();
    return std::isfinite(value) ? value : 0.0;
}

// Group 1 of the pattern must be the price, as it is in the patterns built from PRICE. None means
// no match, which callers can tell from a price of 0.
std::optional<double> first_price(const Re& re, const QString& text) {
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch()) return std::nullopt;
    return price_value(m.captured(1));
}

std::optional<QString> order_date(const QString& text) {
    const QRegularExpressionMatch m = order_date_re().match(text);
    if (!m.hasMatch()) return std::nullopt;
    const QString month = m.captured(1).toLower();
    for (std::size_t i = 0; i < MONTHS.size(); ++i) {
        if (MONTHS[i] != month) continue;
        // The index counts from 0 and QDate's months from 1: "March 5, 2025" is found at index 2
        // and gives 2025-03-05.
        const QDate day(m.captured(3).toInt(), static_cast<int>(i) + 1, m.captured(2).toInt());
        // The pattern lets through days such as February 30, which only the calendar check
        // refuses.
        if (!day.isValid()) return std::nullopt;
        return day.toString(Qt::ISODate);
    }
    return std::nullopt;  // an abbreviation, or no month at all
}

bool is_noise(const QString& line) {
    if (line.startsWith(QStringLiteral("Sold by:"))) return true;
    for (const QString& phrase : NOISE)
        if (line.contains(phrase)) return true;
    return false;
}

// A price closes the item that the lines before it describe: "Desk lamp", "black", "$24.99" become
// one item, "Desk lamp black" at 24.99.
std::vector<InvoiceItem> items_of(QStringView body) {
    std::vector<InvoiceItem> items;
    QStringList pending;
    for (const QStringView raw : body.split(line_break_re())) {
        const QString line = raw.trimmed().toString();
        if (line.isEmpty()) continue;
        if (price_line_re().match(line).hasMatch()) {
            // A price with no description before it, such as the second of two in a row, adds no
            // item.
            if (!pending.isEmpty()) items.push_back({pending.join(u' ').trimmed(), price_value(line)});
            pending.clear();
            continue;
        }
        if (!is_noise(line)) pending.append(line);
    }
    return items;  // lines still pending describe nothing priced
}

}  // namespace

QString extract_text(const QString& path) {
    const std::unique_ptr<Poppler::Document> doc = Poppler::Document::load(path);
    if (!doc) throw std::runtime_error(QStringLiteral("%1 could not be opened as a PDF").arg(path).toStdString());
    if (doc->isLocked())
        throw std::runtime_error(QStringLiteral("%1 is protected by a password").arg(path).toStdString());
    QStringList pages;
    for (int i = 0; i < doc->numPages(); ++i) {
        const std::unique_ptr<Poppler::Page> page = doc->page(i);
        if (!page)
            throw std::runtime_error(QStringLiteral("page %1 of %2 could not be read").arg(i + 1).arg(path).toStdString());
        // A null rectangle asks Poppler for the text of the whole page.
        pages.append(page->text(QRectF()));
    }
    return pages.join(u'\n');
}

ParsedInvoice parse_invoice(const QString& text) {
    ParsedInvoice out;
    if (text.toLower().contains(QStringLiteral("amazon"))) out.source = QStringLiteral("Amazon");
    if (const QRegularExpressionMatch m = order_number_re().match(text); m.hasMatch()) out.order_number = m.captured(1);
    out.date = order_date(text);
    out.subtotal = first_price(subtotal_re(), text);
    out.shipping = first_price(shipping_re(), text).value_or(0.0);
    out.tax = first_price(tax_re(), text).value_or(0.0);

    QStringView body(text);
    if (const QRegularExpressionMatch m = grand_total_re().match(text); m.hasMatch()) {
        out.grand_total = price_value(m.captured(1));
        // Items are looked for past the grand total's price, so that prices standing alone in the
        // summary above it are not taken for items.
        body = body.mid(m.capturedEnd(1));
    }
    out.items = items_of(body);
    return out;
}

}  // namespace cw::invoice_parse
