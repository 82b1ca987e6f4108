// Stand-in until the boot flag getter, the event journal's flush and download
// port and the node data refresh exist: what the start-up mode selection
// calls of the system services.
#pragma once

#include <cstdint>

extern "C" {
// The boot loader's flag byte set from the start character (0: not set).
uint8_t OS_GetBootStartFlag(void);
void SMLOG_FlushPending(void);
// The journal's download port number (12: none).
uint32_t SMLOG_GetDownloadPort(void);
void OS_RefreshNodeData(void);
}
