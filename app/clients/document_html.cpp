/*
 * Builds a customer document as one string of HTML and hands it to html_pdf for the PDF.
 * document_html first works out the two party blocks, then joins heading, rule, parties, line
 * items and, except on a packing slip, totals; notes and the credit line follow when they apply.
 * The small helpers such as span, cell and party insert their HTML argument as it stands, so
 * stored text has to pass through escaped or multiline before it reaches them. Nothing here reads
 * the database or recalculates a figure, and the only shared state is the constants.
 */
#include "app/clients/document_html.h"

#include <endpoints_baked.h>

#include "app/core/html_pdf.h"
#include "app/core/money.h"
#include "app/core/numbers.h"

#include <QStringList>

namespace cw::documents {

namespace {

// The palette as written into the HTML.
const QString NAVY = QStringLiteral("#0C1322");
const QString BRASS = QStringLiteral("#D2A24C");
const QString MUTED = QStringLiteral("#5D6B7E");
const QString INK = QStringLiteral("#16202F");
const QString ALT_ROW = QStringLiteral("#F6F8FB");
const QString PLAIN_ROW = QStringLiteral("#ffffff");
const QString TOTAL_ROW = QStringLiteral("#FBF6EC");
const QString CREDIT = QStringLiteral("#aab4c2");

const QString CREDIT_ADDRESS = QString::fromUtf8(endpoints_baked::PRODUCT_SITE);
// Left without its closing ">", so each user either adds a style attribute first or closes the tag
// at once.
const QString TABLE = QStringLiteral("<table width=\"100%\" cellspacing=\"0\" cellpadding=\"0\"");

// Ampersand, angle brackets and both quotes.
QString escaped(const QString& text) {
    // One pass over the input, so the "&" of an entity just written is not escaped again: "<"
    // gives "&lt;", not "&amp;lt;".
    QString out;
    out.reserve(text.size());
    for (const QChar ch : text) {
        switch (ch.unicode()) {
        case '&': out += QStringLiteral("&amp;"); break;
        case '<': out += QStringLiteral("&lt;"); break;
        case '>': out += QStringLiteral("&gt;"); break;
        case '"': out += QStringLiteral("&quot;"); break;
        case '\'': out += QStringLiteral("&#39;"); break;
        default: out += ch;
        }
    }
    return out;
}

// Escaped first, so a typed "<br>" stays text; then each line break (\r\n, \r or \n) is one <br>.
QString multiline(const QString& text) {
    QString out = escaped(text);
    // "\r\n" has to go first; if the lone "\r" were replaced before it, a Windows line end would
    // become two breaks.
    out.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return out.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
}

// The two-argument arg fills both places in one pass, so a "%1" typed into a customer's text is
// not taken for a placeholder. The html must already be escaped.
QString span(const QString& style, const QString& html) {
    return QStringLiteral("<span style=\"%1\">%2</span>").arg(style, html);
}

QString text_style(int px, const QString& color, bool bold = false) {
    return QStringLiteral("font-size:%1px;color:%2;").arg(px).arg(color) +
           (bold ? QStringLiteral("font-weight:bold;") : QString());
}

QString padding(int vertical, int horizontal) {
    return QStringLiteral("padding-top:%1px;padding-bottom:%1px;padding-left:%2px;padding-right:%2px;")
        .arg(vertical)
        .arg(horizontal);
}

// Takes ready HTML, so callers escape stored text themselves. Like span, it fills its placeholders
// in a single arg call, which keeps percent signs in the content as typed.
QString cell(const QString& html, const QString& style, bool right, const QString& bgcolor = {}, int colspan = 1) {
    QString attrs;
    if (right) attrs += QStringLiteral(" align=\"right\"");
    if (!bgcolor.isEmpty()) attrs += QStringLiteral(" bgcolor=\"%1\"").arg(bgcolor);
    if (colspan > 1) attrs += QStringLiteral(" colspan=\"%1\"").arg(colspan);
    return QStringLiteral("<td%1 style=\"%2\">%3</td>").arg(attrs, style, html);
}

// A row of a kind this program does not write prints its kind as it is.
QString kind_label(const QString& kind) {
    const auto it = KIND_LABEL.find(kind);
    return it == KIND_LABEL.end() ? kind : it->second;
}

// The figure is not converted for another currency; only a "$" at the very start of the text is
// dropped.
QString money_text(double amount, bool dollar) {
    const QString text = money::usd(amount);
    return dollar || !text.startsWith(QLatin1Char('$')) ? text : text.mid(1);
}

QString heading(const Document& doc, const BusinessProfile& profile) {
    QStringList sender = {span(text_style(15, NAVY, true),
                               profile.name.isEmpty() ? QStringLiteral("Your Business") : escaped(profile.name))};
    QStringList contact;
    if (!profile.email.isEmpty()) contact << escaped(profile.email);
    if (!profile.phone.isEmpty()) contact << escaped(profile.phone);
    if (!contact.isEmpty()) sender << span(text_style(9, MUTED), contact.join(QStringLiteral(" &middot; ")));
    if (!profile.address.isEmpty()) sender << span(text_style(9, MUTED), multiline(profile.address));

    QStringList meta = {QStringLiteral("No. ") + (doc.number.isEmpty() ? QStringLiteral("—") : escaped(doc.number)),
                        QStringLiteral("Date ") + escaped(doc.issued.left(10))};
    // Absent and empty are treated alike, and then no date line is printed. Cutting to ten
    // characters keeps the date of an ISO value that also carries a time.
    if (doc.due_or_valid && !doc.due_or_valid->isEmpty()) {
        const QString label = doc.kind == "quote"          ? QStringLiteral("Valid until")
                              : doc.kind == "packing_slip" ? QStringLiteral("Shipped")
                                                           : QStringLiteral("Due");
        meta << label + QLatin1Char(' ') + escaped(doc.due_or_valid->left(10));
    }
    // Upper case comes before escaping, so that the names of the entities keep their lower case.
    const QString title = span(text_style(19, NAVY, true), escaped(kind_label(doc.kind).toUpper()));
    return TABLE + QStringLiteral("><tr><td valign=\"top\">") + sender.join(QStringLiteral("<br>")) +
           QStringLiteral("</td><td valign=\"top\" align=\"right\">") + title + QStringLiteral("<br>") +
           span(text_style(9, MUTED), meta.join(QStringLiteral("<br>"))) + QStringLiteral("</td></tr></table>");
}

// The line is a table cell with a background colour; the 2px font on its non-breaking space keeps
// the row thin.
QString rule() {
    return TABLE + QStringLiteral("><tr><td bgcolor=\"%1\" style=\"font-size:2px;\">&nbsp;</td></tr></table>").arg(BRASS);
}

QString party(const QString& label, const QString& value_html) {
    return span(text_style(9, BRASS), escaped(label.toUpper())) + QStringLiteral("<br>") +
           span(text_style(11, INK), value_html);
}

// The text the right-hand party block shows, escaped, and whether it is the document's notes.
struct Parties {
    // left and right are finished HTML, while the labels are plain text that party puts into upper
    // case and escapes.
    QString left_label, left, right_label, right;
    bool right_is_notes = false;
};

Parties parties(const Document& doc, const BusinessProfile& profile) {
    if (doc.kind == "packing_slip") {
        QString from = escaped(profile.name);
        if (!profile.address.isEmpty()) from += QStringLiteral("<br>") + multiline(profile.address);
        // A slip without a delivery address falls back to the billing address.
        return {"Ship to", multiline(doc.ship_to.isEmpty() ? doc.bill_to : doc.ship_to), "Ship from", from};
    }
    if (doc.kind == "quote") {
        // A quote shows the payment text as its terms, or its own notes when there is none. The
        // flag then tells document_html to leave out the separate notes block, which would print
        // the same text twice.
        const bool notes = profile.payment.isEmpty();
        return {"Bill to", multiline(doc.bill_to), "Terms", multiline(notes ? doc.notes : profile.payment), notes};
    }
    // Every kind other than the two above, including one this program does not write, gets the
    // invoice layout.
    return {"Bill to", multiline(doc.bill_to), "Pay to", multiline(profile.payment)};
}

QString parties_table(const Parties& p) {
    return QStringLiteral(
               "<table width=\"100%\" cellspacing=\"0\" cellpadding=\"0\" style=\"margin-top:14px;\"><tr>"
               "<td width=\"55%\" valign=\"top\">") +
           party(p.left_label, p.left) + QStringLiteral("</td><td valign=\"top\" align=\"right\">") +
           party(p.right_label, p.right) + QStringLiteral("</td></tr></table>");
}

// Lays out the line table in one of two shapes: three columns without prices for a packing slip,
// four with prices for the rest. The cells added per line must match the header's column count and
// order.
QString items(const Document& doc) {
    const bool slip = doc.kind == "packing_slip";
    const bool dollar = doc.currency.isEmpty() || doc.currency == "USD";
    const QStringList columns = slip ? QStringList{"Item", "SKU / Ref", "Qty"}
                                     : QStringList{"Description", "Qty", "Unit price", "Amount"};
    // The column header is the table's head, so a long document repeats it on every page.
    QString html = QStringLiteral("<div style=\"margin-top:16px;\">") + TABLE + QStringLiteral("><thead><tr>");
    // Right alignment in the header follows the cells below: on a slip only column 2 (Qty),
    // otherwise columns 1 to 3, leaving the description on the left.
    for (int i = 0; i < columns.size(); ++i)
        html += cell(columns[i], text_style(10, QStringLiteral("#ffffff")) + padding(6, 9), i > 0 && (!slip || i == 2),
                     NAVY);
    html += QStringLiteral("</tr></thead>");
    // The message spans all columns, 3 on a slip and 4 elsewhere; the loop below then adds
    // nothing.
    if (doc.lines.empty()) {
        html += QStringLiteral("<tr>") +
                cell(QStringLiteral("No line items."), text_style(10, MUTED) + padding(8, 9), false, {},
                     static_cast<int>(columns.size())) +
                QStringLiteral("</tr>");
    }
    const QString style = text_style(10, INK) + padding(5, 9);
    for (std::size_t i = 0; i < doc.lines.size(); ++i) {
        const DocumentLine& line = doc.lines[i];
        const QString bg = i % 2 == 0 ? PLAIN_ROW : ALT_ROW;
        html += QStringLiteral("<tr>") + cell(escaped(line.description), style, false, bg);
        if (slip) {
            html += cell(line.sku.isEmpty() ? QStringLiteral("—") : escaped(line.sku), style, false, bg) +
                    cell(numbers::qty_text(line.qty), style, true, bg);
        } else {
            // Prints the stored amount instead of multiplying again, so the paper agrees with what
            // was saved.
            html += cell(numbers::qty_text(line.qty), style, true, bg) +
                    cell(money_text(line.unit_price, dollar), style, true, bg) +
                    cell(money_text(line.amount, dollar), style, true, bg);
        }
        html += QStringLiteral("</tr>");
    }
    return html + QStringLiteral("</table></div>");
}

QString totals(const Document& doc) {
    const bool dollar = doc.currency.isEmpty() || doc.currency == "USD";
    // The label goes into the cell unescaped, which holds because the callers below pass fixed
    // words.
    const auto row = [&](const QString& label, double value, bool total) {
        const QString style = text_style(11, total ? NAVY : INK, total) + padding(5, 9);
        const QString bg = total ? TOTAL_ROW : QString();
        return QStringLiteral("<tr>") + cell(label, style, true, bg) +
               cell(money_text(value, dollar), text_style(11, NAVY, total) + padding(5, 9), true, bg) +
               QStringLiteral("</tr>");
    };
    // The figures' 45% sits in the right-hand cell of a full-width row: Qt lets a table
    // aligned right by itself run past the page's margin.
    QString html = TABLE + QStringLiteral(" style=\"margin-top:10px;\"><tr><td width=\"55%\"></td><td width=\"45%\">") +
                   TABLE + QStringLiteral(">");
    html += row(QStringLiteral("Subtotal"), doc.subtotal, false);
    // Shipping and tax get a row only when they are not exactly zero; subtotal and total are
    // printed in any case.
    if (doc.shipping != 0.0) html += row(QStringLiteral("Shipping"), doc.shipping, false);
    if (doc.tax != 0.0) html += row(QStringLiteral("Tax"), doc.tax, false);
    html += row(QStringLiteral("Total"), doc.total, true);
    return html + QStringLiteral("</table></td></tr></table>");
}

}  // namespace

QString document_html(const Document& doc, const BusinessProfile& profile) {
    // Worked out once, because both the party table and the decision about the notes block below
    // depend on it.
    const Parties p = parties(doc, profile);
    // The title is what a PDF reader shows for the file: the kind and the number.
    const QString title = doc.number.isEmpty() ? kind_label(doc.kind) : kind_label(doc.kind) + QLatin1Char(' ') + doc.number;
    // The title is joined as plain text and escaped here as a whole.
    QString html = QStringLiteral("<html><head><title>") + escaped(title) + QStringLiteral("</title></head><body>") +
                   heading(doc, profile) + rule() + parties_table(p) + items(doc);
    if (doc.kind != "packing_slip") html += totals(doc);
    if (!doc.notes.isEmpty() && !p.right_is_notes) {
        // The arg call applies to the opening div alone; the notes are appended afterwards, so
        // percent signs in them stay untouched.
        html += QStringLiteral("<div style=\"margin-top:16px;%1\">").arg(text_style(10, MUTED)) +
                span(text_style(10, INK, true), QStringLiteral("Notes:")) + QLatin1Char(' ') + multiline(doc.notes) +
                QStringLiteral("</div>");
    }
    if (profile.credit) {
        html += QStringLiteral("<div align=\"center\" style=\"margin-top:22px;%1\">Made with Copperwynde &middot; %2</div>")
                    .arg(text_style(8, CREDIT), CREDIT_ADDRESS);
    }
    return html + QStringLiteral("</body></html>");
}

QString pdf_file_name(const QString& kind, const QString& number) {
    return kind + QLatin1Char('-') + (number.isEmpty() ? QStringLiteral("doc") : html_pdf::safe_file_name(number)) +
           QStringLiteral(".pdf");
}

void write_document_pdf(const Document& doc, const BusinessProfile& profile, const QString& path,
                        const Progress& progress) {
    // Checked before the HTML is built, so a cancel that is already pending stops the work before
    // any of it starts.
    progress.check();
    html_pdf::write_pdf(document_html(doc, profile), path, progress);
}

}  // namespace cw::documents
