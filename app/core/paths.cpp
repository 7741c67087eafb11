#include "app/core/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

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

bool is_source_tree_run(const QString& exe, const QString& source_root, const QString& build_root) {
    return is_inside(exe, source_root) || is_inside(exe, build_root);
}

QString db_path_uncached() {
    return resolve_db_path(env_text("COPPERWYNDE_DB"), runs_from_source_tree(), user_data_dir(), source_root());
}

}  // namespace detail

QString source_root() { return QStringLiteral(CW_SOURCE_ROOT); }

QString build_root() { return QStringLiteral(CW_BUILD_ROOT); }

bool runs_from_source_tree() {
    // Before the application object exists there is no reliable executable path; such a
    // caller is treated as an installed build, which never writes into a program folder.
    if (!QCoreApplication::instance()) return false;
    return detail::is_source_tree_run(QCoreApplication::applicationFilePath(), source_root(), build_root());
}

PrivateRuntimeDir::PrivateRuntimeDir() {
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    // A fresh folder with an unguessable name, created owner-only (0700), rather than a fixed
    // shared name in /tmp that another user could have made first. Qt refuses a runtime folder
    // with any other owner or mode.
    if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) return;
    auto dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/copperwynde-runtime-XXXXXX"));
    if (!dir->isValid()) return;  // Qt then falls back to its own folder, as it would anyway
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir->path()));
    dir_ = std::move(dir);
#endif
}

PrivateRuntimeDir::~PrivateRuntimeDir() {
    if (dir_) qunsetenv("XDG_RUNTIME_DIR");
}

QString user_data_dir() {
    const char* var = current_platform() == detail::Platform::Windows ? "LOCALAPPDATA" : "XDG_DATA_HOME";
    return detail::user_data_dir_for(current_platform(), qEnvironmentVariable(var), QDir::homePath());
}

QString db_path() {
    static const QString path = detail::db_path_uncached();
    return path;
}

QString source_tree_db_path() {
    return detail::resolve_db_path(env_text("COPPERWYNDE_DB"), /*from_source_tree=*/true, QString(), source_root());
}

}  // namespace cw::paths
