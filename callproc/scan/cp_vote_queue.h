// The vote scan's event queue: the scan mode machine (class 0), the channel
// check machine (class 1) and the vote-channel machine (class 2) talk to each
// other only through it. Actions queue (class, value) pairs or name one
// follow-up; the pump delivers them one at a time, so no action ever runs
// inside another machine's action. "CP task" only.
#pragma once

#include <cstdint>

inline constexpr uint32_t CP_VOTE_QUEUE_SIZE = 10;

inline constexpr uint32_t CP_VOTE_CLASS_MODE = 0;
inline constexpr uint32_t CP_VOTE_CLASS_CHECK = 1;
inline constexpr uint32_t CP_VOTE_CLASS_CHANNEL = 2;

struct CP_VoteEvent {
    uint32_t cls;
    uint32_t value;
};

struct CP_VoteEventQueue {
    CP_VoteEvent ring[CP_VOTE_QUEUE_SIZE];
    uint32_t write;
    uint32_t read;
    uint8_t full;
    uint8_t notEmpty;
    uint32_t followCls;
    uint32_t followValue;
    uint8_t followPresent;
    uint8_t pumping;
};

extern "C" {
// Allocates the queue on first use and empties it.
void CP_VoteEventsCreate(void);
void CP_VoteEventsFree(void);
// 1 queued, 0 dropped (no queue, or the ring is full).
uint32_t CP_ScanQueueEventPair(uint32_t cls, uint32_t value);
// The single follow-up of the running action: 1 stored, 0 refused (no queue
// or one is already stored).
uint32_t CP_ScanSetPendingEvent(uint32_t cls, uint32_t value);
// Delivers the queued events (each followed by its action's follow-up);
// when the ring is empty and the scan has ended, closes the vote scan and
// posts its end. A nested call returns at once.
void CP_VotePumpEvents(void);
// Hands one event to the machine of its class; other classes are ignored.
void CP_VoteDispatch(uint32_t cls, uint32_t value);

// Tests and diagnostics: the queue (null without one), and an observer
// told of every event the pump delivers, before its machine runs.
typedef void CP_VoteEventObserver(uint32_t cls, uint32_t value);
const CP_VoteEventQueue* CP_VoteEventsPeek(void);
void CP_VoteEventsSetObserver(CP_VoteEventObserver* observer);
}
