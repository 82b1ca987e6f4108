// Stand-in: the virtual pipe port's creation (nothing is carried yet).
#include "drivers/standin_pipe_port.h"

#include "system/syserr.h"
#include "system/util_standin_log.h"

namespace {
bool g_created = false;
}

extern "C" {
void PORT_CreatePipePort(void) {
    if (g_created) SYSERR_Fatal(0, 0, SYSERR_HERE());
    g_created = true;
    STANDIN_Call("PORT_CreatePipePort", nullptr);
}
void PORT_PipePortResetForTest(void) { g_created = false; }
}
