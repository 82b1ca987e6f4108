// MPT1327 registration (see the header).
#include "mpt1327/procedures/mpt_registration.h"

#include <cstring>
#include <cyg/kernel/kapi.h>

#include "mpt1327/procedures/mpt_protocol_ops.h"
#include "mpt1327/procedures/mpt_txqueue.h"
#include "mpt1327/stack/mpt_address_match.h"
#include "mpt1327/stack/mpt_common.h"
#include "mpt1327/stack/mpt_dispatch.h"
#include "mpt1327/stack/mpt_kinds.h"
#include "mpt1327/stack/mpt_personality.h"
#include "mpt1327/stack/mpt_procstart.h"
#include "mpt1327/stack/trk_address.h"
#include "signalling/stun/sig_stun.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "trunking/core/trk_acq.h"
#include "trunking/core/trk_channel_table.h"
#include "trunking/core/trk_network.h"
#include "trunking/core/trk_trace.h"

namespace {

constexpr uint8_t kStatusRegistering = 0x02;    // status bit 1 of the common state
constexpr uint8_t kTransactionRegistration = 0x04;  // outstanding-transaction flag bit 2
constexpr uint8_t kRqrCategory = 0x20;
constexpr uint32_t kKeepEverything = 2;
constexpr uint32_t kHuntEventRegistration = 11;

// Codeword kinds received and sent here.
constexpr uint32_t kKindAck = 4;  // the acknowledgement family; also sent as ACK / ACKX
constexpr uint32_t kKindAhy = 5;
constexpr uint32_t kKindAhyc = 11;
constexpr uint32_t kKindMove = 15;
constexpr uint32_t kKindRqr = 36;
constexpr uint32_t kKindSamis = 43;

// Acknowledgement functions.
constexpr uint8_t kFunctionAck = 0;
constexpr uint8_t kFunctionAcki = 1;
constexpr uint8_t kFunctionAckx = 3;

constexpr uint16_t kIdentSerialCheck = 8190;
constexpr uint32_t kAddressFormatMpt = 1;

// Hunt requests of a MOVE.
constexpr uint32_t kHuntSingleChannel = 3;
constexpr uint32_t kHuntPreferred = 5;

MPT_RegistrationRecord g{};
uint32_t g_last_result = 0;
TRK_RegistrationDoneCallback* g_done = nullptr;
uint32_t g_keep = 0;
void (*g_transmit)(uint8_t options) = nullptr;

MPT_Common& C() { return MPT_CommonState; }

void OnAnswerTimer(void) { MPT_PostTimerEvent(MPT_REG_ANSWER_TIMER_EVENT); }
void OnTickTimer(void) { MPT_PostTimerEvent(MPT_REG_TICK_TIMER_EVENT); }
void OnResponseTimer(void) { MPT_PostTimerEvent(MPT_REG_RESPONSE_TIMER_EVENT); }

void StartTimer(OS_Timer* t, uint32_t secs) {
    if (t != nullptr) OS_TimerStart(t, secs * 1000u);
}
void StopTimer(OS_Timer* t) {
    if (t != nullptr) OS_TimerStop(t);
}
void DeleteTimer(OS_Ptr32<OS_Timer>& handle) {
    if (handle == nullptr) return;
    OS_Timer* t = handle;
    OS_TimerDelete(&t);
    handle = nullptr;
}

// The status byte is also written by the acquisition machine in the "CP
// task": every change under the scheduler lock.
void SetRegistering(bool on) {
    cyg_scheduler_lock();
    MPT_Common& c = C();
    c.status = static_cast<uint8_t>(on ? c.status | kStatusRegistering : c.status & ~kStatusRegistering);
    cyg_scheduler_unlock();
}
bool Registering() { return (C().status & kStatusRegistering) != 0; }

void SetTransaction() { MPT_SetTransactionFlags(static_cast<uint8_t>(MPT_GetTransactionFlags() | kTransactionRegistration)); }
void ClearTransaction() {
    MPT_SetTransactionFlags(static_cast<uint8_t>(MPT_GetTransactionFlags() & ~kTransactionRegistration));
}

// Ends the registration's hold on the stack: in-progress bit and
// transaction flag cleared.
void EndRunning() {
    SetRegistering(false);
    ClearTransaction();
}

TRK_AddressParts OwnAddress() { return TRK_UnpackAddress(TRK_GetOwnAddress()); }

bool IsOwn(uint16_t prefix, uint16_t ident) {
    const MPT_AddressKey key{prefix, ident, MPT_ADDRESS_BITS};
    return MPT_IsOwnAddress(&key, MPT_ADDRESS_BITS) != 0;
}

TRK_SystemPair Pair() { return TRK_GetCurrentSystemPair(); }
void SetPair(const TRK_SystemPair& p) { TRK_SetCurrentSystemPair(&p); }

// Bits 7..15 of the core's system code, as its system halfword, when the
// code is of the regional form (bit 14 clear).
void TakeSystemHalfFromCode() {
    const uint16_t code = TRK_GetSystemCode();
    if ((code & 0x4000u) == 0) TRK_SetCurrentSystemByte(static_cast<uint16_t>(code >> 7));
}

bool InRefused(uint16_t area) {
    for (uint32_t i = 0; i < g.refusedCount && i < MPT_REFUSED_MAX; ++i) {
        if (g.refused[i] == area) return true;
    }
    return false;
}

void PushRefused(uint16_t area) {
    if (InRefused(area)) return;
    for (uint32_t i = MPT_REFUSED_MAX - 1; i > 0; --i) g.refused[i] = g.refused[i - 1];
    g.refused[0] = area;
    if (g.refusedCount < MPT_REFUSED_MAX) ++g.refusedCount;
}

// The registered-area entry whose area value (bit 15 aside) is the area;
// -1 when none.
int FindEntry(uint16_t area) {
    for (uint32_t i = 0; i < g.registeredCount && i < MPT_REGISTERED_MAX; ++i) {
        if ((g.registered[i].pair.code & ~MPT_AREA_PENDING) == (area & ~MPT_AREA_PENDING)) return static_cast<int>(i);
    }
    return -1;
}

void RemoveEntry(uint32_t index) {
    if (index >= g.registeredCount) return;
    for (uint32_t i = index; i + 1 < MPT_REGISTERED_MAX; ++i) g.registered[i] = g.registered[i + 1];
    g.registered[MPT_REGISTERED_MAX - 1] = MPT_RegisteredArea{};
    --g.registeredCount;
}

// ---- sending

// The codeword of the kind from the decoded record, once, at once on the
// control channel.
void SendOnce(uint32_t kind) {
    if (g_transmit == nullptr) {
        MPT_SendKind(MPT_BURST_CONTROL_SYNC, kind, 1);
        return;
    }
    MPT_QueueKind(kind, 1);
    g_transmit(MPT_BURST_CONTROL_SYNC);
}

// ACK or ACKX echoing the addresses of the message just received, bit 44
// clear.
void Answer(uint8_t function) {
    MPT_SetDecodedU8(MPT_D_FUNCTION, function);
    MPT_SetDecodedU8(MPT_D_QUALIFIER, 0);
    if (g_transmit == nullptr) {
        MPT_SendAcknowledge();
        return;
    }
    MPT_SetDecodedU8(MPT_D_N, 0);
    SendOnce(kKindAck);
    MPT_RearmReceiver();
}

// SAMIS in its serial-number form: the six site-code bytes fill the
// payload, byte and nibble fields (payload 18 first).
void SendSerial() {
    uint8_t serial[6];
    TRK_GetNetSiteCode(serial);
    for (uint32_t i = 0; i < sizeof serial; ++i) MPT_SetDecodedU8(MPT_D_DIALLED_PART2 + i, serial[i]);
    MPT_SetDecodedU8(MPT_D_SEND_SLOTS, 0);
    SendOnce(kKindSamis);
    MPT_RearmReceiver();
}

// ---- the channel exclusion update, run in the "CP task"

struct MarkRequest {
    uint8_t allowed;
    uint8_t unused;
    TRK_ChannelWord channel;
};

void RunMarkChannelAllowed(void* payload) {
    MarkRequest r;
    std::memcpy(&r, payload, sizeof r);
    TRK_MarkChannelAllowed(r.allowed, r.channel);
}

void PostMarkChannelAllowed(uint8_t allowed, TRK_ChannelWord channel) {
    const MarkRequest r{allowed, 0, channel};
    void* payload = OS_AllocCallMsg(OS_TASK_CP, &RunMarkChannelAllowed, sizeof r);
    std::memcpy(payload, &r, sizeof r);
    OS_SendCallMsg(OS_TASK_CP);
}

// ---- the answers

void OnAnswerTimeout() {
    EndRunning();
    MPT_DropAttempt(&g.attempt);
    StopTimer(g.responseTimer);
    MPT_ReportRegistration(MPT_REG_NO_ANSWER);
}

void OnResponseTimeout() {
    StopTimer(g.responseTimer);
    MPT_DropAttempt(&g.attempt);
    if ((g.flags & MPT_REG_RQR_SENT) != 0) return;  // the answer timer decides
    EndRunning();
    StopTimer(g.answerTimer);
    MPT_ReportRegistration(MPT_REG_REFUSED);
}

void StopBoth() {
    MPT_DropAttempt(&g.attempt);
    StopTimer(g.responseTimer);
    StopTimer(g.answerTimer);
}

void OnAcknowledge() {
    const bool asked = g.runningKind == 2 || (g.flags & MPT_REG_RQR_SENT) != 0;
    if (!asked || MPT_DecodedU16(MPT_D_IDENT1) != MPT_REGISTRATION_IDENT ||
        !IsOwn(MPT_DecodedU8(MPT_D_PREFIX), MPT_DecodedU16(MPT_D_IDENT2))) {
        return;
    }
    const bool bit44 = MPT_DecodedU8(MPT_D_QUALIFIER) != 0;
    switch (MPT_DecodedU8(MPT_D_FUNCTION)) {
        case kFunctionAck: {
            if (bit44) return;
            TRK_SystemPair p = Pair();
            p.code = static_cast<uint16_t>(g.area & ~MPT_AREA_PENDING);
            p.word = g.areaKind;
            SetPair(p);
            g.registered[0].pair.code = p.code;
            TakeSystemHalfFromCode();
            StopBoth();
            SetRegistering(false);
            MPT_SetCurrentAttempt(MPT_GetRequestAttempt());
            ClearTransaction();
            MPT_ReportRegistration(MPT_REG_REGISTERED);
            return;
        }
        case kFunctionAcki:
            // The system answers later; the answer timer keeps running.
            if (g.runningKind != 1 || !bit44) return;
            MPT_DropAttempt(&g.attempt);
            StopTimer(g.responseTimer);
            SetTransaction();
            return;
        case kFunctionAckx:
            EndRunning();
            if (!bit44) PushRefused(g.area);
            StopBoth();
            if (!bit44) {
                const uint16_t half = TRK_GetCurrentSystemHalf();
                if (half == 0xFFFF || half == 0) TakeSystemHalfFromCode();
            }
            MPT_ReportRegistration(MPT_REG_REFUSED);
            return;
        default:
            return;
    }
}

void OnAhoy() {
    if (MPT_DecodedU8(MPT_D_BIT45) == 0 || !IsOwn(MPT_DecodedU8(MPT_D_PREFIX), MPT_DecodedU16(MPT_D_IDENT2))) return;
    if (g.runningKind != 2 && (g.flags & MPT_REG_RQR_SENT) != 0 &&
        MPT_DecodedU16(MPT_D_IDENT1) == MPT_REGISTRATION_IDENT) {
        Answer(kFunctionAck);
        StartTimer(g.answerTimer, MPT_GetTimer92436Secs());
        SetTransaction();
        return;
    }
    Answer(kFunctionAckx);
}

void OnSerialCheck() {
    if ((g.flags & MPT_REG_RQR_SENT) == 0 || !IsOwn(MPT_DecodedU8(MPT_D_PREFIX), MPT_DecodedU16(MPT_D_IDENT1))) return;
    if (MPT_DecodedU16(MPT_D_IDENT2) == kIdentSerialCheck && MPT_DecodedU8(MPT_D_SLOTS) == 0 &&
        MPT_DecodedU8(MPT_D_FIELD44) == 1) {
        SendSerial();
        MPT_DropAttempt(&g.attempt);
        StopTimer(g.responseTimer);
        SetTransaction();
        return;
    }
    Answer(kFunctionAckx);
}

void OnMove() {
    const uint16_t prefix = MPT_DecodedU8(MPT_D_PREFIX);
    const uint16_t ident = MPT_DecodedU16(MPT_D_IDENT1);
    const uint8_t m = MPT_DecodedU8(MPT_D_M);
    bool addressed = false;
    if (m == MPT_ADDRESS_BITS) {
        addressed = MPT_IsAddressedToRadio(TRK_AddressParts{kAddressFormatMpt, prefix, ident}, MPT_ADDRESS_BITS) != 0;
    } else {
        const MPT_AddressKey key{prefix, ident, m};
        addressed = MPT_IsOwnAddress(&key, m) != 0;
    }
    if (!addressed) return;
    ClearTransaction();
    StopBoth();
    const uint16_t channel = MPT_DecodedU16(MPT_D_RETURN_CHANNEL);
    if (channel != 0 && TRK_FindChannel12(channel)) {
        MPT_PostChannelEvent(kHuntSingleChannel, channel, 0);
    } else {
        MPT_PostChannelEvent(kHuntPreferred, 0, 0);
    }
}

// After each handled codeword of a running registration.
void AfterCodeword() {
    if (!Registering()) return;
    if (g.runningKind == 2) {
        ++g.kind2Slots;
        if (g.kind2Slots <= C().randomAccessWait) return;
        if (g.repeatWanted == 0) {
            EndRunning();
            MPT_SetCurrentAttempt(MPT_GetRequestAttempt());
            MPT_ReportRegistration(MPT_REG_REGISTERED);
        } else {
            g.repeatWanted = 0;
        }
        return;
    }
    if (g.runningKind != 1 || (g.attempt.flags & MPT_ATTEMPT_ACTIVE) == 0) return;
    if ((g.attempt.flags & MPT_ATTEMPT_STATE_MASK) == MPT_ATTEMPT_EXHAUSTED) {
        OnResponseTimeout();
        SIG_BroadcastRadioEvent(MPT_RADIO_EVENT_RQR_EXHAUSTED);
        return;
    }
    if (MPT_AttemptStep() == 0) return;
    StartTimer(g.answerTimer, MPT_GetTimer92436Secs());
    SetTransaction();
    g.flags = static_cast<uint8_t>(g.flags | MPT_REG_RQR_SENT);
    if (MPT_IsPairPendingFor(g.area) == 0) {
        MPT_PushCurrentPair();
        MPT_MarkAreaPending(g.area);
    }
}

void OnCodeword() {
    const MPT_Common& c = C();
    if (MPT_IsCodewordCountEven() == 0 || c.appendedReceived != c.appendedExpected || c.badAppended != 0) return;
    switch (MPT_GetMessageKind()) {
        case kKindAck: OnAcknowledge(); break;
        case kKindAhy: OnAhoy(); break;
        case kKindAhyc: OnSerialCheck(); break;
        case kKindMove: OnMove(); break;
        default: break;
    }
    AfterCodeword();
}

// Both lists emptied, the current area's kind unknown; fresh: the wanted
// area pending, one remembered area, system halfword unknown.
void ForgetAreas(bool fresh) {
    if (fresh) {
        MPT_MarkAreaPending(C().wantedArea);
        TRK_SetCurrentSystemHalf2(1);
        TRK_SetCurrentSystemByte(0xFFFF);
    }
    g.refusedCount = 0;
}

}  // namespace

extern "C" {

void MPT_StartRegistration(uint32_t kind, uint16_t code, TRK_RegistrationDoneCallback* done) {
    MPT_Common& c = C();
    g_done = done;
    uint16_t fields[3] = {0, 0, 0};  // {field 2, field 1, field 3}
    MPT_SplitSystemCode(code, fields);
    c.wantedCode = code;
    c.wantedField2 = fields[0];
    c.wantedArea = fields[1];
    c.wantedField3 = fields[2];
    g.area = c.wantedArea;
    TRK_TraceHuntEvent(kHuntEventRegistration, g.area, 0);
    g.areaKind = MPT_REG_KIND_UNKNOWN;

    if (MPT_IsForeignRegionalCode(code) != 0) {
        MPT_MarkAreaPending(g.area);
        TRK_SetCurrentSystemHalf2(1);
        TRK_SetCurrentSystemByte(0xFFFF);
        g.refusedCount = 0;
    }
    c.systemMismatchBar = 0;

    if (kind == 1 && MPT_IsRegisteredArea(g.area) != 0) {
        MPT_ReportRegistration(MPT_REG_REGISTERED);
        return;
    }

    g.repeatWanted = 0;
    if (kind == 2) {
        if (Registering() && g.runningKind == 1) {
            g.repeatWanted = 1;
            if (g.attempt.flags != MPT_ATTEMPT_SENT && MPT_IsPairPendingFor(g.area) == 0) {
                MPT_PushCurrentPair();
                MPT_MarkAreaPending(g.area);
            }
        } else if (!Registering()) {
            g.flags = 0;
        }
    } else {
        g.flags = 0;
    }

    SetRegistering(true);
    g.runningKind = kind;
    const TRK_AddressParts own = OwnAddress();
    c.requestPrefix = static_cast<uint8_t>(own.high);
    c.requestIdent1 = own.low;
    MPT_SetDecodedU8(MPT_D_SEND_PREFIX, static_cast<uint8_t>(own.high));
    MPT_SetDecodedU16(MPT_D_SEND_IDENT1, own.low);
    MPT_SetDecodedU16(MPT_D_SEND_IDENT2, MPT_GetParameter91912());

    if (kind == 2) {
        if (MPT_IsPairPendingFor(g.area) == 0) {
            MPT_PushCurrentPair();
            MPT_MarkAreaPending(g.area);
        }
        SendOnce(kKindRqr);
        MPT_RearmReceiver();
        g.kind2Slots = 0;
        return;
    }
    StartTimer(g.responseTimer, MPT_GetTimer92434Secs());
    uint8_t rqr[6];
    MPT_BuildCodeword(kKindRqr, rqr);
    MPT_InitAttempt(kRqrCategory, MPT_GetRequestRepeats(), rqr, &g.attempt);
    MPT_SetCurrentAttempt(&g.attempt);
    g.flags = static_cast<uint8_t>(g.flags | MPT_REG_RQR_STARTED);
}

void MPT_RequestRegistration(uint32_t kind, uint16_t code) {
    if (Registering()) {
        MPT_StartRegistration(kind, code, g_done);
        return;
    }
    TRK_PostForceReg(code, kind);
}

void MPT_StopRegistration(void) {
    StopTimer(g.responseTimer);
    StopTimer(g.answerTimer);
    MPT_DropAttempt(&g.attempt);
    ClearTransaction();
}

void MPT_RegistrationOnMessage(OS_Message* msg) {
    if (msg == nullptr) return;
    if (msg->number == MPT_MSG_TIMER_EVENT) {
        if (msg->length < sizeof(OS_Message) + 4) return;
        switch (be::Get32(reinterpret_cast<const uint8_t*>(msg) + sizeof(OS_Message))) {
            case MPT_REG_ANSWER_TIMER_EVENT: OnAnswerTimeout(); return;
            case MPT_REG_RESPONSE_TIMER_EVENT: OnResponseTimeout(); return;
            default: return;
        }
    }
    if (msg->number == MPT_MSG_RX_CODEWORD) OnCodeword();
}

void MPT_RegistrationTick(void) {
    for (uint32_t i = 0; i < g.registeredCount && i < MPT_REGISTERED_MAX; ++i) {
        if (g.registered[i].lifetime != 0) --g.registered[i].lifetime;
    }
    // Each expired entry is looked at once: a zero lifetime of a new entry
    // waits for the next tick.
    for (uint32_t n = MPT_REGISTERED_MAX; n > 0 && g.registeredCount > 0; --n) {
        if (g.registered[g.registeredCount - 1].lifetime != 0) break;
        SIG_BroadcastRadioEvent(MPT_RADIO_EVENT_AREA_EXPIRED);
        g.refusedCount = 0;
        RemoveEntry(g.registeredCount - 1u);
        if (g_keep != kKeepEverything && g_last_result != MPT_REG_REGISTERED) MPT_PushCurrentPair();
    }
}

void MPT_InitRegistrationState(uint32_t value) {
    ForgetAreas(value == 1);
    g.registeredCount = 0;
    g.areaKind = MPT_REG_KIND_UNKNOWN;
}

void MPT_StartRegistrationModule(uint32_t fresh, uint32_t keep) {
    if (g.answerTimer == nullptr) g.answerTimer = OS_TimerCreateCall(&OnAnswerTimer);
    if (g.responseTimer == nullptr) g.responseTimer = OS_TimerCreateCall(&OnResponseTimer);
    if (g.tickTimer == nullptr) g.tickTimer = OS_TimerCreateCall(&OnTickTimer);
    g_keep = keep;
    if (g_last_result == MPT_REG_REFUSED && keep == kKeepEverything) return;

    ForgetAreas(TRK_IsNetField93191Set() != 0 || fresh != 0);
    TRK_SystemPair p = Pair();
    if (p.word == MPT_REG_KIND_UNKNOWN) {
        p.word = 2;
        SetPair(p);
    }
    const uint16_t wanted = C().wantedArea;
    if (MPT_GetTransactionFlags() != 0 && FindEntry(wanted) >= 0 && Pair().code != wanted) {
        MPT_MarkAreaPending(wanted);
    }
    g.area = 0;
    g.registeredCount = 0;
    const uint16_t remembered = TRK_GetSecondSystemHalf();
    if (remembered == 0 || remembered > 3) TRK_SetCurrentSystemHalf2(1);
    g.areaKind = MPT_REG_KIND_UNKNOWN;
    g.repeatWanted = 0;
    OS_TimerStartPeriodic(g.tickTimer, 1000);
    g.lifetime = static_cast<uint16_t>(uint32_t{MPT_GetParameter92435()} * 60u);
}

void MPT_StopRegistrationModule(void) {
    if (g_keep == kKeepEverything) return;
    DeleteTimer(g.answerTimer);
    DeleteTimer(g.responseTimer);
    DeleteTimer(g.tickTimer);
}

void MPT_ResetRegistration(void) {
    if (g_keep == kKeepEverything) return;
    g = MPT_RegistrationRecord{};
}

void MPT_SetRememberedAreas(uint8_t n) {
    if (n == 0) return;
    TRK_SetCurrentSystemHalf2(n);
    if (g.registeredCount > n - 1u) g.registeredCount = static_cast<uint8_t>(n - 1u);
}

void MPT_OnRegistrationParameters(uint16_t area, uint16_t second, uint32_t kind) {
    if (kind != 1 && kind != 2) SYSERR_Fatal(kind, 0, SYSERR_CALLER());
    g.areaKind = kind;
    PostMarkChannelAllowed(kind == 2 ? 1 : 0, TRK_GetControlChannel());

    TRK_SystemPair p = Pair();
    const bool current = (p.code & ~MPT_AREA_PENDING) == (area & ~MPT_AREA_PENDING);
    int entry = -1;
    if (!current) {
        entry = FindEntry(area);
        if (entry < 0) return;
    }
    uint32_t& old = current ? p.word : g.registered[entry].pair.word;
    if (old == MPT_REG_KIND_UNKNOWN || (kind == 2 && old != 1)) {
        old = kind;
        if (current) SetPair(p);
    } else if (kind == 2) {  // over kind 1: the area must be registered again
        if (current) {
            p.code = static_cast<uint16_t>(area | MPT_AREA_PENDING);
            p.word = 2;
            SetPair(p);
        } else {
            RemoveEntry(static_cast<uint32_t>(entry));
        }
        MPT_RequestRegistration(1, C().wantedCode);
    } else if (old == 2 && second == MPT_GetParameter96265()) {
        old = 1;
        if (current) SetPair(p);
    }
}

void MPT_ForgetArea(uint16_t area) {
    const int i = FindEntry(area);
    if (i >= 0) RemoveEntry(static_cast<uint32_t>(i));
}

void MPT_PushCurrentPair(void) {
    const uint8_t old = g.registeredCount;
    g.registered[1] = g.registered[0];
    g.registered[0] = MPT_RegisteredArea{g.lifetime, Pair()};
    const uint32_t grown = old + 1u;
    if (grown <= TRK_GetSecondSystemHalf() && old <= 1) g.registeredCount = static_cast<uint8_t>(grown);
}

void MPT_MarkAreaPending(uint16_t area) {
    TRK_SystemPair p = Pair();
    p.code = static_cast<uint16_t>(area | MPT_AREA_PENDING);
    p.word = 2;
    SetPair(p);
}

uint32_t MPT_IsPairPendingFor(uint16_t area) {
    const TRK_SystemPair p = Pair();
    return p.code == static_cast<uint16_t>(area | MPT_AREA_PENDING) && p.word == 2 ? 1 : 0;
}

void MPT_ChangeArea(uint16_t area) {
    if (Pair().code == area) return;
    MPT_ForgetArea(area);
    MPT_PushCurrentPair();
    TRK_SystemPair p = Pair();
    p.code = area;
    SetPair(p);
}

void MPT_SetConfirmedArea(uint16_t area) {
    if ((Pair().code & ~MPT_AREA_PENDING) == area) return;
    MPT_PushCurrentPair();
    MPT_MarkAreaPending(area);
}

uint32_t MPT_IsRegisteredArea(uint16_t area) {
    if (area == 0 || MPT_GetAddressWidthA() == 0) return 1;
    if (g_last_result == MPT_REG_REFUSED) return 0;
    const uint16_t code = Pair().code;
    if ((code & MPT_AREA_PENDING) == 0 && code == area) return 1;
    for (uint32_t i = 0; i < g.registeredCount && i < MPT_REGISTERED_MAX; ++i) {
        if (g.registered[i].pair.code == area) return 1;
    }
    return 0;
}

uint32_t MPT_IsRefusedSystem(uint16_t area) { return InRefused(area) ? 1 : 0; }

uint16_t MPT_GetRegistrationArea(void) { return g.area; }
MPT_AttemptRecord* MPT_GetRegistrationAttempt(void) { return &g.attempt; }

void MPT_ReportRegistration(uint32_t result) {
    g_last_result = result;
    if (g_done == nullptr) {
        SYSERR_Report(MPT_ERR_REG_NO_CALLBACK, SYSERR_HERE(), result, 0);
        return;
    }
    g_done(result, 0);
}

uint32_t MPT_GetLastRegistrationResult(void) { return g_last_result; }

const MPT_RegistrationRecord* MPT_RegistrationStateForTest(void) { return &g; }
uint32_t MPT_RegistrationKeepModeForTest(void) { return g_keep; }
void MPT_RegistrationForgetForTest(void) {
    g = MPT_RegistrationRecord{};
    g_last_result = 0;
    g_done = nullptr;
    g_keep = 0;
}
void MPT_SetRegistrationTransmitForTest(void (*transmit)(uint8_t options)) { g_transmit = transmit; }

}  // extern "C"
