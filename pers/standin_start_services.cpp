// Stand-in until the accessory selector's link state exists (no link).
#include "pers/standin_start_services.h"

#include "system/util_standin_log.h"

extern "C" {
uint32_t PERS_AccLinkState(void) { return 0; }
}
