// Stand-in until the conventional scan machine lands: its list number.
#pragma once

#include <cstdint>

extern "C" {
uint16_t CP_ScanGetList(void);
void CP_ScanStandinSetList(uint16_t list);
}
