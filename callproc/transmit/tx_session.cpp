// Transmit activity records and the transmit session (see the header).
#include "callproc/transmit/tx_session.h"

#include <cstring>

#include "callproc/audio/cp_audio_requests.h"
#include "callproc/audio/cp_audio_arbitration.h"
#include "callproc/audio/cp_audio_routes.h"
#include "callproc/core/cp_radio_mode.h"
#include "callproc/core/cp_state.h"
#include "callproc/core/cp_patterns.h"
#include "callproc/core/cp_tone_path.h"
#include "callproc/cp_audio.h"
#include "callproc/cp_radio_services.h"
#include "callproc/transmit/tx_access.h"
#include "callproc/transmit/tx_machine.h"
#include "callproc/transmit/tx_user.h"
#include "drivers/audio_paths.h"
#include "drivers/audio_services.h"
#include "drivers/hal_display.h"
#include "radio_hw/dsp_messages.h"
#include "radio_hw/rh_services.h"
#include "signalling/codeword/sig_owner.h"
#include "signalling/dial/dtmf_sender.h"
#include "signalling/ffsk/sig_switchboard.h"
#include "signalling/packets/sig_packets.h"
#include "signalling/tones/sig_sibt.h"
#include "signalling/tones/toneseq.h"
#include "storage/db_image.h"
#include "system/os_callafter.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_time.h"
#include "system/os_timer.h"
#include "system/syserr.h"

namespace {

constexpr uint32_t kU32 = 3;
// Equals the largest entry of CP_TxHoldOffMs. A remaining time outside 1..8000 ms is not waited
// for: Evaluate then treats the hold-off as already over.
constexpr uint32_t kHoldOffMaxMs = 8000;
// What a record's timer waits for.
enum Phase : uint8_t { kNone = 0, kStartDelay = 1, kHangTime = 2 };

// All state the session keeps between messages. Arrays are indexed by record type, so index 0
// stays unused. A kick moves IDLE to STARTING, the keyed report moves it through KEYED to RUNNING,
// EndSession sets ENDING, and message 0x1005 returns it to IDLE or, from ENDING_PENDING, starts
// the next session. The deadline, the outstanding count and release_armed are also used by the
// hold-off call outside the task, so they are changed under the scheduler lock.
struct Session {
    CP_TxActivityRecord rec[5];  // index = record type
    OS_Timer* timer[5];
    // Start delay and hang time share one timer per record; the phase tells which of them a firing
    // belongs to and whether a late message still counts.
    uint8_t phase[5];
    uint32_t state;
    bool has_deadline;
    uint64_t deadline_ms;
    // Hold-off calls counted in but not yet counted off. Only the call that brings this to 0 may
    // release the session.
    uint32_t outstanding;
    // Set when Evaluate finds no active record, and cleared by new activity or by EndSession, so
    // that a late hold-off call releases nothing.
    uint8_t release_armed;
    uint8_t holdoff_passed;
    uint8_t path_b_guard;
    uint8_t path_b_paused;
    // Set while an abort ends the records: their requesters have already been told of the cancel,
    // so Complete sends no done report.
    uint8_t abort;
    uint8_t setting_applied;
    uint8_t claim = 0xFF;
    CP_TxHookFunction* start_hook;
    CP_TxHookFunction* keyed_hook;
    CP_TxHookFunction* kind2_hook;
    CP_TxHookFunction* key_hook;
    CP_TxHookFunction* release_hook;
    CP_TxHookFunction* link_hook;
};
Session g;

void Evaluate();
void EndSession();

[[noreturn]] void Fatal(uint32_t a, uint32_t b) { SYSERR_Fatal(a, b, SYSERR_CALLER()); }

CP_TxActivityRecord& Rec(uint32_t type) { return g.rec[type]; }

bool AnyActive() { return g.rec[1].active || g.rec[2].active || g.rec[3].active || g.rec[4].active; }

// Tests the flag without looking at active, which works because CP_TxResetRecord clears key_flag
// together with active.
bool AnyKeyFlag() {
    for (uint32_t t = 1; t <= 4; ++t) {
        if (g.rec[t].key_flag != 0) return true;
    }
    return false;
}

bool DmrMode() { return IOTXRX_GetMode() == 3; }

void PostEventArg(uint16_t number, uint32_t type) { OS_PostEvent(OS_TASK_CP, number, static_cast<uint8_t>(type)); }

void PostHeader(uint16_t number) {
    const OS_Message m{8, number, 0};
    OS_PostMessage(OS_TASK_CP, &m);
}

// The request a record carries, as the registry reports it.
CP_TxRequestRecord RequestOf(const CP_TxActivityRecord& r) {
    // A copy by value, so that a record can be reset first and its requester still be told
    // afterwards with the old slot and tag.
    CP_TxRequestRecord q{};
    q.request_kind = r.request_kind;
    q.slot = static_cast<uint8_t>(r.slot);
    q.record_type = r.record_type;
    q.activity_kind = r.activity_kind;
    q.start_delay = r.start_delay;
    q.hang_time = r.hang_time;
    q.key_flag = r.key_flag;
    q.route_flag = r.route_flag;
    q.report_tag = r.report_tag;
    return q;
}

// ---- timers

void TimerFired(uint32_t* arg) {
    // The callback ends nothing itself; it posts the message that fits the phase, and the task
    // checks the phase again when the message arrives.
    const uint32_t type = *arg;
    if (type < 1 || type > 4) return;
    PostEventArg(g.phase[type] == kHangTime ? CP_TX_MSG_HANG_OVER : CP_TX_MSG_START_DUE, type);
}

void StartTimer(uint32_t type, uint32_t ms, Phase phase) {
    if (g.timer[type] == nullptr) g.timer[type] = OS_TimerCreateWithArg(TimerFired, type);
    // The phase is set before the timer starts because TimerFired reads it to choose between
    // 0x1003 and 0x1004.
    g.phase[type] = phase;
    OS_TimerStart(g.timer[type], ms);
}

void StopTimer(uint32_t type) {
    if (g.timer[type] != nullptr) OS_TimerStop(g.timer[type]);
    // Clearing the phase also disposes of a message that was already posted. If 0x1004 is still
    // queued when the record is ended directly, the handler finds phase 0 and ignores it.
    g.phase[type] = kNone;
}

// Record 3's delay runs as a deferred call and not on its timer, so StopTimer cannot cancel it;
// StartDue drops the message unless the phase is still the start delay.
void Record3Due() { PostEventArg(CP_TX_MSG_START_DUE, 3); }

// ---- hold-off

void ExtendHoldOff(uint32_t ms) {
    OS_SchedLock lock;
    const uint64_t until = OS_GetTimeMs() + ms;
    // The deadline only ever moves later. If kind 3 ends at 10000 ms the deadline is 18000; kind 1
    // ending at 11000 would give 13000 and leaves 18000 in place.
    if (!g.has_deadline || g.deadline_ms < until) {
        g.deadline_ms = until;
        g.has_deadline = true;
    }
}

void HoldOffPassedRun(void*) {
    // Evaluate ends the session when it finds this flag and no active record. If a record became
    // active in the meantime, Evaluate clears the flag and the session goes on.
    g.holdoff_passed = 1;
    if (g.state == CP_TXS_RUNNING) Evaluate();
}

// A deferred call: runs outside the task and only posts.
void HoldOffElapsed() {
    bool post = false;
    {
        OS_SchedLock lock;
        if (g.outstanding == 0) {
            SYSERR_Report(CP_TXS_ERR_HOLDOFF_UNDERFLOW, SYSERR_HERE(), 0, 0);
        } else {
            --g.outstanding;
            // With two calls outstanding, the first takes the count from 2 to 1 and posts nothing;
            // the second reaches 0 and posts, provided that the release is still armed.
            post = g.outstanding == 0 && g.release_armed != 0;
        }
    }
    if (post) OS_PostCall(OS_TASK_CP, HoldOffPassedRun);
}

// ---- steps of the activity kinds

void SelectAndMarkRouteA(bool select) {
    if (select) CP_SelectAudioRouteA();
    CP_MarkAudioRouteA();
}

uint32_t ReadEntryField(uint32_t id, uint32_t entry) {
    if (!DB_IsLoaded(1)) Fatal(id, entry);
    uint32_t v = 0;
    // A failed read gives 0, which callers take as "no setting" or "option off". A database that
    // is not loaded is fatal instead.
    if (DB_ReadArray(nullptr, id, entry, 1, kU32, &v, 0) != 1) v = 0;
    return v;
}

// Runs for record 2 before its start delay, while StartStep2 runs after it. Kinds 0 and 11 to 13
// do not belong in record 2 and are fatal here.
void PreStart(uint32_t kind) {
    switch (kind) {
        case 3: case 4: case 8: case 9: case 10: CP_TonePathAudioOn(); break;
        case 5: TONESEQ_TxPreStart(); break;
        case 7: {
            uint16_t entry = 0;
            // Without a current entry the preparation still runs, with flag 0 and entry 0.
            const bool have = SIG_GetCurrentEntry(&entry);
            SIG_SibtPrepareTx(CP_TxActivityEvent, have ? 1 : 0, entry);
            break;
        }
        case 1: case 2: case 6: case 14: case 15: break;
        default: Fatal(kind, 2);
    }
}

// The kind's own start, run once the start delay is over. Kinds 3 and 8 must get the tone path,
// with argument 1 and 0 respectively; a refusal is fatal.
void StartStep2(const CP_TxActivityRecord& r) {
    switch (r.activity_kind) {
        case 1: SIG_NotifyTxReady(); break;
        case 2:
            if (g.kind2_hook != nullptr) g.kind2_hook();
            break;
        case 3:
            if (!CP_MarkTonePathBusy(1)) Fatal(3, 1);
            CP_HoldPatternB();
            SelectAndMarkRouteA(DTMF_WantsRouteA() != 0);
            break;
        case 5:
            // The same condition under which StartRecord has already marked route A ahead of the
            // delay.
            if (r.route_flag != 0 && r.start_delay != 0) DSP_SendMsg61();
            TONESEQ_TxStart();
            break;
        case 7:
            if (SIG_SibtStartTx()) {
                uint16_t entry = 0;
                bool select = false;
                if (SIG_GetCurrentEntry(&entry)) select = ReadEntryField(CP_TX_PARAM_ROUTE_OPTION, entry) != 0;
                // Without a current entry select stays false: route A is then marked but not
                // selected.
                SelectAndMarkRouteA(select);
            }
            break;
        case 8:
            if (!CP_MarkTonePathBusy(0)) Fatal(8, 0);
            CP_HoldPatternA();
            SelectAndMarkRouteA(DTMF_GetRequestFlag() != 0);
            break;
        case 14:
            SIG_DataPacketTxStart();
            if (SIG_DataPacketWantsRouteA() != 0) CP_SelectAudioRouteA();
            break;
        case 4: case 6: case 9: case 10: case 15: break;
        default: Fatal(r.activity_kind, 2);
    }
}

// Undoes the start steps by kind for record 2 and resumes path B for record 1; records 3 and 4
// need nothing here. Kinds 4 and 9 do what 3 and 8 do and also stop the DTMF sender.
void EndStep(uint32_t type, uint32_t kind) {
    if (type == 1) {
        AUDIO_PathBResume();
        return;
    }
    if (type != 2) return;
    switch (kind) {
        case 1: case 2: SIG_CallOwnerHookA(); break;
        case 3: CP_OnPatternDoneB(); break;
        case 4:
            CP_OnPatternDoneB();
            DTMF_StopChannel();
            break;
        case 5: TONESEQ_TxEnd(); break;
        case 7: SIG_SibtEndTx(); break;
        case 8: CP_OnPatternDoneA(); break;
        case 9:
            CP_OnPatternDoneA();
            DTMF_StopRequest();
            break;
        case 10: CP_OnTonePatternDone(); break;
        case 14: SIG_DataPacketTxEnd(); break;
        default: break;
    }
}

// The start phase of one record.
void StartRecord(uint32_t type) {
    CP_TxActivityRecord& r = Rec(type);
    // From here on an end report must run the end steps. While this flag is set,
    // CP_TxActivityEvent only resets the record and reports it done.
    r.start_pending = 0;
    if (type == 2) PreStart(r.activity_kind);
    if (r.start_delay == 0) {
        // Even a zero delay goes through the queue, so the start step never runs inside Evaluate.
        // The phase must be set or StartDue would drop the message.
        g.phase[type] = kStartDelay;
        PostEventArg(CP_TX_MSG_START_DUE, type);
        return;
    }
    // Kind 5 with the route flag takes route A before the delay begins, not after it.
    if (type == 2 && r.route_flag != 0 && r.activity_kind == 5) {
        if (TONESEQ_RouteFlag() != 0 && TONESEQ_KeepsRoute() == 0) CP_SelectAudioRouteA();
        CP_MarkAudioRouteA();
        TONESEQ_NotifyRouteA();
    }
    if (type == 3) {
        g.phase[3] = kStartDelay;
        // Record 3 counts its delay in seconds: 2 becomes 2000 ms. The largest value, 65535, gives
        // 65535000 ms, which still fits 32 bits.
        if (OS_CallAfterMs(uint32_t{r.start_delay} * 1000, Record3Due) != 0) Fatal(3, r.start_delay);
        return;
    }
    StartTimer(type, r.start_delay, kStartDelay);
}

// 0x1003: the start delay is over.
void StartDue(uint32_t type) {
    if (type < 1 || type > 4 || g.phase[type] != kStartDelay) return;
    // Cleared before the start step, so a second 0x1003 for the same start is ignored.
    g.phase[type] = kNone;
    const CP_TxActivityRecord& r = Rec(type);
    if (r.active == 0) return;
    switch (type) {
        case 1: AUDIO_PathBStartTx(CP_TxPathBEnded); break;
        case 2: StartStep2(r); break;
        case 3:
            if (r.activity_kind != 0) Fatal(3, r.activity_kind);
            break;
        default:
            if (r.activity_kind == 13) {
                // Record 4 switches the audio only while record 2 is inactive. When record 2 comes
                // or goes during record 4, CP_TxStoreActivity and CP_TxResetRecord make the
                // switch.
                if (g.rec[2].active == 0) CP_AudioControllerHook(1, 2);
            } else if (r.activity_kind != 0) {
                Fatal(4, r.activity_kind);
            }
            break;
    }
}

// The record is done: reset it, move the session on, report done.
void Complete(uint32_t type) {
    // Copied before the reset, which wipes the slot and kinds that the done report needs.
    const CP_TxRequestRecord request = RequestOf(Rec(type));
    CP_TxResetRecord(type);
    // The session moves on before the requester hears of the end. A running session is evaluated
    // again and may begin its hold-off. A record that ends before the transmitter is keyed ends
    // the session at once, without hold-off. In ENDING_PENDING the waiting restart is withdrawn.
    switch (g.state) {
        case CP_TXS_RUNNING: Evaluate(); break;
        case CP_TXS_ENDING_PENDING: g.state = CP_TXS_ENDING; break;
        case CP_TXS_STARTING: EndSession(); break;
        default: break;
    }
    if (g.abort == 0) CP_TxReportDone(&request);
    if (type == 2) CP_LeaveAudioRouteA(CP_TxRouteAKeep());
}

void EndRecord(uint32_t type) {
    StopTimer(type);
    const uint32_t kind = Rec(type).activity_kind;
    // Kind 0 means the record is already empty, so ending it twice does nothing. The check also
    // keeps the index into the 16 hold-off values in range.
    if (kind == 0 || kind > 15) return;
    EndStep(type, kind);
    // Must come before Complete, whose Evaluate reads the deadline and uses it up.
    ExtendHoldOff(CP_TxHoldOffMs[kind]);
    Complete(type);
}

// Asks for the transmitter to go off; the session stays in ENDING until 0x1005 confirms it. In DMR
// mode the release hook takes the place of the audio switch and the machine event, and must be
// installed.
void EndSession() {
    g.state = CP_TXS_ENDING;
    g.abort = 0;
    {
        OS_SchedLock lock;
        // Disarmed so that a hold-off call still under way only counts itself off; the passed flag
        // is cleared so the next session has to earn its own.
        g.release_armed = 0;
        g.holdoff_passed = 0;
    }
    if (DmrMode()) {
        if (g.release_hook == nullptr) Fatal(5, 0);
        g.release_hook();
        return;
    }
    CP_AudioControllerHook(1, 2);
    CP_TxMachineEvent(CP_TXM_EV_STOP_TX);
}

// Prepares the transmit setting and asks for the transmitter. No record starts here: they wait
// with start_pending set until CP_TxSessionKeyed reports that it is on.
void StartSession() {
    g.state = CP_TXS_STARTING;
    if (g.start_hook != nullptr) g.start_hook();
    uint16_t entry = 0;
    if (AnyKeyFlag()) {
        if (SIG_GetCurrentEntry(&entry)) {
            // A lookup in two steps: the current entry holds an index, and the index selects the
            // setting. If entry 4 holds 2, setting number 2 is applied.
            const uint32_t index = ReadEntryField(CP_TX_PARAM_TX_ENTRY, entry);
            const uint32_t value = ReadEntryField(CP_TX_PARAM_TX_SETTING, index);
            RF_ApplyTxSetting(value);
            g.setting_applied = 1;
            if (value != 0) IOTXRX_EnterTxState4();
        }
    } else if (g.setting_applied != 0) {
        // A setting from an earlier keyed session stays applied until a session without any key
        // flag starts, and is undone there once.
        RF_UndoTxSetting();
        g.setting_applied = 0;
    }
    if (DmrMode()) {
        // The session hears that the transmitter is on from the adapter's
        // step operations of the transmitter machine.
        CP_TxUseUserOpsIfNone(&CP_TxStepOps);
        if (g.key_hook == nullptr) Fatal(6, 0);
        g.key_hook();
        return;
    }
    CP_TxMachineEvent(CP_TXM_EV_START_TX);
}

// Path B's end callback posted with now = 1.
void PathBEndNowRun(void*) {
    const uint32_t cp = CP_GetCpState();
    // The call was posted, so call processing may have changed state since; in these two states
    // the end is dropped.
    if (cp == CP_STATE_WAIT_START || cp == CP_STATE_SHUTDOWN) return;
    CP_TxActivityEvent(AUDIO_PathBMode() == 2 ? 12 : 11, 1);
}

// Ties path B's record to the others. While one of records 2 to 4 is active, an active path B
// without a running record is suspended and requested anew through 0x1006. When record 1 is the
// only one left, it is marked paused and path B is stopped through 0x1007.
void PathBSteps() {
    const bool b_active = PERS_IsAudioPathBActive() && CP_GetRadioModeRecord()->mode != 2;
    const bool others = g.rec[2].active || g.rec[3].active || g.rec[4].active;
    if (g.path_b_guard == 0 && b_active && others && (g.rec[1].active == 0 || g.path_b_paused != 0)) {
        // Keeps this block from being entered again should one of the calls below lead back to
        // Evaluate.
        g.path_b_guard = 1;
        g.path_b_paused = 0;
        AUDIO_PathBSuspend();
        // The old, paused record is ended without hang time, and this is posted ahead of the new
        // request.
        if (g.rec[1].active != 0) OS_PostCall(OS_TASK_CP, PathBEndNowRun);
        AUDIO_PathBPause();
        PostHeader(CP_TX_MSG_PATH_B_REQUEST);
        g.path_b_guard = 0;
    }
    if (!others && g.rec[1].active != 0) {
        g.path_b_paused = 1;
        CP_AudioControllerHook(0, 2);
        PostHeader(CP_TX_MSG_PATH_B_STOP);
    }
}

// The centre of the session: starts pending records, adjusts path B, then either arms the release
// or cancels it. It is run again after every new or ended activity, so each step must stand
// repetition.
void Evaluate() {
    g.state = CP_TXS_RUNNING;
    // Record 2 goes first, then 4, 1 and 3. With zero delays their 0x1003 messages are posted in
    // this order too.
    for (uint32_t type : {2u, 4u, 1u, 3u}) {
        if (g.rec[type].active != 0 && g.rec[type].start_pending != 0) StartRecord(type);
    }
    PathBSteps();
    if (!AnyActive()) {
        if (g.holdoff_passed != 0) {
            // The steps above may have changed the state; a session that is already ending is not
            // ended twice.
            if (g.state == CP_TXS_RUNNING || g.state == CP_TXS_ABORTING) EndSession();
            return;
        }
        uint64_t left = 0;
        {
            OS_SchedLock lock;
            g.release_armed = 1;
            ++g.outstanding;
            const uint64_t now = OS_GetTimeMs();
            // With a deadline of 18000 and a clock of 12500, 5500 ms are left. A missing or past
            // deadline leaves 0.
            if (g.has_deadline && g.deadline_ms > now) left = g.deadline_ms - now;
            // The deadline is used up here. If Evaluate runs again during the wait, outstanding
            // goes to 2, no time is left, and the direct HoldOffElapsed call brings it back to 1
            // without posting; the first call still decides the release.
            g.has_deadline = false;
            g.deadline_ms = 0;
        }
        if (left >= 1 && left <= kHoldOffMaxMs) {
            if (OS_CallAfterMs(static_cast<uint32_t>(left), HoldOffElapsed) != 0) Fatal(7, static_cast<uint32_t>(left));
        } else {
            // Called after the lock's scope has closed, since HoldOffElapsed takes the scheduler
            // lock itself.
            HoldOffElapsed();
        }
        return;
    }
    {
        OS_SchedLock lock;
        // New activity cancels the release. Calls still outstanding are not stopped; they find the
        // release disarmed.
        g.holdoff_passed = 0;
        g.release_armed = 0;
    }
    // Only bit 0 counts as blocked. The error bit is set before the abort, which cancels the
    // records that were just started.
    if ((RF_IsTxBlocked() & 1) != 0) {
        CP_TxSetErrorBits(CP_TXERR_HW_2);
        CP_TxAbortSession();
    }
}

// ---- posted setters and the front-panel hook

void SetLinkHookRun(void* payload) {
    CP_TxHookFunction* hook = nullptr;
    std::memcpy(&hook, payload, sizeof hook);
    g.link_hook = hook;
}

// The hold flag outlives the activity: neither CP_TxStoreActivity nor CP_TxResetRecord touches it.
void SetHoldRun(void* payload) { g.rec[2].hold = *static_cast<const uint8_t*>(payload); }

void SetClaimRun(void* payload) {
    uint32_t on = 0;
    std::memcpy(&on, payload, sizeof on);
    CP_TxSetClaim(on);
}

void PanelRun(void*) { DSP_SendMsg94(); }
void PanelHook() { OS_PostCall(OS_TASK_CP, PanelRun); }

// Copies the value into the call message, so the caller's variable may go out of scope. The
// handler must read back exactly the type posted: a hook pointer, a uint8_t or a uint32_t.
template <typename T>
void PostValue(OS_CallFunction* fn, const T& value) {
    void* payload = OS_AllocCallMsg(OS_TASK_CP, fn, sizeof(T));
    std::memcpy(payload, &value, sizeof(T));
    OS_SendCallMsg(OS_TASK_CP);
}

}  // namespace

extern "C" {

// The transmit control's option word; the MPT1327 transmitter clears it when
// it claims the signalling channel.
uint32_t CP_TxControlOptionWord = 0;

// Resets the records, the error bits and the abort flag only; the session state, timers, hooks and
// claim keep their values.
void CP_TxSessionInit(void) {
    for (uint32_t t = 1; t <= 4; ++t) {
        g.rec[t] = CP_TxActivityRecord{};
        g.rec[t].request_kind = CP_TX_KIND_NONE;
        g.rec[t].slot = CP_TX_TAG_FREE;
    }
    CP_TxClearErrorBits(0xFFFFFFFFu);
    g.abort = 0;
    HAL_SetPanelHook(PanelHook);
    DSP_SendMsg95(12, 1);
}

void CP_TxResetRecord(uint32_t type) {
    if (type < 1 || type > 4) return;
    CP_TxActivityRecord& r = g.rec[type];
    r.activity_kind = 0;
    r.request_kind = CP_TX_KIND_NONE;
    r.slot = CP_TX_TAG_FREE;
    r.active = r.reserved = r.start_pending = r.key_flag = 0;
    // Record 2 has ended under an active record 4, so the audio switch made in CP_TxStoreActivity
    // is reversed.
    if (type == 2 && g.rec[4].active != 0) CP_AudioControllerHook(1, 2);
}

void CP_TxStoreActivity(const CP_TxRequestRecord* q) {
    const uint32_t type = q->record_type;
    if (type >= 1 && type <= 4) {
        CP_TxActivityRecord& r = g.rec[type];
        r.activity_kind = q->activity_kind;
        r.request_kind = q->request_kind;
        r.slot = q->slot;
        r.record_type = type;
        r.key_flag = q->key_flag;
        r.route_flag = q->route_flag;
        r.report_tag = q->report_tag;
        r.start_delay = q->start_delay;
        r.hang_time = q->hang_time;
        r.active = 1;
        // Storing starts nothing. The record waits until Evaluate sees this flag, so
        // CP_TxSessionKick has to follow.
        r.start_pending = 1;
        r.reserved = 0;
        if (type == 2 && g.rec[4].active != 0) CP_AudioControllerHook(0, 2);
    }
    // Checked over all records, even when the type was out of range: any key flag gives the
    // transmit claim back.
    if (AnyKeyFlag()) CP_TxSetClaim(0);
}

// New activity is not lost in the states without a case: while starting or keyed, the coming
// Evaluate picks the record up. During ENDING the restart has to wait until the transmitter is
// off.
void CP_TxSessionKick(void) {
    switch (g.state) {
        case CP_TXS_IDLE: StartSession(); break;
        case CP_TXS_RUNNING: Evaluate(); break;
        case CP_TXS_ENDING: g.state = CP_TXS_ENDING_PENDING; break;
        default: break;
    }
}

uint8_t CP_TxSessionBusy(void) { return CP_GetTxState() != 0 || g.state != CP_TXS_IDLE || AnyActive() ? 1 : 0; }

void CP_TxAbortSession(void) {
    if (g.state != CP_TXS_STARTING && g.state != CP_TXS_RUNNING) return;
    // Set before the records are ended, so that Complete neither evaluates the session nor ends
    // it; the single EndSession below does that.
    g.state = CP_TXS_ABORTING;
    g.abort = 1;
    CP_TxCancelQueued();
    for (uint32_t type : {3u, 2u, 4u, 1u}) {
        CP_TxActivityRecord& r = g.rec[type];
        if (r.active == 0) continue;
        if (type == 2) CP_LeaveAudioRouteA(CP_TxRouteAKeep());
        StopTimer(type);
        // Must precede EndRecord, which resets the slot this report uses.
        CP_TxReportCancel(static_cast<uint8_t>(r.slot));
        EndRecord(type);
    }
    EndSession();
}

void CP_TxStopRecord2Now(void) {
    const CP_TxActivityRecord& r = g.rec[2];
    if (r.active == 0) return;
    const uint32_t kind = r.activity_kind;
    // Kinds 1 and 14 call the owner's hook first. Apart from these only kinds 2 to 10 and 15 are
    // accepted.
    if (kind == 1 || kind == 14) {
        SIG_CallOwnerHookA();
    } else if (kind < 2 || (kind > 10 && kind != 15)) {
        Fatal(2, kind);
    }
    CP_TxActivityEvent(kind, 1);
}

void CP_TxReleaseNow(void) {
    if (g.state != CP_TXS_RUNNING || AnyActive()) return;
    {
        OS_SchedLock lock;
        // The next session must not inherit the hold-off of this one.
        g.has_deadline = false;
        g.deadline_ms = 0;
    }
    // A hold-off call still outstanding finds the release disarmed and
    // only counts itself off.
    EndSession();
}

void CP_TxStopRecord3Now(void) {
    if (g.rec[3].active != 0) CP_TxActivityEvent(g.rec[3].activity_kind, 1);
}

void CP_TxEndRecord1(void) { EndRecord(1); }
void CP_TxEndRecord2(void) { EndRecord(2); }
void CP_TxEndRecord3(void) { EndRecord(3); }
void CP_TxEndRecord4(void) { EndRecord(4); }

uint8_t CP_TxRecordBusy(uint32_t type) {
    if (type < 1 || type > 4) return 0;
    return g.rec[type].active != 0 || g.rec[type].reserved != 0 ? 1 : 0;
}

uint8_t CP_TxRouteAKeep(void) { return g.rec[4].active != 0 || g.rec[2].hold != 0 ? 1 : 0; }

// Maps the kind to its record: 1 to 10, 14 and 15 to record 2, 11 and 12 to record 1, 13 to record
// 4; others are ignored.
void CP_TxActivityEvent(uint32_t kind, uint32_t now) {
    uint32_t type = 0;
    if ((kind >= 1 && kind <= 10) || kind == 14 || kind == 15) {
        type = 2;
        // Route A is left as soon as the end is reported, before any hang time, unless record 4 or
        // the hold flag keeps it.
        CP_LeaveAudioRouteA(CP_TxRouteAKeep());
    } else if (kind == 11 || kind == 12) {
        type = 1;
        g.path_b_paused = 0;
    } else if (kind == 13) {
        type = 4;
    } else {
        return;
    }
    CP_TxActivityRecord& r = g.rec[type];
    if (r.start_pending != 0) {
        // Ended before the transmitter was on: none of its steps ran.
        const CP_TxRequestRecord request = RequestOf(r);
        CP_TxResetRecord(type);
        CP_TxReportDone(&request);
        return;
    }
    if (now != 0 || r.hang_time == 0) {
        EndRecord(type);
        return;
    }
    // With a hang time of 300 and now = 0 the record stays active for 300 ms more, until 0x1004
    // ends it. A later event with now = 1 cuts this short.
    StartTimer(type, r.hang_time, kHangTime);
}

void CP_TxSessionKeyed(void) {
    if (g.state != CP_TXS_STARTING) return;
    // KEYED covers the hook and the path B request: a kick during them does nothing, and the
    // Evaluate at the end starts all stored records together.
    g.state = CP_TXS_KEYED;
    if (g.keyed_hook != nullptr) g.keyed_hook();
    if (PERS_IsAudioPathBActive() && CP_GetRadioModeRecord()->mode != 2) CP_TxRequestByMode();
    Evaluate();
}

void CP_TxSessionOnMessage(const OS_Message* msg) {
    const uint8_t arg = reinterpret_cast<const OS_EventMessage*>(msg)->arg;
    switch (msg->number) {
        case CP_TX_MSG_START_DUE: StartDue(arg); break;
        case CP_TX_MSG_HANG_OVER:
            // The phase check drops a hang-over message whose record has ended by another way.
            if (arg >= 1 && arg <= 4 && g.phase[arg] == kHangTime) EndRecord(arg);
            break;
        case CP_TX_MSG_TX_OFF:
            if (g.state == CP_TXS_ENDING) {
                g.state = CP_TXS_IDLE;
                g.path_b_paused = 0;
            } else if (g.state == CP_TXS_ENDING_PENDING) {
                // Activity arrived while the transmitter was going off, so the session starts
                // again without passing through IDLE.
                StartSession();
            }
            break;
        case CP_TX_MSG_PATH_B_REQUEST: CP_TxRequestByMode(); break;
        case CP_TX_MSG_PATH_B_STOP: PERS_StopAudioPathB(); break;
        default: break;
    }
}

void CP_SetTxHook(CP_TxHookFunction* keyed_hook, CP_TxHookFunction* kind2_start_hook) {
    g.keyed_hook = keyed_hook;
    g.kind2_hook = kind2_start_hook;
}
void CP_SetTxSessionStartHook(CP_TxHookFunction* hook) { g.start_hook = hook; }
void CP_SetTxModeHooks(CP_TxHookFunction* key_hook, CP_TxHookFunction* release_hook) {
    g.key_hook = key_hook;
    g.release_hook = release_hook;
}
void CP_PostTxHookValue(CP_TxHookFunction* hook) { PostValue(SetLinkHookRun, hook); }
void CP_TxCallLinkHook(void) {
    if (g.link_hook != nullptr) g.link_hook();
}
void CP_PostTxRecord2Hold(uint8_t flag) { PostValue(SetHoldRun, flag); }

void CP_TxSetClaim(uint32_t on) {
    if (on == 1) {
        // A claim already held is not taken a second time.
        if (g.claim == 0xFF) RF_ClaimTake(&g.claim);
    } else if (on == 0) {
        RF_ClaimGive(&g.claim, 0);
    }
}
void CP_PostTxClaim(uint32_t on) { PostValue(SetClaimRun, on); }

void CP_TxRequestByMode(void) {
    const uint32_t mode = AUDIO_PathBMode();
    // An unexpected mode is reported, yet the request still goes out, as activity 11.
    if (mode != 1 && mode != 2) SYSERR_Report(CP_TXS_ERR_PATH_B_MODE, SYSERR_HERE(), mode, 0);
    CP_TxRequestByType(mode, 0);
}

void CP_TxRequestByType(uint32_t type, uint32_t /*argument*/) {
    CP_TxRequestRecord q{};
    CP_TxInitRequest(&q);
    q.request_kind = 12;
    q.slot = CP_TxAllocSlotKind6(nullptr);
    q.record_type = 1;
    q.activity_kind = type == 2 ? 12 : 11;
    // CP_TxPathBEnded reports the end with now = 0, so this hang time runs before the record ends.
    q.hang_time = AUDIO_PathBHangTime();
    CP_TxRequest(&q, nullptr, 0);
}

void CP_TxPathBEnded(uint32_t mode) { CP_TxActivityEvent(mode == 2 ? 12 : 11, 0); }

const CP_TxActivityRecord* CP_TxGetRecord(uint32_t type) { return type >= 1 && type <= 4 ? &g.rec[type] : nullptr; }
uint32_t CP_TxGetSessionState(void) { return g.state; }

void CP_TxGetSessionInfoForTest(CP_TxSessionInfo* out) {
    // The lock gives a consistent copy, since the hold-off call can change the count outside the
    // task.
    OS_SchedLock lock;
    *out = CP_TxSessionInfo{g.state,          g.has_deadline ? g.deadline_ms : 0, g.outstanding,
                            g.release_armed,  g.holdoff_passed, g.abort,          g.path_b_paused,
                            g.setting_applied, g.claim};
}

void CP_TxSessionResetForTest(void) { g = Session{}; }
}
