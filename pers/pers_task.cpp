// The "PERS task" host in its first form: the init function sets up the node
// table; the router counts what it receives and has no hosted modules yet.
#include "pers/pers_task.h"

#include <cstring>

#include "callproc/audio/cp_channel_hooks.h"
#include "callproc/context/cp_activity.h"
#include "callproc/context/cp_channel_ops.h"
#include "callproc/context/cp_current_channel.h"
#include "callproc/context/cp_data_session.h"
#include "callproc/context/cp_list_reports.h"
#include "callproc/context/cp_zone_memory.h"
#include "callproc/context/cp_dial_requests.h"
#include "callproc/context/cp_nat_rules.h"
#include "callproc/core/cp_channel_requests.h"
#include "callproc/core/cp_services.h"
#include "callproc/shutdown/cp_shutdown.h"
#include "drivers/panel_head.h"
#include "drivers/socket_port.h"
#include "pers/pers_cp_start.h"
#include "pers/pers_host.h"
#include "radio_hw/dialup_linkwatch.h"
#include "signalling/dial/dcall_manager.h"
#include "signalling/ffsk/ffsk_msg.h"
#include "signalling/sig_services.h"
#include "storage/db_image.h"
#include "storage/evt_actions.h"
#include "storage/nv_store.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_time.h"
#include "system/smlog.h"

namespace {
uint32_t g_routed = 0;
uint16_t g_last_number = 0;

// Request to the "PERS task": header, node address block, four zero bytes.
struct StartUpRequest {
    OS_Message header;
    uint8_t address[4];
    uint32_t zero;
};
static_assert(sizeof(StartUpRequest) == 16);

void IgnoreOther(OS_Message* /*msg*/) {}
}  // namespace

extern "C" {

void PERS_TaskEntry(void) {
    SIG_InitRadioEventList();  // before the hosted modules register listeners
    CP_InitChannelHooks();     // no current-channel provider until one installs itself
    CP_InitValueListeners();
    OS_NodeTableInit();
    // The application's start-up check releases the configuration for the
    // reads that need a released configuration; until that check exists the
    // release follows the databases being loaded.
    if (DB_AllLoaded()) DB_SetReleased();
    // The event journal needs the radio configuration for its defaults; a
    // radio started without databases runs without a journal.
    if (DB_AllLoaded()) SMLOG_Init();
    if (DB_AllLoaded()) CP_BuildNatRules();  // the static NAT rules, once
    DCALL_Init();
    SOCKPORT_CreateRegistry();
    PERS_LinkWatchInit();  // before the dial-up service starts and raises its first event
    CP_InitChannelModule();
    CP_ZoneMemoryInit(0, 1);
    CP_InitDtmfKeypad(CP_RequestDtmfSender);
}

void PERS_RouteMessage(OS_Message* msg) {
    g_routed++;
    g_last_number = msg->number;
    if (msg->number == EVT_MSG_DELAYED) EVT_OnDelayedMessage(msg);
    PERS_StartCpOnStartUp(msg);
    FMSG_RouteMessage(msg);
    if (msg->number >= PERS_MSG_PANEL_FIRST && msg->number <= PERS_MSG_PANEL_LAST) PERS_PanelEventDispatch(msg);
    CP_DispatchActivityMessage(msg);  // channel activities: 0x0C10, 0x0C12, 0x0C17..0x0C1B, 0x141C
    CP_DispatchChannelRequest(msg);   // channel requests: 0x283F, 0x2840, 0x1C7E, 0x1CED, 0x0C30, 0x0C32, 0x2815
    CP_DispatchDataSession(msg);      // data session stop: 0x1400
    CP_DispatchChannelOperation(msg); // channel operations: 0x1CA9, 0x2800
    CP_DispatchChannelMessage(msg);   // current channel and list changes: 0x0C1C..0x0C23, 0x1C10, 0x2801, 0x2814
    CP_DispatchListMessage(msg);      // lists and data-call state: 0x0C00..0x0C07, 0x0C31, 0x1436, 0x1437, 0x1CAC, 0x1D1A, 0x1D4E
    CP_DispatchDialRequest(msg);      // keypad and dials: 0x1C43, 0x0C45, 0x283E, 0x1C16, 0x1C3C, 0x1C3E
    if (PERS_GetAppState() == PERS_APP_STATE_SHUTDOWN) SIG_ShutdownHandleMessage(msg);  // 0x0C3A, 0x1C69
}

// 0x2401..0x2404 belong to the control-head link; 0x2405..0x2408 to modules
// that are not hosted yet.
void PERS_PanelEventDispatch(OS_Message* msg) {
    if (msg->number <= HEAD_MSG_REGISTER) HEAD_HandleMessage(msg);
}

// Sends the start-up request 0x1D13 to the "PERS task". The start
// condition comes from the settings store; until it exists the start
// condition holds.
void PERS_FsClientStartJob(void* /*unused*/) {
    const uint8_t node = OS_GetLocalNodeId();
    StartUpRequest req{};
    req.header = OS_Message{sizeof(StartUpRequest), PERS_MSG_START_UP, OS_MSG_KIND_QUEUED};
    req.address[0] = node;
    req.address[1] = 2;
    req.address[2] = node;
    req.address[3] = 2;
    req.zero = 0;
    OS_PostMessage(OS_TASK_PERS, &req.header);
}

void SISCM_IgnoreMessage(OS_Message* msg) { IgnoreOther(msg); }

void PERS_SetAppState(uint32_t state) { PERS_SetAppStateForTest(state); }
void PERS_SetAppStateShutdown(void) { PERS_EnterShutdownState(); }
void PERS_PostAppState(void) {}
void PERS_HandleTestModeMessage(OS_Message* /*msg*/) {}
void PERS_HandleCommonOnly(OS_Message* /*msg*/) {}

uint32_t PERS_RoutedCount(void) { return g_routed; }
uint16_t PERS_LastRoutedNumber(void) { return g_last_number; }

}  // extern "C"
