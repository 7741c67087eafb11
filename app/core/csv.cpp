#include "app/core/csv.h"

#include <QSaveFile>
#include <QStringDecoder>

#include <stdexcept>

namespace cw::csv {

QString quote_field(const QString& field) {
    // A leading U+FEFF would be taken for the file's byte-order mark when it opens the file.
    bool needs = field.startsWith(QChar(0xFEFF));
    for (QChar c : field) {
        if (c == ',' || c == '"' || c == '\n' || c == '\r') {
            needs = true;
            break;
        }
    }
    if (!needs) return field;
    QString out = field;
    out.replace('"', QStringLiteral("\"\""));
    return '"' + out + '"';
}

QString format_row(const QStringList& row) {
    // An empty line reads as a record without fields, so a lone empty field is written quoted.
    if (row.size() == 1 && row.front().isEmpty()) return QStringLiteral("\"\"");
    QStringList cells;
    cells.reserve(row.size());
    for (const QString& f : row) cells << quote_field(f);
    return cells.join(',');
}

QByteArray write(const Rows& rows) {
    QString text;
    for (const QStringList& row : rows) text += format_row(row) + QStringLiteral("\r\n");
    return text.toUtf8();
}

void write_file(const QString& path, const Rows& rows) {
    QSaveFile file(path);
    QByteArray bytes = write(rows);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        throw std::runtime_error(
            QStringLiteral("Could not write %1: %2.").arg(path, file.errorString()).toStdString());
    }
}

Rows read(QStringView text) {
    if (text.startsWith(QChar(0xFEFF))) text = text.mid(1);
    Rows rows;
    QStringList row;
    QString field;
    bool quoted = false;       // inside a quoted field
    bool row_started = false;  // anything read since the last record ended
    const qsizetype n = text.size();
    auto end_record = [&] {
        row << field;
        if (row.size() == 1 && row.front().isEmpty() && !row_started) row.clear();
        rows.push_back(row);
        row.clear();
        field.clear();
        row_started = false;
    };
    for (qsizetype i = 0; i < n; ++i) {
        QChar c = text[i];
        if (quoted) {
            if (c == '"') {
                if (i + 1 < n && text[i + 1] == '"') {
                    field += '"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += c;
            }
            continue;
        }
        if (c == '"' && field.isEmpty()) {
            quoted = true;
            row_started = true;
        } else if (c == ',') {
            row << field;
            field.clear();
            row_started = true;
        } else if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < n && text[i + 1] == '\n') ++i;
            end_record();
        } else {
            field += c;
            row_started = true;
        }
    }
    if (quoted) throw std::invalid_argument("The CSV text ends inside a quoted field: a closing quote is missing.");
    if (row_started || !field.isEmpty() || !row.isEmpty()) end_record();
    return rows;
}

Rows read_utf8(const QByteArray& bytes) {
    QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decode(bytes);
    if (decode.hasError()) throw std::invalid_argument("The CSV file is not valid UTF-8 text.");
    return read(text);
}

}  // namespace cw::csv
