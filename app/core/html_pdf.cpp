#include "app/core/html_pdf.h"

#include <QBuffer>
#include <QPageSize>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextDocument>

namespace cw::html_pdf {

namespace {
constexpr int RESOLUTION_DPI = 96;  // the resolution pixel sizes in the HTML are meant for
}

bool write_pdf(const QString& html, const QString& path) {
    QByteArray pdf;
    {
        // Printed to memory first: the writer gives no word of a failed write, the file does.
        QBuffer buffer(&pdf);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setResolution(RESOLUTION_DPI);
        QTextDocument doc;
        doc.setHtml(html);
        doc.print(&writer);
    }
    if (pdf.isEmpty()) return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    if (file.write(pdf) != pdf.size()) return false;
    return file.commit();
}

QString safe_file_name(const QString& name) {
    static const QString refused = QStringLiteral("/\\<>:\"|?*");
    QString out = name;
    for (QChar& ch : out)
        if (ch.unicode() < 0x20 || ch.unicode() == 0x7f || refused.contains(ch)) ch = QLatin1Char('-');
    return out;
}

}  // namespace cw::html_pdf
