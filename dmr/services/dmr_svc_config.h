// The DMR services' channel configuration: the DMR section of a
// conventional channel's operating record, filled from database 1 when call
// processing activates a channel whose personality is of kind 6, and read by
// every DMR service while the channel is served.
// Everything here runs in the "CP task" (inside channel activation).
#pragma once

#include <cstdint>

#include "dmr/l2/dmr_l2_ops.h"

inline constexpr uint32_t DMR_GROUP_LIST_MAX = 32;
// Error reports of the loader.
inline constexpr uint32_t DMR_ERR_GROUP_LIST_LONG = 86;  // more than 32 entries under one key
inline constexpr uint32_t DMR_ERR_ADMIT_MODE = 136;      // channel admit value 2, 3 or 4

// Admit modes (from the channel's 8-bit admit value 0x010512).
inline constexpr uint32_t DMR_ADMIT_NO_WAKEUP = 2;  // wake-up transmission disabled

// The DMR section (fields in configuration order, natural alignment).
struct DMR_ChannelConfig {
    DMR_L2ChannelWord channelWord;  // channel number, timeslot bit 14 or 15
    uint16_t channelCode;           // colour code for the layer-2 session
    uint32_t admitMode;             // 0, 1 or 2 (2: no wake-up transmission)
    uint8_t wakeupEnable;
    uint16_t wakeupWaitMs;
    uint8_t wakeupTries;            // attempts (configured + 1)
    uint16_t wakeupHoldoff;
    uint32_t ownAddress;            // the radio's 24-bit individual address
    uint32_t defaultGroup;          // the channel's default call group
    uint32_t groupList[DMR_GROUP_LIST_MAX];
    uint8_t groupCount;             // valid groupList entries (0..32)
    uint8_t groupFlag;              // given to Tier III with the list
    uint32_t channelMode;           // 3 in direct mode (set by the session)
    uint8_t callOption1;            // hang time after an individual call, 100 ms units
    uint8_t callOption2;            // hang time after a group call, 100 ms units
    uint8_t callOption3;            // handed to layer 2 by the voice transmitter
    uint8_t personalityFlag1;
    uint8_t personalityFlag2;       // unit-to-unit set-up mode of the voice transmitter
    uint8_t monitorAnswer127;
    uint8_t monitorAnswer126;
    uint8_t monitorAnswer0;
    uint8_t statusAck;
    uint8_t checkAnswer;
    uint8_t alertAnswer;
    uint16_t preambleCount1;        // data preambles in preamble mode 0 and on a repeater
    uint16_t preambleCount2;        // data preambles in preamble mode 2
    uint8_t profileByte11;
    uint32_t digitDestination;      // destination of digit strings and polls
    uint32_t answerWaitMs;
    uint16_t bsPreambleCount;       // BS-activation CSBKs of the layer-2 preamble
    uint16_t bsPreambleGapMs;
    uint8_t personalityFlag3;
    uint8_t statusReceive;
    uint8_t statusOption;
    uint8_t positionReporting;
    uint32_t reportDestination;
    uint8_t packetData;             // IP packet data served
    uint8_t packetOption1;          // first IPv4 byte of an individual address
    uint8_t packetOption2;          // first IPv4 byte of a group
    uint16_t packetLimit;           // datagram size limit in bytes
    uint8_t compressedHeader;
    uint16_t port1;
    uint8_t port1Id;
    uint16_t port2;
    uint8_t port2Id;
};

extern "C" {
// Fills the section from the channel's, the personality's and its DMR
// profile's configuration. Database 1 must be loaded (else a fatal stop).
void DMR_LoadChannelConfig(uint16_t channel, uint16_t personality, DMR_ChannelConfig* section);
// The loader, then the remembered call group := the default group of the
// current session's section (0 without a session). Gives the channel entry.
uint16_t DMR_PrepareChannelConfig(uint16_t channel, uint16_t personality, DMR_ChannelConfig* section);
// True when the address is one of the section's first groupCount entries.
bool DMR_SvcInGroupList(uint32_t address, const DMR_ChannelConfig* section);
// The section of the running session's channel record; null while no
// session runs (every reader then falls back to its own defaults).
const DMR_ChannelConfig* DMR_SvcGetConfig(void);
// The call group remembered for the session's next calls.
uint32_t DMR_SvcGetRememberedGroup(void);
void DMR_SvcSetRememberedGroup(uint32_t group);
}
