// Stand-in until the socket layer's IP stack moves received buffers into
// holders itself.
#include "net/standin_pbuf_holder.h"

#include "system/os_heap.h"
#include "system/syserr.h"

extern "C" {

UTIL_PbufHolder* IPSOCK_BufferToHolder(IPSOCK_Chain* chain) {
    if (chain == nullptr) return nullptr;
    const uint16_t length = IPSOCK_GetBufferLength(chain);
    auto* copy = static_cast<uint8_t*>(OS_Malloc(length == 0 ? 1u : length));
    const uint16_t got = IPSOCK_CopyBuffer(chain, copy, length);
    if (got != length) SYSERR_Report(IPSOCK_ERR_HOLDER_SHORT, SYSERR_CALLER(), length, got);
    IPSOCK_FreeBuffer(chain);
    // The holder owns the copy and carries only the bytes that came out.
    return UTIL_PbufHolderCreate(copy, got, 0);
}

}  // extern "C"
