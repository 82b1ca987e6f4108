// The MPT1327 transmit queue, burst transmission and receiver control (see
// the header). Everything runs in the "MPT task" but MPT_OnModemDone, which
// the modem path calls from the "CP task".
#include "mpt1327/procedures/mpt_txqueue.h"

#include <cstring>

#include "mpt1327/link/mpt_pai.h"
#include "mpt1327/link/mpt_tune.h"
#include "mpt1327/procedures/mpt_trace.h"
#include "mpt1327/stack/mpt_common.h"
#include "mpt1327/stack/mpt_dispatch.h"
#include "mpt1327/stack/mpt_kinds.h"
#include "mpt1327/stack/mpt_personality.h"
#include "mpt1327/stack/mpt_procstart.h"
#include "signalling/codeword/sig_codeword.h"
#include "signalling/codeword/sig_linkutil.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"

namespace {

constexpr uint32_t kInfoBytes = 6;
constexpr uint16_t kPreamble = 0xAAAA;
constexpr uint32_t kAcknowledgeKind = 4;

struct TxQueue {
    uint8_t lastResult;  // of the last burst or key change (1 = done)
    uint8_t count;
    uint8_t read;
    uint8_t write;
    uint8_t entries[MPT_TX_QUEUE_ENTRIES][kInfoBytes];
};

TxQueue g;

[[noreturn]] void Stop(uint32_t caller) { SYSERR_Fatal(0, 0, caller); }

uint8_t Advance(uint8_t index) { return static_cast<uint8_t>((index + 1u) % MPT_TX_QUEUE_ENTRIES); }

// The chain under construction: its first and its last block.
struct Chain {
    MPT_BurstBlock* first = nullptr;
    MPT_BurstBlock* last = nullptr;
};

// Appends a zeroed block of `bits` bits and returns its bit bytes.
uint8_t* Append(Chain& chain, uint32_t bits) {
    const uint32_t bytes = (bits + 7u) / 8u;
    auto* block = static_cast<MPT_BurstBlock*>(OS_Calloc(1, sizeof(MPT_BurstBlock) + bytes));
    block->next = nullptr;
    block->bits = static_cast<uint16_t>(bits);
    if (chain.last == nullptr) {
        chain.first = block;
    } else {
        chain.last->next = block;
    }
    chain.last = block;
    return MPT_BurstBits(block);
}

// Appends one block: preamble_words words of 0xAAAA, then the word `last`
// when with_last.
void AppendWords(Chain& chain, uint32_t preamble_words, bool with_last, uint16_t last) {
    const uint32_t words = preamble_words + (with_last ? 1u : 0u);
    uint8_t* p = Append(chain, words * 16u);
    for (uint32_t i = 0; i < preamble_words; ++i) be::Put16(p + 2 * i, kPreamble);
    if (with_last) be::Put16(p + 2 * preamble_words, last);
}

void Release(MPT_BurstBlock* block) {
    while (block != nullptr) {
        MPT_BurstBlock* next = block->next;
        OS_Free(block);
        block = next;
    }
}

void Post(const MPT_RxCodeword& cw) {
    struct {
        OS_Message header;
        uint8_t body[MPT_MSG_RX_CODEWORD_BYTES - sizeof(OS_Message)];
    } m{};
    static_assert(sizeof m == MPT_MSG_RX_CODEWORD_BYTES);
    m.header = OS_Message{MPT_MSG_RX_CODEWORD_BYTES, MPT_MSG_RX_CODEWORD, 0};
    MPT_EncodeRxCodeword(&cw, m.body);
    OS_PostMessage(OS_TASK_MPT, &m.header);
}

}  // namespace

extern "C" {

void MPT_QueueCodeword(const uint8_t* codeword) {
    if (codeword == nullptr || g.count >= MPT_TX_QUEUE_ENTRIES) Stop(SYSERR_CALLER());
    std::memcpy(g.entries[g.write], codeword, kInfoBytes);
    g.write = Advance(g.write);
    ++g.count;
}

uint32_t MPT_UnqueueCodeword(uint8_t* out) {
    if (g.count == 0) {
        std::memset(out, 0, kInfoBytes);
        return 0;
    }
    std::memcpy(out, g.entries[g.read], kInfoBytes);
    g.read = Advance(g.read);
    --g.count;
    return 1;
}

uint8_t MPT_QueuedCodewordCount(void) { return g.count; }

void MPT_ClearTxQueue(void) {
    g.count = 0;
    g.read = 0;
    g.write = 0;
    MPT_ModemStopSyncSearch();
}

void MPT_QueueCodewordTimes(const uint8_t* codeword, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) MPT_QueueCodeword(codeword);
}

void MPT_QueueKind(uint32_t kind, uint32_t n) {
    uint8_t field[kInfoBytes] = {};
    MPT_BuildCodeword(kind, field);
    MPT_QueueCodewordTimes(field, n);
}

void MPT_SendKind(uint8_t options, uint32_t kind, uint32_t n) {
    MPT_QueueKind(kind, n);
    MPT_TransmitQueued(options);
}

void MPT_SendAcknowledge(void) {
    MPT_SetDecodedU8(MPT_D_N, 0);
    MPT_SendKind(MPT_BURST_CONTROL_SYNC, kAcknowledgeKind, 1);
    MPT_RearmReceiver();
}

void MPT_TransmitQueued(uint8_t options) {
    MPT_SetReceiveMode(MPT_RX_OFF);
    if (MPT_PaiIsActive() != 0) {
        MPT_PaiTransmit(options);
        return;
    }
    if (g.count == 0) Stop(SYSERR_CALLER());

    const bool data = (options & MPT_BURST_DATA) != 0;
    const bool control = (options & MPT_BURST_CONTROL_SYNC) != 0;
    Chain chain;
    if (data) {
        AppendWords(chain, MPT_GetLeadingPreambleWords(), true, MPT_GetDataSyncWord());
    } else {
        AppendWords(chain, 1, true, control ? MPT_GetControlSyncWord() : MPT_GetTrafficSyncWord());
    }
    // Between two codewords on a traffic channel outside data mode: the
    // preamble word and the traffic-channel sync word again.
    const bool separators = !data && !control;
    uint8_t info[kInfoBytes];
    bool first = true;
    while (MPT_UnqueueCodeword(info) != 0) {
        if (!first && separators) AppendWords(chain, 1, true, MPT_GetTrafficSyncWord());
        first = false;
        uint8_t* p = Append(chain, 64);
        std::memcpy(p, info, kInfoBytes);
        be::Put16(p + kInfoBytes, SIG_CodewordCheckBits(info));
        MPT_CodewordToText(p, 8, MPT_TRACE_SENT, 0);
    }
    const uint8_t trailing = data ? MPT_GetTrailingPreambleWords() : 0;
    if (trailing != 0) {
        AppendWords(chain, trailing, false, 0);
    } else {
        Append(chain, 1);
    }

    const uint8_t header1 = (options & MPT_BURST_NO_HEADER1) == 0 ? 1 : 0;
    const uint8_t header2 = (options & MPT_BURST_NO_HEADER2) == 0 ? 1 : 0;
    MPT_ModemPostWords(header1, header2, chain.first, &MPT_OnModemDone);
    SIG_WaitPeerSignal();
    Release(chain.first);
}

void MPT_OnModemDone(uint8_t result) {
    g.lastResult = result;
    SIG_PostPeerSignal();
}

uint32_t MPT_KeyAndWait(uint8_t on) {
    if (MPT_PaiIsActive() == 0) {
        MPT_ModemPostKey(on, &MPT_OnModemDone);
        SIG_WaitPeerSignal();
    }
    return g.lastResult == 1 ? 1 : 0;
}

void MPT_SetReceiveMode(uint8_t mode) {
    if ((mode & MPT_RX_BIT_SEARCH) != 0) {
        uint8_t count = 1;
        uint16_t word1 = 0;
        uint16_t word2 = 0;
        if ((mode & MPT_RX_BIT_CONTROL) != 0) {
            word1 = MPT_GetControlSyncWord();
        } else {
            word1 = MPT_GetTrafficSyncWord();
            if ((mode & MPT_RX_BIT_DATA) != 0) {
                count = 2;
                word2 = MPT_GetDataSyncWord();
            }
        }
        if (MPT_PaiIsActive() != 0) {
            MPT_PaiStartSyncSearch(count, word1, word2);
        } else {
            MPT_ModemStartSyncSearch(count, word1, word2);
        }
    } else if ((mode & MPT_RX_BIT_STOP) != 0) {
        MPT_ModemStopSyncSearch();
    }
}

void MPT_PostSyncDetected(uint16_t word, int16_t level) {
    MPT_RxCodeword cw{};
    if (word == MPT_GetControlSyncWord()) cw.flags |= MPT_CW_CONTROL_SYNC;
    if (word == MPT_GetTrafficSyncWord() || word == MPT_GetDataSyncWord()) cw.flags |= MPT_CW_TRAFFIC_SYNC;
    cw.levels[0] = level;
    cw.source = MPT_SOURCE_STACK;
    Post(cw);
}

void MPT_PostReceivedCodeword(const uint8_t codeword[8], const int16_t levels[4]) {
    uint8_t word[8];
    std::memcpy(word, codeword, sizeof word);
    MPT_RxCodeword cw{};
    if (SIG_CodewordDecode(word) != SIG_DECODE_FAILED) {
        MPT_CodewordToText(word, 8, MPT_TRACE_RECEIVED, 0);
        cw.flags = MPT_CW_CODEWORD;
        std::memcpy(cw.info, word, kInfoBytes);
        cw.checkWord = be::Get16(word + kInfoBytes);
    } else {
        MPT_CodewordToText(word, 8, MPT_TRACE_RECEIVED, 1);
        cw.flags = MPT_CW_CODEWORD | MPT_CW_FAILED;
    }
    for (uint32_t i = 0; i < 4; ++i) cw.levels[i] = levels[i];
    cw.source = MPT_SOURCE_RECEIVER;
    Post(cw);
}

void MPT_ResetTxQueue(void) { g = TxQueue{}; }

void MPT_TxQueueIndicesForTest(uint8_t* read, uint8_t* write) {
    *read = g.read;
    *write = g.write;
}

uint8_t MPT_TxLastResultForTest(void) { return g.lastResult; }
}
