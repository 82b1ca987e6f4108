// Status lists (see the header).
#include "mmi_screens/lists/uilist_status_lists.h"

#include <cstring>

#include "mmi_screens/lists/uilist_selector.h"
#include "pers/pers_services.h"
#include "storage/db_accessors.h"
#include "storage/db_image.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/syserr.h"
#include "system/util_text.h"

namespace {
// Builds a list of status numbers over a chain of database entries, resolves the party it is meant
// for, and decides which statuses are shown and with what text. Build places the cursor and
// derives the party row and six filter flags; item text and filtering then both go through
// UILIST_GetStatusInfo, which combines the status with that party. The selector supplies the
// wanted status, and two of its messages make the list rebuild itself. Database reads go mostly
// through helpers that answer 0 for a missing entry.
constexpr uint16_t kNone = 0xFFFF;
constexpr uint32_t kMaxStatus = 100;
constexpr uint32_t kNameMax = 14;
constexpr uint32_t kErrStatusRange = 218;
constexpr uint32_t kErrNoRecord = 219;
constexpr uint32_t kErrNoInfo = 220;
constexpr uint32_t kErrNoText = 280;
constexpr uint32_t kErrNotFound = 223;
constexpr uint32_t kErrTextEntry = 307;

// The cast relies on the base provider sitting at the very start of StatusListProvider, as
// UILIST_NewStatusList hands out the address of chain.base.
StatusListProvider* S(ListProvider* p) { return reinterpret_cast<StatusListProvider*>(p); }

bool Exists(uint32_t id, uint32_t entry) { return DB_IsLoaded(1) && DB_ParamExists(nullptr, id, entry); }
// A missing entry and a stored 0 both give 0; pass ok where the difference matters.
uint32_t Read(uint32_t id, uint32_t entry, bool* ok = nullptr) {
    const bool e = Exists(id, entry);
    if (ok != nullptr) *ok = e;
    return e ? DB_ReadParam(nullptr, id, entry, 0, 0, 0, 0) : 0;
}

uint16_t PartyLink(uint16_t value) {
    uint16_t out = 0;
    if (!DB_IsLoaded(1) || !DB_CheckIndex0105(value, &out)) return kNone;
    return DB_GetLinkedParam011522(value);
}

void Build(StatusListProvider* p, uint32_t a, uint16_t v, uint8_t regular) {
    const uint16_t key = UILIST_GetEntryKey();
    // The selector's value counts only if its key and v link to the same party, and a failed link
    // on either side does not count as a match. Otherwise the list looks for status 100.
    const uint16_t wanted =
        key != kNone && PartyLink(v) != kNone && PartyLink(v) == PartyLink(key) ? UILIST_GetEntryValue() : 100;
    const uint16_t first = static_cast<uint16_t>(Read(0x014F00, 10));
    UILIST_ChainBuild(&p->chain, &UILIST_StatusListOps, first, first);
    // One pass over the chain for the wanted status; without it the list
    // starts on its first entry (reported once).
    ChainListCursor* c = p->chain.cursor;
    if (c->first != 0) {
        uint16_t e = c->first;
        bool found = false;
        // The step limit ends the walk even if the chain links back on itself before reaching its
        // last entry.
        for (uint32_t steps = 0; steps < UILIST_CHAIN_MAX_STEPS; ++steps) {
            if (UILIST_ChainRecord(e) == wanted) {
                found = true;
                break;
            }
            if (e == c->last) break;
            e = UILIST_ChainNext(e);
        }
        if (!found) SYSERR_Report(kErrNotFound, SYSERR_HERE(), wanted, 0);
        c->current = c->start = found ? e : c->first;
    }
    uint16_t entry = kNone;
    uint16_t identity = kNone;
    // The top bit is masked off here and read separately for flags[3]. With a = 0x87FF0012 the
    // high part is 0x07FF, so entry is 0x0012 and flags[3] becomes 0 if a row is found; 0x10FF0005
    // gives identity 5. A value of 0, with or without the top bit, falls back to v and the running
    // selection's record, and any other pattern leaves the party unresolved.
    const uint32_t high = (a >> 16) & 0x7FFF;
    if (high == 0x07FF) {
        entry = static_cast<uint16_t>(a);
    } else if (high == 0x10FF) {
        identity = static_cast<uint16_t>(a);
    } else if ((a & 0x7FFFFFFF) == 0) {
        uint16_t out = 0;
        entry = DB_IsLoaded(1) && DB_CheckIndex0105(v, &out) ? v : kNone;
        identity = UILIST_IsSelectionRunning() != 0 ? UILIST_GetSelectionRecord() : kNone;
    }
    UILIST_FillPartyRecord(entry, identity, &p->party);
    std::memset(p->flags, 0, sizeof p->flags);
    // State 2 is also the answer for an unresolved party, so such a list gets flags[1] set and
    // flags[0] clear.
    uint8_t state = 2;
    if (p->party.row == UILIST_NO_ROW) {
        p->flags[5] = 1;
        p->flags[3] = 1;
    } else {
        state = PERS_GetGroupState(p->party.row, 0);
        bool ok = false;
        const uint32_t f = Read(0x011D11, p->party.row, &ok);
        p->flags[5] = !ok || f == 1 ? 1 : 0;
        p->flags[3] = (a & 0x80000000u) == 0 ? 1 : 0;
    }
    p->flags[0] = state == 0 ? 1 : 0;
    p->flags[1] = state == 2 ? 1 : 0;
    p->flags[2] = p->flags[4] = 1;
    // Without these three flags, a status of a type other than 13 and 14 cannot pass
    // UILIST_StatusPasses, and type 14 passes only in group state 0.
    if (regular == 0) p->flags[2] = p->flags[3] = p->flags[4] = 0;
    p->argument = a;
}

uint32_t OnMessage(void* msg, ListProvider** self) {
    const uint16_t n = static_cast<OS_Message*>(msg)->number;
    if (n != 0x2C0F && n != 0x2C16) return 1;
    StatusListProvider* p = S(*self);
    // Build runs UILIST_ChainBuild again, so the old cursor is released first. flags[2] still
    // holds the regular setting from the first build and carries it into the new one.
    OS_Free(p->chain.cursor);
    Build(p, p->argument, kNone, p->flags[2]);
    return 0;
}

bool IsActive(ListProvider* p) {
    const ChainListCursor* c = S(p)->chain.cursor;
    // The test for 0 comes first so that an empty chain is never asked for an item value.
    return c->current != 0 && UILIST_ChainItemValue(p) == UILIST_GetEntryValue();
}

bool GetItem(ListProvider* p, char* text, uint32_t size, uint8_t* length, uint8_t* type, uint8_t* first,
             uint8_t* last, uint32_t* value) {
    if (!UILIST_ChainGetItem(p, text, size, length, type, first, last, value)) return false;
    // The item's value is the status number (the entry's referenced record).
    *value = UILIST_ChainItemValue(p);
    UILIST_StatusInfo info{};
    // If the status is above 100 no info is available, and the text and length from
    // UILIST_ChainGetItem stay.
    if (UILIST_GetStatusInfo(&S(p)->party, *value, 0, &info)) {
        *length = static_cast<uint8_t>(UILIST_FormatStatusText(&info, size, text));
    }
    return true;
}

// The name of a chain entry, at most 14 characters.
void EntryName(uint16_t entry, char* out) {
    out[0] = '\0';
    if (!Exists(0x014900, entry)) return;
    uint32_t n = DB_ReadBytes(nullptr, 0x014900, entry, kNameMax, 0, reinterpret_cast<uint8_t*>(out), 0);
    // The clamp keeps the terminator inside the caller's buffer, which must hold 15 bytes.
    if (n > kNameMax) n = kNameMax;
    out[n] = '\0';
}
}  // namespace

extern "C" {

const UILIST_ProviderOps UILIST_StatusListOps = {OnMessage,         UILIST_ChainIsEmpty, UILIST_ChainGetPosition,
                                                 UILIST_ChainSetPosition, UILIST_ChainGoFirst, UILIST_ChainGoLast,
                                                 UILIST_ChainGoPrev, UILIST_ChainGoNext, GetItem,
                                                 IsActive,          nullptr,             UILIST_ChainDestroy};

ListProvider* UILIST_NewStatusList(uint32_t argument, uint16_t value, uint8_t regular) {
    auto* p = static_cast<StatusListProvider*>(OS_Malloc(sizeof(StatusListProvider)));
    *p = StatusListProvider{};
    // A list that is not regular drops its argument, so the party comes from value or the running
    // selection.
    Build(p, regular != 0 ? argument : 0, value, regular);
    return &p->chain.base;
}

void UILIST_FillPartyRecord(uint16_t entry, uint16_t identity, UILIST_PartyRecord* record) {
    if (record == nullptr) {
        SYSERR_Report(kErrNoRecord, SYSERR_HERE(), entry, identity);
        return;
    }
    *record = UILIST_PartyRecord{0, UILIST_NO_ROW};
    // An identity takes precedence: when one is given, entry is ignored even if the identity leads
    // to no valid row. Without one, only an entry of linked kind 1 yields a row.
    if (identity == kNone) {
        if (entry != kNone && DB_IsLoaded(1) && DB_GetLinkedKind(entry) == 1) {
            record->row = DB_GetLinkedParam011522(entry);
        }
    } else {
        bool ok = false;
        const uint32_t row = Read(0x01101E, identity, &ok);
        // The row number comes from stored data, so it is checked against the entry count before
        // it is used as an index; a row out of range leaves UILIST_NO_ROW.
        if (ok && DB_IsLoaded(1) && row < DB_GetEntryCount(nullptr, 0x011EFF)) record->row = static_cast<uint16_t>(row);
    }
    if (record->row != UILIST_NO_ROW) record->has_attributes = Read(0x011D10, record->row) == 1 ? 1 : 0;
}

bool UILIST_GetStatusInfo(const UILIST_PartyRecord* record, uint32_t status, uint8_t flag, UILIST_StatusInfo* info) {
    if (status > kMaxStatus) {
        SYSERR_Report(kErrStatusRange, SYSERR_HERE(), status, 0);
        return false;
    }
    if (record == nullptr || info == nullptr) {
        SYSERR_Report(kErrNoInfo, SYSERR_HERE(), status, 0);
        return false;
    }
    *info = UILIST_StatusInfo{static_cast<uint8_t>(status), UILIST_NO_ROW, 13, 0, 0, 2};
    info->group_state = record->row != UILIST_NO_ROW ? PERS_GetGroupState(record->row, flag) : 2;
    if (record->has_attributes != 0) {
        if (!DB_IsLoaded(1)) SYSERR_Fatal(0, 0x014D01, SYSERR_HERE());
        const uint16_t n = DB_GetEntryCount(nullptr, 0x014DFF);
        for (uint16_t r = 0; r < n; ++r) {
            // The first matching row wins; without a match text_row stays UILIST_NO_ROW and the
            // formatter uses the general text.
            if (Read(0x014D01, r) == status) {
                info->text_row = r;
                break;
            }
        }
        DB_Table120Result attributes{};
        DB_LookupTable120(record->row, status, &attributes);
        info->type = attributes.value;
        info->flag_a = attributes.flag_a;
        info->flag_b = attributes.flag_b;
    }
    // Runs after the attribute lookup so that status 100, the only one left at this point, gets
    // type 14 whatever the lookup answered.
    if (status >= 100) info->type = 14;
    return true;
}

uint32_t UILIST_FormatStatusText(const UILIST_StatusInfo* info, uint32_t size, char* text) {
    if (info == nullptr || text == nullptr || size == 0) {
        SYSERR_Report(kErrNoText, SYSERR_HERE(), size, 0);
        return 0;
    }
    char name[kNameMax + 1];
    // A text row gives a name of its own with no number filled in. The general text below takes
    // the status number as its one template argument.
    if (info->text_row != UILIST_NO_ROW) {
        EntryName(static_cast<uint16_t>(Read(0x014D00, info->text_row)), name);
        UTIL_FillTemplate(name, 0, nullptr, size, text);
        return static_cast<uint32_t>(std::strlen(text));
    }
    bool ok = false;
    const uint16_t entry = static_cast<uint16_t>(Read(0x014E00, info->status, &ok));
    if (!ok) SYSERR_Report(kErrTextEntry, SYSERR_HERE(), info->status, 0);
    EntryName(ok ? entry : 0, name);
    // One or two digits; status 100 in three.
    char number[4] = {};
    uint32_t k = 0;
    // Status 7 gives "7" and 42 gives "42"; 100 gives 1, then 100 / 10 % 10 = 0, then 0. The
    // zeroed four-byte array leaves room for the terminator after three digits.
    if (info->status >= 100) number[k++] = static_cast<char>('0' + info->status / 100);
    if (info->status >= 10) number[k++] = static_cast<char>('0' + info->status / 10 % 10);
    number[k] = static_cast<char>('0' + info->status % 10);
    const char* arguments[1] = {number};
    UTIL_FillTemplate(name, 1, arguments, size, text);
    return static_cast<uint32_t>(std::strlen(text));
}

bool UILIST_StatusPasses(const UILIST_PartyRecord*, const UILIST_StatusInfo* info, const uint8_t* flags) {
    // Statuses up to 15 pass this part in any group state, higher ones only in state 2. In state
    // 1, for example, 15 can pass and 16 cannot, unless its type is 14, which skips this test.
    const bool g2 = info->status <= 15 ? true : flags[1] != 0;
    switch (info->type) {
        case 13: return flags[0] == 0 && g2 && (flags[5] != 0 || info->text_row != UILIST_NO_ROW);
        case 14: return flags[0] != 0 || flags[4] != 0;
        // flag_b picks which list flag must be set: flags[2] when it is nonzero, flags[3] when it
        // is 0. Group state 0 sets flags[0] and so hides everything but type 14.
        default: return flags[0] == 0 && g2 && ((flags[2] != 0 && info->flag_b != 0) || (flags[3] != 0 && info->flag_b == 0));
    }
}

bool UILIST_StatusFilter(void* provider) {
    auto* p = static_cast<ListProvider*>(provider);
    if (S(p)->chain.cursor->current == 0) return false;
    UILIST_StatusInfo info{};
    // An entry whose status number is above 100 gets no info and is filtered out.
    if (!UILIST_GetStatusInfo(&S(p)->party, UILIST_ChainItemValue(p), 0, &info)) return false;
    return UILIST_StatusPasses(&S(p)->party, &info, S(p)->flags);
}

}  // extern "C"

namespace {
// Only the pointers are kept, so the lookups must outlive their use here; both getters answer null
// until UILIST_SetStatusLookups is called.
UILIST_StatusLookup* g_entry_lookup = nullptr;
UILIST_StatusLookup* g_list_lookup = nullptr;
}  // namespace

extern "C" {
void UILIST_SetStatusLookups(UILIST_StatusLookup* entry_lookup, UILIST_StatusLookup* list_lookup) {
    g_entry_lookup = entry_lookup;
    g_list_lookup = list_lookup;
}
UILIST_StatusLookup* UILIST_GetStatusEntryLookup(void) { return g_entry_lookup; }
UILIST_StatusLookup* UILIST_GetStatusListLookup(void) { return g_list_lookup; }
}
