/*
 * Decides when the held member is let go. The rules queue event 25 to release it, 28 to move on to
 * another member and 24 to stay on a channel, all for the vote-channel machine. Conditions such as
 * a user's hold, a block or a suspend are flags in one record; a resume timer and a hold timer
 * bring the rules back later. Most outside triggers go through Entry, which pumps the queue
 * afterwards, while CP_VoteHoldCheck and CP_VoteHoldCheckAll only queue and leave the pumping to
 * their caller.
 */
#include "callproc/scan/cp_vote_hold.h"

#include "callproc/audio/cp_rf_tracker.h"
#include "callproc/core/cp_channel_activation.h"
#include "callproc/scan/cp_vote_channel.h"
#include "callproc/scan/cp_vote_mode.h"
#include "callproc/scan/cp_vote_queue.h"
#include "callproc/scan/cp_vote_check.h"
#include "pers/pers_host.h"
#include "radio_hw/txrx_ctrl.h"
#include "system/os_heap.h"
#include "system/os_task.h"
#include "system/os_timer.h"

namespace {

CP_VoteHoldRules* g = nullptr;
OS_Timer* g_resume = nullptr;
OS_Timer* g_hold = nullptr;
bool g_queued = false;  // an entry point queued an event: it pumps

bool Valid(const OS_Timer* t) { return t != nullptr && OS_TimerIsValid(t); }
void Stop(OS_Timer* t) {
    if (Valid(t)) OS_TimerStop(t);
}
void Start(OS_Timer* t, uint32_t ms) {
    if (Valid(t)) OS_TimerStart(t, ms);
}

void Queue(uint32_t value) {
    if (CP_ScanQueueEventPair(CP_VOTE_CLASS_CHANNEL, value) != 0) g_queued = true;
}

bool HookHolds() { return IOTXRX_QueryRegisteredHook() != 0; }
bool Holding() { return CP_VoteChannelIsHolding() != 0; }
bool ModePaused() { return CP_VoteModeIsPaused() != 0; }

uint16_t ResumeTime(uint32_t id) {
    const uint16_t ms = CP_VoteGroupParamU16(id);
    // With the mode option off a time below the minimum is raised to it; with it on the parameter
    // is used as it stands.
    if (!CP_VoteModeOption() && ms < CP_VOTE_MIN_RESUME_MS) return CP_VOTE_MIN_RESUME_MS;
    return ms;
}

// Runs an entry point's rule while the vote scan exists, then pumps the
// queue when the rule queued something.
template <typename Rule>
void Entry(Rule rule) {
    if (g == nullptr || !CP_VoteScanExists()) return;
    // Entry points can nest, as in CP_VoteHoldOnModeEvent. The flag is cleared for this rule alone
    // and then merged back, so the outer call still sees what was queued before and inside.
    const bool outer = g_queued;
    g_queued = false;
    rule(*g);
    const bool queued = g_queued;
    g_queued = outer || queued;
    if (queued) CP_VotePumpEvents();
}

}  // namespace

extern "C" {

void CP_VoteHoldInit(void) {
    if (g == nullptr) g = static_cast<CP_VoteHoldRules*>(OS_Malloc(sizeof(CP_VoteHoldRules)));
    *g = CP_VoteHoldRules{};
    // Armed from the start, so the hold-time rule can act on the first member held.
    g->holdArmed = 1;
    g->talkBack = CP_VoteGroupParamU16(0x01101C) != 0 ? 1 : 0;
    g->releaseOnTx = CP_VoteGroupParamU16(0x011013) != 0 ? 1 : 0;
    g->holdTime = CP_VoteGroupParamU16(0x011015);
    g->resumeMs = ResumeTime(0x011005);
    g->resumeUserMs = ResumeTime(0x011004);
    if (!Valid(g_resume)) g_resume = OS_TimerCreateEventForTask(CP_VOTE_MSG_RESUME_DUE, OS_TASK_CP);
    if (!Valid(g_hold)) g_hold = OS_TimerCreateEventForTask(CP_VOTE_MSG_HOLD_DUE, OS_TASK_CP);
}

void CP_VoteHoldFree(void) {
    if (g_resume != nullptr) OS_TimerDelete(&g_resume);
    if (g_hold != nullptr) OS_TimerDelete(&g_hold);
    g_resume = g_hold = nullptr;
    if (g != nullptr) OS_Free(g);
    g = nullptr;
}

// A pure test without side effects: any one of these conditions keeps the member, whichever event
// asks.
bool CP_VoteHoldMayRelease(void) {
    if (g == nullptr) return false;
    if (ModePaused() || g->suspended != 0 || g->userHold != 0 || HookHolds() || !Holding()) return false;
    if (!PERS_IsServiceFlagClear()) return false;
    if (CP_GetActiveNetworkKind() == 6 && CP_GetRfState() == 1) return false;
    return g->blocked == 0;
}

bool CP_VoteHoldCheck(void) {
    if (g == nullptr) return false;
    const bool may = CP_VoteHoldMayRelease();
    if (may) {
        const uint16_t ms = g->userChanged != 0 ? g->resumeUserMs : g->resumeMs;
        // The expired flag is what ends the wait. Without it the check run by the expiry would
        // start the timer again instead of queuing the release.
        if (g->resumeExpired != 0 || ms == 0) {
            Queue(25);
        } else {
            Start(g_resume, ms);
        }
    } else {
        Stop(g_resume);
    }
    // An expiry counts for one check only; if the release was not allowed then, a later check
    // waits the full time again.
    g->resumeExpired = 0;
    return may;
}

bool CP_VoteHoldTimeCheck(void) {
    if (g == nullptr || g->holdTime == 0 || g->holdArmed == 0) return false;
    // Needs the service flag set, while CP_VoteHoldMayRelease needs it clear, so the two rules do
    // not both let go of a member.
    if (!Holding() || PERS_IsServiceFlagClear() || g->userHold != 0 || HookHolds() || ModePaused()) return false;
    if (CP_VoteCheckAboveThreshold()) {
        // A strong member is kept for another holdTime seconds, 5 giving 5000 ms. The rule stays
        // disarmed until CP_VoteOnHoldExpiry arms it and tests the level again.
        g->holdArmed = 0;
        Start(g_hold, uint32_t{g->holdTime} * 1000);
        return true;
    }
    Queue(28);
    return true;
}

void CP_VoteHoldCheckAll(void) {
    if (!CP_VoteHoldTimeCheck()) CP_VoteHoldCheck();
}

void CP_VoteOnResumeExpiry(const void*) {
    Entry([](CP_VoteHoldRules& r) {
        r.resumeExpired = 1;
        CP_VoteHoldCheck();
    });
}

void CP_VoteOnHoldExpiry(const OS_Message*) {
    Entry([](CP_VoteHoldRules& r) {
        r.holdArmed = 1;
        CP_VoteHoldTimeCheck();
    });
}

void CP_VoteHoldRestart(void) {
    Entry([](CP_VoteHoldRules&) { CP_VoteHoldCheck(); });
}

void CP_VoteHoldStop(void) {
    Entry([](CP_VoteHoldRules&) {
        Stop(g_resume);
        CP_VoteHoldTimeCheck();
    });
}

void CP_VoteHoldBlock(const void*) {
    Entry([](CP_VoteHoldRules& r) {
        r.blocked = 1;
        Stop(g_resume);
    });
}

void CP_VoteHoldUnblock(const void*) {
    Entry([](CP_VoteHoldRules& r) {
        // Must be cleared before the check, which would otherwise find the block still set and
        // stop the timer.
        r.blocked = 0;
        CP_VoteHoldCheck();
    });
}

void CP_VoteHoldOnActivity(void) {
    Entry([](CP_VoteHoldRules&) {
        if (Holding()) CP_VoteHoldCheck();
    });
}

void CP_VoteHoldSuspend(void) {
    Entry([](CP_VoteHoldRules& r) {
        r.suspended = 1;
        // Event 24 would take a stopped vote-channel machine from state 9 to tuning, so during a
        // pause the suspend is only noted for CP_VoteHoldOnModeEvent.
        if (ModePaused()) {
            r.deferredSuspend = 1;
        } else {
            Queue(24);
        }
        Stop(g_resume);
    });
}

void CP_VoteHoldReleaseRequest(void) {
    Entry([](CP_VoteHoldRules& r) {
        r.suspended = 0;
        // With talkBack set a permitted release happens at once; otherwise the resume time runs
        // first. The suspend is cleared above because it would forbid the release.
        if (r.talkBack != 0 && CP_VoteHoldMayRelease()) {
            Queue(25);
        } else {
            CP_VoteHoldCheck();
        }
    });
}

void CP_VoteHoldOnUserChannel(void) {
    Entry([](CP_VoteHoldRules& r) {
        r.userHold = 1;
        r.userChanged = 1;
        Stop(g_resume);
    });
}

void CP_VoteHoldUserRelease(uint8_t fromHoldRelease) {
    Entry([fromHoldRelease](CP_VoteHoldRules& r) {
        // While the hook still holds, the user's hold stays in force.
        if (HookHolds()) return;
        r.userHold = 0;
        if (!Holding() || ModePaused()) return;
        // This case moves on without asking CP_VoteHoldMayRelease, so a block or a suspend does
        // not stop it.
        if (r.releaseOnTx != 0 && fromHoldRelease != 0) {
            Queue(28);
        } else if (r.holdArmed != 0 && CP_VoteHoldMayRelease()) {
            Queue(28);
        } else {
            CP_VoteHoldCheck();
        }
    });
}

void CP_VoteHoldOnModeEvent(void) {
    Entry([](CP_VoteHoldRules& r) {
        // Catches up on a user hold that outlasted the hook.
        if (!HookHolds() && r.userHold != 0) {
            r.userHold = 0;
            if (Holding()) {
                if (r.releaseOnTx != 0) {
                    Queue(28);
                } else {
                    CP_VoteHoldCheck();
                }
            }
        }
        // A suspend that came while paused is replayed once: left set, every
        // later resume would suspend the scan again.
        if (r.deferredSuspend == 0) return;
        // Cleared before the nested call, since CP_VoteHoldSuspend sets it again if the mode is
        // still paused.
        r.deferredSuspend = 0;
        if (r.suspended != 0) {
            CP_VoteHoldSuspend();
        } else {
            CP_VoteHoldReleaseRequest();
        }
    });
}

void CP_VoteHoldArm(void) {
    Entry([](CP_VoteHoldRules& r) {
        r.holdArmed = 1;
        // Queued without CP_VoteHoldMayRelease, so the release does not depend on the hold
        // conditions.
        Queue(25);
    });
}

uint8_t CP_VoteHoldIsSuspended(void) { return g != nullptr ? g->suspended : 0; }

uint8_t CP_VoteHoldIsUserHeld(void) {
    if (g != nullptr && g->userHold != 0) return 1;
    return HookHolds() ? 1 : 0;
}

uint8_t CP_VoteHoldIsBlocked(void) { return g != nullptr ? g->blocked : 0; }

void CP_VoteHoldClearUserChanged(void) {
    if (g != nullptr) g->userChanged = 0;
}

void CP_VoteHoldStartHoldTimer(void) {
    if (g == nullptr) return;
    // With a holdTime of 0 no timer arms the rule again, and CP_VoteHoldUserRelease then falls
    // back to the resume check unless releaseOnTx applies.
    g->holdArmed = 0;
    if (g->holdTime != 0) Start(g_hold, uint32_t{g->holdTime} * 1000);
}

const CP_VoteHoldRules* CP_VoteHoldPeek(void) { return g; }
bool CP_VoteHoldResumeTimerRunning(void) { return Valid(g_resume) && OS_TimerIsRunning(g_resume); }
bool CP_VoteHoldHoldTimerRunning(void) { return Valid(g_hold) && OS_TimerIsRunning(g_hold); }

}  // extern "C"
