#include "radio_hw/sci_requests.h"

#include <cstring>

#include "callproc/audio/cp_channel_hooks.h"
#include "data_services/rds_services.h"
#include "data_services/rds_status_txn.h"
#include "maintenance/sci_link.h"
#include "system/os_heap.h"
#include "system/os_task.h"
#include "system/util_text.h"

namespace {

struct Selector {
    char selector;
    uint32_t kind;
    uint32_t extra_digits;  // trailing digits of the extra value
};
constexpr Selector kSelectors[] = {
    {'1', 5, 0}, {'2', 3, 0}, {'3', 9, 0}, {'4', 10, 0}, {'5', 4, 1}, {'8', 8, 2},
};

// The request in the byte order its receiver reads (the radio data
// services' codec): the extra value stands where a status request carries
// its status number.
void Forward(uint32_t kind, uint16_t channel, uint32_t number, uint8_t flag, uint16_t extra) {
    RDS_StatusRequest r{};
    r.node = OS_GetLocalNodeId();
    r.sub_address = SCI_REQUEST_SOURCE;
    r.kind = kind;
    r.channel = channel;
    r.destination = number;
    r.group = flag;
    r.status = extra;
    auto* bytes = static_cast<uint8_t*>(OS_Malloc(SCI_DATA_REQUEST_BYTES));
    RDS_EncodeStatusRequest(&r, bytes);
    auto* msg = reinterpret_cast<OS_Message*>(bytes);
    msg->kind = OS_MSG_KIND_HEAP_BUILT;
    OS_ForwardMessage(OS_TASK_PERS, SCI_MSG_DATA_REQUEST, msg);
}

void ReleaseCall(void*) { SCI_ReleasePortRecord(); }
void ReceiveTimeoutCall(void*) { SCI_OnReceiveTimer(); }
void DelayCall(void*) { SCI_OnDelayTimer(); }

}  // namespace

extern "C" {

uint32_t SCI_SendMsg1435Typed(uint32_t length, const char* text) {
    if (length < 2) return SCI_RESULT_BAD_PARAMETER;
    const Selector* s = nullptr;
    for (const Selector& c : kSelectors) {
        if (c.selector == text[0]) s = &c;
    }
    if (s == nullptr) return SCI_RESULT_BAD_PARAMETER;
    // The selector, at least one digit of the number, then the extra digits.
    if (length < 2 + s->extra_digits) return SCI_RESULT_BAD_PARAMETER;
    const uint32_t number_digits = length - 1 - s->extra_digits;
    uint32_t number = 0;
    uint32_t extra = 0;
    if (!UTIL_ParseDecimalN(number_digits, text + 1, &number)) return SCI_RESULT_BAD_PARAMETER;
    if (!UTIL_ParseDecimalN(s->extra_digits, text + length - s->extra_digits, &extra)) {
        return SCI_RESULT_BAD_PARAMETER;
    }
    const uint16_t channel = SDM_FormatUnitNumber(8, number, nullptr, CP_GetCurrentChannel());
    Forward(s->kind, channel, number, 0, static_cast<uint16_t>(extra));
    return SCI_RESULT_DONE;
}

uint32_t SCI_SendMsg1435Number(uint32_t length, const char* text) {
    uint32_t number = 0;
    if (length == 0 || !UTIL_ParseDecimalN(length, text, &number)) return SCI_RESULT_BAD_PARAMETER;
    Forward(0, CP_GetCurrentChannel(), number, 1, 1);
    return SCI_RESULT_DONE;
}

void SCI_PortCloseOp(PORT_Port* /*port*/) { OS_PostCall(OS_TASK_PERS, ReleaseCall); }

void SCI_ReceiveTimerExpiry(void) { OS_PostCall(OS_TASK_PERS, ReceiveTimeoutCall); }

void SCI_DelayTimerExpiry(void) { OS_PostCall(OS_TASK_PERS, DelayCall); }

}  // extern "C"
