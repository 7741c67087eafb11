/*
 * Copies a document into a category subfolder of the documents folder and returns the path to
 * link. managed_copy checks the source, returns early when it is already inside, then makes the
 * folder, looks for a free name, copies, and carries over the modification time. Refusals go
 * through fail as std::runtime_error.
 */
#include "app/books/doc_store.h"

#include "app/core/paths.h"

#include <QDir>
#include <QFileInfo>

#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace cw::doc_store {

namespace {

namespace fs = std::filesystem;

// Goes through UTF-16 so that on Windows a non-ASCII name does not pass through the narrow code
// page.
fs::path native(const QString& path) { return fs::path(path.toStdU16String()); }

constexpr qsizetype MAX_COMPONENT = 60;
const QString MISC = QStringLiteral("misc");

bool kept_as_is(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'.' ||
           u == u'_' || u == u' ' || u == u'-';
}

// `name` with " (n)" before its extension.
QString numbered(const QString& name, int n) {
    // Only the last dot counts: 'scan.tar.gz' becomes 'scan.tar (1).gz'.
    const qsizetype dot = name.lastIndexOf(u'.');
    const bool has_extension = dot > 0;  // ".env" is all stem
    const QString stem = has_extension ? name.left(dot) : name;
    const QString extension = has_extension ? name.mid(dot) : QString();
    return QStringLiteral("%1 (%2)%3").arg(stem).arg(n).arg(extension);
}

[[noreturn]] void fail(const QString& sentence) { throw std::runtime_error(sentence.toStdString()); }

}  // namespace

QString safe_component(const QString& category) {
    QString out = category.trimmed();
    // Path separators are replaced too, so 'Parts/2026' becomes the single folder 'Parts_2026',
    // not a nested one.
    for (QChar& c : out)
        if (!kept_as_is(c)) c = u'_';
    out.truncate(MAX_COMPONENT);
    if (out.isEmpty() || out.startsWith(u'.')) return MISC;
    return out;
}

QString managed_copy(const QString& documents_dir, const QString& category, const QString& src_path) {
    const QFileInfo source(src_path);
    if (documents_dir.isEmpty() || src_path.isEmpty() || !source.isFile()) fail(QString::fromLatin1(NOTHING_TO_COPY));
    // Without this, linking a file that is already stored would make a second copy of it.
    if (paths::is_inside(src_path, documents_dir)) return src_path;

    const QString folder = QDir(documents_dir).filePath(safe_component(category));
    if (!QDir().mkpath(folder)) fail(QStringLiteral("couldn't create the folder %1").arg(folder));

    const QString name = source.fileName();
    QString target = QDir(folder).filePath(name);
    // exists() follows links and is false for a dangling one, so the link test is needed to treat
    // that name as taken.
    for (int n = 1; QFileInfo::exists(target) || QFileInfo(target).isSymLink(); ++n)
        target = QDir(folder).filePath(numbered(name, n));

    // copy_file refuses a target that appeared meanwhile, and keeps the permission bits.
    const fs::path from = native(source.absoluteFilePath());
    const fs::path to = native(target);
    std::error_code error;
    if (!fs::copy_file(from, to, fs::copy_options::none, error))
        fail(QString::fromLocal8Bit(error.message().c_str()));
    // The copy is whole by now; a time stamp the file system will not take leaves it as it is.
    const auto stamp = fs::last_write_time(from, error);
    if (!error) fs::last_write_time(to, stamp, error);
    return target;
}

}  // namespace cw::doc_store
