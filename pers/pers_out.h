// A message of N bytes built on the stack and posted to the "PERS task":
// the header (length N, number, queued kind) filled in, the body zeroed,
// the address bytes 8..11 set by Address(). The post copies the bytes, so
// the builder may go out of scope right after Post().
#pragma once

#include <cstdint>
#include <cstring>

#include "system/os_msg.h"
#include "system/os_task.h"

namespace pers {

template <uint32_t N>
struct Out {
    static_assert(N >= sizeof(OS_Message), "a message holds at least its header");
    alignas(4) uint8_t bytes[N] = {};
    explicit Out(uint16_t number) {
        const OS_Message head{N, number, OS_MSG_KIND_QUEUED};
        std::memcpy(bytes, &head, sizeof head);
    }
    void Address(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
        bytes[8] = a;
        bytes[9] = b;
        bytes[10] = c;
        bytes[11] = d;
    }
    void Post() { OS_PostMessage(OS_TASK_PERS, reinterpret_cast<const OS_Message*>(bytes)); }
};

}  // namespace pers
