// Least form of the data-path idle notification (see the header).
#include "callproc/core/standin_data_path.h"

#include "system/util_standin_log.h"

extern "C" void CP_NotifyDataPathIdle(void) { STANDIN_Call("CP_NotifyDataPathIdle", nullptr); }
