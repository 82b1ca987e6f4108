// The two-path audio signalling module: a continuous tone or code beside
// the voice, path A through audio clients 0 (tone) and 2 (code), path B
// through clients 1 (tone) and 3 (code). Path A reports a value (1 or 2)
// to its listeners.
// The functions carry the PERS_ prefix by which call processing and the
// application host call them; the module is kept with the board drivers
// because each path is a pair of audio clients of the audio routing
// (audio_route.h). Runs in the caller's task, mostly the "CP task".
#pragma once

#include <cstdint>

inline constexpr uint32_t PERS_AUDIO_PATH_CONFIG_BYTES = 20;

typedef void PERS_AudioPathValueCallback(uint32_t value);
typedef void PERS_AudioPathCallback(void);

extern "C" {
// The 23-bit codeword of a code (low 9 bits used).
uint32_t PERS_AudioPathCodeword(uint32_t code);

// ---- path A
void PERS_ConfigureAudioPathA(const uint8_t* config);
void PERS_ConfigureAudioPathsFromRecord(const uint8_t* record);
void PERS_ConfigureAudioPathBFromRecord(const uint8_t* record);
void PERS_StartAudioPathA(void);
void PERS_StartAudioPathAWithValue(void);
// Starts path A with 2 as its pending value (source 2), as a scan landing
// on a talk-back member does.
void PERS_StartAudioPathAMode2(void);
void PERS_StopAudioPathA(void);
void PERS_AudioPathAEvent(uint32_t kind);
uint32_t PERS_GetAudioPathAValue(void);
uint32_t PERS_GetAudioPathAMode(void);
bool PERS_IsAudioPathAActive(void);
bool PERS_IsAudioPathAIdleOrOne(void);
bool PERS_IsAudioPathAValueOne(void);
void PERS_UpdateAudioPathAGate(void);
uint32_t PERS_AudioPathAGate(uint32_t any);
void PERS_GetAudioPathAConfig(uint8_t* out);
// DSP ids 8 and 9 (the byte): the path's registered change hook, when set.
void PERS_OnAudioPathHookEvent(uint8_t value);
void PERS_AddAudioPathAListener(PERS_AudioPathValueCallback* callback, uint32_t order);
void PERS_RemoveAudioPathAListener(PERS_AudioPathValueCallback* callback);
void PERS_SetAudioPathAFirstCallback(PERS_AudioPathCallback* callback);
void PERS_ClearAudioPathAFirstCallback(PERS_AudioPathCallback* callback);
void PERS_SetAudioPathAChangeCallback(PERS_AudioPathCallback* callback);
void PERS_SetAudioPathASourceCallback(PERS_AudioPathValueCallback* callback);
// The source slot in force (tests).
PERS_AudioPathValueCallback* PERS_GetAudioPathASourceCallbackForTest(void);
void PERS_SetAudioPathAValueCallback(PERS_AudioPathCallback* callback);

// ---- path B
void PERS_ConfigureAudioPathB(const uint8_t* config);
// Path B's configuration in force (its mode word 0 when the path is off).
void PERS_GetAudioPathBConfig(uint8_t* out);
void PERS_StartAudioPathB(PERS_AudioPathCallback* callback);
void PERS_StopAudioPathB(void);
void PERS_AudioPathBCodecOn(void);
void PERS_AudioPathBCodecOff(void);
uint32_t PERS_GetAudioPathBMode(void);
bool PERS_IsAudioPathBActive(void);

// Path A's option byte 5 set, path A active and at value 1 (part of the
// trunked channel-busy test at pressel time).
bool PERS_IsAudioPathAInMode1(void);

// ---- both
// The audio hold flag (a byte; cleared by the reset): while it is set the
// trunked traffic channel stops all paths before MAINT pressel-on and
// delays MAINT pressel-off.
uint8_t PERS_IsAudioHoldSet(void);
void PERS_SetAudioHold(uint8_t flag);
uint32_t PERS_StartAudioPath(uint32_t type);
void PERS_StopAllAudioPaths(void);
void PERS_AudioPathsReset(void);
}
