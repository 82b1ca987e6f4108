// Big-endian 16-bit words of the DSP message payloads the RF modules build
// and take apart.
// Any task or context; no state.
#pragma once

#include <cstdint>

#include "system/be_bytes.h"

namespace rfw {
using be::Put16;
inline uint16_t Get16(const void* bytes, unsigned word = 0) {
    return be::Get16(static_cast<const uint8_t*>(bytes) + 2 * word);
}
// n words into 2n bytes.
inline void PutWords(uint8_t* p, const uint16_t* v, unsigned n) {
    for (unsigned i = 0; i < n; ++i) Put16(p + 2 * i, v[i]);
}
}  // namespace rfw
