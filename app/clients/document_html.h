// A customer document as one self-contained piece of HTML in the subset Qt's rich text
// renders (tables with bgcolor, inline styles, no style sheet, no images), and its PDF. The
// sender is the operator's business; the program's own name appears only in the optional
// credit line.
#pragma once

#include "app/clients/documents.h"
#include "app/core/progress.h"

#include <QString>

namespace cw::documents {

// The document with its lines and the profile as HTML. Every text taken from either is
// escaped before its line breaks become <br>, so a description holding "<b>" prints as typed.
// Figures are the stored ones; amounts carry "$" only for 'USD' (or no currency).
QString document_html(const Document& doc, const BusinessProfile& profile);

// The suggested name of a document's PDF: the kind, "-", the number made safe for a file name
// ("doc" when it has none), ".pdf": 'invoice-B-0001.pdf', 'packing_slip-doc.pdf'.
QString pdf_file_name(const QString& kind, const QString& number);

// Writes the document's PDF (A4, 96 dpi) to `path` through a temporary file renamed at the
// end, polling `progress` between pages; a failure throws std::runtime_error with
// html_pdf::write_pdf's sentence, a cancel cw::Cancelled, each with nothing written at `path`.
void write_document_pdf(const Document& doc, const BusinessProfile& profile, const QString& path,
                        const Progress& progress = Progress::none());

}  // namespace cw::documents
