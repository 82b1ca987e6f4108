// Stand-in until the PERS host's request queue is built (see the header).
#include "pers/standin_names.h"

#include "system/util_standin_log.h"

extern "C" void PERS_QueueMsg1C86(const char*, const char*) { STANDIN_Call("PERS_QueueMsg1C86", nullptr); }
