// Field reads of a group-0x1C message image for the MMI's handlers: the
// body is big-endian, positions count from the start of the message (the
// 8-byte header, the node block at 8..11, the payload from 12). A field
// that lies beyond the message's length reads as 0, so a short message
// never makes a handler read past its end.
// Any task: inline functions on the caller's message, no state.
#pragma once

#include <cstdint>
#include <cstring>

#include "system/be_bytes.h"
#include "system/os_msg.h"

namespace msgf {

inline const uint8_t* Bytes(const OS_Message* m) { return reinterpret_cast<const uint8_t*>(m); }
inline uint32_t Word(const OS_Message* m, uint32_t at) {
    return m->length >= at + 4 ? be::Get32(Bytes(m) + at) : 0;
}
inline uint16_t Half(const OS_Message* m, uint32_t at) {
    return m->length >= at + 2 ? be::Get16(Bytes(m) + at) : 0;
}
inline uint8_t Byte(const OS_Message* m, uint32_t at) { return m->length > at ? Bytes(m)[at] : 0; }
inline uint8_t SourceNode(const OS_Message* m) { return Byte(m, 10); }
inline uint8_t DestNode(const OS_Message* m) { return Byte(m, 8); }
inline uint8_t DestSub(const OS_Message* m) { return Byte(m, 9); }

// Copies n bytes from position at into out; the part beyond the message's
// length is zero.
inline void Copy(const OS_Message* m, uint32_t at, uint8_t* out, uint32_t n) {
    std::memset(out, 0, n);
    if (m->length <= at) return;
    const uint32_t avail = m->length - at;
    std::memcpy(out, Bytes(m) + at, avail < n ? avail : n);
}

// The NUL-terminated text at position at, copied into a field of size
// characters (NUL included), bounded by the message's end too.
inline void Text(const OS_Message* m, uint32_t at, char* out, uint32_t size, uint32_t bound = 0xFFFFFFFFu) {
    if (size == 0) return;
    uint32_t limit = size - 1;
    if (bound < limit) limit = bound;
    uint32_t i = 0;
    for (; i < limit && at + i < m->length; ++i) {
        const char c = static_cast<char>(Bytes(m)[at + i]);
        if (c == '\0') break;
        out[i] = c;
    }
    out[i] = '\0';
}

}  // namespace msgf
