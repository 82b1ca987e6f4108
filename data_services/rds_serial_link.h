// The serial data link: a data link over the radio that the serial command
// interface opens (0x2833), feeds (0x2834) and closes (0x2835). It uses the
// request-slot link service of the PERS task host and a call-processing
// data transaction, and reports every step back with status 0x2C08.
// Received data goes to the "PERS task" as 0x0C49. "PERS task".
#pragma once

#include <cstdint>

#include "data_services/rds_txn_queue.h"
#include "pers/datalink/mdlink_requests.h"

struct OS_Message;

inline constexpr uint16_t RDS_LINK_NONE = 20;
inline constexpr uint32_t RDS_LINK_SEND_MAX = 80;
inline constexpr uint16_t RDS_MSG_LINK_STATUS = 0x2C08;  // 12 bytes
inline constexpr uint32_t RDS_LINK_STATUS_BYTES = 12;
inline constexpr uint16_t RDS_MSG_LINK_DATA = 0x0C49;  // 16 bytes
inline constexpr uint32_t RDS_LINK_DATA_BYTES = 16;

// Status codes of 0x2C08.
enum : uint8_t {
    RDS_LINK_UP = 0,
    RDS_LINK_NO_SLOT = 1,
    RDS_LINK_TYPE2 = 2,
    RDS_LINK_GONE = 5,
    RDS_LINK_NOT_CURRENT = 6,
    RDS_LINK_SENT = 7,
    RDS_LINK_TYPE9 = 8,
    RDS_LINK_TYPE8 = 9,
    RDS_LINK_SEND_REFUSED = 10,
    RDS_LINK_TXN_STARTED = 11,
    RDS_LINK_TXN_RELEASED = 12,
    RDS_LINK_TXN_FAILED = 13,
};

// Error reports.
inline constexpr uint32_t RDS_ERR_LINK_TXN_HELD = 87;
inline constexpr uint32_t RDS_ERR_LINK_NO_TXN = 113;
inline constexpr uint32_t RDS_ERR_LINK_RELEASE_REFUSED = 119;
inline constexpr uint32_t RDS_ERR_LINK_SECOND_UP = 274;
inline constexpr uint32_t RDS_ERR_LINK_GONE_OTHER = 285;

extern "C" {
void RDS_OnLinkOpen(const OS_Message* msg);   // 0x2833: u16 link id @12
void RDS_OnLinkSend(const OS_Message* msg);   // 0x2834: u32 data @12, u16 length @16, u16 link id @18
void RDS_OnLinkClose(const OS_Message* msg);  // 0x2835: u16 link id @12

// The link service's turn listener {queue, release}.
const PERS_LinkTurnListener* RDS_LinkGetOps(void);
void RDS_LinkQueue(uint32_t slot);
void RDS_LinkRelease(uint32_t slot);
// The status and data callbacks handed with each open request.
void RDS_LinkOnSlotStatus(uint32_t key, uint32_t type);
void RDS_LinkOnData(uint32_t length, const uint8_t* data);
// The link transaction's start and failure callbacks.
void RDS_LinkOnStarted(void);
void RDS_LinkOnFailed(void);
void RDS_LinkPostStatus(uint16_t link_id, uint8_t code);

// ---- tests
uint16_t RDS_LinkCurrentForTest(void);
uint8_t RDS_LinkTransactionForTest(void);
void RDS_SerialLinkResetForTest(void);
}
