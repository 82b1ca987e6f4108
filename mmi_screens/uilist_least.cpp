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

uint32_t Decimal(uint32_t value, char* buffer, uint32_t size) {
    if (size == 0) return 0;
    return UTIL_FormatDecimal(value, buffer, size);
}
}  // namespace

extern "C" {

uint32_t UILIST_FormatPartyName(uint32_t party_id, uint16_t record_index, char* buffer, uint32_t size,
                                uint32_t* length, uint16_t* name_row) {
    const uint32_t n = Decimal(party_id, buffer, size);
    if (length != nullptr) *length = n;
    if (name_row != nullptr) *name_row = record_index;
    return n;
}

uint32_t UILIST_LookupPairName(uint32_t a, uint32_t b, char* buffer, uint32_t size, uint8_t* length) {
    const uint16_t entry = DB_IsLoaded(1) ? CP_FindPairEntry(a, b) : 0xFFFF;
    uint32_t n = 0;
    if (entry != 0xFFFF) {
        n = Decimal(entry, buffer, size);
    } else if (size > 0) {
        buffer[0] = '\0';
    }
    if (length != nullptr) *length = static_cast<uint8_t>(n);
    return n;
}

// Nothing reads the word hook yet (its reader is the list-provider classes).
void UILIST_SetChannelHooks(UILIST_ChannelHook* value_hook, UILIST_ChannelHook*) { g_value_hook = value_hook; }
UILIST_ChannelHook* UILIST_GetValueHook(void) { return g_value_hook; }

void UILIST_ResetForTest(void) {
    g_value_hook = nullptr;
}

}  // extern "C"
