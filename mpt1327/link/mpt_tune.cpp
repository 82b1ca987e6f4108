// MPT1327 tuning and the modem receive path (see the header). The "MPT task"
// tunes through call processing and blocks on the tune semaphore until the
// "CP task" reports the channel ready; a guard timer reports a slow tune and
// stops the system when the tune has not completed 600 ms after its request.
// Once call processing has shut down (a switch-off or restart under way) it
// drops whatever would complete a tune: no tune is asked of it any more, and
// the guard of a tune still waiting stands down.
// The words the modem receives come back to the "MPT task" one by one and
// are assembled into codewords after the sync word.
#include "mpt1327/link/mpt_tune.h"

#include <cstring>

#include <cyg/kernel/kapi.h>

#include "callproc/core/cp_state.h"
#include "drivers/audio_route.h"
#include "mpt1327/link/mpt_chanops.h"
#include "mpt1327/link/mpt_modem_tx.h"
#include "mpt1327/link/mpt_pai.h"
#include "mpt1327/procedures/mpt_txqueue.h"
#include "radio_hw/txrx_ctrl.h"
#include "system/be_bytes.h"
#include "system/os_time.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "trunking/core/trk_channel_table.h"
#include "trunking/core/trk_state.h"

namespace {

constexpr uint32_t kTuneLimitMs = MPT_TUNE_GUARD_MS + MPT_TUNE_GUARD_LATE_MS;

// Modem receive set-up constants (rate, and the fixed fields the modem takes).
constexpr uint16_t kRxRate = 1500;
constexpr uint16_t kRxField5 = 0x1333;
constexpr uint16_t kRxField6 = 0x2000;
constexpr uint16_t kRxMptMode = 1;  // word 8: the modem delivers MPT1327 words

// Ms from the start of a codeword to the delivery of its last word.
constexpr uint32_t kCodewordLagMs = 6;
constexpr uint32_t kCodewordLagFlaggedMs = 8;

struct Tune {
    uint8_t guardParked;
    uint32_t parkedMs;
    cyg_sem_t semaphore;
    OS_Timer* guard;
    uint8_t semaphoreReady;
    uint8_t radioModeEntered;
    uint8_t guardExpired;
};

enum : uint32_t { kRxOff = 0, kRxSearching = 1, kRxAssembling = 2 };

// The transmit slot lives with the modem transmitter alone.
struct Modem {
    uint32_t rxState;
    uint16_t sync1;
    uint16_t sync2;
    uint8_t syncCount;
    uint8_t index;
    uint16_t words[4];
    int16_t levels[4];
    uint32_t codewordTime;
};

Tune g_tune;
Modem g_modem{kRxOff, 0, 0, 0, 0, {}, {}, 0};

// A function of one task called from any other caller (another task, a
// timer, a thread outside the task table) is a fatal stop.
void RequireTask(uint32_t task, uint32_t caller) {
    const uint32_t id = OS_GetCurrentTaskId();
    if (id != task) SYSERR_Fatal(id, task, caller);
}

void InitSemaphoreOnce() {
    if (g_tune.semaphoreReady != 0) return;
    cyg_semaphore_init(&g_tune.semaphore, 0);
    g_tune.semaphoreReady = 1;
}

bool SemaphorePosted() {
    if (g_tune.semaphoreReady == 0) return false;
    cyg_count32 count = 0;
    cyg_semaphore_peek(&g_tune.semaphore, &count);
    return count != 0;
}

bool GuardRuns() { return g_tune.guard != nullptr && OS_TimerIsRunning(g_tune.guard); }

// Call processing has taken the shutdown request: the orderly switch-off or
// restart saves the settings and files next (an erase can make that take
// longer than the guard) and then ends with the power.
bool CallProcessingShutDown() { return CP_GetCpState() == CP_STATE_SHUTDOWN; }

void StartGuard(uint32_t ms) {
    if (g_tune.guard == nullptr) g_tune.guard = OS_TimerCreateCall(&MPT_TuneGuardExpired);
    OS_TimerStart(g_tune.guard, ms);
}

void PostModemTx(uint8_t slot_timed, uint8_t dekey_after, MPT_ModemDone* done, const MPT_BurstBlock* chain) {
    MPT_ModemTxRequest m{};
    m.header = OS_Message{static_cast<uint16_t>(sizeof m), MPT_MSG_MODEM_TX, 0};
    m.slotTimed = slot_timed;
    m.dekeyAfter = dekey_after;
    m.done = done;
    // The chain's bits, one after the other, into whole words: the last
    // word is padded with zero bits; what does not fit the request is cut.
    uint32_t bits = 0;
    for (const MPT_BurstBlock* block = chain; block != nullptr; block = block->next.get()) {
        const uint8_t* p = MPT_BurstBits(block);
        for (uint32_t i = 0; i < block->bits && bits < 16u * MPT_MODEM_TX_MAX_WORDS; ++i, ++bits) {
            if ((p[i / 8] >> (7 - i % 8) & 1u) != 0) m.words[bits / 16] |= static_cast<uint16_t>(0x8000u >> (bits % 16));
        }
    }
    m.count = static_cast<uint16_t>((bits + 15u) / 16u);
    m.codewordTime = g_modem.codewordTime;
    OS_PostMessage(OS_TASK_CP, &m.header);
}

}  // namespace

extern "C" {

// ---------------------------------------------------------------- tuning

void MPT_TuneChannel(uint16_t channel, uint8_t attribute) {
    const uint32_t caller = SYSERR_CALLER();
    RequireTask(OS_TASK_MPT, caller);
    for (;;) {
        if (g_tune.radioModeEntered == 0) {
            g_tune.radioModeEntered = 1;
            MPT_TxClaimChannel();
            MPT_ClearTxQueue();
            TRK_PostRadioModeChange(1);
        }
        TRK_SetControlChannel(channel, 1, 0, 0);
        TRK_SetChannelAttr(1);
        if (MPT_PaiIsActive() != 0) {
            if (!TRK_FindChannel12(channel)) SYSERR_Fatal(0, channel, caller);
            MPT_PaiTune(channel);
            return;
        }
        InitSemaphoreOnce();
        if (CallProcessingShutDown()) {
            // Nothing would answer the request: the "MPT task" waits here,
            // without a guard, for the power to go.
            cyg_semaphore_wait(&g_tune.semaphore);
            return;
        }
        IOTXRX_PostIdleRequest();
        if (channel == 0) SYSERR_Fatal(0, 0, caller);
        MPT_PostTuneRequest(channel, attribute);
        g_tune.guardExpired = 0;
        StartGuard(MPT_TUNE_GUARD_MS);
        cyg_semaphore_wait(&g_tune.semaphore);
        if (g_tune.guardExpired == 0) {
            OS_TimerDelete(&g_tune.guard);
            return;
        }
        // Completed after the first expiry: report how late, and tune again.
        const uint32_t remaining = g_tune.guard != nullptr ? OS_TimerRemainingMs(g_tune.guard) : 0;
        SYSERR_Report(MPT_ERR_TUNE_LATE, caller, kTuneLimitMs - remaining, 0);
    }
}

void MPT_TuneGuardExpired(void) {
    // Call processing shut down while the tune waited: its completion will
    // never come, and the radio is going down, not late. The guard stands
    // down (no report, no stop) and the tune waits for the power to go.
    if (CallProcessingShutDown()) return;
    const uint32_t queued = OS_GetQueuedMessageCount();
    if (g_tune.guardExpired != 0) SYSERR_Fatal(queued, 0, SYSERR_HERE());
    SYSERR_Report(MPT_ERR_TUNE_GUARD, SYSERR_HERE(), queued, 0);
    g_tune.guardExpired = 1;
    OS_TimerStart(g_tune.guard, MPT_TUNE_GUARD_LATE_MS);
}

void MPT_TuneDone(void) {
    RequireTask(OS_TASK_CP, SYSERR_CALLER());
    if (!GuardRuns()) return;
    if (!SemaphorePosted()) cyg_semaphore_post(&g_tune.semaphore);
}

void MPT_SetTransmit(uint8_t on) {
    RequireTask(OS_TASK_MPT, SYSERR_CALLER());
    if (MPT_PaiIsActive() != 0) {
        MPT_PaiSetKeyed(on);
        return;
    }
    InitSemaphoreOnce();
    MPT_KeyAndWait(on);
}

void MPT_TuneParkGuard(void) {
    cyg_scheduler_lock();
    if (SemaphorePosted()) SYSERR_Report(MPT_ERR_TUNE_PARK_POSTED, SYSERR_HERE(), 0, 0);
    if (GuardRuns()) {
        SYSERR_Report(MPT_ERR_TUNE_PARK_RUNNING, SYSERR_HERE(), 0, 0);
        g_tune.parkedMs = OS_TimerRemainingMs(g_tune.guard);
        g_tune.guardParked = 1;
        OS_TimerDelete(&g_tune.guard);
    }
    cyg_scheduler_unlock();
}

void MPT_TuneResumeGuard(void) {
    if (g_tune.guardParked == 0) return;
    StartGuard(g_tune.parkedMs);
    g_tune.guardParked = 0;
}

void MPT_TuneStop(void) {
    if (g_tune.guard != nullptr) OS_TimerDelete(&g_tune.guard);
}

// A guard still alive is deleted with the state, so that no expiry of the
// old tune reaches the next start.
void MPT_TuneReset(void) {
    if (g_tune.guard != nullptr) OS_TimerDelete(&g_tune.guard);
    std::memset(&g_tune, 0, sizeof g_tune);
}

// ---------------------------------------------------------------- modem path

void MPT_ModemReset(void) {
    g_modem = Modem{};
}

void MPT_ModemStartSyncSearch(uint8_t mode, uint16_t word1, uint16_t word2) {
    if (mode > 2) SYSERR_Fatal(0, mode, SYSERR_CALLER());
    if (mode == 0) {
        MPT_ModemStopSyncSearch();
        return;
    }
    uint8_t count = 1;
    if (word2 != 0 && mode != 1 && word2 != word1) count = 2;
    MPT_ModemRxOnMessage m{};
    m.header = OS_Message{static_cast<uint16_t>(sizeof m), MPT_MSG_MODEM_RX_ON, 0};
    const uint16_t params[10] = {kRxRate, count, word1, count == 2 ? word2 : word1, 0, kRxField5, kRxField6,
                                 0,       kRxMptMode, 0};
    std::memcpy(m.params, params, sizeof params);
    OS_PostMessage(OS_TASK_CP, &m.header);
    g_modem.sync1 = word1;
    g_modem.sync2 = word2;
    g_modem.syncCount = count;
    g_modem.rxState = kRxSearching;
}

void MPT_ModemStopSyncSearch(void) {
    if (MPT_PaiIsActive() != 0) {
        MPT_PaiStopSyncSearch();
        return;
    }
    const OS_Message m{static_cast<uint16_t>(sizeof(OS_Message)), MPT_MSG_MODEM_OFF, 0};
    OS_PostMessage(OS_TASK_CP, &m);
    g_modem.rxState = kRxOff;
}

void MPT_ModemRxOn(const OS_Message* msg) {
    if (msg->length < sizeof(MPT_ModemRxOnMessage)) return;
    uint16_t params[10];
    std::memcpy(params, reinterpret_cast<const uint8_t*>(msg) + sizeof(OS_Message), sizeof params);
    IO_AudioSetModemRxParams(params);
    IO_AudioEnterModemRx();
}

void MPT_ModemReceiveWord(const OS_Message* msg) {
    if (msg->length < sizeof(MPT_ModemWordMessage)) return;
    MPT_ModemWordMessage m;
    std::memcpy(&m, msg, sizeof m);
    switch (g_modem.rxState) {
        case kRxSearching:
            if (m.word == g_modem.sync1 || (g_modem.syncCount == 2 && m.word == g_modem.sync2)) {
                MPT_PostSyncDetected(m.word, m.level);
                g_modem.index = 0;
                g_modem.rxState = kRxAssembling;
            }
            return;
        case kRxAssembling: {
            g_modem.words[g_modem.index] = m.word;
            g_modem.levels[g_modem.index] = m.level;
            if (++g_modem.index < 4) return;
            const uint32_t lag = m.flag == 0 ? kCodewordLagMs : kCodewordLagFlaggedMs;
            g_modem.codewordTime = static_cast<uint32_t>(OS_GetTimeMs()) - lag;
            uint8_t codeword[8];
            for (uint32_t i = 0; i < 4; ++i) be::Put16(codeword + 2 * i, g_modem.words[i]);
            MPT_PostReceivedCodeword(codeword, g_modem.levels);
            g_modem.index = 0;
            return;
        }
        default: return;
    }
}

void MPT_ModemPostWords(uint8_t header1, uint8_t header2, MPT_BurstBlock* chain, MPT_ModemDone* done) {
    PostModemTx(header1, header2, done, chain);
}

void MPT_ModemPostKey(uint8_t on, MPT_ModemDone* done) { PostModemTx(0, on != 0 ? 0 : 1, done, nullptr); }

uint32_t MPT_ModemRxStateForTest(void) { return g_modem.rxState; }
uint8_t MPT_ModemSyncCountForTest(void) { return g_modem.syncCount; }
uint32_t MPT_ModemCodewordTimeForTest(void) { return g_modem.codewordTime; }

}  // extern "C"
