#include "app/core/numbers.h"

namespace cw::numbers {

QString qty_text(double value) {
    // The 'g' form drops trailing zeros itself; adding 0.0 turns -0 into +0.
    return QString::number(value + 0.0, 'g', 6);
}

}  // namespace cw::numbers
