// The label renderer's drawing kit, shared by the style renderers and the tag renderer:
// fonts with shrink-to-fit, the canvas, text boxes, composed fact lines, stacks of
// lines, the disclaimer block, decorative primitives and the QR symbol.
// Not for callers outside the label renderer: they use app/labels.h.
#pragma once

#include "app/labels/labels.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPen>
#include <QRectF>
#include <QString>

#include <map>
#include <optional>
#include <vector>

namespace cw::labels {

// ---------------------------------------------------------------- numbers

// round() of the geometry: nearest whole number, halves to even.
int iround(double x);
// int() of the geometry: truncation toward zero.
inline int itrunc(double x) { return static_cast<int>(x); }

// A solid black pen max(min_px, round(h / n)) pixels wide, square cap, bevel join.
QPen pen_of(int h, double n, int min_px = 1);

// ---------------------------------------------------------------- typefaces

// The folder holding the label face and, under tags/, the display faces.
QString font_dir();
// The hero family for the current hero key; nullopt means the label face.
std::optional<QString> name_family();

// A font of `family` (the label face when nullopt) at max(6, int(px)) pixels; a non-zero
// tracking widens the letter spacing to 100 + tracking per cent.
QFont font(double px, QFont::Weight weight = QFont::Normal, double tracking = 0,
           const std::optional<QString>& family = std::nullopt);

// The largest font from int(px) down whose advance for `text` is at most max_w; never
// below min_px (then returned without measuring).
QFont fit_font(const QString& text, double px, QFont::Weight weight, double max_w,
               double tracking = 0, int min_px = 8,
               const std::optional<QString>& family = std::nullopt);

// Horizontal advance of the text in the font, in whole pixels.
int advance(const QFont& f, const QString& text);

// ---------------------------------------------------------------- canvas and text

// A white 32-bit RGB image of the size's pixels with a painter on it that antialiases
// text only. finish() ends the painter and hands the image over.
class Canvas {
public:
    explicit Canvas(const QString& size);
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;
    QImage finish();

    QString size;
    int w;
    int h;
    QImage image;
    QPainter p;
    bool small() const { return size == QLatin1String("40x20"); }
    bool tall() const { return h >= 220; }  // room for the formula line
};

// Draws the text into the box (cut at its edges); an empty text draws nothing.
void text(QPainter& p, double x, double y, double w, double h, const QString& s, const QFont& f,
          Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter, const QColor& color = Qt::black);

// Fills a rectangle in black (or `color`) without touching the painter's pen or brush.
void fill(QPainter& p, const QRectF& r, const QColor& color = Qt::black);

// ---------------------------------------------------------------- field texts

QString strength_slot(const LabelFields& f);  // strength trimmed, else volume trimmed
QString meta_line(const LabelFields& f);      // EXP, PURITY, STORE, LOT
QString meta_ids(const LabelFields& f);       // EXP, PURITY, LOT
QString store_line(const LabelFields& f);     // STORE
QString formula_mw(const LabelFields& f);     // formula, M.W.
// Parts joined by three spaces, empty parts left out.
QString join_parts(const std::vector<QString>& parts);

// ---------------------------------------------------------------- stacks

// One line of a vertical stack. Sizes and gaps are fractions of the canvas height.
struct StackLine {
    QString text;
    double size = 0;
    QFont::Weight weight = QFont::Normal;
    double tracking = 0;
    double gap = 0;
    bool hero = false;                    // hero family instead of the label face
    std::optional<double> width = std::nullopt;  // a width of its own instead of the column's
};

// A text as it was placed: what a stack drew, and where.
struct PlacedText {
    QString text;
    QFont font;
    QRectF box;
};

// A running y over a column. Each non-empty line is drawn in a box of its font's pixel
// size × factor and moves y by that plus its gap; an empty line draws nothing and
// leaves y alone. Without a painter the stack only lays out (for measuring).
class Stack {
public:
    Stack(QPainter* p, int h, double x, double y, double width, double factor,
          Qt::Alignment align, bool fitted, const QColor& color = Qt::black);
    void line(const StackLine& l);

    double y;
    std::vector<PlacedText> placed;

private:
    QPainter* p_;
    int h_;
    double x_;
    double width_;
    double factor_;
    Qt::Alignment align_;
    bool fitted_;
    QColor color_;
};

// The two disclaimer lines, upper-cased, in one fitted font chosen by the longer text.
// Pinned, the block ends at yb; flowing, it starts there. Returns the y under the block.
double disclaimers(QPainter& p, double x, double yb, double cw, int h, const LabelFields& f,
                   Qt::Alignment align = Qt::AlignLeft, bool pin = true);

// Ruled key/value rows (the ledger and manifest styles).
struct RuledRow {
    QString key;
    QString value;
};
// The rows of the fields that have a value, in this order: STRENGTH and VOLUME (trimmed),
// the descriptor under `descriptor_key`, EXP, PURITY, STORAGE and, with_formula,
// FORMULA and M.W. Values other than strength and volume are untrimmed, so blanks keep
// their row.
std::vector<RuledRow> data_rows(const LabelFields& f, const QString& descriptor_key, bool with_formula);

struct RuledRowsStyle {
    double disc_h;          // room kept for the disclaimers, in canvas heights
    double min_avail;       // the rows' least total height, in canvas heights
    double key_w;           // key box width, in column widths
    double value_x;         // value box start, in column widths
    double value_w;         // value box width, in column widths
    double value_fit;       // width the value is fitted to, in column widths
    double value_size;      // value start size as a fraction of the row height...
    double value_cap;       // ...capped at this fraction of the canvas height
    double key_cap;         // key size: 0.4 row heights, capped at this fraction of h
    double key_tracking;
};
// Draws the rows from y down to the disclaimers' room above h - pad, sharing the height
// between them; returns the y under them.
double ruled_rows(QPainter& p, int h, int pad, int x, double y, int cw,
                  const std::vector<RuledRow>& rows, const RuledRowsStyle& style);

// ---------------------------------------------------------------- ornaments

void corner_ticks(QPainter& p, int w, int h, double inset, double ln, const QPen& pen);
void diamond(QPainter& p, double cx, double cy, double r, const QColor& color = Qt::black);
void diamond_rule(QPainter& p, double cx, double y, double half, const QPen& pen, double dr);
void hexagon(QPainter& p, double cx, double cy, double r, const QPen& pen);
void hex_cluster(QPainter& p, double cx, double cy, double r, const QPen& pen);
void seal(QPainter& p, double cx, double cy, double R, const QPen& pen, const QString& purity);

// ---------------------------------------------------------------- QR symbol

// The symbol of the trimmed text at level M with a 2-module quiet zone, at the largest
// whole module scale that keeps it, quiet zone included, within target pixels; nullopt
// for empty or unencodable text, or when that scale is below two pixels a module.
std::optional<QImage> qr_image(const QString& data, double target);
// Draws the symbol unscaled, centred on the square box; false (nothing drawn) without one.
bool draw_qr(QPainter& p, const QString& data, double x, double y, double box);
// The symbol, or an outlined square with "QR" in it.
void qr_slot(QPainter& p, const QString& data, double x, double y, double box, int h);
void qr_caption(QPainter& p, double x, double y, double box, int h,
                const QString& caption = QStringLiteral("SCAN"), const QColor& color = Qt::black);

// ---------------------------------------------------------------- output

// Records `dots_per_inch` as the image's resolution, so a PNG of it prints at its size; the
// pixels stay as drawn.
void record_dpi(QImage& image, int dots_per_inch);

// A one-page PDF exactly w_mm × h_mm with the image (already at the printer resolution) over the whole page.
// `title` is the document title a reader shows. Polls `progress` before the file is opened
// and before it is committed.
bool image_pdf(const QImage& img, double w_mm, double h_mm, const QString& path, const QString& title,
               const cw::Progress& progress);

// ---------------------------------------------------------------- styles

QImage render_classic(const LabelFields& f, const QString& size);
QImage render_banner(const LabelFields& f, const QString& size);
QImage render_modern(const LabelFields& f, const QString& size);
QImage render_ledger(const LabelFields& f, const QString& size);
QImage render_chevron(const LabelFields& f, const QString& size);
QImage render_passport(const LabelFields& f, const QString& size);
QImage render_sidebar(const LabelFields& f, const QString& size);
QImage render_corner(const LabelFields& f, const QString& size);
QImage render_badge(const LabelFields& f, const QString& size);
QImage render_manifest(const LabelFields& f, const QString& size);
QImage render_apothecary(const LabelFields& f, const QString& size);
QImage render_seal(const LabelFields& f, const QString& size);
QImage render_ticket(const LabelFields& f, const QString& size);
QImage render_tag_style(const LabelFields& f, const QString& size);
QImage render_mesh(const LabelFields& f, const QString& size);
QImage render_deco(const LabelFields& f, const QString& size);

namespace detail {

// The classic style's geometry, as render_classic draws it.
struct ClassicLayout {
    int w = 0;
    int h = 0;
    int margin = 0;
    int frame_pen = 0;
    int strip_w = 0;        // 0 without a strength slot
    int strip_font_px = 0;  // the strip text's pixel size
    QString strip_text;
    int col_x = 0;
    int col_right = 0;
    double first_y = 0;
    std::vector<PlacedText> lines;  // the stack lines that are drawn, top down
    double y_after = 0;             // y under the last stack line
    double disc_bottom = 0;         // where the disclaimer block ends
};
ClassicLayout classic_layout(const LabelFields& f, const QString& size);

// The chevron's strength as render_chevron draws it: white, right-aligned and vertically
// centred in the box, in the largest font whose ink stays inside the wedge at the text's
// own height. The box's left edge is the wedge's widest point, so nothing of the text is
// cut at the box.
PlacedText chevron_strength(const QString& slot, int w, int h);

// The square a QR style keeps for its symbol, (x, y, side, side) on a canvas of the size;
// nullopt for a style without one.
std::optional<QRectF> qr_box(const QString& style, const QString& size);

// What an ornamented style drew: its texts top down (hand-placed ones included) and the
// boxes of its ornaments by name ("seal", "stub", "notch", "hole", "bar0".."bar2", ...).
struct OrnateLayout {
    std::vector<PlacedText> lines;
    std::map<QString, QRectF> marks;
};
// Renders one of apothecary, seal, ticket, tag, mesh and deco and reports its layout;
// std::out_of_range for another style.
OrnateLayout ornate_layout(const QString& style, const LabelFields& f, const QString& size);

// Packet tags: the text insets (x, y) a border package leaves, and what the tag drew.
QPoint tag_insets(const QString& border, int w, int h);
struct TagDots {
    std::vector<QPointF> centres;  // both columns, left first
    double radius = 0;
};
// The ticket border's perforation dots on a w × h tag.
TagDots ticket_dots(int w, int h);
struct TagLayout {
    QPoint insets;
    std::optional<QRectF> motif;  // centred on the motif's centre, its size square
    double text_l = 0;
    double text_r = 0;
    double gap = 0;
    std::vector<double> sizes;     // the lines' sizes after fitting and scaling
    std::vector<PlacedText> lines;
};
TagLayout tag_layout(const std::vector<QString>& lines, const QString& size, const QString& border,
                     const QString& align, const QString& graphic);

}  // namespace detail

}  // namespace cw::labels
