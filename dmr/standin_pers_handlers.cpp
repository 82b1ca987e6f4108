// Stand-in: the DMR conventional services' 0x1CBE adapters, recorded.
#include "dmr/standin_pers_handlers.h"

#include "system/util_standin_log.h"

extern "C" {
void DMR_SvcAdapterKind2(OS_Message* msg) { STANDIN_Call("DMR_SvcAdapterKind2", msg); }
void DMR_SvcAdapterKind7(OS_Message* msg) { STANDIN_Call("DMR_SvcAdapterKind7", msg); }
}
