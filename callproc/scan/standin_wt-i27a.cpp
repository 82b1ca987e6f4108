// Stand-in until the conventional scan machine lands: the list number it
// scans, settable from tests.
#include "callproc/scan/standin_wt-i27a.h"

namespace {
uint16_t g_list = 0xFFFF;
}

extern "C" {
uint16_t CP_ScanGetList(void) { return g_list; }
void CP_ScanStandinSetList(uint16_t list) { g_list = list; }
}
