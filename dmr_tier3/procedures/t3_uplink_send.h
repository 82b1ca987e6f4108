// Tier III uplink senders: the random-access request (C_RAND), the
// acknowledgements (C_ACKU on the control channel, P_ACKU on a payload
// channel), the leave request (P_MAINT), the unified-data header (C_UDTHU)
// and the appended data block.
//
// Each sender keeps one outstanding request and its completion. A second
// request while one is outstanding is never answered from inside the call:
// its own completion is posted back to the "CP task" with the busy code
// (12 for the random access, 13 for the acknowledgement senders) and runs
// after the message being handled. Nothing is queued.
//
// Everything runs in the "CP task".
#pragma once

#include <cstdint>

#include "dmr_tier3/pdu/t3_formats.h"
#include "dmr_tier3/pdu/t3_pdu_io.h"
#include "dmr_tier3/pdu/t3_udt.h"

// Busy answers.
inline constexpr uint32_t T3_SEND_BUSY_RANDOM_ACCESS = 12;
inline constexpr uint32_t T3_SEND_BUSY_ACK = 13;
// The random access answered "pending": the result comes later.
inline constexpr uint32_t T3_SEND_PENDING = 7;

// The registration gateway the leave request goes to.
inline constexpr uint32_t T3_LEAVE_TARGET = 0xFFFECA;
// Repeat count of a leave request of a non-zero kind.
inline constexpr uint8_t T3_LEAVE_COUNT_KIND = 4;

// Error reports.
inline constexpr uint32_t T3_ERR_SEND_NO_FIELDS = 105;
inline constexpr uint32_t T3_ERR_SEND_NO_COMPLETION = 106;
inline constexpr uint32_t T3_ERR_SEND_RA_NOTHING_STORED = 356;
inline constexpr uint32_t T3_ERR_SEND_ACK_NOTHING_STORED = 369;


extern "C" {

// A sender's completion: the result word.
typedef void T3_SendResultFn(uint32_t result);

// The completion of callers that do not care about the result.
void T3_SendResultIgnored(uint32_t result);

// ---- random access (C_RAND)

// Starts a random access with the fields (copied). Null fields: 105; null
// completion: 106 (nothing else happens). Busy: the completion is posted
// back with 12. A start result other than pending is handed to the
// completion at once; later results come through it once.
void T3_RandomAccess(const T3_RandomAccessFields* fields, T3_SendResultFn* completion);
// Forgets the stored completion and cancels the access.
void T3_RandomAccessCancel(void);
// Takes the random-access instance (call control start).
void T3_RandomAccessOpen(void);
// Gives it back (call control stop): the stored completion is forgotten.
void T3_RandomAccessClose(void);
// Stops further retries of the access in flight (a network answer came).
void T3_RandomAccessAbort(void);
// Whether a random access is outstanding.
bool T3_IsRandomAccessPending(void);

// ---- acknowledgement senders (one shared completion slot)

// C_ACKU with the response info taken from the system identity code.
void T3_SendAckUnit(uint8_t reason, T3_AddressPair address, T3_SendResultFn* completion);
// C_ACKU {reason, the pair's address, own source, info} on the current
// control channel, count 1.
void T3_SendAckWithInfo(uint8_t reason, T3_AddressPair address, T3_SendResultFn* completion,
                        uint8_t info);
// The same on the given peer channel.
void T3_SendAckOnPeer(uint8_t reason, T3_AddressPair address, T3_SendResultFn* completion,
                      uint16_t peer);
// P_ACKU {reason, target, own source, system-code info}, count 1.
void T3_SendPayloadAck(uint8_t reason, uint32_t target, T3_SendResultFn* completion);
// P_MAINT {kind, 0xFFFECA, own source}: count 4 for a non-zero kind, else
// the site's leave count for own calls or for others.
void T3_SendLeaveRequest(uint8_t kind, T3_SendResultFn* completion);
// C_UDTHU, count 1.
void T3_SendUdtHeader(const T3_UdtFields* fields, T3_SendResultFn* completion);
// An appended data block (message 45) on the peer, count 1.
void T3_SendAppendedData(const void* fields, uint16_t peer, T3_SendResultFn* completion);
// Whether an acknowledgement-sender completion is outstanding.
bool T3_IsAckPending(void);

// ---- tests

// Forgets both completion slots and the random-access handle (not
// released) as at power-on.
void T3_UplinkSendForgetForTest(void);
}
