// The look of the "Make Label" dialog: its status line and the box around the preview, kept
// beside the theme so that the dialog names no colour itself.
#pragma once

#include <QString>

namespace cw::ui::label_style {

extern const QString STATUS_PROGRESS;  // "Scanning for the M2 over Bluetooth…"
extern const QString STATUS_ERROR;     // "Print failed: …", "No printer found — …"
extern const QString PREVIEW_BOX;      // the white, bordered box the preview sits in
extern const QString PREVIEW_CAPTION;  // "Preview"

}  // namespace cw::ui::label_style
