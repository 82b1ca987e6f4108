// Bearers: the radio itself (the local bearer, slot 0) and up to three other
// radios (network bearers) whose voice and data services this radio uses
// over CoAP. The peer table of 4 slots, the resources "bearer/v0",
// "bearer/v0/<name>" and "bearer/v0/preference", the start of "radio/v0",
// and what the API's client modules use to reach a peer: its services'
// endpoints, per-peer observation tokens, flags, retry timers and the
// bearer-selection waiter, the shared peer requests and code maps.
// Everything runs in the "PERS task".
//
// Services (the field numbers of BearerServices): 1 radio information,
// 2 network information, 3 voice, 4 bearer selection, 5 subscription list,
// 6 location reports, 7 status messages, 8 text messages, 9 group list,
// 10 data messages.
#pragma once

#include <cstdint>

#include "api/api_client.h"
#include "net/coap_server.h"

struct OS_Message;
struct OS_Timer;

inline constexpr uint32_t API_BEARER_SLOTS = 4;
inline constexpr uint32_t API_BEARER_NONE = 4;       // no slot / no current bearer
inline constexpr uint32_t API_BEARER_AUTOMATIC = 6;  // the automatic choice
inline constexpr uint32_t API_BEARER_NAME_CHARS = 50;
inline constexpr uint32_t API_PEER_PATH_CHARS = 100;
inline constexpr uint32_t API_PEER_SERVICES = 10;

inline constexpr uint16_t API_BEARER_KIND_FREE = 0xFFFF;
inline constexpr uint16_t API_BEARER_KIND_LOCAL = 0xFFFE;
inline constexpr uint16_t API_BEARER_KIND_NETWORK = 0xFFFD;

inline constexpr uint32_t API_SERVICE_RADIO = 1;
inline constexpr uint32_t API_SERVICE_NETWORK = 2;
inline constexpr uint32_t API_SERVICE_VOICE = 3;
inline constexpr uint32_t API_SERVICE_SELECTION = 4;
inline constexpr uint32_t API_SERVICE_SUBSCRIPTIONS = 5;
inline constexpr uint32_t API_SERVICE_LOCATION = 6;
inline constexpr uint32_t API_SERVICE_STATUS = 7;
inline constexpr uint32_t API_SERVICE_TEXT = 8;
inline constexpr uint32_t API_SERVICE_GROUPS = 9;
inline constexpr uint32_t API_SERVICE_DATA = 10;

inline constexpr uint32_t API_PEER_RETRY_MS = 3000;
inline constexpr uint32_t API_PEER_REQUEST_TIMEOUT_S = 4;

inline constexpr uint16_t API_MSG_BEARER_ANNOUNCE = 0x1439;    // 68 bytes
inline constexpr uint32_t API_BEARER_ANNOUNCE_BYTES = 68;
inline constexpr uint16_t API_MSG_LOCAL_BEARER = 0x1C7F;       // rebuild the local bearer
inline constexpr uint16_t API_MSG_BEARER_INDICATION = 0x1D5F;  // 84 bytes
inline constexpr uint32_t API_BEARER_INDICATION_BYTES = 84;
inline constexpr uint8_t API_BEARER_SUB_ADDRESS = 6;
// Radio function codes of the preference request 0x1C5B.
inline constexpr uint32_t API_BEARER_REQUEST_EXPLICIT = 25;
inline constexpr uint32_t API_BEARER_REQUEST_PLAIN = 24;

// Preference request results.
inline constexpr uint32_t API_BEARER_RESULT_NONE = 0;
inline constexpr uint32_t API_BEARER_RESULT_FAILED = 1;
inline constexpr uint32_t API_BEARER_RESULT_DONE = 2;

// A peer's service: an empty path marks an absent service.
struct API_PeerEndpoint {
    uint32_t address;
    uint16_t port;
    char path[API_PEER_PATH_CHARS + 1];
};

// A peer's network information as the network client keeps it (64 bytes).
struct API_PeerNetworkInfo {
    uint32_t valid;  // 1 decoded with a name
    uint32_t kind;   // 3, 4 or 5
    uint32_t value;  // bearer kind 0..5
    char name[API_BEARER_NAME_CHARS + 2];
};
static_assert(sizeof(API_PeerNetworkInfo) == 64);

// A peer's radio information as the radio client keeps it (32 bytes).
inline constexpr uint32_t API_PEER_RADIO_TEXT_CHARS = 10;
struct API_PeerRadioInfo {
    int32_t strength;   // dBm
    uint32_t level;     // percent
    uint32_t quality;   // percent
    uint8_t valid;
    uint8_t active;     // receiver active
    char text[API_PEER_RADIO_TEXT_CHARS + 1];
    uint8_t reserved[7];
};
static_assert(sizeof(API_PeerRadioInfo) == 32);

inline constexpr uint32_t API_VOICE_RECORD_BYTES = 132;

// Preference state.
struct API_BearerPreference {
    uint32_t current;    // 0..3, or 4 none
    uint32_t requested;  // 0..3, 6 automatic, 4 none pending
    uint32_t result;     // API_BEARER_RESULT_*
    uint8_t explicit_choice;
};

// A decoded Bearer (POST "bearer/v0"): the name and the ten services' URIs
// (index 0 = service 1; empty when absent).
inline constexpr uint32_t API_BEARER_URI_CHARS = 256;
struct API_BearerRequest {
    char name[API_BEARER_NAME_CHARS + 1];
    char uris[API_PEER_SERVICES][API_BEARER_URI_CHARS + 1];
};
// A decoded BearerPreference.
struct API_PreferenceRequest {
    char name[API_BEARER_NAME_CHARS + 1];
    uint8_t is_explicit;
};

// Waiter of the bearer selection at a peer: called once with the result
// (1 selected, 0 not) and the argument it was armed with.
typedef void API_PeerWaiterFn(uint32_t bearer, uint32_t result, uint32_t argument);
// Report functions installed by the network voice service.
typedef void API_NetworkInfoReportFn(uint32_t bearer, uint32_t valid, uint32_t kind, uint32_t value,
                                     const char* name);
// text is a heap copy the report function owns (OS_Free).
typedef void API_RadioInfoReportFn(uint32_t bearer, uint32_t valid, int32_t strength, uint32_t level,
                                   uint32_t quality, uint8_t active, char* text);
// record: a copy of the 132-byte voice result, valid during the call.
typedef void API_VoiceResultReportFn(uint32_t bearer, const uint8_t* record);
// The observation start of the peer information clients: the bearer's
// retry timer of service 1 or 2 hands it the service's endpoint.
typedef void API_PeerObserveStartFn(uint32_t bearer, uint32_t service, const API_PeerEndpoint* endpoint);

extern "C" {

// ---- start and resources
// Clears the slots and creates "bearer/v0" and "bearer/v0/preference".
void API_StartBearers(void);
COAP_Handler API_HandleBearerList;
COAP_Handler API_HandleBearerPreference;
COAP_Handler API_HandleBearer;
// Called by API_OfferMessage: 0x1C7F and 0x1D5F.
void API_BearerListener(OS_Message* msg);
// Rebuilds the local bearer (slot of bearer id 0) on the trunked channel.
void API_BuildLocalBearer(void* unused);
// The bearer indication's 84 bytes (0x1D5F as received).
void API_OnBearerIndication(const uint8_t* indication);
// Clears a slot: stops its timers, removes its resource, marks it free.
void API_ResetBearer(uint32_t slot);
void API_GetBearerPreference(API_BearerPreference* out);
// Slot kind (API_BEARER_KIND_*); a slot above 3 is a fatal stop.
uint16_t API_GetBearerKind(uint32_t slot);

// ---- the peer table
// Out slot 4 when none matches.
bool API_FindBearerById(uint32_t bearer, uint32_t* slot);
bool API_FindBearerByName(const char* name, uint32_t* slot);
// The slot whose "bearer/v0/<name>" resource has this path.
bool API_FindBearerByPath(const char* path, uint32_t* slot);
bool API_GetBearerName(uint32_t bearer, char* out, uint32_t size);
bool API_IsRemoteBearer(uint32_t bearer);

// True and a copy only when the service's path is set.
bool API_GetPeerService(uint32_t bearer, uint32_t service, API_PeerEndpoint* out);
bool API_GetPeerRadioService(uint32_t bearer, API_PeerEndpoint* out);         // 1
bool API_GetPeerNetworkService(uint32_t bearer, API_PeerEndpoint* out);       // 2
bool API_GetPeerVoiceService(uint32_t bearer, API_PeerEndpoint* out);         // 3
bool API_GetPeerSelectionService(uint32_t bearer, API_PeerEndpoint* out);     // 4
bool API_GetPeerSubscriptionService(uint32_t bearer, API_PeerEndpoint* out);  // 5
bool API_GetPeerLocationService(uint32_t bearer, API_PeerEndpoint* out);      // 6
bool API_GetPeerStatusService(uint32_t bearer, API_PeerEndpoint* out);        // 7
bool API_GetPeerTextService(uint32_t bearer, API_PeerEndpoint* out);          // 8
bool API_GetPeerGroupService(uint32_t bearer, API_PeerEndpoint* out);         // 9
bool API_GetPeerDataService(uint32_t bearer, API_PeerEndpoint* out);          // 10

// Observation tokens of services 2, 1 and 5 (0 for an unknown bearer).
uint64_t API_GetPeerNetworkToken(uint32_t bearer);
void API_SetPeerNetworkToken(uint32_t bearer, uint64_t token);
uint64_t API_GetPeerRadioToken(uint32_t bearer);
void API_SetPeerRadioToken(uint32_t bearer, uint64_t token);
uint64_t API_GetPeerSubscriptionToken(uint32_t bearer);
void API_SetPeerSubscriptionToken(uint32_t bearer, uint64_t token);
// The token itself, for API_PeerObserve (services 1, 2, 5; null otherwise
// or for an unknown bearer).
uint64_t* API_PeerTokenHandle(uint32_t bearer, uint32_t service);
// Flag bytes of services 2, 1 and 5, and the service-4 waiter's armed flag
// (0 for an unknown bearer).
uint8_t API_GetPeerNetworkFlag(uint32_t bearer);
void API_SetPeerNetworkFlag(uint32_t bearer, uint8_t flag);
uint8_t API_GetPeerRadioFlag(uint32_t bearer);
void API_SetPeerRadioFlag(uint32_t bearer, uint8_t flag);
uint8_t API_GetPeerSubscriptionFlag(uint32_t bearer);
void API_SetPeerSubscriptionFlag(uint32_t bearer, uint8_t flag);
uint8_t API_IsPeerWaiterArmed(uint32_t bearer);

// One-shot waiter of service 4. Setting it for an unknown bearer calls it at
// once with result 0; firing calls an armed waiter and disarms it.
void API_SetPeerWaiter(uint32_t bearer, API_PeerWaiterFn* fn, uint32_t argument);
void API_FirePeerWaiter(uint32_t bearer, uint32_t result);

// The 3000 ms retry timer of service 1 or 2: its expiry hands the service's
// endpoint to the installed observation start (API_SetPeerObserveStart).
void API_StartPeerTimer(uint32_t bearer, uint32_t service);
void API_StopPeerTimer(uint32_t bearer, uint32_t service);
void API_SetPeerObserveStart(API_PeerObserveStartFn* fn);

// Store a peer's information and call the installed report.
void API_StorePeerNetworkInfo(uint32_t bearer, const API_PeerNetworkInfo* info);
void API_StorePeerRadioInfo(uint32_t bearer, const API_PeerRadioInfo* info);
bool API_GetPeerNetworkInfo(uint32_t bearer, API_PeerNetworkInfo* out);
bool API_GetPeerRadioInfo(uint32_t bearer, API_PeerRadioInfo* out);
void API_ReportVoiceResult(uint32_t bearer, const uint8_t* record);
// Post the installation of a report function to the "PERS task" (null:
// none).
void API_SetNetworkInfoReport(API_NetworkInfoReportFn* fn);
void API_SetRadioInfoReport(API_RadioInfoReportFn* fn);
void API_SetVoiceResultReport(API_VoiceResultReportFn* fn);

// ---- shared client requests (no payload; the result of the send)
bool API_PeerGet(const API_PeerEndpoint* endpoint, uint32_t user, API_ResultCallback* callback);
bool API_PeerPut(const API_PeerEndpoint* endpoint, uint32_t user, API_ResultCallback* callback);
bool API_PeerDelete(const API_PeerEndpoint* endpoint, uint32_t user, API_ResultCallback* callback);
bool API_PeerObserve(const API_PeerEndpoint* endpoint, uint32_t timeout_s, uint64_t* token, uint32_t user,
                     API_ResultCallback* callback);
// Creates the timer (with argument) when the handle holds no valid timer,
// then starts it for ms.
void API_RestartTimer(OS_Timer** handle, void (*fn)(uint32_t*), uint32_t argument, uint32_t ms);
void API_StopTimer(OS_Timer** handle);
void API_IgnoreResult(const uint8_t* payload, uint16_t length, const API_ResponseInfo* info, uint32_t user,
                      uint32_t code);

// ---- code maps
uint32_t API_SipToCallEvent(uint32_t code);
uint32_t API_CallStateToSip(uint32_t state);
uint32_t API_MapMessagingCodeA(uint32_t index);
uint32_t API_MapMessagingCodeB(uint32_t index);
uint32_t API_MapMessagingCodeC(uint32_t index);

// Decoders of the request bodies: false for undecodable bytes, a name above
// 50 or a URI above 256 characters, or text that is not ASCII.
bool API_DecodeBearerRequest(const uint8_t* data, uint32_t length, API_BearerRequest* out);
bool API_DecodePreferenceRequest(const uint8_t* data, uint32_t length, API_PreferenceRequest* out);

// "radio/v0" into out; a size too small is a fatal stop.
void API_GetRadioBasePath(char* out, uint32_t size);
// A peer URI "coap://a.b.c.d:port/path" into an endpoint (path cut to 100
// characters); a relative URI fails.
bool API_ParsePeerUri(const char* text, API_PeerEndpoint* out);

// ---- tests
// Fills a slot: kind, name and the ten services (index 0 = service 1; null:
// all absent). No resource is created.
void API_SetBearerForTest(uint32_t slot, uint16_t kind, const char* name, const API_PeerEndpoint* services);
void API_BearersResetForTest(void);
}
