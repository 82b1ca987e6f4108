// Stand-in until the boot flag getter, the journal's flush and download port and the node data refresh exist (recorded).
#include "system/standin_pers_start.h"

#include "system/util_standin_log.h"

extern "C" {
uint8_t OS_GetBootStartFlag(void) { return 0; }
void SMLOG_FlushPending(void) { STANDIN_Call("SMLOG_FlushPending", nullptr); }
uint32_t SMLOG_GetDownloadPort(void) { return 12; }
void OS_RefreshNodeData(void) { STANDIN_Call("OS_RefreshNodeData", nullptr); }
}
