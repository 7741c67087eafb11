// Rich-text PDFs: customer documents, the books' reports and every other paper the program
// prints are laid out by Qt's rich-text engine on A4 pages and written as one file.
#pragma once

#include <QString>

namespace cw::html_pdf {

// Lays `html` (the subset Qt's rich text renders) out on as many A4 pages as it needs at
// 96 dpi, with Qt's default document margins, and writes the PDF to `path` in one step, so a
// failed write leaves no partial file. True only when the file was written.
bool write_pdf(const QString& html, const QString& path);

// `name` made safe as part of a file name on every desktop: "/", "\", the characters Windows
// refuses (< > : " | ? *) and control characters each become "-".
QString safe_file_name(const QString& name);

}  // namespace cw::html_pdf
