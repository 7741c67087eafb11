// The label dialog's engine: what it opens with and what a print or an export saves.
#include "app/clients/dosepage.h"
#include "app/core/settings.h"
#include "app/ops/label_jobs.h"

#include "support/db_checks.h"
#include "support/temp_db.h"

#include <gtest/gtest.h>

namespace label_jobs_tests {

using namespace cw;
using namespace cw::label_jobs;

namespace {

struct LabelJobs : ::testing::Test {
    test::TempDb db;
    db::Connection& c = db.conn();
    // Members are set up in the order they are declared, so db and c must stay above this one,
    // whose lambda already inserts through them. The commit puts the product into the file before
    // a test compares it.
    std::int64_t product = [this] {
        const auto id = test::insert_row(c, "product", {{"code", "BPC"}, {"name", "BPC-157"}, {"active", 1}});
        c.commit();
        return id;
    }();

    // Starts from the choices the dialog itself would open with, so a test changes just the field
    // it is about and the others stay valid.
    LabelSave save() {
        LabelSave s{.product_id = product};
        s.choices = read_label_form(c, product).choices;
        return s;
    }
    QString stored(const char* column) {
        // The column name is put into the SQL as text because a placeholder cannot stand for a
        // column. NULL comes back as the word NULL, so it can be told from a stored empty text.
        return c.query_one(QString("SELECT %1 FROM product WHERE id = ?").arg(column), {product})
            ->value(column)
            .as_text()
            .value_or("NULL");
    }
};

}  // namespace

TEST_F(LabelJobs, BadInputIsRefusedWithASentenceBeforeAnyWrite) {
    // Each case spoils one valid save or run. The tag size case also switches the target to d30,
    // since the default form may be for the other printer. For the copies, 0 and 101 are the
    // nearest values outside 1 to 100.
    const struct {
        const char* what;
        std::function<void(LabelSave&, PrintRun&)> spoil;
        const char* sentence;
    } cases[] = {
        {"target", [](LabelSave& s, PrintRun&) { s.choices.target = "laser"; }, "Pick a print target: the M2 or the D30."},
        {"size", [](LabelSave& s, PrintRun&) { s.choices.vial_size = "40x12"; }, "Pick a label size from the list."},
        {"tag size", [](LabelSave& s, PrintRun&) { s.choices.target = "d30"; s.choices.tag_size = "40x20"; },
         "Pick a tag size from the list."},
        {"style", [](LabelSave& s, PrintRun&) { s.choices.style = "fancy"; }, "Pick a label style from the list."},
        {"dpi", [](LabelSave& s, PrintRun&) { s.choices.dpi = 250; }, "The printer resolution must be 300 or 203 dpi."},
        {"no copies", [](LabelSave&, PrintRun& r) { r.copies = 0; }, "Copies must be a whole number from 1 to 100."},
        {"too many", [](LabelSave&, PrintRun& r) { r.copies = 101; }, "Copies must be a whole number from 1 to 100."},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        LabelSave s = save();
        // The new descriptor gives the save something to write. If a check came after the first
        // write, the comparison of the database would show it.
        s.descriptor = "changed";
        PrintRun run{.copies = 1};
        k.spoil(s, run);
        const auto e = test::expect_throws_unchanged<std::invalid_argument>(db, [&] { save_label_job(c, s, run); });
        ASSERT_TRUE(e);
        EXPECT_STREQ(e->what(), k.sentence);
    }
}

TEST_F(LabelJobs, ASaveKeepsTrimmedTextsDropsADoseLinkAndLogsOnlyWithAProduct) {
    LabelSave s = save();
    s.descriptor = "  Vial  ";
    s.qr = QString::fromUtf8(dosepage::DOSE_PAGE_BASE) + "?p=BPC&c=abcdefgh";
    s.choices.disc2 = " Keep cold ";
    // The result maps the lot event to its copies: event 17 with 5 copies gives {17: 5.0}.
    const auto counts = save_label_job(c, s, PrintRun{.lot_event_id = 17, .batch = " B-1 ", .copies = 5});
    EXPECT_EQ(stored("label_descriptor"), "Vial");
    EXPECT_EQ(stored("label_qr"), "") << "empty text, not NULL";
    EXPECT_EQ(stored("label_formula"), "");
    EXPECT_EQ(settings::get_text(c, "label_disc2"), "Keep cold");
    EXPECT_EQ(counts, (std::map<std::int64_t, double>{{17, 5.0}}));

    // A link that is not a dose page is kept, without its outer blanks. This save has no print
    // run, so it adds no row to label_print.
    s.qr = " https://lab.example/coa ";
    save_label_job(c, s);
    EXPECT_EQ(stored("label_qr"), "https://lab.example/coa");

    // Without a product the choices are saved, nothing is logged.
    LabelSave none = save();
    none.product_id.reset();
    none.choices.target = "d30";
    none.choices.tag_border = "double";
    EXPECT_TRUE(save_label_job(c, none, PrintRun{.copies = 2}).empty());
    EXPECT_EQ(settings::get_text(c, "label_target"), "d30");
    EXPECT_EQ(settings::get_text(c, "label_tag_border"), "double");
    // Three saves have run and only the first had both a product and a print run, hence one row.
    EXPECT_EQ(c.query_one("SELECT COUNT(*) AS n FROM label_print")->integer("n"), 1);

    // The most copies a run takes is logged as given.
    EXPECT_EQ(save_label_job(c, s, PrintRun{.lot_event_id = 18, .copies = 100}).at(18), 100.0);
    EXPECT_EQ(c.query_one("SELECT COUNT(*) AS n FROM label_print")->integer("n"), 2);
}

TEST_F(LabelJobs, TheM2DensityIsTheWholePartOfItsSettingAndThreeForNoneOrZero) {
    // The cases cover the whole part (4.9 gives 4, not 5) and the fallback to 3 for zero, empty
    // text, a word and nan.
    const struct {
        const char* stored;
        int density;
    } cases[] = {{"5", 5}, {"4.9", 4}, {"0", 3}, {"", 3}, {"dark", 3}, {"nan", 3}};
    for (const auto& k : cases) {
        settings::set_setting(c, "niimbot_density", k.stored);
        EXPECT_EQ(read_label_form(c, product).niimbot_density, k.density) << k.stored;
    }
}

}  // namespace label_jobs_tests
