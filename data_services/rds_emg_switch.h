// The emergency channel switch: chooses the channel on which the emergency
// runs (the profile's revert channel, the current channel or one call
// processing switched to), gets it from call processing as a data
// transaction of kind 31, loads the profile's emergency options into the
// emergency record, turns call processing's emergency mode on (0x1802) and
// hands back to the controller with 0x1414. It announces the emergency
// (0x1C87 and the first 0x1C89) and is the first step of the stop sequence.
// "PERS task"; call processing's callbacks come back as messages 0x1419 and
// 0x141A.
#pragma once

#include <cstdint>

struct OS_Message;

inline constexpr uint16_t RDS_MSG_REVERT_ENDED = 0x1419;
inline constexpr uint16_t RDS_MSG_REVERT_STARTED = 0x141A;
inline constexpr uint32_t RDS_REVERT_STARTED_BYTES = 20;
inline constexpr uint32_t RDS_REVERT_JOB_BYTES = 16;
inline constexpr uint32_t RDS_REVERT_KIND = 31;
inline constexpr uint32_t RDS_REVERT_START_MS = 2000;
inline constexpr uint32_t RDS_ERR_REVERT_TIMER = 1265;
inline constexpr uint32_t RDS_FATAL_REVERT_STATE = 0x1C8C;
inline constexpr uint32_t RDS_PARAM_REVERT_MODE = 0x013501;
inline constexpr uint32_t RDS_PARAM_REVERT_CHANNEL = 0x013502;
inline constexpr uint32_t RDS_PARAM_EMG_PROFILE = 0x011523;
inline constexpr uint32_t RDS_PARAM_EMG_PERMITTED = 0x011509;

enum RDS_RevertState : uint32_t {
    RDS_REVERT_IDLE = 0,
    RDS_REVERT_STARTING = 2,
    RDS_REVERT_WAIT_CP = 3,
    RDS_REVERT_READY = 4,
    RDS_REVERT_CHECKING = 5,
    RDS_REVERT_WAIT_SWITCH = 6,
    RDS_REVERT_REQUESTED = 9,
    RDS_REVERT_CONFIGURING = 10,
    RDS_REVERT_STARTED = 11,
    RDS_REVERT_ENDED = 12,
};

extern "C" {
void RDS_RevertStart(void);
void RDS_RevertStop(void);
void RDS_RevertOnCpReady(void);
void RDS_RevertAfterSwitch(void);
void RDS_RevertOnEndedMessage(void);                   // 0x1419
void RDS_RevertOnStartedMessage(const OS_Message* msg);  // 0x141A
void RDS_RevertCheck(void);
void RDS_RevertOnTimer(void);
bool RDS_EmergencyChooseChannel(uint16_t* channel);
void RDS_RevertReset(void);

// The kind-31 transaction's callbacks.
void RDS_RevertOnStarted(void* job, uint32_t zero);
void RDS_RevertOnEnded(uint32_t owner1, uint32_t owner2, void* job, uint32_t reason);
uint32_t RDS_RevertFilter(uint32_t reason, void* job);
uint32_t RDS_RevertQuery(uint32_t mode, uint32_t reason, void* job);

// ---- tests and diagnostics
uint32_t RDS_GetRevertState(void);
uint8_t RDS_RevertIndicationSent(void);
}
