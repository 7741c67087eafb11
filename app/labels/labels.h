// The vial-label renderer: monochrome labels drawn at the printer's resolution, exported
// as PNG or as a one-page PDF of the label's exact size.
//
// Geometry is expressed in fractions of the canvas, so a label at 203 and at 300 dpi has
// the same physical layout. The resolution and the hero typeface are process-wide and
// outlive each call: set them before every render. Everything here runs on the GUI
// thread only (a QGuiApplication must exist); it reads no settings and no database.
#pragma once

#include "app/core/progress.h"

#include <QFont>
#include <QImage>
#include <QSize>
#include <QString>
#include <QVariant>

#include <map>
#include <vector>

namespace cw::labels {

// The texts of one vial label. An empty member is an absent field.
struct LabelFields {
    QString brand{};       // upper-cased, hero face
    QString name{};        // upper-cased, hero face
    QString descriptor{};  // a short line under the name, used as typed
    QString strength{};    // e.g. "10 MG"
    QString volume{};      // fill volume, shown where strength is when strength is empty
    QString batch{};       // "LOT " + value
    QString exp{};         // "EXP " + value
    QString purity{};      // "PURITY " + value
    QString storage{};     // "STORE " + value
    QString formula{};     // formula line, only on canvases at least 220 px high
    QString mw{};          // "M.W. " + value on the formula line
    QString disc1{};       // disclaimer lines, upper-cased
    QString disc2{};
    QString qr{};          // what the QR styles encode
};

// A key with the name the label dialog shows for it.
struct Choice {
    QString key;
    QString label;
};

struct LabelSize {
    QString key;
    double width_mm;
    double height_mm;
};

// '40x20', '40x30', '50x30', in this order.
extern const std::vector<LabelSize> SIZES;
// Size key -> "40 × 20 mm".
extern const std::map<QString, QString> SIZE_LABEL;
// The sixteen style keys with their display names, in the dialog's order.
extern const std::vector<Choice> STYLES;
inline constexpr const char* DEFAULT_STYLE = "classic";
// The hero typefaces, in the dialog's order.
extern const std::vector<Choice> NAME_FONTS;
inline constexpr const char* DEFAULT_NAME_FONT = "oswald";

inline constexpr int DEFAULT_DPI = 203;

// Sets the resolution of every later vial-label render: a positive whole number is used,
// a real number is truncated (250.9 gives 250), text must read as a whole number
// ("300"); anything else, absent included, gives 203.
void set_dpi(const QVariant& dpi);
int dpi();

// Sets the hero typeface of every later render; an unknown key gives 'oswald'.
void set_name_font(const QString& key);
QString name_font();

// Pixel width and height of a size key at the current resolution;
// std::out_of_range for a key outside SIZES.
QSize size_px(const QString& size);

// The label face's family name ("Arial" when the Oswald files did not load). Loads the
// font files on the first call and keeps the answer for the life of the process.
QString register_fonts();
// Display-face key -> family name, for the files under fonts/tags that loaded.
const std::map<QString, QString>& register_tag_fonts();

// The label in `style` (an unknown style draws as 'classic') at the current resolution
// and hero face. std::out_of_range for a size outside SIZES, before anything is drawn.
QImage render_label(const LabelFields& fields, const QString& size = QStringLiteral("40x20"),
                    const QString& style = QStringLiteral("classic"));

// Writes the image as PNG (whatever the path's extension) through a temporary file renamed at
// the end. False when the file could not be written; a failed write leaves no partial file
// behind, and a cancel of `progress` throws cw::Cancelled with nothing written at `path`.
bool save_png(const QImage& img, const QString& path, const cw::Progress& progress = cw::Progress::none());

// Renders as render_label does and writes a one-page PDF whose page is the size's
// millimetres, with the raster filling it, through a temporary file renamed at the end.
// False when the file could not be written; cw::Cancelled on a cancel, nothing written.
bool label_pdf(const LabelFields& fields, const QString& size, const QString& path,
               const QString& style = QStringLiteral("classic"), const cw::Progress& progress = cw::Progress::none());
// The writing half of label_pdf, for a caller that renders on the GUI thread (the renderer's
// fonts and resolution live there) and writes on a worker: `img` is render_label's image of
// `fields` at `size`. Safe on any thread.
bool label_image_pdf(const QImage& img, const LabelFields& fields, const QString& size, const QString& path,
                     const cw::Progress& progress = cw::Progress::none());

// ---------------------------------------------------------------- packet tags
//
// Free-form tags for packets and bags, drawn for the D30 at its own resolution whatever
// set_dpi says; shapes and text are antialiased. The hero face set by set_name_font
// serves every line.

inline constexpr int D30_DPI = 203;
// '40x12', '30x12', '40x15', '12x12', in this order.
extern const std::vector<LabelSize> D30_SIZES;
// Size key -> "40 × 12 mm".
extern const std::map<QString, QString> D30_SIZE_LABEL;
// The twelve border packages with their display names, in the dialog's order.
extern const std::vector<Choice> TAG_BORDERS;
inline constexpr const char* DEFAULT_TAG_BORDER = "hairline";
// The motifs drawn left of the text, 'none' first.
extern const std::vector<Choice> TAG_GRAPHICS;
inline constexpr const char* DEFAULT_TAG_GRAPHIC = "none";

// Pixel width and height of a D30_SIZES key at 203 dpi; std::out_of_range for another key.
QSize tag_size_px(const QString& size);

// Up to three lines (the rest are ignored; blank ones are dropped), each shrunk to fit.
// An unknown border draws the hairline; an unknown graphic, or 'none', no motif; an align
// other than 'center' left-aligns. std::out_of_range for a size outside D30_SIZES.
QImage render_tag(const std::vector<QString>& lines, const QString& size = QStringLiteral("40x12"),
                  const QString& border = QStringLiteral("hairline"),
                  const QString& align = QStringLiteral("center"),
                  const QString& graphic = QStringLiteral("none"));

// Renders as render_tag does and writes a one-page PDF of the size's exact millimetres
// through a temporary file renamed at the end. False when the file could not be written;
// cw::Cancelled on a cancel, nothing written.
bool tag_pdf(const std::vector<QString>& lines, const QString& size, const QString& path,
             const QString& border = QStringLiteral("hairline"),
             const QString& align = QStringLiteral("center"),
             const QString& graphic = QStringLiteral("none"),
             const cw::Progress& progress = cw::Progress::none());
// The writing half of tag_pdf, as label_image_pdf is of label_pdf: `img` is render_tag's image
// of `lines` at `size`. Safe on any thread.
bool tag_image_pdf(const QImage& img, const std::vector<QString>& lines, const QString& size, const QString& path,
                   const cw::Progress& progress = cw::Progress::none());

}  // namespace cw::labels
