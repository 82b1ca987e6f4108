// Stand-in until the PERS-hosted network module takes the network entry
// (see the header).
#include "pers/standin_pers_network_entry.h"

#include "system/util_standin_log.h"

extern "C" {
void PERS_SetNetworkEntry(uint16_t entry) { STANDIN_Call("PERS_SetNetworkEntry", nullptr, entry); }
}
