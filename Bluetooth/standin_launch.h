// Stand-in until the Bluetooth integration's functions 39 and 40 are built:
// each call is recorded in the stand-ins' call log and answers whether it was
// carried out, as tests set it (carried out by default). "PERS task".
#pragma once

#include <cstdint>

extern "C" {
bool BT_LaunchFunction39(void);
bool BT_LaunchFunction40(uint32_t zero);

void BT_SetLaunchAnswersForTest(bool function39, bool function40);
}
