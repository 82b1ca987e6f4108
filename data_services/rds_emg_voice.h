// The emergency voice stage: after the alarm, cycles in which the radio asks
// call processing for a voice call of a fixed length (0x1804 through the
// request slots), with optional preliminary steps (channel steps, a data
// request, a position request), then waits a fixed pause before the next
// cycle. The profile limits the cycles or lets them run until the controller
// stops the stage; the slot job arbiter pauses and resumes it. A
// nineteen-state machine in the "PERS task"; its timers post 0x1418 (call)
// and 0x1417 (pause).
#pragma once

#include <cstdint>

inline constexpr uint16_t RDS_MSG_VOICE_PAUSE_TIMER = 0x1417;
inline constexpr uint16_t RDS_MSG_VOICE_CALL_TIMER = 0x1418;
inline constexpr uint32_t RDS_ERR_VOICE_STATE = 1490;
inline constexpr uint32_t RDS_ERR_VOICE_NO_CHANNEL = 473;
inline constexpr uint32_t RDS_VOICE_CALL_VALUE = 9;
inline constexpr uint8_t RDS_VOICE_NO_SLOT = 6;
inline constexpr uint8_t RDS_VOICE_NO_STEP = 0xFF;
inline constexpr uint32_t RDS_VOICE_EVENT_FINISHED = 8;
inline constexpr uint32_t RDS_PARAM_VOICE_MODE = 0x013507;
inline constexpr uint32_t RDS_PARAM_VOICE_LIMIT = 0x013508;
inline constexpr uint32_t RDS_PARAM_VOICE_PAUSE = 0x013509;
inline constexpr uint32_t RDS_PARAM_VOICE_CALL = 0x01350A;
inline constexpr uint32_t RDS_PARAM_VOICE_DATA_STEP = 0x01350B;
inline constexpr uint32_t RDS_PARAM_VOICE_CHANNEL_STEP = 0x01350C;
inline constexpr uint32_t RDS_PARAM_VOICE_ANNOUNCE = 0x01351B;
inline constexpr uint32_t RDS_PARAM_VOICE_DEFERRED = 0x013523;
inline constexpr uint32_t RDS_PARAM_EMG_AUDIO_MODE = 0x012207;

enum RDS_VoiceState : uint32_t {
    RDS_VOICE_IDLE = 0,
    RDS_VOICE_CONFIGURED = 1,
    RDS_VOICE_CALL_REQUESTED = 2,
    RDS_VOICE_ANNOUNCE_1 = 3,
    RDS_VOICE_DATA_STEP = 4,
    RDS_VOICE_ANNOUNCE_2 = 5,
    RDS_VOICE_STEP_BEFORE = 6,
    RDS_VOICE_CALL_RUNNING = 7,
    RDS_VOICE_POSITION = 8,
    RDS_VOICE_STEP_AFTER = 9,
    RDS_VOICE_CALL_ENDED = 10,
    RDS_VOICE_PAUSE_STARTING = 11,
    RDS_VOICE_PAUSING = 12,
    RDS_VOICE_FINISHING = 13,
    RDS_VOICE_PAUSED = 16,
    RDS_VOICE_RESUMING = 17,
    RDS_VOICE_STOPPING = 18,
};

typedef void RDS_VoiceCallHook(void);

extern "C" {
uint32_t RDS_GetEmergencyAudioMode(void);
void RDS_VoiceStart(void);
void RDS_VoiceContinue(void);
void RDS_VoiceStop(void);
void RDS_VoiceOnCallTimer(void);   // 0x1418
void RDS_VoiceOnPauseTimer(void);  // 0x1417
void RDS_VoicePause(bool slot_gone);
void RDS_VoiceResume(void);
bool RDS_VoiceOnStepDone(uint8_t id);
bool RDS_VoiceOnDataStepDone(uint8_t id);
// The outstanding preliminary step's id (RDS_VOICE_NO_STEP: none) and the
// next step after the channel step or the data request it names (the
// request-slot completions call these by the step id).
uint8_t RDS_VoiceDataStepId(void);
void RDS_VoiceAfterDataStep(void);
void RDS_VoiceNextStep(void);
void RDS_SetVoiceCallHook(RDS_VoiceCallHook* hook);
void RDS_VoiceReset(void);
// The call request's replies (slot, word).
void RDS_VoiceOnAccepted(uint8_t slot, uint32_t user);
void RDS_VoiceOnCallResult(uint8_t slot, uint32_t user, uint32_t word);
void RDS_VoiceOnComplete(uint8_t slot, uint32_t user);

// ---- tests and diagnostics
struct RDS_VoiceView {
    uint32_t state;
    uint32_t cycles;
    uint32_t calls;  // 0x1804 requests since the reset
    uint32_t mode, limit, pause_ms, call_ms;
    uint8_t call_slot;
    uint8_t step_id;
    uint8_t call_pending;
    uint8_t timeout_seen;
    uint8_t paused;
};
void RDS_GetVoiceView(RDS_VoiceView* out);
}
