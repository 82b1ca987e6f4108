// Stand-in until the MMI screens' list-provider classes exist: the
// list-provider base in its least form (a cursor over a range of entry
// indices, its twelve operation slots, the base slots 1..8 and the position
// lookup of slot 11) and the list-label options the providers read.
// "PERS task".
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
    bool (*find_position)(ListProvider* p, uint32_t position);                       // 11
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
// The base class's operations (slots 1..8 and 11; 0, 9 and 10 null).
extern const UILIST_ProviderOps UILIST_BaseProviderOps;

// A provider of the base class on the checked heap with an empty range.
ListProvider* UILIST_CreateProvider(void);
// Frees the provider (null is ignored).
void UILIST_DestroyProvider(ListProvider* p);
// Sets the range and puts the cursor on its first entry (first above last:
// the range is the single entry first).
void UILIST_SetProviderRange(ListProvider* p, uint16_t first, uint16_t last);
// The current entry.
uint16_t UILIST_GetProviderPosition(const ListProvider* p);
// The current entry's value: the entry index itself (0 on entry 0).
uint32_t UILIST_GetProviderValue(const ListProvider* p);
// Slot 11: when the position lies in the range it becomes current (true);
// otherwise nothing changes (false).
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

// The active list's column (the list selector's value): set by the list
// selector; until set, the current selection id.
uint16_t UILIST_GetActiveListColumn(void);
void UILIST_SetActiveListColumn(uint16_t column);

// List labels: whether they show names (a stored flag, false at start) and
// the width of numeric labels (0: numeric labels are empty).
bool UI_ShowListNames(void);
void UI_SetShowListNames(bool show);
uint8_t UI_GetListLabelWidth(void);

void UILIST_ProviderResetForTest(void);
}
