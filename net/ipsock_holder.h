// The socket layer's copies between the IP stack's packet buffers and the
// packet-buffer holders that modules outside the stack read: a holder over
// a heap copy of a whole buffer chain, and a single-piece stack buffer
// over a copy of a holder's bytes.
// Runs in the caller's task (stack buffers are taken and released under
// the scheduler lock).
#pragma once

#include <cstdint>

#include "system/util_pbuf.h"

struct pbuf;

inline constexpr uint32_t IPSOCK_ERR_HOLDER_SHORT = 65;  // chain -> holder copied short
inline constexpr uint32_t IPSOCK_ERR_BUFFER_SHORT = 32;  // holder -> buffer copied short

extern "C" {
// A holder over a heap copy of the whole chain (reported when the copy is
// short: the holder keeps what came out); the chain is freed. Null for a
// null chain.
UTIL_PbufHolder* IPSOCK_BufferToHolder(struct pbuf* chain);
// A new single-piece stack buffer with a copy of the holder's bytes
// (reported when short: the buffer keeps what came out); the holder stays
// the caller's. Null for a null holder or when the stack has no buffer.
struct pbuf* IPSOCK_BufferFromHolder(const UTIL_PbufHolder* holder);
// The holder copy without freeing the chain.
UTIL_PbufHolder* IPSOCK_CopyToHolder(const struct pbuf* chain);
}
