// Stand-in until this module is built: each entry records its call in the
// stand-ins' call log. The modem path's sends and key changes complete from
// the "CP task" (priority 12, less urgent than the "MPT task", so the
// completion never precedes the wait): a call-message there runs the
// completion with the result a test set (1 by default).
#include "mpt1327/link/mpt_tune.h"

#include <cstring>

#include "mpt1327/procedures/mpt_txqueue.h"
#include "system/os_msg.h"
#include "system/os_ptr32.h"
#include "system/os_task.h"
#include "system/util_standin_log.h"

namespace {

// The modem path's least form: the result its completions report, and a
// copy of the last chain of bit blocks (flattened, and each block's length)
// for the tests, taken before the sender releases the chain.
constexpr uint32_t kKeptBytes = 2048;
constexpr uint32_t kKeptBlocks = 128;

struct ModemStandIn {
    uint8_t result = 1;
    uint32_t bits = 0;
    uint32_t blocks = 0;
    uint8_t data[kKeptBytes] = {};
    uint16_t blockBits[kKeptBlocks] = {};
};

ModemStandIn g_modem;

void KeepChain(const MPT_BurstBlock* block) {
    g_modem.bits = 0;
    g_modem.blocks = 0;
    std::memset(g_modem.data, 0, sizeof g_modem.data);
    for (; block != nullptr; block = block->next) {
        if (g_modem.blocks < kKeptBlocks) g_modem.blockBits[g_modem.blocks] = block->bits;
        ++g_modem.blocks;
        const uint8_t* p = MPT_BurstBits(block);
        for (uint32_t i = 0; i < block->bits && g_modem.bits < kKeptBytes * 8u; ++i, ++g_modem.bits) {
            if ((p[i / 8] >> (7 - i % 8) & 1u) != 0) {
                g_modem.data[g_modem.bits / 8] |= static_cast<uint8_t>(0x80u >> (g_modem.bits % 8));
            }
        }
    }
}

// In the "CP task": the completion with the result set for the test.
void Complete(void* payload) {
    uint32_t done = 0;
    std::memcpy(&done, payload, sizeof done);
    OS_U32ToPtr<MPT_ModemDone>(done)(g_modem.result);
}

void PostCompletion(MPT_ModemDone* done) {
    const uint32_t address = OS_FnToU32(done);
    void* payload = OS_AllocCallMsg(OS_TASK_CP, &Complete, sizeof address);
    std::memcpy(payload, &address, sizeof address);
    OS_SendCallMsg(OS_TASK_CP);
}

}  // namespace

extern "C" {
void MPT_TuneChannel(uint16_t channel, uint8_t attribute) {
    STANDIN_Call("MPT_TuneChannel", nullptr, channel, attribute);
}

void MPT_TuneDone(void) {
    STANDIN_Call("MPT_TuneDone", nullptr);
}

void MPT_SetTransmit(uint8_t on) {
    STANDIN_Call("MPT_SetTransmit", nullptr, on);
}

void MPT_TuneParkGuard(void) {
    STANDIN_Call("MPT_TuneParkGuard", nullptr);
}

void MPT_TuneResumeGuard(void) {
    STANDIN_Call("MPT_TuneResumeGuard", nullptr);
}

void MPT_TuneStop(void) {
    STANDIN_Call("MPT_TuneStop", nullptr);
}

void MPT_ModemStartSyncSearch(uint8_t mode, uint16_t word1, uint16_t word2) {
    STANDIN_Call("MPT_ModemStartSyncSearch", nullptr, mode, word1);
    (void)word2;
}

void MPT_ModemStopSyncSearch(void) {
    STANDIN_Call("MPT_ModemStopSyncSearch", nullptr);
}

void MPT_ModemReceiveWord(const OS_Message* msg) {
    STANDIN_Call("MPT_ModemReceiveWord", msg);
}

void MPT_ModemPostWords(uint8_t header1, uint8_t header2, MPT_BurstBlock* chain, MPT_ModemDone* done) {
    STANDIN_Call("MPT_ModemPostWords", nullptr, header1, header2);
    KeepChain(chain);
    PostCompletion(done);
}

void MPT_ModemPostKey(uint8_t on, MPT_ModemDone* done) {
    STANDIN_Call("MPT_ModemPostKey", nullptr, on);
    PostCompletion(done);
}

void MPT_ModemRxOn(const OS_Message* msg) {
    STANDIN_Call("MPT_ModemRxOn", msg);
}

void MPT_TuneReset(void) {
    STANDIN_Call("MPT_TuneReset", nullptr);
}

void MPT_ModemReset(void) {
    STANDIN_Call("MPT_ModemReset", nullptr);
}
void MPT_SetModemResultForTest(uint8_t result) { g_modem.result = result; }

uint32_t MPT_ModemChainBitsForTest(uint8_t* out, uint32_t max_bytes) {
    const uint32_t bytes = (g_modem.bits + 7u) / 8u;
    std::memcpy(out, g_modem.data, bytes < max_bytes ? bytes : max_bytes);
    return g_modem.bits;
}

uint32_t MPT_ModemChainBlocksForTest(uint16_t* bits, uint32_t max) {
    for (uint32_t i = 0; i < g_modem.blocks && i < max; ++i) bits[i] = g_modem.blockBits[i];
    return g_modem.blocks;
}
}
