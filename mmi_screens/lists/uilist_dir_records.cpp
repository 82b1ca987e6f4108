// Directory records and the field map of list types '1' and '4' (see
// uilist_directory.h). Reads only; no state. "PERS task".
#include <cstring>

#include "mmi_screens/lists/uilist_directory.h"
#include "mmi_screens/lists/uilist_selector.h"
#include "storage/db_accessors.h"
#include "storage/db_image.h"
#include "system/syserr.h"
#include "system/util_text.h"

namespace {

// Turns a directory row and a field index into database 1 reads, using one map that gives each
// field an id per list type. The entry functions start from an entry's row, follow the stored link
// fields to its name, column, address or code row, and read the values there. A caller therefore
// fetches the column or address row first and then hands it to the record reader or the address
// resolver. Missing fields, links and rows all collapse to 0xFFFF, which the two low-level readers
// reject. No results are kept between calls, but the column search depends on the list column
// active at that moment.
constexpr uint32_t kNone = 0xFFFF;

// The field map: list type '1' and list type '4' (0xFFFF: no such field).
constexpr uint32_t kFieldMap[UILIST_DIRF_COUNT][2] = {
    {0x1B401, 0x1BE00}, {0x1B403, 0x1BE03}, {0x1B405, 0x1BE04}, {0x1B408, 0x1BE06}, {0x1B406, 0x1BE05},
    {0x1B500, 0x1BF00}, {0x1B502, 0x1BF01}, {0x1B503, 0x1BF02}, {0x1B504, 0x1BF03}, {0x1B506, 0x1BF05},
    {0x1B507, 0x1BF06}, {0x1B505, 0x1BF04}, {0x1B508, 0x1BF07}, {0x1B509, 0x1BF08}, {0x1B50A, 0x1BF09},
    {0x1B50B, 0x1BF0A}, {0x1B601, 0x1C000}, {0x1B603, 0x1C003}, {0x1B604, 0x1C004}, {0x1B605, 0x1C005},
    {0x1B606, 0x1C006}, {0x1B609, 0x1C008}, {0x1B902, 0x1C301}, {0x1B60D, kNone},   {0x1B60C, kNone},
    {0x1B60E, kNone},   {0x1B607, kNone},   {0x1B610, kNone},
};

constexpr uint32_t kNameText = 0x014900;
constexpr uint32_t kCategoryNumber = 0x01B700;
constexpr uint32_t kCategoryNameLink = 0x01B701;
// Ids ending in 0xFF go to DB_GetEntryCount for a table's row count; they are not passed to Read
// as fields.
constexpr uint32_t kCategoryCount = 0x01B7FF;
constexpr uint32_t kBarred = 0x01B402;
constexpr uint32_t kSendLink = 0x01B404;
constexpr uint32_t kSendLinkKind = 0x015000;
constexpr uint32_t kType1ChannelRow = 0x01B602;
constexpr uint32_t kType1CaRow = 0x01B608;
constexpr uint32_t kType1Kind5 = 0x01B60B;
constexpr uint32_t kType1CeRow = 0x01B611;
constexpr uint32_t kType4ListId = 0x01C001;
constexpr uint32_t kType4Number = 0x01C002;
constexpr uint32_t kType4Key2 = 0x01C007;
constexpr uint32_t kType4Kind5Text = 0x01C009;
constexpr uint32_t kCaKey = 0x01CA00;
constexpr uint32_t kCaKey2 = 0x01CA01;
constexpr uint32_t kCaCount = 0x01CAFF;
constexpr uint32_t kCeText = 0x01CE03;
constexpr uint32_t kEbText = 0x01EB00;
constexpr uint32_t kOptionEntry = 0x010907;
constexpr uint32_t kPersonalityOption = 0x01156A;
constexpr uint32_t kPersonalityCodeKind = 0x01156E;
constexpr uint32_t kCodeStoredMax = 8;  // a stored code is read as at most 8 characters

bool Loaded() { return DB_IsLoaded(1); }

// Being noreturn, it lets callers go on without a return path of their own; id names the field
// that was about to be read.
[[noreturn]] void StopNotLoaded(uint32_t id) { SYSERR_Fatal(0, id, SYSERR_HERE()); }

// Reads element 0 of id in row; false when database 1 is not loaded, the
// id names no field, the row is 0xFFFF or beyond the table.
bool Read(uint32_t id, uint32_t row, uint32_t* out) {
    *out = 0;
    // The sentinel tests come first, so a field the list type lacks, or a link of 0xFFFF, is
    // refused before the database is asked.
    if (id == kNone || row >= kNone || !Loaded() || !DB_ParamExists(nullptr, id, row)) return false;
    // A field of length zero counts as absent: the caller gets false and 0, not a stored value.
    if (DB_GetParamLength(nullptr, id, row) == 0) return false;
    *out = DB_ReadParam(nullptr, id, row, 0, 0, 0, 0);
    return true;
}

// Lets a caller tell a missing value from a stored 0 by choosing a fallback that cannot be
// mistaken for data.
uint32_t ReadOr(uint32_t id, uint32_t row, uint32_t fallback) {
    uint32_t v = 0;
    return Read(id, row, &v) ? v : fallback;
}

// A text field into buffer (at most size - 1 characters, terminated);
// answers its length.
uint32_t ReadText(uint32_t id, uint32_t row, char* buffer, uint32_t size, uint32_t limit = 0xFFFFFFFF) {
    // With size 0 there is no room for a terminator, and size - 1 below would wrap to a huge
    // count.
    if (size == 0) return 0;
    buffer[0] = '\0';
    if (id == kNone || row >= kNone || !Loaded() || !DB_ParamExists(nullptr, id, row)) return 0;
    uint32_t max = size - 1;
    // The limit can cut shorter than the buffer does; max stays at most size - 1, which keeps a
    // byte free for the terminator.
    if (max > limit) max = limit;
    const uint32_t n = DB_ReadBytes(nullptr, id, row, max, 0, reinterpret_cast<uint8_t*>(buffer), 0);
    buffer[n] = '\0';
    // Measures up to the first zero byte instead of trusting n: a field stored as 'A', 'B', 0, 0
    // has length 2, not 4.
    return static_cast<uint32_t>(std::strlen(buffer));
}

bool KnownType(uint32_t list_type) { return list_type == UILIST_DIR_PROGRAMMED || list_type == UILIST_DIR_EDITABLE; }

// Quiet form of the map lookup: an unknown type or index gives 0xFFFF, which Read and ReadText
// turn into a failure. Index 0 gives 0x1B401 for the programmed type and 0x1BE00 for the editable
// one.
uint32_t Field(uint32_t list_type, uint32_t index) {
    if (!KnownType(list_type) || index >= UILIST_DIRF_COUNT) return kNone;
    return kFieldMap[index][list_type == UILIST_DIR_EDITABLE ? 1 : 0];
}

bool ReadField(uint32_t list_type, uint32_t index, uint32_t row, uint32_t* out) {
    return Read(Field(list_type, index), row, out);
}

// Lower-case letters are refused, so a code containing one is rejected as a whole by
// UILIST_DirGetCode.
bool CodeChar(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || c == '*'; }

}  // namespace

extern "C" {

// Unlike the internal lookup, an unknown list type is reported here; an index out of range still
// answers 0xFFFF without a report.
uint32_t UILIST_DirFieldId(uint32_t list_type, uint32_t index) {
    if (!KnownType(list_type)) {
        SYSERR_Report(UILIST_ERR_DIR_LIST_TYPE, SYSERR_HERE(), list_type, index);
        return kNone;
    }
    return Field(list_type, index);
}

// entry is row + 1, with 0 meaning none. A programmed entry holds a link into the shared name
// table, while an editable entry holds its own text, so name_link stays 0 for the editable type.
bool UILIST_DirReadName(uint32_t list_type, uint16_t entry, uint32_t size, char* buffer, uint16_t* name_link) {
    if (size != 0) buffer[0] = '\0';
    if (name_link != nullptr) *name_link = 0;
    if (entry == 0 || size == 0) return false;
    const uint32_t row = entry - 1u;
    if (list_type == UILIST_DIR_PROGRAMMED) {
        uint32_t link = 0;
        if (!ReadField(list_type, UILIST_DIRF_NAME, row, &link) || link == 0 || link == kNone) return false;
        // Handed out before the text is read, so the caller has the link even when the name turns
        // out empty and the answer is false.
        if (name_link != nullptr) *name_link = static_cast<uint16_t>(link);
        return ReadText(kNameText, link, buffer, size) != 0;
    }
    if (list_type == UILIST_DIR_EDITABLE) return ReadText(Field(list_type, UILIST_DIRF_NAME), row, buffer, size) != 0;
    return false;
}

bool UILIST_DirReadCategoryName(uint32_t position, uint32_t size, char* buffer) {
    if (size != 0) buffer[0] = '\0';
    // Position 0 is the choice without a category: it succeeds with an empty name. Position 3
    // reads row 2.
    if (position == 0) return true;
    uint32_t link = 0;
    if (!Read(kCategoryNameLink, position - 1, &link) || link == 0 || link == kNone) return false;
    return ReadText(kNameText, link, buffer, size) != 0;
}

// out becomes 0 on failure as well, so the return value is needed to tell a stored category 0 from
// none.
bool UILIST_DirGetCategory(uint32_t list_type, uint16_t row, uint8_t* out) {
    uint32_t v = 0;
    const bool ok = ReadField(list_type, UILIST_DIRF_CATEGORY, row, &v);
    *out = static_cast<uint8_t>(v);
    return ok;
}

// Looks through the entry's column links for the record whose column number equals the active list
// column. The same row can thus give another record, or none, once the active column changes.
bool UILIST_DirFindColumn(uint32_t list_type, uint16_t row, uint16_t* column_row) {
    *column_row = 0xFFFF;
    const uint32_t id = Field(list_type, UILIST_DIRF_COLUMN_LINKS);
    if (id == kNone || row == kNone || !Loaded() || !DB_ParamExists(nullptr, id, row)) return false;
    uint16_t links[4] = {};
    uint32_t n = DB_ReadArray(nullptr, id, row, 4, 1, links, 0);
    // An editable entry uses just its first link, whatever else the field holds.
    if (list_type == UILIST_DIR_EDITABLE && n > 1) n = 1;
    const uint8_t active = UILIST_GetActiveListColumn();
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t column = 0;
        // A bad link is skipped and does not end the search: with links 0xFFFF, 7 the record in
        // row 7 is still tried.
        if (links[i] == kNone || !ReadField(list_type, UILIST_DIRF_COLUMN_NUMBER, links[i], &column)) continue;
        if (column == active) {
            *column_row = links[i];
            return true;
        }
    }
    return false;
}

// Class 0 stands for no record in the active column or an unreadable class; column_row tells the
// two apart, being 0xFFFF in the first case.
uint8_t UILIST_DirGetEntryClass(uint32_t list_type, uint16_t row, uint16_t* column_row) {
    uint16_t column = 0xFFFF;
    uint8_t cls = 0;
    if (UILIST_DirFindColumn(list_type, row, &column)) {
        cls = static_cast<uint8_t>(ReadOr(Field(list_type, UILIST_DIRF_ENTRY_CLASS), column, 0));
    }
    if (column_row != nullptr) *column_row = column;
    return cls;
}

// Gathers nine fields of one column record. valid needs all nine to be readable; after a failure
// the fields that could be read are still filled in and the others count as 0.
DirectoryColumnValues UILIST_DirReadColumnRecord(uint32_t list_type, uint16_t column_row) {
    DirectoryColumnValues r{};
    uint32_t v[8] = {};
    static constexpr uint32_t kFields[8] = {UILIST_DIRF_FLAG_A, UILIST_DIRF_CALL_VALUE1, UILIST_DIRF_CALL_VALUE2,
                                            UILIST_DIRF_COLUMN_NUMBER, UILIST_DIRF_FLAG_B, UILIST_DIRF_CALL_MODE,
                                            UILIST_DIRF_CALL_VALUE3, UILIST_DIRF_FLAG_C};
    bool ok = true;
    // The read stands left of &&, so the loop goes on reading after a failure. Swapping the
    // operands would skip every field after the first bad one.
    for (uint32_t i = 0; i < 8; ++i) ok = ReadField(list_type, kFields[i], column_row, &v[i]) && ok;
    uint32_t cls = 0;
    ok = ReadField(list_type, UILIST_DIRF_ENTRY_CLASS, column_row, &cls) && ok;
    r.flag_a = v[0] != 0;
    r.call_value1 = static_cast<uint16_t>(v[1]);
    r.call_value2 = static_cast<uint16_t>(v[2]);
    r.column = static_cast<uint8_t>(v[3]);
    r.flag_b = v[4] != 0;
    r.call_mode = v[5];
    r.call_value3 = static_cast<uint16_t>(v[6]);
    // Inverted on purpose of the stored form: a stored 0 gives true, and so does an unreadable
    // field, because v stays 0.
    r.flag_c = v[7] == 0;
    r.group = cls == 2;
    r.valid = ok;
    return r;
}

uint8_t UILIST_DirGetAddressKind(uint32_t list_type, uint16_t row, uint16_t* address_row) {
    uint32_t link = kNone;
    uint32_t kind = 0;
    // Read sets its output to 0 when it fails, so the sentinel has to be restored; otherwise a
    // missing link would look like address row 0.
    if (!ReadField(list_type, UILIST_DIRF_ADDRESS_LINK, row, &link)) link = kNone;
    if (link == kNone || !ReadField(list_type, UILIST_DIRF_ADDRESS_KIND, link, &kind)) kind = 0;
    if (address_row != nullptr) *address_row = static_cast<uint16_t>(link);
    return static_cast<uint8_t>(kind);
}

// Fills the members that belong to the kind and leaves the rest at their reset values. A false
// answer can still leave selector and other members set, since they are written as the reads go
// along.
bool UILIST_DirResolveAddress(uint32_t list_type, uint16_t address_row, uint8_t kind, UILIST_DirAddress* out,
                              char* text, uint32_t size) {
    *out = UILIST_DirAddress{0xFFFF, 0xFFFF, 0, 0, 0, 0};
    if (text != nullptr && size != 0) text[0] = '\0';
    if (!KnownType(list_type) || address_row == kNone) return false;
    const bool editable = list_type == UILIST_DIR_EDITABLE;
    uint32_t v = 0;
    switch (kind) {
        case 1:
        case 2: {
            if (!editable) {
                // A programmed address stores the target row itself; an editable one stores a list
                // id and a number, which are searched for below.
                if (!Read(kType1ChannelRow, address_row, &v) || v == kNone) return false;
                out->row = static_cast<uint16_t>(v);
                return true;
            }
            uint32_t list = 0, number = 0;
            if (!Read(kType4ListId, address_row, &list) || !Read(kType4Number, address_row, &number)) return false;
            const uint16_t r = kind == 1 ? DB_FindEntry0107(list, number, 0) : DB_FindEntry0110(list, number);
            if (r == kNone) return false;
            out->row = r;
            return true;
        }
        case 3: {
            // Set before the lookup, so it stays 1 even if no 0xCA row is found.
            // SendConventionalText picks its number by selector and relies on this.
            out->selector = 1;
            if (!editable) {
                if (!Read(kType1CaRow, address_row, &v) || v == kNone) return false;
                out->ca_row = static_cast<uint16_t>(v);
                return true;
            }
            uint32_t key2 = 0, key = 0;
            if (!Read(Field(list_type, UILIST_DIRF_NET_KIND3), address_row, &key2) ||
                !Read(kType4Key2, address_row, &key))
                return false;
            const uint32_t rows = Loaded() ? DB_GetEntryCount(nullptr, kCaCount) : 0;
            for (uint32_t r = 0; r < rows; ++r) {
                // The fallback is the complement of the wanted key, so an unreadable row cannot
                // match: for key 5 it is 0xFFFFFFFA. The first row matching both keys wins.
                if (ReadOr(kCaKey2, r, ~key2) == key2 && ReadOr(kCaKey, r, ~key) == key) {
                    out->ca_row = static_cast<uint16_t>(r);
                    return true;
                }
            }
            return false;
        }
        case 4:
            out->selector = 2;
            if (!ReadField(list_type, UILIST_DIRF_NUMBER, address_row, &v)) return false;
            out->number = v;
            return true;
        case 5:
            // An editable entry's text lies in the address row itself, while a programmed one
            // names a 0xEB row. UILIST_DirGetKind5Text expects exactly this difference in its
            // value.
            if (editable) {
                out->kind5 = address_row;
                return true;
            }
            if (!Read(kType1Kind5, address_row, &v)) return false;
            out->kind5 = static_cast<uint16_t>(v);
            return true;
        case 6:
        case 7: {
            if (editable) return false;
            uint32_t selector = 0, extra = 0;
            const uint32_t selector_field = kind == 6 ? UILIST_DIRF_SELECTOR6 : UILIST_DIRF_SELECTOR7;
            if (!ReadField(list_type, selector_field, address_row, &selector)) return false;
            if (!ReadField(list_type, UILIST_DIRF_EXTRA6, address_row, &extra)) return false;
            out->selector = static_cast<uint8_t>(selector);
            out->extra = static_cast<uint16_t>(extra);
            // Selector 1 takes the alternate number field and selector 2 the ordinary one; with
            // other selectors the number stays 0 and the address still resolves.
            if (selector == 1 || selector == 2) {
                const uint32_t f = selector == 1 ? UILIST_DIRF_ALT_NUMBER : UILIST_DIRF_NUMBER;
                if (!ReadField(list_type, f, address_row, &v)) return false;
                out->number = v;
            }
            if (kind == 7) {
                if (!Read(kType1CeRow, address_row, &v) || v == kNone) return false;
                out->row = static_cast<uint16_t>(v);
                if (text != nullptr && size != 0) ReadText(kCeText, v, text, size);
            }
            return true;
        }
        default: return false;
    }
}

// Answers true only for a text of exactly UILIST_DIR_CODE_LENGTH allowed characters. With a null
// buffer it serves as a plain check; an unloaded database stops fatally here instead of giving
// false.
bool UILIST_DirGetCode(uint32_t list_type, uint16_t row, char* buffer, uint32_t size) {
    if (buffer != nullptr && size != 0) buffer[0] = '\0';
    if (!Loaded()) StopNotLoaded(0x01B408);
    uint32_t link = kNone;
    if (!ReadField(list_type, UILIST_DIRF_CODE_LINK, row, &link) || link == kNone) return false;
    // Checked in a local buffer first, so a rejected code leaves the caller's buffer empty.
    char code[kCodeStoredMax + 1] = {};
    const uint32_t n = ReadText(Field(list_type, UILIST_DIRF_CODE_TEXT), link, code, sizeof code, kCodeStoredMax);
    if (n != UILIST_DIR_CODE_LENGTH) return false;
    for (uint32_t i = 0; i < n; ++i)
        if (!CodeChar(code[i])) return false;
    if (buffer != nullptr && size != 0) UTIL_StrCopyBounded(buffer, code, size);
    return true;
}

// Answers 3 when there is no usable link: an editable entry, a missing link or an unreadable kind.
// In these cases link_row stays 0xFFFF.
uint8_t UILIST_DirGetLinkKind(uint32_t list_type, uint16_t row, uint16_t* link_row) {
    if (link_row != nullptr) *link_row = 0xFFFF;
    if (list_type != UILIST_DIR_PROGRAMMED) return 3;
    if (!Loaded()) StopNotLoaded(kSendLink);
    uint32_t link = 0;
    if (!Read(kSendLink, row, &link) || link == kNone) return 3;
    uint32_t kind = 0;
    if (!Read(kSendLinkKind, link, &kind)) return 3;
    if (link_row != nullptr) *link_row = static_cast<uint16_t>(link);
    return static_cast<uint8_t>(kind);
}

// An unreadable flag counts as not barred, and editable entries are not barred at all.
bool UILIST_DirIsBarred(uint32_t list_type, uint16_t row) {
    return list_type == UILIST_DIR_PROGRAMMED && ReadOr(kBarred, row, 0) == 1;
}

bool UILIST_DirGetCodeText(uint32_t list_type, uint16_t column_row, char* buffer, uint32_t size) {
    return ReadText(Field(list_type, UILIST_DIRF_COLUMN_TEXT), column_row, buffer, size) != 0;
}

// The results differ by type: a programmed text that is empty gives false, but the editable type
// gives true even then, so callers must look at the buffer.
bool UILIST_DirGetKind5Text(uint32_t list_type, uint16_t value, char* buffer, uint32_t size) {
    if (list_type == UILIST_DIR_PROGRAMMED) return ReadText(kEbText, value, buffer, size) != 0;
    if (list_type == UILIST_DIR_EDITABLE) {
        ReadText(kType4Kind5Text, value, buffer, size);
        return true;
    }
    if (size != 0) buffer[0] = '\0';
    return false;
}

bool UILIST_DirCountCategories(uint16_t* count) {
    *count = 0;
    if (!Loaded()) return false;
    *count = DB_GetEntryCount(nullptr, kCategoryCount);
    return true;
}

bool UILIST_HasTableB4Rows(void) { return Loaded() && DB_GetEntryCount(nullptr, 0x01B4FF) != 0; }
bool UILIST_HasTableBERows(void) { return Loaded() && DB_GetEntryCount(nullptr, 0x01BEFF) != 0; }

// Needs the general option, the personality's own option and code kind 2 together; any one missing
// gives false.
bool UILIST_DirIsChannelOptionSet(uint16_t personality_row) {
    if (!Loaded()) StopNotLoaded(kPersonalityOption);
    if (personality_row == kNone || !DB_ParamExists(nullptr, kPersonalityOption, personality_row)) return false;
    return ReadOr(kOptionEntry, 0, 0) != 0 && ReadOr(kPersonalityOption, personality_row, 0) != 0 &&
           ReadOr(kPersonalityCodeKind, personality_row, 0) == 2;
}

}  // extern "C"
