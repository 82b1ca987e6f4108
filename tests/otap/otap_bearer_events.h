// The bearer notices a network layer posted to the over-the-air
// programming entity, as they arrive in the "FS_CLIENT task"'s queue: each
// call-message is taken out and kept (not run), so a test sees exactly what
// was announced, in order.
#pragma once

#include <cstdint>
#include <vector>

#include "otap/otap_bearer.h"
#include "system/os_msg.h"
#include "system/os_ptr32.h"
#include "system/os_task.h"

namespace otaptest {

struct BearerEvent {
    uint8_t up;  // 1 up, 0 down
    uint32_t bearerId;
    OTAP_BearerRecord record;  // zero for a down
};

inline std::vector<BearerEvent>& BearerEvents() {
    static std::vector<BearerEvent> events;
    return events;
}

// Takes every call-message out of the "FS_CLIENT task"'s queue; the bearer
// notices among them are kept. Returns how many messages were taken.
inline unsigned TakeBearerEvents() {
    OS_Queue* q = OS_GetTaskQueue(OS_TASK_FS_CLIENT);
    unsigned n = 0;
    while (OS_MessageBlock* b = OS_QueueTake(q)) {
        auto* msg = reinterpret_cast<OS_Message*>(b + 1);
        if (msg->number == OS_MSG_CALL) {
            auto* call = reinterpret_cast<OS_CallMessage*>(msg);
            if (call->function == OS_FnToU32(&OTAP_BearerUpCall)) {
                const auto* e = static_cast<const OTAP_BearerEntry*>(call->payload.get());
                BearerEvents().push_back({1, e->bearerId, e->record});
            } else if (call->function == OS_FnToU32(&OTAP_BearerDownCall)) {
                BearerEvents().push_back({0, *static_cast<const uint32_t*>(call->payload.get()), {}});
            }
            OS_MsgDone(q, call->function);
        } else {
            OS_MsgDone(q, msg->number);
        }
        ++n;
    }
    return n;
}

}  // namespace otaptest
