// Stand-in until call processing takes the start kind of the system type decision (recorded).
#include "callproc/standin_pers_start.h"

#include "system/util_standin_log.h"

extern "C" {
void CP_ReportStartKind(uint32_t kind) { STANDIN_Call("CP_ReportStartKind", nullptr, kind); }
}
