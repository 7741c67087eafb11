// Start-up: where the database lives, which edition runs, the theme, and the database steps
// from the health check with its recovery offer to the first snapshot.
#include "app/ops/backup.h"
#include "app/core/edition.h"
#include "app/core/paths.h"
#include "app/core/schema.h"
#include "app/core/settings.h"
#include "app/ui/kit/page_registry.h"
#include "app/ui/kit/workers.h"
#include "app/ui/pages/register_pages.h"
#include "app/ui/shell/app_main.h"
#include "app/ui/shell/recovery.h"
#include "support/box_answers.h"
#include "support/db_checks.h"

#include <edition_baked.h>

#include <QApplication>
#include <QProxyStyle>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QThread>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>

namespace startup_tests {

using namespace cw;

namespace {

// The application's own pages, kept for the life of every window a test starts.
const ui::PageRegistry& app_pages() {
    // Built on the first call and handed out by reference afterwards, so the tests that call
    // ui::start share one registry instead of building the pages anew for each window.
    static const ui::PageRegistry pages = ui::pages::all_pages();
    return pages;
}

// Sets an environment variable for one test and puts the previous state back.
class EnvGuard {
public:
    // An absent value unsets the variable, while an empty QByteArray sets it to empty text. The
    // two are different requests, and EmptyVariableBehavesAsUnset relies on being able to make
    // both.
    EnvGuard(const char* name, const std::optional<QByteArray>& value) : name_(name) {
        // The old value is read before anything changes. old_ stays empty when the variable did
        // not exist, so the destructor can tell "was unset" from "was set to empty text" and put
        // back the right one.
        if (qEnvironmentVariableIsSet(name)) old_ = qgetenv(name);
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    ~EnvGuard() {
        if (old_)
            qputenv(name_, *old_);
        else
            qunsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the guard; the tests pass string
    // literals.
    const char* name_;
    std::optional<QByteArray> old_;
};

// A baked edition counts only if something is left after trimming, the rule DecisionTable shows
// for a baked value of two spaces. Tests that steer the edition through COPPERWYNDE_EDITION skip
// when this is true, because a baked value overrides the variable and their expectations would not
// hold.
bool build_carries_edition() { return !QString::fromUtf8(edition_baked::EDITION).trimmed().isEmpty(); }

// A file that cannot be opened reads as an empty array, the same as an empty file. Comparing the
// result with non-empty bytes therefore fails the check instead of throwing.
QByteArray read_all(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Truncating first leaves no tail of a longer old file behind. The bytes are flushed when f goes
// out of scope, so the file is complete once this returns. A failed open marks the test as failed
// but ends only this helper, and the caller runs on.
void write_file(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Reads through db::connect and not ui::open_database, so looking at a stored value takes no
// recovery hooks and asks no start-up question. The fallback text differs from empty text, so a
// key without a value is not mistaken for one stored as empty.
QString setting_text(const QString& db_path, const QString& key) {
    auto conn = db::connect(db_path);
    return settings::get_text(*conn, key, QStringLiteral("<missing>"));
}

// Hooks that record what the prompt asked, reported and told, answering with `answer`.
struct PromptLog {
    // Counts only the offers of a snapshot. A question put when there is no snapshot lands in
    // asked_without_backup, so a test can tell which of the two prompts came up.
    int asked = 0;
    QString when;
    QStringList asked_without_backup;
    QStringList reports;
    QStringList told;
    // The lambdas hold a pointer to this log, so it must outlive whatever uses the hooks. One
    // answer serves both questions, and the counts add up over several opens that share a log, as
    // in ResellerDefaultAppliesOnlyToANewDatabase.
    ui::RecoveryHooks hooks(ui::RecoveryAnswer answer) {
        return {.ask =
                    [this, answer](const QString& w) {
                        ++asked;
                        when = w;
                        return answer;
                    },
                .ask_without_backup =
                    [this, answer](const QString& db_path) {
                        asked_without_backup << db_path;
                        return answer;
                    },
                .report = [this](const QString& title, const QString& text) { reports << title + ": " + text; },
                .inform = [this](const QString& title, const QString& text) { told << title + ": " + text; }};
    }
};

// Returns bare file names in name order, not paths, so callers join them to the directory again
// before reading.
QStringList files_in(const QString& dir, const QString& pattern) {
    return QDir(dir).entryList({pattern}, QDir::Files, QDir::Name);
}

// A second, plain connection holding the file's exclusive lock until it goes.
class LockHolder {
public:
    explicit LockHolder(const QString& path) {
        EXPECT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &h_), SQLITE_OK);
        // BEGIN EXCLUSIVE takes the lock at once and not at the first write, so the file is
        // already held when the constructor returns, without a byte of it being changed.
        EXPECT_EQ(sqlite3_exec(h_, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    // Closing the connection rolls back the open transaction. It wrote nothing, so the lock goes
    // and the content of the file stays as it was.
    ~LockHolder() { sqlite3_close(h_); }
    // Both copies would close the same handle, so copying is ruled out.
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

private:
    sqlite3* h_ = nullptr;
};

// Makes a file or folder unwritable for this process: by its permissions, and for a superuser,
// whom permissions do not stop, by the immutable attribute as well. Undone when it goes.
class Unwritable {
public:
    // The permissions are read here, before the body changes them, because the destructor needs
    // the original set to put back.
    explicit Unwritable(const QString& path) : path_(path), permissions_(QFile::permissions(path)) {
        // Only the write bits are dropped. Execute stays granted because a folder needs it for the
        // files inside to be reached at all, and the tests still read the database in a locked
        // folder.
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                        QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther);
        // Tried after the permissions have changed: where they already stop this process, chattr
        // is not needed and immutable_ stays false.
        if (!writable()) return;
        // QProcess::execute gives the program's exit code, or a negative number if it cannot be
        // started. Where chattr is missing or refused, immutable_ stays false, writable() keeps
        // answering true, and the tests skip themselves.
        immutable_ = QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), path}) == 0;
    }
    ~Unwritable() {
        // The attribute has to go first, since the permissions of an immutable file cannot be
        // changed. It is removed only if this object set it.
        if (immutable_) QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), path_});
        QFile::setPermissions(path_, permissions_);
    }
    Unwritable(const Unwritable&) = delete;
    Unwritable& operator=(const Unwritable&) = delete;
    // Whether this process can still write it, tried for real (the reason to skip a test).
    bool writable() const {
        if (QFileInfo(path_).isDir()) {
            // A folder is tried by creating a file in it. QTemporaryFile replaces the X's to get
            // an unused name and removes the file again when probe goes out of scope.
            QTemporaryFile probe(QDir(path_).filePath(QStringLiteral("probe-XXXXXX")));
            return probe.open();
        }
        QFile f(path_);
        // ExistingOnly keeps the trial from creating a file that is not there, and without
        // Truncate the content of an existing one is left alone.
        return f.open(QIODevice::ReadWrite | QIODevice::ExistingOnly);
    }

private:
    QString path_;
    QFileDevice::Permissions permissions_;
    bool immutable_ = false;
};

// GoogleTest builds a new fixture for each test, so each gets a temporary directory of its own,
// deleted with its content when the fixture goes. Tests cannot see one another's databases or
// snapshots.
class StartupTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test goes on to write with a
    // directory that could not be created.
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    QString path(const QString& rel) const { return dir_.filePath(rel); }
    // A real database with one snapshot beside it, then the database file itself removed
    // (with `marker` stored so a restore can be recognised).
    QString db_with_snapshot_then(const QString& db, const QString& marker) {
        {
            // The inner scope closes the connection before the path is returned, leaving the
            // caller free to overwrite or delete the file. The database is still in place at that
            // point; tests that need it missing remove it themselves.
            auto conn = ui::open_database(db, {});
            settings::set_setting(*conn, QStringLiteral("biz_name"), marker);
            // The marker has to be stored before this line, or the snapshot would not contain it
            // and a restore could not be recognised.
            backup::auto_snapshot(*conn, db);
        }
        return db;
    }
    QTemporaryDir dir_;
};

}  // namespace

// ---- edition ----

TEST(Edition, DecisionTable) {
    struct Case {
        const char* baked;
        std::optional<QString> env;
        const char* expected;
    };
    // A baked value that is not blank decides alone, even an unknown one: "anything" with the
    // variable at "reseller" gives operator. A blank one lets the variable decide, so two spaces
    // with "reseller" give reseller. Surrounding space and letter case do not matter, but the rest
    // must match exactly: "resellerX" gives operator.
    const Case cases[] = {
        {"", std::nullopt, "operator"},
        {"", QString(""), "operator"},
        {"", QString("  RESELLER "), "reseller"},
        {"", QString("resellerX"), "operator"},
        {"", QString("operator"), "operator"},
        {"Operator", QString("reseller"), "operator"},
        {"anything", QString("reseller"), "operator"},
        {"  ", QString("reseller"), "reseller"},
        {" Reseller\n", std::nullopt, "reseller"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(edition::detail::decide_edition(c.baked, c.env), QString(c.expected))
            << "baked '" << c.baked << "' env '" << c.env.value_or("<unset>").toStdString() << "'";
}

TEST(Edition, ReadsTheEnvironmentWhenTheBuildCarriesNone) {
    if (build_carries_edition()) GTEST_SKIP() << "this build carries an edition";
    {
        // The block ends this guard before the next one is made, so the second guard records the
        // state from before the test and not the value set here.
        EnvGuard env("COPPERWYNDE_EDITION", QByteArray("  RESELLER "));
        EXPECT_EQ(edition::edition(), QString("reseller"));
        EXPECT_TRUE(edition::is_reseller());
    }
    EnvGuard env("COPPERWYNDE_EDITION", std::nullopt);
    EXPECT_EQ(edition::edition(), QString("operator"));
    EXPECT_FALSE(edition::is_reseller());
}

// The version comes from the project's one declaration; what reaches the program is a
// plain dotted release number (the window title and backups carry it).
TEST(Edition, VersionIsTheProjectsDottedNumber) {
    // Anchored at both ends with exactly three numeric parts: 1.2.3 passes, while 1.2 and
    // 1.2.3-rc1 do not.
    EXPECT_TRUE(QRegularExpression("^[0-9]+\\.[0-9]+\\.[0-9]+$").match(edition::APP_VERSION).hasMatch())
        << edition::APP_VERSION;
}

// ---- data location ----

TEST(Paths, UserDataFolderPerPlatform) {
    using paths::detail::Platform;
    using paths::detail::user_data_dir_for;
    // The second argument is the system's data folder and the third the home folder. Windows and
    // the other platforms fall back to a fixed place under home when the data folder is empty,
    // while macOS builds its path from home and leaves the second argument out of account.
    EXPECT_EQ(user_data_dir_for(Platform::Windows, "C:/Users/ann/AppData/Local", "C:/Users/ann"),
              QString("C:/Users/ann/AppData/Local/Copperwynde"));
    EXPECT_EQ(user_data_dir_for(Platform::Windows, "", "C:/Users/ann"),
              QString("C:/Users/ann/AppData/Local/Copperwynde"));
    EXPECT_EQ(user_data_dir_for(Platform::MacOS, "/ignored", "/Users/ann"),
              QString("/Users/ann/Library/Application Support/Copperwynde"));
    EXPECT_EQ(user_data_dir_for(Platform::Other, "/xdg/data", "/home/ann"), QString("/xdg/data/Copperwynde"));
    EXPECT_EQ(user_data_dir_for(Platform::Other, "", "/home/ann"), QString("/home/ann/.local/share/Copperwynde"));
}

TEST(Paths, DatabasePathRules) {
    using paths::detail::resolve_db_path;
    // A path that was given wins over both standard places, whatever the source tree flag says,
    // and comes back letter for letter: neither ".." nor "~" is resolved.
    EXPECT_EQ(resolve_db_path(QString("rel/../x.db"), true, "/u", "/src"), QString("rel/../x.db"));
    EXPECT_EQ(resolve_db_path(QString("~/x.db"), false, "/u", "/src"), QString("~/x.db"));
    // An empty path counts as none given. The flag then chooses: false puts the file in the user's
    // data folder, true in the data folder under the source root.
    EXPECT_EQ(resolve_db_path(QString(""), false, "/u/Copperwynde", "/src"), QString("/u/Copperwynde/copperwynde.db"));
    EXPECT_EQ(resolve_db_path(std::nullopt, false, "/u/Copperwynde", "/src"), QString("/u/Copperwynde/copperwynde.db"));
    EXPECT_EQ(resolve_db_path(std::nullopt, true, "/u/Copperwynde", "/src"), QString("/src/data/copperwynde.db"));
}

TEST(Paths, EmptyVariableBehavesAsUnset) {
    QString unset;
    {
        EnvGuard env("COPPERWYNDE_DB", std::nullopt);
        // The expected path is taken from a run and not written out, since it depends on where the
        // tests are running. The uncached function is asked each time because the variable changes
        // within one process, and a remembered answer would hide that.
        unset = paths::detail::db_path_uncached();
    }
    {
        EnvGuard env("COPPERWYNDE_DB", QByteArray(""));
        EXPECT_EQ(paths::detail::db_path_uncached(), unset);
    }
    EnvGuard env("COPPERWYNDE_DB", QByteArray("some/where.db"));
    EXPECT_EQ(paths::detail::db_path_uncached(), QString("some/where.db"));
}

TEST(Paths, SourceTreeRunIsAnExecutableInsideTheTreeOrItsBuildFolder) {
    QTemporaryDir dir;
    for (const char* folder : {"tree/build", "tree-installed", "out", "out-installed"}) {
        ASSERT_TRUE(QDir(dir.path()).mkpath(folder));
        write_file(dir.filePath(QString(folder) + "/app"), "x");
    }
    EXPECT_TRUE(paths::detail::is_inside(dir.filePath("tree/build/app"), dir.filePath("tree")));
    // A sibling whose name merely begins with the tree's name is outside it.
    EXPECT_FALSE(paths::detail::is_inside(dir.filePath("tree-installed/app"), dir.filePath("tree")));
    EXPECT_FALSE(paths::detail::is_inside(dir.filePath("missing"), dir.filePath("tree")));

    // The tree is `tree`, its build folder `out`, outside it.
    const std::pair<const char*, bool> cases[] = {
        {"tree/build/app", true},     {"out/app", true}, {"tree-installed/app", false},
        {"out-installed/app", false}, {"missing", false},
    };
    // "out/app" counts although it lies outside the tree, because the build folder is accepted in
    // its own right. "out-installed/app" sets the same name-prefix trap for the build folder that
    // "tree-installed/app" sets for the tree.
    for (const auto& [exe, expected] : cases)
        EXPECT_EQ(paths::detail::is_source_tree_run(dir.filePath(exe), dir.filePath("tree"), dir.filePath("out")),
                  expected)
            << exe;

    // This suite runs from its build folder, whether that lies inside the tree or elsewhere.
    EXPECT_TRUE(paths::runs_from_source_tree());
    // The variable must be unset here, as a path given through it would win before the source tree
    // is considered at all.
    EnvGuard env("COPPERWYNDE_DB", std::nullopt);
    EXPECT_EQ(paths::detail::db_path_uncached(), QDir(paths::source_root()).filePath("data/copperwynde.db"));
}

// ---- theme ----

namespace theme_checks {

// The contrast ratio of two colours as accessibility guidelines define it: 1 for equal
// colours up to 21 for black on white.
double contrast(const QColor& a, const QColor& b) {
    // Relative luminance: each channel, from 0 to 1, is turned from its gamma-coded value into
    // linear light and then weighted. The weights add up to 1, so white gives 1 and black gives 0.
    auto luminance = [](const QColor& c) {
        auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    // The lighter colour is always on top, so the order of the arguments does not matter. For
    // black and white this is (1 + 0.05) / (0 + 0.05) = 21, and the added 0.05 also keeps the
    // division away from zero.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// dark_desktop and the theme checks walk the same groups, so each colour a check compares against
// was set deliberately beforehand.
constexpr QPalette::ColorGroup GROUPS[] = {QPalette::Active, QPalette::Inactive, QPalette::Disabled};

// What a dark desktop hands the application: every role of every group set, light text on
// near-black grounds and a light grey placeholder.
QPalette dark_desktop() {
    QPalette dark;
    for (QPalette::ColorGroup group : GROUPS) {
        for (int role = 0; role < QPalette::NColorRoles; ++role) {
            // NoRole has a number inside the range of the loop but is not a colour that widgets
            // draw with, so it is left out here and in the check of the theme.
            if (role == QPalette::NoRole) continue;
            // The blue part grows with the role's number, 0x22 for role 0 and 0x27 for role 5, so
            // each role starts with a dark colour of its own.
            dark.setColor(group, QPalette::ColorRole(role), QColor(0x20, 0x21, 0x22 + role));
        }
        // These come after the loop because they replace the dark colours it has just given to the
        // text roles.
        for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::ToolTipText,
                          QPalette::HighlightedText, QPalette::BrightText})
            dark.setColor(group, role, QColor(0xf0, 0xf0, 0xf0));
        dark.setColor(group, QPalette::PlaceholderText, QColor(0xe8, 0xe8, 0xe8));
    }
    return dark;
}

// Puts the application's palette back when a test ends.
class PaletteGuard {
public:
    // The palette belongs to the whole application, so one left behind by a theme test would reach
    // the widgets of the tests that run after it.
    PaletteGuard() : before_(QApplication::palette()) {}
    ~PaletteGuard() { QApplication::setPalette(before_); }

private:
    QPalette before_;
};

}  // namespace theme_checks

// Whatever the system's appearance, the window is Fusion with light backgrounds and dark text:
// every role of every colour group is the theme's own, none the desktop's.
TEST(Theme, LightWhateverTheSystemAppearance) {
    using namespace theme_checks;
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    // The cast gives null if the running instance is not a QApplication, and it is dereferenced a
    // few lines below.
    ASSERT_NE(app, nullptr);
    const PaletteGuard restore;
    const QPalette dark = dark_desktop();
    // The dark palette has to be in place before the theme is applied; otherwise the test would
    // not show that the theme wins over it. The copy in dark is kept for the comparison below.
    app->setPalette(dark);
    ui::apply_theme(*app);
    // Fusion, under a proxy that keeps platform icons off button boxes.
    auto* proxy = qobject_cast<QProxyStyle*>(QApplication::style());
    ASSERT_NE(proxy, nullptr);
    EXPECT_EQ(proxy->baseStyle()->name().toLower(), QString("fusion"));
    EXPECT_EQ(QApplication::style()->styleHint(QStyle::SH_DialogButtonBox_ButtonsHaveIcons), 0);

    const QPalette p = QApplication::palette();
    for (QPalette::ColorGroup group : GROUPS) {
        for (int r = 0; r < QPalette::NColorRoles; ++r) {
            const auto role = QPalette::ColorRole(r);
            if (role == QPalette::NoRole) continue;
            // A role the theme leaves unset is filled from the desktop's palette.
            EXPECT_TRUE(p.isBrushSet(group, role)) << "group " << group << " role " << role;
            // Being set is not enough, because the desktop's palette sets these roles too. The
            // colour must also differ from the one dark_desktop chose for the same group and role.
            EXPECT_NE(p.color(group, role), dark.color(group, role)) << "group " << group << " role " << role;
        }
        // Lightness runs from 0 to 255. The grounds of dark_desktop lie below 50, so a limit of
        // 200 clearly separates a light ground from one that was taken over.
        EXPECT_GT(p.color(group, QPalette::Window).lightness(), 200) << group;
        EXPECT_GT(p.color(group, QPalette::Base).lightness(), 200) << group;
    }
    // Text reads on its ground: strongly in use, still legibly (if fainter) when disabled.
    struct Pair {
        QPalette::ColorRole text, ground;
        // The lowest contrast ratios allowed. Where the two are equal, as for tooltips and
        // selected text, the disabled colour may be the same as the enabled one, and the check at
        // the end of the loop is skipped.
        double active, disabled;
    };
    for (const Pair& pair : {Pair{QPalette::WindowText, QPalette::Window, 7.0, 2.0},
                             Pair{QPalette::Text, QPalette::Base, 7.0, 2.0},
                             Pair{QPalette::ButtonText, QPalette::Button, 7.0, 2.0},
                             Pair{QPalette::ToolTipText, QPalette::ToolTipBase, 7.0, 7.0},
                             Pair{QPalette::HighlightedText, QPalette::Highlight, 4.5, 4.5},
                             Pair{QPalette::PlaceholderText, QPalette::Base, 4.5, 2.0},
                             Pair{QPalette::Link, QPalette::Base, 4.5, 2.0}}) {
        for (QPalette::ColorGroup group : GROUPS) {
            // The inactive group is held to the limit for enabled text, so a window that loses the
            // focus must stay as legible as one that has it.
            const double wanted = group == QPalette::Disabled ? pair.disabled : pair.active;
            EXPECT_GE(contrast(p.color(group, pair.text), p.color(group, pair.ground)), wanted)
                << "group " << group << " text " << pair.text;
        }
        // Disabled text is set apart from enabled text.
        if (pair.active != pair.disabled) {
            EXPECT_NE(p.color(QPalette::Disabled, pair.text), p.color(QPalette::Active, pair.text)) << pair.text;
        }
    }
}

// A field's placeholder, drawn by a real line edit under a dark desktop, is grey on white.
TEST(Theme, APlaceholderReadsUnderADarkDesktop) {
    using namespace theme_checks;
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    ASSERT_NE(app, nullptr);
    const PaletteGuard restore;
    app->setPalette(dark_desktop());
    ui::apply_theme(*app);

    QLineEdit edit;
    edit.setPlaceholderText(QStringLiteral("Filter by code or name\u2026"));
    edit.resize(260, edit.sizeHint().height());
    edit.show();
    const QColor base = edit.palette().color(QPalette::Base);
    EXPECT_GE(contrast(edit.palette().color(QPalette::PlaceholderText), base), 4.5);
    // The darkest pixel drawn inside the frame is the placeholder's text.
    const QImage shot = edit.grab().toImage();
    // Starting from the background means that a field in which nothing is drawn ends with a
    // contrast of 1, which fails the check below.
    QColor darkest = base;
    // Four pixels on each side are left out, so that the line of the frame is not taken for the
    // darkest part of the text.
    for (int y = 4; y < shot.height() - 4; ++y)
        for (int x = 4; x < shot.width() - 4; ++x)
            if (shot.pixelColor(x, y).lightness() < darkest.lightness()) darkest = shot.pixelColor(x, y);
    EXPECT_GE(contrast(darkest, base), 4.5) << darkest.name().toStdString();
}

// ---- the database steps of start-up ----

TEST_F(StartupTest, FirstRunCreatesFolderDatabaseAndOneSnapshotWithoutAsking) {
    if (build_carries_edition()) GTEST_SKIP() << "this build carries an edition";
    EnvGuard env("COPPERWYNDE_EDITION", std::nullopt);
    // Two folder levels are missing, so the opening has to create the whole chain and not just the
    // last folder.
    const QString db = path("deep/er/copperwynde.db");
    PromptLog log;
    {
        auto conn = ui::open_database(db, log.hooks(ui::RecoveryAnswer::Restore));
        EXPECT_EQ(settings::get_text(*conn, "dosing_safe"), QString("0"));  // operator edition
        EXPECT_EQ(settings::get_text(*conn, "ship_cost_per_order"), QString("90"));
        // The snapshot is taken behind the window, on a connection of its own.
        EXPECT_TRUE(backup::list_auto_snapshots(db).isEmpty());
        // The temporary object lives to the end of this statement, so the snapshot is taken and
        // finished here, while the main connection is still open, as it is in the running
        // application.
        ui::BackgroundSnapshot(db).wait();
    }
    EXPECT_EQ(log.asked, 0);
    EXPECT_TRUE(log.told.isEmpty());
    EXPECT_TRUE(QFileInfo(db).isFile());
    EXPECT_TRUE(backup::db_is_healthy(db));
    const QStringList snaps = backup::list_auto_snapshots(db);
    ASSERT_EQ(snaps.size(), 1);
    EXPECT_EQ(QFileInfo(snaps[0]).absolutePath(), QFileInfo(path("deep/er/backups")).absoluteFilePath());
}

// The whole start as main runs it, on the real window: shown first, the snapshot after.
TEST_F(StartupTest, StartShowsTheWindowAndTakesTheSnapshotBehindIt) {
    const QString db = path("copperwynde.db");
    // No hooks are passed to start, so it would show real message boxes. With no answers prepared,
    // seen() must still be empty at the end.
    test::BoxAnswers boxes({});
    auto started = ui::start(db, app_pages());
    ASSERT_TRUE(started.has_value());
    EXPECT_TRUE(started->window->isVisible());
    ASSERT_NE(started->snapshot, nullptr);
    started->snapshot->wait();
    EXPECT_EQ(backup::list_auto_snapshots(db).size(), 1);
    EXPECT_TRUE(boxes.seen().empty());
    // Ends the first run, its window and connection included, so that the next start meets the
    // file the way a new launch of the program would.
    started.reset();
    // A second start with nothing changed keeps the one snapshot.
    ASSERT_TRUE((started = ui::start(db, app_pages())).has_value());
    started.reset();
    EXPECT_EQ(backup::list_auto_snapshots(db).size(), 1);
}

TEST_F(StartupTest, ResellerDefaultAppliesOnlyToANewDatabase) {
    if (build_carries_edition()) GTEST_SKIP() << "this build carries an edition";
    EnvGuard env("COPPERWYNDE_EDITION", QByteArray("reseller"));
    const QString db = path("copperwynde.db");
    PromptLog log;
    {
        auto conn = ui::open_database(db, log.hooks(ui::RecoveryAnswer::Restore));
        EXPECT_EQ(settings::get_text(*conn, "dosing_safe"), QString("1"));
        // Stores the opposite of the reseller default. If the second open applied the default
        // again, the value read back would be 1 and not 0.
        settings::set_setting(*conn, "dosing_safe", 0);
    }
    { auto conn = ui::open_database(db, log.hooks(ui::RecoveryAnswer::Restore)); }
    EXPECT_EQ(setting_text(db, "dosing_safe"), QString("0"));
    EXPECT_EQ(log.asked, 0);
}

TEST_F(StartupTest, ZeroByteFileCountsAsNew) {
    const QString db = path("copperwynde.db");
    // SQLite takes a file of zero bytes as an empty database, so it can be opened as new. The
    // garbage files in the later tests, by contrast, count as damaged.
    write_file(db, QByteArray());
    PromptLog log;
    { auto conn = ui::open_database(db, log.hooks(ui::RecoveryAnswer::Restore)); }
    EXPECT_EQ(log.asked, 0);  // no snapshot yet, so nothing to offer
    EXPECT_TRUE(backup::db_is_healthy(db));
}

TEST_F(StartupTest, DeletedDatabaseWithSnapshotRestoresOnRequest) {
    const QString db = db_with_snapshot_then(path("copperwynde.db"), "Restored Ltd");
    // The snapshot lies in a folder of its own, so removing the database still leaves something to
    // offer.
    ASSERT_TRUE(QFile::remove(db));
    PromptLog log;
    { auto conn = ui::open_database(db, log.hooks(ui::RecoveryAnswer::Restore)); }
    EXPECT_EQ(log.asked, 1);
    EXPECT_TRUE(log.when.contains(" at ")) << log.when.toStdString();
    EXPECT_TRUE(log.reports.isEmpty()) << log.reports.join('\n').toStdString();
    EXPECT_EQ(setting_text(db, "biz_name"), QString("Restored Ltd"));
    ASSERT_EQ(log.told.size(), 1);
    // With the database missing there was nothing to set aside, so the message closes with this
    // sentence and not with the path of a kept copy, as it does when a damaged file is replaced.
    EXPECT_EQ(log.told[0], "Backup restored: The automatic backup from " + log.when + " was restored:\n" +
                               QDir::toNativeSeparators(backup::latest_auto_snapshot(db).value()) +
                               "\n\nThere was no previous file to keep.");
}

TEST_F(StartupTest, StartFreshOnAMissingFileCreatesANewDatabaseWithTheEditionDefault) {
    if (build_carries_edition()) GTEST_SKIP() << "this build carries an edition";
    const QString db = db_with_snapshot_then(path("copperwynde.db"), "Old Ltd");
    ASSERT_TRUE(QFile::remove(db));
    EnvGuard env("COPPERWYNDE_EDITION", QByteArray("Reseller"));
    PromptLog log;
    { auto conn = ui::open_database(db, log.hooks(ui::RecoveryAnswer::StartFresh)); }
    EXPECT_EQ(log.asked, 1);
    // The snapshot holds "Old Ltd", so an empty name shows that nothing was copied from it.
    EXPECT_EQ(setting_text(db, "biz_name"), QString(""));
    // A fresh start counts as a new database, so the edition's default is applied although a
    // snapshot from an earlier one exists.
    EXPECT_EQ(setting_text(db, "dosing_safe"), QString("1"));
}

TEST_F(StartupTest, StartFreshSetsADamagedFileAsideBeforeCreatingANewOne) {
    const QString db = db_with_snapshot_then(path("copperwynde.db"), "Old Ltd");
    const QByteArray damaged = QByteArray("this is not a database, but it is somebody's data");
    write_file(db, damaged);
    PromptLog log;
    { auto conn = ui::open_database(db, log.hooks(ui::RecoveryAnswer::StartFresh)); }
    EXPECT_EQ(log.asked, 1);
    EXPECT_TRUE(backup::db_is_healthy(db));
    EXPECT_EQ(setting_text(db, "biz_name"), QString(""));

    // The star in the middle stands for the time stamp, which depends on when the test runs.
    const QStringList aside = QDir(dir_.path()).entryList({"copperwynde.db.*.damaged"}, QDir::Files);
    ASSERT_EQ(aside.size(), 1) << aside.join(',').toStdString();
    EXPECT_EQ(read_all(dir_.filePath(aside[0])), damaged);
}

TEST_F(StartupTest, SettingAsideNeverReplacesAnEarlierCopy) {
    // The time is passed in, so both calls below fall into the same second and their names are
    // bound to collide. It becomes the stamp 20260701-143005.
    const QDateTime now(QDate(2026, 7, 1), QTime(14, 30, 5));
    const QString db = path("copperwynde.db");
    write_file(db, "first");
    EXPECT_EQ(ui::detail::set_aside_damaged(db, now), db + ".20260701-143005.damaged");
    write_file(db, "second");
    write_file(db + "-journal", "its journal");
    const QString second = ui::detail::set_aside_damaged(db, now);
    // The plain name is taken by the first copy, so a counter follows the stamp, starting at 2.
    // Overwriting instead would destroy the only copy of the earlier file.
    EXPECT_EQ(second, db + ".20260701-143005-2.damaged");
    EXPECT_EQ(read_all(db + ".20260701-143005.damaged"), QByteArray("first"));
    EXPECT_EQ(read_all(second), QByteArray("second"));
    // The journal goes with its file, so a new database under the old name never plays it.
    EXPECT_EQ(read_all(second + "-journal"), QByteArray("its journal"));
    EXPECT_FALSE(QFileInfo::exists(db));
    EXPECT_FALSE(QFileInfo::exists(db + "-journal"));
}

// With no snapshot to offer, a damaged file is no dead end: Start Fresh keeps it aside, Quit
// leaves it as it is.
TEST_F(StartupTest, DamagedFileWithoutSnapshotOffersStartFreshOrQuit) {
    const QByteArray damaged("garbage garbage garbage");
    for (auto answer : {ui::RecoveryAnswer::Quit, ui::RecoveryAnswer::StartFresh}) {
        const bool fresh = answer == ui::RecoveryAnswer::StartFresh;
        SCOPED_TRACE(fresh ? "Start Fresh" : "Quit");
        // Each answer gets a directory of its own, because files set aside in one round would
        // spoil the counts in the other.
        QTemporaryDir dir;
        const QString db = dir.filePath("copperwynde.db");
        write_file(db, damaged);
        PromptLog log;
        if (fresh) {
            auto conn = ui::open_database(db, log.hooks(answer));
            EXPECT_EQ(settings::get_text(*conn, "biz_name"), QString(""));
        } else {
            // Quit leaves open_database as an exception, so the caller gets no connection that it
            // could go on with by mistake.
            EXPECT_THROW(ui::open_database(db, log.hooks(answer)), ui::StartupQuit);
        }
        EXPECT_EQ(log.asked, 0);
        // Comparing the whole list checks two things: that the question was put exactly once, and
        // that it named this file.
        EXPECT_EQ(log.asked_without_backup, QStringList{db});
        EXPECT_TRUE(log.reports.isEmpty()) << log.reports.join('\n').toStdString();
        const QStringList aside = files_in(dir.path(), "copperwynde.db.*.damaged");
        if (fresh) {
            ASSERT_EQ(aside.size(), 1);
            EXPECT_EQ(read_all(dir.filePath(aside[0])), damaged);
            ASSERT_EQ(log.told.size(), 1);
            EXPECT_TRUE(log.told[0].startsWith("Started fresh: ")) << log.told[0].toStdString();
            EXPECT_TRUE(log.told[0].contains(QDir::toNativeSeparators(dir.filePath(aside[0]))));
            EXPECT_TRUE(backup::db_is_healthy(db));
        } else {
            EXPECT_TRUE(aside.isEmpty());
            EXPECT_TRUE(log.told.isEmpty());
            EXPECT_EQ(read_all(db), damaged);
        }
    }
}

TEST_F(StartupTest, AFolderThatCannotBeCreatedFailsWithASentence) {
    // A plain file stands where a folder is needed, so creating the folder fails for a superuser
    // as well, without any change of permissions.
    write_file(path("plain-file"), "x");
    // Caught by hand and not with EXPECT_THROW, because the wording of the message is checked too.
    try {
        ui::open_database(path("plain-file/sub/copperwynde.db"), {});
        FAIL() << "expected a failure";
    } catch (const std::runtime_error& e) {
        EXPECT_TRUE(QString(e.what()).contains("could not be created")) << e.what();
    }
}

TEST_F(StartupTest, FailedRestoreIsReportedAndStartUpGoesOn) {
    const QString db = path("copperwynde.db");
    ASSERT_TRUE(QDir().mkpath(backup::auto_backup_dir(db)));
    // The name has the form of an automatic snapshot, so the file is offered for restoring. That
    // its content is no database shows only when the restore is tried, which is the failure wanted
    // here.
    write_file(QDir(backup::auto_backup_dir(db)).filePath("auto-20200101-000000.db"), "not sqlite at all");
    PromptLog log;
    { auto conn = ui::open_database(db, log.hooks(ui::RecoveryAnswer::Restore)); }
    EXPECT_EQ(log.asked, 1);
    EXPECT_EQ(log.reports, QStringList{"Restore failed: That file is not a Copperwynde database."});
    EXPECT_TRUE(backup::db_is_healthy(db));
}

TEST_F(StartupTest, HealthyDatabaseIsNeverOffered) {
    // A snapshot exists, so there would be something to offer; it is the health of the file alone
    // that keeps the question away.
    const QString db = db_with_snapshot_then(path("copperwynde.db"), "Kept Ltd");
    PromptLog log;
    { auto conn = ui::open_database(db, log.hooks(ui::RecoveryAnswer::Restore)); }
    EXPECT_EQ(log.asked, 0);
    EXPECT_EQ(setting_text(db, "biz_name"), QString("Kept Ltd"));
}

TEST_F(StartupTest, LeftoversOfAnInterruptedRestoreAreRemovedBeforeTheFileOpens) {
    const QString db = db_with_snapshot_then(path("copperwynde.db"), "Kept Ltd");
    // The name is the database's own followed by ".restore-", the mark of a copy still being made.
    // The whole database beside it must be neither removed nor doubted because of it.
    write_file(db + ".restore-AbCdEf.db", "half a copy");
    PromptLog log;
    { auto conn = ui::open_database(db, log.hooks(ui::RecoveryAnswer::Restore)); }
    EXPECT_FALSE(QFileInfo::exists(db + ".restore-AbCdEf.db"));
    EXPECT_EQ(log.asked, 0);
    EXPECT_EQ(setting_text(db, "biz_name"), QString("Kept Ltd"));
}

TEST_F(StartupTest, AFileOfANewerVersionIsRefusedWithASentenceAndKeptAsItWas) {
    const QString db = db_with_snapshot_then(path("copperwynde.db"), "Newer Ltd");
    { db::connect(db)->exec("PRAGMA user_version = " + QString::number(db::SCHEMA_VERSION + 1)); }
    // Read after the version number was raised and that connection closed, so the comparison at
    // the end covers only what start does.
    const QByteArray before = read_all(db);
    test::BoxAnswers boxes({"OK"});
    // The refusal does not reach the caller as an exception: start shows it in a box and returns
    // an empty result, so nothing is left open on the file.
    EXPECT_FALSE(ui::start(db, app_pages()).has_value());
    ASSERT_EQ(boxes.seen().size(), 1u);
    EXPECT_TRUE(boxes.seen()[0].text.contains("This data file was written by a newer version of Copperwynde"))
        << boxes.seen()[0].text.toStdString();
    EXPECT_EQ(read_all(db), before);
}

// ---- the recovery prompt ----

TEST(RecoveryPrompt, SnapshotTimeText) {
    // The clock has twelve hours with both parts padded: 14:30 becomes 02:30 PM, and five minutes
    // past midnight becomes 12:05 AM and not 00:05.
    EXPECT_EQ(ui::snapshot_time_text(QDateTime(QDate(2026, 7, 1), QTime(14, 30))), QString("Jul 01, 2026 at 02:30 PM"));
    EXPECT_EQ(ui::snapshot_time_text(QDateTime(QDate(2026, 12, 24), QTime(0, 5))), QString("Dec 24, 2026 at 12:05 AM"));
}

TEST(RecoveryPrompt, BoxTextsAndButtons) {
    auto box = ui::recovery_box("Jul 01, 2026 at 02:30 PM");
    EXPECT_EQ(box->windowTitle(), QString("Recover your data"));
    EXPECT_EQ(box->icon(), QMessageBox::Warning);
    EXPECT_EQ(box->text(), QString("Your Copperwynde data file is missing or damaged."));
    EXPECT_EQ(box->informativeText(),
              QString("There's an automatic backup from Jul 01, 2026 at 02:30 PM. Restore it now?\n\n"
                      "Your current file (if any) is kept aside first, so this is reversible."));
    auto* restore = qobject_cast<QPushButton*>(box->defaultButton());
    ASSERT_NE(restore, nullptr);
    EXPECT_EQ(restore->text(), QString("Restore Backup"));
    EXPECT_EQ(box->buttonRole(restore), QMessageBox::AcceptRole);
    // The escape button is what Escape presses. In this box that means Start Fresh, while Enter
    // restores; in the box without a backup both keys lead to Quit.
    auto* fresh = qobject_cast<QPushButton*>(box->escapeButton());
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->text(), QString("Start Fresh"));
    EXPECT_EQ(box->buttonRole(fresh), QMessageBox::RejectRole);
}

TEST(RecoveryPrompt, NoBackupBoxTextsAndButtons) {
    auto box = ui::no_backup_box("/data/copperwynde.db");
    EXPECT_EQ(box->windowTitle(), QString("Recover your data"));
    EXPECT_EQ(box->icon(), QMessageBox::Warning);
    // The text shows a path, which may hold characters such as "<" or "&" that rich text would
    // treat as markup.
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    EXPECT_EQ(box->text(), QString("Your Copperwynde data file is damaged, and there is no automatic backup to restore."));
    EXPECT_EQ(box->informativeText(),
              QDir::toNativeSeparators("/data/copperwynde.db") +
                  "\n\nStart Fresh keeps the damaged file aside and creates a new, empty data file. Quit changes "
                  "nothing.");
    auto* quit = qobject_cast<QPushButton*>(box->defaultButton());
    ASSERT_NE(quit, nullptr);
    EXPECT_EQ(quit->text(), QString("Quit"));
    // One button is both the default and the escape button, so neither Enter nor Escape alone can
    // set the damaged file aside.
    EXPECT_EQ(box->escapeButton(), quit);
    EXPECT_EQ(box->buttonRole(quit), QMessageBox::RejectRole);
    ASSERT_EQ(box->buttons().size(), 2);
}

// ---- the real boxes, as main shows them ----

// Another program holding the file is not damage: nothing is offered, renamed or restored.
TEST_F(StartupTest, LockedHealthyFileIsInUseAndNothingIsTouched) {
    const QString db = db_with_snapshot_then(path("copperwynde.db"), "Busy Ltd");
    const QByteArray before = read_all(db);
    const QStringList snapshots = backup::list_auto_snapshots(db);
    // The listing covers everything in the directory, so a file that was renamed, added or set
    // aside would show even under an unexpected name.
    const QStringList listing = QDir(dir_.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
    test::BoxAnswers boxes({"OK"});
    {
        // The lock must be gone before the checks below, as setting_text opens the same database
        // again. The block ends it without relying on the end of the test.
        LockHolder other(db);
        EXPECT_FALSE(ui::start(db, app_pages()).has_value());  // waits out the lock first
    }
    ASSERT_EQ(boxes.seen().size(), 1u);
    const test::SeenBox& box = boxes.seen()[0];
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_EQ(box.format, Qt::PlainText);
    EXPECT_EQ(box.title, QString("Copperwynde could not start"));
    EXPECT_EQ(box.text, "Another program has Copperwynde's data file open and is changing it:\n" +
                            QDir::toNativeSeparators(db) +
                            "\n\nClose that program (or the other Copperwynde window), then start Copperwynde "
                            "again. Nothing was changed.");
    EXPECT_EQ(read_all(db), before);
    EXPECT_EQ(backup::list_auto_snapshots(db), snapshots);
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name), listing);
    EXPECT_EQ(setting_text(db, "biz_name"), QString("Busy Ltd"));
}

TEST_F(StartupTest, RestoreOfADamagedFileSaysWhichSnapshotCameBackAndWhereTheOldFileIs) {
    const QString db = db_with_snapshot_then(path("copperwynde.db"), "Restored Ltd");
    // Looked up before start runs, because start takes a snapshot of its own behind the window,
    // after which the latest one could be a different file.
    const QString snapshot = backup::latest_auto_snapshot(db).value();
    const QByteArray damaged = QByteArray("half a database").repeated(100);
    write_file(db, damaged);
    // The answers are listed in the order in which the boxes appear: first the offer, then the
    // notice of what was done.
    test::BoxAnswers boxes({"Restore Backup", "OK"});
    auto started = ui::start(db, app_pages());
    ASSERT_TRUE(started.has_value());
    ASSERT_EQ(boxes.seen().size(), 2u);
    EXPECT_EQ(boxes.seen()[0].title, QString("Recover your data"));
    // The time shown to the user comes from the snapshot file's modification time and not from the
    // stamp in its name.
    const QString when = ui::snapshot_time_text(QFileInfo(snapshot).lastModified());
    // The ending tells how a file came to be set aside: a restore keeps the old one as
    // ".pre-restore", while Start Fresh keeps it as ".damaged".
    const QStringList kept = files_in(dir_.path(), "copperwynde.db.*.pre-restore");
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(read_all(dir_.filePath(kept[0])), damaged);
    const test::SeenBox& told = boxes.seen()[1];
    EXPECT_EQ(told.icon, QMessageBox::Information);
    EXPECT_EQ(told.format, Qt::PlainText);
    EXPECT_EQ(told.title, QString("Backup restored"));
    EXPECT_EQ(told.text, "The automatic backup from " + when + " was restored:\n" +
                             QDir::toNativeSeparators(snapshot) + "\n\nYour previous file was kept as:\n" +
                             QDir::toNativeSeparators(dir_.filePath(kept[0])));
    EXPECT_EQ(settings::get_text(*started->conn, "biz_name"), QString("Restored Ltd"));
}

TEST_F(StartupTest, DamagedFileWithoutSnapshotThroughTheRealBoxes) {
    const QString db = path("copperwynde.db");
    const QByteArray damaged("not a database, but somebody's data");
    write_file(db, damaged);
    {
        // The block ends this set of answers before the next one is created, so the two runs do
        // not share a list of boxes seen.
        test::BoxAnswers boxes({"Quit"});
        EXPECT_FALSE(ui::start(db, app_pages()).has_value());
        ASSERT_EQ(boxes.seen().size(), 1u);  // Quit says nothing more
        EXPECT_EQ(boxes.seen()[0].buttons.size(), 2);
        EXPECT_EQ(boxes.seen()[0].default_button, QString("Quit"));
        EXPECT_EQ(read_all(db), damaged);
    }
    test::BoxAnswers boxes({"Start Fresh", "OK"});
    // Starts again on the very file that Quit left behind, so the second half of the test also
    // depends on that file still being there and damaged.
    auto started = ui::start(db, app_pages());
    ASSERT_TRUE(started.has_value());
    ASSERT_EQ(boxes.seen().size(), 2u);
    EXPECT_EQ(boxes.seen()[0].text,
              QString("Your Copperwynde data file is damaged, and there is no automatic backup to restore."));
    const QStringList aside = files_in(dir_.path(), "copperwynde.db.*.damaged");
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(read_all(dir_.filePath(aside[0])), damaged);
    EXPECT_EQ(boxes.seen()[1].icon, QMessageBox::Information);
    EXPECT_EQ(boxes.seen()[1].title, QString("Started fresh"));
    EXPECT_EQ(boxes.seen()[1].text, "Copperwynde starts with a new, empty data file.\n\nThe damaged file was kept as:\n" +
                                        QDir::toNativeSeparators(dir_.filePath(aside[0])));
}

// A file or folder that cannot be written is said at start, not at the first save.
TEST_F(StartupTest, UnwritableFileOrFolderIsRefusedAtStartWithThePathAndTheReason) {
    struct Case {
        const char* name;
        bool lock_folder;  // else the file
        QString expected_start;
    };
    for (const Case& c : {Case{"file", false, "Copperwynde cannot save to its data file "},
                          Case{"folder", true, "Copperwynde cannot write in the folder of its data file, "}}) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString db = QDir(dir.path()).filePath("data/copperwynde.db");
        QDir().mkpath(QFileInfo(db).absolutePath());
        { auto conn = ui::open_database(db, {}); }
        const QByteArray before = read_all(db);
        const QString locked = c.lock_folder ? QFileInfo(db).absolutePath() : db;
        // Declared after dir and so destroyed before it: the file or folder is writable again by
        // the time the temporary directory is deleted. It also comes after the database was made,
        // which needs the write access taken away here.
        Unwritable guard(locked);
        if (guard.writable()) GTEST_SKIP() << "this process can write whatever the permissions";

        test::BoxAnswers boxes({"OK"});
        EXPECT_FALSE(ui::start(db, app_pages()).has_value());
        ASSERT_EQ(boxes.seen().size(), 1u);
        const test::SeenBox& box = boxes.seen()[0];
        EXPECT_EQ(box.icon, QMessageBox::Critical);
        EXPECT_TRUE(box.text.startsWith(c.expected_start + QDir::toNativeSeparators(locked) + ": "))
            << box.text.toStdString();
        // Cuts off the known opening, the path and the two characters ": ", leaving only the
        // reason. Had the system given none, the rest would begin with the full stop that closes
        // the sentence.
        const QString reason = box.text.mid(c.expected_start.size() + QDir::toNativeSeparators(locked).size() + 2);
        EXPECT_FALSE(reason.startsWith('.')) << box.text.toStdString();  // the system's reason is given
        EXPECT_EQ(read_all(db), before);
        EXPECT_TRUE(backup::list_auto_snapshots(db).size() <= 1u);
    }
}

// A missing file is judged by the nearest folder that exists, where the new ones would go.
TEST_F(StartupTest, MissingFileIsJudgedByTheNearestExistingFolder) {
    QDir().mkpath(path("locked"));
    // Asked first while the folder can still be written. The same path raises no objection now, so
    // the one found below comes from the lock and not from the folders that do not exist yet.
    EXPECT_EQ(ui::detail::cannot_write(path("locked/new/deeper/copperwynde.db")), std::nullopt);
    Unwritable guard(path("locked"));
    if (guard.writable()) GTEST_SKIP() << "this process can write whatever the permissions";
    const auto why = ui::detail::cannot_write(path("locked/new/deeper/copperwynde.db"));
    ASSERT_TRUE(why.has_value());
    EXPECT_TRUE(why->contains(QDir::toNativeSeparators(path("locked")) + ": ")) << why->toStdString();
    // The first call ran while the folder was writable, so a check that created folders in order
    // to try them would have left them here. It may only ask.
    EXPECT_FALSE(QFileInfo::exists(path("locked/new")));
}

// ---- the checks: quick before the window, full behind it ----

// What recovery is for is found before anything opens the file: it is offered, and Quit
// leaves the file as it was.
TEST_F(StartupTest, StartCheckFindsACutShortBrokenOrForeignFileBeforeOpening) {
    const QString whole = path("whole.db");
    { auto conn = ui::open_database(whole, {}); }
    const QByteArray image = read_all(whole);
    QByteArray broken = image;
    // The first 4096 bytes stay whole, and with them SQLite's file header. The file still starts
    // like a proper database, and the damage shows only when later pages are read.
    for (qsizetype i = 4096; i < broken.size(); ++i) broken[i] = char(0x5a);
    // The cut file keeps a header that counts more pages than are left, the second has a good
    // header over unreadable pages, and the third has no database header at all.
    const std::pair<const char*, QByteArray> cases[] = {
        {"cut short", image.left(image.size() / 2)},
        {"broken pages", broken},
        {"not a database", QByteArray("somebody's notes, not a database\n").repeated(200)},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        QTemporaryDir dir;
        const QString db = dir.filePath("copperwynde.db");
        write_file(db, bytes);
        PromptLog log;
        EXPECT_THROW(ui::open_database(db, log.hooks(ui::RecoveryAnswer::Quit)), ui::StartupQuit);
        EXPECT_EQ(log.asked_without_backup, QStringList{db});
        EXPECT_EQ(read_all(db), bytes);
        // A journal beside the file would show that something had begun to write to it before the
        // question was answered.
        EXPECT_FALSE(QFileInfo::exists(db + "-journal"));
    }
}

// An index out of step with its table passes the start check; the full check on the snapshot's
// thread finds it, keeps no snapshot of it and tells the GUI thread, only while it is there.
TEST_F(StartupTest, SnapshotThreadRefusesADamagedFileAndTellsTheGuiThread) {
    const QString db = db_with_snapshot_then(path("copperwynde.db"), "Whole Ltd");
    // Hidden entries and folders are listed as well, so that a half-written copy would be noticed
    // under whatever name it had.
    const auto backups = [&] {
        return QDir(backup::auto_backup_dir(db)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    };
    const QStringList backups_before = backups();
    test::disagree_index_with_its_table(db);
    // Has to hold for the rest to mean anything: if the quick check already saw this damage, the
    // test would say nothing about the full check on the thread.
    ASSERT_EQ(backup::check_db_health(db).state, backup::DbState::Healthy);

    QStringList told;
    const auto tell = [&](const QString& finding) {
        EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
        told << finding;
    };
    {
        ui::BackgroundSnapshot snapshot(db, tell);
        snapshot.wait();
        EXPECT_TRUE(told.isEmpty());  // it comes through the GUI thread's events
        // The thread has ended, but its finding still waits in the event queue of the GUI thread;
        // running the events is what calls tell.
        QCoreApplication::processEvents();
        ASSERT_EQ(told.size(), 1);
        EXPECT_TRUE(told[0].contains("damage_probe_a")) << told[0].toStdString();
        EXPECT_EQ(snapshot.damage(), told[0]);
    }
    // Gone before its finding was delivered: nobody is told.
    {
        ui::BackgroundSnapshot snapshot(db, tell);
        snapshot.wait();
    }
    // Gives a finding that was still queued its chance to arrive. The count stays at 1, the one
    // from the first block, because the object it was meant for is gone.
    QCoreApplication::processEvents();
    EXPECT_EQ(told.size(), 1);
    EXPECT_EQ(backups(), backups_before);  // no snapshot, and no part of one
}

// The application's quit stops the check behind the window where it is and waits for its
// thread: a damaged file whose check was cut short is reported to nobody and gets no snapshot.
TEST_F(StartupTest, TheQuitStopsTheCheckBehindTheWindowAndNoDamageIsReported) {
    const QString db = db_with_snapshot_then(path("copperwynde.db"), "Whole Ltd");
    {
        // Enough pages that the copy and its check are still running when the quit comes.
        auto conn = db::connect(db);
        // 400000 rows with 40 characters of text each come to about 16 MB for the text alone,
        // which gives the copy and the check real work to be stopped in.
        conn->exec_script("CREATE TABLE filler (n INTEGER, t TEXT);"
                          "WITH RECURSIVE k(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM k WHERE n < 400000) "
                          "INSERT INTO filler SELECT n, printf('%040d', n) FROM k;");
    }
    const QStringList backups_before =
        QDir(backup::auto_backup_dir(db)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    test::disagree_index_with_its_table(db);
    QStringList told;
    {
        ui::BackgroundSnapshot snapshot(db, [&](const QString& finding) { told << finding; });
        // There is no wait() before this, unlike in the other tests, since the stop has to arrive
        // while the thread is still at work.
        ui::stop_running_work();
        QCoreApplication::processEvents();
        // Looked at while the snapshot object still exists and after the events have run, so the
        // silence comes from the stopped check and not from the object having been destroyed.
        EXPECT_FALSE(snapshot.damage().has_value());
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(told.isEmpty());
    EXPECT_EQ(QDir(backup::auto_backup_dir(db)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              backups_before);
}

// The whole way through: the window opens on the file, the check behind it finds the damage,
// and the recovery is offered with nothing open on the file; Restore brings the snapshot back.
TEST_F(StartupTest, DamageFoundBehindTheWindowIsOfferedForRecovery) {
    const QString db = db_with_snapshot_then(path("copperwynde.db"), "Whole Ltd");
    const QStringList snapshots = backup::list_auto_snapshots(db);
    test::disagree_index_with_its_table(db);
    PromptLog log;
    // Counts the calls of the last argument of start. It must come once, when the finding is
    // delivered through the events, because this is the signal to end the run and offer the
    // recovery.
    int ended = 0;
    auto started = ui::start(db, app_pages(), log.hooks(ui::RecoveryAnswer::Restore), [&] { ++ended; });
    ASSERT_TRUE(started.has_value());
    EXPECT_TRUE(started->window->isVisible());
    EXPECT_EQ(log.asked, 0);  // the start check found nothing
    started->snapshot->wait();
    QCoreApplication::processEvents();
    ASSERT_TRUE(started->snapshot->damage().has_value());
    EXPECT_EQ(ended, 1);
    // The damaged file has added no snapshot of its own, so the whole one is still the latest and
    // is what Restore brings back.
    EXPECT_EQ(backup::list_auto_snapshots(db), snapshots);

    // The running start is moved in and so handed over, which lets the function close its window
    // and connection before the file is replaced. What comes back is a new run and takes its
    // place.
    started = ui::restart_after_damage(std::move(started), db, app_pages(), log.hooks(ui::RecoveryAnswer::Restore));
    ASSERT_TRUE(started.has_value());
    EXPECT_EQ(log.asked, 1);
    EXPECT_TRUE(log.reports.isEmpty()) << log.reports.join('\n').toStdString();
    ASSERT_EQ(log.told.size(), 1);
    EXPECT_TRUE(log.told[0].startsWith("Backup restored: ")) << log.told[0].toStdString();
    EXPECT_EQ(settings::get_text(*started->conn, "biz_name"), QString("Whole Ltd"));
    EXPECT_EQ(started->conn->scalar("PRAGMA integrity_check")->as_text(), QString("ok"));
    const QStringList kept = files_in(dir_.path(), "copperwynde.db.*.pre-restore");
    EXPECT_EQ(kept.size(), 1);  // the damaged file, kept aside
    // The new run has a background check of its own. It is waited for and its events are run, so
    // that the empty result below comes from a finished check of the restored file.
    started->snapshot->wait();
    QCoreApplication::processEvents();
    EXPECT_FALSE(started->snapshot->damage().has_value());
}

// Without a snapshot, Quit leaves the damaged file exactly as it was.
TEST_F(StartupTest, DamageFoundBehindTheWindowWithoutSnapshotCanBeLeftAlone) {
    // open_database by itself takes no snapshot, as the first-run test shows, so there is nothing
    // to restore when the damage is found.
    const QString db = path("copperwynde.db");
    { auto conn = ui::open_database(db, {}); }
    test::disagree_index_with_its_table(db);
    PromptLog log;
    auto started = ui::start(db, app_pages(), log.hooks(ui::RecoveryAnswer::Quit));
    ASSERT_TRUE(started.has_value());
    started->snapshot->wait();
    QCoreApplication::processEvents();
    ASSERT_TRUE(started->snapshot->damage().has_value());
    EXPECT_TRUE(backup::list_auto_snapshots(db).isEmpty());
    // The run is closed before the bytes are read, so the comparison below starts from a file that
    // no window or connection is still using.
    started.reset();
    const QByteArray damaged = read_all(db);
    // An empty optional is passed because the earlier run is already closed. Quit then gives an
    // empty result here and no StartupQuit reaches the caller, as it does from open_database.
    EXPECT_FALSE(ui::restart_after_damage(std::nullopt, db, app_pages(), log.hooks(ui::RecoveryAnswer::Quit)));
    EXPECT_EQ(log.asked_without_backup, QStringList{db});
    EXPECT_EQ(read_all(db), damaged);
}

}  // namespace startup_tests
