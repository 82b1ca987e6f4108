// Big-endian 16-bit words of the DSP message payloads the RF modules build
// and take apart.
#pragma once

#include <cstdint>

namespace rfw {
inline void Put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
inline uint16_t Get16(const void* bytes, unsigned word = 0) {
    const uint8_t* p = static_cast<const uint8_t*>(bytes) + 2 * word;
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}
// n words into 2n bytes.
inline void PutWords(uint8_t* p, const uint16_t* v, unsigned n) {
    for (unsigned i = 0; i < n; ++i) Put16(p + 2 * i, v[i]);
}
}  // namespace rfw
