// Stand-in: records the start kind.
#include "callproc/standin_pers_start.h"

#include "system/util_standin_log.h"

extern "C" {
void CP_ReportStartKind(uint32_t kind) { STANDIN_Call("CP_ReportStartKind", nullptr, kind); }
}
