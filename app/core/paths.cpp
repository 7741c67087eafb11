#include "app/core/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace cw::paths {

namespace {

constexpr detail::Platform current_platform() {
#if defined(Q_OS_WIN)
    return detail::Platform::Windows;
#elif defined(Q_OS_MACOS)
    return detail::Platform::MacOS;
#else
    return detail::Platform::Other;
#endif
}

std::optional<QString> env_text(const char* name) {
    if (!qEnvironmentVariableIsSet(name)) return std::nullopt;
    return qEnvironmentVariable(name);
}

}  // namespace

namespace detail {

QString user_data_dir_for(Platform platform, const QString& env_value, const QString& home) {
    const QDir home_dir(home);
    QString base;
    switch (platform) {
        case Platform::Windows:
            base = env_value.isEmpty() ? home_dir.filePath(QStringLiteral("AppData/Local")) : env_value;
            break;
        case Platform::MacOS:
            base = home_dir.filePath(QStringLiteral("Library/Application Support"));
            break;
        case Platform::Other:
            base = env_value.isEmpty() ? home_dir.filePath(QStringLiteral(".local/share")) : env_value;
            break;
    }
    return QDir(base).filePath(QStringLiteral("Copperwynde"));
}

QString resolve_db_path(const std::optional<QString>& env_db, bool from_source_tree, const QString& user_dir,
                        const QString& root) {
    if (env_db && !env_db->isEmpty()) return *env_db;
    if (!from_source_tree) return QDir(user_dir).filePath(QStringLiteral("copperwynde.db"));
    return QDir(root).filePath(QStringLiteral("data/copperwynde.db"));
}

bool is_inside(const QString& file, const QString& root) {
    const QString canon_file = QFileInfo(file).canonicalFilePath();
    const QString canon_root = QFileInfo(root).canonicalFilePath();
    if (canon_file.isEmpty() || canon_root.isEmpty()) return false;
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
    constexpr auto cs = Qt::CaseInsensitive;
#else
    constexpr auto cs = Qt::CaseSensitive;
#endif
    const QString prefix = canon_root.endsWith('/') ? canon_root : canon_root + '/';
    return canon_file.startsWith(prefix, cs);
}

QString db_path_uncached() {
    return resolve_db_path(env_text("COPPERWYNDE_DB"), runs_from_source_tree(), user_data_dir(), source_root());
}

}  // namespace detail

QString source_root() { return QStringLiteral(CW_SOURCE_ROOT); }

bool runs_from_source_tree() {
    // Before the application object exists there is no reliable executable path; such a
    // caller is treated as an installed build, which never writes into a program folder.
    if (!QCoreApplication::instance()) return false;
    return detail::is_inside(QCoreApplication::applicationFilePath(), source_root());
}

QString user_data_dir() {
    const char* var = current_platform() == detail::Platform::Windows ? "LOCALAPPDATA" : "XDG_DATA_HOME";
    return detail::user_data_dir_for(current_platform(), qEnvironmentVariable(var), QDir::homePath());
}

QString db_path() {
    static const QString path = detail::db_path_uncached();
    return path;
}

}  // namespace cw::paths
