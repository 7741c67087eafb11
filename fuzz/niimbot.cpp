// Printer replies: any bytes decode to frames the encoder can write again, and the frames
// written again decode to the same frames.
#include "app/devices/niimbot.h"
#include "fuzz/fuzz_support.h"

using namespace cw;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto packets = niimbot::decode_packets(fuzz::bytes_of(data, size));
    QByteArray again;
    for (const auto& p : packets) {
        fuzz::require(p.data.size() <= niimbot::MAX_FRAME_DATA, "a frame longer than the length byte allows");
        again += niimbot::encode_packet(p.code, p.data);
    }
    fuzz::require(niimbot::decode_packets(again) == packets, "re-encoded frames decode differently");
    return 0;
}
