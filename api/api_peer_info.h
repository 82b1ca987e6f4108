// Further client services of a peer (a network bearer): status messages
// (service 7: one send at a time, the peer's received list observed per
// peer, received statuses fetched and answered), the bearer selection at
// the peer (service 4, PUT of BearerSelection) and the peer's network
// (service 2) and radio (service 1) information, observed and stored in the
// bearer table. The entry points post to the "PERS task", where all state
// lives and every callback runs.
#pragma once

#include <cstdint>

#include "api/api_bearers.h"
#include "api/api_codec.h"

// The status send request (84 bytes): byte status number at 0, destination
// identity type (u32) at 4 and id at 8, peer (u32) at 60, byte individual
// flag at 64, note at 65 (15 bytes), u32 option at 80.
inline constexpr uint32_t API_PEER_STATUS_REQUEST_BYTES = 84;
// The status record handed to the back end (148 bytes): byte status at 0,
// u32 message id at 4, u32 result code at 12, "from" party at 16 and "to"
// party at 72 (56 bytes each: u32 identity type, u32 id, display of at most
// 44 characters), byte individual flag at 128, note at 129 (at most 14
// characters), u32 option at 144.
inline constexpr uint32_t API_PEER_STATUS_RECORD_BYTES = 148;

// Result codes of status sends and fetches: 10 still in progress; 0..8 as
// the peer's state and reason map them; 2 refused, 7 busy or no answer, 8
// forbidden.
inline constexpr uint32_t API_PEER_STATUS_IN_PROGRESS = 10;

typedef void API_PeerStatusSendResultFn(uint32_t result, uint32_t peer);
typedef void API_PeerStatusListFn(const API_IdListValue* list, uint32_t peer);
typedef void API_PeerStatusReceivedFn(const uint8_t* record, uint32_t peer);  // 148 bytes
typedef void API_PeerStatusResponseFn(uint32_t id, uint32_t result, uint32_t peer);
// Bearer selection completion: (peer, 1 selected / 0 not, selection kind).
typedef void API_PeerSelectionDoneFn(uint32_t peer, uint32_t result, uint32_t kind);

struct API_PeerStatusCallbacks {
    API_PeerStatusSendResultFn* send_result;
    API_PeerStatusListFn* list;
    API_PeerStatusReceivedFn* received;
    API_PeerStatusResponseFn* response;
};

extern "C" {
void API_PeerStatusStartRegister(const API_PeerStatusCallbacks* callbacks, uint32_t peer);
void API_PeerStatusStartSend(const uint8_t* request);  // 84 bytes
void API_PeerStatusStartGet(uint32_t peer, uint32_t id);
// kind: 1 -> response kind 1, 7 -> 6, else 2; value sent only with has_value.
void API_PeerStatusStartRespond(uint32_t peer, uint32_t id, uint32_t value, uint32_t kind, bool has_value);
void API_PeerStatusStartCancel(uint32_t peer);
void API_PeerSelectBearer(uint32_t peer, uint32_t kind, API_PeerSelectionDoneFn* done);
void API_PeerSetNetworkInfoWatch(uint32_t peer, bool on);
void API_PeerSetRadioInfoWatch(uint32_t peer, bool on);

// The observation start of services 1 and 2 (the bearer's retry timer
// hands it the endpoint).
void API_PeerInfoObserveStart(uint32_t bearer, uint32_t service, const API_PeerEndpoint* endpoint);
// Result code of a peer's StatusMessage state and reason.
uint32_t API_PeerStatusCode(int32_t state, int32_t reason);

void API_PeerInfoResetForTest(void);
}
