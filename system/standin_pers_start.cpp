// Stand-in: records the calls; the boot flag is not set, no download port.
#include "system/standin_pers_start.h"

#include "system/util_standin_log.h"

extern "C" {
uint8_t OS_GetBootStartFlag(void) { return 0; }
void SMLOG_FlushPending(void) { STANDIN_Call("SMLOG_FlushPending", nullptr); }
uint32_t SMLOG_GetDownloadPort(void) { return 12; }
void OS_RefreshNodeData(void) { STANDIN_Call("OS_RefreshNodeData", nullptr); }
}
