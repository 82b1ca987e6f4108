// Stand-in: call processing's action on a received status, recorded.
#include "callproc/standin_status_action.h"

#include "system/util_standin_log.h"

extern "C" {
void CP_OnStatusAction(uint16_t /*channel*/, uint32_t /*value*/, uint32_t action, uint32_t status,
                       uint32_t /*source*/, uint32_t /*word*/) {
    STANDIN_Call("CP_OnStatusAction", nullptr, action, status);
}
}
