// The serial command interface's result forwarders (see the header).
#include "maintenance/sci_forward.h"

#include "data_services/rds_starters.h"
#include "pers/pers_requests.h"
#include "signalling/sig_transfer.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"

namespace {

// Both callbacks reduce their differently shaped records to the same four big-endian words in a
// call message. SendInPers later unpacks those words in the receiving task and sends the request,
// so nothing refers back to the caller's record.
constexpr uint32_t kWords = 4;  // result, code, node, sub-address

void SendInPers(void* payload) {
    const auto* p = static_cast<const uint8_t*>(payload);
    // Words 2 and 3, node and sub-address, are passed first and cut to 8 bits; result and code
    // keep all 32.
    PERS_SendMsg1C17(static_cast<uint8_t>(be::Get32(p + 8)), static_cast<uint8_t>(be::Get32(p + 12)), be::Get32(p),
                     be::Get32(p + 4), 0);
}

void Post(uint32_t result, uint32_t code, uint32_t node, uint32_t sub_address) {
    auto* p = static_cast<uint8_t*>(OS_AllocCallMsg(OS_TASK_PERS, SendInPers, kWords * 4));
    be::Put32(p, result);
    be::Put32(p + 4, code);
    be::Put32(p + 8, node);
    be::Put32(p + 12, sub_address);
    OS_SendCallMsg(OS_TASK_PERS);
}

}  // namespace

extern "C" {

void SCI_ForwardResult16(const RDS_StarterResult* r, uint32_t) {
    if (r != nullptr) Post(r->result, r->code, r->word1, r->word2);
}

void SCI_ForwardResult20(const SIG_TransferResult* r) {
    if (r != nullptr) Post(r->result, r->reason, r->word1, r->word2);
}

}  // extern "C"
