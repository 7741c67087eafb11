// The look of the BTC Gains page: its comparison and warning banners, the harvest card and the
// colour of a gain or a loss, kept beside the theme so that the page names no colour itself.
#pragma once

#include <QString>

namespace cw::ui::btc_style {

extern const QString COMPARISON_BANNER;  // the green box naming the lowest-gain method
extern const QString WARNING_BANNER;     // the red box of BTC disposed without a lot
extern const QString HARVEST_CARD;       // the white card of tax-loss harvesting (object name "harvest_card")
extern const QString HARVEST_TITLE;      // "Tax-loss harvesting"
extern const QString HARVEST_TEXT;       // its figures
extern const QString SECTION_TITLE;      // "Disposals (BTC spent / sold)", "Lots (BTC acquired)"
extern const QString GAIN_INK;           // a gain of 0 or more in the disposals table
extern const QString LOSS_INK;           // a loss

}  // namespace cw::ui::btc_style
