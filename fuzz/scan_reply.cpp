// The scan-log server's reply as the sync reads it: entries, or a refusal that is a runtime
// error with a sentence; every entry read holds only what the reply's members said, and a
// stamp's day, when one is read, is a real day that writes back as the stamp's first ten
// characters.
#include "app/clients/scans.h"
#include "app/core/dates.h"
#include "fuzz/fuzz_support.h"

#include <stdexcept>

using namespace cw;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray body = fuzz::bytes_of(data, size);
    std::vector<scans::RawScan> entries;
    try {
        entries = scans::read_reply(body);
    } catch (const std::runtime_error& e) {
        fuzz::require_sentence(e);
        return 0;
    }
    fuzz::require(static_cast<qsizetype>(entries.size()) <= body.size(), "more entries than bytes");
    for (const scans::RawScan& entry : entries) {
        const std::optional<QDate> day = scans::stamp_day(entry.ts);
        if (!day) continue;
        fuzz::require(dates::in_iso_range(*day), "an impossible day was read");
        fuzz::require(dates::iso(*day) == entry.ts.trimmed().left(10), "the day is not the stamp's as written");
    }
    return 0;
}
