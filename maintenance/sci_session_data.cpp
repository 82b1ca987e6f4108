// Received data-session bytes (see the header).
#include "maintenance/sci_session_data.h"

#include <cstring>

#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_ptr32.h"
#include "system/os_task.h"

extern "C" {

void PERS_ForwardSessionData(void* data, uint32_t count) {
    if (count > SCI_SESSION_DATA_MAX) count = SCI_SESSION_DATA_MAX;  // the copy stays within its block
    // The message has its head first, then the block's address at offset 8 and the count at offset
    // 12. SCI_SessionDataBlock reads the same two offsets, so a change of layout must be made in
    // both functions.
    auto* m = static_cast<uint8_t*>(OS_Malloc(SCI_SESSION_DATA_BYTES));
    *reinterpret_cast<OS_Message*>(m) =
        OS_Message{static_cast<uint16_t>(SCI_SESSION_DATA_BYTES), SCI_MSG_SESSION_DATA, OS_MSG_KIND_HEAP_BUILT};
    auto* block = static_cast<uint8_t*>(OS_Malloc(count));
    if (count != 0 && data != nullptr) std::memcpy(block, data, count);
    be::Put32(m + 8, OS_PtrToU32(block));
    be::Put32(m + 12, count);
    if (data != nullptr) OS_Free(data);
    OS_ForwardMessage(OS_TASK_PERS, SCI_MSG_SESSION_DATA, reinterpret_cast<OS_Message*>(m));
}

uint8_t* SCI_SessionDataBlock(const OS_Message* msg, uint32_t* count) {
    *count = 0;
    // The length is tested before offsets 8 to 15 are read, because a shorter message does not
    // hold them; the count is already 0 on this early return.
    if (msg->length < SCI_SESSION_DATA_BYTES) return nullptr;
    const auto* b = reinterpret_cast<const uint8_t*>(msg);
    *count = be::Get32(b + 12);
    return OS_U32ToPtr<uint8_t>(be::Get32(b + 8));
}

}  // extern "C"
