// The MMI engine of the "UIMMI_ENGINE task": the 14-state machine that
// decides which messages the user interface acts on, the routing of the
// engine's own events (0x8000-0x80FF) and low-level events (0x8400-0x84FF),
// the input signal 0x8401, the rate-limited engine tick and the error
// display entered from the start-up thread.
#pragma once

#include <cstdint>

struct OS_Message;

enum UIMMI_EngineStateId : uint32_t {
    UIMMI_ENGINE_STARTING = 0,
    UIMMI_ENGINE_POWERING_DOWN = 1,
    UIMMI_ENGINE_ATTACHED = 2,
    UIMMI_ENGINE_DISPLAY_PREPARE = 3,
    UIMMI_ENGINE_START_SCREEN = 4,
    UIMMI_ENGINE_LOCKED = 5,
    UIMMI_ENGINE_OPERATIONAL = 6,
    UIMMI_ENGINE_MODE3 = 7,
    UIMMI_ENGINE_MODE1 = 8,
    UIMMI_ENGINE_MODE2 = 9,
    UIMMI_ENGINE_RESTARTING = 10,
    UIMMI_ENGINE_ERROR_DISPLAY = 11,
    UIMMI_ENGINE_OFF = 12,
    UIMMI_ENGINE_REMOTE_PANEL = 13,
};
inline constexpr uint32_t UIMMI_ENGINE_STATE_COUNT = 14;

// One row of the state table: enter, exit, input signal, message handler.
struct UIMMI_EngineStateRow {
    void (*enter)(void);
    void (*exit)(void);
    void (*input)(const OS_Message* signal);
    void (*handle)(OS_Message* msg);
};

// The input signal 0x8401 (24 bytes, big-endian image).
inline constexpr uint16_t UIMMI_MSG_INPUT_SIGNAL = 0x8401;
inline constexpr uint32_t UIMMI_INPUT_SIGNAL_SIZE = 24;
inline constexpr uint32_t UIMMI_INPUT_KEY_AT = 8;      // u32 key slot 0..29
inline constexpr uint32_t UIMMI_INPUT_KIND_AT = 12;    // u32 0 press .. 4 long hold
inline constexpr uint32_t UIMMI_INPUT_SOURCE_AT = 16;  // u8 source node
inline constexpr uint32_t UIMMI_INPUT_MARK_AT = 17;    // u8 record the key as seen
inline constexpr uint32_t UIMMI_KEY_SLOTS = 30;
inline constexpr uint32_t UIMMI_SELECT_KEY = 23;
inline constexpr uint8_t UIMMI_NODE_NONE = 12;

// Engine events the engine itself posts or answers.
inline constexpr uint16_t UIMMI_MSG_DISPLAY_UPDATE = 0x8013;
inline constexpr uint16_t UIMMI_MSG_POWERDOWN_DONE = 0x801D;
inline constexpr uint16_t UIMMI_MSG_ENGINE_TICK = 0x8026;
inline constexpr uint16_t UIMMI_MSG_START_DONE = 0x8027;
inline constexpr uint16_t UIMMI_MSG_STARTUP_REPORT = 0x8406;
inline constexpr uint16_t UIMMI_MSG_RESTART_REQUEST = 0x8407;
inline constexpr uint16_t UIMMI_MSG_UILOW_ACK = 0x8408;
inline constexpr uint16_t UIMMI_MSG_UILOW_POWERDOWN = 0x8811;
inline constexpr uint16_t UIMMI_MSG_POWER_OFF_NOTE = 0x1C69;

inline constexpr uint32_t UIMMI_POWERDOWN_MS = 350;
inline constexpr uint32_t UIMMI_RESTART_DELAY_MS = 200;
inline constexpr uint32_t UIMMI_TICK_MS = 100;

extern "C" {
void UIMMI_EngineInit(void);
void UIMMI_EngineHandleMessage(OS_Message* msg);
void UIMMI_EngineSetState(uint32_t new_state, uint8_t skip_exit);
uint32_t UIMMI_GetEngineState(void);
void UIMMI_EngineOnInputSignal(const OS_Message* signal);
void UIMMI_EngineHandleInternal(OS_Message* msg);
void UIMMI_EngineHandle84xx(OS_Message* msg);
void UIMMI_StartEngineTick(void);
// Called from the start-up thread when a crash record is pending.
void UIMMI_EnterErrorDisplay(uint32_t crash_info);

// Power-down flags kept by the engine and read by the handlers.
void UIMMI_SetRadioInitiatedPowerDown(uint8_t on);
// The key-seen flag of a key slot 0..29; the selected node (12 = none).
uint8_t UIMMI_IsKeySeen(uint32_t key);
void UIMMI_ClearKeySeen(void);
uint8_t UIMMI_GetSelectedNode(void);
bool UIMMI_HasSelectedNode(void);  // selected node != 12
// The crash information shown by the error display.
uint32_t UIMMI_GetCrashInfo(void);

// Tests only: the power-down hand-shake as it stands and the 0x1C69 notes
// sent; an observer of every state change.
struct UIMMI_PowerDownView {
    uint8_t elapsed, acknowledged, done, radio_initiated;
    uint32_t notes_sent;
};
UIMMI_PowerDownView UIMMI_GetPowerDownViewForTest(void);
void UIMMI_SetStateObserverForTest(void (*observer)(uint32_t state));
// Tests only: the state set without exit or enter; back to the state
// before UIMMI_EngineInit.
void UIMMI_SetEngineStateForTest(uint32_t state);
// The start-notice flag: key 23 was seen while the start screen was up.
uint8_t UIMMI_IsStartNoticeFlagSet(void);
void UIMMI_EngineResetForTest(void);
}

extern "C" {
// Posts a group-0x1C request from the local node to a task: the node block
// addressed to the local node and, when the length leaves room, the u32
// word at byte 12.
void UIMMI_EnginePostRequest(uint32_t task_id, uint16_t number, uint16_t length, uint32_t word12);
}
