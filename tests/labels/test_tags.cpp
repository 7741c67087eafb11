/*
 * Checks the small D30 tags from size table to PDF: border insets, frame pixels, text fitting,
 * motifs and alignment. tag_layout supplies the computed numbers, render_tag the pixels, and
 * tag_pdf a file that Poppler reads back. Tag sizes stay fixed whatever set_dpi was given, which
 * two tests prove by changing it first. An unknown border, graphic or alignment falls back
 * quietly, while an unknown size throws.
 */
#include "app/labels/labels.h"
#include "app/labels/canvas.h"
#include "labels/renderer_fixture.h"

#include <poppler-qt6.h>

#include <gtest/gtest.h>

#include <memory>

namespace tags_tests {

using namespace cw::labels;
using detail::tag_layout;

namespace {

using Tags = cw::labels::test::RendererTest;

using cw::labels::test::dark;
using cw::labels::test::white;

// The first column from the left holding ink between rows y0 and y1, or -1.
int first_ink_column(const QImage& img, int x0, int y0, int y1) {
    // The outer loop runs over columns, so the first hit is the leftmost ink at any height. The
    // limit of 160 passes over faint antialiased edges; y1 itself is not scanned.
    for (int x = x0; x < img.width(); ++x)
        for (int y = y0; y < y1; ++y)
            if (qGray(img.pixel(x, y)) < 160) return x;
    return -1;
}

}  // namespace

TEST_F(Tags, PixelSizesStayAtTheD30ResolutionWhateverSetDpiSays) {
    struct Case {
        const char* size;
        QSize px;
        const char* label;
    };
    // The pixels come to 8 per millimetre: 40 × 8 = 320 and 12 × 8 = 96. The rows are compared
    // with D30_SIZES by index, so they must keep its order, and the size check has to come before
    // the loop.
    const Case cases[] = {{"40x12", {320, 96}, "40 × 12 mm"}, {"30x12", {240, 96}, "30 × 12 mm"},
                          {"40x15", {320, 120}, "40 × 15 mm"}, {"12x12", {96, 96}, "12 × 12 mm"}};
    ASSERT_EQ(D30_SIZES.size(), std::size(cases));
    for (int dpi : {203, 300}) {
        // At 300 dpi a 40 mm side would be about 472 px if the setting were followed; 320 is
        // expected both times.
        set_dpi(dpi);
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            const Case& c = cases[i];
            EXPECT_EQ(D30_SIZES[i].key, c.size);
            EXPECT_EQ(D30_SIZE_LABEL.at(c.size), QString::fromUtf8(c.label));
            EXPECT_EQ(tag_size_px(c.size), c.px) << c.size << " at " << dpi;
            EXPECT_EQ(render_tag({"BPC-157"}, c.size).size(), c.px) << c.size << " at " << dpi;
        }
    }
    // 40x20 is a size that render_label accepts, but the tag table does not hold it.
    EXPECT_THROW(tag_size_px("40x20"), std::out_of_range);
    EXPECT_THROW(render_tag({"x"}, "50x30"), std::out_of_range);
}

TEST_F(Tags, BorderInsetsOfEverySize) {
    // size, border -> text insets (x, y); the borders not named in a row leave (pad, pad).
    struct Case {
        const char* size;
        int pad, thick, deco;
        QPoint none, bars;
    };
    // The x insets without a border match 4 % of the width, rounded (320 gives 12.8, so 13), and
    // those of bars 5 % (96 gives 4.8, so 5).
    const Case cases[] = {
        {"40x12", 15, 17, 19, {13, 8}, {16, 23}},
        {"30x12", 15, 17, 19, {10, 8}, {12, 23}},
        {"40x15", 18, 21, 24, {13, 10}, {16, 28}},
        {"12x12", 15, 17, 19, {4, 8}, {5, 23}},
    };
    // The count guards the fallback below: a newly added border would be expected to have (pad,
    // pad) insets unless it gets a rule of its own in the loop.
    ASSERT_EQ(TAG_BORDERS.size(), 12u);
    for (const Case& c : cases) {
        for (const Choice& b : TAG_BORDERS) {
            QPoint want(c.pad, c.pad);
            if (b.key == "thick" || b.key == "diamonds") want = {c.thick, c.thick};
            if (b.key == "deco" || b.key == "ticket") want = {c.deco, c.deco};
            if (b.key == "none") want = c.none;
            if (b.key == "bars") want = c.bars;
            const detail::TagLayout l = tag_layout({"BPC"}, c.size, b.key, "center", "none");
            EXPECT_EQ(l.insets, want) << c.size << " " << b.key.toStdString();
        }
        // An unknown border takes the hairline's insets, and insets are worked out even when there
        // is no text.
        EXPECT_EQ(tag_layout({}, c.size, "bogus", "center", "none").insets, QPoint(c.pad, c.pad)) << c.size;
    }
}

TEST_F(Tags, HairlineFrameLiesOnItsInsetAndAnUnknownBorderDrawsIt) {
    // 40x12: stroke 2 with its outer edge at 8, so columns 8 and 9 carry it.
    const QImage hair = render_tag({}, "40x12", "hairline");
    EXPECT_TRUE(white(hair, 7, 48));
    EXPECT_TRUE(dark(hair, 8, 48));
    EXPECT_TRUE(dark(hair, 9, 48));
    EXPECT_TRUE(white(hair, 10, 48));
    EXPECT_TRUE(dark(hair, 160, 8));
    // The right side mirrors the left: 320 − 8 = 312 is the outer edge, so 311 is the last inked
    // column.
    EXPECT_TRUE(dark(hair, 311, 48));
    EXPECT_EQ(render_tag({}, "40x12", "bogus"), hair);
    EXPECT_TRUE(white(render_tag({}, "40x12", "none"), 9, 48));
    // Bars: 11 px high from the inset, across the width inside it.
    const QImage bars = render_tag({}, "40x12", "bars");
    // The top bar fills rows 8 to 18. The bottom one ends at 96 − 8 = 88, not included, and so
    // fills rows 77 to 87. The rows just outside must be white.
    EXPECT_TRUE(dark(bars, 160, 8) && dark(bars, 160, 18) && white(bars, 160, 19) && white(bars, 160, 7));
    EXPECT_TRUE(dark(bars, 160, 77) && dark(bars, 160, 87) && white(bars, 160, 76) && white(bars, 160, 88));
}

TEST_F(Tags, TicketDotsPerColumn) {
    struct Case {
        const char* size;
        std::size_t per_column;
        double radius;
    };
    // The taller tag carries fewer but larger dots: 12 per column of radius 2.1 against 14 of
    // radius 1.4.
    for (const Case& c : {Case{"40x12", 14, 1.4}, Case{"40x15", 12, 2.1}}) {
        const QSize px = tag_size_px(c.size);
        const detail::TagDots dots = detail::ticket_dots(px.width(), px.height());
        EXPECT_EQ(dots.centres.size(), 2 * c.per_column) << c.size;
        EXPECT_DOUBLE_EQ(dots.radius, c.radius) << c.size;
        // A dot away from the frame's corners is inked at its centre.
        const QImage img = render_tag({}, c.size, "ticket");
        // Half of per_column indexes the middle of the first column's dots, number 7 of 14 or 6 of
        // 12 counting from zero.
        const QPointF mid = dots.centres[c.per_column / 2];
        EXPECT_TRUE(dark(img, int(mid.x()), int(mid.y()))) << c.size;
    }
}

TEST_F(Tags, ThreeLinesShrinkTogetherIntoTheTextHeight) {
    const detail::TagLayout l = tag_layout({"BPC", "10 MG", "RUO", "a fourth is ignored"}, "40x12",
                                           "hairline", "center", "none");
    ASSERT_EQ(l.lines.size(), 3u);
    // The text height is 96 − 2 × 15 = 66. At their start sizes the lines need (44 + 28 + 23) ×
    // 1.12 + 2 × 4 = 114.4, so sizes and gaps all shrink by the same factor, about 0.577.
    const double k = 66 / 114.4;
    const double want[] = {44 * k, 28 * k, 23 * k};
    const int drawn[] = {25, 16, 13};
    for (std::size_t i = 0; i < 3; ++i) {
        // The layout keeps fractional sizes, while the font gets whole pixels cut downwards: 44 ×
        // k is 25.38 and is drawn at 25.
        EXPECT_NEAR(l.sizes[i], want[i], 1e-9) << i;
        EXPECT_EQ(l.lines[i].font.pixelSize(), drawn[i]) << i;
    }
    EXPECT_NEAR(l.gap, 4 * k, 1e-9);
    EXPECT_DOUBLE_EQ(l.lines[0].box.y(), 15);
    // Each box reaches 2 px past its line, so that is taken off before comparing with the lower
    // inset at 81.
    EXPECT_NEAR(l.lines[2].box.bottom() - 2, 96 - 15, 1e-9);  // the block fills avail_h exactly
    EXPECT_DOUBLE_EQ(l.lines[0].box.x(), 15);
    EXPECT_DOUBLE_EQ(l.lines[0].box.width(), 290);

    // A lone second line keeps its own start size and is centred vertically.
    const detail::TagLayout second = tag_layout({"  ", " 10 MG "}, "40x12", "hairline", "center", "none");
    ASSERT_EQ(second.lines.size(), 1u);
    EXPECT_EQ(second.lines[0].text, "10 MG");
    EXPECT_DOUBLE_EQ(second.sizes[0], 28);
    EXPECT_NEAR(second.lines[0].box.y(), (96 - 28 * 1.12) / 2, 1e-9);

    // A line too wide even at 6 px stays at 6 px.
    const detail::TagLayout wide = tag_layout({QString(400, 'W')}, "40x12", "hairline", "center", "none");
    EXPECT_DOUBLE_EQ(wide.sizes[0], 6);
}

TEST_F(Tags, MotifSitsLeftAndPushesTheText) {
    // The motif is centred in a 66 px square that starts at the inset: 15 + 33 = 48. The square
    // ends at 81 and the text begins 8 px later, at 89.
    const detail::TagLayout l = tag_layout({"BPC"}, "40x12", "hairline", "center", "cross");
    ASSERT_TRUE(l.motif);
    EXPECT_DOUBLE_EQ(l.motif->center().x(), 48);
    EXPECT_DOUBLE_EQ(l.motif->center().y(), 48);
    EXPECT_NEAR(l.motif->width(), 0.82 * 66, 1e-9);
    EXPECT_DOUBLE_EQ(l.text_l, 89);
    EXPECT_DOUBLE_EQ(l.lines[0].box.x(), 89);

    ASSERT_EQ(TAG_GRAPHICS.size(), 9u);
    for (const Choice& g : TAG_GRAPHICS) {
        // With no text and no border, any ink found must come from the motif.
        const QImage img = render_tag({}, "40x12", "none", "center", g.key);
        const bool ink = first_ink_column(img, 0, 0, 96) >= 0;
        EXPECT_EQ(ink, g.key != "none") << g.key.toStdString();
        if (g.key != "none") {
            EXPECT_LT(first_ink_column(img, 0, 0, 96), 48) << g.key.toStdString();
        }
    }
    // An unknown graphic acts like "none": no motif box, and the text keeps the border's inset of
    // 15.
    for (const char* none : {"none", "bogus"}) {
        const detail::TagLayout plain = tag_layout({"BPC"}, "40x12", "hairline", "center", none);
        EXPECT_FALSE(plain.motif);
        EXPECT_DOUBLE_EQ(plain.text_l, 15);
    }
    // The cross is solid at its centre; the tag's shapes are antialiased.
    const QImage star = render_tag({}, "40x12", "none", "center", "star");
    // Without a border the insets are 13 and 8, so the square is 80 px and its centre lies at 13 +
    // 40 = 53, not at 48 as with the hairline.
    EXPECT_TRUE(dark(render_tag({}, "40x12", "none", "center", "cross"), 53, 48));
    bool grey = false;
    // A grey strictly between black and white proves smoothing, since hard edges would leave just
    // 0 and 255. Both loops stop at the first one found.
    for (int y = 0; y < 96 && !grey; ++y)
        for (int x = 0; x < 60 && !grey; ++x) grey = qGray(star.pixel(x, y)) > 0 && qGray(star.pixel(x, y)) < 255;
    EXPECT_TRUE(grey);
}

TEST_F(Tags, AlignmentOtherThanCenterIsLeft) {
    const QString text = "BPC-157";
    const int centred = first_ink_column(render_tag({text}, "40x12", "none", "center"), 0, 0, 96);
    for (const char* align : {"left", "right", ""}) {
        const QImage img = render_tag({text}, "40x12", "none", align);
        const int left = first_ink_column(img, 0, 0, 96);
        // 13 is the inset without a border; the 3 px above it leave room for the blank space
        // before the first glyph.
        EXPECT_GE(left, 13) << align;
        EXPECT_LE(left, 16) << align;
        EXPECT_GT(centred, left + 40) << align;
    }
}

TEST_F(Tags, BlankLinesLeaveTheBorderAlone) {
    // Comparing whole images shows that whitespace lines neither draw anything nor shift the
    // border.
    EXPECT_EQ(render_tag({" ", "", "\t"}, "40x15", "deco"), render_tag({}, "40x15", "deco"));
    EXPECT_TRUE(tag_layout({" ", "", "\t"}, "40x15", "deco", "center", "none").lines.empty());
}

TEST_F(Tags, PdfIsOnePageOfTheTagSize) {
    // A label resolution of 300 must not change the page, which is measured in points: 40 mm is
    // about 113.39 and 15 mm about 42.52.
    set_dpi(300);
    const QString path = dir.filePath("tag.pdf");
    ASSERT_TRUE(tag_pdf({"BPC-157", "10 MG"}, "40x15", path, "hairline", "center", "vial"));
    std::unique_ptr<Poppler::Document> doc = Poppler::Document::load(path);
    ASSERT_TRUE(doc);
    ASSERT_EQ(doc->numPages(), 1);
    // Declared after doc, so it is destroyed first; a Poppler page must not outlive its document.
    std::unique_ptr<Poppler::Page> page = doc->page(0);
    EXPECT_NEAR(page->pageSizeF().width(), 40 * 72 / 25.4, 0.001);
    EXPECT_NEAR(page->pageSizeF().height(), 15 * 72 / 25.4, 0.001);
    // Reading back at 203 dpi gives about 319.7 by 119.9 px, hence the 1 px tolerance. Column 11
    // is the middle of the 3 px stroke, so a slight shift still hits ink.
    const QImage back = page->renderToImage(203, 203);
    EXPECT_NEAR(back.width(), 320, 1);
    EXPECT_NEAR(back.height(), 120, 1);
    EXPECT_TRUE(dark(back, 11, 60));  // the hairline at inset 10, stroke 3

    // A path that cannot be written is reported by returning false, whereas an unknown size throws
    // even though the path is good.
    EXPECT_FALSE(tag_pdf({"x"}, "40x15", dir.filePath("missing/tag.pdf")));
    EXPECT_THROW(tag_pdf({"x"}, "40x20", path), std::out_of_range);
}

}  // namespace tags_tests
