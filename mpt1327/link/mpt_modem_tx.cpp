// The MPT1327 modem transmitter. Everything runs in the "CP task": the
// hooks of the transmit control and of the signalling channel are called
// there, and the delayed calls and the phase timer only post back to it.
#include "mpt1327/link/mpt_modem_tx.h"

#include <cstring>

#include "callproc/transmit/tx_access.h"
#include "callproc/transmit/tx_machine.h"
#include "callproc/transmit/tx_session.h"
#include "callproc/core/cp_sig_adapter.h"
#include "drivers/audio_route.h"
#include "drivers/audio_route.h"
#include "mpt1327/link/mpt_chanops.h"
#include "mpt1327/stack/mpt_dispatch.h"
#include "radio_hw/rh_services.h"
#include "signalling/codeword/sig_owner.h"
#include "system/os_callafter.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_time.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "trunking/core/trk_channel_table.h"

namespace {

constexpr uint32_t kWordBufferBytes = MPT_TX_MAX_WORDS * 2;  // 404
constexpr uint32_t kSendMsPerWord = 14;
constexpr uint32_t kSendMsExtra = 30;
constexpr uint32_t kFeedWords = 4;
constexpr uint8_t kSlotNone = CP_TX_SLOT_NONE;

enum Phase : uint32_t { kPhaseNone = 0, kPhaseGrant = 1, kPhaseSending = 2, kPhaseDekey = 3 };

// The word the signalling channel fills for each received modem word.
struct RxWord {
    uint16_t word;
    int16_t level;
};

struct TxState {
    uint8_t claimed;
    uint16_t word_count;
    uint16_t* words;  // 404-byte heap buffer, from the claim on
    uint8_t slot_timing;
    uint8_t dekey_after;
    uint8_t pending;        // a key change is in progress
    uint8_t long_preamble;  // the transmitter was already on when asked
    MPT_ModemDone* completion;
    uint8_t status;
    uint16_t slot_delay_us;
    uint16_t keyed_value;
    uint16_t end_delay_a_us;
    uint16_t end_delay_b_us;
    OS_Timer* phase_timer;
    uint32_t phase;
    uint32_t request_time;
    uint32_t grant_timeout_ms;
    uint32_t send_timeout_ms;
    uint32_t late_limit_1;
    uint32_t late_limit_2;
    RxWord rx_word;
    SIG_RxBuffer rx;
};

// The modem's word buffer: words still to hand over, the next one, and how
// many were handed over.
struct ModemWords {
    uint16_t pending;
    const uint16_t* next;
    uint16_t sent;
};

TxState g;
uint32_t g_state;        // MPT_TxStateCode
uint8_t g_slot = kSlotNone;      // main transmit request's completion slot
uint8_t g_aux_slot = kSlotNone;  // the second request's slot
uint8_t g_audio_held;
ModemWords g_modem;
// The transmitter's ready time and lateness at its start, for a modem
// event that (re)enters sending.
uint32_t g_ready_ms;
uint32_t g_late_ms;
// Each start or stop of the phase timer moves this on: an expiry posted
// before the timer was stopped or restarted is recognised and ignored.
uint32_t g_timer_round;
// Each transmission is a round (moved on when one finishes): the slot-due and
// words-done posts carry theirs, so that one left over from an aborted
// transmission is not taken for the next one's.
uint8_t g_tx_round;

MPT_TxCpCalls g_cp;

uint32_t NowMs() { return static_cast<uint32_t>(OS_GetTimeMs()); }

[[noreturn]] void Stop(uint32_t info, uint32_t caller) { SYSERR_Fatal(0, info, caller); }

uint32_t TxCode() { return g_cp.state_code != nullptr ? g_cp.state_code() : CP_GetTxStateCode(); }
bool TransmitterOn() { return TxCode() == 2; }
uint8_t AllocSlot() { return g_cp.alloc_slot != nullptr ? g_cp.alloc_slot() : CP_TxAllocSlotKind6(nullptr); }
void NoCompletion(uint8_t) {}
void SubmitRequest(const CP_TxRequestRecord* request, bool with_completion) {
    if (g_cp.request != nullptr) {
        g_cp.request(request);
    } else {
        CP_TxRequest(request, with_completion ? &NoCompletion : nullptr, 0);
    }
}

void InitState() {
    g = TxState{};
    g.dekey_after = 1;
    g.keyed_value = MPT_TX_KEYED_VALUE;
    g.end_delay_a_us = MPT_TX_END_DELAY_A_US;
    g.end_delay_b_us = MPT_TX_END_DELAY_B_US;
    g.grant_timeout_ms = MPT_TX_GRANT_TIMEOUT_MS;
    g.late_limit_1 = MPT_TX_LATE_LIMIT_1_MS;
    g.late_limit_2 = MPT_TX_LATE_LIMIT_2_MS;
    g.rx.count = 0;
    g.rx.capacity = 2;
    g.rx.words = reinterpret_cast<uint16_t*>(&g.rx_word);
}

// ---- phase timer

struct TimerRound {
    uint32_t round;
};

void RunPhaseTimeout(void* payload) {
    TimerRound r{};
    std::memcpy(&r, payload, sizeof r);
    if (r.round != g_timer_round) return;  // stopped or restarted since it fired
    MPT_TxPhaseTimeout();
}

// Expiry context: only posts to the "CP task".
void PhaseTimerExpired(void) {
    const TimerRound r{g_timer_round};
    void* payload = OS_AllocCallMsg(OS_TASK_CP, &RunPhaseTimeout, sizeof r);
    std::memcpy(payload, &r, sizeof r);
    OS_SendCallMsg(OS_TASK_CP);
}

void StartTimer(uint32_t phase, uint32_t ms) {
    g.phase = phase;
    ++g_timer_round;
    if (g.phase_timer == nullptr) g.phase_timer = OS_TimerCreateCall(&PhaseTimerExpired);
    OS_TimerStart(g.phase_timer, ms);
}

void StopTimer() {
    ++g_timer_round;
    if (g.phase_timer != nullptr) OS_TimerStop(g.phase_timer);
    g.phase = kPhaseNone;
}

// ---- posts back to the "CP task"

void PostWordsDoneArg(uint32_t round) { OS_PostEvent(OS_TASK_CP, MPT_MSG_TX_WORDS_DONE, static_cast<uint8_t>(round)); }
void PostSlotDueArg(uint32_t round) { OS_PostEvent(OS_TASK_CP, MPT_MSG_TX_SLOT_DUE, static_cast<uint8_t>(round)); }
void PostWordsDone() { PostWordsDoneArg(g_tx_round); }

// A post of an earlier round (a message without an event body, as a direct
// call passes it, counts as current).
bool Stale(const OS_Message* msg) {
    if (msg == nullptr || msg->length < sizeof(OS_EventMessage)) return false;
    return reinterpret_cast<const OS_EventMessage*>(msg)->arg != g_tx_round;
}

// ---- call processing's transmit requests

void RequestSlot(uint16_t value) {
    g_slot = AllocSlot();
    CP_TxRequestRecord r{};
    r.request_kind = MPT_TX_REQUEST_KIND;
    r.slot = g_slot;
    r.record_type = 2;
    r.activity_kind = 2;
    r.start_delay = value;
    SubmitRequest(&r, true);
}

void PostRelease(uint16_t number, uint8_t slot, uint8_t flags) {
    struct {
        OS_Message header;
        uint32_t kind;
        uint8_t slot;
        uint8_t flags;
        uint8_t unused[2];
    } m{};
    static_assert(sizeof m == 16);
    m.header.length = sizeof m;
    m.header.number = number;
    m.kind = MPT_TX_REQUEST_KIND;
    m.slot = slot;
    m.flags = flags;
    OS_PostMessage(OS_TASK_CP, &m.header);
}

void ReleaseSlot(bool dekey) {
    if (g_slot == kSlotNone && !dekey) return;
    // Record type 2 in bits 2..5 of the flags.
    PostRelease(dekey ? MPT_TX_MSG_RELEASE_DEKEY : MPT_TX_MSG_RELEASE, g_slot, 0x08);
    if (dekey) g_aux_slot = kSlotNone;  // the dekey ends the second request too
    g_slot = kSlotNone;
}

void RequestAuxSlot() {
    g_aux_slot = AllocSlot();
    CP_TxRequestRecord r{};
    r.request_kind = 0;
    r.slot = g_aux_slot;
    r.record_type = 4;
    r.activity_kind = 13;
    SubmitRequest(&r, false);
}

void ReleaseAuxSlot() {
    if (g_aux_slot == kSlotNone) return;
    PostRelease(MPT_TX_MSG_RELEASE, g_aux_slot, 0x10);  // record type 4
    g_aux_slot = kSlotNone;
}

// ---- the DSP's signalling set-up

void AudioOff() {
    if (g_audio_held == 0) return;
    CP_ReleaseAudioHandle();
    g_audio_held = 0;
}

void AudioOn() {
    if (g_audio_held != 0) {
        SYSERR_Report(MPT_TX_ERR_AUDIO_HELD, SYSERR_HERE(), g_state, 0);
        AudioOff();
    }
    CP_TakeAudioHandle();
    DSP_SigSetupStepA(0);
    DSP_SigSetupStepB(0, 0);
    DSP_SigSetupStepC();
    DSP_SigSetupStepD(0);
    g_audio_held = 1;
}

// ---- the transmission's end

void Finish() {
    g_state = MPT_TXS_IDLE;
    ++g_tx_round;
    StopTimer();
    AudioOff();
    if (g.word_count != 0 || g.pending != 0) {
        if (g.completion == nullptr || g.status == 0) Stop(g.status, SYSERR_HERE());
        g.completion(g.status);
    }
    g.word_count = 0;
    g.status = 0;
    g.pending = 0;
}

void EndWords() {
    g_state = MPT_TXS_WAIT_DEKEY;
    if (g.dekey_after != 0) {
        if (TransmitterOn()) {
            ReleaseSlot(true);
            StartTimer(kPhaseDekey, g.grant_timeout_ms);
        } else {
            Finish();
        }
        return;
    }
    ReleaseSlot(false);
    Finish();
}

// ---- asking for the transmitter and loading the modem

void RequestTransmitter() {
    g_state = MPT_TXS_WAIT_TX;
    const bool on = TransmitterOn();
    g.long_preamble = on ? 1 : 0;
    if (on) {
        RequestSlot(g.slot_timing != 0 ? g.keyed_value : 0);
        return;
    }
    if (g.slot_timing != 0 && g.dekey_after != 0) {
        if (NowMs() - g.request_time > g.late_limit_1) {
            g.status |= MPT_TX_LATE;
            PostWordsDone();
            return;
        }
    } else {
        RequestAuxSlot();
    }
    StartTimer(kPhaseGrant, g.grant_timeout_ms);
    RequestSlot(0);
}

// Hands the preamble and the first two words to the modem and enters modem
// transmit; false when the modem cannot start.
bool ModemStartTx(uint32_t preamble) {
    if (preamble < 8 || g_modem.pending <= 2) {
        IO_AudioSetModemPreamble(12);
        IO_AudioSetModemTxParams(1, 0, nullptr);
        IO_AudioEnterModemTx();
        return false;
    }
    IO_AudioSetModemPreamble(static_cast<uint16_t>((preamble < 16 ? preamble : 16) & 0x1E));
    IO_AudioSetModemTxParams(2, 2, g_modem.next);
    g_modem.next += 2;
    g_modem.pending = static_cast<uint16_t>(g_modem.pending - 2);
    g_modem.sent = static_cast<uint16_t>(g_modem.sent + 2);
    IO_AudioEnterModemTx();
    return true;
}

void EnterSending() {
    g_modem.pending = g.word_count;
    g_modem.next = g.words;
    g_modem.sent = 0;
    uint32_t preamble;
    if (g.long_preamble != 0) {
        preamble = 16;
    } else if (g_ready_ms != 0) {
        preamble = (g_ready_ms + 13) & 0x1E;
    } else if (g_late_ms <= 24) {
        preamble = 16;
    } else if (g_late_ms <= 26) {
        preamble = 14;
    } else {
        preamble = 12;
    }
    if (!ModemStartTx(preamble)) {
        g.status |= MPT_TX_FAILED;
        PostWordsDone();
        return;
    }
    g_state = MPT_TXS_SENDING;
    StartTimer(kPhaseSending, g.send_timeout_ms);
}

// The end delay after the modem's last word: the longer one when the
// channel table marks it (its option byte B set).
uint32_t EndDelayUs() {
    const uint8_t* mark = TRK_GetChannelTable() != nullptr ? TRK_GetChannelTableOptionB() : nullptr;
    return mark != nullptr && *mark != 0 ? g.end_delay_a_us : g.end_delay_b_us;
}

void SettleOnTxState() {
    const uint32_t c = TxCode();
    switch (g_state) {
        case MPT_TXS_SLOT_DELAY:
        case MPT_TXS_SENDING:
        case MPT_TXS_END_DELAY:
            g.status |= MPT_TX_STATE_CHANGED;
            Finish();
            return;
        case MPT_TXS_WAIT_TX:
            if (g.pending != 0 && c == 2) Finish();
            return;
        case MPT_TXS_WAIT_DEKEY:
            if (c <= 1) Finish();
            return;
        default:
            return;
    }
}

}  // namespace

extern "C" {

void MPT_TxReset(void) {
    // The stop table's release has given the timer and the buffer back
    // before the stack's modules are reset.
    InitState();
    g_state = MPT_TXS_IDLE;
    g_slot = kSlotNone;
    g_aux_slot = kSlotNone;
    g_audio_held = 0;
    g_modem = ModemWords{};
    g_ready_ms = 0;
    g_late_ms = 0;
    ++g_timer_round;
}

void MPT_TxClaimChannel(void) {
    g_state = MPT_TXS_IDLE;
    g.pending = 0;
    if (g.phase_timer == nullptr) g.phase_timer = OS_TimerCreateCall(&PhaseTimerExpired);
    CP_SetTxHook(&MPT_TxHook, &MPT_TxStart);
    CP_TxControlOptionWord = 0;
    g.keyed_value = MPT_TX_KEYED_VALUE;
    g.end_delay_a_us = MPT_TX_END_DELAY_A_US;
    g.end_delay_b_us = MPT_TX_END_DELAY_B_US;
    g.late_limit_1 = MPT_TX_LATE_LIMIT_1_MS;
    g.late_limit_2 = MPT_TX_LATE_LIMIT_2_MS;
    SIG_OwnerOps ops{};
    ops.onTxDataWanted = &MPT_TxFeedModem;
    ops.onTxEnded = &MPT_TxOnModemDone;
    ops.onRxWords = &MPT_OnModemRxWord;
    ops.rxBuffer = &g.rx;
    ops.onTxStop = &IO_AudioLeaveModemTx;
    ops.onModemOff = &IO_AudioModemOff;
    if (SIG_ClaimChannel(MPT_TX_OWNER, &ops) == 0) return;
    uint16_t setup[9] = {};
    CP_ReadSigParam3602(&setup[0]);
    setup[1] = 0;
    setup[7] = 12;
    setup[8] = 0;
    IO_AudioSetModemTxSetup(setup);
    if (g.words == nullptr) g.words = static_cast<uint16_t*>(OS_Malloc(kWordBufferBytes));
    g.claimed = 1;
}

void MPT_TxReleaseChannel(void) {
    if (g.phase_timer != nullptr) OS_TimerDelete(&g.phase_timer);
    ++g_timer_round;
    SIG_ReleaseChannel(MPT_TX_OWNER);
    g.claimed = 0;
    OS_Free(g.words);
    g.words = nullptr;
}

void MPT_TxOnRequest(const OS_Message* msg) {
    if (g_state != MPT_TXS_IDLE || g.claimed == 0) Stop(g_state, SYSERR_HERE());
    // A request shorter than its layout is a sender's fault.
    if (msg->length < sizeof(MPT_ModemTxRequest)) Stop(msg->length, SYSERR_HERE());
    MPT_ModemTxRequest body;
    std::memcpy(&body, msg, sizeof body);
    g.slot_timing = body.slotTimed;
    g.dekey_after = body.dekeyAfter;
    g.completion = body.done.get();
    g.request_time = body.codewordTime;
    g.pending = 0;

    if (body.count == 0) {
        g.word_count = 0;
        g.status = MPT_TX_DONE;
        g.pending = 1;
        const bool on = TransmitterOn();
        if (g.dekey_after != 0) {
            if (!on) {
                Finish();
                return;
            }
            g_state = MPT_TXS_WAIT_DEKEY;
            ReleaseAuxSlot();
            StartTimer(kPhaseDekey, g.grant_timeout_ms);
        } else {
            if (on) {
                Finish();
                return;
            }
            g_state = MPT_TXS_WAIT_TX;
            RequestAuxSlot();
            StartTimer(kPhaseGrant, g.grant_timeout_ms);
        }
        return;
    }

    const uint16_t n = body.count < MPT_TX_MAX_WORDS ? body.count : MPT_TX_MAX_WORDS;
    std::memcpy(g.words, body.words, n * sizeof(uint16_t));
    g.word_count = n;
    g_state = MPT_TXS_SLOT_DELAY;
    g.status = 0;
    g.send_timeout_ms = kSendMsPerWord * n + kSendMsExtra;
    g.phase = kPhaseNone;
    g.slot_delay_us = 0;
    if (g.slot_timing != 0) {
        const uint32_t since_us = 1000u * (NowMs() - g.request_time);
        if (since_us <= MPT_TX_SLOT_OFFSET_US - 1) {
            g.slot_delay_us = static_cast<uint16_t>(MPT_TX_SLOT_OFFSET_US - since_us);
        }
    }
    if (g.slot_delay_us != 0) {
        if (OS_CallAfterUsArg(g.slot_delay_us, g_tx_round, &PostSlotDueArg) != 0) Stop(g.slot_delay_us, SYSERR_HERE());
    } else {
        RequestTransmitter();
    }
    AudioOn();
}

void MPT_TxOnSlotDue(const OS_Message* msg) {
    if (Stale(msg)) return;
    if (g_state == MPT_TXS_SLOT_DELAY) {
        RequestTransmitter();
    } else if (g_state != MPT_TXS_IDLE) {
        Stop(g_state, SYSERR_HERE());
    }
}

void MPT_TxStart(void) {
    // Only the transmitter this module asked for words: the transmit control
    // calls the start function for any activity of the kind.
    if (g_state != MPT_TXS_WAIT_TX || g.pending != 0) return;
    uint32_t r = IOTXRX_GetTxReadyTimeMs();
    StopTimer();
    g_state = MPT_TXS_LOADING;
    const uint32_t now = NowMs();
    const uint32_t e = now - g.request_time;
    if (r != 0) r = now - r <= 3 ? 4 - (now - r) : 0;
    g_ready_ms = r;
    g_late_ms = e;
    if (g.slot_timing != 0 && static_cast<uint16_t>(e) > g.late_limit_2 + 2) {
        g.status |= MPT_TX_LATE;
        PostWordsDone();
        return;
    }
    EnterSending();
}

void MPT_TxHook(void) { OS_PostEvent(OS_TASK_CP, MPT_MSG_TX_STATE, 0); }

void MPT_TxFeedModem(void) {
    if (g_modem.pending == 0) return;
    const uint16_t n = g_modem.pending < kFeedWords ? g_modem.pending : kFeedWords;
    if (IO_AudioModemSend(n, g_modem.next) == 0) return;
    g_modem.next += n;
    g_modem.sent = static_cast<uint16_t>(g_modem.sent + n);
    g_modem.pending = static_cast<uint16_t>(g_modem.pending - n);
}

void MPT_TxOnModemDone(void) {
    switch (g_state) {
        case MPT_TXS_IDLE:
            return;
        case MPT_TXS_SENDING: {
            g_state = MPT_TXS_END_DELAY;
            StopTimer();
            if (g.status == 0) g.status = MPT_TX_DONE;
            const uint32_t delay = EndDelayUs();
            if (OS_CallAfterUsArg(delay, g_tx_round, &PostWordsDoneArg) != 0) Stop(delay, SYSERR_HERE());
            return;
        }
        default:
            Stop(g_state, SYSERR_HERE());
    }
}

void MPT_TxOnWordsDone(const OS_Message* msg) {
    if (Stale(msg)) return;
    switch (g_state) {
        case MPT_TXS_IDLE:
            return;
        case MPT_TXS_WAIT_TX:
        case MPT_TXS_LOADING:
        case MPT_TXS_SENDING:
        case MPT_TXS_END_DELAY:
            EndWords();
            return;
        default:
            Stop(g_state, SYSERR_HERE());
    }
}

void MPT_TxOnTxState(const OS_Message*) { SettleOnTxState(); }
void MPT_TxSettleOnReport(void) { SettleOnTxState(); }

void MPT_TxOnModemEvent(const OS_Message*) {
    switch (g_state) {
        case MPT_TXS_IDLE:
            return;
        case MPT_TXS_LOADING:
            EnterSending();
            return;
        case MPT_TXS_END_DELAY:
            EndWords();
            return;
        default:
            Stop(g_state, SYSERR_HERE());
    }
}

void MPT_TxPhaseTimeout(void) {
    if (g.phase == kPhaseGrant || g.phase == kPhaseSending) {
        g.status |= MPT_TX_FAILED;
        PostWordsDone();
        return;
    }
    Stop(g.phase, SYSERR_HERE());
}

void MPT_TxAbort(void) {
    g.status |= MPT_TX_ABORTED;
    Finish();
}

void MPT_OnModemRxWord(uint16_t* words) {
    if (MPT_IsLent() != 0) return;
    MPT_ModemWordMessage m{};
    m.header.length = sizeof m;
    m.header.number = MPT_MSG_MODEM_WORD;
    m.word = words[0];
    m.level = static_cast<int16_t>(words[1]);
    m.flag = 0;
    OS_PostMessage(OS_TASK_MPT, &m.header);
}

uint32_t MPT_TxGetState(void) { return g_state; }

void MPT_TxSetCpCallsForTest(const MPT_TxCpCalls* calls) { g_cp = calls != nullptr ? *calls : MPT_TxCpCalls{}; }

void MPT_TxModemWordsForTest(uint16_t* pending, uint16_t* sent) {
    *pending = g_modem.pending;
    *sent = g_modem.sent;
}

}  // extern "C"
