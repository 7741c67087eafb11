// Where the database file lives, for an installed build and for a run from the source tree.
#pragma once

#include <QString>

#include <memory>
#include <optional>

class QTemporaryDir;

namespace cw::paths {

// The database file, resolved on the first call and the same for the rest of the process:
// COPPERWYNDE_DB when set and not empty (used unchanged), else copperwynde.db in
// user_data_dir() for an installed build, else data/copperwynde.db under source_root().
QString db_path();

// The database of a command line that works on the source tree's data: COPPERWYNDE_DB when set
// and not empty, else data/copperwynde.db under source_root(); the per-user folder of an
// installed build is never consulted. Read afresh on every call.
QString source_tree_db_path();

// The per-user "Copperwynde" folder of an installed build.
QString user_data_dir();

// The source tree this program was built from, and the build folder it was built in.
QString source_root();
QString build_root();

// True when the running executable lies inside source_root() or build_root(): a developer's
// build, whose data stays in the tree's data/ folder, wherever its build folder is. Any other
// location counts as an installed build.
bool runs_from_source_tree();

// Qt looks for the per-user runtime folder (XDG_RUNTIME_DIR) on Linux and other Unix systems,
// and complains on every start of a session that has none. While this object lives, an unset
// or empty XDG_RUNTIME_DIR names a fresh folder only this user can enter, removed (and the
// variable unset again) when it goes; a variable the session sets is left alone. Create it
// before the application object.
class PrivateRuntimeDir {
public:
    PrivateRuntimeDir();
    ~PrivateRuntimeDir();
    PrivateRuntimeDir(const PrivateRuntimeDir&) = delete;
    PrivateRuntimeDir& operator=(const PrivateRuntimeDir&) = delete;

private:
    std::unique_ptr<QTemporaryDir> dir_;
};

// Whether `file` lies inside the folder `root`, at any depth: both compared in canonical form
// (links resolved, letter case ignored where the platform ignores it), so a path that does not
// exist is inside nothing and a folder is not inside itself.
bool is_inside(const QString& file, const QString& root);

namespace detail {

enum class Platform { Windows, MacOS, Other };

// The per-user data folder's rule for one platform. `env_value` is LOCALAPPDATA on Windows,
// XDG_DATA_HOME elsewhere (unused on macOS); empty counts as unset.
QString user_data_dir_for(Platform platform, const QString& env_value, const QString& home);

// db_path() without the caching, from the given inputs.
QString resolve_db_path(const std::optional<QString>& env_db, bool from_source_tree, const QString& user_dir,
                        const QString& root);

// db_path()'s rule applied to the environment as it is now, without the caching.
QString db_path_uncached();

using paths::is_inside;

// runs_from_source_tree()'s rule for the executable `exe`.
bool is_source_tree_run(const QString& exe, const QString& source_root, const QString& build_root);

}  // namespace detail

}  // namespace cw::paths
