// Chain-entry list classes (see the header).
#include "mmi_screens/lists/uilist_chain_classes.h"

#include <cstring>

#include "callproc/context/cp_zone_memory.h"
#include "mmi_screens/lists/uilist_kinds.h"
#include "mmi_screens/lists/uilist_record_lists.h"
#include "mmi_screens/lists/uilist_selector.h"
#include "pers/pers_clock.h"
#include "pers/pers_requests.h"
#include "pers/pers_startup.h"
#include "storage/db_accessors.h"
#include "storage/db_digit_rows.h"
#include "storage/db_image.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/syserr.h"

namespace {
// Builds list providers over chains of database entries and turns a selection on them into stored
// state or posted requests. A constructor looks up the chain's first entry and the entry to start
// on, then hands both to the shared chain provider; 0 as first entry gives an empty list. The
// composite list joins up to three providers behind one cursor, and the row list walks table 0x15D
// by number. Select functions leave the chosen entry in file-level variables, which constructors
// read on the next opening to restore the cursor. The folder functions must be registered before
// the lists that use them are opened.
constexpr uint16_t kNone = 0xFFFF;
constexpr uint32_t kErrRecordArgument = 90;
constexpr uint32_t kErrFolderType = 195;
constexpr uint32_t kTextMax = UILIST_TEXT_ENTRY_MAX;

// Pairs a selected chain entry with the key that was in force when it was selected. The entry
// serves as a start position only while the key read on opening still equals this one; otherwise
// the list starts at its first entry.
struct Remembered {
    uint16_t key;
    uint16_t entry;
};

UILIST_FolderFunction* g_b30 = nullptr;
UILIST_FolderFunction* g_a30 = nullptr;
UILIST_FolderFunction* g_b32 = nullptr;
UILIST_FolderFunction* g_a32 = nullptr;
Remembered g_folder = {kNone, 0};  // kind 31
Remembered g_text = {kNone, 0};    // kind 39
struct {
    uint32_t record;
    uint16_t value;
} g_choice = {kNone, 0};  // kind 26: the record and its list id

// The load test comes first and short-circuits, so the database is not queried for the entry while
// it is not loaded.
bool Exists(uint32_t id, uint32_t entry) { return DB_IsLoaded(1) && DB_ParamExists(nullptr, id, entry); }

// For fields a list cannot do without: an unloaded database is fatal here, where Read answers 0.
// It does not test that the entry exists, so callers pass an index they already hold as valid.
uint32_t Must(uint32_t id, uint32_t entry) {
    if (!DB_IsLoaded(1)) SYSERR_Fatal(0, id, SYSERR_HERE());
    return DB_ReadParam(nullptr, id, entry, 0, 0, 0, 0);
}

// Answers 0 both for a missing entry and for a stored 0; callers treat the two alike, as no chain,
// no start entry or a cleared status.
uint32_t Read(uint32_t id, uint32_t entry) { return Exists(id, entry) ? DB_ReadParam(nullptr, id, entry, 0, 0, 0, 0) : 0; }

// The entry's link into table 0x15 (0xFFFF when the value is no entry of table 0x0105).
uint16_t Link(uint16_t value) {
    if (!DB_IsLoaded(1)) SYSERR_Fatal(0, 0x010518, SYSERR_HERE());
    uint16_t link = kNone;
    return DB_LookupEntry0105(value, &link) ? link : kNone;
}

// The first entry of a folder's own sub-chain: field 4 of the folder entry.
uint16_t SubChain(uint32_t folder_id, uint32_t index) {
    // Two lookups are chained: the folder record at index names an entry, and field 0x014904 of
    // that entry names the first entry of the sub-chain. If record 3 holds 40, the result is field
    // 0x014904 of entry 40. An index of 0xFFFF or a missing record gives 0, which opens as an
    // empty list.
    if (index == kNone || !Exists(folder_id, index)) return 0;
    return static_cast<uint16_t>(Read(0x014904, Read(folder_id, index)));
}

uint16_t RootFirst() { return static_cast<uint16_t>(Read(0x014F00, 1)); }

// The caller owns the new provider and ends it through the destroy function of the ops passed in,
// which for both tables used here is UILIST_ChainDestroy.
ChainListProvider* NewChain(const UILIST_ProviderOps* ops, uint16_t first, uint16_t start) {
    auto* p = static_cast<ChainListProvider*>(OS_Malloc(sizeof(ChainListProvider)));
    UILIST_ChainBuild(p, ops, first, start);
    return p;
}

// Extra entries carry the UILIST_CHAIN_EXTRA bit and have no database entry behind them, so they
// answer 0 just as an empty position does. The cast needs base to be the first member of
// ChainListProvider.
uint16_t Current(ListProvider* p) {
    const ChainListCursor* c = reinterpret_cast<ChainListProvider*>(p)->cursor;
    return (c->current & UILIST_CHAIN_EXTRA) != 0 ? 0 : c->current;
}

// The test against 0 keeps an empty position or an extra entry from counting as active when the
// active id is itself 0.
bool ListIsActive(ListProvider* p) { return Current(p) != 0 && Current(p) == UILIST_GetActiveListId(); }
bool ChoiceIsActive(ListProvider* p) { return Current(p) != 0 && Current(p) == g_choice.value; }

// ---- the composite list

CompositeListProvider* K(ListProvider* p) { return reinterpret_cast<CompositeListProvider*>(p); }
// Needs a count above 0, since parts holds no provider otherwise. The composite functions
// therefore test count before they call this.
ListProvider* Part(ListProvider* p) { return K(p)->parts[K(p)->current]; }

// UILIST_NotifyAll takes 0 as "rebuilt", so answering 1 keeps the composite list as it is on every
// message, and its parts are not asked.
uint32_t CompositeOnMessage(void*, ListProvider**) { return 1; }
bool CompositeIsEmpty(ListProvider* p) { return K(p)->count == 0; }

uint32_t CompositeGetPosition(ListProvider* p) {
    if (K(p)->count == 0) return 0;
    // The top byte is the part and the low 24 bits are the position within it: part 2 at position
    // 5 gives 0x02000005. CompositeSetPosition splits the value the same way.
    return K(p)->current << 24 | (Part(p)->ops->get_position(Part(p)) & 0xFFFFFF);
}

void CompositeSetPosition(ListProvider* p, uint32_t position) {
    const uint32_t part = position >> 24;
    // A position naming a part this list does not have is ignored, and the cursor stays where it
    // was.
    if (part >= K(p)->count) return;
    K(p)->current = part;
    Part(p)->ops->set_position(Part(p), position & 0xFFFFFF);
}

void CompositeGoFirst(ListProvider* p) {
    if (K(p)->count == 0) return;
    K(p)->current = 0;
    Part(p)->ops->go_first(Part(p));
}

void CompositeGoLast(ListProvider* p) {
    if (K(p)->count == 0) return;
    K(p)->current = K(p)->count - 1;
    Part(p)->ops->go_last(Part(p));
}

bool CompositeGoPrev(ListProvider* p) {
    if (K(p)->count == 0) return false;
    // The part moves first; only when it is at its start does the cursor cross to the last item of
    // the part before. Parts are never empty, as UILIST_NewCompositeList drops empty ones, so a
    // crossing lands on an item. At the start of part 0 the answer is false and the part index
    // stays.
    if (Part(p)->ops->go_prev(Part(p))) return true;
    if (K(p)->current == 0) return false;
    --K(p)->current;
    Part(p)->ops->go_last(Part(p));
    return true;
}

bool CompositeGoNext(ListProvider* p) {
    if (K(p)->count == 0) return false;
    if (Part(p)->ops->go_next(Part(p))) return true;
    // Tested before the increment, so current stays below count and Part never indexes past the
    // stored parts. With 2 parts, a failed step in part 1 ends the list.
    if (K(p)->current + 1 >= K(p)->count) return false;
    ++K(p)->current;
    Part(p)->ops->go_first(Part(p));
    return true;
}

bool CompositeGetItem(ListProvider* p, char* text, uint32_t size, uint8_t* length, uint8_t* type, uint8_t* first,
                      uint8_t* last, uint32_t* value) {
    if (K(p)->count == 0) {
        if (text != nullptr && size > 0) text[0] = '\0';
        *length = *type = *first = *last = 0;
        *value = 0;
        return false;
    }
    return Part(p)->ops->get_item(Part(p), text, size, length, type, first, last, value);
}

bool CompositeIsActive(ListProvider* p) {
    return K(p)->count != 0 && Part(p)->ops->is_item_active(Part(p));
}

void CompositeDestroy(ListProvider* p) {
    if (p == nullptr) return;
    // The composite owns its parts, and each may have a different ops table, so each is destroyed
    // through its own before the container is freed.
    for (uint32_t i = 0; i < K(p)->count; ++i) K(p)->parts[i]->ops->destroy(K(p)->parts[i]);
    OS_Free(p);
}

// ---- table rows of table 0x15D

bool RowIsEmpty(ListProvider* p) { return p->current == 0; }
bool RowGoNext(ListProvider* p) {
    // Row 0 marks an empty list and must not be stepped to row 1; the second test stops at the
    // last row.
    if (p->current == 0 || p->current >= p->last) return false;
    ++p->current;
    return true;
}
bool RowGetItem(ListProvider* p, char* text, uint32_t size, uint8_t* length, uint8_t* type, uint8_t* first,
                uint8_t* last, uint32_t* value) {
    if (text != nullptr && size > 0) text[0] = '\0';
    *length = *type = *first = *last = 0;
    *value = 0;
    if (p->current == 0) return false;
    // Rows count from 1 so that 0 can mean empty, while the table counts from 0: row 1 reads entry
    // 0.
    const uint16_t entry = static_cast<uint16_t>(Read(0x015D00, p->current - 1u));
    if (size > 1 && Exists(0x014900, entry)) {
        uint32_t n = DB_ReadBytes(nullptr, 0x014900, entry, size - 1, 0, reinterpret_cast<uint8_t*>(text), 0);
        // The count is capped before it is used as an index, so the terminator lands within the
        // size bytes of text.
        if (n > size - 1) n = size - 1;
        text[n] = '\0';
        *length = static_cast<uint8_t>(std::strlen(text));
    }
    *first = p->current == p->first ? 1 : 0;
    *last = p->current == p->last ? 1 : 0;
    // A row whose text entry is missing still answers true, with length 0; type and value stay 0
    // for every row.
    return true;
}
bool Never(ListProvider*) { return false; }
void FreeProvider(ListProvider* p) {
    if (p != nullptr) OS_Free(p);
}

// Navigates like UILIST_ListOfListsOps and differs in the active test, which compares with the
// list id in g_choice instead of the active list.
constexpr UILIST_ProviderOps kChoiceOps = {nullptr,            UILIST_ChainIsEmpty, UILIST_ChainGetPosition,
                                           UILIST_ChainSetPosition, UILIST_ChainGoFirst, UILIST_ChainGoLast,
                                           UILIST_ChainGoPrev, UILIST_ChainGoNext,  UILIST_ChainGetItem,
                                           ChoiceIsActive,     nullptr,             UILIST_ChainDestroy};
constexpr UILIST_ProviderOps kTableRowOps = {nullptr,
                                             RowIsEmpty,
                                             UILIST_ProviderGetPosition,
                                             UILIST_ProviderSetPosition,
                                             UILIST_ProviderGoFirst,
                                             UILIST_ProviderGoLast,
                                             UILIST_ProviderGoPrev,
                                             RowGoNext,
                                             RowGetItem,
                                             Never,
                                             nullptr,
                                             FreeProvider};

// Copies the text field of the record (at most max characters) into out.
uint32_t TextOf(uint32_t id, uint32_t record, char* out, uint32_t max) {
    out[0] = '\0';
    if (!Exists(id, record)) return 0;
    uint32_t n = DB_ReadBytes(nullptr, id, record, max, 0, reinterpret_cast<uint8_t*>(out), 0);
    if (n > max) n = max;
    out[n] = '\0';
    return static_cast<uint32_t>(std::strlen(out));
}
}  // namespace

extern "C" {

const UILIST_ProviderOps UILIST_ListOfListsOps = {nullptr,            UILIST_ChainIsEmpty, UILIST_ChainGetPosition,
                                                  UILIST_ChainSetPosition, UILIST_ChainGoFirst, UILIST_ChainGoLast,
                                                  UILIST_ChainGoPrev, UILIST_ChainGoNext,  UILIST_ChainGetItem,
                                                  ListIsActive,       nullptr,             UILIST_ChainDestroy};

const UILIST_ProviderOps UILIST_CompositeListOps = {CompositeOnMessage, CompositeIsEmpty, CompositeGetPosition,
                                                    CompositeSetPosition, CompositeGoFirst, CompositeGoLast,
                                                    CompositeGoPrev,    CompositeGoNext,  CompositeGetItem,
                                                    CompositeIsActive,  nullptr,          CompositeDestroy};

// Takes the start-row function before the folder function. The pointers are replaced as a pair,
// and passing null unregisters them.
void UILIST_RegisterFolderFunctions30(UILIST_FolderFunction* b, UILIST_FolderFunction* a) {
    g_b30 = b;
    g_a30 = a;
}

void UILIST_RegisterFolderFunctions32(UILIST_FolderFunction* b, UILIST_FolderFunction* a) {
    g_b32 = b;
    g_a32 = a;
}

void UILIST_GetFolderFunctions(uint32_t kind, UILIST_FolderFunction** b, UILIST_FolderFunction** a) {
    *b = kind == 30 ? g_b30 : (kind == 32 ? g_b32 : nullptr);
    *a = kind == 30 ? g_a30 : (kind == 32 ? g_a32 : nullptr);
}

// Opens the root chain with the cursor on the active list rather than on the first entry.
ListProvider* UILIST_NewListOfLists(void) {
    return &NewChain(&UILIST_ListOfListsOps, RootFirst(), UILIST_GetActiveListId())->base;
}

ListProvider* UILIST_NewRecordListChoice(uint32_t record) {
    if (record > 299) SYSERR_Report(kErrRecordArgument, SYSERR_HERE(), record, 0);
    // The stored id is read only when the record differs from the last one. Reopening the list for
    // the same record therefore keeps a choice made through UILIST_SelectRecordList, while opening
    // another record replaces it with that record's stored value.
    if (g_choice.record != record) {
        g_choice.value = static_cast<uint16_t>(Must(0x011021, record));
        g_choice.record = record;
    }
    return &NewChain(&kChoiceOps, RootFirst(), g_choice.value)->base;
}

ListProvider* UILIST_NewEntryChainList(uint16_t value) {
    const uint16_t link = Link(value);
    uint16_t first = 0;
    if (link != kNone) {
        // The linked kind decides which table the link indexes: kind 1 reads field 0x011D0E and
        // kind 2 field 0x014003. Any other kind leaves first at 0, an empty list.
        const uint8_t kind = DB_GetLinkedKind(value);
        if (kind == 1) first = static_cast<uint16_t>(Must(0x011D0E, link));
        if (kind == 2) first = static_cast<uint16_t>(Must(0x014003, link));
    }
    return &UILIST_NewChainList(first, first, 0)->base;
}

ListProvider* UILIST_NewEntryLinkedChainList(uint16_t value) {
    const uint16_t link = Link(value);
    const uint16_t first = link != kNone ? static_cast<uint16_t>(Must(0x011539, link)) : 0;
    return &UILIST_NewChainList(first, first, 0)->base;
}

ListProvider* UILIST_NewEntryTextList(uint16_t value) {
    uint16_t first = 0;
    const uint16_t link = Link(value);
    // The mode decides where the chain comes from. In conventional mode it hangs on the entry
    // itself, and a zero field 0x01156C means it has none.
    if (PERS_IsConventionalMode()) {
        if (link != kNone && Must(0x01156C, link) != 0) first = SubChain(0x01CD01, Must(0x01156D, link));
    } else {
        // Outside conventional mode the chain belongs to the active list's column, not to the
        // entry. The bounds start out as the whole table, the key search narrows them, and the
        // first matching row supplies the chain. A column without a row is fatal.
        uint16_t row_first = 0;
        uint16_t row_end = DB_GetEntryCount(nullptr, 0x016AFF);
        if (!DB_FindKeyRange(nullptr, 0x016A04, UILIST_GetActiveListColumn(), &row_first, &row_end)) {
            SYSERR_Fatal(0, 0x016A04, SYSERR_HERE());
        }
        first = static_cast<uint16_t>(Must(0x016A03, row_first));
    }
    return &UILIST_NewChainList(first, first, 0)->base;
}

ListProvider* UILIST_NewRegisteredFolderList(uint16_t value) {
    uint16_t first = 0;
    uint16_t start = 0;
    // Both functions and a loaded database are needed; if one is lacking, the list opens empty.
    // The folder function picks the chain, the row function the entry to start on.
    if (g_a30 != nullptr && g_b30 != nullptr && DB_IsLoaded(1)) {
        first = SubChain(0x01C901, g_a30(value));
        const uint16_t row = g_b30(value);
        start = row != kNone ? static_cast<uint16_t>(Read(0x01CA02, row)) : 0;
    }
    return &UILIST_NewChainList(first, start, 0)->base;
}

ListProvider* UILIST_NewEntryFolderList(uint16_t value) {
    const uint16_t link = Link(value);
    uint16_t first = 0;
    uint16_t start = 0;
    if (link != kNone) {
        const auto key = static_cast<uint16_t>(Must(0x011550, link));
        if (key != 0) first = SubChain(0x01CB01, Must(0x011551, link));
        // Starts on the entry chosen last if it was chosen under the same key, else on the first.
        // With g_folder at {7, 52}, key 7 starts on 52 and key 8 on the first entry.
        start = key == g_folder.key ? g_folder.entry : first;
    }
    return &UILIST_NewChainList(first, start, 0)->base;
}

ListProvider* UILIST_NewCountedFolderList(uint16_t value) {
    uint16_t first = 0;
    uint16_t start = 0;
    // Here each function works without the other: with no folder function the chain is empty, and
    // with no row function, or a row of 0xFFFF, the start entry is 0.
    if (g_a32 != nullptr) first = SubChain(0x01CF01, g_a32(value));
    if (g_b32 != nullptr) {
        const uint16_t row = g_b32(value);
        start = row != kNone ? static_cast<uint16_t>(Read(0x01D002, row)) : 0;
    }
    return &UILIST_NewChainList(first, start, 0)->base;
}

ListProvider* UILIST_NewTextEntryList(uint16_t value, uint32_t argument) {
    const uint16_t link = Link(value);
    uint16_t first = 0;
    uint16_t start = 0;
    if (link != kNone) {
        first = SubChain(0x01EA01, Must(0x011573, link));
        start = Must(0x011572, link) == g_text.key ? g_text.entry : first;
    }
    ChainListProvider* p = UILIST_NewChainList(first, start, 0);
    // A nonzero argument adds an extra item beside the database entries. Current answers 0 for it,
    // so selecting it remembers no entry.
    if (argument != 0) UILIST_ChainAddExtra(p, 1);
    return &p->base;
}

ListProvider* UILIST_NewCompositeList(uint16_t value) {
    auto* p = static_cast<CompositeListProvider*>(OS_Malloc(sizeof(CompositeListProvider)));
    *p = CompositeListProvider{};
    p->base.ops = &UILIST_CompositeListOps;
    // The code table {4, 3, 5}: the entry's chain, its channel's entry list, its linked chain.
    p->value = value;
    ListProvider* parts[UILIST_COMPOSITE_PARTS] = {UILIST_NewEntryChainList(value), UILIST_NewChannelEntryList(value),
                                                   UILIST_NewEntryLinkedChainList(value)};
    for (ListProvider* part : parts) {
        // Empty parts are destroyed at once and the rest close up, so part numbers follow the
        // stored order, not the table order. If the channel's list is empty, the linked chain
        // becomes part 1 and not 2.
        if (part->ops->is_empty(part)) {
            part->ops->destroy(part);
        } else {
            p->parts[p->count++] = part;
        }
    }
    // Only the first part needs positioning now; the others are placed by go_first or go_last when
    // the cursor crosses into them.
    if (p->count != 0) p->parts[0]->ops->go_first(p->parts[0]);
    return &p->base;
}

ListProvider* UILIST_NewTableRowList(void) {
    auto* p = static_cast<ListProvider*>(OS_Malloc(sizeof(ListProvider)));
    *p = ListProvider{&kTableRowOps, 0, 0, 0, 0};
    const uint16_t n = DB_IsLoaded(1) ? DB_GetEntryCount(nullptr, 0x015DFF) : 0;
    if (n == 0) return p;
    p->first = 1;
    p->last = n;
    const int16_t stored = PERS_GetProfileRow();
    // The stored row counts from 0 and the list from 1. With n = 10, a stored 4 starts on row 5
    // and 9 on row 10, while 10 or a negative value falls back to row 1.
    p->current = stored >= 0 && stored + 1 <= n ? static_cast<uint16_t>(stored + 1) : 1;
    return p;
}

// Only items of type 14 are looked up, against the list value kept when the composite was built;
// other types and an empty list pass.
bool UILIST_CompositePasses(void* provider) {
    auto* p = static_cast<ListProvider*>(provider);
    if (K(p)->count == 0) return true;
    ListProvider* part = Part(p);
    if (UILIST_ChainItemType(part) != 14) return true;
    return DB_AnyEntry0144Match(K(p)->value, UILIST_ChainItemValue(part));
}

bool UILIST_CountedFolderPasses(void* provider) {
    return Read(0x01D005, UILIST_ChainItemValue(static_cast<ListProvider*>(provider))) != 0;
}

uint32_t UILIST_SelectList(ListProvider* p, uint8_t node, uint8_t sub) {
    const uint16_t entry = Current(p);
    // An empty list or an extra entry changes nothing and posts nothing; the 0 tells the caller
    // so. Otherwise the answer is the type of the entry that became active.
    if (entry == 0) return 0;
    UILIST_SetActiveListId(entry);
    CP_RequestListChange(node, sub, entry);
    return UILIST_ChainEntryType(entry);
}

// Keeps the choice in memory only, with no request posted. An extra entry stores 0, after which
// ChoiceIsActive answers false for every item.
void UILIST_SelectRecordList(ListProvider* p) { g_choice.value = Current(p); }

void UILIST_SelectRegisteredFolder(ListProvider* p, uint16_t list_value, uint8_t node, uint8_t sub) {
    // Items of another type are left alone, since the request carries the item value as a value of
    // this type.
    if (UILIST_ChainItemType(p) != 31) return;
    uint8_t* m = UILIST_NewRequest(0x2801, 16, node, sub);
    be::Put16(m + 12, static_cast<uint16_t>(UILIST_ChainItemValue(p)));
    be::Put16(m + 14, list_value);
    UILIST_PostRequest(m);
}

void UILIST_SelectEntryFolder(ListProvider* p, uint16_t list_value, uint8_t node, uint8_t sub) {
    if (UILIST_ChainItemType(p) != 33) return;
    const uint16_t link = Link(list_value);
    // Remembered under the key read from the same field that UILIST_NewEntryFolderList compares,
    // so the next opening starts on this item.
    g_folder = Remembered{static_cast<uint16_t>(link != kNone ? Must(0x011550, link) : kNone), Current(p)};
    uint8_t* m = UILIST_NewRequest(0x2802, 36, node, sub);
    be::Put32(m + 16, Read(0x01CC00, UILIST_ChainItemValue(p)));
    be::Put16(m + 28, list_value);
    UILIST_PostRequest(m);
}

void UILIST_SelectCountedFolder(ListProvider* p, uint16_t list_value, uint8_t node, uint8_t sub) {
    if (UILIST_ChainItemType(p) != 37) return;
    uint8_t* m = UILIST_NewRequest(0x2806, 16, node, sub);
    m[11] = sub;  // the owner's sub-address, not the local one
    be::Put16(m + 12, static_cast<uint16_t>(UILIST_ChainItemValue(p)));
    be::Put16(m + 14, list_value);
    UILIST_PostRequest(m);
}

bool UILIST_PostTextEntryRequest(uint16_t list_value, const char* text) {
    // The length is bounded without needing a terminator in the first 34 characters. The text is
    // sent without one: it starts at byte 14 and ends at byte 47 at the latest, within the 52
    // bytes.
    const size_t n = strnlen(text, UILIST_TEXT_ENTRY_MAX);
    if (n == 0) return false;
    uint8_t* m = UILIST_NewRequest(0x2803, 52, 0, 0);
    // Copies the address pair at bytes 10 and 11 over bytes 8 and 9, so the zeros passed as node
    // and sub-address do not remain there.
    m[8] = m[10];
    m[9] = m[11];
    be::Put16(m + 12, list_value);
    std::memcpy(m + 14, text, n);
    UILIST_PostRequest(m);
    return true;
}

void UILIST_SelectTextEntry(ListProvider* p, uint16_t list_value) {
    char text[kTextMax + 1] = {};
    TextOf(0x01EB00, UILIST_ChainItemValue(p), text, kTextMax);
    // The entry is remembered only once a request has gone out. A missing or empty text record
    // posts nothing and keeps the earlier choice.
    if (!UILIST_PostTextEntryRequest(list_value, text)) return;
    const uint16_t link = Link(list_value);
    g_text = Remembered{static_cast<uint16_t>(link != kNone ? Must(0x011572, link) : kNone), Current(p)};
}

void UILIST_SelectTableRow(ListProvider* p) {
    // Converts back to the table's count from 0, so row 1 selects profile row 0; an empty list
    // selects nothing.
    if (p->current != 0) PERS_SelectProfileRow(static_cast<int16_t>(p->current - 1));
}

void UILIST_OperateComposite(ListProvider* p, uint16_t list_value, uint8_t index, uint8_t node, uint8_t sub,
                             uint32_t argument) {
    if (K(p)->count == 0) return;
    ListProvider* part = Part(p);
    const uint8_t type = UILIST_ChainItemType(part);
    const uint32_t item = UILIST_ChainItemValue(part);
    const auto ordinal = static_cast<uint16_t>(UILIST_ChainOrdinal(part));
    uint32_t call_type = 4;
    uint16_t number = ordinal;
    uint8_t valid = 1;
    uint8_t parameter = 100;
    // Types 3 and 5 send call type 0, types 4 and 6 call type 1, each with the item's ordinal.
    // Type 14 sends call type 2 with the item value as number. Any other type is still sent, but
    // with call type 4 and valid 0.
    switch (type) {
        case 3: case 5: call_type = 0; break;
        case 4: case 6: call_type = 1; break;
        case 14: call_type = 2; number = static_cast<uint16_t>(item); break;
        default: valid = 0; break;
    }
    if (type == 3) parameter = static_cast<uint8_t>(DB_GetDigitRowNumber(static_cast<uint16_t>(item)));
    if (type == 4 && Exists(0x013101, item)) parameter = static_cast<uint8_t>(Read(0x013101, item));
    // The top bit is set for type 3 and cleared for the rest, whatever the caller passed: argument
    // 5 becomes 0x80000005 for type 3 and stays 5 for type 4.
    argument = type == 3 ? (argument | 0x80000000u) : (argument & 0x7FFFFFFFu);
    PERS_SendMsg1C29(node, sub, list_value, index, call_type, 1, 1, number, 0, parameter, argument, valid);
}

void UILIST_OperateEntryText(ListProvider* p, uint8_t node, uint8_t sub) {
    char text[129] = {};
    // Chosen by the same mode test as in UILIST_NewEntryTextList, because the item values index a
    // different table in each mode. A missing text is sent as an empty string.
    const uint32_t id = PERS_IsConventionalMode() ? 0x01CE03 : 0x017000;
    TextOf(id, UILIST_ChainItemValue(p), text, 128);
    PERS_SendMsg1C47(0, 0, text, 0, node, sub, nullptr, 0, 0);
}

// Sends the same field 0x01CC00 as the select action but leaves g_folder alone, so operating on an
// item does not move the start position of the next opening.
void UILIST_OperateEntryFolder(ListProvider* p, uint16_t list_value, uint8_t node, uint8_t sub) {
    if (UILIST_ChainItemType(p) != 33) SYSERR_Report(kErrFolderType, SYSERR_HERE(), UILIST_ChainItemType(p), 0);
    uint8_t* m = UILIST_NewRequest(0x1D56, 20, node, sub);
    be::Put16(m + 12, list_value);
    be::Put32(m + 16, Read(0x01CC00, UILIST_ChainItemValue(p)));
    UILIST_PostRequest(m);
}

void UILIST_PostGroupRecordChoice(uint16_t entry, uint8_t node, uint8_t sub) {
    uint8_t* m = UILIST_NewRequest(0x2821, 12, node, sub);
    be::Put16(m + 10, entry);
    UILIST_PostRequest(m);
}

uint32_t UILIST_StepActiveList(uint8_t node, uint8_t sub, uint8_t forward) {
    const uint16_t first = RootFirst();
    if (first == 0) return 1;
    const uint16_t last = static_cast<uint16_t>(Must(0x014903, first));
    const uint16_t id = UILIST_GetActiveListId();
    uint16_t next = 0;
    // Only the end in the direction of travel needs the wrap rule. With a chain from 1 to 5, going
    // forward from 5 gives 1 if either wrap setting is on and stays otherwise; a chain of one
    // entry never moves.
    if (id == (forward != 0 ? last : first)) {
        const bool wrap = Read(0x012600, 0) != 0 || DB_GetFlag012215() != 0;
        if (!wrap || first == last) return 1;
        next = forward != 0 ? first : last;
    } else {
        // Relies on the root chain's entries having consecutive numbers: from 3 the step leads to
        // 4 or 2 without following links.
        next = static_cast<uint16_t>(forward != 0 ? id + 1 : id - 1);
    }
    // Checked before anything is stored, so an active id outside the chain ends in a fatal error
    // rather than becoming the new active list.
    if (!Exists(0x014904, next)) SYSERR_Fatal(0, next, SYSERR_HERE());
    UILIST_SetActiveListId(next);
    CP_RequestListChange(node, sub, next);
    return 0;
}

void UILIST_ChainClassesResetForTest(void) {
    g_b30 = g_a30 = g_b32 = g_a32 = nullptr;
    g_folder = Remembered{kNone, 0};
    g_text = Remembered{kNone, 0};
    g_choice = {kNone, 0};
}

}  // extern "C"
