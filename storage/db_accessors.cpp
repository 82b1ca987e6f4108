// Typed configuration accessors of database 1.
#include "storage/db_accessors.h"

#include <cstdlib>
#include <cstring>

#include "storage/db_image.h"
#include "system/syserr.h"
#include "system/util_text.h"

namespace {

// Reads typed values from configuration database 1 and follows the links between its tables. Plain
// getters go through Read, which stops when the database is not loaded; linked getters first turn
// a destination index into a record number with Record, then use that number as the entry of
// further parameters. Rings and chains are followed link by link under a WalkGuard. The current
// selection is resolved once from a settings item or from database defaults, then cached; the
// settings services come from DB_SetAccessorServices, and reads and writes of settings do nothing
// without them.
const DB_AccessorServices* g_services = nullptr;
uint8_t g_kind_override = 0;
uint8_t g_cached_flag = 0;
bool g_selection_valid = false;
uint8_t g_selection = DB_SELECTION_NONE;

[[noreturn]] void Stop(uint32_t info) { SYSERR_Fatal(0, info, SYSERR_CALLER()); }

void Need1() {
    if (!DB_IsLoaded(1)) Stop(0);
}

// Element 0 of a database-1 parameter (the database must be loaded).
uint32_t Read(DB_ParamId id, uint32_t entry) {
    Need1();
    return DB_ReadParam(nullptr, id, entry, 0, 0, 0, 0);
}
uint16_t Read16(DB_ParamId id, uint32_t entry) { return static_cast<uint16_t>(Read(id, entry)); }
uint8_t Read8(DB_ParamId id, uint32_t entry) { return static_cast<uint8_t>(Read(id, entry)); }
// Tests the full 32-bit value before narrowing: 256 gives 1 here, while Read8 would cut it to 0.
uint8_t Flag(DB_ParamId id, uint32_t entry) { return Read(id, entry) != 0 ? 1 : 0; }
uint16_t Count(DB_ParamId table_id) {
    Need1();
    // The entry count is asked for with 0xFF as the low byte, so table 0x014900 becomes 0x0149FF.
    return DB_GetEntryCount(nullptr, table_id | 0xFF);
}

// The address record linked from a destination index, or false.
bool Record(uint32_t index, uint16_t* record) { return DB_LookupEntry0105(index, record); }

// Narrows [first, end) to key on a field; false when nothing matches.
bool Narrow(DB_ParamId id, uint32_t key, uint16_t* first, uint16_t* end) {
    // first and end are both input and output: they hold the range to search and come back as the
    // matching part. Callers chain two calls to match a key and then a sub-key within it, so the
    // order of the calls matters.
    Need1();
    return DB_FindKeyRange(nullptr, id, key, first, end);
}

// Walk guard: a ring or chain longer than its table's entry count does not
// close (a damaged image) and is stopped instead of looping for ever.
struct WalkGuard {
    uint32_t left;
    // With three entries left starts at 4: four steps pass and the fifth stops. The spare step
    // lets a walk over the whole table finish.
    explicit WalkGuard(DB_ParamId table) : left(Count(table) + 1u) {}
    void Step() {
        if (left-- == 0) Stop(0);
    }
};

uint32_t Items(uint32_t item, uint8_t* value) {
    if (g_services == nullptr || g_services->settings_read == nullptr) {
        *value = 0;
        return 0;
    }
    // Returns 1 when the service delivered the byte, so callers can tell a stored 0 from a setting
    // that could not be read.
    return g_services->settings_read(item, value, 1) ? 1 : 0;
}

void WriteItem(uint32_t item, uint8_t value) {
    // Only settings_begin is tested, so a service table that sets it must set settings_write and
    // settings_commit too. When there is no service, or begin refuses, the value is dropped and
    // the caller is not told.
    if (g_services == nullptr || g_services->settings_begin == nullptr) return;
    if (!g_services->settings_begin()) return;
    g_services->settings_write(item, &value, 1);
    g_services->settings_commit();
}

// Copies at most size - 1 bytes of text 0x014900 at link, terminated.
uint32_t ReadPoolText(uint32_t link, char* buffer, uint32_t size) {
    if (size == 0) return 0;
    // One byte is held back for the terminator: a buffer of 15 takes at most 14 bytes of text.
    const uint32_t n = DB_ReadBytes(nullptr, 0x014900, link, size - 1, 0, reinterpret_cast<uint8_t*>(buffer), 0);
    buffer[n] = '\0';
    return n;
}

char DigitChar(uint8_t code) {
    static constexpr char kChars[] = "0123456789ABCDEF-GVQX";
    // The string has 21 characters, so codes 0 to 20 are valid: 16 gives '-', 18 gives 'V' and 20
    // gives 'X'. Higher codes give NUL, which AppendDigits leaves out.
    return code <= 20 ? kChars[code] : '\0';
}

// Appends c while room for the terminator remains.
void Append(char* buffer, uint32_t size, uint32_t* length, char c) {
    // With size 5 and length 3 the character goes to position 3 and the terminator to 4; at length
    // 4 nothing more is added. Text that does not fit is cut without a sign to the caller.
    if (*length + 1 < size) {
        buffer[(*length)++] = c;
        buffer[*length] = '\0';
    }
}

// Appends the characters of a digit array read for entry at id; the number
// of codes read.
uint32_t AppendDigits(uint32_t entry, uint32_t id, char* buffer, uint32_t size, uint32_t* length, bool dash) {
    // One more than the maximum, because DB_ReadDigitArray writes its end mark behind the last
    // code.
    uint8_t codes[DB_DIGIT_ARRAY_MAX + 1];
    const uint32_t n = DB_ReadDigitArray(entry, id, codes, DB_DIGIT_ARRAY_MAX);
    // The dash is written only between two parts, so an empty array causes neither a leading nor a
    // double dash.
    if (n != 0 && dash && *length != 0) Append(buffer, size, length, '-');
    for (uint32_t k = 0; k < n; ++k) {
        const char c = DigitChar(codes[k]);
        if (c != '\0') Append(buffer, size, length, c);
    }
    return n;
}

// Walks the text ring from start by 0x014902 n times; false when it comes
// back to the start.
bool RingStep(uint16_t start, uint32_t n, uint16_t* out) {
    // Link 0 means there is no ring.
    if (start == 0) return false;
    WalkGuard guard(0x014900);
    uint16_t e = start;
    for (uint32_t k = 0; k < n; ++k) {
        guard.Step();
        e = Read16(0x014902, e);
        // In a ring of three, n = 0 gives the start's value and n = 2 the third member's, while n
        // = 3 is back at the start and fails. Callers can therefore list a ring by counting n up
        // until false.
        if (e == start) return false;
    }
    *out = Read16(0x014904, e);
    return true;
}

uint8_t SelectionFlag0182(DB_ParamId id, bool need_state) {
    Need1();
    // A missing cp_state service counts as not being in state 3, so the flag reads as 0.
    if (need_state && (g_services == nullptr || g_services->cp_state == nullptr || g_services->cp_state() != 3)) {
        return 0;
    }
    const uint16_t e = DB_GetSelectionIndex();
    return e == 0xFFFF ? 0 : Flag(id, e);
}

uint32_t ReadLinkedText(DB_ParamId id, uint32_t index, char* buffer, uint32_t size, uint32_t* out_length,
                        uint32_t* out_number) {
    uint32_t n = 0;
    uint32_t number = 0;
    if (size != 0) buffer[0] = '\0';
    // Unlike the plain getters, this does not stop when the database is missing: length and number
    // come back as 0 and the text is empty.
    if (DB_IsLoaded(1)) {
        const uint16_t link = Read16(id, index);
        // The number is the link's distance from the base link in entry 1 of 0x014F00: link 120
        // with base 100 gives 20. It is worked out even when no text is copied, so a caller can
        // pass size 0 to get the number alone.
        number = static_cast<uint32_t>(link) - Read16(0x014F00, 1);
        if (link != 0 && size >= 2) n = ReadPoolText(link, buffer, size);
    }
    if (out_length != nullptr) *out_length = n;
    if (out_number != nullptr) *out_number = number;
    return n;
}

}  // namespace

extern "C" {

void DB_SetAccessorServices(const DB_AccessorServices* services) { g_services = services; }

// Makes the next DB_GetSelection resolve the selection afresh. The installed services are kept.
void DB_ResetAccessors(void) {
    g_kind_override = 0;
    g_cached_flag = 0;
    g_selection_valid = false;
    g_selection = DB_SELECTION_NONE;
}

// ---------------------------------------------------------------- plain getters

uint16_t DB_GetParam010700(uint32_t index) { return Read16(0x010700, index); }
uint16_t DB_GetParam010701(uint32_t index) { return Read16(0x010701, index); }
uint16_t DB_GetParam011021(uint32_t index) { return Read16(0x011021, index); }
uint16_t DB_GetParam010518At(uint32_t index) { return Read16(0x010518, index); }
// Takes two steps: index gives an entry through 0x010701, and that entry gives the record number
// through 0x010518. DB_GetParam010518At skips the first step, so the two expect different kinds of
// index.
uint16_t DB_GetParam010518(uint32_t index) { return Read16(0x010518, DB_GetParam010701(index)); }
uint16_t DB_GetParam011522(uint32_t index) { return Read16(0x011522, index); }
uint16_t DB_GetParam011522Via0701(uint32_t index) { return DB_GetParam011522(DB_GetParam010518(index)); }
uint16_t DB_GetParam011550(uint32_t index) { return Read16(0x011550, index); }

uint8_t DB_GetFlag010503(uint32_t index) {
    const uint16_t link = DB_GetParam010701(index);
    // 0xFFFF means no link here and must not be used as an entry. The stop reports the index the
    // caller passed, not the link.
    if (link == 0xFFFF) Stop(index);
    return Flag(0x010503, link);
}

uint8_t DB_GetFlag01052A(uint32_t index) { return Flag(0x01052A, DB_GetParam010701(index)); }
uint8_t DB_GetFlag010907(void) { return Flag(0x010907, 0); }
uint8_t DB_GetSetting53Switch(void) { return Flag(0x01220C, 0); }
// Only the value 1 counts as set; 2 gives 0 here, where Flag would give 1.
uint8_t DB_GetFlag012215(void) { return Read(0x012215, 0) == 1 ? 1 : 0; }
uint8_t DB_GetFlag012622(void) { return Flag(0x012622, 0); }

uint8_t DB_HasEqualPair(uint32_t index) { return Read(0x01050F, index) == Read(0x010510, index) ? 1 : 0; }

uint8_t DB_HasEqualPairChecked(uint32_t index) {
    uint16_t i = 0;
    // An index out of range answers 1, the same as an equal pair.
    return DB_CheckIndex0105(index, &i) ? DB_HasEqualPair(i) : 1;
}

// While the override is set, each record reads as kind 0. The getters that ask for kind 4, 5 or 6
// through this function then behave as if the record did not match.
uint8_t DB_GetEntryKind(uint32_t record) { return g_kind_override != 0 ? 0 : Read8(0x011526, record); }
uint8_t DB_GetEntryKindVia0518(uint32_t index) { return DB_GetEntryKind(DB_GetParam010518(index)); }
uint8_t DB_IsEntryKind6(uint32_t record) { return DB_GetEntryKind(record) == 6 ? 1 : 0; }
uint8_t DB_GetParam015516(uint32_t entry) { return Read8(0x015516, entry); }
uint8_t DB_GetParam015517(uint32_t entry) { return Read8(0x015517, entry); }
uint8_t DB_GetParam01551B(uint32_t entry) { return Read8(0x01551B, entry); }
uint8_t DB_GetParam01551E(uint32_t entry) { return Read8(0x01551E, entry); }
uint16_t DB_GetParam015518(uint32_t entry) { return Read16(0x015518, entry); }
uint16_t DB_GetParam01551A(uint32_t entry) { return Read16(0x01551A, entry); }
uint16_t DB_GetParam01551D(uint32_t entry) { return Read16(0x01551D, entry); }
uint8_t DB_GetFlag015519(uint32_t entry) { return Flag(0x015519, entry); }

uint8_t DB_GetFlag015515ForKind6(uint32_t record) {
    // The value of 0x011522 is an entry of table 0155 only for kind 6, so the kind is tested
    // before it is followed.
    return DB_IsEntryKind6(record) != 0 ? Flag(0x015515, DB_GetParam011522(record)) : 0;
}

uint8_t DB_GetParam011555IfEnabled(uint32_t record) {
    return Read(0x011556, record) != 0 ? Read8(0x011555, record) : 0;
}

uint16_t DB_GetParam011557IfEnabled(uint32_t record) {
    // 0xFFFF comes back both when 0x011556 is off and when 0x011555 itself is 0.
    return DB_GetParam011555IfEnabled(record) != 0 ? Read16(0x011557, record) : 0xFFFF;
}

// ---------------------------------------------------------------- linked getters

bool DB_CheckIndex0105(uint32_t index, uint16_t* out) {
    // Not loaded: no entries, every index is invalid.
    const uint16_t count = DB_IsLoaded(1) ? DB_GetEntryCount(nullptr, 0x0105FF) : 0;
    // With 12 entries, index 11 passes and 12 fails.
    if (index < count) {
        *out = static_cast<uint16_t>(index);
        return true;
    }
    *out = 0xFFFF;
    return false;
}

// On failure the link is set to 0xFFFF, so a caller that ignores the result still does not see an
// old value.
bool DB_LookupEntry0105(uint32_t index, uint16_t* out_link) {
    uint16_t i = 0;
    if (!DB_CheckIndex0105(index, &i)) {
        *out_link = 0xFFFF;
        return false;
    }
    *out_link = Read16(0x010518, i);
    return true;
}

uint16_t DB_GetLinkedParam011522(uint32_t index) {
    uint16_t r = 0;
    // An invalid index gives 0xFFFF here, while several linked getters below give 0.
    return Record(index, &r) ? Read16(0x011522, r) : 0xFFFF;
}

bool DB_GetLinkedParam011523(uint32_t index, uint16_t* out) {
    uint16_t r = 0;
    if (!Record(index, &r)) {
        *out = 0xFFFF;
        return false;
    }
    *out = Read16(0x011523, r);
    return true;
}

uint8_t DB_GetLinkedKind(uint32_t index) {
    uint16_t r = 0;
    return Record(index, &r) ? DB_GetEntryKind(r) : 0;
}

uint8_t DB_IsLinkedKind6(uint32_t index) { return DB_GetLinkedKind(index) == 6 ? 1 : 0; }

uint8_t DB_GetFlag01156A(uint32_t index) {
    uint16_t r = 0;
    return Record(index, &r) ? Flag(0x01156A, r) : 0;
}

uint16_t DB_GetLinkedParam011576(uint32_t index) {
    uint16_t r = 0;
    if (!Record(index, &r)) return 0;
    const uint8_t kind = DB_GetEntryKind(r);
    // Kinds 5 and 7 have no mode, nor do records with flag 0x01156A clear. DB_GetLinkedLengthLimit
    // turns the resulting 0 into a limit of 0.
    if (kind == 5 || kind == 7 || Flag(0x01156A, r) == 0) return 0;
    return Read16(0x011576, r);
}

// Generates getters that need no check of the kind. An invalid index gives 0, which a caller
// cannot tell from a stored 0.
#define DB_LINKED_PLAIN(name, id)               \
    uint16_t name(uint32_t index) {             \
        uint16_t r = 0;                         \
        return Record(index, &r) ? Read16(id, r) : 0; \
    }
DB_LINKED_PLAIN(DB_GetLinkedParam011572, 0x011572)
DB_LINKED_PLAIN(DB_GetLinkedParam01154C, 0x01154C)
DB_LINKED_PLAIN(DB_GetLinkedParam011550, 0x011550)
DB_LINKED_PLAIN(DB_GetLinkedParam01156C, 0x01156C)
#undef DB_LINKED_PLAIN

uint8_t DB_GetLinkedFlag011546(uint32_t index) {
    // The selection index is not an entry of table 0105, so it is resolved through table 0182
    // before Record is tried.
    if (index == DB_INDEX_SELECTION) {
        const uint16_t e = DB_FindEntry0182ForSelection();
        return e == 0xFFFF ? 0 : Flag(0x01820A, e);
    }
    uint16_t r = 0;
    return Record(index, &r) ? Flag(0x011546, r) : 0;
}

uint16_t DB_GetLinkedParam019203(uint32_t index) {
    uint16_t r = 0;
    // For kind 4 the value of 0x011522 is the entry in table 0192; for another kind it must not be
    // used there.
    if (!Record(index, &r) || DB_GetEntryKind(r) != 4) return 0;
    return Read16(0x019203, DB_GetParam011522(r));
}

uint8_t DB_GetEntryNumber011525(uint32_t index) {
    if (index == DB_INDEX_SELECTION) {
        const uint8_t s = DB_GetSelection();
        // The number shown is one above the stored id: selection 3 gives 4. 255 means no number,
        // as it does for an invalid index below.
        return s == DB_SELECTION_NONE ? 255 : static_cast<uint8_t>(s + 1);
    }
    if (index == DB_INDEX_RESERVED) {
        // The reserved index is reported but does not stop the firmware; the caller goes on with
        // 0.
        SYSERR_Report(DB_ERR_RESERVED_INDEX_NUMBER, SYSERR_CALLER(), index, 0);
        return 0;
    }
    uint16_t r = 0;
    return Record(index, &r) ? Read8(0x011525, r) : 255;
}

uint32_t DB_GetLinkedValueLimit(uint32_t index) { return DB_GetLinkedKind(index) == 6 ? DB_LINKED_VALUE_LIMIT : 0; }

uint32_t DB_GetParam015501Value(uint32_t index) {
    // The special indices are sorted out before Record, which knows only entries of table 0105.
    if (index == DB_INDEX_NONE) return 0;
    if (index == DB_INDEX_SELECTION) {
        const uint16_t e = DB_FindEntry0173ForSelection();
        return e == 0xFFFF ? 0 : Read16(0x017800, e);
    }
    if (index == DB_INDEX_RESERVED) {
        SYSERR_Report(DB_ERR_RESERVED_INDEX_VALUE, SYSERR_CALLER(), index, 0);
        return 0;
    }
    uint16_t r = 0;
    if (!Record(index, &r) || DB_GetEntryKind(r) != 6) return 0;
    return Read(0x015501, DB_GetParam011522(r));
}

uint16_t DB_GetLinkedLengthLimit(uint32_t index) {
    const uint16_t mode = DB_GetLinkedParam011576(index);
    if (mode == 1) return 128;
    if (mode != 2) return 0;
    const uint16_t entry = DB_GetLinkedParam011522(index);
    uint32_t m = DB_GetParam015518(entry);
    if (m > 1266) m = 1266;
    // A maximum size too small for the header leaves no room (not a huge limit).
    const uint32_t header = DB_GetFlag015519(entry) != 0 ? 5 : 28;
    if (m < header + 2) return 0;
    // Each unit takes two bytes and one unit is held back. A size of 1266 with the 28-byte header
    // gives 1238 / 2 - 1 = 618, with the 5-byte header 1261 / 2 - 1 = 629. A size of 30 with
    // header 28 gives 0, the smallest case that passes the test above.
    return static_cast<uint16_t>(((m - header) >> 1) - 1);
}

uint8_t DB_IsLinkedKind5(uint32_t index) {
    // 255 means the flag is clear or the index has no record; only 0 and 1 answer the question
    // about the kind.
    if (DB_GetLinkedFlag011546(index) == 0) return 255;
    return DB_GetLinkedKind(index) == 5 ? 1 : 0;
}

uint8_t DB_GetLinkedCapacity(uint32_t index) {
    if (DB_GetLinkedFlag011546(index) == 0) return 255;
    // The flag test above already handles the selection index, but the record's kind does not
    // exist for it, so the capacity comes from the selection's kind. Kind 3, no selection, ends at
    // 255.
    if (index == DB_INDEX_SELECTION) {
        const uint8_t k = DB_GetSelectionKind();
        return (k == 0 || k == 2) ? 127 : k == 1 ? 31 : 255;
    }
    const uint8_t kind = DB_GetLinkedKind(index);
    return kind == 5 ? 239 : kind == 6 ? 99 : 255;
}

// ---------------------------------------------------------------- selection

bool DB_IsSelectionIdValid(uint32_t id) {
    const uint16_t n = Count(0x016A00);
    for (uint32_t e = 0; e < n; ++e) {
        if (Read(0x016A04, e) == id) return true;
    }
    return false;
}

uint8_t DB_GetSelection(void) {
    if (g_selection_valid) return g_selection;
    // This result is not cached, so a call made before the database is loaded does not fix the
    // answer for later calls.
    if (!DB_IsLoaded(1) || DB_GetEntryCount(nullptr, 0x016AFF) == 0) return DB_SELECTION_NONE;
    uint8_t stored = 0;
    // A stored id is used only while table 016A still has it; after a change of the database an
    // outdated one falls through to the defaults.
    if (Items(DB_SETTING_SELECTION, &stored) != 0 && DB_IsSelectionIdValid(stored)) {
        g_selection = stored;
        g_selection_valid = true;
        return stored;
    }
    // The first entry's id is the default when no valid preference follows.
    uint8_t id = Read8(0x016A04, 0);
    const uint32_t preferred = Read(0x012219, 0);
    // The preference is stored one higher so that 0 can mean none: 4 asks for id 3. An id missing
    // from the table leaves the first entry's id in place.
    if (preferred != 0 && DB_IsSelectionIdValid(preferred - 1)) id = static_cast<uint8_t>(preferred - 1);
    // Writes the default back so that later starts find it in the settings. The cache is set even
    // when that write could not be made.
    DB_StoreSelection(id);
    g_selection = id;
    g_selection_valid = true;
    return id;
}

void DB_StoreSelection(uint32_t id) {
    // An id that table 016A does not have is a fatal stop. A valid one goes to the settings only;
    // the cached selection is left as it is, so DB_GetSelection answers from the cache until
    // DB_ResetAccessors.
    if (!DB_IsSelectionIdValid(id)) Stop(id);
    WriteItem(DB_SETTING_SELECTION, static_cast<uint8_t>(id));
}

// Turns the selection's id into its position in table 016A, which the other fields of that table
// are read by. Through Count it stops when the database is not loaded, although DB_GetSelection
// alone would not.
uint16_t DB_GetSelectionIndex(void) {
    const uint8_t s = DB_GetSelection();
    const uint16_t n = Count(0x016A00);
    for (uint32_t e = 0; e < n; ++e) {
        if (Read(0x016A04, e) == s) return static_cast<uint16_t>(e);
    }
    return 0xFFFF;
}

uint8_t DB_GetSelectionKind(void) {
    const uint16_t e = DB_GetSelectionIndex();
    // 3 stands for no selection; callers that test for 0, 1 and 2 let it fall to their default.
    return e == 0xFFFF ? 3 : Read8(0x016A05, e);
}

uint8_t DB_GetKindForSelectionA(uint32_t index) {
    if (index != DB_INDEX_SELECTION) return 0;
    const uint8_t k = DB_GetSelectionKind();
    // Selection kinds 0 and 2 are treated alike, here and in DB_GetKindForSelectionB. 0 means no
    // answer, for another index as well as for an unknown kind.
    return (k == 0 || k == 2) ? 2 : k == 1 ? 7 : 0;
}

uint8_t DB_GetKindForSelectionB(uint32_t index) {
    if (index != DB_INDEX_SELECTION) return 0;
    const uint8_t k = DB_GetSelectionKind();
    return (k == 0 || k == 2) ? 1 : k == 1 ? 6 : 0;
}

uint16_t DB_FindEntryInRange(uint32_t field_id, uint32_t offset, uint32_t key) {
    uint16_t first = 0;
    // Clearing the low byte turns a field id into its table: 0x018213 gives 0x018200. The search
    // starts with the whole table as its range.
    uint16_t end = Count(field_id & 0xFFFF00);
    if (!Narrow(field_id, key, &first, &end)) return 0xFFFF;
    // Added in 32 bits so that a large offset cannot wrap round into the range. For a match of
    // entries 5 to 7, first is 5 and end is 8: offset 2 gives 7, offset 3 gives 0xFFFF.
    const uint32_t e = uint32_t{first} + offset;
    return e < end ? static_cast<uint16_t>(e) : 0xFFFF;
}

uint16_t DB_FindEntryForSelection(uint32_t field_id, uint32_t offset) {
    return DB_FindEntryInRange(field_id, offset, DB_GetSelection());
}

uint16_t DB_FindEntry0182ForSelection(void) { return DB_FindEntryForSelection(0x018213, 0); }
uint16_t DB_FindEntry0173ForSelection(void) { return DB_FindEntryForSelection(0x017314, 0); }


uint8_t DB_GetFlag01821AForSelection(void) { return SelectionFlag0182(0x01821A, true); }
uint8_t DB_GetFlag01821CForSelection(void) { return SelectionFlag0182(0x01821C, true); }
uint8_t DB_GetFlag018215ForSelection(void) { return SelectionFlag0182(0x018215, false); }

// ---------------------------------------------------------------- texts and digits

uint32_t DB_ReadEntryText014900(uint32_t index, char* buffer, uint32_t size, uint32_t* out_length) {
    uint32_t n = 0;
    // Terminated before anything is read, so link 0 leaves an empty text. With size 0 the buffer
    // is not touched.
    if (size != 0) buffer[0] = '\0';
    const uint16_t link = Read16(0x010703, index);
    if (link != 0 && size >= 2) n = ReadPoolText(link, buffer, size);
    if (out_length != nullptr) *out_length = n;
    return n;
}


uint32_t DB_ReadLinkedText010700(uint32_t index, char* buffer, uint32_t size, uint32_t* out_length,
                                 uint32_t* out_number) {
    return ReadLinkedText(0x010700, index, buffer, size, out_length, out_number);
}

uint32_t DB_ReadLinkedText011021(uint32_t index, char* buffer, uint32_t size, uint32_t* out_length,
                                 uint32_t* out_number) {
    return ReadLinkedText(0x011021, index, buffer, size, out_length, out_number);
}

void DB_ReadTextForFormat(uint32_t link, uint32_t arg_count, const char* const* args, uint32_t size, char* out) {
    // A template longer than 14 characters is cut before its placeholders are filled.
    char text[15];
    Need1();
    ReadPoolText(link, text, sizeof text);
    UTIL_FillTemplate(text, arg_count, args, size, out);
}

uint32_t DB_FormatLocalName(char* buffer, uint32_t size, uint32_t index) {
    if (size == 0) return 0;
    buffer[0] = '\0';
    const uint8_t number = DB_GetEntryNumber011525(index);
    // 255 means there is no number, and the name stays empty. Number 4 gives "local-4"; a small
    // buffer cuts the name, and the returned length is that of the cut text.
    if (number == 255) return 0;
    char digits[12];
    UTIL_FormatDecimal(number, digits, sizeof digits);
    UTIL_StrCopyBounded(buffer, "local-", size);
    UTIL_StrCatBounded(buffer, digits, size);
    return static_cast<uint32_t>(std::strlen(buffer));
}

// The buffer must hold size + 1 codes, because the end mark goes behind the last one read. A
// missing database or field is a fatal stop, except for 0x014C03, which may be absent and then
// reads as empty.
uint32_t DB_ReadDigitArray(uint32_t entry, uint32_t id, uint8_t* buffer, uint32_t size) {
    constexpr uint32_t kOptional = 0x014C03;
    // Set first, so that each early return leaves a valid empty array.
    buffer[0] = DB_DIGIT_END;
    if (!DB_IsLoaded(DB_IdDatabase(id))) {
        if (id == kOptional) return 0;
        Stop(id);
    }
    uint16_t link = 0;
    if (DB_ReadArray(nullptr, id, entry, 1, 1, &link, 0) == 0) {
        if (id == kOptional) return 0;
        Stop(id);
    }
    // The field exists but links to no digits, which is an empty array rather than an error.
    if (link == 0) return 0;
    const uint32_t n = DB_ReadBytes(nullptr, 0x011E02, link, size, 0, buffer, 0);
    buffer[n] = DB_DIGIT_END;
    return n;
}

bool DB_DigitCodeValue(const uint8_t* codes, uint32_t count, uint8_t* out) {
    // A single code may go up to 15, while two codes must both be decimal digits: {12} and {1, 2}
    // both give 12, {1, 10} fails. Failure sets 100, which lies outside the possible values 0 to
    // 99.
    if (count == 1 && codes[0] <= 15) {
        *out = codes[0];
        return true;
    }
    if (count == 2 && codes[0] <= 9 && codes[1] <= 9) {
        *out = static_cast<uint8_t>(codes[0] * 10 + codes[1]);
        return true;
    }
    *out = 100;
    return false;
}

bool DB_DigitCodeOrMarker(uint8_t* out, const uint8_t* codes, uint32_t count) {
    // Tested first because codes[0] means nothing in an empty array.
    if (count == 0) {
        *out = 100;
        return false;
    }
    // Codes 18 and 19 in first place are markers, and what follows them is ignored. Their results
    // 101 and 102 lie above both the values 0 to 99 and the 100 for no value, so one byte can
    // carry all three cases.
    if (codes[0] == 18) {
        *out = 101;
        return true;
    }
    if (codes[0] == 19) {
        *out = 102;
        return true;
    }
    return DB_DigitCodeValue(codes, count, out);
}

uint8_t DB_GetDigitValue014C03(uint32_t entry) {
    uint8_t codes[DB_DIGIT_ARRAY_MAX + 1];
    const uint32_t n = DB_ReadDigitArray(entry, 0x014C03, codes, DB_DIGIT_ARRAY_MAX);
    uint8_t value = 100;
    // The result can be ignored, as value is set on failure too: an absent or unusable array gives
    // 100.
    DB_DigitCodeOrMarker(&value, codes, n);
    return value;
}

uint32_t DB_FormatDigitString(uint32_t entry, char* buffer, uint32_t size) {
    if (size == 0) return 0;
    buffer[0] = '\0';
    uint32_t length = 0;
    // Joins the fields 0x014C00 to 0x014C03 with dashes, leaving out empty ones: "12", nothing,
    // "345", nothing gives "12-345".
    for (uint32_t k = 0; k < 4; ++k) AppendDigits(entry, 0x014C00 + k, buffer, size, &length, true);
    return length;
}

uint32_t DB_FormatDigitFields(uint32_t entry, char* buffer, uint32_t size) {
    if (size == 0) return 0;
    buffer[0] = '\0';
    uint32_t length = 0;
    for (uint32_t k = 0; k < 4; ++k) {
        // Digit fields and dash counts alternate: 0x013102 holds digits, 0x013103 the number of
        // dashes after them, up to 0x013108 and 0x013109. 0x01310A holds the last digits, which no
        // dash count follows. Digits 12, one dash and digits 3 give "12-3".
        AppendDigits(entry, 0x013102 + 2 * k, buffer, size, &length, false);
        const uint32_t dashes = Read(0x013103 + 2 * k, entry);
        for (uint32_t d = 0; d < dashes; ++d) Append(buffer, size, &length, '-');
    }
    AppendDigits(entry, 0x01310A, buffer, size, &length, false);
    return length;
}

bool DB_ParseDestinationNumber(uint32_t index, const char* text, uint32_t* out, uint32_t allow_same) {
    *out = 0;
    if (text == nullptr) return false;
    // Reading ends at the first character that is not a digit, so "12a" gives 12; text without a
    // leading number gives 0 and is refused below.
    const long value = std::strtol(text, nullptr, 10);
    // The sign is tested before the cast, since a negative value would turn into a huge unsigned
    // one. The limit is 0 unless the index links to kind 6, so other indices refuse each number.
    if (value <= 0 || static_cast<unsigned long>(value) > DB_GetLinkedValueLimit(index)) return false;
    // The destination's own number is refused unless allow_same is set.
    if (allow_same == 0 && static_cast<uint32_t>(value) == DB_GetParam015501Value(index)) return false;
    *out = static_cast<uint32_t>(value);
    return true;
}

// ---------------------------------------------------------------- lookups and walks

bool DB_GetSelectorChainEntry(uint32_t key, uint32_t n, uint16_t* out) {
    return RingStep(Read16(0x01051C, key), n, out);
}

bool DB_GetRingMember(uint32_t record, uint32_t n, uint16_t* out) {
    // The kind decides which table holds the start of the text ring; other kinds have none. While
    // the kind override is set this fails for each record.
    const uint8_t kind = DB_GetEntryKind(record);
    uint16_t start = 0;
    if (kind == 1) {
        start = Read16(0x011D0E, DB_GetParam011522(record));
    } else if (kind == 2) {
        start = Read16(0x014003, DB_GetParam011522(record));
    } else {
        return false;
    }
    return RingStep(start, n, out);
}

bool DB_GetLinkedRingMember(uint32_t index, uint32_t n, uint16_t* out) {
    uint16_t r = 0;
    return Record(index, &r) && DB_GetRingMember(r, n, out);
}

uint32_t DB_CountChain011019(uint32_t key) {
    const uint16_t start = Read16(0x011019, key);
    // Link 0 means an empty chain, so entry 0 is not followed.
    if (start == 0) return 0;
    WalkGuard guard(0x011200);
    uint32_t n = 0;
    uint16_t e = start;
    do {
        guard.Step();
        ++n;
        e = Read16(0x011202, e);
    } while (e != start && e != 0);
    return n;
}

uint32_t DB_CountNestedChain011019(uint32_t key) {
    const uint16_t start = Read16(0x011019, key);
    if (start == 0) return 0;
    WalkGuard guard(0x011200);
    uint32_t n = 0;
    uint16_t e = start;
    do {
        guard.Step();
        // An entry with 0x011205 equal to 1 stands for another list, whose members are counted in
        // its place: two plain entries and a nested list of three give 5. The inner count does not
        // look for further nesting, so the depth ends at one level.
        n += Read(0x011205, e) == 1 ? DB_CountChain011019(Read16(0x011201, e)) : 1;
        e = Read16(0x011202, e);
    } while (e != start && e != 0);
    return n;
}

bool DB_FindInChain011019(uint32_t key, uint32_t value, uint16_t* out) {
    const uint16_t start = Read16(0x011019, key);
    // The caller must know that the key has a chain: a missing one is a fatal stop here, while the
    // counting functions return 0.
    if (start == 0) Stop(key);
    WalkGuard guard(0x011200);
    uint16_t e = start;
    do {
        guard.Step();
        // The result is the chain entry that holds the value, not the value. When nothing matches,
        // out is left unwritten.
        if (Read(0x011201, e) == value) {
            *out = e;
            return true;
        }
        e = Read16(0x011202, e);
    } while (e != start && e != 0);
    return false;
}

uint16_t DB_GetChainFirstValue(uint32_t key) { return Read16(0x011201, Read16(0x011019, key)); }

bool DB_FindMarkedRingMember(uint32_t entry, uint16_t* out) {
    // The entry's own link leads into the ring, so the walk begins there and looks for the first
    // member marked 2. What is returned is that member's link, not its position in the ring.
    const uint16_t start = Read16(0x014904, entry);
    WalkGuard guard(0x014900);
    uint16_t m = start;
    do {
        guard.Step();
        if (Read(0x014901, m) == 2) {
            *out = Read16(0x014904, m);
            return true;
        }
        m = Read16(0x014902, m);
    } while (m != start && m != 0);
    return false;
}

bool DB_FindRingEntryForKey(uint32_t index, uint16_t* out) {
    bool walked = false;
    // Two kinds of failure are kept apart: no ring to search returns false, while a full turn
    // without the key is a fatal stop. DB_SearchRingEntryForKey leaves that decision to its
    // caller.
    if (DB_SearchRingEntryForKey(index, out, &walked)) return true;
    if (walked) Stop(index);  // a full turn without the key
    return false;
}

bool DB_SearchRingEntryForKey(uint32_t index, uint16_t* out, bool* walked) {
    *walked = false;
    // The ring's head is kept in entry 43 of 0x014F00. A head whose 0x014901 is 0 starts no
    // search, so walked stays false.
    const uint16_t head = Read16(0x014F00, 43);
    if (Read(0x014901, head) == 0) return false;
    const uint16_t key = DB_GetParam010700(index);
    WalkGuard guard(0x014900);
    uint16_t m = head;
    do {
        guard.Step();
        // A member does not hold the key itself: its link names a list, and the list's 0x011021 is
        // compared with the key taken from index.
        const uint16_t list = Read16(0x014904, m);
        if (Read16(0x011021, list) == key) {
            *out = list;
            return true;
        }
        m = Read16(0x014902, m);
    } while (m != head);
    *walked = true;
    return false;
}

bool DB_IsKeyInRing(uint32_t index) {
    uint16_t list = 0;
    uint16_t member = 0;
    // The order matters: list is set only when the first search succeeds. The index then has to be
    // a value in that list's chain, and a list without a chain is a fatal stop.
    return DB_FindRingEntryForKey(index, &list) && DB_FindInChain011019(list, index, &member);
}

bool DB_GetListMode(uint32_t index, uint16_t* out) {
    // Out of range gives mode 1 together with false, so a caller that ignores the result still
    // gets a defined mode.
    if (index >= Count(0x011000)) {
        *out = 1;
        return false;
    }
    *out = Read16(0x011002, index);
    return true;
}

bool DB_ResolveListEntry(uint32_t index, uint16_t* out) {
    // Mode 1 takes the first member of the list's chain and does not look at the selectors below.
    if (Read(0x011002, index) == 1) {
        *out = DB_GetChainFirstValue(index);
        return true;
    }
    uint16_t v = 0xFFFF;
    // In the other modes 0x01100A chooses the source. Values without a case, such as 3, leave v at
    // 0xFFFF, which is returned as not found.
    switch (Read(0x01100A, index)) {
        case 0: v = Read16(0x011018, index); break;
        case 1:
        case 2: v = DB_GetChainFirstValue(index); break;
        case 4: {
            // Case 4 needs a second choice: 1 takes a single field, 3 the first member of the
            // chain, another value gives no entry. Case 5 works alike with its own two fields.
            const uint32_t sub = Read(0x011007, index);
            v = sub == 1 ? Read16(0x011016, index) : sub == 3 ? DB_GetChainFirstValue(index) : 0xFFFF;
            break;
        }
        case 5: {
            const uint32_t sub = Read(0x011008, index);
            v = sub == 1 ? Read16(0x011017, index) : sub == 3 ? DB_GetChainFirstValue(index) : 0xFFFF;
            break;
        }
        default: break;
    }
    *out = v;
    return v != 0xFFFF;
}

uint16_t DB_FindEntry0107(uint32_t key, uint32_t sub_key, uint32_t exclude_flagged) {
    uint16_t first = 0;
    uint16_t end = Count(0x010700);
    // The second call searches only the range that the first one left, so the result is the first
    // entry that has both keys.
    if (!Narrow(0x010700, key, &first, &end) || !Narrow(0x010704, sub_key, &first, &end)) return 0xFFFF;
    // Only the first match is tested; when it is flagged, later entries with the same keys are not
    // tried.
    if (exclude_flagged != 0 && DB_GetFlag010503(first) != 0) return 0xFFFF;
    return first;
}

uint16_t DB_FindEntry0110(uint32_t key, uint32_t sub_key) {
    uint16_t first = 0;
    uint16_t end = Count(0x011000);
    if (!Narrow(0x011021, key, &first, &end) || !Narrow(0x011020, sub_key, &first, &end)) return 0xFFFF;
    return first;
}

bool DB_FindEntry0144(uint32_t value, uint32_t record, uint16_t* out) {
    uint16_t first = 0;
    uint16_t end = Count(0x014400);
    // Table 0144 is searched by the record's number from 0x011525, not by the record's index, and
    // then by the value.
    if (!Narrow(0x014400, Read(0x011525, record), &first, &end) || !Narrow(0x014401, value, &first, &end)) {
        *out = 0xFFFF;
        return false;
    }
    *out = first;
    return true;
}

uint8_t DB_GetValueVia0144(uint32_t index, uint32_t value, uint32_t which) {
    // The order of which is not the order of the ids: 0 reads 0x014403 and 1 reads 0x014402.
    static constexpr DB_ParamId kIds[3] = {0x014403, 0x014402, 0x014404};
    if (which > 2) Stop(which);
    uint16_t r = 0;
    uint16_t e = 0;
    if (!Record(index, &r) || !DB_FindEntry0144(value, r, &e)) return 0;
    // The answer is the length of the stored field, not its content, so 0 means an empty field as
    // well as no matching entry.
    return DB_GetParamLength(nullptr, kIds[which], e);
}

bool DB_AnyEntry0144Match(uint32_t index, uint32_t value) {
    for (uint32_t w = 0; w < 3; ++w) {
        if (DB_GetValueVia0144(index, value, w) != 0) return true;
    }
    return false;
}

void DB_LookupTable120(uint32_t key, uint32_t sub_key, DB_Table120Result* out) {
    if (out == nullptr) Stop(key);
    *out = DB_Table120Result{13, 0, 0};
    // The default of 13 with both flags 0 is set before this, so it is what the caller gets for
    // key 0xFFFF and for a pair without a row.
    if (key == 0xFFFF) return;
    uint16_t first = 0;
    uint16_t end = Count(0x012000);
    // The first key is not the caller's: it is read from 0x011D00 at entry key, and sub_key then
    // narrows within that range.
    if (!Narrow(0x012000, Read(0x011D00, key), &first, &end) || !Narrow(0x012001, sub_key, &first, &end)) return;
    out->value = Read16(0x012002, first);
    out->flag_a = Read(0x012003, first) != 0 ? 1 : 0;
    out->flag_b = Read(0x012004, first) != 0 ? 1 : 0;
}

bool DB_GetGroupOfEntry019C(uint32_t entry, uint8_t* out_group, uint16_t* out_position) {
    const uint16_t count = Count(0x019C00);
    if (entry >= count) {
        *out_group = 0;
        *out_position = 0;
        return false;
    }
    const uint8_t group = Read8(0x019C01, entry);
    uint16_t first = 0;
    uint16_t end = count;
    // The result is not tested because the group was read from an entry of this same table, so it
    // is present.
    Narrow(0x019C01, group, &first, &end);
    *out_group = group;
    *out_position = static_cast<uint16_t>(entry - first + 1);
    return true;
}

uint32_t DB_ReadText011B(uint32_t index, uint32_t size, char* buffer) {
    if (size == 0) return 0;
    buffer[0] = '\0';
    uint16_t r = 0;
    if (!Record(index, &r) || DB_GetEntryKind(r) != 4) return 0;
    const uint32_t key = Read(0x01153E, r);
    const uint32_t sub = DB_GetLinkedParam019203(index);
    const uint16_t n = Count(0x011B00);
    uint16_t link = 0;
    for (uint32_t e = 0; e < n; ++e) {
        // Both fields must match, and the first such row gives the text link.
        if (Read(0x011B00, e) == key && Read(0x011B01, e) == sub) {
            link = Read16(0x011B02, e);
            break;
        }
    }
    return ReadPoolText(link, buffer, size);
}

// ---------------------------------------------------------------- settings item 53, flags

uint8_t DB_ReadSetting53(void) {
    // With the switch in the database off, the setting reads as 0 whatever is stored, and
    // NV_SaveItem53 writes nothing.
    if (DB_GetSetting53Switch() == 0) return 0;
    uint8_t v = 0;
    // The result is not needed: v starts at 0 for the case that the service cannot deliver the
    // item.
    Items(DB_SETTING_53, &v);
    return v;
}

void NV_SaveItem53(uint8_t value) {
    if (DB_GetSetting53Switch() != 0) WriteItem(DB_SETTING_53, value);
}

void DB_SetKindOverride(uint8_t flag) { g_kind_override = flag; }
uint8_t DB_GetKindOverride(void) { return g_kind_override; }
void DB_SetCachedFlag(uint8_t flag) { g_cached_flag = flag; }
uint8_t DB_GetCachedFlag(void) { return g_cached_flag; }

uint32_t DB_Identity(uint32_t x) { return x; }
uint32_t DB_ReturnZero(void) { return 0; }
uint32_t DB_ReturnZeroOut(uint32_t* out) {
    *out = 0;
    return 0;
}
uint32_t DB_ReturnZeroOut2(uint32_t* out_a, uint32_t* out_b) {
    *out_a = 0;
    *out_b = 0;
    return 0;
}

}  // extern "C"
