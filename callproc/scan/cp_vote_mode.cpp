/*
 * Runs the life of a vote scan from start through pause and resume to its end, and answers
 * questions about it. CP_VoteModeStart sets up the other vote parts and then dispatches the start
 * event; later events come in through CP_VoteModeOnEvent, and entering a state queues work for the
 * channel and check parts or sends notifications where needed. CP_VoteScanClose takes the parts
 * down in reverse order. A single heap record marks that a scan exists, while the group number and
 * the machine are static and outlive it.
 */
#include "callproc/scan/cp_vote_mode.h"

#include <cstring>

#include "callproc/audio/cp_rf_tracker.h"
#include "callproc/core/cp_radio_mode.h"
#include "callproc/scan/cp_scan_support.h"
#include "callproc/scan/cp_vote_channel.h"
#include "callproc/scan/cp_vote_hold.h"
#include "callproc/scan/cp_vote_queue.h"
#include "callproc/scan/cp_vote_check.h"
#include "callproc/scan/cp_vote_members.h"
#include "callproc/scan/cp_vote_requests.h"
#include "callproc/scan/cp_vote_trace.h"
#include "dmr/dmr_services.h"
#include "drivers/audio_paths.h"
#include "radio_hw/rx_status.h"
#include "storage/db_image.h"
#include "system/os_heap.h"
#include "system/syserr.h"

namespace {

constexpr uint32_t kOptionId = 0x011032;

// group and stopCallback are left in place when CP_VoteScanClose frees the record, so
// CP_VoteScanNotifyEnd can still use them.
struct Module {
    CP_VoteMode* record;
    uint32_t group;
    FsmRecord machine;
    CP_VoteStopCallback* stopCallback;
};
Module g{};

CP_VoteMode& Need() {
    if (g.record == nullptr) SYSERR_Fatal(g.machine.state, g.group, SYSERR_HERE());
    return *g.record;
}

void Queue(uint32_t cls, uint32_t value) { CP_ScanQueueEventPair(cls, value); }

uint16_t CurrentMember() { return CP_VoteGetMember(CP_VoteChannelCurrent()); }

void EnterEnded() { Need(); }

void EnterRunning() {
    Need().paused = 0;
    CP_VoteNotifyStarted(static_cast<uint16_t>(g.group), CurrentMember());
}

// paused is set at once, although the channel and check parts have yet to handle their events; the
// paused state itself is entered only on event 3.
void EnterPausing() {
    Need().paused = 1;
    Queue(CP_VOTE_CLASS_CHANNEL, 26);
    Queue(CP_VOTE_CLASS_CHECK, 17);
}

void EnterPausingResume() { Need().paused = 1; }

void EnterStopping() {
    Need().paused = 1;
    if (CP_VoteChannelIsHolding() != 0) CP_VoteNotifyReleased();
    Queue(CP_VOTE_CLASS_CHANNEL, 26);
    Queue(CP_VOTE_CLASS_CHECK, 17);
}

// Drops the pending entry so that a choice made before the pause is not taken up after it.
void EnterPaused() {
    Need().paused = 1;
    CP_ScanResetListLimit();
    CP_VoteNotifyPaused(g.group);
}

void EnterPausedUser() {
    Need().paused = 1;
    Queue(CP_VOTE_CLASS_CHANNEL, 24);
}

// paused is cleared before the hold rules are called, so CP_VoteModeIsPaused already answers 0 to
// them. 27 and 18 are the counterparts of the 26 and 17 queued on pausing.
void EnterResumed() {
    Need().paused = 0;
    Queue(CP_VOTE_CLASS_CHANNEL, 27);
    Queue(CP_VOTE_CLASS_CHECK, 18);
    CP_VoteHoldOnModeEvent();
    CP_VoteNotifyResumed(g.group);
}

struct ModeDef {
    static constexpr uint32_t kStates = 8;
    static constexpr uint32_t kEvents = 6;
    static constexpr uint32_t I = kStates + 2;  // invalid
    // Rows are the present state, columns the event. A pause runs 1, 2, 5. A resume that comes
    // before event 3 gives 1, 2, 3, 7, so the pause still completes before the scan goes on. A
    // stop waits in state 4 for event 3, but from state 5 it leads straight to 0.
    static constexpr uint32_t kNext[kStates][kEvents] = {
        {1, I, I, 0, I, I},  // ended
        {I, 2, 4, I, I, I},  // running
        {I, I, 4, 5, 3, I},  // pausing
        {I, I, 4, 7, I, I},  // pausing, resume pending
        {I, I, 4, 0, I, I},  // stopping
        {I, I, 0, I, 7, 6},  // paused
        {I, I, 4, I, 7, 6},  // paused on a user selection
        {I, 2, 4, I, I, I},  // resumed
    };
    static constexpr FsmAction* kActions[kStates] = {
        EnterEnded,  EnterRunning, EnterPausing,    EnterPausingResume,
        EnterStopping, EnterPaused, EnterPausedUser, EnterResumed,
    };
    static constexpr FsmOptions kOptions = [] {
        FsmOptions o;
        o.startRunsAction = false;
        o.invalid = FsmInvalidMode::kReport;
        o.invalidNumber = CP_ERR_VOTE_MODE_INVALID;
        o.unexpected = FsmUnexpectedMode::kFatal;
        return o;
    }();
};
using ModeFsm = FsmTable<ModeDef>;

bool MachineRuns() { return g.record->machine != nullptr && g.record->machine->running != 0; }

// The DMR layer's activity hook while a vote scan runs.
void ActivityHook() { CP_VoteHoldOnActivity(); }

bool NeedLoaded(uint32_t id) {
    if (!DB_IsLoaded(DB_IdDatabase(id))) SYSERR_Fatal(id, g.group, SYSERR_HERE());
    return true;
}

}  // namespace

extern "C" {

// group is stored first because the parameter reads and CP_VoteBuildList go by it. The list and
// the channel part must be ready before the start event, since EnterRunning looks up the current
// member through both.
void CP_VoteModeStart(uint16_t group) {
    g.group = group;
    CP_ScanTraceClearReleaseStart();
    CP_ScanSupportReset();
    CP_VoteEventsCreate();
    if (g.record == nullptr) {
        g.record = static_cast<CP_VoteMode*>(OS_Malloc(sizeof(CP_VoteMode)));
        *g.record = CP_VoteMode{};
    }
    CP_VoteMode& r = *g.record;
    if (r.machine == nullptr) {
        ModeFsm::Start(&g.machine, CP_VMODE_ENDED, false);
        r.machine = &g.machine;
    }
    r.paused = 0;
    r.startFlag = 0;
    r.votingSystem = 0;
    r.rfState = 0;
    r.audioPathState = 0;
    r.modeWord = 0;
    r.option = CP_VoteGroupParamU16(kOptionId) == 1 ? 1 : 0;
    DMR_SetActivityHook(ActivityHook);
    CP_VoteBuildList();
    CP_VoteHoldInit();
    CP_VoteChannelStart();
    CP_VoteCheckStart();
    r.votingSystem = 1;
    CP_ScanTraceVotingSystem();
    // A vote needs at least two members. CP_VoteScanClose frees the record, so r must not be used
    // after it, and the start event is not sent.
    if (CP_VoteCountAvailable() <= 1) {
        CP_VoteScanClose();
        CP_VoteNotifyStartFailed(group);
        return;
    }
    CP_VoteModeDispatch(CP_VMODE_EV_START);
}

void CP_VoteScanClose(void) {
    CP_ScanTraceVoteTime(0);
    CP_VoteCheckFree();
    CP_VoteChannelStop();
    CP_VoteHoldFree();
    CP_VoteFreeList();
    if (g.record != nullptr) {
        if (g.record->machine != nullptr) {
            // The machine is static and is only marked as stopped. With the record gone, the next
            // start finds no machine pointer and begins again in the ended state.
            g.record->machine->running = 0;
            g.record->machine = nullptr;
        }
        OS_Free(g.record);
        g.record = nullptr;
    }
    CP_VoteModeRfListeners(true);
    DMR_SetActivityHook(nullptr);
    CP_VoteEventsFree();
}

bool CP_VoteScanEnded(void) {
    if (g.record == nullptr) return true;
    if (!MachineRuns()) return false;
    return g.record->machine->state == CP_VMODE_ENDED;
}

// Shifts values 0 to 4 to events 1 to 5, so event 0, which leads from ended to running, cannot be
// sent this way.
void CP_VoteModeOnEvent(uint32_t value) {
    if (g.record == nullptr || value > 4) return;
    CP_VoteModeDispatch(value + 1);
}

void CP_VoteModeDispatch(uint32_t event) { ModeFsm::Dispatch(&g.machine, event); }

void CP_VoteSetStopCallback(CP_VoteStopCallback* callback) { g.stopCallback = callback; }

void CP_VoteScanNotifyEnd(void) {
    CP_VoteNotifyEnded(g.group);
    // The callback is taken out before it is called, so it runs once and a new one that it sets is
    // not wiped afterwards.
    CP_VoteStopCallback* cb = g.stopCallback;
    g.stopCallback = nullptr;
    if (cb != nullptr) cb();
}

void CP_VoteModeRfListeners(bool detach) {
    if (detach) {
        CP_RemoveRfFirstReportHook(CP_VoteOnRfTracker);
        IOTXRX_RemoveLevelMonitor(CP_VoteRfStateListener);
        return;
    }
    CP_AddRfFirstReportHook(CP_VoteOnRfTracker);
    IOTXRX_AddLevelMonitor(CP_VoteRfStateListener, 0, 6, 0);
}

void CP_VoteModeStoreReport(uint32_t rfState, uint32_t audioPathState, uint32_t modeWord) {
    if (g.record == nullptr) {
        SYSERR_Report(CP_ERR_VOTE_STORE_REPORT, SYSERR_HERE(), rfState, modeWord);
        return;
    }
    g.record->rfState = rfState;
    g.record->audioPathState = audioPathState;
    g.record->modeWord = modeWord;
}

void CP_VoteModeStoreCurrent(void) {
    if (g.record == nullptr) {
        SYSERR_Report(CP_ERR_VOTE_STORE_CURRENT, SYSERR_HERE(), 0, 0);
        return;
    }
    g.record->rfState = CP_GetRfState();
    g.record->audioPathState = PERS_GetAudioPathAValue();
    g.record->modeWord = CP_GetRadioModeRecord()->mode2;
}

bool CP_VoteScanExists(void) { return g.record != nullptr; }
bool CP_VoteScanExists2(void) { return g.record != nullptr; }
uint8_t CP_VoteModeIsPaused(void) { return g.record != nullptr ? g.record->paused : 0; }
bool CP_VoteScanIsPaused(void) { return g.record != nullptr && g.record->paused != 0; }
bool CP_VoteScanIsHolding(void) { return g.record != nullptr && CP_VoteChannelIsHolding() != 0; }

// Paused on a user selection still counts as active while the channel part holds no member; plain
// paused does not. Without a running machine the record alone is enough.
bool CP_VoteModeIsActive(void) {
    if (g.record == nullptr) return false;
    if (!MachineRuns()) return true;
    switch (g.record->machine->state) {
        case CP_VMODE_PAUSED: return false;
        case CP_VMODE_PAUSED_USER: return CP_VoteChannelIsHolding() == 0;
        default: return true;
    }
}

uint32_t CP_VoteGroup(void) { return g.group; }

uint16_t CP_VoteGroupParamU16(uint32_t id) {
    NeedLoaded(id);
    return static_cast<uint16_t>(DB_ReadParam(nullptr, id, g.group, 0, 16, 0, 0));
}

int16_t CP_VoteGroupParamS16(uint32_t id) {
    NeedLoaded(id);
    return static_cast<int16_t>(DB_ReadParam(nullptr, id, g.group, 0, 16, 1, 0));
}

uint32_t CP_VoteSystem(void) { return g.record != nullptr ? g.record->votingSystem : 0; }
bool CP_VoteSystemIsFull(void) { return g.record != nullptr && g.record->votingSystem == 3; }
bool CP_VoteSystemIsPartial(void) { return g.record != nullptr && g.record->votingSystem == 2; }
// True without a scan, which keeps it the exact opposite of full or partial.
bool CP_VoteSystemIsNonDigital(void) {
    return g.record == nullptr || (g.record->votingSystem != 2 && g.record->votingSystem != 3);
}
bool CP_VoteSystemNotFull(void) { return g.record == nullptr || g.record->votingSystem != 3; }
uint8_t CP_VoteModeStartFlag(void) { return g.record != nullptr ? g.record->startFlag : 0; }
bool CP_VoteModeOption(void) { return g.record == nullptr || g.record->option != 0; }

// A call without a record is reported as an error here. The 0 it returns matches neither RF state
// 1 nor 2, the values that CP_VoteTakeReference acts on.
uint32_t CP_VoteModeRfState(void) {
    if (g.record == nullptr) {
        SYSERR_Report(CP_ERR_VOTE_RF_STATE, SYSERR_HERE(), 0, 0);
        return 0;
    }
    return g.record->rfState;
}

uint32_t CP_VoteModeWord(void) {
    if (g.record == nullptr) {
        SYSERR_Report(CP_ERR_VOTE_MODE_WORD, SYSERR_HERE(), 0, 0);
        return 0;
    }
    return g.record->modeWord;
}

bool CP_VoteModeWordOneOrTwo(void) {
    const uint32_t w = CP_VoteModeWord();
    return w == 1 || w == 2;
}
bool CP_VoteModeWordIsOne(void) { return CP_VoteModeWord() == 1; }

const CP_VoteMode* CP_VoteModePeek(void) { return g.record; }
const FsmRecord* CP_VoteModeMachineRecord(void) { return &g.machine; }

void CP_VoteModeResetForTest(void) {
    if (g.record != nullptr) OS_Free(g.record);
    g = Module{};
    ModeFsm::ResetForTest();
}

// The forced record has no machine, so CP_VoteScanEnded answers false and CP_VoteModeIsActive
// true. The other vote parts are not started.
void CP_VoteModeForceForTest(bool exists, uint8_t paused) {
    if (!exists) {
        if (g.record != nullptr) OS_Free(g.record);
        g.record = nullptr;
        return;
    }
    if (g.record == nullptr) g.record = static_cast<CP_VoteMode*>(OS_Malloc(sizeof(CP_VoteMode)));
    *g.record = CP_VoteMode{};
    g.record->paused = paused;
}

}  // extern "C"

