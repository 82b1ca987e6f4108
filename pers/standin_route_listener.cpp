// Stand-in: the default-route listener's start, recorded.
#include "pers/standin_route_listener.h"

#include "system/util_standin_log.h"

extern "C" {
void PERS_RouteListenerInit(void) { STANDIN_Call("PERS_RouteListenerInit", nullptr); }
}
