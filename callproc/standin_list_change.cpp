// Stand-in until call processing's list (zone) change exists (see the header).
#include "callproc/standin_list_change.h"

#include "system/util_standin_log.h"

extern "C" {

void CP_RequestListChange(uint8_t node, uint8_t sub_address, uint16_t list_id) {
    STANDIN_Call("CP_RequestListChange", nullptr, list_id, static_cast<uint32_t>(node) << 8 | sub_address);
}

}  // extern "C"
