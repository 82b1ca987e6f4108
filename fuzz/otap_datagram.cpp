// OTAP datagrams as the bearer delivers them: the unicast and broadcast
// parsers, every accessor and dump of what they accept, and the hole-list
// reader.
//
// Input: the first byte chooses the bearer's maximum datagram size (16 +
// the byte, so 16..271), the rest is one datagram.
// Findings: a fatal stop; a parsed unicast datagram whose body length and
// type disagree with the parse rules (a checked one under 8 bytes, a body
// shorter than its type's); a dump that runs past its buffer or is not
// terminated; a hole list whose ranges are not ascending or that has more
// ranges than whole entries; a heap block left after the datagram is freed.
#include <cstdint>
#include <cstring>

#include "board_run.h"
#include "otap/otap_datagram.h"
#include "otap/otap_udp.h"
#include "system/os_heap.h"

namespace {

const uint8_t* g_data;
size_t g_size;

uint32_t LiveBlocks() {
    OS_HeapStats heap;
    OS_HeapGetStats(&heap);
    return heap.live_count;
}

// A dump into a buffer of `size` with guard bytes behind it.
template <typename F>
void CheckDump(F dump, uint32_t size) {
    char text[160];
    std::memset(text, 0x5A, sizeof text);
    const uint32_t n = dump(text, size);
    if (size != 0 && (n >= size || text[n] != '\0')) fuzz::Finding("a dump not terminated within its size");
    for (uint32_t i = size; i < sizeof text; ++i) {
        if (text[i] != 0x5A) fuzz::Finding("a dump wrote past its size");
    }
}

void Unicast(const OTAP_Buffer* b) {
    OTAP_UnicastDatagram* d = OTAP_ParseDatagram(b);
    if (d == nullptr) return;
    const uint8_t type = OTAP_GetType(d);
    const uint8_t kind = OTAP_GetCheckKind(d);
    if (type < 1 || type > 14) fuzz::Finding("a type outside 1..14 parsed");
    if (kind > 1) fuzz::Finding("check kind 2 or 3 parsed");
    if (kind == 1 && b->length < 8) fuzz::Finding("a checked datagram under 8 bytes parsed");
    const uint32_t body = OTAP_GetBodyLength(d);
    if (body + 6 + (kind == 1 ? 2u : 0u) != b->length) fuzz::Finding("body length disagrees with the length");
    if (body < OTAP_TypeBodyLength(type)) fuzz::Finding("a body shorter than its type's parsed");
    volatile uint32_t sink = OTAP_GetR(d) + OTAP_GetWindow(d) + OTAP_GetNs(d) + OTAP_GetT(d) + OTAP_GetRegisterId(d) +
                             OTAP_GetRegistered(d) + OTAP_GetSufi(d) + OTAP_GetOperationType(d) +
                             OTAP_GetManifestFlag(d) + OTAP_GetBlockSize(d) + OTAP_GetBlockCount(d);
    (void)sink;
    for (uint32_t size : {0u, 1u, 12u, 40u, 128u}) {
        CheckDump([d](char* t, uint32_t s) { return OTAP_DumpDatagram(d, t, s); }, size);
    }
    OTAP_FreeDatagram(d);
}

void Broadcast(const OTAP_Buffer* b) {
    OTAP_BroadcastDatagram* d = OTAP_ParseBroadcast(b);
    if (d == nullptr) return;
    if (OTAP_IsControl(d)) {
        volatile uint32_t sink = OTAP_GetControlType(d) + OTAP_GetControlSufi(d) + OTAP_GetTransferAddress(d) +
                                 OTAP_GetAbortReason(d);
        (void)sink;
        if (OTAP_GetControlType(d) == OTAP_CONTROL_HOLE_LIST) {
            OTAP_BlockRange* list = OTAP_ReadHoleList(d);
            if (OTAP_RangeCount(list) > (b->length - 5u) / 5) fuzz::Finding("more ranges than whole entries");
            for (const OTAP_BlockRange* r = list; r != nullptr && r->next != nullptr; r = r->next) {
                if (r->next->first < r->first) fuzz::Finding("a hole list out of order");
            }
            OTAP_RangeFreeList(list);
        }
        for (uint32_t size : {0u, 1u, 12u, 40u, 128u}) {
            CheckDump([d](char* t, uint32_t s) { return OTAP_DumpControl(d, t, s); }, size);
        }
    } else {
        volatile uint32_t sink = OTAP_GetBlockNumber(d) + OTAP_GetDataSufi(d) + OTAP_GetPayloadLength(d);
        (void)sink;
        if (OTAP_GetPayloadLength(d) + 7u != b->length) fuzz::Finding("payload length disagrees with the length");
        for (uint32_t size : {0u, 1u, 12u, 40u, 128u}) {
            CheckDump([d](char* t, uint32_t s) { return OTAP_DumpDataBlock(d, t, s); }, size);
        }
    }
    OTAP_FreeBroadcast(d);
}

void Body() {
    const uint32_t before = LiveBlocks();
    OTAP_UdpResetForTest();
    OTAP_UdpSetLimitsForTest(static_cast<uint16_t>(16 + g_data[0]), 9600);
    OTAP_Buffer* b = OTAP_BufferFromBytes(g_data + 1, static_cast<uint32_t>(g_size - 1));
    if (b != nullptr) {
        Unicast(b);
        Broadcast(b);
        for (uint32_t size : {0u, 2u, 30u, 128u}) {
            CheckDump([b](char* t, uint32_t s) { return OTAP_DumpBuffer(b, t, s); }, size);
        }
        OTAP_BufferFree(b);
    }
    if (LiveBlocks() != before) fuzz::Finding("a heap block is left after the datagram");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::InstallFatalStopHook();
    spine::MapRam();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 272) return -1;
    g_data = data;
    g_size = size;
    fuzz::RunOnBoard(Body);
    return 0;
}
