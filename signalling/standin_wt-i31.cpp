// Stand-in until the SIBT tone signalling and the DTMF calls are built.
#include "signalling/standin_wt-i31.h"

#include "callproc/core/cp_receivers.h"

namespace {
uint8_t g_sibt_enable = 0;
}

extern "C" {
uint8_t SIG_SibtGetEnable(void) { return g_sibt_enable; }
void SIG_SibtOpenRx(void) { CP_Receive("SIG_SibtOpenRx", nullptr); }
void SIG_StandInSetSibtEnable(uint8_t enabled) { g_sibt_enable = enabled; }
}

namespace {
bool g_any_party = false;
}
extern "C" {
bool DCALL_AnyParty(void) { return g_any_party; }
void DCALL_StandInSetAnyParty(bool any) { g_any_party = any; }
}
