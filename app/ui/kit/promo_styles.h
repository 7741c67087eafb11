// The look of the Promos page: its headings, the feed's status line and cards and the
// group-buy button on them, kept beside the theme so that the page names no colour itself.
#pragma once

#include <QString>

namespace cw::ui::promo_style {

extern const QString SECTION_HEADING;  // "From your supplier", "Your promos"
extern const QString SUB_HEADING;      // "Who to send it to"
extern const QString STATUS_LINE;      // the feed status line and the nudge hint
extern const QString EMPTY_FEED;       // "No supplier promos right now."
extern const QString CARD;             // a feed card (object name "promo_card")
extern const QString GROUP_BUY_TAG;    // "GROUP BUY"
extern const QString PROMO_TAG;        // "PROMO"
extern const QString CARD_TITLE;
extern const QString CARD_DATES;       // "by … · expires …"
extern const QString CARD_BODY;
extern const QString CARD_META;        // product, kits and reward
extern const QString NO_PRODUCT_HINT;  // "Add this product in Products to start a campaign."
extern const QString START_BUTTON;     // "Start campaign"

}  // namespace cw::ui::promo_style
