// Dial translation and quick-call operations.
#include "trunking/app_interface/trk_dial.h"

#include <cstring>

#include "mpt1327/stack/trk_address.h"
#include "pers/pers_requests.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/syserr.h"
#include "trunked_app/dial/trkapp_dial_strings.h"
#include "trunked_app/trkapp_config_access.h"
#include "trunked_app/trkapp_dial.h"

namespace {

constexpr uint32_t kEntries = TRKAPP_TRANSLATION_ENTRIES;
constexpr uint32_t kTextDigits = 8;  // leading digits of a text taken
constexpr uint32_t kMapSizeMin = 9;
constexpr uint32_t kUnmapSizeMin = 5;
constexpr uint32_t kQuickCallKind = 3;
constexpr uint32_t kQuickCallKindFlagged = 4;
constexpr uint32_t kQuickCallValue = 254;
constexpr uint8_t kQuickCallTextKind = 2;
constexpr uint32_t kNameMax = 128;
constexpr uint32_t kLinkedMax = 14;
constexpr TRK_DialVerdict kShortIdentDone{2, 6};
constexpr TRK_DialVerdict kShortIdentBarred{1, 0};
constexpr TRK_DialVerdict kShortIdentTooLarge{0, 0};

// Loaded on first use; the loader's answer is the table-valid flag.
struct Table {
    bool loaded;
    uint8_t valid;
    TRK_DialTranslation entries[kEntries];
};
Table g_table;

void Load() {
    if (g_table.loaded) return;
    uint8_t bytes[TRKAPP_TRANSLATION_BYTES];
    g_table.valid = TRKAPP_LoadTranslationTable(bytes, kEntries);
    for (uint32_t k = 0; k < kEntries; ++k) {
        g_table.entries[k] = TRK_DialTranslation{bytes[3 * k], bytes[3 * k + 1], bytes[3 * k + 2]};
    }
    g_table.loaded = true;
}

bool IsDigit(uint8_t v) { return v <= 9; }

// The digits before the end mark, counting at most max + 1.
uint32_t Length(const uint8_t* digits, uint32_t max) {
    uint32_t n = 0;
    while (n <= max && IsDigit(digits[n])) ++n;
    return n;
}

}  // namespace

namespace {

// The dial list entry with number id: request 0x1C47 with its texts and
// row, then its text as the dialled text of the trunked list.
void AnnounceEntry(uint32_t id, uint8_t flag) {
    char name[kNameMax + 1];
    TRKAPP_GetNameById(id, name, sizeof name);
    char linked_buffer[kLinkedMax + 1];
    uint32_t ref = 0;
    const char* linked = TRKAPP_GetEntryLinkedText(id, linked_buffer, sizeof linked_buffer, &ref);
    uint16_t row = 0;
    TRKAPP_FindEntryRowById(id, &row);
    PERS_SendMsg1C47(flag != 0 ? kQuickCallKindFlagged : kQuickCallKind, kQuickCallValue, name, kQuickCallTextKind,
                     OS_GetLocalNodeId(), TRKAPP_SUB_ADDRESS, linked, row, 0);
    TRKAPP_HandleDialledText(name);
}

}  // namespace

extern "C" {

uint32_t TRK_TranslationDigits(uint32_t k) {
    switch (TRKAPP_GetNumberingMode()) {
        case 1: return 1;
        case 2: return 2;
        case 3:
            Load();
            return k < kEntries && g_table.entries[k].number > 99 ? 3 : 2;
        default: return 0;
    }
}

uint8_t TRK_MapShortCode(const uint8_t* digits, uint8_t* out, uint32_t size) {
    out[0] = TRK_DIAL_END;
    if (size < kMapSizeMin) {
        SYSERR_Report(TRK_ERR_DIAL_SIZE, SYSERR_HERE(), size, 0);
        return 0;
    }
    Load();
    if (g_table.valid == 0) return 0;
    if (Length(digits, 4) != 4) return 0;
    const TRK_DialTranslation& e = g_table.entries[digits[0]];
    const uint32_t n = TRK_TranslationDigits(digits[0]);
    uint32_t i = 0;
    out[i++] = e.lead;
    uint32_t scale = 1;
    for (uint32_t d = 1; d < n; ++d) scale *= 10;
    for (uint32_t d = 0; d < n; ++d, scale /= 10) out[i++] = static_cast<uint8_t>(e.number / scale % 10);
    out[i++] = e.trail;
    out[i++] = digits[1];
    out[i++] = digits[2];
    out[i++] = digits[3];
    out[i] = TRK_DIAL_END;
    return g_table.valid;
}

uint8_t TRK_UnmapDialString(const uint8_t* digits, uint8_t* out, uint32_t size) {
    out[0] = TRK_DIAL_END;
    if (size < kUnmapSizeMin) return 0;
    Load();
    if (g_table.valid == 0) return 0;
    // The longest string a table entry gives: lead, 3 middle digits, trail,
    // 3 digits.
    const uint32_t length = Length(digits, 8);
    if (length <= 4 || length > 8) return 0;
    for (uint32_t j = 0; j < kEntries; ++j) {
        const TRK_DialTranslation& e = g_table.entries[j];
        const uint32_t n = TRK_TranslationDigits(j);
        if (e.lead != digits[0] || length - 4 != n + 1 || e.trail != digits[length - 4]) continue;
        if (n != 0) {
            uint32_t value = 0;
            for (uint32_t d = 1; d <= n; ++d) value = value * 10 + digits[d];
            if (value != e.number) continue;
        }
        out[0] = static_cast<uint8_t>(j);
        out[1] = digits[length - 3];
        out[2] = digits[length - 2];
        out[3] = digits[length - 1];
        out[4] = TRK_DIAL_END;
        return g_table.valid;
    }
    return 0;
}

bool TRK_ExpandShortNumber(const uint8_t* digits, uint8_t* out, uint32_t size) {
    return TRK_MapShortCode(digits, out, size) != 0;
}

bool TRK_ShortenNumber(const uint8_t* digits, uint8_t* out, uint32_t size) {
    return TRK_UnmapDialString(digits, out, size) != 0;
}

uint8_t TRK_UnmapDialText(const char* text, char* out, uint32_t size) {
    uint8_t digits[kTextDigits + 1];
    uint32_t n = 0;
    while (n < kTextDigits && text[n] >= '0' && text[n] <= '9') {
        digits[n] = static_cast<uint8_t>(text[n] - '0');
        ++n;
    }
    digits[n] = TRK_DIAL_END;
    uint8_t values[kTextDigits + 1];
    const uint8_t result = TRK_UnmapDialString(digits, values, sizeof values);
    if (size == 0) return result;
    uint32_t i = 0;
    if (result != 0) {
        while (i + 1 < size && IsDigit(values[i])) {
            out[i] = static_cast<char>('0' + values[i]);
            ++i;
        }
    }
    out[i] = '\0';
    return result;
}

uint32_t TRK_ConvertNumber(const char* text, char* out, uint32_t size) {
    return TRK_UnmapDialText(text, out, size) != 0 ? 1 : 0;
}

TRK_DialVerdict TRK_ParseShortIdent(const uint8_t** cursor, uint32_t count) {
    if (TRKAPP_IsShortDialDisabled() && TRKAPP_GetShortDialFlag() != 0) return kShortIdentBarred;
    ++*cursor;  // the code character
    const uint16_t n = TRKAPP_DigitsToNumber(*cursor, count);
    if (n > TRKAPP_GetShortDialLimit()) return kShortIdentTooLarge;
    const TRK_PackedAddress packed = TRK_PackAddress(TRK_AddressParts{
        TRK_ADDRESS_FORMAT_MPT1327, TRKAPP_GetOwnPrefixes().prefix, static_cast<uint16_t>(TRK_SHORT_IDENT_BASE + n)});
    TRKAPP_CallRequest* request = TRKAPP_GetWorkingRequest();
    request->addressKind = TRKAPP_ADDR_TRUNKED;
    request->address.trunked = TRKAPP_ReqTrunkedAddress{packed.format, packed.value};
    return kShortIdentDone;
}

void TRK_DialQuickCallEntry(uint32_t id, uint8_t flag) {
    TRKAPP_StoreSetting110(id);
    AnnounceEntry(id, flag);
}

void TRK_AnnounceListPosition(uint8_t position, uint8_t flag) { AnnounceEntry(position, flag); }

void TRK_DialResetForTest(void) { g_table = Table{}; }

}  // extern "C"
