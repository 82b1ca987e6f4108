// Least form of the check of a modem link's channel value: recorded, answers false.
#include "callproc/core/standin_sig_channel_check.h"

#include "system/util_standin_log.h"

extern "C" {
bool CP_CheckSigChannelValue(uint32_t value) {
    STANDIN_Call("CP_CheckSigChannelValue", nullptr, value);
    return false;
}
}
