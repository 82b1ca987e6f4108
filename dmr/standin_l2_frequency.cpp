// Stand-in until the DMR layer 2 is built: no layer-2 channel, so no
// receive frequency.
#include "dmr/standin_l2_frequency.h"

#include "system/util_standin_log.h"

extern "C" {
uint32_t DMR_L2GetRxFrequency(void) {
    STANDIN_Call("DMR_L2GetRxFrequency", nullptr);
    return 0;
}
}
