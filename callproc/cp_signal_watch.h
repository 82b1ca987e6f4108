// Call processing's signal watch: a 12-entry table of watched signals and the
// single callback that receives each watched change. Requests are posted to
// the "CP task"; the task reports observed signal levels through
// CP_SignalWatchNoteLevel, which hands a record to the callback when the
// change matches the watched edges.
#pragma once

#include <cstdint>

inline constexpr uint32_t CP_WATCH_SIGNALS = 12;
inline constexpr uint16_t CP_WATCH_ALL = 15;       // request signal: every entry
inline constexpr uint16_t CP_WATCH_TO_HIGH = 1;    // edges: a change to level 1
inline constexpr uint16_t CP_WATCH_TO_LOW = 2;     // edges: a change to level 0
inline constexpr uint16_t CP_WATCH_BOTH = 3;
inline constexpr uint32_t CP_WATCH_MAX_BYTES = 27;

struct CP_SignalWatchRequest {
    uint16_t signal;  // 0..11, or CP_WATCH_ALL
    uint16_t edges;   // CP_WATCH_TO_HIGH / _TO_LOW / _BOTH
    uint8_t on;
};

// The record handed to the callback (52 bytes, in-process only).
struct CP_SignalChangeRecord {
    uint32_t time_ms;
    uint16_t sequence;
    uint16_t source;
    uint16_t signal;
    uint8_t level;
    uint32_t value1;
    uint32_t value2;
    uint8_t count;  // 0 when the change carried more than 27 bytes
    uint8_t bytes[31];
};
static_assert(sizeof(CP_SignalChangeRecord) == 52);

typedef void CP_SignalWatchCallback(const CP_SignalChangeRecord* record);

extern "C" {
// Posts a change of the watch table to the "CP task".
void CP_PostSignalWatch(const CP_SignalWatchRequest* request);
// Registers the single callback of watched changes (null: none).
void CP_PostSignalWatchCallback(CP_SignalWatchCallback* callback);

// In the "CP task": signal `signal` now has `level`. A change of a watched
// signal on a watched edge makes a record for the callback; returns true when
// one was handed over.
bool CP_SignalWatchNoteLevel(uint16_t signal, uint8_t level, uint16_t source, uint32_t value1,
                             uint32_t value2, const uint8_t* bytes, uint32_t count);

// Tests: whether an entry is on and its edges.
bool CP_SignalWatchIsOn(uint32_t signal, uint16_t* edges);
void CP_SignalWatchResetForTest(void);
}
