// Stand-in until the Bluetooth integration's functions 39 and 40 are built.
#include "Bluetooth/standin_launch.h"

#include "system/util_standin_log.h"

namespace {
bool g_39 = true;
bool g_40 = true;
}  // namespace

extern "C" {
bool BT_LaunchFunction39(void) {
    STANDIN_Call("BT_LaunchFunction39", nullptr);
    return g_39;
}
bool BT_LaunchFunction40(uint32_t zero) {
    STANDIN_Call("BT_LaunchFunction40", nullptr, zero);
    return g_40;
}
void BT_SetLaunchAnswersForTest(bool function39, bool function40) {
    g_39 = function39;
    g_40 = function40;
}
}
