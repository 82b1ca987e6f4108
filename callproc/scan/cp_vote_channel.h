// The vote-channel machine: during a vote scan it decides which member of
// the voting group the radio is tuned to and holds it. It tunes the chosen
// member, waits for the activity verdict, holds the member while it carries
// traffic, moves to the next-ranked member when the held one fails and
// releases the member when the traffic ends. Its 14 states are entered
// through a table of entry actions; the transitions are code. It receives
// the class-2 events of the vote-scan queue. "CP task" only.
#pragma once

#include <cstdint>

#include "callproc/scan/cp_scan_records.h"

inline constexpr uint16_t CP_VOTE_NO_ENTRY = 50;
inline constexpr uint16_t CP_VOTE_MSG_CHANNEL_TIMER = 0x101C;

// The channel request of a member being tuned (24 bytes; the receive part
// is handed to the receive set-up of the scan support).
struct CP_VoteChannelRequest {
    uint8_t zero;
    uint8_t coded;
    uint32_t detectorValue;
    CP_ScanRxSetup rx;
};
static_assert(sizeof(CP_VoteChannelRequest) == 24);

struct CP_VoteChannel {
    uint32_t state;
    uint16_t current;
    uint8_t holding;
    uint8_t selectionPending;
    uint16_t selected;
    CP_VoteChannelRequest request;
    uint16_t forced;  // CP_VOTE_NO_ENTRY = none
};

extern "C" {
void CP_VoteChannelStart(void);
void CP_VoteChannelStop(void);
void CP_VoteChannelEnter(uint32_t state);
void CP_VoteChannelOnEvent(uint32_t value);  // class-2 values 24..35
uint16_t CP_VoteChannelCurrent(void);
void CP_VoteChannelSetCurrent(uint16_t entry);
uint8_t CP_VoteChannelIsHolding(void);
void CP_VoteChannelSelect(uint16_t entry);
void CP_VoteChannelForce(uint16_t member);
CP_VoteChannelRequest CP_VoteChannelMakeRequest(uint16_t entry);

// Tests: the record (null without one).
const CP_VoteChannel* CP_VoteChannelPeek(void);
}
