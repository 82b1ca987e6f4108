// Network voice service control: starts and stops the network voice
// service, installs it in the trunked-mode application as the protocol that
// carries calls (its options record and operation tables), holds its
// configuration, keeps the saved bearer selection across restarts (settings
// item 51, written by the shutdown hook) and arbitrates bearer changes
// through a client of the priority arbiter (the access hook of the bearer
// selection). Runs in the "PERS task".
#pragma once

#include <cstdint>

#include "api/nvs_messages.h"
#include "api/nvs_select.h"

inline constexpr uint32_t NVS_DISPLAY_TEXT_CHARS = 31;
inline constexpr uint32_t NVS_DISPLAY_TEXT_SET_CHARS = 32;
inline constexpr uint32_t NVS_SAVED_ITEM = 51;
inline constexpr uint32_t NVS_SAVED_ITEM_BYTES = 480;
inline constexpr uint32_t NVS_OPERATION_SLOTS = 24;
inline constexpr uint32_t NVS_START_REQUEST_BYTES = 20;
inline constexpr uint32_t NVS_ACCESS_PRIORITY_EXPLICIT = 34;
inline constexpr uint32_t NVS_ACCESS_PRIORITY_OTHER = 20;
inline constexpr uint16_t NVS_MSG_STATUS_SIGNAL_A = 0x1CBA;  // 36 bytes
inline constexpr uint16_t NVS_MSG_STATUS_SIGNAL_B = 0x1CBB;  // 48 bytes

// The configuration of the network row of the selected configuration entry.
struct NVS_Config {
    uint8_t loaded;
    uint8_t hang_time_s;
    uint16_t talk_timer_count;
    uint8_t status_a;
    uint8_t status_b;
    uint8_t talk_over_unit;
    uint8_t talk_over_group;
    uint8_t talk_over_emergency;
    uint8_t talk_over_type11;
    uint8_t talk_confirm;
    uint8_t offer_flag;
    uint8_t status_only;
    char display_text[NVS_DISPLAY_TEXT_SET_CHARS + 1];
};

// The session event slots of the trunked-mode application: called with
// (event, bearer).
typedef void API_SessionCallback(uint32_t code, uint32_t unit);
typedef void TRKAPP_SessionListener(uint32_t event, uint32_t unit);
// The trunked-mode application's location listener: (event, report kind,
// bearer id) of each location report's result.
typedef void NVS_LocationListener(uint32_t event, uint32_t kind, uint32_t bearer);

extern "C" {
// The trunked-mode application's installation of the service: listeners,
// the local bearer name, the member list; on the first call of a boot also
// the configuration, the arbiter client, the queue, the saved selection and
// the access hook. Later calls only replace the local bearer name.
void NVS_ServiceSetup(const char* local_bearer_name);
// Posts the start (20-byte big-endian start request) to the "PERS task".
void NVS_PostServiceStart(const uint8_t* request);
// The options record's stop function: stop jobs 18, 19, 20.
void NVS_ServiceStop(uint32_t kind);
// The access hook installed in the bearer selection.
void NVS_AccessHook(uint32_t type, uint32_t kind, NVS_AccessAnswerFunction* answer);
// The application's second status result listener (status sends of kinds
// 1 and 2); the first is its voice-session listener (set up by the
// service set-up).
void NVS_SetSecondStatusListener(NVS_StatusResultListener* listener);
void NVS_SetLocationListener(NVS_LocationListener* listener);
NVS_LocationListener* NVS_GetLocationListener(void);

// ---- state read by the other parts of the service
const NVS_Config* NVS_GetConfig(void);
// Tests: the configuration record as given.
void NVS_SetConfigForTest(const NVS_Config* config);
// Loads the configuration once (nothing when loaded).
void NVS_LoadConfig(void);
bool NVS_IsSuspended(void);
// The call machine's leave wait timed out: a remembered out-of-coverage
// mode is left (mode request 1).
void NVS_ClearCoverageMode(void);
// The options record as installed at the last start.
const void* NVS_GetOptionsRecord(void);
// Saved selection of a configuration selection (above 3: bearer 4).
void NVS_GetSavedSelection(uint32_t selection, NVS_SavedSelection* out);

// ---- the session slots of the voice-session service
void API_SetSessionCallback(API_SessionCallback* callback);
void API_AddSessionListener(TRKAPP_SessionListener* listener);
void API_RemoveSessionListener(TRKAPP_SessionListener* listener);
// The trunked start's step 2 (the first call of a boot: the whole set-up).
void API_SetTrunkedListName(const char* name);
// Installs (non-null) or removes the trunked-mode application's listener.
void API_SetTrunkedLocationResultHook(NVS_LocationListener* listener);
// 1 while a network bearer is current; 1 while no network voice call runs.
uint8_t API_IsVoiceSessionUnitCurrent(void);
uint8_t API_IsVoiceSessionSlotFree(void);

// ---- tests
API_SessionCallback* API_GetSessionCallbackForTest(void);
TRKAPP_SessionListener* TRKAPP_SessionListenerForTest(void);
// Installations (non-null) and removals of the location listener.
void API_TrunkedLocationHookCallsForTest(uint32_t* installed, uint32_t* removed);
// The session slots and the location listener cleared.
void API_TrkappLinksResetForTest(void);
// Service starts run since the reset; the last request copied to out.
uint32_t NVS_ServiceStartsForTest(uint8_t* last20);
// Runs the shutdown hook as the shutdown sequence would.
void NVS_RunShutdownHookForTest(void (*ack)(void));
void NVS_ControlResetForTest(void);
}
