// A supplier's promo feed as the fetch reads a reply's body and as a local feed file is read:
// valid entries or none, never a crash. Every entry kept has its required members, trimmed,
// a kind of the two, a threshold inside its range and no expiry before the day, and the file
// reads exactly as the body does.
#include "app/clients/promos.h"
#include "fuzz/fuzz_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

using namespace cw;

namespace {

const QDate TODAY(2026, 3, 2);

bool trimmed_text(const QString& text) { return !text.isEmpty() && text == text.trimmed(); }

bool trimmed_or_missing(const std::optional<QString>& text) { return !text || trimmed_text(*text); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray body = fuzz::bytes_of(data, size);
    const std::vector<promos::Entry> entries = promos::parse_feed_text(body, TODAY);
    fuzz::require(static_cast<qsizetype>(entries.size()) <= body.size(), "more entries than bytes");
    for (const promos::Entry& e : entries) {
        fuzz::require(trimmed_text(e.id) && trimmed_text(e.title), "a required member is blank or untrimmed");
        fuzz::require(e.kind == "promo" || e.kind == "group_buy", "an unknown kind was kept");
        fuzz::require(e.body == e.body.trimmed(), "an untrimmed body");
        for (const auto& text : {e.product_code, e.deadline, e.reward_note, e.channel, e.posted_at, e.expires_at})
            fuzz::require(trimmed_or_missing(text), "an optional text is blank or untrimmed");
        fuzz::require(!e.kit_threshold || (*e.kit_threshold <= promos::MAX_KIT_THRESHOLD &&
                                           *e.kit_threshold >= -promos::MAX_KIT_THRESHOLD),
                      "a threshold outside its range");
        fuzz::require(!promos::expired(e, TODAY), "an expired entry was kept");
    }

    static const QString path = QDir::temp().filePath(QStringLiteral("fuzz_promo_feed_%1.json").arg(QCoreApplication::applicationPid()));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(body) != body.size())
        fuzz::fail("could not write the feed file");
    file.close();
    fuzz::require(promos::load_feed_file(path, TODAY) == entries, "the file reads differently from the body");
    return 0;
}
