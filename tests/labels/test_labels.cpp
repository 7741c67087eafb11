#include "app/labels/labels.h"
#include "app/labels/canvas.h"

#define ZX_USE_UTF8
#include <ZXing/ReadBarcode.h>
#include <poppler-qt6.h>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <memory>

using namespace cw::labels;

namespace {

// The renderer's resolution and hero face outlive each call; every test starts from the
// start-up values.
class Labels : public ::testing::Test {
protected:
    void SetUp() override {
        set_dpi(203);
        set_name_font("oswald");
    }
    void TearDown() override { SetUp(); }
    QTemporaryDir dir;
};

LabelFields full_fields() {
    return {.brand = "Copperwynde", .name = "Tirzepatide", .descriptor = "Injection, USP",
            .strength = "60 MG", .batch = "B-0412", .exp = "11/2026", .purity = QString::fromUtf8("99.1 %"),
            .storage = "2-8 C", .formula = "C225H348N48O68", .mw = "4813.5",
            .disc1 = "For research use only", .disc2 = "Not for human consumption",
            .qr = "https://example.test/p/TZ60"};
}

// The text of the one QR symbol ZXing finds in the image, or nullopt.
std::optional<std::string> decode_qr(const QImage& img) {
    const QImage gray = img.convertToFormat(QImage::Format_Grayscale8);
    const ZXing::ImageView view(gray.constBits(), gray.width(), gray.height(), ZXing::ImageFormat::Lum,
                                static_cast<int>(gray.bytesPerLine()));
    const ZXing::Result r =
        ZXing::ReadBarcode(view, ZXing::DecodeHints().setFormats(ZXing::BarcodeFormat::QRCode));
    if (!r.isValid()) return std::nullopt;
    return r.text();
}

}  // namespace

TEST_F(Labels, SizePxAtBothResolutions) {
    struct Case {
        int dpi;
        const char* size;
        QSize px;
    };
    for (const Case& c : {Case{203, "40x20", {320, 160}}, Case{203, "40x30", {320, 240}},
                          Case{203, "50x30", {400, 240}}, Case{300, "40x20", {472, 236}},
                          Case{300, "40x30", {472, 354}}, Case{300, "50x30", {591, 354}}}) {
        set_dpi(c.dpi);
        EXPECT_EQ(size_px(c.size), c.px) << c.dpi << " " << c.size;
        EXPECT_EQ(render_label({}, c.size).size(), c.px) << c.dpi << " " << c.size;
    }
    EXPECT_THROW(size_px("60x40"), std::out_of_range);
    EXPECT_THROW(render_label({}, "60x40"), std::out_of_range);
}

TEST_F(Labels, SetDpiTakesOnlyPositiveWholeNumbers) {
    const std::vector<std::pair<QVariant, int>> cases = {
        {300, 300},   {QString("300"), 300}, {0, 203},     {-5, 203},         {QVariant(), 203},
        {QString("300.0"), 203},             {QString("abc"), 203},           {250.9, 250},
    };
    for (const auto& [value, expected] : cases) {
        set_dpi(777);
        set_dpi(value);
        EXPECT_EQ(dpi(), expected) << value.toString().toStdString();
    }
}

TEST_F(Labels, HeroFaceFallsBackToTheLabelFace) {
    EXPECT_EQ(register_fonts(), "Oswald");
    EXPECT_EQ(register_tag_fonts().size(), 5u);
    set_name_font("bebas");
    EXPECT_EQ(name_family(), "Bebas Neue");
    set_name_font("serif");
    EXPECT_EQ(name_family(), "Georgia");  // a system family, left to Qt's matching
    set_name_font("nonesuch");
    EXPECT_EQ(name_font(), "oswald");
    EXPECT_EQ(name_family(), std::nullopt);
    EXPECT_EQ(font(20, QFont::Bold, 0, name_family()).family(), "Oswald");
}

TEST_F(Labels, FontsNeverShrinkBelowTheirMinimum) {
    EXPECT_EQ(font(3).pixelSize(), 6);
    EXPECT_EQ(font(12.9).pixelSize(), 12);
    const QString wide(200, QChar('W'));
    EXPECT_EQ(fit_font(wide, 40, QFont::Bold, 50).pixelSize(), 8);
    EXPECT_EQ(fit_font(wide, 40, QFont::Bold, 50, 0, 7).pixelSize(), 7);
    EXPECT_EQ(fit_font("A", 5, QFont::Bold, 500).pixelSize(), 8);  // start below the minimum
    EXPECT_EQ(fit_font("A", 30.7, QFont::Bold, 500).pixelSize(), 30);
    const QFont fitted = fit_font("TIRZEPATIDE", 60, QFont::Bold, 150);
    EXPECT_LE(advance(fitted, "TIRZEPATIDE"), 150);
    EXPECT_GT(advance(font(fitted.pixelSize() + 1, QFont::Bold), "TIRZEPATIDE"), 150);
    EXPECT_EQ(font(10, QFont::Light, 14).letterSpacing(), 114);
}

TEST_F(Labels, FactLines) {
    LabelFields f{.batch = "B-0412", .exp = "11/2026", .purity = "99.1 %"};
    EXPECT_EQ(meta_line(f), "EXP 11/2026   PURITY 99.1 %   LOT B-0412");
    EXPECT_EQ(meta_ids(f), meta_line(f));
    EXPECT_EQ(store_line(f), "");
    f.storage = "Frozen";
    EXPECT_EQ(meta_line(f), "EXP 11/2026   PURITY 99.1 %   STORE Frozen   LOT B-0412");
    EXPECT_EQ(meta_ids(f), "EXP 11/2026   PURITY 99.1 %   LOT B-0412");
    EXPECT_EQ(formula_mw({.mw = "4813.5"}), "M.W. 4813.5");
    EXPECT_EQ(strength_slot({.strength = "  ", .volume = " 10 ML "}), "10 ML");
    EXPECT_EQ(strength_slot({.strength = " 5 MG", .volume = "10 ML"}), "5 MG");
}

TEST_F(Labels, ClassicGeometry) {
    detail::ClassicLayout l = detail::classic_layout(full_fields(), "40x20");
    EXPECT_EQ(l.margin, 7);
    EXPECT_EQ(l.frame_pen, 2);
    EXPECT_EQ(l.strip_w, 48);
    EXPECT_EQ(l.strip_font_px, 24);
    EXPECT_EQ(l.strip_text, "60 MG");
    EXPECT_EQ(l.col_x, 65);
    EXPECT_EQ(l.col_right, 303);
    EXPECT_EQ(l.first_y, 13);
    // brand, name, ids, storage: no formula line below 220 px, never a descriptor
    ASSERT_EQ(l.lines.size(), 4u);
    EXPECT_EQ(l.lines[0].text, "COPPERWYNDE");
    EXPECT_EQ(l.lines[0].font.pixelSize(), 12);
    EXPECT_EQ(l.lines[0].box, QRectF(65, 13, 238, 15));
    EXPECT_EQ(l.lines[1].text, "TIRZEPATIDE");
    EXPECT_EQ(l.lines[1].font.pixelSize(), 38);
    EXPECT_DOUBLE_EQ(l.lines[1].box.y(), 28.8);
    EXPECT_DOUBLE_EQ(l.lines[2].box.y(), 76.3);
    EXPECT_EQ(l.lines[2].text, "EXP 11/2026   PURITY 99.1 %   LOT B-0412");
    EXPECT_EQ(l.lines[3].text, "STORE 2-8 C");
    EXPECT_EQ(l.disc_bottom, 160 - 7 - 5);

    set_dpi(300);
    l = detail::classic_layout(full_fields(), "40x20");
    EXPECT_EQ(l.margin, 11);
    EXPECT_EQ(l.frame_pen, 3);
    EXPECT_EQ(l.strip_w, 71);
    EXPECT_EQ(l.col_x, 96);
    EXPECT_EQ(l.col_right, 447);
    ASSERT_EQ(l.lines.size(), 5u);  // 236 px high: the formula line joins
    EXPECT_EQ(l.lines[1].font.pixelSize(), 56);
    EXPECT_EQ(l.lines[4].text, "C225H348N48O68   M.W. 4813.5");
}

TEST_F(Labels, ClassicStripAndUnfittedLines) {
    detail::ClassicLayout l = detail::classic_layout({.name = "X", .volume = " 10 ML "}, "40x20");
    EXPECT_EQ(l.strip_text, "10 ML");
    EXPECT_EQ(l.strip_w, 48);

    l = detail::classic_layout({.name = "X"}, "40x20");
    EXPECT_EQ(l.strip_w, 0);
    EXPECT_EQ(l.col_x, 7 + 10);
    EXPECT_TRUE(l.strip_text.isEmpty());

    // A name too long for the column keeps its size and is cut at the box.
    l = detail::classic_layout({.name = QString(60, QChar('M'))}, "40x20");
    ASSERT_EQ(l.lines.size(), 1u);
    EXPECT_EQ(l.lines[0].font.pixelSize(), 38);
    EXPECT_EQ(l.lines[0].box.right(), l.col_right);
    const QImage img = render_label({.name = QString(60, QChar('M'))}, "40x20");
    for (int y = l.margin + 2; y < img.height() - l.margin - 2; ++y)  // nothing past the column's end
        for (int x = l.col_right + 1; x < img.width() - l.margin - 2; ++x)
            ASSERT_EQ(img.pixel(x, y), qRgb(255, 255, 255)) << x << "," << y;
}

TEST_F(Labels, UnknownStyleDrawsClassic) {
    const LabelFields f = full_fields();
    const QImage classic = render_label(f, "50x30", "classic");
    EXPECT_EQ(render_label(f, "50x30", "nonesuch"), classic);
    EXPECT_EQ(render_label(f, "50x30", ""), classic);
    EXPECT_NE(render_label(f, "50x30", "banner"), classic);
    EXPECT_EQ(STYLES.size(), 16u);
    EXPECT_EQ(NAME_FONTS.size(), 9u);
}

TEST_F(Labels, EveryStyleIsBlackOnWhite) {
    const LabelFields f = full_fields();
    for (const Choice& style : STYLES) {
        for (const LabelSize& size : SIZES) {
            const QImage img = render_label(f, size.key, style.key);
            ASSERT_EQ(img.size(), size_px(size.key));
            bool ink = false;
            for (int y = 0; y < img.height(); ++y)
                for (int x = 0; x < img.width(); ++x) {
                    const QRgb c = img.pixel(x, y);
                    ASSERT_TRUE(qRed(c) == qGreen(c) && qGreen(c) == qBlue(c)) << style.key.toStdString();
                    ink = ink || qRed(c) == 0;
                }
            EXPECT_TRUE(ink) << style.key.toStdString();
        }
    }
}

TEST_F(Labels, DisclaimerBlock) {
    QImage img(400, 240, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    EXPECT_EQ(disclaimers(p, 10, 200, 300, 240, {}), 200);
    EXPECT_EQ(img.pixel(100, 190), qRgb(255, 255, 255));
    // Only the second line: one pinned line ending at yb.
    const int px = fit_font("ONLY THE SECOND", 0.072 * 240, QFont::DemiBold, 300, 0, 7).pixelSize();
    EXPECT_DOUBLE_EQ(disclaimers(p, 10, 200, 300, 240, {.disc2 = "only the second"}), 200);
    EXPECT_DOUBLE_EQ(disclaimers(p, 10, 100, 300, 240, {.disc2 = "only the second"}, Qt::AlignLeft, false),
                     100 + px * 1.25);
    // The font follows the line with more characters, not the wider one.
    const LabelFields f{.disc1 = QString(30, QChar('i')), .disc2 = QString(12, QChar('W'))};
    const int by_chars = fit_font(QString(30, QChar('I')), 0.072 * 240, QFont::DemiBold, 120, 0, 7).pixelSize();
    const int by_width = fit_font(QString(12, QChar('W')), 0.072 * 240, QFont::DemiBold, 120, 0, 7).pixelSize();
    ASSERT_NE(by_chars, by_width);
    EXPECT_DOUBLE_EQ(disclaimers(p, 10, 200, 120, 240, f), 200);
    EXPECT_DOUBLE_EQ(disclaimers(p, 10, 0, 120, 240, f, Qt::AlignLeft, false), 2 * by_chars * 1.25);
    p.end();
}

TEST_F(Labels, PdfIsOnePageOfTheLabelSize) {
    set_dpi(300);
    const QString path = dir.filePath("label.pdf");
    ASSERT_TRUE(label_pdf(full_fields(), "50x30", path));
    std::unique_ptr<Poppler::Document> doc = Poppler::Document::load(path);
    ASSERT_TRUE(doc);
    ASSERT_EQ(doc->numPages(), 1);
    std::unique_ptr<Poppler::Page> page = doc->page(0);
    EXPECT_NEAR(page->pageSizeF().width(), 50 * 72 / 25.4, 0.001);
    EXPECT_NEAR(page->pageSizeF().height(), 30 * 72 / 25.4, 0.001);

    // The raster fills the page: the classic frame is found where the raster has it, on
    // all four sides, when the page is rendered back at the label's resolution.
    const QImage page_img = page->renderToImage(300, 300).convertToFormat(QImage::Format_Grayscale8);
    const QImage raster = render_label(full_fields(), "50x30").convertToFormat(QImage::Format_Grayscale8);
    EXPECT_NEAR(page_img.width(), raster.width(), 1);
    EXPECT_NEAR(page_img.height(), raster.height(), 1);
    auto frame_edges = [](const QImage& img) {
        auto dark = [&](int x, int y) { return qGray(img.pixel(x, y)) < 128; };
        const int my = img.height() / 2, mx = img.width() / 2;
        int left = 0, right = img.width() - 1, top = 0, bottom = img.height() - 1;
        while (!dark(left, my)) ++left;
        while (!dark(right, my)) --right;
        while (!dark(mx, top)) ++top;
        while (!dark(mx, bottom)) --bottom;
        return std::array<int, 4>{left, img.width() - 1 - right, top, img.height() - 1 - bottom};
    };
    const auto want = frame_edges(raster);
    const auto got = frame_edges(page_img);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[i], 1) << i;

    EXPECT_FALSE(label_pdf(full_fields(), "50x30", dir.filePath("missing/label.pdf")));
    EXPECT_THROW(label_pdf(full_fields(), "60x40", path), std::out_of_range);
}

TEST_F(Labels, PngExportReportsItsResult) {
    const QImage img = render_label(full_fields(), "40x30", "banner");
    const QString path = dir.filePath("label.label");  // PNG whatever the extension
    ASSERT_TRUE(save_png(img, path));
    QImage back(path, "PNG");
    EXPECT_EQ(back.convertToFormat(QImage::Format_RGB32), img);
    EXPECT_FALSE(save_png(img, dir.filePath("missing/label.png")));
    EXPECT_FALSE(save_png(QImage(), dir.filePath("empty.png")));
    EXPECT_FALSE(QFile::exists(dir.filePath("empty.png")));
}

TEST_F(Labels, QrScaleIsAWholeNumberOfPixelsPerModule) {
    struct Case {
        QString data;
        double box;
        int side;  // (modules + 4 quiet) × scale
    };
    const std::vector<Case> cases = {
        {"a", 142, 25 * 6},                  // version 1: 5.68 rounds up
        {QString(20, QChar('a')), 142, 29 * 5},  // version 2: overhangs the box by 1.5 px a side
        {QString(30, QChar('a')), 142, 33 * 4},  // version 3: 5 px inside each edge
        {QString(50, QChar('a')), 96, 37 * 3},   // version 4
    };
    for (const Case& c : cases) {
        const auto img = qr_image(c.data, c.box);
        ASSERT_TRUE(img);
        EXPECT_EQ(img->width(), c.side) << c.data.size();
        EXPECT_EQ(img->height(), c.side);
    }
    EXPECT_FALSE(qr_image("   ", 100));
    EXPECT_FALSE(qr_image(QString(5000, QChar('x')), 100));
}

TEST_F(Labels, QrLabelsDecodeToTheTrimmedText) {
    LabelFields f = full_fields();
    f.qr = "  https://example.test/p/TZ60?c=K7Q2  ";
    for (int d : {203, 300}) {
        set_dpi(d);
        for (const char* style : {"passport", "sidebar", "corner", "badge", "manifest"}) {
            const QImage img = render_label(f, "50x30", style);
            EXPECT_EQ(decode_qr(img), "https://example.test/p/TZ60?c=K7Q2") << style << " " << d;
        }
    }
    // A tiny text is still a standard symbol, at level M.
    const QImage gray = render_label({.qr = "7"}, "40x20", "passport").convertToFormat(QImage::Format_Grayscale8);
    const ZXing::Result r = ZXing::ReadBarcode(
        {gray.constBits(), gray.width(), gray.height(), ZXing::ImageFormat::Lum, static_cast<int>(gray.bytesPerLine())},
        ZXing::DecodeHints().setFormats(ZXing::BarcodeFormat::QRCode | ZXing::BarcodeFormat::MicroQRCode));
    ASSERT_TRUE(r.isValid());
    EXPECT_EQ(r.format(), ZXing::BarcodeFormat::QRCode);
    EXPECT_EQ(r.ecLevel(), "M");
}

TEST_F(Labels, QrPlaceholderWhenThereIsNoSymbol) {
    LabelFields f = full_fields();
    for (const char* style : {"passport", "sidebar", "corner", "badge", "manifest"}) {
        f.qr = "";
        const QImage empty = render_label(f, "40x30", style);
        f.qr = QString(4000, QChar('x'));  // more than any version holds
        const QImage too_long = render_label(f, "40x30", style);
        EXPECT_EQ(too_long, empty) << style;
        EXPECT_EQ(decode_qr(empty), std::nullopt) << style;
    }
    // Passport: an outlined square with "QR" in it, where the symbol would be.
    f.qr = "";
    const QImage img = render_label(f, "40x20", "passport");
    const int m = 10, qx = m + 11, qy = m + 8, box = 96;
    EXPECT_EQ(img.pixel(qx, qy + box / 4), qRgb(0, 0, 0));           // left edge
    EXPECT_EQ(img.pixel(qx + box / 4, qy), qRgb(0, 0, 0));           // top edge
    EXPECT_EQ(img.pixel(qx + box / 4, qy + box / 4), qRgb(255, 255, 255));  // hollow
}
