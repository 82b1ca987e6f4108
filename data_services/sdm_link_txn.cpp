// The outgoing data transaction of kind 3 (see the header).
//
// A byte count of 0 asks the link for a transfer from the port it was
// attached with (it reads the waiting bytes itself); otherwise the first
// count bytes of the buffer go out as a data block without a check word,
// after which the link goes on reading the port (frame mode 3).
#include "data_services/sdm_link_txn.h"

#include "data_services/rds_requests.h"
#include "data_services/sdm_send.h"
#include "maintenance/sci_link.h"
#include "signalling/ffsk/ffsk_link.h"
#include "system/be_bytes.h"

namespace {

enum : uint32_t { kStarted = 0, kFailed = 1, kFinished = 3, kSpare = 4 };

void Call(uint32_t which, uint32_t value) { SCI_CompletionOps.ops[which](value); }

// The request slot's replies, in the interface's terms.
void Accepted(uint8_t, uint32_t) { Call(kStarted, 0); }
void Failed(uint8_t, uint32_t, uint32_t flags) { Call(kFailed, flags); }
void Sent(uint8_t, uint32_t) { Call(kFinished, 0); }
void Released(uint8_t, uint32_t) { Call(kSpare, 0); }
constexpr RDS_SlotReplies kReplies{Accepted, Failed, Sent, Failed, Released};

}  // namespace

extern "C" {

bool SDM_StartSerialTransaction(const uint8_t* record, uint32_t length) {
    if (record == nullptr || length < SDM_TXN_RECORD_BYTES || record[6] != SDM_TXN_KIND_SERIAL) return false;
    // The link's 0x180A fields, offsets counted from the message start.
    constexpr uint32_t o = RDS_CP_HEADER_BYTES;
    uint8_t payload[RDS_SHORT_DATA_PAYLOAD_BYTES] = {};
    be::Put16(payload + FFSK_SEND_DELAY - o, be::Get16(record + 8));
    be::Put16(payload + FFSK_SEND_HANG - o, be::Get16(record + 10));
    be::Put32(payload + FFSK_SEND_DATA - o, be::Get32(record + 2));
    be::Put16(payload + FFSK_SEND_COUNT - o, be::Get16(record));
    payload[FFSK_SEND_MODE - o] = SDM_TXN_FRAME_MODE;
    RDS_PostShortData180A(0, &kReplies, 0, payload, SDM_VALUE_SERIAL, 0);
    return true;
}

}  // extern "C"
