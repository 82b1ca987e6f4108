// Chain-entry list classes: the `ChainListProvider` classes whose chains
// start at the root chain (the list of lists, kinds 0 and 26), at an entry
// of table 0x0105 (kinds 4, 16, 31, 39 and the composite list of kind 6),
// at folders chosen by functions that call processing and the data
// services register (kinds 30 and 32), the table-0x15D row list (kind 56),
// their select and item actions, and stepping the active list. "PERS task".
#pragma once

#include <cstdint>

#include "mmi_screens/lists/uilist_provider.h"

struct OS_Message;

// A folder function registered for kinds 30 and 32: (list value) -> index
// (0xFFFF none).
typedef uint16_t UILIST_FolderFunction(uint16_t value);

inline constexpr uint32_t UILIST_COMPOSITE_PARTS = 3;
// The longest text a text-entry request (0x2803) carries.
inline constexpr uint32_t UILIST_TEXT_ENTRY_MAX = 34;

struct CompositeListProvider {
    ListProvider base;
    ListProvider* parts[UILIST_COMPOSITE_PARTS];
    uint32_t count;    // sub-lists that are not empty
    uint32_t current;  // the sub-list the cursor is in
    uint16_t value;    // the list value (an entry of table 0x0105)
};

struct TableRowListProvider {
    ListProvider base;  // current row (0 = empty), first 1, last n
};

extern "C" {
// Kind 30 (B gives the start row of table 0xCA, A the folder index of table
// 0xC9) and kind 32 (B the start row of table 0xD0, A the folder of 0xCF).
void UILIST_RegisterFolderFunctions30(UILIST_FolderFunction* b, UILIST_FolderFunction* a);
void UILIST_RegisterFolderFunctions32(UILIST_FolderFunction* b, UILIST_FolderFunction* a);
// The registered functions (null when none).
void UILIST_GetFolderFunctions(uint32_t kind, UILIST_FolderFunction** b, UILIST_FolderFunction** a);

// Constructors by kind.
ListProvider* UILIST_NewListOfLists(void);                       // 0
ListProvider* UILIST_NewRecordListChoice(uint32_t record);       // 26
ListProvider* UILIST_NewEntryChainList(uint16_t value);          // 4
ListProvider* UILIST_NewEntryLinkedChainList(uint16_t value);    // part of 6
ListProvider* UILIST_NewEntryTextList(uint16_t value);           // 16
ListProvider* UILIST_NewRegisteredFolderList(uint16_t value);    // 30
ListProvider* UILIST_NewEntryFolderList(uint16_t value);         // 31
ListProvider* UILIST_NewCountedFolderList(uint16_t value);       // 32
ListProvider* UILIST_NewTextEntryList(uint16_t value, uint32_t argument);  // 39
ListProvider* UILIST_NewCompositeList(uint16_t value);           // 6
ListProvider* UILIST_NewTableRowList(void);                      // 56
extern const UILIST_ProviderOps UILIST_ListOfListsOps;
extern const UILIST_ProviderOps UILIST_CompositeListOps;

// Kind 6's filter: an entry of type 14 passes only when table 0x144 holds
// (list value, item value); kind 32's: the item's status field 0x1D005.
bool UILIST_CompositePasses(void* provider);
bool UILIST_CountedFolderPasses(void* provider);

// Select actions (0x1C56) on the provider's current item; they answer the
// result value of 0x1C58.
uint32_t UILIST_SelectList(ListProvider* p, uint8_t node, uint8_t sub);   // 0
void UILIST_SelectRecordList(ListProvider* p);                            // 26
void UILIST_SelectRegisteredFolder(ListProvider* p, uint16_t list_value, uint8_t node, uint8_t sub);  // 30
void UILIST_SelectEntryFolder(ListProvider* p, uint16_t list_value, uint8_t node, uint8_t sub);       // 31
void UILIST_SelectCountedFolder(ListProvider* p, uint16_t list_value, uint8_t node, uint8_t sub);     // 32
void UILIST_SelectTextEntry(ListProvider* p, uint16_t list_value);                                    // 39
// The 52-byte text-entry request 0x2803 of kind 39's select action (the
// local node and sub-address twice, 12 u16 list value, 14 the text, at most
// UILIST_TEXT_ENTRY_MAX characters); false, and nothing posted, for an empty
// text. The directory's entries of address kind 5 send theirs through it.
bool UILIST_PostTextEntryRequest(uint16_t list_value, const char* text);
void UILIST_SelectTableRow(ListProvider* p);                                                          // 56
// Item operations (0x1C57).
void UILIST_OperateComposite(ListProvider* p, uint16_t list_value, uint8_t index, uint8_t node, uint8_t sub,
                             uint32_t argument);                                                       // 6
void UILIST_OperateEntryText(ListProvider* p, uint8_t node, uint8_t sub);                             // 16
void UILIST_OperateEntryFolder(ListProvider* p, uint16_t list_value, uint8_t node, uint8_t sub);      // 31
void UILIST_PostGroupRecordChoice(uint16_t entry, uint8_t node, uint8_t sub);                         // 27

// Steps the active list to the next (forward) or previous entry of the root
// chain: 0 when it moved, 1 when it stayed.
uint32_t UILIST_StepActiveList(uint8_t node, uint8_t sub, uint8_t forward);

void UILIST_ChainClassesResetForTest(void);
}
