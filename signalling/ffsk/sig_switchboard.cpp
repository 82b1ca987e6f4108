// The analog signalling switchboard (see the header). Everything runs in the
// "CP task" except the posting stubs and the digit timer's expiry, which
// only posts the delivery back to the task.
//
// The digit collector stores at most 13 digits: whatever limit a request
// sets, the digits are delivered once 13 are held (a limit above 12 acts as
// 12), so an end code appended to a shorter collection still fits.
#include "signalling/ffsk/sig_switchboard.h"

#include <cstring>

#include "callproc/audio/cp_rf_tracker.h"
#include "callproc/core/cp_channel_activation.h"
#include "callproc/core/cp_sig_adapter.h"
#include "callproc/core/cp_tone_path.h"
#include "callproc/core/cp_rx_path.h"
#include "callproc/scan/cp_scan_support.h"
#include "callproc/transmit/tx_access.h"
#include "data_services/rds_rxdata_codec.h"
#include "drivers/audio_paths.h"
#include "drivers/audio_route.h"
#include "pers/pers_tone_module.h"
#include "signalling/dial/dtmf_sender.h"
#include "signalling/packets/sig_packets.h"
#include "signalling/tones/sig_sibt.h"
#include "signalling/tones/toneseq.h"
#include "storage/db_accessors.h"
#include "storage/db_image.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_ptr32.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"

namespace {

constexpr uint32_t kDigitLimitMax = SIG_DIGITS_MAX - 1;

struct Switchboard {
    uint32_t currentType = SIG_TYPE_NONE;
    uint32_t previousType = SIG_TYPE_NONE;
    uint8_t entryValid = 0;
    uint16_t entry = 0;
    uint32_t unmuteRule = 0;
    uint8_t applyRule = 0;
    SIG_ExternalSender* externalSender = nullptr;
    uint8_t monitor = 0;
    uint8_t scanHeld = 0;  // a tone module holds the scan on this channel
    // digit collector
    uint32_t limit = 0;
    uint32_t count = 0;
    uint8_t digits[SIG_DIGITS_MAX] = {};
    OS_Timer* timer = nullptr;
    SIG_DigitHook* hook = nullptr;
};

Switchboard g;

[[noreturn]] void BadType(uint32_t type) { SYSERR_Fatal(type, 0, SYSERR_CALLER()); }

// Types 5 and above 7 stop every dispatch.
void CheckDispatch(uint32_t type) {
    if (type == SIG_TYPE_INVALID || type > SIG_TYPE_NONE) BadType(type);
}

void NeedDatabase1() {
    if (!DB_IsLoaded(1)) SYSERR_Fatal(0, 0, SYSERR_CALLER());
}

uint32_t ReadNetwork(DB_ParamId id, uint32_t entry) {
    NeedDatabase1();
    return DB_ReadParam(nullptr, id, entry, 0, 0, 0, 0);
}

void Deliver() {
    if (g.timer != nullptr) OS_TimerStop(g.timer);
    if (g.hook != nullptr) {
        SIG_DigitDelivery d{};
        d.count = g.count;
        std::memcpy(d.digits, g.digits, g.count);
        g.hook(&d);
    }
    g.count = 0;
    g.digits[0] = 0;
}

uint32_t EffectiveLimit() { return g.limit < kDigitLimitMax ? g.limit : kDigitLimitMax; }

void DigitTimerCall(void*) { SIG_OnDigitTimer(); }
// Timer expiry context: hand the delivery to the "CP task" (a call without
// payload: a payload of size 0 is a malformed call-message).
void OnDigitTimerExpiry() { OS_PostCall(OS_TASK_CP, DigitTimerCall); }

void NoResult(uint8_t) {}

SIG_SendRecord BuildRecord(const uint8_t* b, uint8_t slot) {
    const uint32_t w12 = be::Get32(b + 12);
    const uint32_t w32 = be::Get32(b + 32);
    SIG_SendRecord r{};
    r.kind = be::Get32(b + 16);
    r.value = be::Get32(b + 8);
    r.slot = slot;
    r.a = b[32];
    r.b = b[33];
    r.number = be::Get16(b + 20);
    r.word1 = be::Get32(b + 24);
    r.word2 = be::Get32(b + 28);
    uint32_t f = 0;
    f |= (w32 >> 15 & 1u) << 15;
    f |= (w32 >> 13 & 1u) << 14;
    f |= (w32 >> 14 & 1u) << 13;
    f |= (w12 >> 23 & 1u) << 12;
    f |= (w12 >> 22 & 1u) << 11;
    f |= (w32 >> 12 & 1u) << 10;
    f |= (w32 >> 9 & 7u) << 7;
    r.flags = static_cast<uint16_t>(f);
    r.word3 = be::Get32(b + 36);
    return r;
}

// A SIBT send: the SIBT module learns the transmit mode (flag bits 7..9)
// before it prepares the tone; the start delay and hang time come from the
// channel's SIBT configuration (u16 at 16 unless the send asks for no
// delay; u16 at 18 in transmit mode 1 only).
void SendSibt(const SIG_SendRecord& r, uint32_t w12) {
    const uint32_t mode = r.flags >> 7 & 7u;
    SIG_SibtSetTxMode(mode);
    const uint8_t* config = SIG_GetSibtConfig();
    CP_TxRequestRecord req{};
    req.request_kind = r.value;
    req.slot = r.slot;
    req.record_type = 2;
    req.activity_kind = SIG_SIBT_TX_KIND;
    req.start_delay = (r.flags & (1u << 13)) != 0 ? 0 : be::Get16(config + 16);
    req.hang_time = mode == 1 ? be::Get16(config + 18) : 0;
    req.key_flag = static_cast<uint8_t>(w12 >> 22 & 1u);
    req.route_flag = 0;
    req.report_tag = static_cast<uint8_t>(w12 >> 23 & 1u);
    CP_SigTx()->request(&req, NoResult, 0);
}

// The tone-sequence sender's record: the same fields, with word2 as the
// text pointer.
void SendToneSequence(const SIG_SendRecord& r) {
    TONESEQ_SendRecord t{};
    t.kind = r.kind;
    t.value = r.value;
    t.slot = r.slot;
    t.a = r.a;
    t.b = r.b;
    t.number = r.number;
    t.text = OS_U32ToPtr<const char>(r.word2);
    t.flags = r.flags;
    TONESEQ_Send(&t);
}

// The callbacks the tone-sequence module gets at open: the "PERS task"'s
// audio-path check when a call begins, the scan hold, and the RF state
// tracker's busy latch (whether the channel was busy when the transmitter
// was keyed: a busy channel's sequence leaves its prefix out).
void ToneAudioPath() { (void)PERS_IsAudioPathAIdleOrOne(); }
void ToneScanHold(uint8_t flag) { SIG_ScanHold(flag); }
bool ToneRfBusy() { return CP_GetRfBusyLatch() != 0; }

void Refuse(const SIG_SendRecord& r) { CP_SigTx()->reject(r.slot, r.value, 2, 0, 0, 0, SIG_TXERR_REFUSED); }

void PostMonitor(uint16_t event) { OS_PostEvent(OS_TASK_PERS, event, 0); }

// The monitor may switch on the current entry: no scan (conventional or
// vote) runs, and the entry is of kind 3.
bool MonitorAllowed() { return !CP_ScanAnyActive() && DB_GetEntryKind(g.entry) == 3; }

template <void (*F)(void)>
void CallIn(void*) {
    F();
}
// A call without arguments travels without a payload.
template <void (*F)(void)>
void PostCall() {
    OS_PostCall(OS_TASK_CP, CallIn<F>);
}

void UnmuteRuleCall(void* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    SIG_SetUnmuteRule(v);
}
void DigitHookCall(void* p) {
    SIG_DigitHook* hook;
    std::memcpy(&hook, p, sizeof hook);
    SIG_SetDigitHook(hook);
}

}  // namespace

extern "C" {

// ---- requests

void SIG_SendRequest(const OS_Message* msg) {
    const uint8_t* b = reinterpret_cast<const uint8_t*>(msg);
    const uint8_t slot = CP_SigTx()->allocSlot(b[12]);
    const SIG_SendRecord r = BuildRecord(b, slot);
    if (r.kind == SIG_SEND_KIND_SIBT) {
        SendSibt(r, be::Get32(b + 12));
        return;
    }
    switch (g.currentType) {
        case SIG_TYPE_FFSK:
        case SIG_TYPE_PERS_TONE: Refuse(r); return;
        case SIG_TYPE_TONE_SEQUENCE: SendToneSequence(r); return;
        case SIG_TYPE_DTMF: DTMF_SendChannel(&r); return;
        case SIG_TYPE_DATA_PACKET: SIG_DataPacketSend(&r); return;
        case SIG_TYPE_EXTERNAL:
            if (g.externalSender == nullptr) BadType(g.currentType);
            g.externalSender(&r);
            return;
        default: BadType(g.currentType);
    }
}

void SIG_SendFixedSequence(const OS_Message* msg) {
    const uint8_t* b = reinterpret_cast<const uint8_t*>(msg);
    SIG_SendRecord r{};
    r.kind = 6;
    r.value = 3;
    r.slot = 6;
    r.a = 100;
    r.word2 = be::Get32(b + 12);
    SendToneSequence(r);
}

void SIG_OnDigitLimitRequest(const OS_Message* msg) {
    SIG_SetDigitLimit(be::Get32(reinterpret_cast<const uint8_t*>(msg) + 16));
    const uint16_t timing = static_cast<uint16_t>(be::Get32(reinterpret_cast<const uint8_t*>(msg) + 12));
    TONESEQ_SetDecoderTiming(timing, timing);
}

// ---- channel activation

void SIG_SetType(uint32_t type) {
    g.previousType = g.currentType;
    g.currentType = type;
}
uint32_t SIG_GetType(void) { return g.currentType; }
uint32_t SIG_GetSignallingMode(void) { return SIG_GetType(); }
uint32_t SIG_GetPreviousType(void) { return g.previousType; }
void SIG_SetNoType(void) { SIG_SetType(SIG_TYPE_NONE); }

void SIG_StopPreviousModule(void) {
    CheckDispatch(g.previousType);
    // A call the old channel's tone module was decoding ends with the
    // change: so does its hold of the scan.
    SIG_ScanHold(0);
    switch (g.previousType) {
        case SIG_TYPE_TONE_SEQUENCE:
            // Closing frees the decoder and the encoder; a change to another
            // tone-sequence channel keeps them, and the start step resets
            // the decoder for the new entry.
            if (g.currentType != SIG_TYPE_TONE_SEQUENCE) {
                TONESEQ_CloseDecoder();
                TONESEQ_CloseEncoder();
            }
            return;
        case SIG_TYPE_DTMF:
            if (g.currentType != SIG_TYPE_DTMF) DTMF_CloseChannel();
            return;
        case SIG_TYPE_PERS_TONE: PERS_ToneClearCallbacks(); return;
        case SIG_TYPE_DATA_PACKET: SIG_DataPacketStop(); return;
        default: return;
    }
}

void SIG_StartCurrentModule(uint32_t /*channel*/) {
    CheckDispatch(g.currentType);
    switch (g.currentType) {
        case SIG_TYPE_TONE_SEQUENCE:
            if (g.previousType != SIG_TYPE_TONE_SEQUENCE) TONESEQ_Open(ToneAudioPath, ToneScanHold, ToneRfBusy);
            if (g.entryValid == 0) SYSERR_Fatal(g.currentType, 0, SYSERR_CALLER());
            // The decoder and its templates, the send layout and the decode
            // layout, all of the channel entry whose signalling is active
            // (the argument is the radio's channel, not a channel entry).
            TONESEQ_SelectEntry(g.entry);
            TONESEQ_ReadLayout(g.entry);
            TONESEQ_ReadDecodeLayout(g.entry);
            return;
        case SIG_TYPE_DTMF:
            if (g.previousType != SIG_TYPE_DTMF) DTMF_OpenChannel();
            DTMF_ResetChannelAudio();
            return;
        case SIG_TYPE_PERS_TONE:
            PERS_ToneRegisterCallbacks(SIG_OnPersToneEvent, PERS_IsAudioPathAIdleOrOne, SIG_ScanHold);
            return;
        default: return;
    }
}

void SIG_LoadParams(const void* record) {
    uint32_t type;
    std::memcpy(&type, record, sizeof type);
    CheckDispatch(type);
    const uint8_t* block = static_cast<const uint8_t*>(record) + SIG_PARAMS_BLOCK_OFFSET;
    switch (type) {
        case SIG_TYPE_TONE_SEQUENCE: TONESEQ_LoadParams(block); return;
        case SIG_TYPE_DTMF: DTMF_StoreChannelParams(block); return;
        case SIG_TYPE_PERS_TONE: PERS_ToneLoadParams(block); return;
        case SIG_TYPE_DATA_PACKET: SIG_DataPacketLoadParams(record); return;
        default: return;
    }
}

void SIG_CheckType(void) {
    if (g.currentType == SIG_TYPE_INVALID) BadType(g.currentType);
}

void SIG_RequestAudioClient(void) {
    CheckDispatch(g.currentType);
    if (g.currentType == SIG_TYPE_TONE_SEQUENCE) IO_AudioRequestClient(6);
    if (g.currentType == SIG_TYPE_PERS_TONE) IO_AudioRequestClient(9);
}

void SIG_ResetAudio(void) {
    CheckDispatch(g.currentType);
    if (g.currentType == SIG_TYPE_TONE_SEQUENCE) {
        // The DSP's tone path back to idle, then the codec's mode-1 blocks
        // and CP event 16.
        CP_IdleTonePath();
        TONESEQ_RestoreCodec();
    } else if (g.currentType == SIG_TYPE_PERS_TONE) {
        PERS_ToneResetCodecPath();
    }
}

void SIG_PrepareDecoder(void) { CheckDispatch(g.currentType); }

void SIG_RequestSignallingAudio(void) {
    CheckDispatch(g.currentType);
    if (g.currentType == SIG_TYPE_TONE_SEQUENCE) IO_AudioRequestClient(7);
    IO_AudioRequestClient(8);
}

void SIG_SetCurrentEntry(uint8_t valid, uint16_t entry) {
    g.entryValid = valid;
    g.entry = entry;
}

uint8_t SIG_GetCurrentEntry(uint16_t* entry) {
    if (entry != nullptr) *entry = g.entryValid != 0 ? g.entry : SIG_ENTRY_NONE;
    return g.entryValid;
}

void SIG_SetApplyRule(uint8_t flag) { g.applyRule = flag; }
uint32_t SIG_GetUnmuteRule(void) { return g.unmuteRule; }

void SIG_SetUnmuteRule(uint32_t value) {
    g.unmuteRule = value;
    PERS_ToneSetUnmuteRule(value);
    if (g.applyRule != 0) CP_SetUnmuteRule(value);
}

void SIG_SetExternalSender(SIG_ExternalSender* sender) { g.externalSender = sender; }

// ---- network values

uint16_t SIG_GetChannelField29(uint32_t entry) { return static_cast<uint16_t>(ReadNetwork(0x011529, entry)); }
bool SIG_GetChannelFlag05(uint32_t entry) { return ReadNetwork(0x011505, entry) != 0; }
uint16_t SIG_GetChannelField28(uint32_t entry) { return static_cast<uint16_t>(ReadNetwork(0x011528, entry)); }
bool SIG_GetChannelFlag06(uint32_t entry) { return ReadNetwork(0x011506, entry) != 0; }

// ---- monitor

void SIG_MonitorOn(void) {
    if (g.monitor != 0 || g.entryValid == 0) return;
    if (!MonitorAllowed()) {
        PostMonitor(SIG_EVT_MONITOR_REFUSED);
        return;
    }
    g.monitor = 1;
    PERS_MonitorKeyEvent(ReadNetwork(0x011500, g.entry) != 0 ? 1 : 0);
    PostMonitor(SIG_EVT_MONITOR_ON);
}

void SIG_MonitorOff(void) {
    if (g.monitor == 0 || g.entryValid == 0) return;
    if (!MonitorAllowed()) {
        PostMonitor(SIG_EVT_MONITOR_REFUSED);
        return;
    }
    g.monitor = 0;
    PERS_MonitorSwitchedOff();
    PostMonitor(SIG_EVT_MONITOR_OFF);
}

void SIG_MonitorToggle(void) {
    if (g.monitor != 0) {
        SIG_MonitorOff();
    } else {
        SIG_MonitorOn();
    }
}

void SIG_MonitorForceOn(void) {
    if (g.monitor != 0) return;
    g.monitor = 1;
    PostMonitor(SIG_EVT_MONITOR_ON);
}

uint8_t SIG_GetMonitorFlag(void) { return g.monitor; }

void SIG_PostMonitorToggle(void) { PostCall<SIG_MonitorToggle>(); }
void SIG_PostMonitorOn(void) { PostCall<SIG_MonitorOn>(); }
void SIG_PostMonitorOff(void) { PostCall<SIG_MonitorOff>(); }
void SIG_PostMonitorForceOn(void) { PostCall<SIG_MonitorForceOn>(); }

void SIG_PostUnmuteRule(uint32_t value) {
    void* p = OS_AllocCallMsg(OS_TASK_CP, UnmuteRuleCall, sizeof value);
    std::memcpy(p, &value, sizeof value);
    OS_SendCallMsg(OS_TASK_CP);
}

void SIG_PostDigitHook(SIG_DigitHook* hook) {
    void* p = OS_AllocCallMsg(OS_TASK_CP, DigitHookCall, sizeof hook);
    std::memcpy(p, &hook, sizeof hook);
    OS_SendCallMsg(OS_TASK_CP);
}

// ---- digit collector

void SIG_SetDigitLimit(uint32_t limit) {
    g.limit = limit;
    if (limit == 0) {
        if (g.timer != nullptr) OS_TimerDelete(&g.timer);
        return;
    }
    if (g.timer != nullptr && !OS_TimerIsValid(g.timer)) {
        SYSERR_Report(SIG_ERR_DIGIT_TIMER, SYSERR_HERE(), 0, 0);
        g.timer = nullptr;
    }
    if (g.timer == nullptr) g.timer = OS_TimerCreateCall(OnDigitTimerExpiry);
}

void SIG_SetDigitHook(SIG_DigitHook* hook) { g.hook = hook; }

void SIG_OnDecodedDigit(uint8_t digit) {
    if (g.limit == 0) return;
    const uint32_t limit = EffectiveLimit();
    if (g.count >= limit) {
        g.digits[g.count++] = digit;
        Deliver();
        return;
    }
    g.digits[g.count++] = digit;
    if (g.count == 1 && g.timer != nullptr) {
        const uint32_t period = g.currentType == SIG_TYPE_TONE_SEQUENCE ? TONESEQ_DigitPeriod() : 0;
        OS_TimerStart(g.timer, (limit - g.count + 2) * period + 4);
    }
}

void SIG_OnDigitEnd(void) {
    TONESEQ_OnDigitEnd();
    if (g.limit == 0 || g.count == 0) return;
    g.digits[g.count++] = SIG_DIGIT_END;
    Deliver();
}

void SIG_OnDigitTimer(void) {
    if (g.count != 0) Deliver();
}

// ---- callbacks of the tone modules

void SIG_OnPersToneEvent(uint32_t a) {
    if (g.entryValid == 0 || !PERS_IsAudioPathAIdleOrOne()) return;
    RDS_ReceivedDataInd ind{};
    ind.call_word = CP_GetActiveChannel();
    ind.channel = g.entry;
    ind.system_kind = 2;
    ind.address_type = a == 1 ? 2 : a == 2 ? 3 : 1;
    ind.event_type = 1;
    RDS_PostReceivedData(&ind);
}

// A tone module holds the scan on the current channel while it decodes a
// call: like the application's hold of the receiver, the resume timer of
// the running scan (conventional or vote) is stopped, so a quiet landed
// channel is not left mid-call. The release restarts it; only a hold taken
// here is released, so a release without a running scan changes nothing.
void SIG_ScanHold(uint32_t flag) {
    if (flag == 0) {
        if (g.scanHeld == 0) return;
        g.scanHeld = 0;
        CP_ScanRouteReceiveHold(0);
    } else if (g.scanHeld == 0 && CP_ScanAnyActive()) {
        g.scanHeld = 1;
        CP_ScanRouteReceiveHold(1);
    }
}

void SIG_SwitchboardResetForTest(void) {
    if (g.timer != nullptr) OS_TimerDelete(&g.timer);
    g = Switchboard{};
}

}  // extern "C"
