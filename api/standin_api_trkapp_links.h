// Stand-in for the application API (subsystem 18, not built yet): what the
// trunked-mode application asks of it. The session callback slot and the
// voice-session listener are kept (tests hand events to them); the trunked
// list name is recorded in the stand-ins' call log; the voice-session
// queries answer what a test set (0 otherwise). "PERS task".
#pragma once

#include <cstdint>

typedef void API_SessionCallback(uint32_t code, uint32_t unit);
typedef void TRKAPP_SessionListener(uint32_t event, uint32_t unit);

extern "C" {
// The session callback slot (null clears it).
void API_SetSessionCallback(API_SessionCallback* callback);
// The voice-session listeners.
void API_AddSessionListener(TRKAPP_SessionListener* listener);
void API_RemoveSessionListener(TRKAPP_SessionListener* listener);
// The name of the trunked list the API shows.
void API_SetTrunkedListName(const char* name);
// The trunked application's location-result hook installed (true) or
// removed (recorded).
void API_SetTrunkedLocationResultHook(bool installed);
// 1 while a voice-session unit is current; 1 while the current voice-session
// slot is free.
uint8_t API_IsVoiceSessionUnitCurrent(void);
uint8_t API_IsVoiceSessionSlotFree(void);

// ---- tests
API_SessionCallback* API_GetSessionCallbackForTest(void);
TRKAPP_SessionListener* TRKAPP_SessionListenerForTest(void);
void API_SetVoiceSessionForTest(uint8_t unit_current, uint8_t slot_free);
// Location-result hook installations and removals since the reset.
void API_TrunkedLocationHookCallsForTest(uint32_t* installed, uint32_t* removed);
void API_TrkappLinksResetForTest(void);
}
