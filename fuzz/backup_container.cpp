// The .copw container: any bytes decrypt only when authentic, else raise BackupError with a
// sentence; a container the program wrote decrypts to the same bytes, and one changed byte
// in it is refused. Every decryption derives a scrypt key; the fuzz build derives it with a
// small cost (app/ops/backup.cpp), so that thousands of inputs run each second.
#include "app/ops/backup.h"
#include "fuzz/fuzz_support.h"

using namespace cw;

namespace {
const QString PASSPHRASE = QStringLiteral("fuzz passphrase");
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray input = fuzz::bytes_of(data, size);
    try {
        backup::decrypt_bytes(input, PASSPHRASE);
    } catch (const backup::BackupError& e) {
        fuzz::require_sentence(e);
    }

    // One input in eight also stands for a plaintext: written, read back, and tampered with.
    if (size == 0 || (data[0] & 7) != 0 || size > 4096) return 0;
    const QByteArray container = backup::encrypt_bytes(input, PASSPHRASE);
    fuzz::require(backup::decrypt_bytes(container, PASSPHRASE) == input, "container does not decrypt to its bytes");
    QByteArray changed = container;
    const qsizetype at = static_cast<qsizetype>(data[size - 1]) % changed.size();
    changed[at] = static_cast<char>(changed[at] ^ 0x01);
    try {
        backup::decrypt_bytes(changed, PASSPHRASE);
        fuzz::fail("a changed container decrypted");
    } catch (const backup::BackupError& e) {
        fuzz::require_sentence(e);
    }
    return 0;
}
