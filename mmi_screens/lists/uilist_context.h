// List contexts of the "PERS task": a fixed pool of 20 contexts, each
// binding one list provider to one requester (owner node and owner
// sub-address) with its filters, type-ahead prefix and the two bounds of
// the items that pass the filters; change notification of every open list;
// and the engine that filters, repositions, walks and fills pages over a
// context. Also here: the 48-byte page item record and the big-endian
// images of the list messages 0x1C50..0x1C58 shared with the MMI side.
// "PERS task" (the message codecs: any task).
#pragma once

#include <cstdint>

#include "mmi_screens/lists/uilist_provider.h"

struct OS_Message;

inline constexpr uint32_t UILIST_CONTEXTS = 20;
inline constexpr uint8_t UILIST_NO_CONTEXT = 255;
inline constexpr uint32_t UILIST_PREFIX_MAX = 14;   // characters a context keeps
inline constexpr uint32_t UILIST_PAGE_ITEMS = 5;    // items in a 0x1C53 page
inline constexpr uint32_t UILIST_PAGE_ITEM_BYTES = 48;
inline constexpr uint32_t UILIST_ITEM_TEXT_BYTES = 35;
inline constexpr uint32_t UILIST_SLICE_FAILURES = 51;  // failing items that end a slice

// Origins of a walk or scroll.
inline constexpr uint32_t UILIST_ORIGIN_CURRENT = 0;
inline constexpr uint32_t UILIST_ORIGIN_FIRST = 1;
inline constexpr uint32_t UILIST_ORIGIN_LAST = 2;

// Flags of a page item.
inline constexpr uint8_t UILIST_ITEM_FIRST = 0x01;
inline constexpr uint8_t UILIST_ITEM_LAST = 0x02;
inline constexpr uint8_t UILIST_ITEM_ACTIVE = 0x04;

// List messages of group 0x1C.
inline constexpr uint16_t UILIST_MSG_OPEN = 0x1C50;
inline constexpr uint16_t UILIST_MSG_OPENED = 0x1C51;
inline constexpr uint16_t UILIST_MSG_GET_PAGE = 0x1C52;
inline constexpr uint16_t UILIST_MSG_PAGE = 0x1C53;
inline constexpr uint16_t UILIST_MSG_CLOSE = 0x1C54;
inline constexpr uint16_t UILIST_MSG_CHANGED = 0x1C55;
inline constexpr uint16_t UILIST_MSG_SELECT = 0x1C56;
inline constexpr uint16_t UILIST_MSG_OPERATION = 0x1C57;
inline constexpr uint16_t UILIST_MSG_RESULT = 0x1C58;
inline constexpr uint16_t UILIST_MSG_ENTRY_CHOSEN = 0x1C1F;
inline constexpr uint16_t UILIST_MSG_OPENED_EMPTY = 0x1D11;

inline constexpr uint32_t UILIST_OPEN_BYTES = 28;
inline constexpr uint32_t UILIST_OPENED_BYTES = 28;
inline constexpr uint32_t UILIST_GET_PAGE_BYTES = 52;
inline constexpr uint32_t UILIST_PAGE_BYTES = 272;
inline constexpr uint32_t UILIST_CHANGED_BYTES = 16;
inline constexpr uint32_t UILIST_RESULT_BYTES = 28;
inline constexpr uint32_t UILIST_ENTRY_CHOSEN_BYTES = 16;
inline constexpr uint32_t UILIST_PREFIX_WIRE_BYTES = 15;  // prefix text in 0x1C52

// The item record of a list page (its wire image is 48 bytes: type, flags,
// text length, 35 bytes of text, 2 reserved, u32 value, u32 aux value).
struct UILIST_PageItem {
    uint8_t type;
    uint8_t flags;   // UILIST_ITEM_*
    uint8_t length;
    char text[UILIST_ITEM_TEXT_BYTES];  // NUL-terminated, at most 34 characters
    uint32_t value;
    uint32_t aux;
};

// A list handle, copied by value into every request record.
struct UILIST_ListHandle {
    uint8_t index;
    uint32_t kind;
    uint8_t node;
    uint8_t sub;
};

// 0x1C52 as the service reads it.
struct UILIST_PageRequest {
    uint8_t node, sub;   // bytes 8, 9: where the reply goes
    uint8_t index;       // 12
    uint32_t origin;     // 16
    int16_t steps;       // 20
    uint32_t mode;       // 24: 1 = page ending at the current item
    uint16_t size;       // 28
    uint8_t stale;       // 30
    uint8_t tag;         // 31
    uint8_t prefix_length;  // 32
    char prefix[UILIST_PREFIX_WIRE_BYTES + 1];  // 33, terminated here
    uint8_t prefix_mode;    // 48: 0 key digits, else letters
};

// A filter's operations: predicate(argument) -> true when the current item
// passes; release(argument).
struct UILIST_FilterOps {
    bool (*passes)(void* argument);
    void (*release)(void* argument);
};

struct UILIST_Filter {
    UILIST_Filter* next;
    void* argument;
    const UILIST_FilterOps* ops;
};

// One list context (20 of them in the "PERS task", index 0..19).
struct UILIST_Context {
    uint8_t node, sub;  // the owner pair
    uint32_t kind;
    uint16_t value;
    ListProvider* provider;
    const UILIST_ProviderOps* ops;
    uint8_t wrap;
    uint8_t in_use;
    uint8_t fresh;
    uint8_t empty_from_start;
    uint8_t no_match;
    uint8_t show_when_empty;
    uint32_t first_bound, last_bound;
    UILIST_Filter* filters;  // newest first
    char prefix[UILIST_PREFIX_MAX + 1];
    uint8_t prefix_mode;  // 0 key digits, else letters
    uint8_t up_to_date;
};

// Completions of the asynchronous engine (run later in the "PERS task").
typedef void UILIST_Completion(uint32_t argument, int32_t moved);
struct UILIST_PageJob;
typedef void UILIST_PageCompletion(UILIST_PageJob* job);

// A page fill in progress (made by the page request handler).
struct UILIST_PageJob {
    UILIST_ListHandle handle;
    UILIST_PageRequest request;
    UILIST_PageItem* items;  // page-size records
    uint32_t start;          // position restored at the end
    uint16_t size;
    uint16_t filled;
    int16_t moved;           // items the walk before the fill moved
    UILIST_PageCompletion* completion;
    uint32_t argument;
};

extern "C" {
// ---- page item and message images
void UILIST_PutPageItem(uint8_t* out, const UILIST_PageItem* item);
void UILIST_GetPageItem(const uint8_t* in, UILIST_PageItem* item);
// 0x1C52 body -> request (the prefix read by its length byte, at most 15).
void UILIST_DecodePageRequest(const OS_Message* msg, UILIST_PageRequest* out);
// Builds a 0x1C52 on the heap (node and sub-address of the requester in
// bytes 8..11; the prefix cut to 15 bytes, unterminated when 15).
OS_Message* UILIST_BuildPageRequest(uint8_t index, uint32_t origin, int16_t steps, uint32_t mode, uint16_t size,
                                    uint8_t stale, uint8_t tag, const char* prefix, uint8_t prefix_mode);

// ---- contexts
void UILIST_InitContexts(void);
uint32_t UILIST_AllocContext(uint16_t value, uint32_t kind, uint8_t node, uint8_t sub, uint8_t* index);
void UILIST_CheckOwner(uint32_t index, uint8_t node);
void UILIST_BindProvider(uint32_t index, uint8_t node, uint8_t sub, uint8_t wrap, ListProvider* provider,
                         const UILIST_ProviderOps* ops);
void UILIST_ReleaseContext(uint32_t index, uint8_t node, uint8_t sub);
void UILIST_CloseContext(uint32_t index, uint8_t node, uint8_t sub);
// The kind (255 for an index of 20 or more or a free context) and the value
// (0xFFFF likewise).
uint32_t UILIST_GetContextTag(uint32_t index);
uint16_t UILIST_GetContextValue(uint32_t index);
// owner: the owner node in bits 0..7, the owner sub-address in bits 8..15.
ListProvider* UILIST_GetContextProvider(uint32_t index, uint32_t owner);
uint32_t UILIST_GetContextPosition(uint32_t index, uint8_t node);
void UILIST_SetContextPosition(uint32_t index, uint8_t node, uint32_t position);
UILIST_Context* UILIST_FindContext(const UILIST_ListHandle* handle);
bool UILIST_IsHandleValid(const UILIST_ListHandle* handle);
uint32_t UILIST_GetOrdinal(const UILIST_ListHandle* handle);
void UILIST_SetUpToDate(uint32_t index, uint8_t node, uint8_t flag);
uint8_t UILIST_IsUpToDate(uint32_t index, uint8_t node);
void UILIST_SetShowWhenEmpty(uint32_t index);
bool UILIST_MakeHandle(uint32_t index, UILIST_ListHandle* out);
// Every open list sees the message the "PERS task" is handling.
void UILIST_NotifyAll(const OS_Message* msg);

// ---- filters, repositioning, walking and pages
void UILIST_ResetFilters(const UILIST_ListHandle* handle);
void UILIST_AddFilter(const UILIST_ListHandle* handle, const UILIST_FilterOps* ops, void* argument);
void UILIST_Reposition(const UILIST_ListHandle* handle, UILIST_Completion* completion, uint32_t argument);
void UILIST_ApplyTypeAhead(const UILIST_PageRequest* request, const UILIST_ListHandle* handle,
                           UILIST_Completion* completion, uint32_t argument);
int32_t UILIST_ScrollContext(uint32_t index, uint8_t node, uint32_t origin, int32_t count, uint8_t stop_at_start);
void UILIST_WalkAsync(const UILIST_ListHandle* handle, uint32_t origin, int32_t count, uint8_t stop_at_start,
                      UILIST_Completion* completion, uint32_t argument);
void UILIST_FillPage(UILIST_PageJob* job);
bool UILIST_PassesFilters(UILIST_Context* context);
bool UILIST_StepPrevPassing(UILIST_Context* context);
bool UILIST_StepNextPassing(UILIST_Context* context);
bool UILIST_TypeAheadMatches(void* context);
char UILIST_CharToKeyDigit(uint8_t character);

// ---- tests
// The context's flags: bit 0 in use, 1 fresh, 2 empty-from-start, 3
// no-match, 4 show-when-empty, 5 wrap, 6 up to date.
uint32_t UILIST_ContextFlagsForTest(uint32_t index);
void UILIST_ContextBoundsForTest(uint32_t index, uint32_t* first, uint32_t* last);
uint32_t UILIST_ContextsInUseForTest(void);
UILIST_Context* UILIST_ContextForTest(uint32_t index);
// Slices the asynchronous engine ran since the last reset (a slice is one
// call-message of a seek).
uint32_t UILIST_SlicesForTest(void);
void UILIST_ResetSlicesForTest(void);
}
