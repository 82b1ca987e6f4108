#include "radio_hw/sci_requests.h"

#include <cstring>

#include "callproc/audio/cp_channel_hooks.h"
#include "data_services/rds_services.h"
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

void Forward(uint32_t kind, uint16_t channel, uint32_t number, uint8_t flag, uint16_t extra) {
    auto* msg = static_cast<SCI_DataRequestMsg*>(OS_Malloc(sizeof(SCI_DataRequestMsg)));
    std::memset(msg, 0, sizeof *msg);
    msg->header = OS_Message{sizeof(SCI_DataRequestMsg), SCI_MSG_DATA_REQUEST, OS_MSG_KIND_HEAP_BUILT};
    msg->node = OS_GetLocalNodeId();
    msg->source = SCI_REQUEST_SOURCE;
    msg->kind = kind;
    msg->channel = channel;
    msg->number = number;
    msg->flag = flag;
    msg->extra = extra;
    msg->zero = 0;
    OS_ForwardMessage(OS_TASK_PERS, SCI_MSG_DATA_REQUEST, &msg->header);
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
