/*
 * Checks the Bitcoin gains report and the Form 8949 report, as rows, CSV files and PDF pages.
 * Small sets of lots and disposals go into a temporary database, a report is made for a period and
 * a matching method, and the file is read back and compared with figures worked out by hand. The
 * same lots give different slices and remaining holdings under FIFO, LIFO and HIFO, so the
 * expected numbers belong to the method named in the call. The last tests cover page breaks and an
 * export that is cancelled midway.
 */
#include "app/books/btc.h"
#include "app/books/btc_reports.h"
#include "app/core/csv.h"
#include "support/temp_db.h"
#include "support/export_checks.h"

#include <QDate>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <stdexcept>

namespace btc_reports_tests {

using namespace cw;
using cw::test::TempDb;

namespace {

void lot(db::Connection& c, const char* date, double btc, double usd) {
    btc::insert_lot(c, {.acquired_date = date, .btc_amount = btc, .usd_cost = usd});
}

void disposal(db::Connection& c, const char* date, double btc, double usd) {
    btc::insert_disposal(c, {.disposed_date = date, .btc_amount = btc, .usd_proceeds = usd});
}

// A lot held over a year and two younger ones; 1.5 BTC spent for $90,000, which FIFO matches
// with the old lot (long-term) and half of the next (short-term).
void three_lots(db::Connection& c) {
    lot(c, "2022-01-10", 1.0, 40000.0);
    lot(c, "2023-03-01", 1.0, 20000.0);
    lot(c, "2023-06-01", 1.0, 30000.0);
    // The proceeds are shared out by amount, at 90000 / 1.5 = 60000 per BTC. Under FIFO the 2022
    // lot takes 60000 against a basis of 40000, and half of the March lot takes 30000 against
    // 10000, so each slice gains 20000.
    disposal(c, "2023-09-01", 1.5, 90000.0);
}

// 0.5 BTC spent when only 0.2 had been bought; the next buy comes a day too late.
void uncovered(db::Connection& c) {
    lot(c, "2023-01-01", 0.2, 2000.0);
    // At 20000 per BTC the covered 0.2 brings 4000 against a basis of 2000. The remaining 0.3
    // brings 6000 with no basis, because a lot bought after the disposal may not cover it.
    disposal(c, "2023-03-01", 0.5, 10000.0);
    lot(c, "2023-03-02", 1.0, 25000.0);
}

const QString WARNING = "0.30000000 BTC disposed has no acquisition record — add the matching buy(s) or gain is "
                        "overstated (basis treated as $0).";

csv::Rows read_back(const QString& path) {
    QFile f(path);
    // An EXPECT is used because ASSERT macros need a function that returns void. If the file does
    // not open, the rows come back empty and the comparison in expect_rows fails as well.
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return csv::read_utf8(f.readAll());
}

void expect_rows(const csv::Rows& got, const csv::Rows& want) {
    // The sizes must agree before the loop indexes both lists. A failed ASSERT leaves only this
    // helper, not the test that called it.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i)
        EXPECT_EQ(got[i], want[i]) << "row " << i << ": " << got[i].join(',').toStdString();
}

}  // namespace

TEST(BtcReports, TheGainsCsvHasARowPerDisposalThenTheSummary) {
    TempDb t;
    three_lots(t.conn());
    const QString path = QDir(t.dir()).filePath("btc-gains-all-fifo.csv");
    btc_reports::write_gains_csv(t.conn(), path, "all", "fifo");
    // What is left is half of the March lot, 10000, and the whole June lot, 30000, hence 1.5 BTC
    // on hand with a basis of 40000. The last column stays empty when the disposal is fully
    // covered.
    expect_rows(read_back(path), {
        btc_reports::DISPOSAL_CSV_HEADER,
        {"2023-09-01", "1.50000000", "90000.00", "50000.00", "40000.00", "20000.00", "20000.00", ""},
        {},
        {"SUMMARY", "all"},
        {"Proceeds (USD)", "90000.00"},
        {"Cost basis (USD)", "50000.00"},
        {"Net gain/loss", "40000.00"},
        {"Short-term gain/loss", "20000.00"},
        {"Long-term gain/loss", "20000.00"},
        {"BTC on hand", "1.50000000"},
        {"Cost basis of holdings", "40000.00"},
    });
    // The rows above are compared with the constant itself, so its wording is pinned here
    // separately.
    EXPECT_EQ(btc_reports::DISPOSAL_CSV_HEADER,
              QStringList({"Disposed", "BTC", "Proceeds USD", "Cost basis USD", "Gain/Loss", "Short-term",
                           "Long-term", "Uncovered BTC"}));
}

TEST(BtcReports, Form8949PutsShortTermSlicesFirstThenTheScheduleD) {
    TempDb t;
    three_lots(t.conn());
    const QString path = QDir(t.dir()).filePath("form-8949-all-fifo.csv");
    // The lot of 2022-01-10 was held for more than a year and counts as long-term; the one of
    // 2023-03-01 was held for six months and counts as short-term.
    btc_reports::write_8949_csv(t.conn(), path, "all", "fifo");
    // The short-term slice was taken second and still comes first.
    expect_rows(read_back(path), {
        {"Description", "Date acquired", "Date sold", "Proceeds", "Cost basis", "Gain/(loss)", "Term"},
        {"0.50000000 BTC", "2023-03-01", "2023-09-01", "30000.00", "10000.00", "20000.00", "Short-term"},
        {"1.00000000 BTC", "2022-01-10", "2023-09-01", "60000.00", "40000.00", "20000.00", "Long-term"},
        {},
        {"SCHEDULE D SUMMARY", "all", "method=FIFO"},
        {"Short-term proceeds", "30000.00"},
        {"Short-term cost basis", "10000.00"},
        {"Short-term gain/(loss)", "20000.00"},
        {"Long-term proceeds", "60000.00"},
        {"Long-term cost basis", "40000.00"},
        {"Long-term gain/(loss)", "20000.00"},
        {"Net gain/(loss)", "40000.00"},
    });
}

TEST(BtcReports, AnUncoveredDisposalShowsItsRemainderAndTheWarning) {
    TempDb t;
    uncovered(t.conn());
    const QString gains = QDir(t.dir()).filePath("btc-gains-2023-lifo.csv");
    const QString form = QDir(t.dir()).filePath("form-8949-2023-lifo.csv");
    btc_reports::write_gains_csv(t.conn(), gains, "2023", "lifo");
    btc_reports::write_8949_csv(t.conn(), form, "2023", "lifo");
    // The uncovered 0.3 BTC counts as short-term gain with a basis of 0, so the whole 10000 - 2000
    // = 8000 lands in the short-term column. The lot of 2023-03-02 stays untouched on hand with
    // its full 25000.
    expect_rows(read_back(gains), {
        btc_reports::DISPOSAL_CSV_HEADER,
        {"2023-03-01", "0.50000000", "10000.00", "2000.00", "8000.00", "8000.00", "0.00", "0.30000000"},
        {},
        {"SUMMARY", "2023"},
        {"Proceeds (USD)", "10000.00"},
        {"Cost basis (USD)", "2000.00"},
        {"Net gain/loss", "8000.00"},
        {"Short-term gain/loss", "8000.00"},
        {"Long-term gain/loss", "0.00"},
        {"BTC on hand", "1.00000000"},
        {"Cost basis of holdings", "25000.00"},
        {"WARNING", WARNING},
    });
    // The disposal becomes two slices, and the uncovered one has a text in place of its
    // acquisition date. Their proceeds, 4000 and 6000, add up to the 10000 of the summary.
    expect_rows(read_back(form), {
        btc_reports::FORM_8949_HEADER,
        {"0.20000000 BTC", "2023-01-01", "2023-03-01", "4000.00", "2000.00", "2000.00", "Short-term"},
        {"0.30000000 BTC", "— no acquisition record —", "2023-03-01", "6000.00", "0.00", "6000.00", "Short-term"},
        {},
        {"SCHEDULE D SUMMARY", "2023", "method=LIFO"},
        {"Short-term proceeds", "10000.00"},
        {"Short-term cost basis", "2000.00"},
        {"Short-term gain/(loss)", "8000.00"},
        {"Long-term proceeds", "0.00"},
        {"Long-term cost basis", "0.00"},
        {"Long-term gain/(loss)", "0.00"},
        {"Net gain/(loss)", "8000.00"},
    });
}

TEST(BtcReports, APeriodWithoutDisposalsGivesTheHeaderAndTheBlocksOnly) {
    TempDb t;
    three_lots(t.conn());
    // The holdings still depend on the method, though no disposal falls in 2025. HIFO uses up the
    // 40000 lot and half of the 30000 lot, which leaves 20000 + 15000 = 35000, where FIFO leaves
    // 40000.
    expect_rows(btc_reports::export_rows(t.conn(), "2025", "hifo"), {
        btc_reports::DISPOSAL_CSV_HEADER,
        {},
        {"SUMMARY", "2025"},
        {"Proceeds (USD)", "0.00"},
        {"Cost basis (USD)", "0.00"},
        {"Net gain/loss", "0.00"},
        {"Short-term gain/loss", "0.00"},
        {"Long-term gain/loss", "0.00"},
        {"BTC on hand", "1.50000000"},  // what is held now
        {"Cost basis of holdings", "35000.00"},
    });
    const auto form = btc_reports::export_8949(t.conn(), "2025", "hifo");
    // Ten rows are the header, the blank row, the block's title and its seven figures. The check
    // also keeps the indexes below in range.
    ASSERT_EQ(form.size(), 10u);
    EXPECT_EQ(form[0], btc_reports::FORM_8949_HEADER);
    EXPECT_TRUE(form[1].isEmpty());
    EXPECT_EQ(form[2], QStringList({"SCHEDULE D SUMMARY", "2025", "method=HIFO"}));
    EXPECT_EQ(form[9], QStringList({"Net gain/(loss)", "0.00"}));
}

TEST(BtcReports, TheForm8949PaperHoldsBothPartsAndPrintsStoredTextAsWritten) {
    TempDb t;
    uncovered(t.conn());
    // Plain SQL stores a date that holds markup and an ampersand. The lot still covers 0.1 BTC of
    // the disposal, so the warning on paper says 0.2 rather than 0.3.
    t.conn().exec("INSERT INTO btc_lot(acquired_date, btc_amount, usd_cost) VALUES('2022-01-01<b>x</b> & co', 0.1, 100)");
    const QString path = QDir(t.dir()).filePath("form-8949-2023-hifo.pdf");
    ASSERT_NO_THROW(btc_reports::write_8949_pdf(t.conn(), path, "2023", "hifo"));
    const QStringList pages = test::pdf_page_texts(path);
    ASSERT_EQ(pages.size(), 1);
    // Collapsing the whitespace lets a phrase match even where the page breaks it over lines.
    // Finding the tags as literal text shows that they were printed and not taken as formatting.
    const QString text = pages[0].simplified();
    for (const QString& part : {QString("BTC — Form 8949 & Schedule D — HIFO (2023)"), QString("Cost-basis method: HIFO."),
                                QString("⚠ 0.20000000 BTC disposed has no acquisition record"), QString("— no record —"),
                                QString("BTC on hand: 1.00000000 · cost basis of holdings $25,000.00"),
                                QString("Schedule D summary"), QString("Form 8949, Part I — Short-term"),
                                QString("Form 8949, Part II — Long-term"), QString("2022-01-01<b>x</b> & co")})
        EXPECT_TRUE(text.contains(part)) << part.toStdString() << " in " << text.toStdString();
    EXPECT_EQ(test::pdf_title(path), "BTC — Form 8949 & Schedule D — HIFO (2023)");

    const QString empty = QDir(t.dir()).filePath("form-8949-2025.pdf");
    ASSERT_NO_THROW(btc_reports::write_8949_pdf(t.conn(), empty, "2025"));
    // Each of the two parts prints this text when it has no slices, hence two.
    EXPECT_EQ(test::pdf_page_texts(empty).join(" ").count("None this period."), 2);
    EXPECT_THROW(btc_reports::write_8949_pdf(t.conn(), QDir(t.dir()).filePath("missing/form.pdf"), "2023", "hifo"),
                 std::runtime_error);
}

// Hundreds of slices run over several pages: each page past the first opens with the column
// header, and the last holds the last slice.
TEST(BtcReports, TheForm8949PaperRepeatsItsColumnHeaderOnEveryPage) {
    TempDb t;
    // FIFO pairs lot i with disposal i, since the amounts are equal. Each pair is held for about
    // three years, so all 400 slices are long-term and fill one table. The last disposal falls 399
    // days after 2023-01-01, on 2024-02-04.
    for (int i = 0; i < 400; ++i) {
        const QString day = QDate(2020, 1, 1).addDays(i).toString(Qt::ISODate);
        btc::insert_lot(t.conn(), {.acquired_date = day, .btc_amount = 0.01, .usd_cost = 100.0 + i});
        btc::insert_disposal(t.conn(), {.disposed_date = QDate(2023, 1, 1).addDays(i).toString(Qt::ISODate),
                                        .btc_amount = 0.01, .usd_proceeds = 150.0 + i});
    }
    const QString path = QDir(t.dir()).filePath("form-8949-all-fifo.pdf");
    ASSERT_NO_THROW(btc_reports::write_8949_pdf(t.conn(), path, "all", "fifo"));
    const QStringList pages = test::pdf_page_texts(path);
    ASSERT_GE(pages.size(), 5);
    EXPECT_TRUE(pages.front().contains("Schedule D summary"));
    EXPECT_TRUE(pages.front().contains("Form 8949, Part II — Long-term"));
    // The loop starts at the second page because the first one opens with the title and the
    // summary.
    for (int p = 1; p < pages.size(); ++p) {
        const QString text = pages[p].simplified();
        EXPECT_TRUE(text.startsWith("Description Date acquired Date sold Proceeds Cost basis Gain/(loss)"))
            << "page " << p + 1 << ": " << text.left(120).toStdString();
    }
    EXPECT_TRUE(pages.back().contains("2024-02-04")) << "the last slice, sold on the 400th day";
    EXPECT_TRUE(pages.back().contains(QString::number(pages.size()))) << "the page number";
    EXPECT_EQ(test::pdf_title(path), "BTC — Form 8949 & Schedule D — FIFO (all)");
}

TEST(BtcReports, ACancelledExportOfEachKindLeavesTheChosenNameAlone) {
    TempDb t;
    three_lots(t.conn());
    using Write = void (*)(db::Connection&, const QString&, const Progress&);
    // Lambdas without captures convert to plain function pointers, which brings the three writers
    // to one signature. Each must pass its progress on, or the cancellation would not reach the
    // export.
    const std::pair<const char*, Write> kinds[] = {
        {"gains.csv", [](db::Connection& c, const QString& path, const Progress& progress) {
             btc_reports::write_gains_csv(c, path, "all", "fifo", progress);
         }},
        {"form-8949.csv", [](db::Connection& c, const QString& path, const Progress& progress) {
             btc_reports::write_8949_csv(c, path, "all", "fifo", progress);
         }},
        {"form-8949.pdf", [](db::Connection& c, const QString& path, const Progress& progress) {
             btc_reports::write_8949_pdf(c, path, "all", "fifo", progress);
         }},
    };
    for (const auto& [name, write] : kinds) {
        const QString path = QDir(t.dir()).filePath(name);
        EXPECT_TRUE(test::cancel_leaves_path_alone(path, [&](const Progress& p) { write(t.conn(), path, p); })) << name;
    }
}

}  // namespace btc_reports_tests
