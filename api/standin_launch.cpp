// Least form of the application API's function 52: nothing gives it an
// effect, so the call is only recorded.
#include "api/standin_launch.h"

#include "system/util_standin_log.h"

extern "C" void API_LaunchFunction52(uint8_t a, uint8_t b) { STANDIN_Call("API_LaunchFunction52", nullptr, a, b); }
