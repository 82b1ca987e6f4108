// Stand-in: the application models' short indication.
#include "pers/standin_app_models.h"

#include "pers/pers_requests.h"
#include "system/os_msg.h"
#include "system/os_task.h"

extern "C" {
// Fills a local request whose header length covers the whole struct and whose second header field
// carries the caller's number, then posts it.
void PERS_PostShortIndication(uint16_t number) {
    PERS_Request m{};
    m.header = OS_Message{sizeof m, number, 0};
    m.address = PERS_NodeAddress{3, 0, OS_GetLocalNodeId(), OS_GetLocalSubAddress()};
    OS_PostMessage(OS_TASK_PERS, &m.header);
}
}
