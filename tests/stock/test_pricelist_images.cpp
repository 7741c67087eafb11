/*
 * These tests cover price lists read from photographs, and the entry points that take files of
 * several kinds. Most work on hand-made observations, pieces of text with a position, and check
 * how they are grouped into rows and columns, how misread prices are repaired and how one price
 * column is chosen. Others write real files and go through the dispatch by extension. The last two
 * draw a table as an image and need a text recogniser on the machine, so they skip themselves
 * where there is none.
 */
#include "app/stock/pricelist_images.h"
#include "support/qt_print.h"

#include <QFile>
#include <QFont>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <ostream>
#include <stdexcept>
#include <vector>

namespace pricelist_images_tests {

using namespace cw;
using namespace cw::pricelist;

namespace {

// The vertical position comes first, and a larger y is higher up: the headings of the table below
// lie at 0.875 and its last row at 0.125.
Observation obs(double y, double x, const char* text) { return {y, x, 0.02, QString::fromUtf8(text)}; }

// Code, product, pack text and three price columns, top to bottom.
std::vector<Observation> table_observations() {
    const double C = 0.05, P = 0.2, S = 0.42, K1 = 0.65, K2 = 0.78, K3 = 0.9;
    // Rows lie 0.125 apart, while the cells of H07 differ by up to 0.002, so the grouping has to
    // allow for a small slant without merging neighbours.
    return {
        obs(0.875, C, "Code"), obs(0.875, P, "Product"), obs(0.875, S, "Specification"),
        obs(0.875, K1, "1-9 kits"), obs(0.875, K2, "10+ kits"), obs(0.875, K3, "50+ kits"),
        // a currency sign read as a leading 5, and a quote read for the asterisk
        obs(0.75, C, "H07"), obs(0.751, P, "Retatrutide"), obs(0.749, S, "10mg\"10vials"),
        obs(0.75, K1, "5238"), obs(0.75, K2, "231"), obs(0.75, K3, "224"),
        // no product cell, exactly between two labelled rows; look-alike letters; cents
        obs(0.625, C, "h08"), obs(0.625, S, "20mg*10vials"), obs(0.625, K1, "S91"), obs(0.625, K2, "$84.50"),
        obs(0.625, K3, "8O"),
        obs(0.5, C, "H09"), obs(0.5, P, "Semax"), obs(0.5, S, "5mg*10vials"), obs(0.5, K1, "$105"),
        obs(0.5, K2, "$98"), obs(0.5, K3, "$90"),
        // a product named with a unit word, and a row with one price
        obs(0.375, C, "H10"), obs(0.375, P, "Tirzepatide Pen"), obs(0.375, S, "Pen"), obs(0.375, K1, "II2"),
        // a row without a code, and one whose price cells hold words
        obs(0.25, P, "Note"), obs(0.25, K1, "120"),
        obs(0.125, C, "H11"), obs(0.125, P, "Calcium"), obs(0.125, S, "10ml"), obs(0.125, K1, "ask"),
    };
}

// Builds an expected row with all its prices and the chosen one. The list must not be empty, since
// the index is limited to its last entry.
PriceListRow grid(QString code, QString product, QString spec, QStringList prices, int index = 0) {
    PriceListRow r;
    r.code = std::move(code);
    r.product = std::move(product);
    r.specification = std::move(spec);
    // This must come before the list is moved away on the next line. With index 2 and the single
    // price 112 the limit gives entry 0.
    r.price = prices[std::min<qsizetype>(index, prices.size() - 1)];
    r.prices = std::move(prices);
    return r;
}

// A bordered price table as a screenshot shows one, under its title line when one is given.
void draw_table(const QString& path, const std::vector<QStringList>& rows, const QString& title = {}) {
    // Five columns, 1150 pixels together. With a margin of 20 on both sides the image is 1190
    // wide, and four rows under a title make it 40 + 70 + 256 = 366 high.
    const std::vector<int> widths = {150, 330, 330, 170, 170};
    const int row_h = 64;
    const int title_h = title.isEmpty() ? 0 : 70;
    const int width = 40 + std::accumulate(widths.begin(), widths.end(), 0);
    QImage image(width, 40 + title_h + row_h * static_cast<int>(rows.size()), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::TextAntialiasing);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(28);
    p.setFont(font);
    p.setPen(QPen(Qt::black, 2));
    if (!title.isEmpty()) p.drawText(QRect(20, 20, width - 40, title_h - 10), Qt::AlignVCenter | Qt::AlignLeft, title);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        int x = 20;
        const int y = 20 + title_h + row_h * static_cast<int>(r);
        for (std::size_t c = 0; c < widths.size(); ++c) {
            const QRect cell(x, y, widths[c], row_h);
            p.drawRect(cell);
            // A row with fewer texts than columns still gets all its borders, and the remaining
            // cells stay blank.
            if (c < static_cast<std::size_t>(rows[r].size()))
                p.drawText(cell.adjusted(14, 0, -14, 0), Qt::AlignVCenter | Qt::AlignLeft, rows[r][static_cast<int>(c)]);
            x += widths[c];
        }
    }
    // The painter would otherwise stay active on the image until the function returns, which is
    // after the save.
    p.end();
    // A fatal assertion needs a function that returns void. It leaves only this helper, so the
    // calling test goes on after a failed save.
    ASSERT_TRUE(image.save(path));
}

}  // namespace

TEST(PhotoGrid, RowsAndColumnsRebuiltFromObservations) {
    // H07 loses the false leading 5, as 5238 does not fit beside 231 and 224. H08 lies at 0.625,
    // halfway between the products at 0.75 and 0.5, and takes the lower one, Semax. Its code
    // becomes upper case and 8O becomes 80. The Note row has no code and H11 has no readable
    // price, so both are left out.
    const auto rows = _grid_records(table_observations(), 0);
    EXPECT_EQ(rows, (PriceListRows{grid("H07", "Retatrutide", "10mg*10vials", {"238", "231", "224"}),
                                   grid("H08", "Semax", "20mg*10vials", {"91", "84.50", "80"}),
                                   grid("H09", "Semax", "5mg*10vials", {"105", "98", "90"}),
                                   grid("H10", "Tirzepatide Pen", "Pen", {"112"})}));
    EXPECT_EQ(max_price_tiers(rows), 3);
}

TEST(PhotoGrid, ATitleLineNeitherMakesNorJudgesAColumn) {
    // The expected rows come from the same table without a title, so only the title can make a
    // difference. The size check keeps two empty results from passing as equal.
    const PriceListRows expected = _grid_records(table_observations(), 0);
    ASSERT_EQ(expected.size(), 4u);
    // The title as one phrase at the left or in the middle, and split at its dash into two
    // phrases, the second far from every column and holding pack words ("10 vials").
    const std::vector<std::vector<Observation>> titles = {
        {obs(0.96, 0.02, "Eastgate Peptides - price list (per kit of 10 vials)")},
        {obs(0.96, 0.3, "Eastgate Peptides - price list (per kit of 10 vials)")},
        {obs(0.96, 0.02, "Eastgate Peptides"), obs(0.96, 0.3, "price list (per kit of 10 vials)")},
    };
    for (std::size_t i = 0; i < titles.size(); ++i) {
        std::vector<Observation> all = titles[i];
        for (const Observation& o : table_observations()) all.push_back(o);
        EXPECT_EQ(_grid_records(all, 0), expected) << "title " << i;
    }
}

TEST(PhotoGrid, PriceColumnChosenAndLimitedToTheRow) {
    // The index counts price columns from zero, and 2 means the third, here "50+ kits".
    auto rows = _grid_records(table_observations(), 2);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].price, "224");
    EXPECT_EQ(rows[3].price, "112");  // one column only: its last
    apply_price_tier(rows, 1);
    EXPECT_EQ(rows[1].price, "84.50");
    // An index past the end gives the last price of each row, and a negative one gives the first.
    // The row's list of prices stays whole, which is why the column can be changed again and
    // again.
    apply_price_tier(rows, 7);
    EXPECT_EQ(rows[0].price, "224");
    EXPECT_EQ(rows[3].price, "112");
    apply_price_tier(rows, -3);
    EXPECT_EQ(rows[0].price, "238");

    // A row without a list of prices, as a CSV gives, keeps its price text untouched, currency
    // sign included. The number of columns is still reported as at least 1, even for no rows at
    // all.
    PriceListRows from_csv_list(1);
    from_csv_list[0].price = QStringLiteral("$40");
    apply_price_tier(from_csv_list, 0);
    EXPECT_EQ(from_csv_list[0].price, "$40");
    apply_price_tier(from_csv_list, 2);
    EXPECT_EQ(from_csv_list[0].price, "$40");
    EXPECT_EQ(max_price_tiers(from_csv_list), 1);
    EXPECT_EQ(max_price_tiers({}), 1);
}

TEST(PhotoGrid, PriceCellValues) {
    // A leading S stands for the currency sign and is dropped, while I, l and | become 1 and O
    // becomes 0. A point is kept when two digits follow it as cents; in "84.5" it goes and the
    // digits join to 845. Cells holding words give an empty text, which means no price.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"S91", "91"},        {"$84", "84"},      {"II2", "112"},     {"$1,250", "1250"},  {"10mg*10vials", ""},
        {"$84.50", "84.50"},  {"$1,250.00", "1250.00"}, {"84.5", "845"}, {" s 40 ", "40"}, {"l|O", "110"},
        {"ask", ""},          {"", ""},
    };
    for (const auto& [cell, value] : cases) EXPECT_EQ(_price_value(cell), value) << cell;
}

TEST(PhotoGrid, ReconcilingShortensOnlyFarLargerValues) {
    // Only a value far out of line with the rest of its row loses its first digit. 105 has one
    // digit more than 98 and 90 but is close to them, so it stays. Empty cells keep their place,
    // because the position in the list is the price column.
    EXPECT_EQ(_reconcile_prices({"5238", "231", "224"}), (QStringList{"238", "231", "224"}));
    EXPECT_EQ(_reconcile_prices({"91", "84"}), (QStringList{"91", "84"}));
    EXPECT_EQ(_reconcile_prices({"105", "98", "90"}), (QStringList{"105", "98", "90"}));
    EXPECT_EQ(_reconcile_prices({"5238.50", "", "231.00", "224"}), (QStringList{"238.50", "", "231.00", "224"}));
    EXPECT_EQ(_reconcile_prices({"", ""}), (QStringList{"", ""}));
}

TEST(PhotoGrid, SpecificationLookAlikes) {
    // Pen counts only when it is the cell's text, alone or after a number, so a product name
    // ending in it is not taken for a pack. Calcium, Sodium and Premium contain the letters "iu",
    // which must not be read as a unit inside a word.
    for (const char* yes : {"10mg*10vials", "5 MG", "3ml", "75 IU *6vials", "vials", "Pen", "2 pens"})
        EXPECT_TRUE(_looks_like_spec(yes)) << yes;
    for (const char* no : {"Tirzepatide Pen", "Calcium", "Sodium", "Premium", "Semax", "Open"})
        EXPECT_FALSE(_looks_like_spec(no)) << no;
}

TEST(PhotoGrid, FewerThanThreeColumnsOrNothingYieldNoRecords) {
    // Too little to form a table is no error: the result is empty. A code and one price make only
    // two columns.
    EXPECT_TRUE(_grid_records({}).empty());
    EXPECT_TRUE(_grid_records({obs(0.5, 0.1, "H07"), obs(0.5, 0.6, "40")}).empty());
}

TEST(PriceListFiles, DispatchByExtensionAndImagesFirst) {
    QTemporaryDir dir;
    const QString csv = dir.filePath("list.txt");
    {
        QFile f(csv);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The literal is split after the byte order mark because C is also a hexadecimal digit and
        // would be read as part of the escape before it.
        f.write("\xEF\xBB\xBF" "Code,Product,Spec,Price\nTXT1,From text,5mg*10vials,40\n");
    }
    const QString pdf = dir.filePath("LIST.PDF");
    {
        // The inner block ends the painter and then the writer, so the PDF is finished before it
        // is read below. The upper-case extension of its name checks that case does not matter.
        QPdfWriter writer(pdf);
        QPainter p(&writer);
        p.drawText(100, 100, QStringLiteral("Code"));
        p.drawText(100, 300, QStringLiteral("PDF1"));
        p.drawText(100, 500, QStringLiteral("5mg"));
        p.drawText(100, 700, QStringLiteral("40"));
    }
    // Neither file is an image, so the rows keep the order in which the files were given.
    const auto rows = from_files({csv, pdf});
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].code, "TXT1");
    EXPECT_EQ(rows[1].code, "PDF1");

    const QString not_utf8 = dir.filePath("bad.csv");
    {
        QFile f(not_utf8);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("Code,Price\nA,\xFF\n");
    }
    // std::invalid_argument is no std::runtime_error, so this handler is reached only if the CSV
    // reader's refusal is passed on as a runtime error, with the path in its message. The good
    // file before it does not save the call: one bad file fails the whole list.
    try {
        from_files({csv, not_utf8});
        FAIL() << "read bytes that are not UTF-8";
    } catch (const std::runtime_error& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(not_utf8)) << e.what();
    }
    EXPECT_THROW(from_file(dir.filePath("missing.csv")), std::runtime_error);

    // A file named as a photograph goes to the image reader, whatever it holds.
    const QString heic = dir.filePath("scan.HEIC");
    {
        QFile f(heic);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not an image");
    }
    try {
        from_files({csv, heic});
        FAIL() << "read a broken image";
    } catch (const std::runtime_error& e) {
        // Without a recogniser the call fails before the content matters, so the expected message
        // depends on the machine.
        const QString expected = ocr_available() ? QStringLiteral("Could not open image: ") + heic
                                                 : QString::fromUtf8(OCR_UNAVAILABLE);
        EXPECT_EQ(QString::fromUtf8(e.what()), expected);
    }
}

TEST(PriceListFiles, ADashInThePhotographedTitleIsText) {
    // GTEST_SKIP leaves the test at once and reports it as skipped, not as passed.
    if (!ocr_available()) GTEST_SKIP() << "no on-device text recogniser here";
    QTemporaryDir dir;
    const QString path = dir.filePath("eastgate.png");
    draw_table(path,
               {{"Code", "Product", "Specification", "1-9 kits", "10+ kits"},
                {"E17", "Selank", "5mg*10vials", "$40", "$36"},
                {"E28", "Semax", "10mg*10vials", "$70", "$63"},
                {"E12", "Retatrutide", "20mg*10vials", "$160", "$150"}},
               QStringLiteral("Eastgate Peptides - price list (per kit of 10 vials)"));
    // The recogniser is asked directly first, so that a misread title shows up here and not as a
    // puzzling error in the rows. The title must come back as one piece of text with its dash
    // inside.
    const auto recogniser = make_recogniser();
    ASSERT_TRUE(recogniser);
    const auto observations = recogniser->recognise(path);
    const auto title = std::find_if(observations.begin(), observations.end(),
                                    [](const Observation& o) { return o.text.startsWith("Eastgate"); });
    ASSERT_NE(title, observations.end());
    EXPECT_TRUE(title->text.contains(" - price list")) << title->text.toStdString();

    const auto rows = from_images({path});
    ASSERT_EQ(rows.size(), 3u);
    const QStringList codes = {"E17", "E28", "E12"};
    const QStringList products = {"Selank", "Semax", "Retatrutide"};
    const QStringList strengths = {"5mg", "10mg", "20mg"};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const int k = static_cast<int>(i);
        EXPECT_EQ(rows[i].code, codes[k]);
        EXPECT_EQ(rows[i].product, products[k]);
        // Only the two ends are compared, as the asterisk between them is easily misread. The
        // strength and the pack size are what must be right.
        EXPECT_TRUE(rows[i].specification.startsWith(strengths[k])) << rows[i].specification.toStdString();
        EXPECT_TRUE(rows[i].specification.endsWith("10vials")) << rows[i].specification.toStdString();
    }
    EXPECT_EQ(rows[2].prices, (QStringList{"160", "150"}));
}

TEST(PriceListFiles, PhotographedTableReadThroughTheRecogniser) {
    if (!ocr_available()) GTEST_SKIP() << "no on-device text recogniser here";
    QTemporaryDir dir;
    const QString first = dir.filePath("page1.png");
    // The upper-case extension sends this page through the same case-blind choice of reader as the
    // first.
    const QString second = dir.filePath("page2.PNG");
    draw_table(first, {{"Code", "Product", "Specification", "1-9 kits", "10+ kits"},
                       {"H17", "Selank", "5mg*10vials", "$40", "$36"},
                       {"H28", "Semax", "10mg*10vials", "$70", "$63"},
                       {"H12", "Retatrutide", "20mg*10vials", "$160", "$150"}});
    draw_table(second, {{"Code", "Product", "Specification", "1-9 kits", "10+ kits"},
                        {"H23", "Tesamorelin", "10mg*10vials", "$90", "$85"},
                        {"H24", "Sermorelin", "5mg*10vials", "$45", "$42"}});
    const QString csv = dir.filePath("extra.csv");
    {
        QFile f(csv);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("Code,Price\nCSV1,10\n");
    }
    // The CSV is given first but its row comes last, because images are read before other files.
    // Both pages repeat the heading row, which gives no row of its own: 3 + 2 + 1 = 6.
    const auto rows = from_files({csv, first, second});
    ASSERT_EQ(rows.size(), 6u);
    const QStringList codes = {"H17", "H28", "H12", "H23", "H24", "CSV1"};
    const QStringList products = {"Selank", "Semax", "Retatrutide", "Tesamorelin", "Sermorelin", ""};
    // The last entry is empty because a CSV row has no list of price columns. Its price is checked
    // separately at the end.
    const std::vector<QStringList> prices = {{"40", "36"}, {"70", "63"}, {"160", "150"}, {"90", "85"}, {"45", "42"}, {}};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].code, codes[static_cast<int>(i)]);
        EXPECT_EQ(rows[i].product, products[static_cast<int>(i)]);
        EXPECT_EQ(rows[i].prices, prices[i]);
    }
    // No column was asked for, so the first one, "1-9 kits", supplies the price.
    EXPECT_EQ(rows[0].price, "40");
    EXPECT_TRUE(rows[1].specification.startsWith("10mg")) << rows[1].specification.toStdString();
    EXPECT_TRUE(rows[1].specification.endsWith("10vials")) << rows[1].specification.toStdString();
    EXPECT_EQ(rows[5].price, "10");
}

}  // namespace pricelist_images_tests
