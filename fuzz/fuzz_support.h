// What every fuzz target shares: turning the input into Qt types and failing loudly (an abort
// libFuzzer records as a finding) when a property does not hold.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace cw::fuzz {

inline QByteArray bytes_of(const std::uint8_t* data, std::size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

[[noreturn]] inline void fail(const char* what, const char* detail = "") {
    std::fprintf(stderr, "fuzz property broken: %s %s\n", what, detail);
    std::abort();
}

inline void require(bool ok, const char* what) {
    if (!ok) fail(what);
}

// A refusal must say why in words the operator can read.
inline void require_sentence(const std::exception& e) {
    const char* w = e.what();
    if (!w || std::strlen(w) < 8) fail("refusal without a sentence:", w ? w : "(null)");
}

}  // namespace cw::fuzz
