// The Tier III payload-channel machine (see the header).
#include "dmr_tier3/procedures/t3_payload_fsm.h"

#include <cstring>

#include "callproc/audio/cp_audio_hold.h"
#include "callproc/audio/cp_audio_routes.h"
#include "callproc/audio/cp_rf_tracker.h"
#include "callproc/core/cp_tone_path.h"
#include "callproc/core/fsm_table.h"
#include "dmr/l2/dmr_l2_datalink.h"
#include "dmr/l2/dmr_l2_ops.h"
#include "dmr/services/dmr_tx_svc.h"
#include "dmr/dmr_services.h"
#include "dmr/voice/dmr_privacy_store.h"
#include "dmr_tier3/pdu/t3_data.h"
#include "dmr_tier3/pdu/t3_formats.h"
#include "dmr_tier3/pdu/t3_lc.h"
#include "dmr_tier3/pdu/t3_pdu.h"
#include "dmr_tier3/pdu/t3_position.h"
#include "dmr_tier3/procedures/t3_call_control.h"
#include "dmr_tier3/procedures/t3_idle.h"
#include "dmr_tier3/procedures/t3_jobs.h"
#include "dmr_tier3/procedures/t3_ops.h"
#include "dmr_tier3/procedures/t3_payload.h"
#include "dmr_tier3/procedures/t3_site_params.h"
#include "dmr_tier3/procedures/t3_uplink.h"
#include "dmr_tier3/procedures/t3_uplink_send.h"
#include "location/gps/gps_driver.h"
#include "mmi/uimmi_pers_post.h"
#include "pers/pers_host.h"
#include "radio_hw/rf_control.h"
#include "radio_hw/txrx_ctrl.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "trunked_app/trkapp_procedure.h"
#include "trunking/app_interface/trk_notify.h"
#include "trunking/core/trk_protocol_notes.h"
#include "trunking/core/trk_network.h"
#include "trunking/core/trk_paced.h"
#include "trunking/core/trk_state.h"
#include "trunking/core/trk_trace.h"

namespace {

constexpr uint32_t kStates = 21;
constexpr uint32_t kEvents = 23;
// The three markers lie above the last state number, 20, so a table entry can be told apart from a
// next state. The assertions after the table tie them to the values FsmTable uses.
constexpr uint32_t I = 22;  // ignore
constexpr uint32_t X = 23;  // invalid: reported
constexpr uint32_t F = 24;  // impossible: fatal stop

constexpr uint32_t kTickMs = 1000;
constexpr uint32_t kCheckMs = 60;
constexpr uint32_t kHangRoundMs = 500;
constexpr uint32_t kJobTickReport = 24;
constexpr uint32_t kHuntEventGtc = 12;
constexpr uint32_t kChannelEventIdle = 11;
constexpr uint32_t kTalkerKind = 30;
constexpr uint32_t kPersRxActive = 14;
constexpr uint32_t kPersRxInactive = 15;
constexpr uint32_t kGatewayA = 0xFFFEC0;
constexpr uint32_t kGatewayB = 0xFFFEC1;
constexpr uint32_t kTalkerMax = 0xFFFCDF;
constexpr uint8_t kPrivacyFeatureSet = 16;
constexpr uint8_t kPrivacyOption = 0x40;
constexpr uint32_t kCallBlockBytes = 178;

// Channel acquisition status codes.
constexpr uint32_t kStatusReleased = 1;
// Both wait codes raise the same event. The two lost codes, 4 and 10, are likewise treated alike
// in T3_OnChannelStatus.
constexpr uint32_t kStatusWaitA = 2;
constexpr uint32_t kStatusWaitB = 3;
constexpr uint32_t kStatusLostA = 4;
constexpr uint32_t kStatusReady = 5;
constexpr uint32_t kStatusInactive = 6;
constexpr uint32_t kStatusLostB = 10;
constexpr uint32_t kStatusStarted = 11;

// Tick report codes.
constexpr uint32_t kTickExpired = 1;
constexpr uint32_t kTickWarning = 2;
constexpr uint32_t kTickTimeOut = 3;
constexpr uint32_t kTickHangOver = 4;

// State of the one payload call, kept beside the machine's own state. The flags carry decisions
// from one entry action to a later one, so a new flag also needs a place in ClearFlags and, if it
// must not outlive the call, in EnterIdle or EnterReleasing.
struct Module {
    // The latest grant, stored by T3_CallFsmOnGrant. It becomes current when EnterGotoChannel
    // runs, so until then the actions go on working with the call they were started for.
    T3_CallRecord pending;
    T3_CallRecord current;
    // Countdowns in ticks of 1000 ms, where 0 means off. While txTimeout runs the other two stand
    // still; hang covers a quiet channel, and secondHang goes on counting during reception too.
    uint32_t hang;
    uint32_t txTimeout;
    uint32_t secondHang;
    OS_Timer* tick;
    OS_Timer* check;
    // Set when the radio gives up the channel during another party's transmission. It tells
    // EnterReturn not to come back to the channel and EnterReleasing not to release it a second
    // time.
    uint8_t returnPending;
    uint8_t lateReport;
    // Set by EnterReturn when the radio goes back to the same channel, and used up by
    // CampOnChannel.
    uint8_t reacquire;
    T3_AddressPair talker;
    uint16_t aliasFormat;
    uint8_t aliasPending;
    uint8_t channelLost;
    uint8_t stopPending;
    void (*stopDone)(uint32_t);
    uint8_t releaseNeeded;
    uint8_t firstEntry;
    uint8_t talkInhibited;
    // A leave asked for while the channel was still being acquired. It is carried out on entry to
    // channel idle or reception and cleared in EnterReleasing.
    uint8_t leaveRequested;
    uint8_t channelActive;
    // Call control has ended the service. No return or leave request is made then, and
    // EnterReleased reports a quiet end instead of a left channel.
    uint8_t serviceEnd;
    uint8_t lateEntry;
    T3_TxHeaderRecord header;
    T3_PrivacyBlock privacy;
};
Module g{};
// Why the call was lost, held until EnterReleased reports it and sets it back to none. It is
// outside Module, so ClearFlags does not touch it and a reason survives a restart of the machine.
uint32_t g_lossReason = T3_LOSS_NONE;
uint8_t g_talkPermitted = 1;

// ---- actions (defined below)
void EnterIdle();
void EnterGotoChannel();
void EnterNothing() {}
void EnterOnChannel();
void EnterChannelIdle();
void EnterChannelHang();
void EnterReceiving();
void EnterTxRequest();
void EnterTxPrepare();
void EnterTxGranted();
void EnterTransmitting();
void EnterLeaving();
void EnterReleasing();
void EnterReleased();
void EnterTxEnding();
void EnterStopped();
void EnterTxAbort();
void EnterHandoverRelease();
void EnterHandedOver();
void EnterReturn();

// Rows are states, columns are events, and an entry is the next state, whose action in kActions
// runs on entry; kActions must therefore keep the order of the rows. An own transmission from
// channel idle goes from row 4 by column 12 to 7 (request), by column 8 to 9 (granted) and by
// column 7 to 10 (transmitting). A cancel in column 11 leads to 17, and the stop's completion in
// column 9 to 5, channel hang.
struct CallFsmDef {
    // The leading :: is needed, because inside the class the plain name would already mean the
    // member being declared.
    static constexpr uint32_t kStates = ::kStates;
    static constexpr uint32_t kEvents = ::kEvents;
    // clang-format off
    static constexpr uint32_t kNext[kStates][kEvents] = {
        //   0  1   2  3  4  5   6  7  8   9  10  11  12  13  14  15  16  17  18  19  20  21  22
        {    0, I,  X, X, I, I, 16, X, X,  X, 16,  X,  X,  I,  I,  X,  X,  I,  1,  F,  I,  I,  I},  // 0
        {    0, I, 12, 2, 3, I, 11, I, I,  I,  I,  I,  I,  I,  I,  6,  I, 11,  I,  F,  I,  I,  I},  // 1
        {    0, I, 12, I, 3, I, 11, I, I,  I,  I,  I,  I,  I,  I,  6,  I, 11,  I,  F,  I,  I,  I},  // 2
        {    0, I,  I, I, I, I, 11, I, I,  I,  I,  I,  I,  I,  I,  6,  I, 11,  I,  I,  4,  I,  I},  // 3
        {    0, I,  I, I, I, I, 11, I, I,  I,  I,  I,  7,  X,  I,  6,  5, 11,  1,  F,  I,  8,  5},  // 4
        {    0, I,  I, I, I, I, 11, I, I,  I,  I,  I,  7,  X,  I,  6,  I, 11,  1,  F,  I,  8,  I},  // 5
        {    0, I,  I, I, I, I, 11, I, I,  I,  I,  I,  7, 18,  I,  I,  5, 11,  I,  F,  I,  8,  I},  // 6
        {    0, I,  I, I, I, I, 15, I, 9,  I,  5,  I,  I,  I,  I,  I,  I, 15,  I,  F,  I,  I,  I},  // 7
        {    0, I,  I, I, I, I, 11, I, I,  I,  5,  5,  7,  I,  I,  6,  I, 11,  I,  F,  I,  I,  I},  // 8
        {    0, I,  I, I, I, I, 14, 10, I, I,  I, 17,  I,  I,  I,  I,  I, 14,  I, 17,  I,  I,  I},  // 9
        {    0, I,  I, I, I, I, 14, I, I,  I,  I, 17,  I,  I,  I,  I,  I, 14,  I, 17,  I,  I,  I},  // 10
        {    0, 12, I, I, I, I,  I, I, I,  I,  I,  I,  I,  I,  I,  I,  I,  I,  I,  F, 12,  I,  I},  // 11
        {    I, I,  I, I, I, 13, I, I, I,  I,  I,  I,  I,  I,  I,  I,  I,  I,  I,  I, 13,  I,  I},  // 12
        {    F, I,  I, I, I, I, 16, I, I,  I,  I,  I,  I,  I,  I,  I,  I,  I,  I,  I,  0,  I,  I},  // 13
        {    0, I,  I, I, I, I,  I, I, I, 11,  I,  I,  I,  I,  I,  I,  I,  I,  I,  I,  I,  I,  I},  // 14
        {    0, I,  I, I, I, I,  I, 14, 14, 11, 11, I,  I,  I,  I,  I,  I,  I,  I,  I,  I,  I,  I},  // 15
        {    0, I,  I, I, I, I,  F, I, I,  I,  I,  I,  I,  I,  I,  I,  I,  I,  I,  I,  I,  I,  I},  // 16
        {    0, I,  I, I, I, I, 15, I, I,  5,  I,  I,  I,  I,  I,  I,  I, 15,  I,  I,  I,  I,  I},  // 17
        {    0, I,  I, I, I, 19, 11, I, I, I,  I,  I,  I,  I, 20,  I,  I, 11,  I,  I,  I,  I,  I},  // 18
        {    0, I,  I, I, I, I, 11, I, I,  I,  I,  I,  I,  I, 20,  I,  I, 11,  I,  I,  I,  I,  I},  // 19
        {    0, I, 12, 2, 3, I, 11, I, I,  I,  I,  I,  I,  I,  I,  6,  I, 11,  I,  F, 12,  I,  I},  // 20
    };
    // clang-format on
    static constexpr FsmAction* kActions[kStates] = {
        EnterIdle,        EnterGotoChannel,  EnterNothing,       EnterOnChannel,       EnterChannelIdle,
        EnterChannelHang, EnterReceiving,    EnterTxRequest,     EnterTxPrepare,       EnterTxGranted,
        EnterTransmitting, EnterLeaving,     EnterReleasing,     EnterReleased,        EnterTxEnding,
        EnterNothing,     EnterStopped,      EnterTxAbort,       EnterHandoverRelease, EnterHandedOver,
        EnterReturn,
    };
    // With startRunsAction false, Start itself does not run EnterIdle. T3_CallFsmStart can thus
    // clear the flags first and then raise T3_PEV_START.
    static constexpr FsmOptions kOptions = [] {
        FsmOptions o{};
        o.initialState = T3_PST_IDLE;
        o.startRunsAction = false;
        o.invalid = FsmInvalidMode::kReport;
        o.invalidNumber = T3_ERR_FSM_INVALID;
        o.unexpected = FsmUnexpectedMode::kFatal;
        o.historySize = T3_FSM_HISTORY;
        return o;
    }();
};
using Machine = FsmTable<CallFsmDef>;
static_assert(Machine::kIgnore == I && Machine::kInvalid == X && Machine::kUnexpected == F);
static_assert(Machine::kNoEvent == T3_PEV_NONE);

// ---- small helpers

bool Running() { return Machine::Machine() != nullptr; }
uint32_t State() { return Machine::Record().state; }
void Raise(uint32_t event) { Machine::Dispatch(event); }

uint32_t OwnFormat() { return TRK_GetOwnAddress().format; }
uint32_t OwnAddress() { return TRK_GetOwnAddress().value; }
T3_AddressPair OwnPair(uint32_t address) { return T3_AddressPair{{OwnFormat(), address}}; }

// Keeps the first reason: a later, more general one must not hide the cause that began the loss.
// T3_OnTickReport writes the variable directly where its own reason has to win.
void SetLossWhenNone(uint32_t reason) {
    if (g_lossReason == T3_LOSS_NONE) g_lossReason = reason;
}

// The hang time in ticks: one more when the next tick is less than half a
// tick away, so that at least the whole hang time passes.
uint32_t HangTicks() {
    uint32_t ticks = TRK_GetNetByte48();
    // With a network value of 5 and the next tick due in 300 ms the count becomes 6 and runs out
    // after about 5300 ms. With 700 ms left it stays 5 and runs out after about 4700 ms.
    if (g.tick != nullptr && OS_TimerIsRunning(g.tick) && OS_TimerRemainingMs(g.tick) < kHangRoundMs) ++ticks;
    return ticks;
}

bool OwnIsSource() { return g.current.source == OwnAddress(); }

// An individual call in which the radio was called.
bool IncomingIndividual() { return g.current.group == 0 && g.current.target == OwnAddress() && !OwnIsSource(); }

bool AudioReleaseOption() { return T3_GetAudioReleaseOption() != 0; }

// 2: the radio may talk while another party talks; 1: only on a free
// channel.
uint32_t TalkPermissionMode() {
    // The option follows the kind of call, and an emergency call may also use the emergency
    // option. If either party is one of the two gateway addresses, the gateway option is enough by
    // itself when the others are off.
    bool bit = g.current.group != 0 ? T3_GetTalkGroup() != 0 : T3_GetTalkIndividual() != 0;
    if (g.current.emergency == 1) bit = bit || T3_GetTalkEmergency() != 0;
    const auto gateway = [](uint32_t a) { return a == kGatewayA || a == kGatewayB; };
    if (!gateway(g.current.target) && !gateway(g.current.source)) return bit ? 2 : 1;
    return bit ? 2 : 1 + (T3_GetTalkGateway() != 0 ? 1 : 0);
}

// Whether the radio may still deal with the control channel about this call. An individual call
// allows it for both parties, a group call only for the radio that set it up, and a lost channel
// or an ended service rules it out.
bool CallPermitsReturn() {
    if (g.channelLost != 0 || g.serviceEnd != 0) return false;
    if (g.current.group == 0) return true;
    return OwnIsSource();
}

// ---- timers: expiries only post to the "CP task"

void TickRun(void*) { T3_CallTick(); }
void TickExpired() { OS_PostCall(OS_TASK_CP, TickRun); }

void CheckRun(void*) {
    // An expiry already posted to the task can run after DeleteCheckTimer, so a missing or invalid
    // timer ends it here.
    if (g.check == nullptr || !OS_TimerIsValid(g.check)) return;
    // If the talking party is not heard again by the time the check runs after the return to the
    // channel, there is no one left to interrupt, so the interrupt ends with code 5.
    if (T3_IsTxInterruptRunning() && Running() && State() != T3_PST_RECEIVING) T3_EndTxInterrupt(5);
}
void CheckExpired() { OS_PostCall(OS_TASK_CP, CheckRun); }

void DeleteCheckTimer() {
    if (g.check != nullptr) OS_TimerDelete(&g.check);
}

// The code comes as raw bytes in the job's argument. Without an argument it stays 0, which
// T3_OnTickReport ignores.
void TickReportJob(void* argument) {
    uint32_t code = 0;
    if (argument != nullptr) std::memcpy(&code, argument, sizeof code);
    T3_OnTickReport(code);
}

void ChannelStatusCallback(const TRK_ChannelCheckRecord* record) {
    T3_OnChannelStatus(record != nullptr ? &record->code : nullptr);
}

void LeaveDone(uint32_t) { Raise(T3_PEV_LEAVE_DONE); }

// ---- shared steps

void EndReception() {
    IOTXRX_KeyTransmitterNoAudio();
    PERS_PostEvent(kPersRxInactive, 0, 0, 0);
    T3_SetServiceAddress(0, OwnPair(0));
    TRK_NotifyModeRequest8(1);
}

void ReleaseAudioRouting() {
    CP_SetAudioHold(TRK_IsNetFlag85Set());
    IOTXRX_DekeyTransmitter();
}

// Posts the inactive event only for a zero final with a kind other than 1. Kind 1, or a non-zero
// final, posts the active one.
void ServiceCompletionHook(uint32_t kind, uint8_t final) {
    PERS_PostEvent(final == 0 && kind != 1 ? kPersRxInactive : kPersRxActive, 0, 0, 0);
}

void CampOnChannel() {
    // Back on the channel after a transmit interrupt the call is not new, so the call start is not
    // announced again. Instead the guard starts, along with the 60 ms check that ends the
    // interrupt if no reception has begun.
    if (g.reacquire != 0) {
        g.reacquire = 0;
        T3_StartTxInterruptGuard();
        if (g.check == nullptr) g.check = OS_TimerCreateCall(CheckExpired);
        OS_TimerStart(g.check, kCheckMs);
    } else {
        // Event 6 goes out for a group call set up by another party, and for another party's
        // individual call whose offer record holds 1 in byte 6. Own calls and the rest give 7.
        uint32_t event = 7;
        if (!OwnIsSource()) {
            if (g.current.group != 0) {
                event = 6;
            } else {
                const uint8_t* offer = T3_GetOfferRecord();
                event = offer != nullptr && offer[6] == 1 ? 6 : 7;
            }
        }
        TRK_NotifyServiceEvent(event);
        T3_NotifyCallOutcome(8);
        TRKAPP_NotifyCallStart();
    }
    DMR_NotifyServiceChannel(g.current.channelWord);
    DMR_InstallCompletionHook(ServiceCompletionHook);
    DMR_RegisterChannelEvent(kChannelEventIdle, T3_OnChannelEvent11);
}

void StartAcquisition() {
    T3_OpAcquireChannel(g.current.channelWord, g.current.secondFrequencyHz, g.current.firstFrequencyHz,
                        g.current.code4, 2, g.current.offset == 1 ? 2 : 1, ChannelStatusCallback);
}

void FailTransmission() {
    TRK_NotifyModeRequest(2);
    Raise(T3_PEV_TX_FAILED);
}

void SendTransmissionRequest() {
    EndReception();
    T3_SetTalker(OwnPair(0));
    // EnterTxGranted tests the same condition the other way round: the routing is released either
    // here, before the request goes out, or there, after it was granted. Changing one test without
    // the other would release it twice or not at all.
    if (IncomingIndividual() || !AudioReleaseOption()) ReleaseAudioRouting();
    const T3_TxHeaderRecord copy = g.header;
    T3_SendShortPdu(T3_GetTransmissionOption(), &copy, T3_OnTxRequestResult, &g.privacy);
}

// Sending once the header is complete: the preliminary exchange in
// T3_PST_TX_PREPARE, the transmission request in T3_PST_TX_REQUEST.
void SendHeader() {
    if (State() == T3_PST_TX_PREPARE) {
        T3_LcVoiceFields block{};
        static_assert(sizeof block == sizeof g.header);
        std::memcpy(&block, &g.header, sizeof block);
        DMR_TxSvcStartBlock(g.current.channelWord, &block, T3_OnTxPrepareResult);
    } else {
        SendTransmissionRequest();
    }
}

void PrivacyKeyDone(uint8_t failed, uint32_t value) {
    // The key can arrive after the call has left the two sending states. It is dropped then, as
    // going on would start a transmission nobody is waiting for.
    if (!Running() || (State() != T3_PST_TX_REQUEST && State() != T3_PST_TX_PREPARE)) return;
    if (failed != 0) {
        FailTransmission();
        return;
    }
    g.privacy.value = value;
    SendHeader();
}

void FillHeader() {
    const uint16_t word = T3_CallOptionWord(&g.current);
    g.header = T3_TxHeaderRecord{};
    g.header.lcOpcode = g.current.group != 0 ? 0 : 3;
    g.header.serviceOptions = T3_ServiceOptionsFromWord(word);
    // When this radio is the called party, the reply must go to the caller. Called as 1001 by
    // 2002, the record holds target 1001 and source 2002, and the header gets target 2002 and
    // source 1001.
    const bool groupClear = g.current.group == 0 && g.current.target == OwnAddress();
    g.header.target = groupClear ? g.current.source : g.current.target;
    g.header.source = OwnAddress();
}

void PrepareAndSend() {
    CP_RequestAudioPath8();
    FillHeader();
    // With privacy on, nothing is sent from here: PrivacyKeyDone adds the completion value and
    // calls SendHeader. A refused request fails the transmission at once, so it is never sent
    // unprotected instead.
    if (DMR_GetServiceFlag() != 0 && DMR_GetPrivacySetting() != 0) {
        g.privacy = T3_PrivacyBlock{};
        if (!DMR_RequestPrivacyKey(&g.privacy.keyParameter, &g.privacy.keyReference, PrivacyKeyDone)) {
            FailTransmission();
            return;
        }
        g.header.featureSetId = kPrivacyFeatureSet;
        g.header.serviceOptions |= kPrivacyOption;
        g.privacy.kind = kPrivacyFeatureSet;
        g.privacy.target = g.header.target;
        g.privacy.group = g.current.group;
        return;  // continues from the key's completion
    }
    DMR_ResetPrivacy();
    g.header.featureSetId = 0;
    SendHeader();
}

// ---- entry actions

void EnterIdle() {
    TRK_PostPendingBlockCheck();
    TRK_ReleasePendingBlock(0);
    T3_StopTxInterrupt(1);
    g.channelLost = 0;
    g.stopPending = 0;
    g.leaveRequested = 0;
    g.aliasPending = 0;
    g.releaseNeeded = 0;
    g.reacquire = 0;
    g.lateReport = 0;
    g.returnPending = 0;
    g_talkPermitted = 1;
}

void EnterGotoChannel() {
    if (g.tick == nullptr) g.tick = OS_TimerCreateCall(TickExpired);
    // Started before HangTicks is called, so that a whole tick lies ahead and the network's value
    // is taken without the extra tick.
    OS_TimerStartPeriodic(g.tick, kTickMs);
    g.current = g.pending;
    TRK_SetTrafficChannel(g.current.channelWord);
    g.hang = HangTicks();
    if (g.current.data != 0) {
        g.secondHang = 0;
    } else if (g.secondHang == 0) {
        // A new grant during the same call does not restart this countdown; it is loaded only when
        // it stands at 0. A data call runs without it.
        g.secondHang = HangTicks();
    }
    g.txTimeout = 0;
    if (g.current.data != 0) T3_DataEnable();
    TRK_TraceHuntEvent(kHuntEventGtc, g.current.channelWord, 0);
    // The broadcast test is made on the first grant of a call only, and talkInhibited carries the
    // result to later grants. EnterReleasing clears both flags for the next call.
    if (g.firstEntry == 0) {
        g.firstEntry = 1;
        if (!OwnIsSource() && g.current.broadcast != 0) {
            g.talkInhibited = 1;
            g_talkPermitted = 0;
        }
    } else {
        TRK_NotifyServiceEvent(5);
        g_talkPermitted = g.talkInhibited != 0 ? 0 : 1;
    }
    StartAcquisition();
}

void EnterOnChannel() {
    CampOnChannel();
    Raise(T3_PEV_CONTINUE);
}

void ChannelIdleAction() {
    const uint32_t previous = Machine::Record().prevState;
    // The talking party has stopped while the radio was asking for the channel. The channel is
    // free now, so the interrupt is ended and its check is no longer needed.
    if (previous == T3_PST_RECEIVING && T3_IsTxInterruptRunning()) {
        DeleteCheckTimer();
        T3_EndTxInterrupt(5);
    }
    if (previous == T3_PST_TX_PREPARE) DMR_TxSvcCancel();
    g.txTimeout = 0;
    // The countdown runs only while the channel is inactive; T3_OnChannelStatus starts or clears
    // it when that changes later.
    g.hang = g.channelActive == 0 ? HangTicks() : 0;
    EndReception();
    CP_PostVoiceUserACodecMode2(0);
    IOTXRX_KeyTransmitterNoAudio();
    T3_SetTalker(OwnPair(0));
    DMR_ResetServiceState(1);
    DMR_ResetServiceState(0);
    if (g.leaveRequested != 0) T3_CallLeave();
    TRK_PostPendingBlockCheck();
}

void EnterChannelIdle() { ChannelIdleAction(); }

void EnterChannelHang() {
    // Channel idle has already done this work. Repeating it would load the hang time again and
    // keep an unused channel for longer.
    if (Machine::Record().prevState == T3_PST_CHANNEL_IDLE) return;
    ChannelIdleAction();
}

void EnterReceiving() {
    const uint32_t previous = Machine::Record().prevState;
    // A reception can begin before the channel was reported ready. EnterOnChannel is skipped then,
    // so the channel has to be taken up here.
    if (previous == T3_PST_GOTO_CHANNEL || previous == T3_PST_GOTO_WAIT) CampOnChannel();
    if (previous == T3_PST_TX_PREPARE) {
        DMR_TxSvcCancel();
        TRK_NotifyModeRequest(2);
    }
    // secondHang is left running on purpose of its own rule: it can end the call even while
    // another party is talking, unless T3_RestartSecondHang reloads it.
    g.hang = 0;
    TRK_PostRadioModeChange(T3_GetGrantFlagsBit6() != 0 && TRK_IsAudioPermitted() ? 0 : 2);
    IOTXRX_KeyTransmitter();
    if (!(DMR_GetServiceFlag() != 0 && !DMR_ServiceAsksRxEvent())) PERS_PostEvent(kPersRxActive, 0, 0, 0);
    TRK_NotifyModeRequest8(0);
    if (g.leaveRequested != 0) T3_CallLeave();
}

void EnterTxRequest() {
    if (Machine::Record().prevState == T3_PST_TX_PREPARE) {
        SendTransmissionRequest();
    } else {
        PrepareAndSend();
    }
}

void EnterTxPrepare() { PrepareAndSend(); }

// The audio routing is released in the "PERS task" round trip, then the
// machine goes on in the "CP task".
void SyncedInCp(void*) {
    ReleaseAudioRouting();
    Raise(T3_PEV_TX_SYNCED);
}
void SyncedViaPers() { OS_PostCall(OS_TASK_CP, SyncedInCp); }

void EnterTxGranted() {
    if (IncomingIndividual() || !AudioReleaseOption()) {
        Raise(T3_PEV_TX_SYNCED);
    } else {
        UIMMI_PostToPersCallback(SyncedViaPers);
    }
}

void EnterTransmitting() {
    // A called party in an individual call has no time limit here, as 0 keeps the countdown off.
    // Both hang countdowns are cleared as well, since T3_CallTick would take them up again once
    // txTimeout reached 0.
    g.txTimeout = IncomingIndividual() ? 0 : T3_GetTxTimeoutSecs();
    g.hang = 0;
    g.secondHang = 0;
    CP_PostVoiceUserACodecMode2(1);
    if (T3_GetPositionOnTx() != 0 || (T3_PosReportOption() && T3_IsOwnEmergencyCall())) {
        // Remembers that a position report was started, so that EnterTxAbort ends it.
        g.releaseNeeded = 1;
        GPS_Position position{};
        GPS_GetPosition(&position);
        T3_PosReportStartOnTx(&position);
    }
    TRK_NotifyModeRequest(0);
}

void EnterLeaving() {
    if (Machine::Record().prevState == T3_PST_TX_PREPARE) DMR_TxSvcCancel();
    DMR_ResetServiceState(1);
    DMR_ResetServiceState(0);
    T3_AbortChannelReturn();
    T3_SetTalker(OwnPair(0));
    DMR_L2Control(0, 0);
    // The leave request is sent only where the call still permits it, and the machine then waits
    // for LeaveDone. A pending stop, a lost channel or another party's group call goes straight on
    // to the release.
    if (CallPermitsReturn() && g.stopPending == 0) {
        g.channelLost = 0;
        SetLossWhenNone(6);
        T3_SendLeaveRequest(0, LeaveDone);
    } else {
        Raise(T3_PEV_CONTINUE);
    }
}

void EnterReleasing() {
    T3_StopChannelEvents();
    // The countdowns are zeroed although the tick timer is deleted below: a tick already posted to
    // the task still runs T3_CallTick, which reports nothing when it finds zeros.
    g.hang = 0;
    g.txTimeout = 0;
    g.secondHang = 0;
    if (T3_IsTxInterruptRunning()) T3_EndTxInterrupt(10);
    DeleteCheckTimer();
    g.leaveRequested = 0;
    if (g.tick != nullptr) OS_TimerDelete(&g.tick);
    EndReception();
    TRK_PostRadioModeChange(1);
    CP_PostVoiceUserACodecMode2(0);
    IOTXRX_KeyTransmitterNoAudio();
    CP_StopRfStateTracker(1);
    T3_SetServiceAddress(0, OwnPair(0));
    TRK_SetTrafficChannel(0);
    g.talkInhibited = 0;
    g.firstEntry = 0;
    // After a hand-over with returnPending the channel was already released, so the release is
    // skipped. A result of 0 leaves nothing to wait for; otherwise the released status moves the
    // machine on.
    if (g.returnPending != 0 || T3_OpReleaseChannel() == 0) Raise(T3_PEV_CONTINUE);
}

void EnterReleased() {
    if (g.current.data != 0) T3_DataDisable();
    if (g_lossReason != T3_LOSS_NONE) {
        const TRK_PackedAddress own = TRK_GetOwnAddress();
        TRK_NotifyAddressEvent(&own, g_lossReason);
        g_lossReason = T3_LOSS_NONE;
    }
    uint8_t caller[T3_CALLER_RECORD_SIZE];
    T3_CopyCallerRecord(caller);
    // Byte 0 marks the caller record as filled, with the address format at offset 4 and the value
    // at offset 8. An empty call block with that address goes out before the record is cleared.
    if (caller[0] != 0) {
        TRK_PackedAddress pair{};
        std::memcpy(&pair.format, caller + 4, sizeof pair.format);
        std::memcpy(&pair.value, caller + 8, sizeof pair.value);
        static const uint8_t kEmptyBlock[kCallBlockBytes] = {};
        TRK_NotifyCallInfo(0, 0, kEmptyBlock, 0, &pair);
        T3_ClearCallerRecord();
    }
    TRK_NotifyServiceEvent(g.serviceEnd != 0 ? 15 : 14);
    // Raised before call control is told. This state ignores a grant, so a new call started from
    // the events below would be lost if the machine were still here.
    Raise(g.stopPending != 0 ? T3_PEV_STOP : T3_PEV_CONTINUE);
    if (g.serviceEnd != 0) {
        g.serviceEnd = 0;
        T3_CallEvent(T3_CEV_PAYLOAD_QUIET_END, nullptr);
    } else {
        if (g.lateEntry != 0) {
            g.lateEntry = 0;
            T3_HoldLateEntryGrant(&g.current);
        }
        T3_CallEvent(T3_CEV_CHANNEL_LEFT, T3_GetServiceRecord());
    }
}

void EnterTxEnding() { T3_StopShortPdu(T3_OnTxRequestResult); }

void StopDone(void*) {
    void (*done)(uint32_t) = g.stopDone;
    // Cleared before the call, so that the completion can ask for another stop without its own
    // pointer being wiped afterwards.
    g.stopDone = nullptr;
    if (done == nullptr) {
        SYSERR_Report(T3_ERR_FSM_NO_STOP_DONE, SYSERR_HERE(), 0, 0);
        return;
    }
    done(0);
}

void EnterStopped() {
    // Posted rather than called, so the requester is told after the machine has stopped and
    // outside its entry action.
    OS_PostCall(OS_TASK_CP, StopDone);
    Machine::Stop();
}

void EnterTxAbort() {
    T3_StopShortPdu(T3_OnTxRequestResult);
    if (g.releaseNeeded != 0) {
        g.releaseNeeded = 0;
        T3_PosReportEnd();
    }
}

// The first step of leaving the channel with the intention to use the control channel.
// EnterHandedOver then starts the exchange, and its end, reported through T3_ServiceRequest, leads
// to EnterReturn.
void EnterHandoverRelease() {
    if (T3_OpReleaseChannel() == 0) Raise(T3_PEV_CHANNEL_RELEASED);
}

void EnterHandedOver() { T3_StartChannelReturn(&g.current, g.returnPending); }

void EnterReturn() {
    // With the flag set the call is over for this radio and the release path finishes it. Without
    // it the hand-over served a transmit interrupt, so the same channel is acquired again.
    if (g.returnPending != 0) {
        Raise(T3_PEV_CONTINUE);
        return;
    }
    g.reacquire = 1;
    StartAcquisition();
}

// The flags a start clears (the call records and timers stay).
void ClearFlags() {
    g.hang = 0;
    g.txTimeout = 0;
    g.secondHang = 0;
    g.returnPending = 0;
    g.lateReport = 0;
    g.reacquire = 0;
    g.talker = T3_AddressPair{};
    g.aliasFormat = 0;
    g.aliasPending = 0;
    g.channelLost = 0;
    g.stopPending = 0;
    g.stopDone = nullptr;
    g.releaseNeeded = 0;
    g.firstEntry = 0;
    g.talkInhibited = 0;
    g.leaveRequested = 0;
    g.channelActive = 0;
    g.serviceEnd = 0;
    g.lateEntry = 0;
}

}  // namespace

extern "C" {

void T3_FsmDispatch(uint32_t event) { Machine::Dispatch(event); }

void T3_CallFsmStart(void) {
    // The record is remade whenever the machine is not running, so that a
    // later start (after a stop) carries calls again.
    Machine::Start();
    ClearFlags();
    Raise(T3_PEV_START);
}

void T3_CallFsmRequestStop(void (*done)(uint32_t)) {
    g.stopDone = done;
    if (!Running()) {
        // Nothing to stop (never started, or stopped already): the event
        // would be dropped and the caller never told.
        OS_PostCall(OS_TASK_CP, StopDone);
        return;
    }
    g.stopPending = 1;
    Raise(T3_PEV_STOP);
}

void T3_CallFsmOnGrant(const T3_CallRecord* grant) {
    if (grant == nullptr) {
        SYSERR_Report(T3_ERR_FSM_NULL_GRANT, SYSERR_HERE(), State(), 0);
        return;
    }
    static_assert(sizeof g.pending == 48);
    std::memcpy(&g.pending, grant, sizeof g.pending);
    // Reception ignores a grant. Ending it first moves the machine to channel hang, where the
    // grant is accepted.
    if (Running() && State() == T3_PST_RECEIVING) Raise(T3_PEV_RX_END);
    Raise(T3_PEV_GRANT);
}

// Kinds 0 and 2 ask to talk; another kind, or none, ends the request or the transmission. Returns
// 0 when the request was taken up or the radio is already transmitting, and 2 when it was refused,
// which is also notified.
uint32_t T3_CallTxRequest(const uint32_t* kind) {
    const uint32_t k = kind != nullptr ? *kind : 1;
    if (k != 0 && k != 2) {
        g.lateReport = 0;
        Raise(T3_PEV_TX_CANCEL);
        return 0;
    }
    const uint32_t state = State();
    const bool running = Running();
    const uint32_t mode = running ? TalkPermissionMode() : 1;
    if (g_talkPermitted != 0 && !T3_IsProtected() && !T3_IsTxInterruptRunning() && running &&
        (state == T3_PST_CHANNEL_IDLE || state == T3_PST_CHANNEL_HANG || (state == T3_PST_RECEIVING && mode == 2))) {
        CP_PostRfStateInput(0);
        // The preliminary exchange is needed only when the transmit service is busy, other parties
        // may not be talked over, and the call is neither incoming nor addressed to the radio
        // itself.
        if (DMR_TxSvcBusy() == 0 || mode == 2 || IncomingIndividual()) {
            Raise(T3_PEV_TX_START);
        } else if (g.current.target == OwnAddress() && g.current.source == OwnAddress()) {
            Raise(T3_PEV_TX_START);
        } else {
            Raise(T3_PEV_TX_PREPARE);
        }
        return 0;
    }
    // The last way to talk during a reception. Only kind 0 may take it; kind 2 falls through to
    // the refusal.
    if (running && state == T3_PST_RECEIVING && T3_TxInterruptAllowed() && !T3_IsTxInterruptRunning() && k == 0) {
        T3_StartTxInterrupt(kind);
        g.lateReport = 1;
        return 0;
    }
    if (running && state == T3_PST_TRANSMITTING) return 0;
    TRK_NotifyModeRequest(2);
    return 2;
}

void T3_CallLeave(void) {
    // Leaving during another party's transmission goes by hand-over: the channel is released first
    // and the leaving is settled on the control channel. In other cases the plain leave event runs
    // through EnterLeaving.
    if (Running() && State() == T3_PST_RECEIVING && CallPermitsReturn() && T3_ProtocolLevelAtLeast5()) {
        // Set before the hand-over runs: the channel return it starts
        // carries the flag.
        g.channelLost = 0;
        g.returnPending = 1;
        Raise(T3_PEV_HANDOVER);
        return;
    }
    Raise(T3_PEV_LEAVE);
}

void T3_CallAbandon(void) {
    const uint32_t state = State();
    if (Running() && (state == T3_PST_GOTO_CHANNEL || state == T3_PST_GOTO_WAIT)) {
        // The first call during acquisition only notes the wish and starts a recheck. A second
        // one, with the channel still not reached, counts it as lost, so EnterLeaving sends no
        // leave request on it.
        if (g.leaveRequested == 0) {
            g.leaveRequested = 1;
            T3_StartRecheck();
            return;
        }
        g.channelLost = 1;
        SetLossWhenNone(2);
        T3_CallLeave();
        return;
    }
    SetLossWhenNone(1);
    g.lateEntry = g.serviceEnd != 0 ? 0 : 1;
    // While handing over, the call goes on from the control channel unless
    // it has ended.
    if (Running() && state == T3_PST_HANDOVER_RELEASE && g.serviceEnd == 0) return;
    T3_CallLeave();
}

void T3_CallTxInterruptHandover(void) {
    // The channel is free already, so the interrupt has nothing to ask for and ends with code 5.
    // The table also marks a hand-over from these two states as invalid.
    if (Running() && (State() == T3_PST_CHANNEL_IDLE || State() == T3_PST_CHANNEL_HANG)) {
        T3_EndTxInterrupt(5);
        return;
    }
    Raise(T3_PEV_HANDOVER);
}

void T3_OnReceiveIndication(uint8_t endFlag, uint32_t lcId, const void* fields) {
    if (endFlag != 0) {
        Raise(T3_PEV_RX_END);
        return;
    }
    Raise(T3_PEV_RX_START);
    if (fields == nullptr || !(lcId == 0 || lcId == 1 || lcId == 9 || lcId == 10)) return;
    T3_LcVoiceFields voice{};
    std::memcpy(&voice, fields, sizeof voice);
    // The service address takes the source as received. The talker is set only for 1 to 0xFFFCDF,
    // so a source of 0 or a higher address does not replace the one shown.
    T3_SetServiceAddress(1, OwnPair(voice.source));
    if (voice.source >= 1 && voice.source <= kTalkerMax) {
        g.aliasFormat = voice.fid;
        T3_SetTalker(OwnPair(voice.source));
    }
}

void T3_OnReceiveEndIndication(void) {
    if (Running() && State() == T3_PST_RECEIVING) Raise(T3_PEV_RX_END);
}

void T3_ServiceRequest(uint32_t code) {
    Raise(T3_PEV_RETURN_FINISHED);
    if (g.returnPending != 0) return;
    switch (code) {
        case 4: TRK_NotifyCallProgress(4); break;
        case 7:
        case 8:
        case 9: T3_EndTxInterrupt(code); break;
        default: SYSERR_Report(T3_ERR_FSM_SERVICE_CODE, SYSERR_HERE(), code, State()); break;
    }
}

void T3_SetTalker(T3_AddressPair talker) {
    // Link control repeats during a transmission. Stopping here for the same talker avoids
    // repeated notices and keeps an alias that is partly collected.
    if (talker.word[0] == g.talker.word[0] && talker.word[1] == g.talker.word[1]) return;
    g.talker = talker;
    if (talker.word[1] == 0) g.aliasFormat = 0;
    const TRK_PackedAddress pair{talker.word[0], talker.word[1]};
    TRK_NotifyTextMessage(nullptr, 0, &pair, g.aliasFormat, kTalkerKind);
    if (talker.word[1] != 0) g.aliasPending = 1;
    T3_TalkerAliasReset();
}

void T3_SetTalkerAlias(const char* text, uint32_t length, uint32_t kind) {
    if (g.talker.word[1] == 0) return;
    const TRK_PackedAddress pair{g.talker.word[0], g.talker.word[1]};
    TRK_NotifyTextMessage(reinterpret_cast<const uint8_t*>(text), text != nullptr ? length : 0, &pair, g.aliasFormat,
                          kind);
    g.aliasPending = 0;
}

void T3_RestartSecondHang(uint8_t restart) {
    if (restart == 0) {
        g.secondHang = 0;
    } else if (g.current.data == 0) {
        g.secondHang = HangTicks();
    }
}

void T3_CallTick(void) {
    uint32_t code = 0;
    // With txTimeout at 4 this tick leaves 3 and gives the warning three ticks before the end. At
    // 1 it reaches 0 and reports the time-out; the other values report nothing and return.
    if (g.txTimeout != 0) {
        const uint32_t old = g.txTimeout--;
        if (old == 4) {
            code = kTickWarning;
        } else if (old == 1) {
            code = kTickTimeOut;
        } else {
            return;
        }
    } else {
        // Compares before decrementing, so the report comes once, on the step from 1 to 0. Setting
        // channelLost makes the leave that follows skip both the hand-over and the leave request.
        if (g.hang != 0 && g.hang-- == 1) {
            g.channelLost = 1;
            code = kTickHangOver;
        }
        if (g.secondHang != 0 && g.secondHang-- == 1) {
            g.channelLost = 1;
            code = kTickHangOver;
        }
    }
    if (code == 0) return;
    T3_Job job{};
    job.type = kJobTickReport;
    job.logicalChannel = 1;
    job.timeslotFlags = TRK_GetControlChannel();
    job.callback = TickReportJob;
    job.argument = &code;
    job.argumentLength = sizeof code;
    T3_SubmitJob(&job);
}

void T3_OnChannelStatus(const uint32_t* status) {
    if (status == nullptr) return;
    const uint32_t code = *status;
    const uint8_t wasActive = g.channelActive;
    switch (code) {
        case kStatusReleased: Raise(T3_PEV_CHANNEL_RELEASED); break;
        case kStatusWaitA:
        case kStatusWaitB: Raise(T3_PEV_CHANNEL_WAIT); break;
        case kStatusInactive:
            Raise(T3_PEV_CHANNEL_WAIT);
            CP_PostRfStateInput(0);
            break;
        case kStatusLostA:
        case kStatusLostB:
            // Noted before the event is raised, because that event can start the release, which
            // reports the reason and clears it.
            SetLossWhenNone(2);
            Raise(T3_PEV_CHANNEL_LOST);
            break;
        case kStatusReady:
            Raise(T3_PEV_CHANNEL_READY);
            CP_PostRfStateInput(1);
            break;
        case kStatusStarted: {
            CP_RfTrackerConfig config{};
            TRK_InitChannelResult(2, &config);
            CP_StartRfTrackerWith(&config, IOTXRX_GetBandwidth());
            CP_StartRfStateTracker();
            break;
        }
        default: break;
    }
    if (code == kStatusReady) g.channelActive = 1;
    if (code == kStatusInactive) g.channelActive = 0;
    // Judged after the event and the flag update. If the ready event has just taken the machine to
    // channel idle with channelActive still 0, a hang countdown was started there, and the change
    // to active clears it here.
    if (Running() && (State() == T3_PST_CHANNEL_IDLE || State() == T3_PST_CHANNEL_HANG)) {
        if (wasActive != 0 && g.channelActive == 0) g.hang = HangTicks();
        if (wasActive == 0 && g.channelActive != 0) g.hang = 0;
    }
}

void T3_OnTickReport(uint32_t code) {
    switch (code) {
        case kTickExpired: Raise(T3_PEV_TICK_EXPIRED); break;
        case kTickWarning: TRK_NotifyModeRequest(3); break;
        case kTickTimeOut:
            // Overwrites a pending reason, as the time-out is the real cause. channelLost is not
            // set in this case, so a call that permits it still sends its leave request.
            g_lossReason = 3;
            T3_CallLeave();
            break;
        case kTickHangOver:
            g_lossReason = 1;
            TRK_SetLossMarker(1);
            T3_CallLeave();
            TRK_JournalQosEvent(3);
            break;
        default: break;
    }
}

void T3_OnTxRequestResult(uint32_t result) {
    if (result == 0) {
        Raise(T3_PEV_TX_OK);
    } else if (result == 1) {
        // Result 1 is also how a stop completes, so despite its name this event is the normal way
        // out of T3_StopShortPdu in EnterTxEnding and EnterTxAbort.
        Raise(T3_PEV_TX_REFUSED);
        TRK_NotifyModeRequest(1);
    } else {
        FailTransmission();
    }
}

void T3_OnTxPrepareResult(uint32_t result) {
    // A result that comes after the preparation was given up is dropped. In channel idle its start
    // event would otherwise begin a transmission.
    if (!Running() || State() != T3_PST_TX_PREPARE) return;
    if (result == 0) {
        Raise(T3_PEV_TX_START);
    } else {
        FailTransmission();
    }
}

uint32_t T3_GetCallFsmState(void) { return State(); }
// Points at the live record, which keeps its contents after the call and is overwritten when the
// next grant is taken up.
const T3_CallRecord* T3_GetCurrentCallRecord(void) { return &g.current; }
bool T3_CallFsmIsTransmitting(void) { return Running() && State() == T3_PST_TRANSMITTING; }
// Relies on the numeric order of the states: acquisition and channel idle lie at or below the
// limit, and the rest, the return to the channel included, above it. A machine that is not running
// also gives true.
bool T3_CallFsmAboveChannelIdle(void) { return !Running() || State() > T3_PST_CHANNEL_IDLE; }
uint8_t T3_CallFsmFirstEntry(void) { return g.firstEntry; }
uint8_t T3_CallFsmTalkInhibited(void) { return g.talkInhibited; }
uint8_t T3_CallFsmLateReport(void) { return g.lateReport; }
uint8_t T3_CallFsmAliasPending(void) { return g.aliasPending; }
uint8_t T3_CallFsmChannelActive(void) { return g.channelActive; }
void T3_CallFsmSetServiceEnd(uint8_t on) { g.serviceEnd = on; }
void T3_CallFsmSetLateEntry(uint8_t on) { g.lateEntry = on; }
void T3_CallFsmSetChannelLost(uint8_t on) { g.channelLost = on; }
void T3_SetTalkPermitted(uint8_t on) { g_talkPermitted = on; }
uint8_t T3_GetTalkPermitted(void) { return g_talkPermitted; }
void T3_SetLossReason(uint32_t reason) { g_lossReason = reason; }
uint32_t T3_GetLossReason(void) { return g_lossReason; }
bool T3_IsOwnEmergencyCall(void) { return OwnIsSource() && g.current.emergency == 1; }
// The state test is needed because the current record is not cleared at the end of a call, so its
// channel word alone could match an old one.
bool T3_CallFsmMatchesChannel(uint16_t channelWord) {
    return Running() && State() != T3_PST_IDLE && g.current.channelWord == channelWord;
}
bool T3_CallFsmMatchesGroup(uint32_t target) {
    return Running() && State() != T3_PST_IDLE && g.current.group != 0 && g.current.target == target;
}

void T3_CallFsmForgetForTest(void) {
    Machine::ResetForTest();
    g = Module{};
    g_lossReason = T3_LOSS_NONE;
    g_talkPermitted = 1;
}

uint32_t T3_CallFsmHistoryCount(void) { return Machine::HistoryCount(); }
uint32_t T3_CallFsmHistoryState(uint32_t i) {
    if (i >= Machine::HistoryCount()) return T3_PEV_NONE;
    return Machine::HistoryAt(i).code;
}
void T3_CallFsmClearHistoryForTest(void) { Machine::ClearHistoryForTest(); }

void T3_CallFsmPlaceForTest(uint32_t state, const T3_CallRecord* record) {
    Machine::Start();
    Machine::PlaceForTest(state);
    if (record == nullptr) {
        // No record means an empty call. The test below skips the copy when the record is the
        // current one, as T3_CallFsmSetStateForTest passes it, because memcpy must not be given
        // overlapping memory.
        g.current = T3_CallRecord{};
    } else if (record != &g.current) {
        std::memcpy(&g.current, record, sizeof g.current);
    }
}
void T3_CallFsmSetStateForTest(uint32_t state) { T3_CallFsmPlaceForTest(state, &g.current); }
void T3_CallFsmSetCallForTest(const T3_CallRecord* record) { T3_CallFsmPlaceForTest(T3_GetCallFsmState(), record); }
}
