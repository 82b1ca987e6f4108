// The radio's orderly shutdown and restart sequence (in the "PERS task"):
// warn the registered listeners and wait for their acknowledgements, let the
// user interface finish, tell the nodes and the "CP task", write the
// settings and the file system to flash, then perform the final action.
// Every step is guarded by a timer, so a module that does not answer cannot
// keep the radio from going down.
// The functions carry the system-service prefix SIG_ by which every
// subsystem calls them; the sequence lives with call processing because it
// runs in the "PERS task" and steps through the "CP task"'s shutdown.
#pragma once

#include <cstdint>

struct OS_Message;

// Final actions (modes).
enum : uint32_t {
    SIG_SHUTDOWN_SWITCH_OFF = 0,
    SIG_SHUTDOWN_RESTART = 1,
    SIG_SHUTDOWN_MONITOR = 2,
    SIG_SHUTDOWN_MONITOR_QUIET = 3,  // skips the listeners and the clock save
    SIG_SHUTDOWN_HALT = 4,
};

// Sequence states.
enum : uint32_t {
    SIG_SD_IDLE = 0,
    SIG_SD_LISTENERS = 1,
    SIG_SD_UI = 2,
    SIG_SD_CP = 3,
    SIG_SD_SAVING = 4,
    SIG_SD_SAVED = 5,
    SIG_SD_DONE = 6,
};

inline constexpr uint32_t SIG_SHUTDOWN_LISTENERS = 6;
inline constexpr uint32_t SIG_SD_LISTENER_MS = 5000;
inline constexpr uint32_t SIG_SD_STEP_MS = 500;
inline constexpr uint32_t SIG_SD_SECOND_WAIT_MS = 4500;
inline constexpr uint16_t SIG_MSG_CP_SHUTDOWN = 0x184D;
inline constexpr uint16_t SIG_MSG_CP_SHUTDOWN_DONE = 0x0C3A;
inline constexpr uint16_t SIG_MSG_NODE_SHUTDOWN = 0x1C67;
inline constexpr uint16_t SIG_MSG_NODE_ACK = 0x1C69;
inline constexpr uint16_t SIG_MSG_ANNOUNCE = 0x2842;
inline constexpr uint32_t SIG_ITEM_SHUTDOWN_FLAG = 50;
inline constexpr uint32_t SIG_ERR_ACK_STATE = 1052;
inline constexpr uint32_t SIG_ERR_UI_STATE = 1070;
inline constexpr uint32_t SIG_ERR_LISTENER_LATE = 1175;

typedef void SIG_ShutdownAck(void);
typedef void SIG_ShutdownListener(SIG_ShutdownAck* ack);
// What performs the final action (tests replace the one that ends the boot).
typedef void SIG_ShutdownFinalAction(uint32_t mode);

extern "C" {
void SIG_StartShutdown(uint32_t mode);
void SIG_AddShutdownListener(SIG_ShutdownListener* listener);
bool SIG_ShutdownInProgress(void);
// The "PERS task" router's handler in the shutdown application state:
// 0x0C3A and 0x1C69.
void SIG_ShutdownHandleMessage(const OS_Message* msg);
void SIG_ShutdownOnCpDone(void);
void SIG_AnnounceShutdown(void);
void SIG_SuppressShutdownAnnounce(uint8_t flag);
void SIG_SaveShutdownFlag(uint8_t value);

// Inspection and hooks (tests).
uint32_t SIG_ShutdownState(void);
uint32_t SIG_ShutdownMode(void);
uint32_t SIG_ShutdownNodeAcks(void);
uint8_t SIG_ShutdownLocalAck(void);
// Null restores the real final actions.
void SIG_SetShutdownFinalActionForTest(SIG_ShutdownFinalAction* action);
void SIG_ShutdownResetForTest(void);
}
