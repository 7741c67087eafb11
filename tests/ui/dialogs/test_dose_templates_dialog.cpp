// The ladder editor as a real dialog over a real database: what it saves, what it refuses and
// what its delete prompt counts.
#include "app/model/titration.h"
#include "app/ui/dialogs/clients/dose_templates_dialog.h"
#include "app/ui/kit/theme.h"
#include "support/box_answers.h"
#include "support/db_checks.h"
#include "support/temp_db.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>

#include <gtest/gtest.h>

namespace dose_templates_dialog_tests {

using namespace cw;
using test::insert_row;
using titration::Step;
using ui::DoseTemplatesDialog;

namespace {

using Id = std::int64_t;

class LadderEditorTest : public ::testing::Test {
protected:
    test::TempDb db;
    db::Connection& c = db.conn();

    // Each pair is a week and its dose. The template is created first because its steps are stored
    // under the new id.
    Id ladder(const QString& name, const std::vector<std::pair<double, double>>& steps) {
        const Id id = titration::create_template(c, name);
        titration::save_steps(c, id, steps);
        return id;
    }
    // Reads the database afresh, so edits still in the table are not seen. An unknown id gives an
    // empty list, the same as a ladder without steps.
    std::vector<Step> steps_of(Id id) {
        for (const auto& t : titration::list_templates(c))
            if (t.id == id) return t.steps;
        return {};
    }
    // Joins week and dose as "1|2.5". Both cells of every row must hold an item, since they are
    // read without a null check.
    static QStringList row_texts(QTableWidget* t) {
        QStringList out;
        for (int r = 0; r < t->rowCount(); ++r) out << t->item(r, 0)->text() + "|" + t->item(r, 1)->text();
        return out;
    }
    // Replaces the whole table with raw text, just as typed, so tests can enter values the dialog
    // has to refuse. The table owns the new items.
    static void set_rows(QTableWidget* t, const std::vector<std::pair<QString, QString>>& rows) {
        // Going through zero rows drops the old items, so nothing from the earlier content is left
        // in the table.
        t->setRowCount(0);
        t->setRowCount(static_cast<int>(rows.size()));
        for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
            t->setItem(r, 0, new QTableWidgetItem(rows[static_cast<std::size_t>(r)].first));
            t->setItem(r, 1, new QTableWidgetItem(rows[static_cast<std::size_t>(r)].second));
        }
    }
    // The text must match exactly, but the colour need only occur in the style sheet. Checking
    // both catches an error shown in the notice colour.
    static bool shows(const QLabel* status, const QString& text, const QString& colour) {
        return status->text() == text && status->styleSheet().contains(colour);
    }
};

}  // namespace

TEST_F(LadderEditorTest, AddStepFollowsTheLastWeekOrStartsAtWeekOne) {
    const Id ramp = ladder("Ramp", {{1, 2.5}, {5, 5}});
    DoseTemplatesDialog dialog(c);
    ASSERT_EQ(dialog.current_ladder(), ramp);
    QTableWidget* t = dialog.steps_table();
    EXPECT_EQ(row_texts(t), (QStringList{"1|2.5", "5|5"}));

    // The new week is four after the last one, 5 + 4 = 9, and its dose starts at 0.
    dialog.add_step();
    EXPECT_EQ(row_texts(t), (QStringList{"1|2.5", "5|5", "9|0"}));
    EXPECT_EQ(t->currentRow(), 2);
    EXPECT_EQ(t->currentColumn(), 1);  // the new dose cell is open for typing

    t->setRowCount(0);
    dialog.add_step();
    EXPECT_EQ(row_texts(t), (QStringList{"1|0"}));
    // A last week that does not read counts as 0.
    t->item(0, 0)->setText("soon");
    // A last week of 0 leads to week 1, as in an empty table, and not to 0 + 4.
    dialog.add_step();
    EXPECT_EQ(t->item(1, 0)->text(), "1");
}

TEST_F(LadderEditorTest, SaveLadderTruncatesWeeksKeepsTheLaterRowOfAWeekAndSaysSaved) {
    const Id ramp = ladder("Ramp", {{1, 1}});
    DoseTemplatesDialog dialog(c);
    // 2.7 is cut to week 2. Rounding would make it 3 and merge it with the other two rows. Of the
    // two rows for week 3, the later dose, 2, is kept.
    set_rows(dialog.steps_table(), {{"2.7", "5"}, {"3", "1"}, {"3", "2"}});
    dialog.save_ladder();
    EXPECT_EQ(steps_of(ramp), (std::vector<Step>{{2, 5.0}, {3, 2.0}}));
    // The table is filled again from what was saved, so three typed rows come back as two.
    EXPECT_EQ(row_texts(dialog.steps_table()), (QStringList{"2|5", "3|2"}));
    EXPECT_TRUE(shows(dialog.status_line(), "Saved \u2713", ui::NOTICE_INK));
}

TEST_F(LadderEditorTest, RefusedStepsAreShownInRedAndWriteNothing) {
    const Id ramp = ladder("Ramp", {{1, 1}, {4, 2}});
    struct Case {
        std::vector<std::pair<QString, QString>> rows;
        QString error;
    };
    // QString's number parsing accepts nan and inf, so they need a refusal of their own. A comma
    // is refused and not dropped, or 1,5 would become week 15. Blank cells read as 0, which is why
    // an empty row fails on its week and not as a bad number. Row numbers in the messages count
    // from 1.
    const Case cases[] = {
        {{}, "A ladder needs at least one step."},
        {{{"1", "nan"}}, "Row 1: \u201cnan\u201d is not a number."},
        {{{"1", "2"}, {"inf", "2"}}, "Row 2: \u201cinf\u201d is not a number."},
        {{{"3 wk", "2"}}, "Row 1: \u201c3 wk\u201d is not a number."},
        {{{"1,5", "2"}}, "Row 1: \u201c1,5\u201d is not a number."},
        {{{"", ""}}, "Week numbers start at 1."},
        {{{"2", "-1"}}, "A weekly dose can't be negative."},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.error.toStdString());
        // A new dialog for each case, so the message checked cannot be left over from the case
        // before.
        DoseTemplatesDialog dialog(c);
        set_rows(dialog.steps_table(), k.rows);
        test::expect_unchanged(db, [&] { dialog.accept(); });
        EXPECT_NE(dialog.result(), QDialog::Accepted);
        EXPECT_TRUE(shows(dialog.status_line(), k.error, ui::ERROR_INK)) << dialog.status_line()->text().toStdString();
    }
    // The seeded steps are intact after all the refusals, so no part of a refused table was
    // stored.
    EXPECT_EQ(steps_of(ramp), (std::vector<Step>{{1, 1.0}, {4, 2.0}}));

    // A valid table closes the dialog as accepted, saved.
    DoseTemplatesDialog dialog(c);
    set_rows(dialog.steps_table(), {{"1", "0.5"}});
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(steps_of(ramp), (std::vector<Step>{{1, 0.5}}));
}

TEST_F(LadderEditorTest, SwitchingLaddersSavesTheOneLeftAndARefusalDoesNotHoldUpTheSwitch) {
    const Id a = ladder("Alpha", {{1, 1}});
    const Id b = ladder("Beta", {{1, 3}, {3, 6}});
    DoseTemplatesDialog dialog(c);
    ASSERT_EQ(dialog.ladder_list()->count(), 2);
    set_rows(dialog.steps_table(), {{"1", "1.5"}});
    // Changing the row saves the table to Alpha before Beta's steps are loaded. In the other
    // order, Alpha's edit would be lost or land in Beta.
    dialog.ladder_list()->setCurrentRow(1);
    EXPECT_EQ(steps_of(a), (std::vector<Step>{{1, 1.5}}));
    EXPECT_EQ(dialog.current_ladder(), b);
    EXPECT_EQ(row_texts(dialog.steps_table()), (QStringList{"1|3", "3|6"}));

    set_rows(dialog.steps_table(), {{"0", "1"}});
    // Week 0 is refused, yet the switch goes ahead. Beta keeps its stored steps, the typed row is
    // dropped, and the error stays visible although Alpha is now loaded.
    dialog.ladder_list()->setCurrentRow(0);
    EXPECT_EQ(dialog.current_ladder(), a);
    EXPECT_EQ(steps_of(b), (std::vector<Step>{{1, 3.0}, {3, 6.0}}));
    EXPECT_TRUE(shows(dialog.status_line(), "Week numbers start at 1.", ui::ERROR_INK));
}

TEST_F(LadderEditorTest, NewRenameAndDuplicateNameTheLadderAndShowNameErrors) {
    const Id a = ladder("Alpha", {{1, 1}, {5, 2}});
    DoseTemplatesDialog dialog(c);
    QStringList answers = {"  Gamma  "};
    QStringList asked;
    // Stands in for the name prompt. It notes the title and the suggested name, then hands out the
    // next queued answer. An empty queue acts as a cancelled prompt.
    dialog.ask_name = [&](const QString& title, const QString& initial) -> std::optional<QString> {
        asked << title + "|" + initial;
        if (answers.isEmpty()) return std::nullopt;
        return answers.takeFirst();
    };

    dialog.new_ladder();
    ASSERT_EQ(dialog.ladder_list()->count(), 2);
    const Id gamma = dialog.current_ladder().value();
    EXPECT_EQ(dialog.ladder_list()->currentItem()->text(), "Gamma");
    // A new ladder can be saved untouched because it starts with a row for week 1 at dose 0. The
    // spaces around the typed name are gone as well.
    dialog.save_ladder();
    EXPECT_EQ(steps_of(gamma), (std::vector<Step>{{1, 0.0}}));

    answers = {"Alpha"};
    // Alpha is taken, so the ladder stays Gamma. The next rename gets through and changes only the
    // name, since the id is still the same.
    dialog.rename_ladder();
    EXPECT_TRUE(shows(dialog.status_line(), "A template named \u201cAlpha\u201d already exists.", ui::ERROR_INK));
    answers = {"Delta"};
    dialog.rename_ladder();
    EXPECT_EQ(dialog.ladder_list()->currentItem()->text(), "Delta");
    EXPECT_EQ(dialog.current_ladder(), gamma);

    dialog.ladder_list()->setCurrentRow(0);  // Alpha
    ASSERT_EQ(dialog.current_ladder(), a);
    dialog.duplicate_ladder();
    EXPECT_EQ(dialog.ladder_list()->currentItem()->text(), "Alpha (copy)");
    EXPECT_EQ(steps_of(dialog.current_ladder().value()), (std::vector<Step>{{1, 1.0}, {5, 2.0}}));
    // The copy became the current ladder, so Alpha has to be picked again. Otherwise the next call
    // would duplicate the copy and not run into the name already in use.
    dialog.ladder_list()->setCurrentRow(0);
    const int before = dialog.ladder_list()->count();
    dialog.duplicate_ladder();
    EXPECT_TRUE(
        shows(dialog.status_line(), "A template named \u201cAlpha (copy)\u201d already exists.", ui::ERROR_INK));
    EXPECT_EQ(titration::list_templates(c).size(), static_cast<std::size_t>(before));

    // Cancelled or blank names do nothing.
    answers = {"   "};
    // Only spaces are left blank after trimming, so no ladder is made. The cleared queue below
    // then covers the cancelled prompt.
    dialog.new_ladder();
    answers.clear();
    dialog.new_ladder();
    EXPECT_EQ(titration::list_templates(c).size(), static_cast<std::size_t>(before));
    EXPECT_EQ(asked.first(), "New Ladder|");
    EXPECT_TRUE(asked.contains("Rename Ladder|Gamma"));
}

TEST_F(LadderEditorTest, DeleteCountsWhatPointsAtTheLadderAndLeavesThemWithout) {
    const Id ramp = ladder("Ramp", {{1, 2}});
    ladder("Slow", {{1, 1}});
    const Id p = insert_row(c, "product", {{"code", "BPC-10"}, {"name", "Bepro"}, {"dose_template_id", ramp}});
    // X has a titration start date and Y has none, yet the prompt counts both, which gives its 2
    // clients.
    const Id x = insert_row(c, "person", {{"name", "X"}, {"stage", "active"}, {"dose_template_id", ramp},
                                          {"titration_start_date", "2026-01-01"}});
    const Id y = insert_row(c, "person", {{"name", "Y"}, {"stage", "active"}, {"dose_template_id", ramp}});
    c.commit();

    DoseTemplatesDialog dialog(c);
    ASSERT_EQ(dialog.current_ladder(), ramp);
    {
        test::BoxAnswers boxes({"No"});
        // Answering No must leave the database as it was. No is also the default button, so
        // pressing Enter does not delete.
        test::expect_unchanged(db, [&] { dialog.delete_ladder(); });
        ASSERT_EQ(boxes.seen().size(), 1u);
        EXPECT_EQ(boxes.seen()[0].title, "Delete ladder");
        EXPECT_EQ(boxes.seen()[0].text,
                  "Delete \u201cRamp\u201d? 2 client(s), 0 stack peptide(s), and 1 product(s) point at it \u2014 "
                  "they'll fall back to flat dose / auto-by-family.");
        EXPECT_EQ(boxes.seen()[0].default_button, "No");
    }
    {
        test::BoxAnswers boxes({"Yes"});
        dialog.delete_ladder();
    }
    EXPECT_EQ(dialog.ladder_list()->count(), 1);
    EXPECT_EQ(dialog.ladder_list()->currentItem()->text(), "Slow");
    // The product and both people outlive the ladder they pointed at. Only their reference to it
    // becomes null.
    for (const auto& [table, id] : {std::pair<QString, Id>{"product", p}, {"person", x}, {"person", y}})
        EXPECT_TRUE(c.query_one("SELECT dose_template_id FROM " + table + " WHERE id = ?", {id})
                        ->is_null("dose_template_id"));

    // Slow has nothing pointing at it, so the prompt uses a different sentence instead of listing
    // zeros.
    test::BoxAnswers second({"No"});
    dialog.delete_ladder();
    ASSERT_EQ(second.seen().size(), 1u);
    EXPECT_EQ(second.seen()[0].text, "Delete \u201cSlow\u201d? Nothing is assigned to it.");
}

TEST_F(LadderEditorTest, WithoutLaddersTheTableBelongsToNoneAndNothingIsWritten) {
    DoseTemplatesDialog dialog(c);
    EXPECT_EQ(dialog.ladder_list()->count(), 0);
    EXPECT_EQ(dialog.steps_table()->rowCount(), 0);
    // Each empty list says what it would hold and which button adds the first.
    for (const auto& [view, button] : {std::pair<QAbstractItemView*, QString>{dialog.ladder_list(), "New"},
                                       {dialog.steps_table(), "Add Step"}}) {
        const auto* note = view->findChild<QLabel*>("empty_text");
        // The note is found by its object name, so this must hold before its text is read.
        ASSERT_NE(note, nullptr);
        EXPECT_TRUE(note->text().endsWith(" with " + button + ".")) << note->text().toStdString();
        // The button named in the hint must exist, or the hint would send the user to something
        // the dialog does not have.
        EXPECT_NE(dialog.button(button), nullptr);
    }
    dialog.add_step();
    EXPECT_EQ(dialog.steps_table()->rowCount(), 1);
    // With no ladder to own it, the added row is discarded and the table is empty again, though
    // the status still says saved.
    test::expect_unchanged(db, [&] { dialog.save_ladder(); });
    EXPECT_EQ(dialog.steps_table()->rowCount(), 0);
    EXPECT_TRUE(shows(dialog.status_line(), "Saved \u2713", ui::NOTICE_INK));
    // An empty table is accepted here, while with a ladder selected it is refused for having no
    // steps.
    test::expect_unchanged(db, [&] { dialog.accept(); });
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

}  // namespace dose_templates_dialog_tests
