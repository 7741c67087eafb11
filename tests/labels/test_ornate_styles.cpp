/*
 * Pins where six ornate label styles put their text and ornaments and whether the ink lands there.
 * The style tests ask ornate_layout for lines and named marks, render the same fields with
 * render_label, then sample pixels at the expected coordinates, so layout and drawing are checked
 * against each other. Case tables run the 40x20 and 40x30 sizes, whose constants differ. No test
 * here sets the resolution, so the fixed pixel numbers hold for the one in force, where 40x20 is
 * 160 px tall and 40x30 is 240.
 */
#include "app/labels/labels.h"
#include "app/labels/canvas.h"
#include "labels/renderer_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace ornate_styles_tests {

using namespace cw::labels;
using detail::ornate_layout;
using detail::OrnateLayout;
using cw::labels::test::full_fields;

namespace {

using Ornate = cw::labels::test::RendererTest;

const char* const ORNATE[] = {"apothecary", "seal", "ticket", "tag", "mesh", "deco"};

using cw::labels::test::dark;
using cw::labels::test::white;

// The placed line whose text is `s`; fails the test when there is none.
const PlacedText& line_of(const OrnateLayout& l, const QString& s) {
    // The match is on the whole text, so "EXP" finds the stub's own line and not the longer fact
    // line that begins with it. The result refers into l.lines, so the layout must outlive it;
    // keep the layout in a named variable rather than passing a temporary.
    const auto it = std::find_if(l.lines.begin(), l.lines.end(), [&](const PlacedText& t) { return t.text == s; });
    if (it == l.lines.end()) throw std::runtime_error("no line " + s.toStdString());
    return *it;
}
bool has_line(const OrnateLayout& l, const QString& s) {
    return std::any_of(l.lines.begin(), l.lines.end(), [&](const PlacedText& t) { return t.text == s; });
}

}  // namespace

TEST_F(Ornate, EachStyleIsReachedThroughRenderLabel) {
    for (const char* size : {"40x20", "40x30"})
        for (const char* style : ORNATE) {
            const QImage img = render_label(full_fields(), size, style);
            EXPECT_EQ(img.size(), size_px(size)) << style;
            // Differing from "classic" at the same size shows that the style name was honoured and
            // did not end in the plain drawing.
            EXPECT_NE(img, render_label(full_fields(), size, "classic")) << style << " " << size;
        }
}

TEST_F(Ornate, ApothecaryNameStartFramesAndPill) {
    struct Case {
        const char* size;
        // m and i2 are the columns where the outer and inner frames carry ink at mid height;
        // name_px is the whole-pixel size of the name, so 33.6 is expected as 33.
        int m, i2, name_px;
    };
    // 40x20: 0.15h = 24 is below (h - 2·i2) × 0.2 = 27.6; 40x30: 0.14h = 33.6 below 41.2.
    for (const Case& c : {Case{"40x20", 8, 11, 24}, Case{"40x30", 12, 17, 33}}) {
        const QImage img = render_label(full_fields(), c.size, "apothecary");
        const OrnateLayout l = ornate_layout("apothecary", full_fields(), c.size);
        const int h = img.height();
        EXPECT_EQ(line_of(l, "TIRZEPATIDE").font.pixelSize(), c.name_px) << c.size;
        EXPECT_TRUE(white(img, c.m - 3, h / 2) && dark(img, c.m, h / 2)) << c.size;  // outer frame
        EXPECT_TRUE(dark(img, c.i2, h / 2)) << c.size;                                // inner frame
        // The pill is sized from the strength's own font: 1.3 times its pixel size high, and the
        // text's advance plus 18 px wide. Its centre, 160, is the middle of the 320 px canvas. A
        // change to the strength font must therefore move the pill with it.
        const QRectF pill = l.marks.at("pill");
        EXPECT_DOUBLE_EQ(pill.center().x(), 160) << c.size;
        const PlacedText& strength = line_of(l, "60 MG");
        EXPECT_DOUBLE_EQ(pill.height(), strength.font.pixelSize() * 1.3) << c.size;
        EXPECT_DOUBLE_EQ(pill.width(), advance(strength.font, "60 MG") + 18) << c.size;
        EXPECT_TRUE(dark(img, pill.left(), pill.center().y())) << c.size;
        // The formula line is left out at both sizes in this style, unlike ticket and mesh, which
        // show it on 40x30.
        EXPECT_FALSE(has_line(l, "C225H348N48O68   M.W. 4813.5")) << c.size;
    }
}

TEST_F(Ornate, SealRadiusAndColumn) {
    struct Case {
        const char* size;
        double R, column;
    };
    // pad 16; R = (h − 32) × 0.38; the column starts at pad + 2R + 13.
    for (const Case& c : {Case{"40x20", 48.64, 126.28}, Case{"40x30", 79.04, 187.08}}) {
        // For 40x20, R = (160 − 32) × 0.38 = 48.64 and the column is 16 + 97.28 + 13 = 126.28.
        // These are inexact products, hence the 1e-9 tolerance.
        const OrnateLayout l = ornate_layout("seal", full_fields(), c.size);
        const QImage img = render_label(full_fields(), c.size, "seal");
        const int h = img.height();
        const QRectF seal = l.marks.at("seal");
        EXPECT_NEAR(seal.width() / 2, c.R, 1e-9) << c.size;
        EXPECT_NEAR(seal.center().x(), 16 + c.R, 1e-9) << c.size;
        EXPECT_NEAR(l.lines.front().box.x(), c.column, 1e-9) << c.size;
        EXPECT_TRUE(dark(img, 16.5, h / 2.0)) << c.size;  // the scallop's leftmost point
        EXPECT_TRUE(white(img, 13, h / 2.0)) << c.size;
        // The purity shows in the seal and again in the fact line.
        EXPECT_TRUE(has_line(l, "EXP 11/2026   PURITY 99.1 %   STORE 2-8 C   LOT B-0412")) << c.size;

        // Without a purity there is no seal, and the text column moves back to the left pad of 16.
        LabelFields none = full_fields();
        none.purity.clear();
        const OrnateLayout plain = ornate_layout("seal", none, c.size);
        EXPECT_FALSE(plain.marks.contains("seal")) << c.size;
        EXPECT_DOUBLE_EQ(plain.lines.front().box.x(), 16) << c.size;

        // Purity made of spaces still keeps the seal: the test for it is on an empty string, not a
        // trimmed one. The ticket's expiry behaves the other way.
        LabelFields spaces = full_fields();
        spaces.purity = "   ";
        EXPECT_TRUE(ornate_layout("seal", spaces, c.size).marks.contains("seal")) << c.size;
    }
}

TEST_F(Ornate, TicketStubAndNotches) {
    struct Case {
        const char* size;
        int nr;
        bool formula;
    };
    // nr is the notch radius in pixels. The formula fits the larger size and is dropped on the
    // smaller one.
    for (const Case& c : {Case{"40x20", 5, false}, Case{"40x30", 7, true}}) {
        const OrnateLayout l = ornate_layout("ticket", full_fields(), c.size);
        const QImage img = render_label(full_fields(), c.size, "ticket");
        const int h = img.height();
        const QRectF stub = l.marks.at("stub");
        EXPECT_DOUBLE_EQ(stub.x(), 224) << c.size;
        // A dashed perforation: both ink and gaps along the stub line.
        int inked = 0, gaps = 0;
        // Starting and stopping 20 rows from the ends keeps the border, at row 14, out of the
        // count. The conditional yields one of the two counters itself, so ++ raises the chosen
        // one.
        for (int y = 20; y < h - 20; ++y) (dark(img, 224, y) ? inked : gaps)++;
        EXPECT_GT(inked, 10) << c.size;
        EXPECT_GT(gaps, 10) << c.size;
        // The notch cuts into the border: white inside, outlined.
        EXPECT_DOUBLE_EQ(l.marks.at("notch").width(), 2 * c.nr) << c.size;
        // The notch is centred on the border at row 14. With nr 5 the samples are row 16, inside
        // it, and row 19, on its outline; with nr 7 they are rows 17 and 21.
        EXPECT_TRUE(white(img, 224, 14 + c.nr / 2)) << c.size;
        EXPECT_TRUE(dark(img, 224, 14 + c.nr)) << c.size;

        // The stub: strength shrunk to its width, then EXP and the expiry again.
        const int sx = 230, sw = 70;
        const PlacedText& strength = line_of(l, "60 MG");
        EXPECT_DOUBLE_EQ(strength.box.x(), sx) << c.size;
        EXPECT_DOUBLE_EQ(strength.box.width(), sw) << c.size;
        EXPECT_DOUBLE_EQ(strength.box.y(), 0.3 * h) << c.size;
        EXPECT_LE(advance(strength.font, "60 MG"), sw) << c.size;
        EXPECT_DOUBLE_EQ(line_of(l, "EXP").box.y(), 0.52 * h) << c.size;
        EXPECT_DOUBLE_EQ(line_of(l, "11/2026").box.y(), 0.6 * h) << c.size;
        EXPECT_TRUE(has_line(l, "EXP 11/2026   PURITY 99.1 %   STORE 2-8 C   LOT B-0412")) << c.size;
        EXPECT_EQ(has_line(l, "C225H348N48O68   M.W. 4813.5"), c.formula) << c.size;

        // An expiry of spaces counts as absent, so the stub drops its EXP heading too.
        LabelFields no_exp = full_fields();
        no_exp.exp = "  ";
        EXPECT_FALSE(has_line(ornate_layout("ticket", no_exp, c.size), "EXP")) << c.size;
    }
}

TEST_F(Ornate, TagHoleTopLeftOnTheSmallSizeTopMiddleElsewhere) {
    struct Case {
        const char* size;
        QPointF centre;
        double hr, first_y;
    };
    // On 40x30 the hole sits above the text: it ends at 40 + 12 = 52 and the first line starts at
    // 58. On 40x20 it sits beside the text, spanning rows 30 to 50, so the first line can start at
    // 27.
    for (const Case& c : {Case{"40x20", {40, 40}, 10, 27}, Case{"40x30", {160, 40}, 12, 58}}) {
        const OrnateLayout l = ornate_layout("tag", full_fields(), c.size);
        const QImage img = render_label(full_fields(), c.size, "tag");
        const QRectF hole = l.marks.at("hole");
        EXPECT_EQ(hole.center(), c.centre) << c.size;
        EXPECT_DOUBLE_EQ(hole.width(), 2 * c.hr) << c.size;
        EXPECT_TRUE(dark(img, c.centre.x(), c.centre.y() - c.hr)) << c.size;
        EXPECT_TRUE(white(img, c.centre.x(), c.centre.y())) << c.size;
        EXPECT_DOUBLE_EQ(l.lines.front().box.y(), c.first_y) << c.size;
        EXPECT_FALSE(has_line(l, "C225H348N48O68   M.W. 4813.5")) << c.size;
    }
}

TEST_F(Ornate, DecoBarsStandOnOneBaseline) {
    struct Case {
        const char* size;
        int bh;
    };
    for (const Case& c : {Case{"40x20", 8}, Case{"40x30", 12}}) {
        const OrnateLayout l = ornate_layout("deco", full_fields(), c.size);
        const QImage img = render_label(full_fields(), c.size, "deco");
        const QRectF bars[] = {l.marks.at("bar0"), l.marks.at("bar1"), l.marks.at("bar2")};
        for (int i = 0; i < 3; ++i) {
            // The bars start at 148, 158 and 168 and are 4 px wide, so the group spans 148 to 172
            // and is centred on 160. Column 154, sampled below, falls in the gap between 152 and
            // 158.
            EXPECT_DOUBLE_EQ(bars[i].x(), 148 + 10 * i) << c.size;
            EXPECT_DOUBLE_EQ(bars[i].width(), 4) << c.size;
            // The bars have different heights, so the shared baseline is checked through their
            // bottoms, with 1 px allowed for rounding.
            EXPECT_NEAR(bars[i].bottom(), bars[1].bottom(), 1) << c.size;
            EXPECT_TRUE(dark(img, bars[i].center().x(), bars[i].center().y())) << c.size;
        }
        EXPECT_DOUBLE_EQ(bars[1].height(), c.bh) << c.size;
        // The outer bar's height is cut to a whole pixel: 8 × 0.6 = 4.8 gives 4, and 12 × 0.6 =
        // 7.2 gives 7.
        EXPECT_DOUBLE_EQ(bars[0].height(), int(c.bh * 0.6)) << c.size;
        EXPECT_TRUE(white(img, 154, bars[1].center().y())) << c.size;  // the gap between bars
    }
}

TEST_F(Ornate, MeshKeylineClusterAndFormula) {
    struct Case {
        const char* size;
        bool formula;
    };
    for (const Case& c : {Case{"40x20", false}, Case{"40x30", true}}) {
        const OrnateLayout l = ornate_layout("mesh", full_fields(), c.size);
        const QImage img = render_label(full_fields(), c.size, "mesh");
        // Comparing with a QLatin1String compares the characters; two plain const char pointers
        // would compare addresses.
        EXPECT_EQ(l.marks.at("keyline"), QRectF(19, 19, 51, c.size == QLatin1String("40x20") ? 3 : 4)) << c.size;
        EXPECT_TRUE(dark(img, 20, 20)) << c.size;
        // The cluster, centred at (0.92w, 0.9h), runs to the canvas edges.
        int edge_ink = 0;
        // Ink in the last column and the last row is added up together. The corner pixel counts
        // twice, which does not matter for a test against zero.
        for (int y = 0; y < img.height(); ++y) edge_ink += dark(img, img.width() - 1, y);
        for (int x = 0; x < img.width(); ++x) edge_ink += dark(img, x, img.height() - 1);
        EXPECT_GT(edge_ink, 0) << c.size;
        EXPECT_EQ(has_line(l, "C225H348N48O68   M.W. 4813.5"), c.formula) << c.size;
    }
}

TEST_F(Ornate, EmptyStacksStillDrawTheirOrnaments) {
    struct Case {
        const char* style;
        int frame_x;
    };
    // Row 80 is mid height on 40x20, away from any corner, so ink at frame_x comes from the
    // frame's left side.
    for (const auto& [style, frame_x] : {Case{"apothecary", 8}, Case{"deco", 10}}) {
        const QImage img = render_label({}, "40x20", style);
        EXPECT_TRUE(dark(img, frame_x, 80)) << style;
        EXPECT_TRUE(ornate_layout(style, {}, "40x20").lines.empty()) << style;
    }
    // A style outside the ornate set throws here instead of falling back to some default layout.
    EXPECT_THROW(ornate_layout("classic", full_fields(), "40x20"), std::out_of_range);
}

}  // namespace ornate_styles_tests
