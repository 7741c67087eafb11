// Vial-label styles that set the text as one fitted stack and give it character through
// an ornament: apothecary (double frame, diamond rule, strength pill), seal (purity
// seal), ticket (perforated stub), tag (hang-tag with punch hole), mesh (hexagon
// cluster) and deco (geometric frame).
#include "app/labels/canvas.h"

#include <algorithm>
#include <stdexcept>

namespace cw::labels {

namespace {

using detail::OrnateLayout;

constexpr auto Left = Qt::AlignLeft;
constexpr auto Centre = Qt::AlignHCenter;

// A text placed by hand rather than by the stack, kept in the layout as the stack's are.
void place(Canvas& c, OrnateLayout* out, const QRectF& box, const QString& s, const QFont& f,
           Qt::Alignment align) {
    text(c.p, box.x(), box.y(), box.width(), box.height(), s, f, align | Qt::AlignVCenter);
    // An empty string leaves no entry in the layout, so ticket can pass a missing strength here
    // without a check of its own.
    if (out && !s.isEmpty()) out->lines.push_back({s, f, box});
}

// Marks are keyed by name, so a second mark under one name replaces the first. With a null layout
// this does nothing, which lets the renderers call it unconditionally.
void mark(OrnateLayout* out, const char* name, const QRectF& r) {
    if (out) out->marks[QString::fromLatin1(name)] = r;
}

// The stack's lines and the hand-placed ones, top down.
QImage finish(Canvas& c, Stack& s, OrnateLayout* out) {
    if (out) {
        // The stack's lines go in front of the hand-placed ones, and the stable sort keeps that
        // order where two boxes share the same top. Disclaimers are painted directly, without the
        // stack or the layout, so they do not appear in the list.
        out->lines.insert(out->lines.begin(), s.placed.begin(), s.placed.end());
        std::stable_sort(out->lines.begin(), out->lines.end(),
                         [](const PlacedText& a, const PlacedText& b) { return a.box.y() < b.box.y(); });
    }
    return c.finish();
}

// The strength slot placed by hand in the stack's column: fitted from `start` (canvas
// heights) to `fit_w`, in a box of its pixel size × factor; y then moves by the box and `gap`.
void strength_line(Canvas& c, Stack& s, OrnateLayout* out, const LabelFields& f, double x, double cw,
                   double start, QFont::Weight weight, double fit_w, double factor, double gap,
                   Qt::Alignment align) {
    const QString slot = strength_slot(f);
    // Returning before s.y moves closes the gap: without a strength, the next line takes its
    // place.
    if (slot.isEmpty()) return;
    const QFont sf = fit_font(slot, start * c.h, weight, fit_w);
    // The height comes from the fitted size, so shrunk text also takes less room. At 16 px with
    // factor 1.2 the box is 19.2 high; a gap of 0.012 on a 160 px canvas adds 1.92, moving s.y by
    // 21.12.
    const double lh = sf.pixelSize() * factor;
    place(c, out, QRectF(x, s.y, cw, lh), slot, sf, align);
    s.y += lh + gap * c.h;
}

// Lines, rule, pill and disclaimers all hang on the one cursor s.y, so the order of the statements
// is the order on the label. Anything drawn outside the stack must advance s.y itself, or the next
// line lands on top of it.
QImage apothecary(const LabelFields& f, const QString& size, OrnateLayout* out) {
    Canvas c(size);
    const int w = c.w, h = c.h;
    const QPen P = pen_of(h, 110);
    const int m = std::max(3, iround(0.05 * h));
    c.p.setPen(P);
    // A one-pixel outline covers one pixel more than the rectangle's width, hence the extra -1.
    // With w = 320 and m = 8 the sides fall on columns 8 and 311, leaving 8 free columns at both
    // edges.
    c.p.drawRect(m, m, w - 2 * m - 1, h - 2 * m - 1);
    const int i2 = m + std::max(2, iround(0.02 * h));
    c.p.setPen(pen_of(h, 160));
    c.p.drawRect(i2, i2, w - 2 * i2 - 1, h - 2 * i2 - 1);

    const double cx = w / 2.0;
    const int x = i2 + iround(0.02 * w);
    const int cw = w - 2 * i2 - iround(0.04 * w);
    Stack s(&c.p, h, x, i2 + iround(0.04 * h), cw, 1.15, Centre, true);
    s.line({f.brand.toUpper(), 0.068, QFont::Light, 22, 0, true});
    s.y += iround(0.03 * h);
    diamond_rule(c.p, cx, s.y, 0.42 * cw, P, iround(0.021 * h));
    // Recorded before s.y moves on, since s.y is the rule's own height here. The rule reaches 0.42
    // of the column to either side of cx, which makes the mark 0.84 wide and flat.
    mark(out, "rule", QRectF(cx - 0.42 * cw, s.y, 0.84 * cw, 0));
    s.y += iround(0.05 * h);
    // The name's start size is bounded by the inner frame's height, whatever the size.
    const double name_size = std::min(c.small() ? 0.15 : 0.14, (h - 2 * i2) * 0.2 / h);
    // At h = 160, i2 is 11 and the bound is 138 × 0.2 / 160 = 0.1725, so 0.15 stands. The bound
    // takes over on very low canvases, where the minimum offsets weigh more: h = 30 gives i2 = 5
    // and 20 × 0.2 / 30 = 0.133.
    s.line({f.name.toUpper(), name_size, QFont::Bold, 0, 0.004, true});
    s.line({f.descriptor, 0.066, QFont::Normal, 0, 0.01});

    const QString slot = strength_slot(f);
    if (!slot.isEmpty()) {
        const QFont pf = fit_font(slot, 0.078 * h, QFont::Bold, 0.55 * cw);
        // The pill is sized from the fitted text plus a fixed allowance: on a 320 px wide canvas,
        // text 60 px wide gives 60 + 18 = 78, starting 39 px left of the centre. A radius of half
        // the height makes the ends full half circles.
        const double pw = advance(pf, slot) + iround(0.055 * w);
        const double ph = pf.pixelSize() * 1.3;
        const QRectF pill(cx - pw / 2, s.y, pw, ph);
        // The last pen set in this function was the inner frame's, so the pill's own has to be put
        // back before drawing.
        c.p.setPen(P);
        c.p.drawRoundedRect(pill, ph / 2, ph / 2);
        mark(out, "pill", pill);
        place(c, out, pill, slot, pf, Qt::AlignHCenter);
        s.y += ph + iround(0.014 * h);
    }
    s.line({meta_line(f), 0.064, QFont::DemiBold, 0, 0.012});
    disclaimers(c.p, x, s.y, cw, h, f, Centre, false);
    return finish(c, s, out);
}

QImage seal_style(const LabelFields& f, const QString& size, OrnateLayout* out) {
    Canvas c(size);
    const int w = c.w, h = c.h;
    const int pad = iround(0.05 * w);
    const QPen P = pen_of(h, 100);
    const double R = (h - 2 * pad) * 0.38;
    double x = pad;
    // The seal takes its column only when there is a purity. On a 320 by 160 canvas R is 48.64 and
    // the text starts at 126.28 with 177.72 px of width; without a purity it starts at 16 and gets
    // 288.
    if (!f.purity.isEmpty()) {
        seal(c.p, pad + R, h / 2.0, R, P, f.purity);
        mark(out, "seal", QRectF(pad, h / 2.0 - R, 2 * R, 2 * R));
        x = pad + 2 * R + iround(0.04 * w);
    }
    const double cw = w - pad - x;
    Stack s(&c.p, h, x, pad + iround(0.02 * h), cw, 1.2, Left, true);
    s.line({f.brand.toUpper(), 0.072, QFont::Light, 14, 0.004, true});
    s.line({f.name.toUpper(), c.small() ? 0.21 : 0.17, QFont::Bold, 0, 0.004, true});
    s.line({f.descriptor, 0.072, QFont::Normal, 0, 0.015});
    strength_line(c, s, out, f, x, cw, 0.1, QFont::Bold, 0.8 * cw, 1.2, 0.012, Left);
    s.line({meta_line(f), 0.068, QFont::DemiBold, 0, 0.012});
    disclaimers(c.p, x, s.y, cw, h, f, Left, false);
    return finish(c, s, out);
}

QImage ticket(const LabelFields& f, const QString& size, OrnateLayout* out) {
    Canvas c(size);
    const int w = c.w, h = c.h;
    const int pad = iround(0.045 * w);
    QPen perforation = pen_of(h, 150);
    perforation.setStyle(Qt::DashLine);
    c.p.setPen(perforation);
    c.p.drawRect(pad, pad, w - 2 * pad - 1, h - 2 * pad - 1);
    // The stub line splits the label into two independent columns: the left one flows through the
    // stack, the right one sits at fixed heights. At w = 320 the line is at 224, leaving 190 px
    // for the stack and 70 for the stub's text.
    const int stub_x = iround(0.7 * w);
    c.p.drawLine(stub_x, pad, stub_x, h - pad);
    mark(out, "stub", QRectF(stub_x, pad, 0, h - 2 * pad));

    const int nr = std::max(2, iround(0.03 * h));
    c.p.setPen(pen_of(h, 150));
    // The white fill hides the dashes passing under the notches, so the notches must come after
    // the frame and the stub line. The brush is cleared afterwards to keep it out of later shapes.
    c.p.setBrush(Qt::white);
    for (int ny : {pad, h - pad}) c.p.drawEllipse(QPointF(stub_x, ny), nr, nr);
    c.p.setBrush(Qt::NoBrush);
    // Both notches are drawn, but the mark describes the upper one.
    mark(out, "notch", QRectF(stub_x - nr, pad - nr, 2 * nr, 2 * nr));

    const int x = pad + iround(0.03 * w);
    const int cw = stub_x - x - iround(0.03 * w);
    Stack s(&c.p, h, x, pad + iround(0.05 * h), cw, 1.22, Left, true);
    s.line({f.brand.toUpper(), 0.07, QFont::Light, 16, 0.006, true});
    s.line({f.name.toUpper(), c.small() ? 0.2 : 0.17, QFont::Bold, 0, 0.006, true});
    s.line({f.descriptor, 0.07, QFont::Normal, 0, 0.014});
    s.line({meta_line(f), 0.068, QFont::DemiBold, 0, 0.01});
    if (c.tall()) s.line({formula_mw(f), 0.062, QFont::Light, 0, 0});
    // This y is measured up from the bottom edge, not taken from s.y, so the disclaimers stay in
    // place however many lines the stack holds.
    disclaimers(c.p, x, h - pad - iround(0.03 * h), cw, h, f, Left, true);

    const int sx = stub_x + iround(0.02 * w);
    const int sw = w - pad - sx - iround(0.02 * w);
    const QString slot = strength_slot(f);
    const QFont sf = fit_font(slot, 0.16 * h, QFont::Bold, sw);
    // The stub's boxes use fixed fractions of the height, so a missing strength leaves its space
    // blank and the expiry does not move up. finish() later sorts these boxes in among the stack's
    // lines.
    place(c, out, QRectF(sx, 0.3 * h, sw, sf.pixelSize() * 1.2), slot, sf, Centre);
    const QString exp = f.exp.trimmed();
    // The caption depends on the trimmed value, so an expiry of blanks does not leave a lone
    // "EXP". At h = 160 the caption starts at 83.2 and the value at 96.
    if (!exp.isEmpty()) {
        const QFont capf = font(0.055 * h, QFont::DemiBold, 10);
        place(c, out, QRectF(sx, 0.52 * h, sw, capf.pixelSize() * 1.2), "EXP", capf, Centre);
        const QFont ef = fit_font(exp, 0.085 * h, QFont::DemiBold, sw);
        place(c, out, QRectF(sx, 0.6 * h, sw, ef.pixelSize() * 1.2), exp, ef, Centre);
    }
    return finish(c, s, out);
}

QImage hang_tag(const LabelFields& f, const QString& size, OrnateLayout* out) {
    Canvas c(size);
    const int w = c.w, h = c.h;
    const int pad = iround(0.05 * w);
    const QPen P = pen_of(h, 100);
    const int radius = iround(0.14 * h);
    c.p.setPen(P);
    c.p.drawRoundedRect(QRectF(pad, pad, w - 2 * pad, h - 2 * pad), radius, radius);

    const double cx = w / 2.0;
    const int x = pad + iround(0.05 * w);
    const int cw = w - 2 * pad - iround(0.1 * w);
    int hr = 0;
    QPointF hole;
    double y = 0;
    // A small label has no height to spare for a hole above the text, so the hole goes into the
    // top left corner and the text starts level with it: at 320 by 160 the hole spans 30 to 50 and
    // the stack starts at 27. Otherwise the hole is centred and the stack starts below it: at 320
    // by 240 it ends at 52 and the text begins at 58.
    if (c.small()) {
        hr = std::max(3, iround(0.06 * h));
        hole = QPointF(pad + iround(0.045 * w) + hr, pad + iround(0.09 * h) + hr);
        y = pad + iround(0.07 * h);
    } else {
        hr = std::max(3, iround(0.05 * h));
        const int hy = pad + iround(0.1 * h);
        hole = QPointF(cx, hy);
        y = hy + hr + iround(0.025 * h);
    }
    c.p.setPen(P);
    c.p.drawEllipse(hole, hr, hr);
    mark(out, "hole", QRectF(hole.x() - hr, hole.y() - hr, 2 * hr, 2 * hr));

    Stack s(&c.p, h, x, y, cw, 1.12, Centre, true);
    s.line({f.brand.toUpper(), 0.056, QFont::Light, 20, 0.002, true});
    s.line({f.name.toUpper(), c.small() ? 0.135 : 0.12, QFont::Bold, 0, 0.003, true});
    c.p.setPen(pen_of(h, 200));
    // Two thin lines under the name. At h = 160 they are 3 px apart and s.y then moves 5, which
    // leaves the descriptor 2 px below the second. The coordinates are truncated because s.y is
    // fractional after fitted lines.
    for (int dy : {0, iround(0.016 * h)})
        c.p.drawLine(itrunc(cx - 0.3 * cw), itrunc(s.y + dy), itrunc(cx + 0.3 * cw), itrunc(s.y + dy));
    s.y += iround(0.03 * h);
    s.line({f.descriptor, 0.056, QFont::Normal, 0, 0.006});
    strength_line(c, s, out, f, x, cw, 0.078, QFont::Bold, 0.6 * cw, 1.12, 0.006, Centre);
    s.line({meta_line(f), 0.054, QFont::DemiBold, 0, 0.006});
    disclaimers(c.p, x, h - pad - iround(0.02 * h), cw, h, f, Centre, true);
    return finish(c, s, out);
}

QImage mesh(const LabelFields& f, const QString& size, OrnateLayout* out) {
    Canvas c(size);
    const int w = c.w, h = c.h;
    const int pad = iround(0.06 * w);
    // Centred near the bottom-right corner, so the canvas edge cuts the cluster.
    hex_cluster(c.p, 0.92 * w, 0.9 * h, 0.12 * h, pen_of(h, 150));

    // The stack is kept narrower than the disclaimers to stay away from the cluster on the right:
    // at w = 320 it gets 240 px, while the disclaimers get 282. The cluster is drawn first, so
    // text that meets it lies on top.
    const int x = pad;
    const int cw = w - 2 * pad - iround(0.13 * w);
    // The keyline sits above the brand: at h = 160 it is 3 px high and the stack starts 5 px below
    // its top, leaving 2 px clear. Changing either height means checking the other.
    const QRectF keyline(x, pad, iround(0.16 * w), std::max(2, iround(0.016 * h)));
    fill(c.p, keyline);
    mark(out, "keyline", keyline);
    Stack s(&c.p, h, x, pad + iround(0.03 * h), cw, 1.15, Left, true);
    s.line({f.brand.toUpper(), 0.062, QFont::DemiBold, 22, 0.003, true});
    s.line({f.name.toUpper(), c.small() ? 0.2 : 0.16, QFont::Bold, 0, 0.004, true});
    s.line({f.descriptor, 0.066, QFont::Normal, 0, 0.008});
    strength_line(c, s, out, f, x, cw, 0.085, QFont::Light, 0.85 * cw, 1.15, 0.006, Left);
    s.line({meta_line(f), 0.062, QFont::DemiBold, 0, 0.006});
    if (c.tall()) s.line({formula_mw(f), 0.058, QFont::Light, 0, 0});
    disclaimers(c.p, x, h - pad, w - 2 * pad, h, f, Left, true);
    return finish(c, s, out);
}

QImage deco(const LabelFields& f, const QString& size, OrnateLayout* out) {
    Canvas c(size);
    const int w = c.w, h = c.h;
    const int m = std::max(3, iround(0.06 * h));
    c.p.setPen(pen_of(h, 150));
    c.p.drawRect(m, m, w - 2 * m - 1, h - 2 * m - 1);
    corner_ticks(c.p, w, h, iround(0.1 * h), iround(0.1 * h), pen_of(h, 70, 2));
    corner_ticks(c.p, w, h, iround(0.15 * h), iround(0.06 * h), pen_of(h, 130));

    const double cx = w / 2.0;
    const int x = m + iround(0.05 * w);
    const int cw = w - 2 * m - iround(0.1 * w);
    Stack s(&c.p, h, x, m + iround(0.05 * h), cw, 1.15, Centre, true);
    s.line({f.brand.toUpper(), 0.06, QFont::Light, 30, 0.002, true});

    // Three bars on one baseline, the middle one tallest.
    const int bw = std::max(2, iround(0.012 * w));
    const int bg = iround(0.02 * w);
    const int bh = iround(0.05 * h);
    // Three bars and two gaps are centred on cx. At w = 320 the bars are 4 wide and the gaps 6, 24
    // in all, so they start at 148, 158 and 168 around the centre at 160.
    const double bx = cx - (3 * bw + 2 * bg) / 2.0;
    const double factors[] = {0.6, 1.0, 0.6};
    for (int i = 0; i < 3; ++i) {
        // A short bar's top is lowered by the height it lacks: with bh = 20, the factor 0.6 moves
        // it down 8 and leaves it 12 high, ending where the middle bar ends.
        const QRectF bar(itrunc(bx + i * (bw + bg)), itrunc(s.y + bh * (1 - factors[i])), bw,
                         itrunc(bh * factors[i]));
        fill(c.p, bar);
        mark(out, i == 0 ? "bar0" : i == 1 ? "bar1" : "bar2", bar);
    }
    // The bars were drawn without moving the cursor, so their full height is added here, once,
    // before the name.
    s.y += bh + iround(0.02 * h);

    s.line({f.name.toUpper(), c.small() ? 0.16 : 0.14, QFont::Bold, 0, 0.004, true});
    c.p.setPen(pen_of(h, 200));
    c.p.drawLine(itrunc(cx - 0.3 * cw), itrunc(s.y), itrunc(cx + 0.3 * cw), itrunc(s.y));
    s.y += iround(0.03 * h);
    s.line({f.descriptor, 0.06, QFont::Normal, 0, 0.012});
    strength_line(c, s, out, f, x, cw, 0.085, QFont::Bold, 0.6 * cw, 1.2, 0.008, Centre);
    s.line({meta_line(f), 0.058, QFont::DemiBold, 0, 0.01});
    disclaimers(c.p, x, s.y, cw, h, f, Centre, false);
    return finish(c, s, out);
}

using OrnateRenderer = QImage (*)(const LabelFields&, const QString&, OrnateLayout*);

// Built on the first call and kept. The keys are the style names that ornate_layout takes, and
// they differ from some function names: "tag" draws with hang_tag.
const std::map<QString, OrnateRenderer>& ornate() {
    static const std::map<QString, OrnateRenderer> table = {
        {"apothecary", apothecary}, {"seal", seal_style}, {"ticket", ticket},
        {"tag", hang_tag},          {"mesh", mesh},       {"deco", deco},
    };
    return table;
}

}  // namespace

QImage render_apothecary(const LabelFields& f, const QString& size) { return apothecary(f, size, nullptr); }
QImage render_seal(const LabelFields& f, const QString& size) { return seal_style(f, size, nullptr); }
QImage render_ticket(const LabelFields& f, const QString& size) { return ticket(f, size, nullptr); }
// Named apart from render_tag, which draws the packet tags.
QImage render_tag_style(const LabelFields& f, const QString& size) { return hang_tag(f, size, nullptr); }
QImage render_mesh(const LabelFields& f, const QString& size) { return mesh(f, size, nullptr); }
QImage render_deco(const LabelFields& f, const QString& size) { return deco(f, size, nullptr); }

namespace detail {

// Runs the same renderer that draws the label and drops the image, so the reported boxes are the
// ones really used. An unknown style throws std::out_of_range here, with no fallback to another
// style.
OrnateLayout ornate_layout(const QString& style, const LabelFields& f, const QString& size) {
    const OrnateRenderer r = ornate().at(style);
    OrnateLayout out;
    r(f, size, &out);
    return out;
}

}  // namespace detail

}  // namespace cw::labels
