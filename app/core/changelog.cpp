#include "app/core/changelog.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringConverter>
#include <QStringList>

static void init_engine_resources() { Q_INIT_RESOURCE(resources); }

namespace cw::changelog {

namespace {

QString without_trailing_space(const QString& line) {
    qsizetype end = line.size();
    while (end > 0 && line.at(end - 1).isSpace()) --end;
    return line.left(end);
}

// Strict decoding: a single bad byte gives nothing, so a damaged file shows no history rather
// than a history with replacement marks in it. Stateless, so that a sequence cut off at the end
// of the file counts as bad too instead of waiting for bytes that never come.
bool decode_strict(const QByteArray& utf8, QString& text) {
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    text = decoder(utf8);
    return !decoder.hasError();
}

// The output while the lines are read: the pieces so far and whether a list is open.
struct History {
    QStringList pieces;
    bool list_open = false;

    void close_list() {
        if (!list_open) return;
        pieces << QStringLiteral("</ul>");
        list_open = false;
    }
    void add_item(const QString& text) {
        if (!list_open) pieces << QStringLiteral("<ul>");
        list_open = true;
        pieces << QStringLiteral("<li>") + inline_marks(text) + QStringLiteral("</li>");
    }
    // The open list's last piece is always an item: the continuation goes inside it.
    void continue_item(const QString& text) {
        QString& last = pieces.last();
        last.chop(int(sizeof("</li>") - 1));
        last += QLatin1Char(' ') + inline_marks(text) + QStringLiteral("</li>");
    }
};

}  // namespace

QString inline_marks(const QString& line) {
    static const QRegularExpression bold(QStringLiteral(R"(\*\*(.+?)\*\*)"));
    static const QRegularExpression code(QStringLiteral("`([^`]+)`"));
    QString out = line;
    out.replace(QLatin1Char('&'), QStringLiteral("&amp;"))
        .replace(QLatin1Char('<'), QStringLiteral("&lt;"))
        .replace(QLatin1Char('>'), QStringLiteral("&gt;"));
    out.replace(bold, QStringLiteral("<b>\\1</b>"));
    out.replace(code, QStringLiteral("<code>\\1</code>"));
    return out;
}

QString history_html(const QByteArray& utf8) {
    QString text;
    if (!decode_strict(utf8, text)) return {};
    static const QRegularExpression line_end(QStringLiteral("\r\n|\r|\n"));
    History history;
    bool releases_begun = false;
    for (const QString& raw : text.split(line_end)) {
        const QString line = without_trailing_space(raw);
        if (line.startsWith(QLatin1String("## "))) {
            history.close_list();
            releases_begun = true;
            history.pieces << QStringLiteral("<p style=\"margin-top:14px\"><b>") + inline_marks(line.mid(3)) +
                                  QStringLiteral("</b></p>");
        } else if (!releases_begun) {
            continue;
        } else if (line.startsWith(QLatin1String("- "))) {
            history.add_item(line.mid(2));
        } else if (line.startsWith(QLatin1String("  ")) && history.list_open) {
            history.continue_item(line.trimmed());
        } else if (line.isEmpty()) {
            history.close_list();
        } else {
            history.close_list();
            history.pieces << QStringLiteral("<p>") + inline_marks(line) + QStringLiteral("</p>");
        }
    }
    history.close_list();
    return history.pieces.join(QLatin1Char('\n'));
}

const QString& bundled_history_html() {
    static const QString html = [] {
        init_engine_resources();
        QFile file(QStringLiteral(":/app/CHANGELOG.md"));
        if (!file.open(QIODevice::ReadOnly)) return QString();
        return history_html(file.readAll());
    }();
    return html;
}

}  // namespace cw::changelog
