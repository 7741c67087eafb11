// The release notes the guide shows: any bytes give a history without throwing; bytes that
// are not UTF-8 give none; every line of a history is one of the pieces the guide draws (a
// release heading, a list's opening or closing, an item, a paragraph), lists never nest and
// always close, and no character of the notes reaches the page as markup of its own.
#include "app/core/changelog.h"
#include "fuzz/fuzz_support.h"

#include <QRegularExpression>
#include <QStringConverter>
#include <QStringList>

using namespace cw;

namespace {

const QString HEADING_OPEN = QStringLiteral("<p style=\"margin-top:14px\"><b>");

bool wrapped(const QString& line, const QString& open, const QString& close) {
    return line.size() >= open.size() + close.size() && line.startsWith(open) && line.endsWith(close);
}

// A piece's text with the marks the renderer makes taken out holds no markup and only the
// three escapes.
void require_escaped(QString text) {
    static const QRegularExpression marks(QStringLiteral("</?(b|code)>"));
    text.remove(marks);
    fuzz::require(!text.contains(QLatin1Char('<')) && !text.contains(QLatin1Char('>')), "markup from the notes");
    static const QRegularExpression bare_amp(QStringLiteral("&(?!amp;|lt;|gt;)"));
    fuzz::require(!text.contains(bare_amp), "an unescaped ampersand");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes = fuzz::bytes_of(data, size);
    const QString html = changelog::history_html(bytes);
    if (html.isEmpty()) return 0;

    // Something came out, so the bytes were UTF-8: every one of them, byte-order marks included.
    QStringDecoder strict(QStringConverter::Utf8,
                          QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    const QString text = strict(bytes);
    fuzz::require(!strict.hasError() && text.toUtf8() == bytes, "a history from bytes that are not UTF-8");

    const QStringList lines = html.split(QLatin1Char('\n'));
    fuzz::require(lines.first().startsWith(HEADING_OPEN), "a history that does not open with a release");
    bool in_list = false;
    for (const QString& line : lines) {
        if (line == QLatin1String("<ul>")) {
            fuzz::require(!in_list, "a list inside a list");
            in_list = true;
        } else if (line == QLatin1String("</ul>")) {
            fuzz::require(in_list, "a list closed that was not open");
            in_list = false;
        } else if (wrapped(line, QStringLiteral("<li>"), QStringLiteral("</li>"))) {
            fuzz::require(in_list, "an item outside a list");
            require_escaped(line.mid(4, line.size() - 9));
        } else if (wrapped(line, HEADING_OPEN, QStringLiteral("</b></p>"))) {
            fuzz::require(!in_list, "a release inside a list");
            require_escaped(line.mid(HEADING_OPEN.size(), line.size() - HEADING_OPEN.size() - 8));
        } else if (wrapped(line, QStringLiteral("<p>"), QStringLiteral("</p>"))) {
            fuzz::require(!in_list, "a paragraph inside a list");
            require_escaped(line.mid(3, line.size() - 7));
        } else {
            fuzz::fail("a line the guide does not draw:", line.toUtf8().constData());
        }
    }
    fuzz::require(!in_list, "a list left open");
    return 0;
}
