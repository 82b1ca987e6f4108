/*
 * Moves the radio between the members of the voting group with a state machine.
 * CP_VoteChannelOnEvent looks up the next state with Next, and CP_VoteChannelEnter stores it and
 * runs its entry action, which may queue events to the check and mode machines or follow up with
 * an event of its own. One heap record, made by CP_VoteChannelStart and freed by
 * CP_VoteChannelStop, keeps the state, the member indexes and the request in use.
 * CP_VoteChannelSelect and CP_VoteChannelForce only note an entry in it; the tune happens when
 * EnterTuning next runs.
 */
#include "callproc/scan/cp_vote_channel.h"

#include "callproc/audio/cp_audio_arbitration.h"
#include "callproc/scan/cp_vote_hold.h"
#include "callproc/scan/cp_vote_mode.h"
#include "callproc/scan/cp_vote_queue.h"
#include "callproc/scan/cp_vote_members.h"
#include "callproc/scan/cp_vote_requests.h"
#include "callproc/scan/cp_vote_trace.h"
#include "storage/db_accessors.h"
#include "system/os_heap.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"

namespace {

constexpr uint32_t kStates = 14;
// This mute condition is set while searching and cleared by listening, holding and
// CP_VoteChannelStop, so it does not outlive the machine.
constexpr uint32_t kMuteVote = 8;
constexpr uint32_t kRetryMs = 100;
constexpr uint32_t kListenMs = 750;

CP_VoteChannel* g = nullptr;
OS_Timer* g_timer = nullptr;

void Queue(uint32_t cls, uint32_t value) { CP_ScanQueueEventPair(cls, value); }
void Follow(uint32_t value) { CP_ScanSetPendingEvent(CP_VOTE_CLASS_CHANNEL, value); }

CP_VoteChannel& Need() {
    if (g == nullptr) SYSERR_Fatal(0, 0, SYSERR_HERE());
    return *g;
}

void StopTimer() {
    if (g_timer != nullptr && OS_TimerIsValid(g_timer)) OS_TimerStop(g_timer);
}

void StartTimer(uint32_t ms) {
    if (g_timer != nullptr && OS_TimerIsValid(g_timer)) OS_TimerStart(g_timer, ms);
}

void EnterSearching() {
    Queue(CP_VOTE_CLASS_CHECK, 5);
    // States 1, 7 and 9 lead here with holding at 0, so the hold-time check inside CP_VoteHoldStop
    // queues nothing and only the resume timer is stopped.
    CP_VoteHoldStop();
    CP_SetAudioMuteCondition(kMuteVote, 1);
}

// Check event 6 makes the check machine stop its sampler if one runs and answer with event 29,
// which takes this machine from state 3 to tuning.
void EnterHandedOver() { Queue(CP_VOTE_CLASS_CHECK, 6); }

void EnterTuning() {
    CP_VoteChannel& r = Need();
    StopTimer();
    CP_VoteModeRfListeners(false);
    uint16_t entry = r.current;
    bool forced = false;
    // A forced entry wins over a selected one, and a selected one over the current member. A
    // selection passed over by a force stays pending until a later tune uses it or holding or
    // event 24 drops it.
    if (r.forced != CP_VOTE_NO_ENTRY) {
        entry = r.forced;
        r.forced = CP_VOTE_NO_ENTRY;
        forced = true;
    } else if (r.selectionPending != 0) {
        entry = r.selected;
        r.selectionPending = 0;
    }
    r.request = CP_VoteChannelMakeRequest(entry);
    // Rule 0 makes EnterListening go on to holding at once, so a forced member is held without
    // waiting for a verdict.
    if (forced) r.request.rx.rule = 0;
    if (CP_VoteTuneEntry(entry, &r.request) == 0) Queue(CP_VOTE_CLASS_CHANNEL, 31);
}

void EnterHolding() {
    CP_VoteChannel& r = Need();
    StopTimer();
    r.selectionPending = 0;
    const uint16_t pending = CP_VoteGetPending();
    if (pending != r.current) {
        r.current = pending;
        CP_VoteNotifyCurrent(CP_VoteGetMember(pending));
    }
    CP_VoteNotifyHolding(CP_VoteGetMember(r.current));
    // Must be set before CP_VoteHoldCheckAll, because the hold rules act only on a member that is
    // held.
    r.holding = 1;
    CP_VoteHoldCheckAll();
    CP_SetAudioMuteCondition(kMuteVote, 0);
    CP_ScanTraceChannelTime(2);
    CP_ScanTraceCurrent(r.current);
}

// Event 22 takes a check machine in state 3 to 4. The event 5 that EnterSearching queues later
// then starts a check of the pending member (4 to 10) instead of a new sweep (3 to 5).
void EnterMovingOn() {
    Queue(CP_VOTE_CLASS_CHECK, 22);
    Follow(25);
}

void EnterReleasing() {
    CP_VoteNotifyReleased();
    Need().holding = 0;
    CP_ScanTraceChannelTime(3);
    Follow(25);
}

void EnterStopped() {
    Need().holding = 0;
    Queue(CP_VOTE_CLASS_MODE, 2);
}

void EnterRetryWait() { StartTimer(kRetryMs); }

void EnterGivingUp() { Queue(CP_VOTE_CLASS_MODE, 1); }

void EnterListening() {
    StartTimer(kListenMs);
    CP_SetAudioMuteCondition(kMuteVote, 0);
    CP_ScanTraceChannelTime(1);
    if (Need().request.rx.rule == 0) Follow(32);
}

void EnterNextRank() {
    StopTimer();
    if (CP_VoteModeRfState() == 2) return Follow(25);
    const uint16_t pending = CP_VoteGetPending();
    if (CP_VoteModeRfState() == 1) CP_VoteRaiseDetector(pending);
    uint16_t next = CP_VOTE_NO_ENTRY;
    if (CP_VoteFindNextRank(pending, &next)) {
        // The selection must be in place before event 33, since that event enters tuning, which
        // reads it.
        CP_VoteChannelSelect(next);
        return Follow(33);
    }
    Follow(25);
}

// Entry actions by state: 0 initial, 1 started, 2 searching, 3 handed over
// to the channel check, 4 tuning, 5 holding, 6 moving on, 7 releasing,
// 8 pausing, 9 stopped, 10 waiting after a failed tune, 11 giving up,
// 12 listening after a tune, 13 trying the next-ranked member.
void (*const kEntry[kStates])() = {
    nullptr,        nullptr,          EnterSearching, EnterHandedOver, EnterTuning,
    EnterHolding,   EnterMovingOn,    EnterReleasing, nullptr,         EnterStopped,
    EnterRetryWait, EnterGivingUp,    EnterListening, EnterNextRank,
};

// The next state for an event in a state, or kStates when it is ignored.
uint32_t Next(uint32_t value, uint32_t s) {
    // Equal to kStates, so the single range test in CP_VoteChannelOnEvent drops ignored events.
    constexpr uint32_t X = kStates;
    switch (value) {
        case 24: return (s == 1 || s == 2) ? 3 : s == 5 ? 5 : (s == 8 || s == 9 || s == 12) ? 4 : X;
        case 25: return (s == 1 || s == 7 || s == 9) ? 2 : (s == 5 || s == 6 || s == 13) ? 7 : X;
        // A pause during hand-over, tuning or the retry wait goes to state 8, which waits for
        // event 29, 30, 31 or 34 before it stops in 9.
        case 26: return (s == 3 || s == 4 || s == 10) ? 8 : (s == 11 || s == 12 || s == 5) ? 9 : X;
        case 27: return s == 5 ? 5 : s == 9 ? 4 : X;
        case 28: return (s == 5 || s == 13) ? 6 : X;
        case 29: return (s == 2 || s == 3) ? 4 : s == 8 ? 9 : X;
        case 30: return s == 8 ? 9 : s == 10 ? 4 : s == 4 ? 12 : X;
        case 31: return s == 4 ? 10 : s == 8 ? 9 : X;
        case 32: return s == 12 ? 5 : X;
        case 33: return s == 12 ? 13 : s == 13 ? 4 : X;
        case 34: return s == 10 ? 11 : s == 12 ? 5 : s == 8 ? 9 : X;
        case 35: return s == 2 ? 5 : X;
        default: return X;
    }
}

}  // namespace

extern "C" {

void CP_VoteChannelStart(void) {
    if (g == nullptr) g = static_cast<CP_VoteChannel*>(OS_Malloc(sizeof(CP_VoteChannel)));
    *g = CP_VoteChannel{};
    uint16_t first = 0;
    CP_VoteFirstInRotation(&first);
    g->current = first;
    g->selected = first;
    // The cleared record holds 0 here, which is a valid entry, so "none" has to be written
    // explicitly.
    g->forced = CP_VOTE_NO_ENTRY;
    if (g_timer == nullptr || !OS_TimerIsValid(g_timer)) {
        g_timer = OS_TimerCreateEventForTask(CP_VOTE_MSG_CHANNEL_TIMER, OS_TASK_CP);
    }
    CP_VoteChannelEnter(1);
}

void CP_VoteChannelStop(void) {
    CP_SetAudioMuteCondition(kMuteVote, 0);
    if (g_timer != nullptr) OS_TimerDelete(&g_timer);
    g_timer = nullptr;
    if (g != nullptr) OS_Free(g);
    g = nullptr;
}

void CP_VoteChannelEnter(uint32_t state) {
    CP_VoteChannel& r = Need();
    if (state >= kStates) SYSERR_Fatal(state, r.state, SYSERR_HERE());
    r.state = state;
    if (kEntry[state] != nullptr) kEntry[state]();
}

void CP_VoteChannelOnEvent(uint32_t value) {
    if (g == nullptr) return;
    const uint32_t s = g->state;
    // This runs even when the event is then ignored. In state 4, for example, 24 causes no
    // transition, but the cleared rule makes EnterListening hold the member as soon as the tune is
    // done.
    if (value == 24) {
        g->selectionPending = 0;
        g->request.rx.rule = 0;
    }
    const uint32_t next = Next(value, s);
    if (next >= kStates) return;
    // Leaving the held member by a release or a stop closes its release-time line.
    if (s == 5 && (value == 25 || value == 26 || value == 28)) CP_ScanTraceReleaseTime();
    CP_VoteChannelEnter(next);
}

uint16_t CP_VoteChannelCurrent(void) { return g != nullptr ? g->current : 0; }

void CP_VoteChannelSetCurrent(uint16_t entry) {
    if (g != nullptr) g->current = entry;
}

uint8_t CP_VoteChannelIsHolding(void) { return g != nullptr ? g->holding : 0; }

void CP_VoteChannelSelect(uint16_t entry) {
    if (g == nullptr) return;
    g->selected = entry;
    g->selectionPending = 1;
}

void CP_VoteChannelForce(uint16_t member) {
    if (g == nullptr || member == 0xFFFF) return;
    // Takes a member, not an index as CP_VoteChannelSelect does; one that is not in the group
    // leaves an earlier force in place.
    const uint16_t i = CP_VoteFindMember(member);
    if (i != CP_VOTE_NO_ENTRY) g->forced = i;
}

CP_VoteChannelRequest CP_VoteChannelMakeRequest(uint16_t entry) {
    CP_VoteChannelRequest q{};
    q.coded = CP_VoteIsCoded(entry) ? 1 : 0;
    q.detectorValue = CP_VoteDetectorValue(entry);
    const uint8_t kind6 = DB_GetEntryKindVia0518(CP_VoteGetMember(entry)) == 6 ? 1 : 0;
    q.rx.rule = CP_VoteModeOption() ? 2 : 1;
    q.rx.path_a_check = 1;
    q.rx.open_on_busy = kind6;
    q.rx.close_on_free = kind6;
    return q;
}

const CP_VoteChannel* CP_VoteChannelPeek(void) { return g; }

}  // extern "C"
