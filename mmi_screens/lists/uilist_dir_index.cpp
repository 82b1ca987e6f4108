// Address index of the editable directory and the party name lookups.
#include "mmi_screens/lists/uilist_dir_index.h"

#include <cstdio>
#include <cstring>

#include "mmi_screens/lists/uilist_directory.h"
#include "mmi_screens/lists/uilist_selector.h"
#include "pers/pers_startup.h"
#include "storage/db_image.h"
#include "system/os_defer.h"
#include "system/syserr.h"
#include "system/util_crc.h"
#include "system/util_text.h"

namespace {

// Capacity of the index. Append drops further records and the build stops reading rows once this
// many are held, so a trunked build over 400 column rows may end before the last row.
constexpr uint32_t kRecords = 100;
constexpr uint32_t kEditableRows = 100;
constexpr uint32_t kColumnRows = 400;
constexpr uint32_t kNameChars = 14;
constexpr uint32_t kCodeChars = 8;
constexpr uint32_t kTextAddressChars = 34;
// Marks no row, and also serves as the fallback of link reads: used as a row number it lies past a
// table's count, so the next Read yields its own fallback instead of row 0.
constexpr uint16_t kNone = 0xFFFF;

// Record kinds.
constexpr uint32_t kKindTrunked = 1;
constexpr uint32_t kKindNumber = 2;
constexpr uint32_t kKindText = 3;
constexpr uint32_t kKindCode = 4;

// One searchable address of an editable entry. The key narrows a search but does not prove a
// match: two texts can share a CRC, so the code and text lookups compare the stored characters as
// well.
struct Record {
    uint16_t row;
    uint16_t first;   // trunked: first call value
    uint16_t second;  // trunked: second call value
    uint32_t key;     // conventional: code or text CRC, or the number; trunked: column row
    uint32_t kind;
};

typedef void RowReader(uint32_t row);

// State of the one index, shared by the build steps and the lookups. A build goes on at position
// until rows; lookups see nothing until ready is set. The generation tells steps of the current
// build from those of an earlier one.
struct Index {
    Record records[kRecords];
    uint32_t count;
    uint32_t position;
    uint32_t rows;
    uint32_t generation;
    uint8_t ready;
    uint8_t building;
    RowReader* reader;
};
Index g{};

// Trunked best match: row = the entry's call mode plus 3 with flag B,
// column = the call's mode plus 3 with both 0x10 and 0x20; 5 is exact.
constexpr uint8_t kPriority[6][6] = {
    {5, 4, 4, 4, 3, 2}, {3, 5, 1, 1, 2, 0}, {1, 1, 5, 0, 0, 4},
    {4, 2, 2, 5, 4, 3}, {2, 3, 0, 3, 5, 1}, {0, 0, 3, 2, 1, 5},
};

// ---- database 1 reads (rows beyond a table's count read as nothing)

uint32_t Rows(uint32_t table) {
    // With database 1 not loaded each table counts as empty, so the reads below give their
    // fallback without touching the database.
    if (!DB_IsLoaded(1)) return 0;
    return DB_GetEntryCount(nullptr, DB_MakeId(1, table, 0xFF));
}

// Bounds the row before reading. Values default to 0; links are read with kNone, because 0 is a
// valid row in the entry tables.
uint32_t Read(uint32_t id, uint32_t row, uint32_t fallback = 0) {
    if (row >= Rows(DB_IdTable(id))) return fallback;
    return DB_ReadParam(nullptr, id, row, 0, 0, 0, 0);
}

// A text field: at most max characters, stopped at the first 0, terminated.
uint32_t ReadText(uint32_t id, uint32_t row, char* out, uint32_t max) {
    // The buffer needs max + 1 bytes, as the terminator goes behind the characters read. It is
    // emptied first so that a row out of range leaves a valid empty text.
    out[0] = '\0';
    if (row >= Rows(DB_IdTable(id))) return 0;
    uint32_t n = DB_ReadBytes(nullptr, id, row, max, 0, reinterpret_cast<uint8_t*>(out), 0);
    out[n] = '\0';
    // The field may hold a 0 before its full width, so the length is counted again up to the first
    // one.
    n = static_cast<uint32_t>(std::strlen(out));
    return n;
}

void Empty(char* buffer, uint32_t size) {
    if (buffer != nullptr && size != 0) buffer[0] = '\0';
}

// The text of a row of the name table 0x49 (link 0: no name).
uint32_t PoolName(uint32_t link, char* buffer, uint32_t size) {
    // Emptied before the checks, so a caller that ignores the result still finds a terminated
    // text.
    Empty(buffer, size);
    if (link == 0 || buffer == nullptr || size < 2 || link >= Rows(0x49)) return 0;
    char text[48];
    ReadText(0x014900, link, text, sizeof text - 1);
    return UTIL_StrCopyBounded(buffer, text, size);
}

bool OptionSet(uint32_t id) { return Read(id, 0) != 0; }

// An entry counts as used when its name starts with a character above the space. The unsigned cast
// keeps characters from 0x80 up usable where char is signed.
bool Usable(uint32_t row) {
    char name[kNameChars + 1];
    ReadText(0x01BE00, row, name, kNameChars);
    return static_cast<uint8_t>(name[0]) > ' ';
}

// The editable entry's code when it is valid (8 characters).
bool EditableCode(uint32_t row, char* code) {
    return UILIST_DirGetCode(UILIST_DIR_EDITABLE, static_cast<uint16_t>(row), code, kCodeChars + 1);
}

// The terminator is not part of the sum. Build and lookup both go through here, which keeps stored
// keys and sought keys comparable.
uint16_t Crc(const char* text) {
    return UTIL_Crc16(reinterpret_cast<const uint8_t*>(text), static_cast<uint32_t>(std::strlen(text)));
}

// The category's name: the table 0xB7 row with that number (0: none).
uint32_t CategoryName(uint32_t number, char* buffer, uint32_t size) {
    Empty(buffer, size);
    if (number == 0) return 0;
    const uint32_t rows = Rows(0xB7);
    for (uint32_t r = 0; r < rows; ++r) {
        // The first row with the number decides, even when its name link leads to no text; the
        // result is then 0 as for an unknown category.
        if (Read(0x01B700, r) == number) return PoolName(Read(0x01B701, r), buffer, size);
    }
    return 0;
}

// name, then the category on the next line when asked and the entry has one.
bool WithCategory(char* buffer, uint32_t size, uint32_t category) {
    char cat[48];
    // Without a category name the buffer stays as it was, so no empty second line appears.
    if (CategoryName(category, cat, sizeof cat) == 0) return false;
    UTIL_StrCatBounded(buffer, "\n", size);
    UTIL_StrCatBounded(buffer, cat, size);
    return true;
}

// Returns true even for a row without a name or a missing buffer, so callers must have established
// the row beforehand. appended reports whether a category line was added.
bool EditableName(uint32_t row, uint8_t with_category, char* buffer, uint32_t size, uint8_t* appended = nullptr) {
    if (appended != nullptr) *appended = 0;
    if (buffer == nullptr || size == 0) return true;
    char name[kNameChars + 1];
    ReadText(0x01BE00, row, name, kNameChars);
    UTIL_StrCopyBounded(buffer, name, size);
    // WithCategory does the appending and must stand before the test of appended: swapped, callers
    // that pass no flag pointer would lose the category line.
    if (with_category != 0 && WithCategory(buffer, size, Read(0x01BE05, row)) && appended != nullptr) *appended = 1;
    return true;
}

bool ProgrammedName(uint32_t row, uint8_t with_category, char* buffer, uint32_t size, uint8_t* appended = nullptr) {
    if (appended != nullptr) *appended = 0;
    char name[48];
    // The name is resolved before the buffer is looked at, so a call without a buffer still tells
    // whether the entry has a name. On false the buffer is left untouched.
    if (PoolName(Read(0x01B401, row), name, sizeof name) == 0) return false;
    if (buffer == nullptr || size == 0) return true;
    UTIL_StrCopyBounded(buffer, name, size);
    if (with_category != 0 && WithCategory(buffer, size, Read(0x01B406, row)) && appended != nullptr) *appended = 1;
    return true;
}

// ---- the index build

void Append(const Record& r) {
    if (g.count < kRecords) g.records[g.count++] = r;
}

// Adds at most one record per entry. A valid code takes precedence: an entry that also has a
// number or text address is then indexed by its code alone.
void ReadConventionalRow(uint32_t row) {
    if (!Usable(row)) return;
    char code[kCodeChars + 1];
    if (EditableCode(row, code)) {
        Append(Record{static_cast<uint16_t>(row), 0, 0, Crc(code), kKindCode});
        return;
    }
    // A link outside table 0xC0 makes the kind read as 0, which matches neither branch, so the
    // entry gets no record.
    const uint32_t address = Read(0x01BE04, row, kNone);
    const uint32_t kind = Read(0x01C003, address);
    if (kind == 4) {
        Append(Record{static_cast<uint16_t>(row), 0, 0, Read(0x01C005, address), kKindNumber});
    } else if (kind == 5) {
        char text[kTextAddressChars + 1];
        ReadText(0x01C009, address, text, kTextAddressChars);
        Append(Record{static_cast<uint16_t>(row), 0, 0, Crc(text), kKindText});
    }
}

// Indexes one column row for its owning entry. Rows of other columns are left out, so the index
// reflects the list column that was active while it was built.
void ReadColumnRow(uint32_t row) {
    if (Read(0x01BF00, row) != UILIST_GetActiveListColumn()) return;
    const uint32_t cls = Read(0x01BF02, row);
    if (cls != 2 && cls != 3) return;
    const uint32_t owner = Read(0x01BF01, row, kNone);
    if (owner >= kEditableRows || !Usable(owner)) return;
    // The key keeps the column row itself, not an address; the trunked lookup uses it to read the
    // mode and flag for ranking.
    Append(Record{static_cast<uint16_t>(owner), static_cast<uint16_t>(Read(0x01BF05, row)),
                  static_cast<uint16_t>(Read(0x01BF06, row)), row, kKindTrunked});
}

// Conventional records are ordered by key alone, so code CRCs, numbers and text CRCs lie mixed. A
// lookup must therefore skip other kinds and may stop only at a larger key.
bool Before(const Record& a, const Record& b, bool trunked) {
    if (!trunked) return a.key < b.key;
    if (a.second != b.second) return a.second < b.second;
    // Only the low byte takes part: first values 0x0105 and 0x0205 with the same second value tie
    // here. The lookup compares the full value.
    return (a.first & 0xFF) < (b.first & 0xFF);
}

// Stable insertion sort: equal keys keep their row order.
void Sort(bool trunked) {
    for (uint32_t i = 1; i < g.count; ++i) {
        const Record r = g.records[i];
        uint32_t j = i;
        // Before has to stay a strict less-than; treating equal keys as smaller would reverse
        // their order and change which entry wins a tie. With 100 records the loop makes at most
        // 4950 moves.
        while (j > 0 && Before(r, g.records[j - 1], trunked)) {
            g.records[j] = g.records[j - 1];
            --j;
        }
        g.records[j] = r;
    }
}

void Finish() {
    // The order follows the reader chosen when the build began, so it fits the records even if the
    // mode has changed since.
    Sort(g.reader == ReadColumnRow);
    g.building = 0;
    // Set after the sort, because the key lookups stop at the first larger key and would miss
    // entries in an unsorted index.
    g.ready = 1;
}

void BuildStep(uint32_t generation) {
    // If a rebuild raises the generation from 7 to 8, a step still queued with 7 ends here without
    // touching the new records. The building test does the same for a step that arrives after the
    // build has finished.
    if (generation != g.generation || g.building == 0) return;  // a newer build took over
    for (;;) {
        if (g.position >= g.rows || g.count > kRecords - 1) break;
        // The position lives in the shared state and moves on before the step is deferred, so a
        // later step takes the next row instead of reading this one twice.
        g.reader(g.position++);
        if (!OS_DeferToBusyBee(BuildStep, generation)) return;
    }
    Finish();
}

// ---- index searches

uint32_t CallModeOfFlags(uint32_t flags) {
    // Bits 1 to 3 of the flags give the call mode: 1 to 3 become mode 1, 4 becomes mode 2, the
    // rest mode 0. Flags 0x08 give 4 and so mode 2; 0x0A gives 5 and so mode 0.
    const uint32_t m = (flags >> 1) & 7;
    if (m >= 1 && m <= 3) return 1;
    return m == 4 ? 2 : 0;
}

// Both bits are needed for the upper half: flags 0x32 give mode 1 and column 4, while 0x22 stays
// in column 1.
uint32_t CallColumn(uint32_t flags) { return CallModeOfFlags(flags) + ((flags & 0x30) == 0x30 ? 3 : 0); }

// The column record fields a trunked candidate is matched and ranked by.
struct Column {
    uint16_t first;
    uint16_t second;
    uint8_t column;
    // 1 for a column record of class 2, 0 for any other class; it must equal the call's 0x20 bit.
    uint8_t group;
    uint8_t mode;
    uint8_t flag_b;
};

// Read from the database at each lookup, not kept in the index, so the ranking works with the
// record's present values.
Column EditableColumn(uint32_t column_row) {
    return Column{static_cast<uint16_t>(Read(0x01BF05, column_row)), static_cast<uint16_t>(Read(0x01BF06, column_row)),
                  static_cast<uint8_t>(Read(0x01BF00, column_row)), static_cast<uint8_t>(Read(0x01BF02, column_row) == 2),
                  static_cast<uint8_t>(Read(0x01BF07, column_row)), static_cast<uint8_t>(Read(0x01BF08, column_row) != 0)};
}

// Same field order as EditableColumn, so that Rank can compare both directories on one scale; the
// parameter numbers differ between the two tables.
Column ProgrammedColumn(uint32_t column_row) {
    return Column{static_cast<uint16_t>(Read(0x01B506, column_row)), static_cast<uint16_t>(Read(0x01B507, column_row)),
                  static_cast<uint8_t>(Read(0x01B500, column_row)), static_cast<uint8_t>(Read(0x01B503, column_row) == 2),
                  static_cast<uint8_t>(Read(0x01B508, column_row)), static_cast<uint8_t>(Read(0x01B509, column_row) != 0)};
}

// The priority of a candidate, or -1 when it does not match the call.
int Rank(const Column& c, uint16_t first, uint16_t second, uint32_t flags) {
    const uint8_t group_call = (flags & 0x20) != 0 ? 1 : 0;
    // The active column is tested again here, so records indexed for another column do not match
    // after the column changes.
    if (c.first != first || c.second != second || c.column != UILIST_GetActiveListColumn() || c.group != group_call) {
        return -1;
    }
    // A mode above 2 is ranked as 0, which keeps the row within the table's six. An entry of mode
    // 1 without flag B uses row 1: flags 0x22 give 5, an exact match, and 0x32 give 2.
    const uint32_t row = (c.mode <= 2 ? c.mode : 0) + (c.flag_b != 0 ? 3 : 0);
    return kPriority[row][CallColumn(flags)];
}

// The editable entry's column record in the active column (its first link).
uint32_t EditableColumnRow(uint32_t row) { return Read(0x01BE03, row, kNone); }

}  // namespace

extern "C" {

// Starts a fresh build and drops the old records at once, so lookups in the editable directory
// find nothing until it finishes. It has to run again when the entries, the mode or the active
// column change.
void UILIST_DirRebuildIndex(void) {
    // Raised before anything is cleared, so steps left over from the previous build no longer
    // match.
    ++g.generation;
    std::memset(g.records, 0, sizeof g.records);
    g.count = 0;
    g.position = 0;
    g.ready = 0;
    g.building = 0;
    const bool conventional = PERS_IsConventionalMode();
    g.reader = conventional ? ReadConventionalRow : ReadColumnRow;
    if (!DB_IsLoaded(1)) {
        g.rows = 0;
        // An unloaded database counts as a finished, empty index, so code that waits for readiness
        // is not held up.
        g.ready = 1;
        return;
    }
    g.rows = Rows(conventional ? 0xBE : 0xBF);
    // A table larger than the limits here is treated as a fatal error, not cut short.
    if (g.rows > (conventional ? kEditableRows : kColumnRows)) SYSERR_Fatal(0, g.rows, SYSERR_HERE());
    g.building = 1;
    // The first row is read within this call; building must already be set or the step would
    // return at once.
    BuildStep(g.generation);
}

bool UILIST_DirIndexReady(void) { return g.ready != 0; }

bool UILIST_FindCodeEntry(const char* code, char* name, uint32_t size, uint16_t* row, uint8_t with_category) {
    if (row != nullptr) *row = kNone;
    Empty(name, size);
    if (g.ready == 0 || code == nullptr) return false;
    char sought[kCodeChars + 1];
    // Cut to 8 characters, the stored length, so that the CRC covers the same text as the one
    // taken during the build.
    UTIL_StrCopyBounded(sought, code, sizeof sought);
    const uint16_t key = Crc(sought);
    for (uint32_t i = 0; i < g.count; ++i) {
        const Record& r = g.records[i];
        // Valid because keys rise in a conventional index. A trunked index is not ordered by key,
        // but it holds no record of this kind, so stopping early loses nothing.
        if (r.key > key) break;
        if (r.kind != kKindCode || r.key != key) continue;
        char held[kCodeChars + 1];
        // Guards against a CRC shared by two codes, and against an entry whose code has changed
        // since the build.
        if (!EditableCode(r.row, held) || std::strcmp(held, sought) != 0) continue;
        if (row != nullptr) *row = r.row;
        EditableName(r.row, with_category, name, size);
        return true;
    }
    return false;
}

bool UILIST_FindNumberEntry(uint32_t number, uint16_t personality, char* name, uint32_t size, uint16_t* row) {
    if (row != nullptr) *row = kNone;
    Empty(name, size);
    if (g.ready == 0) return false;
    const uint32_t network = Read(0x011550, personality);
    for (uint32_t i = 0; i < g.count; ++i) {
        const Record& r = g.records[i];
        if (r.key > number) break;
        if (r.kind != kKindNumber || r.key != number) continue;
        // The same number may stand in several networks. If rows 3 and 9 both hold 1201 in
        // networks 1 and 2, a personality of network 2 skips row 3 and gets row 9.
        if (Read(0x01C004, Read(0x01BE04, r.row, kNone)) != network) continue;
        if (row != nullptr) *row = r.row;
        EditableName(r.row, 0, name, size);
        return true;
    }
    return false;
}

bool UILIST_FindTextEntry(const char* text, uint16_t personality, char* name, uint32_t size, uint16_t* row) {
    if (row != nullptr) *row = kNone;
    Empty(name, size);
    if (g.ready == 0 || text == nullptr) return false;
    char sought[kTextAddressChars + 1];
    UTIL_StrCopyBounded(sought, text, sizeof sought);
    const uint16_t key = Crc(sought);
    const uint32_t network = Read(0x011572, personality);
    for (uint32_t i = 0; i < g.count; ++i) {
        const Record& r = g.records[i];
        if (r.key > key) break;
        if (r.kind != kKindText || r.key != key) continue;
        const uint32_t address = Read(0x01BE04, r.row, kNone);
        char held[kTextAddressChars + 1];
        ReadText(0x01C009, address, held, kTextAddressChars);
        // Equal CRCs do not settle it: both the text and the network must agree, otherwise the
        // search goes on among the records with the same key.
        if (std::strcmp(held, sought) != 0 || Read(0x01C008, address) != network) continue;
        if (row != nullptr) *row = r.row;
        EditableName(r.row, 0, name, size);
        return true;
    }
    return false;
}

bool UILIST_FindTrunkedEntry(uint16_t first, uint16_t second, uint32_t flags, uint8_t, UILIST_TrunkedMatch* out) {
    UILIST_TrunkedMatch best{kNone, 0xFF};
    if (g.ready != 0) {
        // Starts below the lowest table value, so a candidate ranked 0 is still accepted while the
        // -1 of a mismatch is not.
        int best_priority = -1;
        // Records of one pair are adjacent (sorted by the second value and the
        // low byte of the first): the first of them in order wins a tie.
        for (uint32_t i = 0; i < g.count && best_priority < 5; ++i) {
            const Record& r = g.records[i];
            if (r.kind != kKindTrunked || r.first != first || r.second != second) continue;
            const int p = Rank(EditableColumn(r.key), first, second, flags);
            if (p > best_priority) {
                best_priority = p;
                best = UILIST_TrunkedMatch{r.row, static_cast<uint8_t>(p)};
            }
        }
    }
    // Written on failure too: row 0xFFFF and priority 0xFF then stand for no match.
    if (out != nullptr) *out = best;
    return best.row != kNone;
}

bool UILIST_FindPartyName(UILIST_PartyAddress address, uint8_t mode, uint32_t flags, const char* extra_text,
                          uint8_t with_text, uint8_t force_text, uint8_t with_category, uint32_t* entry_ref,
                          uint8_t* category_appended, char* buffer, uint32_t size) {
    if (category_appended != nullptr) *category_appended = 0;
    Empty(buffer, size);
    // A nonzero reference from the caller names the entry directly and skips both searches.
    // References are row + 1, which leaves 0 free for none.
    uint32_t ref = entry_ref != nullptr ? *entry_ref : 0;
    if (ref == 0) {
        UILIST_TrunkedMatch editable{};
        UILIST_FindTrunkedEntry(address.first, address.second, flags, mode, &editable);
        // The programmed directory: column records of the active column with the pair.
        int best = -1;
        uint32_t programmed = kNone;
        const uint32_t columns = Rows(0xB5);
        for (uint32_t c = 0; c < columns && best < 5; ++c) {
            const int p = Rank(ProgrammedColumn(c), address.first, address.second, flags);
            if (p > best) {
                best = p;
                programmed = Read(0x01B502, c, kNone);
            }
        }
        // On equal priority the editable entry wins: 4 against 4 takes it, 4 against 5 takes the
        // programmed one. The row must be tested first, because without a match the priority is
        // 0xFF and would beat every rank.
        if (editable.row != kNone && static_cast<int>(editable.priority) >= best) {
            ref = (editable.row + 1u) | UILIST_ENTRY_REF_EDITABLE;
        } else if (programmed != kNone) {
            ref = programmed + 1u;
        }
    }
    if (ref == 0) return false;
    // Undoes the encoding: the flag is removed before the 1 is subtracted, so editable row 4,
    // stored as 5 with the flag, gives 4 again.
    const uint32_t row = (ref & ~UILIST_ENTRY_REF_EDITABLE) - 1u;
    const bool editable = (ref & UILIST_ENTRY_REF_EDITABLE) != 0;
    const bool found = editable ? EditableName(row, with_category, buffer, size, category_appended)
                                : ProgrammedName(row, with_category, buffer, size, category_appended);
    if (!found) return false;
    // Handed back after the name was found, so a failed call leaves the caller's reference
    // unchanged.
    if (entry_ref != nullptr) *entry_ref = ref;
    if (with_text != 0 && buffer != nullptr && size != 0) {
        const char* text = extra_text != nullptr ? extra_text : "";
        char column_text[64] = "";
        // The caller's text is used when it is present and not overridden. With force_text the
        // column text replaces it even when that is empty, and no line is added.
        if (text[0] == '\0' || force_text != 0) {
            // The entry's own column text stands for its dial text.
            const uint32_t column = editable ? EditableColumnRow(row) : Read(0x01B403, row, kNone);
            ReadText(editable ? 0x01BF03 : 0x01B504, column, column_text, sizeof column_text - 1);
            text = column_text;
        }
        if (text[0] != '\0') {
            UTIL_StrCatBounded(buffer, "\n", size);
            UTIL_StrCatBounded(buffer, text, size);
        }
    }
    return true;
}

// Searches the editable directory through the index first, then table 0xB9 row by row, so an
// editable entry hides a programmed one with the same code.
bool UILIST_FindCodeName(const char* code, uint8_t with_category, char* buffer, uint32_t size) {
    if (UILIST_FindCodeEntry(code, buffer, size, nullptr, with_category)) return true;
    Empty(buffer, size);
    if (code == nullptr) return false;
    const uint32_t rows = Rows(0xB9);
    for (uint32_t r = 0; r < rows; ++r) {
        char held[kCodeChars + 1];
        ReadText(0x01B902, r, held, kCodeChars);
        // Rows without a code are skipped; otherwise an empty sought code would match the first of
        // them.
        if (std::strncmp(held, code, kCodeChars) != 0 || held[0] == '\0') continue;
        // The first row with the code decides: if its entry has no name the result is false, and
        // later rows are not tried.
        return ProgrammedName(Read(0x01B901, r, kNone), with_category, buffer, size);
    }
    return false;
}

bool UILIST_FindNumberName(uint32_t number, uint16_t personality, uint8_t with_category, char* buffer,
                           uint32_t size, uint8_t* category_flag, uint16_t* entry) {
    if (category_flag != nullptr) *category_flag = 0;
    if (entry != nullptr) *entry = kNone;
    uint16_t row = kNone;
    // Called without a buffer just to get the row, since FindNumberEntry does not add a category;
    // EditableName then writes the text with the requested options.
    if (UILIST_FindNumberEntry(number, personality, nullptr, 0, &row)) {
        EditableName(row, with_category, buffer, size, category_flag);
        if (entry != nullptr) *entry = static_cast<uint16_t>((row + 1u) | UILIST_ENTRY_REF_EDITABLE);
        return true;
    }
    Empty(buffer, size);
    const uint32_t network = Read(0x011550, personality);
    const uint32_t rows = Rows(0xB6);
    for (uint32_t r = 0; r < rows; ++r) {
        // Kind 4 marks a number here as it does in the editable address table; network and number
        // must match too.
        if (Read(0x01B603, r) != 4 || Read(0x01B604, r) != network || Read(0x01B605, r) != number) continue;
        const uint32_t owner = Read(0x01B601, r, kNone);
        if (!ProgrammedName(owner, with_category, buffer, size, category_flag)) return false;
        if (entry != nullptr) *entry = static_cast<uint16_t>(owner + 1u);
        return true;
    }
    return false;
}

bool UILIST_FindKind5Name(uint16_t row, uint16_t channel, char* buffer, uint32_t size, uint32_t* value) {
    Empty(buffer, size);
    if (value != nullptr) *value = 0;
    if (row >= Rows(0xEB)) return false;
    const uint32_t v = Read(0x01EB01, row);
    // Handed out before the name search, so the caller has the value even when the function
    // returns false.
    if (value != nullptr) *value = v;
    // Goes from the channel to its personality and from there to the network. A channel out of
    // range yields 0xFFFF as personality, whose network then reads as 0.
    const uint32_t network = Read(0x011572, Read(0x010518, channel, kNone));
    const uint32_t rows = Rows(0xB6);
    for (uint32_t r = 0; r < rows; ++r) {
        if (Read(0x01B606, r) != 0 || Read(0x01B604, r) != 0) continue;
        if (Read(0x01B609, r) != network || Read(0x01B60A, r) != v) continue;
        return ProgrammedName(Read(0x01B601, r, kNone), 0, buffer, size);
    }
    return false;
}

uint32_t UILIST_LookupPairName(uint32_t a, uint32_t b, char* buffer, uint32_t size, uint8_t* length) {
    // Unlike the directory lookups, which return no name in this case, this one requires database
    // 1 to be loaded and stops the system otherwise.
    if (!DB_IsLoaded(1)) SYSERR_Fatal(0, 0xCA, SYSERR_HERE());
    Empty(buffer, size);
    uint32_t n = 0;
    const uint32_t rows = Rows(0xCA);
    for (uint32_t r = 0; r < rows; ++r) {
        if (Read(0x01CA01, r) == b && Read(0x01CA00, r) == a) {
            n = PoolName(Read(0x01CA02, r), buffer, size);
            break;
        }
    }
    // PoolName cuts names to 47 characters, so the length fits into 8 bits.
    if (length != nullptr) *length = static_cast<uint8_t>(n);
    return n;
}

uint32_t UILIST_LookupKind6Name(uint32_t value, uint16_t personality, char* buffer, uint32_t size,
                                uint8_t* length) {
    if (!DB_IsLoaded(1)) SYSERR_Fatal(0, 0xD0, SYSERR_HERE());
    Empty(buffer, size);
    uint32_t n = 0;
    const uint32_t network = Read(0x01154C, personality);
    const uint32_t rows = Rows(0xD0);
    // The size test keeps size - 1 below from wrapping: with size 0 it would become 0xFFFFFFFF.
    // Small buffers just stay empty.
    for (uint32_t r = 0; r < rows && size >= 2; ++r) {
        if (Read(0x01D001, r) == network && Read(0x01D000, r) == value) {
            n = PoolName(Read(0x01D002, r), buffer, size - 1);
            break;
        }
    }
    if (length != nullptr) *length = static_cast<uint8_t>(n);
    return n;
}

// Tries the editable and programmed directories, then table 0xCC. A name from 0xCC gets neither
// category nor number line, and name_row stays 0xFFFF because no directory entry stands behind it.
uint32_t UILIST_FormatPartyName(uint32_t party_id, uint16_t personality, char* buffer, uint32_t size,
                                uint32_t* length, uint16_t* name_row) {
    Empty(buffer, size);
    uint16_t entry = kNone;
    uint32_t n = 0;
    if (buffer != nullptr && size != 0 && personality != kNone && DB_IsLoaded(1)) {
        if (UILIST_FindNumberName(party_id, personality, OptionSet(0x012629) ? 1 : 0, buffer, size, nullptr,
                                  &entry)) {
            if (OptionSet(0x01262A)) {
                // Room for the line break, the 10 digits of 4294967295 and the terminator, 12
                // bytes in all.
                char id[16];
                std::snprintf(id, sizeof id, "\n%lu", static_cast<unsigned long>(party_id));
                UTIL_StrCatBounded(buffer, id, size);
            }
        } else {
            const uint32_t network = Read(0x011550, personality);
            const uint32_t rows = Rows(0xCC);
            for (uint32_t r = 0; r < rows; ++r) {
                if (Read(0x01CC01, r) == network && Read(0x01CC00, r) == party_id) {
                    PoolName(Read(0x01CC02, r), buffer, size);
                    break;
                }
            }
        }
        // Measured at the end, so the length includes an appended category and number.
        n = static_cast<uint32_t>(std::strlen(buffer));
    }
    if (length != nullptr) *length = n;
    if (name_row != nullptr) *name_row = entry;
    return n;
}

bool UILIST_FormatCodeName(const char* code, char* buffer, uint32_t size) {
    if (!UILIST_FindCodeName(code, OptionSet(0x012629) ? 1 : 0, buffer, size)) return false;
    if (OptionSet(0x01262A) && buffer != nullptr && size != 0) {
        UTIL_StrCatBounded(buffer, "\n", size);
        char text[kCodeChars + 1];
        // A null code cannot reach this point, because FindCodeName has already returned false for
        // it.
        UTIL_StrCopyBounded(text, code, sizeof text);
        UTIL_StrCatBounded(buffer, text, size);
    }
    return true;
}

uint32_t UILIST_LookupAddressBook(TRK_PackedAddress address, uint8_t mode, uint32_t flags, const char* text,
                                  uint8_t useBook, uint8_t fallback, uint8_t option, uint32_t* extra, uint32_t,
                                  char* out, uint32_t size) {
    // Adapts the packed address to FindPartyName: high becomes the first call value and low the
    // second. useBook is passed as with_text, fallback as force_text, option as with_category, and
    // extra carries the entry reference in and out.
    const TRK_AddressParts parts = TRK_UnpackAddress(address);
    return UILIST_FindPartyName(UILIST_PartyAddress{parts.high, parts.low}, mode, flags, text, useBook, fallback,
                                option, extra, nullptr, out, size)
               ? 1
               : 0;
}

// Reads the remaining rows at once under the same limits as BuildStep. Finish clears building, so
// a step still queued afterwards does nothing.
void UILIST_DirIndexFinishForTest(void) {
    while (g.building != 0 && g.position < g.rows && g.count <= kRecords - 1) g.reader(g.position++);
    if (g.building != 0) Finish();
}

// Clears building along with the rest, so a step queued before the reset returns without reading a
// row.
void UILIST_DirIndexResetForTest(void) { g = Index{}; }
}
