// The Bluetooth manager's application events (see the header).
#include "Bluetooth/bt_app_event.h"

#include "pers/pers_requests.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"

extern "C" {

void BT_PostAppEvent(uint32_t code) {
    const uint8_t own = OS_GetLocalNodeId();
    uint8_t* p = PERS_NewHeapRequest(BT_APP_EVENT_BYTES, BT_MSG_APP_EVENT, PERS_NodeAddress{own, 0, own, 0});
    if (p == nullptr) return;
    be::Put32(p + 12, code);
    be::Put32(p + 16, 0);  // value; the text from byte 20 stays empty
    OS_ForwardMessage(OS_TASK_PERS, BT_MSG_APP_EVENT, reinterpret_cast<OS_Message*>(p));
}
}
