// The BTC Gains page on the offscreen platform over a real database; its live price answered by
// a real local server, its Form 8949 PDF read back with Poppler.
#include "app/books/btc.h"
#include "app/books/finance.h"
#include "app/core/csv.h"
#include "app/core/dates.h"
#include "app/core/settings.h"
#include "app/ui/kit/widgets.h"
#include "app/ui/pages/money/btc_view.h"

#include "support/long_jobs.h"
#include "support/box_answers.h"
#include "support/http_server.h"
#include "support/page_loads.h"
#include "support/temp_db.h"

#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QAbstractItemModel>
#include <QBrush>
#include <QTableView>

#include <poppler-qt6.h>

#include <memory>

#include <gtest/gtest.h>

namespace btc_page_tests {

using namespace cw;
using ui::BtcView;
using Id = std::int64_t;

namespace {

// Gives a test its own database, a local price server and a pinned date. The page is held by the
// test body, not by the fixture, so it is destroyed before the database and server it refers to.
class BtcPage : public ::testing::Test {
protected:
    test::TempDb db;
    db::Connection& c = db.conn();
    test::HttpServer server;
    // Makes "This year" mean 2026, a year in which three_methods has no disposals.
    dates::FixedToday today{QDate(2026, 3, 10)};

    // Three lots at $40,000, $20,000 and $30,000 a BTC, the first held over a year, and 1.5 BTC
    // spent for $90,000 in 2023: FIFO realizes $40,000, LIFO $50,000, HIFO $35,000.
    void three_methods() {
        // The 1.5 BTC sell at $60,000 each. FIFO's basis is 40,000 + half of 20,000 = 50,000;
        // LIFO's is 30,000 + 10,000 = 40,000; HIFO's is 40,000 + half of 30,000 = 55,000. Taken
        // from $90,000, these give the three gains above.
        btc::insert_lot(c, {.acquired_date = "2022-01-10", .btc_amount = 1.0, .usd_cost = 40000.0});
        btc::insert_lot(c, {.acquired_date = "2023-03-01", .btc_amount = 1.0, .usd_cost = 20000.0});
        btc::insert_lot(c, {.acquired_date = "2023-06-01", .btc_amount = 1.0, .usd_cost = 30000.0});
        // On this day the 2022 lot alone has been held over a year, so the split into short-term
        // and long-term depends on whether a method uses that lot.
        btc::insert_disposal(c, {.disposed_date = "2023-09-01", .btc_amount = 1.5, .usd_proceeds = 90000.0});
    }

    // The page with its first refresh shown.
    std::unique_ptr<BtcView> page() {
        // The constructor starts the first refresh by itself, so waiting is enough. The service
        // base sends price lookups to the local server.
        auto view = std::make_unique<BtcView>(c, btc_price::Service{.base = server.base()});
        test::wait_for_workers();
        return view;
    }

    // Reads the five cards in order. The tests expect the total gain, its short-term part, its
    // long-term part, the BTC still held, and the cost of what is held.
    static QStringList cards(const BtcView& view) {
        QStringList out;
        for (int i = 0; i < 5; ++i)
            out << view.card(i)->findChild<QLabel*>(QStringLiteral("StatCardValue"))->text();
        return out;
    }
    static QStringList column(const QTableView* table, int col) {
        QStringList out;
        const QAbstractItemModel* m = table->model();
        for (int r = 0; r < m->rowCount(); ++r) out << m->index(r, col).data().toString();
        return out;
    }
    // A text not in the list fails here instead of setting index -1. The assertion ends this
    // helper alone, not the calling test. Picking the text already shown starts no refresh.
    static void pick(QComboBox* box, const QString& text) {
        const int at = box->findText(text);
        ASSERT_GE(at, 0) << text.toStdString();
        box->setCurrentIndex(at);
        test::wait_for_workers();  // the refresh it starts
    }
};

}  // namespace

// Covers the page without a single lot or disposal: its defaults, its prompts, and the three
// exports when the save dialog is cancelled.
TEST_F(BtcPage, AnEmptyDatabaseShowsZerosAndAsksForAPrice) {
    auto view = page();
    EXPECT_EQ(view->period_picker()->currentText(), "This year");
    EXPECT_EQ(view->period_key(), "2026");
    QStringList periods;
    for (int i = 0; i < view->period_picker()->count(); ++i) periods << view->period_picker()->itemText(i);
    EXPECT_EQ(periods, (QStringList{"This year", "All time"}));
    EXPECT_EQ(view->method_picker()->currentText(), "FIFO");
    EXPECT_EQ(cards(*view), (QStringList{"$0", "$0", "$0", "0.0000", "$0"}));
    EXPECT_EQ(view->comparison_banner()->text(), "FIFO is already the lowest-gain method for this period.");
    // The page is never shown in these tests, so isVisible would be false for any widget. isHidden
    // tells whether the banner itself was hidden.
    EXPECT_TRUE(view->warning_banner()->isHidden());
    EXPECT_EQ(view->harvest_text()->text(), "Enter a current BTC price (or Use Live Price) to see unrealized gains "
                                            "and any loss you could harvest to offset gains.");
    EXPECT_EQ(view->disposals_table()->model()->rowCount(), 0);
    EXPECT_TRUE(view->lot_ids().empty());

    // Changes the period part of the suggested file names from "2026" to "all".
    pick(view->period_picker(), "All time");
    QStringList asked;
    // Stands in for the save dialog. It records the title, suggested name and filter, and
    // returning no path acts as Cancel.
    view->ask_save_path = [&](const QString& title, const QString& name, const QString& filter) -> std::optional<QString> {
        asked << title + " | " + name + " | " + filter;
        return std::nullopt;  // cancelled: nothing is written and nothing said
    };
    // Holds no answers, since a cancelled export should not raise a box.
    test::BoxAnswers boxes({});
    view->export_gains_csv();
    test::wait_for_workers();
    view->export_8949_csv();
    test::wait_for_workers();
    view->export_8949_pdf();
    test::wait_for_workers();
    EXPECT_EQ(asked, (QStringList{"Export CSV | btc-gains-all-fifo.csv | CSV files (*.csv)",
                                  "Export Form 8949 (CSV) | form-8949-all-fifo.csv | CSV files (*.csv)",
                                  "Export 8949 PDF | form-8949-all-fifo.pdf | PDF files (*.pdf)"}));
    EXPECT_TRUE(boxes.seen().empty());
}

// Takes one disposal through LIFO and HIFO, checking that the banner, cards, lots and disposals
// agree after a method change, and then which of them follow the period.
TEST_F(BtcPage, TheBannerNamesTheLowestMethodUntilItIsApplied) {
    three_methods();
    // Stored before the page is built, because the page takes its starting method from this
    // setting.
    settings::set_setting(c, "btc_cost_method", "lifo");
    auto view = page();
    EXPECT_EQ(view->method_picker()->currentText(), "LIFO") << "the stored method";
    pick(view->period_picker(), "Year 2023");
    // The saving is measured against FIFO even while LIFO is in use: 40,000 - 35,000 = 5,000, not
    // the 15,000 between LIFO and HIFO.
    EXPECT_EQ(view->comparison_banner()->text(), "\U0001F4A1 HIFO realizes $5,000 less gain than FIFO this period. "
                                                 "You're on LIFO \u2014 switch via Method to apply it.");
    // LIFO uses the two 2023 lots, so the whole gain is short-term. What is left is the $40,000
    // lot and half of the $20,000 one, which cost $50,000.
    EXPECT_EQ(cards(*view), (QStringList{"$50,000", "$50,000", "$0", "1.5000", "$50,000"}));
    // The lots stay in order of acquisition whatever the method: the newest is used up, the middle
    // one is halved and the oldest is untouched.
    EXPECT_EQ(column(view->lots_table(), 4), (QStringList{"1.00000000", "0.50000000", "0.00000000"}));

    pick(view->method_picker(), "HIFO");
    // Picking a method also stores it, so a page opened later starts on it.
    EXPECT_EQ(settings::get_text(c, "btc_cost_method"), "hifo");
    EXPECT_EQ(view->comparison_banner()->text(),
              "\U0001F4A1 HIFO realizes $5,000 less gain than FIFO this period. (applied)");
    // Long-term: 60,000 - 40,000 = 20,000 from the 2022 lot. Short-term: 30,000 - 15,000 = 15,000
    // from half of the $30,000 lot. The remaining lots cost 20,000 + 15,000 = 35,000.
    EXPECT_EQ(cards(*view), (QStringList{"$35,000", "$15,000", "$20,000", "1.5000", "$35,000"}));
    EXPECT_EQ(column(view->lots_table(), 4), (QStringList{"0.00000000", "1.00000000", "0.50000000"}))
        << "switching the method changes what is left of each lot";
    // The cost column keeps the lot's full purchase cost; it does not shrink with the amount left.
    EXPECT_EQ(column(view->lots_table(), 3), (QStringList{"$40,000", "$20,000", "$30,000"}));
    EXPECT_EQ(column(view->lots_table(), 5), (QStringList{"manual", "manual", "manual"}));

    // This pointer is used again after the period changes below, so the table must keep the same
    // model across a refresh.
    const QAbstractItemModel* disposals = view->disposals_table()->model();
    ASSERT_EQ(disposals->rowCount(), 1);
    EXPECT_EQ(column(view->disposals_table(), 0), QStringList{"2023-09-01"});
    QStringList row;
    for (int col = 1; col < disposals->columnCount(); ++col) row << disposals->index(0, col).data().toString();
    // Amount, proceeds, basis, gain, short-term gain, long-term gain and source, with HIFO's basis
    // of $55,000.
    EXPECT_EQ(row, (QStringList{"1.50000000", "$90,000.00", "$55,000.00", "$35,000.00", "$15,000.00", "$20,000.00",
                                "manual"}));
    EXPECT_EQ(disposals->index(0, 4).data(Qt::ForegroundRole).value<QBrush>().color(), QColor("#16a34a"));
    EXPECT_EQ(disposals->index(0, 1).data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignRight | Qt::AlignVCenter));

    pick(view->period_picker(), "This year");
    EXPECT_EQ(disposals->rowCount(), 0) << "2026 has no disposals";
    // The first three cards follow the period and drop to zero. The last two describe present
    // holdings, so they keep the values they had for 2023.
    EXPECT_EQ(cards(*view), (QStringList{"$0", "$0", "$0", "1.5000", "$35,000"})) << "what is held is today's";
    EXPECT_EQ(view->lots_table()->model()->rowCount(), 3);
}

// HIFO leaves one BTC that cost $20,000 and half a BTC that cost $15,000, together $35,000. The
// text is checked right after the price is set, without a wait, so it must be rebuilt in the same
// call.
TEST_F(BtcPage, TheHarvestTextValuesWhatIsHeldAtThePrice) {
    three_methods();
    settings::set_setting(c, "btc_cost_method", "hifo");
    auto view = page();
    // 1.5 * 20,000 = 30,000, which is 5,000 below cost. The whole-BTC lot breaks even, so the half
    // lot carries the full loss: 10,000 - 15,000.
    view->price_field()->setValue(20000);
    EXPECT_EQ(view->harvest_text()->text(),
              "Holdings worth <b>$30,000</b> at $20,000/BTC \u00b7 unrealized <b>$-5,000</b>. \U0001F4B0 You could "
              "harvest <b>$5,000</b> in losses (sell those lots to offset realized gains).");
    // The total is a gain of 7,000, made of +8,000 on one lot and -1,000 on the other. The harvest
    // amount adds up losing lots alone and is not netted against the gain.
    view->price_field()->setValue(28000);  // the half lot at $30,000 loses exactly $1,000
    EXPECT_EQ(view->harvest_text()->text(),
              "Holdings worth <b>$42,000</b> at $28,000/BTC \u00b7 unrealized <b>$7,000</b>. \U0001F4B0 You could "
              "harvest <b>$1,000</b> in losses (sell those lots to offset realized gains).");
    view->price_field()->setValue(29998);  // a loss of exactly $1 adds no sentence
    EXPECT_EQ(view->harvest_text()->text(),
              "Holdings worth <b>$44,997</b> at $29,998/BTC \u00b7 unrealized <b>$9,997</b>.");
}

// Covers a price that arrives, a lookup that is refused, and a page destroyed while its lookup is
// still running.
TEST_F(BtcPage, UseLivePricePutsThePriceInOrSaysItCouldNot) {
    three_methods();
    auto view = page();
    // The delay keeps the reply away long enough for the button's busy state to be checked first.
    server.answer({.body = R"({"bitcoin":{"usd":25000}})", .delay_ms = 100});
    view->use_live_price();
    EXPECT_FALSE(view->live_price_button()->isEnabled());
    EXPECT_EQ(view->live_price_button()->text(), "Fetching\u2026");
    test::wait_for_workers();
    EXPECT_TRUE(view->live_price_button()->isEnabled());
    EXPECT_EQ(view->live_price_button()->text(), "Use Live Price");
    EXPECT_EQ(view->price_field()->value(), 25000.0);
    // 1.5 BTC held * 25,000 = 37,500, so a fetched price updates the harvest text just as a typed
    // one does.
    EXPECT_TRUE(view->harvest_text()->text().startsWith("Holdings worth <b>$37,500</b> at $25,000/BTC"));
    ASSERT_EQ(server.requests().size(), 1U);
    EXPECT_EQ(server.requests()[0].target, "/api/v3/simple/price?ids=bitcoin&vs_currencies=usd");

    // Status 429 is "Too Many Requests": the server answers, but without a price. The page must
    // treat that like being offline.
    server.answer({.status = 429});
    test::BoxAnswers boxes({"OK"});
    view->use_live_price();
    test::wait_for_workers();
    ASSERT_EQ(boxes.seen().size(), 1U);
    EXPECT_EQ(boxes.seen()[0].title, "BTC price");
    EXPECT_EQ(boxes.seen()[0].text, "Couldn't fetch the current BTC price (offline, or the lookup is unavailable). "
                                    "Enter it manually to see harvesting.");
    EXPECT_EQ(view->price_field()->value(), 25000.0) << "the field keeps its value";
    EXPECT_TRUE(view->live_price_button()->isEnabled());

    server.answer({.body = R"({"bitcoin":{"usd":1}})", .delay_ms = 300});
    view->use_live_price();
    // Destroys the page with the request pending. The wait after it lets the late reply come in
    // while the server still exists, so a callback that touches the dead page would run inside
    // this test.
    view.reset();  // the page goes before the reply comes
    test::wait_for_workers();
}

// Imports twice: first with nothing to bring in, then with one sale and one purchase paid in BTC.
TEST_F(BtcPage, ImportingFromTheBooksSaysWhatItDidAndOffersTheNewYears) {
    auto view = page();
    {
        // Has its own scope, so these answers are gone before the second import sets up its own.
        test::BoxAnswers boxes({"OK"});
        view->import_from_books();
        test::wait_for_workers();
        ASSERT_EQ(boxes.seen().size(), 1U);
        EXPECT_EQ(boxes.seen()[0].title, "Import from books");
        EXPECT_EQ(boxes.seen()[0].text, "Nothing to import \u2014 no BTC-method transactions carry a BTC amount yet.");
    }
    // A sale paid in BTC brings coins in and becomes a lot; the purchase below spends coins and
    // becomes a disposal. Together they are the "Created 2" in the message.
    finance::insert_txn(c, {.txn_date = "2024-02-01", .kind = "sale", .amount_usd = 4000.0, .method = "BTC",
                            .btc_amount = 0.1});
    finance::insert_txn(c, {.txn_date = "2025-05-01", .kind = "purchase", .amount_usd = 3000.0, .method = "BTC",
                            .btc_amount = 0.05});
    // Moves off the default period, so the later check can tell a kept choice from a reset one.
    pick(view->period_picker(), "All time");
    test::BoxAnswers boxes({"OK"});
    view->import_from_books();
    test::wait_for_workers();
    ASSERT_EQ(boxes.seen().size(), 1U);
    EXPECT_EQ(boxes.seen()[0].text, "Created 2 and refreshed 0 BTC record(s) from BTC-method transactions.\n\nOnly "
                                    "transactions with a BTC amount are usable \u2014 add the BTC amount on a "
                                    "transaction (or an order's 'BTC spent') if a spend is missing here.");
    // Rows 0 and 1 are "This year" and "All time", so the imported years start at row 2 with the
    // newest.
    EXPECT_EQ(view->period_picker()->itemText(2), "Year 2025");
    EXPECT_EQ(view->period_picker()->currentText(), "All time") << "the period is kept";
    EXPECT_EQ(column(view->disposals_table(), 7), QStringList{"imported"});
    EXPECT_EQ(column(view->lots_table(), 5), QStringList{"BTC received (sale)"});
    EXPECT_EQ(view->disposal_ids().size(), 1U);
}

// Runs the three exports twice, first into an existing folder and then into a missing one, and
// reads back the gains CSV and the PDF.
TEST_F(BtcPage, ExportsSayExportedOnlyWhenTheFileWasWritten) {
    three_methods();
    // The first disposal leaves 1.5 of the 3 BTC bought, so selling 2.0 goes 0.5 beyond the
    // records. That shortfall has no cost and is what the warning reports.
    btc::insert_disposal(c, {.disposed_date = "2023-12-01", .btc_amount = 2.0, .usd_proceeds = 80000.0});
    auto view = page();
    pick(view->period_picker(), "Year 2023");
    EXPECT_FALSE(view->warning_banner()->isHidden());
    EXPECT_EQ(view->warning_banner()->text(), "\u26a0 0.50000000 BTC disposed has no acquisition record \u2014 add the "
                                              "matching buy(s) or gain is overstated (basis treated as $0).");
    const QString dir = db.dir();
    QString answer;
    view->ask_save_path = [&](const QString&, const QString& name, const QString&) -> std::optional<QString> {
        answer = QDir(dir).filePath(name);
        return answer;
    };
    {
        // One answer per export. The wait after each call lets its box appear before the next
        // export starts.
        test::BoxAnswers boxes({"OK", "OK", "OK"});
        view->export_gains_csv();
        test::wait_for_workers();
        view->export_8949_csv();
        test::wait_for_workers();
        view->export_8949_pdf();
        test::wait_for_workers();
        ASSERT_EQ(boxes.seen().size(), 3U);
        for (const auto& box : boxes.seen()) EXPECT_EQ(box.title, "Exported");
        EXPECT_EQ(boxes.seen()[2].text, "Wrote " + QDir::toNativeSeparators(QDir(dir).filePath("form-8949-2023-fifo.pdf")));
    }
    QFile gains(QDir(dir).filePath("btc-gains-2023-fifo.csv"));
    ASSERT_TRUE(gains.open(QIODevice::ReadOnly));
    const csv::Rows rows = csv::read_utf8(gains.readAll());
    EXPECT_EQ(rows.front().at(0), "Disposed");
    // The shortfall warning is also the last row of the CSV, so it travels with the file and is
    // not limited to the page.
    EXPECT_EQ(rows.back(), (QStringList{"WARNING", "0.50000000 BTC disposed has no acquisition record \u2014 add the "
                                                   "matching buy(s) or gain is overstated (basis treated as $0)."}));

    std::unique_ptr<Poppler::Document> pdf = Poppler::Document::load(QDir(dir).filePath("form-8949-2023-fifo.pdf"));
    ASSERT_TRUE(pdf);
    std::unique_ptr<Poppler::Page> first = pdf->page(0);
    // A4 is 210 mm wide; at 72 points to the inch of 25.4 mm that is about 595.3 points.
    EXPECT_NEAR(first->pageSizeF().width(), 210 * 72 / 25.4, 0.5);
    QString text;
    // A null rectangle asks Poppler for the text of the whole page. The pages are joined, so the
    // checks below do not depend on where a page break falls.
    for (int p = 0; p < pdf->numPages(); ++p) text += pdf->page(p)->text(QRectF());
    // FIFO uses the 2022 lot, which fills the long-term part, while the 2023 lots fill the
    // short-term part. $170,000.00 is the proceeds of both disposals, 90,000 + 80,000.
    for (const char* part : {"Form 8949", "Schedule D summary", "Short-term (Part I)", "Long-term (Part II)",
                             "BTC on hand", "Form 8949, Part I", "Form 8949, Part II", "no acquisition record",
                             "0.50000000 BTC", "2022-01-10", "$170,000.00", "FIFO"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(part))) << part << " in " << text.toStdString();

    // A folder that does not exist: a warning names the path and why, and nothing says "Exported".
    view->ask_save_path = [&](const QString&, const QString& name, const QString&) -> std::optional<QString> {
        // The "missing" folder is never created, so opening the file for writing fails.
        return QDir(dir).filePath("missing/" + name);
    };
    test::BoxAnswers boxes({"OK", "OK", "OK"});
    view->export_gains_csv();
    test::wait_for_workers();
    view->export_8949_csv();
    test::wait_for_workers();
    view->export_8949_pdf();
    test::wait_for_workers();
    ASSERT_EQ(boxes.seen().size(), 3U);
    // A failure box carries the title of its save dialog, which tells the user which export went
    // wrong.
    EXPECT_EQ(boxes.seen()[0].title, "Export CSV");
    EXPECT_EQ(boxes.seen()[1].title, "Export Form 8949 (CSV)");
    EXPECT_EQ(boxes.seen()[2].title, "Export 8949 PDF");
    for (const auto& box : boxes.seen()) {
        EXPECT_EQ(box.icon, QMessageBox::Warning);
        EXPECT_TRUE(box.text.contains(QDir::toNativeSeparators(QDir(dir).filePath("missing/")))) << box.text.toStdString();
        EXPECT_TRUE(box.text.endsWith(": No such file or directory.")) << box.text.toStdString();
    }
    const QString pdf_path = QDir(dir).filePath("missing/form-8949-2023-fifo.pdf");
    // The path appears twice: first with the platform's separators, then inside the writer's own
    // message with the separators it was given.
    EXPECT_EQ(boxes.seen()[2].text, "The file could not be written to:\n" + QDir::toNativeSeparators(pdf_path) +
                                        "\n\nCould not write " + pdf_path + ": No such file or directory.");
    // A failed export must not create the missing folder either.
    EXPECT_FALSE(QFile::exists(QDir(dir).filePath("missing")));
}

// Each export cancelled from its progress dialog writes nothing at the chosen name.
TEST_F(BtcPage, ACancelledExportLeavesNoFile) {
    three_methods();
    auto view = page();
    // Covers the 2023 disposal, so the exports have a row to write when they are cancelled.
    pick(view->period_picker(), "All time");
    // The three exports share this path. It is checked after each one, so a file left behind is
    // reported under the export that left it.
    const QString path = QDir(db.dir()).filePath("cancelled-gains");
    view->ask_save_path = [&](const QString&, const QString&, const QString&) -> std::optional<QString> { return path; };
    const std::vector<std::pair<const char*, std::function<void()>>> exports = {
        {"gains CSV", [&] { view->export_gains_csv(); }},
        {"8949 CSV", [&] { view->export_8949_csv(); }},
        {"8949 PDF", [&] { view->export_8949_pdf(); }},
    };
    for (const auto& [name, start] : exports) {
        EXPECT_TRUE(test::start_and_cancel_long_job(*view, start).empty()) << name;
        EXPECT_FALSE(test::file_or_leftover_at(path)) << name;
    }
}

// An import cancelled from its progress dialog writes no lot or disposal and says nothing; the
// page keeps what it showed.
TEST_F(BtcPage, ACancelledImportWritesNothing) {
    // Gives the import a lot it would create if it ran to the end; with empty books the zero count
    // below would prove nothing.
    finance::insert_txn(c, {.txn_date = "2024-02-01", .kind = "sale", .amount_usd = 4000.0, .method = "BTC",
                            .btc_amount = 0.1});
    auto view = page();
    // Starts from the button rather than the method, so its connection to the import is covered as
    // well.
    EXPECT_TRUE(test::start_and_cancel_long_job(*view, [&] { view->import_button()->click(); }).empty());
    // Counts in the database itself, because the page could show no lots and still have stored
    // one.
    EXPECT_EQ(c.query_one("SELECT COUNT(*) AS n FROM btc_lot")->integer("n"), 0);
    EXPECT_TRUE(view->lot_ids().empty());
}

}  // namespace btc_page_tests
