// Stand-in until the location-based call answers of the Tier III layer are
// built: the three questions the channel-grant decoders ask, the arming by
// call control and the location request of the idle services. Disarmed by
// default (no grant is the pending answer's or the waiting requester's);
// tests arm it with the two addresses that a grant's target is compared
// with. T3_HoldLocationGrant records its call in the stand-ins' call log
// with the grant's target and source.
#pragma once

#include <cstdint>

struct T3_CallRecord;

extern "C" {
// Armed and the grant's target is the pending answer's address.
bool T3_IsPendingAnswerTarget(const T3_CallRecord* grant);
// Armed and the grant's target is the waiting requester's address.
bool T3_IsWaitingRequester(const T3_CallRecord* grant);
// Keeps a copy of a grant for the waiting request.
void T3_HoldLocationGrant(const T3_CallRecord* grant);

// Call control's start and stop (recorded).
void T3_StartLocationAnswers(void);
void T3_StopLocationAnswers(void);
// A location request (the decoded format-9 sub-type-11 UDT, 92 bytes), posted
// to the "CP task" (recorded with its source address).
void T3_PostLocationRequest(const void* udtFields92);

// Test entry: arm (non-zero) or disarm with the two addresses.
void T3_StandinArmLocationAnswers(uint8_t armed, uint32_t pendingAddress, uint32_t waitingAddress);
}
