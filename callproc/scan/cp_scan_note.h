// A notification of the scan modules to the "PERS task", laid out on the
// stack: zeroed, header in place, values put at their offsets most
// significant byte first (the "PERS task"'s handlers read the bodies byte by
// byte); posted as a copy.
#pragma once

#include <cstdint>
#include <cstring>

#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"

namespace cp_scan {

class Note {
public:
    Note(uint16_t number, uint16_t length) {
        const OS_Message header{length, number, OS_MSG_KIND_QUEUED};
        std::memcpy(bytes_, &header, sizeof header);
    }
    Note& U8(uint32_t offset, uint8_t v) {
        bytes_[offset] = v;
        return *this;
    }
    Note& U16(uint32_t offset, uint16_t v) {
        be::Put16(bytes_ + offset, v);
        return *this;
    }
    Note& U32(uint32_t offset, uint32_t v) {
        be::Put32(bytes_ + offset, v);
        return *this;
    }
    void Post() { OS_PostMessage(OS_TASK_PERS, reinterpret_cast<const OS_Message*>(bytes_)); }

private:
    alignas(OS_Message) uint8_t bytes_[24] = {};
};

}  // namespace cp_scan
