// Stand-in until the call processing core's data-path idle notification is built.
#include "callproc/core/standin_data_path.h"

#include "system/util_standin_log.h"

extern "C" void CP_NotifyDataPathIdle(void) { STANDIN_Call("CP_NotifyDataPathIdle", nullptr); }
