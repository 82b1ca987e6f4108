// The conventional emergency's controller: the one emergency record, the top
// state machine that runs the channel switch, the alarm and the voice stage
// in a fixed order, the stop sequence (switch -> alarm -> voice, then
// 0x1415), the exit sequence and the indications 0x1C87 / 0x1C89 to the
// requester. Every module asks RDS_IsEmergencyActive before it uses the
// channel for its own traffic. Everything runs in the "PERS task".
#pragma once

#include <cstdint>

struct OS_Message;

// The one emergency record, shared with the alarm sender, the channel switch
// and the voice stage.
struct RDS_EmergencyRecord {
    uint32_t requester_node;
    uint32_t requester_sub;  // 4: a requester that may cancel through 0x2822
    uint16_t channel;        // 0xFFFF when given up
    uint32_t request_word;
    uint16_t profile;  // entry of table 0x35; 0xFFFF none
    uint32_t kind;     // 0, 1; 2 none
    uint16_t flags;    // RDS_EMG_FLAG_*
    uint16_t switched_channel;
    uint16_t restore_word;
    uint8_t profile_option;
    uint32_t end_reason;  // RDS_EMG_END_*
    uint8_t alarm_limit_option;
};

inline constexpr uint32_t RDS_EMG_KIND_NONE = 2;
inline constexpr uint16_t RDS_EMG_FLAG_ALARM_CANCELLED = 0x0080;  // bit 7
inline constexpr uint16_t RDS_EMG_FLAG_WANTS_MARKER = 0x0100;     // bit 8
inline constexpr uint16_t RDS_EMG_FLAG_NO_CLOSING_WAIT = 0x0200;  // bit 9
inline constexpr uint16_t RDS_EMG_FLAG_SWITCHED = 0x0400;         // bit 10
inline constexpr uint16_t RDS_EMG_FLAG_NOTIFY = 0x0800;           // bit 11
inline constexpr uint16_t RDS_EMG_FLAG_ALARM_DATA = 0x1000;       // bit 12
inline constexpr uint16_t RDS_EMG_FLAG_RERUN = 0x2000;            // bit 13
inline constexpr uint16_t RDS_EMG_FLAG_VOICE_FOLLOWS = 0x4000;    // bit 14
inline constexpr uint16_t RDS_EMG_FLAG_TELL_CP = 0x8000;          // bit 15
inline constexpr uint16_t RDS_EMG_FLAGS_KEPT = 0x087F;            // bits 0..6 and 11

inline constexpr uint32_t RDS_EMG_END_CANCEL = 0;
inline constexpr uint32_t RDS_EMG_END_KIND0 = 1;
inline constexpr uint32_t RDS_EMG_END_SWITCH_TIMEOUT = 3;
inline constexpr uint32_t RDS_EMG_END_NONE = 4;

// Messages.
inline constexpr uint16_t RDS_MSG_EMG_START = 0x1413;
inline constexpr uint16_t RDS_MSG_EMG_CHANNEL_READY = 0x1414;
inline constexpr uint16_t RDS_MSG_EMG_STOPPED = 0x1415;
inline constexpr uint16_t RDS_MSG_EMG_GATE = 0x141B;
inline constexpr uint16_t RDS_MSG_EMG_STARTED = 0x1C87;
inline constexpr uint16_t RDS_MSG_EMG_REQUEST = 0x1C88;
inline constexpr uint16_t RDS_MSG_EMG_INDICATION = 0x1C89;
inline constexpr uint16_t RDS_MSG_EMG_TRIGGER = 0x2822;
inline constexpr uint16_t RDS_MSG_EMG_MODE = 0x1802;  // to the "CP task"
inline constexpr uint32_t RDS_EMG_GATE_BYTES = 16;
inline constexpr uint32_t RDS_EMG_STARTED_BYTES = 16;
inline constexpr uint32_t RDS_EMG_REQUEST_BYTES = 16;
inline constexpr uint32_t RDS_EMG_INDICATION_BYTES = 28;
inline constexpr uint32_t RDS_EMG_MODE_BYTES = 12;
inline constexpr uint32_t RDS_EMG_EXIT_MS = 1000;
inline constexpr uint32_t RDS_EMG_REQUEST_WORD = 16;

// Indication codes of 0x1C89.
inline constexpr uint32_t RDS_EMG_IND_EXIT = 2;
inline constexpr uint32_t RDS_EMG_IND_VOICE_CALL = 3;
inline constexpr uint32_t RDS_EMG_IND_SWITCH_ENDED = 4;
inline constexpr uint32_t RDS_EMG_IND_VOICE_MARKED = 13;
inline constexpr uint32_t RDS_EMG_IND_VOICE_PLAIN = 14;

// Radio events broadcast by the controller.
inline constexpr uint32_t RDS_EMG_EVENT_LOCATION = 6;
inline constexpr uint32_t RDS_EMG_EVENT_ALARM = 7;
inline constexpr uint32_t RDS_EMG_EVENT_END = 9;

inline constexpr uint32_t RDS_ERR_EMG_TRIGGER = 374;
// Fatal stop codes: entering hold from a state other than 7 or 11, a stop
// sequence step in a state that cannot have it.
inline constexpr uint32_t RDS_FATAL_EMG_HOLD = 0x1C8A;
inline constexpr uint32_t RDS_FATAL_EMG_STOP_SEQUENCE = 0x1C8B;

// Profile fields (table 0x35 of database 1).
inline constexpr uint32_t RDS_PARAM_EMG_EXIT_MODE = 0x01351D;
inline constexpr uint32_t RDS_PARAM_TRIGGER_FLAG = 0x011543;

extern "C" {
// ---- the record
RDS_EmergencyRecord* RDS_GetEmergencyRecord(void);
void RDS_EmergencyResetRecord(void);

// ---- requests and triggers
bool RDS_EmergencyRequest(uint32_t kind, uint32_t node, uint32_t sub, uint32_t word, bool notify);
void RDS_HandleEmergencyRequest1C88(const OS_Message* msg);  // 0x1C88
void RDS_EmergencyTrigger(uint32_t type, uint8_t node, uint8_t sub);  // 0x2822 behind its gate
void RDS_EmergencyOnCpReady(void);                                  // 0x0C0D

// ---- queries
bool RDS_IsEmergencyActive(void);
uint32_t RDS_GetEmergencyKind(void);
bool RDS_EmergencyAlarmPending(void);

// ---- the top machine's events ("PERS task" messages and module calls)
void RDS_EmergencyOnStart(void);         // 0x1413
void RDS_EmergencyOnChannelReady(void);  // 0x1414
void RDS_EmergencyOnStopped(void);       // 0x1415
void RDS_EmergencyCancel(void);
void RDS_EmergencyOnRevertDone(void);
void RDS_EmergencyOnAlarmStopped(void);
void RDS_EmergencyOnVoiceStopped(void);
void RDS_EmergencyStopAlarmOrVoice(uint8_t marker);
void RDS_EmergencyStopVoice(void);
void RDS_EmergencyContinue(void);
void RDS_EmergencyProceed(void);
void RDS_EmergencyGate(const OS_Message* msg);  // 0x141B
void RDS_PostEmergencyGate(uint32_t bits, uint8_t set);
void RDS_PostEmergencyIndication(uint32_t code, uint8_t value, uint32_t qualifier);
// 0x1802 to the "CP task": {u8 on, u8 1 when the kind is 0}.
void RDS_PostEmergencyMode(uint8_t on, uint8_t kind0);

// ---- the stop sequence's steps (the switch, the alarm and the voice stage
// call the next one when they are idle)
void RDS_EmergencyStopStep2(void);
void RDS_EmergencyStopStep3(void);
void RDS_EmergencyStopStep4(void);

// ---- the exit sequence
void RDS_EmergencyExitWait(void);
// The request slots became idle (or call processing is done): the exit
// goes on when it waits for that.
void RDS_EmergencyExitStep(void);
void RDS_EmergencyExitFinish(void);
void RDS_EmergencyEnd(void);

void RDS_EmergencyInit(void);

// ---- tests and diagnostics
struct RDS_EmergencyView {
    uint32_t state;
    uint32_t gate;
    uint32_t stop_state;
    uint32_t exit_state;
};
void RDS_GetEmergencyView(RDS_EmergencyView* out);
// Forces the top state (tests of the stand-alone callers).
void RDS_SetEmergencyActiveForTest(bool active);
}
