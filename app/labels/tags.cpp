// Packet tags for the D30: up to three lines in the hero face inside one of the border
// packages, with an optional filled motif on the left. Unlike vial labels they are
// drawn with shape antialiasing too, and always at the D30's own resolution.
#include "app/labels/canvas.h"

#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace cw::labels {

// Draws a packet tag as an image, measures the same layout without drawing, and writes tag images
// to PDF. One routine, lay_out, does both jobs: given a painter it paints the border, then the
// motif, then the text, and given null it only returns the boxes, so measurements and picture
// cannot drift apart. The border decides the insets, the motif takes its share from the left, and
// the lines shrink to fit what remains. Sizes in millimetres become pixels first; everything after
// that is scaled from the pixel width and height.
const std::vector<LabelSize> D30_SIZES = {
    {"40x12", 40.0, 12.0},
    {"30x12", 30.0, 12.0},
    {"40x15", 40.0, 15.0},
    {"12x12", 12.0, 12.0},
};

const std::map<QString, QString> D30_SIZE_LABEL = {
    {"40x12", QString::fromUtf8("40 × 12 mm")},
    {"30x12", QString::fromUtf8("30 × 12 mm")},
    {"40x15", QString::fromUtf8("40 × 15 mm")},
    {"12x12", QString::fromUtf8("12 × 12 mm")},
};

// The keys are matched as strings in draw_border and tag_insets. A key added here without a branch
// in both is drawn as a hairline with the plain padding.
const std::vector<Choice> TAG_BORDERS = {
    {"hairline", "Hairline"},
    {"none", "None"},
    {"thick", "Thick"},
    {"double", "Double"},
    {"deco", "Deco frame"},
    {"rounded", "Rounded"},
    {"dashed", "Dashed"},
    {"dotted", "Dotted"},
    {"corners", "Corner brackets"},
    {"diamonds", "Corner diamonds"},
    {"ticket", "Ticket (perforated)"},
    {"bars", "Top & bottom bars"},
};

// A key added here also needs a branch in draw_motif; without one, lay_out would still reserve the
// space and leave it blank.
const std::vector<Choice> TAG_GRAPHICS = {
    {"none", "None"},       {"vial", "Vial"},   {"droplet", "Droplet"},
    {"leaf", "Leaf"},       {"hex", "Hexagon"}, {"shield", "Shield"},
    {"cross", "Cross"},     {"star", "Star"},   {"snowflake", "Snowflake"},
};

namespace {

// Line height as a multiple of the font size; the fit and the placement must both use it.
constexpr double LINE_FACTOR = 1.12;
// Start sizes as fractions of the tag height, by line position. kept_lines reads at most three
// lines to stay inside this array.
constexpr double START_SIZES[] = {0.46, 0.30, 0.24};

// Returns a reference into D30_SIZES, so it stays valid after the call. An unknown key throws
// instead of falling back to some default size.
const LabelSize& tag_mm(const QString& size) {
    for (const auto& s : D30_SIZES)
        if (s.key == size) return s;
    throw std::out_of_range("Unknown tag size: " + size.toStdString());
}

bool known(const std::vector<Choice>& choices, const QString& key) {
    return std::any_of(choices.begin(), choices.end(), [&](const Choice& c) { return c.key == key; });
}

// The border package's measures on a w × h tag.
struct BorderMetrics {
    // mn is the shorter side, lw the base stroke, m the margin outside the border, and pad the
    // distance from the tag's edge to the content.
    int mn, lw, m, pad;
};
// Everything scales with the shorter side, with floors so that tiny tags keep a visible line. On
// 320 × 96 pixels: mn 96, lw 2 (96 / 44 = 2.18), m 8 (7.68), pad 8 + 7 = 15.
BorderMetrics border_metrics(int w, int h) {
    const int mn = std::min(w, h);
    const int m = std::max(2, iround(0.08 * mn));
    return {mn, std::max(1, iround(mn / 44.0)), m, m + iround(0.07 * mn)};
}

int bar_height(int h, int lw) { return std::max(2 * lw, iround(0.11 * h)); }

// A rectangle whose stroke's outer edge lies on the inset.
void frame(QPainter& p, int w, int h, double inset, double stroke, double radius = 0,
           std::optional<QPen> own = std::nullopt) {
    // A pen passed in replaces only the look; the rectangle's position still follows stroke.
    QPen pen = own.value_or(QPen(Qt::black, stroke));
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // Qt centres a stroke on its path, so the path moves in by half the stroke on each side.
    const QRectF r(inset + stroke / 2, inset + stroke / 2, w - 2 * inset - stroke, h - 2 * inset - stroke);
    if (radius > 0)
        p.drawRoundedRect(r, radius, radius);
    else
        p.drawRect(r);
}

std::array<QPointF, 4> corner_points(int w, int h, int m) {
    return {QPointF(m, m), QPointF(w - m, m), QPointF(m, h - m), QPointF(w - m, h - m)};
}

void draw_border(QPainter& p, int w, int h, const QString& kind) {
    const auto [mn, lw, m, pad] = border_metrics(w, h);
    if (kind == QLatin1String("none")) return;
    if (kind == QLatin1String("thick")) {
        frame(p, w, h, m, 3 * lw);
    } else if (kind == QLatin1String("double")) {
        frame(p, w, h, m, lw);
        // The outer line ends at m + lw, which leaves a gap of 1.4 lw. With lw 2 and m 8 the inner
        // line ends at 14.8, just within the inset of 15 from tag_insets.
        frame(p, w, h, m + 2.4 * lw, lw);
    } else if (kind == QLatin1String("deco")) {
        frame(p, w, h, m, 2.4 * lw);
        // The inner line ends at m + 5.2 lw, 18.4 for lw 2 and m 8, which is why tag_insets adds 2
        // lw to the padding for deco, giving 19.
        frame(p, w, h, m + 4.2 * lw, lw);
    } else if (kind == QLatin1String("rounded")) {
        frame(p, w, h, m, lw, 0.24 * mn);
    } else if (kind == QLatin1String("dashed")) {
        QPen pen(Qt::black, lw);
        // Dash lengths count in pen widths: with lw 2 this is 6 pixels on, 4 off.
        pen.setDashPattern({3, 2});
        frame(p, w, h, m, lw, 0, pen);
    } else if (kind == QLatin1String("dotted")) {
        QPen pen(Qt::black, 1.3 * lw);
        pen.setCapStyle(Qt::RoundCap);
        // A dash this short is almost all round cap, so it prints as a dot about 1.1 pen widths
        // long with a gap of 0.6.
        pen.setDashPattern({0.1, 1.6});
        frame(p, w, h, m, lw, 0, pen);
    } else if (kind == QLatin1String("corners")) {
        QPen pen(Qt::black, 2 * lw);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        const double len = iround(0.34 * mn);
        for (const QPointF& c : corner_points(w, h, m)) {
            // The sign turns each arm towards the middle of the tag, so one loop serves all four
            // corners.
            const double dx = c.x() < w / 2.0 ? len : -len;
            const double dy = c.y() < h / 2.0 ? len : -len;
            p.drawLine(c, c + QPointF(dx, 0));
            p.drawLine(c, c + QPointF(0, dy));
        }
    } else if (kind == QLatin1String("diamonds")) {
        frame(p, w, h, m, lw);
        for (const QPointF& c : corner_points(w, h, m)) {
            diamond(p, c.x(), c.y(), 2.6 * lw);
            // The smaller white diamond on top hollows out the black one, and both cover the
            // frame's corner, so the frame must be drawn first.
            diamond(p, c.x(), c.y(), 1.15 * lw, Qt::white);
        }
    } else if (kind == QLatin1String("ticket")) {
        frame(p, w, h, m, lw, 0.22 * mn);
        const detail::TagDots dots = detail::ticket_dots(w, h);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        for (const QPointF& c : dots.centres) p.drawEllipse(c, dots.radius, dots.radius);
        p.setBrush(Qt::NoBrush);
    } else if (kind == QLatin1String("bars")) {
        const int bh = bar_height(h, lw);
        fill(p, QRectF(m, m, w - 2 * m, bh));
        fill(p, QRectF(m, h - m - bh, w - 2 * m, bh));
    } else {
        frame(p, w, h, m, lw);  // hairline, and any border we do not know
    }
}

QPen motif_pen(double s) {
    QPen pen(Qt::black, std::max(1.6, 0.12 * s));
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setCapStyle(Qt::RoundCap);
    return pen;
}

void fill_path(QPainter& p, const QPainterPath& path) { p.fillPath(path, Qt::black); }

void fill_polygon(QPainter& p, const QPolygonF& poly) {
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawPolygon(poly);
    p.restore();
}

// Draws within a square of side s centred on (cx, cy). An unknown kind paints nothing; lay_out
// filters those out before it reserves space.
void draw_motif(QPainter& p, const QString& kind, double cx, double cy, double s) {
    const double half = s / 2;
    const QPen pen = motif_pen(s);
    const double lw = pen.widthF();
    p.setBrush(Qt::NoBrush);
    auto at = [&](double dx, double dy) { return QPointF(cx + dx, cy + dy); };
    if (kind == QLatin1String("vial")) {
        const double vw = 0.46 * s, vh = 0.94 * s;
        const double x = cx - vw / 2, y = cy - vh / 2;
        fill(p, QRectF(x - 0.14 * vw, y, 1.28 * vw, 0.15 * vh));
        p.setPen(pen);
        p.drawRoundedRect(QRectF(x, y + 0.15 * vh, vw, 0.85 * vh), 0.26 * vw, 0.26 * vw);
        // The filling starts just below mid-height, keeps one pen width from the side walls, and
        // stops short of the rounded bottom.
        fill(p, QRectF(x + lw, y + 0.52 * vh, vw - 2 * lw, 0.44 * vh - 0.2 * vw));
    } else if (kind == QLatin1String("droplet")) {
        QPainterPath path(at(0, -half));
        path.cubicTo(at(half, -0.1 * half), at(0.75 * half, half), at(0, half));
        path.cubicTo(at(-0.75 * half, half), at(-half, -0.1 * half), at(0, -half));
        fill_path(p, path);
    } else if (kind == QLatin1String("leaf")) {
        QPainterPath path(at(-0.7 * half, 0.7 * half));
        path.quadTo(at(-half, -half), at(0.7 * half, -0.7 * half));
        path.quadTo(at(half, half), at(-0.7 * half, 0.7 * half));
        fill_path(p, path);
        // The vein is white on the filled leaf, so it has to come after the fill.
        p.setPen(QPen(Qt::white, std::max(1.0, 0.8 * lw)));
        p.drawLine(at(-0.55 * half, 0.55 * half), at(0.5 * half, -0.5 * half));
    } else if (kind == QLatin1String("hex")) {
        hexagon(p, cx, cy, half, pen);
    } else if (kind == QLatin1String("shield")) {
        fill_polygon(p, QPolygonF({at(0, -half), at(0.85 * half, -0.55 * half), at(0.85 * half, 0.25 * half),
                                   at(0, half), at(-0.85 * half, 0.25 * half), at(-0.85 * half, -0.55 * half)}));
        p.setPen(QPen(Qt::white, std::max(1.4, 0.13 * s)));
        p.drawLine(at(0, -0.4 * half), at(0, 0.35 * half));
        p.drawLine(at(-0.32 * half, -0.05 * half), at(0.32 * half, -0.05 * half));
    } else if (kind == QLatin1String("cross")) {
        const double a = 0.22 * s;
        fill(p, QRectF(cx - a, cy - half, 2 * a, s));
        fill(p, QRectF(cx - half, cy - a, s, 2 * a));
    } else if (kind == QLatin1String("star")) {
        QPolygonF star;
        for (int k = 0; k < 10; ++k) {
            // Ten points 36° apart alternate between the tips and the inner radius. The first is
            // at -90°, which points up because y grows downwards.
            const double a = (-90.0 + 36.0 * k) * std::numbers::pi / 180.0;
            const double r = k % 2 == 0 ? half : 0.42 * half;
            star << at(r * std::cos(a), r * std::sin(a));
        }
        fill_polygon(p, star);
    } else if (kind == QLatin1String("snowflake")) {
        QPen arm(Qt::black, std::max(1.5, 0.1 * s));
        arm.setCapStyle(Qt::RoundCap);
        p.setPen(arm);
        for (int d = 0; d < 6; ++d) {
            const double a = 60.0 * d * std::numbers::pi / 180.0;
            const double ux = std::cos(a), uy = std::sin(a);
            p.drawLine(at(0, 0), at(half * ux, half * uy));
            const QPointF mid = at(0.6 * half * ux, 0.6 * half * uy);
            // The arm's direction turned by 90°, so the short bar crosses the arm at right angles,
            // 60% of the way out.
            const QPointF across(-uy * 0.26 * half, ux * 0.26 * half);
            p.drawLine(mid - across, mid + across);
        }
    }
}

struct LineSpec {
    QString text;
    double size;
};

// The lines that count, trimmed, each with the start size of its position.
std::vector<LineSpec> kept_lines(const std::vector<QString>& lines) {
    std::vector<LineSpec> kept;
    for (std::size_t i = 0; i < std::min<std::size_t>(3, lines.size()); ++i) {
        const QString t = lines[i].trimmed();
        // The size belongs to the original position: with an empty first line, the second still
        // starts at 0.30, not 0.46.
        if (!t.isEmpty()) kept.push_back({t, START_SIZES[i]});
    }
    return kept;
}

// Lays the tag out and, with a painter, draws it.
detail::TagLayout lay_out(QPainter* p, const std::vector<QString>& lines, int w, int h,
                          const QString& border, const QString& align, const QString& graphic) {
    detail::TagLayout l;
    if (p) draw_border(*p, w, h, border);
    l.insets = detail::tag_insets(border, w, h);
    // The vertical inset applies at top and bottom alike, so centring on the full height later
    // also centres within this space.
    const double avail_h = h - 2 * l.insets.y();
    l.text_l = l.insets.x();
    l.text_r = w - l.insets.x();
    if (graphic != QLatin1String("none") && known(TAG_GRAPHICS, graphic)) {
        // The motif's square is as tall as the free height but takes at most 34% of the width. On
        // a 320 × 96 hairline tag that is min(66, 98.6) = 66, the motif is 54.12 wide, and the
        // text starts at 15 + 66 + 8 = 89.
        const double em = std::min(avail_h, 0.34 * (l.text_r - l.text_l));
        const QPointF centre(l.text_l + em / 2, h / 2.0);
        const double s = 0.82 * em;
        if (p) draw_motif(*p, graphic, centre.x(), centre.y(), s);
        l.motif = QRectF(centre.x() - s / 2, centre.y() - s / 2, s, s);
        l.text_l += em + iround(0.025 * w);
    }
    const std::vector<LineSpec> kept = kept_lines(lines);
    // Besides skipping needless work, this keeps kept.size() - 1 below from wrapping around at
    // zero. The border and motif are already done by now.
    if (kept.empty()) return l;

    const std::optional<QString> family = name_family();
    const double inner_w = l.text_r - l.text_l;
    double gap = iround(0.04 * h);
    for (const LineSpec& line : kept) {
        // Each line first shrinks on its own until it fits the width. At 6 it stops, even if the
        // text is still too wide.
        int size = itrunc(line.size * h);
        while (size > 6 && advance(font(size, QFont::Normal, 0, family), line.text) > inner_w) --size;
        l.sizes.push_back(size);
    }
    double total = gap * static_cast<double>(kept.size() - 1);
    for (double s : l.sizes) total += s * LINE_FACTOR;
    // If the stack is too tall, sizes and gap shrink by one factor, which keeps their proportions.
    // Three short lines at h = 96 start at 44, 28 and 23 with gaps of 4: 95 × 1.12 + 8 = 114.4.
    // With 66 available, k is about 0.58. This step may go below 6.
    if (total > avail_h) {
        const double k = avail_h / total;
        for (double& s : l.sizes) s *= k;
        gap *= k;
        total = avail_h;
    }
    l.gap = gap;
    const Qt::Alignment horizontal = align == QLatin1String("center") ? Qt::AlignHCenter : Qt::AlignLeft;
    double y = (h - total) / 2;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const QFont f = font(l.sizes[i], QFont::Normal, 0, family);
        // The extra 2 pixels only give the box some slack; the step to the next line leaves them
        // out.
        const QRectF box(l.text_l, y, inner_w, l.sizes[i] * LINE_FACTOR + 2);
        if (p) text(*p, box.x(), box.y(), box.width(), box.height(), kept[i].text, f, horizontal | Qt::AlignTop);
        l.lines.push_back({kept[i].text, f, box});
        y += l.sizes[i] * LINE_FACTOR + gap;
    }
    return l;
}

}  // namespace

namespace detail {

// Content insets, x for left and right, y for top and bottom. They must clear what draw_border
// paints, so change the two together. Bars at 320 × 96 need 8 + 11 + 4 = 23 above and below.
QPoint tag_insets(const QString& border, int w, int h) {
    const auto [mn, lw, m, pad] = border_metrics(w, h);
    if (border == QLatin1String("none")) return {iround(0.04 * w), iround(0.08 * h)};
    if (border == QLatin1String("thick") || border == QLatin1String("diamonds")) return {pad + lw, pad + lw};
    if (border == QLatin1String("deco") || border == QLatin1String("ticket")) return {pad + 2 * lw, pad + 2 * lw};
    if (border == QLatin1String("bars"))
        return {iround(0.05 * w), m + bar_height(h, lw) + iround(0.04 * h)};
    return {pad, pad};
}

TagDots ticket_dots(int w, int h) {
    const auto [mn, lw, m, pad] = border_metrics(w, h);
    TagDots dots;
    dots.radius = std::max(1.0, 0.7 * lw);
    // The count follows a spacing of about 4.5 radii, then is rounded so that dots land exactly on
    // both ends. For h 96: 80 / 6.3 gives n = 13, hence 14 dots a side, 6.15 pixels apart.
    const int n = std::max(3, iround((h - 2 * m) / (4.5 * dots.radius)));
    for (double x : {m + 3.0 * lw, w - m - 3.0 * lw})
        for (int i = 0; i <= n; ++i) dots.centres.emplace_back(x, m + (h - 2.0 * m) * i / n);
    return dots;
}

TagLayout tag_layout(const std::vector<QString>& lines, const QString& size, const QString& border,
                     const QString& align, const QString& graphic) {
    const QSize px = tag_size_px(size);
    return lay_out(nullptr, lines, px.width(), px.height(), border, align, graphic);
}

}  // namespace detail

QSize tag_size_px(const QString& size) {
    const LabelSize& s = tag_mm(size);
    return {iround(s.width_mm * D30_DPI / 25.4), iround(s.height_mm * D30_DPI / 25.4)};
}

QImage render_tag(const std::vector<QString>& lines, const QString& size, const QString& border,
                  const QString& align, const QString& graphic) {
    const QSize px = tag_size_px(size);
    QImage image(px, QImage::Format_RGB32);
    // A new QImage holds uninitialised pixels, and the motifs' white details rely on a white
    // ground.
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    lay_out(&p, lines, px.width(), px.height(), border, align, graphic);
    // Painting has to end before the image is changed again and returned.
    p.end();
    record_dpi(image, D30_DPI);
    return image;
}

bool tag_pdf(const std::vector<QString>& lines, const QString& size, const QString& path, const QString& border,
             const QString& align, const QString& graphic, const cw::Progress& progress) {
    return tag_image_pdf(render_tag(lines, size, border, align, graphic), lines, size, path, progress);
}

// Takes a finished image, so the page size comes from the size key in millimetres and not from the
// image's pixels.
bool tag_image_pdf(const QImage& img, const std::vector<QString>& lines, const QString& size, const QString& path,
                   const cw::Progress& progress) {
    const LabelSize& mm = tag_mm(size);
    // A reader shows the tag's own text, its lines in order.
    QStringList shown;
    // The same filter as the drawing uses, so blank lines and anything after the third stay out of
    // the text too.
    for (const LineSpec& line : kept_lines(lines)) shown << line.text;
    return image_pdf(img, mm.width_mm, mm.height_mm, path,
                     shown.isEmpty() ? QStringLiteral("Packet tag") : shown.join(QStringLiteral(" · ")), progress);
}

}  // namespace cw::labels
