/*
 * Runs the scan of one configured list as a state machine: tune a member, wait for a report of
 * activity, land on the member or step on. A constexpr table gives the next state for a state and
 * event, and the entry action of that state does the work and usually raises the event that leads
 * onward. The walk, the landed and return channels, the timers' flags and the user's requests meet
 * in one record, g, which the actions and the extern "C" calls share without a lock. Calls from
 * outside therefore set their fields in g first and raise their event afterwards. Events that come
 * while a priority measurement is out may be parked and raised in place of its result.
 */
#include "callproc/scan/cp_scan_machine.h"

#include <cstring>

#include "callproc/audio/cp_rf_tracker.h"
#include "callproc/core/cp_channel_activation.h"
#include "callproc/core/cp_radio_mode.h"
#include "callproc/core/cp_rx_path.h"
#include "callproc/core/fsm_table.h"
#include "callproc/scan/cp_scan_meas.h"
#include "callproc/scan/cp_scan_notify.h"
#include "callproc/scan/cp_scan_support.h"
#include "callproc/scan/cp_scan_timers.h"
#include "callproc/scan/cp_vote_requests.h"
#include "dmr/dmr_services.h"
#include "drivers/audio_paths.h"
#include "pers/pers_host.h"
#include "radio_hw/rh_services.h"
#include "radio_hw/txrx_ctrl.h"
#include "storage/db_accessors.h"
#include "storage/db_image.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"

namespace {

// Cell values for events that lead to no new state. They lie above the highest state of the table,
// 19, so one cell can hold either a next state or one of these.
constexpr uint32_t kIgnore = 21, kInvalid = 22, kFatal = 23;
constexpr CP_ScanChannelRef kNoRef{CP_SCAN_NONE, 0, CP_SCAN_NONE};

// PERS task events.
constexpr uint32_t kPersPriority1Landed = 8;
// Posted before a priority measurement is submitted. The release below is its counterpart and is
// posted when a sampling round ends, before a scan tune, and on entry to the idle, paused,
// releasing and on-return states.
constexpr uint32_t kPersBorrowReceiver = 17;
constexpr uint32_t kPersReleaseReceiver = 18;

// ---- the transition table

struct Row {
    // One state of the table. An event number belongs in one of the three lists at most; an event
    // in none of them stays fatal.
    uint32_t state;
    std::initializer_list<uint32_t> moves;  // event, next, event, next ...
    std::initializer_list<uint32_t> invalid;
    std::initializer_list<uint32_t> ignored;
};

// Indexed by state, then event.
struct Table {
    uint32_t next[CP_SCAN_STATES][CP_SCAN_EVENTS];
};

// Fills the cells with kFatal first, so a pair that no row mentions counts as unexpected rather
// than as a move to state 0, which is what a zeroed cell would mean.
constexpr Table BuildTable() {
    const Row rows[] = {
        {0, {1, 1}, {2, 3, 9, 10, 21, 22, 23, 24, 28}, {0, 6, 7, 8, 11, 16, 19, 20, 27}},
        {1, {2, 3, 3, 8, 22, 0}, {}, {}},
        {2, {10, 8, 21, 15, 22, 0, 28, 18}, {0, 1, 11, 27}, {2, 3, 6, 7, 8, 9, 16, 19, 20, 23, 24}},
        {3, {3, 8, 6, 4, 9, 8, 22, 16, 23, 17, 28, 18}, {0, 1, 10, 11, 24, 27}, {2, 7, 8, 16, 19, 20, 21}},
        {4, {3, 8, 7, 5, 8, 7, 9, 8, 22, 0, 23, 2, 28, 18}, {0, 1, 6, 10, 11, 24, 27}, {2, 16, 19, 20, 21}},
        {5, {3, 5, 9, 8, 18, 12, 19, 6, 20, 13, 22, 0, 23, 2, 24, 19, 28, 18}, {0, 1, 10, 27},
         {2, 6, 7, 8, 11, 16, 21}},
        {6, {17, 7}, {}, {}},
        {7, {3, 8, 4, 10, 5, 3, 22, 0}, {}, {}},
        {8, {6, 10, 11, 12, 13, 10, 18, 8, 19, 12, 22, 16, 23, 17, 28, 18}, {0, 1, 3, 10, 24, 27},
         {2, 7, 8, 9, 16, 20, 21}},
        {9, {3, 8, 6, 10, 11, 12, 19, 12, 22, 16, 23, 17, 28, 18}, {0, 1, 10, 24, 27}, {2, 7, 8, 9, 16, 20, 21}},
        {10, {3, 10, 9, 8, 10, 8, 11, 12, 16, 12, 18, 8, 19, 11, 20, 14, 21, 12, 22, 0, 23, 2, 24, 19, 28, 18},
         {0, 1, 27}, {2, 6, 7, 8}},
        {11, {4, 10, 17, 7}, {}, {}},
        {12, {3, 8, 4, 10, 5, 3, 6, 5, 9, 8, 12, 5, 22, 16, 23, 17, 28, 18}, {0, 1, 10, 11, 24, 27},
         {2, 7, 8, 16, 19, 20, 21}},
        {13, {3, 5, 5, 3, 9, 8, 19, 6, 22, 0, 23, 2, 24, 19, 27, 5, 28, 18}, {0, 1, 6, 10},
         {2, 7, 8, 11, 16, 20, 21}},
        {14, {3, 10, 5, 3, 9, 8, 11, 12, 19, 11, 22, 0, 23, 2, 24, 19, 27, 10, 28, 18}, {0, 1, 6, 10},
         {2, 7, 8, 16, 20, 21}},
        {15, {3, 8, 4, 10, 5, 3, 14, 9, 20, 7}, {}, {}},
        {16, {6, 0, 28, 18}, {0, 1, 3, 10, 23, 24, 27}, {2, 7, 8, 9, 11, 16, 19, 20, 21, 22}},
        {17, {6, 2, 21, 15, 22, 16, 28, 18}, {0, 1, 3, 10, 24, 27}, {2, 7, 8, 9, 11, 16, 19, 20, 23}},
        {18, {3, 8, 9, 8, 21, 15, 22, 0, 23, 2}, {0, 1, 10, 11, 24, 27, 28}, {2, 6, 7, 8, 16, 19, 20}},
        {19, {25, 6, 26, 5}, {}, {}},
    };
    Table t{};
    for (auto& row : t.next) {
        for (uint32_t& cell : row) cell = kFatal;
    }
    // The moves are read in pairs: {6, 4, 9, 8} in row 3 means event 6 leads to state 4 and event
    // 9 to state 8. Because kTable is constexpr, an odd count or an index outside the table fails
    // to compile. An event repeated in a later list would silently overwrite its move.
    for (const Row& r : rows) {
        for (const uint32_t* m = r.moves.begin(); m != r.moves.end(); m += 2) t.next[r.state][m[0]] = m[1];
        for (uint32_t e : r.invalid) t.next[r.state][e] = kInvalid;
        for (uint32_t e : r.ignored) t.next[r.state][e] = kIgnore;
    }
    return t;
}
constexpr Table kTable = BuildTable();

void EnterIdle();
void EnterStarting();
void EnterPaused();
void EnterTuning();
void EnterChecking();
void EnterLanded();
void EnterReleasing();
void EnterNextMember();
void EnterToReturn();
void EnterTuningReturn();
void EnterOnReturn();
void EnterLeavingReturn();
void EnterRecheck();
void EnterSampling();
void EnterResuming();
void EnterSelecting();
void EnterDeleting();
// Stopping and pausing wait for the tuning report (event 6); the states need
// an action of their own, since a slot without one leaves the state unchanged.
void EnterWaitTuned() {}

// The actions stand in state order, so a new state needs its action at the same index as its row.
// States 13 and 14 share EnterSampling, which finds the reference channel from the current state;
// 16 and 17 share the empty wait action.
struct ScanDef {
    static constexpr uint32_t kStates = CP_SCAN_STATES;
    static constexpr uint32_t kEvents = CP_SCAN_EVENTS;
    static constexpr auto& kNext = kTable.next;
    static constexpr FsmAction* kActions[kStates] = {
        EnterIdle,     EnterStarting,      EnterPaused,        EnterTuning,   EnterChecking,
        EnterLanded,   EnterReleasing,     EnterNextMember,    EnterToReturn, EnterTuningReturn,
        EnterOnReturn, EnterLeavingReturn, EnterRecheck,       EnterSampling, EnterSampling,
        EnterResuming, EnterWaitTuned,     EnterWaitTuned,     EnterSelecting, EnterDeleting,
    };
    static constexpr FsmOptions kOptions = [] {
        FsmOptions o{};
        o.invalid = FsmInvalidMode::kReport;
        o.invalidNumber = CP_ERR_SCAN_INVALID;
        o.unexpected = FsmUnexpectedMode::kFatal;
        o.eventsAboveIgnored = true;
        o.exemptEvent = CP_SCAN_EV_HOLD_RELEASED;
        return o;
    }();
};
using Machine = FsmTable<ScanDef>;

// ---- module state

struct Config {
    // Scan settings of the list, read once per start by ReadConfig. Only values 1 and 2 of
    // specialMode let a member count as special.
    uint32_t specialMode;
    uint8_t pri1Selected, pri2Selected;
    uint32_t neverLandedFirst;
    // How ChooseReturn picks the channel when no request, landed or return channel decides: 0
    // designated, 1 last landed, 2 last used, 3 selected, 4 and 5 selected or designated depending
    // on the priority mode.
    uint32_t returnMode;
    uint8_t talkBack, priorityTalkBack;
    uint16_t designated;
};

// The whole scan state. cur is the member being tuned or checked, target the channel to return to,
// and request a user's wish that ChooseReturn consumes once. landed and ret may both be set;
// returnIsLanded tells which one is in use, 1 for landed and 0 for ret.
struct Scan {
    CP_ScanChannelRef cur, landed, ret, lastActive, lastUsed, target, request, designated;
    // Two separate cursors, so a round over the priority members does not lose the place of the
    // ordinary walk.
    uint16_t priorityIt, entryIt;
    uint16_t list, startMember;
    // landedValid records how the reference was made when there was none before, 1 by landing and
    // 0 by returning. EnterDeleting needs it to be 1.
    uint32_t landedValid, returnIsLanded;
    uint8_t sampling, measPending, startAtReturn, held, userChanged, userSelected, samplingStarted, serviceClear,
        voteHandover, paused, listLoaded, special;
    // Activity report that came during tuning: 0 none, 1 activity, 2 no activity.
    uint32_t pendingActivity;
    // The one event parked behind a measurement; 0 means none, so event 0 cannot be parked.
    uint32_t deferredEvent;
    // Channel-table entry of the latest tune, kept so that CP_ScanOnTuned can request it again.
    uint16_t lastEntry;
    uint8_t reactivate;
    CP_ScanStopCallback* stopCallback;
    uint16_t selection;
    Config cfg;
};

// The references need kNoRef because 0 is not the empty value: a zeroed reference would pass Set()
// as member 0.
Scan Fresh() {
    Scan s{};
    s.cur = s.landed = s.ret = s.lastActive = s.lastUsed = s.target = s.request = s.designated = kNoRef;
    s.lastEntry = CP_SCAN_NONE;
    s.selection = CP_SCAN_NONE;
    return s;
}
Scan g = Fresh();

uint32_t State() { return Machine::Record().state; }
bool Running() { return Machine::Record().running != 0; }
void Raise(uint32_t event) { Machine::Dispatch(event); }

bool Set(const CP_ScanChannelRef& r) { return r.member != CP_SCAN_NONE; }
bool Same(const CP_ScanChannelRef& a, const CP_ScanChannelRef& b) { return CP_ScanCfgRefEqual(&a, &b); }
// The result has kind 0, a conventional channel. Passing CP_SCAN_NONE gives a reference for which
// Set() is false, which the priority walks rely on.
CP_ScanChannelRef Member(uint16_t member) { return CP_ScanChannelRef{member, 0, g.list}; }
bool HasLanded() { return Set(g.landed) || Set(g.ret); }
bool Loaded() { return DB_IsLoaded(1); }
// Reasons to remain on the channel. While one of them holds, the return states neither sample nor
// go back to the walk.
bool Stays() { return g.held != 0 || g.userSelected != 0 || g.special != 0; }

// Reads one value and zeroes the output first, so a caller that ignores the result works with 0
// when the read fails.
bool Read(uint32_t id, uint32_t entry, uint32_t* out) {
    *out = 0;
    return DB_ReadArray(nullptr, id, entry, 1, 3, out, 0) == 1;
}

// The channel-table entry of a member (0xFFFF when it cannot be read).
uint16_t ChannelOf(uint16_t member) {
    uint32_t v = 0;
    if (member == CP_SCAN_NONE || !Read(0x010701, member, &v)) return CP_SCAN_NONE;
    return static_cast<uint16_t>(v);
}

// Compares channel-table entries, not member numbers, so two members that share an entry both
// match the active channel.
bool IsActiveChannel(const CP_ScanChannelRef& r) {
    return Loaded() && Set(r) && ChannelOf(r.member) == CP_GetActiveChannel();
}

uint32_t ClassOf(uint16_t member) { return CP_ScanPriorityClass(CP_ScanCfgRoles(member)); }

void NoteReference(const CP_ScanChannelRef& r, uint32_t landed) {
    CP_ScanNotifyReference(r.member, ClassOf(r.member), landed);
}

void PostCleared() { CP_ScanNotifyBare(CP_MSG_SCAN_REFERENCE_CLEARED); }

// Does nothing without a reference, so the cleared message goes out once per reference even when
// several steps on the way call this.
void ClearLanded() {
    if (!HasLanded()) return;
    g.landed = g.ret = kNoRef;
    g.userChanged = 0;
    CP_ScanStopResumeTimer();
    PostCleared();
}

// The landing marks the channel activation picks up with the next channel.
void LandingMarks() {
    // serviceClear was taken when the sampling round began; the marks follow that value, not the
    // flag's present state.
    if (g.serviceClear == 0) {
        CP_ScanSetupSetLanded(1);
        CP_ScanOverrideSetA(1);
        CP_ScanSetLandingFlag(1);
    } else {
        CP_ScanSetupClearLanded();
        CP_ScanOverrideClearA();
        CP_ScanSetLandingFlag(0);
    }
}

// Requests the member's channel from the channel activation, leaving the
// receive set-up for it: a scan tune (scan 1) or a return tune (scan 0).
void Tune(const CP_ScanChannelRef& r, uint8_t scan) {
    // The caller must supply a real member with the database loaded, otherwise the radio stops.
    // TuneReturn catches the empty case earlier for return tunes.
    if (!Loaded() || r.member == CP_SCAN_NONE) SYSERR_Fatal(r.member, scan, SYSERR_HERE());
    // A voting group gets 0 on a scan tune whatever its setting. With b = 0 the setup has
    // path_a_check 0 and close_on_free 1, and override B is set; with b = 1 these are reversed and
    // override B is cleared.
    const uint8_t b = scan != 0 && r.kind == 1 ? 0 : CP_ScanTalkBackFlag(r.member);
    CP_ScanSetupSetScanTune(scan);
    CP_ScanRxSetup rx{};
    rx.slot2_reports = scan;
    rx.key_check = 1;
    rx.rule = scan != 0 ? 2 : 3;
    rx.path_a_check = b;
    rx.open_on_busy = scan != 0 && DB_GetEntryKindVia0518(r.member) == 6 ? 1 : 0;
    rx.close_on_free = b != 0 ? 0 : 1;
    // The setup and the override must be in place before CP_RequestChannel below, since the
    // channel activation takes them over with that request.
    CP_ScanRxSetupPut(&rx);
    if (b != 0) {
        CP_ScanOverrideClearB();
    } else {
        CP_ScanOverrideSetB(1);
    }
    if (scan != 0) PERS_PostEvent(kPersReleaseReceiver, 0, 0, 0);
    uint32_t entry = 0;
    if (!Read(0x010701, r.member, &entry)) SYSERR_Fatal(r.member, 0x010701, SYSERR_HERE());
    g.lastEntry = static_cast<uint16_t>(entry);
    CP_RequestChannel(g.lastEntry, 0);
}

// A missing return channel ends the scan with a report, where Tune would stop the radio.
void TuneReturn(const CP_ScanChannelRef& r) {
    if (r.member == CP_SCAN_NONE) {
        SYSERR_Report(CP_ERR_SCAN_RETURN_NONE, SYSERR_HERE(), State(), 0);
        Raise(CP_SCAN_EV_STOP);
        return;
    }
    Tune(r, 0);
}

// Next member of the ordinary walk, wrapping to the first.
void StepEntry() {
    // A scan meant to stay on its return channel does not step through the list but goes back
    // there.
    if (g.startAtReturn != 0) return Raise(CP_SCAN_EV_GO_RETURN);
    CP_ScanChannelRef r = CP_ScanCfgNextEntry(&g.entryIt);
    // No next entry means the end of the list, so the walk starts over at the first one present.
    // If that fails too, nothing is left to tune and the scan stops.
    if (!Set(r)) r = CP_ScanCfgFirstPresent(&g.entryIt);
    if (!Set(r)) {
        SYSERR_Report(CP_ERR_SCAN_NO_ENTRY, SYSERR_HERE(), g.entryIt, g.list);
        return Raise(CP_SCAN_EV_STOP);
    }
    g.cur = r;
    Raise(CP_SCAN_EV_TUNE);
}

// Mode 0 is the timer of the ordinary walk; modes 1 and 2 are started on a channel. A paused timer
// counts as live, so callers leave it alone instead of starting it afresh.
bool SampleTimerInMode0() {
    const uint32_t s = CP_ScanSampleTimerState();
    return (s == CP_SCAN_TIMER_RUNNING || s == CP_SCAN_TIMER_PAUSED) && CP_ScanSampleTimerMode() == 0;
}

// Hands the result to the "CP task" as a message. CP_ScanOnMeasurement copies the body from
// sizeof(OS_Message) onward, so the body has to follow the header without a gap. The tag is the
// member number that Sample put in its request.
void MeasurementDone(uint32_t tag, uint32_t detectorValue, uint8_t detected, int16_t level) {
    struct {
        OS_Message header;
        CP_ScanMeasResult body;
    } m{};
    m.header = OS_Message{sizeof m, CP_MSG_SCAN_MEASURED, 0};
    m.body.member = tag;
    m.body.detected = detected;
    m.body.level = level;
    m.body.detectorValue = detectorValue;
    OS_PostMessage(OS_TASK_CP, &m.header);
}

// One step of priority sampling: the next priority member other than the
// reference is measured; when none is left the round ends with event 27.
void Sample(bool start) {
    // EnterSampling calls this with start true; CP_ScanOnMeasurement calls it with false after a
    // quiet result. One measurement is out at a time, and the cursor in g carries the round from
    // call to call.
    g.deferredEvent = 0;
    bool suppress = false;
    uint16_t m = CP_SCAN_NONE;
    if (start) {
        g.serviceClear = PERS_IsServiceFlagClear();
        g.samplingStarted = 1;
        IOTXRX_CallScanHook(0);
        // On a special channel no priority member is fetched, so the loop is skipped and the round
        // ends at once.
        if (g.special != 0) {
            suppress = true;
        } else {
            m = CP_ScanCfgFirstPriority(&g.priorityIt);
        }
    } else {
        m = CP_ScanCfgNextPriority(&g.priorityIt);
    }
    const uint16_t reference = State() == CP_SCAN_ST_SAMPLING_RETURN ? g.target.member : g.cur.member;
    // Set again only when a measurement is submitted. If it were left at 1 after the last step,
    // EnterLanded and EnterOnReturn could raise the sample event again as soon as the round had
    // ended.
    g.sampling = 0;
    bool started = false;
    for (; m != CP_SCAN_NONE; m = CP_ScanCfgNextPriority(&g.priorityIt)) {
        // Reaching the reference ends the round, so priority members after it are not measured. If
        // the walk yields 5 and then 9 while the scan sits on 9, member 5 is measured and, when
        // quiet, the round stops at 9. With startAtReturn set and the resume time expired, the
        // reference is passed over instead.
        if (m == reference) {
            if (g.startAtReturn != 0 && CP_ScanResumeExpired() != 0) continue;
            // Nothing was measured before the reference was reached, so the tracker restart below
            // is left out.
            if (start) suppress = true;
            break;
        }
        uint32_t entry = 0, frequency = 0, bandwidth = 0, detector = 0;
        // A member whose channel data cannot be read is skipped and the walk tries the next one.
        if (!Loaded() || !Read(0x010701, m, &entry) || !Read(0x010510, entry, &frequency) ||
            !Read(0x010511, entry, &bandwidth) || !Read(0x010513, entry, &detector)) {
            continue;
        }
        PERS_PostEvent(kPersBorrowReceiver, 0, 0, 0);
        const CP_MeasRequest request{frequency, bandwidth & 0xFFFFu, detector & 0xFFFFu, MeasurementDone, 1, 1, 2, m};
        g.sampling = 1;
        // From here until the result message, CP_ScanRaise parks requests instead of raising them.
        g.measPending = 1;
        CP_MeasSubmit(&request);
        started = true;
        break;
    }
    // The machine stays in its sampling state with the receiver borrowed; the result message
    // carries the round on.
    if (started) return;
    // After measurements the signal tracking for the current channel starts afresh, with the
    // present bandwidth, unless the service flag was clear, the radio mode is 2 or the round was
    // suppressed.
    if (g.serviceClear != 1 && CP_GetRadioModeRecord()->mode != 2 && !suppress) {
        CP_RestartRfTracker(IOTXRX_GetBandwidth());
        CP_StartRfStateTracker();
        CP_SetRfOverride(1);
        if (Set(g.landed) && CP_ScanTalkBackFlag(g.landed.member) != 0) PERS_StartAudioPathAMode2();
    }
    PERS_PostEvent(kPersReleaseReceiver, 0, 0, 0);
    Raise(CP_SCAN_EV_SAMPLING_DONE);
}

// ---- entry actions

void EnterIdle() {
    // Brings everything a scan started to rest: the look-back hook, the flat list, both timers and
    // the borrowed receiver. g.list is kept, and the idle message reports it.
    DMR_ClearLookBackHook();
    CP_ScanCfgClear();
    CP_ScanStopSampleTimer();
    CP_ScanStopResumeTimer();
    // listLoaded is set by a start whose configuration could be read and is not cleared here, so a
    // start that fails before that point on a fresh record sends no idle message.
    if (g.listLoaded != 0) CP_ScanNotifyWord(CP_MSG_SCAN_IDLE, g.list);
    g.measPending = g.held = g.userChanged = g.userSelected = g.startAtReturn = 0;
    g.selection = CP_SCAN_NONE;
    if (HasLanded()) {
        g.landed = g.ret = kNoRef;
        PostCleared();
    }
    g.voteHandover = 0;
    CP_ScanSupportReset();
    PERS_PostEvent(kPersReleaseReceiver, 0, 0, 0);
    // Taken out of g before the call, so it runs once and a callback that registers a new one does
    // not have it wiped afterwards.
    CP_ScanStopCallback* callback = g.stopCallback;
    g.stopCallback = nullptr;
    if (callback != nullptr) callback();
}

// Activity on the channel pushes the resume time back, but not in idle or while paused, where no
// resume is due.
void ActivityHook() {
    if (CP_ScanIsActive() && !CP_ScanIsPaused()) CP_ScanRestartResumeTimer();
}

void LookBackHook() {
    if (CP_ScanIsActive() && CP_RxPathGetOpenOnBusy() != 0) CP_ScanStartLookBack(800);
}

// The scan configuration of list `list`; false when a value cannot be read.
bool ReadConfig(uint16_t list, Config* c) {
    // The values go to a local array first, so *c stays as it was unless all eight could be read.
    if (!Loaded()) return false;
    uint32_t v[8];
    static constexpr uint32_t kIds[8] = {0x011006, 0x011007, 0x011008, 0x011009,
                                         0x01100A, 0x01100E, 0x01100F, 0x011018};
    for (int i = 0; i < 8; ++i) {
        if (!Read(kIds[i], list, &v[i])) return false;
    }
    c->specialMode = v[0];
    // A priority mode of 2 means the selected member holds that priority. Return modes 4 and 5 ask
    // for this to choose between the selected and the designated member.
    c->pri1Selected = v[1] == 2 ? 1 : 0;
    c->pri2Selected = v[2] == 2 ? 1 : 0;
    c->neverLandedFirst = v[3];
    c->returnMode = v[4];
    c->talkBack = v[5] != 0 ? 1 : 0;
    c->priorityTalkBack = v[6] != 0 ? 1 : 0;
    c->designated = static_cast<uint16_t>(v[7]);
    return true;
}

void EnterStarting() {
    DMR_SetActivityHook(ActivityHook);
    RXSTAT_ResumeStats();
    const uint16_t list = g.list;
    // Must come before the special-channel test and the choice of the shown member, which both
    // read g.cfg.
    if (!ReadConfig(list, &g.cfg)) {
        CP_ScanNotifyStartFailed(list, CP_SCAN_FAIL_CONFIG);
        SYSERR_Report(CP_ERR_SCAN_CONFIG, SYSERR_HERE(), list, 0);
        return Raise(CP_SCAN_EV_STOP);
    }
    g.listLoaded = 1;
    g.designated = CP_ScanChannelRef{g.cfg.designated, 0, list};
    CP_ScanSupportReset();
    // One entry alone gives nothing to scan between, and 0 means the list could not be built; both
    // end the start.
    if (CP_ScanCfgBuild(list, g.startMember) < 2) {
        CP_ScanNotifyStartFailed(list, CP_SCAN_FAIL_SHORT);
        SYSERR_Report(CP_ERR_SCAN_SHORT, SYSERR_HERE(), list, 0);
        return Raise(CP_SCAN_EV_STOP);
    }
    ClearLanded();
    g.cur = CP_ScanCfgFirstPresent(&g.entryIt);
    // Starting the references at the first entry gives return modes 1 and 2 a channel to go to
    // before anything has been landed on or used.
    g.target = g.lastActive = g.lastUsed = g.cur;
    g.landedValid = g.returnIsLanded = 1;
    g.paused = g.reactivate = g.sampling = g.userChanged = 0;
    CP_ScanStopResumeTimer();
    DMR_SetLookBackHook(LookBackHook);
    uint16_t shown;
    // Names the expected return channel as ChooseReturn would. Modes 1 and 2 fall to the default,
    // because their channel is the first entry at this point.
    switch (g.cfg.returnMode) {
        case 0: shown = g.designated.member; break;
        case 3: shown = g.startMember; break;
        case 4: shown = g.cfg.pri1Selected != 0 ? g.startMember : g.designated.member; break;
        case 5: shown = g.cfg.pri2Selected != 0 ? g.startMember : g.designated.member; break;
        default: shown = CP_ScanCfgFirstEntry().member; break;
    }
    CP_ScanNotifyStart(list, shown, g.startMember);
    if (g.startAtReturn != 0) return Raise(CP_SCAN_EV_GO_RETURN);
    if (CP_ScanCfgPriorityCount() != 0) CP_ScanStartSampleTimer(0);
    if (!CP_ScanIsSpecialChannel(g.startMember)) return Raise(CP_SCAN_EV_BEGIN_LIST);
    // Set before the event, as EnterOnReturn stays on the channel only when Stays() already sees
    // it.
    g.special = 1;
    Raise(CP_SCAN_EV_GO_RETURN);
}

void EnterPaused() {
    // Paused, not stopped, so the resume time can go on later. g.paused stays set until
    // CP_ScanRequestResume or a new start clears it.
    CP_ScanPauseResumeTimer();
    PERS_PostEvent(kPersReleaseReceiver, 0, 0, 0);
    g.paused = 1;
    // A pause made for the vote scan is internal and is not announced as a pause.
    if (g.voteHandover == 0) CP_ScanNotifyWord(CP_MSG_SCAN_PAUSED, g.list);
}

void EnterTuning() {
    // Drops a report left from the previous channel. Reports that come during this tune are stored
    // here and used by EnterChecking.
    g.pendingActivity = 0;
    CP_RxPathStop();
    Tune(g.cur, 1);
}

void EnterChecking() {
    // Coming back to the landed channel needs no new check, so it counts as active at once.
    if (Same(g.cur, g.landed)) return Raise(CP_SCAN_EV_ACTIVITY);
    const bool longer = PERS_GetAudioPathAMode() == 2 && CP_ScanTalkBackFlag(g.cur.member) != 0;
    // Started before the stored report is used: both states that follow, landed and next member,
    // stop the look-back again. The longer window applies when path A is in mode 2 and the member
    // has its talk-back flag set.
    CP_ScanStartLookBack(longer ? 1000 : 420);
    const uint32_t pending = g.pendingActivity;
    g.pendingActivity = 0;
    if (pending == 1) return Raise(CP_SCAN_EV_ACTIVITY);
    if (pending == 2) return Raise(CP_SCAN_EV_NO_ACTIVITY);
}

// Makes cur the landed channel and announces the change only when it differs from the reference in
// use.
void UpdateLanded() {
    if (!HasLanded()) {
        g.landedValid = 1;
        g.landed = g.cur;
        g.returnIsLanded = 1;
        return NoteReference(g.cur, 1);
    }
    const CP_ScanChannelRef& inUse = g.returnIsLanded == 1 ? g.landed : g.ret;
    // Worked out before the assignments below: inUse may refer to g.landed itself, and a
    // comparison after the copy would then find no difference.
    const bool differs = !Same(g.cur, inUse);
    const uint32_t wasLanded = g.returnIsLanded;
    if (differs) PostCleared();
    g.landed = g.cur;
    g.returnIsLanded = 1;
    // A voting group that replaces another landed channel sends the cleared message but no new
    // reference here.
    if (differs && !(g.cur.kind == 1 && wasLanded == 1)) NoteReference(g.cur, 1);
}

// Unlike UpdateLanded, this announces the target on each call, even when it is unchanged; only the
// cleared message depends on a difference.
void UpdateReturn() {
    if (!HasLanded()) {
        g.landedValid = 0;
        g.ret = g.target;
        g.returnIsLanded = 0;
        return NoteReference(g.target, 0);
    }
    const CP_ScanChannelRef& inUse = g.returnIsLanded == 1 ? g.landed : g.ret;
    if (!Same(g.target, inUse)) PostCleared();
    g.ret = g.target;
    g.returnIsLanded = 0;
    NoteReference(g.target, 0);
}

// Leaves a quiet channel when the PERS task is idle, else keeps waiting.
void LandedFinal() {
    if (PERS_IsStateIdle() != 0) return Raise(CP_SCAN_EV_RESUME);
    CP_ScanRestartResumeTimer();
}

// The checks run in order of precedence: wrong channel, return from a vote, a voting group,
// expired resume time, then priority sampling. The first that applies decides.
void EnterLanded() {
    RXSTAT_PauseStats();
    CP_ScanStopLookBack();
    // The active channel is not the expected one, so the recheck state finds out where the scan
    // stands.
    if (!IsActiveChannel(g.cur)) return Raise(CP_SCAN_EV_NOT_ACTIVE);
    const uint16_t roles = CP_ScanCfgRoles(g.cur.member);
    // On a priority member the sampling round has found what it was looking for and is over.
    if ((roles & 3) != 0) g.sampling = 0;
    if ((roles & 1) != 0) PERS_PostEvent(kPersPriority1Landed, 0, 0, 0);
    CP_ScanRestartResumeTimer();
    g.lastActive = g.cur;
    // Must precede UpdateLanded, which overwrites g.landed: the hook value is 1 when sampling came
    // back to the landed channel and 2 when it led to another one.
    if (g.samplingStarted != 0) {
        IOTXRX_CallScanHook(Same(g.cur, g.landed) ? 1 : 2);
        g.samplingStarted = 0;
    }
    UpdateLanded();
    // This landing follows the vote scan. Without this exit the group would be handed over again
    // at once.
    if (g.voteHandover != 0) {
        g.voteHandover = 0;
        return LandedFinal();
    }
    if (g.landed.kind == 1) {
        // A voting group: the vote scan takes over while this machine pauses.
        g.voteHandover = 1;
        // voteHandover is already set, so EnterPaused sends no paused message.
        Raise(CP_SCAN_EV_PAUSE);
        CP_VoteStart(g.landed.list);
        return;
    }
    if (CP_ScanResumeExpired() != 0) {
        CP_ScanClearResumeExpired();
        return LandedFinal();
    }
    if (CP_ScanCfgPriorityCount() == 0) return;
    if (CP_ScanSampleExpired() != 0 || g.sampling != 0) {
        CP_ScanClearSampleExpired();
        return Raise(CP_SCAN_EV_SAMPLE_DUE);
    }
    // A live timer in mode 1 or 2 keeps running; a stopped one or one left in the walk's mode 0 is
    // started in mode 1.
    if (CP_ScanSampleTimerState() == CP_SCAN_TIMER_STOPPED || CP_ScanSampleTimerMode() == 0) {
        CP_ScanStartSampleTimer(1);
    }
}

void EnterReleasing() {
    RXSTAT_ResumeStats();
    PERS_PostEvent(kPersReleaseReceiver, 0, 0, 0);
    ClearLanded();
    Raise(CP_SCAN_EV_RELEASED);
}

void StartSampleOnChannel() { CP_ScanStartSampleTimer(CP_GetRfState() == 1 ? 2 : 1); }

// Three ways on: start a round over the priority members when the sample time has expired,
// continue a round in progress, or take the next entry of the ordinary walk. Here priority members
// are tuned and checked, not measured as in Sample.
void EnterNextMember() {
    CP_ScanStopLookBack();
    if (g.held != 0) return Raise(CP_SCAN_EV_HELD);
    if (CP_ScanSampleExpired() != 0) {
        CP_ScanClearSampleExpired();
        CP_ScanPauseResumeTimer();
        g.sampling = 1;
        // Recorded once per round, for LandingMarks to use when the scan gets back to the landed
        // channel.
        g.serviceClear = PERS_IsServiceFlagClear();
        g.cur = Member(CP_ScanCfgFirstPriority(&g.priorityIt));
        if (Set(g.cur)) return Raise(CP_SCAN_EV_TUNE);
        if (!Set(g.landed)) return StepEntry();
        g.cur = g.landed;
        return Raise(CP_SCAN_EV_TUNE);
    }
    if (g.sampling != 0) {
        g.cur = Member(CP_ScanCfgNextPriority(&g.priorityIt));
        // The round is over. With a landed channel the scan tunes back to it; without one the
        // ordinary walk goes on where entryIt left it.
        if (!Set(g.cur)) {
            g.sampling = 0;
            if (!Set(g.landed)) {
                if (!SampleTimerInMode0()) CP_ScanStartSampleTimer(0);
                return StepEntry();
            }
            g.cur = g.landed;
            LandingMarks();
            if (CP_ScanSampleTimerState() != CP_SCAN_TIMER_RUNNING) StartSampleOnChannel();
            return Raise(CP_SCAN_EV_TUNE);
        }
        const bool onLanded = Same(g.cur, g.landed);
        // Set before the event that leads to the tune, as the marks belong to the next channel
        // requested.
        if (onLanded) LandingMarks();
        if (CP_GetRfState() == 1) {
            CP_ScanStartSampleTimer(2);
        } else if (onLanded) {
            CP_ScanStartSampleTimer(1);
        }
        return Raise(CP_SCAN_EV_TUNE);
    }
    if (CP_ScanCfgPriorityCount() != 0 && !SampleTimerInMode0()) CP_ScanStartSampleTimer(0);
    StepEntry();
}

// Chooses TARGET; false when the return mode is unknown (the scan stops).
bool ChooseReturn() {
    // Precedence: a user request, the landed channel, the return channel, then the return mode.
    // With landed 12, ret 30 and no request, the target is 12 when neverLandedFirst is 0 and 30
    // when it is 1. The request is cleared as it is used.
    if (Set(g.request)) {
        g.target = g.request;
        g.request = kNoRef;
        return true;
    }
    if (Set(g.landed) && g.cfg.neverLandedFirst == 0) {
        g.target = g.landed;
        return true;
    }
    if (Set(g.ret)) {
        g.target = g.ret;
        return true;
    }
    switch (g.cfg.returnMode) {
        case 0: g.target = g.designated; return true;
        case 1: g.target = g.lastActive; return true;
        case 2: g.target = g.lastUsed; return true;
        case 3: g.target.member = CP_ScanCfgSelectedMember(); return true;
        case 4:
            g.target = g.cfg.pri1Selected != 0 ? Member(CP_ScanCfgSelectedMember()) : g.designated;
            return true;
        case 5:
            g.target = g.cfg.pri2Selected != 0 ? Member(CP_ScanCfgSelectedMember()) : g.designated;
            return true;
        default:
            SYSERR_Report(CP_ERR_SCAN_RETURN_MODE, SYSERR_HERE(), g.cfg.returnMode, g.list);
            Raise(CP_SCAN_EV_STOP);
            return false;
    }
}

void EnterToReturn() {
    if (!ChooseReturn()) return;
    // Already on the channel, so no tune is needed. If a change is still pending, no event is
    // raised here and the tuning report moves the machine on.
    if (IsActiveChannel(g.target)) {
        if (IOTXRX_IsChangePending() == 0) Raise(CP_SCAN_EV_RETURN_ACTIVE);
        return;
    }
    TuneReturn(g.target);
}

// EnterResuming has already set the target, so ChooseReturn is not run again and a waiting request
// is not used up.
void EnterTuningReturn() { TuneReturn(g.target); }

void EnterOnReturn() {
    // The table leads back to the state that chooses and tunes the return channel, so the attempt
    // is repeated.
    if (!IsActiveChannel(g.target)) return Raise(CP_SCAN_EV_NOT_ACTIVE);
    CP_ScanRestartResumeTimer();
    PERS_PostEvent(kPersReleaseReceiver, 0, 0, 0);
    UpdateReturn();
    if (Stays()) return;
    if (CP_ScanCfgPriorityCount() != 0) {
        if (CP_ScanSampleExpired() != 0 || g.sampling != 0) {
            CP_ScanClearSampleExpired();
            return Raise(CP_SCAN_EV_SAMPLE_DUE);
        }
        // Stricter than in EnterLanded: a timer in mode 2 is started again in mode 1 as well.
        if (CP_ScanSampleTimerState() == CP_SCAN_TIMER_STOPPED || CP_ScanSampleTimerMode() != 1) {
            CP_ScanStartSampleTimer(1);
        }
    }
    // Without a reason to stay, the return channel is just a stop on the way and the walk goes on.
    if (g.startAtReturn == 0 && g.paused == 0) Raise(CP_SCAN_EV_RESUME);
}

void EnterLeavingReturn() {
    if (Stays()) return Raise(CP_SCAN_EV_HELD);
    ClearLanded();
    Raise(CP_SCAN_EV_RELEASED);
}

// Finds the scan's place again after the channel changed under it. A reference comes first, with
// ret before landed; otherwise the walk continues at its present entry.
void EnterRecheck() {
    if (Stays()) return Raise(CP_SCAN_EV_HELD);
    if (HasLanded()) {
        g.cur = Set(g.ret) ? g.ret : g.landed;
        if (IsActiveChannel(g.cur)) return Raise(CP_SCAN_EV_ON_ACTIVE);
        // Tuned from this state directly: the tuning report then leads to landed without passing
        // the activity check.
        return Tune(g.cur, 1);
    }
    g.cur = CP_ScanCfgEntryAt(&g.entryIt);
    Raise(CP_SCAN_EV_TUNE);
}

void EnterSampling() {
    // Cleared before the round, or the landed or return state would find it still expired and
    // start another one on the way back.
    CP_ScanClearSampleExpired();
    Sample(true);
}

// Picks the state to go on in after a pause or a selection. Holds come first, then a due sample,
// an interrupted round, the reference in use and last the ordinary walk.
void EnterResuming() {
    if (IOTXRX_QueryRegisteredHook() != 0) return Raise(CP_SCAN_EV_HELD);
    if (Stays()) return Raise(CP_SCAN_EV_GO_RETURN);
    if (CP_ScanSampleExpired() != 0) {
        CP_ScanClearSampleExpired();
        return Raise(CP_SCAN_EV_SAMPLE_DUE);
    }
    if (g.sampling != 0) return Raise(CP_SCAN_EV_TUNE);
    if (HasLanded()) {
        if (g.returnIsLanded == 1) {
            g.cur = g.landed;
            return Raise(CP_SCAN_EV_TUNE);
        }
        g.target = g.ret;
        return Raise(CP_SCAN_EV_RESUME_RETURN);
    }
    if (g.startAtReturn != 0) return Raise(CP_SCAN_EV_GO_RETURN);
    // Reads the entry at the cursor without stepping, so the member interrupted by the pause is
    // tried again.
    g.cur = CP_ScanCfgEntryAt(&g.entryIt);
    Raise(CP_SCAN_EV_TUNE);
}

void EnterSelecting() {
    const uint16_t member = g.selection;
    if (member == CP_SCAN_NONE) {
        SYSERR_Report(CP_ERR_SCAN_SELECT_NONE, SYSERR_HERE(), State(), 0);
        return Raise(CP_SCAN_EV_CONTINUE);
    }
    // A channel the user is holding keeps its reference.
    if (g.held == 0 && g.userSelected == 0) ClearLanded();
    CP_ScanCfgSetSelected(member);
    CP_ScanNotifyMemberWord(CP_MSG_SCAN_SELECTED, member, 0);
    if (CP_ScanIsSpecialChannel(member)) {
        g.ret.member = CP_SCAN_NONE;
        g.special = 1;
    } else if (g.special != 0) {
        g.special = 0;
        ClearLanded();
    }
    // Checked after the selected slot has been replaced. A member that takes part in the list
    // becomes the landed channel, and EnterResuming then tunes to it.
    if (CP_ScanCfgSelectedIncluded() || CP_ScanCfgContains(member)) {
        g.landed = Member(member);
        g.returnIsLanded = 1;
        NoteReference(g.landed, 1);
    }
    Raise(CP_SCAN_EV_CONTINUE);
}

// Tells the reason and goes back to the landed state, leaving the list unchanged.
void Refuse(uint32_t reason) {
    CP_ScanNotifyDeleteRefused(reason);
    Raise(CP_SCAN_EV_DELETE_REFUSED);
}

void EnterDeleting() {
    if (!Loaded()) SYSERR_Fatal(State(), g.list, SYSERR_HERE());
    // Without a landed channel there is nothing to delete. The refusal is sent, but the event is
    // the one for a finished deletion, so the channel is released and the scan moves on.
    if (g.landedValid != 1) {
        CP_ScanNotifyDeleteRefused(7);
        return Raise(CP_SCAN_EV_DELETED);
    }
    if (g.landed.kind == 1) return Refuse(9);
    const uint16_t roles = CP_ScanCfgRoles(g.landed.member);
    // The permissions to delete a priority-1 or priority-2 member. A failed read leaves 0, which
    // refuses.
    uint32_t may1 = 0, may2 = 0;
    Read(0x01101A, g.list, &may1);
    Read(0x01101B, g.list, &may2);
    // The tests use role bits, so a member with several roles must pass each: roles 3 needs both
    // permissions, and bit 4 refuses whatever the others say.
    if ((roles & 4) != 0) return Refuse(6);
    if (((roles & 1) != 0 && may1 == 0) || ((roles & 2) != 0 && may2 == 0)) return Refuse(5);
    // At least one other member has to remain to be scanned.
    if (CP_ScanCfgDistinctCount() < 2) return Refuse(4);
    if (CP_ScanCfgRemove(g.landed.member) == 0) {
        SYSERR_Report(CP_ERR_SCAN_DELETE_NONE, SYSERR_HERE(), g.landed.member, g.list);
        return Refuse(4);
    }
    CP_ScanNotifyBare(CP_MSG_SCAN_DELETED);
    Raise(CP_SCAN_EV_DELETED);
}

// Clearing the member number is enough to empty the request, since Set() looks at nothing else. A
// real member is looked up to get its kind and list too.
void SetRequest(uint16_t member) {
    if (member == CP_SCAN_NONE) {
        g.request.member = CP_SCAN_NONE;
    } else {
        g.request = CP_ScanCfgFind(member);
    }
}

}  // namespace

extern "C" {

void CP_ScanInit(void) {
    g.landed = g.ret = g.request = kNoRef;
    g.voteHandover = 0;
    CP_ScanCreateTimers();
    CP_ScanCfgClear();
    Machine::Start();
    Raise(CP_SCAN_EV_INIT);
}

// Entry for requests from outside. There is a single parking place, so a later request replaces an
// earlier one: pause and then stop during one measurement leaves just the stop.
// CP_ScanOnMeasurement raises it when the result comes.
void CP_ScanRaise(uint32_t event) {
    const uint32_t s = State();
    if (Running() && (s == CP_SCAN_ST_SAMPLING_LANDED || s == CP_SCAN_ST_SAMPLING_RETURN) && g.measPending != 0) {
        g.deferredEvent = event;
        return;
    }
    Raise(event);
}

// Accepted in idle only; list and start member are stored before the event because EnterStarting
// reads them. scanFirst 0 makes the scan go to its return channel first.
void CP_ScanRequestStart(uint8_t scanFirst, uint16_t list, uint16_t startMember) {
    if (!Running() || State() != CP_SCAN_ST_IDLE) {
        SYSERR_Report(CP_ERR_SCAN_START_REFUSED, SYSERR_HERE(), Running() ? State() : 0xFFFFFFFF, list);
        CP_ScanNotifyStartFailed(list, CP_SCAN_FAIL_NOT_IDLE);
        return;
    }
    g.list = list;
    g.startMember = startMember;
    g.startAtReturn = scanFirst != 0 ? 0 : 1;
    Raise(CP_SCAN_EV_START);
}

void CP_ScanRequestStop(CP_ScanStopCallback* callback) {
    // Stored before the event, since EnterIdle is what calls it. A stop during tuning waits for
    // the tuning report, so the callback may come later than this call returns.
    g.stopCallback = callback;
    CP_ScanRaise(CP_SCAN_EV_STOP);
    RXSTAT_PauseStats();
    DMR_SetActivityHook(nullptr);
}

void CP_ScanRequestPause(void) { CP_ScanRaise(CP_SCAN_EV_PAUSE); }

void CP_ScanRequestResume(void) {
    // Cleared before the event, or EnterResuming would still see a hold and go to the return
    // channel.
    g.userSelected = g.held = g.paused = 0;
    CP_ScanRaise(CP_SCAN_EV_CONTINUE);
    CP_ScanNotifyWord(CP_MSG_SCAN_RESUMED, g.list);
}

void CP_ScanRequestReturn(void) {
    // Stays set after the return, which keeps EnterOnReturn from resuming the walk until
    // CP_ScanReleaseHold clears it.
    g.startAtReturn = 1;
    CP_ScanRaise(CP_SCAN_EV_GO_RETURN);
}

void CP_ScanReleaseHold(uint8_t force) {
    uint32_t hold = 0;
    if (!Loaded() || !Read(0x01101C, g.list, &hold)) {
        SYSERR_Report(CP_ERR_SCAN_HOLD_CONFIG, SYSERR_HERE(), g.list, 0);
        CP_ScanRaise(CP_SCAN_EV_STOP);
        RXSTAT_PauseStats();
        return;
    }
    g.startAtReturn = 0;
    // While paused only startAtReturn changes, and it takes effect when the scan is resumed.
    if (g.paused != 0) return;
    // A landed or return channel is left at once when the list's setting is non-zero, the resume
    // time has expired or the caller forces it. Otherwise no event is raised.
    if (!HasLanded() || hold != 0 || CP_ScanResumeExpired() != 0 || force != 0) {
        CP_ScanClearResumeExpired();
        CP_ScanRaise(CP_SCAN_EV_RESUME);
    }
}

void CP_ScanRequestDelete(void) { CP_ScanRaise(CP_SCAN_EV_DELETE); }

void CP_ScanRequestSelect(uint16_t member) {
    // Overwritten by each call, so if the event is parked, EnterSelecting acts on the latest
    // member.
    g.selection = member;
    CP_ScanRaise(CP_SCAN_EV_SELECT);
}

void CP_ScanRequestHoldRelease(void) {
    g.held = 0;
    if (IOTXRX_QueryRegisteredHook() != 0) return;
    if (CP_ScanCfgPriorityCount() != 0) CP_ScanResumeSampleTimer();
    // Parked only in the return sampling state. In the landed one the table ignores this event, so
    // parking it would merely displace the measurement result.
    if (Running() && State() == CP_SCAN_ST_SAMPLING_RETURN && g.measPending != 0) {
        g.deferredEvent = CP_SCAN_EV_HOLD_RELEASED;
        return;
    }
    Raise(CP_SCAN_EV_HOLD_RELEASED);
}

// The user changed the channel: the scan is held there until a hold release, a transmission or a
// resume request clears the flag. The sample timer is paused, not stopped, so the first two can
// let it go on.
void CP_ScanOnUserChannel(uint16_t member) {
    if (Running() && State() == CP_SCAN_ST_IDLE) return;
    g.held = 1;
    g.userChanged = 1;
    SetRequest(member);
    CP_ScanStopResumeTimer();
    CP_ScanPauseSampleTimer();
    CP_ScanRaise(CP_SCAN_EV_USER_CHANNEL);
}

void CP_ScanOnUserSelect(uint16_t member) {
    g.userSelected = 1;
    SetRequest(member);
    // Raised at once: only requests wait for a pending measurement (a user
    // selection in the sampling states is refused and must not take the
    // result's place).
    Raise(CP_SCAN_EV_USER_SELECT);
}

void CP_ScanOnTransmit(void) {
    g.held = 0;
    if (IOTXRX_QueryRegisteredHook() != 0) return;
    if (CP_ScanCfgPriorityCount() != 0) CP_ScanResumeSampleTimer();
    Raise(CP_SCAN_EV_TRANSMIT);  // at once, as a user selection
}

// A report can overtake the tuning report. During tuning it is stored, the latest one winning, and
// EnterChecking raises it once the channel is up.
void CP_ScanOnActivity(void) {
    if (Running() && State() == CP_SCAN_ST_TUNING) {
        g.pendingActivity = 1;
        return;
    }
    Raise(CP_SCAN_EV_ACTIVITY);
}

void CP_ScanOnNoActivity(void) {
    if (Running() && State() == CP_SCAN_ST_TUNING) {
        g.pendingActivity = 2;
        return;
    }
    Raise(CP_SCAN_EV_NO_ACTIVITY);
}

void CP_ScanOnTuned(void) {
    // The channel has to be requested a second time. The tuned event is held back, so the machine
    // keeps waiting in its state for the report of the repeat.
    if (g.reactivate != 0) {
        g.reactivate = 0;
        if (g.lastEntry == CP_SCAN_NONE) SYSERR_Fatal(State(), 0x1029, SYSERR_HERE());
        CP_RequestChannel(g.lastEntry, 0);
        return;
    }
    Raise(CP_SCAN_EV_TUNED);
}

void CP_ScanMarkReactivate(const OS_Message* msg) {
    uint32_t word = 0;
    // A message too short to hold the word leaves it 0, which counts as the case to retry.
    if (msg->length >= sizeof(OS_Message) + 4) std::memcpy(&word, reinterpret_cast<const uint8_t*>(msg) + 8, 4);
    if (word != 0) {
        // The controller refused the channel (its registered hook holds the
        // radio): no retry follows, and a refusal is no reason to stop the
        // radio. Reported while a scan runs, then left to the user.
        if (Running() && State() != CP_SCAN_ST_IDLE) {
            SYSERR_Report(CP_ERR_SCAN_INVALID, SYSERR_HERE(), State(), 0x1028);
        }
        return;
    }
    g.reactivate = 1;
}

void CP_ScanOnMeasurement(const OS_Message* msg) {
    // Cleared first, so requests are no longer parked once the result has arrived.
    g.measPending = 0;
    const uint32_t s = State();
    // The scan left the sampling states while the measurement ran; the result is stale, and a
    // parked event no longer applies.
    if (s != CP_SCAN_ST_SAMPLING_LANDED && s != CP_SCAN_ST_SAMPLING_RETURN) {
        g.deferredEvent = 0;
        return;
    }
    // A waiting request takes the place of the result, whose level is then not looked at.
    if (g.deferredEvent != 0) {
        const uint32_t event = g.deferredEvent;
        g.deferredEvent = 0;
        return Raise(event);
    }
    CP_ScanMeasResult r{};
    std::memcpy(&r, reinterpret_cast<const uint8_t*>(msg) + sizeof(OS_Message), sizeof r);
    bool activity;
    // With a detection the level must exceed the detector's offset. Without one, -469 is enough
    // and -470 is not, unless the reference channel is of entry kind 6, where the level does not
    // matter.
    if (r.detected != 0) {
        activity = r.level > CP_GetRfLevelOffset(r.detectorValue);
    } else {
        const CP_ScanChannelRef& ref = s == CP_SCAN_ST_SAMPLING_LANDED ? g.landed : g.target;
        activity = r.level >= -469 || (Set(ref) && DB_GetEntryKindVia0518(ref.member) == 6);
    }
    // Quiet: the round goes on with the next priority member or ends.
    if (!activity) return Sample(false);
    CP_ScanPauseResumeTimer();
    // g.sampling is still 1, so if the tuned member proves inactive, EnterNextMember continues the
    // round instead of the ordinary walk.
    g.cur.member = static_cast<uint16_t>(r.member);
    Raise(CP_SCAN_EV_TUNE);
}

void CP_ScanOnSampleDue(void) { Raise(CP_SCAN_EV_SAMPLE_DUE); }

// Feeds return mode 2, which goes back to the last used channel.
void CP_ScanNoteUsedChannel(void) { g.lastUsed = g.cur; }

uint16_t CP_ScanGetList(void) { return g.list; }
// Also true before the machine runs, when its state says nothing yet.
bool CP_ScanIsActive(void) { return !Running() || State() != CP_SCAN_ST_IDLE; }
bool CP_ScanIsPaused(void) { return g.paused != 0; }
bool CP_ScanHasLanded(void) { return HasLanded(); }

// Idle and paused refuse, and so does the return channel while the paused flag is set; a machine
// that is not running permits.
uint8_t CP_ScanPermitsActivation(void) {
    if (!Running()) return 1;
    switch (State()) {
        case CP_SCAN_ST_IDLE:
        case CP_SCAN_ST_PAUSED: return 0;
        case CP_SCAN_ST_ON_RETURN: return g.paused == 0 ? 1 : 0;
        default: return 1;
    }
}

// Wider than CP_ScanIsHoldByUser: a registered hook holds the scan as well.
bool CP_ScanIsHeld(void) { return g.held != 0 || IOTXRX_QueryRegisteredHook() != 0; }
uint16_t CP_ScanGetLastUsed(void) { return g.lastUsed.member; }

bool CP_ScanIsCheckingOrLanded(void) {
    const uint32_t s = State();
    if ((s != CP_SCAN_ST_CHECKING && s != CP_SCAN_ST_LANDED) || !Set(g.cur)) return false;
    return CP_ScanTalkBackFlag(g.cur.member) == 0;
}

bool CP_ScanIsSampling(void) { return g.sampling != 0; }
bool CP_ScanIsUserSelected(void) { return g.userSelected != 0; }
bool CP_ScanIsHoldByUser(void) { return g.held != 0; }
bool CP_ScanIsUserChanged(void) { return g.userChanged != 0; }
bool CP_ScanIsStartAtReturn(void) { return g.startAtReturn != 0; }
bool CP_ScanCurIsLanded(void) { return Same(g.cur, g.landed); }
bool CP_ScanTargetIsReturn(void) { return Same(g.target, g.ret); }
bool CP_ScanIsChecking(void) { return State() == CP_SCAN_ST_CHECKING; }
bool CP_ScanIsLanded(void) { return State() == CP_SCAN_ST_LANDED; }
bool CP_ScanIsOnReturn(void) { return State() == CP_SCAN_ST_ON_RETURN; }
bool CP_ScanIsLandedOrOnReturn(void) { return CP_ScanIsLanded() || CP_ScanIsOnReturn(); }

// Either priority bit selects the priority setting, even combined with others: roles 5 (priority 1
// and selected) gives priorityTalkBack, roles 4 gives talkBack.
uint8_t CP_ScanTalkBackFlag(uint16_t member) {
    return (CP_ScanCfgRoles(member) & 3) != 0 ? g.cfg.priorityTalkBack : g.cfg.talkBack;
}

// Follows the member to its channel entry, from there to a second entry and to that entry's flag.
// A failed read at any step makes the member an ordinary one.
bool CP_ScanIsSpecialChannel(uint16_t member) {
    if ((g.cfg.specialMode != 1 && g.cfg.specialMode != 2) || g.listLoaded == 0 || !Loaded()) return false;
    uint32_t channel = 0, entry = 0, flag = 0;
    return Read(0x010701, member, &channel) && Read(0x010518, channel, &entry) && Read(0x011542, entry, &flag) &&
           flag != 0;
}

// The highest role wins: flags 6 give class 2, and 8, a member without a role, gives 0.
uint32_t CP_ScanPriorityClass(uint16_t memberFlags) {
    if ((memberFlags & 1) != 0) return 1;
    if ((memberFlags & 2) != 0) return 2;
    if ((memberFlags & 4) != 0) return 3;
    return 0;
}

void CP_ScanGetViewForTest(CP_ScanView* out) {
    const FsmRecord& r = Machine::Record();
    *out = CP_ScanView{r.state, r.prevState, r.running, g.cur, g.landed, g.ret, g.lastActive, g.lastUsed,
                       g.target, g.request, g.list, g.startMember, g.landedValid, g.returnIsLanded, g.sampling,
                       g.measPending, g.startAtReturn, g.held, g.userChanged, g.userSelected, g.samplingStarted,
                       g.serviceClear, g.voteHandover, g.paused, g.listLoaded, g.special, g.pendingActivity,
                       g.deferredEvent, g.lastEntry, g.reactivate};
}

void CP_ScanSetLandedForTest(const CP_ScanChannelRef* landed) {
    g.landed = *landed;
    g.returnIsLanded = 1;
}

void CP_ScanSetListForTest(uint16_t list) { g.list = list; }

// Writes the state directly, so the entry action of that state does not run.
void CP_ScanForceStateForTest(uint32_t state) {
    if (FsmRecord* r = Machine::Machine()) r->state = state;
}

void CP_ScanResetForTest(void) {
    Machine::ResetForTest();
    CP_ScanTimersResetForTest();
    g = Fresh();
}

}  // extern "C"
