// The conventional channel's personality and the data mode of the "PERS
// task":
// - the current channel personality record: the entry of configuration
//   table 0x15 (channel field 0x10518) every data module asks for; valid
//   only after the first channel entry;
// - the data mode machine: six states, eight events, a level 0..3 given to
//   the analog signalling side (and posted as 0x2C3B), system notices 9
//   and 10;
// - the automatic mode timer that leaves the data mode after the
//   personality's time (0x11531 seconds; 0 = none).
// Everything runs in the "PERS task"; call processing reaches the machine
// through posted messages and the hold callback (which only posts).
#pragma once

#include <cstdint>

#include "system/os_msg.h"

inline constexpr uint16_t RDS_MSG_DATA_MODE_START = 0x1401;
inline constexpr uint16_t RDS_MSG_PERSONALITY_CHANGE = 0x141D;
inline constexpr uint16_t RDS_MSG_PERSONALITY_CHANGE_BYTES = 12;
inline constexpr uint16_t RDS_EVT_DATA_MODE_RESET = 0x1400;
inline constexpr uint16_t RDS_MSG_DATA_MODE_LEVEL = 0x2C3B;
inline constexpr uint16_t RDS_MSG_DATA_MODE_LEVEL_BYTES = 16;

inline constexpr uint32_t RDS_PARAM_CHANNEL_PERSONALITY = 0x010518;
inline constexpr uint32_t RDS_PARAM_SELECTION_CHANNEL = 0x010701;
inline constexpr uint32_t RDS_PARAM_DATA_MODE_ALLOWED = 0x01150A;
inline constexpr uint32_t RDS_PARAM_RAISED_LEVEL_B = 0x01150B;
inline constexpr uint32_t RDS_PARAM_RAISED_LEVEL_E = 0x01150E;
inline constexpr uint32_t RDS_PARAM_DATA_TIMER_MODE = 0x01150F;
inline constexpr uint32_t RDS_PARAM_DATA_TIMER_SECONDS = 0x011531;
inline constexpr uint32_t RDS_PARAM_DATA_MODE_AT_START = 0x011400;
inline constexpr uint32_t RDS_PARAM_DATA_STOP_ON_CHANGE = 0x011401;

inline constexpr uint32_t RDS_NOTICE_DATA_MODE = 10;
inline constexpr uint32_t RDS_NOTICE_DATA_SESSION = 9;
inline constexpr uint32_t RDS_FATAL_PERSONALITY_CONFIG = 1121;

// The data mode machine's events.
inline constexpr uint32_t RDS_DM_CLEAR = 0, RDS_DM_START = 1, RDS_DM_STOP = 2, RDS_DM_EVENT3 = 3, RDS_DM_EVENT4 = 4,
                          RDS_DM_EVENT5 = 5, RDS_DM_ALLOWED = 6, RDS_DM_NOT_ALLOWED = 7;

struct RDS_DataModeView {
    uint32_t state;
    uint32_t level;
    uint32_t last_event;
    uint8_t initialised;
    uint8_t flag_a;
    uint8_t flag_b;
    uint32_t hold_state;     // 1 held by call processing, 2 otherwise
    uint32_t timer_mode;     // 0 resume, 1 restart
    uint16_t time_s;         // 0: no automatic stop
    uint32_t remaining_ms;   // kept while paused
    uint8_t timer_running;
};

extern "C" {
// ---- the current channel personality
// 1 and the personality when the record belongs to the current channel;
// else 0 and 0.
uint8_t RDS_GetFlagAndValue(uint16_t* value);
void RDS_InvalidatePersonality(void);
// (selection entry, word): the channel's personality becomes current; the
// first channel since start runs the data mode, slot and data service set-
// ups, a later one with another personality posts 0x141D {word}.
void RDS_OnChannelEntry(uint16_t entry, uint32_t word);
void RDS_OnPersonalityChange(const OS_Message* msg);  // 0x141D
void RDS_PersonalityReset(void);

// ---- the data mode machine
void RDS_DataModeEvent(uint32_t event, bool force, bool raised);
void RDS_DataModeClear(void);
void RDS_DataModeStart(void);
void RDS_DataModeRequestA(void);
void RDS_StartServiceFsm(void);  // 0x1401
void RDS_StopServiceFsm(uint32_t force, uint32_t raised);
void RDS_DataModeReleaseA(void);
void RDS_DataModeReleaseB(uint32_t word);
void RDS_DataModeEvent3(void);
void RDS_DataModeEvent4(void);
void RDS_PostServiceEvent5(uint32_t force);
void RDS_DataModeEvent5AndRestart(void);
void RDS_DataModeSelect(void);
void RDS_DataModeEvent7(void);
void RDS_DataModeOnChannel(uint16_t personality);
void RDS_DataModeOnChannelChange(bool same_group, uint16_t personality);
void RDS_DataModeRefresh(void);
void RDS_DataModeReset5And2(void);
uint32_t RDS_GetDataModeLevel(void);
bool RDS_IsDataModeOn(void);
bool RDS_IsDataModeState3or5(void);
bool RDS_DataModeStartIfIdle(void);
bool RDS_IsDataModeHeld(void);
uint8_t RDS_GetRequestFlagB(void);
// The machine's state (0: idle), as the feature query of kind 10 reads it.
uint32_t RDS_GetDataModeState(void);
void RDS_DataModeInit(void);

// ---- the automatic mode timer
void RDS_DataModeTimerRestart(void);
void RDS_DataModeTimerPause(void);
void RDS_DataModeTimerCancel(void);
void RDS_DataModeTimerResume(void);
void RDS_DataModeTimerPauseExt(void);
void RDS_DataModeTimerResumeExt(void);
// Call processing's hold word, in the "PERS task" (1: it holds the mode).
void RDS_DataModeOnHold(uint32_t word);
void RDS_DataModeTimeout(void);

// ---- tests
void RDS_GetDataModeView(RDS_DataModeView* out);
// Makes `entry` the current personality as a channel entry would (0xFFFF:
// none), without the data mode's channel step.
void RDS_SetCurrentEntryForTest(uint16_t entry);
void RDS_DataModeResetForTest(void);
}
