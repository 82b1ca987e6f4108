// Configuration database images: byte layout, bit packing, the read forms,
// lookup failures, header and validity checks, the lookup cache, key-range
// searches, loading and the descriptor rows.
#include <cctype>
#include <cstring>
#include <random>
#include <string>

#include "db_image_patch.h"
#include "db_test_support.h"
#include "system/os_identity.h"

namespace db_image_test {

namespace {

using codeplug::FieldSpec;
using codeplug::ImageBuilder;
using dbtest::Bytes;
using dbtest::RunForStop;
using namespace dbpatch;

// Adds nothing to the base fixture but a suite name. The fixtures further down derive from it, and
// each calls this class's SetUp before it loads its own image.
class DbImage : public dbtest::DbFixture {};

// A database-0 image written byte by byte: one table with a 16-bit field and
// a 32-bit field at bit 23 (bit 7 of the second unit: three units).
Bytes HandMadeImage() {
    // Bytes within a 16-bit unit run high byte first, while the units of a wider value run lowest
    // first, so 0x44D5E6F780 is stored as F7 80, D5 E6, 00 44. The header sits at byte 20, and 8
    // bytes of header plus 8 of entry put the descriptors 8 units on, at byte 36.
    Bytes b = {
        0, 0,                    // checksum (filled below)
        0x00, 0x04,              // format
        0x00, 0x01,              // N = 1
        0, 0, 0, 0, 0, 0,        // zero, unused
        0xFF, 0xFF, 0xFF, 0xFF,  // table 0 absent
        0x00, 0x09, 0x00, 0x00,  // table 1 at byte 20: slot 20 / 2 - 1
        // header: 2 fields, 1 entry, G 0, descriptors 8 units on, 64 bits
        0x01, 0x02, 0x00, 0x00, 0x00, 0x08, 0x04, 0x00,
        // entry: 0xBEEF at bit 0; 0x89ABCDEF << 7 = 0x44D5E6F780 from unit 1
        0xBE, 0xEF, 0xF7, 0x80, 0xD5, 0xE6, 0x00, 0x44,
        // descriptors: width 16 max 1 at 0; width 32 max 1 at bit 23
        0x00, 0x50, 0x00, 0x00, 0x00, 0x60, 0x00, 0x17,
    };
    // The checksum depends on the other bytes, so it is computed once they are all in place.
    ImageBuilder::Put16(b, 0, ImageBuilder::Checksum(b));
    return b;
}

TEST_F(DbImage, HandWrittenImageReadsAndTheBuilderWritesTheSameBytes) {
    // The highest table here is 1, so the image has no identity table and would fail the full
    // validity check. That is why it is stored with Put and opened with check 0 instead of going
    // through Load.
    Put(0, HandMadeImage());
    DB_InstallVersion(0, DB_OpenInstance(0, 0));  // header check only
    ASSERT_TRUE(DB_IsLoaded(0));
    EXPECT_EQ(DB_ReadParam(nullptr, 0x000100, 0, 0, 16, 0, 0), 0xBEEFu);
    EXPECT_EQ(DB_ReadParam(nullptr, 0x000101, 0, 0, 32, 0, 0), 0x89ABCDEFu);

    ImageBuilder b(0);
    // The explicit offset 23 leaves bits 16 to 22 unused, and the entry size is given as 64 bits
    // although the last field ends at bit 55. Both must match the hand-made bytes, or the
    // comparison below fails.
    b.AddTable(1, 1, {{16, 1}, {32, 1, 0, 23}}, 64).Set(0, 0, 0, 0xBEEF).Set(1, 0, 0, 0x89ABCDEF);
    EXPECT_EQ(b.Build(), HandMadeImage());
}

// Values of many widths at offsets that cross unit boundaries, in entries of
// an odd size so that every entry starts at a different bit of a unit, with
// table-level bytes shifting the entry area by an odd number of bytes.
TEST_F(DbImage, BitFieldsAcrossUnitsAndEntries) {
    // The widths, counted with their elements, add up to 118 bits, or 7 units and 6 bits. The five
    // entries therefore start 0, 6, 12, 2 and 8 bits into a unit, before the table-level bytes
    // shift them.
    const std::vector<FieldSpec> fields = {
        {1, 1}, {3, 1}, {16, 1}, {32, 1}, {5, 3}, {12, 1}, {31, 1}, {8, 1},
    };
    ImageBuilder b(1);
    b.AddIdentity();
    // The 0 for the entry size leaves it to the builder to add up the fields, which the entry_bits
    // check below confirms. The 3 is the number of table-level bytes.
    auto& t = b.AddTable(7, 5, fields, 0, 3);
    t.SetTableByte(0, 0xA5).SetTableByte(2, 0x5A);
    struct Case {
        uint32_t field, entry, element, value;
    };
    // The values favour the ends of each width: lone top bits such as 0x80000000, lone low bits,
    // and all ones. A shift that is off by one, or a mask that is too narrow, changes at least one
    // of them.
    const Case cases[] = {
        {0, 0, 0, 1},          {1, 0, 0, 5},          {2, 0, 0, 0xFFFF},      {3, 0, 0, 0xDEADBEEF},
        {4, 0, 2, 0x1F},       {5, 0, 0, 0xABC},      {6, 0, 0, 0x7FFFFFFF},  {7, 0, 0, 0x81},
        {0, 1, 0, 0},          {2, 1, 0, 0x8001},     {3, 1, 0, 0x00000001},  {3, 2, 0, 0x80000000},
        {4, 3, 0, 0x11},       {4, 3, 1, 0x0A},       {6, 4, 0, 0x40000001},  {7, 4, 0, 0xFF},
        {1, 4, 0, 7},          {5, 2, 0, 0x800},
    };
    // All values are written before any is read back, so a write that spills into a neighbouring
    // field shows up as a wrong value there.
    for (const Case& c : cases) t.Set(c.field, c.entry, c.element, c.value);
    ASSERT_TRUE(Load(b));
    for (const Case& c : cases) {
        // A requested width of 0 returns the value at the field's own width, so one call serves
        // fields of 1 to 32 bits.
        EXPECT_EQ(DB_ReadParam(nullptr, DB_MakeId(1, 7, c.field), c.entry, c.element, 0, 0, 0), c.value)
            << "field " << c.field << " entry " << c.entry;
    }
    // Neighbours of written values stay 0.
    EXPECT_EQ(DB_ReadParam(nullptr, 0x010704, 3, 2, 0, 0, 0), 0u);
    EXPECT_EQ(DB_ReadParam(nullptr, 0x010702, 2, 0, 0, 0, 0), 0u);
    // Sign extension from the field's width.
    EXPECT_EQ(DB_ReadParam(nullptr, 0x010705, 2, 0, 0, 1, 0), 0xFFFFF800u);
    // 0xABC has bit 11 set, the sign bit of a 12-bit field, so bits 12 to 31 are filled with ones.
    EXPECT_EQ(DB_ReadParam(nullptr, 0x010705, 0, 0, 0, 1, 0), 0xFFFFFABCu);
    // In a 31-bit field the sign is bit 30. 0x40000001 has it set, so bit 31 is filled in and the
    // result is 0xC0000001.
    EXPECT_EQ(DB_ReadParam(nullptr, 0x010706, 4, 0, 0, 1, 0), 0xC0000001u);
    // A 32-bit field has no bits left to fill, so the signed read returns the same pattern. The
    // extension must not shift by 32 here, which C++ leaves undefined.
    EXPECT_EQ(DB_ReadParam(nullptr, 0x010703, 2, 0, 0, 1, 0), 0x80000000u);
    // Table-level bytes.
    DB_Version* v = DB_OpenInstance(1, 1);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(DB_GetElementByte(v, 7, 0), 0xA5);
    // Byte 1 was never set, and the builder leaves it 0.
    EXPECT_EQ(DB_GetElementByte(v, 7, 1), 0x00);
    EXPECT_EQ(DB_GetElementByte(v, 7, 2), 0x5A);
    DB_TableInfo info{};
    ASSERT_TRUE(DB_GetTableInfo(v, 7, &info));
    // 118 bits: the 5-bit field counts three times, as 15, because it has three elements. The 3
    // table-level bytes are not part of the entry size.
    EXPECT_EQ(info.entry_bits, 1 + 3 + 16 + 32 + 15 + 12 + 31 + 8);
    EXPECT_EQ(info.entry_count, 5);
    EXPECT_EQ(info.table_bytes, 3);
    EXPECT_EQ(info.field_count, 8);
    DB_ReleaseRef(&v);
    EXPECT_EQ(v, nullptr);
}

// Array and byte reads: store sizes, sign extension, prefixes, counts.
class DbArrays : public DbImage {
protected:
    // The base SetUp runs first because Load needs the fixture ready. Entry 0 is left unwritten in
    // all three fields, and the tests use it as the empty entry.
    void SetUp() override {
        DbImage::SetUp();
        ImageBuilder b(1);
        b.AddIdentity();
        // 0x011000: 12-bit x 5 without prefix; 0x011001: text, prefix 3, max
        // 20; 0x011002: 4-bit x 6 with a 1-byte prefix.
        auto& t = b.AddTable(0x10, 4, {{12, 5}, {8, 20, 3}, {4, 6, 1}});
        // These 12-bit values surround the sign change: 0x7FF is the largest positive value, 0x800
        // the most negative and 0xFFF is -1.
        t.SetArray(0, 1, {0x001, 0x7FF, 0x800, 0xFFF, 0x123});
        t.SetBytes(1, 1, "abc");
        t.SetBytes(1, 2, "a text of 20 bytes..");
        t.SetArray(2, 1, {1, 2, 15});
        ASSERT_TRUE(Load(b));
    }
};

TEST_F(DbArrays, StoreSizesSignAndCounts) {
    uint8_t b8[8] = {};
    uint16_t b16[8] = {};
    uint32_t b32[8] = {};
    // Store size 0 writes one byte per element and drops the higher bits, so 0x7FF becomes 0xFF
    // and 0x800 becomes 0x00. Eight elements are asked for, but the field has five, and the return
    // value says so.
    EXPECT_EQ(DB_ReadArray(nullptr, 0x011000, 1, 8, 0, b8, 0), 5u);
    EXPECT_EQ(std::vector<uint8_t>(b8, b8 + 5), (std::vector<uint8_t>{0x01, 0xFF, 0x00, 0xFF, 0x23}));
    // Store size 1 writes 16-bit elements. A request below the field's count ends the read early,
    // after 3 of 5.
    EXPECT_EQ(DB_ReadArray(nullptr, 0x011000, 1, 3, 1, b16, 0), 3u);
    EXPECT_EQ(std::vector<uint16_t>(b16, b16 + 3), (std::vector<uint16_t>{0x001, 0x7FF, 0x800}));
    // Store size 3 writes 32-bit elements and the added 4 asks for sign extension. 0x7FF stays as
    // it is, while 0x800 becomes 0xFFFFF800.
    EXPECT_EQ(DB_ReadArray(nullptr, 0x011000, 1, 8, 3 | 4, b32, 0), 5u);
    EXPECT_EQ(std::vector<uint32_t>(b32, b32 + 5),
              (std::vector<uint32_t>{0x001, 0x7FF, 0xFFFFF800, 0xFFFFFFFF, 0x123}));
    EXPECT_EQ(DB_ReadArray(nullptr, 0x011000, 1, 8, 1 | 4, b16, 0), 5u);
    // Sign extension stops at the store size: 0x800 fills 16 bits as 0xF800.
    EXPECT_EQ(b16[2], 0xF800);
    // Prefixed fields: the prefix gives the count.
    EXPECT_EQ(DB_ReadArray(nullptr, 0x011002, 1, 8, 0, b8, 0), 3u);
    EXPECT_EQ(std::vector<uint8_t>(b8, b8 + 3), (std::vector<uint8_t>{1, 2, 15}));
    // Entry 0 was never written, so its prefix is 0 and the read returns no elements.
    EXPECT_EQ(DB_ReadArray(nullptr, 0x011002, 0, 8, 0, b8, 0), 0u);
    // An entry at or beyond the entry count gives 0.
    EXPECT_EQ(DB_ReadArray(nullptr, 0x011000, 4, 8, 0, b8, 0), 0u);
    // Array and byte reads answer 0 for an entry out of range, whereas DB_ReadParam with such an
    // entry is a fatal stop, as the stop cases below show.
    EXPECT_EQ(DB_ReadBytes(nullptr, 0x011001, 9, 8, 0, b8, 0), 0u);
    // Without a prefix the length is the field's fixed count. Entry 0 therefore has length 5
    // although nothing was written to it.
    EXPECT_EQ(DB_GetParamLength(nullptr, 0x011000, 0), 5);
    EXPECT_EQ(DB_GetParamLength(nullptr, 0x011002, 1), 3);
    // The element count is the field's maximum from its descriptor, 20 here, and not the length
    // stored in some entry.
    EXPECT_EQ(DB_GetElementCount(nullptr, 0x011001), 20u);
    // Entry counts belong to the table, so the field part of the id is not looked up: 0xFF names
    // no field of this table and the answer is still 4.
    EXPECT_EQ(DB_GetEntryCount(nullptr, 0x0110FF), 4);
}

// The number of bytes returned is the smaller of the stored length and the requested size. The
// strings are built from that count, not from a terminator.
TEST_F(DbArrays, PrefixedTextReadsItsOwnLength) {
    char text[32] = {};
    EXPECT_EQ(DB_ReadBytes(nullptr, 0x011001, 1, 10, 0, reinterpret_cast<uint8_t*>(text), 0), 3u);
    EXPECT_EQ(std::string(text, 3), "abc");
    // The stored text has 20 bytes and 10 are asked for, so the read gives the first 10 and
    // reports 10, not the full length.
    EXPECT_EQ(DB_ReadBytes(nullptr, 0x011001, 2, 10, 0, reinterpret_cast<uint8_t*>(text), 0), 10u);
    EXPECT_EQ(std::string(text, 10), "a text of ");
    EXPECT_EQ(DB_ReadBytes(nullptr, 0x011001, 2, 32, 0, reinterpret_cast<uint8_t*>(text), 0), 20u);
    // 99 is a value no read here could give, so the checks prove that count was written.
    uint32_t count = 99;
    EXPECT_EQ(DB_ReadParamIfLoaded(0x011001, 1, 32, reinterpret_cast<uint8_t*>(text), &count), 0u);
    EXPECT_EQ(count, 3u);
    // The return value is 0 here as it was for the loaded database, so a caller learns from count
    // whether there was data. DB_ReadBytes on an unloaded database would stop instead.
    EXPECT_EQ(DB_ReadParamIfLoaded(0x021001, 1, 32, reinterpret_cast<uint8_t*>(text), &count), 0u);
    EXPECT_EQ(count, 0u);  // database 2 is not loaded
}

// Lookup failures, absent tables and absent fields.
class DbLookups : public DbImage {
protected:
    void SetUp() override {
        DbImage::SetUp();
        ImageBuilder b(1);
        b.AddIdentity();
        // An absent field still takes up its index: the 8-bit field after it is field 2, and a
        // lookup of field 1 finds a descriptor that says absent.
        FieldSpec absent{8, 4, 1};
        absent.absent = true;
        b.AddTable(0x20, 3, {{16, 1}, absent, {8, 2}}).Set(0, 2, 0, 77);
        // Raises N without adding tables, so 0x21 is a table within the directory but absent,
        // while 0x31 lies beyond it. The identity table of database 1, number 39 (0x27), is also
        // in this stretch and is present.
        b.SetHighestTable(0x30);  // tables 0x21..0x30 absent
        ASSERT_TRUE(Load(b));
    }
};

TEST_F(DbLookups, CodesOfFieldInfoAndExistence) {
    DB_Version* v = DB_OpenInstance(1, 0);
    ASSERT_NE(v, nullptr);
    struct Case {
        uint32_t table, field, code;
    };
    // An absent field returns the bare code, while the failures that reach no field descriptor
    // come with 10000 added: a field or table number out of range, or an absent table.
    const Case cases[] = {
        {0x20, 0, 0}, {0x20, 1, DB_ERR_FIELD_ABSENT}, {0x20, 3, 10000 + DB_ERR_FIELD_RANGE},
        {0x21, 0, 10000 + DB_ERR_TABLE_ABSENT}, {0x31, 0, 10000 + DB_ERR_TABLE_RANGE},
    };
    for (const Case& c : cases) {
        DB_FieldInfo info{};
        EXPECT_EQ(DB_GetFieldInfo(v, c.table, c.field, &info), c.code) << c.table << "/" << c.field;
    }
    DB_FieldInfo info{};
    ASSERT_EQ(DB_GetFieldInfo(v, 0x20, 2, &info), 0u);
    EXPECT_EQ(info.width, 8);
    EXPECT_EQ(info.prefix_bytes, 0);
    EXPECT_EQ(info.max_count, 2);
    DB_TableInfo ti{};
    // An absent table gives false here, and ReadEverything further down relies on that to skip it.
    EXPECT_FALSE(DB_GetTableInfo(v, 0x21, &ti));
    DB_ReleaseRef(&v);

    EXPECT_TRUE(DB_ParamExists(nullptr, 0x012000, 2));
    // The table has 3 entries, so index 2 is the last that exists and 3 is the first that does
    // not. Existence tests return false where a value read would stop.
    EXPECT_FALSE(DB_ParamExists(nullptr, 0x012000, 3));
    EXPECT_FALSE(DB_ParamExists(nullptr, 0x012001, 0));  // absent field
    EXPECT_FALSE(DB_ParamExists(nullptr, 0x012100, 0));
    EXPECT_FALSE(DB_ParamExists(nullptr, 0x013100, 0));
    // An absent table, a table above N and an unloaded database all count as having no entries, so
    // a loop over the entry count needs no separate test.
    EXPECT_EQ(DB_GetEntryCount(nullptr, 0x0121FF), 0);
    EXPECT_EQ(DB_GetEntryCount(nullptr, 0x0131FF), 0);
    EXPECT_EQ(DB_GetEntryCount(nullptr, 0x0220FF), 0);  // database 2 not loaded
    // An absent field holds no elements.
    uint8_t buf[4];
    EXPECT_EQ(DB_ReadArray(nullptr, 0x012001, 0, 4, 0, buf, 0), 0u);
    EXPECT_EQ(DB_GetParamLength(nullptr, 0x012001, 0), 0);
    EXPECT_EQ(DB_GetElementCount(nullptr, 0x012001), 0u);
}

// One misuse and the stop it must cause. run is a plain function pointer, so its lambda can
// capture nothing and must name the parameter itself. info is the parameter id the stop reports.
struct StopCase {
    const char* name;
    void (*run)();
    uint32_t code;
    uint32_t info;
};

// Failed table and field lookups stop with their own code, without the 10000 that DB_GetFieldInfo
// adds. Index errors, unloaded databases and bad arguments stop with code 0, so there only the id
// tells what was being read.
const StopCase kReadStops[] = {
    {"AbsentTable", [] { DB_ReadParam(nullptr, 0x012100, 0, 0, 8, 0, 0); }, DB_ERR_TABLE_ABSENT, 0x012100},
    {"TableAboveN", [] { DB_ReadParam(nullptr, 0x013100, 0, 0, 8, 0, 0); }, DB_ERR_TABLE_RANGE, 0x013100},
    {"FieldBeyondCount", [] { DB_ReadParam(nullptr, 0x012003, 0, 0, 8, 0, 0); }, DB_ERR_FIELD_RANGE, 0x012003},
    {"ArrayOfUnknownField", [] { uint8_t b[4]; DB_ReadArray(nullptr, 0x012005, 0, 4, 0, b, 0); },
     DB_ERR_FIELD_RANGE, 0x012005},
    {"EntryBeyondCount", [] { DB_ReadParam(nullptr, 0x012000, 3, 0, 16, 0, 0); }, 0, 0x012000},
    {"ElementBeyondCount", [] { DB_ReadParam(nullptr, 0x012002, 0, 2, 8, 0, 0); }, 0, 0x012002},
    {"ElementOfAbsentField", [] { DB_ReadParam(nullptr, 0x012001, 0, 0, 8, 0, 0); }, 0, 0x012001},
    {"NotLoaded", [] { DB_ReadParam(nullptr, 0x022000, 0, 0, 16, 0, 0); }, 0, 0x022000},
    {"BytesNotLoaded", [] { uint8_t b[4]; DB_ReadBytes(nullptr, 0x032000, 0, 4, 0, b, 0); }, 0, 0x032000},
    {"AfterReleaseBeforeRelease", [] { DB_ReadParam(nullptr, 0x012000, 0, 0, 16, 0, 1); }, 0, 0x012000},
    {"StoreSizeTwo", [] { uint8_t b[8]; DB_ReadArray(nullptr, 0x012002, 0, 2, 2, b, 0); }, 0, 0x012002},
    {"LengthOfEntryBeyondCount", [] { DB_GetParamLength(nullptr, 0x012002, 3); }, 0, 0x012002},
    {"LengthOfUnknownField", [] { DB_GetParamLength(nullptr, 0x012009, 0); }, DB_ERR_FIELD_RANGE, 0x012009},
    {"KeyRangeNotLoaded", [] { uint16_t a = 0, e = 0; DB_FindKeyRange(nullptr, 0x022000, 1, &a, &e); }, 0,
     0x022000},
    {"TableByteBeyondG",
     [] {
         // Table 0x20 was built without table-level bytes, so index 0 is already out of range. The
         // reported id has 0xFF in its field part, because a table byte belongs to no field.
         DB_Version* v = DB_OpenInstance(1, 0);
         DB_GetElementByte(v, 0x20, 0);
     },
     0, 0x0120FF},
};

// Deriving from DbLookups gives each case the same freshly loaded image of database 1. Databases 2
// and 3 stay unloaded, which the not-loaded cases need.
class DbReadStop : public DbLookups, public ::testing::WithParamInterface<StopCase> {};

TEST_P(DbReadStop, IsAFatalStopNamingCodeAndId) {
    const dbtest::Stop s = RunForStop(GetParam().run);
    EXPECT_TRUE(s.stopped);
    EXPECT_EQ(s.code, GetParam().code);
    EXPECT_EQ(s.info, GetParam().info);
}

// The names become part of the test names, and GoogleTest accepts only letters, digits and
// underscores there, so those in the table must have no spaces.
INSTANTIATE_TEST_SUITE_P(Cases, DbReadStop, ::testing::ValuesIn(kReadStops),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DbLookups, AfterReleaseReadsNeedTheReleasedFlagOrAHandle) {
    // The last argument of a read says that it may run after the release. It is accepted once
    // DB_SetReleased has been called; the case AfterReleaseBeforeRelease covers the opposite.
    DB_SetReleased();
    EXPECT_EQ(DB_ReadParam(nullptr, 0x012000, 2, 0, 16, 0, 1), 77u);
    DB_LoadAll(1);  // clears the released flag and the instances
    EXPECT_FALSE(DB_IsReleased());
    // The deferred load left nothing installed, so this opens the stored image directly. The read
    // below works through the handle alone.
    DB_Version* v = DB_OpenInstance(1, 1);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(DB_ReadParam(v, 0x012000, 2, 0, 16, 0, 1), 77u);  // a handle needs no release
    // A handle of another class is ignored: database 2 has no loaded version.
    const dbtest::Stop s = RunForStop([v] { DB_ReadParam(v, 0x022000, 2, 0, 16, 0, 0); });
    EXPECT_TRUE(s.stopped);
    DB_ReleaseRef(&v);
}

// ---------------------------------------------------------------- header and validity checks

Bytes ValidImage(uint32_t db) {
    // A small image that passes the full check: the identity table, then one 16-bit table numbered
    // one higher, with 0x4242 in its entry 1. For database 3 these are tables 4 and 5, which the
    // damage cases rely on.
    ImageBuilder b(db);
    b.AddIdentity();
    b.AddTable(DB_IDENTITY_TABLE[db] + 1, 2, {{16, 1}}).Set(0, 1, 0, 0x4242);
    return b.Build();
}

TEST_F(DbImage, HeaderCheckRejectsFormatChecksumAndEmptyTableCount) {
    struct Case {
        const char* name;
        std::function<void(Bytes&)> damage;
        bool loads;
    };
    // Damage that should fail for its own sake has the checksum corrected afterwards. Without
    // that, the format and N = 0 cases would be refused for the checksum and prove nothing about
    // the field they change.
    const Case cases[] = {
        {"intact", [](Bytes&) {}, true},
        {"format 3", [](Bytes& b) { ImageBuilder::Put16(b, 2, 3); ImageBuilder::Put16(b, 0, ImageBuilder::Checksum(b)); },
         false},
        {"checksum off by one", [](Bytes& b) { b[1] += 1; }, false},
        {"N = 0", [](Bytes& b) { ImageBuilder::Put16(b, 4, 0); ImageBuilder::Put16(b, 0, ImageBuilder::Checksum(b)); },
         false},
        {"a data byte changed", [](Bytes& b) { b[b.size() - 1] ^= 1; }, false},
        // Data in a later page counts; padding bytes of 0xFF add nothing.
        {"data in page 5", [](Bytes& b) { b.resize(5 * 512 + 2, 0xFF); b[5 * 512] = 0x12; }, false},
        {"data in page 5, resummed",
         [](Bytes& b) {
             // Byte 2560 is the first of page 5. The gap before it is filled with 0xFF, so the
             // unit 0x12FF is the only new data, and a checksum that stopped at the end of the
             // original image would miss it.
             b.resize(5 * 512 + 2, 0xFF);
             b[5 * 512] = 0x12;
             ImageBuilder::Put16(b, 0, ImageBuilder::Checksum(b));
         },
         true},
        {"0xFF pages appended", [](Bytes& b) { b.resize(7 * 512, 0xFF); }, true},
    };
    for (const Case& c : cases) {
        Bytes image = ValidImage(3);
        c.damage(image);
        EXPECT_EQ(Load(3, image), c.loads) << c.name;
        // Unloads the version, so that a refused image is not tested while the one from an earlier
        // case is still installed.
        DB_InstallVersion(3, nullptr);
    }
}

TEST_F(DbImage, ChecksumCoversEveryPageOfTheClass) {
    Bytes image = ValidImage(0);
    image.resize(8 * 512, 0xFF);  // the whole class (page limit 8)
    // This makes the last unit 0xFF00 instead of the padding value 0xFFFF. It therefore counts in
    // the sum, and a loop that ended one unit or one page early would give another result.
    image[8 * 512 - 1] = 0x00;    // the last unit of the last page
    ImageBuilder::Put16(image, 0, ImageBuilder::Checksum(image));
    Put(0, image);
    DB_Version* v = DB_OpenInstance(0, 1);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(DB_ComputeChecksum(v), ImageBuilder::Checksum(image));
    DB_ReleaseRef(&v);
}

TEST_F(DbImage, ValidityTestsOfProductTextLayoutVersionAndDigest) {
    struct Case {
        const char* name;
        uint32_t db;
        std::function<void(ImageBuilder&)> make;
        bool loads;
    };
    auto identity = [](uint32_t db, const char* text, uint32_t version, uint32_t digest_count, bool digest_wrong) {
        // Captures by value because the returned function runs later, in the loop below, when the
        // parameters of this call no longer exist.
        return [=](ImageBuilder& b) {
            std::vector<FieldSpec> f = {{16, 1}, {8, 40, 1}, {8, digest_count == 0 ? 16 : digest_count, 1}};
            // A digest count of 0 means the field is marked absent, not that it is present and
            // empty. The field keeps index 2 and a nominal size of 16.
            if (digest_count == 0) f[2].absent = true;
            auto& t = b.AddTable(DB_IDENTITY_TABLE[db], 1, f);
            t.Set(0, 0, 0, version).SetBytes(1, 0, text);
            if (digest_count != 0) {
                std::vector<uint32_t> d;
                // The index wraps at 16, so the 17-byte digest repeats its first byte and the
                // 15-byte one is a correct beginning. In both cases only the length is wrong.
                for (uint32_t k = 0; k < digest_count; ++k) d.push_back(DB_GetDescriptorRow(db)->digest[k % 16]);
                // Flips a single bit, so a comparison that ignores part of byte 3 would be caught.
                if (digest_wrong) d[3] ^= 0x40;
                t.SetArray(2, 0, d);
            }
        };
    };
    // The product text must match exactly for databases 1 and 2, in case and in length; databases
    // 0 and 3 take any text. A digest may be absent, but if present it must have 16 bytes and the
    // right value. The layout version is compared in each database.
    const Case cases[] = {
        {"db1 good", 1, identity(1, "QX4700 DMR portable", 340, 16, false), true},
        {"db2 good", 2, identity(2, "QX4700 DMR portable", 340, 16, false), true},
        {"db1 other product", 1, identity(1, "QX4700 DMR portablE", 340, 16, false), false},
        {"db1 product with more bytes", 1, identity(1, "QX4700 DMR portable ", 340, 16, false), false},
        {"db1 product cut short", 1, identity(1, "QX4700 DMR portabl", 340, 16, false), false},
        {"db1 layout 341", 1, identity(1, "QX4700 DMR portable", 341, 16, false), false},
        {"db1 digest differs", 1, identity(1, "QX4700 DMR portable", 340, 16, true), false},
        {"db1 without digest", 1, identity(1, "QX4700 DMR portable", 340, 0, false), true},
        {"db3 without digest", 3, identity(3, "anything", 1, 0, false), true},
        {"db3 digest of 15 bytes", 3, identity(3, "", 1, 15, false), false},
        {"db3 digest of 17 bytes", 3, identity(3, "", 1, 17, false), false},
        {"db3 layout 2", 3, identity(3, "", 2, 16, false), false},
        {"db0 good, any product", 0, identity(0, "QX9", 12, 16, false), true},
        {"db0 with the shared digest", 0,
         [](ImageBuilder& b) {
             auto& t = b.AddTable(47, 1, {{16, 1}, {8, 4, 1}, {8, 16}});
             t.Set(0, 0, 0, 12);
             // These 16 bytes are the digest databases 1 to 3 expect. Database 0 has one of its
             // own, so the image is refused although its layout version is right.
             for (uint32_t k = 0; k < 16; ++k) t.Set(2, 0, k, DB_DIGEST_CONFIG[k]);
         },
         false},
        {"db1 without identity table", 1, [](ImageBuilder& b) { b.AddTable(3, 1, {{8, 1}}); }, false},
        {"db1 identity table without entries", 1,
         [](ImageBuilder& b) { b.AddTable(39, 0, {{16, 1}, {8, 40, 1}}); }, false},
    };
    for (const Case& c : cases) {
        ImageBuilder b(c.db);
        c.make(b);
        EXPECT_EQ(Load(b), c.loads) << c.name;
        DB_InstallVersion(c.db, nullptr);
    }
}

// ---------------------------------------------------------------- damaged structure

// Images whose checksum is right but whose tables or fields lie beyond their
// bounds. Database 3 (a class of 8 pages, 4096 bytes): its identity table 4
// and a table 5 of two 16-bit entries.
struct DamageCase {
    // name is both the label of the case and, with other characters replaced, its test name.
    // damage changes the image in place and leaves the checksum to DamagedImage.
    const char* name;
    void (*damage)(Bytes&);
};
// A header lies at byte 2 x (slot + 1). Slot 2047 puts it at 4096, just past the class, and slot
// 2045 at 4092, where only half of its 8 bytes fit. The width of 33 bits is one more than the 32 a
// value can have.
const DamageCase kDamaged[] = {
    {"identity field 0 of 40 bits", [](Bytes& b) { SetDescriptor(b, 4, 0, 40, 1, 0, 0); }},
    {"table 5 field 0 of 33 bits", [](Bytes& b) { SetDescriptor(b, 5, 0, 33, 1, 0, 0); }},
    {"identity slot at the class end", [](Bytes& b) { SetSlot(b, 4, 4096 / 2 - 1); }},
    {"identity header across the class end", [](Bytes& b) { SetSlot(b, 4, 4092 / 2 - 1); }},
    // 2 x (slot + 1) wraps to 0 and to 0xFFFFFFFE in 32 bits.
    {"identity slot 0x7FFFFFFF", [](Bytes& b) { SetSlot(b, 4, 0x7FFFFFFF); }},
    {"identity slot 0xFFFFFFFE", [](Bytes& b) { SetSlot(b, 4, 0xFFFFFFFE); }},
    {"identity descriptors far beyond the class",
     [](Bytes& b) {
         DB_TableHeader h = HeaderOf(b, 4);
         h.descriptor_units = 0xFFFFF;
         SetHeader(b, 4, h);
     }},
    {"identity descriptors across the class end",
     [](Bytes& b) {
         DB_TableHeader h = HeaderOf(b, 4);
         // Puts the first descriptor at byte 4088. Two descriptors of 4 bytes fit before 4096 and
         // the next ones do not, so the check must cover the whole list and not only its start.
         h.descriptor_units = static_cast<uint32_t>(4096 - 8 - HeaderAt(b, 4)) / 2;  // 16 bytes from 8 before the end
         SetHeader(b, 4, h);
     }},
    {"table 5 entries beyond the class",
     [](Bytes& b) {
         DB_TableHeader h = HeaderOf(b, 5);
         // 65535 entries of 16 bits would take 131070 bytes, far more than the 4096 of the class,
         // while the header itself stays readable.
         h.entry_count = 0xFFFF;
         SetHeader(b, 5, h);
     }},
    {"identity field 2 far beyond its entry", [](Bytes& b) { SetDescriptor(b, 4, 2, 8, 16, 0, 0xFFFE); }},
    {"table 5 field 0 across its entry's end", [](Bytes& b) { SetDescriptor(b, 5, 0, 16, 1, 0, 8); }},
};

// The checksum is corrected after the damage, so that the header check passes and the structure
// check is what has to find the fault.
Bytes DamagedImage(const DamageCase& c) {
    Bytes b = ValidImage(3);
    c.damage(b);
    dbpatch::Resum(b);
    return b;
}

class DbDamaged : public DbImage, public ::testing::WithParamInterface<DamageCase> {};

// A damaged image is not loaded at start, exactly like a missing one, and
// every lookup of the open version answers without a fatal stop.
TEST_P(DbDamaged, IsNotLoadedAndLookupsAnswer) {
    Put(3, DamagedImage(GetParam()));
    // Static, so the lambda can set them without a capture and the checks after the run can read
    // them.
    static bool loaded, structure_ok, damage_found;
    const dbtest::Stop s = RunForStop([] {
        DB_LoadAll(0);
        loaded = DB_IsLoaded(3);
        DB_Version* v = DB_OpenInstance(3, 0);  // the header check passes
        // Inside the lambda, ASSERT_NE returns from the lambda only; the expectations after it
        // still run.
        ASSERT_NE(v, nullptr);
        structure_ok = DB_CheckStructure(v);
        damage_found = false;
        // Goes through all tables up to N and eight field numbers in each, more than these tables
        // have. Numbers out of range return codes of their own, so at least one lookup must report
        // the damage itself.
        for (uint32_t t = 0; t <= DB_GetHighestTable(v); ++t) {
            DB_TableInfo ti{};
            DB_GetTableInfo(v, t, &ti);
            for (uint32_t f = 0; f < 8; ++f) {
                DB_FieldInfo fi{};
                damage_found |= DB_GetFieldInfo(v, t, f, &fi) == DB_ERR_LOOKUP_BASE + DB_ERR_DAMAGED;
            }
        }
        uint32_t t = 0;
        // Besides not stopping, the walk has to come to an end: the listing must move on past
        // damaged tables too.
        while (DB_NextListEntry(v, &t)) {}
        DB_ReleaseRef(&v);
        // The results of the identity reads are not compared. They are called because they go
        // through the damaged identity table and must come back.
        DB_ReadDescriptorWord(3);
        uint8_t digest[16];
        DB_ReadImageDigest(3, sizeof digest, digest);
    });
    EXPECT_FALSE(s.stopped) << "code " << s.code << " info " << s.info;
    EXPECT_FALSE(loaded);
    EXPECT_FALSE(structure_ok);
    EXPECT_TRUE(damage_found);
}

INSTANTIATE_TEST_SUITE_P(Cases, DbDamaged, ::testing::ValuesIn(kDamaged), [](const auto& info) {
    std::string name;
    // Turns a name such as "identity slot 0x7FFFFFFF" into identity_slot_0x7FFFFFFF. The cast is
    // needed because isalnum is undefined for negative char values.
    for (const char* p = info.param.name; *p != '\0'; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
});

// The control for the damage cases: it shows that the image they start from loads, so their
// refusals come from the damage and not from the image.
TEST_F(DbImage, TheIntactImageOfTheDamageCasesLoads) {
    Put(3, ValidImage(3));
    DB_LoadAll(0);
    ASSERT_TRUE(DB_IsLoaded(3));
    DB_Version* v = DB_OpenInstance(3, 0);
    EXPECT_TRUE(DB_CheckStructure(v));
    DB_ReleaseRef(&v);
    EXPECT_EQ(DB_ReadParam(nullptr, 0x030500, 1, 0, 16, 0, 0), 0x4242u);
}

// A length prefix above the field's maximum (a damaged entry in a loaded
// image) counts as the maximum: reads stay within the field.
TEST_F(DbImage, PrefixAboveTheMaximumCountsAsTheMaximum) {
    ImageBuilder b(1);
    b.AddIdentity();
    // SetCount writes 250 as the length prefix of entry 1, in a field that holds at most 4
    // elements. Entry 0 keeps its true length of 4 for comparison.
    b.AddTable(0x20, 2, {{8, 4, 1}, {16, 1}}).SetBytes(0, 0, "abcd").SetCount(0, 1, 250);
    ASSERT_TRUE(Load(b));
    // The buffer is larger than the false length of 250, so it cannot be what limits the read to 4
    // bytes.
    uint8_t out[255];
    EXPECT_EQ(DB_ReadBytes(nullptr, 0x012000, 1, sizeof out, 0, out, 0), 4u);
    EXPECT_EQ(DB_GetParamLength(nullptr, 0x012000, 1), 4);
    EXPECT_EQ(DB_GetParamLength(nullptr, 0x012000, 0), 4);
    // Element 4 would be within the stored 250 but is beyond the corrected count of 4, so the
    // single-value read must use the corrected count as well.
    EXPECT_TRUE(RunForStop([] { DB_ReadParam(nullptr, 0x012000, 1, 4, 8, 0, 0); }).stopped);
}

// Reads every table-level byte and every element of every field of every
// entry of db's loaded image, and a key-range search over each field, the
// way the readers do: within entry and element counts.
void ReadEverything(uint32_t db) {
    // The handle serves the table and field queries, while the reads pass nullptr and so go to the
    // installed version. The database must be loaded before this is called.
    DB_Version* v = DB_OpenInstance(db, 0);
    if (v == nullptr) return;
    const uint32_t n = DB_GetHighestTable(v);
    static uint32_t out[255];
    for (uint32_t t = 0; t <= n; ++t) {
        DB_TableInfo ti{};
        if (!DB_GetTableInfo(v, t, &ti)) continue;
        for (uint32_t k = 0; k < ti.table_bytes; ++k) DB_GetElementByte(v, t, k);
        for (uint32_t f = 0; f < ti.field_count; ++f) {
            DB_FieldInfo fi{};
            // Fields that are absent or fail the lookup are skipped, because a read of one of
            // their elements would be a fatal stop.
            if (DB_GetFieldInfo(v, t, f, &fi) != 0) continue;
            const DB_ParamId id = DB_MakeId(db, t, f);
            for (uint32_t e = 0; e < ti.entry_count; ++e) {
                const uint32_t count = DB_GetParamLength(nullptr, id, e);
                // Two ways to the same count: the length query and the number of elements the
                // array read returns must agree, even when a damaged prefix had to be limited.
                if (DB_ReadArray(nullptr, id, e, 255, 3, out, 0) != count) ADD_FAILURE() << std::hex << id;
                for (uint32_t i = 0; i < count; ++i) DB_ReadParam(nullptr, id, e, i, 0, 1, 0);
            }
            uint16_t first = 0, end = ti.entry_count;
            // The numeric search accepts only fields with one element and no prefix; on others it
            // is a fatal stop. The rest go to the text search. The entries need not be sorted,
            // since just the absence of a stop matters.
            if (fi.max_count == 1 && fi.prefix_bytes == 0) {
                DB_FindKeyRange(nullptr, id, 1, &first, &end);
            } else {
                DB_FindKeyRange2(nullptr, id, reinterpret_cast<const uint8_t*>("ab"), 2, 0, &first, &end);
            }
        }
    }
    DB_ReleaseRef(&v);
}

// Images damaged at random (a few bytes of the directory, headers, entries
// or descriptors changed, the checksum made right again): loading never
// stops, and neither does any read of an image that loaded.
TEST_F(DbImage, RandomlyDamagedImagesNeverStopALoadOrAReadOfTheLoadedImage) {
    ImageBuilder b(0);
    b.AddIdentity();
    auto& t = b.AddTable(40, 3, {{8, 6, 1}, {12, 2}, {32, 1}, {5, 3, 2}}, 0, 3);
    t.SetBytes(0, 1, "abcdef").Set(1, 2, 1, 0xABC).Set(2, 0, 0, 0xDEADBEEF).SetArray(3, 2, {1, 2, 3});
    t.SetTableByte(2, 0x55);
    b.AddTable(42, 4, {{16, 1}, {8, 2}}).Set(0, 3, 0, 7);
    static Bytes intact;
    intact = b.Build();
    static uint32_t loaded_count, iteration;
    const dbtest::Stop s = RunForStop([] {
        // The fixed seed makes the sequence the same on every run, so the iteration number in a
        // failure message is enough to reproduce the image.
        std::mt19937 random(20261213);
        loaded_count = 0;
        for (iteration = 0; iteration < 3000; ++iteration) {
            Bytes image = intact;
            // Between 1 and 3 bytes are changed.
            const uint32_t changes = 1 + random() % 3;
            for (uint32_t k = 0; k < changes; ++k) {
                const size_t at = random() % image.size();
                // Mostly small values and all-ones, which reach the bounds.
                const uint32_t pick = random() % 4;
                // A quarter of the changes write 0xFF, a quarter a value from 0 to 7, and half any
                // byte.
                image[at] = pick == 0 ? 0xFF : pick == 1 ? static_cast<uint8_t>(random() % 8) : static_cast<uint8_t>(random());
            }
            dbpatch::Resum(image);
            DB_MemSetImage(0, image.data(), static_cast<uint32_t>(image.size()));
            // Check 1 is the full test, so a refused image gives nullptr, and installing that
            // leaves the database unloaded for this round.
            DB_InstallVersion(0, DB_OpenInstance(0, 1));
            if (DB_IsLoaded(0)) {
                ++loaded_count;
                ReadEverything(0);
            }
            DB_InstallVersion(0, nullptr);
            DB_MemSetImage(0, nullptr, 0);
        }
    });
    EXPECT_FALSE(s.stopped) << "iteration " << iteration << ": code " << s.code << " info " << s.info;
    // Guards the test against proving nothing: if nearly all images were refused, ReadEverything
    // would hardly run.
    EXPECT_GT(loaded_count, 100u);  // damage outside the identity table often loads
}

// The memory versions of tests and host tools read within one page of the
// class; a range whose end does not fit 32 bits is refused, not wrapped.
TEST_F(DbImage, MemoryVersionReadsStayWithinAPage) {
    Put(3, ValidImage(3));
    struct Case {
        uint32_t page, offset, length;
        bool stops;
    };
    // Page 7 is the last, and 256 + 256 ends exactly at 512, so the first case is allowed. In the
    // fourth, 0xFFFFFF00 + 0x200 would wrap to 0x100 in 32 bits and look as if it fitted.
    const Case cases[] = {
        {7, 256, 256, false}, {8, 0, 2, true}, {0, 511, 2, true}, {0, 0xFFFFFF00, 0x200, true}, {0, 0, 513, true},
    };
    for (const Case& c : cases) {
        // Static, so the lambda can read it without a capture; it is assigned anew for each case.
        static Case run;
        run = c;
        const dbtest::Stop s = RunForStop([] {
            DB_Version* v = DB_MemClassAccess()->acquire(3);
            // Two pages long, so that even the 513-byte request would fit if the read did not
            // refuse it.
            static uint8_t out[2 * DB_PAGE_BYTES];
            DB_MemClassAccess()->read(v, run.page, run.offset, run.length, out);
            DB_MemClassAccess()->release(v);
        });
        EXPECT_EQ(s.stopped, c.stops) << c.page << " " << c.offset << " " << c.length;
    }
}

// ---------------------------------------------------------------- cache and versions

TEST_F(DbImage, LookupCacheServesRepeatedReadsAndANewVersionInvalidatesIt) {
    ImageBuilder b(1);
    b.AddIdentity();
    b.AddTable(0x40, 4, {{16, 1}, {16, 1}}).Set(0, 1, 0, 11).Set(1, 1, 0, 12);
    ASSERT_TRUE(Load(b));
    // The first read looks up the table and field and fills the cache. The counters are taken
    // after it, so they measure only what follows.
    EXPECT_EQ(DB_ReadParam(nullptr, 0x014000, 1, 0, 16, 0, 0), 11u);
    const uint32_t hits = DB_CacheHitCount();
    const uint32_t reads = DB_ImageReadCount();
    // The same field in another entry: the position is computed from the cached lookup and just
    // the value is fetched.
    EXPECT_EQ(DB_ReadParam(nullptr, 0x014000, 2, 0, 16, 0, 0), 0u);
    EXPECT_EQ(DB_CacheHitCount(), hits + 1);
    EXPECT_EQ(DB_ImageReadCount(), reads + 1);  // only the unit holding the value
    // Another field of the same table: one descriptor read and the value.
    EXPECT_EQ(DB_ReadParam(nullptr, 0x014001, 1, 0, 16, 0, 0), 12u);
    EXPECT_EQ(DB_ImageReadCount(), reads + 3);

    // A new image of the class, loaded: the cache of the old one is not used.
    DB_Version* old = DB_OpenInstance(1, 0);
    ImageBuilder b2(1);
    b2.AddIdentity();
    b2.AddTable(0x30, 1, {{8, 1}});
    // Field 0 shrinks from 16 to 8 bits, which moves field 1, so a position cached from the old
    // image would not find 99.
    b2.AddTable(0x40, 2, {{8, 1}, {16, 1}}).Set(1, 1, 0, 99);
    ASSERT_TRUE(Load(b2));
    EXPECT_EQ(DB_ReadParam(nullptr, 0x014001, 1, 0, 16, 0, 0), 99u);
    // The old version stays readable for the reader that holds it.
    EXPECT_EQ(DB_ReadParam(old, 0x014001, 1, 0, 16, 0, 0), 12u);
    EXPECT_EQ(DB_ReadParam(nullptr, 0x014001, 1, 0, 16, 0, 0), 99u);
    DB_ReleaseRef(&old);
    DB_InstallVersion(1, nullptr);
    EXPECT_EQ(DB_MemLiveVersions(), 1u);  // only the class's latest
}

TEST_F(DbImage, OpenInstanceGivesTheLoadedVersionWhileItIsTheLatest) {
    ASSERT_TRUE(Load(2, ValidImage(2)));
    DB_Version* a = DB_OpenInstance(2, 1);
    DB_Version* b = DB_OpenInstance(2, 1);
    // Both calls return the same version while it is the latest, yet each adds a reference, so two
    // releases are needed.
    EXPECT_EQ(a, b);
    DB_ReleaseRef(&a);
    DB_ReleaseRef(&b);
    Bytes bad = ValidImage(2);
    // Flips one bit of the stored checksum, which is enough for the header check to fail.
    bad[1] ^= 1;
    Put(2, bad);
    EXPECT_EQ(DB_OpenInstance(2, 0), nullptr);  // header check fails even without check
    EXPECT_EQ(DB_ReadDescriptorWord(2), 0u);    // cannot be opened
    EXPECT_TRUE(DB_IsLoaded(2));                // the loaded one stays
    DB_InstallVersion(2, nullptr);
    // Uninstalling drops the good version, which nothing else holds, and leaves the bad image as
    // the class's latest.
    EXPECT_EQ(DB_MemLiveVersions(), 1u);
}

// ---------------------------------------------------------------- key ranges

class DbKeyRanges : public DbImage {
protected:
    void SetUp() override {
        DbImage::SetUp();
        ImageBuilder b(1);
        b.AddIdentity();
        // Field 0 has sorted keys with repeats, field 1 unique keys with the top bit set, and
        // field 2 two elements, which is there for the misuse test.
        auto& keys = b.AddTable(0x50, 7, {{8, 1}, {16, 1}, {8, 2}});
        const uint32_t k[] = {1, 3, 3, 3, 5, 7, 7};
        for (uint32_t e = 0; e < 7; ++e) keys.Set(0, e, 0, k[e]).Set(1, e, 0, 0xF000 + e);
        // Texts sorted byte by byte, then by length; and by length first.
        auto& texts = b.AddTable(0x51, 6, {{8, 8, 1}, {8, 8, 1}});
        const char* bytes_first[] = {"", "A", "AB", "AB", "B", "BA"};
        // Ordered by length first, "B" comes before "AB"; ordered by bytes it comes after. The two
        // fields hold the same texts, so only the order differs.
        const char* length_first[] = {"", "A", "B", "AB", "AB", "BA"};
        for (uint32_t e = 0; e < 6; ++e) texts.SetBytes(0, e, bytes_first[e]).SetBytes(1, e, length_first[e]);
        ASSERT_TRUE(Load(b));
    }
};

TEST_F(DbKeyRanges, NumericKeys) {
    struct Case {
        uint32_t key;
        uint16_t first, end;
        bool found;
        uint16_t out_first, out_end;
    };
    // The range is half open and is both input and output. Key 3 in 0..7 narrows to 1..4, and in
    // 2..7 to 2..4. A key not found returns an empty range at the place it would be inserted: 4
    // goes before the 5, at index 4.
    const Case cases[] = {
        {3, 0, 7, true, 1, 4},  {1, 0, 7, true, 0, 1},  {7, 0, 7, true, 5, 7},  {4, 0, 7, false, 4, 4},
        {0, 0, 7, false, 0, 0}, {9, 0, 7, false, 7, 7}, {3, 2, 7, true, 2, 4},  {7, 0, 5, false, 5, 5},
        {3, 4, 4, false, 4, 4}, {5, 4, 5, true, 4, 5},
    };
    for (const Case& c : cases) {
        uint16_t first = c.first, end = c.end;
        EXPECT_EQ(DB_FindKeyRange(nullptr, 0x015000, c.key, &first, &end), c.found) << c.key;
        EXPECT_EQ(first, c.out_first) << c.key;
        EXPECT_EQ(end, c.out_end) << c.key;
    }
    uint16_t first = 0, end = 7;
    // Keys are compared without sign. If the stored 0xF004 were sign-extended to 0xFFFFF004, it
    // would not match.
    EXPECT_TRUE(DB_FindKeyRange(nullptr, 0x015001, 0xF004, &first, &end));
    EXPECT_EQ(first, 4);
}

TEST_F(DbKeyRanges, TextKeysInBothOrders) {
    struct Case {
        const char* key;
        uint32_t field, length_first;
        bool found;
        uint16_t first, end;
    };
    // "AA" sorts after "A" and before "AB", so its empty range is at 2. With length first, "C"
    // goes to 3, after "B" but before the longer "AB". The empty key matches the empty text in
    // entry 0.
    const Case cases[] = {
        {"AB", 0, 0, true, 2, 4},  {"A", 0, 0, true, 1, 2},  {"", 0, 0, true, 0, 1},  {"AA", 0, 0, false, 2, 2},
        {"C", 0, 0, false, 6, 6},  {"B", 0, 0, true, 4, 5},  {"AB", 1, 1, true, 3, 5}, {"B", 1, 1, true, 2, 3},
        {"C", 1, 1, false, 3, 3},  {"BB", 1, 1, false, 6, 6},
    };
    for (const Case& c : cases) {
        uint16_t first = 0, end = 6;
        const auto* key = reinterpret_cast<const uint8_t*>(c.key);
        // The length is passed separately, so the key's terminator takes no part in the
        // comparison.
        EXPECT_EQ(DB_FindKeyRange2(nullptr, DB_MakeId(1, 0x51, c.field), key, std::strlen(c.key), c.length_first,
                                   &first, &end),
                  c.found)
            << c.key;
        EXPECT_EQ(first, c.first) << c.key;
        EXPECT_EQ(end, c.end) << c.key;
    }
}

TEST_F(DbKeyRanges, MisuseIsAFatalStop) {
    // Each call has one thing wrong: the ranges of the first two are valid for their tables, of 7
    // and 6 entries, so there the stop comes from the kind of field.
    const std::function<void()> runs[] = {
        [] { uint16_t a = 0, e = 7; DB_FindKeyRange(nullptr, 0x015002, 1, &a, &e); },  // two elements
        [] { uint16_t a = 0, e = 6; DB_FindKeyRange(nullptr, 0x015100, 1, &a, &e); },  // prefixed
        [] { uint16_t a = 0, e = 8; DB_FindKeyRange(nullptr, 0x015000, 1, &a, &e); },  // end beyond count
        [] { uint16_t a = 5, e = 4; DB_FindKeyRange(nullptr, 0x015000, 1, &a, &e); },  // first after end
    };
    for (const auto& run : runs) EXPECT_TRUE(RunForStop(run).stopped);
}

// ---------------------------------------------------------------- loading and descriptor rows

TEST_F(DbImage, LoadAllLoadsEveryValidDatabaseWhenUseIsAllowed) {
    for (uint32_t db = 0; db < DB_COUNT; ++db) Put(db, ValidImage(db));
    DB_LoadAll(0);
    EXPECT_TRUE(DB_AllLoaded());
    EXPECT_TRUE(DB_IsEnabled());
    // 4 is one past the last database number, and the query answers false instead of stopping.
    EXPECT_FALSE(DB_IsLoaded(4));

    DB_SetUseAllowedCheck([] { return false; });
    // Loading again while use is forbidden also removes what was loaded before, and after that
    // even opening an instance gives nullptr.
    DB_LoadAll(0);
    EXPECT_FALSE(DB_IsEnabled());
    for (uint32_t db = 0; db < DB_COUNT; ++db) EXPECT_FALSE(DB_IsLoaded(db)) << db;
    EXPECT_EQ(DB_OpenInstance(1, 0), nullptr);

    DB_SetUseAllowedCheck([] { return true; });
    // The argument 1 clears the instances and enables use but loads nothing, so a reader has to
    // open its own handle until a full load follows.
    DB_LoadAll(1);  // deferred: enabled, nothing loaded
    EXPECT_TRUE(DB_IsEnabled());
    EXPECT_FALSE(DB_IsLoaded(1));

    // A database whose image fails a test stays unloaded; the others load.
    Bytes bad = ValidImage(2);
    bad[1] ^= 1;
    Put(2, bad);
    DB_LoadAll(0);
    EXPECT_TRUE(DB_IsLoaded(0) && DB_IsLoaded(1) && DB_IsLoaded(3));
    EXPECT_FALSE(DB_IsLoaded(2));
    EXPECT_FALSE(DB_AllLoaded());
    DB_LoadAll(1);
    // After the deferred load no version is installed, so what is left is the latest of each of
    // the four classes. A higher number would mean a reference was never released.
    EXPECT_EQ(DB_MemLiveVersions(), 4u);  // no reference left behind
}

TEST_F(DbImage, IdentityReads) {
    ImageBuilder b(1);
    b.AddIdentity().SetBytes(3, 0, "\x01\x02\x03");
    ASSERT_TRUE(Load(b));
    char text[64];
    EXPECT_EQ(DB_ReadText(1, sizeof text, text), 19u);
    EXPECT_STREQ(text, "QX4700 DMR portable");
    // The size includes the terminator: 7 bytes leave room for 6 characters, and the count
    // returned leaves the terminator out.
    EXPECT_EQ(DB_ReadText(1, 7, text), 6u);
    EXPECT_STREQ(text, "QX4700");
    EXPECT_EQ(DB_ReadDescriptorWord(1), 340u);
    EXPECT_EQ(DB_ReadDescriptorWord(2), 0u);  // no image
    uint8_t digest[20] = {};
    // The buffer has 20 bytes, but the digest has 16, and the return value gives the number
    // written.
    EXPECT_EQ(DB_ReadImageDigest(1, sizeof digest, digest), 16u);
    EXPECT_EQ(0, std::memcmp(digest, DB_DIGEST_CONFIG.data(), 16));
    DB_Version* v = DB_OpenInstance(1, 1);
    uint8_t more[8] = {};
    EXPECT_EQ(DB_ReadIdentityBytes(v, more, sizeof more), 3u);
    EXPECT_EQ(more[2], 3);
    DB_ReleaseRef(&v);
    // With size 0 there is no room even for the terminator, so the call is a fatal stop and not an
    // empty result.
    EXPECT_TRUE(RunForStop([] { char t[1]; DB_ReadText(1, 0, t); }).stopped);
}

TEST_F(DbImage, DescriptorRowsAndTableKinds) {
    const uint32_t counts[] = {13, 179, 23, 1};
    for (uint32_t db = 0; db < DB_COUNT; ++db) {
        const DB_DescriptorRow* row = DB_GetDescriptorRow(db);
        EXPECT_EQ(row->pair_count, counts[db]);
        EXPECT_EQ(row->identity_table, DB_IDENTITY_TABLE[db]);
        EXPECT_EQ(DB_GetDescriptorHalfword(db), DB_LAYOUT_VERSION[db]);
        char text[32];
        // Databases 0 and 3 have no product text, which agrees with the validity test, where they
        // accept any.
        EXPECT_EQ(DB_GetProductText(db, sizeof text, text), (db == 1 || db == 2) ? 19u : 0u);
        uint8_t digest[16];
        EXPECT_EQ(DB_GetExpectedDigest(db, 16, digest), 16u);
        EXPECT_EQ(0, std::memcmp(digest, db == 0 ? DB_DIGEST_FACTORY.data() : DB_DIGEST_CONFIG.data(), 16));
    }
    EXPECT_NE(0, std::memcmp(DB_DIGEST_FACTORY.data(), DB_DIGEST_CONFIG.data(), 16));
    struct Case {
        uint32_t db, table, kind;
    };
    // Several cases come in neighbouring pairs to fix where a kind ends: in database 1, table 252
    // has kind 60 and 253 has 0. The same table number can differ between databases, as 3 does in
    // 1, 2 and 3.
    const Case cases[] = {
        {0, 47, 1}, {1, 39, 2}, {2, 39, 2}, {3, 4, 2},  {0, 40, 1},  {0, 42, 28}, {0, 43, 24}, {0, 82, 8},
        {0, 39, 0}, {0, 83, 0}, {3, 3, 4},  {3, 5, 0},  {1, 3, 3},   {1, 2, 0},   {1, 56, 0},  {1, 252, 60},
        {1, 253, 0}, {2, 25, 108}, {2, 26, 0}, {2, 3, 100}, {2, 248, 122},
    };
    for (const Case& c : cases) EXPECT_EQ(DB_GetTableKind(c.db, c.table), c.kind) << c.db << "/" << c.table;
    // The capacity is 2 bytes less than the pages of the class: 511998 for 1000 pages and 4094 for
    // 8.
    EXPECT_EQ(DB_GetImageCapacity(1), 1000u * 512 - 2);
    EXPECT_EQ(DB_GetImageCapacity(0), 8u * 512 - 2);
}

TEST_F(DbImage, NextListEntrySkipsTablesZeroToTwoAndAbsentOnes) {
    ImageBuilder b(1);
    b.AddIdentity();
    // Tables 0 to 2 are present and have an entry, so their missing from the list shows that they
    // are skipped by number, not for being empty.
    for (uint32_t t : {0u, 1u, 2u, 5u, 60u}) b.AddTable(t, 1, {{8, 1}});
    b.SetHighestTable(61);
    ASSERT_TRUE(Load(b));
    DB_Version* v = DB_OpenInstance(1, 1);
    EXPECT_EQ(DB_GetHighestTable(v), 61u);
    std::vector<uint32_t> seen;
    uint32_t t = 0;
    while (DB_NextListEntry(v, &t)) seen.push_back(t);
    // Table 39 is the identity table from AddIdentity and is listed like others. Table 61 is
    // within N but absent, so the walk ends after 60.
    EXPECT_EQ(seen, (std::vector<uint32_t>{5, 39, 60}));
    // t is both where the search starts and its result. The search begins after it, so passing 5
    // gives 39 and not 5 again.
    t = 5;
    ASSERT_TRUE(DB_NextListEntry(v, &t));
    EXPECT_EQ(t, 39u);
    DB_ReleaseRef(&v);
}

TEST_F(DbImage, RadioSerialNumberFromIdentityDataOrTheFactoryBlock) {
    OS_SetFactorySerial(0x00C0FFEE);
    uint32_t serial = 0;
    EXPECT_TRUE(DB_GetRadioSerialNumber(&serial));
    EXPECT_EQ(serial, 0x00C0FFEEu);  // database 3 not loaded
    // A stored serial number of 0 counts as not set, so the call falls back to the factory value,
    // as it does when database 3 is not loaded. Any other value, such as 123456789, takes
    // precedence.
    for (uint32_t value : {0u, 123456789u}) {
        ImageBuilder b(3);
        b.AddIdentity();
        b.AddTable(3, 1, {{32, 1}}).Set(0, 0, 0, value);
        ASSERT_TRUE(Load(b));
        EXPECT_TRUE(DB_GetRadioSerialNumber(&serial));
        EXPECT_EQ(serial, value == 0 ? 0x00C0FFEEu : value);
    }
}

}  // namespace

}  // namespace db_image_test
