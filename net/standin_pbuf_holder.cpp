// Stand-in (subsystem 17: the socket layer over the IP stack) until the
// socket layer hands its clients the stack's own buffers.
#include "net/standin_pbuf_holder.h"

#include "system/os_heap.h"
#include "system/syserr.h"

UTIL_PbufHolder* IPSOCK_BufferToHolder(UTIL_Pbuf* chain) {
    if (chain == nullptr) return nullptr;
    const uint16_t length = UTIL_PbufLength(chain);
    auto* copy = static_cast<uint8_t*>(OS_Malloc(length == 0 ? 1u : length));
    const auto got = static_cast<uint16_t>(UTIL_PbufCopyOut(chain, copy, length, 0));
    if (got != length) SYSERR_Report(IPSOCK_ERR_HOLDER_SHORT, SYSERR_CALLER(), length, got);
    IPSOCK_FreeBuffer(chain);
    // The holder owns the copy and carries only the bytes that came out.
    return UTIL_PbufHolderCreate(copy, got, 0);
}
