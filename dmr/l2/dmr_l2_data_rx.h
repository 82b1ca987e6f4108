// DMR packet data reception and responses of implementation A: the receive
// handler of data headers, data blocks and data terminators. It reassembles
// confirmed and unconfirmed packet and short data, checks CRC-9 and CRC-32,
// detects duplicates, delivers complete messages to the service slots and
// answers confirmed ones with response packets (service type 12 requests);
// it takes responses addressed to this radio for the transmitter, and
// receives and sends unified data transport (UDT) messages.
// Everything runs in the "CP task".
#pragma once

#include <cstdint>

#include "dmr/l2/dmr_l2_datalink.h"

inline constexpr uint32_t DMR_L2_BLOCK_TIMEOUT_MS = 300;
inline constexpr uint32_t DMR_L2_RX_TIMEOUT_MS = 130;
inline constexpr uint32_t DMR_L2_UDT_RX_TIMEOUT_MS = 70;

// Active sub-receivers.
enum : uint32_t {
    DMR_L2_RX_NONE = 0,
    DMR_L2_RX_MESSAGE = 1,
    DMR_L2_RX_RESPONSE = 2,
    DMR_L2_RX_UDT = 3,
};

// What tests read of the receiver.
struct DMR_L2DataRxState {
    uint32_t active;              // DMR_L2_RX_*
    uint32_t message_state;       // 0 idle, 1 kept, 3 collecting, 4 waiting for the terminator
    uint32_t service_type;        // 255 unknown
    uint8_t blocks_to_follow;
    uint8_t blocks_received;
    uint8_t last_sequence;        // N(S) of the last complete confirmed message, 255 none
    uint8_t duplicate;
};

extern "C" {
// The receive handler of burst types 2 (data terminator), 6, 7, 8, 10.
uint32_t DMR_L2DataReceive(DMR_L2Burst* burst, uint16_t channel_word, const DMR_L2BurstTime* time);
// Steps of the response sender (type 12) and the UDT sender (type 3).
uint32_t DMR_L2ResponseStep(DMR_L2Request* request, uint32_t event);
uint32_t DMR_L2UdtStep(DMR_L2Request* request, uint32_t event);
// The remembered N(S) := 255: no message counts as a duplicate.
void DMR_L2DataRxForgetSequence(void);
// Open and close: every sub-receiver idle.
void DMR_L2DataReceiversReset(void);
const DMR_L2DataRxState* DMR_L2GetDataRxState(void);
}
