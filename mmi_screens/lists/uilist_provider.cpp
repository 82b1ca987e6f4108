// List providers: the range base and the chained-list base (see the header).
#include "mmi_screens/lists/uilist_provider.h"

#include <cstdio>
#include <cstring>

#include "storage/db_accessors.h"
#include "storage/db_image.h"
#include "system/os_heap.h"
#include "system/syserr.h"

namespace {
// Provides two kinds of list behind one table of operations: a plain range of 16-bit positions,
// and a cursor over entries chained in database 1. Callers move the current position with the go
// functions and then read the item at it. The chain cursor is a separate heap block, and an
// optional extra item ahead of the first entry is marked by a flag bit inside the current
// position. Other lists can reuse the chain functions by building with their own operations table.
bool g_show_names = false;

constexpr uint32_t kChainText = 0x014900;
constexpr uint32_t kChainType = 0x014901;
constexpr uint32_t kChainNext = 0x014902;
constexpr uint32_t kChainPrev = 0x014903;
constexpr uint32_t kChainRecord = 0x014904;
constexpr uint8_t kTypeChannel = 2;   // entry type naming a channel record of table 0x07
constexpr uint8_t kTypeRecord = 9;    // entry type naming a record of table 0x10

// Chain reads need database 1; without it they raise the system error instead of returning 0,
// which would look like the end of a chain.
uint32_t ReadChain(uint32_t id, uint16_t entry) {
    if (!DB_IsLoaded(1)) SYSERR_Fatal(0, id, SYSERR_HERE());
    return DB_ReadParam(nullptr, id, entry, 0, 0, 0, 0);
}

// Valid only for lists made by UILIST_ChainBuild; a plain range provider has no cursor behind this
// cast.
ChainListProvider* Chain(ListProvider* p) { return reinterpret_cast<ChainListProvider*>(p); }
ChainListCursor* Cur(ListProvider* p) { return Chain(p)->cursor; }
// The flag shares the 16 bits with the entry number, so entry numbers must leave that bit clear.
bool OnExtra(const ChainListCursor* c) { return (c->current & UILIST_CHAIN_EXTRA) != 0; }

// Lets callers pass null for the results they do not want.
void Put8(uint8_t* out, uint8_t v) {
    if (out != nullptr) *out = v;
}
}  // namespace

extern "C" {

// The slots are positional and must follow the order in UILIST_ProviderOps. The range list leaves
// the active-item slot null, while the chain table below fills it.
const UILIST_ProviderOps UILIST_BaseProviderOps = {
    nullptr,
    UILIST_ProviderIsEmpty,
    UILIST_ProviderGetPosition,
    UILIST_ProviderSetPosition,
    UILIST_ProviderGoFirst,
    UILIST_ProviderGoLast,
    UILIST_ProviderGoPrev,
    UILIST_ProviderGoNext,
    UILIST_ProviderGetItem,
    nullptr,
    nullptr,
    UILIST_DestroyProvider,
};

const UILIST_ProviderOps UILIST_ChainListOps = {
    nullptr,
    UILIST_ChainIsEmpty,
    UILIST_ChainGetPosition,
    UILIST_ChainSetPosition,
    UILIST_ChainGoFirst,
    UILIST_ChainGoLast,
    UILIST_ChainGoPrev,
    UILIST_ChainGoNext,
    UILIST_ChainGetItem,
    UILIST_ChainIsItemActive,
    nullptr,
    UILIST_ChainDestroy,
};

// Starts as the range 0 to 0, which counts as empty until UILIST_SetProviderRange is called.
ListProvider* UILIST_CreateProvider(void) {
    auto* p = static_cast<ListProvider*>(OS_Malloc(sizeof(ListProvider)));
    *p = ListProvider{&UILIST_BaseProviderOps, 0, 0, 0, 0};
    return p;
}

void UILIST_DestroyProvider(ListProvider* p) {
    if (p != nullptr) OS_Free(p);
}

void UILIST_SetProviderRange(ListProvider* p, uint16_t first, uint16_t last) {
    p->first = first;
    // A reversed range shrinks to its first position: 5 and 3 give 5 to 5.
    p->last = last < first ? first : last;
    p->current = first;
}

uint16_t UILIST_GetProviderPosition(const ListProvider* p) { return p->current; }
uint32_t UILIST_GetProviderValue(const ListProvider* p) { return p->current; }

bool UILIST_FindProviderPosition(ListProvider* p, uint32_t position) {
    // Compared at full width before the cast, so 65541 is refused instead of being cut down to 5.
    if (position < p->first || position > p->last) return false;
    p->current = static_cast<uint16_t>(position);
    return true;
}

bool UILIST_ProviderIsEmpty(ListProvider* p) { return p->first == 0 && p->last == 0; }
uint32_t UILIST_ProviderGetPosition(ListProvider* p) { return p->current; }
// Drops the result of the search, so a position outside the range leaves the current one in place
// without notice.
void UILIST_ProviderSetPosition(ListProvider* p, uint32_t position) { UILIST_FindProviderPosition(p, position); }
void UILIST_ProviderGoFirst(ListProvider* p) { p->current = p->first; }
void UILIST_ProviderGoLast(ListProvider* p) { p->current = p->last; }

bool UILIST_ProviderGoPrev(ListProvider* p) {
    if (p->current <= p->first) return false;
    --p->current;
    return true;
}

bool UILIST_ProviderGoNext(ListProvider* p) {
    if (p->current >= p->last) return false;
    ++p->current;
    return true;
}

// The range base knows no texts or types, so it reports them as empty and 0 and gives the position
// itself as the value.
bool UILIST_ProviderGetItem(ListProvider* p, char* text, uint32_t size, uint8_t* length, uint8_t* type,
                            uint8_t* first, uint8_t* last, uint32_t* value) {
    if (text != nullptr && size > 0) text[0] = '\0';
    Put8(length, 0);
    Put8(type, 0);
    // Position 0 means no item: the value and both end marks are 0 and the result is false.
    const bool entry = p->current != 0;
    Put8(first, entry && p->current == p->first ? 1 : 0);
    Put8(last, entry && p->current == p->last ? 1 : 0);
    if (value != nullptr) *value = entry ? UILIST_GetProviderValue(p) : 0;
    return entry;
}

bool UI_ShowListNames(void) { return g_show_names; }
void UI_SetShowListNames(bool show) { g_show_names = show; }
uint8_t UI_GetListLabelWidth(void) { return 0; }

void UILIST_ProviderResetForTest(void) { g_show_names = false; }

// ---- ChainListProvider

uint8_t UILIST_ChainEntryType(uint16_t entry) { return static_cast<uint8_t>(ReadChain(kChainType, entry)); }
uint16_t UILIST_ChainNext(uint16_t entry) { return static_cast<uint16_t>(ReadChain(kChainNext, entry)); }
uint16_t UILIST_ChainPrev(uint16_t entry) { return static_cast<uint16_t>(ReadChain(kChainPrev, entry)); }
uint16_t UILIST_ChainRecord(uint16_t entry) { return static_cast<uint16_t>(ReadChain(kChainRecord, entry)); }

// Prepares a provider that the caller allocated with OS_Malloc; UILIST_ChainDestroy later frees
// both it and the cursor made here.
void UILIST_ChainBuild(ChainListProvider* p, const UILIST_ProviderOps* ops, uint16_t first, uint16_t start) {
    p->base = ListProvider{ops, 0, 0, 0, 0};
    auto* c = static_cast<ChainListCursor*>(OS_Malloc(sizeof(ChainListCursor)));
    *c = ChainListCursor{};
    // A first entry of 0 leaves the cursor zeroed, which is the empty list.
    if (first != 0) {
        c->first = first;
        // The link back from the first entry leads to the last one, so the end is found without
        // walking the chain.
        c->last = UILIST_ChainPrev(first);
        // For a chain from 10 to 14, a start of 3 becomes 10, 20 becomes 14 and 12 stays.
        uint16_t current = start < first ? first : start;
        if (current > c->last) current = c->last;  // a numeric clamp of entry numbers
        c->current = current;
        c->start = current;
    }
    p->cursor = c;
    p->numbered = 0;
}

ChainListProvider* UILIST_NewChainList(uint16_t first, uint16_t start, uint8_t numbered) {
    auto* p = static_cast<ChainListProvider*>(OS_Malloc(sizeof(ChainListProvider)));
    UILIST_ChainBuild(p, &UILIST_ChainListOps, first, start);
    // Set after the build, which clears it.
    p->numbered = numbered;
    return p;
}

void UILIST_ChainAddExtra(ChainListProvider* p, uint32_t value) {
    p->cursor->has_extra = 1;
    p->cursor->extra_value = value;
    // The list now stands on the extra item; the low bits still hold the start entry.
    p->cursor->current = static_cast<uint16_t>(p->cursor->current | UILIST_CHAIN_EXTRA);
}

bool UILIST_ChainIsEmpty(ListProvider* p) { return Cur(p)->current == 0 && Cur(p)->has_extra == 0; }
uint32_t UILIST_ChainGetPosition(ListProvider* p) { return Cur(p)->current; }
// Stored without a check, so callers should pass back a value from UILIST_ChainGetPosition, flag
// bit included.
void UILIST_ChainSetPosition(ListProvider* p, uint32_t position) { Cur(p)->current = static_cast<uint16_t>(position); }

void UILIST_ChainGoFirst(ListProvider* p) {
    ChainListCursor* c = Cur(p);
    c->current = c->has_extra != 0 ? static_cast<uint16_t>(c->first | UILIST_CHAIN_EXTRA) : c->first;
}

void UILIST_ChainGoLast(ListProvider* p) {
    ChainListCursor* c = Cur(p);
    // With no chain entries the extra item is the last item as well as the first.
    c->current = c->last == 0 && c->has_extra != 0 ? UILIST_CHAIN_EXTRA : c->last;
}

bool UILIST_ChainGoNext(ListProvider* p) {
    ChainListCursor* c = Cur(p);
    if (OnExtra(c)) {
        // Continues at the chain's first entry, whatever entry number the low bits held beside the
        // flag.
        c->current = c->first;
        return true;
    }
    // Also ends an empty chain, where both are 0, before any link is read.
    if (c->current == c->last) return false;
    c->current = UILIST_ChainNext(c->current);
    return true;
}

bool UILIST_ChainGoPrev(ListProvider* p) {
    ChainListCursor* c = Cur(p);
    if (OnExtra(c)) return false;
    // Tested before the link is followed, because the link back from the first entry would wrap
    // round to the last.
    if (c->current == c->first) {
        if (c->has_extra == 0) return false;
        c->current = static_cast<uint16_t>(c->current | UILIST_CHAIN_EXTRA);
        return true;
    }
    c->current = UILIST_ChainPrev(c->current);
    return true;
}

// Gives the record an entry refers to; UILIST_ChainGetItem reports 0 for such entries. For the
// extra item this gives 0xFFFF, while GetItem gives its stored value.
uint32_t UILIST_ChainItemValue(ListProvider* p) {
    const ChainListCursor* c = Cur(p);
    return OnExtra(c) ? 0xFFFF : UILIST_ChainRecord(c->current);
}

uint8_t UILIST_ChainItemType(ListProvider* p) {
    const ChainListCursor* c = Cur(p);
    return OnExtra(c) ? 0 : UILIST_ChainEntryType(c->current);
}

// Clears the results first, then fills them for one of three cases: the extra item, no entry, or a
// chain entry shown by number or by its stored text.
bool UILIST_ChainGetItem(ListProvider* p, char* text, uint32_t size, uint8_t* length, uint8_t* type,
                         uint8_t* first, uint8_t* last, uint32_t* value) {
    const ChainListCursor* c = Cur(p);
    if (text != nullptr && size > 0) text[0] = '\0';
    Put8(length, 0);
    Put8(first, 0);
    Put8(last, 0);
    if (value != nullptr) *value = 0;
    if (OnExtra(c)) {
        Put8(type, 0);
        Put8(first, 1);
        // The extra item is last only when no chain follows it.
        Put8(last, c->first == 0 ? 1 : 0);
        if (value != nullptr) *value = c->extra_value;
        return true;
    }
    if (c->current == 0) {
        Put8(type, 0);
        return false;
    }
    const uint8_t entry_type = UILIST_ChainEntryType(c->current);
    Put8(type, entry_type);
    uint32_t n = 0;
    if (text != nullptr && size > 0) {
        if (Chain(p)->numbered != 0) {
            // The referenced record's number, read from the record the entry type names.
            const uint16_t record = UILIST_ChainRecord(c->current);
            // Entry types other than channel and record show the record number itself. The number
            // is printed as signed, so 65535 appears as -1.
            int16_t number = static_cast<int16_t>(record);
            if (entry_type == kTypeChannel) {
                number = static_cast<int16_t>(ReadChain(0x010704, record));
            } else if (entry_type == kTypeRecord) {
                number = static_cast<int16_t>(ReadChain(0x011001, record));
            }
            const int w = std::snprintf(text, size, "%hd", number);
            // snprintf returns the length it wanted, not what it stored: "1234" in a buffer of 4
            // leaves "123", so the count is cut to 3.
            n = w < 0 ? 0 : (static_cast<uint32_t>(w) < size ? static_cast<uint32_t>(w) : size - 1);
        } else {
            n = size == 1 ? 0
                          : DB_ReadBytes(nullptr, kChainText, c->current, size - 1, 0, reinterpret_cast<uint8_t*>(text),
                                         0);
            // Keeps the terminator inside the buffer even if the read reports more than was asked
            // for.
            if (n > size - 1) n = size - 1;
            text[n] = '\0';
            // Counted again because a stored text may end before the bytes that were read.
            n = static_cast<uint32_t>(std::strlen(text));
        }
    }
    Put8(length, static_cast<uint8_t>(n));
    // With an extra item in front, the chain's first entry is no longer the first of the list.
    Put8(first, c->current == c->first && c->has_extra == 0 ? 1 : 0);
    Put8(last, c->current == c->last ? 1 : 0);
    return true;
}

// The base class has no notion of the entry in use.
bool UILIST_ChainIsItemActive(ListProvider*) { return false; }

// Counts the steps back to the first entry and adds one: in a chain 10, 11, 12 the entry 12 is
// number 3. The extra item is counted as the first entry, so both give 1.
uint32_t UILIST_ChainOrdinal(ListProvider* p) {
    const ChainListCursor* c = Cur(p);
    uint16_t e = OnExtra(c) ? c->first : c->current;
    uint32_t steps = 0;
    while (e != 0 && e != c->first) {
        e = UILIST_ChainPrev(e);
        // Ends the walk with a system error if damaged links never lead back to the first entry.
        if (++steps > UILIST_CHAIN_MAX_STEPS) SYSERR_Fatal(0, steps, SYSERR_HERE());
    }
    return steps + 1;
}

void UILIST_ChainDestroy(ListProvider* p) {
    if (p == nullptr) return;
    // The cursor goes first, since its address is kept in the provider.
    if (Cur(p) != nullptr) OS_Free(Cur(p));
    OS_Free(p);
}

}  // extern "C"
