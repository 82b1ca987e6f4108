// The "CP task"'s reply to the request in a PERS request slot (done or
// failed), handed to the slot table as the "PERS task" receives it.
#pragma once

#include <cstdint>

#include "pers/pers_slots.h"
#include "system/os_msg.h"

namespace perstest {

inline void SlotReply(uint16_t number, uint8_t slot) {
    uint8_t m[16] = {};
    *reinterpret_cast<OS_Message*>(m) = OS_Message{sizeof m, number, OS_MSG_KIND_QUEUED};
    m[8] = slot;
    if (number == PERS_MSG_SLOT_DONE) {
        PERS_SlotReplyDone(reinterpret_cast<OS_Message*>(m));
    } else {
        PERS_SlotReplyFailed(reinterpret_cast<OS_Message*>(m));
    }
}

}  // namespace perstest
