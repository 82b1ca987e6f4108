// The CP mode: a radio mode that the user or a client arms and releases and
// that other modules engage while they use the radio; and beside it the DSP
// sequence that call processing runs while the mode is armed and not engaged.
// The PERS side (arming, engaging, the MMI's 0x1CD1 requests, the sequence
// reports 0x0C41..0x0C44) runs in the "PERS task"; the sequence (events
// 0x1841, 0x1842, 0x1846, 0x1848, message 0x1847, DSP ids 18 and 19 and its
// timer) runs in the "CP task". The two sides meet only through messages.
#pragma once

#include <cstdint>

struct OS_Message;

inline constexpr uint16_t PERS_MSG_SEQ_RUNNING = 0x0C41;
inline constexpr uint16_t PERS_MSG_SEQ_PAUSED = 0x0C42;
inline constexpr uint16_t PERS_MSG_SEQ_LEVELS = 0x0C43;
inline constexpr uint16_t PERS_MSG_SEQ_RESULT = 0x0C44;
inline constexpr uint16_t PERS_MSG_CPMODE_EVENT = 0x142F;
inline constexpr uint16_t PERS_MSG_SESSION = 0x1C71;
inline constexpr uint16_t PERS_MSG_CPMODE_REQUEST = 0x1CD1;
inline constexpr uint16_t PERS_MSG_CPMODE_ANSWER = 0x1CD2;
inline constexpr uint16_t PERS_MSG_SEQ_START = 0x1841;
inline constexpr uint16_t PERS_MSG_SEQ_STOP = 0x1842;
inline constexpr uint16_t PERS_MSG_SEQ_ANNOUNCE = 0x1846;
inline constexpr uint16_t PERS_MSG_SEQ_SET_LEVEL = 0x1847;
inline constexpr uint16_t PERS_MSG_SEQ_RESTART_TIMER = 0x1848;

inline constexpr uint32_t PERS_PARAM_SEQ_DURATION = 0x018E00;
inline constexpr uint32_t PERS_PARAM_CPMODE_FORCED = 0x018E01;
inline constexpr uint32_t PERS_ITEM_SEQ_LEVEL = 11;   // u16, 2 bytes
inline constexpr uint32_t PERS_ITEM_CPMODE_ARMED = 12;  // u8

inline constexpr uint32_t PERS_ERR_SEQ_STATE = 324;
inline constexpr uint32_t PERS_ERR_SEQ_OPERATION = 475;

// Sequence states of the "CP task".
enum PERS_SeqState : uint32_t {
    PERS_SEQ_IDLE = 0,
    PERS_SEQ_STARTED = 1,
    PERS_SEQ_RUNNING = 2,
    PERS_SEQ_ACCEPTED = 3,
    PERS_SEQ_PAUSED = 4,
    PERS_SEQ_STOPPING = 5,
};

// 0x0C44 fields.
inline constexpr uint32_t PERS_SEQ_ACCEPTED_RESULT = 0;
inline constexpr uint32_t PERS_SEQ_REFUSED_RESULT = 1;
inline constexpr uint32_t PERS_SEQ_OP_START = 0;
inline constexpr uint32_t PERS_SEQ_OP_STOP = 1;

// The PERS side's view (tests).
struct PERS_CpModeState {
    uint8_t armed;
    uint8_t engaged;
    uint8_t have_values;
    uint16_t maximum;
    uint16_t minimum;
    uint16_t step;
    uint16_t current;
};

extern "C" {
// ---- PERS side ("PERS task")
void PERS_CpModeReset(void);
// Configuration 0x018E01 or settings item 12 arm the mode (not saved).
void PERS_CpModeInit(void);
void PERS_ArmCpMode(uint8_t save);
void PERS_ReleaseCpMode(void);
uint8_t PERS_IsCpModeArmed(void);
void PERS_EngageCpMode(void);
void PERS_PostCpModeStop(void);
void PERS_CpModeOnEvent142F(OS_Message* msg);
void PERS_CpModeSequenceEvent(OS_Message* msg);   // 0x0C41, 0x0C42
void PERS_CpModeStoreLevels(OS_Message* msg);     // 0x0C43
void PERS_CpModeSequenceResult(OS_Message* msg);  // 0x0C44
void PERS_CpModeRequest(OS_Message* msg);         // 0x1CD1

// ---- the sequence ("CP task")
// Call-processing start-up: the duration from 0x018E00, the level from
// settings item 11, then the levels announced.
void PERS_SeqLoadConfig(void);
void PERS_SeqAnnounceLevels(void);
void PERS_SeqStart(void);
void PERS_SeqStop(void);
void PERS_SeqSetLevel(uint16_t level);
void PERS_SeqRestartTimer(void);
void PERS_SeqRunning(void);
void PERS_SeqPaused(void);
void PERS_SeqTick(void);
// DSP ids 18 (running) and 19 (paused): call-message functions of the DSP
// link's inbound table, run in the "CP task".
void PERS_SeqPostRunning(void* bytes);
void PERS_SeqPostPaused(void* bytes);
// The sequence timer's expiry (timer context): posts PERS_SeqTick.
void PERS_SeqTimerExpired(void);

// ---- tests
const PERS_CpModeState* PERS_GetCpModeState(void);
uint32_t PERS_SeqGetState(void);
uint16_t PERS_SeqGetLevel(void);
uint16_t PERS_SeqGetDuration(void);
bool PERS_SeqHasTimer(void);
// The sequence audio mark (set while the sequence's audio set-up is on).
bool PERS_SeqAudioActive(void);
void PERS_SeqResetForTest(void);
}
