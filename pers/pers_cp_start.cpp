// Stand-in for the PERS side's mode selection: starts the "CP task" once.
#include "pers/pers_cp_start.h"

#include "pers/pers_task.h"
#include "signalling/ffsk/ffsk_msg.h"
#include "storage/db_image.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_time.h"

namespace {
bool g_sent = false;

struct StartRequest {
    OS_Message header;
    uint8_t flag;  // the start flag
    uint8_t unused[3];
};
static_assert(sizeof(StartRequest) == 12);
}  // namespace

extern "C" {
void PERS_StartCpOnStartUp(const OS_Message* msg) {
    if (msg->number != PERS_MSG_START_UP || g_sent) return;
    g_sent = true;
    StartRequest req{};
    const uint16_t number = OS_GetBootArgFlag() == '%' ? PERS_MSG_CP_START_TEST : PERS_MSG_CP_START;
    req.header = OS_Message{sizeof req, number, OS_MSG_KIND_QUEUED};
    OS_PostMessage(OS_TASK_CP, &req.header);
    // The FFSK message layer attaches its buffer once the "CP task" serves
    // requests (an attach reaching it while it waits for the start is dropped).
    if (DB_IsLoaded(1)) {
        FMSG_Init();
        SIG_LoadLinkConfig();
    }
}

void PERS_CpStartResetForTest(void) { g_sent = false; }
}
