// List providers over the programmed records (see the header).
#include "mmi_screens/lists/uilist_record_lists.h"

#include <cstdio>
#include <cstring>

#include "Bluetooth/bt_devmgr.h"
#include "mmi_screens/lists/uilist_kinds.h"
#include "mmi_screens/lists/uilist_selector.h"
#include "storage/db_accessors.h"
#include "storage/db_image.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/syserr.h"
#include "system/util_text.h"

namespace {
// Two uses share this value: the selection getters' "no channel" or "no record" result, and the
// current position of an empty row or group list.
constexpr uint16_t kNone = 0xFFFF;
// Upper bound on steps round a member chain; a chain that has not come back to its head by then is
// a fatal stop.
constexpr uint32_t kMaxWalk = 2000;

// Error reports, one per site.
constexpr uint32_t kErrRecordRange = 189;
constexpr uint32_t kErrNoMembers = 331;
constexpr uint32_t kErrNoDatabase = 343;
constexpr uint32_t kErrMemberItem = 679;
constexpr uint32_t kErrMemberAux = 944;
constexpr uint32_t kErrGroupRange = 177;
constexpr uint32_t kErrZoneAux = 241;
constexpr uint32_t kErrGroupAux = 662;
constexpr uint32_t kErrRowAux = 801;

// The load test comes first, so DB_ParamExists is not called while database 1 is absent.
bool Exists(uint32_t id, uint32_t entry) { return DB_IsLoaded(1) && DB_ParamExists(nullptr, id, entry); }

// A read that must succeed: database 1 not loaded or no such value is a fatal stop.
uint32_t Must(uint32_t id, uint32_t entry) {
    if (!Exists(id, entry)) SYSERR_Fatal(0, id, SYSERR_HERE());
    return DB_ReadParam(nullptr, id, entry, 0, 0, 0, 0);
}

// A read that may fail: 0 when it does.
uint32_t Read(uint32_t id, uint32_t entry, bool* ok = nullptr) {
    // A stored 0 and a missing value both come back as 0; a caller that must tell them apart
    // passes ok.
    const bool exists = Exists(id, entry);
    if (ok != nullptr) *ok = exists;
    return exists ? DB_ReadParam(nullptr, id, entry, 0, 0, 0, 0) : 0;
}

// With the database absent the count is 0, which sends the callers down their empty-list or
// no-prefix paths.
uint16_t Entries(uint32_t table_id) { return DB_IsLoaded(1) ? DB_GetEntryCount(nullptr, table_id) : 0; }

// The name of a chain entry of table 0x49 (at most size - 1 bytes).
uint32_t EntryName(uint16_t entry, char* out, uint32_t size) {
    // Size 0 leaves no room even for the terminator, so out is not touched; size 1 yields just the
    // terminator.
    if (size == 0) return 0;
    out[0] = '\0';
    if (size == 1 || !Exists(0x014900, entry)) return 0;
    // One byte is held back for the terminator, and the returned count is capped again because it
    // is used as an index into out.
    uint32_t n = DB_ReadBytes(nullptr, 0x014900, entry, size - 1, 0, reinterpret_cast<uint8_t*>(out), 0);
    if (n > size - 1) n = size - 1;
    out[n] = '\0';
    // The length runs to the first zero byte, which may come before the number of bytes read if
    // the stored name is padded.
    return static_cast<uint32_t>(std::strlen(out));
}

// Item outputs are optional: a null pointer means the caller does not want that value.
void Put8(uint8_t* out, uint8_t v) {
    if (out != nullptr) *out = v;
}

// Clears the item outputs.
void NoItem(char* text, uint32_t size, uint8_t* length, uint8_t* type, uint8_t* first, uint8_t* last,
            uint32_t* value) {
    // The item getters here call this before their first test, so a false return still leaves an
    // empty text and zeros. Outputs a getter does not fill, such as the value of a channel row,
    // also keep their 0 from here.
    if (text != nullptr && size > 0) text[0] = '\0';
    Put8(length, 0);
    Put8(type, 0);
    Put8(first, 0);
    Put8(last, 0);
    if (value != nullptr) *value = 0;
}

// The zone-prefixed name of a channel row of table 0x07 and its entry type.
uint32_t ChannelRowText(uint16_t row, char* text, uint32_t size, uint8_t* type) {
    // The row gives the zone (field 0) and the chain entry (field 3), and the entry gives name and
    // type. The two row fields are read with Must, so a row that lacks them stops the system; a
    // missing type just reads as 0.
    const uint16_t zone = static_cast<uint16_t>(Must(0x010700, row));
    const uint16_t entry = static_cast<uint16_t>(Must(0x010703, row));
    char name[UILIST_ITEM_TEXT_BYTES] = {};
    EntryName(entry, name, sizeof name);
    Put8(type, static_cast<uint8_t>(Read(0x014901, entry)));
    return UILIST_FormatZonePrefixedName(zone, name, text, size);
}

// ---- member channels

MemberChannelListProvider* M(ListProvider* p) { return reinterpret_cast<MemberChannelListProvider*>(p); }

// The three role fields encode "in use" differently: 0x01100A counts 0, 4 and 5 as enabled, the
// others 1 and 3. A value of 0 therefore enables the one and disables the rest.
bool RoleEnabled(uint16_t record, uint32_t type_id) {
    const uint32_t t = Must(type_id, record);
    if (type_id == 0x01100A) return t == 0 || t == 4 || t == 5;
    return t == 1 || t == 3;
}

// First match in array order, or -1. A null array is fine as long as count is 0, since the loop
// then never touches it.
int32_t MemberIndex(const UILIST_Member* members, uint16_t count, uint16_t channel) {
    for (uint16_t i = 0; i < count; ++i) {
        if (members[i].channel == channel) return i;
    }
    return -1;
}

// Overwrites members without freeing it, so a caller that rebuilds must release the old array
// first. Record and variant must be set beforehand because the start position depends on them.
void BuildMembers(MemberChannelListProvider* p) {
    if (p->record > 299) SYSERR_Report(kErrRecordRange, SYSERR_HERE(), p->record, 0);
    if (!DB_IsLoaded(1)) {
        SYSERR_Report(kErrNoDatabase, SYSERR_HERE(), p->record, 0);
        p->members = nullptr;
        p->count = 0;
    } else {
        p->members = UILIST_BuildMemberArray(p->record, &p->count);
    }
    p->first = 0;
    // Last is 0 for an empty list as well as for a single member; the marker in current is what
    // tells the two apart.
    p->last = p->count != 0 ? static_cast<uint16_t>(p->count - 1) : 0;
    if (p->count == 0) {
        p->current = UILIST_MEMBER_EMPTY;
    } else {
        p->current = 0;
        // Variants 2 to 4 open the list on the channel that holds the matching role, provided the
        // role is enabled; otherwise it opens on the first member. With member channels 12, 40, 7
        // and holder 40 the cursor starts at index 1.
        uint32_t holder_id = 0;
        if (p->variant == 2 && RoleEnabled(p->record, 0x011007)) holder_id = 0x011016;
        if (p->variant == 3 && RoleEnabled(p->record, 0x011008)) holder_id = 0x011017;
        if (p->variant == 4 && RoleEnabled(p->record, 0x01100A)) holder_id = 0x011018;
        if (holder_id != 0) {
            const int32_t i = MemberIndex(p->members, p->count, static_cast<uint16_t>(Must(holder_id, p->record)));
            // The stored holder need not be among the members; the list then starts at 0.
            p->current = i < 0 ? 0 : static_cast<uint16_t>(i);
        }
    }
    p->start = p->current;
}

// Brings a former index back into the range: beyond either end it goes to
// that end, or with the wrap byte to the other one.
uint16_t Clamp(uint16_t old, uint16_t first, uint16_t last, uint8_t wrap) {
    // With a range of 0 to 4, a former index of 7 becomes 4 without wrap and 0 with it.
    if (old >= first && old <= last) return old;
    if (old < first) return wrap == 0 ? first : last;
    return wrap == 0 ? last : first;
}

uint32_t MemberOnMessage(void* msg, ListProvider** self) {
    MemberChannelListProvider* p = M(*self);
    // The former position is taken before the rebuild, which resets current to the variant's
    // start.
    const uint16_t old = p->current;
    uint32_t result = 1;
    if (static_cast<OS_Message*>(msg)->number == 0x1CAD) {
        // The array has to go before BuildMembers replaces the pointer, or it would leak.
        if (p->members != nullptr) OS_Free(p->members);
        BuildMembers(p);
        result = 0;
    }
    // The user's place wins over the rebuilt start position, pulled into the new range. If the
    // list was empty before, the start chosen by BuildMembers stands; if it is empty now, the
    // marker must stay. This also runs for other messages, where it pulls in a position that was
    // set outside the range.
    if (p->current != UILIST_MEMBER_EMPTY && old != UILIST_MEMBER_EMPTY) {
        p->current = Clamp(old, p->first, p->last, p->wrap);
    }
    return result;
}

bool MemberIsEmpty(ListProvider* p) { return M(p)->current == UILIST_MEMBER_EMPTY; }
uint32_t MemberGetPosition(ListProvider* p) { return M(p)->current; }
void MemberSetPosition(ListProvider* p, uint32_t position) {
    // Positions are stored in 16 bits, so a larger one is a fatal stop instead of being cut. The
    // range itself is not checked here; MemberGetItem does that.
    if (position >= 0x10000) SYSERR_Fatal(0, position, SYSERR_HERE());
    M(p)->current = static_cast<uint16_t>(position);
}
void MemberGoFirst(ListProvider* p) { M(p)->current = M(p)->first; }
void MemberGoLast(ListProvider* p) { M(p)->current = M(p)->last; }
bool MemberGoPrev(ListProvider* p) {
    // Stepping stops at the ends and returns false; the wrap byte plays no part here, only in
    // Clamp after a rebuild.
    if (M(p)->current == UILIST_MEMBER_EMPTY || M(p)->current <= M(p)->first) return false;
    --M(p)->current;
    return true;
}
bool MemberGoNext(ListProvider* p) {
    if (M(p)->current == UILIST_MEMBER_EMPTY || M(p)->current >= M(p)->last) return false;
    ++M(p)->current;
    return true;
}

bool MemberGetItem(ListProvider* lp, char* text, uint32_t size, uint8_t* length, uint8_t* type, uint8_t* first,
                   uint8_t* last, uint32_t* value) {
    MemberChannelListProvider* p = M(lp);
    NoItem(text, size, length, type, first, last, value);
    if (p->current == UILIST_MEMBER_EMPTY || p->count == 0) return false;
    // Reachable because MemberSetPosition accepts a position beyond last; reported, and the
    // outputs stay cleared.
    if (p->current > p->last) {
        SYSERR_Report(kErrMemberItem, SYSERR_HERE(), p->current, p->last);
        return false;
    }
    const uint32_t n = ChannelRowText(p->members[p->current].channel, text, size, type);
    Put8(length, static_cast<uint8_t>(n));
    // The value is not an index but a set of role and duplicate bits, see UILIST_MemberValueBits.
    if (value != nullptr) *value = UILIST_MemberValueBits(p);
    Put8(first, p->current == p->first ? 1 : 0);
    Put8(last, p->current == p->last ? 1 : 0);
    return true;
}

// Slot 9 for the lists that mark no item as active.
bool Never(ListProvider*) { return false; }

// Returns the same number through out and as the result, so out must not be null. An empty list
// gives 0 silently, while a channel without the field gives 0 and a report.
uint32_t MemberGetAux(ListProvider* lp, uint32_t* out) {
    MemberChannelListProvider* p = M(lp);
    uint32_t v = 0;
    if (p->current != UILIST_MEMBER_EMPTY && p->current < p->count) {
        bool ok = false;
        v = Read(0x010704, p->members[p->current].channel, &ok);
        if (!ok) SYSERR_Report(kErrMemberAux, SYSERR_HERE(), p->members[p->current].channel, 0);
    }
    *out = v;
    return v;
}

void MemberDestroy(ListProvider* lp) {
    if (lp == nullptr) return;
    // The member array belongs to the provider and must be released first, while the pointer to it
    // can still be read.
    if (M(lp)->members != nullptr) OS_Free(M(lp)->members);
    OS_Free(lp);
}

// ---- zone channel lists (chain lists)

void ZoneBuild(ChainListProvider* p, const UILIST_ProviderOps* ops) {
    // The active list supplies the first chain entry; a list without one reads as 0, which
    // UILIST_ChainBuild turns into an empty chain list. The rest only works out which entry the
    // cursor should start on.
    const uint16_t list = UILIST_GetActiveListId();
    const uint16_t first = static_cast<uint16_t>(Read(0x014904, list));
    uint16_t start = first;
    bool ok = false;
    // A selection decides the start only while it is running or its sub flag is set, and only when
    // it is none of types 1 to 3. In the other cases the second channel or the current entry
    // decides.
    const bool selection = UILIST_IsSelectionRunning() != 0 || UILIST_GetSelectionSubFlag() != 0;
    const bool typed = UILIST_IsSelectionType1() || UILIST_IsSelectionType2() || UILIST_IsSelectionType3();
    if (selection && !typed) {
        // The selection channel takes precedence and the selection record is the fallback. Either
        // number is looked up as a record of table 0x10, whose field 0x1F names its chain entry.
        uint16_t record = UILIST_GetSelectionChannel();
        if (record == kNone) record = UILIST_GetSelectionRecord();
        start = static_cast<uint16_t>(Read(0x01101F, record, &ok));
    } else {
        // Here the number is a row of table 0x07 instead, so the chain entry comes from field 3.
        uint16_t channel = UILIST_GetSecondChannel();
        if (channel == kNone) channel = UILIST_GetCurrentEntry();
        start = static_cast<uint16_t>(Read(0x010703, channel, &ok));
    }
    // A failed lookup has put 0 into start, so it is replaced by the head of the chain.
    if (!ok) start = first;
    UILIST_ChainBuild(p, ops, first, start);
}

ChainListProvider* C(ListProvider* p) { return reinterpret_cast<ChainListProvider*>(p); }

uint32_t ZoneOnMessage(void* msg, ListProvider** self) {
    // A result of 1 tells the caller the message was not for this list; 0 means the list was
    // rebuilt.
    if (static_cast<OS_Message*>(msg)->number != 0x284C) return 1;
    ChainListProvider* p = C(*self);
    // The plain and the numbered class share this handler, so the provider's own table is passed
    // on to keep its class.
    const UILIST_ProviderOps* ops = p->base.ops;
    // ZoneBuild installs a new cursor, so the old one is released first. The user's position is
    // not kept: the start is worked out again from the selection or current channel.
    OS_Free(p->cursor);
    // Carried across the rebuild and put back afterwards, so the flag does not depend on what the
    // build leaves in that field.
    const uint8_t numbered = p->numbered;
    ZoneBuild(p, ops);
    p->numbered = numbered;
    return 0;
}

bool ZoneIsActive(ListProvider* p) {
    const ChainListCursor* c = C(p)->cursor;
    // Position 0 (empty list) and the extra item name no chain entry, so neither may be used to
    // look up a record.
    if (c->current == 0 || (c->current & UILIST_CHAIN_EXTRA) != 0) return false;
    const uint16_t record = UILIST_ChainRecord(c->current);
    // The entry in use is active at any time; the record of a running selection also counts, but
    // not for selection types 1 to 3. Two items can therefore be active at once.
    if (record == UILIST_GetCurrentEntry()) return true;
    const bool typed = UILIST_IsSelectionType1() || UILIST_IsSelectionType2() || UILIST_IsSelectionType3();
    return UILIST_IsSelectionRunning() != 0 && !typed && record == UILIST_GetSelectionRecord();
}

uint32_t ZoneGetAux(ListProvider* p, uint32_t* out) {
    const ChainListCursor* c = C(p)->cursor;
    uint32_t v = 0;
    if (c->current != 0 && (c->current & UILIST_CHAIN_EXTRA) == 0) {
        const uint16_t record = UILIST_ChainRecord(c->current);
        // The chain mixes references to two tables. Type 2 entries point to rows of table 0x07,
        // the others are read as records of table 0x10, so the type must be known before the
        // record number means anything.
        const uint32_t id = UILIST_ChainEntryType(c->current) == 2 ? 0x010704 : 0x011020;
        bool ok = false;
        v = Read(id, record, &ok);
        if (!ok) SYSERR_Report(kErrZoneAux, SYSERR_HERE(), record, id);
    }
    *out = v;
    return v;
}

// ---- channels of a list (kind 20)

ListChannelRowListProvider* R(ListProvider* p) { return reinterpret_cast<ListChannelRowListProvider*>(p); }

void BuildRows(ListChannelRowListProvider* p) {
    // The empty state is set up first, so that each early return below leaves a consistent empty
    // list. The previous array is not freed here; RowOnMessage does that before calling.
    p->members = nullptr;
    p->count = 0;
    p->current = kNone;
    p->first = p->last = p->start = 0;
    if (p->record > 300) SYSERR_Report(kErrGroupRange, SYSERR_HERE(), p->record, 0);
    if (!DB_IsLoaded(1)) return;
    p->members = UILIST_BuildMemberArray(p->record, &p->count);
    // A record without members shows no channels at all, even if its zone has some.
    if (p->members == nullptr) return;
    bool ok = false;
    // The list covers the rows of table 0x07 whose field 0 equals this record's field 0x21, not
    // just the members. The members are kept beside it so UILIST_ListChannelNotMember can compare.
    const uint32_t key = Read(0x011021, p->record, &ok);
    uint16_t first = 0;
    // End goes in as the row count and comes back as one past the last match. A result of first 10
    // and end 14 gives rows 10 to 13, with the cursor on 10. If nothing matches, members stays
    // allocated and is released with the provider.
    uint16_t end = Entries(0x0107FF);
    if (!ok || end == 0 || !DB_FindKeyRange(nullptr, 0x010700, key, &first, &end) || end <= first) return;
    p->first = first;
    p->last = static_cast<uint16_t>(end - 1);
    p->current = p->start = first;
}

// Navigation over an inclusive range [first, last] of a provider whose
// current position is 0xFFFF while the list is empty (channel rows, group
// records): one implementation for every such provider record.
template <class T>
struct RangeNav {
    // The cast requires base to be the first field of T, and T to have its own current, first and
    // last.
    static T* P(ListProvider* p) { return reinterpret_cast<T*>(p); }
    static bool IsEmpty(ListProvider* p) { return P(p)->current == kNone; }
    static uint32_t GetPosition(ListProvider* p) { return P(p)->current; }
    static void SetPosition(ListProvider* p, uint32_t position) {
        // A position of 0xFFFF passes this test and equals kNone, so setting it makes the list
        // read as empty.
        if (position > 0xFFFF) SYSERR_Fatal(0, position, SYSERR_HERE());
        P(p)->current = static_cast<uint16_t>(position);
    }
    static void GoFirst(ListProvider* p) {
        // Without this test an empty list would get position 0 and no longer look empty.
        if (P(p)->current != kNone) P(p)->current = P(p)->first;
    }
    static void GoLast(ListProvider* p) {
        if (P(p)->current != kNone) P(p)->current = P(p)->last;
    }
    static bool GoPrev(ListProvider* p) {
        // The kNone test matters here: 0xFFFF lies above first, so an empty list would otherwise
        // step to 0xFFFE and stop being empty.
        if (P(p)->current == kNone || P(p)->current <= P(p)->first) return false;
        --P(p)->current;
        return true;
    }
    static bool GoNext(ListProvider* p) {
        if (P(p)->current == kNone || P(p)->current >= P(p)->last) return false;
        ++P(p)->current;
        return true;
    }
};
using RowNav = RangeNav<ListChannelRowListProvider>;
using GroupNav = RangeNav<GroupRecordListProvider>;

uint32_t RowOnMessage(void* msg, ListProvider** self) {
    if (static_cast<OS_Message*>(msg)->number != 0x1CAD) return 1;
    ListChannelRowListProvider* p = R(*self);
    const uint16_t old = p->current;
    if (p->members != nullptr) OS_Free(p->members);
    BuildRows(p);
    // Positions are table rows, so a rebuild can move the whole range. If rows 10 to 13 become 20
    // to 25, a former row 11 goes to 20, or to 25 with wrap.
    if (p->current != kNone && old != kNone) p->current = Clamp(old, p->first, p->last, p->wrap);
    return 0;
}

bool RowGetItem(ListProvider* lp, char* text, uint32_t size, uint8_t* length, uint8_t* type, uint8_t* first,
                uint8_t* last, uint32_t* value) {
    ListChannelRowListProvider* p = R(lp);
    NoItem(text, size, length, type, first, last, value);
    if (p->current == kNone) return false;
    // A non-empty position was built with the database loaded; if it has gone since, the row
    // cannot be read and this is a fatal stop.
    if (!DB_IsLoaded(1)) SYSERR_Fatal(0, 0x010703, SYSERR_HERE());
    // The position is itself a row of table 0x07 and needs no lookup through the members.
    Put8(length, static_cast<uint8_t>(ChannelRowText(p->current, text, size, type)));
    Put8(first, p->current == p->first ? 1 : 0);
    Put8(last, p->current == p->last ? 1 : 0);
    return true;
}

uint32_t RowGetAux(ListProvider* lp, uint32_t* out) {
    uint32_t v = 0;
    if (R(lp)->current != kNone) {
        bool ok = false;
        v = Read(0x010704, R(lp)->current, &ok);
        if (!ok) SYSERR_Report(kErrRowAux, SYSERR_HERE(), R(lp)->current, 0);
    }
    *out = v;
    return v;
}

void RowDestroy(ListProvider* lp) {
    if (lp == nullptr) return;
    // The array can exist even when the list shows as empty, so it is tested by pointer and not by
    // position.
    if (R(lp)->members != nullptr) OS_Free(R(lp)->members);
    OS_Free(lp);
}

// ---- group records

GroupRecordListProvider* G(ListProvider* p) { return reinterpret_cast<GroupRecordListProvider*>(p); }

bool GroupGetItem(ListProvider* lp, char* text, uint32_t size, uint8_t* length, uint8_t* type, uint8_t* first,
                  uint8_t* last, uint32_t* value) {
    GroupRecordListProvider* p = G(lp);
    NoItem(text, size, length, type, first, last, value);
    if (p->current == kNone) return false;
    // Same label as a channel row, but reached through the record's fields 0x1F (chain entry) and
    // 0x21 (zone). Missing fields read as 0 here instead of stopping the system.
    const uint16_t entry = static_cast<uint16_t>(Read(0x01101F, p->current));
    char name[UILIST_ITEM_TEXT_BYTES] = {};
    EntryName(entry, name, sizeof name);
    const uint16_t zone = static_cast<uint16_t>(Read(0x011021, p->current));
    Put8(length, static_cast<uint8_t>(UILIST_FormatZonePrefixedName(zone, name, text, size)));
    Put8(type, static_cast<uint8_t>(Read(0x014901, entry)));
    Put8(first, p->current == p->first ? 1 : 0);
    Put8(last, p->current == p->last ? 1 : 0);
    return true;
}

uint32_t GroupGetAux(ListProvider* lp, uint32_t* out) {
    uint32_t v = 0;
    if (G(lp)->current != kNone) {
        bool ok = false;
        v = Read(0x011020, G(lp)->current, &ok);
        if (!ok) SYSERR_Report(kErrGroupAux, SYSERR_HERE(), G(lp)->current, 0);
    }
    *out = v;
    return v;
}

// Enough for providers that own no other heap block.
void FreeProvider(ListProvider* p) {
    if (p != nullptr) OS_Free(p);
}

// ---- table 0x37

Table37ListProvider* T(ListProvider* p) { return reinterpret_cast<Table37ListProvider*>(p); }

// The count decides, because the base range is 0 to 0 both for no rows and for a single row.
bool T37IsEmpty(ListProvider* p) { return T(p)->count == 0; }
bool T37GetItem(ListProvider* lp, char* text, uint32_t size, uint8_t* length, uint8_t* type, uint8_t* first,
                uint8_t* last, uint32_t* value) {
    Table37ListProvider* p = T(lp);
    NoItem(text, size, length, type, first, last, value);
    if (p->count == 0 || p->base.current >= p->count) return false;
    const uint32_t n = size == 0 ? 0 : UTIL_StrCopyBounded(text, p->names[p->base.current], size);
    Put8(length, static_cast<uint8_t>(n < size ? n : size - 1));
    // The constructor admits only codes 55 to 62, so the value runs from 0 for 55 to 7 for 62 and
    // cannot go below zero.
    if (value != nullptr) *value = p->codes[p->base.current] - 55u;
    Put8(first, p->base.current == p->base.first ? 1 : 0);
    Put8(last, p->base.current == p->base.last ? 1 : 0);
    return true;
}

// ---- Bluetooth devices

DeviceListProvider* D(ListProvider* p) { return reinterpret_cast<DeviceListProvider*>(p); }

// Unlike Clamp this has no lower bound or wrap; the device lists that use it begin at 0.
uint16_t ClampCurrent(uint16_t current, uint16_t last) { return current > last ? last : current; }

uint32_t PairedOnMessage(void* msg, ListProvider** self) {
    auto* m = static_cast<OS_Message*>(msg);
    // The handler reads up to byte 10 counted from the start of the message, so at least 11 bytes
    // are needed.
    if (m->number != 0x2C46 || m->length < 11) return 1;
    const auto* b = reinterpret_cast<const uint8_t*>(m);
    DeviceListProvider* p = D(*self);
    // Byte 9 says whether byte 8 carries a new position, and byte 10 is the device count. The
    // position is taken before the clamp so that it is checked too: position 5 with 3 devices
    // gives last 2 and current 2.
    if (b[9] != 0) p->base.current = b[8];
    p->base.last = b[10] != 0 ? static_cast<uint16_t>(b[10] - 1) : 0;
    p->base.current = b[10] != 0 ? ClampCurrent(p->base.current, p->base.last) : 0;
    return 0;
}

// Asks the Bluetooth side directly, since a last of 0 can mean one device or none.
bool PairedIsEmpty(ListProvider*) { return BT_GetKnownDeviceCount() == 0; }

bool PairedGetItem(ListProvider* lp, char* text, uint32_t size, uint8_t* length, uint8_t* type, uint8_t* first,
                   uint8_t* last, uint32_t* value) {
    DeviceListProvider* p = D(lp);
    NoItem(text, size, length, type, first, last, value);
    if (BT_GetKnownDeviceCount() == 0) return false;
    uint32_t n = 0;
    BT_GetKnownDeviceName(p->base.current, size, text, &n);
    Put8(length, static_cast<uint8_t>(n));
    if (value != nullptr) *value = BT_GetKnownDeviceState(p->base.current);
    Put8(first, p->base.current == p->base.first ? 1 : 0);
    Put8(last, p->base.current == p->base.last ? 1 : 0);
    return true;
}

uint32_t FoundOnMessage(void* msg, ListProvider** self) {
    auto* m = static_cast<OS_Message*>(msg);
    if (m->number != 0x2C45 || m->length < 10) return 1;
    const auto* b = reinterpret_cast<const uint8_t*>(m);
    DeviceListProvider* p = D(*self);
    p->count = b[8];
    p->extra = b[9] != 0 ? 1 : 0;
    // The extra item takes one position after the devices. Three devices and the extra give last
    // 3, with devices at 0 to 2 and the extra at 3. With no devices last is 0, where the extra
    // stands alone if present; the test also keeps 0 - 1 from being stored.
    p->base.last = p->count != 0 ? static_cast<uint16_t>(p->count - 1 + p->extra) : 0;
    p->base.current = ClampCurrent(p->base.current, p->base.last);
    return 0;
}

bool FoundIsEmpty(ListProvider* p) { return D(p)->extra == 0 && D(p)->count == 0; }

bool FoundGetItem(ListProvider* lp, char* text, uint32_t size, uint8_t* length, uint8_t* type, uint8_t* first,
                  uint8_t* last, uint32_t* value) {
    DeviceListProvider* p = D(lp);
    NoItem(text, size, length, type, first, last, value);
    if (FoundIsEmpty(lp)) return false;
    uint32_t n = 0;
    // The extra item is recognised by standing on last. It reports value 1, whereas a found device
    // keeps the 0 set by NoItem, so callers can tell them apart.
    if (p->extra != 0 && p->base.current == p->base.last) {
        n = size == 0 ? 0 : UTIL_StrCopyBounded(text, "s", size);
        if (value != nullptr) *value = 1;
    } else {
        BT_GetFoundDeviceName(p->base.current, size, text, &n);
    }
    Put8(length, static_cast<uint8_t>(n));
    Put8(first, p->base.current == p->base.first ? 1 : 0);
    Put8(last, p->base.current == p->base.last ? 1 : 0);
    return true;
}

void FoundDestroy(ListProvider* p) {
    // Ends the inquiry that UILIST_NewDiscoveredDeviceList started, so this list must be released
    // through its destroy slot and not with FreeProvider alone.
    BT_StopInquiry();
    FreeProvider(p);
}

// No message slot: a group list keeps the range it was created with until it is destroyed.
constexpr UILIST_ProviderOps kGroupOps = {nullptr,         GroupNav::IsEmpty, GroupNav::GetPosition, GroupNav::SetPosition,
                                          GroupNav::GoFirst, GroupNav::GoLast, GroupNav::GoPrev,   GroupNav::GoNext,
                                          GroupGetItem,    Never,            GroupGetAux,        FreeProvider};
// This list and the two device lists keep their cursor in the embedded ListProvider, which is what
// lets them use the base functions for slots 2 to 7.
constexpr UILIST_ProviderOps kTable37Ops = {nullptr,
                                            T37IsEmpty,
                                            UILIST_ProviderGetPosition,
                                            UILIST_ProviderSetPosition,
                                            UILIST_ProviderGoFirst,
                                            UILIST_ProviderGoLast,
                                            UILIST_ProviderGoPrev,
                                            UILIST_ProviderGoNext,
                                            T37GetItem,
                                            Never,
                                            nullptr,
                                            FreeProvider};
constexpr UILIST_ProviderOps kPairedOps = {PairedOnMessage,
                                           PairedIsEmpty,
                                           UILIST_ProviderGetPosition,
                                           UILIST_ProviderSetPosition,
                                           UILIST_ProviderGoFirst,
                                           UILIST_ProviderGoLast,
                                           UILIST_ProviderGoPrev,
                                           UILIST_ProviderGoNext,
                                           PairedGetItem,
                                           Never,
                                           nullptr,
                                           FreeProvider};
constexpr UILIST_ProviderOps kFoundOps = {FoundOnMessage,
                                          FoundIsEmpty,
                                          UILIST_ProviderGetPosition,
                                          UILIST_ProviderSetPosition,
                                          UILIST_ProviderGoFirst,
                                          UILIST_ProviderGoLast,
                                          UILIST_ProviderGoPrev,
                                          UILIST_ProviderGoNext,
                                          FoundGetItem,
                                          Never,
                                          nullptr,
                                          FoundDestroy};
}  // namespace

extern "C" {

// Member lists keep current, first and last in their own fields, not in the embedded base, so the
// base navigation functions would work on the wrong cursor here.
const UILIST_ProviderOps UILIST_MemberChannelOps = {MemberOnMessage, MemberIsEmpty, MemberGetPosition,
                                                    MemberSetPosition, MemberGoFirst, MemberGoLast,
                                                    MemberGoPrev,    MemberGoNext,  MemberGetItem,
                                                    Never,           MemberGetAux,  MemberDestroy};

const UILIST_ProviderOps UILIST_ZoneChannelOps = {ZoneOnMessage,        UILIST_ChainIsEmpty,  UILIST_ChainGetPosition,
                                                  UILIST_ChainSetPosition, UILIST_ChainGoFirst, UILIST_ChainGoLast,
                                                  UILIST_ChainGoPrev,   UILIST_ChainGoNext,   UILIST_ChainGetItem,
                                                  ZoneIsActive,         ZoneGetAux,           UILIST_ChainDestroy};

// Differs from the plain zone table only in the null slot 10, so callers have to test that slot
// before using it.
const UILIST_ProviderOps UILIST_NumberedZoneChannelOps = {
    ZoneOnMessage,      UILIST_ChainIsEmpty, UILIST_ChainGetPosition, UILIST_ChainSetPosition,
    UILIST_ChainGoFirst, UILIST_ChainGoLast, UILIST_ChainGoPrev,      UILIST_ChainGoNext,
    UILIST_ChainGetItem, ZoneIsActive,       nullptr,                 UILIST_ChainDestroy};

const UILIST_ProviderOps UILIST_ListChannelRowOps = {RowOnMessage,    RowNav::IsEmpty, RowNav::GetPosition, RowNav::SetPosition,
                                                     RowNav::GoFirst, RowNav::GoLast,  RowNav::GoPrev,      RowNav::GoNext,
                                                     RowGetItem,      Never,           RowGetAux,           RowDestroy};

const UILIST_ProviderOps UILIST_GroupRecordOps = kGroupOps;

uint32_t UILIST_FormatZonePrefixedName(uint16_t zone, const char* name, char* out, uint32_t size) {
    if (size == 0) return 0;
    // A prefix is pointless with a single zone, so it is left out for one entry in table 0x08, and
    // also for none or with the database not loaded.
    if (Entries(0x0108FF) <= 1) {
        const uint32_t n = UTIL_StrCopyBounded(out, name, size);
        return n < size ? n : size - 1;
    }
    char letters[3] = {};
    // Zone 0 shows as "?", 1 to 26 as A to Z. From 27 on the number restarts at 0 for the
    // two-letter form, so 27 passes 0 and 28 passes 1. The array keeps a third byte for the
    // terminator.
    if (zone == 0) {
        letters[0] = '?';
    } else if (zone <= 26) {
        letters[0] = static_cast<char>('A' + zone - 1);
    } else {
        UTIL_FormatBase26(zone - 27u, 2, letters, 2);
    }
    const int w = std::snprintf(out, size, "%s%s %s", letters, ":", name);
    if (w < 0) {
        out[0] = '\0';
        return 0;
    }
    // snprintf returns the length it wanted, not what it wrote. Zone 3 with "Main" is "C: Main", 7
    // characters; with size 6 the text is cut to "C: Ma" and 5 is returned.
    return static_cast<uint32_t>(w) < size ? static_cast<uint32_t>(w) : size - 1;
}

// Walks the record's circular member chain twice, first to measure it and then to fill an array in
// chain order with one element per channel. The caller owns the array; without members the result
// is null and count is 0.
UILIST_Member* UILIST_BuildMemberArray(uint16_t record, uint16_t* count) {
    *count = 0;
    bool ok = false;
    const uint16_t head = static_cast<uint16_t>(Read(0x011019, record, &ok));
    // The chain's length: members from the head back to it.
    uint32_t length = 0;
    if (ok && Exists(0x011201, head)) {
        uint16_t m = head;
        do {
            ++length;
            m = static_cast<uint16_t>(Must(0x011202, m));
            // Stops a damaged chain that loops without passing its head again. The second walk
            // follows the same links and needs no limit of its own.
            if (length > kMaxWalk) SYSERR_Fatal(0, record, SYSERR_HERE());
        } while (m != head);
    }
    if (length == 0) {
        SYSERR_Report(kErrNoMembers, SYSERR_HERE(), record, 0);
        return nullptr;
    }
    // Sized for the full chain, which is enough because merging duplicates can only make the array
    // shorter.
    auto* members = static_cast<UILIST_Member*>(OS_Malloc(sizeof(UILIST_Member) * length));
    uint16_t n = 0;
    uint16_t m = head;
    do {
        const auto channel = static_cast<uint16_t>(Must(0x011201, m));
        // Channels 5, 9, 5 give two elements: 5 with count 2, then 9 with count 1. The link kept
        // is that of the first occurrence.
        const int32_t i = MemberIndex(members, n, channel);
        if (i >= 0) {
            // The counter holds at 255 instead of rolling over to 0, so a repeated channel still
            // has a count above 1.
            if (members[i].count < 0xFF) ++members[i].count;
        } else {
            members[n++] = UILIST_Member{channel, m, 1};
        }
        m = static_cast<uint16_t>(Must(0x011202, m));
    } while (m != head);
    *count = n;
    return members;
}

ListProvider* UILIST_NewMemberChannelList(uint8_t wrap, uint16_t record, uint32_t variant) {
    auto* p = static_cast<MemberChannelListProvider*>(OS_Malloc(sizeof(MemberChannelListProvider)));
    *p = MemberChannelListProvider{};
    p->base.ops = &UILIST_MemberChannelOps;
    p->record = record;
    p->variant = variant;
    p->wrap = wrap;
    // Must come after record and variant are stored, since it reads both.
    BuildMembers(p);
    return &p->base;
}

uint32_t UILIST_MemberValueBits(const MemberChannelListProvider* p) {
    if (p->current == UILIST_MEMBER_EMPTY || p->current >= p->count) return 0;
    const uint16_t channel = p->members[p->current].channel;
    uint32_t bits = 0;
    // Bits 0, 1 and 2 mark the channel as holder of an enabled role, and bit 3 marks one that
    // occurs more than once in the chain. A channel holding the first and third role and listed
    // twice gives 1 + 4 + 8 = 13. An empty list or a position past the end gives 0.
    if (RoleEnabled(p->record, 0x011007) && Must(0x011016, p->record) == channel) bits |= 1;
    if (RoleEnabled(p->record, 0x011008) && Must(0x011017, p->record) == channel) bits |= 2;
    if (RoleEnabled(p->record, 0x01100A) && Must(0x011018, p->record) == channel) bits |= 4;
    if (p->members[p->current].count > 1) bits |= 8;
    return bits;
}

bool UILIST_MemberEnabled(void* provider) {
    const MemberChannelListProvider* p = M(static_cast<ListProvider*>(provider));
    if (p->current == UILIST_MEMBER_EMPTY || p->current >= p->count) return false;
    const UILIST_Member& m = p->members[p->current];
    // The link leads back to the member's own chain record, whose field 4 must be non-zero; the
    // channel's flag must also be clear. For a merged channel only the first occurrence is looked
    // at.
    return Read(0x011204, m.link) != 0 && DB_GetFlag010503(m.channel) == 0;
}

bool UILIST_MemberNotRole2(void* provider) {
    // Tests bit 0, the role that variant 2 starts on. With no current member the bits are 0 and
    // the answer is true; the two checks below share this.
    return (UILIST_MemberValueBits(M(static_cast<ListProvider*>(provider))) & 1) == 0;
}

bool UILIST_MemberRole3Allowed(void* provider) {
    const MemberChannelListProvider* p = M(static_cast<ListProvider*>(provider));
    // A channel that does not hold this role passes at once; for the holder, field 0x29 of the
    // record decides.
    if ((UILIST_MemberValueBits(p) & 2) == 0) return true;
    return Read(0x011029, p->record) != 0;
}

bool UILIST_MemberNotRole4(void* provider) {
    return (UILIST_MemberValueBits(M(static_cast<ListProvider*>(provider))) & 4) == 0;
}

void UILIST_PostMemberRequest(ListProvider* lp, uint8_t node, uint8_t sub) {
    const MemberChannelListProvider* p = M(lp);
    // With no valid current member the request still goes out, carrying 0xFFFF as the channel.
    const uint16_t channel =
        p->current != UILIST_MEMBER_EMPTY && p->current < p->count ? p->members[p->current].channel : kNone;
    uint8_t* m = UILIST_NewRequest(0x1CB0, 20, node, sub);
    // Channel and record fill the last four of the 20 bytes. UILIST_PostListChannelRequest uses
    // the same number and layout, so the two must stay in step.
    be::Put16(m + 16, channel);
    be::Put16(m + 18, p->record);
    UILIST_PostRequest(m);
}

ListProvider* UILIST_NewZoneChannelList(uint8_t numbered) {
    auto* p = static_cast<ChainListProvider*>(OS_Malloc(sizeof(ChainListProvider)));
    ZoneBuild(p, numbered != 0 ? &UILIST_NumberedZoneChannelOps : &UILIST_ZoneChannelOps);
    // Stored after the build, in the same order as in ZoneOnMessage.
    p->numbered = numbered;
    return &p->base;
}

ListProvider* UILIST_NewChannelEntryList(uint16_t channel) {
    bool ok = false;
    // Two lookups lead to the chain: field 1 of the channel row gives a row of table 0x05, whose
    // field 0x1C is the first entry. If either is missing, first is 0 and the list is empty.
    const uint16_t row = static_cast<uint16_t>(Read(0x010701, channel, &ok));
    const uint16_t first = ok ? static_cast<uint16_t>(Read(0x01051C, row)) : 0;
    return &UILIST_NewChainList(first, first, 0)->base;
}

bool UILIST_ZoneChannelPairable(void* provider) {
    auto* p = static_cast<ListProvider*>(provider);
    // Only type 2 items have a value that fits the flag lookup, so the type is checked first. The
    // extra item has type 0 and fails here.
    if (UILIST_ChainItemType(p) != 2) return false;
    return DB_GetFlag01052A(UILIST_ChainItemValue(p)) != 0;
}

ListProvider* UILIST_NewListChannelRowList(uint8_t wrap, uint16_t record) {
    auto* p = static_cast<ListChannelRowListProvider*>(OS_Malloc(sizeof(ListChannelRowListProvider)));
    *p = ListChannelRowListProvider{};
    p->base.ops = &UILIST_ListChannelRowOps;
    p->wrap = wrap;
    p->record = record;
    // Needs record to be set already; wrap is used only later, by RowOnMessage.
    BuildRows(p);
    return &p->base;
}

bool UILIST_ListChannelNotMember(void* provider) {
    const ListChannelRowListProvider* p = R(static_cast<ListProvider*>(provider));
    // Current and the members' channels are both rows of table 0x07, so they compare directly.
    // With no members the answer is true.
    return MemberIndex(p->members, p->count, p->current) < 0;
}

void UILIST_PostListChannelRequest(ListProvider* lp, uint8_t node, uint8_t sub) {
    uint8_t* m = UILIST_NewRequest(0x1CB0, 20, node, sub);
    // On an empty list current is already 0xFFFF, the same "no channel" that
    // UILIST_PostMemberRequest sends.
    be::Put16(m + 16, R(lp)->current);
    be::Put16(m + 18, R(lp)->record);
    UILIST_PostRequest(m);
}

ListProvider* UILIST_NewGroupRecordList(uint16_t start) {
    auto* p = static_cast<GroupRecordListProvider*>(OS_Malloc(sizeof(GroupRecordListProvider)));
    *p = GroupRecordListProvider{};
    p->base.ops = &UILIST_GroupRecordOps;
    const uint16_t n = Entries(0x0110FF);
    if (n == 0) {
        p->current = kNone;
        return &p->base;
    }
    p->first = 0;
    p->last = static_cast<uint16_t>(n - 1);
    // A start of 0xFFFF or past the end falls back to the first record: with 10 records, 4 stays 4
    // and 12 becomes 0.
    p->current = p->start = start == kNone || start >= n ? 0 : start;
    return &p->base;
}

uint16_t UILIST_GroupRecordCurrentRow(ListProvider* p) { return G(p)->current; }

bool UILIST_GroupRecordNotMode1(void* provider) {
    bool ok = false;
    const uint32_t mode = Read(0x011002, G(static_cast<ListProvider*>(provider))->current, &ok);
    // The ok test is needed because a missing mode reads as 0, which would pass as "not 1".
    return ok && mode != 1;
}

bool UILIST_GroupRecordTyped(void* provider) {
    const uint16_t row = G(static_cast<ListProvider*>(provider))->current;
    bool ok_mode = false;
    bool ok_type = false;
    const uint32_t mode = Read(0x011002, row, &ok_mode);
    const uint32_t type = Read(0x011006, row, &ok_type);
    // Both fields must exist, and at least one must be non-zero.
    return ok_mode && ok_type && (mode != 0 || type != 0);
}

bool UILIST_GroupRecordInActiveList(void* provider) {
    const uint16_t row = G(static_cast<ListProvider*>(provider))->current;
    // Only records with mode 0 and type 2 are tied to a list; the others pass whatever list is
    // active. A missing type reads as 0 and so passes too.
    if (Read(0x011002, row) != 0 || Read(0x011006, row) != 2) return true;
    return Read(0x011021, row) == UILIST_GetActiveListId();
}

ListProvider* UILIST_NewTable37List(void) {
    auto* p = static_cast<Table37ListProvider*>(OS_Malloc(sizeof(Table37ListProvider)));
    *p = Table37ListProvider{};
    p->base.ops = &kTable37Ops;
    const uint16_t n = Entries(0x0137FF);
    // Of more than eight qualifying rows the first eight in table order are kept.
    for (uint16_t r = 0; r < n && p->count < UILIST_TABLE37_ROWS; ++r) {
        const uint32_t code = Read(0x013705, r);
        // A row qualifies when field 2 is 1 and its code lies in 55 to 62, the span T37GetItem
        // maps to 0 to 7.
        if (Read(0x013702, r) != 1 || code < 55 || code > 62) continue;
        char* name = p->names[p->count];
        // A row without a name still takes a place; its text stays empty from the zeroed provider.
        if (Exists(0x013701, r)) {
            uint32_t k = DB_ReadBytes(nullptr, 0x013701, r, UILIST_TABLE37_NAME, 0, reinterpret_cast<uint8_t*>(name), 0);
            if (k > UILIST_TABLE37_NAME) k = UILIST_TABLE37_NAME;
            // The terminator can land at index UILIST_TABLE37_NAME, so each name buffer needs one
            // byte more than that.
            name[k] = '\0';
        }
        // Count moves on only now, so that name and code of a row share one index.
        p->codes[p->count++] = static_cast<uint16_t>(code);
    }
    p->base.first = 0;
    p->base.last = p->count != 0 ? static_cast<uint16_t>(p->count - 1) : 0;
    p->base.current = 0;
    return &p->base;
}

ListProvider* UILIST_NewPairedDeviceList(void) {
    auto* p = static_cast<DeviceListProvider*>(OS_Malloc(sizeof(DeviceListProvider)));
    *p = DeviceListProvider{};
    p->base.ops = &kPairedOps;
    const uint32_t n = BT_GetKnownDeviceCount();
    // The cursor stays at 0 from the zeroed provider; later changes in the number of devices
    // arrive through PairedOnMessage.
    p->base.last = n != 0 ? static_cast<uint16_t>(n - 1) : 0;
    return &p->base;
}

ListProvider* UILIST_NewDiscoveredDeviceList(void) {
    // The inquiry starts before anything is allocated, so a failure leaves nothing to free.
    // Callers must be ready for null.
    if (!BT_StartInquiry()) return nullptr;
    auto* p = static_cast<DeviceListProvider*>(OS_Malloc(sizeof(DeviceListProvider)));
    *p = DeviceListProvider{};
    p->base.ops = &kFoundOps;
    // Until the first result message arrives the extra item stands alone at position 0, so the
    // list is not empty.
    p->extra = 1;
    return &p->base;
}

void UILIST_PostDeviceRequest(ListProvider* p, uint8_t node, uint8_t sub) {
    // Reads the cursor of the embedded base, so p must be a list that navigates there, such as the
    // paired devices; a member or row list keeps its position elsewhere.
    const uint16_t index = p->current;
    uint8_t* m = UILIST_NewRequest(0x1D10, 36, node, sub);
    m[12] = static_cast<uint8_t>(index);
    be::Put32(m + 16, BT_GetKnownDeviceListFlags(index));
    char name[16] = {};
    uint32_t n = 0;
    BT_GetKnownDeviceName(index, sizeof name, name, &n);
    // The name takes bytes 20 to 34 and byte 35 holds its length. It is capped at 15 so a longer
    // reported length cannot run into that byte: a length of 20 copies 15 and stores 15.
    std::memcpy(m + 20, name, n < 15 ? n : 15);
    m[35] = static_cast<uint8_t>(n < 15 ? n : 15);
    UILIST_PostRequest(m);
}

// Meant for the found-device list with the cursor on a device, as the position is passed on as the
// device index.
void UILIST_ConnectDeviceAt(ListProvider* p) { BT_ConnectFoundDevice(p->current); }

}  // extern "C"

