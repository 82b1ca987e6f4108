// The traffic channel of the "MPT task" (see the header).
#include "mpt1327/procedures/mpt_payload.h"

#include <cstring>

#include "callproc/transmit/tx_machine.h"
#include "callproc/transmit/tx_session.h"
#include "drivers/audio_paths.h"
#include "mpt1327/link/mpt_pai.h"
#include "mpt1327/link/mpt_tune.h"
#include "mpt1327/procedures/mpt_cc_procedures.h"
#include "mpt1327/procedures/mpt_idle_incoming.h"
#include "mpt1327/procedures/mpt_outgoing.h"
#include "mpt1327/procedures/mpt_protocol_ops.h"
#include "mpt1327/procedures/mpt_request_entry.h"
#include "mpt1327/procedures/mpt_standard_data.h"
#include "mpt1327/procedures/mpt_txqueue.h"
#include "mpt1327/stack/mpt_common.h"
#include "mpt1327/stack/mpt_dispatch.h"
#include "mpt1327/stack/mpt_kinds.h"
#include "mpt1327/stack/mpt_personality.h"
#include "mpt1327/stack/mpt_procstart.h"
#include "mpt1327/stack/trk_address.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_ptr32.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "trunked_app/trkapp_posts.h"
#include "trunking/app_interface/trk_notify.h"
#include "trunking/core/trk_acq.h"
#include "trunking/core/trk_channel_table.h"
#include "trunking/core/trk_network.h"
#include "trunking/core/trk_options.h"
#include "trunking/core/trk_state.h"
#include "trunking/core/trk_trace.h"

namespace {

// Codeword kinds met or sent on the traffic channel.
constexpr uint32_t kKindAcknowledge = 4;
constexpr uint32_t kKindAhy = 5;
constexpr uint32_t kKindMaint = 13;
constexpr uint32_t kKindClear = 14;
constexpr uint32_t kKindAhyp = 31;

// Acknowledgement functions.
constexpr uint8_t kFunctionAck = 0;
constexpr uint8_t kFunctionAckx = 3;

// Address-check bits of the received message: ident 1 is the own address,
// ident 2 is the own address.
constexpr uint8_t kCheckIdent1Own = 0x01;
constexpr uint8_t kCheckIdent2Own = 0x08;
// Saved GTC address result: the radio is the called (bit 0) or the calling
// (bit 3) party.
constexpr uint8_t kGtcCalled = 0x01;
constexpr uint8_t kGtcCalling = 0x08;

constexpr uint16_t kIdentAllCall = 8191;
constexpr uint16_t kIdentController = 8190;

// Bit 6 of the call option byte: the transmit limit is a fixed 600 ticks,
// the carrier ticks post radio mode 0 on a network with field 98567 set,
// and a CLEAR posts no call information.
constexpr uint8_t kOptionBit6 = 0x40;

// Burst options of the MAINT bursts.
constexpr uint8_t kBurstPresselOn = 10;
constexpr uint8_t kBurstPresselOff = 2;
constexpr uint8_t kBurstPeriodic = 10;
constexpr uint8_t kBurstAnswerTransmitting = 8;
constexpr uint8_t kBurstAnswer = 1;

// The countdowns below run in ticks, ten to a second, so the 600-tick limit lasts one minute and
// the mode request at 30 ticks left comes 57 s into it.
constexpr uint32_t kTicksPerSecond = 10;
constexpr uint32_t kTransmitLimitShortTicks = 600;
constexpr uint32_t kModeRequestAtTicks = 30;  // 3 s before the transmit limit
constexpr uint32_t kMaxMaintCount = 5;

// Service events at the entry, and the mode requests to the application.
constexpr uint32_t kServiceEntered = 4;
constexpr uint32_t kServiceEnteredAgain = 5;
constexpr uint32_t kServiceOtherCall = 6;
constexpr uint32_t kServiceOwnCall = 7;
constexpr uint32_t kModeRequestHeld = 2;
constexpr uint32_t kModeRequestLimit = 3;

// Leave reasons.
constexpr uint32_t kLeaveByRadio = 1;
constexpr uint32_t kLeaveClear = 5;
constexpr uint32_t kLeaveMaintClear = 6;

// The talker notice's text coding.
constexpr uint32_t kTalkerCoding = 30;

// Event to the "PERS task" when the pressel is pressed after a failed tune.
constexpr uint16_t kPersTuneFailedEvent = 0x0C04;

// Audio paths by call processing's transmit state code.
constexpr uint32_t kTxState1 = 1, kTxState2 = 2;

// The three counts are countdowns in ticks, and zero means "not running" as well as "expired". The
// tick handle is set while the call is on the traffic channel; entry treats a leftover one as
// fatal. The talker fields hold the last announced MAINT sender and count while talkerKnown is
// set.
struct PayloadRecord {
    OS_Ptr32<OS_Timer> tick;
    OS_Ptr32<OS_Timer> delay;
    uint32_t periodicCount;
    uint32_t carrierCount;
    uint32_t transmitCount;
    uint8_t talkerPrefix;
    uint16_t talkerIdent;
    uint16_t talkerChannel;
    uint8_t talkerOper;
    uint8_t talkerKnown;
    uint8_t presselOffPending;
};

PayloadRecord g{};

// Tests of the control-channel procedures watch the GTC alone: a hook set
// there stands in for the entry.
void (*g_enter_hook)(void) = nullptr;

MPT_Common& C() { return MPT_CommonState; }
uint8_t Flags() { return C().trafficFlags; }
bool Flag(uint8_t bit) { return (C().trafficFlags & bit) != 0; }
void SetFlag(uint8_t bit) { C().trafficFlags = static_cast<uint8_t>(C().trafficFlags | bit); }
void ClearFlag(uint8_t bit) { C().trafficFlags = static_cast<uint8_t>(C().trafficFlags & ~bit); }

bool InPayload() { return MPT_GetCallState() == MPT_CALL_PAYLOAD; }
bool DataCall() { return Flag(MPT_PAYLOAD_DATA_CALL); }
bool Transmitting() { return Flag(MPT_PAYLOAD_TRANSMITTING); }

TRK_PackedAddress Pack(uint16_t prefix, uint16_t ident) {
    return TRK_PackAddress(TRK_AddressParts{TRK_ADDRESS_FORMAT_MPT1327, prefix, ident});
}
TRK_AddressParts Own() { return TRK_UnpackAddress(TRK_GetOwnAddress()); }

// A field value of 0 gives a count of 0, which OnTicks skips, so the carrier watch is then off. A
// value of 5 allows 50 ticks without carrier.
uint32_t CarrierTicks() { return uint32_t{TRK_GetNetField92437()} * kTicksPerSecond; }

bool Running(const OS_Ptr32<OS_Timer>& t) { return t != nullptr && OS_TimerIsRunning(t); }

// The delete call takes the address of a native pointer, so the 32-bit handle is copied out first
// and then cleared by hand. The cleared handle is what the "is there a timer" tests elsewhere rely
// on.
void DeleteTimer(OS_Ptr32<OS_Timer>& handle) {
    if (!handle) return;
    OS_Timer* t = handle.get();
    OS_TimerDelete(&t);
    handle = nullptr;
}

// The timer callbacks do no work themselves: they post an event, which comes back through
// MPT_PayloadOnMessage to OnTimer. An event can therefore be handled after its timer was stopped
// or deleted, and the handlers check for that.
void OnTick(void) { MPT_PostTimerEvent(MPT_PAYLOAD_TICK_EVENT); }
void OnDelay(void) { MPT_PostTimerEvent(MPT_PRESSEL_OFF_DELAY_EVENT); }

// The stop of both audio paths runs in the "CP task".
void StopAudioPaths(void*) { PERS_StopAllAudioPaths(); }
void PostStopAudioPaths() { OS_PostCall(OS_TASK_CP, &StopAudioPaths); }

// The paced signalling of the call ends (it runs in the "CP task").
void EndPacedSignalling() { TRK_PostReleasePendingBlock(0); }

void ClearTalker(bool tell) {
    // The blank notice goes out just when a talker had been announced, so repeated pressel events
    // do not repeat it.
    if (tell && g.talkerKnown != 0) {
        const TRK_PackedAddress none{0, 0};
        TRK_NotifyTextMessage(nullptr, 0, &none, 0, kTalkerCoding);
    }
    g.talkerPrefix = 0;
    g.talkerIdent = 0;
    g.talkerChannel = 0;
    g.talkerOper = 0;
    g.talkerKnown = 0;
}

// MAINT and CLEAR carry a 4-bit address check (a first bit and three
// more); with width C of the system code in use it must equal the current
// system code's third field.
bool AddressCheckMatches(uint8_t first, uint8_t rest) {
    const uint8_t width = MPT_GetAddressWidthC();
    // Without a width C there is nothing to compare, and every address check passes.
    if (width == 0) return true;
    const uint16_t field = MPT_ExtractSystemField(TRK_GetSystemCode(), width);
    // The first bit is the highest of the four: first 1 and rest 5 give 13, which matches a field
    // of 0x2D because its low four bits are also 13.
    const uint16_t received = static_cast<uint16_t>((first & 1u) << 3 | (rest & 7u));
    return received == (field & 0x0Fu);
}

// The other party of the call: the called address of the radio's own
// request, or the recorded caller of a received call.
bool IsOtherParty(uint8_t prefix, uint16_t ident) {
    if (Flag(MPT_PAYLOAD_OWN_CALL)) return MPT_IsCalledAddress(prefix, ident) != 0;
    return MPT_IsIncomingCaller(prefix, ident) != 0;
}

// The address the next leave reports for a MAINT CLEAR.
TRK_PackedAddress g_clear_address{0, 0};

// The radio ends the call itself: paced signalling ended, the disconnect
// sent, the channel left.
void EndByRadio() {
    // The disconnect has to go out before the leave: it reads the data-call flag, which the leave
    // clears. Returning to a control channel is not done here; the message and tick handlers call
    // MPT_EndCall afterwards.
    EndPacedSignalling();
    MPT_SendDisconnect();
    MPT_LeaveTrafficChannel(kLeaveByRadio);
}

void SendAnswer(uint8_t function) {
    MPT_SetDecodedU8(MPT_D_N, 0);
    MPT_SetDecodedU8(MPT_D_FUNCTION, function);
    MPT_SetDecodedU8(MPT_D_QUALIFIER, 0);
    // The answer must fit the current direction: during a transmission it uses another burst
    // option and the receiver is left alone, otherwise the receiver is rearmed after the burst.
    const bool tx = Transmitting();
    MPT_SendKind(tx ? kBurstAnswerTransmitting : kBurstAnswer, kKindAcknowledge, 1);
    if (!tx) MPT_RearmReceiver();
}

uint32_t PeriodicContinuation(uint32_t) {
    // The call may have ended while the current item finished.
    if (InPayload() && g.tick) {
        // MPT_SendPeriodicMaint resumes the paused signalling itself. When the call is gone, the
        // other branch must do it, or the signalling would stay paused.
        MPT_SendPeriodicMaint();
    } else if (TRK_IsSignallingActive() != 0) {
        TRK_PostSignalResume();
    }
    return 0;
}

void OnTicks() {
    MPT_Common& c = C();
    // Transmit limit: it is loaded at the press and zeroed at the release. When it runs out the
    // call is ended, and the return skips the remaining countdowns because the tick timer has just
    // been deleted.
    if (g.transmitCount != 0) {
        --g.transmitCount;
        if (g.transmitCount == kModeRequestAtTicks) TRK_NotifyModeRequest(kModeRequestLimit);
        if (g.transmitCount == 0) {
            EndByRadio();
            MPT_EndCall(0);
            return;
        }
    }
    // Carrier watch, running while the radio listens: each tick with carrier reloads the full
    // count, so it takes an unbroken gap to reach zero. The channel is then left without a
    // disconnect message, unlike at the transmit limit.
    if (g.carrierCount != 0) {
        uint32_t mode = 2;
        if (DataCall() || ((c.callOptions & kOptionBit6) != 0 && TRK_IsNetField98567Set() != 0)) mode = 0;
        TRK_PostRadioModeChange(mode);
        if (MPT_HasCarrier() != 0) {
            g.carrierCount = CarrierTicks();
        } else if (--g.carrierCount == 0) {
            MPT_NotifyIncomingCallInfo();
            EndPacedSignalling();
            MPT_LeaveTrafficChannel(kLeaveByRadio);
            TRK_SetReturnToChannel(1);
            MPT_EndCall(0);
            return;
        }
    }
    // When signalling is active the MAINT waits for a pause and goes out from
    // PeriodicContinuation. The count stays at zero meanwhile, so later ticks do not ask for a
    // second pause; sending the MAINT reloads it.
    if (g.periodicCount != 0 && --g.periodicCount == 0) {
        if (TRK_IsSignallingActive() != 0) {
            TRK_PostSignalPause(&PeriodicContinuation);
        } else {
            MPT_SendPeriodicMaint();
        }
    }
}

void OnPresselOffDelay() {
    // A new press during the delay clears the pending mark. An expiry that was already posted then
    // ends here, and no pressel-off MAINT is sent into the new transmission.
    if (g.presselOffPending == 0) return;
    g.presselOffPending = 0;
    if (MPT_QueueMaint(MPT_MAINT_PRESSEL_OFF) != 0) MPT_TransmitQueued(kBurstPresselOff);
    MPT_RequestTransmitter();
    MPT_RearmReceiver();
}

void OnTimer(uint32_t event) {
    if (event == MPT_PAYLOAD_TICK_EVENT) {
        // A tick posted before the channel was left may still arrive; with the timer deleted it is
        // dropped.
        if (g.tick) OnTicks();
    } else if (event == MPT_PRESSEL_OFF_DELAY_EVENT) {
        OnPresselOffDelay();
    }
    // The state is tested again here because OnTicks may just have ended the call.
    if (InPayload() && DataCall()) MPT_DataOnTimer(event);
}

// MAINT from the system or the other party.
void OnMaint() {
    MPT_Common& c = C();
    const uint8_t prefix = MPT_DecodedU8(MPT_D_PREFIX);
    const uint16_t ident1 = MPT_DecodedU16(MPT_D_IDENT1);
    const uint16_t channel = MPT_DecodedU16(MPT_D_CHANNEL);
    const uint8_t oper = MPT_DecodedU8(MPT_D_OPERATION);
    // Operations up to the periodic one tell who is talking; they update the talker record and
    // have no effect on the call itself.
    if (oper <= MPT_MAINT_PERIODIC) {
        if (oper == MPT_MAINT_PRESSEL_OFF) ClearTalker(false);
        // The application is told when the sender or channel differs from the record, so the
        // periodic MAINTs of one talker cause a single notice. A pressel-off has just emptied the
        // record and therefore passes this test.
        if (g.talkerKnown == 0 || prefix != g.talkerPrefix || ident1 != g.talkerIdent || channel != g.talkerChannel) {
            g.talkerPrefix = prefix;
            g.talkerIdent = ident1;
            g.talkerChannel = channel;
            g.talkerKnown = 1;
            const TRK_PackedAddress talker = Pack(prefix, ident1);
            TRK_NotifyTextMessage(nullptr, 0, &talker, 0, kTalkerCoding);
        }
        g.talkerOper = oper;
        return;
    }
    if (oper != MPT_MAINT_CLEAR && oper != MPT_MAINT_DISABLE_TX) return;
    if (!AddressCheckMatches(MPT_DecodedU8(MPT_D_BIT45), MPT_DecodedU8(MPT_D_FIELD46))) return;
    // An order that names another channel belongs to another call and is ignored.
    if (channel != TRK_GetTrafficChannel()) return;
    if (oper == MPT_MAINT_CLEAR) {
        // A CLEAR carrying the address of one of the call's own parties, from the GTC or from the
        // call's records, does not end the call.
        if (prefix == c.gtcPrefix && (ident1 == c.gtcIdent1 || ident1 == c.gtcIdent2)) return;
        if (IsOtherParty(prefix, ident1)) return;
        EndPacedSignalling();
        // This must be stored before the leave, which reports this address for the MAINT CLEAR
        // reason.
        g_clear_address = Pack(prefix, ident1);
        MPT_LeaveTrafficChannel(kLeaveMaintClear);
        MPT_EndCall(0);
        return;
    }
    // Disable transmitter.
    const bool own = (c.addressCheck & kCheckIdent1Own) != 0;
    // The order applies when it names this radio or all radios, or names the other party while
    // this radio is not transmitting. It sets listen-only, which makes MPT_OnPressel refuse later
    // presses; the call goes on.
    if (own || ident1 == kIdentAllCall || (!Transmitting() && IsOtherParty(prefix, ident1))) {
        SetFlag(MPT_PAYLOAD_LISTEN_ONLY);
        c.interruptedMark = 0;
        const TRK_PackedAddress called = Pack(c.gtcPrefix, c.gtcIdent1);
        TRK_NotifyCallStatus(1, &called);
    }
}

// CLEAR: the system ends the call and names the control channel.
// Returns true when the call ended.
bool OnClear() {
    const MPT_Common& c = C();
    // Both the channel and the address check must match before the CLEAR is obeyed; otherwise the
    // call continues unchanged.
    if (MPT_DecodedU16(MPT_D_CHANNEL) != TRK_GetTrafficChannel()) return false;
    if (!AddressCheckMatches(MPT_DecodedU8(MPT_D_BIT31), MPT_DecodedU8(MPT_D_FIELD32))) return false;
    const uint16_t control = MPT_DecodedU16(MPT_D_RETURN_CHANNEL);
    if ((c.callOptions & kOptionBit6) == 0) MPT_NotifyIncomingCallInfo();
    EndPacedSignalling();
    MPT_LeaveTrafficChannel(kLeaveClear);
    // The named control channel is passed on if the channel table knows it; an unknown one becomes
    // 0, the same value as in the other call ends here.
    MPT_EndCall(TRK_FindChannel12(control) ? control : 0);
    return true;
}

void OnCodeword() {
    const MPT_Common& c = C();
    switch (MPT_GetMessageKind()) {
        case kKindMaint: OnMaint(); break;
        case kKindClear: OnClear(); break;
        case kKindAhy: {
            // Bit 45 selects which ident is being asked for: clear means ident 1 and is answered
            // with ACK, set means ident 2 and is answered with ACKX. If that ident is not the
            // radio's own, nothing is sent.
            const bool bit45 = MPT_DecodedU8(MPT_D_BIT45) != 0;
            if (!bit45 && (c.addressCheck & kCheckIdent1Own) != 0) {
                SendAnswer(kFunctionAck);
            } else if (bit45 && (c.addressCheck & kCheckIdent2Own) != 0) {
                SendAnswer(kFunctionAckx);
            }
            break;
        }
        case kKindAhyp: {
            const uint16_t ident2 = MPT_DecodedU16(MPT_D_IDENT2);
            // Answered when the radio is addressed by ident 1 and the second ident, with the GTC's
            // prefix, is one of the two parties of this call.
            if ((c.addressCheck & kCheckIdent1Own) != 0 && MPT_DecodedU8(MPT_D_PREFIX) == c.gtcPrefix &&
                (ident2 == c.gtcIdent1 || ident2 == c.gtcIdent2)) {
                SendAnswer(kFunctionAck);
            }
            break;
        }
        default: break;
    }
    // MAINT or CLEAR may have ended the call above, so the state is tested again before the data
    // procedure sees the codeword.
    if (InPayload() && DataCall()) MPT_DataOnCodeword();
}

// 0x103A: the data descriptor's data address (u32 at 24) and byte length
// (u16 at 28), big-endian.
void OnSendData(const OS_Message* msg) {
    // A message too short for the whole descriptor is dropped before any field is read. What is
    // passed on is the address and length of the data, not a copy made here.
    if (msg->length < sizeof(OS_Message) + TRKAPP_DATA_BLOCK_SIZE) return;
    const uint8_t* d = reinterpret_cast<const uint8_t*>(msg) + sizeof(OS_Message);
    auto* data = OS_U32ToPtr<uint8_t>(be::Get32(d + TRKAPP_DATA_BLOCK_DATA_AT));
    MPT_QueueDataToSend(data, be::Get16(d + TRKAPP_DATA_BLOCK_LENGTH_AT));
}

uint32_t TimerCode(const OS_Message* msg) {
    if (msg->length < sizeof(OS_Message) + 4) return 0;
    return be::Get32(reinterpret_cast<const uint8_t*>(msg) + sizeof(OS_Message));
}

// The pressel callbacks run in the "CP task": the handler follows in the
// "MPT task", while the call is on the traffic channel.
void RunPressel(void*) {
    // The call can end between the post and this run, and the press or release then has no effect
    // here.
    if (InPayload()) MPT_OnPressel();
}

}  // namespace

extern "C" {

void MPT_EnterTrafficChannel(void) {
    if (g_enter_hook != nullptr) {
        g_enter_hook();
        return;
    }
    MPT_Common& c = C();
    const uint32_t state = MPT_GetCallState();
    // A GTC received while already on a traffic channel re-enters: the tick timer is kept and
    // retuning follows, but the start-of-call steps are skipped.
    const bool again = state == MPT_CALL_PAYLOAD;
    // Taken before the flags are rewritten below, since both branches drop the data-call flag.
    const bool wasData = DataCall();
    if (again) {
        // Keeps just the own-call mark, so transmitting, listen-only and channel-busy start afresh
        // on the new channel.
        c.trafficFlags = static_cast<uint8_t>(c.trafficFlags & MPT_PAYLOAD_OWN_CALL);
        MPT_NotifyCallParties(1);
    } else {
        TRK_PostPayloadCall();
        c.trafficFlags = 0;
        MPT_NotifyCallParties(0);
        if (g.tick) SYSERR_Fatal(0, 0, SYSERR_HERE());
        g.tick = OS_TimerCreateCall(&OnTick);
        // The earlier state shows who set up the call. IsOtherParty uses this mark to choose
        // between the called address and the recorded caller.
        if (state == MPT_CALL_OUTGOING) SetFlag(MPT_PAYLOAD_OWN_CALL);
    }
    if (c.gtcDataBit != 0) {
        SetFlag(MPT_PAYLOAD_DATA_CALL);
        // A second GTC of a data call in progress keeps its exchange.
        if (!(again && wasData)) MPT_StartDataCall();
        c.dataCallMark = 1;
    } else {
        c.dataCallMark = 0;
    }
    MPT_SetCallState(MPT_CALL_PAYLOAD);
    const TRK_AddressParts own = Own();
    // A call to all radios is listen-only, except for the radio that made it, recognised by its
    // own address as the caller.
    if (c.gtcIdent1 == kIdentAllCall && !(c.callerPrefix == own.high && c.gtcIdent2 == own.low)) {
        SetFlag(MPT_PAYLOAD_LISTEN_ONLY);
    }
    const uint16_t channel = c.gtcChannel;
    TRK_SetTrafficChannel(channel);
    TRK_TraceHuntEvent(12, channel, 0);
    MPT_TuneChannel(channel, 1);
    MPT_RearmReceiver();
    TRK_ReportChannelStatus(1);
    if (!again) {
        if (g.delay) SYSERR_Fatal(0, 0, SYSERR_HERE());
        // With these audio settings the delay timer is made ready in advance; MPT_SendPresselMaint
        // creates it on first use otherwise.
        if (PERS_IsAudioPathBActive() && PERS_IsAudioHoldSet() != 0) g.delay = OS_TimerCreateCall(&OnDelay);
    }
    // Entry starts in the listening direction: the carrier watch runs, while the transmit limit
    // and the periodic MAINT wait for a press.
    g.periodicCount = 0;
    g.transmitCount = 0;
    g.carrierCount = CarrierTicks();
    OS_TimerStartPeriodic(g.tick, MPT_PAYLOAD_TICK_MS);
}

void MPT_NotifyCallParties(uint32_t again) {
    const MPT_Common& c = C();
    const uint8_t first = c.presselOnEnable != 0 ? MPT_GetParameter91909() : 0;
    TRK_NotifyTimingParams(first, MPT_GetParameter91910(), PERS_GetAudioPathAMode() != 0 ? 1 : 0);
    const bool forRadio = MPT_IsCallForRadio(c.gtcAddressResult) != 0;
    if (again == 0) {
        TRK_NotifyServiceEvent(kServiceEntered);
        TRK_NotifyServiceEvent(forRadio ? kServiceOwnCall : kServiceOtherCall);
    } else {
        TRK_NotifyServiceEvent(kServiceEnteredAgain);
    }
    // Reports the other party as seen from this radio: ident 2 when the call is for it, else ident
    // 1. In the flags, 1 marks a call for the radio and 8 a data call, so a data call for it gives
    // 9.
    const TRK_PackedAddress caller = Pack(c.gtcPrefix, forRadio ? c.gtcIdent2 : c.gtcIdent1);
    uint8_t flags = forRadio ? 1 : 0;
    if (c.gtcDataBit != 0) flags = static_cast<uint8_t>(flags | 8);
    TRK_NotifyCallerAddress(&caller, flags, 0);
}

void MPT_PayloadOnMessage(OS_Message* msg) {
    switch (msg->number) {
        case MPT_MSG_RX_CODEWORD: OnCodeword(); return;
        case MPT_MSG_TIMER_EVENT: OnTimer(TimerCode(msg)); return;
        case MPT_MSG_END_REQUEST:
            C().interruptedMark = 0;
            // With option D1 set the request is ignored, apart from the cleared interrupted mark,
            // and the call goes on.
            if (!TRK_IsOptionD1Set()) {
                EndByRadio();
                MPT_EndCall(0);
                MPT_StartGtcDwell();
            }
            return;
        case MPT_MSG_PRESSEL_CHANGE: MPT_OnPressel(); return;
        case MPT_MSG_CALL_END:
            MPT_NotifyIncomingCallInfo();
            EndByRadio();
            MPT_EndCall(0);
            return;
        case MPT_MSG_SEND_DATA: OnSendData(msg); return;
        default: return;
    }
}

void MPT_OnPressel(void) {
    MPT_Common& c = C();
    // The pressel state is read from option bit D0, not passed in, and compared with the
    // transmitting flag. A call that finds no change therefore starts and stops nothing.
    const bool pressed = TRK_IsOptionD0Set();
    if (pressed && MPT_HasCarrier() != 0 && PERS_IsAudioPathAInMode1()) {
        SetFlag(MPT_PAYLOAD_CHANNEL_BUSY);
    } else {
        ClearFlag(MPT_PAYLOAD_CHANNEL_BUSY);
    }
    c.interruptedMark = 0;
    if ((Flags() & (MPT_PAYLOAD_LISTEN_ONLY | MPT_PAYLOAD_CHANNEL_BUSY)) != 0) {
        if (pressed) TRK_NotifyModeRequest(kModeRequestHeld);
        return;
    }
    ClearTalker(true);
    if (MPT_LastTuneFailed() != 0 && pressed) OS_PostEvent(OS_TASK_PERS, kPersTuneFailedEvent, 0);
    const bool data = DataCall();
    if (!pressed && Transmitting()) {
        ClearFlag(MPT_PAYLOAD_TRANSMITTING);
        EndPacedSignalling();
        g.periodicCount = 0;
        g.transmitCount = 0;
        g.carrierCount = CarrierTicks();
        // A speech call with a pressel-off count ends the transmission through the MAINT path; a
        // data call, or a count of zero, drops the transmitter directly.
        if (!data && MPT_GetParameter91910() != 0) {
            MPT_SendPresselMaint();
        } else {
            MPT_RequestTransmitter();
            MPT_SetTransmit(0);
            MPT_RearmReceiver();
        }
        return;
    }
    if (pressed && !Transmitting()) {
        SetFlag(MPT_PAYLOAD_TRANSMITTING);
        // A parameter of 45 gives 450 ticks. A parameter of 0 leaves the count at zero, which
        // OnTicks skips, so there is no limit.
        g.transmitCount = (c.callOptions & kOptionBit6) != 0 ? kTransmitLimitShortTicks
                                                             : uint32_t{MPT_GetParameter92438()} * kTicksPerSecond;
        // The carrier watch is stopped while transmitting; otherwise it would count down and end
        // the radio's own call.
        g.carrierCount = 0;
        if (!data) MPT_LoadPeriodicMaint();
        // When no pressel-on MAINT is to be sent, the change to transmit is made here, receiver
        // off first. Otherwise MPT_SendPresselMaint brings the transmitter up.
        if (data || c.presselOnEnable == 0 || MPT_GetParameter91909() == 0) {
            MPT_SetReceiveMode(MPT_RX_OFF);
            MPT_SetTransmit(1);
        } else {
            MPT_SendPresselMaint();
        }
    }
}

// The direction comes from the transmitting flag, so the caller must have updated that flag before
// calling.
void MPT_SendPresselMaint(void) {
    const bool hold = PERS_IsAudioHoldSet() != 0;
    if (Transmitting()) {
        // Pressed again before the delayed pressel-off went out: the pending one is cancelled and
        // no pressel-on is sent, since the other side was not told of the release.
        if (g.presselOffPending != 0) {
            if (g.delay) OS_TimerStop(g.delay);
            g.presselOffPending = 0;
        } else {
            if (hold) PostStopAudioPaths();
            if (MPT_QueueMaint(MPT_MAINT_PRESSEL_ON) != 0) MPT_TransmitQueued(kBurstPresselOn);
            MPT_RequestTransmitter();
        }
    } else if (hold) {
        // With audio hold set, the pressel-off is put off: OnPresselOffDelay sends it when the
        // timer expires. A timer already running is left to finish.
        g.presselOffPending = 1;
        if (!Running(g.delay)) {
            PostStopAudioPaths();
            if (!g.delay) g.delay = OS_TimerCreateCall(&OnDelay);
            OS_TimerStart(g.delay, MPT_PRESSEL_OFF_DELAY_MS);
        }
    } else if (MPT_QueueMaint(MPT_MAINT_PRESSEL_OFF) != 0) {
        MPT_TransmitQueued(kBurstPresselOff);
    }
    // While a pressel-off is pending the receiver is not rearmed yet; OnPresselOffDelay does that
    // after sending.
    if (!Transmitting() && g.presselOffPending == 0) MPT_RearmReceiver();
}

// Returns how many MAINTs were queued. Nothing is on the air until MPT_TransmitQueued, and zero
// tells the caller that there is nothing to send.
uint32_t MPT_QueueMaint(uint32_t oper) {
    const MPT_Common& c = C();
    uint32_t count = 0;
    switch (oper) {
        case MPT_MAINT_PRESSEL_OFF: count = MPT_GetParameter91910(); break;
        case MPT_MAINT_PERIODIC: count = 1; break;
        case MPT_MAINT_DISCONNECT:
            // The called role is tested first, so it decides if both bits are set. With neither
            // bit the count stays zero and no disconnect is sent.
            if ((c.gtcAddressResult & kGtcCalled) != 0) {
                count = MPT_GetParameter92430();
            } else if ((c.gtcAddressResult & kGtcCalling) != 0) {
                count = MPT_GetParameter92431();
            }
            break;
        default: count = MPT_GetParameter91909(); break;
    }
    // A count above five is not cut to five but replaced by one: 5 stays 5, 6 becomes 1.
    if (count > kMaxMaintCount) count = 1;
    if (count == 0) return 0;
    uint8_t prefix = c.gtcPrefix;
    uint16_t ident = c.gtcIdent1;
    // A party to the call signs with its own address; any other radio uses the GTC's prefix and
    // first ident unless bit 38 was recorded as set.
    if ((c.gtcAddressResult & (kGtcCalled | kGtcCalling)) != 0 || c.callBit38Set == 1) {
        const TRK_AddressParts own = Own();
        prefix = static_cast<uint8_t>(own.high);
        ident = own.low;
    }
    MPT_SetDecodedU8(MPT_D_PREFIX, prefix);
    MPT_SetDecodedU16(MPT_D_IDENT1, ident);
    MPT_SetDecodedU16(MPT_D_CHANNEL, TRK_GetTrafficChannel());
    MPT_SetDecodedU8(MPT_D_OPERATION, static_cast<uint8_t>(oper));
    MPT_QueueKind(kKindMaint, count);
    return count;
}

void MPT_LoadPeriodicMaint(void) {
    // The interval is in seconds: 5 gives 50 ticks, or 40 while paced signalling is active. Zero
    // turns the periodic MAINT off.
    const uint32_t p = C().callParameter;
    if (p == 0) {
        g.periodicCount = 0;
    } else if (TRK_IsSignallingActive() != 0) {
        g.periodicCount = (p - 1) * kTicksPerSecond;
    } else {
        g.periodicCount = p * kTicksPerSecond;
    }
}

void MPT_SendPeriodicMaint(void) {
    MPT_LoadPeriodicMaint();
    MPT_QueueMaint(MPT_MAINT_PERIODIC);
    MPT_TransmitQueued(kBurstPeriodic);
    if (TRK_IsSignallingActive() != 0) TRK_PostSignalResume();
}

void MPT_SendDisconnect(void) {
    uint32_t queued = 0;
    // A speech transmission still in progress is closed first, so the pressel-off MAINT is queued
    // ahead of the disconnect and both go out in one transmit request.
    if (Transmitting() && !DataCall()) queued += MPT_QueueMaint(MPT_MAINT_PRESSEL_OFF);
    queued += MPT_QueueMaint(MPT_MAINT_DISCONNECT);
    if (queued == 0) return;
    if (PERS_IsAudioHoldSet() != 0) PostStopAudioPaths();
    MPT_TransmitQueued(kBurstPresselOff);
    MPT_RequestTransmitter();
}

void MPT_LeaveTrafficChannel(uint32_t reason) {
    TRK_ClearOptionBitsD(TRK_OPTION_D1);
    TRK_PackedAddress pair = TRK_GetOwnAddress();
    // The reported address depends on the reason: the controller ident for 0, the address received
    // with a MAINT CLEAR, and the radio's own address otherwise.
    if (reason == 0) {
        pair = Pack(0, kIdentController);
    } else if (reason == kLeaveMaintClear) {
        pair = g_clear_address;
    }
    TRK_NotifyAddressEvent(&pair, reason);
    TRK_PostRadioModeChange(1);
    if (MPT_PaiIsActive() != 0) MPT_PaiSetKeyed(0);
    DeleteTimer(g.tick);
    DeleteTimer(g.delay);
    g.presselOffPending = 0;
    // The call is inactive from here on, so the InPayload tests in handlers that resume after this
    // return keep them off the ended call.
    MPT_SetCallState(MPT_CALL_INACTIVE);
    if (DataCall()) {
        MPT_EndDataCall();
        ClearFlag(MPT_PAYLOAD_DATA_CALL);
    }
    ClearTalker(false);
}

// Stops the call without sending a disconnect or reporting an address event. The call state is not
// changed here, unlike in MPT_LeaveTrafficChannel.
void MPT_StopPayload(void) {
    if (!InPayload()) return;
    TRK_PostRadioModeChange(1);
    DeleteTimer(g.tick);
    DeleteTimer(g.delay);
    g.presselOffPending = 0;
    if (DataCall()) {
        MPT_EndDataCall();
        ClearFlag(MPT_PAYLOAD_DATA_CALL);
    }
    TRK_PostCallEnd(0);
}

void MPT_EndPayloadCall(void) {
    if (!InPayload()) return;
    EndByRadio();
}

void MPT_RequestTransmitter(void) { OS_PostCall(OS_TASK_CP, &MPT_DoRequestTransmitter); }

void MPT_DoRequestTransmitter(void* unused) {
    (void)unused;
    // Runs in the "CP task". Transmit state 1 selects audio path type 2, state 2 selects type 3,
    // and other states type 0; the transmitter is requested if that path starts.
    const uint32_t code = CP_GetTxStateCode();
    uint32_t type = 0;
    if (code == kTxState1) {
        type = 2;
    } else if (code == kTxState2) {
        type = 3;
    }
    if (PERS_StartAudioPath(type) != 0) CP_TxRequestByMode();
}

uint32_t MPT_IsTransmitting(void) { return Transmitting() ? 1 : 0; }

TRK_SignalWords MPT_PresselPressed(void) {
    // The bit must be set before the post, because the handler reads it when it runs. If the
    // pressel is released before then, the handler sees the released state.
    TRK_SetOptionBitsD(TRK_OPTION_D0);
    OS_PostCall(OS_TASK_MPT, &RunPressel);
    return TRK_SignalWords{1, 0};
}

void MPT_PresselReleased(uint32_t word) {
    (void)word;
    TRK_ClearOptionBitsD(TRK_OPTION_D0);
    OS_PostCall(OS_TASK_MPT, &RunPressel);
    TRKAPP_NotifyPresselDone();
}

void MPT_ResetPayloadStart(void) {
    MPT_Common& c = C();
    c.presselOnEnable = 1;
    // MPT_LoadPeriodicMaint takes this as the periodic MAINT interval in seconds, so the default
    // applies until a call sets its own.
    c.callParameter = MPT_GetBroadcastDefault92441();
    c.callBit37Clear = 1;
    c.callBit38Set = 0;
}

void MPT_ResetPayload(void) {
    // Drops the timer handles without deleting the timers, so any timers must already have been
    // deleted by MPT_LeaveTrafficChannel or MPT_StopPayload.
    g = PayloadRecord{};
    g_clear_address = TRK_PackedAddress{0, 0};
    C().presselOnEnable = 1;
}

void MPT_SetEnterTrafficChannelHookForTest(void (*hook)(void)) { g_enter_hook = hook; }

const MPT_PayloadState* MPT_GetPayloadStateForTest(void) {
    static MPT_PayloadState s;
    // The snapshot lives in one static object, so the next call overwrites what an earlier pointer
    // shows.
    s = MPT_PayloadState{g.tick.get(), g.delay.get(), g.periodicCount, g.carrierCount, g.transmitCount,
                         g.talkerPrefix, g.talkerIdent, g.talkerKnown, g.presselOffPending};
    return &s;
}

}  // extern "C"
