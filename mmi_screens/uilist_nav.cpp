// The list navigation's start and message entry (see the header).
#include "mmi_screens/uilist_nav.h"

#include "mmi_screens/standin_list_message.h"
#include "mmi_screens/standin_list_models.h"

#include "location/standin_loc_host.h"
#include "pers/accessory/acc_alerts.h"
#include "pers/accessory/acc_inputs.h"
#include "pers/pers_models.h"
#include "pers/pers_startup.h"
#include "pers/pers_task.h"
#include "system/os_msg.h"
#include "system/os_timer.h"

namespace {
constexpr uint16_t kReplyFirst = 0x2401;
constexpr uint16_t kHeadLast = 0x2404;
constexpr uint16_t kPositionForSlot = 0x2405;
constexpr uint16_t kPositionRequest = 0x2406;
constexpr uint16_t kQuery = 0x2407;

typedef void ModelHandler(OS_Message* msg);
constexpr ModelHandler* kModels[UILIST_MODEL_STATES] = {
    PERS_ModelHandleUnset,     // 0 mode not yet known
    PERS_ModelHandleConventional,  // 1 conventional
    UILIST_HandleTrunkedModel,     // 2 trunked
    UILIST_HandleListMessage,      // 3..6 served by the generic list handler
    UILIST_HandleListMessage,
    UILIST_HandleListMessage,
    UILIST_HandleListMessage,
};

uint32_t g_model_state = 0;  // written only through UILIST_SetModelState
OS_Timer* g_guard = nullptr;
UILIST_NavObserver* g_observer = nullptr;

// The guard only has to run out: its expiry does nothing.
void GuardExpired() {}
}  // namespace

extern "C" {
void UILIST_NavInit(void) {
    g_model_state = 0;
    g_guard = OS_TimerCreate(GuardExpired);  // once per start
    PERS_AccInit();
    PERS_AlertInit();
    PERS_StartFromBootMode();
}

void UILIST_NavHandleMessage(OS_Message* msg, uint32_t /*flag*/) {
    if (g_observer != nullptr) g_observer(msg);
    PERS_RouteReplyFamily(msg);
    PERS_CopyToMmiEngine(msg);
    PERS_AppHandleMessage(msg);
    kModels[g_model_state](msg);
}

void UILIST_SetModelState(uint32_t state) {
    if (state < UILIST_MODEL_STATES) g_model_state = state;
}
uint32_t UILIST_GetModelState(void) { return g_model_state; }

bool UILIST_GuardTimerRunning(void) { return g_guard != nullptr && OS_TimerIsRunning(g_guard); }
void UILIST_StartGuardTimer(uint32_t ms) {
    if (g_guard == nullptr) g_guard = OS_TimerCreate(GuardExpired);
    OS_TimerStart(g_guard, ms);
}

void UILIST_SetNavObserverForTest(UILIST_NavObserver* observer) { g_observer = observer; }

// The timer belongs to the boot that created it: the next boot creates its own.
void UILIST_NavResetForTest(void) {
    g_model_state = 0;
    g_guard = nullptr;
}

void UILIST_HandleReplyFamily(OS_Message* msg) {
    switch (msg->number) {
        case kPositionForSlot: LOC_HandlePositionForSlot(msg); return;
        case kPositionRequest: LOC_HandlePositionRequest(msg); return;
        case kQuery: LOC_HandleQuery(msg); return;
        default:
            if (msg->number >= kReplyFirst && msg->number <= kHeadLast) PERS_PanelEventDispatch(msg);
    }
}
}
