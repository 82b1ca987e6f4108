// Start and stop of the MPT1327 procedures, the call state and the services
// the procedure modules share. Everything runs in the "MPT task" but
// MPT_RequestStop (any task) and MPT_PostStopStage2 (the trunking core's
// stop completion, "CP task"), which only post.
#include "mpt1327/stack/mpt_procstart.h"

#include <cstring>

#include "mpt1327/link/mpt_pai.h"
#include "mpt1327/link/mpt_tune.h"
#include "mpt1327/link/mpt_modem_tx.h"
#include "mpt1327/link/mpt_chanops.h"
#include "mpt1327/procedures/mpt_random_access.h"
#include "mpt1327/procedures/mpt_txqueue.h"
#include "mpt1327/procedures/mpt_cc_procedures.h"
#include "mpt1327/procedures/mpt_idle_incoming.h"
#include "mpt1327/procedures/mpt_app_coding.h"
#include "mpt1327/procedures/mpt_protocol_ops.h"
#include "mpt1327/procedures/mpt_request_entry.h"
#include "mpt1327/procedures/mpt_registration.h"
#include "mpt1327/procedures/mpt_outgoing.h"
#include "mpt1327/procedures/mpt_payload.h"
#include "mpt1327/procedures/mpt_short_data.h"
#include "mpt1327/stack/mpt_actions.h"
#include "mpt1327/stack/mpt_common.h"
#include "mpt1327/stack/mpt_dispatch.h"
#include "mpt1327/stack/mpt_personality.h"
#include "net/dialup.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "trunked_app/trkapp_options.h"
#include "trunking/app_interface/trk_notify.h"
#include "trunking/core/trk_acq.h"
#include "trunking/core/trk_network.h"
#include "trunking/core/trk_ops.h"
#include "trunking/core/trk_options.h"
#include "trunking/core/trk_state.h"
#include "trunking/core/trk_trace.h"
#include "trunking/core/trk_types.h"
#include "trunking/hunting/trk_hunt.h"

namespace {

constexpr uint8_t kCountdownMark = 0x02;     // status-flags B bit 1
constexpr uint8_t kRegistrationBusy = 0x02;  // status bit 1
constexpr uint8_t kDataMode = 0x01;          // channel-mode bit 0
constexpr uint32_t kTickMs = 500;
constexpr uint32_t kTimerEventA = 10;
constexpr uint32_t kTimerEventB = 11;
constexpr uint32_t kTimerEventTick = 17;
constexpr uint16_t kServiceEventCallEnded = 14;
constexpr uint32_t kStopKeepCore = 2;

// The option bits the record carries one by one; any other set bit is
// summarised in option byte 4.
constexpr uint32_t kOptionBit0 = 1u << 0;
constexpr uint32_t kOptionBit4 = 1u << 4;
constexpr uint32_t kOptionBit5 = 1u << 5;
constexpr uint16_t kOptionWordStandardData = 1u << 4;

// The procedures' start state (12 bytes); all zero at power-up and after
// the module reset.
struct StartState {
    uint32_t callState;
    OS_Ptr32<OS_Timer> tick;  // the 500 ms tick
    uint8_t countdown;        // control-channel slots still to count
    uint8_t carrier;          // modem carrier mark (MPT_MSG_CARRIER)
    uint8_t tuneOutcome;      // MPT_TUNE_NONE, _FAILED_MARK, _CHANNEL_MARK
    uint8_t transactionFlags;
};
static_assert(sizeof(StartState) == 12);

StartState g{};

// The options record the start completes and posts (the application keeps
// its own copy); the constant defaults between stops.
TRKAPP_OptionsRecord g_options{};

TRKAPP_OptionsRecord DefaultOptions() {
    TRKAPP_OptionsRecord r{};
    r.capabilities = 0x07FB;
    r.callSetupAllowed = 1;
    r.maxDataBits = 0x2C0;
    r.maxTextSize = 0x2C0;
    r.maxStatus = 0x1F;
    r.callOptionMask = 0x86;
    r.requestOps = &MPT_AppRequestOps;  // the request operations, as the application calls them
    // The location and list operations of the application data coding, as
    // the application calls them.
    r.statusReportOps = &MPT_AppStatusReportOps;
    r.reportDataOps = &MPT_AppReportDataOps;
    r.stop = &MPT_RequestStop;
    return r;
}

bool g_options_set = false;

TRKAPP_OptionsRecord& Options() {
    if (!g_options_set) {
        g_options = DefaultOptions();
        g_options_set = true;
    }
    return g_options;
}

void OnTimerA(void) { MPT_PostTimerEvent(kTimerEventA); }
void OnTimerB(void) { MPT_PostTimerEvent(kTimerEventB); }
void OnTick(void) { MPT_PostTimerEvent(kTimerEventTick); }

// Creates a timer that must not exist yet: an existing one means the
// procedures were started twice without a stop between.
void CreateOnce(OS_Ptr32<OS_Timer>& handle, OS_TimerFunction* fn, uint32_t caller) {
    if (handle) SYSERR_Fatal(0, handle.raw(), caller);
    handle = OS_TimerCreateCall(fn);
}

void DeleteTimer(OS_Ptr32<OS_Timer>& handle) {
    if (!handle) return;
    OS_Timer* t = handle.get();
    OS_TimerDelete(&t);
    handle = nullptr;
}

// With the acquisition machine stopped the receive side starts from nothing:
// the switches, counters and marks the dispatcher keeps.
void ClearDispatcherState() {
    MPT_Common& c = MPT_CommonState;
    c.ccProceduresEnabled = 0;
    c.codewordCounter = 0;
    c.slotCodewordCounter = 0;
    c.limitSwitch = 0;
    c.statusFlagsA = 0;
    c.statusFlagsB = 0;
    c.currentCodewordFlags = 0;
    c.messageReceived = 0;
    c.alohaFrameLength = 0;
    c.frameSlotCounter = 0;
    c.appendedExpected = 0;
    c.appendedReceived = 0;
    c.badAppended = 0;
    c.receiveMode = 0;
    c.receiverArmed = 0;
    g.countdown = 0;
}

// The marks the received-message actions leave for the procedures: none
// of a message heard before the start may be taken up after it.
void ClearMessageMarks() {
    MPT_CommonState.addressedMark = 0;
    MPT_CommonState.frameAddressed = 0;
}

// The option record's fields the start sets from the personality and the
// network record.
void CompleteOptions() {
    TRKAPP_OptionsRecord& r = Options();
    r.capabilities = static_cast<uint16_t>((r.capabilities & ~kOptionWordStandardData) |
                                         (MPT_IsOption97539Set() != 0 ? kOptionWordStandardData : 0));
    const uint32_t flags = TRK_GetNetOptionFlags();
    r.netOptionB4 = (flags & kOptionBit4) != 0 ? 1 : 0;
    r.netOptionB0 = (flags & kOptionBit0) != 0 ? 1 : 0;
    r.netOptionB5 = (flags & kOptionBit5) != 0 ? 1 : 0;
    r.netOptionOther = (flags & ~(kOptionBit0 | kOptionBit4 | kOptionBit5)) != 0 ? 1 : 0;
    r.statusFree = TRK_IsNetFlag98831Set();
    r.netFlag88 = TRK_IsNetField93952Set();
    r.netFlag89 = TRK_IsNetField93959Set();
    r.reservedStatusA = MPT_GetLowestStatus();
    r.reservedStatusB = MPT_GetHighestStatus();
}

void RunStopStage1(void* payload) { MPT_StopStage1(be::Get32(static_cast<const uint8_t*>(payload))); }
void RunStopStage2(void*) { MPT_StopStage2(); }

}  // namespace

extern "C" {

MPT_StopFunction* const MPT_StopTable[MPT_STOP_TABLE_ROWS] = {
    &MPT_DeleteRandomAccessTimers, &MPT_DeleteDwellTimer, &MPT_StopRegistrationModule, &MPT_LendStop,
    &MPT_TuneStop,                 &MPT_TxReleaseChannel, &MPT_DeleteHwNotifyTimer,    &MPT_PaiRequestStop,
};

void MPT_StartProcedures(const MPT_StartBlock* block) {
    // Only a full start (the word at offset 8 is 1) creates timers, starts
    // the modules and the hunt and posts the options record; any other
    // start only clears marks.
    const bool full = block->fullStart == 1;
    const bool fresh = block->startKind == 1;
    MPT_Common& c = MPT_CommonState;

    if (!TRK_IsAcqNotStopped()) ClearDispatcherState();
    MPT_ClearShortDataReception();
    ClearMessageMarks();

    if (full) {
        CreateOnce(c.procTimerA, &OnTimerA, SYSERR_CALLER());
        CreateOnce(c.procTimerB, &OnTimerB, SYSERR_CALLER());
        c.parameter92429 = MPT_GetParameter92429();
        MPT_StartRegistrationModule(fresh ? 1 : 0, block->parameter);
        MPT_CreateRepeatWindow();
        MPT_SetCallState(MPT_CALL_INACTIVE);
        // The module starts: the idle procedure takes back its slot count,
        // the payload procedure its call settings; the incoming and outgoing
        // call procedures have nothing to start.
        MPT_RestoreHuntSlotCount();
        MPT_ResetPayloadStart();
        MPT_ResetShortData();
        MPT_DropAttempt(MPT_GetRequestAttempt());
        MPT_StartProtocolOps();
        TRK_SetOptionByteB(block->optionB);
        g.transactionFlags = 0;
        TRK_SetCallMode(block->callMode);
        TRK_SetOptionByteA(block->optionA);
        TRK_SetCallParamHigh(1);
        ClearMessageMarks();
        MPT_ClearShortDataReception();
    }

    if (DIALUP_ReadConfigFlag18C00() != 0 && MPT_PaiIsActive() == 0) {
        OS_PostEvent(OS_TASK_MPT_PAI, MPT_MSG_RX_RESET, 0);
    }

    if (!full) return;
    if (TRK_IsAcqNotStopped()) {
        TRK_PostRequireRegistration();
    } else {
        CreateOnce(g.tick, &OnTick, SYSERR_CALLER());
        OS_TimerStartPeriodic(g.tick, kTickMs);
        TRK_StartHunt(fresh ? 1 : 0);
        TRK_ClearChannelList8();
        TRK_PostStartTrunking();
    }
    CompleteOptions();
    TRKAPP_PostOptionsRecord(&Options());
}

void MPT_RequestStop(uint32_t kind) {
    auto* payload = static_cast<uint8_t*>(OS_AllocCallMsg(OS_TASK_MPT, &RunStopStage1, sizeof(uint32_t)));
    be::Put32(payload, kind);
    OS_SendCallMsg(OS_TASK_MPT);
}

void MPT_StopStage1(uint32_t kind) {
    if (TRK_GetCallPhase() != TRK_CALL_NONE) {
        MPT_EndPayloadCall();
        MPT_EndCall(0);
    }
    if (kind == kStopKeepCore) {
        // Leave the procedures; the trunking core goes on hunting and
        // acquiring for the next protocol.
        MPT_SetTransmit(0);
        MPT_ResetProcedures();
        MPT_DeleteProcTimers();
        MPT_DeleteRandomAccessTimers();
        MPT_StopRegistrationModule();
        MPT_DeleteDwellTimer();
        MPT_PaiRequestStop();
        TRK_FreeAddressList();
        TRK_PostRegistrationNotNeeded();
        TRKAPP_PostOptionsFinished();
        return;
    }
    TRK_StopTrunking(&MPT_PostStopStage2, kind == 1 ? 1 : 0);
}

void MPT_PostStopStage2(void) { OS_PostCall(OS_TASK_MPT, &RunStopStage2); }

void MPT_StopStage2(void) {
    MPT_CommonState.notStarted = 1;
    if (g.tuneOutcome != MPT_TUNE_NONE) MPT_SetTransmit(0);
    MPT_SetReceiveMode(MPT_RX_OFF);
    MPT_ResetProcedures();
    DeleteTimer(g.tick);
    MPT_DeleteProcTimers();
    for (MPT_StopFunction* stop : MPT_StopTable) stop();
    MPT_FreePersonality();
    TRK_FreeAddressList();
    MPT_ChanStopListening();
    MPT_ResetModules();
    TRKAPP_PostOptionsFinished();
}

uint32_t MPT_GetCallState(void) { return g.callState; }

void MPT_SetCallState(uint32_t state) {
    TRK_TraceCallState(state, g.callState);
    g.callState = state;
}

void MPT_EndCall(uint16_t reason) {
    TRK_ClearOptionBitsD(TRK_OPTION_D0);
    MPT_SetCallState(MPT_CALL_INACTIVE);
    TRK_PostCallEnd(reason);
    TRK_NotifyServiceEvent(kServiceEventCallEnded);
}

void MPT_ResetProcedures(void) {
    // The idle procedure has nothing to reset here.
    MPT_StopPayload();
    MPT_AbortOutgoingCall();
    MPT_AbortIncomingCall();
    MPT_SetCallState(MPT_CALL_INACTIVE);
}

void MPT_HandleCommonMessage(OS_Message* msg) {
    MPT_Common& c = MPT_CommonState;
    MPT_FilterSampleMessage(msg);
    MPT_OnLevelCheckMessage(msg);
    const bool counting = (c.statusFlagsB & kCountdownMark) != 0;
    if (TRK_GetActiveProtocol() == TRK_PROTOCOL_MPT1327 && !counting &&
        (c.previousStatus & kRegistrationBusy) != 0) {
        MPT_RegistrationOnMessage(msg);
    }
    // On the control channel the call-state procedures see the first
    // codeword of each slot only, and none while a countdown runs.
    if (msg->number == MPT_MSG_RX_CODEWORD && TRK_IsOnControlChannel() != 0 &&
        ((c.slotCodewordCounter & 1) != 0 || counting)) {
        return;
    }
    switch (g.callState) {
        case MPT_CALL_INACTIVE: MPT_IdleOnMessage(msg); return;
        case MPT_CALL_OUTGOING: MPT_OutgoingOnMessage(msg); return;
        case MPT_CALL_INCOMING: MPT_IncomingOnMessage(msg); return;
        case MPT_CALL_PAYLOAD: MPT_PayloadOnMessage(msg); return;
        default: SYSERR_Report(MPT_ERR_CALL_STATE, SYSERR_CALLER(), g.callState, msg->number); return;
    }
}

void MPT_RearmReceiver(void) {
    MPT_Common& c = MPT_CommonState;
    uint8_t mode = MPT_RX_TRAFFIC;
    if (TRK_IsOnControlChannel() != 0) {
        mode = MPT_RX_CONTROL;
    } else if ((c.channelMode & kDataMode) != 0) {
        mode = MPT_RX_TRAFFIC_DATA;
    }
    MPT_SetReceiveMode(mode);
    c.receiveMode = 1;
    c.receiverArmed = 1;
}

void MPT_StartCodewordCountdown(uint8_t n) {
    g.countdown = n;
    MPT_CommonState.statusFlagsB |= kCountdownMark;
}

void MPT_StopCodewordCountdown(void) {
    g.countdown = 0;
    MPT_CommonState.statusFlagsB &= static_cast<uint8_t>(~kCountdownMark);
}

void MPT_CodewordCountdownStep(void) {
    if (g.countdown != 0) --g.countdown;
    if (g.countdown == 0) MPT_CommonState.statusFlagsB &= static_cast<uint8_t>(~kCountdownMark);
}

uint8_t MPT_GetCodewordCountdown(void) { return g.countdown; }

uint32_t MPT_IsCodewordCountEven(void) { return (MPT_CommonState.slotCodewordCounter & 1) == 0 ? 1 : 0; }
uint32_t MPT_IsCodewordCountOdd(void) { return (MPT_CommonState.slotCodewordCounter & 1) != 0 ? 1 : 0; }

uint32_t MPT_HasCarrier(void) {
    if (MPT_PaiIsActive() != 0) return MPT_PaiHasCarrier();
    return g.carrier;
}

void MPT_SetModemCarrier(uint8_t on) { g.carrier = on != 0 ? 1 : 0; }

uint32_t MPT_LastTuneFailed(void) { return g.tuneOutcome == MPT_TUNE_FAILED_MARK ? 1 : 0; }
uint8_t MPT_GetTuneOutcome(void) { return g.tuneOutcome; }
void MPT_SetTuneOutcome(uint8_t mark) { g.tuneOutcome = mark; }

uint8_t MPT_GetTransactionFlags(void) { return g.transactionFlags; }
void MPT_SetTransactionFlags(uint8_t flags) { g.transactionFlags = flags; }

void MPT_ClearShortDataReception(void) {
    MPT_ClearShortDataState();
    MPT_CommonState.shortDataMark = 0;
}

void MPT_DeleteProcTimers(void) {
    DeleteTimer(MPT_CommonState.procTimerA);
    DeleteTimer(MPT_CommonState.procTimerB);
}

void MPT_ResetStartState(void) {
    g = StartState{};
    g_options = DefaultOptions();
    g_options_set = true;
}

const TRKAPP_OptionsRecord* MPT_GetOptionsRecordForTest(void) { return &Options(); }
OS_Timer* MPT_GetTickTimerForTest(void) { return g.tick; }
}
