// The payment-statement import as a real dialog: a statement chosen, listed, ticked and booked,
// and files it cannot read.
#include "app/books/finance.h"
#include "app/ui/dialogs/money/csv_import_dialog.h"

#include "support/page_loads.h"
#include "support/box_answers.h"
#include "support/db_checks.h"
#include "support/long_jobs.h"
#include "support/temp_db.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTableView>

#include <gtest/gtest.h>

namespace csv_import_dialog_tests {

using namespace cw;

namespace {

// Money received twice, once pending, money sent, and a zero payment.
const QByteArray VENMO =
    "Account Statement - (@Copper-Works),,,,,,,,\n"
    ",ID,Datetime,Type,Status,Note,From,To,Amount (total)\n"
    ",9001,2025-03-03T14:22:31,Payment,Complete,BPC x2,Dana Whitfield,Copper Works,+ $90.00\n"
    ",9002,2025-03-04T09:05:12,Payment,Complete,tape,Copper Works,Harbor Pack,- $24.50\n"
    ",9003,2025-03-06T18:40:00,Charge,Complete,March kit,Copper Works,Luis Ortega,\"+ $1,250.00\"\n"
    ",9004,2025-03-08T11:11:11,Payment,Pending,TB5,Priya Nair,Copper Works,+ $45.00\n"
    ",9005,2025-03-09T12:00:00,Payment,Complete,test,Sam Lee,Copper Works,+ $0.00\n";

// Fixture for driving the import dialog on a database of its own. A test writes a statement into
// the temporary folder with file(), hands it to a dialog through open(), and reads the list back
// with row(), tick() and rows(). Loading and booking finish on background workers, so
// wait_for_workers() has to come between starting either one and checking its outcome.
class CsvImportDialogTest : public ::testing::Test {
protected:
    // Declared before `c`, because members are initialised in order of declaration and `c` binds
    // to this object's connection.
    test::TempDb db;
    db::Connection& c = db.conn();

    // Writes the bytes as given, so a test controls the encoding exactly. A second call with the
    // same name replaces the file. The QFile closes as the function returns, so the content is on
    // disk before a dialog reads it.
    QString file(const QString& name, const QByteArray& bytes) {
        const QString path = db.dir() + "/" + name;
        QFile f(path);
        // EXPECT and not ASSERT: a failed ASSERT returns without a value, which a function
        // returning QString can't do.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    // A dialog whose file picker answers `path`.
    std::unique_ptr<ui::CsvImportDialog> open(const QString& path) {
        auto d = std::make_unique<ui::CsvImportDialog>(c);
        // The path is captured by copy because the dialog keeps this function after open() has
        // returned, when the caller's string may be gone.
        d->ask_csv_path = [path] { return std::optional<QString>(path); };
        d->choose_button()->click();
        // The click just starts the load. Returning before the worker is done would hand the test
        // a dialog whose list is still empty.
        test::wait_for_workers();
        return d;
    }
    static QStringList row(const QTableView* t, int r) {
        QStringList out;
        // Column 0 gives its text here and not its tick: empty for an ordinary payment, "pending"
        // where a reason stands beside the box.
        for (int col = 0; col < t->model()->columnCount(); ++col) out << t->model()->index(r, col).data().toString();
        return out;
    }
    static int rows(const QTableView* t) { return t->model()->rowCount(); }
    static Qt::CheckState tick(const QTableView* t, int r) {
        return static_cast<Qt::CheckState>(t->model()->index(r, 0).data(Qt::CheckStateRole).toInt());
    }
    static void set_tick(QTableView* t, int r, Qt::CheckState state) {
        // Goes through the model's setData with the check role, the route a tick in the view
        // takes, so what the dialog derives from the ticks can follow.
        t->model()->setData(t->model()->index(r, 0), state, Qt::CheckStateRole);
    }
};

}  // namespace

TEST_F(CsvImportDialogTest, AStatementNotInUtf8IsReadAsWindows1252AndTheDialogSaysSo) {
    // Neither accented byte can be UTF-8 here: \xe9 is followed by a space and \xf1 by "o", where
    // continuation bytes would have to stand. With no valid multi-byte sequence in the file, it is
    // taken as Windows-1252.
    const QByteArray paypal_1252 = "\"Date\",\"Name\",\"Type\",\"Status\",\"Currency\",\"Gross\",\"Transaction ID\"\n"
                                   "\"03/02/2025\",\"Jos\xe9 Mu\xf1oz\",\"Payment\",\"Completed\",\"USD\",\"45.00\",\"9XY1\"\n";
    const auto d = open(file("old-paypal.csv", paypal_1252));
    // isHidden() and not isVisible(): the dialog itself is never shown in this test, so
    // isVisible() would be false for the note whatever its own state.
    EXPECT_FALSE(d->read_as_note()->isHidden());
    EXPECT_EQ(d->read_as_note()->text(),
              "This file is not UTF-8 text; it was read as Windows-1252. If a name below looks wrong, save the file as "
              "\u201cCSV UTF-8\u201d and choose it again.");
    ASSERT_EQ(rows(d->row_table()), 1);
    EXPECT_TRUE(row(d->row_table(), 0).join('|').contains(QString::fromUtf8("Jos\xc3\xa9 Mu\xc3\xb1oz")));

    // The same dialog loads a second file, which shows that the note is set afresh on a load and
    // doesn't linger from the one before.
    d->ask_csv_path = [this] { return std::optional<QString>(file("venmo.csv", VENMO)); };
    d->choose_button()->click();
    test::wait_for_workers();
    EXPECT_TRUE(d->read_as_note()->isHidden()) << "a UTF-8 file says nothing of its encoding";
}

TEST_F(CsvImportDialogTest, StrayBytesAreCountedAboveThePreviewAndAUtf16FileListsItsRows) {
    // A short UTF-8 download of three accented names with two bytes lost on the way.
    const QByteArray stray = "Date,Amount,Name\n"
                             "2025-03-02,45.00,Jos\xc3\xa9 Pe\xc3\xb1" "a\n"
                             "2025-03-03,60.00,Zo\xc3 M\xc3\xbcller\n"
                             "2025-03-04,15.00,Ren\xc3\xa9" "e Fran\xc3\xa7ois\x80\n";
    const auto d = open(file("stray.csv", stray));
    EXPECT_TRUE(d->read_as_note()->isHidden()) << "read as UTF-8";
    EXPECT_FALSE(d->replaced_note()->isHidden());
    EXPECT_EQ(d->replaced_note()->text(), "2 bytes of this file are not text and show as \u201c\uFFFD\u201d. If a name "
                                          "below looks wrong, save the file as \u201cCSV UTF-8\u201d and choose it again.");
    ASSERT_EQ(rows(d->row_table()), 3);
    EXPECT_EQ(row(d->row_table(), 0)[3], QString::fromUtf8("Jos\xc3\xa9 Pe\xc3\xb1" "a"));
    // \xef\xbf\xbd is U+FFFD in UTF-8. The lone \xc3 alone is replaced; the space after it and the
    // valid \xc3\xbc later in the name survive.
    EXPECT_EQ(row(d->row_table(), 1)[3], QString::fromUtf8("Zo\xef\xbf\xbd M\xc3\xbcller"));

    // "Unicode text" of a spreadsheet: UTF-16 with its mark.
    QByteArray utf16 = "\xFF\xFE";
    // Low byte first, to agree with the FF FE mark: "A" becomes 41 00. Appending char by char
    // matters, since the zero bytes would end a C string.
    for (QChar ch : QString::fromUtf8(VENMO)) {
        utf16 += static_cast<char>(ch.unicode() & 0xFF);
        utf16 += static_cast<char>(ch.unicode() >> 8);
    }
    d->ask_csv_path = [&] { return std::optional<QString>(file("venmo-unicode.csv", utf16)); };
    d->choose_button()->click();
    test::wait_for_workers();
    EXPECT_TRUE(d->replaced_note()->isHidden());
    EXPECT_TRUE(d->read_as_note()->isHidden());
    EXPECT_EQ(d->method_field()->currentText(), "Venmo");
    ASSERT_EQ(rows(d->row_table()), 3);
    EXPECT_EQ(row(d->row_table(), 0), (QStringList{"", "2025-03-03", "$90.00", "Dana Whitfield", "BPC x2"}));
}

TEST_F(CsvImportDialogTest, ItStartsEmptyOnBtcWithNothingToImport) {
    // Built directly and not through open(), which would already have loaded a file.
    ui::CsvImportDialog d(c);
    EXPECT_EQ(d.windowTitle(), "Import payments from CSV");
    EXPECT_GE(d.minimumWidth(), 620);
    EXPECT_GE(d.minimumHeight(), 560);
    EXPECT_EQ(d.file_label()->text(), "no file chosen");
    EXPECT_EQ(d.method_field()->currentText(), "BTC");
    EXPECT_EQ(d.row_table()->model()->columnCount(), 5);
    EXPECT_EQ(d.row_table()->model()->headerData(0, Qt::Horizontal).toString(), "\u2713");
    EXPECT_FALSE(d.import_button()->isEnabled());
    // An empty optional is how the picker reports a cancel. No load follows, so there is no worker
    // to wait for.
    d.ask_csv_path = [] { return std::optional<QString>(); };  // cancelled
    d.choose_button()->click();
    EXPECT_EQ(d.file_label()->text(), "no file chosen");
}

TEST_F(CsvImportDialogTest, AVenmoStatementListsMoneyReceivedTickedButThePendingOne) {
    const auto d = open(file("venmo_2025.csv", VENMO));
    EXPECT_EQ(d->file_label()->text(), "venmo_2025.csv");
    EXPECT_EQ(d->method_field()->currentText(), "Venmo");
    EXPECT_TRUE(d->day_first_note()->isHidden());
    QTableView* t = d->row_table();
    // Five lines give three rows: 9002 is money sent and 9005 is zero, so both are left out, while
    // the pending 9004 is listed.
    ASSERT_EQ(rows(t), 3);
    EXPECT_EQ(row(t, 0), (QStringList{"", "2025-03-03", "$90.00", "Dana Whitfield", "BPC x2"}));
    // For a Charge the payer stands in the To column, so the name is Luis Ortega and not Copper
    // Works from the From column.
    EXPECT_EQ(row(t, 1), (QStringList{"", "2025-03-06", "$1,250.00", "Luis Ortega", "March kit"}));
    EXPECT_EQ(row(t, 2), (QStringList{"pending", "2025-03-08", "$45.00", "Priya Nair", "TB5"}));
    EXPECT_EQ(tick(t, 0), Qt::Checked);
    EXPECT_EQ(tick(t, 2), Qt::Unchecked);
    // The total covers the listed rows, ticked or not: 90 + 1,250 + 45 = 1,385.
    EXPECT_EQ(d->summary_line()->text(), "3 received payment(s) found \u00b7 $1,385.00 total. Uncheck any that aren't "
                                         "business sales. 1 start unchecked: the reason is beside each box.");
    EXPECT_TRUE(d->import_button()->isEnabled());

    // The answers must be in place before the click, because the message box waits for one when
    // the import ends.
    test::BoxAnswers boxes({"OK"});
    d->import_button()->click();
    test::wait_for_workers();
    ASSERT_EQ(boxes.seen().size(), 1u);
    EXPECT_EQ(boxes.seen()[0].title, "Imported");
    EXPECT_EQ(boxes.seen()[0].text, "Booked 2 sale(s) via Venmo.");
    EXPECT_EQ(d->result(), QDialog::Accepted);
    // 90 + 1,250 = 1,340; the unticked 45 isn't booked. Whole dollars are exact in a double, so
    // plain equality holds.
    EXPECT_EQ(finance::sales_by_method(c, "2025")["Venmo"], 1340.0);
}

TEST_F(CsvImportDialogTest, TheSameFileAgainSkipsWhatIsBookedAndAnotherMethodBooksAgain) {
    const QString path = file("venmo.csv", VENMO);
    {
        // One BoxAnswers for one import, so that seen() starts empty and index 0 is the box of the
        // import under test.
        test::BoxAnswers boxes({"OK"});
        const auto first = open(path);
        first->import_checked();
        test::wait_for_workers();
        EXPECT_EQ(first->result(), QDialog::Accepted);
    }
    const auto again = open(path);
    set_tick(again->row_table(), 2, Qt::Checked);  // the operator may tick it
    {
        test::BoxAnswers boxes({"OK"});
        again->import_checked();
        test::wait_for_workers();
        ASSERT_EQ(boxes.seen().size(), 1u);
        // The two payments booked by the first import are skipped although they are ticked again.
        // The pending one was left out then, so it counts as new.
        EXPECT_EQ(boxes.seen()[0].text, "Booked 1 sale(s) via Venmo; skipped 2 already-imported.");
    }
    const auto as_cash = open(path);
    // The method is part of what makes a payment already imported: the same two rows under "cash"
    // are booked once more. The pending row starts unticked in this fresh dialog.
    as_cash->method_field()->setCurrentText("cash");
    {
        test::BoxAnswers boxes({"OK"});
        as_cash->import_checked();
        test::wait_for_workers();
        EXPECT_EQ(boxes.seen()[0].text, "Booked 2 sale(s) via cash.");
    }
    // Two from the first import, one from the second and two as cash.
    EXPECT_EQ(finance::transactions(c).size(), 5u);
}

TEST_F(CsvImportDialogTest, NothingTickedStaysOpenAndWritesNothing) {
    const auto d = open(file("venmo.csv", VENMO));
    for (int r = 0; r < rows(d->row_table()); ++r) set_tick(d->row_table(), r, Qt::Unchecked);
    test::expect_unchanged(db, [&] {
        test::BoxAnswers boxes({"OK"});
        // No wait is needed: with nothing ticked the refusal comes up during the click, before a
        // worker is started.
        d->import_button()->click();
        ASSERT_EQ(boxes.seen().size(), 1u);
        EXPECT_EQ(boxes.seen()[0].title, "Import");
        EXPECT_EQ(boxes.seen()[0].text, "No rows checked.");
    });
    // 0 is both QDialog::Rejected and the value before a dialog finishes, so this shows that
    // accept() was not reached.
    EXPECT_EQ(d->result(), 0);
}

TEST_F(CsvImportDialogTest, AFileItCannotReadIsSaidAndTheListStays) {
    const auto d = open(file("venmo.csv", VENMO));
    // One path that doesn't exist, and one file whose last line stops after four of its nine
    // fields. The complete lines before the cut are not offered: the whole file is refused.
    for (const QString& bad : {db.dir() + "/missing.csv", file("cut.csv", VENMO + ",9006,2025-03-10T10:00:00,Pay")}) {
        test::BoxAnswers boxes({"OK"});
        d->load_file(bad);
        test::wait_for_workers();
        ASSERT_EQ(boxes.seen().size(), 1u);
        EXPECT_EQ(boxes.seen()[0].title, "Import");
        // Just the opening is compared, since the rest of the message gives the cause, which
        // differs between the two files.
        EXPECT_TRUE(boxes.seen()[0].text.startsWith("Couldn't read the file: ")) << boxes.seen()[0].text.toStdString();
        EXPECT_EQ(d->file_label()->text(), "venmo.csv");
        EXPECT_EQ(rows(d->row_table()), 3);
    }
}

TEST_F(CsvImportDialogTest, AFileWithoutPaymentsReceivedSaysSoAndDayFirstDatesAreSaidAboveTheList) {
    // With a name and a total but no date column, no payment is recognised, and the method stays
    // on its starting value.
    const auto none = open(file("notes.csv", "Name,Total\nA,10\n"));
    EXPECT_EQ(rows(none->row_table()), 0);
    EXPECT_EQ(none->summary_line()->text(), "No received payments found in this file \u2014 is it a supported export?");
    EXPECT_FALSE(none->import_button()->isEnabled());
    EXPECT_EQ(none->method_field()->currentText(), "BTC");

    // 15/04/2025 can't be month first, so the whole file is read day first, and the ambiguous
    // 03/04/2025 becomes 3 April. The note quotes the date that decided it.
    const auto uk = open(file("uk.csv", "Date,Name,Amount\n03/04/2025,Ann,10\n15/04/2025,Bo,20\n"));
    EXPECT_FALSE(uk->day_first_note()->isHidden());
    EXPECT_TRUE(uk->day_first_note()->text().contains("\u201c15/04/2025\u201d"));
    EXPECT_EQ(row(uk->row_table(), 0)[1], "2025-04-03");
    EXPECT_EQ(uk->summary_line()->text(),
              "2 received payment(s) found \u00b7 $30.00 total. Uncheck any that aren't business sales.");
}

// An import cancelled before its worker begins books nothing, says nothing and leaves the
// dialog open on its list.
TEST_F(CsvImportDialogTest, ACancelledImportBooksNothingAndStaysOpen) {
    const auto d = open(file("venmo.csv", VENMO));
    // Shown here because the isVisible() check below means nothing for a dialog that was never on
    // screen.
    d->show();
    test::expect_unchanged(db, [&] {
        const auto boxes = test::start_and_cancel_long_job(*d, [&] { d->import_button()->click(); });
        EXPECT_TRUE(boxes.empty());
    });
    EXPECT_EQ(d->result(), 0);
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(rows(d->row_table()), 3);
}

// However the dialog closes, the rows of the file go with it: its list is empty and no model
// row is left holding a copy, so a large statement's memory is given back.
TEST_F(CsvImportDialogTest, ClosingTheDialogLetsGoOfTheRowsItListed) {
    const QString path = file("venmo.csv", VENMO);
    // The plain close comes first and books nothing, so the second pass finds the payments new and
    // can book them.
    for (const bool accepted : {false, true}) {
        SCOPED_TRACE(accepted ? "booked" : "closed");
        const auto d = open(path);
        ASSERT_EQ(rows(d->row_table()), 3);
        if (accepted) {
            test::BoxAnswers boxes({"OK"});
            d->import_button()->click();
            test::wait_for_workers();
            EXPECT_EQ(d->result(), QDialog::Accepted);
        } else {
            d->reject();
        }
        // The dialog object is still alive here, so the rows were dropped by closing and not by
        // its destructor.
        EXPECT_EQ(rows(d->row_table()), 0);
        EXPECT_TRUE(d->checked_rows().empty());
        EXPECT_FALSE(d->import_button()->isEnabled());
    }
}

}  // namespace csv_import_dialog_tests
