// Stand-in for the list navigation's start and message entry (least form).
#include "mmi_screens/uilist_nav.h"

#include "mmi_screens/standin_list_message.h"
#include "mmi_screens/standin_trunked_list_model.h"

#include "location/standin_loc_host.h"
#include "pers/pers_startup.h"
#include "pers/pers_task.h"
#include "pers/standin_app_models.h"
#include "signalling/ffsk/ffsk_msg.h"
#include "storage/db_image.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "trunked_app/trkapp_supervision.h"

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
constexpr uint16_t kAppStateEntered = 0x2C2D;  // {u32 application state}, no address block
constexpr uint32_t kAppStateTrunked = 2;
UILIST_NavObserver* g_observer = nullptr;

// The general application handler's rows of the supervision timers: the
// configuration when the application state is entered (trunked: suspend on
// alert and entry selection), and the timers' events. A task started
// without the radio configuration has no supervision.
void SupervisionRows(const OS_Message* msg) {
    switch (msg->number) {
        case kAppStateEntered:
            if (DB_IsLoaded(1) && msg->length >= sizeof(OS_Message) + 4) {
                const bool trunked = be::Get32(reinterpret_cast<const uint8_t*>(msg) + sizeof(OS_Message)) ==
                                     kAppStateTrunked;
                TRKAPP_LoadSupervisionTimerConfig(trunked ? 1 : 0, trunked ? 1 : 0);
            }
            break;
        case TRKAPP_EVT_SUP_A_EXPIRED: TRKAPP_SupervisionAExpiry(); break;
        case TRKAPP_EVT_SUP_B_EXPIRED: TRKAPP_SupervisionBExpiry(); break;
        case TRKAPP_EVT_SUP_REPEAT: TRKAPP_SupervisionRepeatTick(); break;
        default: break;
    }
}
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
    SupervisionRows(msg);
    UILIST_HandleListMessage(msg);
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
