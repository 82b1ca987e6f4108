// The paced signalling sender: plays a string of dial digits (0-9, A-D, *
// and #, and pauses) one at a time through the operations its user supplies
// (analog signalling's in-band digits, MPT1327 dialling), paced by four
// timers: the initial delay (timer 1), the digit time (timer 2, short for
// 0-9 and A-D, long for #, * and the pause), the gap after a sequence
// (timer 3) and its end (timer 4). A timer's expiry posts its event to the
// owner task the user names; that task hands the event back here
// (IOTXRX_SignalOnEvent). One sequence at a time; everything runs in the
// owner task.
#pragma once

#include <cstdint>

struct OS_Timer;

inline constexpr uint16_t IOTXRX_EVENT_SIGNAL_INITIAL = 0x1054;  // timer 1
inline constexpr uint16_t IOTXRX_EVENT_SIGNAL_DIGIT = 0x1055;    // timer 2
inline constexpr uint16_t IOTXRX_EVENT_SIGNAL_GAP = 0x1056;      // timer 3
inline constexpr uint16_t IOTXRX_EVENT_SIGNAL_END = 0x1057;      // timer 4

inline constexpr uint32_t IOTXRX_ERR_SIGNAL_GAP_NOT_BELOW_END = 486;
inline constexpr uint32_t IOTXRX_ERR_SIGNAL_HOLD_STATE = 596;
inline constexpr uint32_t IOTXRX_ERR_SIGNAL_TX_START_REFUSED = 735;

inline constexpr uint32_t IOTXRX_SIGNAL_RING = 16;  // at most 15 waiting items
inline constexpr uint32_t IOTXRX_SIGNAL_CODE_PAUSE = 16;

// Sender states.
inline constexpr uint32_t IOTXRX_SIGNAL_IDLE = 0;
inline constexpr uint32_t IOTXRX_SIGNAL_STARTED = 1;  // the digit is starting
inline constexpr uint32_t IOTXRX_SIGNAL_TIMING = 2;   // the digit sounds, timer 2 runs
inline constexpr uint32_t IOTXRX_SIGNAL_STOPPED = 3;

// The pacing a user arms the sender with.
struct IOTXRX_SignalTiming {
    uint32_t owner_task;  // task that receives the timer events
    uint16_t initial_ms;  // timer 1
    uint16_t short_ms;    // timer 2 for codes 0..13
    uint16_t long_ms;     // timer 2 for codes 14..16
    uint16_t gap_ms;      // timer 3
    uint16_t end_ms;      // timer 4
};

// The user's operations, in slot order.
struct IOTXRX_SignalOps {
    void (*start_digit)(uint32_t code);  // calls IOTXRX_StartSignalTimer2 once the digit sounds
    void (*stop)(void);                  // calls IOTXRX_StartSignalTimers34
    void (*finished)(void);              // the sequence has ended
};

struct IOTXRX_SignalItem {
    uint32_t kind;  // 0 digit, 1 end of sequence
    uint32_t code;
};

enum IOTXRX_SignalTimerIndex : uint32_t { IOTXRX_SIGNAL_T1, IOTXRX_SIGNAL_T2, IOTXRX_SIGNAL_T3, IOTXRX_SIGNAL_T4 };

struct IOTXRX_SignalState {
    IOTXRX_SignalItem ring[IOTXRX_SIGNAL_RING];
    uint8_t read_index;
    uint8_t write_index;
    uint32_t state;
    uint32_t owner_task;
    // The durations in ms (the end time may be corrected above the gap time).
    uint32_t initial_ms, short_ms, long_ms, gap_ms, end_ms;
    uint8_t no_tx_wait;
    uint8_t held;
    void (*hold_callback)(void);
    const IOTXRX_SignalOps* ops;
    OS_Timer* timers[4];      // null when the timer does not exist
    uint32_t saved_ms[4];     // remaining time saved by a hold
};

extern "C" {
void IOTXRX_ArmSignalTimers(const IOTXRX_SignalTiming* timing, const IOTXRX_SignalOps* ops, uint32_t no_tx_wait);
// A dial character of "0".."9", "A".."D", "#", "*", "-"; anything else is a
// fatal stop.
void IOTXRX_QueueSignalItem(char character);
void IOTXRX_QueueSignalEnd(void);
void IOTXRX_StartSignalTimer2(uint32_t code);
void IOTXRX_StartSignalTimers34(void);
void IOTXRX_StopSignalTimers(void);
// The callback must not be null (it is called without a test).
void IOTXRX_HoldSignal(void (*callback)(void));
void IOTXRX_ResumeSignal(void);
bool IOTXRX_SignalSending(void);
void IOTXRX_ResetSignal(void);
void IOTXRX_SignalPump(void);
void IOTXRX_SignalDigitDone(void);
void IOTXRX_SignalEndDone(void);
// The owner task's handling of the four timer events: true when number is
// one of them.
bool IOTXRX_SignalOnEvent(uint16_t number);

const IOTXRX_SignalState* IOTXRX_GetSignalState(void);
// Deletes the timers and resets the sender.
void IOTXRX_SignalResetForTest(void);
}
