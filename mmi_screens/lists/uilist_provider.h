// List providers: the operations table of twelve slots every provider class
// fills, the range base (a cursor over a range of entry indices) that the
// trunked lists derive from, the chained-list base `ChainListProvider` over
// the chained entries of database-1 table 0x49 (with an optional extra
// leading item and a numbered variant), and the list-label options the
// providers read. "PERS task".
#pragma once

#include <cstdint>

struct ListProvider;

// The operation slots of a list-provider class, in slot order. Slots 0 and
// 10 may be null.
struct UILIST_ProviderOps {
    uint32_t (*on_message)(void* msg, ListProvider** self);                          // 0
    bool (*is_empty)(ListProvider* p);                                               // 1
    uint32_t (*get_position)(ListProvider* p);                                       // 2
    void (*set_position)(ListProvider* p, uint32_t position);                        // 3
    void (*go_first)(ListProvider* p);                                               // 4
    void (*go_last)(ListProvider* p);                                                // 5
    bool (*go_prev)(ListProvider* p);                                                // 6
    bool (*go_next)(ListProvider* p);                                                // 7
    bool (*get_item)(ListProvider* p, char* text, uint32_t size, uint8_t* length, uint8_t* type, uint8_t* first,
                     uint8_t* last, uint32_t* value);                                // 8
    bool (*is_item_active)(ListProvider* p);                                         // 9
    uint32_t (*get_item_aux)(ListProvider* p, uint32_t* out);                        // 10
    void (*destroy)(ListProvider* p);                                                // 11
};

// A provider: its class's operations and the cursor over [first, last].
struct ListProvider {
    const UILIST_ProviderOps* ops;
    uint16_t current;
    uint16_t first;
    uint16_t last;
    uint16_t reserved;
};

extern "C" {
// The range base's operations (slots 1..8 and 11; 0, 9 and 10 null).
extern const UILIST_ProviderOps UILIST_BaseProviderOps;

// A provider of the base class on the checked heap with an empty range.
ListProvider* UILIST_CreateProvider(void);
// Slot 11 of the range base: frees the provider (null is ignored).
void UILIST_DestroyProvider(ListProvider* p);
// Sets the range and puts the cursor on its first entry (first above last:
// the range is the single entry first).
void UILIST_SetProviderRange(ListProvider* p, uint16_t first, uint16_t last);
// The current entry.
uint16_t UILIST_GetProviderPosition(const ListProvider* p);
// The current entry's value: the entry index itself (0 on entry 0).
uint32_t UILIST_GetProviderValue(const ListProvider* p);
// When the position lies in the range it becomes current (true); otherwise
// nothing changes (false).
bool UILIST_FindProviderPosition(ListProvider* p, uint32_t position);

// The base slots.
bool UILIST_ProviderIsEmpty(ListProvider* p);
uint32_t UILIST_ProviderGetPosition(ListProvider* p);
void UILIST_ProviderSetPosition(ListProvider* p, uint32_t position);
void UILIST_ProviderGoFirst(ListProvider* p);
void UILIST_ProviderGoLast(ListProvider* p);
bool UILIST_ProviderGoPrev(ListProvider* p);
bool UILIST_ProviderGoNext(ListProvider* p);
// Base item: empty text, type 0, the bound flags and the value; false (and
// everything 0) on entry 0.
bool UILIST_ProviderGetItem(ListProvider* p, char* text, uint32_t size, uint8_t* length, uint8_t* type,
                            uint8_t* first, uint8_t* last, uint32_t* value);

// List labels: whether they show names (a stored flag, false at start) and
// the width of numeric labels (0: numeric labels are empty).
bool UI_ShowListNames(void);
void UI_SetShowListNames(bool show);
uint8_t UI_GetListLabelWidth(void);

void UILIST_ProviderResetForTest(void);
}

// ---- ChainListProvider

inline constexpr uint16_t UILIST_CHAIN_EXTRA = 0x8000;  // bit 15: on the extra item
inline constexpr uint32_t UILIST_CHAIN_MAX_STEPS = 2000;

// The cursor of a chain list (a heap record the provider owns).
struct ChainListCursor {
    uint16_t current;  // bit 15: on the extra leading item
    uint16_t first;    // 0: empty list
    uint16_t last;     // the previous entry of the first
    uint16_t start;    // the current entry when the cursor was built
    uint8_t has_extra;
    uint32_t extra_value;
};

// A chain list provider: the operations and its cursor; classes that derive
// from it put their own fields after these.
struct ChainListProvider {
    ListProvider base;
    ChainListCursor* cursor;
    uint8_t numbered;  // the item text is the referenced record's number
};

extern "C" {
// The chain base's operations (slots 1..9 and 11; 0 and 10 null).
extern const UILIST_ProviderOps UILIST_ChainListOps;

// Builds the cursor of a chain provider the caller allocated (size bytes;
// ops is its class's table): no extra item; an empty list when first is 0,
// else current = start clamped to [first, last].
void UILIST_ChainBuild(ChainListProvider* p, const UILIST_ProviderOps* ops, uint16_t first, uint16_t start);
// A chain provider of the base class on the checked heap.
ChainListProvider* UILIST_NewChainList(uint16_t first, uint16_t start, uint8_t numbered);
// Adds the extra leading item with its value; the cursor stands on it.
void UILIST_ChainAddExtra(ChainListProvider* p, uint32_t value);
// Entry fields of table 0x49 (database 1 must be loaded, else fatal stop).
uint8_t UILIST_ChainEntryType(uint16_t entry);
uint16_t UILIST_ChainNext(uint16_t entry);
uint16_t UILIST_ChainPrev(uint16_t entry);
uint16_t UILIST_ChainRecord(uint16_t entry);
// The current item's value (0xFFFF on the extra item, else field 4) and
// type (0 on the extra item, else field 1).
uint32_t UILIST_ChainItemValue(ListProvider* p);
uint8_t UILIST_ChainItemType(ListProvider* p);
// Previous-entry steps from the current entry back to the first, plus 1
// (1 on the extra item or the first); more than 2000 steps is a fatal stop.
uint32_t UILIST_ChainOrdinal(ListProvider* p);

bool UILIST_ChainIsEmpty(ListProvider* p);
uint32_t UILIST_ChainGetPosition(ListProvider* p);
void UILIST_ChainSetPosition(ListProvider* p, uint32_t position);
void UILIST_ChainGoFirst(ListProvider* p);
void UILIST_ChainGoLast(ListProvider* p);
bool UILIST_ChainGoPrev(ListProvider* p);
bool UILIST_ChainGoNext(ListProvider* p);
bool UILIST_ChainGetItem(ListProvider* p, char* text, uint32_t size, uint8_t* length, uint8_t* type,
                         uint8_t* first, uint8_t* last, uint32_t* value);
bool UILIST_ChainIsItemActive(ListProvider* p);
void UILIST_ChainDestroy(ListProvider* p);
}
