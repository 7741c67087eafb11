// What a D30 tells about itself: an advertised name and service list, and the properties of
// its write characteristic. Input: name, 0x1F, service UUIDs separated by 0x1F, 0x1E, then
// property names separated by 0x1F. The name match holds for any text, only grows with more
// services or a hint in the name, and the write mode follows the one property that matters.
#include "app/devices/phomemo.h"
#include "fuzz/fuzz_support.h"

using namespace cw;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes = fuzz::bytes_of(data, size);
    const qsizetype split = bytes.indexOf('\x1e');
    const QStringList sighting = QString::fromUtf8(split < 0 ? bytes : bytes.left(split)).split(QChar(0x1F));
    const QStringList properties =
        split < 0 ? QStringList{} : QString::fromUtf8(bytes.mid(split + 1)).split(QChar(0x1F), Qt::SkipEmptyParts);
    const QString name = sighting.front();
    const QStringList services = sighting.mid(1);

    const bool candidate = phomemo::is_candidate(name, services);
    fuzz::require(phomemo::is_candidate(name, services) == candidate, "the name match is not repeatable");
    fuzz::require(!candidate || phomemo::is_candidate(name, services + QStringList{"0000180f"}),
                  "an extra advertised service lost the match");
    fuzz::require(phomemo::is_candidate(name + " Phomemo", services), "a name with the maker's name is no candidate");
    fuzz::require(phomemo::is_candidate(name, services + QStringList{QString(phomemo::ALT_SERVICES[1]).toUpper()}),
                  "an advertised write service is no candidate");

    const auto mode = phomemo::write_mode(properties);
    fuzz::require((mode == ble::WriteMode::WithoutResponse) == properties.contains("write-without-response"),
                  "the write mode does not follow write-without-response");
    return 0;
}
