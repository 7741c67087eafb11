// The books' period text: any text is taken by its shape (a malformed one selects nothing
// and reaches SQL only as a bound value); a pair of days around ':' makes a range.
#include "app/books/finance.h"
#include "fuzz/fuzz_support.h"

#include <stdexcept>

using namespace cw;
using finance::Period;

namespace {

void check(const Period& p) {
    const auto sql = p.sql(QStringLiteral("txn_date"));
    const std::size_t n = sql.params.size();
    switch (p.kind()) {
        case Period::Kind::All: fuzz::require(n == 0, "bound values do not match the period's kind"); break;
        case Period::Kind::Range: fuzz::require(n == 2, "bound values do not match the period's kind"); break;
        case Period::Kind::Day: fuzz::require(n == 1, "bound values do not match the period's kind"); break;
        case Period::Kind::Year:
        case Period::Kind::Month: {
            // A range over the index (the start and the text just above it), or the plain
            // prefix test when the start cannot be bounded.
            fuzz::require(n == 1 || n == 2, "bound values do not match the period's kind");
            if (n == 2) {
                const QString low = sql.params[0].as_text().value_or(QString());
                const QString high = sql.params[1].as_text().value_or(QString());
                fuzz::require(low.size() == high.size() && low.chopped(1) == high.chopped(1) &&
                                  low.back().unicode() + 1 == high.back().unicode(),
                              "the range does not bound exactly the texts that start with the period");
            }
            break;
        }
    }
    fuzz::require(p.contains(std::nullopt) == (p.kind() == Period::Kind::All), "a missing date in a bounded period");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text = QString::fromUtf8(fuzz::bytes_of(data, size));
    try {
        const Period p(text);
        fuzz::require(p.key() == text, "key is not the text given");
        const QString t = text.trimmed();
        fuzz::require((p.kind() == Period::Kind::All) == (t.isEmpty() || t == QLatin1String("all")), "wrong kind");
        check(p);
        if (p.kind() != Period::Kind::All) fuzz::require(p.contains(t.left(10)) || p.kind() == Period::Kind::Day
                                                             || t.size() < 4, "a period misses its own start");
    } catch (const std::invalid_argument& e) {
        fuzz::require_sentence(e);
    }
    const qsizetype colon = text.indexOf(':');
    if (colon < 0) return 0;
    try {
        const Period r(text.left(colon), text.mid(colon + 1));
        fuzz::require(r.kind() == Period::Kind::Range, "a pair is not a range");
        fuzz::require(r.key() == text.left(colon).trimmed() + ':' + text.mid(colon + 1).trimmed(), "range key");
        check(r);
    } catch (const std::invalid_argument& e) {
        fuzz::require_sentence(e);
    }
    return 0;
}
