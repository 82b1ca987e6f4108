// The "PERS task" host: the init function starts the hosted modules in a
// fixed order (the start-up mode selection runs inside the list
// navigation's start); the router offers each message to the location
// pre-filter, the list models, the handler of the application state and the
// API listeners.
#include "pers/pers_task.h"

#include <array>

#include "api/api_frame.h"
#include "api/nvs_select.h"
#include "callproc/audio/cp_channel_hooks.h"
#include "callproc/context/cp_current_channel.h"
#include "callproc/context/cp_dial_requests.h"
#include "callproc/context/cp_nat_rules.h"
#include "callproc/context/cp_zone_memory.h"
#include "callproc/core/cp_services.h"
#include "callproc/arbiter/cp_arbiter.h"
#include "callproc/shutdown/cp_shutdown.h"
#include "data_services/rds_store.h"
#include "drivers/battery.h"
#include "drivers/panel_head.h"
#include "drivers/pipe_port.h"
#include "drivers/socket_port.h"
#include "location/reporting/loc_engine.h"
#include "location/zones/loc_actions.h"
#include "maintenance/cctm_diag.h"
#include "maintenance/cctm_info.h"
#include "maintenance/sci_link.h"
#include "mmi_screens/lists/uilist_nav.h"
#include "net/ipif.h"
#include "net/ipsock.h"
#include "net/dialup.h"
#include "pers/pers_clock.h"
#include "pers/pers_dispatch.h"
#include "pers/pers_requests.h"
#include "pers/pers_revert_reports.h"
#include "pers/pers_startup.h"
#include "pers/pers_testcmd.h"
#include "pers/pers_cpmode.h"
#include "pers/pers_route_listener.h"
#include "radio_hw/rh_services.h"
#include "signalling/dial/dcall_manager.h"
#include "signalling/stun/sig_stun.h"
#include "storage/db_image.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "data_services/rds_datacall.h"
#include "system/os_stackmon.h"
#include "system/os_task.h"
#include "system/smlog.h"
#include "trunked_app/trkapp_config.h"
#include "trunked_app/trkapp_events.h"

namespace {
uint32_t g_state = PERS_APP_STARTUP;  // written only in the "PERS task"
uint32_t g_routed = 0;
uint16_t g_last_number = 0;

constexpr uint16_t kTxTest = 0x0C37;
constexpr uint16_t kTest1CF1 = 0x1CF1;
constexpr uint16_t kTest1CF3 = 0x1CF3;
constexpr uint16_t kTest1D4D = 0x1D4D;

// Family index plus one of a message number: 0x0400 -> 2, 0x1C00 -> 8 ...
constexpr uint32_t FamilyPlusOne(uint16_t number) { return (number >> 10) + 1u; }
constexpr uint16_t Family(uint16_t number) { return number & 0xFC00; }
// Families 0x0400, 0x1C00, 0x2000, 0x2400, 0x2C00 go to the list models.
constexpr uint32_t kListSet = 0x1704;
// Families 0x0C00, 0x1400, 0x1C00, 0x2800, 0x5000, 0x6000 go to the state.
constexpr uint32_t kStateSet = 0x2200950;

bool InListSet(uint32_t b) { return b <= 12 && ((kListSet >> b) & 1u) != 0; }
bool InStateSet(uint32_t b) { return b <= 25 && ((kStateSet >> b) & 1u) != 0; }

void ShutdownRow(OS_Message* msg) { SIG_ShutdownHandleMessage(msg); }

constexpr std::array<PERS_StateHandler*, 6> kStateHandlers = {
    PERS_HandleStartupMessage,   // 0 start-up
    PERS_DispatchMessage,        // 1 conventional
    TRKAPP_HandleMessage,        // 2 trunked
    PERS_HandleTestModeMessage,  // 3 test mode
    PERS_HandleCommonOnly,       // 4 common services only
    ShutdownRow,                 // 5 power-down or restart
};
// The table in use: the constant one unless a test stands in a row.
std::array<PERS_StateHandler*, 6> g_handlers = kStateHandlers;

// The host's own modules that the hosted ones rely on from their first
// message: the node table, call processing's channel modules and keypad,
// the dial-up call manager; and, with every database loaded, the event
// journal and the static NAT rules. (The socket ports' registry follows
// the socket layer's start.)
void StartHostModules() {
    OS_NodeTableInit();
    CP_InitChannelHooks();  // no current-channel provider until one installs itself
    DCALL_Init();
    CP_InitChannelModule();
    CP_ZoneMemoryInit(0, 1);
    CP_InitDtmfKeypad(CP_RequestDtmfSender);
    if (DB_AllLoaded()) {
        SMLOG_Init();
        CP_BuildNatRules();
    }
}
}  // namespace

extern "C" {

void PERS_TaskEntry(void) {
    PERS_RegisterLinkService();  // before the first link configuration load
    StartHostModules();
    CP_InitListenerList();
    UILIST_NavInit();  // runs the start-up mode selection; its outcome is posted
    SIG_InitRadioEventListeners();  // before any module registers a radio-event listener
    LOC_InitReporting();
    RDS_RegisterDataCallHooks();  // the DMR data services' data-call hooks
    LOC_InitPositionClient();
    {
        // The received message store: storage mode 1, the stored list kept,
        // no automatic clear.
        RDS_StoreConfig store{};
        store.mode = 1;
        RDS_StoreStart(&store);
    }
    BATT_SetListener(PERS_OnBatteryRecord);
    PERS_CpModeReset();
    OS_StackMonitorStart(PERS_STACK_SAMPLER_SLOTS, PERS_MSG_STACK_MONITOR, OS_TASK_PERS);
    IPSOCK_Init(1, 1);
    IPLINK_Init();
    IPSOCK_InitSettings();
    SOCKPORT_CreateRegistry();  // its client registers with the started socket layer
    CP_ArbiterInit();
    NVS_Init();
    PERS_RouteListenerInit();
    IO_InitEventTimer();
    DIALUP_InitLogins(0, 0);
    CP_InitValueHooks();
    PORT_CreatePipePort();
    API_Start();
    PERS_ClearLockBits();
}

void PERS_RouteMessage(OS_Message* msg) {
    g_routed++;
    g_last_number = msg->number;
    if (LOC_FilterPersMessage(msg)) return;  // consumed: nobody else sees it
    if (msg->number != 0) {
        const uint32_t b = FamilyPlusOne(msg->number);
        if (InListSet(b)) UILIST_NavHandleMessage(msg, 0);
        if (InStateSet(b)) g_handlers[PERS_GetAppState()](msg);
        SCI_OnPersMessage(msg);  // the serial command interface's start and reports
    }
    API_OfferMessage(msg);
}

void PERS_HandleTestModeMessage(OS_Message* msg) {
    const uint16_t n = msg->number;
    if (n == kTxTest) {
        SICCTM_OnTxTest0C37(msg);
    } else if (n != 0 && Family(n) == 0x1C00 && (n == kTest1CF1 || n == kTest1D4D || n == kTest1CF3)) {
        if (n == kTest1CF1) SICCTM_OnTest1CF1(msg);
        if (n == kTest1D4D) SICCTM_OnTest1D4D(msg);
        if (n == kTest1CF3) SICCTM_OnTest1CF3(msg);
    } else {
        PERS_DispatchGroup1C(msg);
    }
    SICCTM_CheckAwaitedEvent(n);
}

void PERS_HandleCommonOnly(OS_Message* msg) { PERS_DispatchGroup1C(msg); }

// 0x2401..0x2404 belong to the control-head link.
void PERS_PanelEventDispatch(OS_Message* msg) {
    if (msg->number <= HEAD_MSG_REGISTER) HEAD_HandleMessage(msg);
}

void PERS_FsClientStartJob(void* /*unused*/) { PERS_SendMsg1D13(); }

uint32_t PERS_GetAppState(void) { return g_state; }
void PERS_SetAppState(uint32_t state) {
    if (state < kStateHandlers.size()) g_state = state;
}
void PERS_SetAppStateShutdown(void) { g_state = PERS_APP_SHUTDOWN; }
void PERS_SetAppStateForTest(uint32_t state) { PERS_SetAppState(state); }
void PERS_SetStateHandlerForTest(uint32_t state, PERS_StateHandler* handler) {
    if (state < g_handlers.size()) g_handlers[state] = handler != nullptr ? handler : kStateHandlers[state];
}

void PERS_PostAppState(void) {
    constexpr uint32_t kLength = sizeof(OS_Message) + 4;
    auto* p = static_cast<uint8_t*>(OS_Calloc(1, kLength));
    auto* m = reinterpret_cast<OS_Message*>(p);
    *m = OS_Message{kLength, PERS_MSG_APP_STATE, OS_MSG_KIND_HEAP_BUILT};
    be::Put32(p + sizeof(OS_Message), g_state);
    OS_ForwardMessage(OS_TASK_PERS, PERS_MSG_APP_STATE, m);
    PERS_SetItem36();  // in its own settings transaction
}

void SISCM_IgnoreMessage(OS_Message* /*msg*/) {}

uint32_t PERS_RoutedCount(void) { return g_routed; }
uint16_t PERS_LastRoutedNumber(void) { return g_last_number; }

}  // extern "C"
