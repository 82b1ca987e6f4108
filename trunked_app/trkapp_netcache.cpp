// The network parameter cache: getters of the current trunked selection's
// configuration, the values kept after their first read, and the two
// lookup lists built once.
#include "trunked_app/trkapp_netcache.h"

#include <cstring>

#include "Bluetooth/bt_devmgr.h"
#include "trunked_app/standin_trkapp_ops.h"
#include "storage/db_accessors.h"
#include "storage/db_image.h"
#include "storage/nv_store.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/syserr.h"

namespace {

// DB_FindEntryForSelection gives this row number when nothing matches; TRKAPP_GetFleetRecord tests
// for it before it reads any field of the row.
constexpr uint16_t kNoEntry = 0xFFFF;

// A value kept after its first read.
template <typename T>
struct Kept {
    T value;
    // A flag of its own marks the value as read, because 0 is a legal field value and can't stand
    // for "not read yet".
    uint8_t read;
};

// One row of a lookup list (6 bytes, as the list stores it).
struct RangeRow {
    uint16_t first;  // table 0x019D: the row; table 0x0174: the first prefix
    // For table 0x0174 this holds the end of the range despite its name, so FindPrefix compares it
    // as the upper bound.
    uint16_t low;    // 0x019D: low; 0x0174: the last prefix
    // The upper bound of a 0x019D row is split over a and b to keep the row at 6 bytes;
    // TRKAPP_FindRangeRow019D joins them again as a | b << 8.
    uint8_t a;       // 0x019D: high (low byte); 0x0174: block count
    uint8_t b;       // 0x019D: high (high byte); 0x0174: group blocks
};
static_assert(sizeof(RangeRow) == 6);

struct List {
    RangeRow* rows;  // heap, never freed
    uint16_t count;
    // Set even when no row matched, so an empty list (rows null, count 0) isn't searched for again
    // on the next call.
    uint8_t built;
};

// Everything here belongs to the selection that was current at the first read. Within this code
// only TRKAPP_NetCacheResetForTest empties it, so a kept value doesn't follow a later change of
// the selection or of the database.
struct State {
    Kept<uint8_t> plan;
    Kept<TRKAPP_Address> own;
    Kept<uint8_t> f017304;
    Kept<uint8_t> f017307;
    Kept<uint8_t> f018217;
    Kept<uint8_t> f017308;
    Kept<uint8_t> f01731C;
    Kept<uint16_t> options;
    List ranges019D;
    List prefixes;
};
State g;

// Every getter first checks that the configuration is there.
void Need1() {
    if (!DB_IsLoaded(1)) SYSERR_Fatal(0, 0, SYSERR_HERE());
}

// An id holds the table number above the low byte and the field number in it, so 0x017D0C is field
// 0x0C of table 0x017D. The narrower readers below all pass through here and so get the loaded
// check as well.
uint32_t Read(DB_ParamId id, uint32_t entry) {
    Need1();
    return DB_ReadParam(nullptr, id, entry, 0, 0, 0, 0);
}
// Keeps only the low byte, so a field value of 0x100 would read as 0; NonZero and IsZero test the
// full 32 bits instead and would take it as set.
uint8_t Read8(DB_ParamId id, uint32_t entry) { return static_cast<uint8_t>(Read(id, entry)); }
uint16_t Read16(DB_ParamId id, uint32_t entry) { return static_cast<uint16_t>(Read(id, entry)); }
uint8_t NonZero(DB_ParamId id, uint32_t entry) { return Read(id, entry) != 0 ? 1 : 0; }
uint8_t IsZero(DB_ParamId id, uint32_t entry) { return Read(id, entry) == 0 ? 1 : 0; }

uint16_t Entry0173() {
    Need1();
    return DB_FindEntry0173ForSelection();
}
uint16_t Entry0182() {
    Need1();
    return DB_FindEntry0182ForSelection();
}
// The key field decides which table is searched, and the row number returned is meant for fields
// of that table. The second argument is 0 here, while TRKAPP_GetFleetRecord passes its own index
// there.
uint16_t EntryFor(uint32_t key_field) {
    Need1();
    return DB_FindEntryForSelection(key_field, 0);
}
uint16_t Entry017D() { return EntryFor(0x017D0C); }
uint16_t Entry0178() { return EntryFor(0x01780A); }
uint16_t Entry0181() { return EntryFor(0x018108); }
uint16_t Entry016C() { return EntryFor(0x016C09); }

// Table 0x0182 permission flags: 1 when the field is 0 (barred).
uint8_t Barred(DB_ParamId id) { return IsZero(id, Entry0182()); }

// Works only for fields read at the row of table 0x0173, since that row is looked up here. Both
// the row search and the read happen on the first call only. The raw value is kept, so callers can
// test it in different ways.
uint8_t Kept8(Kept<uint8_t>& k, DB_ParamId id) {
    Need1();
    if (k.read == 0) {
        k.value = Read8(id, Entry0173());
        k.read = 1;
    }
    return k.value;
}

// The [first, end) rows of the selection's key range of a table, or false.
bool SelectionRows(DB_ParamId key_field, uint16_t* first, uint16_t* end) {
    // The pair starts as the whole table, row 0 up to the entry count, before DB_FindKeyRange gets
    // it. Field number 0xFF asks for that count: key field 0x018703 becomes 0x0187FF.
    Need1();
    *first = 0;
    *end = DB_GetEntryCount(nullptr, (key_field & 0xFFFF00) | 0xFF);
    return DB_FindKeyRange(nullptr, key_field, DB_GetSelection(), first, end);
}

// A terminated text of at most max bytes of a text field.
uint32_t Text(DB_ParamId id, uint32_t entry, char* buffer, uint32_t max) {
    // The buffer needs max + 1 bytes, because the terminator goes behind the last byte read. With
    // max 0 the database isn't asked and the result is an empty text.
    Need1();
    const uint32_t n = max == 0 ? 0
                                : DB_ReadBytes(nullptr, id, entry, max, 0, reinterpret_cast<uint8_t*>(buffer), 0);
    buffer[n] = '\0';
    return n;
}

// Builds a list of the rows of a table whose selection field equals the
// current selection (every row of the table is looked at).
void Build(List& list, uint32_t table, DB_ParamId selection_field, void (*fill)(uint16_t row, RangeRow* out)) {
    // Works in two passes, the first to count the matching rows and the second to fill an array of
    // exactly that size. Later calls return at once, so the table scan is paid for only once.
    if (list.built != 0) return;
    const uint16_t n = DB_GetEntryCount(nullptr, (table << 8) | 0xFF);
    const uint8_t selection = DB_GetSelection();
    uint16_t count = 0;
    for (uint16_t r = 0; r < n; ++r) {
        if (Read(selection_field, r) == selection) ++count;
    }
    // No match leaves rows null rather than asking the heap for 0 bytes; the searches then run
    // zero times and never touch the pointer.
    list.rows = count == 0 ? nullptr : static_cast<RangeRow*>(OS_Malloc(count * sizeof(RangeRow)));
    uint16_t k = 0;
    // The bound k < count keeps the second pass inside the allocated array, whatever the table
    // gives on the second reading.
    for (uint16_t r = 0; r < n && k < count; ++r) {
        if (Read(selection_field, r) == selection) fill(r, &list.rows[k++]);
    }
    list.count = k;
    // Set last, after rows and count are in place, so the flag stands for a complete list.
    list.built = 1;
}

// Packs the 16-bit upper bound into two bytes, low byte first: 0x1234 gives a = 0x34 and b = 0x12.
void FillRange019D(uint16_t row, RangeRow* out) {
    const uint16_t high = Read16(0x019D02, row);
    *out = RangeRow{row, Read16(0x019D01, row), static_cast<uint8_t>(high), static_cast<uint8_t>(high >> 8)};
}

void FillPrefix(uint16_t row, RangeRow* out) {
    *out = RangeRow{Read16(0x017400, row), Read16(0x017401, row), Read8(0x017402, row), Read8(0x017403, row)};
}

// Both ends of a range count as inside, and the first matching row in table order wins if ranges
// overlap. The pointer leads into the kept list, so callers must not free it. Null means the
// prefix is not listed.
const RangeRow* FindPrefix(uint16_t prefix) {
    Need1();
    Build(g.prefixes, 0x0174, 0x017404, FillPrefix);
    for (uint16_t i = 0; i < g.prefixes.count; ++i) {
        const RangeRow& r = g.prefixes.rows[i];
        if (r.first <= prefix && prefix <= r.low) return &r;
    }
    return nullptr;
}

// Turns a configured base address into a fleet number by the rules of the address plan. Plans
// other than 0x01 and 0x40 have no fleet here and give 0.
uint16_t Fleet(uint16_t base, bool group) {
    const uint8_t plan = TRKAPP_GetAddressPlan();
    // The reverse of the base in TRKAPP_GetFleetRecord: base 2 gives 1 + 2000 = 2001, and fleet
    // 2001 gives base 2 again.
    if (plan == 0x01) return static_cast<uint16_t>(((base >> 1) & 0x7FFF) + 2000);
    // Base 0 has to leave here, because base - 1u below would wrap round to a huge unsigned
    // number.
    if (plan != 0x40 || base == 0) return 0;
    uint32_t fleet;
    if (group) {
        // Each group fleet spans 100 addresses, starting at base 1: bases 1 to 100 give 20, and
        // 7000 gives 69 + 20 = 89, the last valid fleet.
        fleet = (base - 1u) / 100 + 20;
    } else if (base < 15401) {
        // Individual fleets span 700 addresses up to base 15400, which gives 21 + 20 = 41. From
        // 15401 on they span 350, and the numbering goes on without a gap at 42.
        fleet = (base - 1u) / 700 + 20;
    } else {
        fleet = (base - 15401u) / 350 + 42;
    }
    // Fleet numbers end at 89, so individual base 32200 still gives 47 + 42 = 89, while 32201
    // would give 90 and returns 0.
    return fleet > 89 ? 0 : static_cast<uint16_t>(fleet);
}

}  // namespace

extern "C" {

// The result is the reverse of the stored field: 0 in the database gives 1 here. The same holds
// for each getter down to 0x01820D, whereas 0x01820E is not inverted.
uint8_t TRKAPP_GetCfg018200(void) { return Barred(0x018200); }
uint8_t TRKAPP_GetCfg018202(void) { return Barred(0x018202); }
uint8_t TRKAPP_GetCfg018203(void) { return Barred(0x018203); }
uint8_t TRKAPP_GetCfg018204(void) { return Barred(0x018204); }
uint8_t TRKAPP_GetCfg018205(void) { return Barred(0x018205); }
uint8_t TRKAPP_GetCfg018206(void) { return Barred(0x018206); }
uint8_t TRKAPP_GetCfg018207(void) { return Barred(0x018207); }
uint8_t TRKAPP_GetCfg018208(void) { return Barred(0x018208); }
uint8_t TRKAPP_GetCfg018209(void) { return Barred(0x018209); }
uint8_t TRKAPP_GetCfg01820A(void) { return Barred(0x01820A); }
uint8_t TRKAPP_GetCfg01820B(void) { return Barred(0x01820B); }
uint8_t TRKAPP_GetCfg01820C(void) { return Barred(0x01820C); }
uint8_t TRKAPP_GetCfg01820D(void) { return Barred(0x01820D); }
uint8_t TRKAPP_GetCfg01820E(void) { return NonZero(0x01820E, Entry0182()); }
uint8_t TRKAPP_GetCfg018201(void) { return Read8(0x018201, Entry0182()); }
uint8_t TRKAPP_GetCfg018211(void) { return Read8(0x018211, Entry0182()); }

uint8_t TRKAPP_GetCfg018217Is1(void) {
    Need1();
    // Doesn't use Kept8, which would read at the row of table 0x0173; this field is read at the
    // row of 0x0182. The result of the comparison is kept, not the field itself.
    if (g.f018217.read == 0) {
        g.f018217.value = Read8(0x018217, Entry0182()) == 1 ? 1 : 0;
        g.f018217.read = 1;
    }
    return g.f018217.value;
}

uint8_t TRKAPP_GetCfg018218(void) { return NonZero(0x018218, Entry0182()); }

uint8_t TRKAPP_GetCfg018219(void) {
    const uint8_t v = Read8(0x018219, Entry0182());
    // Only 1 and 2 pass through; any other stored value is reported as 0.
    return v == 1 || v == 2 ? v : 0;
}

uint8_t TRKAPP_GetCfg016C05(void) { return NonZero(0x016C05, Entry016C()); }

uint8_t TRKAPP_GetCfg017D00(void) { return NonZero(0x017D00, Entry017D()); }
uint8_t TRKAPP_GetCfg017D0D(void) { return NonZero(0x017D0D, Entry017D()); }
uint8_t TRKAPP_GetCfg017D0E(void) { return NonZero(0x017D0E, Entry017D()); }
uint8_t TRKAPP_GetCfg017D0F(void) { return NonZero(0x017D0F, Entry017D()); }
uint8_t TRKAPP_GetCfg017D14(void) { return Read8(0x017D14, Entry017D()); }
uint16_t TRKAPP_GetCfg017D15(void) { return Read16(0x017D15, Entry017D()); }
uint16_t TRKAPP_GetCfg017D16(void) { return Read16(0x017D16, Entry017D()); }
uint8_t TRKAPP_GetCfg017D18(void) { return Read8(0x017D18, Entry017D()); }
// The row found in table 0x017D is used for the fields of table 0x01A7 too, so the rows of the two
// tables have to correspond.
uint8_t TRKAPP_GetCfg01A701(void) { return NonZero(0x01A701, Entry017D()); }
uint8_t TRKAPP_GetCfg01A702(void) { return NonZero(0x01A702, Entry017D()); }
uint8_t TRKAPP_GetCfg01A703(void) { return NonZero(0x01A703, Entry017D()); }
uint8_t TRKAPP_GetCfg01A704(void) { return NonZero(0x01A704, Entry017D()); }
uint8_t TRKAPP_GetCfg01A707(void) { return NonZero(0x01A707, Entry017D()); }

uint8_t TRKAPP_GetCfg01730D(void) { return NonZero(0x01730D, Entry0173()); }
uint16_t TRKAPP_GetCfg01730F(void) { return Read16(0x01730F, Entry0173()); }
uint16_t TRKAPP_GetCfg017311(void) { return Read16(0x017311, Entry0173()); }
uint8_t TRKAPP_GetCfg017312(void) { return NonZero(0x017312, Entry0173()); }
uint8_t TRKAPP_GetCfg017304Is0(void) { return Kept8(g.f017304, 0x017304) == 0 ? 1 : 0; }
uint8_t TRKAPP_GetCfg017307Is0(void) { return Kept8(g.f017307, 0x017307) == 0 ? 1 : 0; }
uint16_t TRKAPP_GetCfg017309(void) { return Read16(0x017309, Entry0173()); }
uint8_t TRKAPP_GetCfg017308(void) { return Kept8(g.f017308, 0x017308); }
// Shares one kept byte with the Is2 getter below, so whichever is called first does the read. Both
// return 0 for a value other than 1 or 2.
uint8_t TRKAPP_GetCfg01731CIs1(void) { return Kept8(g.f01731C, 0x01731C) == 1 ? 1 : 0; }
uint8_t TRKAPP_GetCfg01731CIs2(void) { return Kept8(g.f01731C, 0x01731C) == 2 ? 1 : 0; }

uint16_t TRKAPP_GetCfg017803(void) { return Read16(0x017803, Entry0178()); }
uint16_t TRKAPP_GetCfg017804(void) { return Read16(0x017804, Entry0178()); }
uint16_t TRKAPP_GetCfg017805(void) { return Read16(0x017805, Entry0178()); }
uint16_t TRKAPP_GetCfg017806(void) { return Read16(0x017806, Entry0178()); }

uint8_t TRKAPP_GetCfg018101(void) { return NonZero(0x018101, Entry0181()); }
uint8_t TRKAPP_GetCfg018102(void) { return NonZero(0x018102, Entry0181()); }
uint8_t TRKAPP_GetCfg018103(void) { return Read8(0x018103, Entry0181()); }
uint8_t TRKAPP_GetCfg018104(void) { return Read8(0x018104, Entry0181()); }
uint8_t TRKAPP_GetCfg018105(void) { return Read8(0x018105, Entry0181()); }
uint8_t TRKAPP_GetCfg018106(void) { return Read8(0x018106, Entry0181()); }
uint8_t TRKAPP_GetCfg01810A(void) { return NonZero(0x01810A, Entry0181()); }
uint16_t TRKAPP_GetCfg017310(void) { return Read16(0x017310, Entry0181()); }

uint16_t TRKAPP_GetCfg012207(void) {
    const uint16_t v = Read16(0x012207, 0);
    // Value 6 is passed on only while a Bluetooth device link is active, otherwise it becomes 5.
    // Nothing is kept here, since the link can come and go between calls.
    return v == 6 && !BT_IsAnyDeviceLinkActive() ? 5 : v;
}

uint8_t TRKAPP_GetCfg012215Is1(void) { return Read8(0x012215, 0) == 1 ? 1 : 0; }
uint8_t TRKAPP_GetCfg010923(void) { return NonZero(0x010923, 0); }
uint8_t TRKAPP_GetCfg010924(void) { return Read8(0x010924, 0); }
uint8_t TRKAPP_GetCfg010926(void) { return Read8(0x010926, 0); }
uint8_t TRKAPP_GetCfg01190C(uint32_t row) { return NonZero(0x01190C, row); }
uint8_t TRKAPP_GetCfg011902(uint32_t row) { return NonZero(0x011902, row); }
// A non-zero flag selects the second set of fields, three numbers higher: 0x01830B becomes
// 0x01830E. The two getters below do the same.
uint8_t TRKAPP_GetCfg01830B(uint8_t flag) { return Read8(flag != 0 ? 0x01830E : 0x01830B, 0); }
uint8_t TRKAPP_GetCfg01830C(uint8_t flag) { return Read8(flag != 0 ? 0x01830F : 0x01830C, 0); }
uint8_t TRKAPP_GetCfg01830D(uint8_t flag) { return Read8(flag != 0 ? 0x018310 : 0x01830D, 0); }

// Packs 13 yes/no fields into one word, built once. Bits 0 to 10 come from 0x018300 to 0x01830A
// and bits 11 and 12 from 0x018311 and 0x018312; the field numbers between are the ones the flag
// getters above read. With only 0x018302 and 0x018312 set the mask is 0x1004.
uint16_t TRKAPP_GetOptionMask(void) {
    Need1();
    if (g.options.read == 0) {
        uint16_t mask = 0;
        for (uint32_t b = 0; b <= 10; ++b) mask |= static_cast<uint16_t>(NonZero(0x018300 + b, 0) << b);
        mask |= static_cast<uint16_t>(NonZero(0x018311, 0) << 11);
        mask |= static_cast<uint16_t>(NonZero(0x018312, 0) << 12);
        g.options = {mask, 1};
    }
    return g.options.value;
}

uint16_t TRKAPP_Find017DEntry(void) { return Entry017D(); }
uint16_t TRKAPP_Find0178Entry(void) { return Entry0178(); }
uint16_t TRKAPP_Find0181Entry(void) { return Entry0181(); }

// Returns the plan as a single set bit, not as the stored number: field value 5 picks row 2 and
// gives 0x20, 6 gives 0x40 and 2 gives 0x80. Fleet and TRKAPP_GetAddressFormat compare against
// these bits.
uint8_t TRKAPP_GetAddressPlan(void) {
    Need1();
    if (g.plan.read == 0) {
        // Field values 0, 1, 2, 5, 6 select the rows 0, 1, 4, 2, 3.
        static constexpr uint8_t kPlanBits[5] = {0x01, 0x08, 0x20, 0x40, 0x80};
        const uint8_t v = Read8(0x017300, Entry0173());
        uint32_t row;
        switch (v) {
            case 0: row = 0; break;
            case 1: row = 1; break;
            case 2: row = 4; break;
            case 5: row = 2; break;
            case 6: row = 3; break;
            // Values without a plan, 3 and 4 among them, end in a fatal stop; row has no value on
            // this path, so the code relies on the call not returning.
            default: SYSERR_Fatal(0, v, SYSERR_HERE());
        }
        g.plan = {kPlanBits[row], 1};
    }
    return g.plan.value;
}

uint8_t TRKAPP_GetAddressFormat(void) {
    const uint8_t plan = TRKAPP_GetAddressPlan();
    // Format 2 belongs to plans 0x40 and 0x80, format 1 to the other three. It becomes the first
    // member of the addresses built below.
    return plan == 0x40 || plan == 0x80 ? 2 : 1;
}

TRKAPP_Address TRKAPP_GetOwnAddress(void) {
    Need1();
    if (g.own.read == 0) {
        const uint16_t e = Entry0173();
        g.own.value = TRKAPP_Address{TRKAPP_GetAddressFormat(), Read16(0x017301, e), Read16(0x017800, e)};
        g.own.read = 1;
    }
    return g.own.value;
}

TRKAPP_Address TRKAPP_GetDispatcherAddress(void) {
    const uint16_t e = Entry0173();
    // Takes its prefix from the same field as the own address, but is read anew on every call
    // rather than kept.
    return TRKAPP_Address{TRKAPP_GetAddressFormat(), Read16(0x017301, e), Read16(0x017309, e)};
}

TRKAPP_EmergencyTarget TRKAPP_GetEmergencyTarget(void) {
    const uint16_t e = Entry0173();
    TRKAPP_EmergencyTarget t{};
    t.format = TRKAPP_GetAddressFormat();
    t.prefix = Read16(0x01730A, e);
    t.ident = Read16(0x01730B, e);
    // Only the exact value 1 marks a group; any other value counts as an individual target.
    t.group = Read(0x017324, e) == 1 ? 1 : 0;
    return t;
}

TRKAPP_Address TRKAPP_GetKind6Destination(void) {
    Need1();
    // A fixed address that doesn't depend on the plan; the configuration must still be loaded.
    return TRKAPP_Address{1, 0, 0};
}

// The flag chooses between the 100-address group blocks and the individual blocks in Fleet. It
// makes a difference under plan 0x40 only.
uint16_t TRKAPP_GetOwnGroupFleet(void) { return Fleet(Read16(0x017305, Entry0173()), true); }
uint16_t TRKAPP_GetOwnIndividualFleet(void) { return Fleet(Read16(0x017302, Entry0173()), false); }

// The buffer needs 4 bytes: up to 3 characters and the terminator.
uint32_t TRKAPP_GetShortCodeText(char* buffer) { return Text(0x017321, Entry0173(), buffer, 3); }

uint32_t TRKAPP_GetCfgText017322(char* buffer, uint32_t n) {
    Need1();
    // n is the full buffer size including the terminator. Size 0 must return before n - 1 wraps
    // round, and leaves the buffer untouched; size 1 yields just the terminator.
    if (n == 0) return 0;
    return Text(0x017322, Entry0173(), buffer, n - 1);
}

// The caller can't pass a size here, so the buffer must hold 32 bytes, the terminator included.
uint32_t TRKAPP_GetCfgText018109(char* buffer) { return Text(0x018109, Entry0181(), buffer, 31); }

uint32_t TRKAPP_GetCfgText017319(char* buffer, uint32_t n) {
    Need1();
    if (n == 0) return 0;
    return Text(0x017319, Entry0173(), buffer, n - 1);
}

bool TRKAPP_GetCfgText017319Checked(char* out, uint32_t n) {
    Need1();
    if (n == 0) {
        SYSERR_Report(TRKAPP_ERR_TEXT_SIZE, SYSERR_HERE(), 0, 0);
        return false;
    }
    // The text length is dropped, so true means only that the size was usable; the text may still
    // be empty.
    TRKAPP_GetCfgText017319(out, n);
    return true;
}

// Returns the row number in the database table, not the position in the kept list. Without a match
// *row keeps its old value.
bool TRKAPP_FindRangeRow019D(uint16_t value, uint16_t* row) {
    Need1();
    Build(g.ranges019D, 0x019D, 0x019D00, FillRange019D);
    for (uint16_t i = 0; i < g.ranges019D.count; ++i) {
        const RangeRow& r = g.ranges019D.rows[i];
        const uint16_t high = static_cast<uint16_t>(r.a | r.b << 8);
        if (r.low <= value && value <= high) {
            *row = r.first;
            return true;
        }
    }
    return false;
}

bool TRKAPP_FindPrefixRange(uint16_t prefix, uint8_t* block_count, uint8_t* group_blocks) {
    const RangeRow* r = FindPrefix(prefix);
    // Neither output is written when the prefix isn't listed.
    if (r == nullptr) return false;
    *block_count = r->a;
    *group_blocks = r->b;
    return true;
}

bool TRKAPP_IsPrefixListed(uint16_t prefix) { return FindPrefix(prefix) != nullptr; }

uint8_t TRKAPP_GetPrefixBlockCount(uint16_t prefix) {
    const RangeRow* r = FindPrefix(prefix);
    // An unlisted prefix is a fatal stop, so callers should ask TRKAPP_IsPrefixListed first or use
    // TRKAPP_FindPrefixRange, which reports a miss by its result.
    if (r == nullptr) SYSERR_Fatal(0, prefix, SYSERR_HERE());
    return r->a;
}

uint8_t TRKAPP_GetPrefixGroupBlocks(uint16_t prefix) {
    const RangeRow* r = FindPrefix(prefix);
    if (r == nullptr) SYSERR_Fatal(0, prefix, SYSERR_HERE());
    return r->b;
}

bool TRKAPP_GetFleetRecord(TRKAPP_FleetRecord* out, uint32_t n) {
    Need1();
    const uint16_t e = DB_FindEntryForSelection(0x018005, n);
    if (e == kNoEntry) return false;
    const uint16_t fleet = Read16(0x018001, e);
    // Fleet 0 marks a row without a fleet. The record is filled only after this test, so it stays
    // unchanged whenever the result is false.
    if (fleet == 0) return false;
    const uint8_t group = NonZero(0x018002, e);
    const uint16_t count = Read16(0x018003, e);
    const bool three = NonZero(0x018004, e) != 0;
    out->group = group;
    out->prefix = Read16(0x018000, e);
    // Computed modulo 65536, where 2 * 30768 is the same as -4000: fleet 2001 gives 65538, which
    // is stored as 2. TRKAPP_GetFleetIndexNumber gets the same base by subtracting 4000.
    out->base = static_cast<uint16_t>(2u * (fleet + 30768u));
    // Member numbers have two or three digits, and groups start higher than individuals: 20 or 200
    // for individuals, 90 or 900 for groups.
    out->first_member = three ? (group != 0 ? 900 : 200) : (group != 0 ? 90 : 20);
    // The members run from the first one over the member count (a group
    // fleet's from 90 or 900, not from 20 or 200: those would leave it none).
    out->member_limit = static_cast<uint16_t>(out->first_member + count);
    return true;
}

// Turns an address into one number that holds the kind, the position of the fleet among the
// selection's rows and the member number. The first row that fits decides, and 0 means none did.
uint32_t TRKAPP_GetFleetIndexNumber(const TRKAPP_Address* address) {
    uint16_t first = 0;
    uint16_t end = 0;
    if (!SelectionRows(0x018005, &first, &end)) return 0;
    for (uint16_t r = first; r < end; ++r) {
        const uint16_t count = Read16(0x018003, r);
        const bool three = NonZero(0x018004, r) != 0;
        // A fleet with count 199 is considered only with three-digit member numbers.
        if (count == 199 && !three) continue;
        if (Read16(0x018000, r) != address->prefix) continue;
        const uint16_t c = static_cast<uint16_t>(2u * Read16(0x018001, r) - 4000u);
        const uint32_t ident = address->ident;
        // The upper bound is computed in 32 bits, so a base near 65535 plus the count doesn't wrap
        // and hide matching addresses.
        if (ident < c || ident > uint32_t{c} + count) continue;
        const bool group = NonZero(0x018002, r) != 0;
        const uint32_t f = group ? 90 : 20;
        // Individuals start at 20000 and groups at 80000, with 1000 numbers per row. Ident 5 with
        // base 2 in a two-digit individual fleet of the first row gives 20000 + 20 + 3 = 20023;
        // ident 5 in a three-digit group fleet of the second row gives 80000 + 1000 + 900 + 3 =
        // 81903. A passing wrap below zero is harmless in unsigned arithmetic.
        return ident + f * (three ? 10 : 1) + 1000u * (r - first) - (group ? 0u : 60000u) - c + 80000u;
    }
    return 0;
}

bool TRKAPP_FindStatusCode0187(uint32_t value, uint16_t* code, uint8_t* flag) {
    Need1();
    *code = 0;
    *flag = 1;
    // Only 101 to 110 are looked up. The outputs already hold code 0 and flag 1 by now, so the
    // caller has defined values on each false return.
    if (value < 101 || value > 110) return false;
    uint16_t first = 0;
    uint16_t end = 0;
    if (!SelectionRows(0x018703, &first, &end)) return false;
    for (uint16_t r = first; r < end; ++r) {
        if (Read(0x018700, r) != value) continue;
        *flag = Read(0x018701, r) == 1 ? 1 : 0;
        *code = Read16(0x018702, r);
        return true;
    }
    return false;
}

uint8_t TRKAPP_GetSelectionKind(void) {
    const uint8_t kind = DB_GetSelectionKind();
    // Kinds 0, 1 and 2 are the only ones callers need to handle; a higher one is a fatal stop.
    if (kind > 2) SYSERR_Fatal(0, kind, SYSERR_HERE());
    return kind;
}

uint16_t TRKAPP_GetSelectionIndex(void) { return DB_GetSelectionIndex(); }

// Clears every read and built flag, so the next getter call goes to the database again. The list
// pointers are dropped without being freed.
void TRKAPP_NetCacheResetForTest(void) { g = State{}; }

}  // extern "C"
