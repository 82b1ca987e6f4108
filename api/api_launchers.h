// The launcher resources: connected equipment places named launchers in
// the radio's user interface. A POST to "launchers/v0?uid=<uid>" creates a
// launcher (its own resource "launchers/v0/<uid>"), a PUT there renames
// and refreshes it, a DELETE removes it; a launcher not refreshed for 60 s
// goes. The radio's list screens show the launchers as list kind 58
// through this module's list provider; the user's pick is announced on the
// observable "launchers/v0/selection", which the equipment confirms with a
// DELETE carrying the launcher's uid (the list screen then hears result 1
// in 0x1C58; without confirmation within 5 s, result 0). While a list
// screen shows the launchers the list is frozen: nothing is created,
// renamed, deleted or expired.
// The CoAP handlers and timers' work run in the "PERS task", the list
// provider in the task of the list service that calls it; one kernel mutex
// guards the state.
#pragma once

#include <cstdint>

#include "mmi_screens/lists/uilist_provider.h"
#include "net/coap_server.h"

struct OS_Message;

inline constexpr uint32_t API_LAUNCHERS_MAX = 20;
inline constexpr uint32_t API_LAUNCHER_NAME_CHARS = 14;
inline constexpr uint32_t API_LAUNCHER_UID_CHARS = 255;
inline constexpr uint32_t API_LAUNCHER_EXPIRY_PERIOD_MS = 10000;
inline constexpr uint64_t API_LAUNCHER_MAX_AGE_MS = 59999;  // older than this: removed
inline constexpr uint32_t API_LAUNCHER_SELECTION_MS = 5000;
inline constexpr uint32_t API_LAUNCHER_OBSERVE_INTERVAL_S = 15;
inline constexpr uint32_t API_LAUNCHER_LIST_KIND = 58;
inline constexpr uint16_t API_LAUNCHER_NO_INDEX = 0xFFFF;

// The select reply 0x1C58 (28 bytes) and the launcher notice 0x1C5C (24
// bytes, kind 23: value 0 the first launcher appeared, 1 the last went).
inline constexpr uint16_t API_MSG_LAUNCHER_REPLY = 0x1C58;
inline constexpr uint32_t API_LAUNCHER_REPLY_BYTES = 28;
inline constexpr uint16_t API_MSG_LAUNCHER_NOTICE = 0x1C5C;
inline constexpr uint32_t API_LAUNCHER_NOTICE_BYTES = 24;
inline constexpr uint32_t API_LAUNCHER_NOTICE_KIND = 23;

// The selection request of the list service (from a select request 0x1C56
// on a kind-58 list).
struct API_LauncherRequest {
    uint8_t node;      // where the reply goes (the request's bytes 8, 9)
    uint8_t sub;
    uint32_t owner;    // list owner: node in bits 0..7, sub-address in 8..15
    uint8_t context;   // the list context
    uint16_t position; // steps from the context's current item to the picked one
    uint32_t word;     // must be 0
};

extern "C" {
// Creates "launchers/v0" and "launchers/v0/selection", the list, the mutex
// and the expiry timer; a second start is a fatal stop.
void API_StartLaunchers(void);

int32_t API_HandleLaunchers(COAP_Message* request, COAP_Message* response);
int32_t API_HandleLauncher(COAP_Message* request, COAP_Message* response);
int32_t API_HandleLauncherSelection(COAP_Message* request, COAP_Message* response);
int32_t API_NotifyLauncherSelection(COAP_Observer* observer, COAP_Message* response);

// ---- the list service's side (list kind 58)
// The provider operations (slots 0 and 10 empty; slot 11 releases).
extern const UILIST_ProviderOps API_LauncherListProvider;
// A new cursor over the launchers (at the pending selection or the first)
// that freezes the list until it is released.
ListProvider* API_OpenLauncherList(void);
// The user activated an entry of a kind-58 list.
void API_SelectLauncher(const API_LauncherRequest* request);
// The kind-58 action of a select request 0x1C56: its selection request.
void API_OnLauncherSelect(const OS_Message* msg);

// Decodes an API_LauncherName into name (15 bytes, terminated; empty when
// the field is absent); false for a payload that does not decode or a
// name over 14 characters or not ASCII.
bool API_DecodeLauncherName(const uint8_t* data, uint32_t length, char* name);

// ---- tests
uint32_t API_LauncherCountForTest(void);
uint32_t API_LauncherOpenListsForTest(void);
// The pending selection's index, API_LAUNCHER_NO_INDEX when none.
uint16_t API_LauncherSelectedForTest(void);
void API_LaunchersResetForTest(void);
}
