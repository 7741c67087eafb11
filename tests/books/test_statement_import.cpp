// Payment statements as the three apps export them, read, detected and booked over a real
// database file.
#include "app/books/finance.h"
#include "app/books/statement_import.h"
#include "app/core/csv.h"

#include "support/db_checks.h"
#include "support/temp_db.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace statement_import_tests {

using namespace cw;
namespace si = cw::statement_import;
using si::StatementRow;

namespace {

// A Venmo statement: account lines above the header, an empty first column, the beginning
// balance row, payments in and out, a charge the operator sent, a transfer to the bank, a
// pending payment, a zero payment, and the closing row with the disclaimer.
QByteArray venmo_statement() {
    // The column positions matter below: cells 16, 17 and 21 are the beginning balance, the ending
    // balance and the disclaimer, counted from the empty first column at 0.
    const QStringList header{"", "ID", "Datetime", "Type", "Status", "Note", "From", "To", "Amount (total)",
                             "Amount (tip)", "Amount (tax)", "Amount (fee)", "Tax Rate", "Tax Exempt", "Funding Source",
                             "Destination", "Beginning Balance", "Ending Balance", "Statement Period Venmo Fees",
                             "Terminal Location", "Year to Date Venmo Fees", "Disclaimer"};
    // The cells from "ID" to "Amount (total)"; the rest are padded out as Venmo writes them.
    auto row = [&](QStringList cells) {
        // The blank goes in front because the header's first column has no name. With it, the
        // eight cells of a payment land on columns 1 to 8, from "ID" to "Amount (total)".
        cells.prepend(QString());
        while (cells.size() < header.size()) cells << QString();
        // Padding to the header's 22 cells also lets row({}) be filled by index, as the opening
        // and closing rows are; without it those indexes would lie past the end of the list.
        return cells;
    };
    QStringList opening = row({});
    opening[16] = "$120.00";
    QStringList closing = row({});
    closing[17] = "$930.50";
    closing[21] = "In case of errors or questions about your electronic transfers...";
    // The two title rows have a single cell each, so the parser has to search downwards for the
    // header instead of taking the first line.
    return csv::write({{"Account Statement - (@Copper-Works) "},
                       {"Account Activity"},
                       header,
                       opening,
                       row({"4012345678901234567", "2025-03-03T14:22:31", "Payment", "Complete",
                            QString::fromUtf8("BPC x2 \xf0\x9f\x92\x89"), "Dana Whitfield", "Copper Works", "+ $90.00"}),
                       row({"4012345678901234568", "2025-03-04T09:05:12", "Payment", "Complete", "Supplies, tape",
                            "Copper Works", "Harbor Pack Co", "- $24.50"}),
                       row({"4012345678901234569", "2025-03-06T18:40:00", "Charge", "Complete", "March kit",
                            "Copper Works", "Luis Ortega", "+ $1,250.00"}),
                       row({"4012345678901234570", "2025-03-07T08:00:00", "Standard Transfer", "Issued", "", "", "",
                            "- $500.00"}),
                       row({"4012345678901234571", "2025-03-08T11:11:11", "Payment", "Pending", "TB5", "Priya Nair",
                            "Copper Works", "+ $45.00"}),
                       row({"4012345678901234572", "2025-03-09T12:00:00", "Payment", "Complete", "test", "Sam Lee",
                            "Copper Works", "+ $0.00"}),
                       closing});
}
// Built once when the program starts and shared by the parse, import and cancel tests, which must
// leave it unchanged; hence the const.
const QByteArray VENMO = venmo_statement();

// One good sale followed by six rows that each fail for a different cause. All the gross amounts
// are positive, so the sign cannot rule a row out; the type, status and currency have to. The bank
// deposit's type ends in a blank, which the match must tolerate.
const QByteArray PAYPAL =
    "\"Date\",\"Time\",\"TimeZone\",\"Name\",\"Type\",\"Status\",\"Currency\",\"Gross\",\"Fee\",\"Net\","
    "\"From Email Address\",\"To Email Address\",\"Transaction ID\",\"Item Title\",\"Balance\",\"Subject\",\"Note\"\r\n"
    "\"03/02/2025\",\"10:15:02\",\"PST\",\"Marta Klein\",\"Mobile Payment\",\"Completed\",\"USD\",\"150.00\",\"0.00\","
    "\"150.00\",\"marta@example.com\",\"shop@example.com\",\"8AB12345CD678901E\",\"\",\"150.00\",\"\",\"2 kits\"\r\n"
    "\"03/05/2025\",\"08:00:00\",\"PST\",\"Marta Klein\",\"Payment Refund\",\"Completed\",\"USD\",\"20.00\",\"0.00\","
    "\"20.00\",\"\",\"\",\"9XY12345CD678901E\",\"\",\"170.00\",\"\",\"\"\r\n"
    "\"03/06/2025\",\"09:00:00\",\"PST\",\"\",\"Reversal of General Account Hold\",\"Completed\",\"USD\",\"35.00\","
    "\"0.00\",\"35.00\",\"\",\"\",\"1HOLD2345CD67890\",\"\",\"205.00\",\"\",\"\"\r\n"
    "\"03/07/2025\",\"09:30:00\",\"PST\",\"Jonas Berg\",\"General Payment\",\"Completed\",\"EUR\",\"40.00\",\"0.00\","
    "\"40.00\",\"\",\"\",\"2EUR2345CD67890\",\"\",\"40.00\",\"\",\"\"\r\n"
    "\"03/08/2025\",\"10:00:00\",\"PST\",\"\",\"General Currency Conversion\",\"Completed\",\"USD\",\"43.10\",\"0.00\","
    "\"43.10\",\"\",\"\",\"3CNV2345CD67890\",\"\",\"248.10\",\"\",\"\"\r\n"
    "\"03/09/2025\",\"10:00:00\",\"PST\",\"\",\"Bank Deposit to PP Account \",\"Completed\",\"USD\",\"200.00\",\"0.00\","
    "\"200.00\",\"\",\"\",\"4BNK2345CD67890\",\"\",\"448.10\",\"\",\"\"\r\n"
    "\"03/10/2025\",\"10:00:00\",\"PST\",\"Ola Hansen\",\"Mobile Payment\",\"Reversed\",\"USD\",\"60.00\",\"0.00\","
    "\"60.00\",\"\",\"\",\"5REV2345CD67890\",\"\",\"448.10\",\"\",\"\"\r\n";

// Here the sign does mark money sent, while a failed payment and a "Cash In" still look like
// income by amount alone. The dates carry a time and a zone after the day. The cut-file test
// appends to these bytes, so the last line must keep its line end.
const QByteArray CASH_APP =
    "Transaction ID,Date,Transaction Type,Currency,Amount,Fee,Net Amount,Asset Type,Asset Price,Asset Amount,Status,"
    "Notes,Name of sender/receiver,Account\n"
    "rmt7x2,2025-03-15 14:22:31 EDT,Received P2P,USD,$75.00,$0,$75.00,,,,COMPLETE,BPC,Kendra Mills,Visa Debit 1234\n"
    "rmt7x3,2025-03-16 09:00:00 EDT,Sent P2P,USD,-$12.00,$0,-$12.00,,,,COMPLETE,lunch,Ray Cho,Visa Debit 1234\n"
    "rmt7x4,2025-03-17 10:00:00 EDT,Received P2P,USD,$30.00,$0,$30.00,,,,FAILED,,Ann Bell,Visa Debit 1234\n"
    "rmt7x5,2025-03-18 10:00:00 EDT,Cash In,USD,$100.00,$0,$100.00,,,,COMPLETE,,,Visa Debit 1234\n"
    "rmt7x6,2025-03-19 11:05:12 EDT,Received P2P,USD,$60.00,$0,$60.00,,,,PAYMENT DEPOSITED,TB500,Lee Park,Visa Debit 1234\n";

// Builds an incoming row by hand, past the parser, so the import can be given values that parse
// would drop, such as an empty date or NAN. The reason is left unset.
StatementRow in_row(const char* date, double amount, const char* ref, const char* name = "", const char* note = "") {
    return {.date = date, .amount = amount, .direction = "in", .name = name, .note = note, .ext_ref = ref};
}

}  // namespace

TEST(StatementImport, MoneyReadsEachAppsCellsAndAMinusBeforeTheDigitsIsPaidOut) {
    struct Case {
        const char* cell;
        std::optional<double> want;
    };
    // The sign may stand before or after the dollar sign, be a pair of brackets, or be the Unicode
    // minus, written here as three UTF-8 bytes. That literal is split before "3.5" because a hex
    // escape takes in every hex digit that follows it. Cells without a digit, or with two decimal
    // points, are no amount, which differs from an amount of zero.
    for (const Case& k : {Case{"+ $50.00", 50.0}, Case{"- $20.00", -20.0}, Case{"-$20", -20.0}, Case{"$-20", -20.0},
                          Case{"- $15.50", -15.5}, Case{"($20)", -20.0}, Case{"$1,250.00", 1250.0}, Case{" 12 ", 12.0},
                          Case{"\xe2\x88\x92" "3.5", -3.5}, Case{".5", 0.5}, Case{"USD 7", 7.0}, Case{"", std::nullopt},
                          Case{"   ", std::nullopt}, Case{"$", std::nullopt}, Case{".", std::nullopt},
                          Case{"-", std::nullopt}, Case{"1.2.3", std::nullopt}, Case{"n/a", std::nullopt}}) {
        EXPECT_EQ(si::money(QString::fromUtf8(k.cell)), k.want) << k.cell;
    }
    // A minus after the digits is not a sign; digits that overflow are no amount.
    EXPECT_EQ(si::money("20-"), 20.0);
    // Four hundred nines are far above the largest double, about 1.8e308, so the result must be
    // empty and not infinity.
    EXPECT_EQ(si::money(QString(400, '9')), std::nullopt);
}

TEST(StatementImport, EachAppIsToldByItsHeader) {
    // Header cells are matched without regard to letter case or surrounding blanks, and the empty
    // first cell does no harm.
    EXPECT_EQ(si::detect_processor({"", "ID", "Datetime", " AMOUNT (TOTAL) "}), "Venmo");
    EXPECT_EQ(si::detect_processor({"Date", "Gross", "Transaction ID"}), "PayPal");
    EXPECT_EQ(si::detect_processor({"Date", "Net Amount", "Transaction Type"}), "Cash App");
    // "Gross" alone does not make a file PayPal's; the transaction id column is needed as well. An
    // unknown header only leaves the processor empty: rows with a date and an amount are still
    // listed, as the day-first test shows.
    EXPECT_EQ(si::detect_processor({"Date", "Gross"}), std::nullopt);
    EXPECT_EQ(si::detect_processor({"Date", "Amount"}), std::nullopt);
    EXPECT_EQ(si::parse(PAYPAL).processor, "PayPal");
    EXPECT_EQ(si::parse(CASH_APP).processor, "Cash App");
}

TEST(StatementImport, AVenmoStatementListsItsRowsWithThePayerAndWhyARowIsNotASale) {
    const auto s = si::parse(VENMO);
    EXPECT_EQ(s.processor, "Venmo");
    EXPECT_FALSE(s.day_first_because);
    // The count comes before the indexing below, so a shorter list ends the test here instead of
    // reading past its end.
    ASSERT_EQ(s.rows.size(), 6u);  // the balance and disclaimer rows have no amount or date
    EXPECT_EQ(s.rows[0], (StatementRow{.date = "2025-03-03", .amount = 90.0, .direction = "in", .name = "Dana Whitfield",
                                       .note = QString::fromUtf8("BPC x2 \xf0\x9f\x92\x89"),
                                       .ext_ref = "4012345678901234567"}));
    EXPECT_EQ(s.rows[1].direction, "out");
    // The amount is kept without its sign and the direction carries it: "- $24.50" becomes 24.5
    // and "out". Code that adds up rows has to look at both.
    EXPECT_EQ(s.rows[1].amount, 24.5);
    EXPECT_EQ(s.rows[1].note, "Supplies, tape");
    // A charge the operator sent: "From" is the operator, the payer is "To".
    EXPECT_EQ(s.rows[2].name, "Luis Ortega");
    EXPECT_EQ(s.rows[2].amount, 1250.0);
    EXPECT_EQ(s.rows[2].reason, std::nullopt);
    EXPECT_EQ(s.rows[3].direction, "out");  // the transfer to the bank
    // A pending payment stays in the list as incoming, with a reason beside it. The parser marks
    // such rows and does not drop them, so the caller decides.
    EXPECT_EQ(s.rows[4].reason, "pending");
    EXPECT_EQ(s.rows[5].direction, "out");  // zero counts as nothing received
    EXPECT_EQ(s.rows[5].amount, 0.0);
}

TEST(StatementImport, OnlyCompletedIncomingDollarPaymentsComeWithoutAReason) {
    const auto paypal = si::parse(PAYPAL);
    ASSERT_EQ(paypal.rows.size(), 7u);
    // One entry for each row of the file, in file order. A reason is a short text meant for
    // showing: the currency is named in "in EUR", and the status of the last row is given in lower
    // case.
    const std::vector<std::optional<QString>> reasons{std::nullopt,     "refunded",   "hold or release", "in EUR",
                                                      "conversion",     "bank transfer", "reversed"};
    for (std::size_t i = 0; i < reasons.size(); ++i) EXPECT_EQ(paypal.rows[i].reason, reasons[i]) << i;
    EXPECT_EQ(paypal.rows[0].name, "Marta Klein");
    EXPECT_EQ(paypal.rows[0].note, "2 kits");
    EXPECT_EQ(paypal.rows[0].ext_ref, "8AB12345CD678901E");

    const auto cash = si::parse(CASH_APP);
    ASSERT_EQ(cash.rows.size(), 5u);
    // Only the day is kept of "2025-03-15 14:22:31 EDT"; the time and zone are cut off and the day
    // is not shifted to another zone.
    EXPECT_EQ(cash.rows[0], (StatementRow{.date = "2025-03-15", .amount = 75.0, .direction = "in",
                                          .name = "Kendra Mills", .note = "BPC", .ext_ref = "rmt7x2"}));
    EXPECT_EQ(cash.rows[1].direction, "out");
    EXPECT_EQ(cash.rows[2].reason, "failed");
    // "Cash In" has a complete status and a positive amount, so only its type tells that it is the
    // owner's money moving in from a bank and not a sale.
    EXPECT_EQ(cash.rows[3].reason, "bank transfer");
    EXPECT_EQ(cash.rows[4].reason, std::nullopt) << "money received that Cash App deposited is a completed payment";
}

TEST(StatementImport, AFirstNumberAboveTwelveMakesTheWholeFileDayFirst) {
    const auto s = si::parse("Date,Amount,Name\n03/04/2025,10,A\n15/04/2025,20,B\n4/5/25,30,C\n4/15/2025,40,D\n");
    EXPECT_EQ(s.day_first_because, "15/04/2025");
    // The order is settled for the whole file before any date is read. 15/04/2025 cannot start
    // with a month, so even the row above it, 03/04/2025, becomes 3 April. The date that decided
    // is kept in day_first_because so it can be shown.
    ASSERT_EQ(s.rows.size(), 3u);  // 4/15/2025 has no fifteenth month
    EXPECT_EQ(s.rows[0].date, "2025-04-03");
    EXPECT_EQ(s.rows[1].date, "2025-04-15");
    // A two-digit year is read as 20xx here: 4/5/25 is 4 May 2025... in day-first order, the same
    // as the rows around it.
    EXPECT_EQ(s.rows[2].date, "2025-05-04");

    // December's first twelve days read either way: a US file of them stays month first.
    const auto us = si::parse("Date,Amount\n03/04/2025,10\n4/15/2025,40\n12/01/2025,5\n12/12/2025,6\n");
    // The first numbers are 3, 4, 12 and 12. The test for day-first must be "above twelve" and not
    // "twelve or more", or the two December rows would turn this file round and 4/15/2025 would be
    // lost.
    EXPECT_FALSE(us.day_first_because);
    ASSERT_EQ(us.rows.size(), 4u);
    EXPECT_EQ(us.rows[0].date, "2025-03-04");
    EXPECT_EQ(us.rows[1].date, "2025-04-15");
    EXPECT_EQ(us.rows[2].date, "2025-12-01");
    EXPECT_EQ(us.rows[3].date, "2025-12-12");
}

TEST(StatementImport, FilesWithoutAHeaderListNothingAndAFileCutShortIsRefused) {
    // A header needs both a date and an amount column. "Name,Total" has neither, so the result is
    // an empty list and no error.
    EXPECT_TRUE(si::parse("Name,Total\nA,10\n").rows.empty());
    EXPECT_FALSE(si::parse("").processor);
    // Unreadable amounts and dates are passed over, short rows in the middle too.
    const auto s = si::parse("x,y\nDATE,AMOUNT,Note\n2025-01-02,abc,a\nsoon,5,b\n2025-01-03\n2025-01-04,6,c\n");
    // The header is found on the second line in capitals. Of the four rows below it, "abc" is no
    // amount, "soon" is no date and the third has one cell, which leaves the last.
    ASSERT_EQ(s.rows.size(), 1u);
    EXPECT_EQ(s.rows[0].amount, 6.0);

    // Each entry pairs damaged bytes with the full sentence the user is shown. In the first, "$4"
    // could be the start of a larger amount such as $45.00, so the whole file is refused. It is
    // row 7 because the header is row 1 and five payments follow. The tab in the third must not
    // let a reading with tabs hide the open quote. Byte 0x81 is invalid on its own in UTF-8 and
    // has no character in Windows-1252.
    const struct {
        QByteArray bytes;
        const char* sentence;
    } cuts[] = {
        {CASH_APP + "rmt7x7,2025-03-20 10:00:00 EDT,Received P2P,USD,$4", "The file ends partway through row 7 (5 of the header's 14 columns), as if the download was cut short. "
         "Export the statement again; nothing was read from it."},
        {"Date,Amount,Note\n2025-01-02,5,\"never closed\n", "The CSV text ends inside a quoted field: a closing quote is missing."},
        {"Date,Amount,Note\n2025-01-02,5,\"never\tclosed\n",
         "The CSV text ends inside a quoted field: a closing quote is missing."},
        {"Date,Amount\n2025-01-02,5,\x81\n",
         "The file is neither UTF-8 nor Windows-1252 text. Open it in a spreadsheet program, save it as \"CSV UTF-8\" "
         "and import the saved file."},
    };
    for (const auto& cut : cuts) {
        try {
            si::parse(cut.bytes);
            // Reached only when parse returns normally; without it a file that was wrongly
            // accepted would pass the test unnoticed.
            ADD_FAILURE() << "a cut file was read";
        } catch (const std::invalid_argument& e) {
            // what() gives a C string, so the texts must be compared with STREQ; EXPECT_EQ would
            // compare the two addresses.
            EXPECT_STREQ(e.what(), cut.sentence);
        }
    }
}

TEST(StatementImport, BytesThatAreNotUtf8AreReadAsWindows1252AndSaySo) {
    // An older PayPal download: "José Muñoz" and "€" in the code page of Windows.
    const QByteArray paypal_1252 = "\"Date\",\"Name\",\"Type\",\"Status\",\"Currency\",\"Gross\",\"Transaction ID\"\n"
                                   "\"03/02/2025\",\"Jos\xe9 Mu\xf1oz\",\"Payment\",\"Completed\",\"USD\",\"45.00\","
                                   "\"9XY\x80\"\n";
    // None of the high bytes here forms a valid UTF-8 sequence: 0xE9 is followed by a blank, 0xF1
    // by an "o", and 0x80 stands alone. With no sign of UTF-8 in the file, the code page is the
    // better reading.
    const auto s = si::parse(paypal_1252);
    EXPECT_EQ(s.read_as, "Windows-1252");
    EXPECT_EQ(s.processor, "PayPal");
    ASSERT_EQ(s.rows.size(), 1u);
    EXPECT_EQ(s.rows[0].name, QString::fromUtf8("Jos\xc3\xa9 Mu\xc3\xb1oz"));
    // Byte 0x80 is the euro sign in Windows-1252 but a control character in Latin-1, so this check
    // tells the two code pages apart.
    EXPECT_EQ(s.rows[0].ext_ref, QString::fromUtf8("9XY\xe2\x82\xac"));
    EXPECT_EQ(s.rows[0].amount, 45.0);
    EXPECT_EQ(si::parse(PAYPAL).read_as, std::nullopt) << "UTF-8 is read as UTF-8";
}

TEST(StatementImport, AShortUtf8StatementWithTwoStrayBytesKeepsItsNamesAndItsEmoji) {
    // Two accented letters and an emoji are valid UTF-8, against two lone 0x92 bytes. Literals are
    // split before "a" and "Dee" because those letters are hex digits and would be taken into the
    // escape.
    const QByteArray bytes = "Date,Amount,Name,Note\n"
                             "2025-03-02,45.00,Jos\xc3\xa9 Pe\xc3\xb1" "a,BPC x2 \xf0\x9f\x92\x89\n"
                             "2025-03-03,60.00,Dana \x92" "Dee\x92 Whitfield,tape\n";
    const auto s = si::parse(bytes);
    // Reading the whole file as Windows-1252 would rescue the two quote marks but spoil the
    // accented names and the emoji. The valid sequences win, and each stray byte becomes one
    // U+FFFD, counted in replaced.
    EXPECT_EQ(s.read_as, std::nullopt);
    EXPECT_EQ(s.replaced, 2);
    ASSERT_EQ(s.rows.size(), 2u);
    EXPECT_EQ(s.rows[0].name, QString::fromUtf8("Jos\xc3\xa9 Pe\xc3\xb1" "a"));
    EXPECT_EQ(s.rows[0].note, QString::fromUtf8("BPC x2 \xf0\x9f\x92\x89"));
    EXPECT_EQ(s.rows[1].name, QString::fromUtf8("Dana \xef\xbf\xbd" "Dee\xef\xbf\xbd Whitfield"));
}

TEST(StatementImport, TabSeparatedTextThatCommasCannotReadIsReadWithTabs) {
    // The note's comma and quote open a quoted field for the comma reading that never closes;
    // with tabs they are only characters of the note.
    const QByteArray tabbed = "Date\tName\tAmount\tNote\n"
                              "2025-03-02\tAna Silva\t10.00\ttape,\"fragile\n"
                              "2025-03-03\tBo Lind\t5.00\tkit\n";
    // Proves the sample does what the test needs: if the comma reading succeeded, the rows below
    // would say nothing about the fallback to tabs.
    ASSERT_THROW(csv::read(QString::fromUtf8(tabbed)), std::invalid_argument);
    const auto s = si::parse(tabbed);
    ASSERT_EQ(s.rows.size(), 2u);
    EXPECT_EQ(s.rows[0].name, "Ana Silva");
    // The quote mark and comma must come through untouched, since the quote stands inside the cell
    // and not at its start.
    EXPECT_EQ(s.rows[0].note, "tape,\"fragile");
    EXPECT_EQ(s.rows[0].amount, 10.0);
    EXPECT_EQ(s.rows[1].name, "Bo Lind");
    EXPECT_EQ(s.rows[1].date, "2025-03-03");
}

TEST(StatementImport, TheStatusRuleReadsPastExtraBlanksAndTakesABlankStatusAsCompleted) {
    // Pairs the status as an app might write it with the reason expected for it, where no value
    // means the row counts as a completed payment.
    struct Case {
        const char* status;
        std::optional<QString> reason;
    };
    const Case cases[] = {
        {"Completed", std::nullopt},
        {" Completed ", std::nullopt},
        {"Payment  Deposited", std::nullopt},
        {"  PAYMENT \t DEPOSITED  ", std::nullopt},
        {"", std::nullopt},  // the app wrote no status: the row is listed ticked, as every row was
        {"   ", std::nullopt},
        {" Pending ", "pending"},
        {"Payment  Issued ", "payment issued"},  // another state, shown as written, one blank a gap
    };
    QByteArray file = "Date,Amount,Status,Name\n";
    // The status is quoted so its blanks and its tab reach the parser as they are. The file has no
    // type or currency column, so the status is the one thing that can give a row a reason.
    for (const Case& c : cases) file += QByteArray("2025-03-02,10.00,\"") + c.status + "\",Ana\n";
    const auto s = si::parse(file);
    // The rows are matched to the cases by position, so a dropped row has to stop the test here;
    // otherwise every later status would be compared with the wrong reason.
    ASSERT_EQ(s.rows.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(s.rows[i].reason, cases[i].reason) << '"' << cases[i].status << '"';
}

TEST(StatementImport, EveryWayASpreadsheetSavesAStatementListsItsRowsWithTheirNames) {
    // A PayPal statement of accented names, saved five ways.
    const QString text = QString::fromUtf8(
        "\"Date\",\"Name\",\"Type\",\"Status\",\"Currency\",\"Gross\",\"Transaction ID\"\r\n"
        "\"03/02/2025\",\"Jos\xc3\xa9 Pe\xc3\xb1""a\",\"Payment\",\"Completed\",\"USD\",\"45.00\",\"9XY1\"\r\n"
        "\"03/03/2025\",\"Zo\xc3\xab M\xc3\xbcller\",\"Payment\",\"Completed\",\"USD\",\"60.00\",\"9XY2\"\r\n"
        "\"03/04/2025\",\"Ren\xc3\xa9""e Fran\xc3\xa7ois\",\"Payment\",\"Completed\",\"USD\",\"15.00\",\"9XY3\"\r\n");
    // Writes the byte order mark and then two bytes for each UTF-16 unit. The bytes are added one
    // at a time because the high byte of plain letters is zero, which would end a C string.
    const auto utf16 = [](const QString& text, bool big_endian) {
        QByteArray out = big_endian ? "\xFE\xFF" : "\xFF\xFE";
        for (QChar c : text) {
            const char high = static_cast<char>(c.unicode() >> 8), low = static_cast<char>(c.unicode() & 0xFF);
            out += big_endian ? high : low;
            out += big_endian ? low : high;
        }
        return out;
    };
    QString tab_separated = text;
    // The order counts: the quote-comma-quote separators must become tabs while the quotes are
    // still there, and only then can the outer quotes go. This works because no cell in the text
    // holds a comma or a quote of its own.
    tab_separated.replace(QStringLiteral("\",\""), QStringLiteral("\t")).remove(QLatin1Char('"'));
    // One byte of a UTF-8 file lost on the way: the second row's name ends in a stray 0xC3.
    QByteArray stray = text.toUtf8();
    // 0xC3 opens a two-byte sequence, but a blank now follows it, so the byte is invalid and is
    // replaced alone; the blank itself must survive.
    stray.replace("Zo\xc3\xab", "Zo\xc3");
    const QString stray_name = QString::fromUtf8("Zo\xef\xbf\xbd M\xc3\xbcller");
    // Two bytes lost from one name: more stray bytes than a quarter of the accented letters.
    QByteArray two_stray = text.toUtf8();
    // Both letters of one name are now broken while four accented letters in the other rows remain
    // valid, so the file must still be taken as UTF-8 with two replacements.
    two_stray.replace("Zo\xc3\xab M\xc3\xbcller", "Zo\xc3 M\xfcller");
    const QString two_stray_name = QString::fromUtf8("Zo\xef\xbf\xbd M\xef\xbf\xbdller");
    // The same statement with each accented letter as a single byte. None of them forms valid
    // UTF-8 with what follows, which sets this case apart from the ones with stray bytes.
    QByteArray cp1252 = "\"Date\",\"Name\",\"Type\",\"Status\",\"Currency\",\"Gross\",\"Transaction ID\"\r\n"
                        "\"03/02/2025\",\"Jos\xe9 Pe\xf1""a\",\"Payment\",\"Completed\",\"USD\",\"45.00\",\"9XY1\"\r\n"
                        "\"03/03/2025\",\"Zo\xeb M\xfcller\",\"Payment\",\"Completed\",\"USD\",\"60.00\",\"9XY2\"\r\n"
                        "\"03/04/2025\",\"Ren\xe9""e Fran\xe7ois\",\"Payment\",\"Completed\",\"USD\",\"15.00\",\"9XY3\"\r\n";
    // Only the second row's name is held per case, since that is the one row the damaged versions
    // touch; the other two rows must read the same in all of them.
    struct Case {
        const char* what;
        QByteArray bytes;
        QString second_name;
        qsizetype replaced;
        std::optional<QString> read_as;
    };
    const QString zoe = QString::fromUtf8("Zo\xc3\xab M\xc3\xbcller");
    const Case cases[] = {
        {"UTF-16 LE with its mark", utf16(text, false), zoe, 0, std::nullopt},
        {"UTF-16 BE with its mark", utf16(text, true), zoe, 0, std::nullopt},
        {"a spreadsheet's Unicode text: UTF-16 LE, tab-separated", utf16(tab_separated, false), zoe, 0, std::nullopt},
        {"UTF-8 with a mark and a stray byte", "\xEF\xBB\xBF" + stray, stray_name, 1, std::nullopt},
        {"UTF-8 with a stray byte", stray, stray_name, 1, std::nullopt},
        {"UTF-8 with two stray bytes", two_stray, two_stray_name, 2, std::nullopt},
        {"UTF-8 with a mark and two stray bytes", "\xEF\xBB\xBF" + two_stray, two_stray_name, 2, std::nullopt},
        {"Windows-1252", cp1252, zoe, 0, "Windows-1252"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto s = si::parse(c.bytes);
        EXPECT_EQ(s.processor, "PayPal");
        EXPECT_EQ(s.read_as, c.read_as);
        EXPECT_EQ(s.replaced, c.replaced);
        ASSERT_EQ(s.rows.size(), 3u);
        EXPECT_EQ(s.rows[0].name, QString::fromUtf8("Jos\xc3\xa9 Pe\xc3\xb1""a"));
        EXPECT_EQ(s.rows[1].name, c.second_name);
        EXPECT_EQ(s.rows[2].name, QString::fromUtf8("Ren\xc3\xa9""e Fran\xc3\xa7ois"));
        // The cells after the damaged name must stay in their columns: a replaced byte may cost a
        // letter but must not swallow a separator.
        EXPECT_EQ(s.rows[1].amount, 60.0);
        EXPECT_EQ(s.rows[2].ext_ref, "9XY3");
    }
}

TEST(StatementImport, AStatementImportedAgainBooksNothingAndUnderAnotherMethodBooksAgain) {
    test::TempDb t;
    auto& c = t.conn();
    std::vector<StatementRow> received;
    // The filter looks at the direction and not at the reason, so the pending $45.00 payment is
    // included. The three rows are 90.00, 1,250.00 and 45.00; the outgoing and zero rows are left
    // behind.
    for (const auto& r : si::parse(VENMO).rows)
        if (r.direction == "in") received.push_back(r);
    ASSERT_EQ(received.size(), 3u);

    auto first = si::import_sales(c, received, {.method = "Venmo"});
    EXPECT_EQ(first.created, 3);
    EXPECT_EQ(first.skipped, 0);
    const auto rows = finance::transactions(c);
    ASSERT_EQ(rows.size(), 3u);
    // Transactions come back newest first, so the payment of 3 March is at the end.
    const auto& dana = rows.back();  // the oldest
    EXPECT_EQ(dana.text("txn_date"), "2025-03-03");
    EXPECT_EQ(dana.text("kind"), "sale");
    EXPECT_EQ(dana.real("amount_usd"), 90.0);
    EXPECT_EQ(dana.text("method"), "Venmo");
    EXPECT_EQ(dana.text("category"), "product");
    // The payer and the note are joined with a colon. The payer's name is kept only as text here:
    // the sale is not linked to a person, as the null person_id below shows.
    EXPECT_EQ(dana.text("notes"), QString::fromUtf8("Dana Whitfield: BPC x2 \xf0\x9f\x92\x89"));
    EXPECT_EQ(dana.text("ext_ref"), "4012345678901234567");
    EXPECT_TRUE(dana.is_null("person_id"));

    // A repeated import must leave the database as it was, not just report zero, so the call runs
    // inside a check on its contents.
    test::expect_unchanged(t, [&] {
        const auto again = si::import_sales(c, received, {.method = "Venmo"});
        EXPECT_EQ(again.created, 0);
        EXPECT_EQ(again.skipped, 3);
    });
    // A payment counts as already booked when both the method and the id match. The same ids under
    // "cash" are therefore new sales, and choosing another method for the same file books the
    // money twice.
    const auto cash = si::import_sales(c, received, {.method = "cash"});
    EXPECT_EQ(cash.created, 3);
    EXPECT_EQ(finance::sales_by_method(c, "2025")["cash"], 90.0 + 1250.0 + 45.0);
}

TEST(StatementImport, RowsWithoutAnIdBookEachTimeAndOneIdTwiceInAFileBooksOnce) {
    test::TempDb t;
    auto& c = t.conn();
    // Traced through: the first A1 is booked, " A1 " is the same id once trimmed, the row without
    // an id is booked, and the zero and outgoing rows are skipped. That makes 2 created and 3
    // skipped.
    const std::vector<StatementRow> rows{in_row("2025-01-02", 10, "A1", "Ann", ""), in_row("2025-01-02", 10, " A1 "),
                                         in_row("2025-01-03", 5, "", "", "cash jar"), in_row("2025-01-04", 0, "Z"),
                                         {.date = "2025-01-05", .amount = 7, .direction = "out", .ext_ref = "B"}};
    auto r = si::import_sales(c, rows, {.method = "PayPal", .category = "consulting"});
    EXPECT_EQ(r.created, 2);
    EXPECT_EQ(r.skipped, 3);
    r = si::import_sales(c, rows, {.method = "PayPal"});
    EXPECT_EQ(r.created, 1);  // the row without an id
    const auto all = finance::transactions(c);
    // Two from the first run and one from the second. Newest first puts both jar payments of 3
    // January ahead of Ann's of 2 January.
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[2].text("notes"), "Ann");
    EXPECT_EQ(all[2].text("category"), "consulting");
    // With only a name or only a note, the text stands alone, without the colon that joins the
    // two.
    EXPECT_EQ(all[1].text("notes"), "cash jar");
    // An empty id is stored as null and not as an empty text, so it gives later rows nothing to
    // match against.
    EXPECT_TRUE(all[1].is_null("ext_ref"));
}

TEST(StatementImport, BadRowsAndABlankMethodAreRefusedBeforeAnythingIsWritten) {
    test::TempDb t;
    // This row comes first in every case, so an import that wrote rows as it checked them would
    // leave it in the database and fail the test.
    const StatementRow good = in_row("2025-01-02", 10, "A");
    struct Case {
        std::vector<StatementRow> rows;
        const char* method;
        const char* sentence;
    };
    // Rows are numbered from 1 in the sentences. NAN and INFINITY are both refused as not a
    // number. A negative amount is an error, whereas a zero amount is merely skipped by the
    // import.
    for (const Case& k :
         {Case{{good}, "  ", "Choose the payment method these sales came in by."},
          Case{{good, in_row("2025-02-30", 5, "B")}, "cash",
               "The payment on row 2 has no valid date: Invalid date: '2025-02-30'"},
          Case{{good, in_row("", 5, "B")}, "cash", "The payment on row 2 has no date."},
          Case{{good, in_row("2025-01-03", NAN, "B")}, "cash", "The amount on row 2 is not a number."},
          Case{{good, in_row("2025-01-03", INFINITY, "B")}, "cash", "The amount on row 2 is not a number."},
          Case{{good, in_row("2025-01-03", -4, "B")}, "cash", "The amount on row 2 cannot be negative."}}) {
        const auto e = test::expect_throws_unchanged<std::invalid_argument>(
            t, [&] { si::import_sales(t.conn(), k.rows, {.method = k.method}); });
        // Stops here if nothing was thrown, because the next line reads through the returned
        // exception.
        ASSERT_TRUE(e);
        EXPECT_STREQ(e->what(), k.sentence);
    }
}

// A statement's read and its import stop at a cancel; a cancelled import books nothing.
TEST(StatementImport, ACancelledReadOrImportStopsAndBooksNothing) {
    // The cancel is set before either call begins, so both have to notice it on their own, without
    // another thread and without depending on timing.
    Progress cancelled;
    cancelled.cancel();
    EXPECT_THROW(si::parse(VENMO, cancelled), Cancelled);

    test::TempDb t;
    std::vector<StatementRow> received;
    // The rows are read again without the cancelled progress, so the import gets real payments it
    // would otherwise book.
    for (const auto& r : si::parse(VENMO).rows)
        if (r.direction == "in") received.push_back(r);
    EXPECT_THROW(si::import_sales(t.conn(), received, {.method = "Venmo"}, cancelled), Cancelled);
    EXPECT_TRUE(finance::transactions(t.conn()).empty());
    // An empty table is not enough: a transaction left open would take in whatever the connection
    // writes next.
    EXPECT_FALSE(t.conn().in_transaction());
}

}  // namespace statement_import_tests
