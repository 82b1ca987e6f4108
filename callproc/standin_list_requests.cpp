// Stand-in until call processing's list selection requests exist (least
// forms that record their calls).
#include "callproc/standin_list_requests.h"

#include "system/util_standin_log.h"

extern "C" {
void CP_ListRequestSelect(const OS_Message* msg, uint16_t list_id) {
    STANDIN_Call("CP_ListRequestSelect", msg, list_id);
}
void CP_ListRequestToggle(uint32_t on, uint8_t node, uint8_t sub_address) {
    STANDIN_Call("CP_ListRequestToggle", nullptr, on, (static_cast<uint32_t>(node) << 8) | sub_address);
}
void CP_ListRequestSet(const OS_Message* msg) { STANDIN_Call("CP_ListRequestSet", msg); }
}
