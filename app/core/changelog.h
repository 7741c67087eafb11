// The release notes as the guide shows them: docs/CHANGELOG.md, compiled in, turned into the
// small rich-text subset the guide's browser draws. Pure text work, no widgets.
//
// The notes are a short Markdown dialect: a "## " line opens a release (everything before the
// first one, a title or an introduction, is never shown), "- " lines are its items, a line
// indented by two blanks continues the item above, a blank line ends a list and any other
// line is a paragraph. Inside a line, **bold** and `code` are the only marks.
#pragma once

#include <QByteArray>
#include <QString>

namespace cw::changelog {

// One line as rich text: &, < and > escaped first, then every **…** made bold (each opening
// pair matched with the nearest closing one) and every `…` a code span. Quotation marks are
// left as typed.
QString inline_marks(const QString& line);

// The whole history of `utf8` as rich text, its pieces joined by line feeds. Empty when the
// bytes are not valid UTF-8 or hold no "## " line.
QString history_html(const QByteArray& utf8);

// The history of the release notes compiled into the program; read once, on the first call.
const QString& bundled_history_html();

}  // namespace cw::changelog
