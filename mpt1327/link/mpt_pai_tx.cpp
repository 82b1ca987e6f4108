// The codeword interface, transmit side: the stack's queued codewords packed
// into type 3 blocks in the 8-slot transmit ring, sent to the MAP27 link one
// block at a time paced by each block's air time, and the transmitter state
// blocks. MPT_PaiTransmit waits in the "MPT task" until the pacing (in the
// "MPT_PAI task") reports the end.
#include <cstring>

#include "callproc/cp_mpt_aliases.h"
#include "mpt1327/link/mpt_pai.h"
#include "mpt1327/link/mpt_pai_state.h"
#include "mpt1327/procedures/mpt_trace.h"
#include "mpt1327/procedures/mpt_txqueue.h"
#include "mpt1327/stack/mpt_common.h"
#include "mpt1327/stack/mpt_personality.h"
#include "signalling/codeword/sig_codeword.h"
#include "signalling/codeword/sig_linkutil.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_task.h"
#include "system/os_time.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "trunking/core/trk_options.h"

namespace {

using namespace mpt_pai;

constexpr uint8_t kLevelByte = 25;  // -95 dBm
constexpr uint32_t kStateBlockBytes = 5;
constexpr uint32_t kEmptySlotPacingMs = 20;

[[noreturn]] void Fatal(uint32_t info) { SYSERR_Fatal(0, info, SYSERR_CALLER()); }

uint8_t ChannelHigh() { return static_cast<uint8_t>(g.channel >> 8 & 3u); }
uint8_t ChannelLow() { return static_cast<uint8_t>(g.channel & 0xFFu); }

// Takes a slot at the write position for a block of that many bytes.
uint8_t* QueueSlot(uint32_t bytes) {
    if (g.txCount >= MPT_PAI_TX_MAX_OCCUPIED) Fatal(g.txCount);
    uint8_t* block = static_cast<uint8_t*>(OS_Malloc(bytes));
    std::memset(block, 0, bytes);
    g.tx[g.txWrite] = Held{block, bytes};
    return block;
}

void AdvanceWrite() {
    g.txWrite = static_cast<uint8_t>((g.txWrite + 1) % MPT_PAI_TX_SLOTS);
    ++g.txCount;
}

void StartPacing(uint32_t ms) {
    if (g.pacingTimer == nullptr) return;
    OS_TimerStart(g.pacingTimer, ms != 0 ? ms : kEmptySlotPacingMs);
}

}  // namespace

extern "C" {

uint16_t MPT_PaiSlotDurationMs(const uint8_t* header) {
    const uint32_t count = header[4] & 0x0Fu;
    if (count == 0) return 0;
    if ((header[4] & 0x30u) != 0) return static_cast<uint16_t>(50 * count);
    const uint32_t tail = header[9] != 0 ? 14u * header[9] : 1u;
    return static_cast<uint16_t>(header[7] + 14u * header[8] + tail + 50 * (count - 1) + 14);
}

void MPT_PaiBuildTxHeader(uint8_t slot, uint8_t options) {
    uint8_t* b = g.tx[slot % MPT_PAI_TX_SLOTS].block;
    if (b == nullptr) Fatal(slot);
    const bool control = (options & MPT_PAI_TX_CONTROL) != 0;
    const bool personality = (options & MPT_PAI_TX_PERSONALITY) != 0;
    b[0] = MPT_PAI_TYPE_SEGMENT;
    b[1] = static_cast<uint8_t>(ChannelHigh() | 0x80 | 0x08 | ((options & MPT_PAI_TX_KEEP) != 0 ? 0x40 : 0) |
                                (control ? 0x20 : 0));
    b[2] = ChannelLow();
    b[3] = kLevelByte;
    b[5] = 0;
    b[6] = 0;
    if (control) {
        // The control channel's slot: the stream's cursor, and the time since
        // the last received control-channel codeword in units of 1.2 ms.
        uint8_t stream = 0;
        if (MPT_PaiFindStream(g.channel, &stream) != 1) Fatal(g.channel);
        b[5] = g.streams[stream].block[0];
        const uint32_t elapsed = static_cast<uint32_t>(OS_GetTimeMs()) - MPT_CommonState.lastCodewordTime;
        b[6] = static_cast<uint8_t>((37u + static_cast<uint64_t>(elapsed) * 833u / 1000u) % 256u);
    }
    b[7] = 5;
    b[8] = personality ? MPT_GetLeadingPreambleWords() : 1;
    b[9] = personality ? MPT_GetTrailingPreambleWords() : 0;
    uint16_t sync = MPT_GetTrafficSyncWord();
    if (personality) {
        sync = MPT_GetDataSyncWord();
    } else if (control) {
        sync = MPT_GetControlSyncWord();
    }
    be::Put16(b + 10, sync);
}

void MPT_PaiTransmit(uint8_t options) {
    g.linkFlags |= kTransmitting;
    MPT_PaiRefreshStatus();
    const uint32_t n = MPT_QueuedCodewordCount();
    if (n < 1 || n > MPT_PAI_TX_MAX_CODEWORDS) Fatal(n);

    // Grouped: blocks of 12 codewords, the last with the rest. Single-slot
    // blocks are used only while they fit the ring; a longer burst (such as
    // the pressel-off and disconnect MAINTs of a call's end) is grouped too.
    uint32_t perBlock = 1;
    if ((options & (MPT_PAI_TX_CONTROL | MPT_PAI_TX_PERSONALITY)) != 0 || g.txCount + n > MPT_PAI_TX_MAX_OCCUPIED) {
        perBlock = MPT_PAI_TX_GROUP;
    }
    uint32_t left = n;
    while (left > 0) {
        const uint32_t count = left < perBlock ? left : perBlock;
        const uint8_t slot = g.txWrite;
        uint8_t* block = QueueSlot(MPT_PAI_SEGMENT_HEADER + count * MPT_PAI_ITEM_BYTES);
        MPT_PaiBuildTxHeader(slot, options);
        block[4] = static_cast<uint8_t>(count);
        for (uint32_t i = 0; i < count; ++i) {
            uint8_t* item = block + MPT_PAI_SEGMENT_HEADER + i * MPT_PAI_ITEM_BYTES;
            if (MPT_UnqueueCodeword(item) == 0) Fatal(i);
            be::Put16(item + 6, SIG_CodewordCheckBits(item));
            MPT_CodewordToText(item, 8, MPT_TRACE_SENT, 0);
        }
        AdvanceWrite();
        left -= count;
    }

    if (g.pacingTimer != nullptr) OS_TimerStop(g.pacingTimer);
    StartPacing(MPT_PaiSlotDurationMs(g.tx[g.txRead].block));
    CP_NotifyTxStarted(0);
    SIG_WaitPeerSignal();
    if ((options & MPT_PAI_TX_KEEP) == 0) {
        g.linkFlags &= static_cast<uint8_t>(~kTransmitting);
        MPT_PaiRefreshStatus();
    }
}

void MPT_PaiPacingDue(void) {
    if (g.txCount == 0) {
        CP_NotifyTxEnded();
        SIG_PostPeerSignal();
        return;
    }
    MPT_PaiSendNextSlot();
}

void MPT_PaiSendNextSlot(void) {
    if (g.txCount == 0) return;
    Held& slot = g.tx[g.txRead];
    const uint16_t airTime = MPT_PaiSlotDurationMs(slot.block);
    if (TRK_IsTraceEnabled() && slot.length <= TRK_GetTraceLengthLimit()) {
        MPT_PaiBlockMessage m{};
        m.header = OS_Message{sizeof m, MAP27_MSG_CODEWORD_BLOCK, 0};
        m.block = slot.block;
        m.length = slot.length;
        OS_PostMessage(OS_TASK_MAP27, &m.header);  // the "MAP27 task" releases the block
    } else {
        OS_Free(slot.block);
    }
    slot = Held{};
    g.txRead = static_cast<uint8_t>((g.txRead + 1) % MPT_PAI_TX_SLOTS);
    --g.txCount;
    StartPacing(airTime);
}

void MPT_PaiSetKeyed(uint8_t on) {
    const bool keyed = on != 0;
    if (keyed == ((g.linkFlags & kTransmitting) != 0)) return;
    if (keyed) {
        g.linkFlags |= kTransmitting;
    } else {
        g.linkFlags &= static_cast<uint8_t>(~kTransmitting);
    }
    MPT_PaiRefreshStatus();
    if (keyed) {
        CP_NotifyTxStarted(0);
    } else {
        CP_NotifyTxEnded();
    }
    uint8_t* b = QueueSlot(kStateBlockBytes);
    b[0] = MPT_PAI_TYPE_SEGMENT;
    b[1] = static_cast<uint8_t>(ChannelHigh() | (keyed ? 0x80 : 0) | 0x40 |
                                ((g.linkFlags & kControlMode) != 0 ? 0x20 : 0));
    b[2] = ChannelLow();
    b[3] = kLevelByte;
    b[4] = 0;
    AdvanceWrite();
    MPT_PaiSendNextSlot();
}

void MPT_PaiSetControlChannelMode(uint8_t on) {
    if (on != 0) {
        g.linkFlags |= kControlMode;
    } else {
        g.linkFlags &= static_cast<uint8_t>(~kControlMode);
    }
}
}
