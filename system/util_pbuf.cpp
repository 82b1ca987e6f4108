// Packet-buffer chains on the checked heap.
#include "system/util_pbuf.h"

#include <cstring>

#include "system/os_heap.h"
#include "system/syserr.h"

namespace {

// A new node is a chain of one, so its total equals its own length. UTIL_PbufConcat and
// UTIL_PbufTrimEnd adjust the totals later.
UTIL_Pbuf* NewNode(uint8_t* data, uint16_t length, uint32_t flags) {
    auto* node = static_cast<UTIL_Pbuf*>(OS_Malloc(sizeof(UTIL_Pbuf)));
    node->next = nullptr;
    node->data = data;
    node->total = length;
    node->length = length;
    node->flags = flags;
    return node;
}

// Bytes of the chain from offset on that a copy of n bytes covers.
uint32_t Span(const UTIL_Pbuf* chain, uint32_t n, uint32_t offset) {
    // This test also keeps the unsigned subtraction below from wrapping.
    if (offset >= chain->total) {
        return 0;
    }
    const uint32_t available = chain->total - offset;
    // With a total of 10 and offset 7, a request for 5 bytes is cut to 3.
    return n < available ? n : available;
}

}  // namespace

extern "C" UTIL_Pbuf* UTIL_PbufAlloc(const void* data, uint16_t length, uint32_t flags) {
    // The node's data pointer is writable; read-only nodes guard it by flags.
    return NewNode(static_cast<uint8_t*>(const_cast<void*>(data)), length, flags);
}

extern "C" UTIL_Pbuf* UTIL_PbufAllocCopy(const void* data, uint16_t length) {
    auto* copy = static_cast<uint8_t*>(OS_Malloc(length));
    // An empty copy never touches data, so data may be null when length is 0.
    if (length != 0) {
        std::memcpy(copy, data, length);
    }
    return NewNode(copy, length, UTIL_PBUF_OWNED);
}

extern "C" uint32_t UTIL_PbufFlagsFromType(uint32_t type) {
    switch (type) {
        case 1:
            return UTIL_PBUF_REFERENCE;
        case 2:
            return UTIL_PBUF_READ_ONLY;
        // Type 0 and unknown types fall here too, so the node will free their data, which must
        // then be a heap block.
        default:
            return UTIL_PBUF_OWNED;
    }
}

// The next node is not followed or relinked, so a node still inside a chain must be unlinked
// first.
extern "C" void UTIL_PbufFree(UTIL_Pbuf* node) {
    if (node == nullptr) {
        return;
    }
    // The flags are compared as one value, not tested as bits. The data goes first because its
    // pointer is stored in the node.
    if (node->flags == UTIL_PBUF_OWNED) {
        OS_Free(node->data);
    }
    OS_Free(node);
}

extern "C" void UTIL_PbufFreeChain(UTIL_Pbuf* chain) {
    while (chain != nullptr) {
        // The link must be read before the node that holds it is freed.
        UTIL_Pbuf* next = chain->next;
        UTIL_PbufFree(chain);
        chain = next;
    }
}

// On success the tail belongs to head's chain and is freed with it. The result is the joint, not
// the start, so the caller must keep its own head pointer.
extern "C" UTIL_Pbuf* UTIL_PbufConcat(UTIL_Pbuf* head, UTIL_Pbuf* tail) {
    if (head == nullptr || tail == nullptr) {
        return nullptr;
    }
    // The sum is taken in 32 bits, so 40000 + 30000 is seen as 70000 instead of wrapping. Nothing
    // has been changed yet when this refuses.
    if (static_cast<uint32_t>(head->total) + tail->total > 0xFFFFu) {
        SYSERR_Report(UTIL_ERR_PBUF_TOO_LONG, SYSERR_CALLER(), head->total, tail->total);
        return nullptr;
    }
    UTIL_Pbuf* last = head;
    for (UTIL_Pbuf* node = head; node != nullptr; node = node->next) {
        // Each total reaches to the end of the chain, so all nodes ahead of the tail grow by the
        // same amount; the tail's own totals stay right.
        node->total = static_cast<uint16_t>(node->total + tail->total);
        last = node;
    }
    last->next = tail;
    return last;
}

extern "C" uint16_t UTIL_PbufLength(const UTIL_Pbuf* chain) {
    if (chain == nullptr) {
        SYSERR_Report(UTIL_ERR_PBUF_NULL, SYSERR_CALLER(), 0, 0);
        return 0;
    }
    return chain->total;
}

extern "C" uint32_t UTIL_PbufCopyOut(const UTIL_Pbuf* chain, void* dst, uint32_t n, uint32_t offset) {
    if (chain == nullptr) {
        SYSERR_Report(UTIL_ERR_PBUF_NULL, SYSERR_CALLER(), n, offset);
        return 0;
    }
    const uint32_t todo = Span(chain, n, offset);
    auto* out = static_cast<uint8_t*>(dst);
    uint32_t done = 0;
    for (const UTIL_Pbuf* node = chain; node != nullptr && done < todo; node = node->next) {
        // Whole nodes before the start are skipped, and offset becomes relative to the next node.
        // With nodes of 4 and 6 bytes, offset 5 and n 3, the first is skipped and 3 bytes are read
        // from index 1 of the second. Empty nodes are passed over here as well.
        if (offset >= node->length) {
            offset -= node->length;
            continue;
        }
        const uint32_t inNode = node->length - offset;
        const uint32_t step = (todo - done) < inNode ? (todo - done) : inNode;
        std::memcpy(out + done, node->data + offset, step);
        done += step;
        // Only the first node copied from can start in its middle; later ones are read from their
        // first byte.
        offset = 0;
    }
    return done;
}

// This walks the chain as UTIL_PbufCopyOut does, in the other direction. Writing into a
// UTIL_PBUF_REFERENCE node changes the caller's own data.
extern "C" uint32_t UTIL_PbufCopyIn(UTIL_Pbuf* chain, const void* src, uint32_t n, uint32_t offset) {
    if (chain == nullptr) {
        SYSERR_Report(UTIL_ERR_PBUF_NULL, SYSERR_CALLER(), n, offset);
        return 0;
    }
    const uint32_t todo = Span(chain, n, offset);
    const auto* in = static_cast<const uint8_t*>(src);
    uint32_t done = 0;
    for (UTIL_Pbuf* node = chain; node != nullptr && done < todo; node = node->next) {
        if (offset >= node->length) {
            offset -= node->length;
            continue;
        }
        // Only nodes that would be written are checked, so a read-only node may be skipped over.
        // Writable nodes ahead of it have already been overwritten by then.
        if (node->flags == UTIL_PBUF_READ_ONLY) {
            SYSERR_Fatal(UTIL_ERR_PBUF_READ_ONLY, offset, SYSERR_CALLER());
        }
        const uint32_t inNode = node->length - offset;
        const uint32_t step = (todo - done) < inNode ? (todo - done) : inNode;
        std::memcpy(node->data + offset, in + done, step);
        done += step;
        offset = 0;
    }
    return done;
}

// The caller must go on with the returned pointer, since a cut in the first node frees the old
// head.
extern "C" UTIL_Pbuf* UTIL_PbufTrimEnd(UTIL_Pbuf* chain, uint32_t count) {
    if (chain == nullptr) {
        SYSERR_Report(UTIL_ERR_PBUF_NULL, SYSERR_CALLER(), count, 0);
        return nullptr;
    }
    if (count == 0 || count >= chain->total) {
        return chain;
    }
    // From here newEnd is at least 1 and below the total. Nodes of 4, 6 and 5 bytes with count 7
    // give newEnd 8: the first stays with total 8, the second is replaced by a copy of its first 4
    // bytes, and the third is freed.
    const uint32_t newEnd = chain->total - count;
    UTIL_Pbuf* head = chain;
    UTIL_Pbuf* prev = nullptr;
    uint32_t pos = 0;
    for (UTIL_Pbuf* node = chain; node != nullptr; node = node->next) {
        // pos is the number of bytes in the nodes before this one.
        if (pos + node->length <= newEnd) {
            node->total = static_cast<uint16_t>(node->total - count);
            pos += node->length;
            // The cut falls on a node boundary, so no copy is needed. The link is cleared because
            // the nodes behind it are gone.
            if (pos == newEnd) {
                UTIL_PbufFreeChain(node->next);
                node->next = nullptr;
                return head;
            }
            prev = node;
            continue;
        }
        // The new end falls inside this node: keep its first bytes in a
        // node of their own. The copy is owned by the new node whatever the
        // old node's flags, so that it is freed with it.
        UTIL_Pbuf* kept = UTIL_PbufAllocCopy(node->data, static_cast<uint16_t>(newEnd - pos));
        // This must follow the copy, which reads the old node's data. It frees the cut node and
        // everything after it.
        UTIL_PbufFreeChain(node);
        // No earlier node was kept, so the copy becomes the new head.
        if (prev == nullptr) {
            head = kept;
        } else {
            prev->next = kept;
        }
        return head;
    }
    // Reached only if the chain's total is larger than the sum of its node lengths.
    return head;
}

// The data is not copied: for types 1 and 2 it must outlive the holder, while for other types the
// holder's chain takes it over.
extern "C" UTIL_PbufHolder* UTIL_PbufHolderCreate(const void* data, uint16_t length, uint32_t type) {
    auto* holder = static_cast<UTIL_PbufHolder*>(OS_Malloc(sizeof(UTIL_PbufHolder)));
    holder->chain = UTIL_PbufAlloc(data, length, UTIL_PbufFlagsFromType(type));
    holder->offset = 0;
    holder->length = length;
    holder->remaining = length;
    return holder;
}

extern "C" void UTIL_PbufHolderFree(UTIL_PbufHolder* holder) {
    if (holder == nullptr) {
        return;
    }
    UTIL_PbufFreeChain(holder->chain);
    OS_Free(holder);
}

extern "C" uint32_t UTIL_PbufHolderRead(UTIL_PbufHolder* holder, void* dst, uint32_t n) {
    if (holder == nullptr) {
        SYSERR_Report(UTIL_ERR_PBUF_HOLDER_NULL, SYSERR_CALLER(), n, 0);
        return 0;
    }
    const uint32_t done = UTIL_PbufCopyOut(holder->chain, dst, n, holder->offset);
    // A read past the end returns fewer bytes: at offset 8 of 10, asking for 5 gives 2 and leaves
    // offset 10 and remaining 0.
    holder->offset = static_cast<uint16_t>(holder->offset + done);
    // remaining starts from the length at creation, but the copy is bounded by the chain's total.
    // If the chain has grown since, done can exceed remaining, and the floor of 0 prevents a wrap.
    holder->remaining = static_cast<uint16_t>(done < holder->remaining ? holder->remaining - done : 0);
    return done;
}

extern "C" uint32_t UTIL_PbufHolderPeek(const UTIL_PbufHolder* holder, void* dst, uint32_t n, uint32_t offset) {
    if (holder == nullptr) {
        SYSERR_Report(UTIL_ERR_PBUF_HOLDER_NULL, SYSERR_CALLER(), n, offset);
        return 0;
    }
    // The offset counts from the start of the chain, not from the holder's read offset.
    return UTIL_PbufCopyOut(holder->chain, dst, n, offset);
}

extern "C" uint16_t UTIL_PbufHolderTotal(const UTIL_PbufHolder* holder) {
    if (holder == nullptr) {
        SYSERR_Report(UTIL_ERR_PBUF_HOLDER_NULL, SYSERR_CALLER(), 0, 0);
        return 0;
    }
    // Bytes already read still count, because reading leaves the chain's total alone;
    // holder->remaining tracks what is left.
    return UTIL_PbufLength(holder->chain);
}

extern "C" void UTIL_PbufHolderAppend(UTIL_PbufHolder* holder, uint32_t flag, UTIL_Pbuf* chain) {
    (void)flag;
    (void)chain;
    if (holder == nullptr) {
        SYSERR_Report(UTIL_ERR_PBUF_HOLDER_NULL, SYSERR_CALLER(), 0, 0);
    }
}
