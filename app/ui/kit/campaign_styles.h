// The look of the Campaigns page: its filter pickers, the message card, the preview box and
// the cells of a missing contact, kept beside the theme so that the page names no colour.
#pragma once

#include <QString>

namespace cw::ui::campaign_style {

extern const QString CAPTION;          // a filter's caption
QString picker();                      // the filters' combo and spin boxes
extern const QString CARD;             // the message card (object name "message_card")
extern const QString CARD_CAPTION;     // "MESSAGE"
extern const QString EDITOR;           // the template editor
extern const QString TOKEN_HINT;       // the line of tokens under it, and the hint under the table
extern const QString PREVIEW;          // the preview of the selected client's message
extern const QString PREVIEW_PROBLEM;  // the preview of a template that cannot be rendered
extern const QString STATUS;           // the status line
extern const QString STATUS_FAILED;    // the status line after a failed export
extern const QString MISSING_FILL;     // the background of a contact cell with nothing on file

}  // namespace cw::ui::campaign_style
