#include "app/ui/dialogs/sourcing/pricelist_import_dialog.h"

#include "app/stock/pricelist_images.h"
#include "app/stock/suppliers.h"
#include "support/box_answers.h"
#include "support/db_checks.h"
#include "support/temp_db.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFont>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

using namespace cw;
using ui::PriceListImportDialog;
using Id = std::int64_t;

namespace {

struct World {
    test::TempDb t;
    db::Connection& c = t.conn();
    QTemporaryDir dir;
    Id supplier = test::insert_row(c, "supplier", {{"name", "Northwind Peptides"}});
    Id tr60 = test::insert_row(c, "product", {{"code", "TR60"}, {"name", "Tirzepatide"}, {"active", 1}});
    Id offering = test::insert_row(c, "supplier_product", {{"supplier_id", supplier}, {"product_id", tr60},
                                                           {"cost_full_kit", 950}, {"channel", "EU Warehouse"}});
    World() { c.commit(); }

    QString file(const char* name, const QByteArray& bytes) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return path;
    }
    // An update of TR60, a new product and a line without a price.
    QString three_rows() {
        return file("list.csv",
                    "Code,Product,Specification,Price\n"
                    "tr60,Tirzepatide,60mg*10vials,\"$1,250\"\n"
                    "ADX10,Adamax,10mg*10vials,$300\n"
                    "BAD1,Broken,5mg*10vials,call us\n");
    }
    std::int64_t count(const char* sql) { return c.scalar(QString::fromLatin1(sql))->as_integer().value_or(-1); }
};

QString cell(PriceListImportDialog& d, int row, int col) {
    const QTableWidgetItem* item = d.rows_table()->item(row, col);
    return item ? item->text() : QStringLiteral("<none>");
}

QString ink(PriceListImportDialog& d, int row, int col) {
    return d.rows_table()->item(row, col)->foreground().color().name();
}

}  // namespace

TEST(PriceListImportDialog, OpensEmptyWithItsTexts) {
    World w;
    PriceListImportDialog d(w.c, w.supplier);
    EXPECT_EQ(d.windowTitle(), "Import price list");
    EXPECT_GE(d.minimumWidth(), 720);
    EXPECT_GE(d.minimumHeight(), 520);
    EXPECT_EQ(d.summary_label()->text(), "No file chosen.");
    EXPECT_FALSE(d.import_button()->isEnabled());
    EXPECT_EQ(d.import_button()->text(), "Import");
    EXPECT_TRUE(d.price_picker()->isHidden());
    EXPECT_TRUE(d.price_label()->isHidden());
    EXPECT_TRUE(d.create_box()->isChecked());
    EXPECT_EQ(d.create_box()->text(), "Create new products not in the catalog");
    EXPECT_EQ(d.choose_button()->text(), QStringLiteral("Choose File\u2026"));
    ASSERT_EQ(d.channel_picker()->count(), suppliers::CHANNELS.size() + 1);
    EXPECT_EQ(d.channel_picker()->itemText(0), "");
    EXPECT_EQ(d.channel_picker()->itemText(1), suppliers::CHANNELS.front());
    EXPECT_TRUE(d.channel_picker()->isEditable());
    const QString images = pricelist::ocr_available() ? QStringLiteral(" or photos/scans (JPG/PNG)") : QString();
    EXPECT_EQ(d.hint_label()->text(),
              "Choose the supplier's CSV, PDF" + images +
                  " (columns: Code, Product, Specification, Price). Select several images at once if the list spans "
                  "a stack. Everything imports as offerings for this supplier; review below, then Apply.");
    const auto labels = d.findChildren<QLabel*>();
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](QLabel* l) {
        return l->text() == QStringLiteral("Import price list \u2014 Northwind Peptides");
    }));
    QStringList headers;
    for (int c = 0; c < d.rows_table()->columnCount(); ++c) headers << d.rows_table()->horizontalHeaderItem(c)->text();
    EXPECT_EQ(headers, (QStringList{"Code", "Product", "Spec", "Kit $", "Action"}));
}

TEST(PriceListImportDialog, PreviewsAThreeRowListAndImportsIt) {
    World w;
    PriceListImportDialog d(w.c, w.supplier);
    d.load_files({w.three_rows()});
    EXPECT_EQ(d.summary_label()->text(), QStringLiteral("2 offering(s) ready \u00b7 1 new product(s) \u00b7 1 error(s)"));
    ASSERT_EQ(d.rows_table()->rowCount(), 3);
    EXPECT_EQ(cell(d, 0, 0), "TR60");
    EXPECT_EQ(cell(d, 0, 3), "$1,250");
    EXPECT_EQ(cell(d, 0, 4), "Add offering");  // the supplier has TR60 only on another channel
    EXPECT_EQ(cell(d, 1, 4), "Add product + offering");
    EXPECT_EQ(ink(d, 1, 4), "#a16207");
    EXPECT_NE(ink(d, 1, 0), "#a16207");
    EXPECT_EQ(cell(d, 2, 0), "BAD1");
    EXPECT_EQ(cell(d, 2, 3), QStringLiteral("\u2014"));
    EXPECT_EQ(cell(d, 2, 4), "Missing or invalid price.");
    for (int c = 0; c < 5; ++c) EXPECT_EQ(ink(d, 2, c), "#b91c1c") << c;
    EXPECT_TRUE(d.rows_table()->item(0, 0)->flags() & Qt::ItemIsEditable);
    EXPECT_TRUE(d.rows_table()->item(0, 1)->flags() & Qt::ItemIsEditable);
    EXPECT_FALSE(d.rows_table()->item(0, 2)->flags() & Qt::ItemIsEditable);
    EXPECT_FALSE(d.rows_table()->item(0, 4)->flags() & Qt::ItemIsEditable);
    EXPECT_TRUE(d.import_button()->isEnabled());
    EXPECT_TRUE(d.price_picker()->isHidden());  // one price per row

    // Typing the channel the supplier already uses turns the add into an update.
    d.channel_picker()->lineEdit()->setText(QStringLiteral("EU Warehous"));
    EXPECT_EQ(cell(d, 0, 4), "Add offering");
    d.channel_picker()->lineEdit()->setText(QStringLiteral("EU Warehouse"));
    EXPECT_EQ(cell(d, 0, 4), "Update offering");

    test::BoxAnswers boxes({"OK"});
    d.import_button()->click();
    ASSERT_EQ(boxes.seen().size(), 1u);
    EXPECT_EQ(boxes.seen()[0].title, "Imported");
    EXPECT_EQ(boxes.seen()[0].text, "Imported 2 offering(s); created 1 new product(s).");
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(w.count("SELECT COUNT(*) FROM supplier_product"), 2);
    EXPECT_EQ(w.count("SELECT COUNT(*) FROM supplier_price_change"), 1);
    EXPECT_EQ(w.count("SELECT COUNT(*) FROM product WHERE code = 'ADX10'"), 1);
}

TEST(PriceListImportDialog, UntickingCreateTurnsNewProductsIntoErrors) {
    World w;
    PriceListImportDialog d(w.c, w.supplier);
    d.load_files({w.file("new.csv", "Code,Product,Specification,Price\nADX10,Adamax,10mg*10vials,300\n")});
    EXPECT_TRUE(d.import_button()->isEnabled());
    d.create_box()->setChecked(false);
    EXPECT_EQ(d.summary_label()->text(), QStringLiteral("0 offering(s) ready \u00b7 0 new product(s) \u00b7 1 error(s)"));
    EXPECT_EQ(cell(d, 0, 4), "'ADX10' isn't in your catalog. Enable 'create new products' or add it first.");
    EXPECT_EQ(ink(d, 0, 4), "#b91c1c");
    EXPECT_FALSE(d.import_button()->isEnabled());
    d.create_box()->setChecked(true);
    EXPECT_TRUE(d.import_button()->isEnabled());
}

TEST(PriceListImportDialog, AnEditedCodeCountsFromThePreviewImportRuns) {
    World w;
    PriceListImportDialog d(w.c, w.supplier);
    d.load_files({w.file("misread.csv", "Code,Product,Specification,Price\nTRG0,Tirzepatide,60mg*10vials,900\n")});
    EXPECT_EQ(cell(d, 0, 4), "Add product + offering");
    d.rows_table()->item(0, 0)->setText(QStringLiteral(" TR60 "));
    EXPECT_EQ(d.records()[0].code, "TR60");
    // Not previewed again yet: the summary and the action still tell the misread code.
    EXPECT_EQ(d.summary_label()->text(), QStringLiteral("1 offering(s) ready \u00b7 1 new product(s) \u00b7 0 error(s)"));
    EXPECT_EQ(cell(d, 0, 4), "Add product + offering");

    test::BoxAnswers boxes({"OK"});
    d.import_button()->click();
    ASSERT_EQ(boxes.seen().size(), 1u);
    EXPECT_EQ(boxes.seen()[0].text, "Imported 1 offering(s); created 0 new product(s).");
    EXPECT_EQ(w.count("SELECT COUNT(*) FROM product"), 1);
    EXPECT_EQ(w.count("SELECT COUNT(*) FROM supplier_product WHERE product_id = 1 AND channel IS NULL"), 1);
}

TEST(PriceListImportDialog, ReadErrorsAndEmptyFilesKeepThePreviousList) {
    World w;
    PriceListImportDialog d(w.c, w.supplier);
    d.load_files({w.three_rows()});
    const QString summary = d.summary_label()->text();
    {
        test::BoxAnswers boxes({"OK"});
        d.load_files({w.file("bad.csv", "Code,Price\nA,\xFF\n")});
        ASSERT_EQ(boxes.seen().size(), 1u);
        EXPECT_EQ(boxes.seen()[0].icon, QMessageBox::Warning);
        EXPECT_EQ(boxes.seen()[0].title, "Could not read file");
        EXPECT_TRUE(boxes.seen()[0].text.contains("bad.csv")) << boxes.seen()[0].text.toStdString();
    }
    {
        test::BoxAnswers boxes({"OK"});
        d.load_files({w.file("empty.csv", "\n")});
        ASSERT_EQ(boxes.seen().size(), 1u);
        EXPECT_EQ(boxes.seen()[0].title, "Nothing found");
        EXPECT_EQ(boxes.seen()[0].text, "No price rows were found in the selected file(s).");
    }
    EXPECT_EQ(d.summary_label()->text(), summary);
    EXPECT_EQ(d.rows_table()->rowCount(), 3);
    EXPECT_EQ(d.records().size(), 3u);
}

TEST(PriceListImportDialog, AFailedImportWarnsAndKeepsTheDialogAndTheDatabase) {
    World w;
    PriceListImportDialog d(w.c, w.supplier);
    d.load_files({w.three_rows()});
    test::FailAt fail(w.c, "INSERT INTO supplier_product", 2);
    test::BoxAnswers boxes({"OK"});
    test::expect_unchanged(w.t, [&] { d.import_button()->click(); });
    ASSERT_EQ(boxes.seen().size(), 1u);
    EXPECT_EQ(boxes.seen()[0].icon, QMessageBox::Warning);
    EXPECT_EQ(boxes.seen()[0].title, "Import failed");
    EXPECT_EQ(boxes.seen()[0].text, "Nothing was imported: injected failure");
    EXPECT_NE(d.result(), QDialog::Accepted);
    EXPECT_EQ(d.rows_table()->rowCount(), 3);
    EXPECT_TRUE(d.import_button()->isEnabled());
}

TEST(PriceListImportDialog, PriceColumnPickerForAPhotographedList) {
    if (!pricelist::ocr_available()) GTEST_SKIP() << "no on-device text recogniser here";
    World w;
    const QString path = w.dir.filePath("list.png");
    {
        const std::vector<QStringList> rows = {{"Code", "Product", "Spec", "1-9", "10+", "50+"},
                                               {"H17", "Selank", "5mg*10vials", "$40", "$36", "$33"},
                                               {"H28", "Semax", "10mg*10vials", "$70", "$63", "$59"},
                                               {"H35", "Retatrutide", "20mg*10vials", "$160", "", ""}};
        const int widths[] = {140, 260, 280, 140, 140, 140};
        QImage image(1180, 330, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter p(&image);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(28);
        p.setFont(font);
        p.setPen(QPen(Qt::black, 2));
        for (int r = 0; r < 4; ++r) {
            int x = 20;
            for (int c = 0; c < 6; ++c) {
                const QRect box(x, 20 + 70 * r, widths[c], 70);
                p.drawRect(box);
                p.drawText(box.adjusted(12, 0, -12, 0), Qt::AlignVCenter, rows[r][c]);
                x += widths[c];
            }
        }
        p.end();
        ASSERT_TRUE(image.save(path));
    }
    PriceListImportDialog d(w.c, w.supplier);
    d.load_files({path});
    ASSERT_EQ(d.rows_table()->rowCount(), 3);
    EXPECT_FALSE(d.price_picker()->isHidden());
    EXPECT_FALSE(d.price_label()->isHidden());
    ASSERT_EQ(d.price_picker()->count(), 3);
    EXPECT_EQ(d.price_picker()->itemText(2), "Tier 3");
    EXPECT_EQ(cell(d, 0, 3), "$40");
    d.price_picker()->setCurrentIndex(2);
    EXPECT_EQ(cell(d, 0, 3), "$33");
    EXPECT_EQ(cell(d, 1, 3), "$59");
    EXPECT_EQ(cell(d, 2, 3), "$160");  // the row's last column
}
