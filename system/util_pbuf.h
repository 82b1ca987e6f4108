// Chained packet buffers and a reading holder over a chain.
//
// A chain is a singly linked list of nodes; each node knows its own length
// and the length from itself to the end of the chain. A node either owns its
// data (freed with the node) or references the caller's data, optionally
// read-only (writing into a read-only node is a fatal stop). Null chains and
// holders are reported and the operation does nothing (returning 0 or null).
// Nothing is locked: each chain belongs to one task.
#pragma once

#include <cstdint>

inline constexpr uint32_t UTIL_PBUF_OWNED = 0;      // the node owns its data
inline constexpr uint32_t UTIL_PBUF_REFERENCE = 1;  // data referenced, not owned
inline constexpr uint32_t UTIL_PBUF_READ_ONLY = 2;  // data referenced read-only

// Error codes of this module.
inline constexpr uint32_t UTIL_ERR_PBUF_NULL = 1240;       // report
inline constexpr uint32_t UTIL_ERR_PBUF_READ_ONLY = 1241;  // fatal
inline constexpr uint32_t UTIL_ERR_PBUF_TOO_LONG = 1242;   // report
inline constexpr uint32_t UTIL_ERR_PBUF_HOLDER_NULL = 1243;  // report

struct UTIL_Pbuf {
    UTIL_Pbuf* next;  // next node or null
    uint8_t* data;    // this node's bytes
    uint16_t total;   // bytes from this node to the end of the chain
    uint16_t length;  // bytes in this node
    uint32_t flags;   // UTIL_PBUF_OWNED, _REFERENCE or _READ_ONLY
};

struct UTIL_PbufHolder {
    UTIL_Pbuf* chain;
    uint16_t offset;     // read offset, 0 at creation
    uint16_t length;     // fixed at creation
    uint16_t remaining;  // bytes not yet read
};

extern "C" {
// A new node over the caller's data; with UTIL_PBUF_OWNED the data (a heap
// block) passes to the node.
UTIL_Pbuf* UTIL_PbufAlloc(const void* data, uint16_t length, uint32_t flags);
// A new node owning a heap copy of the data.
UTIL_Pbuf* UTIL_PbufAllocCopy(const void* data, uint16_t length);
// Node flags for a holder type: 1 -> reference, 2 -> read-only, else owned.
uint32_t UTIL_PbufFlagsFromType(uint32_t type);
// Frees one node (and its data when owned); null is ignored.
void UTIL_PbufFree(UTIL_Pbuf* node);
// Frees every node of the chain in order; null is ignored.
void UTIL_PbufFreeChain(UTIL_Pbuf* chain);
// Links tail after the last node of head, adding tail's total to the total of
// every node of head, and returns that last node. Does nothing (and returns
// null) when either is null or the joined length would not fit in 16 bits
// (reported).
UTIL_Pbuf* UTIL_PbufConcat(UTIL_Pbuf* head, UTIL_Pbuf* tail);
// The chain's total length.
uint16_t UTIL_PbufLength(const UTIL_Pbuf* chain);
// Copies min(n, total - offset) bytes from offset bytes into the chain;
// returns the count (0 for an offset at or past the end).
uint32_t UTIL_PbufCopyOut(const UTIL_Pbuf* chain, void* dst, uint32_t n, uint32_t offset);
// Overwrites min(n, total - offset) bytes of the chain from offset on; returns
// the count. The chain is not extended.
uint32_t UTIL_PbufCopyIn(UTIL_Pbuf* chain, const void* src, uint32_t n, uint32_t offset);
// Removes the last count bytes and returns the new head. Nodes wholly past
// the new end are freed; a node cut in the middle is replaced by a new node
// owning a heap copy of its kept bytes. A count of at least the total leaves
// the chain unchanged.
UTIL_Pbuf* UTIL_PbufTrimEnd(UTIL_Pbuf* chain, uint32_t count);

// A holder over a new node for the data (flags from UTIL_PbufFlagsFromType).
UTIL_PbufHolder* UTIL_PbufHolderCreate(const void* data, uint16_t length, uint32_t type);
// Frees the chain and the holder; null is ignored.
void UTIL_PbufHolderFree(UTIL_PbufHolder* holder);
// Copies from the read offset, advancing it; returns the count.
uint32_t UTIL_PbufHolderRead(UTIL_PbufHolder* holder, void* dst, uint32_t n);
// Copies from the given chain offset; the holder is unchanged.
uint32_t UTIL_PbufHolderPeek(const UTIL_PbufHolder* holder, void* dst, uint32_t n, uint32_t offset);
// The total of the holder's chain.
uint16_t UTIL_PbufHolderTotal(const UTIL_PbufHolder* holder);
// Kept for the data link's call sites: has no effect on the holder (a null
// holder is reported); the chain stays with the caller.
void UTIL_PbufHolderAppend(UTIL_PbufHolder* holder, uint32_t flag, UTIL_Pbuf* chain);
}
