// The trunked configuration as the "PERS task" host reads it, and the least
// form of the trunked application's message handler: the start of MPT1327
// trunking on 0x1429 (emergency mode's cycle reset with it), the emergency
// cycle's event 0x1428 and the release of received MAP27 blocks; every other
// message is dropped until the trunked application is built.
#include "trunked_app/trkapp_config.h"

#include "trunked_app/trkapp_binding.h"
#include "trunked_app/trkapp_netcache.h"

#include "dmr/services/dmr_t3_app.h"
#include "mpt1327/link/mpt_pai.h"
#include "mpt1327/procedures/mpt_request_entry.h"
#include "mpt1327/stack/mpt_dispatch.h"
#include "storage/db_accessors.h"
#include "storage/db_image.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "net/portmgr.h"
#include "system/os_task.h"
#include "system/util_standin_log.h"
#include "trunked_app/map27/map27_task.h"
#include "trunked_app/trkapp_call_events.h"
#include "trunked_app/trkapp_emergency.h"
#include "trunked_app/trkapp_lists.h"
#include "trunking/app_interface/trk_notify.h"

namespace {

constexpr DB_ParamId kSelectionCount = 0x016AFF;  // entry count of the selections table 0x016A
constexpr DB_ParamId kExternalLink = 0x018C00;    // 1: MPT1327 through the codeword interface
constexpr uint8_t kSelectionKindMpt = 1;          // 0x016A05 of an MPT1327 network
constexpr uint8_t kSelectionKindTier3 = 0;        // ... of a DMR Tier III network
constexpr uint8_t kSelectionKindTier3B = 2;       // ... of a DMR Tier III network, second form
constexpr uint32_t kProtocolTier3 = 0;
constexpr uint32_t kConsoleTraceLimit = 108;      // trace length limit of the codeword interface
constexpr uint16_t kMsgTrunkedStart = 0x1429;
constexpr uint16_t kMsgMap27Block = 0x6000;
constexpr uint16_t kEventLength = 12;  // a posted event: head and address block only

uint32_t ReadDb1(DB_ParamId id) {
    if (!DB_IsLoaded(1) || !DB_ParamExists(nullptr, id, 0)) return 0;
    return DB_ReadParam(nullptr, id, 0, 0, 0, 0, 0);
}

// The network of the current selection is selected in the trunking core,
// then the "MPT task" starts with a full start on the selection's
// personality.
void StartMptTrunking() {
    const uint8_t selection = DB_GetSelection();
    TRK_PostSelectNetwork(selection);
    MPT_StartBlock block{};
    block.startKind = 1;
    block.personality = selection;
    block.fullStart = 1;
    MPT_ReqStart(&block);
    // Host addition, kept by whoever builds the trunked application: no
    // part of the application turns console tracing on, yet without it the
    // codeword interface hands the peer nothing. With the external link
    // configured, tracing goes on with the interface's length limit.
    if (ReadDb1(kExternalLink) == 1) TRK_PostConsoleTrace(0, kConsoleTraceLimit);
}

// The network of the current selection is selected in the trunking core,
// then the Tier III layer starts (its start mode 1, a full start) on the
// selection; its options record comes back to this task, which keeps it.
void StartTier3Trunking() {
    const uint8_t selection = DB_GetSelection();
    TRK_PostSelectNetwork(selection);
    uint8_t block[T3_START_BLOCK_BYTES] = {};
    be::Put32(block, 1);                 // startMode
    block[4] = selection;                // networkIndex
    be::Put32(block + 8, kProtocolTier3);  // protocol
    T3_AppPostStart(block);
}

// The MAP27 link's start, as the trunked application's start would post
// it: the configured mode, 0 for a value outside 0..2.
void StartMap27Link() {
    uint32_t mode = ReadDb1(TRKAPP_PARAM_MAP27_MODE);
    if (mode > 2) mode = 0;
    auto* m = static_cast<MAP27_ModeMessage*>(OS_Malloc(sizeof(MAP27_ModeMessage)));
    m->header = OS_Message{sizeof(MAP27_ModeMessage), MAP27_MSG_MODE, OS_MSG_KIND_HEAP_BUILT};
    m->mode = mode;
    OS_ForwardMessage(OS_TASK_MAP27, MAP27_MSG_MODE, &m->header);
}

}  // namespace

extern "C" {

bool TRKAPP_HasTrunkedConfig(void) {
    if (!DB_IsLoaded(1)) return false;
    return DB_GetEntryCount(nullptr, kSelectionCount) > 0;
}

bool TRKAPP_IsMap27Configured(void) { return ReadDb1(TRKAPP_PARAM_MAP27_ENABLED) != 0; }

uint32_t TRKAPP_GetMap27Port(void) { return ReadDb1(TRKAPP_PARAM_MAP27_PORT); }

void TRKAPP_HandleMessage(OS_Message* msg) {
    if (msg->number == kMsgTrunkedStart) {
        if (DB_IsLoaded(1) && DB_GetSelection() != DB_SELECTION_NONE) {
            // Emergency mode starts with its cycle stopped.
            TRKAPP_ResetEmergencyCycle();
            const uint8_t kind = DB_GetSelectionKind();
            // The binding waits for the started layer's options record.
            TRKAPP_StartRequest request{};
            be::Put32(request.bytes + TRKAPP_START_MODE_AT, 1);
            request.bytes[TRKAPP_START_NETWORK_AT] = DB_GetSelection();
            be::Put32(request.bytes + TRKAPP_START_PROTOCOL_AT,
                      kind == kSelectionKindMpt ? TRKAPP_PROTOCOL_MPT1327 : TRKAPP_PROTOCOL_TIER3);
            TRKAPP_StartBinding(&request, 0);
            if (kind == kSelectionKindMpt) {
                StartMptTrunking();
            } else if (kind == kSelectionKindTier3 || kind == kSelectionKindTier3B) {
                StartTier3Trunking();
            }
            // The request records of the selection replies and the stored
            // calls, then the trunked list of the selection, restored at
            // every start (selection replies are answered once it is back).
            TRKAPP_CreateSelectionReplyRequest();
            TRKAPP_CreateStoredCallRequest();
            TRKAPP_RestoreLists();
        }
        if (TRKAPP_IsMap27Configured()) StartMap27Link();
    } else if (msg->number == TRKAPP_MSG_EMERG_CYCLE && msg->length == kEventLength) {
        // The emergency cycle timer's event (the longer 0x1428 of call
        // processing is another message).
        TRKAPP_EmergencyCycleStep();
    } else if (msg->number == kMsgMap27Block && msg->length >= sizeof(MPT_PaiBlockMessage)) {
        // The receiver owns a received block.
        OS_Free(reinterpret_cast<MPT_PaiBlockMessage*>(msg)->block.get());
    }
}

void TRKAPP_OnTerminalData(const PORTMGR_SentRecord* record) {
    STANDIN_Call("TRKAPP_OnTerminalData", nullptr);
    if (record != nullptr) OS_Free(record->buffer);
}

void TRKAPP_ConfigResetForTest(void) {}
}
