// Trunked paced signalling (see the header).
#include "trunking/core/trk_paced.h"

#include <cstring>

#include "callproc/audio/cp_audio_requests.h"
#include "callproc/audio/cp_audio_routes.h"
#include "callproc/core/cp_tone_path.h"
#include "callproc/core/cp_sig_adapter.h"
#include "callproc/transmit/tx_access.h"
#include "callproc/transmit/tx_session.h"
#include "radio_hw/rf_control.h"
#include "storage/db_image.h"
#include "system/os_ptr32.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "trunking/core/trk_network.h"
#include "trunking/core/trk_ops.h"

namespace {

constexpr uint8_t kMpt1327 = 1;
constexpr uint8_t kTier3 = 2;
constexpr DB_ParamId kSignalParameter = 0x003604;  // database 0
constexpr uint32_t kU32 = 3;                       // DB_ReadArray: 32-bit elements

constexpr TRK_PacedSignalling kCleared = {};

// Written by the "CP task" functions here; the posted forms exist so that other tasks reach it
// through a call-message instead of touching it directly.
TRK_PacedSignalling g = kCleared;

// The continuation of a pause waiting for the current item, and the task
// it runs in.
struct Pending {
    TRK_SignalContinuation* function;
    uint32_t task;
};
Pending g_pending = {nullptr, OS_TASK_CP};

bool IsMpt() { return TRK_GetActiveProtocol() == kMpt1327; }
bool IsTier3() { return TRK_GetActiveProtocol() == kTier3; }

// ---- continuations in another task

struct Continued {
    // Code addresses travel as 32-bit words, so this payload keeps the same layout whatever the
    // pointer width; RunContinued widens the word back through uintptr_t.
    uint32_t function;  // TRK_SignalContinuation*
    uint32_t word;
};

void RunContinued(void* payload) {
    Continued c;
    std::memcpy(&c, payload, sizeof c);
    auto* fn = reinterpret_cast<TRK_SignalContinuation*>(static_cast<uintptr_t>(c.function));
    // The continuation's answer is dropped here, since the pausing caller already got 0 when the
    // message was posted.
    fn(c.word);
}

// Runs the continuation with word in its task: here at once (its answer),
// elsewhere by a call-message (answer 0).
uint32_t Continue(TRK_SignalContinuation* fn, uint32_t task, uint32_t word) {
    // Without a continuation the answer is 0 and no message is posted, so a pause may be asked for
    // with null.
    if (fn == nullptr) return 0;
    if (task == OS_TASK_CP) return fn(word);
    auto* c = static_cast<Continued*>(OS_AllocCallMsg(task, RunContinued, sizeof(Continued)));
    *c = Continued{OS_FnToU32(fn), word};
    OS_SendCallMsg(task);
    return 0;
}

// The sender's hold has taken effect.
void HoldDone() {
    // The slot is copied and emptied before the call, because the continuation may itself pause
    // again; clearing afterwards would wipe the entry it had just stored.
    const Pending p = g_pending;
    g_pending = Pending{nullptr, OS_TASK_CP};
    Continue(p.function, p.task, 0);
}

// Sets pause_pending even when nothing is being sent. An item queued in that state marks the block
// active and waits in the sender, and TRK_SignalResume then does the start. With a running
// sequence the continuation waits for HoldDone and the answer is 0; otherwise Continue runs it
// now.
uint32_t Pause(TRK_SignalContinuation* continuation, uint32_t task) {
    g.pause_pending = 1;
    if (g.enabled != 0 && g.active != 0) {
        g_pending = Pending{continuation, task};
        IOTXRX_HoldSignal(HoldDone);
        return 0;
    }
    return Continue(continuation, task, 0);
}

// ---- the sender's operations

void ItemStop() { TRK_SignalStop(g.pattern); }

void TxStarted(uint8_t ok) { TRK_SignalTxStarted(ok); }

// DMR Tier III's end of its audio for the items.
void Tier3AudioOff() {
    CP_ResetAudioRequests();
    CP_SignalAudioOff();
}

// ---- posted forms

void PostedPause(void* payload) {
    uint32_t fn;
    std::memcpy(&fn, payload, sizeof fn);
    // The task named here decides where the continuation runs, not where the pause does: Continue
    // sees a task other than "CP task" and posts it back.
    Pause(reinterpret_cast<TRK_SignalContinuation*>(static_cast<uintptr_t>(fn)), OS_TASK_MPT);
}

void PostedResume(void*) { TRK_SignalResume(); }

void PostedRelease(void* payload) {
    uint32_t value;
    std::memcpy(&value, payload, sizeof value);
    TRK_ReleasePendingBlock(value);
}

void PostedCheck(void*) {
    // Tested on arrival rather than when posted, because the sequence may have ended while the
    // message was queued.
    if (g.enabled == 0 || g.active == 0) return;
    g.active = 0;
    Tier3AudioOff();
}

void PostedItem(void* payload) {
    TRK_SignalRequest request;
    std::memcpy(&request, payload, sizeof request);
    TRK_SignalQueueItem(&request);
}

void PostedEnd(void* payload) {
    uint32_t value;
    std::memcpy(&value, payload, sizeof value);
    TRK_SignalQueueEnd(value);
}

void PostedEvent(void* payload) {
    uint16_t number;
    std::memcpy(&number, payload, sizeof number);
    IOTXRX_SignalOnEvent(number);
}

// Copies the value into the message, so the caller's variable may go out of scope once this
// returns. T must be trivially copyable, as it is moved with memcpy on both sides.
template <typename T>
void PostCopy(OS_CallFunction* fn, const T& value) {
    void* p = OS_AllocCallMsg(OS_TASK_CP, fn, sizeof(T));
    std::memcpy(p, &value, sizeof(T));
    OS_SendCallMsg(OS_TASK_CP);
}

}  // namespace

extern "C" {

const IOTXRX_SignalOps TRK_SignalOps = {TRK_SignalBeginItem, ItemStop, TRK_SignalEnd};

void TRK_InitPacedSignalling(void) {
    g.enabled = 0;
    g.active = 0;
    g.pattern = TRK_SIGNAL_PATTERN_INITIAL;
    // Either of the two network settings is enough to enable the feature. With neither, enabled
    // stays 0 and the durations keep their previous contents, which the enabled checks keep out of
    // use.
    if (TRK_IsNetField93952Set() == 0 && TRK_IsNetField93959Set() == 0) return;
    g.enabled = 1;
    // The getters do not follow the numeric order of their fields: the initial duration comes from
    // 93956, then short, long and gap from 93953 to 93955, and the end from 93957.
    g.durations[0] = TRK_GetNetField93956();
    g.durations[1] = TRK_GetNetField93953();
    g.durations[2] = TRK_GetNetField93954();
    g.durations[3] = TRK_GetNetField93955();
    g.durations[4] = TRK_GetNetField93957();
    g.route_flag = 1;
    uint32_t value = 0;
    if (!DB_IsLoaded(DB_IdDatabase(kSignalParameter)) ||
        DB_ReadArray(nullptr, kSignalParameter, 0, 1, kU32, &value, 0) != 1) {
        SYSERR_Fatal(kSignalParameter, 0, SYSERR_HERE());
    }
    const uint16_t parameter = static_cast<uint16_t>(value);
    if (!CP_SetSignalParameter(&parameter)) SYSERR_Fatal(kSignalParameter, parameter, SYSERR_HERE());
}

// A continuation still waiting for the sender's hold is dropped without being called.
void TRK_ClearPacedSignalling(void) {
    g = kCleared;
    g_pending = Pending{nullptr, OS_TASK_CP};
}

void TRK_BuildSignalRequest(TRK_SignalRequest* out, char item, TRK_SignalSource* source,
                            TRK_SignalEndCallback* end) {
    std::memset(out, 0, sizeof *out);
    out->header = OS_Message{sizeof(TRK_SignalRequest), TRK_MSG_SIGNAL_ITEM, OS_MSG_KIND_HEAP_BUILT};
    out->item = static_cast<int8_t>(item);
    out->source = source != nullptr ? OS_FnToU32(source) : 0;
    out->end = end != nullptr ? OS_FnToU32(end) : 0;
}

void TRK_SignalQueueItem(const TRK_SignalRequest* request) {
    // Both callbacks are replaced by each request, even when the feature is disabled. The end
    // callback in force at the end of a sequence is thus that of its last item, and an item with
    // end 0 removes an earlier one.
    g.end = reinterpret_cast<TRK_SignalEndCallback*>(static_cast<uintptr_t>(request->end));
    g.source = reinterpret_cast<TRK_SignalSource*>(static_cast<uintptr_t>(request->source));
    if (g.enabled == 0) return;
    if (g.active == 0) {
        if (g.pause_pending != 0) {
            g.active = 1;
        } else {
            TRK_SignalStart(1);
        }
    }
    // TRK_SignalStart leaves active at 0 when the source refuses, and the item is then dropped
    // instead of reaching a sender that was not armed.
    if (g.pause_pending != 0 || g.active != 0) IOTXRX_QueueSignalItem(static_cast<char>(request->item));
}

void TRK_SignalQueueEnd(uint32_t /*value*/) {
    if (g.enabled != 0 && g.active != 0) IOTXRX_QueueSignalEnd();
}

uint8_t TRK_IsSignallingActive(void) { return g.enabled != 0 && g.active != 0 ? 1 : 0; }

uint32_t TRK_SignalPause(TRK_SignalContinuation* continuation) { return Pause(continuation, OS_TASK_CP); }

void TRK_SignalResume(void) {
    if (g.enabled != 0 && g.pause_pending != 0 && g.active != 0) {
        TRK_SignalStart(0);
        IOTXRX_ResumeSignal();
    }
    // Cleared after the start and also when the block is idle, so that the next item starts the
    // sequence itself instead of waiting for another resume.
    g.pause_pending = 0;
}

void TRK_ReleasePendingBlock(uint32_t /*value*/) {
    if (g.enabled == 0 || g.active == 0) return;
    // The item is stopped while the block still counts as active, so that
    // its pattern and its transmitter activity end with it.
    if (IOTXRX_SignalSending()) TRK_SignalStop(g.pattern);
    g.active = 0;
    // Must follow TRK_SignalStop, which starts timers 3 and 4 again; stopping the timers first
    // would leave those two running for a released block.
    IOTXRX_StopSignalTimers();
    CP_ResetAudioRequests();
}

void TRK_SignalStart(uint8_t arm) {
    const bool tier3 = IsTier3();
    // Under Tier III the audio is switched on before the source is asked, so the refusal below has
    // to switch it off again.
    if (tier3) CP_SignalAudioOn();
    // No source counts as a refusal, the same as a first word of 0. The refusal path does not
    // change active: a block already marked active stays so.
    const TRK_SignalWords words = g.source != nullptr ? g.source() : TRK_SignalWords{0, 0};
    if (words.first == 0) {
        if (tier3) Tier3AudioOff();
        g.source = nullptr;
        return;
    }
    g.active = 1;
    CP_SetAudioRequests4And2();
    // A resume passes 0 and keeps the timing given when the sequence was armed.
    if (arm != 0) {
        // The first field names the task that receives the timer events. Under MPT1327 they reach
        // the sender again through TRK_PostSignalEvent.
        const IOTXRX_SignalTiming timing = {tier3 ? OS_TASK_CP : OS_TASK_MPT, g.durations[0], g.durations[1],
                                            g.durations[2], g.durations[3], g.durations[4]};
        IOTXRX_ArmSignalTimers(&timing, &TRK_SignalOps, tier3 ? 1 : 0);
    }
    // The source is asked once per request; a later start needs a new item to supply it again.
    g.source = nullptr;
}

// Under MPT1327 the pattern starts only when the transmitter request answers through TxStarted.
// Tier III makes no request here and goes straight on as if it had been granted. The pattern is
// kept first because both ways read it from the block.
void TRK_SignalBeginItem(uint32_t pattern) {
    g.pattern = pattern;
    if (IsMpt()) {
        CP_TxRequestRecord request{};
        request.request_kind = TRK_SIGNAL_TX_KIND;
        request.slot = CP_TxAllocSlotKind6(nullptr);
        request.record_type = TRK_SIGNAL_TX_RECORD;
        request.activity_kind = TRK_SIGNAL_TX_ACTIVITY;
        CP_TxRequest(&request, TxStarted, 0);
    } else if (IsTier3()) {
        TRK_SignalTxStarted(1);
    }
}

void TRK_SignalTxStarted(uint8_t ok) {
    if (ok != 0) {
        if (g.route_flag != 0) {
            CP_SelectAudioRouteA();
            CP_MarkAudioRouteA();
        }
        // Keying applied the transmitter-on audio column, which leaves the
        // tone path (audio client 8) off: its transmit step brings it back
        // for the item's pattern.
        IOTXRX_AudioTransmitStep();
        // Timer 2 is started only once the DSP has accepted the pattern; a result of 0 falls
        // through to the shared failure path.
        if (CP_StartDspPattern(g.pattern, TRK_SIGNAL_PATTERN_MODE) != 0) {
            IOTXRX_StartSignalTimer2(g.pattern);
            return;
        }
        SYSERR_Report(TRK_ERR_SIGNAL_PATTERN_REFUSED, SYSERR_HERE(), g.pattern, 0);
    } else {
        SYSERR_Report(TRK_ERR_SIGNAL_TX_REFUSED, SYSERR_HERE(), g.pattern, 0);
    }
    // Both refusals end here. With active at 0 a later TRK_SignalStop neither stops a DSP pattern
    // nor sends the activity event a second time.
    g.active = 0;
    if (IsMpt()) {
        CP_TxActivityEvent(TRK_SIGNAL_TX_ACTIVITY, 0);
    } else if (IsTier3()) {
        Tier3AudioOff();
    }
}

// Works on the block's state and ignores the argument. Timers 3 and 4 are started even when the
// block is inactive.
void TRK_SignalStop(uint32_t /*pattern*/) {
    if (g.active != 0) {
        CP_StopDspPattern();
        if (IsMpt()) {
            CP_TxActivityEvent(TRK_SIGNAL_TX_ACTIVITY, 0);
        } else if (IsTier3() && g.route_flag != 0) {
            CP_LeaveAudioRouteA(1);
        }
    }
    IOTXRX_StartSignalTimers34();
}

void TRK_SignalEnd(void) {
    const bool tier3 = IsTier3();
    if (g.end != nullptr) {
        // The Tier III pause must come before active is cleared, since only an active block makes
        // the sender hold. The word is 0 either way: Pause answers 0 while holding, and
        // TRK_SignalIdentity returns the 0 it is given. It also leaves pause_pending set, so the
        // next item waits for TRK_SignalResume.
        const uint32_t word = tier3 ? TRK_SignalPause(TRK_SignalIdentity) : kMpt1327;
        g.end(word);
    }
    if (tier3) {
        g.active = 0;
        Tier3AudioOff();
    }
}

uint32_t TRK_SignalIdentity(uint32_t word) { return word; }

void TRK_PostSignalPause(TRK_SignalContinuation* continuation) {
    PostCopy<uint32_t>(PostedPause, continuation != nullptr ? OS_FnToU32(continuation) : 0u);
}

void TRK_PostSignalResume(void) { OS_PostCall(OS_TASK_CP, PostedResume); }

void TRK_PostReleasePendingBlock(uint32_t value) { PostCopy<uint32_t>(PostedRelease, value); }

void TRK_PostPendingBlockCheck(void) { OS_PostCall(OS_TASK_CP, PostedCheck); }

void TRK_PostSignalQueueItem(const TRK_SignalRequest* request) { PostCopy<TRK_SignalRequest>(PostedItem, *request); }

void TRK_PostSignalQueueEnd(uint32_t value) { PostCopy<uint32_t>(PostedEnd, value); }

void TRK_PostSignalEvent(uint16_t number) { PostCopy<uint16_t>(PostedEvent, number); }

// Points at the live block, not a snapshot: its fields change as the "CP task" works.
const TRK_PacedSignalling* TRK_GetPacedSignalling(void) { return &g; }

}  // extern "C"
