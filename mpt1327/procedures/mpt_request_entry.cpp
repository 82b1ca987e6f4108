#include "mpt1327/procedures/mpt_request_entry.h"

#include "mpt1327/stack/mpt_dispatch.h"
#include "system/os_msg.h"
#include "system/os_task.h"

extern "C" {
void MPT_ReqStart(const MPT_StartBlock* block) {
    struct {
        OS_Message header;
        uint8_t image[MPT_START_BLOCK_BYTES];
    } m{};
    static_assert(sizeof m == 8 + MPT_START_BLOCK_BYTES);
    m.header = OS_Message{sizeof m, MPT_MSG_START, OS_MSG_KIND_QUEUED};
    MPT_EncodeStartBlock(block, m.image);
    OS_PostMessage(OS_TASK_MPT, &m.header);
}
}
