// Location-based call answers: the network addresses a call to every radio
// inside an area or a circle by first sending a location request (unified
// data, format 9, sub-kind 11) that names the requester, then granting a
// call to the requester's address. When this radio belongs to the addressed
// set, a short window opens in which a grant to the requester's address
// counts as addressed to the radio. When the decision belongs to the
// application, the request goes to the installed sender and the answer
// comes back through T3_PostLocationTrigger.
// Everything runs in the "CP task"; the T3_Post* entries may be called from
// any task and post their work there.
#pragma once

#include <cstdint>

struct T3_CallRecord;

inline constexpr uint32_t T3_LOCATION_MAX_AREAS = 20;
inline constexpr uint32_t T3_LOCATION_PENDING_MS = 1000;
inline constexpr uint32_t T3_LOCATION_WAITING_MS = 5000;

// Receives (area number, radius in kilometres) when the request asks the
// application to decide.
typedef void T3_LocationSender(uint16_t area, uint8_t radiusKm);

extern "C" {
// Grant decoders: armed and the grant's target is the pending answer's
// address, respectively the waiting requester's address.
bool T3_IsPendingAnswerTarget(const T3_CallRecord* grant);
bool T3_IsWaitingRequester(const T3_CallRecord* grant);
// Keeps a copy of a two-block grant to the waiting requester.
void T3_HoldLocationGrant(const T3_CallRecord* grant);

// Call control's start (arms when the site allows it and positions exist)
// and stop (disarms, forgets both windows and the held grant).
void T3_StartLocationAnswers(void);
void T3_StopLocationAnswers(void);

// A location request: the decoded UDT field struct (format 9, sub-kind 11),
// copied whole and handled in the "CP task".
void T3_PostLocationRequest(const void* udtFields92);
// Installs the sender (the last one wins).
void T3_PostLocationSender(T3_LocationSender* sender);
// Stores the area list (at most 20 numbers; the rest are dropped).
void T3_PostLocationAreas(const uint16_t* areas, uint32_t count);
// The application's decision for the waiting request (non-zero: answer).
void T3_PostLocationTrigger(uint8_t decision);

// Test entries: arm directly with the two addresses (no timers run), the
// held grant (null when none), the requests handled so far,
// and forgetting everything a boot left behind.
void T3_ArmLocationAnswersForTest(uint8_t armed, uint32_t pendingAddress, uint32_t waitingAddress);
const T3_CallRecord* T3_LocationHeldGrantForTest(void);
bool T3_LocationArmedForTest(void);
uint32_t T3_LocationRequestsForTest(void);
void T3_ForgetLocationAnswersForTest(void);
}
