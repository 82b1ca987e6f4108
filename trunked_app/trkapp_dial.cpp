// Least forms of the trunked-mode application's dial operations: recorded
// calls and test-settable answers; the digit conversion and the
// translation-table loader as the application has them.
#include "trunked_app/trkapp_dial.h"

#include "trunked_app/dial/trkapp_number_display.h"

#include <cstring>

#include "storage/nv_store.h"
#include "system/be_bytes.h"
#include "system/syserr.h"
#include "system/util_standin_log.h"
#include "trunked_app/dial/trkapp_dial_strings.h"
#include "trunked_app/trkapp_config_access.h"
#include "trunked_app/trkapp_list_providers.h"

namespace {

// Gives the trunking core its dial operations. Formatting and numbering requests are passed
// straight on to the number display and the configuration getters, while the translation table,
// the quick-call entry's texts and the call counts live in one static record. Test setters fill
// that record, the operations answer from it or count in it, and the test getters read it back.
// Without a test entry, the row lookup goes to the real lists.
constexpr uint32_t kTextMax = 128;

struct State {
    bool table_given;
    uint8_t table[TRKAPP_TRANSLATION_BYTES];
    uint8_t table_valid;
    uint32_t table_loads;
    bool name_given;
    char name[kTextMax + 1];
    bool linked_given;
    char linked[kTextMax + 1];
    uint16_t row;
    uint32_t setting110_writes;
    uint32_t setting110;
    uint32_t dialled;
    char dialled_text[kTextMax + 1];
};
State g;

// Two overrides live outside the record and need their own reset: the range-check flag goes back
// to 1, and the name that TRKAPP_SetEntryForTest installed is withdrawn.
void Reset() {
    std::memset(&g, 0, sizeof g);
    TRKAPP_SetRangeCheckForTest(1);
    TRKAPP_SetNameByIdForTest(nullptr);
}

// A terminated copy of at most size - 1 characters (nothing for size 0).
void CopyText(char* out, uint32_t size, const char* text) {
    if (size == 0) return;
    uint32_t n = 0;
    if (text != nullptr) {
        // Testing n + 1 keeps one place for the terminator: with size 4, "12345" becomes "123". A
        // null text gives an empty string.
        while (n + 1 < size && text[n] != '\0') {
            out[n] = text[n];
            ++n;
        }
    }
    out[n] = '\0';
}

}  // namespace

extern "C" {

void TRKAPP_FormatAddressText(uint16_t prefix, uint16_t ident, uint8_t format, uint16_t value, bool flag,
                              uint8_t byte_value, char* out, uint32_t size) {
    TRKAPP_FormatAddressForPlan(prefix, ident, format, value, flag ? 1 : 0, byte_value, out, size);
}

void TRKAPP_FormatDialText(uint16_t prefix, uint16_t ident, uint8_t format, uint32_t flags, uint16_t value,
                           uint8_t byte_value, char* out, uint32_t size) {
    TRKAPP_BuildDialStringFromAddress(prefix, ident, format, flags, value, byte_value, out, size);
}

// The digits are values, not characters: {1, 2, 3} gives 123. The sum is cut to 16 bits on return,
// so {7, 0, 0, 0, 0} gives 4464.
uint16_t TRKAPP_DigitsToNumber(const uint8_t* digits, uint32_t count) {
    if (count == 0) SYSERR_Fatal(0, 0, SYSERR_HERE());
    uint32_t n = 0;
    for (uint32_t i = 0; i < count; ++i) n = n * 10 + digits[i];
    return static_cast<uint16_t>(n);
}

uint8_t TRKAPP_GetNumberingMode(void) { return TRKAPP_GetCfg017308(); }
TRKAPP_OwnPrefixes TRKAPP_GetOwnPrefixes(void) { return TRKAPP_GetOwnAddress(); }
bool TRKAPP_IsShortDialDisabled(void) { return TRKAPP_GetCfg018200() != 0; }
uint8_t TRKAPP_GetShortDialLimit(void) { return TRKAPP_GetCfg018201(); }
uint8_t TRKAPP_GetShortDialFlag(void) { return TRKAPP_GetRangeCheckFlag(); }

uint8_t TRKAPP_LoadTranslationTable(uint8_t* table, uint32_t entries) {
    ++g.table_loads;
    // Three bytes per entry, capped at the table's ten: 4 entries touch 12 bytes, 40 entries touch
    // 30. Bytes of the caller's table beyond that stay as they were.
    const uint32_t bytes = 3 * (entries < TRKAPP_TRANSLATION_ENTRIES ? entries : TRKAPP_TRANSLATION_ENTRIES);
    if (g.table_given) {
        std::memcpy(table, g.table, bytes);
        return g.table_valid;
    }
    std::memset(table, 0, bytes);
    return 0;
}

// The preferred group, settings item 110 (big-endian u16), written in a
// settings transaction; TRKAPP_GetPreferredGroup reads it back.
void TRKAPP_StoreSetting110(uint32_t id) {
    // Counted before the store is tried, so a test sees the call even when no settings transaction
    // can begin. The record keeps all 32 bits of the id; the stored item takes the low 16.
    ++g.setting110_writes;
    g.setting110 = id;
    STANDIN_Call("TRKAPP_StoreSetting110", nullptr, id);
    uint8_t item[2];
    be::Put16(item, static_cast<uint16_t>(id));
    if (!NV_Begin()) return;
    NV_WriteItem(TRKAPP_ITEM_PREFERRED_GROUP, item, sizeof item);
    NV_Commit(nullptr);
}

const char* TRKAPP_GetEntryLinkedText(uint32_t, char* out, uint32_t size, uint32_t* ref) {
    // Cleared before the checks, so the caller gets a defined reference even when the answer is
    // null.
    if (ref != nullptr) *ref = 0;
    if (!g.linked_given || size == 0) return nullptr;
    CopyText(out, size, g.linked);
    return out;
}

// The row of table 0x017F, in the current list group's range, whose id
// field 0x017F00 is the id (row 0 when none); an entry a test has set
// answers instead.
bool TRKAPP_FindEntryRowById(uint32_t id, uint16_t* row) {
    // The test entry answers for every id, and it is the name, not the row, that switches it on.
    if (g.name_given) {
        *row = g.row;
        return true;
    }
    *row = 0;
    return TRKAPP_FindGroupIndex(id, row);
}

void TRKAPP_RecordDialledText(const char* text) {
    ++g.dialled;
    CopyText(g.dialled_text, sizeof g.dialled_text, text);
}


// Null turns the override off; the loader then answers 0 whatever valid says. A non-null table
// must hold all TRKAPP_TRANSLATION_BYTES.
void TRKAPP_SetTranslationTableForTest(const uint8_t* table, uint8_t valid) {
    g.table_given = table != nullptr;
    if (table != nullptr) std::memcpy(g.table, table, sizeof g.table);
    g.table_valid = valid;
}

uint32_t TRKAPP_TranslationLoadsForTest(void) { return g.table_loads; }

void TRKAPP_SetEntryForTest(const char* name, const char* linked, uint16_t row) {
    g.name_given = name != nullptr;
    CopyText(g.name, sizeof g.name, name);
    TRKAPP_SetNameByIdForTest(name);
    g.linked_given = linked != nullptr;
    CopyText(g.linked, sizeof g.linked, linked);
    g.row = row;
}

uint32_t TRKAPP_StoredSetting110ForTest(uint32_t* last) {
    if (last != nullptr) *last = g.setting110;
    return g.setting110_writes;
}

uint32_t TRKAPP_DialledTextsForTest(const char** last) {
    // Points into the record itself, so the next recorded text or a reset changes what the caller
    // sees.
    if (last != nullptr) *last = g.dialled_text;
    return g.dialled;
}

void TRKAPP_DialResetForTest(void) { Reset(); }

}  // extern "C"
