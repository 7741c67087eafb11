// The dose page's side of the program: scan codes, QR links and the product data document,
// over a real database, and the command line that writes the document as its own process.
#include "app/clients/dosepage.h"
#include "app/core/dates.h"
#include "app/core/settings.h"
#include "app/model/titration.h"
#include "support/db_checks.h"
#include "support/temp_db.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

namespace dosepage_tests {

using namespace cw;
using test::insert_row;

namespace {

using Id = std::int64_t;

// Also the 'generated' date in THREE_PRODUCTS, so the two have to change together.
const QDate TODAY(2026, 3, 1);

// A file that cannot be opened reads as empty, which makes a comparison with the expected document
// fail instead of stopping the test.
QByteArray read_file(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The members are public because three_products, a free function, fills the database through them.
class DosePage : public ::testing::Test {
public:
    test::TempDb db;
    db::Connection& c = db.conn();
    // Holds for this process only. The command line runs as its own process and sees the real
    // date.
    dates::FixedToday day{TODAY};

    // A strength of nullopt is stored as NULL, which is not the same input as the 0.0 used for
    // some diluents.
    Id product(const QString& code, const QString& name, std::optional<double> strength, int active = 1) {
        return insert_row(c, "product", {{"code", code}, {"name", name}, {"strength_mg", strength}, {"active", active}});
    }
    // Stock is not a column on the product: it results from inventory events, so an opening
    // balance is the shortest way to put vials on the shelf.
    void stock(Id product_id, double vials) {
        insert_row(c, "inventory_event", {{"event_date", "2026-01-02"}, {"product_id", product_id},
                                          {"movement_type", "starting_balance"}, {"qty_in", vials},
                                          {"status", "Closed"}});
    }
    // Tests that need a client but no product pass 0 as the product id.
    Id client(const char* stage, Id product_id) {
        return insert_row(c, "person", {{"name", "Client"}, {"stage", stage}, {"product_id", product_id}});
    }
    QByteArray json() {
        c.commit();
        return dosepage::dose_data_json(dosepage::export_dose_data(c));
    }
    // Returns the codes in document order, so a comparison checks the order as well as the
    // selection.
    std::vector<QString> listed_codes() {
        c.commit();
        std::vector<QString> out;
        for (const auto& p : dosepage::export_dose_data(c).products) out.push_back(p.code);
        return out;
    }
};

// Three products as the page shows them: a diluent, a peptide on its family's default ladder
// and one whose schedule is switched off, with its own shelf life.
void three_products(DosePage& t) {
    db::Connection& c = t.c;
    t.stock(t.product("BW3", "Bac Water 3mL", 0.0), 20);
    // TR60 gets no stock. It is listed only because an active client takes it.
    t.client("active", t.product("TR60", "Tirzepatide 60mg", 60.0));
    c.commit();
    // The name is the link: TR60 has no template of its own and finds this one as the default for
    // the family named in its product name.
    const Id ladder = titration::create_template(c, "Standard Tirzepatide");
    titration::save_steps(c, ladder, {{1, 2.5}, {5, 5.0}, {9, 7.5}});
    const Id sema = t.product("SM10", "Semaglutide 10mg", 10.0);
    // A template id of 0 switches the schedule off, which differs from NULL, where the family
    // default applies. The 45 days override the global shelf life.
    c.exec("UPDATE product SET dose_template_id = 0, shelf_life_days = 45 WHERE id = ?", {sema});
    t.stock(sema, 4);
    c.commit();
}

// Compared byte for byte, so the indentation, the key order, the '.0' on whole figures and the
// final newline all count. The raw string opens right before the brace to avoid a leading newline.
// Products come in id order, a diluent has a note in place of strength and schedule, and a
// switched-off schedule is an empty list rather than a missing key.
const char* const THREE_PRODUCTS = R"({
  "generated": "2026-03-01",
  "units_per_ml": 100.0,
  "products": {
    "BW3": {
      "name": "Bac Water 3mL",
      "type": "diluent",
      "note": "Use 3 mL per peptide vial when reconstituting."
    },
    "TR60": {
      "name": "Tirzepatide 60mg",
      "strength_mg": 60.0,
      "recon_ml": [
        2.0,
        3.0
      ],
      "shelf_days": 60.0,
      "schedule": [
        [
          1,
          2.5
        ],
        [
          5,
          5.0
        ],
        [
          9,
          7.5
        ]
      ]
    },
    "SM10": {
      "name": "Semaglutide 10mg",
      "strength_mg": 10.0,
      "recon_ml": [
        2.0,
        3.0
      ],
      "shelf_days": 45.0,
      "schedule": []
    }
  }
}
)";

}  // namespace

// ---------------------------------------------------------------- the QR link

TEST(DoseUrl, EncodesEveryValueSoItStaysOneValue) {
    // Passed in explicitly, so the encoding cases do not depend on the built-in address; only the
    // last check uses that.
    const QString base = "https://dose.test/dose";
    struct Case {
        const char* what;
        QString product;
        QString scan;
        QString url;
    };
    // The p key is written even for an empty product, while c appears only with a scan code. In
    // the row that tries to add a key, '&' becomes %26 and '=' becomes %3D, so the text stays
    // inside p. The accented letter is two UTF-8 bytes, C3 and A9, each escaped separately.
    const std::vector<Case> cases = {
        {"plain", "TR60", "", base + "?p=TR60"},
        {"with a scan code", "TR60", "aB-_9xYz", base + "?p=TR60&c=aB-_9xYz"},
        {"an empty scan code adds no c key", "TR60", QString(), base + "?p=TR60"},
        {"a slash and a blank", "A/B C", "", base + "?p=A%2FB%20C"},
        {"non-ASCII as upper-case UTF-8 bytes", QString::fromUtf8("é"), "", base + "?p=%C3%A9"},
        {"a value that would add a key", "X&c=evil", "a#b", base + "?p=X%26c%3Devil&c=a%23b"},
        {"unreserved characters pass", "a-._~Z9", "", base + "?p=a-._~Z9"},
        {"no product code", QString(), "", base + "?p="},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        EXPECT_EQ(dosepage::dose_url(k.product, k.scan, base), k.url);
    }
    EXPECT_EQ(dosepage::dose_url("TR60"), QString::fromUtf8(dosepage::DOSE_PAGE_BASE) + "?p=TR60");
}

TEST_F(DosePage, AScanCodeIsMintedOnceAndThenReturnedWithoutAWrite) {
    const Id person = client("active", 0);
    c.commit();
    const QString code = dosepage::ensure_scan_code(c, person);
    // Eight characters from letters, digits, '-' and '_', all of which pass through the link
    // encoding unchanged.
    EXPECT_TRUE(QRegularExpression("^[A-Za-z0-9_-]{8}$").match(code).hasMatch()) << code.toStdString();
    // A second connection sees only committed data, so finding the code there shows that the call
    // did not leave it in an open transaction.
    EXPECT_EQ(db.reopen()->scalar("SELECT scan_code FROM person WHERE id = ?", {person})->as_text(), code)
        << "the code is committed at once";

    // The token catches a write that stores the same value again, which comparing contents alone
    // could miss.
    const auto before = c.change_token();
    test::expect_unchanged(db, [&] { EXPECT_EQ(dosepage::ensure_scan_code(c, person), code); });
    EXPECT_EQ(c.change_token(), before) << "a second call writes nothing";

    EXPECT_NE(dosepage::ensure_scan_code(c, client("active", 0)), code);
    // A code already on the row is returned as it stands; one is minted only where there is none.
    const Id held = insert_row(c, "person", {{"name", "Held"}, {"scan_code", "kept-one"}});
    c.commit();
    EXPECT_EQ(dosepage::ensure_scan_code(c, held), "kept-one");
    EXPECT_THROW(dosepage::ensure_scan_code(c, 999), std::out_of_range);
}

// ---------------------------------------------------------------- the data document

TEST_F(DosePage, TheDocumentIsWrittenByteForByte) {
    three_products(*this);
    EXPECT_EQ(json(), QByteArray(THREE_PRODUCTS));

    // The file holds the same bytes, replaced whole by the next export.
    const QString path = QDir(db.dir()).filePath("page.json");
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    // The old content is longer than the new document, so a write that did not replace the whole
    // file would leave a tail of x's.
    old.write(QByteArray(5000, 'x'));
    old.close();
    EXPECT_EQ(dosepage::write_dose_data(c, path), path);
    EXPECT_EQ(read_file(path), QByteArray(THREE_PRODUCTS));
    // Given a folder, the export picks the name dose-data.json inside it and returns the full
    // path; given a file path, it returns that path as it came.
    EXPECT_EQ(dosepage::write_dose_data(c, db.dir()), QDir(db.dir()).filePath("dose-data.json"));
    EXPECT_EQ(read_file(QDir(db.dir()).filePath("dose-data.json")), QByteArray(THREE_PRODUCTS));
}

TEST_F(DosePage, TheMillilitresPerReconstitutionSetTheNoteAndTheChoices) {
    struct Case {
        const char* stored;
        const char* note;
        const char* recon;
    };
    // The choices are 2 and 3 plus the stored figure, in ascending order and without duplicates:
    // 2.5 lands between them, 1.25 goes first and 3.0 adds nothing. Zero and empty text both count
    // as 3. The note drops a trailing '.0' where the list keeps it.
    const std::vector<Case> cases = {
        {"2.5", "Use 2.5 mL", "\"recon_ml\": [\n        2.0,\n        2.5,\n        3.0\n      ],"},
        {"3.0", "Use 3 mL", "\"recon_ml\": [\n        2.0,\n        3.0\n      ],"},
        {"0", "Use 3 mL", "\"recon_ml\": [\n        2.0,\n        3.0\n      ],"},
        {"", "Use 3 mL", "\"recon_ml\": [\n        2.0,\n        3.0\n      ],"},
        {"1.25", "Use 1.25 mL", "\"recon_ml\": [\n        1.25,\n        2.0,\n        3.0\n      ],"},
    };
    // The mixed case and the missing strength show that the diluent is recognised by its name,
    // whatever the letter case.
    stock(product("BW", "bacteriostatic WATER", std::nullopt), 3);
    stock(product("P", "Peptide", 5.0), 3);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.stored);
        settings::set_setting(c, "bac_ml_per_recon", k.stored);
        const QByteArray out = json();
        EXPECT_TRUE(out.contains(QByteArray("\"note\": \"") + k.note + " per peptide vial when reconstituting.\""))
            << out.toStdString();
        // The pattern includes both brackets, so an extra or repeated choice would break the
        // match.
        EXPECT_TRUE(out.contains(k.recon)) << out.toStdString();
    }
}

TEST_F(DosePage, ShelfDaysComeFromTheProductThenTheSettingAndAreNullWhenOff) {
    const Id own = product("OWN", "Own shelf", 5.0);
    const Id global = product("GLB", "Global shelf", 5.0);
    // The product's own 30 days have to win even though the global setting below is switched off
    // with 0.
    c.exec("UPDATE product SET shelf_life_days = 30 WHERE id = ?", {own});
    stock(own, 1);
    stock(global, 1);
    settings::set_setting(c, "shelf_life_days", "0");
    const QByteArray out = json();
    // The match starts at the name and runs through to shelf_days, which ties the 30 to this
    // product and not to the other one.
    EXPECT_TRUE(out.contains("\"name\": \"Own shelf\",\n      \"strength_mg\": 5.0,\n      \"recon_ml\": [\n        "
                             "2.0,\n        3.0\n      ],\n      \"shelf_days\": 30.0,"))
        << out.toStdString();
    EXPECT_TRUE(out.contains("\"shelf_days\": null,")) << out.toStdString();
    const auto data = dosepage::export_dose_data(c);
    // Index 1 is the second product by id. std::get throws if the entry is a diluent, so the kind
    // is checked along the way.
    EXPECT_EQ(std::get<dosepage::PeptideEntry>(data.products.at(1).entry).shelf_days, std::nullopt);
}

// Each product has one reason to be listed or left out, so a wrong list points to the rule that
// broke.
TEST_F(DosePage, OnlyProductsInStockOrTakenByActiveClientsAreListed) {
    const Id paused_only = product("PAUSED", "Out of stock, paused client", 5.0);
    client("paused", paused_only);
    client("archived", paused_only);
    // Ten vials on the shelf do not list a product that is no longer active.
    stock(product("INACTIVE", "Bac water retired", 0.0, 0), 10);
    // In stock and active, but without a strength and not recognised as bacteriostatic water, so
    // there is nothing to show for it.
    stock(product("SALINE", "Saline", std::nullopt), 10);
    const Id stacked = product("STACK", "Stack only", 2.0);
    // The client's main product is 0, so only the stack item can bring STACK in.
    insert_row(c, "stack_item", {{"person_id", client("active", 0)}, {"product_id", stacked}});
    const Id used_up = product("USED", "Used up", 5.0);
    stock(used_up, 2);
    // Two vials in and two out leave a stock of zero.
    insert_row(c, "inventory_event", {{"event_date", "2026-01-03"}, {"product_id", used_up},
                                      {"movement_type", "deliver_use"}, {"qty_out", 2.0}, {"status", "Closed"}});
    // ALONE is inserted between the two rows that share a code, which separates the place of the
    // entry from its content.
    stock(product("DUP", "First of a code", 5.0), 1);
    stock(product("ALONE", "In stock", 5.0), 1);
    stock(product("DUP", "Second of a code", 7.0), 1);
    EXPECT_EQ(listed_codes(), (std::vector<QString>{"STACK", "DUP", "ALONE"}));
    const auto data = dosepage::export_dose_data(c);
    EXPECT_EQ(std::get<dosepage::PeptideEntry>(data.products.at(1).entry).name, "Second of a code")
        << "the higher id's entry under the code's first place";
}

TEST_F(DosePage, AScheduleComesFromTheProductsLadderOrItsFamilysDefault) {
    c.commit();
    const Id sema = titration::create_template(c, "Standard Semaglutide");
    titration::save_steps(c, sema, {{1, 0.25}, {5, 0.5}});
    const Id own = titration::create_template(c, "Own");
    titration::save_steps(c, own, {{2, 1.0}});
    const Id empty = titration::create_template(c, "Empty");
    struct Case {
        const char* name;
        std::optional<Id> ladder;
        std::vector<dosepage::ScheduleStep> schedule;
    };
    // NULL looks for a default by the family named in the product, 0 means no schedule, and any
    // other id means that ladder alone. A ladder without steps gives an empty schedule and does
    // not fall back to the default.
    const std::vector<Case> cases = {
        {"compounded SEMAGLUTIDE", std::nullopt, {{1, 0.25}, {5, 0.5}}},
        {"Tirzepatide + semaglutide", std::nullopt, {{1, 0.25}, {5, 0.5}}},  // no Standard Tirzepatide
        {"Semaglutide, switched off", Id{0}, {}},
        {"Semaglutide on its own ladder", own, {{2, 1.0}}},
        {"Semaglutide on a ladder without steps", empty, {}},
        {"Retatrutide", std::nullopt, {}},
        {"BPC-157", std::nullopt, {}},
    };
    for (const Case& k : cases) {
        const Id p = product(k.name, k.name, 5.0);
        // An empty optional is bound as NULL, which is what leads to the family default.
        c.exec("UPDATE product SET dose_template_id = ? WHERE id = ?", {k.ladder, p});
        stock(p, 1);
    }
    c.commit();
    const auto data = dosepage::export_dose_data(c);
    // Products are matched to cases by position, which works because they were inserted in the
    // same order and each has its own code.
    ASSERT_EQ(data.products.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const auto& got = std::get<dosepage::PeptideEntry>(data.products[i].entry).schedule;
        ASSERT_EQ(got.size(), cases[i].schedule.size());
        for (std::size_t s = 0; s < got.size(); ++s) {
            EXPECT_EQ(got[s].week_start, cases[i].schedule[s].week_start);
            EXPECT_EQ(got[s].weekly_dose_mg, cases[i].schedule[s].weekly_dose_mg);
        }
    }
}

TEST_F(DosePage, EveryCharacterOutsidePrintableAsciiIsEscaped) {
    stock(product(QString::fromUtf8("Ré"), QString::fromUtf8("Sémaglutide \"10\" \\ 🧪\n"), 1e21), 1);
    const QByteArray out = json();
    EXPECT_TRUE(out.contains("\"R\\u00e9\": {\n      \"name\": \"S\\u00e9maglutide \\\"10\\\" \\\\ \\ud83e\\uddea\\n\",\n"
                             "      \"strength_mg\": 1e+21,"))
        << out.toStdString();
    // The cast matters where char is signed: a byte of 0x80 or more would be negative and pass the
    // comparison.
    for (const char ch : out) EXPECT_LT(static_cast<unsigned char>(ch), 0x80);
}

TEST_F(DosePage, AFigureThatIsNoNumberIsRefusedWithASentence) {
    const Id p = product("INF", "Infinite", 5.0);
    stock(p, 1);
    // The literal is too large for a double and becomes infinity, a value JSON has no way to
    // write.
    c.exec("UPDATE product SET strength_mg = 9e999 WHERE id = ?", {p});
    c.commit();
    // Written out with try and catch because the message is checked too; it names the product by
    // its code so the user can find the row.
    try {
        dosepage::export_dose_data(c);
        ADD_FAILURE() << "exported";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "The strength of INF is not a number.");
    }
}

// ---------------------------------------------------------------- the command line

namespace {

struct ToolRun {
    // Stays -1 unless the process ended by itself, so a crash cannot be taken for one of the
    // program's own exit codes.
    int exit_code = -1;
    QString out = {};
    QString err = {};
};

// Runs the built program with the database path in its environment and the given folder as its
// working directory, which is what relative targets are resolved against. Everything it needs has
// to be committed first, since it opens its own connection.
ToolRun dose_data(const QString& db_path, const QString& folder, const QStringList& args) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("COPPERWYNDE_DB", db_path);
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(folder);
    p.start(CW_DOSE_DATA, args);
    // False both when the program does not start and when it is still running after a minute.
    EXPECT_TRUE(p.waitForFinished(60000));
    return {.exit_code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            .out = QString::fromUtf8(p.readAllStandardOutput()),
            .err = QString::fromUtf8(p.readAllStandardError())};
}

}  // namespace

TEST_F(DosePage, TheCommandLineWritesTheDocumentToTheCurrentFolderAFolderOrAFile) {
    three_products(*this);
    QTemporaryDir work;
    // The folder has to exist beforehand: that is how 'site' is taken as a folder and not as a
    // file name.
    ASSERT_TRUE(QDir(work.path()).mkdir("site"));
    struct Case {
        QStringList args;
        QString printed;
    };
    const std::vector<Case> cases = {
        {{}, "dose-data.json"},
        {{"site"}, "site/dose-data.json"},
        {{"site/page.json"}, "site/page.json"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.printed.toStdString());
        const ToolRun r = dose_data(db.path(), work.path(), k.args);
        EXPECT_EQ(r.exit_code, 0) << r.err.toStdString();
        // The path is printed as the user gave it, relative, with the default file name added
        // where a folder was named.
        EXPECT_EQ(r.out, "wrote " + k.printed + "\n");
        // The process reads the real date; the document is otherwise the one above.
        const QByteArray written = read_file(QDir(work.path()).filePath(k.printed));
        const QByteArray today = QByteArray("\"generated\": \"") + dates::iso(QDate::currentDate()).toLatin1();
        // Only the date is swapped for the pinned one; the rest has to match byte for byte.
        EXPECT_EQ(QByteArray(written).replace(today, "\"generated\": \"2026-03-01"), QByteArray(THREE_PRODUCTS));
    }
    // A write that fails says so on standard error alone.
    QFile blocker(QDir(work.path()).filePath("blocker"));
    // A plain file stands where the target needs a folder, so the write cannot succeed.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const ToolRun failed = dose_data(db.path(), work.path(), {"blocker/page.json"});
    EXPECT_EQ(failed.exit_code, 1);
    EXPECT_EQ(failed.out, "");
    EXPECT_TRUE(failed.err.startsWith("dose-data: ")) << failed.err.toStdString();
}

TEST(DoseDataCommand, AMissingDatabaseIsRefusedAndNoFileIsCreated) {
    QTemporaryDir work;
    const QString missing = QDir(work.path()).filePath("typo.db");
    const ToolRun r = dose_data(missing, work.path(), {});
    EXPECT_NE(r.exit_code, 0);
    EXPECT_TRUE(r.err.contains(missing)) << r.err.toStdString();
    EXPECT_TRUE(r.out.isEmpty());
    // Opening a database can create the file, so a mistyped path has to be refused before that
    // happens.
    EXPECT_FALSE(QFileInfo::exists(missing));
    // Nothing at all was written: neither a database nor a document.
    EXPECT_TRUE(QDir(work.path()).isEmpty());

    const ToolRun too_many = dose_data(missing, work.path(), {"a", "b"});
    // Code 2 sets a wrong call apart from the 1 that a failed write returns.
    EXPECT_EQ(too_many.exit_code, 2) << "more than one target is refused";
}

}  // namespace dosepage_tests
