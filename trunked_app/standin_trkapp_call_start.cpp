// Stand-in until the trunked application's call-start notice is built (see
// the header).
#include "trunked_app/standin_trkapp_call_start.h"

#include "system/util_standin_log.h"

extern "C" {
void TRKAPP_NotifyCallStart(void) { STANDIN_Call("TRKAPP_NotifyCallStart", nullptr); }
}
