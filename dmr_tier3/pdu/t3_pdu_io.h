// Tier III PDU transmission and intake: the path of control PDUs between the
// Tier III procedures and the DMR layer 2.
//
// Sending: one uplink request at a time (T3_SendUplinkPdu) is encoded
// through the registry, handed to layer 2 as one transmission through the
// Tier III job queue (T3_SubmitPduSend, job type 28) and repeated as asked;
// each layer-2 completion comes back as a job of type 5 that releases the
// timeslot the transmission held.
//
// Receiving: every block set the layer delivers (CSBK, MBC, UDT, appended
// block, short LC, link control, power command) becomes a job of type 2
// that traces it and hands it to the decoder serving its data type.
//
// Beside it: the reply address pair of the last received PDU, one held
// reply sent when the channel owner allows it, and a one-record grant
// mailbox between the payload-channel handlers and the idle services.
//
// The "address pair" here is the layer 2's 8-byte scheduling word pair of a
// block (its first 16-bit half counts bursts); all zeros means "the next
// possible burst". Everything runs in the "CP task".
#pragma once

#include <cstdint>

#include "dmr/l2/dmr_l2_datalink.h"
#include "dmr/l2/dmr_l2_ops.h"
#include "dmr_tier3/pdu/t3_formats.h"
#include "dmr_tier3/pdu/t3_pdu.h"
#include "system/util_pbuf.h"

// Completion statuses of an uplink request.
inline constexpr uint32_t T3_UPLINK_SENT = 1;
inline constexpr uint32_t T3_UPLINK_FAILED = 2;
inline constexpr uint32_t T3_UPLINK_NOTHING = 3;
inline constexpr uint32_t T3_UPLINK_BUSY = 6;

// Job types and job option words of this module.
inline constexpr uint32_t T3_JOB_PDU_RECEIVED = 2;
inline constexpr uint32_t T3_JOB_PDU_SENT = 5;
inline constexpr uint32_t T3_JOB_PDU_SEND = 28;
// Owner type a transmission marks its timeslots busy with.
inline constexpr uint32_t T3_OWNER_PDU_SEND = 5;
// Attempts of one uplink request before it fails.
inline constexpr uint8_t T3_UPLINK_MAX_TRANSMISSIONS = 3;
// The most blocks one transmission carries (a UDT header with four
// appended blocks).
inline constexpr uint32_t T3_PDU_MAX_BLOCKS = 5;
inline constexpr uint32_t T3_PDU_BLOCK_BYTES = 12;

// A transmission layer 2 has not completed after this long is aborted and
// completes as failed (status 11), well before the job queue's 4000 ms
// guard of the timeslot it holds; a late completion of it is ignored.
inline constexpr uint32_t T3_SEND_GUARD_MS = 3500;
inline constexpr uint32_t T3_SEND_ABORT_REASON = 2;

// Error reports.
inline constexpr uint32_t T3_ERR_IO_NULL_LC = 57;
inline constexpr uint32_t T3_ERR_IO_NULL_SHORT_LC = 62;
inline constexpr uint32_t T3_ERR_IO_REPLY_REFUSED = 82;
inline constexpr uint32_t T3_ERR_IO_NO_COMPLETION = 89;
inline constexpr uint32_t T3_ERR_IO_DATA_TYPE = 161;
inline constexpr uint32_t T3_ERR_IO_NO_RETRY_COPY = 207;

// Fatal stop codes (broken invariants of this module).
inline constexpr uint32_t T3_FATAL_IO_SEND_HELD = 0x0A90;      // a transmission while another is held
inline constexpr uint32_t T3_FATAL_IO_NO_DONE = 0x0A91;        // no done function
inline constexpr uint32_t T3_FATAL_IO_NO_REQUEST = 0x0A92;     // a completion job without its request
inline constexpr uint32_t T3_FATAL_IO_REPLY_STATUS = 0x0A93;   // a held reply's completion without status

// An address pair by value.
struct T3_AddressPair {
    uint32_t word[2];
};

// A received block set (layer 2 to this module): the layer-2 data type
// (1..18), the channel word it arrived on, the chain of 12-byte blocks
// (owned by whoever holds the set) and the address pair.
struct T3_ReceivedSet {
    uint32_t dataType;
    uint16_t peer;
    uint16_t spare;
    UTIL_Pbuf* chain;
    T3_AddressPair pair;
};

// A decoded short LC (SLCO in `slco`):
// 0 null message: value = the 24-bit value at bits 9-32;
// 1 activity update: activity1 (9-12), activity2 (13-16), hash1 (17-24),
//   hash2 (25-32), hashCheck = T3_CheckHashedAddresses(hash1, hash2);
// 2 and 3 control-channel system parameters: systemCode = bits 9-22 x 4,
//   registration (23), slotCounter (24-32).
struct T3_ShortLc {
    uint32_t slco;
    uint32_t value;
    uint8_t activity1;
    uint8_t activity2;
    uint8_t hash1;
    uint8_t hash2;
    uint8_t hashCheck;
    uint8_t registration;
    uint16_t systemCode;
    uint16_t slotCounter;
};

extern "C" {

// The completion of an uplink request: the status, passed by address.
typedef void T3_UplinkDoneFn(uint32_t* status);
// The done function of one transmission: (peer, service type, layer-2
// handle or value, layer-2 status; 0 sent).
typedef void T3_PduSendDoneFn(uint16_t peer, uint32_t serviceType, uint16_t value, uint32_t status);
// Told of each transmission just before it goes to layer 2.
typedef void T3_PreSendObserver(uint16_t peer, uint32_t messageId);

// ---- sending

// One uplink PDU: peer channel word, message id (46: the link-control field
// struct T3_LcVoiceFields, else the registry's field struct), repeat count
// (successful transmissions wanted), no-retry flag, address pair (two
// words; null = zeros), layer-2 option word, completion (required: a null
// one is reported 89 and nothing is sent). Completion statuses: 1 sent,
// 2 failed, 3 nothing to send, 6 busy (another request is in progress; the
// request in progress is not touched).
void T3_SendUplinkPdu(uint16_t peer, uint32_t messageId, const void* fields, uint8_t repeat,
                      uint8_t noRetry, const uint32_t* addressPair, uint32_t optionWord,
                      T3_UplinkDoneFn* completion);

// One transmission through the job queue (job type 28 on both timeslots):
// the blocks (1..5 x 12 bytes) are copied at the call. The done function is
// required (null: fatal stop) and is called once with the layer-2 result
// (status 2 when layer 2 refused the request).
void T3_SubmitPduSend(uint16_t peer, uint32_t messageId, uint8_t blockCount, const uint8_t* blocks,
                      uint8_t noRetry, const uint32_t* addressPair, uint32_t optionWord, T3_PduSendDoneFn* done);

void T3_SetPreSendObserver(T3_PreSendObserver* observer);
void T3_ClearPreSendObserver(void);

// ---- receiving

// The receive callback: submits the set as a job of type 2 on its channel
// word (the job owns the chain from here) and returns 0 (nothing kept).
uint32_t T3_OnL2Receive(const T3_ReceivedSet* set);
// The same as layer 2's service handler of the Tier III data types (what
// the link attachment registers with DMR_L2RegisterTier3Handler).
void T3_L2ReceiveHandler(uint32_t serviceType, uint8_t dataFlags, uint32_t source, uint32_t destination,
                         UTIL_Pbuf* chain, uint16_t channelWord, const DMR_L2BurstTime* time,
                         const DMR_L2DataContext* context, uint8_t* answer);

// Decodes a short LC (4 bytes used): false for an SLCO with no meaning here
// or (reported 62) a null buffer.
bool T3_DecodeShortLc(const uint8_t* buffer, T3_ShortLc* out);
// A received 9-byte link control on the channel word: grants become a grant
// record for call control when they concern the radio; other LCs go to the
// payload handler's embedded-LC slot. Null: reported 57.
void T3_OnReceivedLc(uint16_t peer, const uint8_t* lc);

// ---- reply pair

void T3_SetLastReceivedPair(const uint32_t* addressPair);
// The pair of the last received registry PDU with delta added to its first
// 16-bit half.
T3_AddressPair T3_GetReplyAddressPair(uint16_t delta);

// ---- held reply

// Holds a reply (28 C_ACKU with a T3_AckuFields, or 45 appended data block
// with a T3_UdtAppendedBlock) until layer 2 says the pair's burst is
// available (then it is sent) or gone, or another transmission goes first
// (then it is dropped). False (reported 82) for another message or a pair
// one burst after the last received one.
bool T3_HoldReply(uint32_t messageId, const void* fields, uint16_t peer, const uint32_t* addressPair);
// The layer-2 event entry of the held reply (0 send now, 1 drop).
void T3_OnHeldReplyEvent(uint32_t event);
// Whether a reply is held.
bool T3_IsReplyHeld(void);

// ---- grant mailbox

void T3_MailboxPut(const T3_CallRecord* record);
void T3_MailboxRequest(void);
bool T3_MailboxTake(T3_CallRecord* out);

// ---- protocol operations 13 and 14 (nothing to do for Tier III)
void T3_OpEnableCcProcedures(void);
void T3_OpDisableCcProcedures(void);

// ---- lifecycle

// Forgets the uplink request, the transmission held, the held reply (its
// triggers removed), the observer, the reply pair and the mailbox, freeing
// what they hold; completions are not called. Tier III start and stop.
void T3_PduIoReset(void);

// ---- inspection (tests)
bool T3_UplinkBusyForTest(void);
// Forgets everything (the guard timer included, not freed) as at power-on:
// for a test's fresh boot.
void T3_PduIoForgetForTest(void);
}
