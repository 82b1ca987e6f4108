// The trunked configuration lists as list providers (see the header).
#include "trunked_app/trkapp_list_providers.h"

#include <cstring>

#include "mmi_screens/lists/uilist_selector.h"
#include "storage/db_accessors.h"
#include "storage/db_image.h"
#include "system/syserr.h"
#include "trunked_app/trkapp_config_access.h"
#include "trunked_app/trkapp_netcache.h"

namespace {

// Reported texts: a name longer than a label holds, a label that does not
// fit the caller's buffer, a number beyond three digits.
constexpr uint32_t kErrNameTooLong = 169;
constexpr uint32_t kErrLabelTooSmall = 170;
constexpr uint32_t kErrNumberTooLarge = 244;
constexpr uint32_t kLabelNameMax = 14;
constexpr uint32_t kNumberMax = 999;

struct State {
    uint16_t number_key;
    uint16_t default_name;
};
State g;

void Need1() {
    if (!DB_IsLoaded(1)) SYSERR_Fatal(0, 0, SYSERR_HERE());
}

uint32_t Read(DB_ParamId id, uint32_t entry) {
    Need1();
    return DB_ReadParam(nullptr, id, entry, 0, 0, 0, 0);
}

uint16_t Rows(uint32_t table) {
    Need1();
    return DB_GetEntryCount(nullptr, (table << 8) | 0xFF);
}

// A terminated text of at most max bytes of a text field (max 0: empty);
// answers its length (a fixed-size field ends at its first NUL).
uint32_t Text(DB_ParamId id, uint32_t entry, char* out, uint32_t max) {
    Need1();
    const uint32_t n = max == 0 ? 0 : DB_ReadBytes(nullptr, id, entry, max, 0, reinterpret_cast<uint8_t*>(out), 0);
    out[n] = '\0';
    return static_cast<uint32_t>(std::strlen(out));
}

void Empty(char* out, uint32_t size) {
    if (out != nullptr && size > 0) out[0] = '\0';
}

void Put8(uint8_t* out, uint8_t v) {
    if (out != nullptr) *out = v;
}

// The decimal digits of value in a terminated text of at most limit - 1
// characters (cut at the end when longer); answers the length.
uint32_t Decimal(uint32_t value, char* out, uint32_t limit) {
    if (limit == 0) return 0;
    char digits[12];
    uint32_t n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    uint32_t k = 0;
    while (k < n && k + 1 < limit) {
        out[k] = digits[n - 1 - k];
        ++k;
    }
    out[k] = '\0';
    return k;
}

// The entry of table 0x016A whose selection id equals the active list's
// column; a configuration without one is a fatal stop.
uint16_t ColumnEntry() {
    const uint16_t column = UILIST_GetActiveListColumn();
    const uint16_t n = Rows(0x016A);
    for (uint16_t e = 0; e < n; ++e) {
        if (Read(0x016A04, e) == column) return e;
    }
    SYSERR_Fatal(0, column, SYSERR_HERE());
}

// The dial row (table 0x017F) that a dial list entry links to; 0xFFFF when
// it links to none (0) or outside the table.
uint16_t DialRow(uint16_t entry) {
    const uint32_t row = Read(0x014904, entry);
    return row != 0 && row < Rows(0x017F) ? static_cast<uint16_t>(row) : 0xFFFF;
}

// A provider of the class with the range.
ListProvider* Open(const UILIST_ProviderOps* ops, uint16_t first, uint16_t last) {
    ListProvider* p = UILIST_CreateProvider();
    p->ops = ops;
    UILIST_SetProviderRange(p, first, last);
    return p;
}

// The numeric label: the number within the label width + 1 characters.
uint32_t NumberLabel(uint32_t number, char* out, uint32_t size) {
    uint32_t limit = uint32_t{UI_GetListLabelWidth()} + 1;
    if (limit > size) limit = size;
    return Decimal(number, out, limit);
}

// The name of a dial list entry as its label: at most 14 characters (longer
// is reported and cut), within the buffer (a name that does not fit is
// reported and cut).
uint32_t NameLabel(uint16_t entry, char* out, uint32_t size) {
    if (size == 0) return 0;
    Need1();
    uint32_t n = DB_GetParamLength(nullptr, 0x014900, entry);
    if (n > kLabelNameMax) {
        SYSERR_Report(kErrNameTooLong, SYSERR_HERE(), entry, n);
        n = kLabelNameMax;
    }
    if (n + 1 > size) {
        SYSERR_Report(kErrLabelTooSmall, SYSERR_HERE(), entry, n);
        n = size - 1;
    }
    return Text(0x014900, entry, out, n);
}

bool NeverActive(ListProvider*) { return false; }

uint32_t Identity(uint32_t value) { return value; }

}  // namespace

extern "C" {

const UILIST_ProviderOps TRKAPP_SelectionListProvider = {
    nullptr,
    UILIST_ProviderIsEmpty,
    UILIST_ProviderGetPosition,
    UILIST_ProviderSetPosition,
    UILIST_ProviderGoFirst,
    UILIST_ProviderGoLast,
    UILIST_ProviderGoPrev,
    UILIST_ProviderGoNext,
    UILIST_ProviderGetItem,
    NeverActive,
    nullptr,
    UILIST_DestroyProvider,
};

const UILIST_ProviderOps TRKAPP_DialListProvider = {
    nullptr,
    UILIST_ProviderIsEmpty,
    UILIST_ProviderGetPosition,
    UILIST_ProviderSetPosition,
    UILIST_ProviderGoFirst,
    UILIST_ProviderGoLast,
    UILIST_ProviderGoPrev,
    UILIST_ProviderGoNext,
    TRKAPP_GetDialListItem,
    NeverActive,
    nullptr,
    UILIST_DestroyProvider,
};

const UILIST_ProviderOps TRKAPP_NumberListProvider = {
    nullptr,
    UILIST_ProviderIsEmpty,
    UILIST_ProviderGetPosition,
    UILIST_ProviderSetPosition,
    UILIST_ProviderGoFirst,
    UILIST_ProviderGoLast,
    UILIST_ProviderGoPrev,
    UILIST_ProviderGoNext,
    UILIST_ProviderGetItem,
    NeverActive,
    nullptr,
    UILIST_DestroyProvider,
};

const TRKAPP_NumberItemOps TRKAPP_NumberItemOpsTable = {TRKAPP_IsNumberSelectable, Identity};

// ---- selection list

ListProvider* TRKAPP_OpenSelectionList(void) {
    const uint16_t index = TRKAPP_GetSelectionIndex();
    if (index == 0xFFFF) SYSERR_Fatal(0, 0, SYSERR_HERE());
    const auto first = static_cast<uint16_t>(Read(0x016A00, 0));
    const auto last = static_cast<uint16_t>(Read(0x016A00, index));
    return Open(&TRKAPP_SelectionListProvider, first, last);
}

void TRKAPP_GetSelectionItemText(ListProvider* p, char* out, uint32_t size) {
    if (size <= 4) {
        Empty(out, size);
        return;
    }
    std::memcpy(out, "*701", 5);
    out[3] = static_cast<char>('1' + TRKAPP_GetListSelectionId(UILIST_GetProviderPosition(p)));
}

// ---- trunked dial list

ListProvider* TRKAPP_OpenDialList(uint32_t flag) {
    const auto first = static_cast<uint16_t>(Read(0x016A01, ColumnEntry()));
    uint16_t last = first;
    if (flag != 0) {
        uint16_t entry = 0;
        if (TRKAPP_ResolveDialName(TRKAPP_GetDefaultNameId(), 0, 0, &entry) && entry != 0) last = entry;
    }
    return Open(&TRKAPP_DialListProvider, first, last);
}

bool TRKAPP_GetDialListItem(ListProvider* p, char* text, uint32_t size, uint8_t* length, uint8_t* active,
                            uint8_t* first, uint8_t* last, uint32_t* value) {
    Empty(text, size);
    Put8(length, 0);
    Put8(active, 0);
    Put8(first, 0);
    Put8(last, 0);
    if (value != nullptr) *value = 0;
    const uint16_t entry = UILIST_GetProviderPosition(p);
    if (entry == 0) return false;
    uint32_t n = 0;
    if (text != nullptr) {
        if (UI_ShowListNames()) {
            n = NameLabel(entry, text, size);
        } else {
            const uint16_t row = DialRow(entry);
            if (row != 0xFFFF) n = NumberLabel(Read(0x017F00, row), text, size);
        }
    }
    Put8(length, static_cast<uint8_t>(n));
    Put8(first, entry == p->first ? 1 : 0);
    Put8(last, entry == p->last ? 1 : 0);
    if (value != nullptr) *value = UILIST_GetProviderValue(p);
    return true;
}

uint16_t TRKAPP_GetDialString(ListProvider* p, char* out, uint32_t size) {
    Empty(out, size);
    const uint16_t entry = UILIST_GetProviderPosition(p);
    if (entry == 0 || size == 0) return 0;
    const uint16_t row = DialRow(entry);
    if (row == 0xFFFF) return 0;
    Text(0x017F01, row, out, size - 1);
    return row;
}

uint8_t TRKAPP_GetDialListNumber(ListProvider* p) {
    const uint16_t row = DialRow(UILIST_GetProviderPosition(p));
    return row == 0xFFFF ? 0 : static_cast<uint8_t>(Read(0x017F00, row));
}

uint32_t TRKAPP_GetDialListLabel(ListProvider* p, char* out, uint32_t size, uint32_t, uint32_t) {
    Empty(out, size);
    if (size == 0) return 0;
    if (UI_ShowListNames()) return Text(0x014900, UILIST_GetProviderPosition(p), out, size - 1);
    const uint32_t number = TRKAPP_GetDialListNumber(p);
    if (number > kNumberMax) {
        SYSERR_Report(kErrNumberTooLarge, SYSERR_HERE(), number, 0);
        return 0;
    }
    return NumberLabel(number, out, size);
}

uint16_t TRKAPP_GetListPosition(ListProvider* p) { return UILIST_GetProviderPosition(p); }

// ---- number list

uint16_t TRKAPP_GetSelectionValue(void) { return static_cast<uint16_t>(Read(0x016A02, ColumnEntry())); }

ListProvider* TRKAPP_OpenNumberList(void) {
    const uint16_t first = TRKAPP_GetSelectionValue();
    const uint16_t column = UILIST_GetActiveListColumn();
    const uint16_t key = TRKAPP_GetCurrentNumberKey();
    uint16_t last = first;
    const uint16_t n = Rows(0x017E);
    for (uint16_t e = 0; e < n; ++e) {
        if (Read(0x017E02, e) != column || Read(0x017E00, e) != key) continue;
        const uint32_t link = Read(0x017E01, e);
        if (link != 0) {
            last = static_cast<uint16_t>(link);
            break;
        }
    }
    return Open(&TRKAPP_NumberListProvider, first, last);
}

void TRKAPP_GetNumberText(ListProvider* p, char* out, uint32_t size) {
    Empty(out, size);
    if (size == 0) return;
    const uint32_t number = Read(0x017E00, UILIST_GetProviderPosition(p));
    char digits[12];
    const uint32_t n = Decimal(number, digits, sizeof digits);
    if (n <= size - 1) std::memcpy(out, digits, n + 1);
}

bool TRKAPP_IsNumberSelectable(ListProvider* p) {
    const uint16_t entry = UILIST_GetProviderPosition(p);
    if (Read(0x017E03, entry) != 0) return Read(0x017E05, entry) != 0;
    return true;
}

// ---- the application's operations these read

uint16_t TRKAPP_GetCurrentNumberKey(void) { return g.number_key; }
uint16_t TRKAPP_GetDefaultNameId(void) { return g.default_name; }

bool TRKAPP_ResolveDialName(uint32_t id, uint32_t, uint32_t, uint16_t* entry) {
    const uint16_t n = Rows(0x0149);
    for (uint16_t e = 1; e < n; ++e) {
        const uint16_t row = DialRow(e);
        if (row != 0xFFFF && Read(0x017F00, row) == id) {
            *entry = e;
            return true;
        }
    }
    return false;
}

void TRKAPP_SetCurrentNumberKeyForTest(uint16_t key) { g.number_key = key; }
void TRKAPP_SetDefaultNameIdForTest(uint16_t id) { g.default_name = id; }

void TRKAPP_ListProvidersResetForTest(void) { g = State{}; }

}  // extern "C"
