// Photographed price lists rebuilt from the recogniser's observations. Each observation is
// three bytes (y, x, height on a 0..255 scale), a length byte and that many bytes of text.
// Any observations give records with a code in capitals, at least one price column of digits
// (cents kept as ".dd"), `price` one of them, and every column choice staying inside them.
#include "app/stock/pricelist_images.h"
#include "fuzz/fuzz_support.h"

#include <QRegularExpression>

#include <vector>

using namespace cw;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<pricelist::Observation> obs;
    std::size_t i = 0;
    while (i + 4 <= size) {
        pricelist::Observation o;
        o.y = data[i] / 255.0;
        o.x = data[i + 1] / 255.0;
        o.height = data[i + 2] / 255.0;
        const std::size_t n = std::min<std::size_t>(data[i + 3], size - i - 4);
        o.text = QString::fromUtf8(reinterpret_cast<const char*>(data + i + 4), static_cast<qsizetype>(n));
        obs.push_back(o);
        i += 4 + n;
    }
    static const QRegularExpression price_shape(QStringLiteral("^\\d+(\\.\\d\\d)?$"));
    const int index = size > 0 ? data[0] % 5 : 0;
    auto rows = pricelist::_grid_records(obs, index);
    for (const auto& r : rows) {
        fuzz::require(!r.code.isEmpty() && r.code == r.code.toUpper(), "a record without its code in capitals");
        fuzz::require(!r.prices.isEmpty() && r.prices.contains(r.price), "a price outside the row's columns");
        for (const QString& p : r.prices) fuzz::require(price_shape.match(p).hasMatch(), "a price that is no digits");
    }
    pricelist::apply_price_tier(rows, 9);
    for (const auto& r : rows) fuzz::require(r.price == r.prices.back(), "a column past the last is not the last");
    fuzz::require(pricelist::max_price_tiers(rows) >= 1, "no price column");
    return 0;
}
