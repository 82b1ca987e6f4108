// The receive-audio gate of the "CP task": decides whether received audio
// of a conventional channel is let through ("open") or held back
// ("closed"). Numbered gate events update a few inputs and re-evaluate one
// decision over the radio's current state; a change is applied at once
// (audio condition 0, the "UNMUTE" receiver-status mark, the codec image)
// and announced to up to 11 gate listeners. The gate also owns audio-output
// client 0, through which it re-applies the codec image.
//
// Every entry runs in the "CP task"; other tasks use the posting functions
// (PERS_PostToCpTask, PERS_PostRemoveGateListener, PERS_PostRadioModeToRxGate).
#pragma once

#include <cstdint>

struct CP_AudioClientOps;

inline constexpr uint32_t PERS_GATE_EVENT_TYPES = 19;  // 0..18
inline constexpr uint32_t PERS_GATE_EVENT_HOLD = 17;
inline constexpr uint32_t PERS_GATE_EVENT_RELEASE = 18;
inline constexpr uint32_t PERS_GATE_LISTENERS = 11;
inline constexpr uint32_t PERS_GATE_HOLD_MS = 50;
inline constexpr uint32_t PERS_GATE_AUDIO_CLIENT = 0;
inline constexpr uint32_t PERS_GATE_UNMUTE_SIGNAL = 7;

// Error numbers.
inline constexpr uint32_t PERS_ERR_LISTENER_TWICE = 825;  // listener already registered (stored again)
inline constexpr uint32_t PERS_ERR_PATH_A_VALUE = 921;    // path A value other than 0, 1, 2
inline constexpr uint32_t PERS_ERR_GATE_EVENT = 922;      // fatal: event type above 18
inline constexpr uint32_t PERS_ERR_GATE_LISTENERS = 923;  // fatal: all 11 listener slots taken

// Called in the "CP task" with a pointer to the new decision (0 or 1).
typedef void PERS_GateListener(const uint32_t* decision);

extern "C" {
// ---- in the "CP task"
void PERS_RxGateInit(void);
// Gate event 0..18; the three further words are not used. Above 18: fatal.
void PERS_PostEvent(uint32_t type, uint32_t w1, uint32_t w2, uint32_t w3);
void PERS_RxGateRefresh(void);          // event 8
void PERS_RxGateSelectVariant9(void);   // event 9
void PERS_RxGateSelectVariant10(void);  // event 10
// Stores the byte as key byte, then event 8.
void PERS_PostEventWithKey(const uint8_t* key);
void PERS_RxGateClearKey(void);
// Path A's value: 1 -> event 3, 2 -> event 4, 0 -> event 5, else 921 and event 5.
void PERS_RxGatePathAChanged(uint32_t value);
// Test-mode override: 0 automatic, 1 forced closed, 2 forced open.
void PERS_RxGateForce(uint32_t mode);
// The test console's service mode (1 closed, 2 open, 0 automatic).
void PERS_SetServiceMode(uint32_t mode);  // = PERS_RxGateForce
// The two bytes of message 0x1802 (no evaluation).
void PERS_RxGateSetPair(uint8_t a, uint8_t b);
void PERS_RxGateSetRadioMode(const uint32_t* mode);
void PERS_RxGateAddListener(PERS_GateListener* listener);
void PERS_RxGateRemoveListener(PERS_GateListener* listener);
// Registers the path-A listener again (the audio paths' reset clears it).
void PERS_RxGateRegisterPathA(void);

// ---- posting forms (any task)
void PERS_PostRadioModeToRxGate(const uint32_t* mode);
void PERS_PostToCpTask(PERS_GateListener* listener);
void PERS_PostRemoveGateListener(PERS_GateListener* listener);

// ---- queries
uint32_t PERS_RxGateIsClosed(void);
uint32_t PERS_RxGateGetRadioMode(void);
uint8_t PERS_RxGateGetDmrFlag(void);

// ---- tests
struct PERS_RxGateState {
    uint32_t gate;
    uint32_t variant;
    uint8_t dmr_flag;
    uint8_t hold;
    uint8_t key;
    uint8_t pair_a;
    uint8_t pair_b;
    uint32_t forced;
    uint32_t radio_mode;
    uint32_t events[PERS_GATE_EVENT_TYPES];  // events taken, per type
    uint32_t last_type;                      // the last event and its first further word
    uint32_t last_word;
};
const PERS_RxGateState* PERS_RxGateGetStateForTest(void);
// Calls every registered listener with the value, as a change of decision does.
void PERS_RxGateCallListenersForTest(uint32_t value);
// Audio client 0's operations; whether its hold timer exists.
const CP_AudioClientOps* PERS_RxGateClientOpsForTest(void);
bool PERS_RxGateHoldTimerForTest(void);
void PERS_RxGateResetForTest(void);
// Marks the gate initialised without the start's registrations.
void PERS_RxGateStartForTest(void);
}

// Listeners of the PERS-hosted services' state (the test console's state
// report): the gate's listeners, called with the new decision word.
inline void PERS_AddStateListener(PERS_GateListener* listener) { PERS_RxGateAddListener(listener); }
inline void PERS_RemoveStateListener(PERS_GateListener* listener) { PERS_RxGateRemoveListener(listener); }
