/*
 * Holds the label renderer to exact numbers and pixels: sizes, font fitting, the layout of single
 * styles, QR symbols, and PNG and PDF output. The tests check either the values the layout
 * functions return or the finished image, which they probe pixel by pixel, decode with ZXing or
 * render back from PDF with Poppler. Resolution and hero face are state shared across the
 * renderer, so set_dpi has to come before the size, layout or render call it should affect.
 * Expected pixel values hold only for the resolution set at that point.
 */
#include "app/labels/labels.h"
#include "app/labels/canvas.h"
#include "labels/renderer_fixture.h"
#include "support/export_checks.h"

#define ZX_USE_UTF8
#include <ZXing/ReadBarcode.h>
#include <poppler-qt6.h>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <cmath>
#include <memory>

namespace labels_tests {

using namespace cw::labels;

namespace {

using Labels = cw::labels::test::RendererTest;
using cw::labels::test::full_fields;

// The text of the one QR symbol ZXing finds in the image, or nullopt.
std::optional<std::string> decode_qr(const QImage& img) {
    // One grey byte a pixel is the layout ImageFormat::Lum describes. The view only points into
    // this image, so it has to live until ReadBarcode returns, and the row stride is passed
    // because QImage may pad its rows.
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
    // Width and height are rounded separately: at 300 dpi, 40 mm is 472.4 dots and becomes 472,
    // while 50 mm is 590.6 and becomes 591.
    for (const Case& c : {Case{203, "40x20", {320, 160}}, Case{203, "40x30", {320, 240}},
                          Case{203, "50x30", {400, 240}}, Case{300, "40x20", {472, 236}},
                          Case{300, "40x30", {472, 354}}, Case{300, "50x30", {591, 354}}}) {
        set_dpi(c.dpi);
        EXPECT_EQ(size_px(c.size), c.px) << c.dpi << " " << c.size;
        EXPECT_EQ(render_label({}, c.size).size(), c.px) << c.dpi << " " << c.size;
    }
    // An unknown size key throws, unlike an unknown style or hero face, which fall back to a
    // default.
    EXPECT_THROW(size_px("60x40"), std::out_of_range);
    EXPECT_THROW(render_label({}, "60x40"), std::out_of_range);
}

TEST_F(Labels, SetDpiTakesOnlyPositiveWholeNumbers) {
    // Text counts only if it is a whole number, so "300.0" is refused, while a number given as a
    // double is cut to 250.
    const std::vector<std::pair<QVariant, int>> cases = {
        {300, 300},   {QString("300"), 300}, {0, 203},     {-5, 203},         {QVariant(), 203},
        {QString("300.0"), 203},             {QString("abc"), 203},           {250.9, 250},
    };
    for (const auto& [value, expected] : cases) {
        // A value unlike any expected one comes first, so that a refused input is seen to return
        // to 203 and not merely to leave the old setting in place.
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
    for (const Choice& hero : NAME_FONTS) {  // every key the dialog offers is taken as it is
        set_name_font(hero.key);
        EXPECT_EQ(name_font(), hero.key);
    }
    set_name_font("nonesuch");
    EXPECT_EQ(name_font(), "oswald");
    // There is no separate hero family for the fallback key; font takes the empty value to mean
    // the label face.
    EXPECT_EQ(name_family(), std::nullopt);
    EXPECT_EQ(font(20, QFont::Bold, 0, name_family()).family(), "Oswald");
}

TEST_F(Labels, FontsNeverShrinkBelowTheirMinimum) {
    // Sizes are cut to whole pixels, 12.9 to 12, with 6 as the floor.
    EXPECT_EQ(font(3).pixelSize(), 6);
    EXPECT_EQ(font(12.9).pixelSize(), 12);
    const QString wide(200, QChar('W'));
    // 200 wide letters cannot fit 50 px at any allowed size, so the floor of fit_font shows: 8,
    // unless the last argument lowers it.
    EXPECT_EQ(fit_font(wide, 40, QFont::Bold, 50).pixelSize(), 8);
    EXPECT_EQ(fit_font(wide, 40, QFont::Bold, 50, 0, 7).pixelSize(), 7);
    EXPECT_EQ(fit_font("A", 5, QFont::Bold, 500).pixelSize(), 8);  // start below the minimum
    EXPECT_EQ(fit_font("A", 30.7, QFont::Bold, 500).pixelSize(), 30);
    // Fitting must not shrink too far either: the chosen size fits 150 px, and one pixel more
    // would already overflow.
    const QFont fitted = fit_font("TIRZEPATIDE", 60, QFont::Bold, 150);
    EXPECT_LE(advance(fitted, "TIRZEPATIDE"), 150);
    EXPECT_GT(advance(font(fitted.pixelSize() + 1, QFont::Bold), "TIRZEPATIDE"), 150);
    // The 14 passed in is stored on top of 100, which is unchanged spacing in Qt's percentage
    // mode.
    EXPECT_EQ(font(10, QFont::Light, 14).letterSpacing(), 114);
}

TEST_F(Labels, FactLines) {
    LabelFields f{.batch = "B-0412", .exp = "11/2026", .purity = "99.1 %"};
    EXPECT_EQ(meta_line(f), "EXP 11/2026   PURITY 99.1 %   LOT B-0412");
    EXPECT_EQ(meta_ids(f), meta_line(f));
    EXPECT_EQ(store_line(f), "");
    // While storage is empty, the full line and the ids line are the same. Once it is filled, it
    // goes before the lot in the first and stays out of the second.
    f.storage = "Frozen";
    EXPECT_EQ(meta_line(f), "EXP 11/2026   PURITY 99.1 %   STORE Frozen   LOT B-0412");
    EXPECT_EQ(meta_ids(f), "EXP 11/2026   PURITY 99.1 %   LOT B-0412");
    EXPECT_EQ(formula_mw({.mw = "4813.5"}), "M.W. 4813.5");
    // A strength of blanks counts as empty, so the volume moves in; when both are set, the
    // strength wins. Either one is trimmed.
    EXPECT_EQ(strength_slot({.strength = "  ", .volume = " 10 ML "}), "10 ML");
    EXPECT_EQ(strength_slot({.strength = " 5 MG", .volume = "10 ML"}), "5 MG");
}

TEST_F(Labels, ClassicGeometry) {
    // Pixel values for 320 × 160. The column starts at margin 7 + strip 48 + gap 10 = 65 and ends
    // at 320 − 7 − 10 = 303, which leaves 238 for the text boxes.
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
    // A line takes 1.25 times its font size. The brand's 12 px give 15, so it ends at 28 and the
    // name starts 0.8 px lower. The name's 38 px give 47.5, so the ids start at 28.8 + 47.5 =
    // 76.3.
    EXPECT_DOUBLE_EQ(l.lines[1].box.y(), 28.8);
    EXPECT_DOUBLE_EQ(l.lines[2].box.y(), 76.3);
    EXPECT_EQ(l.lines[2].text, "EXP 11/2026   PURITY 99.1 %   LOT B-0412");
    EXPECT_EQ(l.lines[3].text, "STORE 2-8 C");
    EXPECT_EQ(l.disc_bottom, 160 - 7 - 5);

    // The same label at 472 × 236. Its measures are rounded to whole pixels again, so they are not
    // exact multiples of those above: a margin of 7 would scale to 10.3 but is 11.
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

    // Without strength or volume the strip vanishes, and the column moves left to margin plus gap.
    l = detail::classic_layout({.name = "X"}, "40x20");
    EXPECT_EQ(l.strip_w, 0);
    EXPECT_EQ(l.col_x, 7 + 10);
    EXPECT_TRUE(l.strip_text.isEmpty());

    // A name too long for the column keeps its size and is cut at the box.
    l = detail::classic_layout({.name = QString(60, QChar('M'))}, "40x20");
    // Empty fields produce no lines, so the name is the only one.
    ASSERT_EQ(l.lines.size(), 1u);
    EXPECT_EQ(l.lines[0].font.pixelSize(), 38);
    EXPECT_EQ(l.lines[0].box.right(), l.col_right);
    const QImage img = render_label({.name = QString(60, QChar('M'))}, "40x20");
    // The two extra pixels keep the scan clear of the frame, which is drawn 2 px wide at the
    // margin.
    for (int y = l.margin + 2; y < img.height() - l.margin - 2; ++y)  // nothing past the column's end
        for (int x = l.col_right + 1; x < img.width() - l.margin - 2; ++x)
            ASSERT_EQ(img.pixel(x, y), qRgb(255, 255, 255)) << x << "," << y;
}

TEST_F(Labels, ChevronStrengthLiesWhollyOnTheWedge) {
    for (int d : {203, 300}) {
        set_dpi(d);
        for (const LabelSize& size : SIZES) {
            const QSize px = size_px(size.key);
            const int w = px.width(), h = px.height();
            // The wedge as the style fills it: the black region joined to the top right
            // corner of a chevron label without text (the echo rule stands apart from it).
            const QImage bare = render_label({}, size.key, "chevron");
            // One flag a pixel, filled from a stack of points instead of by recursion, which could
            // go as deep as the wedge has pixels.
            std::vector<bool> wedge(std::size_t(w * h), false);
            std::vector<QPoint> todo{{w - 1, 0}};
            while (!todo.empty()) {
                const QPoint q = todo.back();
                todo.pop_back();
                // Neighbours are pushed unchecked, so the bounds are tested here, before the index
                // is formed.
                if (q.x() < 0 || q.y() < 0 || q.x() >= w || q.y() >= h) continue;
                const std::size_t i = std::size_t(q.y() * w + q.x());
                // Only pure black counts. Blended pixels along the edge stay outside the wedge,
                // which makes the check on the text stricter.
                if (wedge[i] || bare.pixel(q) != qRgb(0, 0, 0)) continue;
                wedge[i] = true;
                todo.insert(todo.end(), {{q.x() + 1, q.y()}, {q.x() - 1, q.y()}, {q.x(), q.y() + 1}, {q.x(), q.y() - 1}});
            }

            for (const char* strength : {"10 MG", "2.5 MG", "100 MCG", "10 ML", "1000 IU", "12.5 MG"}) {
                const std::string where = std::string(strength) + " on " + size.key.toStdString() + " at " + std::to_string(d);
                const PlacedText st = detail::chevron_strength(strength, w, h);
                // The text alone, black on white: as the style draws it, cut at its box,
                // and uncut. Equal, so no glyph is cut.
                const auto alone = [&](int flags) {
                    QImage m(w, h, QImage::Format_RGB32);
                    m.fill(Qt::white);
                    QPainter p(&m);
                    p.setRenderHint(QPainter::TextAntialiasing, true);
                    p.setPen(Qt::black);
                    p.setFont(st.font);
                    p.drawText(st.box, Qt::AlignRight | Qt::AlignVCenter | flags, st.text);
                    return m;
                };
                const QImage ink = alone(0);
                ASSERT_EQ(ink, alone(Qt::TextDontClip)) << where;

                const QImage label = render_label({.strength = strength}, size.key, "chevron");
                int inked = 0;
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) {
                        const int g = qGray(ink.pixel(x, y));
                        // Any shade is ink, faint antialiasing included, and has to lie on the
                        // wedge. Only pixels darker than 64 must also come out light on the label,
                        // because fainter ones blend into the black there.
                        if (g == 255) continue;
                        ++inked;
                        ASSERT_TRUE(wedge[std::size_t(y * w + x)]) << where << ": ink off the wedge at " << x << "," << y;
                        if (g < 64) {
                            ASSERT_GT(qGray(label.pixel(x, y)), 128) << where << ": not white at " << x << "," << y;
                        }
                    }
                // If nothing were drawn, the checks in the loops above would pass without testing
                // a single pixel.
                EXPECT_GT(inked, 0) << where;
            }
        }
    }
}

TEST_F(Labels, UnknownStyleDrawsClassic) {
    const LabelFields f = full_fields();
    const QImage classic = render_label(f, "50x30", "classic");
    EXPECT_EQ(render_label(f, "50x30", "nonesuch"), classic);
    EXPECT_EQ(render_label(f, "50x30", ""), classic);
    // Shows that styles do differ; otherwise the equalities above would prove nothing.
    EXPECT_NE(render_label(f, "50x30", "banner"), classic);
}

TEST_F(Labels, EveryStyleIsBlackOnWhite) {
    const LabelFields f = full_fields();
    for (const Choice& style : STYLES) {
        for (const LabelSize& size : SIZES) {
            const QImage img = render_label(f, size.key, style.key);
            ASSERT_EQ(img.size(), size_px(size.key));
            // Greys from antialiasing are allowed and colours are not. At least one pixel must be
            // fully black, so a blank label fails.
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
    // The 200 is the bottom edge, to which the block is pinned by default. With no text the
    // position comes back unchanged and nothing is drawn.
    EXPECT_EQ(disclaimers(p, 10, 200, 300, 240, {}), 200);
    EXPECT_EQ(img.pixel(100, 190), qRgb(255, 255, 255));
    // Only the second line: one pinned line ending at yb.
    const int px = fit_font("ONLY THE SECOND", 0.072 * 240, QFont::DemiBold, 300, 0, 7).pixelSize();
    EXPECT_DOUBLE_EQ(disclaimers(p, 10, 200, 300, 240, {.disc2 = "only the second"}), 200);
    // With false as the last argument the position is the top edge instead, and the result is
    // where the text ends: one line of 1.25 times the font size further down.
    EXPECT_DOUBLE_EQ(disclaimers(p, 10, 100, 300, 240, {.disc2 = "only the second"}, Qt::AlignLeft, false),
                     100 + px * 1.25);
    // The font follows the line with more characters, not the wider one.
    const LabelFields f{.disc1 = QString(30, QChar('i')), .disc2 = QString(12, QChar('W'))};
    const int by_chars = fit_font(QString(30, QChar('I')), 0.072 * 240, QFont::DemiBold, 120, 0, 7).pixelSize();
    const int by_width = fit_font(QString(12, QChar('W')), 0.072 * 240, QFont::DemiBold, 120, 0, 7).pixelSize();
    // If both lines led to the same size, the checks below could not tell the two rules apart.
    ASSERT_NE(by_chars, by_width);
    EXPECT_DOUBLE_EQ(disclaimers(p, 10, 200, 120, 240, f), 200);
    // Both lines share the one font, so the height is two equal lines, measured from a top edge of
    // 0.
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
    // Page sizes are in points of 1/72 inch, so 50 mm is 141.73 wide.
    EXPECT_NEAR(page->pageSizeF().width(), 50 * 72 / 25.4, 0.001);
    EXPECT_NEAR(page->pageSizeF().height(), 30 * 72 / 25.4, 0.001);

    // The raster fills the page: the classic frame is found where the raster has it, on
    // all four sides, when the page is rendered back at the label's resolution.
    const QImage page_img = page->renderToImage(300, 300).convertToFormat(QImage::Format_Grayscale8);
    const QImage raster = render_label(full_fields(), "50x30").convertToFormat(QImage::Format_Grayscale8);
    EXPECT_NEAR(page_img.width(), raster.width(), 1);
    EXPECT_NEAR(page_img.height(), raster.height(), 1);
    // Walks inward from the middle of each side to the first dark pixel and returns the distances
    // left, right, top, bottom. The loops have no bounds of their own, so the image must have ink
    // on both centre lines, as a framed label has.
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
    // At 300 dpi the page is 590.6 px wide and the raster 591, so rounding may move an edge by a
    // pixel.
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[i], 1) << i;

    // A path that cannot be written is reported as false, while an unknown size throws as it does
    // when rendering.
    EXPECT_FALSE(label_pdf(full_fields(), "50x30", dir.filePath("missing/label.pdf")));
    EXPECT_THROW(label_pdf(full_fields(), "60x40", path), std::out_of_range);
}

TEST_F(Labels, PngExportReportsItsResult) {
    const QImage img = render_label(full_fields(), "40x30", "banner");
    const QString path = dir.filePath("label.label");  // PNG whatever the extension
    ASSERT_TRUE(save_png(img, path));
    // The reader is given the format by name, as the extension says nothing about it.
    QImage back(path, "PNG");
    EXPECT_EQ(back.convertToFormat(QImage::Format_RGB32), img);
    EXPECT_FALSE(save_png(img, dir.filePath("missing/label.png")));
    // An image without pixels is refused as well, and no file may be left behind for it.
    EXPECT_FALSE(save_png(QImage(), dir.filePath("empty.png")));
    EXPECT_FALSE(QFile::exists(dir.filePath("empty.png")));
}

TEST_F(Labels, QrSymbolKeepsInsideItsTargetWithModulesOfTwoDotsOrMore) {
    struct Case {
        QString data;
        double box;
        int side;  // (modules + 4 quiet) × scale; 0: no symbol
    };
    // A symbol of version v has 17 + 4v modules a side. The scale is the box divided by modules
    // plus quiet zone, rounded down: for version 1, 142 / 25 = 5.68 gives 5 and a side of 125; for
    // version 4, 96 / 37 gives 2 and a side of 74. A scale of 1, as from 73 / 37, is refused.
    const std::vector<Case> cases = {
        {"a", 142, 25 * 5},                      // version 1: 5.68 would spill over
        {QString(20, QChar('a')), 142, 29 * 4},  // version 2
        {QString(30, QChar('a')), 142, 33 * 4},  // version 3: 5 px inside each edge
        {QString(50, QChar('a')), 96, 37 * 2},   // version 4
        {QString(50, QChar('a')), 74, 37 * 2},   // exactly two dots a module
        {QString(50, QChar('a')), 73, 0},        // one-dot modules: no symbol
    };
    for (const Case& c : cases) {
        const auto img = qr_image(c.data, c.box);
        if (c.side == 0) {
            EXPECT_FALSE(img) << c.data.size() << " in " << c.box;
            continue;
        }
        ASSERT_TRUE(img) << c.data.size() << " in " << c.box;
        EXPECT_EQ(img->width(), c.side) << c.data.size();
        EXPECT_EQ(img->height(), c.side);
    }
    // Blank text and text longer than the largest version holds both yield no image.
    EXPECT_FALSE(qr_image("   ", 100));
    EXPECT_FALSE(qr_image(QString(5000, QChar('x')), 100));
}

namespace {

// A link of exactly n characters, all of them taking byte mode.
QString link_of(int n) {
    // Lower-case letters are outside the alphanumeric mode of QR codes. All characters are ASCII,
    // so their number is also the number of bytes.
    QString s = "https://example.test/d/";
    while (s.size() < n) s += QChar(char16_t(u'a' + s.size() % 26));
    // Short lengths such as 14 cut into the fixed beginning, so the length is exact even there.
    return s.left(n);
}

// Bytes a level-M symbol holds in byte mode, by version.
constexpr std::array<int, 16> BYTES_AT_M = {14, 26, 42, 62, 84, 106, 122, 152, 180, 213, 251, 287, 331, 362, 412, 450};

// The side of one module of the symbol whose top-left finder pattern is the first ink in
// the square: its top edge is a run of 7 modules.
int module_px(const QImage& img, const QRect& square) {
    // Scanning row by row from the top left skips the blank edge, and the first black pixel is the
    // corner of the finder pattern. A run of 14 pixels there means 2 px a module.
    for (int y = square.top(); y <= square.bottom(); ++y)
        for (int x = square.left(); x <= square.right(); ++x) {
            if (img.pixel(x, y) != qRgb(0, 0, 0)) continue;
            int run = 0;
            while (x + run <= square.right() && img.pixel(x + run, y) == qRgb(0, 0, 0)) ++run;
            return run / 7;
        }
    // A square without ink gives 0, which fails the caller's check for two dots.
    return 0;
}

}  // namespace

TEST_F(Labels, EveryQrStyleDecodesUpToTheLongestLinkItsBoxHolds) {
    struct Case {
        const char* style;
        const char* size;
        int dpi;
        int box;      // the square kept for the symbol
        int version;  // the largest symbol that fits it at two dots a module
    };
    // The version follows from the box: (17 + 4v + 4) × 2 must not exceed it. For a box of 96,
    // version 6 needs 90 and fits, while version 7 needs 98 and does not.
    const std::vector<Case> cases = {
        {"passport", "40x20", 203, 96, 6},  {"passport", "40x30", 203, 96, 6},  {"passport", "50x30", 203, 120, 9},
        {"passport", "40x20", 300, 142, 12}, {"passport", "40x30", 300, 142, 12}, {"passport", "50x30", 300, 177, 16},
        {"sidebar", "40x20", 203, 93, 6},   {"sidebar", "40x30", 203, 93, 6},   {"sidebar", "50x30", 203, 116, 9},
        {"sidebar", "40x20", 300, 137, 11},  {"sidebar", "40x30", 300, 137, 11},  {"sidebar", "50x30", 300, 172, 16},
        {"corner", "40x20", 203, 77, 4},    {"corner", "40x30", 203, 77, 4},    {"corner", "50x30", 203, 96, 6},
        {"corner", "40x20", 300, 113, 8},    {"corner", "40x30", 300, 113, 8},    {"corner", "50x30", 300, 142, 12},
        {"badge", "40x20", 203, 93, 6},     {"badge", "40x30", 203, 93, 6},     {"badge", "50x30", 203, 116, 9},
        {"badge", "40x20", 300, 136, 11},    {"badge", "40x30", 300, 136, 11},    {"badge", "50x30", 300, 171, 16},
        {"manifest", "40x20", 203, 67, 3},  {"manifest", "40x30", 203, 83, 5},  {"manifest", "50x30", 203, 101, 7},
        {"manifest", "40x20", 300, 99, 7},   {"manifest", "40x30", 300, 123, 10}, {"manifest", "50x30", 300, 149, 13},
    };
    // Every text as long as a label gets, so that anything reaching into the symbol's
    // square would show.
    LabelFields f{.brand = "Copperwynde Research Laboratories", .name = "Tirzepatide Blend",
                  .descriptor = "Lyophilised powder for reconstitution, multi-dose vial", .strength = "12.5 MG",
                  .batch = "B-0412-A7", .exp = "11/2026", .purity = QString::fromUtf8("99.1 %"),
                  .storage = "2-8 C, protect from light", .disc1 = "For research use only, not for diagnostic use",
                  .disc2 = "Not for human or veterinary consumption"};
    for (const Case& c : cases) {
        set_dpi(c.dpi);
        const std::string where = std::string(c.style) + " " + c.size + " " + std::to_string(c.dpi);
        // The position comes from the layout itself and only the size is checked against the
        // table, so the pixel checks below look where the style really puts the symbol.
        const auto square = detail::qr_box(c.style, c.size);
        ASSERT_TRUE(square) << where;
        ASSERT_EQ(square->width(), c.box) << where;
        ASSERT_EQ(square->height(), c.box) << where;
        // The square may have fractional edges. They are widened to whole pixels, and 1 is taken
        // off because QRect's second corner is inclusive.
        const QRect pixels(QPoint(int(std::floor(square->left())), int(std::floor(square->top()))),
                           QPoint(int(std::ceil(square->right())) - 1, int(std::ceil(square->bottom())) - 1));

        // Each version is filled to its last byte, one that the version before it could not hold,
        // so the symbol's size grows step by step up to the limit of the box.
        for (int v = 1; v <= c.version; ++v) {
            const QString link = link_of(BYTES_AT_M[std::size_t(v - 1)]);
            f.qr = "  " + link + " ";  // encoded trimmed
            const QImage img = render_label(f, c.size, c.style);
            ASSERT_EQ(decode_qr(img), link.toStdString()) << where << ", version " << v;
            EXPECT_GE(module_px(img, pixels), 2) << where << ", version " << v;

            // The square holds the symbol alone: the symbol drawn on a blank canvas is all
            // the label has there, and nothing of it lies outside.
            QImage alone(img.size(), QImage::Format_RGB32);
            alone.fill(Qt::white);
            QPainter p(&alone);
            // Drawn into the exact square and not the widened one, so that the symbol lands on the
            // same pixels as on the label.
            ASSERT_TRUE(draw_qr(p, f.qr, square->x(), square->y(), square->width()));
            p.end();
            for (int y = 0; y < img.height(); ++y)
                for (int x = 0; x < img.width(); ++x) {
                    if (pixels.contains(x, y))
                        ASSERT_EQ(img.pixel(x, y), alone.pixel(x, y)) << where << ", version " << v << " at " << x << "," << y;
                    else
                        ASSERT_EQ(alone.pixel(x, y), qRgb(255, 255, 255)) << where << ", version " << v << " at " << x << "," << y;
                }
        }

        // One byte more and the modules would drop below two dots: the placeholder instead.
        f.qr = link_of(BYTES_AT_M[std::size_t(c.version - 1)] + 1);
        const QImage too_long = render_label(f, c.size, c.style);
        EXPECT_EQ(decode_qr(too_long), std::nullopt) << where;
        f.qr.clear();
        // A link that is too long must give the same picture as no link at all, with the other
        // texts unaffected.
        EXPECT_EQ(too_long, render_label(f, c.size, c.style)) << where;
    }
}

TEST_F(Labels, TinyTextIsAStandardSymbolAtLevelM) {
    const QImage gray = render_label({.qr = "7"}, "40x20", "passport").convertToFormat(QImage::Format_Grayscale8);
    // Micro QR is allowed in the search so that such a symbol, which could hold a single digit, is
    // recognised and then fails on its format instead of going unread.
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
    // The square starts at the margin of 10 plus 11 across and 8 down, and has the 96 px side that
    // passport keeps on this size at 203 dpi.
    const int m = 10, qx = m + 11, qy = m + 8, box = 96;
    // Probing a quarter of the way along each side keeps clear of the letters in the middle.
    EXPECT_EQ(img.pixel(qx, qy + box / 4), qRgb(0, 0, 0));           // left edge
    EXPECT_EQ(img.pixel(qx + box / 4, qy), qRgb(0, 0, 0));           // top edge
    EXPECT_EQ(img.pixel(qx + box / 4, qy + box / 4), qRgb(255, 255, 255));  // hollow
}

TEST_F(Labels, ACancelledLabelOrTagExportLeavesTheChosenNameAlone) {
    const QImage img = render_label(full_fields(), "40x30", "banner");
    // The three writers share one signature, so a single loop covers them. They drop the bool
    // results of the export functions; the helper is given only the path and the writer to judge
    // by.
    const std::pair<const char*, std::function<void(const QString&, const cw::Progress&)>> kinds[] = {
        {"label.png", [&](const QString& path, const cw::Progress& p) { save_png(img, path, p); }},
        {"label.pdf", [](const QString& path, const cw::Progress& p) { label_pdf(full_fields(), "50x30", path, "classic", p); }},
        {"tag.pdf", [](const QString& path, const cw::Progress& p) {
             tag_pdf({"BPC-157", "10 MG"}, "40x15", path, "hairline", "center", "none", p);
         }},
    };
    for (const auto& [name, write] : kinds) {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(cw::test::cancel_leaves_path_alone(path, [&](const cw::Progress& p) { write(path, p); }, false))
            << name;
    }
}

// A program that honours the file's resolution prints the label at its size: the PNG records
// the resolution it was drawn at, and its pixels stay the render's.
TEST_F(Labels, APngRecordsTheResolutionItWasRenderedAt) {
    struct Case {
        const char* name;
        int dpi;
        std::function<QImage()> render;
    };
    // The resolution is set inside each function because a label takes it from the renderer's
    // state when it is drawn. The tag is drawn with 300 set and still has to record D30_DPI.
    const Case cases[] = {
        {"label at 203 dpi", 203, [] { set_dpi(203); return render_label(full_fields(), "40x20", "classic"); }},
        {"label at 300 dpi", 300, [] { set_dpi(300); return render_label(full_fields(), "50x30", "banner"); }},
        {"tag, always at the D30's", D30_DPI, [] { set_dpi(300); return render_tag({"BPC-157", "10 MG"}, "40x12"); }},
    };
    for (const Case& c : cases) {
        const QImage img = c.render();
        const QString path = dir.filePath("resolution.png");
        ASSERT_TRUE(save_png(img, path)) << c.name;
        const QImage back(path, "PNG");
        // PNG stores whole dots per metre, and an inch is 0.0254 m: 203 dpi is 7992.1 and is
        // stored as 7992.
        EXPECT_EQ(back.dotsPerMeterX(), qRound(c.dpi / 0.0254)) << c.name;
        EXPECT_EQ(back.dotsPerMeterY(), qRound(c.dpi / 0.0254)) << c.name;
        // The width in inches, worked out from the file and from the render. Rounding to whole
        // dots per metre costs far less than the tolerance.
        EXPECT_NEAR(back.width() / (back.dotsPerMeterX() * 0.0254), img.width() / double(c.dpi), 1e-3) << c.name;
        EXPECT_EQ(back.convertToFormat(QImage::Format_RGB32), img) << c.name;
    }
}

TEST_F(Labels, LabelAndTagPdfsTakeTheirOwnTextAsTitle) {
    const QString label = dir.filePath("label-title.pdf");
    // The title is the name in capitals followed by the strength; a label without text gets a
    // fixed title instead.
    ASSERT_TRUE(label_pdf(full_fields(), "50x30", label));
    EXPECT_EQ(cw::test::pdf_title(label), "TIRZEPATIDE 60 MG");
    ASSERT_TRUE(label_pdf({}, "50x30", label));
    EXPECT_EQ(cw::test::pdf_title(label), "Vial label");
    const QString tag = dir.filePath("tag-title.pdf");
    // Tag lines are trimmed, empty ones dropped and the rest joined with a middle dot, in their
    // own case. The dash and the curly quotes check that text beyond ASCII survives in the title.
    ASSERT_TRUE(tag_pdf({" BPC-157 ", "", "10 MG — “lot” 4"}, "40x15", tag));
    EXPECT_EQ(cw::test::pdf_title(tag), QString::fromUtf8("BPC-157 · 10 MG — “lot” 4"));
    ASSERT_TRUE(tag_pdf({}, "40x15", tag));
    EXPECT_EQ(cw::test::pdf_title(tag), "Packet tag");
}

}  // namespace labels_tests
