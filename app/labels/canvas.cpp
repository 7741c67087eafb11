/*
 * Turns label fields into images whose pixel size follows from a label size in millimetres and a
 * process-wide resolution, then writes images as PNG or as one-page PDF at exact physical size.
 * render_label checks the size and hands the fields to the renderer registered for the style. The
 * drawing helpers take a painter and express most sizes as fractions of the canvas height, so a
 * layout scales with the resolution. Resolution, hero font key and loaded font families sit in one
 * shared state, which canvases and font helpers read as they run. Set the resolution before a
 * canvas is created and leave it alone until finish(), which reads it again.
 */
#include "app/labels/canvas.h"

#include "app/core/rounding.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QImageWriter>
#include <QPolygonF>
#include <QSaveFile>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>

namespace cw::labels {

// The only sizes size_mm accepts; it throws for other keys. SIZE_LABEL repeats the same keys, and
// Canvas::small() compares with "40x20" literally, so a renamed key has to change in all three
// places.
const std::vector<LabelSize> SIZES = {
    {"40x20", 40.0, 20.0},
    {"40x30", 40.0, 30.0},
    {"50x30", 50.0, 30.0},
};

const std::map<QString, QString> SIZE_LABEL = {
    {"40x20", QString::fromUtf8("40 × 20 mm")},
    {"40x30", QString::fromUtf8("40 × 30 mm")},
    {"50x30", QString::fromUtf8("50 × 30 mm")},
};

// Each key here has an entry in the renderers() table. A key added here alone would be offered as
// a choice yet drawn as classic, because render_label falls back silently.
const std::vector<Choice> STYLES = {
    {"classic", QString::fromUtf8("Classic — framed, side strength strip")},
    {"banner", QString::fromUtf8("Banner — reversed header block")},
    {"apothecary", QString::fromUtf8("Apothecary — centered, ornamented")},
    {"modern", QString::fromUtf8("Modern — minimal, big strength")},
    {"seal", QString::fromUtf8("Seal — purity badge")},
    {"ticket", QString::fromUtf8("Ticket — perforated stub")},
    {"ledger", QString::fromUtf8("Ledger — ruled data rows")},
    {"chevron", QString::fromUtf8("Chevron — bold corner wedge")},
    {"tag", QString::fromUtf8("Tag — hang-tag with punch hole")},
    {"mesh", QString::fromUtf8("Mesh — molecular hex lattice")},
    {"deco", QString::fromUtf8("Deco — geometric, centered")},
    {"passport", QString::fromUtf8("Passport — QR ID card")},
    {"sidebar", QString::fromUtf8("Sidebar — QR on a dark bar")},
    {"corner", QString::fromUtf8("Corner — QR accent, name hero")},
    {"badge", QString::fromUtf8("Badge — QR verify panel")},
    {"manifest", QString::fromUtf8("Manifest — header, ruled data, QR")},
};

// set_name_font accepts exactly these keys. "oswald" is in neither TAG_FONT_FILES nor
// SYSTEM_FAMILIES, so name_family() answers nullopt for it and the label face is used.
const std::vector<Choice> NAME_FONTS = {
    {"oswald", "Oswald (condensed)"},
    {"bebas", "Bebas Neue"},
    {"archivo", "Archivo Black"},
    {"slab", "Alfa Slab (slab)"},
    {"fatface", "Abril Fatface (serif)"},
    {"typewriter", "Cutive (typewriter)"},
    {"sans", "Classic Sans"},
    {"serif", "Serif"},
    {"rounded", "Rounded"},
};

namespace {

// Display faces loaded from fonts/tags, by hero key.
const std::vector<std::pair<QString, QString>> TAG_FONT_FILES = {
    {"bebas", "bebas.ttf"},     {"archivo", "archivo.ttf"},       {"slab", "slab.ttf"},
    {"fatface", "fatface.ttf"}, {"typewriter", "typewriter.ttf"},
};

// Hero keys served by a system family (Qt's font matching substitutes when it is missing).
const std::map<QString, QString> SYSTEM_FAMILIES = {
    {"sans", "Helvetica"},
    {"serif", "Georgia"},
    {"rounded", "Trebuchet MS"},
};

// Order matters: the first family containing "Oswald" that these files report becomes the label
// face.
const QStringList OSWALD_FILES = {"Oswald-Light.ttf", "Oswald-Regular.ttf", "Oswald-SemiBold.ttf",
                                  "Oswald-Bold.ttf"};

// The renderer's process-wide state. Only the GUI thread reads or changes it, which is
// why it needs no lock; the font entries are built once and never rebuilt.
struct RendererState {
    int dpi = DEFAULT_DPI;
    // Holds a key from NAME_FONTS or the default, since set_name_font replaces anything else.
    QString hero = DEFAULT_NAME_FONT;
    // Unset until register_fonts() first runs, then final, even if it had to settle for Arial.
    std::optional<QString> label_face;
    // Unset means not tried yet; an empty map means tried and nothing loaded, and is not tried
    // again.
    std::optional<std::map<QString, QString>> tag_families;
};

RendererState& state() {
    // Passes when no application object exists. Qt compiles this check out of release builds, so
    // callers must keep to the GUI thread themselves.
    Q_ASSERT_X(!QCoreApplication::instance() ||
                   QThread::currentThread() == QCoreApplication::instance()->thread(),
               "cw::labels", "the label renderer runs on the GUI thread only");
    static RendererState s;
    return s;
}

using Renderer = QImage (*)(const LabelFields&, const QString&);

const std::map<QString, Renderer>& renderers() {
    static const std::map<QString, Renderer> table = {
        {"classic", render_classic},   {"banner", render_banner},     {"modern", render_modern},
        {"ledger", render_ledger},     {"chevron", render_chevron},   {"passport", render_passport},
        {"sidebar", render_sidebar},   {"corner", render_corner},     {"badge", render_badge},
        {"manifest", render_manifest}, {"apothecary", render_apothecary}, {"seal", render_seal},
        {"ticket", render_ticket},     {"tag", render_tag_style},     {"mesh", render_mesh},
        {"deco", render_deco},
    };
    return table;
}

// The reference points into SIZES, so it stays valid after the call. The match is exact and
// case-sensitive.
const LabelSize& size_mm(const QString& size) {
    for (const auto& s : SIZES)
        if (s.key == size) return s;
    throw std::out_of_range("Unknown label size: " + size.toStdString());
}

}  // namespace

// ---------------------------------------------------------------- state

void set_dpi(const QVariant& value) {
    // A rejected value ends up as the default, not as the resolution that was set before.
    int dpi = DEFAULT_DPI;
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort: {
        bool ok = false;
        const qlonglong v = value.toLongLong(&ok);
        // The range is checked before the cast, so a 64-bit value too large for int is refused
        // instead of being cut to some other number.
        if (ok && v > 0 && v <= std::numeric_limits<int>::max()) dpi = static_cast<int>(v);
        break;
    }
    case QMetaType::Double:
    case QMetaType::Float: {
        // Fractions are dropped before the test: 203.9 gives 203, while 0.5 becomes 0 and is
        // refused.
        const double v = std::trunc(value.toDouble());
        // Converting a NaN, an infinity or an out-of-range double to int is undefined behaviour,
        // so these tests must come before the cast.
        if (std::isfinite(v) && v > 0 && v <= std::numeric_limits<int>::max())
            dpi = static_cast<int>(v);
        break;
    }
    case QMetaType::QString:
    case QMetaType::QByteArray: {
        bool ok = false;
        // " 300 " is accepted as 300; "203.2" is not a whole number, so toInt fails and the
        // default stays.
        const int v = value.toString().trimmed().toInt(&ok);
        if (ok && v > 0) dpi = v;
        break;
    }
    default:
        break;
    }
    state().dpi = dpi;
}

int dpi() { return state().dpi; }

void set_name_font(const QString& key) {
    const bool known = std::any_of(NAME_FONTS.begin(), NAME_FONTS.end(),
                                   [&](const Choice& c) { return c.key == key; });
    state().hero = known ? key : QString(DEFAULT_NAME_FONT);
}

QString name_font() { return state().hero; }

QSize size_px(const QString& size) {
    const LabelSize& s = size_mm(size);
    const double d = state().dpi;
    // At 203 dpi a 40x20 label is 319.69 by 159.84 before rounding, so 320 by 160 pixels.
    return {iround(s.width_mm * d / 25.4), iround(s.height_mm * d / 25.4)};
}

// ---------------------------------------------------------------- typefaces

QString font_dir() {
    // Empty when there is no application object. The check in the loop then keeps "/fonts" at the
    // root of the file system from being taken for ours.
    const QString app = QCoreApplication::applicationDirPath();
    // Tries a folder beside the executable first, then the Resources folder of a macOS bundle. The
    // source tree is the last resort and is returned without checking that it exists.
    for (const QString& dir : {app + "/fonts", app + "/../Resources/fonts"})
        if (!app.isEmpty() && QFileInfo(dir).isDir()) return QDir(dir).absolutePath();
    return QStringLiteral(CW_SOURCE_ROOT "/packaging/fonts");
}

QString register_fonts() {
    RendererState& s = state();
    // Fonts are registered with Qt for the whole process, so later calls must return the stored
    // name instead of adding the files again.
    if (s.label_face) return *s.label_face;
    const QDir dir(font_dir());
    QString face;
    // The loop goes on after a family is found, because the remaining files supply the other
    // weights.
    for (const QString& file : OSWALD_FILES) {
        const int id = QFontDatabase::addApplicationFont(dir.filePath(file));
        if (id < 0) continue;
        for (const QString& family : QFontDatabase::applicationFontFamilies(id))
            if (face.isEmpty() && family.contains(QLatin1String("Oswald"))) face = family;
    }
    s.label_face = face.isEmpty() ? QStringLiteral("Arial") : face;
    return *s.label_face;
}

const std::map<QString, QString>& register_tag_fonts() {
    RendererState& s = state();
    if (s.tag_families) return *s.tag_families;
    std::map<QString, QString> families;
    const QDir dir(font_dir() + "/tags");
    for (const auto& [key, file] : TAG_FONT_FILES) {
        const int id = QFontDatabase::addApplicationFont(dir.filePath(file));
        // A face that fails to load simply has no entry; name_family() then returns nullopt and
        // the hero text falls back to the label face.
        if (id < 0) continue;
        // The family name comes from the font itself, since QFont needs that name and it need not
        // match the file name.
        const QStringList reported = QFontDatabase::applicationFontFamilies(id);
        if (!reported.isEmpty()) families[key] = reported.first();
    }
    s.tag_families = std::move(families);
    return *s.tag_families;
}

std::optional<QString> name_family() {
    const QString hero = state().hero;
    // System families are looked up first, so choosing one of them does not load the display
    // faces.
    if (auto it = SYSTEM_FAMILIES.find(hero); it != SYSTEM_FAMILIES.end()) return it->second;
    const auto& tags = register_tag_fonts();
    if (auto it = tags.find(hero); it != tags.end()) return it->second;
    return std::nullopt;
}

// ---------------------------------------------------------------- numbers and fonts

int iround(double x) { return static_cast<int>(round_half_even(x)); }

QPen pen_of(int h, double n, int min_px) {
    QPen pen(Qt::black);
    // With h = 240, n = 200 gives 1.2 and so 1 pixel, and n = 60 gives 4. min_px keeps thin lines
    // from rounding to zero on small canvases.
    pen.setWidth(std::max(min_px, iround(h / n)));
    pen.setStyle(Qt::SolidLine);
    pen.setCapStyle(Qt::SquareCap);
    pen.setJoinStyle(Qt::BevelJoin);
    return pen;
}

QFont font(double px, QFont::Weight weight, double tracking, const std::optional<QString>& family) {
    QFont f(family ? *family : register_fonts());
    // Pixel sizes, not points, keep the text independent of the resolution recorded in the image.
    f.setPixelSize(std::max(6, itrunc(px)));
    f.setWeight(weight);
    if (tracking != 0) f.setLetterSpacing(QFont::PercentageSpacing, 100 + tracking);
    return f;
}

int advance(const QFont& f, const QString& text) { return QFontMetrics(f).horizontalAdvance(text); }

QFont fit_font(const QString& text, double px, QFont::Weight weight, double max_w, double tracking,
               int min_px, const std::optional<QString>& family) {
    // Tries one pixel less each time. The loop stops before min_px, so the fallback may still be
    // wider than max_w, and when int(px) is already at or below min_px the result is min_px, even
    // if that is larger than the size asked for.
    for (int p = itrunc(px); p > min_px; --p) {
        QFont f = font(p, weight, tracking, family);
        if (advance(f, text) <= max_w) return f;
    }
    return font(min_px, weight, tracking, family);
}

// ---------------------------------------------------------------- canvas and text

Canvas::Canvas(const QString& size_key) : size(size_key) {
    // Throws for an unknown size before any image or painter is set up.
    const QSize px = size_px(size_key);
    w = px.width();
    h = px.height();
    image = QImage(w, h, QImage::Format_RGB32);
    // A new QImage has undefined pixels, so it must be filled before anything is drawn.
    image.fill(Qt::white);
    // The painter needs the finished image. It is also declared after the image in the class, so
    // it is destroyed first; swapping the two members would leave it active on a destroyed image.
    p.begin(&image);
    // Keeps lines and shapes in solid pixels without grey edges; only glyphs are smoothed.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.setBrush(Qt::NoBrush);
}

QImage Canvas::finish() {
    // The painter must let go of the image before its resolution is changed and it is handed out.
    // The check makes a second finish() harmless.
    if (p.isActive()) p.end();
    record_dpi(image, dpi());
    return image;
}

// Image resolution is held in dots per metre: 300 dpi becomes 11811.
void record_dpi(QImage& image, int dots_per_inch) {
    // Set once drawing is over: the image's resolution also scales point-sized fonts drawn on it.
    const int per_metre = qRound(dots_per_inch / 0.0254);
    image.setDotsPerMeterX(per_metre);
    image.setDotsPerMeterY(per_metre);
}

void text(QPainter& p, double x, double y, double w, double h, const QString& s, const QFont& f,
          Qt::Alignment align, const QColor& color) {
    // Returns before touching the painter, so an empty text also leaves pen and font as they were.
    if (s.isEmpty()) return;
    // The pen and font stay changed afterwards; a caller that draws lines next has to set its own
    // pen again.
    p.setPen(color);
    p.setFont(f);
    p.drawText(QRectF(x, y, w, h), static_cast<int>(align), s);
}

void fill(QPainter& p, const QRectF& r, const QColor& color) { p.fillRect(r, color); }

// ---------------------------------------------------------------- field texts

QString join_parts(const std::vector<QString>& parts) {
    QStringList kept;
    for (const QString& part : parts)
        if (!part.isEmpty()) kept << part;
    return kept.join(QStringLiteral("   "));
}

namespace {
QString prefixed(const char* prefix, const QString& value) {
    // An empty value yields an empty string without its prefix, which is what lets join_parts
    // leave the whole fact out.
    return value.isEmpty() ? QString() : QLatin1String(prefix) + value;
}
}  // namespace

QString strength_slot(const LabelFields& f) {
    const QString strength = f.strength.trimmed();
    // A strength of blanks counts as missing, so the volume takes its place.
    return strength.isEmpty() ? f.volume.trimmed() : strength;
}

QString meta_line(const LabelFields& f) {
    return join_parts({prefixed("EXP ", f.exp), prefixed("PURITY ", f.purity),
                       prefixed("STORE ", f.storage), prefixed("LOT ", f.batch)});
}

// Same facts as meta_line without STORE, which store_line supplies when a layout needs two lines.
QString meta_ids(const LabelFields& f) {
    return join_parts({prefixed("EXP ", f.exp), prefixed("PURITY ", f.purity), prefixed("LOT ", f.batch)});
}

QString store_line(const LabelFields& f) { return prefixed("STORE ", f.storage); }

QString formula_mw(const LabelFields& f) { return join_parts({f.formula, prefixed("M.W. ", f.mw)}); }

// ---------------------------------------------------------------- stacks

Stack::Stack(QPainter* p, int h, double x, double y0, double width, double factor,
             Qt::Alignment align, bool fitted, const QColor& color)
    : y(y0), p_(p), h_(h), x_(x), width_(width), factor_(factor), align_(align), fitted_(fitted),
      color_(color) {}

void Stack::line(const StackLine& l) {
    if (l.text.isEmpty()) return;
    // Looked up for each line, so a hero line follows the hero key in force at that moment.
    const std::optional<QString> family = l.hero ? name_family() : std::nullopt;
    const double width = l.width.value_or(width_);
    // A fitted stack shrinks the text down to 8 pixels at the least; an unfitted one keeps the
    // size, and text wider than the box is cut.
    const QFont f = fitted_ ? fit_font(l.text, l.size * h_, l.weight, width, l.tracking, 8, family)
                            : font(l.size * h_, l.weight, l.tracking, family);
    // Uses the size after fitting, so a shrunken line takes less height. With h = 240, size 0.1,
    // factor 1.25 and gap 0.02, a 24 px line moves y by 30 + 4.8; fitted down to 16 px it moves y
    // by 20 + 4.8.
    const double box_h = f.pixelSize() * factor_;
    const QRectF box(x_, y, width, box_h);
    if (p_) text(*p_, box.x(), box.y(), box.width(), box.height(), l.text, f,
                 align_ | Qt::AlignVCenter, color_);
    // Recorded with or without a painter, so a measuring pass yields the same boxes as a drawing
    // pass.
    placed.push_back({l.text, f, box});
    y += box_h + l.gap * h_;
}

double disclaimers(QPainter& p, double x, double yb, double cw, int h, const LabelFields& f,
                   Qt::Alignment align, bool pin) {
    // Upper-cased before measuring, because capitals are usually wider and the font must fit what
    // is drawn.
    const QString d1 = f.disc1.toUpper();
    const QString d2 = f.disc2.toUpper();
    if (d1.isEmpty() && d2.isEmpty()) return yb;
    // By characters, not by rendered width.
    const QString& longer = d2.toUcs4().size() > d1.toUcs4().size() ? d2 : d1;
    const QFont ft = fit_font(longer, 0.072 * h, QFont::DemiBold, cw, 0, 7);
    const double lh = ft.pixelSize() * 1.25;
    double y = yb;
    // Moves the start up by the lines really present. At h = 240 the font starts at 17 px, so a
    // line is 21.25 high and two lines start 42.5 above yb.
    if (pin) y = yb - ((!d1.isEmpty() && !d2.isEmpty()) ? 2 * lh : lh);
    for (const QString& d : {d1, d2}) {
        if (d.isEmpty()) continue;
        text(p, x, y, cw, lh, d, ft, align | Qt::AlignVCenter);
        y += lh;
    }
    // Pinned, this is yb again; flowing, it is yb plus the height of the lines drawn.
    return y;
}

std::vector<RuledRow> data_rows(const LabelFields& f, const QString& descriptor_key, bool with_formula) {
    std::vector<RuledRow> rows;
    // Skipped fields leave no gap, since ruled_rows divides the height by the number of rows it
    // gets.
    auto keep = [&](const QString& key, const QString& value) {
        if (!value.isEmpty()) rows.push_back({key, value});
    };
    keep("STRENGTH", f.strength.trimmed());
    keep("VOLUME", f.volume.trimmed());
    keep(descriptor_key, f.descriptor);
    keep("EXP", f.exp);
    keep("PURITY", f.purity);
    keep("STORAGE", f.storage);
    if (with_formula) {
        keep("FORMULA", f.formula);
        keep("M.W.", f.mw);
    }
    return rows;
}

double ruled_rows(QPainter& p, int h, int pad, int x, double y, int cw,
                  const std::vector<RuledRow>& rows, const RuledRowsStyle& st) {
    // With h = 240, pad = 10, disc_h = 0.2 and y = 80, the rows get 240 - 10 - 48 - 80 = 102
    // pixels. When y is too far down, the minimum wins and the rows reach into the room kept for
    // the disclaimers.
    const double avail = std::max<double>(iround(st.min_avail * h), h - pad - iround(st.disc_h * h) - y);
    // The 1 avoids a division by zero without rows; nothing is drawn then and y comes back
    // unchanged.
    const double rh = avail / std::max<std::size_t>(1, rows.size());
    const QFont key_font = font(std::min(rh * 0.4, st.key_cap * h), QFont::Light, st.key_tracking);
    const QPen hairline = pen_of(h, 200);
    for (const RuledRow& row : rows) {
        text(p, x, y, st.key_w * cw, rh, row.key, key_font);
        // Each value is fitted by itself, so one long value does not shrink the others, while the
        // keys share one font.
        const QFont vf = fit_font(row.value, std::min(rh * st.value_size, st.value_cap * h),
                                  QFont::DemiBold, st.value_fit * cw);
        text(p, x + st.value_x * cw, y, st.value_w * cw, rh, row.value, vf,
             Qt::AlignRight | Qt::AlignVCenter);
        // Has to be set in each round, because text() leaves its own colour in the pen.
        p.setPen(hairline);
        p.drawLine(QLine(x, itrunc(y + rh), x + cw, itrunc(y + rh)));
        // y stays fractional and only the drawn rule is truncated, so rounding does not add up
        // over the rows.
        y += rh;
    }
    return y;
}

// ---------------------------------------------------------------- ornaments

void corner_ticks(QPainter& p, int w, int h, double inset, double ln, const QPen& pen) {
    p.setPen(pen);
    const int a = itrunc(inset);
    const int l = itrunc(ln);
    const int r = itrunc(w - inset);
    const int b = itrunc(h - inset);
    // Each corner gets two strokes that start at the inset point and run ln pixels inward along
    // the edges.
    p.drawLine(a, a, a + l, a);
    p.drawLine(a, a, a, a + l);
    p.drawLine(r, a, r - l, a);
    p.drawLine(r, a, r, a + l);
    p.drawLine(a, b, a + l, b);
    p.drawLine(a, b, a, b - l);
    p.drawLine(r, b, r - l, b);
    p.drawLine(r, b, r, b - l);
}

void diamond(QPainter& p, double cx, double cy, double r, const QColor& color) {
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawPolygon(QPolygonF({{cx, cy - r}, {cx + r, cy}, {cx, cy + r}, {cx - r, cy}}));
    p.restore();
    // restore() brings back the caller's pen and brush, then the brush is cleared whatever it was,
    // so later shapes are outlines.
    p.setBrush(Qt::NoBrush);
}

void diamond_rule(QPainter& p, double cx, double y, double half, const QPen& pen, double dr) {
    // Space between the centre and each half of the rule: dr = 6 gives 9.6, and dr = 4 gives 7
    // because of the 3 pixel minimum. half should be larger than this, or the strokes run outward
    // instead.
    const double gap = dr + std::max(3.0, 0.6 * dr);
    p.setPen(pen);
    p.drawLine(itrunc(cx - half), itrunc(y), itrunc(cx - gap), itrunc(y));
    p.drawLine(itrunc(cx + gap), itrunc(y), itrunc(cx + half), itrunc(y));
    diamond(p, cx, y, dr, pen.color());
}

namespace {
QPointF polar(double cx, double cy, double r, double degrees) {
    // y grows downward on the canvas, so increasing angles turn clockwise.
    const double a = degrees * std::numbers::pi / 180.0;
    return {cx + r * std::cos(a), cy + r * std::sin(a)};
}
}  // namespace

void hexagon(QPainter& p, double cx, double cy, double r, const QPen& pen) {
    QPolygonF hex;
    // Corners at 30, 90, 150 degrees and so on put one point straight down and one straight up,
    // with upright sides left and right.
    for (int i = 0; i < 6; ++i) hex << polar(cx, cy, r, 30.0 + 60.0 * i);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawPolygon(hex);
}

void hex_cluster(QPainter& p, double cx, double cy, double r, const QPen& pen) {
    hexagon(p, cx, cy, r, pen);
    for (int i = 0; i < 6; ++i) {
        const QPointF c = polar(cx, cy, r * std::sqrt(3.0), 30.0 + 60.0 * i);
        hexagon(p, c.x(), c.y(), r, pen);
    }
}

void seal(QPainter& p, double cx, double cy, double R, const QPen& pen, const QString& purity) {
    QPolygonF scallop;
    // 44 points, about 8.18 degrees apart, alternate between R and 0.9 R and give 22 tips. The
    // count must stay even for the last point to join the first in the same rhythm.
    for (int i = 0; i < 44; ++i) scallop << polar(cx, cy, i % 2 == 0 ? R : 0.9 * R, 180.0 * i / 22);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawPolygon(scallop);
    p.drawEllipse(QPointF(cx, cy), 0.72 * R, 0.72 * R);
    const QString pur = purity.trimmed();
    const auto centred = Qt::AlignHCenter | Qt::AlignVCenter;
    // The three texts sit in bands above, across and below the centre, and their fitting widths
    // stay under the inner circle's 1.44 R diameter. With R = 50, "PURITY" starts at 13 px and
    // must fit in 60.
    text(p, cx - R, cy - 0.58 * R, 2 * R, 0.34 * R, "PURITY",
         fit_font("PURITY", 0.26 * R, QFont::DemiBold, 1.2 * R, 12), centred);
    text(p, cx - R, cy - 0.24 * R, 2 * R, 0.62 * R, pur, fit_font(pur, 0.56 * R, QFont::Bold, 1.15 * R),
         centred);
    text(p, cx - R, cy + 0.34 * R, 2 * R, 0.3 * R, "VERIFIED",
         fit_font("VERIFIED", 0.2 * R, QFont::DemiBold, 1.2 * R, 18), centred);
}

// ---------------------------------------------------------------- output

namespace {

// Page sizes in PDF are real numbers of points; a general PDF writer rounds them to whole
// points, which would make a 50 x 30 mm label 142 x 85 pt. One page holding one lossless
// image is small enough to write by hand, exactly.
// A PDF text string for any text: UTF-16BE after its byte-order mark, written in hex.
QByteArray pdf_text(const QString& text) {
    QByteArray hex = "<FEFF";
    // Works on UTF-16 units, so a character beyond 16 bits is written as its two surrogates. "A5"
    // becomes <FEFF00410035>; hex also spares escaping brackets and backslashes.
    for (const QChar c : text) hex += QByteArray::number(c.unicode(), 16).rightJustified(4, '0').toUpper();
    return hex + '>';
}

QByteArray exact_image_pdf(const QImage& img, double w_mm, double h_mm, const QString& title) {
    // Three bytes per pixel in red, green, blue order, as the DeviceRGB image object below
    // declares.
    const QImage rgb = img.convertToFormat(QImage::Format_RGB888);
    QByteArray pixels;
    const int row_bytes = rgb.width() * 3;
    pixels.reserve(row_bytes * rgb.height());
    // QImage pads each line to a multiple of 4 bytes, but PDF image rows must be packed. A 319
    // pixel row has 957 bytes of pixels in a 960 byte line, so rows are copied one at a time.
    for (int y = 0; y < rgb.height(); ++y)
        pixels.append(reinterpret_cast<const char*>(rgb.constScanLine(y)), row_bytes);
    // qCompress puts a 4-byte length before the zlib stream that FlateDecode reads.
    const QByteArray deflated = qCompress(pixels, 9).mid(4);

    // There are 72 points to 25.4 mm: 50 mm gives 141.7323 and 30 mm gives 85.0394.
    auto pt = [](double mm) { return QByteArray::number(mm * 72.0 / 25.4, 'f', 4); };
    const QByteArray w = pt(w_mm), h = pt(h_mm);
    // An image in PDF fills a unit square; this matrix stretches it to the whole page.
    const QByteArray content = "q " + w + " 0 0 " + h + " 0 0 cm /Im0 Do Q\n";

    // The bytes above 127 in the second line mark the file as binary for tools that would
    // otherwise treat it as text.
    QByteArray out = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    std::vector<qsizetype> offsets;
    auto object = [&](const QByteArray& body) {
        // Stored before the object is appended, since the cross-reference table needs the position
        // of its first byte. The new count is also the object's number.
        offsets.push_back(out.size());
        out += QByteArray::number(static_cast<qlonglong>(offsets.size())) + " 0 obj\n" + body + "\nendobj\n";
    };
    // The calls must stay in this order: numbers follow from it, while references such as "4 0 R"
    // are written out by hand.
    object("<< /Type /Catalog /Pages 2 0 R >>");
    object("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + w + " " + h +
           "] /Resources << /XObject << /Im0 4 0 R >> >> /Contents 5 0 R >>");
    object("<< /Type /XObject /Subtype /Image /Width " + QByteArray::number(rgb.width()) + " /Height " +
           QByteArray::number(rgb.height()) + " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode"
           " /Length " + QByteArray::number(deflated.size()) + " >>\nstream\n" + deflated + "\nendstream");
    // content ends with a newline that its length includes, so endstream follows directly. The
    // image stream's extra newline is left out of its length.
    object("<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "endstream");
    object("<< /Title " + pdf_text(title) + " >>");
    const qsizetype xref = out.size();
    // The table starts with the free entry 0, hence one more than the objects. Entries must be
    // exactly 20 bytes, so the space before each newline is needed.
    out += "xref\n0 " + QByteArray::number(static_cast<qlonglong>(offsets.size() + 1)) + "\n0000000000 65535 f \n";
    for (qsizetype off : offsets) out += QByteArray::number(static_cast<qlonglong>(off)).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<< /Size " + QByteArray::number(static_cast<qlonglong>(offsets.size() + 1)) +
           " /Root 1 0 R /Info 6 0 R >>\nstartxref\n" + QByteArray::number(static_cast<qlonglong>(xref)) + "\n%%EOF\n";
    return out;
}

}  // namespace

bool image_pdf(const QImage& img, double w_mm, double h_mm, const QString& path, const QString& title,
               const cw::Progress& progress) {
    // Written as a negated comparison so that NaN is refused along with zero and negative sizes.
    if (img.isNull() || !(w_mm > 0) || !(h_mm > 0)) return false;
    progress.check();
    QSaveFile file(path);  // discarded unless committed, so a cancel leaves nothing at `path`
    if (!file.open(QIODevice::WriteOnly)) return false;
    const QByteArray pdf = exact_image_pdf(img, w_mm, h_mm, title);
    // A short write returns without commit, so the file already at the path stays as it was.
    if (file.write(pdf) != pdf.size()) return false;
    progress.check();
    // Only here does the finished file take the place of what was at the path; a failure is
    // reported as false.
    return file.commit();
}

bool save_png(const QImage& img, const QString& path, const cw::Progress& progress) {
    if (img.isNull()) return false;
    progress.check();
    QSaveFile file(path);  // discarded unless committed, so a cancel leaves nothing at `path`
    if (!file.open(QIODevice::WriteOnly)) return false;
    // The format is named outright, so the path's extension has no say in it.
    QImageWriter writer(&file, "png");
    if (!writer.write(img)) return false;
    progress.check();
    return file.commit();
}

// ---------------------------------------------------------------- entry points

QImage render_label(const LabelFields& fields, const QString& size, const QString& style) {
    size_mm(size);  // an unknown size fails before anything is drawn
    const auto& table = renderers();
    const auto it = table.find(style);
    // An unknown style is drawn as classic, whereas an unknown size throws above.
    return (it == table.end() ? render_classic : it->second)(fields, size);
}

bool label_pdf(const LabelFields& fields, const QString& size, const QString& path, const QString& style,
               const cw::Progress& progress) {
    // The same size goes to the renderer and to the page, so the picture keeps its proportions.
    return label_image_pdf(render_label(fields, size, style), fields, size, path, progress);
}

bool label_image_pdf(const QImage& img, const LabelFields& fields, const QString& size, const QString& path,
                     const cw::Progress& progress) {
    // Must be the size the image was rendered for, because the PDF stretches the image over the
    // whole page. Throws for an unknown size before any file is opened.
    const LabelSize& mm = size_mm(size);
    // A reader shows the label's own heading: the product's name and strength as printed.
    const QString title = QStringList{fields.name.trimmed(), fields.strength.trimmed()}.join(QLatin1Char(' ')).trimmed();
    // Name "Alpha" and strength "5 mg" give "ALPHA 5 MG". With both blank, the joined text trims
    // to nothing and the fixed title is used in its own case.
    return image_pdf(img, mm.width_mm, mm.height_mm, path, title.isEmpty() ? QStringLiteral("Vial label") : title.toUpper(),
                     progress);
}

}  // namespace cw::labels
