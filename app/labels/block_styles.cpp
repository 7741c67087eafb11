// Vial-label styles built on one strong block: classic (frame and strength strip),
// banner (reversed header), modern (oversized strength), ledger (ruled rows) and
// chevron (corner wedge).
#include "app/labels/canvas.h"

#include <QFontMetricsF>

#include <algorithm>

namespace cw::labels {

namespace {
constexpr auto Left = Qt::AlignLeft;
}  // namespace

// ---------------------------------------------------------------- classic

namespace detail {

// Computes the geometry without drawing: the Stack gets a null painter, and its placed lines are
// handed to render_classic, which paints them unchanged.
ClassicLayout classic_layout(const LabelFields& f, const QString& size) {
    ClassicLayout l;
    const QSize px = size_px(size);
    const int w = l.w = px.width();
    const int h = l.h = px.height();
    // The floor of 2 keeps a margin on very low labels: a height of 240 gives 11, while 30 would
    // round to 1.
    const int m = l.margin = std::max(2, iround(0.045 * h));
    l.frame_pen = pen_of(h, 90).width();
    l.strip_text = strength_slot(f);
    if (!l.strip_text.isEmpty()) {
        l.strip_w = iround(0.15 * w);
        // The size factor and weight are repeated where render_classic draws the strip, as is the
        // frame pen; change them in both places or the layout stops describing the picture.
        l.strip_font_px = font(0.52 * l.strip_w, QFont::Bold).pixelSize();
    }
    // For a 400 by 240 label with a strength, the margin is 11 and the strip 60, so the text
    // column runs from 83 to 377.
    l.col_x = m + l.strip_w + iround(0.03 * w);
    l.col_right = w - m - iround(0.03 * w);
    l.first_y = m + iround(0.04 * h);

    Stack s(nullptr, h, l.col_x, l.first_y, l.col_right - l.col_x, 1.25, Left, false);
    s.line({f.brand.toUpper(), 0.075, QFont::Light, 14, 0.005, true});
    s.line({f.name.toUpper(), size == QLatin1String("40x20") ? 0.24 : 0.2, QFont::Bold, 0, 0, true});
    s.line({meta_ids(f), 0.078, QFont::DemiBold, 0, 0.006});
    s.line({store_line(f), 0.07, QFont::Normal, 0, 0.014});
    if (h >= 220) s.line({formula_mw(f), 0.07, QFont::Light, 0, 0.01});
    l.lines = std::move(s.placed);
    l.y_after = s.y;
    l.disc_bottom = h - m - iround(0.03 * h);
    return l;
}

}  // namespace detail

QImage render_classic(const LabelFields& f, const QString& size) {
    const detail::ClassicLayout l = detail::classic_layout(f, size);
    Canvas c(size);
    const int w = c.w, h = c.h, m = l.margin;
    c.p.setPen(pen_of(h, 90));
    // A rectangle drawn with a pen reaches one dot beyond its width and height, hence the extra 1.
    // With w = 400 and m = 11 the right edge falls on column 388, which leaves 11 columns free on
    // both sides.
    c.p.drawRect(m, m, w - 2 * m - 1, h - 2 * m - 1);

    if (l.strip_w > 0) {
        const int inner_h = h - 2 * m;
        fill(c.p, QRectF(m, m, l.strip_w, inner_h));
        c.p.save();
        // The origin moves to the middle of the strip before the turn, so the text box can be
        // centred on zero with its sides swapped: the strip's height becomes the line's width. The
        // text reads from bottom to top.
        c.p.translate(m + l.strip_w / 2.0, m + inner_h / 2.0);
        c.p.rotate(-90);
        text(c.p, -inner_h / 2.0, -l.strip_w / 2.0, inner_h, l.strip_w, l.strip_text,
             font(0.52 * l.strip_w, QFont::Bold), Qt::AlignCenter, Qt::white);
        // Without this the column lines and disclaimers below would be drawn turned and shifted
        // too.
        c.p.restore();
    }
    for (const PlacedText& line : l.lines)
        text(c.p, line.box.x(), line.box.y(), line.box.width(), line.box.height(), line.text, line.font);
    disclaimers(c.p, l.col_x, l.disc_bottom, l.col_right - l.col_x, h, f);
    return c.finish();
}

// ---------------------------------------------------------------- banner

QImage render_banner(const LabelFields& f, const QString& size) {
    Canvas c(size);
    const int w = c.w, h = c.h;
    const int pad = iround(0.05 * w);
    // Small labels give the band a larger share of the height, leaving more room for the name.
    const int band = iround(h * (c.small() ? 0.44 : 0.4));
    fill(c.p, QRectF(0, 0, w, band));

    const QFont bf = font(0.072 * h, QFont::Light, 18, name_family());
    const double bps = bf.pixelSize();
    text(c.p, pad, 0.05 * h, w - 2 * pad, bps * 1.2, f.brand.toUpper(), bf, Left | Qt::AlignVCenter,
         Qt::white);
    // The name gets whatever the brand line leaves of the band. With h = 240 the band is 96; a
    // brand font of 17 dots puts the name at 32.4, in a box 56.6 high with a font of at most 54.
    const double ny = 0.05 * h + bps * 1.2;
    const QString name = f.name.toUpper();
    text(c.p, pad, ny, w - 2 * pad, band - ny - iround(0.03 * h), name,
         fit_font(name, band - ny - 0.04 * h, QFont::Bold, w - 2 * pad, 0, 8, name_family()),
         Left | Qt::AlignVCenter, Qt::white);

    const int by = band + iround(0.05 * h);
    // The right limit of the text beside the box; without a strength it stays at the margin. At w
    // = 400 the box starts at 272 and the limit moves to 258, narrowing the text from 360 dots to
    // 238.
    int right = w - pad;
    const QString slot = strength_slot(f);
    if (!slot.isEmpty()) {
        const int boxw = iround(0.27 * w);
        const int boxh = iround((h - band) * 0.44);
        const int bx = w - pad - boxw;
        c.p.setPen(pen_of(h, 80));
        c.p.drawRect(bx, by, boxw, boxh);
        text(c.p, bx, by, boxw, boxh, slot, fit_font(slot, boxh * 0.5, QFont::Bold, boxw * 0.84),
             Qt::AlignCenter);
        hexagon(c.p, bx + boxw / 2.0, by + boxh + 0.09 * h, 0.06 * h, pen_of(h, 120));
        right = bx - iround(0.035 * w);
    }

    // Starts at the same height as the strength box, so the descriptor and the box line up at the
    // top.
    Stack s(&c.p, h, pad, by, right - pad, 1.3, Left, false);
    s.line({f.descriptor, 0.085, QFont::DemiBold, 0, 0.02});
    s.line({meta_line(f), 0.075, QFont::Normal, 0, 0.01});
    if (c.tall()) s.line({formula_mw(f), 0.068, QFont::Light, 0, 0});

    corner_ticks(c.p, w, h, iround(0.05 * h), iround(0.06 * h), pen_of(h, 120));
    disclaimers(c.p, pad, h - iround(0.05 * h), w - 2 * pad, h, f);
    return c.finish();
}

// ---------------------------------------------------------------- modern

QImage render_modern(const LabelFields& f, const QString& size) {
    Canvas c(size);
    const int w = c.w, h = c.h;
    const int pad = iround(0.06 * w);
    // The strength is measured before anything else is placed, because its width decides how much
    // room the brand and name have.
    double right = w - pad;
    const QString slot = strength_slot(f);
    if (!slot.isEmpty()) {
        const QFont sf = fit_font(slot, 0.3 * h, QFont::Light, 0.42 * w);
        // The box is made exactly as wide as the text, so the text ends at the right margin
        // without right alignment. At w = 400 an advance of 120 leaves a column of 220 for brand
        // and name.
        const int adv = advance(sf, slot);
        text(c.p, w - pad - adv, pad, adv, sf.pixelSize() * 1.1, slot, sf);
        right = w - pad - adv - iround(0.03 * w);
    }
    const double x = pad;
    const double cw = right - pad;

    const QFont bf = font(0.07 * h, QFont::DemiBold, 26, name_family());
    const double bps = bf.pixelSize();
    text(c.p, x, pad, cw, bps * 1.2, f.brand.toUpper(), bf);
    double y = pad + bps * 1.4;

    const QString name = f.name.toUpper();
    const QFont nf = fit_font(name, (c.small() ? 0.26 : 0.22) * h, QFont::Bold, cw, 0, 8, name_family());
    const double nps = nf.pixelSize();
    text(c.p, x, y, cw, nps * 1.15, name, nf);
    y += nps * 1.2;

    // Truncating puts the bar on a whole dot row, while y keeps its fraction for the lines below.
    // The bar is at least 2 dots thick, even where 2% of the height rounds to 1.
    fill(c.p, QRectF(x, itrunc(y), iround(0.12 * w), std::max(2, iround(0.02 * h))));
    y += iround(0.055 * h);

    // These lines keep their places when empty, so the formula line never moves up.
    const double full = w - 2 * pad;
    const QFont df = font(0.078 * h);
    text(c.p, x, y, full, df.pixelSize() * 1.3, f.descriptor, df);
    y += df.pixelSize() * 1.4;
    const QFont mf = font(0.072 * h, QFont::DemiBold);
    text(c.p, x, y, full, mf.pixelSize() * 1.3, meta_line(f), mf);
    y += mf.pixelSize() * 1.4;
    if (c.tall()) {
        const QFont ff = font(0.066 * h, QFont::Light);
        text(c.p, x, y, full, ff.pixelSize() * 1.3, formula_mw(f), ff);
    }

    disclaimers(c.p, x, h - pad, full, h, f);
    return c.finish();
}

// ---------------------------------------------------------------- ledger

QImage render_ledger(const LabelFields& f, const QString& size) {
    Canvas c(size);
    const int w = c.w, h = c.h;
    const int pad = iround(0.06 * w);
    const int x = pad;
    const int cw = w - 2 * pad;

    const QFont bf = font(0.068 * h, QFont::Light, 16, name_family());
    const double bps = bf.pixelSize();
    text(c.p, x, iround(0.04 * h), cw, bps * 1.2, f.brand.toUpper(), bf);

    // The name's place follows from the brand font's actual pixel size, and the rule's from the
    // fitted name, so a name shrunk to fit pulls the rule and the table up with it.
    const double ny = iround(0.04 * h) + bps * 1.25;
    const QString name = f.name.toUpper();
    const QFont nf = fit_font(name, (c.small() ? 0.2 : 0.17) * h, QFont::Bold, cw, 0, 8, name_family());
    text(c.p, x, ny, cw, nf.pixelSize() * 1.1, name, nf);
    double y = ny + nf.pixelSize() * 1.2;

    fill(c.p, QRectF(x, itrunc(y), cw, std::max(2, iround(h / 80.0))));
    y += iround(0.03 * h);

    // The table starts from the y reached above. The key width of 0.34 ends short of the value
    // start at 0.36, and value start and width add up to 1; keep both relations when changing the
    // fractions.
    ruled_rows(c.p, h, pad, x, y, cw, data_rows(f, "DESCRIPTOR", c.tall()),
               {.disc_h = 0.21, .min_avail = 0.1, .key_w = 0.34, .value_x = 0.36, .value_w = 0.64,
                .value_fit = 0.62, .value_size = 0.52, .value_cap = 0.09, .key_cap = 0.058,
                .key_tracking = 8});

    disclaimers(c.p, x, h - pad, cw, h, f);
    return c.finish();
}

// ---------------------------------------------------------------- chevron

namespace detail {

// Finds the largest bold size at which the strength stays inside the black wedge. The fractions
// for pad, tw and th must equal those in render_chevron, or the text is fitted to a wedge other
// than the one drawn.
PlacedText chevron_strength(const QString& slot, int w, int h) {
    const int pad = iround(0.06 * w);
    const int tw = iround(0.44 * w);
    const int th = iround(0.62 * h);
    const double right = w - pad;
    const double top = iround(0.26 * th);
    // The slanted edge runs from (w - tw, 0) to (w, th): the wedge narrows downwards, so the
    // binding point of a text is the bottom left of its ink. White ink touching the edge
    // would vanish into the paper, hence a little black kept between them.
    const auto edge_x = [&](double y) { return w - tw + tw * y / th; };
    const double clearance = std::max(2, iround(0.012 * w));
    const auto align = Qt::AlignRight | Qt::AlignVCenter;
    const auto placed = [&](const QFont& f) {
        const QRectF box(w - tw, top, right - (w - tw), f.pixelSize() * 1.2);
        return PlacedText{slot, f, box};
    };
    // Tries sizes downwards one at a time and takes the first that fits. At 400 by 240 the wedge
    // is 176 wide and 149 high, and the search starts at 44.
    for (int p = itrunc(th * 0.3); p > 8; --p) {
        PlacedText st = placed(font(p, QFont::Bold));
        const QFontMetricsF fm(st.font);
        const QRectF line = fm.boundingRect(st.box, static_cast<int>(align), slot);
        // The tight rectangle is relative to the baseline, so it is moved to the aligned line's
        // left edge and down by the ascent. Ink is tested instead of the line box, whose unused
        // descent would force a smaller size.
        const QRectF ink = fm.tightBoundingRect(slot).translated(line.left(), line.top() + fm.ascent());
        // The edge is taken one row below the ink, where the wedge is narrower. In a 400 by 240
        // label, ink ending at row 75 meets the edge at 313.8; with a clearance of 5 it must start
        // at 318.8 or later, leaving about 57 dots before the right margin.
        if (ink.top() >= 0 && ink.bottom() < th && ink.left() >= edge_x(ink.bottom() + 1) + clearance)
            return st;
    }
    // Size 8 is the floor, returned without the fit test when no larger size passes or the wedge
    // is too low for the search to start above it.
    return placed(font(8, QFont::Bold));
}

}  // namespace detail

QImage render_chevron(const LabelFields& f, const QString& size) {
    Canvas c(size);
    const int w = c.w, h = c.h;
    const int pad = iround(0.06 * w);
    const int tw = iround(0.44 * w);
    const int th = iround(0.62 * h);

    c.p.save();
    c.p.setPen(Qt::NoPen);
    c.p.setBrush(Qt::black);
    c.p.drawPolygon(QPolygon({QPoint(w, 0), QPoint(w, th), QPoint(w - tw, 0)}));
    // Brings back the pen and brush from before the wedge, so its missing outline and black
    // filling do not carry over.
    c.p.restore();
    c.p.setBrush(Qt::NoBrush);

    const int off = iround(0.08 * h);
    c.p.setPen(pen_of(h, 110));
    // Both ends are shifted left by the same amount, which keeps the line parallel to the wedge:
    // at 400 by 240 it runs from (205, 0) to (381, 149), beside an edge from (224, 0) to (400,
    // 149).
    c.p.drawLine(itrunc(w - tw - off), 0, itrunc(w - off), itrunc(th));

    const QString slot = strength_slot(f);
    if (!slot.isEmpty()) {
        const PlacedText st = detail::chevron_strength(slot, w, h);
        // The box, font and alignment must be the ones chevron_strength measured with; another
        // alignment would move the ink away from where it was tested.
        text(c.p, st.box.x(), st.box.y(), st.box.width(), st.box.height(), slot, st.font,
             Qt::AlignRight | Qt::AlignVCenter, Qt::white);
    }

    const double x = pad;
    // The column stops short of the wedge's widest point, at the top edge, so brand and name clear
    // it at any height. At w = 400 it runs from 24 to 216, and the wedge begins at 224.
    const double cw = w - tw - pad - iround(0.02 * w);
    double y = pad;
    const QFont bf = font(0.068 * h, QFont::DemiBold, 22, name_family());
    text(c.p, x, y, cw, bf.pixelSize() * 1.2, f.brand.toUpper(), bf);
    y += bf.pixelSize() * 1.35;
    const QString name = f.name.toUpper();
    const QFont nf = fit_font(name, (c.small() ? 0.22 : 0.18) * h, QFont::Bold, cw, 0, 8, name_family());
    text(c.p, x, y, cw, nf.pixelSize() * 1.1, name, nf);
    y += nf.pixelSize() * 1.25;

    Stack s(&c.p, h, x, y, cw, 1.25, Left, true);
    s.line({f.descriptor, 0.072, QFont::Normal, 0, 0.014});
    s.line({meta_line(f), 0.068, QFont::DemiBold, 0, 0.01});
    if (c.tall()) s.line({formula_mw(f), 0.062, QFont::Light, 0, 0});

    // The disclaimers may use the full width between the margins, as the wedge ends at 62% of the
    // height.
    disclaimers(c.p, x, h - pad, w - 2 * pad, h, f);
    return c.finish();
}

}  // namespace cw::labels
