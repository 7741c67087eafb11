/*
 * These tests pin how a supplier's price list becomes rows, starting with the small text rules for
 * prices, specifications, strengths and headings, then whole CSV texts and PDF files. Each reader
 * test builds its input in place, as a string or as a PDF drawn into a temporary directory, and
 * compares the rows with ones built by hand. The PDF tests cover two ways of reading, one row per
 * line and one cell per line, and the number of lines that look like whole rows decides between
 * them. Broken input must end in an exception, not in a shorter list.
 */
#include "app/stock/pricelist.h"
#include "support/qt_print.h"

#include <QFile>
#include <QFont>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <stdexcept>
#include <vector>

namespace cw::pricelist {
// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// PriceListRow. Elsewhere a failed comparison would not use it.
void PrintTo(const PriceListRow& r, std::ostream* os) {
    *os << "{code " << r.code.toStdString() << ", product " << r.product.toStdString() << ", spec "
        << r.specification.toStdString() << ", price " << r.price.toStdString() << ", single " << r.single_vial
        << ", tiers";
    for (const auto& t : r.tiers) *os << ' ' << t.min_kits << '@' << t.cost_per_kit;
    *os << '}';
}
}  // namespace cw::pricelist

namespace pricelist_tests {

using namespace cw;
using namespace cw::pricelist;

namespace {

// Sets the four text fields only. A test that expects tiers adds them to the result afterwards.
PriceListRow rec(QString code, QString product, QString spec, QString price) {
    PriceListRow r;
    r.code = std::move(code);
    r.product = std::move(product);
    r.specification = std::move(spec);
    r.price = std::move(price);
    return r;
}

// A text PDF whose pages hold these lines, one drawn line each, as a supplier's export would.
void write_pdf(const QString& path, const std::vector<QStringList>& pages) {
    // Painter and writer are destroyed on return, the painter first, which finishes the document.
    // The file is therefore complete when a test opens it.
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A4));
    // At 72 dots per inch one unit is one point, so the 11 pixel font and the 22 unit line step
    // below are also point sizes.
    writer.setResolution(72);
    QPainter p(&writer);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(11);
    p.setFont(font);
    for (std::size_t i = 0; i < pages.size(); ++i) {
        // The writer starts with a page already open. Calling newPage before the first one would
        // put an empty page in front.
        if (i > 0) writer.newPage();
        int y = 60;
        for (const QString& line : pages[i]) {
            p.drawText(50, y, line);
            y += 22;
        }
    }
}

}  // namespace

TEST(PriceRules, PriceKeepsDigitsAndPoints) {
    // Characters other than digits and points are dropped before the number is read, so "$40-45"
    // joins up to 4045. Text with two points, or with no digit left, gives no value, and neither
    // do 400 nines, since a double ends near 1.8e308.
    const std::vector<std::pair<QString, std::optional<double>>> cases = {
        {"$1,250.00", 1250.0}, {"USD 95", 95.0}, {" 40 ", 40.0},      {"$40-45", 4045.0},
        {"1.2.3", std::nullopt}, {"N/A", std::nullopt}, {"", std::nullopt}, {".", std::nullopt},
        {QString(400, u'9'), std::nullopt},  // too large to be a number
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(_price(text), expected) << text.toStdString();
}

TEST(PriceRules, SpecificationGivesKitSizeAndMilligrams) {
    // Each expected pair is kit size, then milligrams. The kit size falls back to 10 when no vial
    // count is given or the count is zero, and a pen counts as 1. Units other than mg leave the
    // milligrams at 0, even mcg.
    const std::vector<std::pair<QString, Spec>> cases = {
        {"60mg*10vials", {10, 60}}, {"40mg (Injection pen)", {1, 40}}, {"75 IU *6vials", {6, 0}},
        {"10ml*10vials", {10, 0}},  {"5mg", {10, 5}},                  {"2.5 MG * 5 Vials", {5, 2.5}},
        {"500mcg*10vials", {10, 0}}, {"10mg*0vials", {10, 10}},          {"3 Pens", {1, 0}},
        {"Happen 5mg", {10, 5}},  // "pen" inside a word is no pen
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(parse_spec(text), expected) << text.toStdString();
}

TEST(PriceRules, StrengthGivesValueAndUnit) {
    // Unlike the milligrams above, mcg is converted here: 500mcg becomes 0.5 mg. A count of vials
    // is no strength and gives zero with an empty unit.
    const std::vector<std::pair<QString, Strength>> cases = {
        {"500mcg", {0.5, "mg"}}, {"5000iu*10vials", {5000, "iu"}}, {"10ml", {10, "ml"}},
        {"5 MG", {5, "mg"}},     {"BPC 10mg*10vials", {10, "mg"}}, {"10 vials", {0, ""}},
        {"1.2.3mg", {0, ""}},    {"", {0, ""}},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(parse_strength(text), expected) << text.toStdString();
}

TEST(PriceRules, HeadersNormalise) {
    // The byte order mark goes, letters become lower case, and a run of other characters becomes
    // one underscore, with none left at either end.
    EXPECT_EQ(normalise_header(QStringLiteral("\uFEFF Price (USD) ")), "price_usd");
    EXPECT_EQ(normalise_header(QStringLiteral("Item No.")), "item_no");
    EXPECT_EQ(normalise_header(QStringLiteral("__Unit--Price__")), "unit_price");
    // The total is fixed so that adding or removing an alias has to be a deliberate change here
    // too.
    int aliases = 0;
    for (const auto& f : HEADER_ALIASES) aliases += static_cast<int>(f.aliases.size());
    EXPECT_EQ(aliases, 30);
}

TEST(CsvList, ByteOrderMarkTierColumnAndUnreadableCell) {
    const QString text = QStringLiteral(
        "\uFEFFItem No.,Description,Pack,Price (USD),20+ kits,50+ kits\r\n"
        "TR60,Tirzepatide,60mg*10vials,\"$1,250.00\",1100,N/A\r\n"
        "\r\n"
        ",,,,,\r\n"
        "SEMA5,Semaglutide,5mg*10vials,$95,0,80\r\n"
        "SHORT,Short row\r\n");
    // The quoted price keeps its comma and its text as written. N/A under "50+ kits" makes no
    // tier, so only 20 at 1100 remains. For SEMA5 the 0 under "20+ kits" is dropped in the same
    // way.
    PriceListRow tr = rec("TR60", "Tirzepatide", "60mg*10vials", "$1,250.00");
    tr.tiers = {{20, 1100}};
    PriceListRow sema = rec("SEMA5", "Semaglutide", "5mg*10vials", "$95");
    sema.tiers = {{50, 80}};
    EXPECT_EQ(from_csv(text), (PriceListRows{tr, sema, rec("SHORT", "Short row", "", "")}));
}

TEST(CsvList, StrengthOnlyListIsSingleVial) {
    // A Strength column fills the specification, and the row is marked as a single vial only where
    // that cell holds something.
    const auto rows = from_csv(u"Code,Name,Strength,Price\nBPC5,BPC-157,5mg,45\nNOSTR,Bac water,,12\n");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].specification, "5mg");
    EXPECT_TRUE(rows[0].single_vial);
    EXPECT_EQ(rows[1].specification, "");
    EXPECT_FALSE(rows[1].single_vial);
}

TEST(CsvList, LeftMostPriceAliasAndTiersInColumnOrder) {
    // The tiers keep the order of their columns and are not sorted by threshold, so 100 stands
    // before 5.
    const auto rows = from_csv(QStringLiteral("Code,Cost,Price,\u2265100,1+ kits,Min 5\nA1,10,12,7,8,9\n"));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].price, "10");  // Cost comes first
    // Price is no tier: it names no threshold; nor is "1+ kits": one kit is no bulk break.
    EXPECT_EQ(rows[0].tiers, (std::vector<PriceTier>{{100, 7}, {5, 9}}));
}

TEST(CsvList, WithoutKnownColumnsAndWithoutRows) {
    // A filled row under unknown headings still counts as a row with empty fields, while a row of
    // blank cells does not.
    EXPECT_EQ(from_csv(u"Foo,Bar\n1,2\n"), (PriceListRows{rec("", "", "", "")}));
    EXPECT_TRUE(from_csv(u"\n,,\n").empty());
    EXPECT_THROW(from_csv(u"Code,Price\n\"open,1\n"), std::invalid_argument);
    EXPECT_THROW(from_csv_utf8(QByteArray("Code,Price\nA,\xFF\n")), std::invalid_argument);
}

TEST(PdfList, WholeRowReadsLastStrengthTokenAsSpecification) {
    // The line is read from its end: price, then the last strength token, and all that stands
    // before is the prefix. The two earlier 5mg tokens therefore stay in the prefix.
    const auto row = whole_row(QStringLiteral("BPC 5mg + TB 5mg 10mg*10vials $ 120"));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->prefix, "BPC 5mg + TB 5mg");
    EXPECT_EQ(row->specification, "10mg*10vials");
    EXPECT_EQ(row->price, "120");
    EXPECT_FALSE(whole_row(QStringLiteral("Selank 40")));  // no strength
    EXPECT_FALSE(whole_row(QStringLiteral("H07 5mg*10vials")));  // no price
    EXPECT_FALSE(whole_row(QStringLiteral("5mg") + QString(309, u'9')));  // past any double: no price
}

TEST(PdfList, RowPerLineWithGroupNamesAndPendingCodes) {
    QTemporaryDir dir;
    const QString path = dir.filePath("list.pdf");
    // A one-word prefix such as H07 is a code and takes its product from the group name Selank
    // above. H06 stands alone and waits for the next line, which has no prefix of its own. In the
    // last row the prefix splits after its first word, giving code BPC and its own product, so
    // Wolverine is not used.
    write_pdf(path, {{"Cat. No   Product   Specification   Price (USD)", "Selank", "H07 5mg*10vials 40",
                      "H08 10mg*10vials 70", "H06", "5mg*10vials 40", "DSIP 5mg*10vials 40",
                      "See https://example.invalid/list", "Wolverine", "BPC BPC 5mg + TB 5mg 10mg*10vials 120"}});
    EXPECT_EQ(from_pdf(path), (PriceListRows{rec("H07", "Selank", "5mg*10vials", "40"),
                                             rec("H08", "Selank", "10mg*10vials", "70"),
                                             rec("H06", "Selank", "5mg*10vials", "40"),
                                             rec("DSIP", "Selank", "5mg*10vials", "40"),
                                             rec("BPC", "BPC 5mg + TB 5mg", "10mg*10vials", "120")}));
}

TEST(PdfList, PageFurnitureNeverNamesAGroup) {
    QTemporaryDir dir;
    const QString path = dir.filePath("two pages.pdf");
    // R40 follows the repeated page heading directly, so its product must carry over from page
    // one. Five row lines are needed to get row-by-row reading.
    write_pdf(path, {{"Northwind Peptides", "Retatrutide", "R10 10mg*10vials 90", "R20 20mg*10vials 160",
                      "R30 30mg*10vials 220", "Page 1 of 2"},
                     {"Northwind Peptides", "R40 40mg*10vials 280", "R60 60mg*10vials 400", "Page 2 of 2"}});
    const auto rows = from_pdf(path);
    ASSERT_EQ(rows.size(), 5u);
    for (const auto& r : rows) EXPECT_EQ(r.product, "Retatrutide") << r.code.toStdString();
}

TEST(PdfList, CellPerLineWithHeadingsOnEveryPage) {
    QTemporaryDir dir;
    const QString path = dir.filePath("cells.pdf");
    // A price cell closes the row. Of the cells before it the first is the code, the last the
    // specification, and those between join into the product: X1, B, C, D gives "B C". Selank has
    // nothing between, so its product is empty, and "lonely" with 12 is too short for a row.
    write_pdf(path, {{"Code", "Product", "Specification", "Price", "H10", "HGH", "10iu*10vials", "63", "Selank", "5mg",
                      "40", "X1", "B", "C", "D", "$1,200.50"},
                     {"Code", "Product", "Specification", "Price", "H11", "Tesa", "10mg*10vials", "90", "lonely", "12"}});
    EXPECT_EQ(from_pdf(path), (PriceListRows{rec("H10", "HGH", "10iu*10vials", "63"), rec("Selank", "", "5mg", "40"),
                                             rec("X1", "B C", "D", "$1,200.50"),
                                             rec("H11", "Tesa", "10mg*10vials", "90")}));
}

TEST(PdfList, FourWholeRowsReadCellByCellFiveRowByRow) {
    QTemporaryDir dir;
    // Read cell by cell, none of these lines is a bare price, so no row is ever closed and the
    // result is empty. The fifth line switches the same content to row-by-row reading.
    QStringList lines = {"A1 5mg*10vials 40", "A2 5mg*10vials 41", "A3 5mg*10vials 42", "A4 5mg*10vials 43"};
    write_pdf(dir.filePath("four.pdf"), {lines});
    EXPECT_TRUE(from_pdf(dir.filePath("four.pdf")).empty());
    lines << "A5 5mg*10vials 44";
    write_pdf(dir.filePath("five.pdf"), {lines});
    const auto rows = from_pdf(dir.filePath("five.pdf"));
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[4], rec("A5", "", "5mg*10vials", "44"));
}

TEST(PdfList, FileThatIsNoPdfIsRefusedByName) {
    QTemporaryDir dir;
    const QString path = dir.filePath("broken.pdf");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("this is not a pdf");
    f.close();
    // The message has to hold the path, so that a user who loads several lists can tell which one
    // failed.
    try {
        from_pdf(path);
        FAIL() << "read a broken PDF";
    } catch (const std::runtime_error& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(path)) << e.what();
    }
    EXPECT_THROW(from_pdf(dir.filePath("missing.pdf")), std::runtime_error);
}

}  // namespace pricelist_tests
