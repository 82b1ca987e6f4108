// Stand-in until the SIBT tone signalling is built.
#include "signalling/standin_wt-i25b.h"

#include <cstring>

#include "storage/db_image.h"
#include "system/syserr.h"

namespace {
uint32_t Read(DB_ParamId id, uint32_t entry) {
    if (!DB_IsLoaded(1)) SYSERR_Fatal(0, id, SYSERR_HERE());
    return DB_ReadParam(nullptr, id, entry, 0, 0, 0, 0);
}
}  // namespace

extern "C" {
void SIG_SibtLoadConfig(uint16_t channel, uint16_t /*network*/, uint8_t* config) {
    std::memset(config, 0, 28);
    config[0] = Read(0x010521, channel) != 0 ? 1 : 0;
}
}
