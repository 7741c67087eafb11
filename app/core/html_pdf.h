// Rich-text PDFs: customer documents, the business report and every other short paper the
// program prints are laid out by Qt's rich-text engine on A4 pages and written as one file.
#pragma once

#include "app/core/progress.h"

#include <QString>

namespace cw::html_pdf {

// Lays `html` (the subset Qt's rich text renders) out on as many A4 pages as it needs at
// 96 dpi, with Qt's default document margins and the page number at the foot of each page,
// and writes the PDF to `path` through a temporary file renamed at the end, polling
// `progress` between pages. The document's <title>, when it has one, is the PDF's title.
// A failure throws std::runtime_error with a sentence naming the path and why (as
// pdf_file::File says it) and leaves no partial file; a cancel throws cw::Cancelled with
// nothing written at `path`.
void write_pdf(const QString& html, const QString& path, const Progress& progress = Progress::none());

// `name` made safe as part of a file name on every desktop: "/", "\", the characters Windows
// refuses (< > : " | ? *) and control characters each become "-".
QString safe_file_name(const QString& name);

}  // namespace cw::html_pdf
