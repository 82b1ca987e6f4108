// Stand-in: the DMR conventional services' two adapters of 0x1CBE in the
// "PERS task" (recorded).
#pragma once

struct OS_Message;

extern "C" {
void DMR_SvcAdapterKind2(OS_Message* msg);
void DMR_SvcAdapterKind7(OS_Message* msg);
}
