// Configuration databases: image decoding, the per-database lookup cache,
// the read forms, key-range searches, the validity tests and loading.
#include "storage/db_image.h"

#include <cstring>

#include <cyg/kernel/kapi.h>

#include "system/os_identity.h"
#include "system/syserr.h"

namespace {

// ---------------------------------------------------------------- descriptor rows

// Kinds of the tables of each database for the programming service, as
// (table, kind) pairs sorted by table. The identity tables are not listed:
// their kind is fixed (1 for database 0, 2 for the others).
constexpr uint8_t kPairs0[] = {40, 1, 41, 8, 42, 28, 43, 24, 46, 2, 48, 9, 54, 8,
                               71, 2, 73, 9, 79, 1, 80, 1, 81, 1, 82, 8};
constexpr uint8_t kPairs3[] = {3, 4};

// Databases 1 and 2: the tables of the layout (the identity table apart)
// and, in database 1, numbers kept for tables still to come; each table has
// its own record kind, 3..123 in database 1 (repeating after 121 tables) and
// 100..122 in database 2.
constexpr uint8_t kTables1[] = {
    3,   4,   5,   6,   7,   8,   9,   10,  11,  12,  13,  14,  15,  16,  17,  18,  19,  20,  21,  22,
    23,  24,  25,  26,  27,  28,  29,  30,  31,  32,  33,  34,  35,  36,  37,  38,  40,  41,  42,  43,
    44,  45,  46,  47,  48,  49,  50,  51,  52,  53,  54,  55,  57,  58,  59,  60,  61,  63,  64,  65,
    66,  67,  68,  69,  70,  71,  72,  73,  74,  75,  76,  77,  78,  79,  80,  81,  82,  83,  84,  85,
    87,  88,  90,  91,  92,  93,  94,  97,  98,  99,  100, 102, 103, 104, 105, 106, 108, 109, 111, 112,
    113, 115, 116, 120, 121, 122, 123, 125, 126, 127, 128, 129, 130, 131, 135, 136, 137, 138, 140, 142,
    143, 144, 145, 146, 148, 155, 156, 157, 161, 162, 163, 164, 165, 166, 167, 168, 169, 170, 171, 172,
    173, 174, 179, 180, 181, 182, 183, 184, 185, 190, 191, 192, 195, 201, 202, 203, 204, 205, 206, 207,
    208, 215, 217, 218, 219, 220, 234, 235, 236, 241, 243, 244, 245, 246, 247, 248, 250, 251, 252};
constexpr uint8_t kTables2[] = {3,  4,  5,  6,  7,   14,  15,  24,  25,  34,  38, 70,
                                81, 82, 83, 85, 86, 90, 100, 102, 103, 225, 248};
// The entries are single bytes, so sizeof gives the number of tables. The counts go into the
// descriptor rows as the bounds of the binary search in DB_GetTableKind.
constexpr uint32_t kPairCount1 = sizeof kTables1;
constexpr uint32_t kPairCount2 = sizeof kTables2;
static_assert(kPairCount1 == 179 && kPairCount2 == 23);

// The kind follows the position in the list, not the table number: in kTables1 position 0 (table
// 3) gets kind 3, position 120 (table 143) gets 123 and position 121 (table 144) starts again at
// 3. Inserting a table therefore shifts the kinds of the tables after it.
template <size_t N>
constexpr std::array<uint8_t, 2 * N> MakePairs(const uint8_t (&tables)[N], uint32_t first_kind, uint32_t kinds) {
    std::array<uint8_t, 2 * N> a{};
    for (uint32_t k = 0; k < N; ++k) {
        a[2 * k] = tables[k];
        a[2 * k + 1] = static_cast<uint8_t>(first_kind + k % kinds);
    }
    return a;
}
constexpr auto kPairs1 = MakePairs(kTables1, 3, 121);
constexpr auto kPairs2 = MakePairs(kTables2, 100, 23);

// Strictly ascending table numbers are what the binary search in DB_GetTableKind relies on, so a
// duplicate fails too. Kind 0 is refused because that function returns 0 for a table that is not
// listed.
constexpr bool PairsSortedAndInRange(const uint8_t* p, uint32_t count) {
    for (uint32_t k = 0; k < count; ++k) {
        if (p[2 * k + 1] < 1 || p[2 * k + 1] > 123) return false;
        if (k > 0 && p[2 * k] <= p[2 * k - 2]) return false;
    }
    return true;
}
static_assert(sizeof kPairs0 == 2 * 13 && sizeof kPairs3 == 2);
static_assert(PairsSortedAndInRange(kPairs0, 13) && PairsSortedAndInRange(kPairs1.data(), kPairCount1) &&
              PairsSortedAndInRange(kPairs2.data(), kPairCount2) && PairsSortedAndInRange(kPairs3, 1));

// The digest is copied into the row, but the text and the pairs are kept as pointers, so both must
// have static storage.
DB_DescriptorRow MakeRow(uint32_t db, const char* text, const std::array<uint8_t, DB_DIGEST_BYTES>& digest,
                         uint32_t pair_count, const uint8_t* pairs) {
    DB_DescriptorRow r{};
    r.product_text = text;
    r.layout_version = DB_LAYOUT_VERSION[db];
    std::memcpy(r.digest, digest.data(), DB_DIGEST_BYTES);
    r.identity_table = DB_IDENTITY_TABLE[db];
    r.pair_count = pair_count;
    r.pairs = pairs;
    return r;
}

// Indexed by database number: the first argument of each MakeRow must equal the row's position,
// since it selects the layout version and the identity table.
const DB_DescriptorRow kRows[DB_COUNT] = {
    MakeRow(0, "", DB_DIGEST_FACTORY, 13, kPairs0),
    MakeRow(1, DB_PRODUCT_TEXT, DB_DIGEST_CONFIG, kPairCount1, kPairs1.data()),
    MakeRow(2, DB_PRODUCT_TEXT, DB_DIGEST_CONFIG, kPairCount2, kPairs2.data()),
    MakeRow(3, "", DB_DIGEST_CONFIG, 1, kPairs3),
};

// ---------------------------------------------------------------- instances

// The last lookup of an instance: valid for versions with its sequence.
struct LookupCache {
    // False in a zeroed cache, so assigning LookupCache{} is enough to empty it.
    bool valid;
    uint32_t sequence;
    uint8_t highest;        // N
    uint8_t table;          // 255: none
    uint32_t header_offset; // H
    // Kept undecoded; LookUp decodes it again for each call.
    uint64_t header;
    uint8_t field;          // 255: none
    // Belongs to `field` of `table`, and has no meaning while `field` is 255.
    uint32_t descriptor;
};

struct Instance {
    // Holds a reference, which DB_InstallVersion releases when it puts another version here. Null
    // means the database is not loaded.
    DB_Version* loaded;
    LookupCache cache;
    // The open version of the database's update session: looked up through
    // its own cache, with the session's highest table number (its header is
    // rewritten only at the commit).
    DB_Version* session;
    uint8_t session_highest;
    LookupCache session_cache;
};

constexpr uint8_t kNone = 255;

// Null while there is no version source: ReadVersion and RequireVersion stop in that state, while
// DB_OpenInstance and the existence and count queries answer null, false or 0.
const DB_ClassAccess* g_access = nullptr;
// Null means use is allowed. The check is called in DB_LoadAll only, so a change of its answer
// counts from the next load.
bool (*g_use_allowed)(void) = nullptr;
Instance g_inst[DB_COUNT];
// Set by DB_LoadAll from the use check; while false, DB_OpenInstance opens nothing.
bool g_enabled = false;
bool g_released = false;
// Counts page accesses, not calls of ReadImage: a read across a page boundary adds two, and a
// checksum adds one per page of the class.
uint32_t g_reads = 0;
// Counts successful lookups that needed no image read at all.
uint32_t g_hits = 0;
// Bumped whenever a loaded version is installed, replaced or dropped, or the
// version source changes: a reader that kept a value it read through the
// loaded instances reads again when this moved. Never reset, so a value kept
// across a reset of the source is still read again.
uint32_t g_loaded_changes = 0;

// Code 0 stands for misuse or a wrong state, other codes are lookup codes. The info word is the
// parameter id where there is one, else the offending number.
[[noreturn]] void Stop(uint32_t code, uint32_t info) { SYSERR_Fatal(code, info, SYSERR_CALLER()); }

// Keeps other threads from running while the instance state is copied or swapped. It does not mask
// interrupts. Copying is deleted because each copy would unlock once more.
struct SchedLock {
    SchedLock() { cyg_scheduler_lock(); }
    ~SchedLock() { cyg_scheduler_unlock(); }
    SchedLock(const SchedLock&) = delete;
    SchedLock& operator=(const SchedLock&) = delete;
};

// A reference on a version for the duration of one call.
class VersionRef {
public:
    VersionRef() = default;
    // The handle when it is a version of db, else the loaded instance.
    static VersionRef For(DB_Version* handle, uint32_t db) {
        VersionRef r;
        // A handle of another database is passed over, not refused: a database 1 handle with db 2
        // yields the loaded version of database 2. A matching handle gets no extra reference, so
        // the caller must keep it alive during the call.
        if (handle != nullptr && g_access != nullptr && g_access->class_of(handle) == db) {
            r.v_ = handle;
            return r;
        }
        if (db >= DB_COUNT) return r;
        // Fetching the pointer and adding the reference must be one step. Otherwise
        // DB_InstallVersion in another task could release the last reference in between, and
        // add_ref would act on a dead version.
        SchedLock lock;
        r.v_ = g_inst[db].loaded;
        if (r.v_ != nullptr) {
            g_access->add_ref(r.v_);
            r.owned_ = true;
        }
        return r;
    }
    static VersionRef Borrow(DB_Version* v) {
        VersionRef r;
        r.v_ = v;
        return r;
    }
    ~VersionRef() {
        if (owned_) g_access->release(v_);
    }
    // The source gives up ownership, so the reference is released once when a VersionRef is
    // returned by value.
    VersionRef(VersionRef&& o) noexcept : v_(o.v_), owned_(o.owned_) { o.owned_ = false; }
    VersionRef(const VersionRef&) = delete;
    VersionRef& operator=(const VersionRef&) = delete;
    VersionRef& operator=(VersionRef&&) = delete;
    DB_Version* get() const { return v_; }

private:
    DB_Version* v_ = nullptr;
    bool owned_ = false;
};

// ---------------------------------------------------------------- raw image access

// Bytes in the version's class (its page limit).
uint64_t ClassEnd(DB_Version* v) { return uint64_t{g_access->page_limit(g_access->class_of(v))} * DB_PAGE_BYTES; }

// [offset, offset + length) lies within [0, end), compared without wrapping.
constexpr bool Within(uint64_t offset, uint64_t length, uint64_t end) { return length <= end && offset <= end - length; }

// Every offset handed here is checked against the class first (a bound from
// the image is a validity test, never a stop); a read beyond the class is a
// fault of this module.
void ReadImage(DB_Version* v, uint64_t offset, uint32_t length, uint8_t* out) {
    if (!Within(offset, length, ClassEnd(v))) Stop(0, static_cast<uint32_t>(offset));
    // Splits the read at page boundaries, as one access call covers one page: 8 bytes starting 2
    // bytes before a page end become a read of 2 bytes and one of 6 at offset 0 of the next page.
    while (length > 0) {
        const uint32_t page = static_cast<uint32_t>(offset / DB_PAGE_BYTES);
        const uint32_t in_page = static_cast<uint32_t>(offset % DB_PAGE_BYTES);
        const uint32_t n = length < DB_PAGE_BYTES - in_page ? length : DB_PAGE_BYTES - in_page;
        ++g_reads;
        g_access->read(v, page, in_page, n, out);
        offset += n;
        out += n;
        length -= n;
    }
}

// Units are stored high byte first: the bytes 12 34 (hex) give 0x1234.
uint16_t ReadUnit(DB_Version* v, uint64_t offset) {
    uint8_t b[2];
    ReadImage(v, offset, 2, b);
    return static_cast<uint16_t>(b[0] << 8 | b[1]);
}

// `units` 16-bit units from b, least significant unit first.
uint64_t DecodeWide(const uint8_t* b, uint32_t units) {
    uint64_t value = 0;
    for (uint32_t k = 0; k < units; ++k) {
        // Bytes are high first within a unit, but units are low first: 12 34 56 78 (hex) gives
        // 0x56781234. The widening to 64 bits comes before the shift, so the third and fourth
        // units are not lost.
        value |= uint64_t{static_cast<uint16_t>(b[2 * k] << 8 | b[2 * k + 1])} << (16 * k);
    }
    return value;
}

uint64_t ReadWide(DB_Version* v, uint64_t offset, uint32_t units) {
    // Room for four units, the size of a table header. ReadBits needs three at most, for 32 bits
    // starting at bit 15 of a unit (47 bits).
    uint8_t b[8];
    ReadImage(v, offset, 2 * units, b);
    return DecodeWide(b, units);
}

// width bits (1..32) at bit position pos of the bit stream starting at byte
// offset base; only the units holding the bits are read. Widths come from
// descriptors that passed DescriptorFits.
uint32_t ReadBits(DB_Version* v, uint64_t base, uint64_t pos, uint32_t width) {
    if (width == 0) return 0;
    if (width > 32) Stop(0, width);
    const uint64_t first_unit = pos / 16;
    const uint32_t shift = static_cast<uint32_t>(pos % 16);
    // Bit 0 is the least significant bit of a unit. For pos 20 and width 16, first_unit is 1,
    // shift is 4 and units is 35 / 16 = 2: bytes 2 to 5 after base are read, and the value is what
    // remains after shifting out 4 bits.
    const uint32_t units = (shift + width + 15) / 16;
    const uint64_t acc = ReadWide(v, base + 2 * first_unit, units) >> shift;
    // The 64-bit one matters at width 32, where shifting a 32-bit one by 32 would be undefined.
    const uint64_t mask = (uint64_t{1} << width) - 1;
    return static_cast<uint32_t>(acc & mask);
}

// ---------------------------------------------------------------- structure bounds
//
// A lookup reads only what lies in the class, and hands out only tables and
// fields whose every element lies in the class: a table's slot, header,
// data (table-level bytes and the entry area) and descriptors must lie in
// the class, and a present field must have a width of 1 to 32 bits and end
// within its entry. Anything else is DB_ERR_DAMAGED, which the validity
// tests turn into "not loaded".

// The slot of table t; DB_ERR_DAMAGED when the slot lies beyond the class.
uint32_t ReadSlot(DB_Version* v, uint32_t t, uint32_t* slot) {
    // The slots follow a 12-byte image header, four bytes each, so the slot of table 3 is at byte
    // 24.
    const uint64_t at = 12 + 4ull * t;
    if (!Within(at, 4, ClassEnd(v))) return DB_ERR_DAMAGED;
    *slot = static_cast<uint32_t>(ReadWide(v, at, 2));
    return 0;
}

// Table t's header offset and header: 0, DB_ERR_TABLE_ABSENT or DB_ERR_DAMAGED.
uint32_t ReadTable(DB_Version* v, uint32_t t, uint32_t* header_offset, uint64_t* header) {
    uint32_t slot = 0;
    if (ReadSlot(v, t, &slot) != 0) return DB_ERR_DAMAGED;
    // Must come before the offset arithmetic, because the absent mark is not a position.
    if (slot == DB_SLOT_ABSENT) return DB_ERR_TABLE_ABSENT;
    const uint64_t end = ClassEnd(v);
    // A slot counts 16-bit units from byte 2 of the image: slot 5 means byte 12. The sum is done
    // in 64 bits so that a huge slot value fails the range test instead of wrapping to a small
    // offset.
    const uint64_t h = 2 * (uint64_t{slot} + 1);
    if (!Within(h, 8, end)) return DB_ERR_DAMAGED;
    const uint64_t raw = ReadWide(v, h, 4);
    const DB_TableHeader d = DB_DecodeTableHeader(raw);
    // The bit stream after the header, read unit by unit: the table-level
    // bytes and the entry area (rounded up to 32 bits), to a whole unit.
    const uint64_t area = (uint64_t{d.entry_bits} * d.entry_count + 31) / 32 * 4;
    // With 3 table-level bytes and 3 entries of 20 bits, the 60 bits round up to 8 bytes, and 3 +
    // 8 = 11 rounds up to 12. ReadBits fetches whole units, so the last unit must lie in the class
    // as a whole.
    const uint64_t data = (d.table_bytes + area + 1) & ~uint64_t{1};
    // The descriptors, 4 bytes per field, are placed relative to the header and not to the data
    // after it. Passing here lets LookUp and DB_CheckStructure read any descriptor of the table
    // without a further range test. The outputs are written only on success.
    if (!Within(h + 8, data, end) || !Within(h + 2ull * d.descriptor_units, 4ull * d.field_count, end)) {
        return DB_ERR_DAMAGED;
    }
    *header_offset = static_cast<uint32_t>(h);
    *header = raw;
    return 0;
}

// A present field has a width of 1..32 and its prefix and elements end
// within the entry; an absent field has nothing to read.
bool DescriptorFits(const DB_TableHeader& h, uint32_t d) {
    if (DB_FieldBitOffset(d) == DB_FIELD_OFFSET_ABSENT) return true;
    const uint32_t width = DB_FieldWidth(d);
    if (width < 1 || width > 32) return false;
    // Uses the maximum count, so that whatever count an entry's prefix gives, its elements stay
    // inside the entry. Bit offset 4, a 1-byte prefix and 10 elements of 8 bits end at 4 + 8 + 80
    // = 92, which needs entries of at least 92 bits.
    const uint64_t end = uint64_t{DB_FieldBitOffset(d)} + 8ull * DB_FieldPrefixBytes(d) +
                         uint64_t{width} * DB_FieldMaxCount(d);
    return end <= h.entry_bits;
}

uint32_t SignExtend(uint32_t value, uint32_t width) {
    // At 32 bits there is nothing to extend, and at width 0 the shift below would be by a negative
    // amount's unsigned wrap, which is undefined.
    if (width == 0 || width >= 32) return value;
    const uint32_t sign = 1u << (width - 1);
    // For width 5 the sign bit is 0x10 and the bits set above the field are 0xFFFFFFE0: 0x1F
    // becomes 0xFFFFFFFF (-1), while 0x0F stays 15.
    return (value & sign) != 0 ? (value | ~((sign << 1) - 1)) : value;
}

// ---------------------------------------------------------------- lookup

struct Lookup {
    uint8_t highest;
    uint8_t table;
    uint32_t header_offset;
    DB_TableHeader header;
    uint8_t field;
    uint32_t descriptor;
    // Set when the id names the table as a whole. The descriptor is then 0 and describes no field,
    // so callers that read a field test this flag first.
    bool table_only;

    // The data starts right after the 8-byte header, and the bit positions below count from here.
    uint64_t DataBase() const { return uint64_t{header_offset} + 8; }
    bool Absent() const { return DB_FieldBitOffset(descriptor) == DB_FIELD_OFFSET_ABSENT; }
    uint32_t Width() const { return DB_FieldWidth(descriptor); }
    uint32_t MaxCount() const { return Absent() ? 0 : DB_FieldMaxCount(descriptor); }
    uint32_t Prefix() const { return DB_FieldPrefixBytes(descriptor); }
    // Bit position of the field (prefix included) in entry e.
    uint64_t FieldPos(uint32_t e) const {
        // Table-level bytes come first, then the entries back to back without padding. With 2
        // table bytes, 20-bit entries and a field at bit 5, entry 3 has the field at 5 + 16 + 60 =
        // 81.
        return uint64_t{DB_FieldBitOffset(descriptor)} + 8ull * header.table_bytes +
               uint64_t{header.entry_bits} * e;
    }
    // The elements start after the count prefix: with a 1-byte prefix and 4-bit elements, element
    // 2 lies 8 + 8 = 16 bits past FieldPos.
    uint64_t ElementPos(uint32_t e, uint32_t i) const { return FieldPos(e) + 8ull * Prefix() + uint64_t{Width()} * i; }
};

// Looks table and field of id up in v; 0 or a lookup code.
uint32_t LookUp(DB_Version* v, DB_ParamId id, Lookup* out) {
    const uint32_t db = DB_IdDatabase(id);
    // The database number selects the instance and its cache, so a version of another class would
    // mix the tables of two databases.
    if (g_access->class_of(v) != db || db >= DB_COUNT) Stop(0, id);
    Instance& inst = g_inst[db];
    const uint32_t seq = g_access->sequence(v);
    LookupCache c;
    bool in_session = false;
    uint8_t session_highest = 0;
    {
        // The lookup works on a copy, so the image reads below run with the scheduler unlocked.
        // Tasks may look up at the same time; the last to finish leaves its result in the cache.
        SchedLock lock;
        in_session = v == inst.session;
        session_highest = inst.session_highest;
        c = in_session ? inst.session_cache : inst.cache;
    }
    // inst.cache also serves versions that are opened but not loaded, for instance while they are
    // being checked. The sequence keeps the entries of one version from answering for another.
    bool hit = c.valid && c.sequence == seq;
    if (!hit) {
        c = LookupCache{};
        c.valid = true;
        c.sequence = seq;
        uint8_t n = session_highest;
        // Byte 5 is the low byte of the unit at byte 4. DB_CheckHeader refuses values above 255
        // there, so this one byte is the whole number.
        if (!in_session) ReadImage(v, 5, 1, &n);
        c.highest = n;
        c.table = kNone;
        c.field = kNone;
    }
    const uint32_t t = DB_IdTable(id);
    const uint32_t f = DB_IdField(id);
    uint32_t code = 0;
    // Tested before the slot is read, because the bytes after the last slot are not a slot.
    if (t > c.highest) {
        code = DB_ERR_TABLE_RANGE;
    } else {
        if (c.table != t) {
            hit = false;
            uint32_t header_offset = 0;
            uint64_t header = 0;
            code = ReadTable(v, t, &header_offset, &header);
            if (code == 0) {
                c.table = static_cast<uint8_t>(t);
                c.header_offset = header_offset;
                c.header = header;
                // The cached field belonged to the previous table. Without this, the same field
                // number in the new table would be answered with the old descriptor.
                c.field = kNone;
            }
        }
        // An id for the whole table needs no descriptor and leaves the cached field alone.
        if (code == 0 && f != DB_FIELD_TABLE) {
            const DB_TableHeader h = DB_DecodeTableHeader(c.header);
            if (f >= h.field_count) {
                code = DB_ERR_FIELD_RANGE;
            } else if (c.field != f) {
                hit = false;
                const auto d = static_cast<uint32_t>(
                    ReadWide(v, uint64_t{c.header_offset} + 2ull * h.descriptor_units + 4ull * f, 2));
                // A descriptor that does not fit is not cached, so a later lookup of the same
                // field reads and refuses it again.
                if (DescriptorFits(h, d)) {
                    c.descriptor = d;
                    c.field = static_cast<uint8_t>(f);
                } else {
                    code = DB_ERR_DAMAGED;
                }
            }
        }
    }
    {
        SchedLock lock;
        // The session may have been replaced during the image reads; its result is then dropped,
        // so that the new session's cache is not overwritten. A late store into inst.cache needs
        // no such test, as the sequence comparison above sorts it out.
        if (in_session && v == inst.session) {
            inst.session_cache = c;
        } else if (!in_session) {
            inst.cache = c;
        }
    }
    // Returns after the store, so a failed lookup still leaves the highest table number cached,
    // and probing for missing tables does not read it again. *out is untouched on failure.
    if (code != 0) return code;
    if (hit) ++g_hits;
    out->highest = c.highest;
    out->table = c.table;
    out->header_offset = c.header_offset;
    out->header = DB_DecodeTableHeader(c.header);
    out->field = static_cast<uint8_t>(f);
    // The cache may still hold the descriptor of some other field, which must not pass for this
    // id's.
    out->descriptor = f == DB_FIELD_TABLE ? 0 : c.descriptor;
    out->table_only = f == DB_FIELD_TABLE;
    return 0;
}

// The lookup or a fatal stop naming the code and the id.
Lookup LookUpOrStop(DB_Version* v, DB_ParamId id) {
    Lookup l{};
    const uint32_t code = LookUp(v, id, &l);
    if (code != 0) Stop(code, id);
    return l;
}

// Current element count of the field in entry e: the prefix value, or the
// maximum count (an absent field has none).
uint32_t CurrentCount(DB_Version* v, const Lookup& l, uint32_t e) {
    // Comes first because an absent field has no prefix in the entry that could be read.
    if (l.Absent()) return 0;
    if (l.Prefix() == 0) return l.MaxCount();
    // A prefix above the maximum (a damaged entry) counts as the maximum:
    // reads never leave the field.
    const uint32_t count = ReadBits(v, l.DataBase(), l.FieldPos(e), 8 * l.Prefix());
    return count < l.MaxCount() ? count : l.MaxCount();
}

// The version a read uses: the handle or the loaded instance (fatal when
// there is none), and the after-release check.
VersionRef ReadVersion(DB_Version* handle, DB_ParamId id, uint32_t after_release) {
    const uint32_t db = DB_IdDatabase(id);
    if (db >= DB_COUNT || g_access == nullptr) Stop(0, id);
    VersionRef r = VersionRef::For(handle, db);
    // A handle of the wrong database ends here too when that database has no loaded version.
    if (r.get() == nullptr) Stop(0, id);  // not loaded
    // With after_release equal to 1, the loaded instance may be read only once DB_SetReleased has
    // run. A read through the caller's own handle is exempt.
    if (after_release == 1 && r.get() != handle && !g_released) Stop(0, id);
    return r;
}

uint32_t ReadElements(DB_Version* handle, DB_ParamId id, uint32_t entry, uint32_t max_count, uint32_t store,
                      bool sign, void* buffer, uint32_t after_release) {
    // Holds the version until the function returns, so an install in another task cannot release
    // it in the middle of the loop.
    VersionRef ref = ReadVersion(handle, id, after_release);
    DB_Version* v = ref.get();
    const Lookup l = LookUpOrStop(v, id);
    if (l.table_only) Stop(DB_ERR_FIELD_RANGE, id);
    // An entry past the end gives a count of 0 here, whereas DB_ReadParam stops on it.
    if (entry >= l.header.entry_count) return 0;
    uint32_t count = CurrentCount(v, l, entry);
    // Extra elements are dropped without notice; the result is the number stored, not the number
    // present.
    if (count > max_count) count = max_count;
    auto* out = static_cast<uint8_t*>(buffer);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t value = ReadBits(v, l.DataBase(), l.ElementPos(entry, i), l.Width());
        // Extends to 32 bits before the store narrows the value: a 5-bit 0x1F becomes 0xFF in a
        // byte and 0xFFFF in a halfword, -1 in both.
        if (sign) value = SignExtend(value, l.Width());
        switch (store) {
            case 1: out[i] = static_cast<uint8_t>(value); break;
            case 2: {
                const auto u = static_cast<uint16_t>(value);
                // memcpy, because the caller's buffer need not be aligned for 16-bit access. The
                // value is stored in the processor's byte order.
                std::memcpy(out + 2 * i, &u, 2);
                break;
            }
            default: std::memcpy(out + 4 * i, &value, 4); break;
        }
    }
    return count;
}

// For calls that work on an explicit version: there is no fallback to the loaded instance and no
// reference is taken, so the caller must hold one throughout.
DB_Version* RequireVersion(DB_Version* version) {
    if (version == nullptr || g_access == nullptr) Stop(0, 0);
    return version;
}

// Takes the database number from the version itself, so the id cannot disagree with the class
// LookUp compares it with.
DB_ParamId IdOf(DB_Version* v, uint32_t table, uint32_t field) {
    return DB_MakeId(g_access->class_of(v), table, field);
}

// Identity field `field` of entry 0 of the identity table: its current
// count, or -1 when the table, entry 0 or the field does not exist.
int32_t IdentityFieldCount(DB_Version* v, uint32_t db, uint32_t field, Lookup* l) {
    const uint32_t code = LookUp(v, DB_MakeId(db, kRows[db].identity_table, field), l);
    // The entry count is tested before CurrentCount, which would otherwise read the prefix of an
    // entry that does not exist.
    if (code != 0 || l->Absent() || l->header.entry_count == 0) return -1;
    return static_cast<int32_t>(CurrentCount(v, *l, 0));
}

// Up to size elements of an identity field as bytes; the count copied, or -1.
int32_t ReadIdentityField(DB_Version* v, uint32_t db, uint32_t field, uint8_t* out, uint32_t size) {
    Lookup l{};
    const int32_t count = IdentityFieldCount(v, db, field, &l);
    if (count < 0) return -1;
    // The result is the clipped count. A caller that needs the exact length asks
    // IdentityFieldCount first, as DB_PassesValidityTests does.
    const uint32_t n = static_cast<uint32_t>(count) < size ? static_cast<uint32_t>(count) : size;
    for (uint32_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(ReadBits(v, l.DataBase(), l.ElementPos(0, i), l.Width()));
    return static_cast<int32_t>(n);
}

// Compares the bytes of entry e of a byte-array field with key: <0, 0, >0.
int CompareBytesEntry(DB_Version* v, const Lookup& l, uint32_t e, const uint8_t* key, uint32_t key_length,
                      bool length_first) {
    const uint32_t n = CurrentCount(v, l, e);
    // With length_first a shorter array sorts before any longer one, so {9} comes before {1, 2}.
    // Without it the bytes decide first and {1, 2} comes before {9}; the length only settles a
    // tie, putting {1} before {1, 2}.
    if (length_first && n != key_length) return n < key_length ? -1 : 1;
    const uint32_t common = n < key_length ? n : key_length;
    for (uint32_t i = 0; i < common; ++i) {
        const auto b = static_cast<uint8_t>(ReadBits(v, l.DataBase(), l.ElementPos(e, i), l.Width()));
        if (b != key[i]) return b < key[i] ? -1 : 1;
    }
    if (n != key_length) return n < key_length ? -1 : 1;
    return 0;
}

}  // namespace

extern "C" {

// Loaded and session handles belong to the previous source, so all instances are emptied in the
// same locked step. Only the pointer is kept, so the access table must outlive its use; DB_LoadAll
// then loads through the new source.
void DB_SetClassAccess(const DB_ClassAccess* access) {
    SchedLock lock;
    g_access = access;
    for (Instance& inst : g_inst) inst = Instance{};
    ++g_loaded_changes;
}

void DB_SetUseAllowedCheck(bool (*check)(void)) { g_use_allowed = check; }

// ---------------------------------------------------------------- start-up

void DB_LoadAll(uint32_t defer) {
    // Each database starts out unloaded, so one whose image fails its tests below, or whose use is
    // not allowed, does not keep its former version.
    for (uint32_t db = 0; db < DB_COUNT; ++db) DB_InstallVersion(db, nullptr);
    g_released = false;
    g_enabled = g_use_allowed == nullptr || g_use_allowed();
    // A deferred call still settles g_enabled, so single instances can be opened while nothing is
    // loaded.
    if (defer != 0) return;
    for (uint32_t db = 0; db < DB_COUNT; ++db) {
        if (!kRows[db].product_text) continue;
        // The reference from DB_OpenInstance passes to the instance. When opening fails, null is
        // installed and the database stays unloaded.
        DB_InstallVersion(db, DB_OpenInstance(db, 1));
    }
}

// A non-null result carries a reference that the caller gives back with DB_ReleaseRef or hands on
// to DB_InstallVersion.
DB_Version* DB_OpenInstance(uint32_t db, uint32_t check) {
    if (!g_enabled || g_access == nullptr || db >= DB_COUNT) return nullptr;
    DB_Version* v = g_access->acquire(db);
    if (v == nullptr) return nullptr;
    // The version in use is not tested again, which spares reading the whole class for the
    // checksum. The reference just acquired still goes to the caller.
    if (v == g_inst[db].loaded) return v;
    uint32_t n = 0;
    // With check 0 the format, the table number and the checksum are still tested; only the
    // structure and identity tests are left out.
    if (DB_CheckHeader(v, &n) && (check == 0 || DB_PassesValidityTests(v, db))) return v;
    g_access->release(v);
    return nullptr;
}

// Clears the caller's handle, so a second call on the same variable does nothing.
void DB_ReleaseRef(DB_Version** ref) {
    if (ref == nullptr || *ref == nullptr) return;
    g_access->release(*ref);
    *ref = nullptr;
}

// Takes over the caller's reference on v; null unloads the database.
void DB_InstallVersion(uint32_t db, DB_Version* v) {
    if (db >= DB_COUNT) Stop(0, db);
    DB_Version* old = nullptr;
    {
        SchedLock lock;
        old = g_inst[db].loaded;
        g_inst[db].loaded = v;
        g_inst[db].cache = LookupCache{};
        ++g_loaded_changes;
    }
    // Released after the swap and outside the lock: new readers can no longer find the old
    // version, and those already reading hold references of their own.
    if (old != nullptr) g_access->release(old);
}

void DB_SetReleased(void) { g_released = true; }
bool DB_IsReleased(void) { return g_released; }
bool DB_IsEnabled(void) { return g_enabled; }

void DB_ImageResetForTest(void) {
    SchedLock lock;
    g_access = nullptr;
    g_use_allowed = nullptr;
    for (Instance& inst : g_inst) inst = Instance{};
    g_enabled = false;
    g_released = false;
    ++g_loaded_changes;
}

// A snapshot without a lock: another task may install or drop a version right after it.
bool DB_IsLoaded(uint32_t db) { return db < DB_COUNT && g_inst[db].loaded != nullptr; }

bool DB_AllLoaded(void) {
    for (uint32_t db = 0; db < DB_COUNT; ++db) {
        if (!DB_IsLoaded(db)) return false;
    }
    return true;
}

// ---------------------------------------------------------------- checks

uint16_t DB_ComputeChecksum(DB_Version* v) {
    // The sum runs over all pages of the class, not only the part the tables occupy.
    const uint32_t pages = g_access->page_limit(g_access->class_of(v));
    uint8_t page[DB_PAGE_BYTES];
    uint32_t sum = 0;
    for (uint32_t p = 0; p < pages; ++p) {
        ++g_reads;
        g_access->read(v, p, 0, DB_PAGE_BYTES, page);
        // The first page starts at byte 2, because the checksum itself is stored in bytes 0 and 1.
        for (uint32_t k = (p == 0 ? 2 : 0); k < DB_PAGE_BYTES; k += 2) {
            // The 1 added per unit makes a unit of 0xFFFF count as 0x10000, which vanishes in the
            // 16-bit result: the units 0x0001 and 0xFFFF sum to 0x10002, giving 0x0002. Zero
            // units, in turn, do change the sum.
            sum += static_cast<uint32_t>(page[k] << 8 | page[k + 1]) + 1;
        }
    }
    return static_cast<uint16_t>(sum);
}

bool DB_CheckHeader(DB_Version* v, uint32_t* highest_table) {
    *highest_table = 0;
    if (ClassEnd(v) < 12) return false;  // no room for a header
    // The cheap header tests come first, as the checksum reads the entire class.
    if (ReadUnit(v, 2) != DB_IMAGE_FORMAT) return false;
    const uint16_t n = ReadUnit(v, 4);
    // Lookups take the number from byte 5 alone, so a value above 255 would be read back wrongly.
    if (n == 0 || n > 255) return false;
    if (ReadUnit(v, 0) != DB_ComputeChecksum(v)) return false;
    *highest_table = n;
    return true;
}

bool DB_CheckStructure(DB_Version* v) {
    const uint32_t n = DB_GetHighestTable(v);
    // Runs up to and including n, because the header stores the highest table number and not a
    // count.
    for (uint32_t t = 0; t <= n; ++t) {
        uint32_t h = 0;
        uint64_t raw = 0;
        const uint32_t code = ReadTable(v, t, &h, &raw);
        // Gaps in the numbering are normal; only a table that is present but does not fit fails
        // the image.
        if (code == DB_ERR_TABLE_ABSENT) continue;
        if (code != 0) return false;
        const DB_TableHeader header = DB_DecodeTableHeader(raw);
        // The descriptors in chunks: one read per chunk instead of per field.
        uint8_t chunk[64];
        constexpr uint32_t kPerChunk = sizeof chunk / 4;
        // A chunk holds 64 / 4 = 16 descriptors, so a table with 20 fields takes a read of 16 and
        // one of 4.
        for (uint32_t f = 0; f < header.field_count; f += kPerChunk) {
            const uint32_t count = header.field_count - f < kPerChunk ? header.field_count - f : kPerChunk;
            ReadImage(v, uint64_t{h} + 2ull * header.descriptor_units + 4ull * f, 4 * count, chunk);
            for (uint32_t k = 0; k < count; ++k) {
                if (!DescriptorFits(header, static_cast<uint32_t>(DecodeWide(chunk + 4 * k, 2)))) return false;
            }
        }
    }
    return true;
}

bool DB_PassesValidityTests(DB_Version* v, uint32_t db) {
    if (db >= DB_COUNT) return false;
    // Comes first, so the identity reads below work on tables and fields already known to lie
    // within the class.
    if (!DB_CheckStructure(v)) return false;
    const DB_DescriptorRow& row = kRows[db];
    // Product text.
    const char* text = row.product_text;
    const uint32_t text_length = text == nullptr ? 0 : static_cast<uint32_t>(std::strlen(text));
    if (text_length != 0) {
        Lookup l{};
        // Demands the exact length, so an image text that merely starts with the expected text, or
        // is cut short, is refused. A row with an empty text skips this test.
        if (IdentityFieldCount(v, db, 1, &l) != static_cast<int32_t>(text_length)) return false;
        uint8_t bytes[255];
        if (ReadIdentityField(v, db, 1, bytes, text_length) != static_cast<int32_t>(text_length)) return false;
        if (std::memcmp(bytes, text, text_length) != 0) return false;
    }
    // Layout version.
    {
        Lookup l{};
        // Covers both a missing field (-1) and a present field without elements (0).
        if (IdentityFieldCount(v, db, 0, &l) <= 0) return false;
        if (ReadBits(v, l.DataBase(), l.ElementPos(0, 0), l.Width()) != row.layout_version) return false;
    }
    // Schema digest, when the image carries one.
    {
        Lookup l{};
        const int32_t count = IdentityFieldCount(v, db, 2, &l);
        if (count >= 0) {
            // A missing digest (-1) is accepted, but one that is present must have the full
            // length, so a count of 0 fails.
            if (count != static_cast<int32_t>(DB_DIGEST_BYTES)) return false;
            uint8_t digest[DB_DIGEST_BYTES];
            ReadIdentityField(v, db, 2, digest, DB_DIGEST_BYTES);
            if (std::memcmp(digest, row.digest, DB_DIGEST_BYTES) != 0) return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------- reads

uint32_t DB_ReadParam(DB_Version* handle, DB_ParamId id, uint32_t entry, uint32_t element, uint32_t /*width*/,
                      uint32_t sign_extend, uint32_t after_release) {
    // The width argument is ignored: the image's descriptor decides how many bits are read and
    // where the sign bit is.
    VersionRef ref = ReadVersion(handle, id, after_release);
    DB_Version* v = ref.get();
    const Lookup l = LookUpOrStop(v, id);
    if (l.table_only) Stop(DB_ERR_FIELD_RANGE, id);
    if (entry >= l.header.entry_count) Stop(0, id);
    // An entry or element out of range stops the system. DB_ParamExists can be asked beforehand,
    // but it covers the field and the entry, not the element index.
    if (element >= CurrentCount(v, l, entry)) Stop(0, id);
    const uint32_t value = ReadBits(v, l.DataBase(), l.ElementPos(entry, element), l.Width());
    return sign_extend == 1 ? SignExtend(value, l.Width()) : value;
}

// The low two bits of mode choose the element size and bit 2 asks for sign extension: mode 1
// stores halfwords, mode 3 words and mode 4 signed bytes. A low part of 2 stops.
uint32_t DB_ReadArray(DB_Version* handle, DB_ParamId id, uint32_t entry, uint32_t max_count, uint32_t mode,
                      void* buffer, uint32_t after_release) {
    static constexpr uint32_t kStore[4] = {1, 2, 0, 4};
    const uint32_t store = kStore[mode & 3];
    if (store == 0) Stop(0, id);
    return ReadElements(handle, id, entry, max_count, store, (mode & 4) != 0, buffer, after_release);
}

// Stores bytes whatever the low mode bits say; only bit 2, sign extension, is looked at.
uint32_t DB_ReadBytes(DB_Version* handle, DB_ParamId id, uint32_t entry, uint32_t max_count, uint32_t mode,
                      uint8_t* buffer, uint32_t after_release) {
    return ReadElements(handle, id, entry, max_count, 1, (mode & 4) != 0, buffer, after_release);
}

// The result is always 0, so the outcome shows in *count alone. Only a database that is not loaded
// is tolerated: a missing table or field in a loaded one still stops.
uint32_t DB_ReadParamIfLoaded(DB_ParamId id, uint32_t entry, uint32_t max_count, uint8_t* buffer, uint32_t* count) {
    if (DB_IsLoaded(DB_IdDatabase(id))) {
        *count = DB_ReadBytes(nullptr, id, entry, max_count, 0, buffer, 0);
    } else {
        *count = 0;
    }
    return 0;
}

// Gives 0 when no version is available, but stops when there is one and it lacks the field or the
// entry.
uint8_t DB_GetParamLength(DB_Version* handle, DB_ParamId id, uint32_t entry) {
    if (g_access == nullptr) return 0;
    VersionRef ref = VersionRef::For(handle, DB_IdDatabase(id));
    if (ref.get() == nullptr) return 0;
    const Lookup l = LookUpOrStop(ref.get(), id);
    if (l.table_only || entry >= l.header.entry_count) Stop(0, id);
    return static_cast<uint8_t>(CurrentCount(ref.get(), l, entry));
}

// This is the maximum from the descriptor, not the count in some entry, for which
// DB_GetParamLength exists.
uint32_t DB_GetElementCount(DB_Version* handle, DB_ParamId id) {
    if (g_access == nullptr) return 0;
    VersionRef ref = VersionRef::For(handle, DB_IdDatabase(id));
    if (ref.get() == nullptr) return 0;
    const Lookup l = LookUpOrStop(ref.get(), id);
    return l.table_only ? 0 : l.MaxCount();
}

uint16_t DB_GetEntryCount(DB_Version* handle, DB_ParamId id) {
    if (g_access == nullptr) return 0;
    VersionRef ref = VersionRef::For(handle, DB_IdDatabase(id));
    if (ref.get() == nullptr) return 0;
    Lookup l{};
    // The OR asks for the table as a whole, so the field in the id need not exist. A missing or
    // damaged table counts as having no entries.
    if (LookUp(ref.get(), id | DB_FIELD_TABLE, &l) != 0) return 0;
    return l.header.entry_count;
}

// Each failed lookup, damage included, answers false here instead of stopping, which lets callers
// probe before using the read forms.
bool DB_ParamExists(DB_Version* version, DB_ParamId id, uint32_t entry) {
    if (g_access == nullptr) return false;
    VersionRef ref = VersionRef::For(version, DB_IdDatabase(id));
    if (ref.get() == nullptr) return false;
    Lookup l{};
    if (LookUp(ref.get(), id, &l) != 0 || l.table_only || l.Absent()) return false;
    return entry < l.header.entry_count;
}

uint32_t DB_GetFieldInfo(DB_Version* version, uint32_t table, uint32_t field, DB_FieldInfo* info) {
    DB_Version* v = RequireVersion(version);
    Lookup l{};
    const uint32_t code = LookUp(v, IdOf(v, table, field), &l);
    // Lookup codes are moved up by a base, which keeps them apart from DB_ERR_FIELD_ABSENT, the
    // code for a field whose descriptor marks it absent. *info is written only on success.
    if (code != 0) return DB_ERR_LOOKUP_BASE + code;
    if (l.table_only) return DB_ERR_LOOKUP_BASE + DB_ERR_FIELD_RANGE;
    if (l.Absent()) return DB_ERR_FIELD_ABSENT;
    info->width = static_cast<uint8_t>(l.Width());
    info->prefix_bytes = static_cast<uint8_t>(l.Prefix());
    info->max_count = static_cast<uint8_t>(l.MaxCount());
    return 0;
}

bool DB_GetTableInfo(DB_Version* version, uint32_t table, DB_TableInfo* info) {
    DB_Version* v = RequireVersion(version);
    Lookup l{};
    if (LookUp(v, IdOf(v, table, DB_FIELD_TABLE), &l) != 0) return false;
    info->entry_bits = l.header.entry_bits;
    info->entry_count = l.header.entry_count;
    info->table_bytes = l.header.table_bytes;
    info->field_count = l.header.field_count;
    return true;
}

uint8_t DB_GetElementByte(DB_Version* version, uint32_t table, uint32_t index) {
    DB_Version* v = RequireVersion(version);
    const DB_ParamId id = IdOf(v, table, DB_FIELD_TABLE);
    const Lookup l = LookUpOrStop(v, id);
    if (index >= l.header.table_bytes) Stop(0, id);
    // Goes through the bit stream, where the low byte of a unit comes first: index 0 is the second
    // stored byte of the data and index 1 the first.
    return static_cast<uint8_t>(ReadBits(v, l.DataBase(), 8ull * index, 8));
}

uint32_t DB_GetHighestTable(DB_Version* version) {
    DB_Version* v = RequireVersion(version);
    const uint32_t db = g_access->class_of(v);
    if (db < DB_COUNT) {
        // The session and its number are read in one locked step, so a number from another session
        // cannot be returned.
        SchedLock lock;
        if (g_inst[db].session == v) return g_inst[db].session_highest;
    }
    uint8_t n = 0;
    ReadImage(v, 5, 1, &n);
    return n;
}

bool DB_NextListEntry(DB_Version* version, uint32_t* table) {
    DB_Version* v = RequireVersion(version);
    const uint32_t n = DB_GetHighestTable(v);
    // Tables 0 to 2 are not reported: a walk started with *table at 0 looks at table 3 first. With
    // tables 3 and 5 present and a highest number of 5, the calls give 3, then 5, then false with
    // *table at 6.
    uint32_t t = *table < 2 ? 2 : *table;
    uint32_t slot = 0;
    // A slot beyond the class ends the walk just as the highest table does.
    while (++t <= n && ReadSlot(v, t, &slot) == 0) {
        if (slot != DB_SLOT_ABSENT) {
            *table = t;
            return true;
        }
    }
    *table = t;
    return false;
}

bool DB_FindKeyRange(DB_Version* handle, DB_ParamId id, uint32_t key, uint16_t* first, uint16_t* end) {
    VersionRef ref = ReadVersion(handle, id, 0);
    DB_Version* v = ref.get();
    const Lookup l = LookUpOrStop(v, id);
    // The search compares one value per entry, so the field must have exactly one element and no
    // count prefix; DB_FindKeyRange2 handles arrays.
    if (l.table_only || l.Absent() || l.MaxCount() != 1 || l.Prefix() != 0) Stop(0, id);
    // *first and *end are both input and output: the window to search, end excluded, and then the
    // range found. A second call on another field can narrow the result further.
    uint32_t lo = *first;
    uint32_t hi = *end;
    if (lo > hi || hi > l.header.entry_count) Stop(0, id);
    // Keys compare as unsigned numbers. Within the window the entries must be in ascending order
    // of this field, which is not checked.
    auto keyAt = [&](uint32_t e) { return ReadBits(v, l.DataBase(), l.ElementPos(e, 0), l.Width()); };
    // Lower bound: the first entry whose key is not below key.
    uint32_t a = lo, b = hi;
    while (a < b) {
        const uint32_t m = a + (b - a) / 2;
        if (keyAt(m) < key) a = m + 1; else b = m;
    }
    const uint32_t start = a;
    // The second search starts where the first ended and looks for the first key above key. For
    // the keys 2, 5, 5, 9 and key 5, start is 1 and a ends at 3, giving the range 1 to 3.
    b = hi;
    while (a < b) {
        const uint32_t m = a + (b - a) / 2;
        if (keyAt(m) <= key) a = m + 1; else b = m;
    }
    *first = static_cast<uint16_t>(start);
    *end = static_cast<uint16_t>(a);
    // When the key is missing, both outputs are the place where it would belong: key 6 in 2, 5, 5,
    // 9 gives 3 and 3.
    return start != a;
}

bool DB_FindKeyRange2(DB_Version* handle, DB_ParamId id, const uint8_t* key, uint32_t key_length,
                      uint32_t length_first, uint16_t* first, uint16_t* end) {
    VersionRef ref = ReadVersion(handle, id, 0);
    DB_Version* v = ref.get();
    const Lookup l = LookUpOrStop(v, id);
    if (l.table_only || l.Absent()) Stop(0, id);
    uint32_t lo = *first;
    uint32_t hi = *end;
    if (lo > hi || hi > l.header.entry_count) Stop(0, id);
    // The order must be the one the entries are sorted by, else the halving below discards the
    // wrong part. Any value other than 1 means plain byte order.
    const bool lf = length_first == 1;
    uint32_t a = lo, b = hi;
    while (a < b) {
        const uint32_t m = a + (b - a) / 2;
        if (CompareBytesEntry(v, l, m, key, key_length, lf) < 0) a = m + 1; else b = m;
    }
    const uint32_t start = a;
    b = hi;
    while (a < b) {
        const uint32_t m = a + (b - a) / 2;
        if (CompareBytesEntry(v, l, m, key, key_length, lf) <= 0) a = m + 1; else b = m;
    }
    *first = static_cast<uint16_t>(start);
    *end = static_cast<uint16_t>(a);
    return start != a;
}

// ---------------------------------------------------------------- identity

uint32_t DB_ReadText(uint32_t db, uint32_t size, char* buffer) {
    // Without at least one byte there is no room for the terminator.
    if (size == 0) Stop(0, db);
    buffer[0] = '\0';
    // Opened without the identity tests, so the text of an image that would not be loaded can
    // still be read.
    DB_Version* v = DB_OpenInstance(db, 0);
    if (v == nullptr) return 0;
    const int32_t n = ReadIdentityField(v, db, 1, reinterpret_cast<uint8_t*>(buffer), size - 1);
    DB_ReleaseRef(&v);
    const uint32_t length = n < 0 ? 0 : static_cast<uint32_t>(n);
    buffer[length] = '\0';
    return length;
}

uint32_t DB_ReadDescriptorWord(uint32_t db) {
    DB_Version* v = DB_OpenInstance(db, 0);
    if (v == nullptr) return 0;
    Lookup l{};
    uint32_t word = 0;
    // The word read may itself be 0, so a result of 0 does not tell an unreadable image from that
    // value.
    if (IdentityFieldCount(v, db, 0, &l) > 0) word = ReadBits(v, l.DataBase(), l.ElementPos(0, 0), l.Width());
    DB_ReleaseRef(&v);
    return word;
}

uint32_t DB_ReadImageDigest(uint32_t db, uint32_t size, uint8_t* buffer) {
    // The size is tested before opening, so the stop does not leave a reference behind.
    if (size < DB_DIGEST_BYTES) Stop(0, size);
    DB_Version* v = DB_OpenInstance(db, 0);
    if (v == nullptr) return 0;
    const int32_t n = ReadIdentityField(v, db, 2, buffer, size);
    DB_ReleaseRef(&v);
    return n < 0 ? 0 : static_cast<uint32_t>(n);
}

uint32_t DB_ReadIdentityBytes(DB_Version* version, uint8_t* buffer, uint32_t size) {
    DB_Version* v = RequireVersion(version);
    const uint32_t db = g_access->class_of(v);
    if (db >= DB_COUNT) return 0;
    const int32_t n = ReadIdentityField(v, db, 3, buffer, size);
    return n < 0 ? 0 : static_cast<uint32_t>(n);
}

const DB_DescriptorRow* DB_GetDescriptorRow(uint32_t db) { return db < DB_COUNT ? &kRows[db] : nullptr; }

uint16_t DB_GetDescriptorHalfword(uint32_t db) {
    if (db >= DB_COUNT) Stop(0, db);
    return kRows[db].layout_version;
}

uint32_t DB_GetProductText(uint32_t db, uint32_t size, char* buffer) {
    if (db >= DB_COUNT || size == 0) Stop(0, db);
    const char* text = kRows[db].product_text;
    uint32_t n = 0;
    // Leaves room for the terminator: with size 4 a text of five characters is cut to three.
    while (text[n] != '\0' && n + 1 < size) {
        buffer[n] = text[n];
        ++n;
    }
    buffer[n] = '\0';
    return n;
}

uint32_t DB_GetExpectedDigest(uint32_t db, uint32_t size, uint8_t* buffer) {
    if (db >= DB_COUNT) Stop(0, db);
    const uint32_t n = size < DB_DIGEST_BYTES ? size : DB_DIGEST_BYTES;
    std::memcpy(buffer, kRows[db].digest, n);
    return n;
}

uint32_t DB_GetTableKind(uint32_t db, uint32_t table) {
    if (db >= DB_COUNT) return 0;
    const DB_DescriptorRow& row = kRows[db];
    // Answered before the search, because the pair lists leave out the identity table.
    if (table == row.identity_table) return db == 0 ? 1 : 2;
    const uint8_t* pairs = row.pairs;
    uint32_t a = 0, b = row.pair_count;
    while (a < b) {
        const uint32_t m = a + (b - a) / 2;
        // For database 0 and table 48 the probes hit tables 54, 43 and 48 in turn, and the result
        // is kind 9. A table that is not listed falls through to 0.
        if (pairs[2 * m] == table) return pairs[2 * m + 1];
        if (pairs[2 * m] < table) a = m + 1; else b = m;
    }
    return 0;
}

uint32_t DB_GetImageCapacity(uint32_t db) {
    if (g_access == nullptr || db >= DB_COUNT) return 0;
    return g_access->page_limit(db) * DB_PAGE_BYTES - 2;
}

bool DB_GetRadioSerialNumber(uint32_t* out) {
    constexpr DB_ParamId kSerial = 0x030300;
    // The existence test is needed because DB_ReadParam would stop on a missing field or entry. A
    // stored serial of 0 counts as not set and falls back to the factory serial.
    if (DB_IsLoaded(3) && DB_ParamExists(nullptr, kSerial, 0)) {
        const uint32_t serial = DB_ReadParam(nullptr, kSerial, 0, 0, 32, 0, 0);
        if (serial != 0) {
            *out = serial;
            return true;
        }
    }
    *out = OS_GetFactorySerial();
    return true;
}

// ---------------------------------------------------------------- update sessions

void DB_SetSessionVersion(uint32_t db, DB_Version* version, uint32_t highest_table) {
    // No reference is taken: the caller keeps the version alive and passes null here before giving
    // it up.
    if (db >= DB_COUNT || highest_table > 255) Stop(0, db);
    SchedLock lock;
    g_inst[db].session = version;
    g_inst[db].session_highest = static_cast<uint8_t>(highest_table);
    // Emptied because what was cached for the previous session may no longer match, even if the
    // sequence is the same.
    g_inst[db].session_cache = LookupCache{};
}

bool DB_LoadedSequence(uint32_t db, uint32_t* sequence) {
    if (db >= DB_COUNT || g_access == nullptr) return false;
    // Holds a reference while the sequence is read, so an install in another task cannot end the
    // version first.
    VersionRef ref = VersionRef::For(nullptr, db);
    if (ref.get() == nullptr) return false;
    *sequence = g_access->sequence(ref.get());
    return true;
}

uint32_t DB_LocateParam(DB_Version* version, DB_ParamId id, DB_ParamLocation* out) {
    DB_Version* v = RequireVersion(version);
    Lookup l{};
    const uint32_t code = LookUp(v, id, &l);
    // The plain lookup code, without the base that DB_GetFieldInfo adds. A field marked absent
    // still succeeds, so the caller must look at the descriptor.
    if (code != 0) return code;
    out->header_offset = l.header_offset;
    out->header = l.header;
    out->descriptor = l.descriptor;
    return 0;
}

uint32_t DB_LoadedChangeCount(void) { return g_loaded_changes; }

uint32_t DB_ImageReadCount(void) { return g_reads; }
uint32_t DB_CacheHitCount(void) { return g_hits; }

}  // extern "C"
