// The Settings page on a real database file: what its cards show and store, the wholesale
// previews, and backup and restore driven from the page.
#include "app/core/settings.h"
#include "app/ops/backup.h"
#include "app/ui/kit/keyboard.h"
#include "app/ui/pages/configure/settings_view.h"
#include "support/box_answers.h"
#include "support/db_checks.h"
#include "support/long_jobs.h"
#include "support/page_loads.h"
#include "support/temp_db.h"
#include "support/qt_print.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>

namespace settings_page_tests {

using namespace cw;

namespace {

// Each test gets its own database file. Tests write settings or rows through c, build the view
// with page(), and replace the view's dialogs through its asks hooks, while BoxAnswers replies to
// message boxes and records them. Results are read back from storage with stored(), or through
// db.reopen() where a restore may have replaced the file.
class SettingsPageTest : public ::testing::Test {
protected:
    test::TempDb db;
    db::Connection& c = db.conn();

    // A derived destructor's body runs before its members are destroyed, so a worker still busy
    // when a test ends, even on a failed ASSERT, finishes while db still exists.
    ~SettingsPageTest() override { test::wait_for_workers(); }

    // The live file's bytes and what lies beside it, for checking that a job left both alone.
    QByteArray live_bytes() {
        QFile f(db.path());
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }
    // Hidden entries are listed too, so a temporary dot-file left by a job would show up. Sorting
    // by name lets two listings be compared directly.
    QStringList beside() {
        return QDir(db.dir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    }

    // A page built on the file as it stands, with its first refresh shown.
    std::unique_ptr<ui::SettingsView> page() {
        auto view = std::make_unique<ui::SettingsView>(c);
        test::refresh_and_wait(*view);
        return view;
    }
    // The fallback text tells a key that is absent from one that is stored as an empty string,
    // which the emptied prefix test depends on.
    QString stored(const char* key) { return settings::get_text(c, key, "<missing>"); }
    std::int64_t product(const QString& code, double rate, double price = 0) {
        c.exec("INSERT INTO product(code, name, tier, active, typical_vials_per_month, price_unit) VALUES(?, ?, 1, 1, ?, ?)",
               {code, code + " name", rate, price});
        // The id is read right after the insert, before another statement on this connection could
        // change it.
        const auto id = c.last_insert_id();
        c.commit();
        return id;
    }
    // Answers the page's masked prompts in order; a missing answer is a cancel.
    static void answer_secrets(ui::SettingsView& view, std::deque<std::optional<QString>> answers) {
        // The lambda owns its copy of the answers and is mutable so that it can use them up. It
        // therefore outlives this call, and calling answer_secrets again starts a new queue,
        // dropping what was left of the old one.
        view.asks.secret = [answers](const QString&, const QString&) mutable -> std::optional<QString> {
            if (answers.empty()) return std::nullopt;
            auto next = answers.front();
            answers.pop_front();
            return next;
        };
    }
};

template <typename T>
T* child(ui::SettingsView& view, const char* name) {
    // Both the widget type and the object name must match. A failed lookup is reported with the
    // name, since the null pointer alone would not say which field was meant.
    auto* w = view.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
}

}  // namespace

TEST_F(SettingsPageTest, AFreshDatabaseShowsTheSeededPricingAndRefreshWritesNothing) {
    auto view = page();
    // Margins are shown as percentages but stored as fractions: 45 in the half margin field is
    // saved as 0.45.
    struct Case { const char* field; double shown; };
    for (const Case& k : {Case{"target_margin", 55}, Case{"target_margin_half", 45}, Case{"target_margin_full", 40},
                          Case{"ship_cost_per_order", 90}, Case{"assumed_vials_per_order", 20},
                          Case{"addin_cost_per_vial", 2}})
        EXPECT_DOUBLE_EQ(child<QDoubleSpinBox>(*view, k.field)->value(), k.shown) << k.field;
    EXPECT_EQ(child<QLineEdit>(*view, "doc_number_prefix")->text(), "INV-");
    EXPECT_EQ(child<QLineEdit>(*view, "shipto_country")->text(), "USA");
    EXPECT_TRUE(child<QCheckBox>(*view, "fulfillment_kits_enabled")->isChecked());
    EXPECT_EQ(child<QLineEdit>(*view, "explorer_base_url")->text(), settings::get_text(c, "explorer_base_url"));

    // The dump is taken once the page has loaded, so the comparison covers the second refresh:
    // loading stored values into the fields must not trigger their save handlers.
    const QString before = test::dump(c);
    test::refresh_and_wait(*view);
    EXPECT_EQ(test::dump(c), before);
}

TEST_F(SettingsPageTest, StoredFiguresOutsideTheFieldsShowAtTheirEdgesAndSaveSo) {
    // Each value takes a different route: 0.97 is 97 % and is held at the field's top of 95, 0
    // vials rises to the minimum of 1, a shipping cost of 0 is valid and stays, and "lots" is no
    // number, so the default of 2 is shown.
    settings::set_setting(c, "target_margin", "0.97");
    settings::set_setting(c, "assumed_vials_per_order", "0");
    settings::set_setting(c, "ship_cost_per_order", "0");
    settings::set_setting(c, "addin_cost_per_vial", "lots");
    auto view = page();
    EXPECT_DOUBLE_EQ(child<QDoubleSpinBox>(*view, "target_margin")->value(), 95.0);
    EXPECT_DOUBLE_EQ(child<QDoubleSpinBox>(*view, "assumed_vials_per_order")->value(), 1.0);
    EXPECT_DOUBLE_EQ(child<QDoubleSpinBox>(*view, "ship_cost_per_order")->value(), 0.0);
    EXPECT_DOUBLE_EQ(child<QDoubleSpinBox>(*view, "addin_cost_per_vial")->value(), 2.0);
    test::BoxAnswers boxes({"OK"});
    // Saving writes what the fields show, not what was stored before. The out-of-range 0.97
    // becomes 0.95 and the unreadable text becomes 2.0, and the untouched half margin is written
    // along with them.
    view->save_pricing();
    EXPECT_EQ(stored("target_margin"), "0.95");
    EXPECT_EQ(stored("target_margin_half"), "0.45");
    EXPECT_EQ(stored("assumed_vials_per_order"), "1.0");
    EXPECT_EQ(stored("addin_cost_per_vial"), "2.0");
    ASSERT_EQ(boxes.seen().size(), 1u);
    EXPECT_EQ(boxes.seen()[0].title, "Saved");
}

TEST_F(SettingsPageTest, TheExplorerPairIsWrittenAtEachToggleAndEditEnd) {
    auto view = page();
    auto* box = child<QCheckBox>(*view, "explorer_enabled");
    auto* url = child<QLineEdit>(*view, "explorer_base_url");
    // setText() does not emit editingFinished, so nothing is stored until the checkbox toggle,
    // which writes the switch and the address together. The address is trimmed on its way in.
    url->setText("  https://example.org/tx/  ");
    box->setChecked(true);
    EXPECT_EQ(stored("explorer_enabled"), "1");
    EXPECT_EQ(stored("explorer_base_url"), "https://example.org/tx/");

    // Ending an edit with an empty field stores the default address in place of the old one, but
    // leaves the field itself blank.
    url->setText("");
    emit url->editingFinished();
    EXPECT_TRUE(stored("explorer_base_url").endsWith("/tx/"));
    EXPECT_NE(stored("explorer_base_url"), "https://example.org/tx/");
    EXPECT_EQ(url->text(), "");  // until the next refresh shows the default
    test::refresh_and_wait(*view);
    EXPECT_EQ(url->text(), stored("explorer_base_url"));
}

TEST_F(SettingsPageTest, AnEmptiedPrefixIsStoredEmptyAndShowsTheDefaultOnTheNextPage) {
    auto view = page();
    // The blanks are trimmed to an empty string, and that is what is stored. The default prefix is
    // filled in when a page is built, not when the profile is saved.
    child<QLineEdit>(*view, "doc_number_prefix")->setText("   ");
    child<QLineEdit>(*view, "biz_name")->setText("  Copper Co ");
    {
        test::BoxAnswers boxes({"OK"});
        view->save_business_profile();
        ASSERT_EQ(boxes.seen().size(), 1u);
        EXPECT_EQ(boxes.seen()[0].text, "Business profile saved.");
    }
    EXPECT_EQ(stored("doc_number_prefix"), "");
    EXPECT_EQ(stored("biz_name"), "Copper Co");
    test::refresh_and_wait(*view);
    EXPECT_EQ(child<QLineEdit>(*view, "doc_number_prefix")->text(), "   ");  // a refresh leaves the card alone
    // The temporary page lives until the end of the full expression, so the child pointer is still
    // valid when text() is read.
    EXPECT_EQ(child<QLineEdit>(*page(), "doc_number_prefix")->text(), "INV-");
}

TEST_F(SettingsPageTest, TabMovesOnFromTheAddressAndPaymentBoxesAndIsNeverStored) {
    // A plain text box normally takes Tab as a character. The application-wide rules turn it into
    // a focus move, so they have to be in place before the keys are sent.
    ui::install_keyboard_rules(*qApp);
    auto view = page();
    view->show();
    view->activateWindow();
    // focusWidget() is meaningful only while a window of this program is active, so the test stops
    // here if activation fails rather than blame the Tab handling.
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    auto* address = child<QPlainTextEdit>(*view, "biz_address");
    auto* payment = child<QPlainTextEdit>(*view, "biz_payment");
    address->setFocus();
    QTest::keyClicks(address, "1 Main St");
    QTest::keyClick(address, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), payment);
    QTest::keyClicks(payment, "BTC bc1q");
    QTest::keyClick(payment, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), child<QLineEdit>(*view, "doc_number_prefix"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), payment);
    {
        test::BoxAnswers boxes({"OK"});
        view->save_business_profile();
    }
    // Exact comparison shows that the Tab and Backtab presses left no character in either text.
    EXPECT_EQ(stored("biz_address"), "1 Main St");
    EXPECT_EQ(stored("biz_payment"), "BTC bc1q");
}

TEST_F(SettingsPageTest, SavePlanningRatesWritesOnlyTheRatesChanged) {
    // The rates are picked to expose a lossy round trip through the table: 1500 would suffer from
    // digit grouping and 2.25 from rounding. Both must come back exactly although they were not
    // edited.
    const auto big = product("BIG", 1500);
    const auto fine = product("FINE", 2.25);
    const auto edited = product("EDIT", 3);
    auto view = page();
    auto* table = view->planning_table();
    ASSERT_EQ(table->rowCount(), 3);
    EXPECT_EQ(table->item(0, 0)->text(), QString::fromUtf8("BIG \u2014 BIG name"));
    EXPECT_DOUBLE_EQ(table->item(0, 1)->data(Qt::EditRole).toDouble(), 1500.0);
    // Rows do not follow insertion order: EDIT was added last but comes second. The row is checked
    // before the edit so that 7.5 can't go to the wrong product.
    ASSERT_EQ(table->item(1, 0)->text(), QString::fromUtf8("EDIT \u2014 EDIT name"));
    table->item(1, 1)->setData(Qt::EditRole, 7.5);
    {
        test::BoxAnswers boxes({"OK"});
        view->save_profiles();
        ASSERT_EQ(boxes.seen().size(), 1u);
    }
    // Reads the rate by product id from the database, so the check depends neither on the table's
    // order nor on what its cells show.
    auto rate = [&](std::int64_t id) {
        return c.scalar("SELECT typical_vials_per_month FROM product WHERE id = ?", {id})->as_real().value();
    };
    EXPECT_DOUBLE_EQ(rate(big), 1500.0);
    EXPECT_DOUBLE_EQ(rate(fine), 2.25);
    EXPECT_DOUBLE_EQ(rate(edited), 7.5);
}

TEST_F(SettingsPageTest, TheDoseFreeSwitchWritesThenCallsThePlanHookQueued) {
    auto view = page();
    int calls = 0;
    view->on_plan_change = [&] { ++calls; };
    child<QCheckBox>(*view, "dosing_safe")->setChecked(true);
    EXPECT_EQ(stored("dosing_safe"), "1");
    // The hook must not run inside the toggle's own signal. It is delivered by the event loop, by
    // which time the setting is already stored for the hook to read.
    EXPECT_EQ(calls, 0);
    QApplication::processEvents();
    EXPECT_EQ(calls, 1);
}

TEST_F(SettingsPageTest, TheReferenceLineWithAndWithoutTheReferencePrice) {
    auto view = page();
    // Without a TR60 product there is no retail price to work from, so the line gives the discount
    // in percent and says what is needed for dollar amounts.
    EXPECT_TRUE(view->reference_box()->text().contains("<b>Silver</b> (\u226510/mo): 25% off"));
    EXPECT_TRUE(view->reference_box()->text().endsWith(" \u2014 set TR60's retail price to compute $ amounts."));

    product("TR60", 0, 45);
    // The product was added after the first page loaded, so a new page is built to pick up its
    // price.
    view = page();
    // The line follows the fields without a save. Half of $45 is 22.50, shown as $22 for both the
    // price paid and the amount kept; at 0 % the client pays the full $45 and keeps $0.
    child<QDoubleSpinBox>(*view, "wholesale_pct_gold")->setValue(50);
    child<QDoubleSpinBox>(*view, "wholesale_pct_bronze")->setValue(0);
    const QString text = view->reference_box()->text();
    EXPECT_TRUE(text.contains("<b>Gold</b> (\u226525/mo): buys TR60 at $22, keeps $22/vial if they sell at the $45 retail"))
        << text.toStdString();
    EXPECT_TRUE(text.contains("<b>Bronze</b> (\u22651/mo): buys TR60 at $45, keeps $0/vial")) << text.toStdString();
    EXPECT_TRUE(text.endsWith("retail."));
}

TEST_F(SettingsPageTest, ATypedPercentIsStoredAsAFractionAndTheImpactFollowsTheSwitch) {
    const auto tr60 = product("TR60", 0, 45);
    auto view = page();
    EXPECT_TRUE(view->impact_box()->text().contains("No clients are on a wholesale tier yet"));
    // One active person on tier 2 is enough to move the impact box from its "no clients" text to a
    // cost estimate.
    c.exec("INSERT INTO person(name, stage, product_id, wholesale_tier, current_vials, weekly_dose_mg) "
           "VALUES('Ref', 'active', ?, 2, 2, 1)",
           {tr60});
    c.commit();
    view = page();
    auto* on = child<QCheckBox>(*view, "wholesale_enabled");
    // The estimate is given whether the program is on or off; the switch changes the wording from
    // what it would cost to what it is costing.
    EXPECT_TRUE(view->impact_box()->text().contains("OFF</b>"));
    EXPECT_TRUE(view->impact_box()->text().contains("1 active client(s) on a wholesale tier. If turned on this would cost ~<b>$"));
    on->setChecked(true);
    EXPECT_TRUE(view->impact_box()->text().contains("ACTIVE</b>"));
    EXPECT_TRUE(view->impact_box()->text().contains("This is costing ~<b>$"));
    EXPECT_EQ(stored("wholesale_enabled"), "0");  // a preview, until saved

    // 15.56 percent must be stored as the text 0.1556, keeping both decimals and picking up no
    // floating-point tail from the division.
    child<QDoubleSpinBox>(*view, "wholesale_pct_silver")->setValue(15.56);
    child<QSpinBox>(*view, "wholesale_band_silver")->setValue(12);
    {
        test::BoxAnswers boxes({"OK"});
        view->save();
        ASSERT_EQ(boxes.seen().size(), 1u);
        EXPECT_EQ(boxes.seen()[0].text, "Wholesale settings saved.");
    }
    EXPECT_EQ(stored("wholesale_enabled"), "1");
    EXPECT_EQ(stored("wholesale_pct_silver"), "0.1556");
    EXPECT_EQ(stored("wholesale_band_silver"), "12");

    // Saving with the switch off succeeds as well, but the box has its own text, so the user sees
    // that retail prices apply.
    on->setChecked(false);
    test::BoxAnswers boxes({"OK"});
    view->save();
    EXPECT_EQ(boxes.seen().at(0).text, QString::fromUtf8("Saved \u2014 wholesale program is OFF; all retail."));
}

TEST_F(SettingsPageTest, PassphrasesBlankOrMismatchedWriteNoBackup) {
    auto view = page();
    const QString out = QDir(db.dir()).filePath("out.copw");
    // A path is offered in every case, so the missing file at the end can be put down to the
    // passphrase and not to a cancelled file dialog.
    view->asks.save_backup_path = [&](const QString&) { return std::optional<QString>(out); };
    struct Case {
        std::deque<std::optional<QString>> answers;
        const char* says;  // nullptr: silent
    };
    // In order: a passphrase of blanks only, two that differ, a cancel at the repeat prompt and a
    // cancel at the first one. The two mistakes get a warning; the two cancels end silently, as
    // the user already knows.
    for (const Case& k : {Case{{QString("   \t")}, "A passphrase is required."},
                          Case{{QString("one"), QString("two")}, "The passphrases didn't match. Nothing was backed up."},
                          Case{{QString("one"), std::nullopt}, nullptr},
                          Case{{std::nullopt}, nullptr}}) {
        answer_secrets(*view, k.answers);
        test::BoxAnswers boxes({"OK"});
        view->back_up();
        if (k.says) {
            ASSERT_EQ(boxes.seen().size(), 1u);
            EXPECT_EQ(boxes.seen()[0].icon, QMessageBox::Warning);
            EXPECT_EQ(boxes.seen()[0].text, k.says);
        } else {
            EXPECT_TRUE(boxes.seen().empty());
        }
        // There is no wait for workers here because back_up() must turn these answers down before
        // it starts a job.
        EXPECT_FALSE(QFile::exists(out));
    }
}

TEST_F(SettingsPageTest, WithoutSnapshotsTheCardSaysSoAndRestoreHasNothingToOffer) {
    auto view = page();
    EXPECT_TRUE(view->safety_net()->text().contains("a local snapshot of your data is saved every time you open the app"));
    test::BoxAnswers boxes({"OK"});
    // With nothing to offer, the page shows one box and stops there, without asking for a choice
    // or a confirmation.
    view->restore_snapshot();
    ASSERT_EQ(boxes.seen().size(), 1u);
    EXPECT_EQ(boxes.seen()[0].title, "No automatic backups");
    EXPECT_EQ(boxes.seen()[0].text, "No automatic snapshots have been saved yet.");
}

TEST_F(SettingsPageTest, OfTwoSnapshotsOfOneMinuteTheChosenOneIsRestored) {
    settings::set_setting(c, "biz_name", "older");
    const auto older = backup::auto_snapshot(c, db.path());
    settings::set_setting(c, "biz_name", "newer");
    const auto newer = backup::auto_snapshot(c, db.path());
    ASSERT_TRUE(older && newer);
    const QDateTime minute = QDateTime::fromString("2026-03-05T21:07:00", Qt::ISODate);
    // The labels show minutes only, so modification times of 21:07:10 and 21:07:40 give two
    // identical entries. The chosen snapshot can then be identified by its position alone, not by
    // its label. Qt sets a file's time only while the file is open.
    for (const auto& [path, second] : {std::pair{*older, 10}, std::pair{*newer, 40}}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(minute.addSecs(second), QFileDevice::FileModificationTime));
    }
    // The live value differs from both snapshots, so the final check can tell the older one from
    // the newer one and from a restore that did nothing.
    settings::set_setting(c, "biz_name", "live");

    ui::SettingsView view(c);
    view.show();
    EXPECT_TRUE(view.safety_net()->text().contains("2 local snapshot(s) kept, newest Mar 05, 2026 at 09:07 PM"));
    QStringList offered;
    view.asks.snapshot = [&](const QStringList& labels) -> std::optional<int> {
        offered = labels;
        // The list runs newest first, so index 1 is the snapshot stamped at 10 seconds.
        return 1;  // the older of the two
    };
    // "Yes" answers the confirmation and "OK" the result box. The result comes when the worker
    // ends, hence the wait before the boxes are counted.
    test::BoxAnswers boxes({"Yes", "OK"});
    view.restore_snapshot();
    test::wait_for_workers();
    EXPECT_EQ(offered, QStringList({"Mar 05, 2026  09:07 PM", "Mar 05, 2026  09:07 PM"}));
    ASSERT_EQ(boxes.seen().size(), 2u);
    EXPECT_TRUE(boxes.seen()[0].text.startsWith("Replace your current data with the snapshot from Mar 05, 2026  09:07 PM?"));
    EXPECT_EQ(boxes.seen()[1].title, "Restored");
    EXPECT_TRUE(boxes.seen()[1].text.endsWith("Please quit and reopen Copperwynde."));
    // The restore replaces the file behind the open connection, so the value is read through
    // db.reopen() rather than c.
    EXPECT_EQ(settings::get_text(*db.reopen(), "biz_name"), "older");
    EXPECT_FALSE(view.isVisible());  // the program closes once the box is dismissed
}

TEST_F(SettingsPageTest, ABackupWrittenAndRestoredFromThePage) {
    settings::set_setting(c, "biz_name", "kept");
    auto view = page();
    view->show();
    // The test does not create the "saved" folder; the backup has to make it before it writes the
    // file.
    const QString out = QDir(db.dir()).filePath("saved/out.copw");
    view->asks.save_backup_path = [&](const QString& proposed) {
        EXPECT_TRUE(proposed.startsWith("copperwynde-backup-") && proposed.endsWith(".copw"));
        return std::optional<QString>(out);
    };
    // The two entries differ in their outer blanks and still match, as passphrases are trimmed
    // before they are compared. The restore further down opens the same file with a trailing
    // newline, so it trims in the same way.
    answer_secrets(*view, {QString("  correct horse "), QString("correct horse")});
    {
        test::BoxAnswers boxes({"OK"});
        view->back_up();
        test::wait_for_workers();
        ASSERT_EQ(boxes.seen().size(), 1u);
        EXPECT_EQ(boxes.seen()[0].title, "Backup complete");
        // The size is in whole kilobytes with a floor of one, so a 500-byte file reads as 1 KB and
        // not 0.
        const qint64 kb = std::max<qint64>(1, QFileInfo(out).size() / 1024);
        EXPECT_TRUE(boxes.seen()[0].text.startsWith(QString("Encrypted backup written (%1 KB):\n%2").arg(kb).arg(out)))
            << boxes.seen()[0].text.toStdString();
    }
    // Changes the live value after the backup, so "kept" can return only through a restore, and
    // "changed" shows that the failed attempt replaced nothing.
    settings::set_setting(c, "biz_name", "changed");
    view->asks.open_backup_path = [&] { return std::optional<QString>(out); };

    answer_secrets(*view, {QString("wrong")});
    {
        // The confirmation comes first even here; the wrong passphrase comes to light when the
        // file is opened, and the window then stays so that the user can try again.
        test::BoxAnswers boxes({"Yes", "OK"});
        view->restore_from_file();
        test::wait_for_workers();
        ASSERT_EQ(boxes.seen().size(), 2u);
        EXPECT_EQ(boxes.seen()[1].title, "Restore failed");
        EXPECT_EQ(boxes.seen()[1].text, "Wrong passphrase, or the backup file is corrupted.");
        EXPECT_EQ(settings::get_text(*db.reopen(), "biz_name"), "changed");
        EXPECT_TRUE(view->isVisible());
    }
    answer_secrets(*view, {QString("correct horse\n")});
    test::BoxAnswers boxes({"Yes", "OK"});
    view->restore_from_file();
    test::wait_for_workers();
    ASSERT_EQ(boxes.seen().size(), 2u);
    EXPECT_EQ(boxes.seen()[1].title, "Restore complete");
    EXPECT_TRUE(boxes.seen()[1].text.startsWith("Data restored to:\n" + db.path()));
    EXPECT_EQ(settings::get_text(*db.reopen(), "biz_name"), "kept");
    // After a successful restore the window closes, since the running program still holds a
    // connection from before the replacement.
    EXPECT_FALSE(view->isVisible());
}

// A backup or restore cancelled before its worker begins writes nothing and says nothing more:
// no file at the chosen path, the live file byte for byte as it was, nothing new beside it.
TEST_F(SettingsPageTest, ACancelledBackupOrRestoreLeavesEveryFileAsItWas) {
    settings::set_setting(c, "biz_name", "kept");
    const QString saved = QDir(db.dir()).filePath("saved.copw");
    backup::backup_database(c, saved, "correct horse");
    // The encrypted backup and the snapshot both hold "kept" while the live file holds "live", so
    // a restore that slipped past the cancel would change the bytes compared below.
    ASSERT_TRUE(backup::auto_snapshot(c, db.path()));
    settings::set_setting(c, "biz_name", "live");
    auto view = page();
    view->show();
    const QString out = QDir(db.dir()).filePath("cancelled.copw");
    view->asks.save_backup_path = [&](const QString&) { return std::optional<QString>(out); };
    view->asks.open_backup_path = [&] { return std::optional<QString>(saved); };
    view->asks.snapshot = [](const QStringList&) -> std::optional<int> { return 0; };
    // Both baselines are taken after the backup, the snapshot and the page exist, so those files
    // belong to the expected listing. A cancelled.copw would appear in it as an extra entry,
    // because it is aimed at the same folder.
    const QByteArray before = live_bytes();
    const QStringList listed = beside();

    struct Case {
        const char* what;
        std::deque<std::optional<QString>> secrets;
        QStringList asked;  // the confirmation before the job
        std::function<void()> start;
    };
    const std::vector<Case> cases = {
        {"back up", {QString("correct horse"), QString("correct horse")}, {}, [&] { view->back_up(); }},
        {"restore from file", {QString("correct horse")}, {"Restore from backup"}, [&] { view->restore_from_file(); }},
        {"restore a snapshot", {}, {"Restore automatic backup"}, [&] { view->restore_snapshot(); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        answer_secrets(*view, k.secrets);
        // The one answer is for the confirmation that the two restores ask for. The backup must
        // show no box at all, so its expected list of titles is empty.
        test::BoxAnswers boxes({"Yes"});
        {
            // The hold keeps the job from starting, so the cancel reliably comes first. The inner
            // block releases it before wait_for_workers(), which would otherwise be waiting on a
            // job that is still held back.
            test::HeldLongJobs held;
            k.start();
            EXPECT_TRUE(test::cancel_long_job(*view));
        }
        test::wait_for_workers();
        QStringList titles;
        for (const auto& box : boxes.seen()) titles << box.title;
        EXPECT_EQ(titles, k.asked);
        EXPECT_EQ(live_bytes(), before);
        EXPECT_EQ(beside(), listed);
        EXPECT_TRUE(view->isVisible());
    }
    EXPECT_EQ(settings::get_text(*db.reopen(), "biz_name"), "live");
}

// A restore whose install is refused, after its copy was read and checked, says why in the
// window: the live connection has a change open, so nothing is replaced, nothing is left beside
// the file and the window stays.
TEST_F(SettingsPageTest, ARestoreWhoseInstallIsRefusedSaysWhyInTheWindow) {
    settings::set_setting(c, "biz_name", "kept");
    const QString saved = QDir(db.dir()).filePath("saved.copw");
    backup::backup_database(c, saved, "correct horse");
    ASSERT_TRUE(backup::auto_snapshot(c, db.path()));
    settings::set_setting(c, "biz_name", "live");
    auto view = page();
    view->show();
    view->asks.open_backup_path = [&] { return std::optional<QString>(saved); };
    view->asks.snapshot = [](const QStringList&) -> std::optional<int> { return 0; };
    const QByteArray before = live_bytes();
    const QStringList listed = beside();

    struct Case {
        const char* what;
        std::deque<std::optional<QString>> secrets;
        std::function<void()> start;
    };
    // Both ways of restoring must be refused with the same message, so they share the checks
    // below. Only the restore from a file asks for a passphrase.
    const std::vector<Case> cases = {
        {"restore from file", {QString("correct horse")}, [&] { view->restore_from_file(); }},
        {"restore a snapshot", {}, [&] { view->restore_snapshot(); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        answer_secrets(*view, k.secrets);
        // In SQLite a SAVEPOINT outside a transaction opens one, which puts the connection in the
        // middle of a change without altering data. It must still be open when the worker's result
        // is installed, so it is released after the wait. Releasing the outermost savepoint
        // commits, and with nothing written the file's bytes stay the same.
        c.exec("SAVEPOINT editing");
        test::BoxAnswers boxes({"Yes", "OK"});
        k.start();
        test::wait_for_workers();
        c.exec("RELEASE editing");
        // The first box is the confirmation and the second the refusal, so the refusal arrives
        // after the user has agreed to replace the data.
        ASSERT_EQ(boxes.seen().size(), 2u);
        EXPECT_EQ(boxes.seen()[1].title, "Restore failed");
        EXPECT_EQ(boxes.seen()[1].text,
                  "The database has a change in progress, so nothing was restored. Finish or cancel the change "
                  "(or quit and reopen Copperwynde), then restore again.");
        EXPECT_EQ(live_bytes(), before);
        EXPECT_EQ(beside(), listed);
        EXPECT_TRUE(view->isVisible());
    }
    EXPECT_EQ(settings::get_text(*db.reopen(), "biz_name"), "live");
}

}  // namespace settings_page_tests
