// The Campaigns page as a real widget over a real database: the audience and its status line,
// the copies and the marks, the export, and the template stored after a pause in typing.
#include "app/clients/campaigns.h"
#include "app/core/dates.h"
#include "app/core/settings.h"
#include "app/ui/kit/campaign_styles.h"
#include "app/ui/kit/widgets.h"
#include "app/ui/pages/clients/campaigns_view.h"
#include "support/box_answers.h"
#include "support/client_book.h"
#include "support/db_checks.h"
#include "support/long_jobs.h"
#include "support/page_loads.h"
#include "support/temp_db.h"

#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QBrush>
#include <QFont>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace campaigns_page_tests {

using namespace cw;
using test::insert_row;
using ui::CampaignsView;

namespace {

using Id = std::int64_t;

// Drives the campaigns page through its own widgets and actions, then checks the table model,
// status line, clipboard, exported file and stored rows. A test usually adds clients, builds the
// page, refreshes it and waits for the background workers, because the table is loaded and the
// export written there. Save prompts and message boxes are answered in code, by a replaced
// ask_save_path and by BoxAnswers, so nothing blocks on a person. The enumerators are the column
// numbers of the recipients table and must keep its order.
enum Column { CLIENT, PRODUCT, URGENCY, DAYS_LEFT, PHONE, EMAIL, VENMO, PREFERRED, LAST_CONTACTED };

// ISO text, the form in which last_opened_date and last_contacted are held, so the tests can
// compare it with a stored value or a table cell directly.
const QString TODAY = dates::iso(dates::today());

class CampaignsPageTest : public ::testing::Test {
protected:
    test::TempDb db;
    db::Connection& c = db.conn();
    // Set in SetUp; due() gives this product to its clients, so their runout rests on its 10 mg
    // strength.
    Id bpc = 0;

    void SetUp() override {
        bpc = insert_row(c, "product", {{"code", "BPC-10"}, {"name", "Bepro"}, {"strength_mg", 10.0}, {"active", 1}});
        insert_row(c, "product", {{"code", "BA10"}, {"name", "Bac water"}, {"active", 1}});
        c.commit();
        // The clipboard is shared by the whole process, so a known text is put there first; a test
        // can then prove that a refused copy left it untouched.
        QGuiApplication::clipboard()->setText("what was there");
    }
    // Runs before the members are destroyed, so no worker is still busy when the temporary
    // database goes away.
    ~CampaignsPageTest() override { test::wait_for_workers(); }

    // An active client whose one vial, opened today, runs out within the week: due now.
    Id due(const QString& name, const test::Columns& contact = {}) {
        // A 10 mg vial used at 10 mg a week lasts 7 days from today. The caller's contact columns
        // are appended to these, so a client made without any has no phone, email or handle.
        test::Columns columns = {{"product_id", bpc}, {"weekly_dose_mg", 10.0}, {"current_vials", 1.0},
                                 {"last_opened_date", TODAY}};
        columns.insert(columns.end(), contact.begin(), contact.end());
        return test::add_person(c, name, "active", columns);
    }
    static QVariant at(const QTableView* t, int r, int col, int role = Qt::DisplayRole) {
        return t->model()->index(r, col).data(role);
    }
    static QStringList column(const QTableView* t, int col) {
        QStringList out;
        for (int r = 0; r < t->model()->rowCount(); ++r) out << at(t, r, col).toString();
        return out;
    }
    // As a click on the row's check box sets it.
    static void set_checked(QTableView* t, int r, bool checked) {
        // setData does not consult the flags, so this first proves that a user could tick the box.
        // A failed ASSERT leaves only this helper, not the calling test, and is allowed here
        // because the helper returns void.
        ASSERT_TRUE(t->model()->flags(t->model()->index(r, CLIENT)) & Qt::ItemIsUserCheckable);
        t->model()->setData(t->model()->index(r, CLIENT), checked ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
    }
    static QString clipboard() { return QGuiApplication::clipboard()->text(); }
};

}  // namespace

TEST_F(CampaignsPageTest, TheStatusLineCountsRecipientsAndTheirMissingContacts) {
    // The three clients cover the contact states: Ann has every channel, Bo has a phone only, and
    // Cy has nothing.
    due("Ann", {{"phone", "555-0101"}, {"email", "ann@example.com"}, {"venmo", "@ann"}, {"preferred_channel", "venmo"}});
    due("Bo", {{"phone", "555-0102"}, {"preferred_channel", "email"}});
    due("Cy");
    test::add_person(c, "Dee", "active", {{"product_id", bpc}});  // no runout to compute

    CampaignsView page(c);
    EXPECT_EQ(page.product_picker()->count(), 2) << "All and BPC-10; the bac water is never campaigned";
    EXPECT_EQ(page.skip_field()->text(), "7 days");
    test::refresh_and_wait(page);
    QTableView* t = page.recipients_table();
    EXPECT_EQ(column(t, CLIENT), QStringList({"Ann", "Bo", "Cy"}));
    // The two counts do not overlap: Cy, with no contact at all, is in the first only, and Bo, who
    // lacks email and handle, is the one in the second.
    EXPECT_EQ(page.status_label()->text(),
              QString::fromUtf8("3 recipient(s) \u00b7 1 with NO contact info on file \u00b7 1 missing at least one channel"));
    EXPECT_EQ(at(t, 0, URGENCY).toString(), "due now");
    EXPECT_EQ(at(t, 0, URGENCY, Qt::ForegroundRole).value<QBrush>().color(), QColor(ui::urgency_colour("due_now")));
    EXPECT_TRUE(at(t, 0, URGENCY, Qt::FontRole).value<QFont>().bold());
    EXPECT_EQ(at(t, 1, EMAIL).toString(), QString::fromUtf8("\u2014"));
    EXPECT_EQ(at(t, 1, EMAIL, Qt::BackgroundRole).value<QBrush>().color(), QColor(ui::campaign_style::MISSING_FILL));
    EXPECT_FALSE(at(t, 1, PHONE, Qt::BackgroundRole).isValid()) << "a number on file is not marked";
    EXPECT_TRUE(at(t, 0, PREFERRED, Qt::FontRole).value<QFont>().bold());
    EXPECT_FALSE(at(t, 1, PREFERRED, Qt::FontRole).value<QFont>().bold()) << "email is preferred but not on file";
    EXPECT_EQ(at(t, 0, LAST_CONTACTED).toString(), "never");
    EXPECT_EQ(at(t, 0, CLIENT, Qt::CheckStateRole).value<Qt::CheckState>(), Qt::Checked);

    // The first row is selected and previewed; a half-typed token says why nothing renders.
    EXPECT_EQ(t->currentIndex().row(), 0);
    EXPECT_TRUE(page.preview_label()->text().startsWith("Hey Ann "));
    // The preview follows the editor at once, with no wait for workers or for the save timer.
    page.template_editor()->setPlainText("Hi {first_name");
    EXPECT_TRUE(page.preview_label()->text().contains("without its")) << page.preview_label()->text().toStdString();
    page.template_editor()->setPlainText("Hi {first_name}");
    EXPECT_EQ(page.preview_label()->text(), "Hi Ann");

    // Changing the audience reloads the table through the workers. Dee, who has no dose or vials
    // and so was not due, now joins the list.
    page.audience_picker()->setCurrentText("Everyone");
    test::wait_for_workers();
    EXPECT_EQ(column(t, CLIENT), QStringList({"Ann", "Bo", "Cy", "Dee"}));
}

TEST_F(CampaignsPageTest, NothingSelectedOrCheckedOrRenderableLeavesTheClipboardAndTheBookAlone) {
    due("Ann", {{"phone", "555-0101"}});
    due("Bo");
    CampaignsView page(c);
    // Counts the save prompts; it must still be 0 at the end, since both an empty selection of
    // recipients and a template error have to stop the export before a path is asked for.
    int asked = 0;
    page.ask_save_path = [&](const QString&) -> std::optional<QString> {
        ++asked;
        return db.dir() + "/campaign.csv";
    };
    test::refresh_and_wait(page);
    QTableView* t = page.recipients_table();

    // Stored beforehand so that the copies inside expect_unchanged find the same template already
    // kept; otherwise their own store could count as a change to the book.
    campaigns::store_template(c, page.template_editor()->toPlainText());  // as every action first does
    t->clearSelection();
    {
        // One answer for each of the two copies below, each of which opens a box.
        test::BoxAnswers boxes({"OK", "OK"});
        test::expect_unchanged(db, [&] {
            page.copy_selected(false);
            page.copy_selected(true);
        });
        ASSERT_EQ(boxes.seen().size(), 2u);
        EXPECT_EQ(boxes.seen()[1].title, "Campaigns");
        EXPECT_EQ(boxes.seen()[1].text, "Select a client first.");
    }
    EXPECT_EQ(page.preview_label()->text(), "Select a client below to preview their message.");

    // The rows stay listed but unchecked, which copy_all and export_csv must treat as having
    // nobody to work on.
    for (int r = 0; r < t->model()->rowCount(); ++r) set_checked(t, r, false);
    {
        test::BoxAnswers boxes({"OK", "OK"});
        page.copy_all();
        page.export_csv();
        ASSERT_EQ(boxes.seen().size(), 2u);
        for (const auto& box : boxes.seen()) EXPECT_EQ(box.text, "No checked recipients.");
    }

    // A malformed template renders nothing: no clipboard text, nobody marked, no file.
    set_checked(t, 0, true);
    // The selection was cleared above; without a selected row the copy would stop at the message
    // box and never reach the template.
    t->selectRow(0);
    page.template_editor()->setPlainText("Hi {0}");
    // Kept outside expect_unchanged because this call writes the new template before it throws.
    // The calls below find that template already stored, so for them the book must stay exactly as
    // it is.
    EXPECT_THROW(page.copy_selected(false), campaigns::TemplateError);  // stores the template it refuses
    test::expect_unchanged(db, [&] {
        EXPECT_THROW(page.copy_selected(true), campaigns::TemplateError);
        EXPECT_THROW(page.copy_all(), campaigns::TemplateError);
        EXPECT_THROW(page.export_csv(), campaigns::TemplateError);
    });
    EXPECT_EQ(asked, 0);
    EXPECT_FALSE(QFile::exists(db.dir() + "/campaign.csv"));
    EXPECT_EQ(clipboard(), "what was there");
}

TEST_F(CampaignsPageTest, CopyAndMarkOnTheLastRowSelectsTheNewLastRow) {
    due("Ann", {{"phone", "555-0101"}});
    const Id bo = due("Bo", {{"email", "bo@example.com"}});
    CampaignsView page(c);
    page.template_editor()->setPlainText("Hi {first_name}");
    test::refresh_and_wait(page);
    QTableView* t = page.recipients_table();
    // Bo is the last of two rows, so once he is marked and drops out, row 1 no longer exists and
    // the selection has to fall back to row 0.
    t->selectRow(1);

    page.copy_selected(true);
    EXPECT_EQ(clipboard(), "Hi Bo");
    // Read before waiting for the workers: the mark is already stored when copy_selected returns,
    // and only the reloaded table comes later.
    EXPECT_EQ(c.query_one("SELECT last_contacted FROM person WHERE id = ?", {bo})->text("last_contacted"), TODAY);
    test::wait_for_workers();
    EXPECT_EQ(column(t, CLIENT), QStringList({"Ann"})) << "skipping keeps the marked client out";
    EXPECT_EQ(t->currentIndex().row(), 0);
    EXPECT_EQ(page.preview_label()->text(), "Hi Ann");

    // With skipping off, marked clients stay and show today.
    page.skip_field()->setValue(0);
    test::wait_for_workers();
    EXPECT_EQ(page.skip_field()->text(), "off");
    EXPECT_EQ(column(t, LAST_CONTACTED), QStringList({"never", TODAY}));
    t->selectRow(0);
    page.copy_selected(true);
    test::wait_for_workers();
    EXPECT_EQ(column(t, LAST_CONTACTED), QStringList({TODAY, TODAY}));
    EXPECT_EQ(t->currentIndex().row(), 0) << "the same row again";

    page.copy_all();
    // Each message has a heading with the client's name and contact on file, then the rendered
    // text, and a blank line parts one message from the next. Both rows are included because both
    // are checked after the reload.
    EXPECT_EQ(clipboard(), QString::fromUtf8("\u2014 Ann (text: 555-0101)\nHi Ann\n\n\u2014 Bo (email: bo@example.com)\nHi Bo"));
    EXPECT_EQ(page.status_label()->text(), "Copied 2 message(s) to the clipboard.");
}

TEST_F(CampaignsPageTest, TheExportWritesTheCheckedRowsAndSaysWhenItCannot) {
    due("Ann", {{"phone", "555-0101"}});
    due("Bo");
    CampaignsView page(c);
    // The lambda below captures this by reference, so assigning a new path later redirects the
    // second export without replacing the prompt.
    QString target = db.dir() + "/out.csv";
    page.ask_save_path = [&](const QString& proposed) -> std::optional<QString> {
        EXPECT_EQ(proposed, "campaign.csv");
        return target;
    };
    test::refresh_and_wait(page);
    // Space on a client's cell takes them out, as a click on the check box does.
    QTableView* t = page.recipients_table();
    // The key press acts on the current cell, so Bo's client cell must be made current first.
    t->setCurrentIndex(t->model()->index(1, CLIENT));
    QTest::keyClick(t, Qt::Key_Space);
    ASSERT_EQ(at(t, 1, CLIENT, Qt::CheckStateRole).value<Qt::CheckState>(), Qt::Unchecked);

    page.export_csv();
    test::wait_for_workers();
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Only Ann is left checked, and the editor was never touched, so the file must match the
    // library's own text for her and the default template.
    EXPECT_EQ(file.readAll(),
              campaigns::csv_text({page.recipients()[0]}, campaigns::DEFAULT_TEMPLATE).toUtf8());
    EXPECT_EQ(page.status_label()->text(), "Exported 1 recipient(s) to " + QDir::toNativeSeparators(target) + ".");

    // The folder does not exist, so the file cannot be opened. The status line must then name the
    // path and take the failure style instead of reporting an export.
    target = db.dir() + "/no such folder/out.csv";
    page.export_csv();
    test::wait_for_workers();
    EXPECT_FALSE(page.status_label()->text().startsWith("Exported"));
    EXPECT_TRUE(page.status_label()->text().contains("no such folder")) << page.status_label()->text().toStdString();
    EXPECT_EQ(page.status_label()->styleSheet(), ui::campaign_style::STATUS_FAILED);
}

TEST_F(CampaignsPageTest, TheExportKeepsPhoneNumbersAndHandlesDialableAndGuardsEveryOtherCell) {
    // The cells are chosen for their first characters: "+" in phones and "@" in a handle must stay
    // as typed, while "@" in a name and "=" in an email must be guarded with a leading apostrophe.
    due("Ann", {{"phone", "+1 555 123 4567"}, {"venmo", "@lukasz"}});
    due("@Bo Smith", {{"phone", "+44 (20) 7946-0958"}, {"email", "=HYPERLINK(\"x\")"}});
    CampaignsView page(c);
    const QString target = db.dir() + "/audience.csv";
    page.ask_save_path = [&](const QString&) -> std::optional<QString> { return target; };
    test::refresh_and_wait(page);
    page.export_csv();
    test::wait_for_workers();
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString written = QString::fromUtf8(file.readAll());
    // The empty cell between phone and handle is Ann's missing email.
    EXPECT_TRUE(written.contains(",+1 555 123 4567,,@lukasz,")) << written.toStdString();
    EXPECT_TRUE(written.contains(",+44 (20) 7946-0958,")) << written.toStdString();
    // The name is the first cell of its line, so the guard comes straight after the line break.
    EXPECT_TRUE(written.contains("\r\n'@Bo Smith,")) << written.toStdString();
    // The apostrophe is added inside the cell, and the cell is then quoted with its inner quotes
    // doubled, as CSV requires.
    EXPECT_TRUE(written.contains(",\"'=HYPERLINK(\"\"x\"\")\",")) << written.toStdString();
    EXPECT_FALSE(written.contains("'+")) << written.toStdString();
}

// An export cancelled from its progress dialog leaves no file, or the earlier one as it was,
// and says nothing; the export after it reads back.
TEST_F(CampaignsPageTest, ACancelledExportLeavesTheChosenNameAsItWas) {
    due("Ann", {{"phone", "555-0101"}});
    CampaignsView page(c);
    const QString target = db.dir() + "/campaign.csv";
    page.ask_save_path = [&](const QString&) -> std::optional<QString> { return target; };
    test::refresh_and_wait(page);
    // Taken before the cancelled run, so the check after it shows that cancelling wrote no message
    // of its own.
    const QString status = page.status_label()->text();
    EXPECT_TRUE(test::cancelled_job_leaves_path_alone(page, target, [&] { page.export_csv(); }));
    EXPECT_EQ(page.status_label()->text(), status);

    page.export_csv();
    test::wait_for_workers();
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), campaigns::csv_text(page.recipients(), campaigns::DEFAULT_TEMPLATE).toUtf8());
    EXPECT_EQ(page.status_label()->text(), "Exported 1 recipient(s) to " + QDir::toNativeSeparators(target) + ".");
}

TEST_F(CampaignsPageTest, TheTemplateIsStoredOnce800MsAfterTheLastKeystroke) {
    CampaignsView page(c);
    QPlainTextEdit* editor = page.template_editor();
    EXPECT_EQ(editor->toPlainText(), campaigns::DEFAULT_TEMPLATE);
    EXPECT_EQ(page.save_timer()->interval(), 800);
    EXPECT_TRUE(page.save_timer()->isSingleShot());

    editor->clear();
    int writes = 0;
    // Installed after the editor is cleared, so it counts only template stores made from here on.
    // The 17 key presses below must end in a single write.
    c.before_statement = [&](const QString& sql) {
        if (sql.contains("INSERT INTO setting")) ++writes;
    };
    QTest::keyClicks(editor, "  Hi {first_name}");
    EXPECT_TRUE(page.save_timer()->isActive());
    EXPECT_EQ(writes, 0) << "nothing is stored while typing";
    // Runs the event loop so the timer can fire. A single-shot timer goes inactive as it fires,
    // and its handler runs in the same event, so the write can be checked as soon as the wait
    // ends.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page.save_timer()->isActive(); }, 5000));
    EXPECT_EQ(writes, 1);
    // The hook refers to the local counter, while the connection belongs to the fixture and
    // outlives this test body, so it must be removed here.
    c.before_statement = nullptr;
    // The two leading spaces typed above are trimmed off in the stored text.
    EXPECT_EQ(settings::get_text(c, campaigns::TEMPLATE_SETTING), "Hi {first_name}");

    // Copying before the pause is over stores the template at once.
    QTest::keyClicks(editor, "!");
    EXPECT_TRUE(page.save_timer()->isActive());
    // Two answers, because both copies below find no client selected and open a box.
    test::BoxAnswers boxes({"OK", "OK"});
    page.copy_selected(false);  // nobody to copy for, but the template is kept
    EXPECT_FALSE(page.save_timer()->isActive());
    EXPECT_EQ(settings::get_text(c, campaigns::TEMPLATE_SETTING), "Hi {first_name}!");

    // An emptied template brings the default back when the page is built again.
    editor->clear();
    // Stores the empty text at once instead of after the pause, so the page built next reads it
    // and falls back to the default.
    page.copy_selected(false);
    EXPECT_EQ(CampaignsView(c).template_editor()->toPlainText(), campaigns::DEFAULT_TEMPLATE);
}

}  // namespace campaigns_page_tests
