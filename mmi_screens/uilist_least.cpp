// Stand-in until the MMI screens' list-provider classes exist (see the
// header).
#include "mmi_screens/uilist_least.h"

#include "callproc/audio/cp_channel_hooks.h"
#include "callproc/context/cp_personality.h"
#include "storage/db_accessors.h"
#include "storage/db_image.h"
#include "system/util_text.h"

namespace {
UILIST_ChannelHook* g_value_hook = nullptr;

bool HasRows(uint32_t table_id) { return DB_IsLoaded(1) && DB_GetEntryCount(nullptr, table_id) != 0; }
}  // namespace

extern "C" {

bool UILIST_HasTableB4Rows(void) { return HasRows(0x01B4FF); }
bool UILIST_HasTableBERows(void) { return HasRows(0x01BEFF); }

// Nothing reads the word hook yet (its reader is the list-provider classes).
void UILIST_SetChannelHooks(UILIST_ChannelHook* value_hook, UILIST_ChannelHook*) { g_value_hook = value_hook; }
UILIST_ChannelHook* UILIST_GetValueHook(void) { return g_value_hook; }

void UILIST_ResetForTest(void) {
    g_value_hook = nullptr;
}

}  // extern "C"
