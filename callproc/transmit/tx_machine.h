// The transmitter on/off machine: switches the radio between receiving and
// transmitting for the transmit session and for direct test keying. Each
// switch is a sequence of the transceiver; the machine starts it, waits for
// its completion (posted back to the "CP task" as 0x1000) or for an 80 ms
// guard, and moves on. At each step it calls one operation of the current
// radio-user operations record. Runs in the "CP task".
#pragma once

#include <cstdint>

// Seven operations, each called without arguments; a null one is skipped.
struct CP_TxUserOps {
    void (*op[7])(void);
};
// Answers the radio user's operations record, or null.
typedef const CP_TxUserOps* CP_TxUserOpsProvider(void);

enum CP_TxMachineState : uint32_t {
    CP_TXM_RECEIVE = 0,
    CP_TXM_TRANSMITTING = 1,
    CP_TXM_RECEIVE_AFTER_TX = 2,
    CP_TXM_RECEIVE_NO_AUDIO = 3,
    CP_TXM_IDLE = 4,
    CP_TXM_KEYING = 5,
    CP_TXM_DEKEYING = 6,
    CP_TXM_TX_OFF = 7,
    CP_TXM_TEST_KEYING = 8,
    CP_TXM_STARTING = 9,
    CP_TXM_NOT_STARTED = 10,
};
enum CP_TxMachineEvent : uint32_t {
    CP_TXM_EV_STEP_DONE = 0,
    CP_TXM_EV_START_TX = 1,
    CP_TXM_EV_STOP_TX = 2,
    CP_TXM_EV_TX_OFF_DONE = 3,
    CP_TXM_EV_TEST_KEY = 4,
    CP_TXM_EV_MODE_1 = 5,
    CP_TXM_EV_MODE_2 = 6,
    CP_TXM_EV_UNUSED = 7,
    CP_TXM_EV_START = 8,
};

inline constexpr uint32_t CP_TXM_GUARD_MS = 80;
inline constexpr uint16_t CP_TXM_MSG_IDLE = 0x105C;  // first arrival in state 4
inline constexpr uint16_t CP_TXM_MSG_STEP = 0x1000;  // step done

// Error report codes.
inline constexpr uint32_t CP_TXM_ERR_INVALID = 919;
inline constexpr uint32_t CP_TXM_ERR_UNEXPECTED = 933;
inline constexpr uint32_t CP_TXM_ERR_GUARD = 1075;
inline constexpr uint32_t CP_TXM_ERR_RX_STEP10 = 1142;
inline constexpr uint32_t CP_TXM_ERR_RX_STEP8 = 1143;
inline constexpr uint32_t CP_TXM_ERR_RX_STEP9 = 1163;
inline constexpr uint32_t CP_TXM_ERR_RX_RESULT = 1167;
inline constexpr uint32_t CP_TXM_ERR_TX_STEP10 = 1182;
inline constexpr uint32_t CP_TXM_ERR_TX_STEP8 = 1183;
inline constexpr uint32_t CP_TXM_ERR_TX_STEP9 = 1216;
inline constexpr uint32_t CP_TXM_ERR_TX_RESULT = 1220;

// A sequence completion as the machine reads it.
struct CP_TxSequenceResult {
    uint32_t reserved;
    uint32_t step;
    uint32_t result;
};

extern "C" {
// 1 from entering state 1 until entering state 7.
uint8_t CP_GetTxState(void);
// 4 when not running; state 0 -> 1, 1 -> 2, 2 -> 0, 5 -> 3, others 4.
uint32_t CP_GetTxStateCode(void);
// 1 when the test key was raised, 0 when the session was busy.
uint8_t CP_TxTestKeyDirect(void);
// The same under the name of the test console's frequency command: applies
// newly set frequencies (event 4) unless the machine is busy; 1 when fed.
uint32_t CP_TxApplyFrequencies(void);
void CP_TxStepDone(void);
void CP_TxPauseGuard(void);
void CP_TxResumeGuard(void);
void CP_SetTxUserOpsProvider(CP_TxUserOpsProvider* provider);
// The machine's user operations come from the provider that the transceiver
// listener installs when call processing's mode is activated. A radio that
// started on a DMR channel never had that mode active: its first DMR voice
// transmission gives the radio-user adapter's step operations here, used
// while the machine has none.
void CP_TxUseUserOpsIfNone(const CP_TxUserOps* ops);
void CP_TxMachineStart(void);
// Events 1 and 2 for the session and the DMR adapters.
void CP_TxMachineEvent(uint32_t event);
// The RF state tracker's listener: 1 raises mode 1, 2 mode 2.
void CP_TxModeInput(uint32_t value);
// The completions, in the "CP task".
void CP_TxRxSequenceDone(const CP_TxSequenceResult* result);
void CP_TxTxSequenceDone(const CP_TxSequenceResult* result);

// ---- tests
struct CP_TxMachineInfo {
    uint32_t running, state, previous;
    uint8_t transmitting, announced, guard_running;
    uint32_t saved_guard_ms;
    const CP_TxUserOps* ops;
};
void CP_TxGetMachineInfoForTest(CP_TxMachineInfo* out);
// Sets the transmitting byte as the machine would; a change from 0 to 1
// runs the pending transmit-on callback (tests of the transmitter's users).
void CP_SetTxStateForTest(uint8_t state);
void CP_TxMachineResetForTest(void);
}
