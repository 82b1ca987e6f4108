// Stand-in until the socket layer's IP stack moves received buffers into
// holders itself: a heap copy of a socket buffer chain in a packet-buffer
// holder.
// Runs in the caller's task.
#pragma once

#include <cstdint>

#include "net/ipsock.h"
#include "system/util_pbuf.h"

inline constexpr uint32_t IPSOCK_ERR_HOLDER_SHORT = 65;  // the copy came out short

extern "C" {
// A holder over a heap copy of the whole chain (reported when the copy is
// short: the holder keeps what came out); the chain is freed. A null chain
// gives null.
UTIL_PbufHolder* IPSOCK_BufferToHolder(IPSOCK_Chain* chain);
}
