/*
 * Carries out receiver measurements one at a time from a first-in, first-out queue and hands each
 * result to its request's callback. A submitted request wakes a seven-state machine that tunes,
 * collects a signal level and, if asked, a detector result, then gives the receiver back, restores
 * the detector settings and reports. Hardware callbacks only post to the "CP task", where the
 * handlers fill the shared result variables and raise the machine's events. The queue head stays
 * in place until its result has been delivered, so the states from preparing to reporting work on
 * the same request.
 */
#include "callproc/scan/cp_scan_meas.h"

#include <cstring>

#include "callproc/core/fsm_table.h"
#include "radio_hw/dsp_link.h"
#include "radio_hw/rf_paths.h"
#include "radio_hw/rx_status.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"

namespace {

constexpr uint32_t kSequenceWord = 10;
constexpr uint32_t kMonitorKind = 2;     // the monitored signal's kind
constexpr uint32_t kMonitorSignalOff = 1;
constexpr int16_t kNoLevel = -2000;

// Holds a copy of the caller's request. CP_MeasSubmit allocates the record and RemoveHead frees
// it; the head is the request being measured.
struct Queued {
    CP_MeasRequest request;
    Queued* next;
};

// ---- radio hardware control, as the machine uses it

void* HwCreate(uint32_t frequency, uint32_t bandwidth, uint32_t word) {
    const IOTXRX_RxRecord block{frequency, bandwidth, word, 0, 0};
    return IOTXRX_CreateRxObject(&block);
}
void HwParams(void* handle, uint32_t frequency, uint32_t bandwidth, uint32_t word) {
    IOTXRX_UpdateRxObject(static_cast<IOTXRX_SequenceObject*>(handle), nullptr, frequency, bandwidth, word, 0, 0);
}
// The measurement receives on its own sequence and gives the receiver back
// to the normal receive sequence afterwards.
void HwStart(void* handle, void (*done)(void*)) {
    IOTXRX_PostMeasureOn(static_cast<IOTXRX_SequenceObject*>(handle), done);
}
void HwStop(void* handle, void (*done)(void*)) {
    IOTXRX_PostMeasureOff(static_cast<IOTXRX_SequenceObject*>(handle), done);
}
void HwDsp(uint32_t id) {
    if (DSP_SendMessage(id, 0, nullptr, 0) != 0) SYSERR_Fatal(id, 0, SYSERR_HERE());
}

const CP_MeasHardware kRadioHardware = {
    HwCreate,
    HwParams,
    HwStart,
    HwStop,
    IOTXRX_AddLevelMonitor,
    IOTXRX_RemoveLevelMonitor,
    IOTXRX_GetSquelch,
    IOTXRX_SetSquelch,
    IOTXRX_StopSquelchMonitor,
    IOTXRX_StartSquelchMonitor,
    IOTXRX_AddSampleListener,
    IOTXRX_RemoveSampleListener,
    HwDsp,
};

// ---- module state ("CP task" only)

const CP_MeasHardware* g_hw = &kRadioHardware;
Queued* g_head = nullptr;
Queued* g_tail = nullptr;
// A pending flag of 1 means that result is still awaited. ActPrepare sets both flags anew for each
// request, and LISTEN is left only when both are 0.
uint8_t g_level_pending = 0;
int16_t g_level = kNoLevel;
uint8_t g_detector_pending = 0;
uint8_t g_detected = 0;
uint32_t g_saved[3] = {};  // detector mode, bandwidth code, value
// Created by the first CP_MeasSubmit and reused by later ones.
void* g_sequence = nullptr;

// ---- the callbacks given to radio hardware control: they run in its
// context and only post their argument to the "CP task".

void RxDoneInCp(void*) { CP_MeasOnRxDone(); }
// Serves both the start and the stop of the sequence. The state tells them apart: RX_DONE leads
// from TUNE to LISTEN and from RELEASE to RESTORE.
void RxDonePost(void* record) {
    void* p = OS_AllocCallMsg(OS_TASK_CP, RxDoneInCp, sizeof(IOTXRX_SequenceEvent));
    std::memcpy(p, record, sizeof(IOTXRX_SequenceEvent));
    OS_SendCallMsg(OS_TASK_CP);
}

struct LevelReport {
    int16_t level;
    uint32_t frequency, kind, state;
};
void LevelInCp(void* payload) {
    const LevelReport r = *static_cast<const LevelReport*>(payload);
    CP_MeasOnLevel(r.level, r.frequency, r.kind, r.state);
}
void LevelPost(int16_t level, uint32_t frequency, uint32_t kind, uint32_t state) {
    auto* p = static_cast<LevelReport*>(OS_AllocCallMsg(OS_TASK_CP, LevelInCp, sizeof(LevelReport)));
    *p = LevelReport{level, frequency, kind, state};
    OS_SendCallMsg(OS_TASK_CP);
}

void DetectorInCp(void* payload) { CP_MeasOnDetector(*static_cast<const uint8_t*>(payload)); }
void DetectorPost(const uint8_t* detected) {
    auto* p = static_cast<uint8_t*>(OS_AllocCallMsg(OS_TASK_CP, DetectorInCp, 1));
    *p = *detected;
    OS_SendCallMsg(OS_TASK_CP);
}

// ---- the machine

void ActIdle();
void ActPrepare();
void ActTune();
void ActListen();
void ActRelease();
void ActRestore();
void ActReport();

struct MeasDef {
    static constexpr uint32_t kStates = 7, kEvents = 6;
    static constexpr uint32_t I = kStates + 1, X = kStates + 2;  // ignore, invalid
    // Each row is a current state, each entry the next one. A request that needs no DSP
    // preparation runs 0, 1, 2, 3, 4, 5, 6 and back to 0, or from 6 to 1 if another is queued.
    // RESULTS_IN moves the machine only in LISTEN and is ignored elsewhere, so results may arrive
    // early without upsetting the sequence.
    static constexpr uint32_t kNext[kStates][kEvents] = {
        // PROCEED REQUEST DSP_READY SKIP RX_DONE RESULTS_IN
        {I, 1, X, X, X, I},  // IDLE
        {2, I, 2, 6, X, I},  // PREPARE
        {I, I, X, X, 3, I},  // TUNE
        {I, I, X, X, X, 4},  // LISTEN
        {I, I, X, X, 5, I},  // RELEASE
        {6, I, X, X, X, I},  // RESTORE
        {0, 1, X, X, X, I},  // REPORT
    };
    static constexpr FsmAction* kActions[kStates] = {ActIdle,    ActPrepare, ActTune,  ActListen,
                                                     ActRelease, ActRestore, ActReport};
    static constexpr FsmOptions kOptions = [] {
        FsmOptions o;
        o.initialState = CP_MEAS_IDLE;
        o.startRunsAction = true;
        o.invalid = FsmInvalidMode::kReport;
        o.invalidNumber = CP_ERR_MEAS_INVALID;
        o.unexpected = FsmUnexpectedMode::kFatal;
        return o;
    }();
};
using Machine = FsmTable<MeasDef>;

void Raise(uint32_t event) { Machine::Dispatch(event); }

bool Running() { return Machine::Machine() != nullptr; }
uint32_t State() { return Machine::Record().state; }

// The current request; a fatal stop without one where one is required.
const CP_MeasRequest& Current() {
    if (g_head == nullptr) SYSERR_Fatal(State(), 0, SYSERR_HERE());
    return g_head->request;
}

// May be called in any state, since the table ignores RESULTS_IN outside LISTEN. The flags keep
// their values, so a later call in LISTEN still sees results that came early.
void ResultsCheck() {
    if (g_level_pending == 0 && g_detector_pending == 0) Raise(CP_MEAS_EV_RESULTS_IN);
}

// Needs a non-empty queue. The head has no successor exactly when it is also the tail; both checks
// report a break of that rule. Removing the last record clears the tail too, as CP_MeasSubmit
// expects of an empty queue.
void RemoveHead() {
    Queued* head = g_head;
    Queued* next = head->next;
    if (next == nullptr && head != g_tail) SYSERR_Report(CP_ERR_MEAS_QUEUE_TAIL, SYSERR_HERE(), 0, 0);
    if (next != nullptr && head == g_tail) SYSERR_Report(CP_ERR_MEAS_QUEUE_NEXT, SYSERR_HERE(), 0, 0);
    OS_Free(head);
    g_head = next;
    if (next == nullptr) g_tail = nullptr;
}

void ActIdle() {
    if (g_head != nullptr) SYSERR_Report(CP_ERR_MEAS_IDLE_WITH_REQUEST, SYSERR_HERE(), 0, 0);
}

void ActPrepare() {
    const CP_MeasRequest& r = Current();
    // The results are reset before any event is raised, because a skipped request goes straight to
    // REPORT and delivers these values: level -2000 and detected 0. This happens for frequency 0
    // and when the DSP declines.
    g_level_pending = 1;
    g_level = kNoLevel;
    g_detector_pending = r.useDetector != 0 ? 1 : 0;
    g_detected = 0;
    if (r.frequency == 0) {
        Raise(CP_MEAS_EV_SKIP);
    } else if (r.needDspPrepare == 0) {
        Raise(CP_MEAS_EV_PROCEED);
    } else {
        g_hw->dspRequest(85);  // answered by DSP message 57 or 58
    }
}

void ActTune() {
    if (g_head == nullptr) {
        SYSERR_Report(CP_ERR_MEAS_TUNE_NO_REQUEST, SYSERR_HERE(), 0, 0);
        SYSERR_Report(CP_ERR_MEAS_TUNE_NOTHING, SYSERR_HERE(), 0, 0);
        return;
    }
    const CP_MeasRequest& r = g_head->request;
    g_hw->postRxParams(g_sequence, r.frequency, r.bandwidth, kSequenceWord);
    // The monitor is added before the receiver starts, so a level can arrive while still in TUNE;
    // it is stored and counted on entry to LISTEN.
    g_hw->addLevelMonitor(LevelPost, r.frequency, kMonitorKind, 1);
    g_hw->postRxStart(g_sequence, RxDonePost);
}

void ActListen() {
    const CP_MeasRequest& r = Current();
    if (r.useDetector != 0) {
        g_hw->detectorStop();
        // The settings in force must be read before the request's own replace them, since
        // ActRestore writes these three values back.
        g_hw->getDetectorConfig(&g_saved[0], &g_saved[1], &g_saved[2]);
        g_hw->setDetectorConfig(r.detectorMode, r.bandwidth, r.detectorValue);
        g_hw->addSampleListener(DetectorPost);
        g_hw->detectorStart();
    }
    // Results that came in while tuning finish the measurement here.
    ResultsCheck();
}

void ActRelease() {
    if (g_head == nullptr) SYSERR_Report(CP_ERR_MEAS_RELEASE_NO_REQUEST, SYSERR_HERE(), 0, 0);
    g_hw->removeLevelMonitor(LevelPost);
    // RESTORE is entered only when the stop is confirmed through RxDonePost, so the detector
    // settings are not put back before that.
    g_hw->postRxStop(g_sequence, RxDonePost);
}

void ActRestore() {
    const CP_MeasRequest& r = Current();
    g_hw->dspRequest(86);
    // The same condition as in ActListen, so g_saved is written back only if this request filled
    // it.
    if (r.useDetector != 0) {
        g_hw->detectorStop();
        g_hw->removeSampleListener(DetectorPost);
        g_hw->setDetectorConfig(g_saved[0], g_saved[1], g_saved[2]);
        g_hw->detectorStart();
    }
    Raise(CP_MEAS_EV_PROCEED);
}

void ActReport() {
    const CP_MeasRequest r = Current();
    // The callback runs while the request is still the head. A CP_MeasSubmit made from inside it
    // therefore finds the queue occupied and only appends; the new request is then started by the
    // REQUEST raised below.
    if (r.onResult != nullptr) r.onResult(r.tag, r.detectorValue, g_detected, g_level);
    RemoveHead();
    Raise(g_head != nullptr ? CP_MEAS_EV_REQUEST : CP_MEAS_EV_PROCEED);
}

}  // namespace

extern "C" {

void CP_MeasSubmit(const CP_MeasRequest* request) {
    auto* q = static_cast<Queued*>(OS_Malloc(sizeof(Queued)));
    if (g_sequence == nullptr) {
        g_sequence = g_hw->createRxSequence(0, 0, kSequenceWord);
        if (g_sequence == nullptr) SYSERR_Report(CP_ERR_MEAS_NO_SEQUENCE, SYSERR_HERE(), 0, 0);
    }
    if (!Running()) {
        if (g_head != nullptr) SYSERR_Report(CP_ERR_MEAS_START_HEAD, SYSERR_HERE(), 0, 0);
        if (g_tail != nullptr) SYSERR_Report(CP_ERR_MEAS_START_TAIL, SYSERR_HERE(), 0, 0);
        // The start runs ActIdle, which reports an error if a request is already queued, so the
        // new record is linked only afterwards.
        Machine::Start();
    }
    q->request = *request;
    q->next = nullptr;
    if (g_head == nullptr) {
        if (g_tail != nullptr) SYSERR_Report(CP_ERR_MEAS_SUBMIT_TAIL, SYSERR_HERE(), 0, 0);
        if (State() != CP_MEAS_IDLE) SYSERR_Report(CP_ERR_MEAS_SUBMIT_BUSY, SYSERR_HERE(), State(), 0);
        // The record must be linked before the event is raised: ActPrepare reads it through
        // Current(), which stops fatally on an empty queue.
        g_head = g_tail = q;
        Raise(CP_MEAS_EV_REQUEST);
        return;
    }
    // Taken up once the report of the request before it has been delivered.
    if (g_tail == nullptr || g_tail->next != nullptr) SYSERR_Fatal(0, 0, SYSERR_HERE());
    g_tail->next = q;
    g_tail = q;
}

// False before the first submit, as the machine does not exist until then; true through REPORT,
// including during the result callback.
bool CP_MeasIsBusy(void) { return Running() && State() != CP_MEAS_IDLE; }

void CP_MeasOnDspReady(void) { Raise(CP_MEAS_EV_DSP_READY); }
void CP_MeasOnDspDeclined(void) { Raise(CP_MEAS_EV_SKIP); }

void CP_MeasOnRxDone(void) { Raise(CP_MEAS_EV_RX_DONE); }

void CP_MeasOnLevel(int16_t level, uint32_t frequency, uint32_t kind, uint32_t state) {
    if (g_head == nullptr) return;
    // A level for another frequency leaves the stored results untouched. A matching one is stored
    // even when the state is reported as unexpected.
    if (frequency == g_head->request.frequency) {
        if (!Running() || (State() != CP_MEAS_TUNE && State() != CP_MEAS_LISTEN)) {
            SYSERR_Report(CP_ERR_MEAS_LEVEL_STATE, SYSERR_HERE(), 0, 0);
        }
        g_level_pending = 0;
        g_level = level;
        // The monitor says there is no signal, so the detector is no longer waited for. With both
        // flags at 1, this one report clears both, and in LISTEN the measurement ends with
        // g_detected still 0.
        if (kind == kMonitorKind && state == kMonitorSignalOff) g_detector_pending = 0;
    }
    ResultsCheck();
}

void CP_MeasOnDetector(uint8_t detected) {
    if (g_head == nullptr) return;
    // A detector result that arrives after LISTEN has been left is dropped, so it cannot change
    // the value about to be reported.
    if (Running() && (State() == CP_MEAS_TUNE || State() == CP_MEAS_LISTEN)) {
        g_detected = detected;
        g_detector_pending = 0;
    }
    ResultsCheck();
}

// Null selects the radio's own functions. Set the table before the first submit: g_sequence is
// created through the table in force then and is later passed to whichever table is current.
void CP_MeasSetHardware(const CP_MeasHardware* hardware) { g_hw = hardware != nullptr ? hardware : &kRadioHardware; }

// 0xFFFFFFFF means not started, which differs from the state numbers 0 to 6.
uint32_t CP_MeasStateForTest(void) { return Running() ? State() : 0xFFFFFFFF; }

uint32_t CP_MeasQueuedForTest(void) {
    uint32_t n = 0;
    for (const Queued* q = g_head; q != nullptr; q = q->next) ++n;
    return n;
}

void CP_MeasResetForTest(void) {
    // The heap of a test boot is new each time: the records are not freed.
    Machine::ResetForTest();
    g_hw = &kRadioHardware;
    g_head = g_tail = nullptr;
    g_level_pending = g_detector_pending = g_detected = 0;
    g_level = kNoLevel;
    std::memset(g_saved, 0, sizeof g_saved);
    g_sequence = nullptr;
}

}  // extern "C"
