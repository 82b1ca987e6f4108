// DMR packet data transmission of implementation A: the PDU machine of the
// packet-data service types (6 IP, 7 defined short data, 8 and 17 raw short
// data, 9 status, 15 short data by SAP 10). It checks the size, sends
// optional preamble CSBKs, the data header and blocks, a data terminator in
// direct mode, and for confirmed delivery waits for the response and
// resends on NACK, selective ACK and time-out. The step of service types
// 3..9, 12, 15 and 17 dispatches: 12 to the response sender and 3 to the
// UDT sender of the data receiver's module.
// Everything runs in the "CP task".
#pragma once

#include <cstdint>

#include "dmr/l2/dmr_l2_datalink.h"

inline constexpr uint32_t DMR_L2_RESPONSE_TIMEOUT_MS = 1000;

// Response class-and-type values.
enum : uint32_t {
    DMR_L2_RESP_ACK = 1,
    DMR_L2_RESP_NACK_CRC = 9,
    DMR_L2_RESP_NACK_MEMORY = 10,
    DMR_L2_RESP_NACK_UNDELIVERABLE = 12,
    DMR_L2_RESP_NACK_SEQUENCE = 13,
    DMR_L2_RESP_SACK = 16,
};

// What tests read of the transmitter.
struct DMR_L2DataTxState {
    uint32_t step_state;          // 0 start .. 5 waiting for the response
    uint8_t blocks;               // blocks of the message
    uint8_t pass_blocks;          // blocks to send in this pass
    uint8_t next_block;
    uint8_t send_sequence;        // N(S), kept across messages
    uint16_t retries;
    uint16_t sack_passes;
    uint32_t preambles_left;
};

extern "C" {
void DMR_L2DataInit(DMR_L2Request* request);
// The step of types 3..9, 12, 15, 17.
uint32_t DMR_L2DataStep(DMR_L2Request* request, uint32_t event);
// A response addressed to this radio, from the data receiver (only taken
// while waiting for one); the bitmap chain (SACK) passes to the transmitter.
void DMR_L2DataOnResponse(uint32_t source, uint32_t destination, uint32_t class_type, uint32_t status,
                          UTIL_Pbuf* bitmap);
// N(S) := 0 and the receiver forgets the N(S) of the last message.
void DMR_L2ResetDataSequence(void);
// Open: the transmitter idle (N(S) kept).
void DMR_L2DataTxReset(void);
const DMR_L2DataTxState* DMR_L2GetDataTxState(void);
}
