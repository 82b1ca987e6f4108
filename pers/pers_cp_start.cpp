// Stand-in until the PERS side's mode selection exists: starts the "CP
// task" once.
#include "pers/pers_cp_start.h"

#include "callproc/context/cp_startup_channel.h"
#include "data_services/rds_channel.h"
#include "data_services/sdm_messages.h"
#include "pers/pers_task.h"
#include "signalling/ffsk/ffsk_msg.h"
#include "storage/db_image.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_time.h"

namespace {
bool g_sent = false;

// The radio data services' data-message service, as the message layer calls it.
const FMSG_DataService kDataService = {
    SDM_GetSendState,      SDM_GetOwnIdentity,        SDM_GetExpectedAckWord, SDM_NoteAcknowledgement,
    SDM_TakeIdentityBlock, SDM_UnpackBlock,           SDM_DeliverMessage,     SDM_ResetRecord,
    SDM_StartLinkTransaction, SDM_ReportStatus,
};

struct StartRequest {
    OS_Message header;
    uint8_t flag;  // the start flag
    uint8_t unused[3];
};
static_assert(sizeof(StartRequest) == 12);

// 0x2814 {u32 1 at 8: a pending list change may be restored}.
void PostStartChannel() {
    struct {
        OS_Message header;
        uint8_t restore[4];
    } m{};
    m.header = OS_Message{sizeof m, CP_MSG_START_CHANNEL, OS_MSG_KIND_QUEUED};
    be::Put32(m.restore, 1);
    OS_PostMessage(OS_TASK_PERS, &m.header);
}
}  // namespace

extern "C" {
void PERS_StartCpOnStartUp(const OS_Message* msg) {
    if (msg->number != PERS_MSG_START_UP || g_sent) return;
    g_sent = true;
    StartRequest req{};
    const uint16_t number = OS_GetBootArgFlag() == '%' ? PERS_MSG_CP_START_TEST : PERS_MSG_CP_START;
    req.header = OS_Message{sizeof req, number, OS_MSG_KIND_QUEUED};
    OS_PostMessage(OS_TASK_CP, &req.header);
    // Conventional operation: choose the start-up channel (restore allowed).
    if (number == PERS_MSG_CP_START && DB_IsLoaded(1)) PostStartChannel();
    // The FFSK message layer attaches its buffer once the "CP task" serves
    // requests (an attach reaching it while it waits for the start is dropped).
    if (DB_IsLoaded(1)) {
        FMSG_SetDataService(&kDataService);
        FMSG_Init();
        SIG_LoadLinkConfig();
    }
}

void PERS_CpStartResetForTest(void) { g_sent = false; }
}
