// The QR symbol and the five styles that carry one: passport, sidebar, corner, badge and
// manifest.
#include "app/labels/canvas.h"

#include <qrencode.h>

#include <algorithm>
#include <memory>

namespace cw::labels {

namespace {
constexpr auto Left = Qt::AlignLeft;
constexpr int QUIET_ZONE = 2;  // modules of white round the symbol; the styles add their own
// A one-dot module is below what the thermal printers render reliably at 203 dpi.
constexpr int MIN_MODULE_PX = 2;

// The squares the styles keep for their symbols, each (x, y, side, side).
QRectF passport_box(int w, int h) {
    const int m = std::max(3, iround(0.06 * h));
    const int cap_h = iround(0.1 * h);
    // The side is the smaller of the height left after frame, caption and gap, and 0.3 of the
    // width. At 320 by 160 that is min(118, 96) = 96, placed at (21, 18).
    const int box = std::min(h - 2 * m - cap_h - iround(0.04 * h), iround(0.3 * w));
    return QRectF(m + iround(0.035 * w), m + iround(0.05 * h), box, box);
}

// The tile is the white square on the bar and the box is the symbol's square centred inside it.
// The renderer and qr_box both take them from sidebar_geometry, so they cannot drift apart.
struct SidebarGeometry {
    int barw;
    int tile;
    QPointF tile_at;
    QRectF box;
};

SidebarGeometry sidebar_geometry(int w, int h) {
    // The bar's width is capped by the height, so a very wide label does not get an oversized bar.
    // At 320 by 160 the bar is 115, the box 93 and the tile 101, which puts the tile at (212, 19)
    // and the box 4 px further in, at (216, 23).
    const int barw = std::min(iround(0.36 * w), h + iround(0.1 * h));
    const int bx = w - barw;
    const int box = std::min(barw - iround(0.07 * w), h - iround(0.3 * h));
    const int tile = box + iround(0.05 * h);
    const QPointF tile_at(bx + (barw - tile) / 2.0, iround(0.12 * h));
    const double inset = (tile - box) / 2.0;
    return {barw, tile, tile_at, QRectF(tile_at.x() + inset, tile_at.y() + inset, box, box)};
}

QRectF corner_box(int w, int h) {
    const int pad = iround(0.06 * w);
    // At 320 by 160 the side is min(80, 77) = 77 and the square starts at (224, 64), so it keeps
    // the same 19 px from the right and the bottom edge.
    const int box = std::min(iround(0.5 * h), iround(0.24 * w));
    return QRectF(w - pad - box, h - pad - box, box, box);
}

QRectF badge_box(int w, int h) {
    const int pad = iround(0.05 * w);
    const int panelw = std::min(iround(0.34 * w), h);
    const int px0 = w - pad - panelw;
    // The 0.22 of the height held back leaves room for the caption inside the panel. At 320 by 160
    // both limits come to 93, centred in a panel 109 wide.
    const int box = std::min(panelw - iround(0.05 * w), h - 2 * pad - iround(0.22 * h));
    return QRectF(px0 + (panelw - box) / 2.0, pad + iround(0.07 * h), box, box);
}

// Shared by the renderer and manifest_box, so the symbol moves with the band when the band's share
// changes.
int manifest_band(int h, bool small) { return iround(h * (small ? 0.3 : 0.28)); }

QRectF manifest_box(int w, int h, bool small) {
    const int pad = iround(0.05 * w);
    const int box = std::min(iround(0.42 * h), iround(0.26 * w));
    return QRectF(w - pad - box, manifest_band(h, small) + iround(0.09 * h), box, box);
}

}  // namespace

namespace detail {

// Uses the same box functions as the renderers, so the answer matches what is drawn. A style that
// carries no symbol gives nullopt, but a size outside SIZES throws first, whatever the style.
std::optional<QRectF> qr_box(const QString& style, const QString& size) {
    const QSize px = size_px(size);
    const int w = px.width(), h = px.height();
    if (style == QLatin1String("passport")) return passport_box(w, h);
    if (style == QLatin1String("sidebar")) return sidebar_geometry(w, h).box;
    if (style == QLatin1String("corner")) return corner_box(w, h);
    if (style == QLatin1String("badge")) return badge_box(w, h);
    // There is no Canvas here to ask, so the size key decides; this test has to agree with the
    // c.small() that render_manifest passes.
    if (style == QLatin1String("manifest")) return manifest_box(w, h, size == QLatin1String("40x20"));
    return std::nullopt;
}

}  // namespace detail

// ---------------------------------------------------------------- QR symbol

std::optional<QImage> qr_image(const QString& data, double target) {
    const QByteArray utf8 = data.trimmed().toUtf8();
    if (utf8.isEmpty()) return std::nullopt;
    // Version 0 lets the encoder pick the smallest standard symbol; this entry point never
    // produces Micro QR.
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeString(utf8.constData(), 0, QR_ECLEVEL_M, QR_MODE_8, 1), &QRcode_free);
    // The encoder returns null when it cannot build a symbol, for example for a text too long for
    // the largest version. Callers handle this like empty data.
    if (!code) return std::nullopt;
    const int modules = code->width;  // 17 + 4 × version
    // The quiet zone counts on both sides: a version 1 symbol has 21 modules and needs 25.
    const int n = modules + 2 * QUIET_ZONE;
    // The largest whole scale at which the symbol, quiet zone included, stays inside the
    // target: a symbol spilling over its box would cover, or be covered by, what lies
    // round it.
    const int s = itrunc(target / n);
    // With a target of 96, version 6 needs 45 modules and gets 2 px each, an image 90 px wide.
    // Version 7 needs 49, which gives 1.96, cut to 1, so there is no image and the caller draws
    // its placeholder.
    if (s < MIN_MODULE_PX) return std::nullopt;
    QImage img(n * s, n * s, QImage::Format_RGB32);
    img.fill(Qt::white);
    const QRgb black = qRgb(0, 0, 0);
    for (int my = 0; my < modules; ++my) {
        for (int mx = 0; mx < modules; ++mx) {
            // Only the lowest bit of a module's byte is its colour; the others describe the
            // module's role in the symbol and must be masked off.
            if (!(code->data[my * modules + mx] & 1)) continue;
            const int x0 = (mx + QUIET_ZONE) * s;
            const int y0 = (my + QUIET_ZONE) * s;
            for (int y = y0; y < y0 + s; ++y) {
                // Writing whole QRgb values relies on the 32-bit format chosen above; another
                // image format would need a different way to set pixels.
                auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
                std::fill(row + x0, row + x0 + s, black);
            }
        }
    }
    return img;
}

// On false nothing has been painted, so the caller is free to draw its own placeholder in the same
// place.
bool draw_qr(QPainter& p, const QString& data, double x, double y, double box) {
    const auto img = qr_image(data, box);
    if (!img) return false;
    // The image is usually smaller than the box, because the scale is a whole number. What remains
    // is split evenly: a side of 66 in a box of 96 leaves 15 px all round.
    const int side = img->width();
    // Unscaled, so every module stays a whole number of dots.
    p.drawImage(QPoint(itrunc(x + (box - side) / 2), itrunc(y + (box - side) / 2)), *img);
    return true;
}

void qr_slot(QPainter& p, const QString& data, double x, double y, double box, int h) {
    if (draw_qr(p, data, x, y, box)) return;
    // The placeholder outlines the full box, so a label without a usable symbol keeps its layout.
    // The brush is cleared first to leave the square unfilled.
    p.setPen(pen_of(h, 160));
    p.setBrush(Qt::NoBrush);
    p.drawRect(itrunc(x), itrunc(y), itrunc(box), itrunc(box));
    text(p, x, y, box, box, "QR", font(0.09 * h, QFont::Light), Qt::AlignCenter);
}

void qr_caption(QPainter& p, double x, double y, double box, int h, const QString& caption,
                const QColor& color) {
    // The fit allows 1.1 times the box's width although the text is centred on the box, so a
    // caption may be set slightly wider than the symbol above it.
    const QFont f = fit_font(caption, 0.056 * h, QFont::DemiBold, 1.1 * box, 10);
    text(p, x, y, box, f.pixelSize() * 1.35, caption, f, Qt::AlignCenter, color);
}

// ---------------------------------------------------------------- passport

QImage render_passport(const LabelFields& f, const QString& size) {
    Canvas c(size);
    const int w = c.w, h = c.h;
    const int m = std::max(3, iround(0.06 * h));
    c.p.setPen(pen_of(h, 110));
    c.p.drawRect(m, m, w - 2 * m - 1, h - 2 * m - 1);

    const QRectF qr = passport_box(w, h);
    const int box = itrunc(qr.width());
    const int qx = itrunc(qr.x());
    const int qy = itrunc(qr.y());
    c.p.setPen(pen_of(h, 150));
    c.p.drawRect(qx - 3, qy - 3, box + 5, box + 5);  // whole-pixel offsets at any resolution
    qr_slot(c.p, f.qr, qx, qy, box, h);
    qr_caption(c.p, qx, qy + box + iround(0.015 * h), box, h);

    // The text column starts from the symbol's right edge. At 320 by 160 the symbol ends at 117,
    // the divider is at 126 and the text begins at 135, with 165 px up to the inner margin.
    const int x = qx + box + iround(0.055 * w);
    c.p.setPen(pen_of(h, 200));
    const int dx = x - iround(0.028 * w);
    c.p.drawLine(dx, m + iround(0.08 * h), dx, h - m - iround(0.08 * h));

    const int cw = w - m - iround(0.03 * w) - x;
    Stack s(&c.p, h, x, m + iround(0.06 * h), cw, 1.2, Left, true);
    s.line({f.brand.toUpper(), 0.066, QFont::Light, 14, 0.004, true});
    s.line({f.name.toUpper(), c.small() ? 0.2 : 0.16, QFont::Bold, 0, 0.004, true});
    s.line({f.descriptor, 0.064, QFont::Normal, 0, 0.01});
    s.line({strength_slot(f), 0.088, QFont::Bold, 0, 0.006});
    s.line({meta_line(f), 0.06, QFont::DemiBold, 0, 0.006});

    disclaimers(c.p, x, h - m - iround(0.03 * h), cw, h, f);
    return c.finish();
}

// ---------------------------------------------------------------- sidebar

QImage render_sidebar(const LabelFields& f, const QString& size) {
    Canvas c(size);
    const int w = c.w, h = c.h;
    const SidebarGeometry g = sidebar_geometry(w, h);
    const int barw = g.barw;
    const int bx = w - barw;
    fill(c.p, QRectF(bx, 0, barw, h));

    const int tile = g.tile;
    const double tx = g.tile_at.x();
    const double ty = g.tile_at.y();
    // The save and restore keep the missing pen and the white brush from reaching the drawing that
    // follows.
    c.p.save();
    c.p.setPen(Qt::NoPen);
    c.p.setBrush(Qt::white);
    c.p.drawRoundedRect(QRectF(tx, ty, tile, tile), 0.08 * tile, 0.08 * tile);
    c.p.restore();
    c.p.setBrush(Qt::NoBrush);
    // draw_qr is called directly because the white tile already frames the symbol; qr_slot would
    // add an outline inside it. Without a symbol the word is centred on the tile.
    if (!draw_qr(c.p, f.qr, g.box.x(), g.box.y(), g.box.width()))
        text(c.p, tx, ty, tile, tile, "QR", font(0.08 * h, QFont::Light), Qt::AlignCenter);
    // Centred on the whole bar, not on the tile, which gives the longer caption more width.
    qr_caption(c.p, bx, ty + tile + iround(0.02 * h), barw, h, "SCAN TO VERIFY", Qt::white);

    const int pad = iround(0.05 * w);
    const int cw = bx - pad - iround(0.03 * w);
    Stack s(&c.p, h, pad, pad, cw, 1.2, Left, true);
    s.line({f.brand.toUpper(), 0.066, QFont::DemiBold, 18, 0.004, true});
    s.line({f.name.toUpper(), c.small() ? 0.22 : 0.18, QFont::Bold, 0, 0.004, true});
    s.line({f.descriptor, 0.07, QFont::Normal, 0, 0.012});
    s.line({strength_slot(f), 0.1, QFont::Bold, 0, 0.006});
    s.line({meta_line(f), 0.066, QFont::DemiBold, 0, 0.008});
    if (c.tall()) s.line({formula_mw(f), 0.058, QFont::Light, 0, 0});

    disclaimers(c.p, pad, h - pad, cw, h, f);
    return c.finish();
}

// ---------------------------------------------------------------- corner

QImage render_corner(const LabelFields& f, const QString& size) {
    Canvas c(size);
    const int w = c.w, h = c.h;
    const int pad = iround(0.06 * w);
    const QRectF qr = corner_box(w, h);
    const int box = itrunc(qr.width());
    const int qx = itrunc(qr.x());
    const int qy = itrunc(qr.y());
    qr_slot(c.p, f.qr, qx, qy, box, h);

    const int ln = iround(0.3 * box);
    const int bxl = qx - iround(0.012 * w);
    const int byt = qy - iround(0.028 * h);
    const QPen bracket = pen_of(h, 90);
    // The bracket marks the symbol's top left corner, just outside it: at 320 by 160 it meets at
    // (220, 60), with arms of 23 px, for a symbol starting at (224, 64).
    c.p.setPen(bracket);
    c.p.drawLine(bxl, byt, bxl + ln, byt);
    c.p.drawLine(bxl, byt, bxl, byt + ln);

    const QFont cf = fit_font("SCAN", 0.05 * h, QFont::DemiBold, box, 12);
    const double cap_y = qy - cf.pixelSize() * 1.3;
    text(c.p, qx, cap_y, box, cf.pixelSize() * 1.2, "SCAN", cf, Qt::AlignCenter);

    const double full = w - 2 * pad;
    const double leftw = qx - pad - iround(0.02 * w);
    // The brand and name run across the full width only above the caption and the bracket;
    // a line reaching down beside the symbol keeps to the left column, so nothing is
    // drawn over the symbol or its caption.
    const double zone_top = std::min(cap_y, byt - bracket.width() / 2.0);
    Stack s(&c.p, h, pad, pad, full, 1.2, Left, true);
    // The line is first measured at full width, from where the cursor stands now. With zone_top at
    // 53.6 and s.y at 33, a 32 px name would reach 71.4 and gets the left column; one already
    // shrunk to 16 px ends at 52.2 and may run across. The measuring must use the face the line is
    // drawn in, which is why name_family() is passed.
    const auto across = [&](StackLine l) {
        const QFont widest = fit_font(l.text, l.size * h, l.weight, full, l.tracking, 8, name_family());
        l.width = s.y + widest.pixelSize() * 1.2 <= zone_top ? full : leftw;
        s.line(l);
    };
    // This style's own fact line: strength, expiry and the bare purity.
    const QString exp = f.exp.trimmed();
    const QString facts =
        join_parts({strength_slot(f), exp.isEmpty() ? QString() : "EXP " + exp, f.purity.trimmed()});
    // The name's width depends on where the brand leaves the cursor, so these two calls have to
    // stay in this order.
    across({f.brand.toUpper(), 0.068, QFont::Light, 16, 0.004, true});
    across({f.name.toUpper(), c.small() ? 0.2 : 0.24, QFont::Bold, 0, 0.006, true});
    // From here on the left column is set outright, without measuring, so these lines stay clear
    // of the symbol however high they start.
    s.line({f.descriptor, 0.07, QFont::Normal, 0, 0.01, false, leftw});
    s.line({facts, 0.064, QFont::DemiBold, 0, 0.008, false, leftw});

    disclaimers(c.p, pad, h - pad, leftw, h, f);
    return c.finish();
}

// ---------------------------------------------------------------- badge

QImage render_badge(const LabelFields& f, const QString& size) {
    Canvas c(size);
    const int w = c.w, h = c.h;
    const int pad = iround(0.05 * w);
    // The panel's margin, width and left edge repeat the formulas in badge_box. Change both
    // together, or the symbol no longer sits centred in its panel.
    const int panelw = std::min(iround(0.34 * w), h);
    const int px0 = w - pad - panelw;
    c.p.setPen(pen_of(h, 90));
    c.p.setBrush(Qt::NoBrush);
    const int r = iround(0.06 * h);
    c.p.drawRoundedRect(QRect(px0, pad, panelw, h - 2 * pad), r, r);

    const QRectF qr = badge_box(w, h);
    qr_slot(c.p, f.qr, qr.x(), qr.y(), qr.width(), h);
    // The bottom of a QRectF is its top plus its height, so the caption starts just below the box:
    // at 320 by 160, 27 + 93 + 3 = 123, in a panel that ends at 144.
    qr_caption(c.p, px0, qr.bottom() + iround(0.02 * h), panelw, h);

    const int cw = px0 - pad - iround(0.03 * w);
    Stack s(&c.p, h, pad, pad + iround(0.02 * h), cw, 1.2, Left, true);
    s.line({f.brand.toUpper(), 0.066, QFont::Light, 16, 0.004, true});
    s.line({f.name.toUpper(), c.small() ? 0.21 : 0.17, QFont::Bold, 0, 0.004, true});
    s.line({f.descriptor, 0.066, QFont::Normal, 0, 0.01});
    s.line({strength_slot(f), 0.092, QFont::Bold, 0, 0.006});
    s.line({meta_line(f), 0.062, QFont::DemiBold, 0, 0.006});
    if (c.tall()) s.line({formula_mw(f), 0.056, QFont::Light, 0, 0});

    disclaimers(c.p, pad, h - pad - iround(0.02 * h), cw, h, f);
    return c.finish();
}

// ---------------------------------------------------------------- manifest

QImage render_manifest(const LabelFields& f, const QString& size) {
    Canvas c(size);
    const int w = c.w, h = c.h;
    const int band = manifest_band(h, c.small());
    // The band must be filled before the brand and name, which are written on it in white.
    fill(c.p, QRectF(0, 0, w, band));
    const int pad = iround(0.05 * w);

    const QFont bf = font(0.062 * h, QFont::Light, 16, name_family());
    const double bps = bf.pixelSize();
    text(c.p, pad, iround(0.03 * h), w - 2 * pad, bps * 1.1, f.brand.toUpper(), bf,
         Left | Qt::AlignVCenter, Qt::white);
    const double ny = iround(0.03 * h) + bps * 1.1;
    // The name gets what the brand leaves of the band: with a band of 48 and a 10 px brand face,
    // 48 - 16 - 3 = 29. That height is also the name's starting size, and the fit then shrinks it
    // to the width.
    const double name_h = band - ny - iround(0.02 * h);
    const QString name = f.name.toUpper();
    text(c.p, pad, ny, w - 2 * pad, name_h, name,
         fit_font(name, name_h, QFont::Bold, w - 2 * pad, 0, 8, name_family()), Left | Qt::AlignVCenter,
         Qt::white);

    const QRectF qr = manifest_box(w, h, c.small());
    const int box = itrunc(qr.width());
    const int qx = itrunc(qr.x());
    const QFont cf = font(0.05 * h, QFont::DemiBold, 10);
    // The caption goes in the strip between band and symbol: at h = 160 it starts at 51 and, with
    // an 8 px face, ends at 61.4, just above the symbol at 62.
    text(c.p, qx, band + iround(0.02 * h), box, cf.pixelSize() * 1.3, "SCAN", cf, Qt::AlignCenter);
    qr_slot(c.p, f.qr, qx, qr.y(), box, h);

    const int x = pad;
    const int cw = qx - pad - iround(0.03 * w);
    const double y = band + iround(0.07 * h);
    // The rows stop short of the symbol because cw is measured to qx. The named proportions are
    // this style's own; they must be listed in the order the struct declares them.
    ruled_rows(c.p, h, pad, x, y, cw, data_rows(f, "DESC", false),
               {.disc_h = 0.2, .min_avail = 0.08, .key_w = 0.4, .value_x = 0.42, .value_w = 0.58,
                .value_fit = 0.58, .value_size = 0.5, .value_cap = 0.075, .key_cap = 0.05,
                .key_tracking = 6});

    disclaimers(c.p, x, h - pad, cw, h, f);
    return c.finish();
}

}  // namespace cw::labels
