/*
 * Keeps up to ten events in a ring on the heap, with one extra slot for a follow-up, and drains
 * both from a single loop. Queueing only stores an event; the pump takes the oldest, shows it to
 * the observer, hands it to the machine of its class, and empties the follow-up slot before it
 * returns to the ring. A scan found ended after the drain is closed from here.
 */
#include "callproc/scan/cp_vote_queue.h"

#include "callproc/scan/cp_vote_channel.h"
#include "callproc/scan/cp_vote_mode.h"
#include "callproc/scan/cp_vote_check.h"
#include "system/os_heap.h"

namespace {

CP_VoteEventQueue* g = nullptr;
CP_VoteEventObserver* g_observer = nullptr;

void Deliver(uint32_t cls, uint32_t value) {
    if (g_observer != nullptr) g_observer(cls, value);
    CP_VoteDispatch(cls, value);
}

uint32_t Next(uint32_t i) { return i + 1 == CP_VOTE_QUEUE_SIZE ? 0 : i + 1; }

}  // namespace

extern "C" {

void CP_VoteEventsCreate(void) {
    if (g == nullptr) g = static_cast<CP_VoteEventQueue*>(OS_Malloc(sizeof(CP_VoteEventQueue)));
    *g = CP_VoteEventQueue{};
}

void CP_VoteEventsFree(void) {
    if (g != nullptr) OS_Free(g);
    g = nullptr;
}

uint32_t CP_ScanQueueEventPair(uint32_t cls, uint32_t value) {
    if (g == nullptr || g->full != 0) return 0;
    g->ring[g->write] = CP_VoteEvent{cls, value};
    g->notEmpty = 1;
    g->write = Next(g->write);
    // Equal indices mean full after a write but empty after a read, hence the two flags. Ten
    // writes from empty bring write from 0 back to 0 and set full; the eleventh event is refused.
    if (g->write == g->read) g->full = 1;
    return 1;
}

uint32_t CP_ScanSetPendingEvent(uint32_t cls, uint32_t value) {
    if (g == nullptr || g->followPresent != 0) return 0;
    g->followCls = cls;
    g->followValue = value;
    g->followPresent = 1;
    return 1;
}

void CP_VotePumpEvents(void) {
    if (g == nullptr || g->pumping != 0) return;
    g->followPresent = 0;
    g->pumping = 1;
    // Only this pump frees the queue (through the close below), so g stays
    // valid while the machines run.
    while (g->notEmpty != 0) {
        const CP_VoteEvent e = g->ring[g->read];
        g->full = 0;
        g->read = Next(g->read);
        if (g->read == g->write) g->notEmpty = 0;
        Deliver(e.cls, e.value);
        while (g->followPresent != 0) {
            // Cleared before the delivery so that the action can store the next follow-up.
            g->followPresent = 0;
            Deliver(g->followCls, g->followValue);
        }
    }
    if (CP_VoteScanEnded()) {
        CP_VoteScanClose();
        CP_VoteScanNotifyEnd();
    }
    // The close may have freed the queue.
    if (g != nullptr) g->pumping = 0;
}

void CP_VoteDispatch(uint32_t cls, uint32_t value) {
    switch (cls) {
        case CP_VOTE_CLASS_MODE: return CP_VoteModeOnEvent(value);
        case CP_VOTE_CLASS_CHECK: return CP_VoteCheckOnEvent(value);
        case CP_VOTE_CLASS_CHANNEL: return CP_VoteChannelOnEvent(value);
        default: return;
    }
}

const CP_VoteEventQueue* CP_VoteEventsPeek(void) { return g; }
void CP_VoteEventsSetObserver(CP_VoteEventObserver* observer) { g_observer = observer; }

}  // extern "C"
