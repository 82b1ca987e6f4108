// The trunked configuration lists as list providers: the selection list,
// the trunked dial list and the number list, with the text getters the list
// navigation calls when it draws or acts on an item. Positions are entry
// indices of configuration tables; reading without configuration
// database 1 is a fatal stop. "PERS task".
#pragma once

#include <cstdint>

#include "mmi_screens/lists/uilist_provider.h"

// The two operations the list navigation attaches to number lists.
struct TRKAPP_NumberItemOps {
    bool (*is_selectable)(ListProvider* p);
    uint32_t (*identity)(uint32_t value);
};

extern "C" {
// The classes' operation tables (slots 8, 9 and 11 their own; 10 empty).
extern const UILIST_ProviderOps TRKAPP_SelectionListProvider;
extern const UILIST_ProviderOps TRKAPP_DialListProvider;
extern const UILIST_ProviderOps TRKAPP_NumberListProvider;
extern const TRKAPP_NumberItemOps TRKAPP_NumberItemOpsTable;

// ---- selection list
ListProvider* TRKAPP_OpenSelectionList(void);
// "*70" and the character '1' + the current entry's selection id (size
// above 4), else an empty text.
void TRKAPP_GetSelectionItemText(ListProvider* p, char* out, uint32_t size);

// ---- trunked dial list
ListProvider* TRKAPP_OpenDialList(uint32_t flag);
// Slot 8 of the dial list.
bool TRKAPP_GetDialListItem(ListProvider* p, char* text, uint32_t size, uint8_t* length, uint8_t* active,
                            uint8_t* first, uint8_t* last, uint32_t* value);
// The dial string of the current entry's dial row (at most size - 1
// characters, terminated); answers that row.
uint16_t TRKAPP_GetDialString(ListProvider* p, char* out, uint32_t size);
uint8_t TRKAPP_GetDialListNumber(ListProvider* p);
// The label (name or number); answers its length.
uint32_t TRKAPP_GetDialListLabel(ListProvider* p, char* out, uint32_t size, uint32_t unused, uint32_t value);
uint16_t TRKAPP_GetListPosition(ListProvider* p);

// ---- number list
uint16_t TRKAPP_GetSelectionValue(void);
ListProvider* TRKAPP_OpenNumberList(void);
void TRKAPP_GetNumberText(ListProvider* p, char* out, uint32_t size);
bool TRKAPP_IsNumberSelectable(ListProvider* p);

// ---- the application's operations these read (least forms)
// The current number key and the configured default name id: named only
// with their u16 answer, no configuration field or step keeps either, so
// both are 0 until a test sets them.
uint16_t TRKAPP_GetCurrentNumberKey(void);
uint16_t TRKAPP_GetDefaultNameId(void);
// The dial list entry (table 0x0149) whose dial row (link 0x014904) has the
// id; false when none.
bool TRKAPP_ResolveDialName(uint32_t id, uint32_t a, uint32_t b, uint16_t* entry);

void TRKAPP_SetCurrentNumberKeyForTest(uint16_t key);
void TRKAPP_SetDefaultNameIdForTest(uint16_t id);
void TRKAPP_ListProvidersResetForTest(void);
}
