// The pasted payment checks: any text, for any asset, gives a verdict without throwing; a
// refusal is a warning ("⚠ …"), an acceptance says nothing or confirms ("✓ …"), blank text
// is (true, "") and blanks around the text change nothing. The first byte picks the asset.
#include "app/stock/orders.h"
#include "fuzz/fuzz_support.h"

#include <iterator>

using namespace cw;
using orders::CheckResult;

namespace {

const QString WARNING = QString::fromUtf8("⚠ ");
const QString CONFIRMATION = QString::fromUtf8("✓ ");

// Checks what must hold for one result whatever the check. A refusal has to carry text: the
// warning prefix takes two UTF-16 units, so a size above 8 leaves at least seven for the sentence
// itself.
void require_verdict(const CheckResult& r, const QString& text) {
    if (r.ok)
        fuzz::require(r.message.isEmpty() || r.message.startsWith(CONFIRMATION), "an acceptance that is no confirmation");
    else
        fuzz::require(r.message.startsWith(WARNING) && r.message.size() > 8, "a refusal without its warning");
    // Compares the whole result, so blank text may not even earn a confirmation.
    if (text.trimmed().isEmpty()) fuzz::require(r == CheckResult{}, "blank text flagged");
}

// Runs a check on the text, on the text between blanks, and on nothing.
template <typename Check>
CheckResult check_all_ways(const QString& text, Check&& check) {
    const CheckResult r = check(text);
    require_verdict(r, text);
    // Comparing message as well as verdict means a reply that quoted the untrimmed text would fail
    // here.
    fuzz::require(check(QStringLiteral(" \t") + text + QStringLiteral("\n ")) == r, "blanks around changed the verdict");
    // A missing text is a separate input from an empty one and must give the same plain
    // acceptance.
    fuzz::require(check(std::nullopt) == CheckResult{}, "no text flagged");
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const QString ASSETS[] = {QString(), QStringLiteral("BTC"), QStringLiteral(" btc "), QStringLiteral("ETH"),
                                     QStringLiteral("USDC"), QStringLiteral("usdt"), QStringLiteral("XMR")};
    // The remainder keeps the index inside the table of seven: byte 9 picks entry 2, " btc ".
    // Empty input has no first byte to read, and size - 1 below would wrap round.
    const QString asset = size > 0 ? ASSETS[data[0] % std::size(ASSETS)] : QString();
    const QString text = size > 0 ? QString::fromUtf8(fuzz::bytes_of(data + 1, size - 1)) : QString();
    try {
        const CheckResult btc = check_all_ways(text, [](const std::optional<QString>& t) { return orders::check_btc_address(t); });
        // Blank text is accepted too but has no prefix to test.
        if (btc.ok && !text.trimmed().isEmpty()) {
            const QString a = text.trimmed();
            fuzz::require(a.startsWith(QLatin1String("bc1"), Qt::CaseInsensitive) || a.startsWith(u'1') || a.startsWith(u'3'),
                          "a BTC address accepted without its prefix");
        }
        const CheckResult crypto = check_all_ways(
            text, [&](const std::optional<QString>& t) { return orders::check_crypto_address(t, asset); });
        const QString kind = asset.trimmed().toUpper();
        // No asset counts as BTC, so both routes must agree down to the message.
        if (kind.isEmpty() || kind == QLatin1String("BTC")) fuzz::require(crypto == btc, "BTC checked two ways");
        if (kind == QLatin1String("XMR")) fuzz::require(crypto == CheckResult{}, "an unknown asset flagged");

        const CheckResult txid = check_all_ways(text, [](const std::optional<QString>& t) { return orders::check_txid(t); });
        if (txid.ok && !text.trimmed().isEmpty()) {
            QString body = text.trimmed();
            // The prefix is optional: 66 characters starting with 0x leave the same 64 as a bare
            // id.
            if (body.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) body = body.mid(2);
            bool hex = body.size() == 64;
            // Spelled-out ranges admit ASCII digits only; QChar::isDigit would also pass digits of
            // other scripts.
            for (const QChar c : body)
                hex = hex && ((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'));
            fuzz::require(hex, "a txid accepted that is not 64 hex digits");
        }
    } catch (const std::exception& e) {
        fuzz::fail("a payment check threw:", e.what());
    }
    return 0;
}
