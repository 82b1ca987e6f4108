// Copies between stack buffers and packet-buffer holders (see the header).
#include "net/ipsock_holder.h"

#include "lwip/pbuf.h"

#include "system/os_heap.h"
#include "system/syserr.h"

extern "C" {

UTIL_PbufHolder* IPSOCK_CopyToHolder(const struct pbuf* chain) {
    if (chain == nullptr) return nullptr;
    const uint16_t length = chain->tot_len;
    auto* copy = static_cast<uint8_t*>(OS_Malloc(length == 0 ? 1u : length));
    const u16_t got = pbuf_copy_partial(chain, copy, length, 0);
    if (got != length) SYSERR_Report(IPSOCK_ERR_HOLDER_SHORT, SYSERR_CALLER(), length, got);
    // The holder owns the copy and carries only the bytes that came out.
    return UTIL_PbufHolderCreate(copy, got, 0);
}

UTIL_PbufHolder* IPSOCK_BufferToHolder(struct pbuf* chain) {
    UTIL_PbufHolder* holder = IPSOCK_CopyToHolder(chain);
    if (chain != nullptr) pbuf_free(chain);
    return holder;
}

struct pbuf* IPSOCK_BufferFromHolder(const UTIL_PbufHolder* holder) {
    if (holder == nullptr) return nullptr;
    const uint16_t length = UTIL_PbufHolderTotal(holder);
    pbuf* p = pbuf_alloc(PBUF_RAW, length, PBUF_RAM);  // one piece
    if (p == nullptr) return nullptr;
    const auto got = static_cast<uint16_t>(UTIL_PbufHolderPeek(holder, p->payload, length, 0));
    if (got != length) {
        SYSERR_Report(IPSOCK_ERR_BUFFER_SHORT, SYSERR_CALLER(), length, got);
        pbuf_realloc(p, got);  // never unread memory
    }
    return p;
}

}  // extern "C"
