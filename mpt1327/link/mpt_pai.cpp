// The codeword interface, receive side: the "MPT_PAI task", the peer's
// blocks (streams, inserts, traffic blocks), the 50 ms tick that plays the
// tuned channel's content to the stack, and the status shared with it.
#include "mpt1327/link/mpt_pai.h"

#include <cstring>
#include <initializer_list>

#include <cyg/kernel/kapi.h>

#include "mpt1327/link/mpt_chanops.h"
#include "mpt1327/link/mpt_pai_state.h"
#include "mpt1327/mpt_task.h"
#include "mpt1327/procedures/mpt_txqueue.h"
#include "mpt1327/stack/mpt_dispatch.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "system/util_random.h"
#include "trunking/core/trk_options.h"

namespace mpt_pai {

State g{};

void PostToPai(void (*fn)(void*)) { OS_PostCall(OS_TASK_MPT_PAI, fn); }

}  // namespace mpt_pai

namespace {

using namespace mpt_pai;

// A byte in front of the state: a reset is pending.
uint8_t g_resetPending = 1;

// Held blocks: header bytes, then items.
constexpr uint32_t kStreamHeader = 5;
constexpr uint32_t kInsertHeader = 5;
constexpr uint32_t kTrafficHeader = 9;

// Stream kinds.
constexpr uint8_t kKindNew = 0;
constexpr uint8_t kKindItemZero = 1;
constexpr uint8_t kKindCycling = 2;

// Insert marks: a request of mark 1 (item 0 is due) or 2 (a cycling item is due).
constexpr uint8_t kMarkOne = 1;
constexpr uint8_t kMarkTwo = 2;

// Rows of bit errors by level -120..-110 dBm: bit i set gives the i-th of 20
// consecutive codewords two inverted bits.
constexpr uint32_t kErrorPattern[11] = {0xFFFFF, 0xF7FEF, 0xCF5DF, 0xB3799, 0x38769, 0x34684,
                                        0x14284, 0x01482, 0x20480, 0x20080, 0x00400};
constexpr uint8_t kPatternLength = 20;

[[noreturn]] void Fatal(uint32_t info) { SYSERR_Fatal(0, info, SYSERR_CALLER()); }

uint16_t ChannelOf(const uint8_t* b) { return static_cast<uint16_t>((b[2] & 3u) << 8 | b[3]); }

int16_t LevelOf(uint8_t levelByte) { return static_cast<int16_t>((levelByte & 0x3F) * 10 - 1200); }

uint32_t Items(const Held& h, uint32_t header) { return (h.length - header) / MPT_PAI_ITEM_BYTES; }

uint8_t* Item(const Held& h, uint32_t header, uint32_t i) { return h.block + header + i * MPT_PAI_ITEM_BYTES; }

bool IsAddress(const uint8_t* item) { return (item[0] & 0x80) != 0; }

void Release(Held& h) {
    if (h.block != nullptr) OS_Free(h.block);
    h = Held{};
}

void DiscardAssembly() {
    if (g.assembly != nullptr) OS_Free(g.assembly);
    g.assembly = nullptr;
    g.assemblyLength = 0;
    g.assemblyCapacity = 0;
    g.assemblyKind = Assembly::None;
    g.assemblyChannel = 0;
}

// Hands the assembled block over (the assembly is reset, not released).
Held TakeAssembly() {
    const Held h{g.assembly, g.assemblyLength};
    g.assembly = nullptr;
    DiscardAssembly();
    return h;
}

void StartAssembly(Assembly kind, uint16_t channel, uint32_t size) {
    DiscardAssembly();
    g.assembly = static_cast<uint8_t*>(OS_Malloc(size));
    std::memset(g.assembly, 0, size);
    g.assemblyCapacity = size;
    g.assemblyKind = kind;
    g.assemblyChannel = channel;
}

// Appends a segment's items to the assembly. A segment that belongs to no
// assembly of its kind and channel, or whose items do not fit the block
// sized at the first segment, is refused: reported, the assembly discarded.
bool Append(Assembly kind, uint16_t channel, const uint8_t* items, uint32_t count) {
    const uint32_t bytes = count * MPT_PAI_ITEM_BYTES;
    if (g.assembly == nullptr || g.assemblyKind != kind || g.assemblyChannel != channel ||
        g.assemblyLength + bytes > g.assemblyCapacity) {
        SYSERR_Report(MPT_PAI_ERR_SEGMENT_REFUSED, SYSERR_CALLER(), channel, count);
        DiscardAssembly();
        return false;
    }
    std::memcpy(g.assembly + g.assemblyLength, items, bytes);
    g.assemblyLength += bytes;
    return true;
}

// The channel's first insert that may stand in for stream items (mark 2).
Held* FindInsert(uint16_t channel) {
    for (Held& h : g.inserts) {
        if (h.block == nullptr || ChannelOf(h.block) != channel) continue;
        if (h.block[1] != kMarkOne && h.block[1] != kMarkTwo) Fatal(h.block[1]);
        if (h.block[1] == kMarkTwo) return &h;
    }
    return nullptr;
}

void RemoveInsert(Held& h) {
    Release(h);
    if (g.insertCount > 0) --g.insertCount;
}

void DropStreamAndInserts(uint16_t channel) {
    for (Held& h : g.streams) {
        if (h.block != nullptr && ChannelOf(h.block) == channel) Release(h);
    }
    for (Held& h : g.inserts) {
        if (h.block != nullptr && ChannelOf(h.block) == channel) RemoveInsert(h);
    }
}

// Releases the head of the traffic queue.
void DropTraffic() {
    if (g.trafficCount == 0) return;
    Release(g.traffic[g.trafficRead]);
    g.trafficRead = static_cast<uint8_t>((g.trafficRead + 1) % 4);
    --g.trafficCount;
}

void FlushTraffic() {
    for (Held& h : g.traffic) Release(h);
    g.trafficWrite = g.trafficRead = g.trafficCount = 0;
}

Held* CurrentStream() {
    uint8_t slot = 0;
    return MPT_PaiFindStream(g.channel, &slot) == 1 ? &g.streams[slot] : nullptr;
}

// The item of the channel's insert for a request of mark 1 or 2, or null.
const uint8_t* TakeInsertItem(uint16_t channel, uint8_t request) {
    Held* ins = FindInsert(channel);
    if (ins == nullptr) return nullptr;
    const uint8_t* item = Item(*ins, kInsertHeader, ins->block[0]);
    if (request == kMarkOne && IsAddress(item)) return nullptr;
    return item;
}

void AdvanceInsert(uint16_t channel, uint8_t request) {
    Held* ins = FindInsert(channel);
    if (ins == nullptr) return;
    if (request == kMarkOne && IsAddress(Item(*ins, kInsertHeader, ins->block[0]))) return;
    if (++ins->block[0] >= Items(*ins, kInsertHeader)) RemoveInsert(*ins);
}

// Before synchronisation: 1 when the word is an expected sync word, which
// then marks the link synchronised and reports the sync event.
bool Synchronise(uint16_t word) {
    if (MPT_PaiIsExpectedSync(word) == 0) return false;
    g.matchedSync = word;
    g.linkFlags |= kSynchronised;
    MPT_PostSyncDetected(word, g.level);
    return true;
}

// Two inverted bits of the item (bit 0 of a byte its least significant).
void InvertBit(uint8_t* item, uint32_t position) { item[position / 8] ^= static_cast<uint8_t>(1u << (position % 8)); }

void DeliverCodeword(const uint8_t* item) {
    uint8_t word[8];
    std::memcpy(word, item, sizeof word);  // errors go to the copy: the stream keeps its items
    if ((g.status & kInject) != 0 && g.level >= -1200 && g.level <= -1100) {
        if (g.errorPosition == 0) g.errorPosition = kPatternLength;
        const uint32_t row = static_cast<uint32_t>(g.level / 10 + 120);
        if ((kErrorPattern[row] >> (kPatternLength - g.errorPosition) & 1u) != 0) {
            const uint32_t x = static_cast<uint32_t>(UTIL_RandomRange(0, 63));
            InvertBit(word, x);
            InvertBit(word, (x + 12) % 63);
        }
        --g.errorPosition;
    }
    const int16_t levels[4] = {g.level, g.level, g.level, g.level};
    MPT_PostReceivedCodeword(word, levels);
}

void DeliverOnChannel() {
    if ((g.status & (kCarrier | kData)) != (kCarrier | kData) || (g.linkFlags & kReceiverOn) == 0) return;
    if (Held* s = CurrentStream()) {
        const uint8_t* item = nullptr;
        switch (s->block[1]) {
            case kKindNew: return;
            case kKindItemZero:
                item = TakeInsertItem(g.channel, kMarkOne);
                if (item == nullptr) item = Item(*s, kStreamHeader, 0);
                break;
            case kKindCycling:
                item = TakeInsertItem(g.channel, kMarkTwo);
                if (item == nullptr) item = Item(*s, kStreamHeader, s->block[0] + 1u);
                break;
            default: Fatal(s->block[1]);
        }
        if ((g.linkFlags & kSynchronised) != 0) {
            DeliverCodeword(item);
        } else {
            Synchronise(be::Get16(item + 6));
        }
        return;
    }
    if (g.trafficCount == 0) return;
    const Held& head = g.traffic[g.trafficRead];
    if (head.block[1] != 1) Fatal(head.block[1]);
    if ((g.linkFlags & kSynchronised) == 0 && !Synchronise(be::Get16(head.block + 7))) return;
    DeliverCodeword(Item(head, kTrafficHeader, head.block[0]));
}

void AdvanceStreams() {
    for (Held& s : g.streams) {
        if (s.block == nullptr) continue;
        const uint16_t channel = ChannelOf(s.block);
        uint8_t& cursor = s.block[0];
        uint8_t& kind = s.block[1];
        switch (kind) {
            case kKindNew: kind = IsAddress(Item(s, kStreamHeader, cursor + 1u)) ? kKindItemZero : kKindCycling; break;
            case kKindItemZero:
                AdvanceInsert(channel, kMarkOne);
                kind = kKindCycling;
                break;
            case kKindCycling:
                AdvanceInsert(channel, kMarkTwo);
                cursor = static_cast<uint8_t>((cursor + 1u) % (Items(s, kStreamHeader) - 1));
                kind = IsAddress(Item(s, kStreamHeader, cursor + 1u)) ? kKindItemZero : kKindCycling;
                break;
            default: Fatal(kind);
        }
    }
}

void AdvanceTraffic() {
    if (g.trafficCount == 0) return;
    Held& head = g.traffic[g.trafficRead];
    if (++head.block[0] < Items(head, kTrafficHeader)) return;
    DropTraffic();
    if (g.trafficCount == 0 && g.flagTimer != nullptr) OS_TimerStart(g.flagTimer, MPT_PAI_FLAG_MS);
}

void Tick() {
    if (g.channel == 0) return;
    DeliverOnChannel();
    AdvanceStreams();
    AdvanceTraffic();
}

void ClearTrafficFlags() {
    g.lastTraffic[0] &= static_cast<uint8_t>(~0x88u);
    MPT_PaiRefreshStatus();
}

// Timer expiries post their work to the "MPT_PAI task".
void TickCall(void*) { Tick(); }
void FlagCall(void*) { ClearTrafficFlags(); }
void PacingCall(void*) { MPT_PaiPacingDue(); }
void StopCall(void*) { MPT_PaiStop(); }
void TickExpired() { PostToPai(&TickCall); }
void FlagExpired() { PostToPai(&FlagCall); }
void PacingExpired() { PostToPai(&PacingCall); }

void Reset() {
    for (Held& h : g.tx) Release(h);  // blocks left from before a stop
    MPT_PaiClearAll();
    g = State{};
    TRK_SetLastRssi(MPT_PAI_NO_LEVEL);
    g.level = MPT_PAI_NO_LEVEL;
    g.active = 1;
    g.tickTimer = OS_TimerCreateCall(&TickExpired);
    OS_TimerStartPeriodic(g.tickTimer, MPT_PAI_TICK_MS);
    g.pacingTimer = OS_TimerCreateCall(&PacingExpired);
    g.flagTimer = OS_TimerCreateCall(&FlagExpired);
    g_resetPending = 0;
}

// ---- the peer's blocks

void OnStreamSegment(const uint8_t* b, uint32_t length) {
    const uint16_t channel = static_cast<uint16_t>((b[1] & 3u) << 8 | b[2]);
    const uint8_t count = b[3] & 0x0F;
    const uint8_t index = b[3] >> 4 & 3;
    const uint8_t last = b[3] >> 6 & 3;
    if (count == 0) {
        DiscardAssembly();
        if ((b[1] & 0x04) != 0) {
            MPT_PaiClearAll();
            OS_PostEvent(OS_TASK_MPT, MPT_MSG_LINK_CLEARED, 0);
        } else {
            DropStreamAndInserts(channel);
        }
        MPT_PaiRefreshStatus();
        return;
    }
    if (length < MPT_PAI_STREAM_HEADER + count * MPT_PAI_ITEM_BYTES) {
        SYSERR_Report(MPT_PAI_ERR_SEGMENT_REFUSED, SYSERR_CALLER(), channel, length);
        DiscardAssembly();
        return;
    }
    if (index == 0) {
        StartAssembly(Assembly::Stream, channel,
                      index == last ? count * MPT_PAI_ITEM_BYTES + kStreamHeader : 104u * (last + 1u) + kStreamHeader);
        g.assembly[2] = b[1] & 3;
        g.assembly[3] = b[2];
        g.assemblyLength = kStreamHeader;
    }
    if (!Append(Assembly::Stream, channel, b + MPT_PAI_STREAM_HEADER, count) || index != last) return;

    Held block = TakeAssembly();
    if (Items(block, kStreamHeader) < 2) {
        // A stream cycles items 1..n-1 after item 0: it needs two at least.
        SYSERR_Report(MPT_PAI_ERR_STREAM_TOO_SHORT, SYSERR_CALLER(), channel, Items(block, kStreamHeader));
        Release(block);
        return;
    }
    DropTraffic();
    std::memset(g.lastTraffic, 0, sizeof g.lastTraffic);
    uint8_t slot = 0;
    switch (MPT_PaiFindStream(channel, &slot)) {
        case 1:
            std::memcpy(block.block + 2, g.streams[slot].block + 2, 3);
            Release(g.streams[slot]);
            g.streams[slot] = block;
            break;
        case 2: g.streams[slot] = block; break;
        default: Release(block); break;
    }
    MPT_PaiRefreshStatus();
}

void OnInsertSegment(const uint8_t* b, uint16_t channel, uint8_t count, uint8_t index, uint8_t last) {
    uint8_t slot = 0;
    if (MPT_PaiFindStream(channel, &slot) != 1) return;  // only for a streamed channel
    uint8_t* stream = g.streams[slot].block;
    if (index == 0) std::memcpy(stream + 2, b + 1, 3);
    if (count == 0) {
        if ((b[1] & 0x80) == 0) stream[2] &= static_cast<uint8_t>(~0x08u);
        stream[2] |= 0x40;
        return;
    }
    if (index == 0) {
        StartAssembly(Assembly::Insert, channel,
                      index == last ? count * MPT_PAI_ITEM_BYTES + kInsertHeader : 96u * (last + 1u) + kInsertHeader);
        g.assembly[1] = b[5] == 0 ? kMarkTwo : kMarkOne;
        g.assembly[2] = b[1] & 3;
        g.assembly[3] = b[2];
        g.assembly[4] = b[5];
        g.assemblyLength = kInsertHeader;
        stream[2] |= 0xC8;
    }
    if (index != last) {
        Append(Assembly::Insert, channel, b + MPT_PAI_SEGMENT_HEADER, count);
        return;
    }
    if (g.assembly == nullptr) {
        SYSERR_Report(MPT_PAI_ERR_INSERT_NO_BLOCK, SYSERR_CALLER(), channel, index);
        return;
    }
    if (!Append(Assembly::Insert, channel, b + MPT_PAI_SEGMENT_HEADER, count)) return;
    if (g.insertCount > 3) SYSERR_Report(MPT_PAI_ERR_INSERT_TABLE_FULL, SYSERR_CALLER(), channel, g.insertCount);
    Held block = TakeAssembly();
    for (Held& h : g.inserts) {
        if (h.block == nullptr) {
            h = block;
            ++g.insertCount;
            return;
        }
    }
    Release(block);
}

void OnTrafficSegment(const uint8_t* b, uint16_t channel, uint8_t count, uint8_t index, uint8_t last) {
    if (index == 0) DiscardAssembly();
    if (index == last) {
        if (b[2] != g.lastTraffic[1] || (b[1] & 3) != (g.lastTraffic[0] & 3)) FlushTraffic();
        std::memcpy(g.lastTraffic, b + 1, 3);
    }
    if (count == 0) {
        g.lastTraffic[0] = static_cast<uint8_t>((g.lastTraffic[0] | 0x40) & ~0x08u);
        return;
    }
    if (index == 0) {
        StartAssembly(Assembly::Traffic, channel,
                      index == last ? count * MPT_PAI_ITEM_BYTES + kTrafficHeader : 96u * (last + 1u) + kTrafficHeader);
        g.assembly[1] = 1;
        g.assembly[2] = b[1] & 3;
        g.assembly[3] = b[2];
        std::memcpy(g.assembly + 4, b + 7, 5);
        g.assemblyLength = kTrafficHeader;
    }
    if (!Append(Assembly::Traffic, channel, b + MPT_PAI_SEGMENT_HEADER, count) || index != last) return;
    if (g.trafficCount >= 4) {
        SYSERR_Report(MPT_PAI_ERR_TRAFFIC_FULL, SYSERR_CALLER(), channel, g.trafficCount);
        DiscardAssembly();
        return;
    }
    g.traffic[g.trafficWrite] = TakeAssembly();
    g.trafficWrite = static_cast<uint8_t>((g.trafficWrite + 1) % 4);
    ++g.trafficCount;
    if (g.flagTimer != nullptr) OS_TimerStop(g.flagTimer);
    g.lastTraffic[0] |= 0x88;
    DropStreamAndInserts(channel);
}

void OnSegment(const uint8_t* b, uint32_t length) {
    const uint16_t channel = static_cast<uint16_t>((b[1] & 3u) << 8 | b[2]);
    const uint8_t count = b[4] & 0x0F;
    if (length < MPT_PAI_SEGMENT_HEADER + count * MPT_PAI_ITEM_BYTES) {
        SYSERR_Report(MPT_PAI_ERR_SEGMENT_REFUSED, SYSERR_CALLER(), channel, length);
        DiscardAssembly();
    } else if ((b[1] & 0x20) != 0) {
        OnInsertSegment(b, channel, count, b[4] >> 4 & 3, b[4] >> 6 & 3);
    } else {
        OnTrafficSegment(b, channel, count, b[4] >> 4 & 3, b[4] >> 6 & 3);
    }
    MPT_PaiRefreshStatus();
}

void OnBlock(const uint8_t* b, uint32_t length) {
    const uint8_t type = length > 0 ? b[0] : 0;
    if (type != MPT_PAI_TYPE_STREAM && type != MPT_PAI_TYPE_SEGMENT) Fatal(type);
    if (g.active == 0) return;
    const uint32_t header = type == MPT_PAI_TYPE_STREAM ? MPT_PAI_STREAM_HEADER : MPT_PAI_SEGMENT_HEADER;
    if (length < header) {
        SYSERR_Report(MPT_PAI_ERR_SEGMENT_REFUSED, SYSERR_CALLER(), type, length);
        return;
    }
    if (type == MPT_PAI_TYPE_STREAM) {
        OnStreamSegment(b, length);
    } else {
        OnSegment(b, length);
    }
}

}  // namespace

extern "C" {

void MPT_PaiTaskInit(void) { g_resetPending = 1; }

void MPT_PaiHandleMessage(OS_Message* msg) {
    if (msg->number == MPT_MSG_PAI_BLOCK) {
        if (msg->length < sizeof(MPT_PaiBlockMessage)) Fatal(msg->length);
        const auto* m = reinterpret_cast<const MPT_PaiBlockMessage*>(msg);
        uint8_t* block = m->block.get();
        if (g_resetPending == 0 && block != nullptr) OnBlock(block, m->length);
        if (block != nullptr) OS_Free(block);
        return;
    }
    if (g_resetPending == 0) Fatal(msg->number);
    if (msg->number == MPT_MSG_RX_RESET) Reset();
}

uint32_t MPT_PaiIsActive(void) { return g.active; }

uint32_t MPT_PaiHasCarrier(void) { return g.status & kCarrier; }

void MPT_PaiTune(uint16_t channel) {
    g.channel = channel;
    g.linkFlags &= static_cast<uint8_t>(~kTransmitting);
    MPT_PaiRefreshStatus();
    OS_SleepMs(40);
    if (MPT_IsLent() != 0) return;
    struct {
        OS_Message header;
        uint8_t body[8];
    } m{};
    m.header = OS_Message{sizeof m, MPT_MSG_CHANNEL_STATE, 0};
    be::Put32(m.body, (g.status & kCarrier) != 0 ? 1u : 2u);
    be::Put16(m.body + 4, static_cast<uint16_t>(TRK_GetLastRssi()));
    OS_PostMessage(OS_TASK_MPT, &m.header);
}

void MPT_PaiStartSyncSearch(uint8_t mode, uint16_t word1, uint16_t word2) {
    MPT_PaiLock();
    g.linkFlags = static_cast<uint8_t>((g.linkFlags | kReceiverOn) & ~kSynchronised);
    g.syncMode = mode;
    g.sync1 = word1;
    g.sync2 = word2;
    MPT_PaiUnlock();
}

void MPT_PaiStopSyncSearch(void) { g.linkFlags &= static_cast<uint8_t>(~(kReceiverOn | kSynchronised)); }

uint32_t MPT_PaiIsExpectedSync(uint16_t word) {
    if ((g.syncMode == 1 || g.syncMode == 2) && word == g.sync1) return 1;
    return g.syncMode == 2 && word == g.sync2 ? 1 : 0;
}

void MPT_PaiRequestStop(void) { PostToPai(&StopCall); }

void MPT_PaiStop(void) {
    for (OS_Timer** t : {&g.tickTimer, &g.flagTimer, &g.pacingTimer}) {
        if (*t != nullptr && OS_TimerIsValid(*t)) OS_TimerDelete(t);
        *t = nullptr;
    }
    MPT_PaiClearAll();
    g.active = 0;
    g_resetPending = 1;
}

void MPT_PaiLock(void) {
    cyg_scheduler_lock();
    ++g.lockCount;
}

void MPT_PaiUnlock(void) {
    if (g.lockCount == 0) Fatal(0);
    --g.lockCount;
    cyg_scheduler_unlock();
}

uint32_t MPT_PaiFindStream(uint16_t channel, uint8_t* slot) {
    MPT_PaiLock();
    uint32_t result = 0;
    for (uint8_t i = 0; i < 4; ++i) {
        const Held& h = g.streams[i];
        if (h.block != nullptr && ChannelOf(h.block) == channel) {
            *slot = i;
            result = 1;
            break;
        }
        if (h.block == nullptr && result == 0) {
            *slot = i;
            result = 2;
        }
    }
    MPT_PaiUnlock();
    return result;
}

void MPT_PaiRefreshStatus(void) {
    MPT_PaiLock();
    uint8_t flags = 0;
    uint8_t level = 0;
    bool source = false;
    g.status = 0;
    if ((g.linkFlags & kTransmitting) == 0) {
        uint8_t slot = 0;
        if (MPT_PaiFindStream(g.channel, &slot) == 1) {
            const uint8_t* s = g.streams[slot].block;
            flags = s[2];
            level = s[4];
            g.status = kHasStream;
            source = true;
        } else if (g.channel != 0 && g.channel == ((g.lastTraffic[0] & 3u) << 8 | g.lastTraffic[1])) {
            flags = g.lastTraffic[0];
            level = g.lastTraffic[2];
            source = true;
        }
    }
    if (source) {
        if ((flags & 0x80) != 0) g.status |= kCarrier;
        if ((flags & 0x08) != 0) g.status |= kData;
        if ((level & 0x80) != 0) g.status |= kInject;
        g.level = LevelOf(level);
    } else {
        g.level = MPT_PAI_NO_LEVEL;
        g.matchedSync = 0;
    }
    TRK_SetLastRssi(g.level);
    MPT_PaiUnlock();
}

void MPT_PaiClearAll(void) {
    DiscardAssembly();
    for (Held& h : g.streams) Release(h);
    for (Held& h : g.inserts) Release(h);
    g.insertCount = 0;
    FlushTraffic();
    std::memset(g.lastTraffic, 0, sizeof g.lastTraffic);
}

void MPT_PaiReset(void) {}

void MPT_SetPaiActiveForTest(uint32_t active) { g.active = static_cast<uint8_t>(active); }

void MPT_PaiForgetForTest(void) {
    g = State{};
    g.level = MPT_PAI_NO_LEVEL;
    g_resetPending = 1;
}

int16_t MPT_PaiLevelForTest(void) { return g.level; }
uint8_t MPT_PaiStatusForTest(void) { return g.status; }
uint8_t MPT_PaiLinkFlagsForTest(void) { return g.linkFlags; }

uint32_t MPT_PaiStreamCountForTest(void) {
    uint32_t n = 0;
    for (const Held& h : g.streams) n += h.block != nullptr ? 1 : 0;
    return n;
}

uint32_t MPT_PaiInsertCountForTest(void) { return g.insertCount; }
uint32_t MPT_PaiTrafficCountForTest(void) { return g.trafficCount; }
uint32_t MPT_PaiTxCountForTest(void) { return g.txCount; }
}
