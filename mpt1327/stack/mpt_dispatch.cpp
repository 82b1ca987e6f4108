// The "MPT task": its entry, the start of the stack, the module reset table,
// the dispatcher and the received-codeword path; the hunt requests and timer
// events of the stack; the hardware-condition handlers of the "CP task".
#include "mpt1327/stack/mpt_dispatch.h"

#include <cstring>
#include <cyg/kernel/kapi.h>

#include "callproc/context/cp_list_reports.h"
#include "callproc/core/cp_task_msgs.h"
#include "mpt1327/link/mpt_pai.h"
#include "mpt1327/link/mpt_tune.h"
#include "mpt1327/link/mpt_modem_tx.h"
#include "mpt1327/link/mpt_chanops.h"
#include "mpt1327/mpt_task.h"
#include "mpt1327/procedures/mpt_random_access.h"
#include "mpt1327/procedures/mpt_txqueue.h"
#include "mpt1327/procedures/mpt_cc_procedures.h"
#include "mpt1327/procedures/mpt_idle_incoming.h"
#include "mpt1327/procedures/mpt_protocol_ops.h"
#include "mpt1327/procedures/mpt_registration.h"
#include "mpt1327/procedures/mpt_request_entry.h"
#include "mpt1327/procedures/mpt_outgoing.h"
#include "mpt1327/procedures/mpt_standard_data.h"
#include "mpt1327/procedures/mpt_payload.h"
#include "mpt1327/stack/mpt_actions.h"
#include "mpt1327/stack/mpt_common.h"
#include "mpt1327/stack/mpt_kinds.h"
#include "mpt1327/stack/mpt_personality.h"
#include "mpt1327/stack/mpt_procstart.h"
#include "radio_hw/rh_services.h"
#include "radio_hw/signal_sender.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_time.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "trunking/core/trk_acq.h"
#include "trunking/core/trk_channel_table.h"
#include "trunking/core/trk_error_check.h"
#include "trunking/core/trk_level.h"
#include "trunking/core/trk_ops.h"
#include "trunking/core/trk_options.h"
#include "trunking/core/trk_paced.h"
#include "trunking/core/trk_state.h"
#include "trunking/core/trk_trace.h"
#include "trunking/hunting/trk_hunt.h"

namespace {

constexpr uint32_t kBodyOffset = sizeof(OS_Message);
constexpr uint8_t kProtocolMpt = 1;
constexpr uint32_t kHwNotifyMs = 100;
constexpr uint32_t kModeChangeWaitMs = 200;

// Receive-mode byte of the common state.
constexpr uint8_t kAwaitingSync = 0x01;
constexpr uint8_t kSynchronised = 0x02;

// Status bits.
constexpr uint8_t kStatusHunting = 0x01;
constexpr uint8_t kStatusRegistering = 0x02;
constexpr uint8_t kCountdownRunning = 0x02;  // status-flags B
constexpr uint8_t kSystemDiffers = 0x01;     // status-flags A

// Kinds that go on to their handlers before the trunking core has acquired
// a channel: 3, 15-21, 25 and 26.
constexpr uint32_t kKindsBeforeAcquisition = 0x063F8008;
constexpr uint32_t kKindControlSystem = 1;

constexpr uint8_t kRestartFrameFunction = 5;
constexpr uint8_t kRestartWait = 5;  // the random-access wait of wait field 5

// Timer-event codes the dispatcher handles itself.
constexpr uint32_t kEventRegistrationTick = 8;
constexpr uint32_t kEventProcTimerA = 10;
constexpr uint32_t kEventProcTimerB = 11;
constexpr uint32_t kEventChannelStatus = 17;
constexpr uint32_t kEventDwell = 18;

// Hunt trace events of the tune outcome.
constexpr uint32_t kHuntEventTuneFailed = 15;
constexpr uint32_t kHuntEventChannelState = 16;

constexpr uint32_t kErrSiteLockChannel = 1690;

// The start block as the last start gave it (handed to the procedures).
MPT_StartBlock g_start_block{};
// Row 7 state: the 100 ms notification timer of the hardware condition.
OS_Timer* g_hw_timer = nullptr;

const uint8_t* Body(const OS_Message* msg) { return reinterpret_cast<const uint8_t*>(msg) + kBodyOffset; }
bool HasBody(const OS_Message* msg, uint32_t bytes) { return msg->length >= kBodyOffset + bytes; }
uint8_t BodyByte(const OS_Message* msg, uint32_t i) { return HasBody(msg, i + 1) ? Body(msg)[i] : 0; }
uint32_t BodyWord(const OS_Message* msg, uint32_t i) { return HasBody(msg, i + 4) ? be::Get32(Body(msg) + i) : 0; }

bool MptActive() { return TRK_GetActiveProtocol() == kProtocolMpt; }

void SetStatusBits(uint8_t bits) {
    cyg_scheduler_lock();
    MPT_CommonState.status = static_cast<uint8_t>(MPT_CommonState.status | bits);
    cyg_scheduler_unlock();
}

// The row-23 clear of the paced-signalling block, run in the "CP task",
// which owns the block.
void ClearPacedInCp(void*) { TRK_ClearPacedSignalling(); }
void ResetPacedSignalling() { OS_PostCall(OS_TASK_CP, &ClearPacedInCp); }

using ResetFunction = void (*)();
void NoReset() {}

const ResetFunction kModuleResetTable[MPT_MODULE_COUNT] = {
    &MPT_ResetDecoder,       // 0 received-codeword classification
    &MPT_ResetActions,       // 1 received-message actions, short-data reception
    &NoReset,                // 2 address matching, codeword building and transmission
    &MPT_ResetPersonality,   // 3
    &MPT_ResetTxQueue,       // 4 codeword trace and transmit queue
    &MPT_ResetIdle,          // 5
    &MPT_ResetIncomingCall,  // 6
    &MPT_ResetTaskModule,    // 7 this module
    &MPT_ResetOutgoingCall,  // 8
    &MPT_ResetProtocolOps,   // 9
    &MPT_ResetRandomAccess,  // 10
    &MPT_ResetRegistration,  // 11
    &MPT_ResetStandardData,  // 12
    &MPT_ResetPayload,       // 13
    &MPT_ResetRequestEntry,  // 14
    &MPT_ResetStartState,    // 15
    &MPT_ResetDwell,         // 16
    &MPT_PaiReset,           // 17
    &MPT_ChanReset,          // 18
    &MPT_LendReset,          // 19
    &MPT_TuneReset,          // 20
    &MPT_ModemReset,         // 21
    &MPT_TxReset,            // 22
    &ResetPacedSignalling,   // 23 the trunking core's paced-signalling block
};

// ---- the received-codeword path

// Restarts the slot count after a sync word on the control channel.
void RestartSlotCount() {
    MPT_Common& c = MPT_CommonState;
    c.slotCodewordCounter = 1;
    c.frameSlotCounter = 1;
    c.appendedExpected = 0;
    c.appendedReceived = 0;
    c.badAppended = 0;
    c.alohaFrameLength = 0;
    c.frameFunction = kRestartFrameFunction;
    c.randomAccessWait = kRestartWait;
}

// The kind handlers of addressed messages (most kinds have none).
void RunKindHandler(uint32_t kind) {
    switch (kind) {
        case 2: MPT_GtcProcedure(); return;
        case 3: MPT_AlohaProcedure(); return;
        case 5: MPT_AhyProcedure(); return;
        case 7: MPT_AhykProcedure(); return;
        case 8: MPT_AhylProcedure(); return;
        case 10: MPT_AhyqProcedure(); return;
        case 11: MPT_AhycProcedure(); return;
        case 15: MPT_MoveProcedure(); return;
        case 24: MPT_HeadProcedure(); return;
        default: return;
    }
}

// The kind step; returns with nothing more to do than the common handler.
void KindStep(bool control) {
    const uint32_t kind = MPT_GetMessageKind();
    if (TRK_GetAcquisitionFlag() == 0) {
        if (kind > 26 || ((kKindsBeforeAcquisition >> kind) & 1u) == 0) return;
    } else if (control && (MPT_CommonState.status & kStatusRegistering) == 0) {
        const uint16_t code = TRK_GetSystemCode();
        uint16_t fields[3] = {0, 0, 0};  // {field 2, field 1, field 3}
        MPT_SplitSystemCode(code, fields);
        if (MPT_IsRegisteredArea(fields[1]) == 0) {
            MPT_RequestRegistration(1, code);
            return;
        }
    }
    if ((MPT_CommonState.status & kStatusRegistering) != 0) {
        if (kind == 3) MPT_AlohaProcedure();
        return;
    }
    RunKindHandler(kind);
}

void ReceiveCodeword(OS_Message* msg) {
    if (!HasBody(msg, MPT_MSG_RX_CODEWORD_BYTES - kBodyOffset)) return;
    MPT_RxCodeword cw;
    MPT_DecodeRxCodeword(Body(msg), &cw);
    MPT_Common& c = MPT_CommonState;
    const uint8_t f = cw.flags;

    // 1. Without a carrier nothing is received.
    c.currentCodewordFlags = f;
    if (MPT_HasCarrier() == 0) {
        MPT_RearmReceiver();
        return;
    }
    // 2. The sync word found while awaiting it.
    const bool control = TRK_IsOnControlChannel() != 0;
    if ((c.receiveMode & kAwaitingSync) != 0 && (f & (MPT_CW_TRAFFIC_SYNC | MPT_CW_CONTROL_SYNC)) != 0) {
        if ((c.receiveMode & kSynchronised) != 0 && (f & MPT_CW_CODEWORD) != 0) {
            c.receiveMode = static_cast<uint8_t>(c.receiveMode & ~kAwaitingSync);
        } else {
            c.receiveMode = static_cast<uint8_t>((c.receiveMode & ~kAwaitingSync) | kSynchronised);
            c.currentCodewordFlags = static_cast<uint8_t>(c.currentCodewordFlags & ~MPT_CW_CODEWORD);
            if (control) RestartSlotCount();
        }
    }
    // 3. Only a codeword received in sync goes on.
    if ((c.receiveMode & kSynchronised) == 0 || (c.currentCodewordFlags & MPT_CW_CODEWORD) == 0) return;

    // 4. Level samples; on the control channel a weak codeword is marked.
    TRK_AddLevelSamplesLocked(cw.levels, cw.source);
    bool weak = false;
    if (control) {
        const int16_t level = TRK_RefreshChannelLevel();
        weak = level == 0 || TRK_IsLevelAboveThreshold(level, TRK_THRESHOLD_CONTROL) == 0;
    }
    c.currentCodewordFlags = static_cast<uint8_t>(weak ? (c.currentCodewordFlags | MPT_CW_WEAK)
                                                       : (c.currentCodewordFlags & ~MPT_CW_WEAK));
    const bool bad = (c.currentCodewordFlags & (MPT_CW_FAILED | MPT_CW_WEAK)) != 0;
    const bool failed = (f & MPT_CW_FAILED) != 0;

    // 5. Counters.
    c.lastCodewordTime = static_cast<uint32_t>(OS_GetTimeMs());
    ++c.slotCodewordCounter;
    ++c.codewordCounter;

    // 6. The first codeword of a slot counts the frame and the countdown.
    const bool first = (c.slotCodewordCounter & 1u) == 0;
    if (first) {
        if (c.alohaFrameLength != 0) {
            ++c.frameSlotCounter;
            if (c.frameSlotCounter > c.alohaFrameLength) c.alohaFrameLength = 0;
        }
        if ((c.statusFlagsB & kCountdownRunning) != 0) MPT_CodewordCountdownStep();
    }
    // 7. Appended codewords.
    c.messageReceived = 1;
    if (c.appendedExpected != 0) {
        ++c.appendedReceived;
        if (bad) ++c.badAppended;
    }
    // 8. Decode, unless the check bits failed.
    if (!failed) {
        MPT_DecodeCodeword(cw.info);
    } else {
        c.limitSwitch = 0;
    }
    // 9. Appended-codeword check and the quality sample.
    const bool appending = c.appendedExpected != 0;
    const uint32_t kind = MPT_GetMessageKind();
    if (control) {
        if (appending) MPT_CheckAppendedComplete();
        if ((c.statusFlagsB & kCountdownRunning) == 0) {
            const bool bad_sample =
                bad || (kind == kKindControlSystem && (c.statusFlagsA & kSystemDiffers) != 0);
            TRK_PostErrorCheckSample(bad_sample ? 1 : 2);
        }
    }
    // 10. Whether the message may reach the kind handlers.
    if (!appending) {
        if (!control) {
            MPT_RearmReceiver();
            if (failed) return;
        } else if (failed) {
            MPT_RearmReceiver();
            return;
        } else {
            const bool in_place = (first && kind != kKindControlSystem) ||
                                  (!first && kind == kKindControlSystem &&
                                   cw.checkWord == MPT_GetControlSyncWord());
            if (!in_place) {
                MPT_RearmReceiver();
                return;
            }
        }
    }
    // 11-12. The kind handlers.
    if (MptActive() && c.ccProceduresEnabled != 0 &&
        (!control || (first && c.appendedReceived == c.appendedExpected))) {
        KindStep(control);
    }
    // 13.
    MPT_HandleCommonMessage(msg);
    // 14. End of an appended message.
    if ((!control || first) && c.appendedExpected != 0 && c.appendedReceived == c.appendedExpected) {
        c.appendedExpected = 0;
        c.appendedReceived = 0;
        c.badAppended = 0;
        if (!control) MPT_RearmReceiver();
    }
}

// ---- the other messages

void OnSiteLock(OS_Message* msg) {
    if (BodyWord(msg, 0) == 0) {
        const uint16_t channel = static_cast<uint16_t>(BodyWord(msg, 4) & TRK_CHANNEL_NUMBER_MASK);
        if (!TRK_FindChannel12(channel)) {
            SYSERR_Report(kErrSiteLockChannel, SYSERR_HERE(), 0, 0);
        } else {
            MPT_PostChannelEvent(TRK_HUNT_SITE_LOCK, channel, 0);
            TRK_ReportChannelStatus(1);
        }
    } else {
        TRK_SetSiteLocked(0, 0);
        MPT_InitRegistrationState(1);
        MPT_PostChannelEvent(TRK_HUNT_REHUNT, 0, 0);
        TRK_ReportChannelStatus(1);
    }
    MPT_HandleCommonMessage(msg);
}

void OnTimerEvent(OS_Message* msg) {
    const uint32_t code = BodyWord(msg, 0);
    if (code == kEventRegistrationTick) {
        MPT_RegistrationTick();
        return;
    }
    if (!MptActive()) return;
    switch (code) {
        case kEventChannelStatus: TRK_ReportChannelStatus(1); return;
        case kEventDwell: MPT_ClearDwell(); return;
        case kEventProcTimerA:
        case kEventProcTimerB: MPT_ClearShortDataReception(); return;
        default: MPT_HandleCommonMessage(msg); return;
    }
}

// The MPT1327-only messages; false for the others.
bool DispatchMptOnly(OS_Message* msg) {
    switch (msg->number) {
        case 0x1034:
            TRK_UpdateOptionBitsA(TRK_OptionBitsUpdate{BodyByte(msg, 0), BodyByte(msg, 1)});
            break;
        case 0x1035:
            if (BodyByte(msg, 0) != 0) {
                TRK_SetOptionBitsD(TRK_OPTION_D1);
            } else {
                TRK_ClearOptionBitsD(TRK_OPTION_D1);
            }
            break;
        case 0x1036:
            if (BodyWord(msg, 0) == 0) {
                TRK_SetOptionBitsD(TRK_OPTION_D0);
            } else {
                TRK_ClearOptionBitsD(TRK_OPTION_D0);
            }
            break;
        case MPT_MSG_SITE_LOCK: OnSiteLock(msg); return true;
        case 0x1042: TRK_SetCallMode(BodyByte(msg, 0)); break;
        case 0x1043: TRK_SetOptionByteB(BodyByte(msg, 0)); break;
        case 0x1044:
            TRK_SetCallParamHigh(BodyWord(msg, 0));
            TRK_SetCallParamLow(BodyWord(msg, 0));
            break;
        case MPT_MSG_LEND_REQUEST: MPT_LendChannel(msg); return true;
        case MPT_MSG_LINK_CLEARED:
            TRK_SetSiteLocked(0, 0);
            MPT_InitRegistrationState(1);
            MPT_PostChannelEvent(TRK_HUNT_REHUNT, 0, 0);
            TRK_ReportChannelStatus(1);
            return true;
        default: break;
    }
    MPT_HandleCommonMessage(msg);
    return true;
}

void OnHwNotifyExpired() { MPT_PostCpEvent104B(); }

}  // namespace

extern "C" {

void MPT_DecodeRxCodeword(const uint8_t body[MPT_MSG_RX_CODEWORD_BYTES - 8], MPT_RxCodeword* out) {
    out->flags = body[0];
    out->checkWord = be::Get16(body + 2);
    for (uint32_t i = 0; i < 4; ++i) out->levels[i] = static_cast<int16_t>(be::Get16(body + 4 + 2 * i));
    out->source = body[12];
    std::memcpy(out->info, body + 13, sizeof out->info);
}

void MPT_EncodeRxCodeword(const MPT_RxCodeword* in, uint8_t body[MPT_MSG_RX_CODEWORD_BYTES - 8]) {
    std::memset(body, 0, MPT_MSG_RX_CODEWORD_BYTES - 8);
    body[0] = in->flags;
    be::Put16(body + 2, in->checkWord);
    for (uint32_t i = 0; i < 4; ++i) be::Put16(body + 4 + 2 * i, static_cast<uint16_t>(in->levels[i]));
    body[12] = in->source;
    std::memcpy(body + 13, in->info, sizeof in->info);
}

void MPT_DecodeStartBlock(const uint8_t image[MPT_START_BLOCK_BYTES], MPT_StartBlock* out) {
    out->startKind = be::Get32(image);
    out->personality = image[4];
    out->fullStart = be::Get32(image + 8);
    out->parameter = be::Get32(image + 12);
    out->optionA = image[16];
    out->callMode = image[17];
    out->optionB = image[18];
}

void MPT_EncodeStartBlock(const MPT_StartBlock* in, uint8_t image[MPT_START_BLOCK_BYTES]) {
    std::memset(image, 0, MPT_START_BLOCK_BYTES);
    be::Put32(image, in->startKind);
    image[4] = in->personality;
    be::Put32(image + 8, in->fullStart);
    be::Put32(image + 12, in->parameter);
    image[16] = in->optionA;
    image[17] = in->callMode;
    image[18] = in->optionB;
}

void MPT_TaskInit(void) { MPT_CommonState.notStarted = 1; }

void MPT_TaskHandleMessage(OS_Message* msg) {
    if (msg->number == MPT_MSG_START) {
        MPT_CommonState.notStarted = 0;
        MPT_Start(msg);
    } else if (MPT_CommonState.notStarted == 0) {
        MPT_DispatchMessage(msg);
    }
}

void MPT_Start(const OS_Message* msg) {
    uint8_t image[MPT_START_BLOCK_BYTES] = {};
    if (HasBody(msg, MPT_START_BLOCK_BYTES)) std::memcpy(image, Body(msg), sizeof image);
    MPT_StartBlock block;
    MPT_DecodeStartBlock(image, &block);
    if (block.fullStart == 1) {
        OS_SleepMs(kModeChangeWaitMs);
        TRK_SetServiceKind(kProtocolMpt);
    }
    MPT_LoadPersonality(block.personality);
    g_start_block = block;
    MPT_StartProcedures(&g_start_block);
}

void MPT_DispatchMessage(OS_Message* msg) {
    MPT_CommonState.previousStatus = MPT_CommonState.status;
    switch (msg->number) {
        case MPT_MSG_CHANNEL_STATE:
            TRK_ResetLevelLocked();
            MPT_HandleCommonMessage(msg);
            if (MPT_GetTuneOutcome() == MPT_TUNE_FAILED_MARK) TRK_TraceHuntEvent(kHuntEventChannelState, 0, 0);
            MPT_SetTuneOutcome(MPT_TUNE_CHANNEL_MARK);
            return;
        case TRK_MSG_SIGNAL_ITEM:
            if (HasBody(msg, sizeof(TRK_SignalRequest) - kBodyOffset) && TRK_GetCallPhase() == 2) {
                TRK_PostSignalQueueItem(reinterpret_cast<const TRK_SignalRequest*>(msg));
            }
            return;
        case TRK_MSG_SIGNAL_END: TRK_PostSignalQueueEnd(BodyByte(msg, 0)); return;
        case MPT_MSG_TIMER_EVENT: OnTimerEvent(msg); return;
        case MPT_MSG_RX_CODEWORD: ReceiveCodeword(msg); return;
        case MPT_MSG_MODEM_WORD: MPT_ModemReceiveWord(msg); return;
        case MPT_MSG_CARRIER:
            MPT_SetModemCarrier(BodyByte(msg, 0) != 0 ? 1 : 0);
            TRK_ResetLevelLocked();
            return;
        case MPT_MSG_TUNE_FAILED:
            MPT_HandleCommonMessage(msg);
            if (MPT_GetTuneOutcome() != MPT_TUNE_FAILED_MARK) {
                TRK_TraceHuntEvent(kHuntEventTuneFailed, 0, 0);
                MPT_SetTuneOutcome(MPT_TUNE_FAILED_MARK);
            }
            return;
        case IOTXRX_EVENT_SIGNAL_INITIAL:
        case IOTXRX_EVENT_SIGNAL_DIGIT:
        case IOTXRX_EVENT_SIGNAL_GAP:
        case IOTXRX_EVENT_SIGNAL_END: TRK_PostSignalEvent(msg->number); return;
        default: break;
    }
    if (MptActive()) DispatchMptOnly(msg);
}

void MPT_ResetModules(void) {
    for (uint32_t row = 0; row < MPT_MODULE_COUNT; ++row) kModuleResetTable[row]();
}

void MPT_ResetTaskModule(void) { g_hw_timer = nullptr; }

void MPT_PostChannelEvent(uint32_t type, uint16_t channel, uint16_t second) {
    TRK_PostAcqHuntRequest(type, channel, second);
    SetStatusBits(kStatusHunting);
}

void MPT_PostTimerEvent(uint32_t code) {
    struct {
        OS_Message header;
        uint8_t code[4];
    } msg{{sizeof msg, MPT_MSG_TIMER_EVENT, OS_MSG_KIND_QUEUED}, {}};
    static_assert(sizeof msg == 12);
    be::Put32(msg.code, code);
    OS_PostMessage(OS_TASK_MPT, &msg.header);
}

void MPT_OnHwConditionRaised(void) {
    if (IOTXRX_GetFrontEndFlag() == 0) {
        OS_PostEvent(OS_TASK_PERS, CP_MSG_RADIO_STATE_CLEAR, 0);
        return;
    }
    if (g_hw_timer == nullptr) g_hw_timer = OS_TimerCreateCall(&OnHwNotifyExpired);
    if (!OS_TimerIsRunning(g_hw_timer)) OS_TimerStart(g_hw_timer, kHwNotifyMs);
}

void MPT_OnHwConditionCleared(void) {
    if (g_hw_timer != nullptr) OS_TimerStop(g_hw_timer);
}

void MPT_PostCpEvent104B(void) { OS_PostEvent(OS_TASK_CP, CP_MSG_MPT_104B, 0); }

void MPT_DeleteHwNotifyTimer(void) {
    if (g_hw_timer != nullptr) OS_TimerDelete(&g_hw_timer);
}
}
