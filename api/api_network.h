// "network/v0": the state of the radio network behind the selected bearer
// (network status, call and service state, bearer kind, bearer name and
// channel text), one record per bearer slot fed by the radio application's
// indications and published to observers when the selected slot's view
// changes. "PERS task".
#pragma once

#include <cstdint>

#include "net/coap_server.h"

struct OS_Message;
struct _PeerNetworkInfo;  // PeerNetworkInfo of bearers.proto

inline constexpr uint32_t API_NETWORK_TEXT_CHARS = 50;
inline constexpr uint32_t API_NETWORK_ANSWER_SPACING_MS = 1000;
inline constexpr uint32_t API_NETWORK_OBSERVE_INTERVAL_S = 15;

inline constexpr uint16_t API_MSG_CHANNEL_INDICATION = 0x1C82;  // 180 bytes
inline constexpr uint32_t API_CHANNEL_INDICATION_BYTES = 180;
inline constexpr uint16_t API_MSG_CHANNEL_RECORD = 0x1C84;      // 32 bytes
inline constexpr uint32_t API_CHANNEL_RECORD_BYTES = 32;
inline constexpr uint16_t API_MSG_SERVICE_NOTICE = 0x1C86;      // 24 bytes
inline constexpr uint32_t API_SERVICE_NOTICE_BYTES = 24;

// The published values of one bearer slot.
struct API_NetworkView {
    uint32_t status;
    uint32_t call_state;
    uint32_t service_state;
    uint32_t kind;
    char name[API_NETWORK_TEXT_CHARS + 1];
    char channel[API_NETWORK_TEXT_CHARS + 1];
};

extern "C" {
// Clears the records and creates the resource (a second start is a fatal
// stop).
void API_StartNetwork(void);
// "network/v0" into out; a size too small is a fatal stop.
void API_GetNetworkBasePath(char* out, uint32_t size);
// Listener of API_OfferMessage: 0x1C7F..0x1C82, 0x1C84, 0x1C86, 0x1D5F.
void API_OfferToNetwork(OS_Message* msg);
// Recomputes a slot and publishes it when it is the selected one and its
// view changed (posted as a call-message; payload: the slot, u32).
void API_RefreshNetwork(void* slot);
COAP_Handler API_HandleNetwork;
COAP_Notifier API_NotifyNetwork;
// The view of a bearer slot as computed now (bearer list of "bearer/v0").
void API_GetNetworkView(uint32_t bearer, API_NetworkView* out);
// Points msg's fields at view (strings by callback; view must outlive the
// encoding).
void API_FillNetworkInfo(_PeerNetworkInfo* msg, API_NetworkView* view);
// The currently published view and selected slot (tests, diagnostics).
void API_GetPublishedNetworkView(API_NetworkView* out, uint32_t* slot);
bool API_IsNetworkSuspended(void);
void API_NetworkResetForTest(void);
}
