// Typed configuration accessors against a small fixture image of database 1:
// the plain and linked getters with their defaults, the length limit, digit
// codes, chains and rings, key-range lookups, the selection and its stored
// choice, and the fatal stops of an unloaded database.
#include <cstring>
#include <map>
#include <string>

#include "db_test_support.h"
#include "storage/db_accessors.h"
#include "storage/storage_aliases.h"

namespace db_accessors_test {

namespace {

using codeplug::FieldSpec;
using codeplug::ImageBuilder;
using codeplug::TableBuilder;

// Fields numbered by the map; the gaps are filled with 1-bit fields.
std::vector<FieldSpec> Fields(const std::map<uint32_t, FieldSpec>& m) {
    std::vector<FieldSpec> v(m.rbegin()->first + 1, FieldSpec{1, 1});
    for (const auto& [n, f] : m) v[n] = f;
    return v;
}

const FieldSpec U1{1, 1}, U8{8, 1}, U16{16, 1}, U32{32, 1};

// Fake settings store and call-processing state.
std::map<uint32_t, uint8_t> g_items;
int g_writes = 0;
uint32_t g_cp_state = 0;
const DB_AccessorServices kServices = {
    [] { return g_cp_state; },
    [] { return true; },
    [] {},
    [](uint32_t item, uint8_t* data, uint32_t) {
        auto it = g_items.find(item);
        if (it == g_items.end()) return false;
        *data = it->second;
        return true;
    },
    [](uint32_t item, const uint8_t* data, uint32_t) {
        g_items[item] = *data;
        ++g_writes;
    },
};

class DbAccessors : public dbtest::DbFixture {
protected:
    void SetUp() override {
        DbFixture::SetUp();
        g_items.clear();
        g_writes = 0;
        g_cp_state = 0;
        DB_SetAccessorServices(&kServices);
        DB_ResetAccessors();
    }
    void TearDown() override {
        DB_SetAccessorServices(nullptr);
        DbFixture::TearDown();
    }

    // The fixture image; `edit` may change tables before the build.
    static ImageBuilder Fixture(uint32_t selections = 2) {
        ImageBuilder b(1);
        b.AddIdentity();
        // Destination list: entry d links address record d + 1.
        auto& dest = b.AddTable(0x05, 5, Fields({{0x03, U1}, {0x0F, U32}, {0x10, U32}, {0x18, U16}, {0x1C, U16},
                                                 {0x2A, U1}}));
        for (uint32_t d = 0; d < 5; ++d) dest.Set(0x18, d, 0, d + 1);
        dest.Set(0x0F, 0, 0, 7).Set(0x10, 0, 0, 7).Set(0x0F, 1, 0, 7).Set(0x10, 1, 0, 8);
        dest.Set(0x03, 2, 0, 1).Set(0x2A, 1, 0, 1).Set(0x1C, 0, 0, 1);
        // Table 0x07 sorted by 0x00, then 0x04; 0x01 links the destination.
        auto& t07 = b.AddTable(0x07, 4, Fields({{0x00, U16}, {0x01, U16}, {0x03, U16}, {0x04, U8}}));
        const uint32_t rows07[4][4] = {{10, 0, 2, 1}, {10, 2, 0, 2}, {12, 1, 3, 1}, {12, 0xFFFF, 0, 2}};
        for (uint32_t e = 0; e < 4; ++e) {
            t07.Set(0x00, e, 0, rows07[e][0]).Set(0x01, e, 0, rows07[e][1]).Set(0x03, e, 0, rows07[e][2]);
            t07.Set(0x04, e, 0, rows07[e][3]);
        }
        // Address records 0..5 (0 unused).
        auto& rec = b.AddTable(0x15, 6, Fields({{0x22, U16}, {0x23, U16}, {0x25, U8}, {0x26, U8}, {0x3E, U16},
                                                {0x46, U1}, {0x4C, U16}, {0x50, U16}, {0x55, U8}, {0x56, U8},
                                                {0x57, U16}, {0x6A, U1}, {0x6C, U16}, {0x72, U16}, {0x76, U16}}));
        // record: kind, 0x22 link, 0x6A, 0x76, 0x25, 0x46
        const uint32_t recs[6][6] = {{0, 0, 0, 0, 0, 0}, {6, 1, 1, 2, 5, 1}, {6, 0, 1, 2, 6, 1},
                                     {5, 0, 1, 2, 7, 1}, {6, 2, 1, 2, 8, 0}, {1, 1, 0, 1, 9, 1}};
        for (uint32_t r = 0; r < 6; ++r) {
            rec.Set(0x26, r, 0, recs[r][0]).Set(0x22, r, 0, recs[r][1]).Set(0x6A, r, 0, recs[r][2]);
            rec.Set(0x76, r, 0, recs[r][3]).Set(0x25, r, 0, recs[r][4]).Set(0x46, r, 0, recs[r][5]);
            rec.Set(0x23, r, 0, 100 + r).Set(0x72, r, 0, 200 + r).Set(0x4C, r, 0, 300 + r);
            rec.Set(0x50, r, 0, 400 + r).Set(0x6C, r, 0, 500 + r);
        }
        rec.Set(0x56, 1, 0, 1).Set(0x55, 1, 0, 9).Set(0x57, 1, 0, 0x1234).Set(0x55, 2, 0, 9);
        // Kind-6 details: entry 1 max 2000 without header flag, entry 0 with
        // it, entry 2 a maximum too small for the header.
        auto& det = b.AddTable(0x55, 3, Fields({{0x01, U32}, {0x15, U1}, {0x16, U8}, {0x17, U8}, {0x18, U16},
                                                {0x19, U1}, {0x1A, U16}, {0x1B, U8}, {0x1D, U16}, {0x1E, U8}}));
        det.Set(0x01, 1, 0, 5000).Set(0x18, 1, 0, 2000).Set(0x18, 0, 0, 2000).Set(0x19, 0, 0, 1);
        det.Set(0x18, 2, 0, 20).Set(0x15, 1, 0, 1).Set(0x16, 1, 0, 0xAB).Set(0x1D, 2, 0, 0xBEEF);
        // Text pool: entries 1..3 a ring (1 -> 2 -> 3 -> 1), 4 a text alone.
        auto& pool = b.AddTable(0x49, 6, Fields({{0x00, FieldSpec{8, 20, 1}}, {0x01, U8}, {0x02, U16}, {0x04, U16}}));
        pool.SetBytes(0, 1, "first").SetBytes(0, 2, "second").SetBytes(0, 3, "third text of 18..");
        pool.SetBytes(0, 4, "%0 and %1");
        pool.Set(0x02, 1, 0, 2).Set(0x02, 2, 0, 3).Set(0x02, 3, 0, 1);
        pool.Set(0x04, 1, 0, 1).Set(0x04, 2, 0, 2).Set(0x04, 3, 0, 3);  // lists 1..3
        pool.Set(0x01, 1, 0, 1).Set(0x01, 2, 0, 2).Set(0x01, 3, 0, 1);
        auto& base = b.AddTable(0x4F, 44, Fields({{0x00, U16}}));
        base.Set(0, 1, 0, 8).Set(0, 43, 0, 1);
        // Lists 0..3 (sorted by 0x21 then 0x20) and the list ring 0x12.
        auto& lists = b.AddTable(0x10, 4, Fields({{0x02, U16}, {0x07, U8}, {0x08, U8}, {0x0A, U8}, {0x16, U16},
                                                  {0x17, U16}, {0x18, U16}, {0x19, U16}, {0x20, U8}, {0x21, U16}}));
        // {0x02 mode, 0x0A type, 0x19 ring start, 0x08 sub-type, 0x21 key, 0x20 sub-key}
        const uint32_t l[4][6] = {{1, 0, 1, 0, 10, 1}, {0, 4, 1, 0, 11, 2}, {0, 0, 0, 0, 12, 1}, {0, 5, 0, 3, 13, 1}};
        for (uint32_t e = 0; e < 4; ++e) {
            lists.Set(0x02, e, 0, l[e][0]).Set(0x0A, e, 0, l[e][1]).Set(0x19, e, 0, l[e][2]);
            lists.Set(0x07, e, 0, 1).Set(0x08, e, 0, l[e][3]).Set(0x21, e, 0, l[e][4]).Set(0x20, e, 0, l[e][5]);
            lists.Set(0x16, e, 0, 600 + e).Set(0x17, e, 0, 700 + e).Set(0x18, e, 0, 800 + e);
        }
        // Ring of list 0: 1 -> 2 -> 3 -> 1, member 2 a nested list (list 2,
        // whose chain is 4 -> 4).
        auto& ring = b.AddTable(0x12, 5, Fields({{0x01, U16}, {0x02, U16}, {0x05, U16}}));
        ring.Set(1, 1, 0, 3).Set(2, 1, 0, 2).Set(1, 2, 0, 2).Set(2, 2, 0, 3).Set(5, 2, 0, 1);
        ring.Set(1, 3, 0, 0).Set(2, 3, 0, 1).Set(1, 4, 0, 2).Set(2, 4, 0, 4).Set(1, 0, 0, 9);
        lists.Set(0x19, 2, 0, 4);
        // Selections.
        auto& sel = b.AddTable(0x6A, selections, Fields({{0x04, U8}, {0x05, U8}}));
        if (selections >= 2) sel.Set(4, 0, 0, 2).Set(5, 0, 0, 1).Set(4, 1, 0, 6).Set(5, 1, 0, 0);
        b.AddTable(0x22, 1, Fields({{0x0C, U1}, {0x15, U8}, {0x19, U8}})).Set(0x0C, 0, 0, 1).Set(0x15, 0, 0, 1);
        // Digit arrays (table 0x1E) and their links (table 0x4C).
        auto& digits = b.AddTable(0x1E, 5, Fields({{0x02, FieldSpec{8, 13, 1}}}));
        digits.SetArray(2, 1, {1, 16, 20, 22}).SetArray(2, 2, {18}).SetArray(2, 3, {4, 2}).SetArray(2, 4, {});
        auto& links = b.AddTable(0x4C, 3, Fields({{0, U16}, {1, U16}, {2, U16}, {3, U16}}));
        links.Set(0, 0, 0, 1).Set(1, 0, 0, 4).Set(2, 0, 0, 0).Set(3, 0, 0, 3).Set(0, 1, 0, 3).Set(3, 1, 0, 2);
        // Key lookups of table 0x20 through 0x1D.
        b.AddTable(0x1D, 2, Fields({{0x00, U16}, {0x0E, U16}})).Set(0, 1, 0, 40).Set(0x0E, 1, 0, 2);
        auto& t20 = b.AddTable(0x20, 3, Fields({{0, U16}, {1, U8}, {2, U16}, {3, U1}, {4, U1}}));
        t20.Set(0, 0, 0, 30).Set(0, 1, 0, 40).Set(1, 1, 0, 5).Set(2, 1, 0, 77).Set(4, 1, 0, 1).Set(0, 2, 0, 40);
        t20.Set(1, 2, 0, 6);
        return b;
    }

    void LoadFixture(uint32_t selections = 2) { ASSERT_TRUE(Load(Fixture(selections))); }
};

TEST_F(DbAccessors, PlainGettersReadTheirFields) {
    LoadFixture();
    struct Case {
        const char* name;
        uint32_t got, want;
    };
    const Case cases[] = {
        {"010700", DB_GetParam010700(2), 12},
        {"010701", DB_GetParam010701(1), 2},
        {"010518At", DB_GetParam010518At(3), 4},
        {"010518 via 0701", DB_GetParam010518(1), 3},
        {"011522", DB_GetParam011522(4), 2},
        {"011522 via 0701", DB_GetParam011522Via0701(0), 1},
        {"011550", DB_GetParam011550(3), 403},
        {"flag 010503", DB_GetFlag010503(1), 1},
        {"flag 01052A", DB_GetFlag01052A(2), 1},
        {"setting-53 switch", DB_GetSetting53Switch(), 1},
        {"012215 == 1", DB_GetFlag012215(), 1},
        {"equal pair", DB_HasEqualPair(0), 1},
        {"unequal pair", DB_HasEqualPair(1), 0},
        {"equal pair, invalid index", DB_HasEqualPairChecked(9), 1},
        {"kind", DB_GetEntryKind(3), 5},
        {"kind via 0518", DB_GetEntryKindVia0518(0), 6},
        {"is kind 6", DB_IsEntryKind6(4), 1},
        {"015516", DB_GetParam015516(1), 0xAB},
        {"015518", DB_GetParam015518(2), 20},
        {"01551D", DB_GetParam01551D(2), 0xBEEF},
        {"015519", DB_GetFlag015519(0), 1},
        {"015515 for kind 6", DB_GetFlag015515ForKind6(1), 1},
        {"015515 not kind 6", DB_GetFlag015515ForKind6(3), 0},
        {"011555 enabled", DB_GetParam011555IfEnabled(1), 9},
        {"011555 not enabled", DB_GetParam011555IfEnabled(2), 0},
        {"011557 enabled", DB_GetParam011557IfEnabled(1), 0x1234},
        {"011557 not enabled", DB_GetParam011557IfEnabled(2), 0xFFFF},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
    DB_SetKindOverride(1);
    EXPECT_EQ(DB_GetEntryKind(3), 0);
    EXPECT_EQ(DB_GetLinkedKind(2), 0);
    EXPECT_EQ(DB_GetKindOverride(), 1);
}

TEST_F(DbAccessors, LinkedGettersAndTheirInvalidIndexDefaults) {
    LoadFixture();
    uint16_t out = 0;
    EXPECT_TRUE(DB_CheckIndex0105(4, &out));
    EXPECT_EQ(out, 4);
    EXPECT_FALSE(DB_CheckIndex0105(5, &out));
    EXPECT_EQ(out, 0xFFFF);
    struct Case {
        const char* name;
        uint32_t valid, invalid, want_valid, want_invalid;
    };
    // Destination 0 -> record 1 (kind 6), 2 -> record 3 (kind 5).
    const Case cases[] = {
        {"011522", DB_GetLinkedParam011522(0), DB_GetLinkedParam011522(7), 1, 0xFFFF},
        {"kind", DB_GetLinkedKind(2), DB_GetLinkedKind(7), 5, 0},
        {"kind 6", DB_IsLinkedKind6(0), DB_IsLinkedKind6(0xFFFF), 1, 0},
        {"01156A", DB_GetFlag01156A(0), DB_GetFlag01156A(7), 1, 0},
        {"011576", DB_GetLinkedParam011576(0), DB_GetLinkedParam011576(7), 2, 0},
        {"011576 kind 5", DB_GetLinkedParam011576(2), 0, 0, 0},
        {"011576 flag clear", DB_GetLinkedParam011576(4), 0, 0, 0},
        {"011572", DB_GetLinkedParam011572(1), DB_GetLinkedParam011572(7), 202, 0},
        {"01154C", DB_GetLinkedParam01154C(1), DB_GetLinkedParam01154C(7), 302, 0},
        {"011550", DB_GetLinkedParam011550(1), DB_GetLinkedParam011550(7), 402, 0},
        {"01156C", DB_GetLinkedParam01156C(1), DB_GetLinkedParam01156C(7), 502, 0},
        {"011546", DB_GetLinkedFlag011546(0), DB_GetLinkedFlag011546(7), 1, 0},
        {"011525", DB_GetEntryNumber011525(1), DB_GetEntryNumber011525(7), 6, 255},
        {"value limit", DB_GetLinkedValueLimit(0), DB_GetLinkedValueLimit(7), 0xFFFCDF, 0},
        {"value limit kind 5", DB_GetLinkedValueLimit(2), 0, 0, 0},
        {"015501", DB_GetParam015501Value(0), DB_GetParam015501Value(7), 5000, 0},
        {"015501 none", DB_GetParam015501Value(0xFFFF), 0, 0, 0},
        {"kind 5", DB_IsLinkedKind5(2), DB_IsLinkedKind5(7), 1, 255},
        {"kind 5 of kind 6", DB_IsLinkedKind5(0), 0, 0, 0},
        {"kind 5 flag clear", DB_IsLinkedKind5(3), 0, 255, 0},
        {"capacity kind 6", DB_GetLinkedCapacity(0), DB_GetLinkedCapacity(7), 99, 255},
        {"capacity kind 5", DB_GetLinkedCapacity(2), 0, 239, 0},
        {"capacity kind 1", DB_GetLinkedCapacity(4), 0, 255, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.valid, c.want_valid) << c.name;
        EXPECT_EQ(c.invalid, c.want_invalid) << c.name;
    }
    EXPECT_TRUE(DB_GetLinkedParam011523(1, &out));
    EXPECT_EQ(out, 102);
    EXPECT_FALSE(DB_GetLinkedParam011523(5, &out));
    EXPECT_EQ(out, 0xFFFF);
    // The reserved index is reported and answered with 0.
    SYSERR_ResetForTest();
    EXPECT_EQ(DB_GetParam015501Value(0xFFFD), 0u);
    ASSERT_EQ(SYSERR_RecentCount(), 1u);
    EXPECT_EQ(SYSERR_RecentAt(0)->code, DB_ERR_RESERVED_INDEX_VALUE);
}

TEST_F(DbAccessors, LinkedLengthLimit) {
    LoadFixture();
    EXPECT_EQ(DB_GetLinkedLengthLimit(0), 618);  // max 2000 -> 1266, header flag clear
    EXPECT_EQ(DB_GetLinkedLengthLimit(1), 629);  // header flag set
    EXPECT_EQ(DB_GetLinkedLengthLimit(3), 0);    // max 20: too small for the header, not a wrapped limit
    EXPECT_EQ(DB_GetLinkedLengthLimit(2), 0);    // kind 5
    EXPECT_EQ(DB_GetLinkedLengthLimit(9), 0);
}

TEST_F(DbAccessors, DigitCodesAndFormatting) {
    LoadFixture();
    uint8_t codes[14];
    EXPECT_EQ(DB_ReadDigitArray(0, 0x014C00, codes, 13), 4u);
    EXPECT_EQ(codes[4], DB_DIGIT_END);
    char text[32];
    // Entry 0: arrays {1,16,20,22}, {} , link 0, {4,2}.
    EXPECT_EQ(DB_FormatDigitString(0, text, sizeof text), 6u);
    EXPECT_STREQ(text, "1-X-42");
    EXPECT_EQ(DB_FormatDigitString(0, text, 4), 3u);  // room for the terminator only
    EXPECT_STREQ(text, "1-X");
    EXPECT_EQ(DB_GetDigitValue014C03(0), 42);
    EXPECT_EQ(DB_GetDigitValue014C03(1), 101);  // code 18
    struct Case {
        std::vector<uint8_t> codes;
        uint8_t value;
        bool ok;
    };
    const Case cases[] = {{{}, 100, false},     {{18}, 101, true},   {{19, 3}, 102, true}, {{15}, 15, true},
                          {{16}, 100, false},   {{4, 2}, 42, true},  {{4, 12}, 100, false}, {{1, 2, 3}, 100, false}};
    for (const Case& c : cases) {
        uint8_t v = 0;
        EXPECT_EQ(DB_DigitCodeOrMarker(&v, c.codes.data(), static_cast<uint32_t>(c.codes.size())), c.ok);
        EXPECT_EQ(v, c.value);
    }
}

TEST_F(DbAccessors, TextReads) {
    LoadFixture();
    char text[32];
    uint32_t length = 0, number = 0;
    EXPECT_EQ(DB_ReadEntryText014900(2, text, sizeof text, &length), 18u);  // 0x010703 [2] = 3
    EXPECT_STREQ(text, "third text of 18..");
    EXPECT_EQ(DB_ReadEntryText014900(1, text, sizeof text, &length), 0u);  // link 0
    EXPECT_EQ(DB_ReadEntryText014900(0, text, 4, &length), 3u);
    EXPECT_STREQ(text, "sec");
    EXPECT_EQ(DB_ReadLinkedText010700(2, text, sizeof text, &length, &number), 0u);  // link 12: no text
    EXPECT_EQ(number, 4u);                                                           // 12 - 8
    EXPECT_EQ(DB_ReadLinkedText011021(1, text, sizeof text, &length, &number), 0u);
    const char* args[] = {"A", "B"};
    DB_ReadTextForFormat(4, 2, args, sizeof text, text);
    EXPECT_STREQ(text, "A and B");
    EXPECT_EQ(DB_FormatLocalName(text, sizeof text, 1), 7u);
    EXPECT_STREQ(text, "local-6");
    EXPECT_EQ(DB_FormatLocalName(text, sizeof text, 9), 0u);
    uint32_t value = 0;
    EXPECT_TRUE(DB_ParseDestinationNumber(0, "16776415", &value, 0));
    EXPECT_EQ(value, 16776415u);
    EXPECT_FALSE(DB_ParseDestinationNumber(0, "16776416", &value, 0));
    EXPECT_FALSE(DB_ParseDestinationNumber(0, "5000", &value, 0));  // its own value
    EXPECT_TRUE(DB_ParseDestinationNumber(0, "5000", &value, 1));
    EXPECT_FALSE(DB_ParseDestinationNumber(0, "0", &value, 1));
    EXPECT_FALSE(DB_ParseDestinationNumber(2, "12", &value, 1));  // kind 5: no numbers
    EXPECT_EQ(value, 0u);
}

TEST_F(DbAccessors, ChainsAndRings) {
    LoadFixture();
    EXPECT_EQ(DB_CountChain011019(0), 3u);
    EXPECT_EQ(DB_CountNestedChain011019(0), 3u);  // member 2 counts list 2's chain of 1
    EXPECT_EQ(DB_CountChain011019(2), 1u);
    EXPECT_EQ(DB_CountChain011019(3), 0u);  // start 0
    uint16_t out = 0;
    EXPECT_TRUE(DB_FindInChain011019(0, 0, &out));
    EXPECT_EQ(out, 3);
    EXPECT_FALSE(DB_FindInChain011019(0, 5, &out));
    EXPECT_EQ(DB_GetChainFirstValue(0), 3);
    EXPECT_TRUE(DB_GetSelectorChainEntry(0, 2, &out));  // 1 -> 2 -> 3
    EXPECT_EQ(out, 3);
    EXPECT_FALSE(DB_GetSelectorChainEntry(0, 3, &out));  // back at the start
    EXPECT_FALSE(DB_GetSelectorChainEntry(1, 0, &out));  // start 0
    EXPECT_TRUE(DB_GetRingMember(5, 1, &out));  // kind 1: ring from 0x011D0E [1] = 2
    EXPECT_EQ(out, 3);
    EXPECT_TRUE(DB_GetLinkedRingMember(4, 1, &out));
    EXPECT_EQ(out, 3);
    EXPECT_FALSE(DB_GetRingMember(1, 0, &out));  // kind 6
    EXPECT_TRUE(DB_FindMarkedRingMember(1, &out));  // 1 (marker 1) -> 2 (marker 2)
    EXPECT_EQ(out, 2);
    uint16_t list = 0;
    EXPECT_TRUE(DB_FindRingEntryForKey(2, &list));  // ring from head 1: lists 1, 2, 3
    EXPECT_EQ(list, 2);
    EXPECT_TRUE(DB_IsKeyInRing(2));   // key 12: list 2, whose chain holds the value 2
    EXPECT_FALSE(DB_IsKeyInRing(3));  // key 12: list 2, whose chain does not hold 3
    // A full turn without the key does not close where the walk expects.
    EXPECT_TRUE(dbtest::RunForStop([] { uint16_t o; DB_FindRingEntryForKey(0, &o); }).stopped);
    // The list search of the channel operations answers false there and
    // leaves out at 0; with the key in the ring it answers as the walk does.
    const auto search = dbtest::RunForStop([] {
        uint16_t o = 9;
        EXPECT_FALSE(DB_FindListEntryOf(0, &o));
        EXPECT_EQ(o, 0);
        EXPECT_TRUE(DB_FindListEntryOf(2, &o));
        EXPECT_EQ(o, 2);
    });
    EXPECT_FALSE(search.stopped);
    EXPECT_TRUE(dbtest::RunForStop([] { uint16_t o; DB_FindInChain011019(3, 1, &o); }).stopped);
    // Lists.
    EXPECT_TRUE(DB_GetListMode(0, &out));
    EXPECT_EQ(out, 1);
    EXPECT_FALSE(DB_GetListMode(4, &out));
    EXPECT_EQ(out, 1);
    struct Case {
        uint32_t index;
        bool ok;
        uint16_t value;
    };
    const Case cases[] = {{0, true, 3}, {1, true, 601}, {2, true, 802}, {3, true, 9}};
    for (const Case& c : cases) {
        EXPECT_EQ(DB_ResolveListEntry(c.index, &out), c.ok) << c.index;
        EXPECT_EQ(out, c.value) << c.index;
    }
}

TEST_F(DbAccessors, KeyRangeLookups) {
    LoadFixture();
    EXPECT_EQ(DB_FindEntry0107(10, 2, 0), 1);
    EXPECT_EQ(DB_FindEntry0107(10, 1, 0), 0);
    EXPECT_EQ(DB_FindEntry0107(10, 1, 1), 0);  // 0x010503 at destination 0 is clear
    EXPECT_EQ(DB_FindEntry0107(12, 1, 1), 2);
    EXPECT_EQ(DB_FindEntry0107(10, 2, 1), 0xFFFF);  // its destination 2 is flagged
    EXPECT_EQ(DB_FindEntry0107(11, 1, 0), 0xFFFF);
    EXPECT_EQ(DB_FindEntry0110(10, 1), 0);
    EXPECT_EQ(DB_FindEntry0110(11, 2), 1);
    EXPECT_EQ(DB_FindEntry0110(13, 2), 0xFFFF);
    DB_Table120Result r{};
    DB_LookupTable120(0xFFFF, 0, &r);
    EXPECT_EQ(r.value, 13);
    DB_LookupTable120(1, 5, &r);  // 0x011D00 [1] = 40, sub-key 5
    EXPECT_EQ(r.value, 77);
    EXPECT_EQ(r.flag_a, 0);
    EXPECT_EQ(r.flag_b, 1);
    DB_LookupTable120(1, 9, &r);
    EXPECT_EQ(r.value, 13);
}

TEST_F(DbAccessors, SelectionFromSettingsDefaultsAndCache) {
    LoadFixture();
    EXPECT_EQ(DB_GetSelection(), 2);  // first id, stored
    EXPECT_EQ(g_items[54], 2);
    EXPECT_EQ(DB_GetSelectionIndex(), 0);
    EXPECT_EQ(DB_GetSelectionKind(), 1);
    EXPECT_EQ(DB_GetKindForSelectionA(0xFFFE), 7);
    EXPECT_EQ(DB_GetKindForSelectionB(0xFFFE), 6);
    EXPECT_EQ(DB_GetKindForSelectionA(3), 0);
    EXPECT_EQ(DB_GetEntryNumber011525(0xFFFE), 3);
    // A valid stored id wins on the next start; the cache holds it after.
    DB_ResetAccessors();
    g_items[54] = 6;
    EXPECT_EQ(DB_GetSelection(), 6);
    g_items[54] = 2;
    EXPECT_EQ(DB_GetSelection(), 6);
    EXPECT_EQ(DB_GetSelectionKind(), 0);
    // An invalid stored id falls back to the configuration.
    DB_ResetAccessors();
    g_items[54] = 9;
    EXPECT_EQ(DB_GetSelection(), 2);
    EXPECT_TRUE(DB_IsSelectionIdValid(6));
    EXPECT_FALSE(DB_IsSelectionIdValid(3));
    EXPECT_TRUE(dbtest::RunForStop([] { DB_StoreSelection(3); }).stopped);
}

TEST_F(DbAccessors, CapacityOfTheCurrentSelectionByItsKind) {
    // Per-selection rows of table 0x82 (keyed by the selection id) with
    // 0x01820A set: the selection's capacity follows its kind.
    ImageBuilder b = Fixture();
    b.AddTable(0x82, 2, Fields({{0x13, U8}, {0x0A, U1}}))
        .Set(0x13, 0, 0, 2).Set(0x0A, 0, 0, 1).Set(0x13, 1, 0, 6).Set(0x0A, 1, 0, 1);
    ASSERT_TRUE(Load(b));
    EXPECT_EQ(DB_GetSelection(), 2);  // kind 1
    EXPECT_EQ(DB_GetLinkedFlag011546(0xFFFE), 1);
    EXPECT_EQ(DB_GetLinkedCapacity(0xFFFE), 31);
    DB_ResetAccessors();
    g_items[54] = 6;  // kind 0
    EXPECT_EQ(DB_GetSelection(), 6);
    EXPECT_EQ(DB_GetLinkedCapacity(0xFFFE), 127);
}

TEST_F(DbAccessors, NestedMembersAndSubTypedLists) {
    ImageBuilder b = Fixture();
    // Member 2 of list 0's ring names list 3, whose chain is empty: the
    // nested count takes that list's count (0) in place of the member.
    b.Table(0x12).Set(1, 2, 0, 3);
    // List 3 (type 5) with sub-type 1 resolves to its direct link 0x011017.
    b.Table(0x10).Set(0x08, 3, 0, 1);
    ASSERT_TRUE(Load(b));
    EXPECT_EQ(DB_CountChain011019(0), 3u);
    EXPECT_EQ(DB_CountNestedChain011019(0), 2u);
    uint16_t out = 0;
    EXPECT_TRUE(DB_ResolveListEntry(3, &out));
    EXPECT_EQ(out, 703);
}

TEST_F(DbAccessors, EmptySelectionTableGivesFourWithoutCaching) {
    LoadFixture(0);
    EXPECT_EQ(DB_GetSelection(), DB_SELECTION_NONE);
    EXPECT_EQ(DB_GetSelectionIndex(), 0xFFFF);
    EXPECT_EQ(DB_GetSelectionKind(), 3);
    EXPECT_EQ(DB_GetEntryNumber011525(0xFFFE), 255);
    EXPECT_EQ(g_writes, 0);
}

TEST_F(DbAccessors, Setting53FollowsItsSwitch) {
    LoadFixture();
    NV_SaveItem53(5);
    EXPECT_EQ(g_items[53], 5);
    EXPECT_EQ(DB_ReadSetting53(), 5);
}

// With database 1 not loaded: a fatal stop with code 0, except the stated results.
TEST_F(DbAccessors, UnloadedDatabase) {
    char text[8] = "x";
    uint32_t length = 9, number = 9;
    EXPECT_EQ(DB_ReadLinkedText010700(0, text, sizeof text, &length, &number), 0u);
    EXPECT_EQ(length, 0u);
    EXPECT_STREQ(text, "");
    uint8_t codes[14];
    EXPECT_EQ(DB_ReadDigitArray(0, 0x014C03, codes, 13), 0u);
    EXPECT_EQ(DB_GetDigitValue014C03(0), 100);
    EXPECT_EQ(DB_GetLinkedParam011522(0), 0xFFFF);
    EXPECT_EQ(DB_GetLinkedCapacity(0), 255);
    DB_Table120Result r{};
    DB_LookupTable120(0xFFFF, 0, &r);
    EXPECT_EQ(r.value, 13);
    const std::function<void()> stops[] = {
        [] { DB_GetParam010700(0); },
        [] { DB_GetFlag012622(); },
        [] { DB_GetEntryKind(1); },
        [] { uint8_t c[14]; DB_ReadDigitArray(0, 0x014C00, c, 13); },
        [] { DB_CountChain011019(0); },
        [] { DB_FindEntry0107(1, 1, 0); },
    };
    for (const auto& fn : stops) {
        const dbtest::Stop s = dbtest::RunForStop(fn);
        EXPECT_TRUE(s.stopped);
        EXPECT_EQ(s.code, 0u);
    }
}

}  // namespace

}  // namespace db_accessors_test
