// The DMR MAC adapter (see dmr_mac.h).
#include "dmr/mac/dmr_mac.h"

#include <cstdio>
#include <cstring>

#include "dmr/l2/dmr_l2_datalink.h"
#include "dmr/l2/dmr_l2_session.h"
#include "dmr/l2/dmr_l2_voice.h"
#include "dmr/mac/dmr_mac_harness.h"
#include "drivers/audio_route.h"
#include "drivers/port.h"
#include "maintenance/console.h"
#include "maintenance/sicctm_reply.h"
#include "pers/pers_services.h"
#include "radio_hw/dsp_messages.h"
#include "radio_hw/rf_control.h"
#include "radio_hw/rf_paths.h"
#include "radio_hw/rf_power.h"
#include "radio_hw/rh_services.h"
#include "radio_hw/txrx_ctrl.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"

namespace {

// Holds the adapter's state in one record, g, and carries requests and answers between layer 2,
// the DSP and the radio hardware. Stop, voice and burst requests start one shared timer; the
// matching indication, dispatched by DMR_MacOnDspMessage, stops it before layer 2 is told.
// Hardware answers arrive in callbacks that only copy the result and post it to the task. Tuning
// is a chain of such answers, counted by tune_step from 1 to 4, and supplies the objects
// DMR_MacStartChannel hands over.
constexpr int16_t kDefaultTiming[8] = {100, 1100, 500, 300, 600, 200, -1220, -1130};
constexpr uint32_t kFixedTuneValue = 10;
constexpr uint32_t kTuneKindStep2 = 8;

struct TypeInfo {
    char name[3];
    uint8_t length;
};
// Indexed directly by burst type, so the rows must keep the order of the DMR_L2_BURST_* values; a
// new row also needs the limit of 17 raised in PayloadLength and DMR_MacTrace.
constexpr TypeInfo kTypes[17] = {
    {"PI", 12}, {"LC", 12}, {"TC", 12}, {"CK", 12}, {"MH", 12}, {"MC", 12}, {"DH", 12}, {"D2", 12}, {"D3", 18},
    {"ID", 12}, {"D1", 24}, {"US", 12}, {"ES", 9},  {"CS", 5},  {"EN", 2},  {"RC", 2},  {"TV", 9},
};

// values[4] is the fixed one, the others are the caller's. They are kept here because the second
// set-up step passes them again after DMR_MacTune has returned.
struct Tune {
    uint32_t values[5];
    uint8_t option;
    DMR_MacCompletion* completion;
    IOTXRX_SequenceObject* sequence;
    IOTXRX_SequenceObject* synth;
};

// pending_type in s mirrors pending.type for DMR_MacGetState, so the two must be written together.
struct Adapter {
    DMR_MacState s;
    DMR_L2Burst pending;
    OS_Timer* timer;
    DMR_MacCompletion* started;
    DMR_MacCompletion* stopped;
    Tune tune;
};

Adapter g{};

// The timer goes first, since the memset wipes its handle. Index 0 of kTypes is a real type, so
// zeroed memory would not mean "no burst pending" and both types are set afterwards.
void Reset() {
    if (g.timer != nullptr) OS_TimerDelete(&g.timer);
    std::memset(static_cast<void*>(&g), 0, sizeof g);
    g.s.pending_type = DMR_L2_BURST_NONE;
    g.pending.type = DMR_L2_BURST_NONE;
    std::memcpy(g.s.timing, kDefaultTiming, sizeof g.s.timing);
}

struct Init {
    Init() {
        g.s.pending_type = DMR_L2_BURST_NONE;
        g.pending.type = DMR_L2_BURST_NONE;
        std::memcpy(g.s.timing, kDefaultTiming, sizeof g.s.timing);
    }
} g_init;

// Types the plain burst message can carry, in both directions. ES, CS, EN and RC lie outside and
// travel in messages of their own.
bool IsDspType(uint32_t type) { return type <= DMR_L2_BURST_US || type == DMR_L2_BURST_TV; }

uint32_t PayloadLength(uint32_t type) { return type < 17 ? kTypes[type].length : 0; }

// Words of the DSP <-> bytes of a record (big-endian).
void WordsToBytes(const uint16_t* words, uint32_t count, uint8_t* out) {
    for (uint32_t i = 0; i < count; ++i) be::Put16(out + 2 * i, words[i]);
}

// Copies a u32 result word posted from another task.
template <typename T>
void PostToCp(const T& value, OS_CallFunction* apply) {
    // The function is bound at allocation and the send names only the task, so the block is filled
    // in between. Copying lets the callback's data vanish once it returns.
    void* p = OS_AllocCallMsg(OS_TASK_CP, apply, sizeof(T));
    std::memcpy(p, &value, sizeof(T));
    OS_SendCallMsg(OS_TASK_CP);
}

void TextReply(const char* text) {
    if (g.s.trace_mode != 0) SICCTM_SendTextReply(DMR_MAC_TRACE_COMMAND, text);
}

// ---- supervision

// An expiry that a stop or a restart overtook on its way to the task finds
// the timer deleted or running again, and is dropped.
void SupervisionExpiredInCp(void*) {
    if (g.timer == nullptr || !OS_TimerIsValid(g.timer) || OS_TimerIsRunning(g.timer)) return;
    SYSERR_Fatal(0, g.s.supervision, SYSERR_HERE());
}

void SupervisionExpired(void) { OS_PostCall(OS_TASK_CP, SupervisionExpiredInCp); }

// ---- channel start and release answers

void StartAnswerInCp(void* p) {
    uint32_t result;
    std::memcpy(&result, p, sizeof result);
    DMR_MacCompletion* done = g.started;
    // The hardware's own code goes only into the report; the completion hears just 0 or 2. Result
    // 5 gives report 187 with 5, then done(2).
    if (result != 0) {
        SYSERR_Report(187, SYSERR_HERE(), result, 0);
        if (done != nullptr) done(2);
        return;
    }
    if (done != nullptr) done(0);
}

void StartAnswer(const uint32_t* result) { PostToCp(result[1], StartAnswerInCp); }

// Last stage of a channel stop. Audio goes idle before the completion runs; the other way round, a
// channel restarted from inside the completion would lose its audio path.
void ReleaseAnswerInCp(void* p) {
    uint32_t result;
    std::memcpy(&result, p, sizeof result);
    DMR_MacAudioIdle();
    if (g.stopped != nullptr) g.stopped(result != 0 ? 2 : 0);
}

void ReleaseAnswer(const uint32_t* result) { PostToCp(result[1], ReleaseAnswerInCp); }

// ---- tune steps

void SetupAnswerInCp(void* p);
void SetupAnswer(const IOTXRX_DmrSetupAnswer* answer) { PostToCp(*answer, SetupAnswerInCp); }

void TuneFinalInCp(void* p) {
    IOTXRX_SequenceEvent ev;
    std::memcpy(&ev, p, sizeof ev);
    if (g.s.tune_step != 4) return;  // the answer of a tune no longer under way
    DMR_MacTuneDone(ev.event, ev.code);
}

void TuneFinal(void* event) { PostToCp(*static_cast<const IOTXRX_SequenceEvent*>(event), TuneFinalInCp); }

void TuneStep3InCp(void* p) {
    uint32_t result;
    std::memcpy(&result, p, sizeof result);
    if (g.s.tune_step != 3) return;
    DSP_SendMsg6();
    DSP_SendMsg101(0);
    DSP_SetAudioMode(1);
    IO_CodecEnterMode2();
    DSP_SetDmrRoute(1, 0);
    g.s.tune_step = 4;
    IOTXRX_PostSequence(g.tune.sequence, TuneFinal);
}

void TuneStep3(const uint32_t* result) { PostToCp(result[1], TuneStep3InCp); }

// Handles steps 1 and 2. Success in step 1 asks for step 2 with the same callback; success in step
// 2 posts the request that TuneStep3 answers. A failed result in either step resets tune_step and
// tells layer 2 directly, without DMR_MacTuneDone.
void SetupAnswerInCp(void* p) {
    IOTXRX_DmrSetupAnswer a;
    std::memcpy(&a, p, sizeof a);
    if (g.s.tune_step == 1) {
        if (a.result != 0) {
            SYSERR_Report(159, SYSERR_HERE(), a.kind, a.result);
            g.s.tune_step = 0;
            DMR_L2OnRadioSetup(g.s.tune_sequence, 1);  // the session must not wait for ever
            return;
        }
        g.s.tune_step = 2;
        IOTXRX_ContinueDmrSetup(g.tune.sequence, g.tune.synth, g.tune.values, SetupAnswer);
        return;
    }
    if (g.s.tune_step != 2) return;
    // Another kind leaves tune_step at 2, so a later answer of kind 8 can still carry the tune on.
    if (a.kind != kTuneKindStep2) {
        SYSERR_Report(181, SYSERR_HERE(), a.kind, a.result);
        return;
    }
    if (a.result != 0) {
        g.s.tune_step = 0;  // the tune ends here, failed
        DMR_L2OnRadioSetup(g.s.tune_sequence, 1);
        return;
    }
    g.s.tune_step = 3;
    const IOTXRX_Request r{1, g.tune.synth, g.tune.sequence, TuneStep3};
    IOTXRX_PostRequest(&r);
}

// ---- trace

uint32_t AirType(uint32_t direction, const DMR_L2Burst* b) {
    // One flag per direction, kept between bursts: a data header sets it and the blocks that
    // follow are classed by it, so sent headers leave received blocks alone.
    uint8_t& follows = g.s.data_follows[direction];
    switch (b->type) {
    case DMR_L2_BURST_PI:
    case DMR_L2_BURST_LC: return DMR_MAC_AIR_VOICE_LC;
    case DMR_L2_BURST_TC: return DMR_MAC_AIR_TERMINATOR;
    case DMR_L2_BURST_CK:
    case DMR_L2_BURST_MH:
    case DMR_L2_BURST_MC: return DMR_MAC_AIR_CONTROL;
    case DMR_L2_BURST_DH: DMR_MacCsbkInfo(b, &follows); return DMR_MAC_AIR_DATA_HEADER;
    case DMR_L2_BURST_D2:
    case DMR_L2_BURST_D3:
    case DMR_L2_BURST_D1: return follows != 0 ? DMR_MAC_AIR_DATA_BLOCK : DMR_MAC_AIR_OTHER_BLOCK;
    case DMR_L2_BURST_ID: return DMR_MAC_AIR_IDLE;
    case DMR_L2_BURST_ES:
    case DMR_L2_BURST_EN: return DMR_MAC_AIR_EMBEDDED;
    case DMR_L2_BURST_CS: return DMR_MAC_AIR_SHORT_LC;
    default: return DMR_MAC_AIR_UNKNOWN;
    }
}

// A record of type 12, 13 or 15 built from the DSP's words and handed up.
void ReceiveSpecial(uint16_t slot, uint16_t burst_number, uint32_t type, const uint16_t* words, uint32_t count) {
    DMR_L2Burst b{};
    b.type = type;
    WordsToBytes(words, count, b.payload);
    DMR_MacTrace(0, &b);
    DMR_L2BurstTime t;
    DMR_MacBurstTime(burst_number, &t);
    DMR_L2OnBurst(DMR_MacChannelBits(slot), &t, &b, 0);
}

}  // namespace

extern "C" {

// Looks at the top two bits only: 0x4000 gives 0, 0x8000 gives 1, while 0xC000 and 0 both give 2.
// A word without slot bits therefore comes back from DMR_MacChannelBits as 0xC000.
uint16_t DMR_MacSlotCode(uint16_t channel_word) {
    switch (channel_word & 0xC000) {
    case 0x4000: return 0;
    case 0x8000: return 1;
    default: return 2;
    }
}

uint16_t DMR_MacChannelBits(uint16_t slot_code) {
    switch (slot_code) {
    case 0: return 0x4000;
    case 1: return 0x8000;
    case 2: return 0xC000;
    default: return 0;
    }
}

// Two bursts make a frame: number 7 becomes frame 3, slot 1, and DMR_MacBurstNumber restores it as
// 2 * 3 + 1.
void DMR_MacBurstTime(uint16_t burst_number, DMR_L2BurstTime* out) {
    out->frame = static_cast<uint16_t>(burst_number / 2);
    out->pad = 0;
    out->slot = burst_number % 2;
}

uint16_t DMR_MacBurstNumber(const DMR_L2BurstTime* time) {
    return static_cast<uint16_t>(2u * time->frame + time->slot);
}

// Only stores the timing; the DSP gets it at the next DMR_MacStartChannel. A burst still marked
// pending is forgotten.
uint32_t DMR_MacSetTimingBlock(const int16_t block[8]) {
    std::memcpy(g.s.timing, block, sizeof g.s.timing);
    g.s.pending_type = DMR_L2_BURST_NONE;
    g.pending.type = DMR_L2_BURST_NONE;
    return 0;
}

// Expects an earlier DMR_MacTune to have filled in the synth and sequence objects. The answer
// comes from the radio hardware through StartAnswer, and no supervision runs meanwhile.
void DMR_MacStartChannel(DMR_MacCompletion* completion) {
    g.started = completion;
    DMR_MacAudioRx();
    uint16_t values[8];
    // Negative entries keep their bit pattern: -1220 goes out as 64316.
    for (unsigned i = 0; i < 8; ++i) values[i] = static_cast<uint16_t>(g.s.timing[i]);
    DSP_SendMsg104(values);
    const IOTXRX_Request r{1, g.tune.synth, g.tune.sequence, StartAnswer};
    IOTXRX_PostRequest(&r);
}

// Completes in two stages: DSP message 65 leads to DMR_MacRelease, and the radio's answer to that
// release calls the completion.
void DMR_MacStopChannel(DMR_MacCompletion* completion) {
    g.stopped = completion;
    DSP_SendMsg105();
    DMR_MacStartSupervision(DMR_MAC_SUP_CHANNEL_STOP);
}

void DMR_MacActivateSlots(uint16_t channel_word, const uint16_t values[5]) {
    uint16_t v[6] = {DMR_MacSlotCode(channel_word)};
    std::memcpy(v + 1, values, 5 * sizeof v[0]);
    DSP_SendMsg106(v);
}

void DMR_MacDeactivateSlots(uint16_t channel_word) { DSP_SendMsg107(DMR_MacSlotCode(channel_word)); }

void DMR_MacStartVoice(uint16_t channel_word, uint16_t value1, uint16_t value2) {
    const uint16_t v[3] = {DMR_MacSlotCode(channel_word), value1, value2};
    DSP_SendMsg108(v);
    DMR_MacStartSupervision(DMR_MAC_SUP_VOICE_START);
}

void DMR_MacStopVoice(uint16_t channel_word) {
    DSP_SendMsg109(DMR_MacSlotCode(channel_word));
    DMR_MacStartSupervision(DMR_MAC_SUP_VOICE_STOP);
}

// One burst may be outstanding: a second is reported and replaces the first. A type the DSP
// message cannot carry is fatal, and time must not be null.
void DMR_MacSendBurst(uint16_t channel_word, uint16_t option, const DMR_L2BurstTime* time, uint16_t value1,
                      uint16_t value2, uint16_t value3, const DMR_L2Burst* burst) {
    if (burst == nullptr) return;
    if (g.pending.type != DMR_L2_BURST_NONE) SYSERR_Report(309, SYSERR_HERE(), g.pending.type, 0);
    if (!IsDspType(burst->type)) SYSERR_Fatal(0, burst->type, SYSERR_HERE());
    // Copied because the trace waits for DMR_MacOnBurstSent to report success, when the caller's
    // record may be gone.
    g.pending = *burst;
    g.s.pending_type = burst->type;
    // The payload bytes are already the big-endian image of the 14 words.
    const uint16_t v[6] = {DMR_MacSlotCode(channel_word), option, DMR_MacBurstNumber(time), value1, value2, value3};
    DSP_SendMsg110(v, burst->payload, static_cast<uint16_t>(burst->type));
    DMR_MacStartSupervision(DMR_MAC_SUP_BURST);
}

// Sends nothing unless both records are present with the right types. The pair is traced at once,
// since it neither becomes the pending burst nor is supervised.
void DMR_MacSendEmbeddedLc(uint16_t channel_word, const DMR_L2Burst* lc, const DMR_L2Burst* en) {
    if (lc == nullptr || en == nullptr || lc->type != DMR_L2_BURST_ES || en->type != DMR_L2_BURST_EN) return;
    DMR_MacTrace(1, lc);
    DMR_MacTrace(1, en);
    DSP_SendMsg111(DMR_MacSlotCode(channel_word), lc->payload, be::Get16(en->payload));
}

uint32_t DMR_MacTune(uint32_t sequence_id, uint16_t bandwidth, const uint32_t values[4], uint8_t option,
                     DMR_MacCompletion* completion) {
    g.s.tune_sequence = sequence_id;
    DSP_SendMsg90(bandwidth);
    DSP_SetAudioMode(0);
    DSP_SetDmrRoute(0, 0);
    g.tune.completion = completion;
    std::memcpy(g.tune.values, values, 4 * sizeof values[0]);
    g.tune.values[4] = kFixedTuneValue;
    g.tune.option = option;
    if (g.tune.sequence == nullptr) g.tune.sequence = IOTXRX_GetRxObject();
    if (g.tune.synth == nullptr) g.tune.synth = IOTXRX_CurrentTxObject();
    g.s.tune_step = 1;
    IOTXRX_StartDmrSetup(g.tune.sequence, g.tune.synth, g.tune.values, SetupAnswer);
    return 1;
}

// Code 0 with kind 0 or 3 is success; code 7 is an ordinary failure whatever the kind. Other pairs
// are fatal, for example kind 1 with code 0.
void DMR_MacTuneDone(uint32_t kind, uint32_t error_code) {
    // Cleared ahead of the layer 2 call, or a tune begun from inside that call would have its step
    // wiped.
    g.s.tune_step = 0;
    if ((kind == 0 || kind == 3) && error_code == 0) {
        TextReply("Rx");
        DMR_L2OnRadioSetup(g.s.tune_sequence, 0);
        return;
    }
    if (error_code == 7) {
        TextReply("Fail");
        DMR_L2OnRadioSetup(g.s.tune_sequence, 1);
        return;
    }
    SYSERR_Report(301, SYSERR_HERE(), kind, error_code);
    SYSERR_Fatal(0, kind, SYSERR_HERE());
}

// An answer may still arrive after this; it then finds a null completion and calls nobody.
void DMR_MacForget(void) {
    g.started = nullptr;
    g.stopped = nullptr;
    DMR_MacStopSupervision();
}

void DMR_MacSetReference(uint16_t burst_number) { g.s.reference = burst_number; }

// Takes the shorter way round the 16-bit counter. With reference 65530, burst 4 is 10 ahead and
// 65526 behind, giving 1; burst 5 is 11 ahead and gives 2.
uint32_t DMR_MacBurstDistance(const DMR_L2BurstTime* time) {
    const uint16_t n = DMR_MacBurstNumber(time);
    const uint16_t ahead = static_cast<uint16_t>(n - g.s.reference);
    const uint16_t behind = static_cast<uint16_t>(g.s.reference - n);
    const uint16_t d = ahead < behind ? ahead : behind;
    if (d == 0) return 0;
    return d <= 10 ? 1 : 2;
}

// ---- DSP side

void DMR_MacOnChannelIdle(uint16_t slot) { DMR_L2OnChannelIdle(DMR_MacChannelBits(slot)); }

void DMR_MacOnChannelState(uint16_t slot, uint16_t kind, uint16_t reception_state, uint16_t burst_counter) {
    static const char* const kNames[5] = {"voice sync", "data sync", "idle", "non DMR", "unknown"};
    if (kind < 5) TextReply(kNames[kind]);
    DMR_L2OnChannelState(DMR_MacChannelBits(slot), kind, reception_state, burst_counter);
}

void DMR_MacOnVoiceStarted(uint16_t slot, uint16_t result) {
    // Stopped first, because layer 2 may issue its next supervised request from the call below,
    // and a later stop would cancel that timer. DMR_MacOnVoiceEnded and DMR_MacOnBurstSent keep
    // the same order.
    DMR_MacStopSupervision();
    DMR_L2OnVoiceResult(DMR_MacChannelBits(slot), result);
    DMR_MacTestOnVoiceStarted();
}

void DMR_MacOnVoiceEnded(uint16_t slot) {
    DMR_MacStopSupervision();
    DMR_L2OnVoiceEnded(DMR_MacChannelBits(slot));
    DMR_MacTestOnVoiceEnded();
}

// A burst is traced as sent only on result 0. An answer with none pending is reported, yet layer 2
// still gets the result.
void DMR_MacOnBurstSent(uint16_t slot, uint16_t result) {
    if (g.pending.type == DMR_L2_BURST_NONE) {
        SYSERR_Report(424, SYSERR_HERE(), slot, result);
    } else if (result == 0) {
        DMR_MacTrace(1, &g.pending);
    }
    // Freed after the trace has read the record but before layer 2 is told, so a burst sent from
    // within that call is neither reported as a second one nor erased.
    g.pending.type = DMR_L2_BURST_NONE;
    g.s.pending_type = DMR_L2_BURST_NONE;
    DMR_MacStopSupervision();
    DMR_L2OnTxResult(DMR_MacChannelBits(slot), result);
    DMR_MacTestOnBurstSent(result);
}

void DMR_MacOnLcRequest(uint16_t slot, uint16_t burst_number) {
    DMR_L2SupplyEmbeddedLc(DMR_MacChannelBits(slot), burst_number);
    DMR_MacTestOnLcRequest();
}

void DMR_MacOnBurst(uint16_t slot, uint16_t burst_number, const uint16_t words[14], uint16_t dsp_type,
                    uint16_t value) {
    DMR_L2Burst b{};
    b.type = IsDspType(dsp_type) ? dsp_type : DMR_L2_BURST_NONE;
    WordsToBytes(words, 14, b.payload);
    DMR_MacTrace(0, &b);
    // TV bursts are traced but not given to layer 2. The slot check comes later still, so a burst
    // with a bad slot has also been traced.
    if (b.type == DMR_L2_BURST_TV) return;
    if (slot > 2) {
        SYSERR_Report(473, SYSERR_HERE(), slot, burst_number);
        return;
    }
    DMR_L2BurstTime t;
    DMR_MacBurstTime(burst_number, &t);
    DMR_L2OnBurst(DMR_MacChannelBits(slot), &t, &b, value);
}

void DMR_MacOnEmbeddedLc(uint16_t slot, uint16_t burst_number, const uint16_t words[5]) {
    ReceiveSpecial(slot, burst_number, DMR_L2_BURST_ES, words, 5);
}

// This indication carries no burst number, so 0 is passed and layer 2 sees frame 0, slot 0.
void DMR_MacOnShortLc(uint16_t slot, const uint16_t words[3]) { ReceiveSpecial(slot, 0, DMR_L2_BURST_CS, words, 3); }

void DMR_MacOnReverseChannel(uint16_t slot, uint16_t burst_number, uint16_t word) {
    ReceiveSpecial(slot, burst_number, DMR_L2_BURST_RC, &word, 1);
}

void DMR_MacOnLevel(uint16_t slot, int16_t level, uint16_t value1, uint16_t value2) {
    DMR_L2OnBurstLevel(DMR_MacChannelBits(slot), level, value1, value2);
    IOTXRX_PostLevelInput(slot, level);
}

void DMR_MacRelease(void) {
    DMR_MacStopSupervision();
    const IOTXRX_Request r{0, nullptr, nullptr, ReleaseAnswer};
    IOTXRX_PostRequest(&r);
}

// Reads the payload as big-endian words. No length is passed, so it must hold each word its id
// reads: id 66 takes 18 words (slot, number, 14 of burst, type, value), or 36 bytes.
void DMR_MacOnDspMessage(uint32_t id, const void* payload) {
    const auto* p = static_cast<const uint8_t*>(payload);
    auto w = [p](unsigned i) { return be::Get16(p + 2 * i); };
    uint16_t words[14];
    switch (id) {
    case 59: DMR_MacOnChannelIdle(w(0)); break;
    case 60: DMR_MacOnChannelState(w(0), w(1), w(2), w(3)); break;
    case 61: DMR_MacOnVoiceStarted(w(0), w(1)); break;
    case 62: DMR_MacOnBurstSent(w(0), w(1)); break;
    case 63: DMR_MacOnVoiceEnded(w(0)); break;
    case 64: DMR_MacOnLcRequest(w(0), w(1)); break;
    case 65: DMR_MacRelease(); break;
    case 66:
        for (unsigned i = 0; i < 14; ++i) words[i] = w(2 + i);
        DMR_MacOnBurst(w(0), w(1), words, w(16), w(17));
        break;
    case 67:
        for (unsigned i = 0; i < 5; ++i) words[i] = w(2 + i);
        DMR_MacOnEmbeddedLc(w(0), w(1), words);
        break;
    case 68:
        for (unsigned i = 0; i < 3; ++i) words[i] = w(1 + i);
        DMR_MacOnShortLc(w(0), words);
        break;
    case 69: DMR_MacOnLevel(w(0), static_cast<int16_t>(w(1)), w(2), w(3)); break;
    case 70: DMR_MacOnReverseChannel(w(0), w(1), w(2)); break;
    case 72:
        // Stored before the check, so a DMR_MacBurstDistance call made from it measures against
        // the new reference.
        DMR_MacSetReference(w(0));
        DMR_L2CheckBurstTime();
        break;
    default: break;  // 71: accepted, no action
    }
}

// ---- supervision

void DMR_MacStartSupervision(uint32_t code) {
    // One timer serves all operations: a new start replaces the code and restarts the time, so
    // only the latest operation is watched.
    if (g.timer == nullptr) g.timer = OS_TimerCreateCall(SupervisionExpired);
    g.s.supervision = code;
    OS_TimerStart(g.timer, DMR_MAC_SUPERVISION_MS);
}

void DMR_MacStopSupervision(void) {
    if (g.timer != nullptr) OS_TimerDelete(&g.timer);
    g.s.supervision = DMR_MAC_SUP_NONE;
}

void DMR_MacAudioRx(void) { DSP_SetDmrAudioPath(1); }
void DMR_MacAudioIdle(void) { DSP_SetDmrAudioPath(0); }

// ---- trace

void DMR_MacSetTraceMode(uint32_t mode) {
    g.s.trace_mode = mode;
    if (mode != 2) return;
    PORT_Port* port = CONSOLE_GetPort();
    if (port == nullptr) return;
    PORT_Settings settings;
    PORT_GetSettings(port, &settings);
    settings.baud_code = DMR_MAC_HARNESS_BAUD_CODE;
    PORT_SetSettings(port, &settings);
}

void DMR_MacSetHarnessSetting(uint32_t value) { g.s.harness_setting = value; }

// The air monitor is fed even with tracing off, and AirType has to see each burst to keep
// data_follows current. A text line starts like ">LC: 01 23", with '<' for received bursts.
void DMR_MacTrace(uint32_t sent, const DMR_L2Burst* burst) {
    const uint32_t direction = sent != 0 ? 1 : 0;
    const uint32_t length = PayloadLength(burst->type);
    PERS_PostAirMonitor(direction, burst->payload, length, AirType(direction, burst));
    if (g.s.trace_mode == 0) return;
    char line[DMR_MAC_TRACE_LINE + 1];
    const char mark = sent != 0 ? '>' : '<';
    const int n = burst->type < 17 ? std::snprintf(line, sizeof line, "%c%s: ", mark, kTypes[burst->type].name)
                                   : std::snprintf(line, sizeof line, "%c%02X: ", mark, burst->type & 0xFFu);
    if (n < 0) {
        SYSERR_Report(156, SYSERR_HERE(), burst->type, 0);
        return;
    }
    uint32_t at = static_cast<uint32_t>(n);
    static const char kHex[] = "0123456789ABCDEF";
    // A byte takes three characters, and the last place is kept for the terminator. After the
    // 5-character prefix 29 bytes would fit (5 + 87 = 92 of 94), more than the longest entry of
    // 24.
    for (uint32_t i = 0; i < length && at + 3 <= DMR_MAC_TRACE_LINE; ++i) {
        line[at++] = kHex[burst->payload[i] >> 4];
        line[at++] = kHex[burst->payload[i] & 0xF];
        line[at++] = ' ';
    }
    line[at] = '\0';
    SICCTM_SendTextReply(DMR_MAC_TRACE_COMMAND, line);
}

// Uses the low four bits of the first byte. Value 13 also depends on bit 0x40: 0x4D sets the flag,
// 0x0D clears it. Values not listed leave the flag as an earlier header set it.
void DMR_MacCsbkInfo(const DMR_L2Burst* burst, uint8_t* data_follows) {
    const uint8_t first = burst->payload[0];
    switch (first & 0x0F) {
    case 0:
    case 1:
    case 2:
    case 14: *data_follows = 0; break;
    case 3: *data_follows = 1; break;
    case 13: *data_follows = (first & 0x40) != 0 ? 1 : 0; break;
    default: break;
    }
}

const DMR_MacState* DMR_MacGetState(void) { return &g.s; }
void DMR_MacResetForTest(void) { Reset(); }
}
