// The look of the purchase-order screens (the order and optimizer dialogs, the fulfilment
// stepper, the message dialogs and the Orders page): their colours and style sheets, kept
// beside the theme so that no page or dialog names a colour itself.
#pragma once

#include <QColor>
#include <QString>

namespace cw::ui::order_style {

extern const QString NOTE;           // a grey 12 px hint or note
extern const QString BUTTON_GREY;    // a secondary action of these screens ("Close", "Ship-To…")
extern const QString BUTTON_GREEN;   // "Suggest Order"
extern const QString BUTTON_CYAN;    // "Mark Received →"
extern const QString PAGE_TITLE;     // the Orders page title
extern const QString LEAD_LINE;      // the Orders page's lead-time line

// Where a drafted message goes: with a contact on file, and without one.
extern const QString SEND_TO_BANNER;
extern const QString SEND_TO_BANNER_NO_CONTACT;
extern const QString MESSAGE_BOX;    // the drafted message, monospace

// The order dialog.
extern const QString LOCK_BAR_SENT;      // frame "lock_bar"
extern const QString LOCK_BAR_PAID;
extern const QString LOCK_BAR_UNLOCKED;
extern const QString LOCK_TEXT_SENT;     // its message
extern const QString LOCK_TEXT_PAID;
extern const QString LOCK_TEXT_UNLOCKED;
extern const QString LINES_TABLE;
extern const QString TOTAL_LINE;

// The fulfilment stepper.
extern const QString STEPPER_HEADING;
extern const QString STAGE_BANNER;
extern const QString STEP_DONE;      // a card (frame "step") whose stage is behind the order
extern const QString STEP_CURRENT;
extern const QString STEP_PENDING;
extern const QString MARK_DONE;      // the card's marker
extern const QString MARK_CURRENT;
extern const QString MARK_PENDING;
extern const QString STEP_TITLE;
extern const QString CHECK_OK;       // a payment check that passed
extern const QString CHECK_WARN;     // one that warns
extern const QString NETWORK_REMINDER;
extern const QString CHECKLIST_BOX;  // frame "checklist"
extern const QString CHECKLIST_HEADING;
extern const QString CHECKLIST_ITEM;
extern const QString CHECK_BOX;      // a check box on a card, its box drawn on any background
extern const QString EXPLORER_BUTTON;
extern const QString FUNDS_NOTE;
extern const QString REASSURANCE;
extern const QString SEGMENT_LINE;

// The optimizer dialog.
extern const QString RECOMMENDATION;
QColor recommended_row();            // the cells of the recommended option
QColor stage_colour(const QString& stage);  // a fulfilment stage's text colour

}  // namespace cw::ui::order_style
