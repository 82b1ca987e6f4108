// The trunked configuration as the "PERS task" host reads it.
#include "trunked_app/trkapp_config.h"


#include "storage/db_accessors.h"
#include "storage/db_image.h"
#include "system/os_heap.h"
#include "net/portmgr.h"
#include "system/util_standin_log.h"

namespace {

constexpr DB_ParamId kSelectionCount = 0x016AFF;  // entry count of the selections table 0x016A

uint32_t ReadDb1(DB_ParamId id) {
    if (!DB_IsLoaded(1) || !DB_ParamExists(nullptr, id, 0)) return 0;
    return DB_ReadParam(nullptr, id, 0, 0, 0, 0, 0);
}

}  // namespace

extern "C" {

bool TRKAPP_HasTrunkedConfig(void) {
    if (!DB_IsLoaded(1)) return false;
    return DB_GetEntryCount(nullptr, kSelectionCount) > 0;
}

bool TRKAPP_IsMap27Configured(void) { return ReadDb1(TRKAPP_PARAM_MAP27_ENABLED) != 0; }

uint32_t TRKAPP_GetMap27Port(void) { return ReadDb1(TRKAPP_PARAM_MAP27_PORT); }

void TRKAPP_OnTerminalData(const HEXLINE_Line* record) {
    STANDIN_Call("TRKAPP_OnTerminalData", nullptr);
    if (record != nullptr) OS_Free(record->data);
}

void TRKAPP_ConfigResetForTest(void) {}
}
