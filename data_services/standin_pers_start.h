// Stand-in until the radio data services take the test-mode notice.
#pragma once

#include <cstdint>

extern "C" {
void RDS_SetTestMode(uint32_t flag);
}
