// MPT1327 random access (see the header).
#include "mpt1327/procedures/mpt_random_access.h"

#include <cstring>

#include "mpt1327/procedures/mpt_txqueue.h"
#include "mpt1327/stack/mpt_common.h"
#include "mpt1327/stack/mpt_dispatch.h"
#include "mpt1327/stack/mpt_procstart.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "system/util_random.h"
#include "trunking/core/trk_network.h"

namespace {

constexpr uint32_t kRequestTimerEvent = 2;

MPT_RandomAccessState g{};
MPT_AttemptRecord g_request_attempt{};
void (*g_transmit)(uint8_t options) = nullptr;

[[noreturn]] void Stop(uint32_t code, uint32_t caller) { SYSERR_Fatal(code, 0, caller); }

void OnRequestTimer(void) { MPT_PostTimerEvent(kRequestTimerEvent); }

void OnWindowTimer(void) { MPT_OnRepeatWindowEnd(); }

uint8_t State(const MPT_AttemptRecord& r) { return r.flags & MPT_ATTEMPT_STATE_MASK; }

bool SameAsLastAccepted(const MPT_Common& c) {
    return c.requestPrefix == g.lastPrefix && c.requestIdent1 == g.lastIdent1 &&
           c.requestIdent2 == g.lastIdent2;
}

// The access tests for a request of a normal category.
bool NormalCategoryMayGo(const MPT_Common& c) {
    if (c.normalAccess == 0) return false;
    switch (g.suppression) {
        case MPT_SUPPRESS_OPEN:
            return true;
        case MPT_SUPPRESS_LAST_ADDRESS:
            return !SameAsLastAccepted(c);
        case MPT_SUPPRESS_ALL:
            return false;
        default:
            Stop(g.suppression, SYSERR_HERE());
    }
}

void Transmit(MPT_AttemptRecord& r) {
    MPT_QueueCodeword(r.codeword);
    if (g_transmit != nullptr) {
        g_transmit(MPT_BURST_CONTROL_SYNC);
    } else {
        MPT_TransmitQueued(MPT_BURST_CONTROL_SYNC);
    }
    r.flags = static_cast<uint8_t>(r.flags | MPT_ATTEMPT_SENT | MPT_ATTEMPT_WAITING);
    ++r.transmissions;
    r.slotsWaited = 0;
    MPT_RearmReceiver();
}

}  // namespace

extern "C" {

void MPT_InitAttempt(uint8_t category, uint8_t maxTransmissions, const uint8_t codeword[6],
                     MPT_AttemptRecord* record) {
    record->flags = MPT_ATTEMPT_ACTIVE;
    record->categoryMask = category;
    std::memcpy(record->codeword, codeword, sizeof record->codeword);
    record->transmissions = 0;
    record->maxTransmissions = maxTransmissions;
    record->slotsWaited = 0;
}

void MPT_DropAttempt(MPT_AttemptRecord* record) {
    record->flags = static_cast<uint8_t>(record->flags & ~1u);
}

void MPT_SetCurrentAttempt(MPT_AttemptRecord* record) { g.current = record; }

uint32_t MPT_AttemptStep(void) {
    MPT_AttemptRecord* rp = g.current;
    if (rp == nullptr) return 0;
    MPT_AttemptRecord& r = *rp;
    MPT_Common& c = MPT_CommonState;
    if (State(r) != MPT_ATTEMPT_ACTIVE) return 0;

    if ((r.flags & MPT_ATTEMPT_WAITING) != 0) {
        ++r.slotsWaited;
        if (r.slotsWaited <= c.randomAccessWait) return 0;
        r.slotsWaited = 0;
        r.flags = static_cast<uint8_t>(r.flags & ~MPT_ATTEMPT_WAITING);
        if (r.transmissions >= r.maxTransmissions) {
            r.flags = static_cast<uint8_t>(r.flags | MPT_ATTEMPT_EXHAUSTED);
            return 0;
        }
    }

    // The first opportunity is the slot in which the attempt is first
    // stepped; later ones a random slot of each new frame.
    if ((r.flags & MPT_ATTEMPT_SLOT_CHOSEN) == 0) {
        r.chosenSlot = c.frameSlotCounter;
        r.flags = static_cast<uint8_t>(r.flags | MPT_ATTEMPT_SLOT_CHOSEN);
    } else if (c.alohaFrameLength != 0 && c.frameSlotCounter == 1) {
        r.chosenSlot = static_cast<uint8_t>(UTIL_RandomRange(1, c.alohaFrameLength));
    }
    if (r.chosenSlot != c.frameSlotCounter) return 0;

    r.chosenSlot = 0;
    if (c.alohaFrameLength == 0 || c.systemMismatchBar != 0) return 0;
    if (r.categoryMask != MPT_CATEGORY_EXEMPT && !NormalCategoryMayGo(c)) return 0;
    if (c.slotUsed != 0 || (r.categoryMask & c.accessMask) == 0) return 0;

    Transmit(r);
    return 1;
}

MPT_AttemptRecord* MPT_GetRequestAttempt(void) { return &g_request_attempt; }

void MPT_StartRequestTimer(uint32_t ms) {
    if (g.requestTimer == nullptr) g.requestTimer = OS_TimerCreateCall(&OnRequestTimer);
    OS_TimerStart(g.requestTimer, ms);
}

void MPT_DeleteRequestTimer(void) {
    if (g.requestTimer == nullptr) return;
    OS_Timer* t = g.requestTimer;
    OS_TimerDelete(&t);
    g.requestTimer = nullptr;
}

void MPT_CreateRepeatWindow(void) {
    if (g.windowTimer != nullptr) Stop(0, SYSERR_CALLER());
    g.windowTimer = OS_TimerCreateCall(&OnWindowTimer);
    g.windowStarted = 0;
    g.suppression = MPT_SUPPRESS_OPEN;
}

void MPT_StartRepeatWindow(void) {
    g.windowStarted = 1;
    OS_TimerStart(g.windowTimer, uint32_t{TRK_GetNetField92440()} * 1000u);
}

void MPT_NoteAcceptedRequest(void) {
    const MPT_Common& c = MPT_CommonState;
    g.lastPrefix = c.requestPrefix;
    g.lastIdent1 = c.requestIdent1;
    g.lastIdent2 = c.requestIdent2;
    if (g.suppression != MPT_SUPPRESS_ALL) g.suppression = MPT_SUPPRESS_LAST_ADDRESS;
    MPT_StartRepeatWindow();
}

void MPT_BlockRequests(void) {
    g.suppression = MPT_SUPPRESS_ALL;
    MPT_StartRepeatWindow();
}

void MPT_OnRepeatWindowEnd(void) {
    g.windowStarted = 0;
    g.suppression = MPT_SUPPRESS_OPEN;
}

void MPT_DeleteRandomAccessTimers(void) {
    MPT_DeleteRequestTimer();
    if (g.windowTimer != nullptr && OS_TimerIsValid(g.windowTimer)) {
        OS_Timer* t = g.windowTimer;
        OS_TimerDelete(&t);
    }
    g.windowTimer = nullptr;
}

void MPT_ResetRandomAccess(void) { g = MPT_RandomAccessState{}; }

const MPT_RandomAccessState* MPT_RandomAccessStateForTest(void) { return &g; }

void MPT_SetAttemptTransmitForTest(void (*transmit)(uint8_t options)) { g_transmit = transmit; }
}
