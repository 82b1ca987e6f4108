// Lists of identities between the radio and its network bearers: the
// radio's own subscription list published as "subscriptions/v0" (observable;
// observers told 2 s after the last change), each network bearer's
// subscription list (its service 5, observed) and group list (its service 9:
// a numbered item of up to 16 identities with names and a selected entry,
// fetched when its number changes, handed to the network voice service and
// accepted or declined). Entry points post to the "PERS task", where all
// state lives and the report functions run.
#pragma once

#include <cstdint>

#include "api/api_peer_payloads.h"
#include "net/coap_server.h"

// The identity entry of every list here (56 bytes): type, id, name (group
// lists only).
static_assert(sizeof(API_PeerIdentity) == 56);

inline constexpr uint32_t API_SUBSCRIPTION_SETTLE_MS = 2000;
// The group-list record handed to the report (904 bytes): u32 item number
// at 0, 16 identity entries at 4 (56 bytes each: u32 type, u32 id, name),
// byte entry count at 900, byte overflow flag at 901 (more than 16 were
// offered), byte selected index at 902 (low 8 bits of `selected`).
inline constexpr uint32_t API_GROUP_RECORD_BYTES = 904;

// record: heap, owned by the report function (OS_Free).
typedef void API_GroupListReportFn(uint8_t* record, uint32_t bearer);
// entries: count entries, valid during the call.
typedef void API_SubscriptionListReportFn(uint32_t count, const API_PeerIdentity* entries);

extern "C" {
// Creates "subscriptions/v0"; a second start is a fatal stop.
void API_StartSubscriptions(void);
COAP_Handler API_HandleSubscriptionsGet;

// entries: a heap array (OS_Malloc) this module takes over.
void API_PostSubscriptions(uint32_t count, API_PeerIdentity* entries);
void API_PostGroupListReport(API_GroupListReportFn* fn, uint32_t bearer);
void API_PostGroupListAnswer(uint32_t bearer, uint32_t item, bool accept);
void API_PostSubscriptionListReport(API_SubscriptionListReportFn* fn);
void API_PostSubscriptionObservation(uint32_t bearer, bool on);

void API_PeerListsResetForTest(void);
}
