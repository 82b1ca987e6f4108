// Stand-in until the signalling switchboard and the SIBT tone signalling are built.
#include "signalling/standin_wt-i25b.h"

#include <cstring>

#include "storage/db_image.h"
#include "system/syserr.h"

namespace {
uint32_t g_unmute_rule = 0;
uint32_t Read(DB_ParamId id, uint32_t entry) {
    if (!DB_IsLoaded(1)) SYSERR_Fatal(0, id, SYSERR_HERE());
    return DB_ReadParam(nullptr, id, entry, 0, 0, 0, 0);
}
}  // namespace

extern "C" {
uint16_t SIG_GetChannelField28(uint32_t entry) { return static_cast<uint16_t>(Read(0x011528, entry)); }
uint16_t SIG_GetChannelField29(uint32_t entry) { return static_cast<uint16_t>(Read(0x011529, entry)); }
bool SIG_GetChannelFlag05(uint32_t entry) { return Read(0x011505, entry) != 0; }
bool SIG_GetChannelFlag06(uint32_t entry) { return Read(0x011506, entry) != 0; }
uint32_t SIG_GetUnmuteRule(void) { return g_unmute_rule; }
void SIG_SibtLoadConfig(uint16_t channel, uint16_t /*network*/, uint8_t* config) {
    std::memset(config, 0, 28);
    config[0] = Read(0x010521, channel) != 0 ? 1 : 0;
}
}
void SIG_StandInSetUnmuteRule(uint32_t rule) { g_unmute_rule = rule; }
