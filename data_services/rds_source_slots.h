// The request source slots of the "PERS task": three configured sources
// (slots 0..2, configuration table 0x19) that a key or another input
// presses and releases with request 0x1C71. Each pressed source walks its
// own machine: the block check, the data mode step, the data step, channel
// access, submission to the slot job arbiter and its result; its state is
// reported with 0x2C05 and 0x142F. In latched mode a source of audio mode
// 1 or 2 only takes the audio path. The global header keeps the block mask
// (an emergency, call processing and 0x1C71 set it), the slot mode bits and
// the mode, emergency and alarm-busy bytes; presses are queued while a hold
// is in force.
#pragma once

#include <cstdint>

#include "system/os_msg.h"

inline constexpr uint16_t RDS_MSG_SOURCE_REQUEST = 0x1C71;
inline constexpr uint16_t RDS_MSG_SOURCE_REQUEST_BYTES = 28;
inline constexpr uint16_t RDS_MSG_SOURCE_STATE = 0x2C05;
inline constexpr uint16_t RDS_MSG_SOURCE_STATE_COPY = 0x142F;
inline constexpr uint16_t RDS_MSG_SOURCE_STATE_BYTES = 20;
inline constexpr uint16_t RDS_EVT_FIRST_SOURCE = 0x2C56;
inline constexpr uint16_t RDS_EVT_LAST_SOURCE = 0x2C57;
inline constexpr uint16_t RDS_EVT_LATCHED_AUDIO = 0x2C43;
inline constexpr uint16_t RDS_EVT_LATCHED_ENDED = 0x2C44;
inline constexpr uint16_t RDS_EVT_LATCHED_DELAY = 0x141F;
inline constexpr uint16_t RDS_MSG_DATA_GATE_SET = 0x2849;
inline constexpr uint16_t RDS_MSG_DATA_GATE_CLEAR = 0x284A;

inline constexpr uint32_t RDS_SOURCE_SLOTS = 3;
inline constexpr uint32_t RDS_SOURCE_ACCESS_MS = 2000;
inline constexpr uint32_t RDS_SOURCE_AUDIO_MS = 40;
inline constexpr uint32_t RDS_SOURCE_KEY_INPUT = 81;
inline constexpr uint32_t RDS_SOURCE_NO_SLOT = 3;  // RDS_SlotsFirstBusy: none busy

// Block mask values.
inline constexpr uint32_t RDS_BLOCK_REQUEST = 1, RDS_BLOCK_EMERGENCY0 = 2, RDS_BLOCK_EMERGENCY1 = 4, RDS_BLOCK_CP = 8,
                          RDS_BLOCK_RELEASE_ALL = 0x10;

// Slot states.
inline constexpr uint32_t RDS_SRC_IDLE = 0, RDS_SRC_STARTING = 1, RDS_SRC_DATA_MODE = 2, RDS_SRC_DATA_STEP = 3,
                          RDS_SRC_ACCESS = 4, RDS_SRC_SUBMITTED = 5, RDS_SRC_WITHDRAW_RELEASE = 6,
                          RDS_SRC_WITHDRAW_BLOCK = 7, RDS_SRC_ENDING = 8, RDS_SRC_LATCHED = 11;

// Error reports.
inline constexpr uint32_t RDS_ERR_SRC_PRESS_INDEX = 946, RDS_ERR_SRC_RELEASE_INDEX = 1033,
                          RDS_ERR_SRC_PRESS_BUSY = 3427, RDS_ERR_SRC_PRESS_ENDING = 3450,
                          RDS_ERR_SRC_RELEASE_ENDING = 3551, RDS_ERR_SRC_BLOCK_ENDING = 3618,
                          RDS_ERR_SRC_RESULT_ENDING = 3672, RDS_ERR_SRC_RESET_IDLE = 3779,
                          RDS_ERR_SRC_STEP_ENDING = 3954, RDS_ERR_SRC_ACCESS_ENDING = 4014;
inline constexpr uint32_t RDS_FATAL_SRC_CONFIG = 1122;
inline constexpr uint32_t RDS_FATAL_SRC_ACCESS = 1123;

struct RDS_SourceSlotView {
    uint32_t state;
    uint32_t latched;
    uint32_t priority;
    uint8_t active;
    uint8_t block_groups;
    uint8_t klass;
    uint32_t request_mode;
    uint8_t data_mode_started;
    uint8_t data_step_made;
    uint32_t audio_mode;
    uint8_t hold_queued;
};

struct RDS_SourceHeaderView {
    uint8_t mode_byte;
    uint8_t emergency;
    uint8_t alarm_busy;
    uint8_t block_mask;
    uint8_t slot_mode_bits;
    uint16_t pressed_mask;
    uint8_t holding;
    uint8_t status30;
    uint8_t data_gate;
    uint8_t latched;
    uint8_t elected;
    uint8_t pending;
};

extern "C" {
void RDS_SlotsInit(void);
void RDS_HandleSourceRequest1C71(const OS_Message* msg);
void RDS_SlotsLoadChannel(uint16_t personality);
void RDS_SlotsBlock(uint32_t bits);
void RDS_SlotsUnblock(uint32_t bits);
void RDS_SlotsEnterEmergency(uint32_t kind);
void RDS_SlotsLeaveEmergency(void);
void RDS_SetSlotModeBits(uint32_t bits);
void RDS_ClearSlotModeBits(uint32_t bits);
uint32_t RDS_GetSlotModeBits(void);
uint8_t RDS_GetSlotsModeByte(void);
void RDS_SetAlarmBusy(uint32_t flag);
uint8_t RDS_GetSlotAudioMode(uint32_t slot);
bool RDS_SlotsBusy(void);
// 1 when one of the three slot records is in use (RDS_SlotsBusy as a byte).
uint8_t RDS_IsSlotInUse(void);
uint32_t RDS_SlotsFirstBusy(void);
void RDS_SlotsArbiterResult(uint32_t result);
void RDS_SlotsReevaluate(uint32_t final_step);
void RDS_SourceStateReport(uint32_t slot, uint32_t value);
// The data step's outcome (short data request, signalling sequence, call
// processing's data transaction).
void RDS_SourceDataStepResult(uint32_t result, uint32_t code, uint8_t node, uint8_t sub_address);
void RDS_SourceOnAccess(uint32_t result);
void RDS_SetDataGate(uint32_t on);  // 0x2849 (1), 0x284A (0)

// ---- latched mode
uint32_t RDS_LatchedModeEnter(void);
void RDS_LatchedModeLeave(uint32_t notice);
void RDS_LatchedModeToggle(void);
bool RDS_IsLatchedMode(void);
void RDS_LatchedModeRelease(void);
void RDS_OnLatchedDelay(const OS_Message* msg);  // 0x141F
void RDS_SlotsPostKeyFunction(void);

// ---- tests
void RDS_GetSourceSlotView(uint32_t slot, RDS_SourceSlotView* out);
void RDS_GetSourceHeaderView(RDS_SourceHeaderView* out);
void RDS_SlotsResetForTest(void);
}
