// Stand-in until call processing's test-mode context check is built:
// records each message number it is given.
#include "callproc/core/standin_test_context.h"

#include "system/util_standin_log.h"

extern "C" void CP_CheckTestContext(uint16_t number) { STANDIN_Call("CP_CheckTestContext", nullptr, number); }
