// Stand-in until the PERS side's mode selection exists: starts the "CP
// task" once, conventional or, for a radio configured to start trunked on an
// MPT1327 network, MPT1327 trunking as the trunked application will.
#include "pers/pers_cp_start.h"

#include "callproc/context/cp_startup_channel.h"
#include "data_services/rds_channel.h"
#include "data_services/sdm_messages.h"
#include "mpt1327/procedures/mpt_request_entry.h"
#include "mpt1327/stack/mpt_dispatch.h"
#include "pers/pers_task.h"
#include "pers/standin_dmr_client.h"
#include "signalling/ffsk/ffsk_msg.h"
#include "storage/db_accessors.h"
#include "storage/db_image.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_time.h"
#include "trunking/app_interface/trk_notify.h"

namespace {
bool g_sent = false;

constexpr DB_ParamId kDefaultSystemType = 0x01220A;  // 1: the radio starts trunked
constexpr DB_ParamId kExternalLink = 0x018C00;       // 1: MPT1327 through the codeword interface
constexpr uint8_t kSelectionKindMpt = 1;             // 0x016A05 of an MPT1327 network
constexpr uint32_t kConsoleTraceLimit = 108;         // trace length limit of the codeword interface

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

// Trunked start: the default system type is trunked and the current
// selection is an MPT1327 network.
bool StartsMptTrunking() {
    if (!DB_IsLoaded(1)) return false;
    if (DB_ReadParam(nullptr, kDefaultSystemType, 0, 0, 0, 0, 0) != 1) return false;
    if (DB_GetSelection() == DB_SELECTION_NONE) return false;
    return DB_GetSelectionKind() == kSelectionKindMpt;
}

// After 0x1859 (the "CP task" resets the MPT1327 modules): the network is
// selected in the trunking core, then the "MPT task" starts with a full
// start on the selection's personality.
void StartMptTrunking() {
    const uint8_t selection = DB_GetSelection();
    TRK_PostSelectNetwork(selection);
    MPT_StartBlock block{};
    block.startKind = 1;
    block.personality = selection;
    block.fullStart = 1;
    MPT_ReqStart(&block);
    // Host addition, kept by whoever replaces this stand-in: no part of the
    // application turns console tracing on, yet without it the codeword
    // interface hands the peer nothing. With the external link configured,
    // tracing goes on with the interface's length limit.
    if (DB_ReadParam(nullptr, kExternalLink, 0, 0, 0, 0, 0) == 1) TRK_PostConsoleTrace(0, kConsoleTraceLimit);
}
}  // namespace

extern "C" {
void PERS_StartCpOnStartUp(const OS_Message* msg) {
    if (msg->number != PERS_MSG_START_UP || g_sent) return;
    g_sent = true;
    StartRequest req{};
    const bool test_mode = OS_GetBootArgFlag() == '%';
    const bool mpt = !test_mode && StartsMptTrunking();
    const uint16_t number = test_mode ? PERS_MSG_CP_START_TEST : mpt ? PERS_MSG_CP_START_MPT : PERS_MSG_CP_START;
    req.header = OS_Message{sizeof req, number, OS_MSG_KIND_QUEUED};
    OS_PostMessage(OS_TASK_CP, &req.header);
    if (mpt) {
        // Trunked: no conventional start-up channel, no FFSK message layer.
        StartMptTrunking();
        return;
    }
    // Conventional operation: choose the start-up channel (restore allowed);
    // the DMR services learn their client's hooks.
    if (number == PERS_MSG_CP_START && DB_IsLoaded(1)) PostStartChannel();
    if (number == PERS_MSG_CP_START) PERS_DmrClientStart();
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
