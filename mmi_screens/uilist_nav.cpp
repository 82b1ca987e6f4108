// Stand-in for the list navigation's start and message entry (least form).
#include "mmi_screens/uilist_nav.h"

#include "mmi_screens/standin_trunked_list_model.h"

#include "location/standin_loc_host.h"
#include "pers/pers_startup.h"
#include "pers/pers_task.h"
#include "pers/standin_app_models.h"
#include "signalling/ffsk/ffsk_msg.h"
#include "system/os_msg.h"

namespace {
constexpr uint16_t kModeEntered = 0x2C30;
constexpr uint16_t kTrunkedListChanged = 0x2C10;
constexpr uint16_t kStartChannel = 0x2814;
constexpr uint16_t kReplyFirst = 0x2401;
constexpr uint16_t kHeadLast = 0x2404;
constexpr uint16_t kPositionForSlot = 0x2405;
constexpr uint16_t kPositionRequest = 0x2406;
constexpr uint16_t kQuery = 0x2407;
constexpr uint16_t kReplyLast = 0x2408;
UILIST_NavObserver* g_observer = nullptr;
}  // namespace

extern "C" {
void UILIST_NavInit(void) { PERS_StartFromBootMode(); }

void UILIST_NavHandleMessage(OS_Message* msg, uint32_t /*flag*/) {
    if (g_observer != nullptr) g_observer(msg);
    const uint16_t n = msg->number;
    if (n >= kReplyFirst && n <= kReplyLast) {
        UILIST_HandleReplyFamily(msg);
        return;
    }
    if (n == kTrunkedListChanged) {
        UILIST_TakeTrunkedList(msg);
        return;
    }
    if (n == kModeEntered) {
        // The channel selection of the accessory connector leaves the
        // start-up channel to call processing.
        PERS_PostShortIndication(kStartChannel);
        SIG_LoadLinkConfig();
    }
}

void UILIST_SetNavObserverForTest(UILIST_NavObserver* observer) { g_observer = observer; }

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
