// The serial command interface's port record and its timers, as far as the
// "PERS task" work posted by the port-close operation and the two timer
// expiries needs them. Stand-in until the serial command interface is built:
// the record, its mode and the suppression flag are settable from tests.
#pragma once

#include <cstdint>

struct OS_Timer;

inline constexpr uint32_t SCI_PORT_RECORD_BYTES = 216;
inline constexpr uint32_t SCI_MODE_DELAYED_SWITCH = 3;
inline constexpr uint32_t SCI_RECEIVE_TIME_MS = 2000;
inline constexpr uint32_t SCI_DELAY_TIME_MS = 500;

struct SCI_PortRecord {
    uint32_t mode;
    uint8_t rest[SCI_PORT_RECORD_BYTES - 4];
};
static_assert(sizeof(SCI_PortRecord) == SCI_PORT_RECORD_BYTES);

// What the interface has done so far (tests).
struct SCI_PortState {
    SCI_PortRecord* record;   // null while no port is open
    OS_Timer* receive_timer;
    OS_Timer* delay_timer;
    uint8_t suppressed;       // the delayed switch is suppressed
    uint32_t receive_timeouts;
    uint32_t delayed_switches;
};

extern "C" {
// ---- run in the "PERS task"
// Frees the port record and clears its pointer.
void SCI_ReleasePortRecord(void);
// The receive timer expired: the receive-timeout handling.
void SCI_OnReceiveTimer(void);
// The 500 ms delay timer expired: with a record, no suppression and mode 3
// the delayed switch of the port runs; then the delay timer is deleted.
void SCI_OnDelayTimer(void);

// ---- stand-in state (tests)
// Allocates a record with the given mode and creates the receive timer.
SCI_PortRecord* SCI_OpenRecordForTest(uint32_t mode);
// Creates and starts the 500 ms delay timer.
void SCI_StartDelayTimerForTest(void);
void SCI_SetSuppressedForTest(bool suppressed);
const SCI_PortState* SCI_GetPortState(void);
void SCI_ResetForTest(void);
}
