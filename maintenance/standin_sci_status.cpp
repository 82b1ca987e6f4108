// Stand-in until the serial command interface's status and frequency frames exist: recorded.
#include "maintenance/standin_sci_status.h"

#include "system/util_standin_log.h"

extern "C" {
void SCI_PostStatusFrame(uint16_t level, uint16_t average1, uint16_t average2) {
    STANDIN_Call("SCI_PostStatusFrame", nullptr, level, static_cast<uint32_t>(average1) << 16 | average2);
}
void SCI_PostFrequencyFrame(uint32_t rx, uint32_t tx) { STANDIN_Call("SCI_PostFrequencyFrame", nullptr, rx, tx); }
}
