/*
 * Turns HTML into a paged PDF and cleans names for use in file names. One tall rich-text layout is
 * cut into page-high bands, each drawn on its own sheet with its number. The file object supplies
 * writer and painter, and its commit comes only after the last page.
 */
#include "app/core/html_pdf.h"

#include "app/core/pdf_file.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetrics>
#include <QPainter>
#include <QPdfWriter>
#include <QTextDocument>
#include <QTextFrame>

namespace cw::html_pdf {

namespace {
// The body's margin on every side, as Qt's own printing of a rich-text document sets it.
constexpr int BODY_MARGIN = static_cast<int>(2 / 2.54 * pdf_file::RESOLUTION_DPI);
}  // namespace

void write_pdf(const QString& html, const QString& path, const Progress& progress) {
    pdf_file::File file(path, progress);
    QPdfWriter& writer = file.writer();
    QTextDocument doc;
    // Set before the HTML is loaded, so that fonts and lengths are measured at the writer's
    // resolution.
    doc.documentLayout()->setPaintDevice(&writer);
    doc.setHtml(html);
    writer.setTitle(doc.metaInformation(QTextDocument::DocumentTitle));
    QTextFrameFormat frame = doc.rootFrame()->frameFormat();
    frame.setMargin(BODY_MARGIN);
    doc.rootFrame()->setFrameFormat(frame);
    const QRectF body(0, 0, writer.width(), writer.height());
    doc.setPageSize(body.size());

    // Page by page as QTextDocument::print lays them out, so a long document can be stopped.
    QPainter& painter = file.begin();
    const QFont number_font = doc.defaultFont();
    const QPointF number_at(body.width() - BODY_MARGIN,
                            body.height() - BODY_MARGIN + QFontMetrics(number_font, &writer).ascent() +
                                5.0 * writer.logicalDpiY() / 72.0);
    const int pages = doc.pageCount();
    for (int page = 0; page < pages; ++page) {
        progress.step(page, pages);
        if (page > 0) writer.newPage();
        const QRectF view(0, page * body.height(), body.width(), body.height());
        painter.save();
        // With a page height of 1000, page index 2 shows y 2000 to 3000, moved up by 2000 onto the
        // sheet.
        painter.translate(0, -view.top());
        painter.setClipRect(view);
        QAbstractTextDocumentLayout::PaintContext context;
        context.clip = view;
        context.palette.setColor(QPalette::Text, Qt::black);
        doc.documentLayout()->draw(&painter, context);
        painter.setClipping(false);
        painter.setFont(number_font);
        const QString number = QString::number(page + 1);
        // The shift is still in force, so view.top() is added back; subtracting the text's width
        // right-aligns the number.
        painter.drawText(qRound(number_at.x() - painter.fontMetrics().horizontalAdvance(number)),
                         qRound(number_at.y() + view.top()), number);
        painter.restore();
    }
    progress.step(pages, pages);
    file.commit();
}

// Replaces one character by one, so the length stays and different names can meet: "a/b" and "a:b"
// both give "a-b".
QString safe_file_name(const QString& name) {
    static const QString refused = QStringLiteral("/\\<>:\"|?*");
    QString out = name;
    for (QChar& ch : out)
        if (ch.unicode() < 0x20 || ch.unicode() == 0x7f || refused.contains(ch)) ch = QLatin1Char('-');
    return out;
}

}  // namespace cw::html_pdf
