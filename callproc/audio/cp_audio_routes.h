// The audio clients that live in call processing itself: codec routes A and
// B, two callback-based voice users (A on client key 14, B on key 1), the
// key-3 audio request, the voice-audio notification to the "PERS task" and
// the signalling mute with its window and event timers. All state lives in
// the "CP task"; the Post* entry points post to it.
#pragma once

#include <cstdint>

// Codes given to a voice user's callback.
inline constexpr int32_t CP_VOICE_GRANTED = 0;
inline constexpr int32_t CP_VOICE_RELEASED = 1;
inline constexpr int32_t CP_VOICE_ACTIVE = 2;
inline constexpr int32_t CP_VOICE_REFUSED = 3;
inline constexpr int32_t CP_VOICE_REFUSED_END = 4;
inline constexpr int32_t CP_VOICE_ENDED = 5;

inline constexpr uint32_t CP_VOICE_A_KEY = 14;
inline constexpr uint32_t CP_VOICE_B_KEY = 1;
inline constexpr uint32_t CP_VOICE_A_DEFAULT_PARAM = 12;
inline constexpr uint16_t CP_MSG_VOICE_AUDIO = 0x1CC6;
inline constexpr uint16_t CP_EVT_SIGNALLING_TIMER = 0x102D;

typedef void CP_VoiceUserCallback(int32_t code);

// Route block (all 0 at start).
struct CP_AudioRouteBlock {
    uint8_t routeBEnable;
    uint8_t routeBOn;
    uint8_t routeARequested;
    uint8_t routeAOn;
    uint8_t routeABlocked;
};

extern "C" {
// ---- routes ("CP task")
void CP_SelectAudioRouteA(void);
void CP_MarkAudioRouteA(void);
uint8_t CP_IsAudioRouteAOn(void);
void CP_LeaveAudioRouteA(uint8_t flag);
void CP_EnterAudioRouteB(void);
void CP_LeaveAudioRouteB(void);
void CP_PostLeaveAudioRouteB(void);
void CP_PostBlockAudioRouteA(void);
void CP_PostUnblockAudioRouteA(void);
void CP_PostTryAudioRouteB(void);
const CP_AudioRouteBlock* CP_GetAudioRouteBlock(void);
// The output routing mode (1, 2, 5 or 6; another mode changes nothing):
// stored, then applied: 1 resets the DSP's routing setting; 2, 5 and 6 send
// DSP request 122 with 1, 2 and 3 (each telling the Bluetooth side its
// headset audio flag first).
void CP_SetOutputRoutingMode(uint32_t mode);
uint32_t CP_GetOutputRoutingMode(void);

// ---- voice user A (key 14)
void CP_PostVoiceUserARequest(uint32_t parameter, CP_VoiceUserCallback* callback);
void CP_PostVoiceUserAEnd(CP_VoiceUserCallback* callback);
void CP_PostVoiceUserACodecFollow(uint8_t follow);
void CP_PostVoiceUserACodecMode2(uint8_t on);
void CP_SetVoiceUserACodecMode2(uint8_t on);
uint8_t CP_IsVoiceUserA(CP_VoiceUserCallback* callback);
uint32_t CP_GetVoiceUserAParameter(void);
uint32_t CP_GetVoiceUserAState(void);
void CP_PostDataAudioOn(uint32_t mode);
void CP_PostDataAudioOff(void);

// ---- voice user B (key 1)
void CP_PostVoiceUserBRequest(uint32_t parameter, CP_VoiceUserCallback* callback);
void CP_PostVoiceUserBEnd(CP_VoiceUserCallback* callback);
uint32_t CP_GetVoiceUserBState(void);

// ---- key 3 and the voice-audio notification
void CP_PostKey3Audio(uint32_t value);
void CP_PostVoiceAudioOn(void);
void CP_PostVoiceAudioOff(void);

// ---- signalling mute (mute key 7)
void CP_HoldSignallingMute(void);
void CP_ReleaseSignallingMute(void);
void CP_ArmSignallingMuteWindow(uint32_t ms);
void CP_CancelSignallingMuteWindow(void);
void CP_MuteIfWindowArmed(void);
void CP_StartEventTimer(uint32_t ms);
void CP_StopEventTimer(void);
uint8_t CP_IsSignallingMuteHeld(void);
uint8_t CP_IsSignallingMuteWindowArmed(void);

void CP_AudioRoutesResetForTest(void);
}
