// Codeplug selection tables against a small fixture image of database 1: the
// ranges and the selection for a selector, flag codes and entry checks, the
// 72-byte records of every kind with their cache, summaries and routes,
// texts, the pair searches, group lookups, default selections, the stored
// pair list, reports and fatal stops.
#include <cstring>
#include <functional>
#include <map>
#include <string>

#include "db_test_support.h"
#include "storage/db_codeplug.h"
#include "system/syserr.h"

namespace db_codeplug_test {

namespace {

using codeplug::FieldSpec;
using codeplug::ImageBuilder;

// Fields numbered by the map; the gaps are filled with 1-bit fields.
std::vector<FieldSpec> Fields(const std::map<uint32_t, FieldSpec>& m) {
    std::vector<FieldSpec> v(m.rbegin()->first + 1, FieldSpec{1, 1});
    for (const auto& [n, f] : m) v[n] = f;
    return v;
}

const FieldSpec U1{1, 1}, U8{8, 1}, U16{16, 1};

uint16_t g_range_first = 0, g_range_last = 0;
int g_range_calls = 0;
const DB_CodeplugServices kServices = {
    [] { return 2u; },
    [](uint16_t first, uint16_t last) {
        g_range_first = first;
        g_range_last = last;
        ++g_range_calls;
    },
};

// Selector-1 pairings: B index, A index, kind, link (sorted by B, then A).
struct PairingRow {
    uint32_t key, b, a, kind, link;
};
const PairingRow kPairings[] = {
    {1, 1, 3, 1, 3},       // 0: B1 fails its check
    {1, 2, 2, 1, 3},       // 1: A2 fails its check
    {1, 2, 3, 1, 3},       // 2: own text, flag
    {1, 2, 4, 2, 1},       // 3: linked text
    {1, 2, 5, 1, 4},       // 4
    {1, 3, 3, 3, 2},       // 5: links pairing 2
    {1, 3, 4, 4, 0x1234},  // 6
    {1, 4, 3, 5, 4},       // 7: B4 refuses routes
    {1, 5, 3, 6, 77},      // 8
    {1, 5, 4, 7, 0},       // 9
    {1, 6, 3, 5, 1},       // 10: value 1 is 0
    {1, 7, 3, 0, 0},       // 11: kind 0 (the record builder stops on it)
    {1, 8, 5, 1, 3},       // 12
    {2, 9, 7, 1, 3},       // 13
    {2, 10, 6, 4, 0},      // 14: not a selectable kind
    {4, 11, 9, 9, 0},      // 15: a kind no record has
    {5, 12, 10, 7, 0},     // 16
};

class DbCodeplug : public dbtest::DbFixture {
protected:
    void SetUp() override {
        DbFixture::SetUp();
        g_range_first = g_range_last = 0;
        g_range_calls = 0;
        DB_SetCodeplugServices(&kServices);
        DB_ResetCodeplug();
        SYSERR_ResetForTest();
    }
    void TearDown() override {
        DB_SetCodeplugServices(nullptr);
        DbFixture::TearDown();
    }

    // The fixture image; `edit` may change tables before the build.
    static ImageBuilder Fixture(const std::function<void(ImageBuilder&)>& edit = nullptr, uint32_t a_entries = 11) {
        ImageBuilder b(1);
        b.AddIdentity();
        b.AddTable(0x94, 1, Fields({{0x04, U1}})).Set(4, 0, 0, 1);
        // List A: keys 1 (entries 0..5), 2, 2, 3, 4, 5.
        auto& la = b.AddTable(0x9C, a_entries, Fields({{0x00, U16}, {0x01, U8}, {0x02, U1}, {0x03, U1}, {0x04, U1}}));
        const uint32_t akeys[11] = {1, 1, 1, 1, 1, 1, 2, 2, 3, 4, 5};
        for (uint32_t e = 0; e < a_entries; ++e) la.Set(1, e, 0, akeys[e]);
        if (a_entries == 11) {
            la.Set(4, 1, 0, 1).Set(2, 2, 0, 1).Set(4, 4, 0, 1).Set(3, 5, 0, 1).Set(2, 8, 0, 1);
            la.Set(0, 3, 0, 1);
        }
        // List B: keys 1 (entries 0..8), 2, 2, 4, 5.
        auto& lb = b.AddTable(0xAA, 13, Fields({{0x00, U16}, {0x01, U8}, {0x02, U1}, {0x03, U1}, {0x04, U1},
                                                {0x07, U1}}));
        const uint32_t bkeys[13] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 4, 5};
        for (uint32_t e = 0; e < 13; ++e) lb.Set(1, e, 0, bkeys[e]);
        lb.Set(7, 0, 0, 1).Set(2, 1, 0, 1).Set(7, 3, 0, 1).Set(3, 4, 0, 1).Set(4, 5, 0, 1);
        lb.Set(0, 2, 0, 2);
        // Pairings.
        const uint32_t np = sizeof kPairings / sizeof kPairings[0];
        auto& pt = b.AddTable(0xAB, np, Fields({{0x00, U8}, {0x01, U16}, {0x02, U16}, {0x03, U8}, {0x04, U16},
                                                {0x05, U16}, {0x06, U1}, {0x09, U1}}));
        for (uint32_t p = 0; p < np; ++p) {
            const PairingRow& r = kPairings[p];
            pt.Set(0, p, 0, r.key).Set(1, p, 0, r.b).Set(2, p, 0, r.a).Set(3, p, 0, r.kind).Set(4, p, 0, r.link);
        }
        pt.Set(6, 2, 0, 1).Set(5, 2, 0, 3).Set(9, 2, 0, 1);
        // Texts.
        auto& texts = b.AddTable(0x49, 4, Fields({{0x00, FieldSpec{8, 30, 1}}}));
        texts.SetBytes(0, 1, "Alpha").SetBytes(0, 2, "Bravo").SetBytes(0, 3, "Own text longer than 14");
        b.AddTable(0xAC, 2, Fields({{0x00, FieldSpec{8, 40, 1}}}))
            .SetBytes(0, 1, "Linked text of the kind-two pairing!");
        // Values of kinds 1 and 5, and one group keyed (A 3, B 2); sorted by
        // 0x01AD01, then 0x01AD00.
        auto& ad = b.AddTable(0xAD, 5, Fields({{0x00, U16}, {0x01, U16}, {0x02, U16}, {0x03, U16}}));
        const uint32_t values[5][2] = {{0, 0}, {5, 0}, {3, 2}, {100, 200}, {300, 400}};
        for (uint32_t e = 0; e < 5; ++e) ad.Set(0, e, 0, values[e][0]).Set(1, e, 0, values[e][1]);
        ad.Set(2, 2, 0, 0).Set(3, 2, 0, 5);
        auto& ae = b.AddTable(0xAE, 5, Fields({{0x00, U16}}));
        const uint32_t members[5] = {2, 0, 4, 7, 13};
        for (uint32_t m = 0; m < 5; ++m) ae.Set(0, m, 0, members[m]);
        // Default selections: table 0xA6 names the entry of table 0x73 for
        // selector 1 (entry 1); table 0x7D carries its own key.
        auto& a6 = b.AddTable(0xA6, 3, Fields({{0x00, U8}}));
        a6.Set(0, 0, 0, 2).Set(0, 1, 0, 1).Set(0, 2, 0, 1);
        b.AddTable(0x73, 3, Fields({{0x1E, U1}, {0x1F, U16}, {0x20, U8}})).Set(0x1F, 2, 0, 99);
        b.AddTable(0x7D, 2, Fields({{0x0C, U8}, {0x1F, U16}, {0x20, U8}})).Set(0x0C, 1, 0, 1);
        if (edit) edit(b);
        return b;
    }

    void LoadFixture(uint32_t selector = 1, const std::function<void(ImageBuilder&)>& edit = nullptr) {
        ASSERT_TRUE(Load(Fixture(edit)));
        DB_LoadCodeplugRanges(selector);
    }

    static DB_CodeplugRecord72 Record(uint32_t a, uint32_t b, bool* found = nullptr) {
        DB_CodeplugRecord72 r;
        std::memset(&r, 0xEE, sizeof r);
        const bool f = DB_GetCodeplugRecord72(a, b, &r);
        if (found != nullptr) *found = f;
        return r;
    }
};

TEST_F(DbCodeplug, RangesAndSelectionPerSelector) {
    ASSERT_TRUE(Load(Fixture()));
    struct Case {
        uint32_t selector;
        uint16_t a_first, a_last, b_first, b_last, sel_a, sel_b;
        bool several_a, has_several;
    };
    // Selector 1: entries 0 and 1 of A and entry 0 of B carry the key but
    // are not in the ranges; A2 and B1 fail their checks. Selector 2: A6
    // has no selectable pairing, so the selection moves on to (A7, B9).
    const Case cases[] = {
        {1, 2, 5, 1, 8, 3, 2, true, true},
        {2, 6, 7, 9, 10, 7, 9, true, true},
        {5, 10, 10, 12, 12, 10, 12, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selector);
        DB_LoadCodeplugRanges(c.selector);
        EXPECT_TRUE(DB_RangesReady());
        EXPECT_EQ(DB_RangeAFirst(), c.a_first);
        EXPECT_EQ(DB_RangeALast(), c.a_last);
        EXPECT_EQ(DB_RangeBFirst(), c.b_first);
        EXPECT_EQ(DB_RangeBLast(), c.b_last);
        EXPECT_EQ(DB_SelectedA(), c.sel_a);
        EXPECT_EQ(DB_SelectedB(), c.sel_b);
        EXPECT_EQ(DB_SeveralValidA(), c.several_a);
        EXPECT_EQ(DB_RangeAHasSeveral(), c.has_several);
        EXPECT_EQ(g_range_first, c.a_first);
        EXPECT_EQ(g_range_last, c.a_last);
    }
    // Selector 1 again: several valid in both lists, nothing changed.
    DB_LoadCodeplugRanges(1);
    EXPECT_TRUE(DB_SelectableA());
    EXPECT_TRUE(DB_SelectableB());
    DB_MarkChangedA(0);
    EXPECT_TRUE(DB_SelectableA());
    DB_MarkChangedA(1);
    EXPECT_FALSE(DB_SelectableA());
    EXPECT_TRUE(DB_SelectableB());
    DB_MarkChangedB(7);
    EXPECT_FALSE(DB_SelectableB());
    DB_SetChangedFlags(0);
    EXPECT_TRUE(DB_SelectableA() && DB_SelectableB());
    DB_SetChangedFlags(1);
    EXPECT_FALSE(DB_SelectableA() || DB_SelectableB());
}

TEST_F(DbCodeplug, SelectionNotInUseLeavesEveryRangeEmpty) {
    LoadFixture(1, [](ImageBuilder& b) { b.Table(0x94).Set(4, 0, 0, 0); });
    EXPECT_FALSE(DB_RangesReady());
    EXPECT_EQ(DB_RangeAFirst(), 0);
    EXPECT_EQ(DB_RangeALast(), 0);
    EXPECT_EQ(DB_RangeBFirst(), 0);
    EXPECT_EQ(DB_RangeBLast(), 0);
    EXPECT_FALSE(DB_RangeAHasSeveral());
    EXPECT_EQ(g_range_calls, 1);
    EXPECT_EQ(g_range_first, DB_LIST_RANGE_NONE);
    EXPECT_EQ(g_range_last, DB_LIST_RANGE_NONE);
    EXPECT_EQ(DB_FindPairing(3, 2), DB_PAIRING_NONE);
    EXPECT_FALSE(DB_GetCodeplugRecord72(3, 2, nullptr));
    // The ranges were computed: an invalid pair, not a report.
    EXPECT_FALSE(DB_IsValidPair(3, 2, 0, 0));
    EXPECT_EQ(SYSERR_RecentCount(), 0u);
}

TEST_F(DbCodeplug, FlagCodesAndChecks) {
    LoadFixture();
    struct Case {
        uint32_t index;
        uint8_t code;
        bool check;
    };
    // A: 0x019C02 bit 0, 0x019C04 bit 1, 0x019C03 bit 2; A1 and A8 carry
    // flags but lie outside the range.
    const Case a_cases[] = {{0, 0, false}, {1, 0, false}, {2, 1, false}, {3, 0, true},
                            {4, 2, true},  {5, 4, true},  {8, 0, false}, {0xFFFF, 0, false}};
    for (const Case& c : a_cases) {
        EXPECT_EQ(DB_GetFlagCode019C(c.index), c.code) << "A" << c.index;
        EXPECT_EQ(DB_CheckEntry019C(c.index), c.check) << "A" << c.index;
    }
    // B: 0x01AA02 bit 0, 0x01AA07 bit 1, 0x01AA03 bit 2, 0x01AA04 bit 4.
    struct BCase {
        uint32_t index;
        uint8_t code;
        bool check, check_flag1;
    };
    const BCase b_cases[] = {{0, 0, false, false}, {1, 1, false, true}, {2, 0, true, true}, {3, 2, true, false},
                             {4, 4, true, true},   {5, 16, true, true}, {9, 0, false, false}};
    for (const BCase& c : b_cases) {
        EXPECT_EQ(DB_GetFlagCode01AA(c.index), c.code) << "B" << c.index;
        EXPECT_EQ(DB_CheckEntry01AA(c.index), c.check) << "B" << c.index;
        EXPECT_EQ(DB_CheckEntry01AAFlag1(c.index), c.check_flag1) << "B" << c.index;
    }
}

TEST_F(DbCodeplug, RecordsOfEveryKind) {
    LoadFixture();
    struct Case {
        uint32_t a, b;
        bool found;
        uint8_t kind;
        uint16_t pairing;
    };
    const Case cases[] = {
        {3, 2, true, 1, 2},  {4, 2, true, 2, 3},  {3, 3, true, 3, 5},  {4, 3, true, 4, 6},
        {3, 4, true, 5, 7},  {3, 5, true, 6, 8},  {4, 5, true, 7, 9},
        {2, 2, true, 1, 1},  // the record does not look at the entry checks
        {3, 1, true, 1, 0},
        {1, 2, false, 0, DB_PAIRING_NONE},  // A1 is never in a range
        {3, 0, false, 0, DB_PAIRING_NONE},  // nor B0
        {5, 3, false, 0, DB_PAIRING_NONE},  // no pairing
        {7, 9, false, 0, DB_PAIRING_NONE},  // another selector's pairing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.a) + "," + std::to_string(c.b));
        EXPECT_EQ(DB_FindPairing(c.a, c.b), c.pairing);
        EXPECT_EQ(DB_GetCodeplugRecord72(c.a, c.b, nullptr), c.found);
        bool found = false;
        const DB_CodeplugRecord72 r = Record(c.a, c.b, &found);
        EXPECT_EQ(found, c.found);
        EXPECT_EQ(r.kind, c.kind);
    }
    // The fields of each kind; fields of other kinds stay 0.
    DB_CodeplugRecord72 r = Record(3, 2);
    EXPECT_EQ(r.has_text, 1);
    EXPECT_STREQ(r.text, "Own text longe");  // 14 bytes and the NUL
    EXPECT_EQ(r.flag, 1);
    EXPECT_EQ(r.mode_class, 2u);
    EXPECT_EQ(r.value0, 100);
    EXPECT_EQ(r.value1, 200);
    EXPECT_EQ(r.linked_text[0], '\0');
    EXPECT_EQ(r.last, 0);
    r = Record(4, 2);
    EXPECT_EQ(r.has_text, 0);
    EXPECT_STREQ(r.linked_text, "Linked text of the kind-two pairin");  // 34 bytes
    EXPECT_EQ(r.mode_class, 0u);
    r = Record(3, 3);
    EXPECT_EQ(r.key, 1);
    EXPECT_EQ(r.a_index, 3);
    EXPECT_EQ(r.last, 2);
    EXPECT_EQ(Record(4, 3).last, 0x1234);
    r = Record(3, 4);
    EXPECT_EQ(r.value0, 300);
    EXPECT_EQ(r.value1, 400);
    EXPECT_EQ(r.flag, 0);
    EXPECT_EQ(r.mode_class, 2u);
    EXPECT_EQ(Record(3, 5).last, 77);
    r = Record(4, 5);
    EXPECT_EQ(r.last, 0);
    EXPECT_EQ(r.value1, 0);
    r = Record(5, 3);
    EXPECT_EQ(r.kind, 0);
    EXPECT_EQ(r.has_text, 0);
}

TEST_F(DbCodeplug, RecordCacheHitsMissesAndInvalidation) {
    LoadFixture();
    DB_CodeplugRecord72 r = Record(3, 2);
    const uint32_t hits = DB_Record72CacheHits();
    const uint32_t reads = DB_ImageReadCount();
    // The same pair again: from the cache, without reading the image.
    r = Record(3, 2);
    EXPECT_EQ(r.value0, 100);
    EXPECT_TRUE(DB_GetCodeplugRecord72(3, 2, nullptr));
    EXPECT_EQ(DB_ImageReadCount(), reads);
    EXPECT_EQ(DB_Record72CacheHits(), hits + 2);
    // A pair without pairing is cached too and answers false.
    Record(5, 3);
    const uint32_t reads_none = DB_ImageReadCount();
    EXPECT_FALSE(DB_GetCodeplugRecord72(5, 3, nullptr));
    EXPECT_EQ(DB_ImageReadCount(), reads_none);
    // Another pair is a miss and replaces the entry.
    EXPECT_EQ(Record(3, 2).value0, 100);
    EXPECT_GT(DB_ImageReadCount(), reads_none);

    // A new version of database 1 with other values for (3, 2).
    const auto edit = [](ImageBuilder& b) { b.Table(0xAD).Set(0, 3, 0, 111); };
    ASSERT_TRUE(Load(Fixture(edit)));
    EXPECT_EQ(Record(3, 2).value0, 111);
    EXPECT_EQ(Record(3, 2).value0, 111);
    // A new version of another database leaves the entry.
    ImageBuilder other(2);
    other.AddIdentity();
    ASSERT_TRUE(Load(other));
    const uint32_t reads_other = DB_ImageReadCount();
    EXPECT_EQ(Record(3, 2).value0, 111);
    EXPECT_EQ(DB_ImageReadCount(), reads_other);

    // Loading the ranges drops the entry as well: here the selection is no
    // longer in use, so (3, 2) is no pair any more.
    DB_LoadCodeplugRanges(1);
    EXPECT_EQ(Record(3, 2).kind, 1);
    ASSERT_TRUE(Load(Fixture([](ImageBuilder& b) { b.Table(0x94).Set(4, 0, 0, 0); })));
    DB_LoadCodeplugRanges(1);
    EXPECT_FALSE(DB_GetCodeplugRecord72(3, 2, nullptr));
}

TEST_F(DbCodeplug, SummariesAndRoutes) {
    LoadFixture();
    struct Case {
        uint32_t a, b;
        DB_PairingSummary summary;
        bool routed;
        DB_PairingRoute route;
    };
    const Case cases[] = {
        {3, 2, {2, 100, 200, 1, 1, {}}, true, {2, 100, 200, 0, 0, 3, 2, {}}},
        {5, 2, {2, 300, 400, 1, 0, {}}, true, {2, 300, 400, 0, 0, 5, 2, {}}},
        {3, 4, {2, 300, 400, 0, 0, {}}, false, {}},  // B4's flag code has bit 2
        {3, 6, {2, 5, 0, 0, 0, {}}, false, {}},      // value 1 is 0
        {4, 2, {}, false, {}},                       // kind 2
        {5, 3, {}, false, {}},                       // no pairing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.a) + "," + std::to_string(c.b));
        const DB_PairingSummary s = DB_GetPairingSummary(c.a, c.b);
        EXPECT_EQ(std::memcmp(&s, &c.summary, sizeof s), 0)
            << s.mode_class << " " << s.value0 << " " << s.value1 << " " << int{s.is_kind1} << " " << int{s.flag};
        DB_PairingRoute r{};
        EXPECT_EQ(DB_GetPairingRoute(c.a, c.b, &r), c.routed);
        EXPECT_EQ(std::memcmp(&r, &c.route, sizeof r), 0) << r.a << "," << r.b << " " << r.value0;
    }
    // A kind-5 route.
    LoadFixture(1, [](ImageBuilder& b) { b.Table(0xAA).Set(3, 4, 0, 0); });
    DB_PairingRoute r{};
    ASSERT_TRUE(DB_GetPairingRoute(3, 4, &r));
    EXPECT_EQ(r.is_kind5, 1);
    EXPECT_EQ(SYSERR_RecentCount(), 0u);
    // A below 2 is reported and answered with zeros.
    const DB_PairingSummary s = DB_GetPairingSummary(1, 2);
    EXPECT_EQ(s.mode_class, 0u);
    ASSERT_EQ(SYSERR_RecentCount(), 1u);
    EXPECT_EQ(SYSERR_RecentAt(0)->code, DB_ERR_PAIRING_SUMMARY);
}

TEST_F(DbCodeplug, Texts) {
    LoadFixture();
    struct Case {
        const char* name;
        std::function<uint32_t(char*, uint32_t)> read;
        uint32_t size;
        const char* want;
    };
    const Case cases[] = {
        {"A3", [](char* t, uint32_t n) { return DB_ReadText019C00(3, t, n); }, 32, "Alpha"},
        {"A3 short buffer", [](char* t, uint32_t n) { return DB_ReadText019C00(3, t, n); }, 3, "Al"},
        {"A4 link 0", [](char* t, uint32_t n) { return DB_ReadText019C00(4, t, n); }, 32, ""},
        {"A0", [](char* t, uint32_t n) { return DB_ReadText019C00(0, t, n); }, 32, ""},
        {"A beyond the table", [](char* t, uint32_t n) { return DB_ReadText019C00(40, t, n); }, 32, ""},
        {"own text", [](char* t, uint32_t n) { return DB_ReadText01AA(3, 2, t, n); }, 32, "Own text longe"},
        {"own text, short", [](char* t, uint32_t n) { return DB_ReadText01AA(3, 2, t, n); }, 5, "Own "},
        {"B2 text", [](char* t, uint32_t n) { return DB_ReadText01AA(4, 2, t, n); }, 32, "Bravo"},
        {"B2 without pairing", [](char* t, uint32_t n) { return DB_ReadText01AA(9, 2, t, n); }, 32, "Bravo"},
        {"B3 link 0", [](char* t, uint32_t n) { return DB_ReadText01AA(3, 3, t, n); }, 32, ""},
        {"B0", [](char* t, uint32_t n) { return DB_ReadText01AA(3, 0, t, n); }, 32, ""},
        {"B outside", [](char* t, uint32_t n) { return DB_ReadText01AA(7, 9, t, n); }, 32, ""},
    };
    for (const Case& c : cases) {
        char text[32];
        std::memset(text, 'x', sizeof text);
        EXPECT_EQ(c.read(text, c.size), std::strlen(c.want)) << c.name;
        EXPECT_STREQ(text, c.want) << c.name;
    }
}

TEST_F(DbCodeplug, ValidPairsAndSearches) {
    LoadFixture();
    struct Case {
        const char* name;
        uint32_t got, want;
    };
    const Case cases[] = {
        {"valid", DB_IsValidPair(3, 2, 1, 1), 1},
        {"A2 fails its check", DB_IsValidPair(2, 2, 0, 1), 0},
        {"A2 without the check", DB_IsValidPair(2, 2, 1, 0), 1},
        {"B1 fails its check", DB_IsValidCheckedPair(3, 1, 0), 0},
        {"kind 4 with the kind check", DB_IsValidCheckedPair(4, 3, 1), 0},
        {"kind 4 without", DB_IsValidCheckedPair(4, 3, 0), 1},
        {"kinds 2 and 7 are selectable", DB_IsValidCheckedPair(4, 2, 1) && DB_IsValidCheckedPair(4, 5, 1), 1},
        {"kind 3 is not", DB_IsValidCheckedPair(3, 3, 1), 0},
        {"no pairing", DB_IsValidCheckedPair(5, 3, 0), 0},
        {"outside range A", DB_IsValidCheckedPair(7, 2, 0), 0},
        // Next valid A from start upwards, else downwards, else start.
        {"next A up", DB_NextValidA(2, 2, 1), 3},
        {"next A at start", DB_NextValidA(4, 2, 1), 4},
        {"next A down", DB_NextValidA(5, 4, 1), 3},
        {"next A down, no kind check", DB_NextValidA(5, 3, 0), 4},
        {"next A none", DB_NextValidA(5, 3, 1), 5},
        {"next A from beyond the range", DB_NextValidA(40, 4, 1), 3},
        // Nearest B: valid 3 below and 3 above b gives the upper one.
        {"nearest B, tie", DB_NearestValidB(5, 5, 1), 8},
        {"nearest B below", DB_NearestValidB(5, 4, 1), 2},
        {"nearest B at b", DB_NearestValidB(5, 2, 1), 2},
        {"nearest B further", DB_NearestValidB(4, 8, 1), 5},
        {"nearest B none", DB_NearestValidB(9, 3, 1), 3},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
    EXPECT_EQ(SYSERR_RecentCount(), 0u);
}

TEST_F(DbCodeplug, PairedEntriesAndGroups) {
    LoadFixture();
    struct Case {
        const char* name;
        bool (*find)(uint32_t, uint32_t, uint16_t*);
        uint32_t index, count;
        bool found;
        uint16_t out;
    };
    // Pairings of A3: B1 (fails its check), B2, B3, B4, B5, B6, B7 (kind 0).
    const Case cases[] = {
        {"B of A3, one", DB_FindPairedB, 3, 1, true, 2},
        {"B of A3, two", DB_FindPairedB, 3, 2, true, 3},
        {"B of A3, all", DB_FindPairedB, 3, 20, true, 6},
        {"B of A9", DB_FindPairedB, 9, 5, false, 0xAAAA},
        {"B, count 0", DB_FindPairedB, 3, 0, false, 0xAAAA},
        {"A of B2 (A2 fails its check)", DB_FindPairedA, 2, 1, true, 3},
        {"A of B2, all", DB_FindPairedA, 2, 20, true, 5},
        {"A of B9", DB_FindPairedA, 9, 20, false, 0xAAAA},
    };
    for (const Case& c : cases) {
        uint16_t out = 0xAAAA;
        EXPECT_EQ(c.find(c.index, c.count, &out), c.found) << c.name;
        EXPECT_EQ(out, c.out) << c.name;
    }
    // The group keyed (A3, B2) has the pairings 2 (A3 B2), 0 (A3 B1),
    // 4 (A5 B2), 7 (A3 B4, kind 5) and 13 (selector 2).
    struct Group {
        const char* name;
        uint32_t a, b, kind1, d, e;
        bool found;
        uint16_t out_a, out_b;
    };
    const Group groups[] = {
        {"A index equals d", 3, 2, 1, 5, 1, true, 5, 2},
        {"nearest by B", 3, 2, 1, 9, 1, true, 3, 1},
        {"ties: the first", 3, 2, 1, 4, 9, true, 3, 2},
        {"outside the pairing range", 3, 2, 1, 7, 100, true, 5, 2},
        {"kind 5", 3, 2, 0, 9, 0, true, 3, 4},
        {"no such group", 4, 2, 1, 3, 2, false, 0xAAAA, 0xAAAA},
    };
    for (const Group& g : groups) {
        uint16_t oa = 0xAAAA, ob = 0xAAAA;
        EXPECT_EQ(DB_FindNearestPairing(g.a, g.b, g.kind1, g.d, g.e, &oa, &ob), g.found) << g.name;
        EXPECT_EQ(oa, g.out_a) << g.name;
        EXPECT_EQ(ob, g.out_b) << g.name;
    }
}

TEST_F(DbCodeplug, DefaultSelections) {
    struct Case {
        const char* name;
        uint32_t which, default_b, use_caller, mode;
        uint32_t a;
        std::vector<uint16_t> candidates;
        uint32_t b;
        bool found;
        uint16_t out_a, out_b;
    };
    const Case cases[] = {
        {"first candidate with a route", 1, 2, 0, 1, 3, {4, 5, 3}, 0, true, 5, 2},
        {"no candidate: a", 1, 2, 0, 1, 3, {4}, 0, true, 3, 2},
        {"mode 0 uses a", 1, 2, 0, 0, 3, {5}, 0, true, 3, 2},
        {"caller's B", 1, 0, 1, 0, 3, {}, 2, true, 3, 2},
        {"no default B", 1, 0, 0, 0, 3, {}, 2, false, 0, 0},
        {"no route with the default: range B in order", 1, 6, 0, 0, 3, {}, 0, true, 3, 1},
        {"a without routes", 1, 2, 0, 0, 9, {}, 0, false, 0, 0},
        {"second table", 2, 2, 0, 1, 3, {5}, 0, true, 5, 2},
        {"second table, no default B", 2, 0, 1, 0, 3, {}, 0, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadFixture(1, [&c](ImageBuilder& b) {
            if (c.which == 1) {
                b.Table(0x73).Set(0x1F, 1, 0, c.default_b).Set(0x1E, 1, 0, c.use_caller).Set(0x20, 1, 0, c.mode);
            } else {
                b.Table(0x7D).Set(0x1F, 1, 0, c.default_b).Set(0x20, 1, 0, c.mode);
            }
        });
        DB_PairingRoute r{};
        const auto n = static_cast<uint32_t>(c.candidates.size());
        const bool found = c.which == 1 ? DB_DefaultSelection1(c.a, c.candidates.data(), n, c.b, &r)
                                        : DB_DefaultSelection2(c.a, c.candidates.data(), n, &r);
        EXPECT_EQ(found, c.found);
        if (found) {
            EXPECT_EQ(r.a, c.out_a);
            EXPECT_EQ(r.b, c.out_b);
        }
    }
}

TEST_F(DbCodeplug, StoredPairList) {
    LoadFixture();
    const uint16_t la[] = {2, 4, 5};
    const uint16_t lb[] = {2, 2, 8};
    DB_SetPairList(3, la, lb);
    uint16_t out = 0;
    EXPECT_TRUE(DB_LookupPairList(2, 1, &out));
    EXPECT_EQ(out, 4);  // A2 fails its check
    EXPECT_TRUE(DB_LookupPairList(2, 0, &out));
    EXPECT_EQ(out, 2);
    EXPECT_TRUE(DB_LookupPairList(8, 1, &out));
    EXPECT_EQ(out, 5);
    EXPECT_FALSE(DB_LookupPairList(3, 1, &out));  // no stored pair with B3
    // At most 20 pairs are kept.
    uint16_t many_a[25], many_b[25];
    for (uint16_t k = 0; k < 25; ++k) {
        many_a[k] = 3;
        many_b[k] = k < 20 ? 9 : 2;
    }
    DB_SetPairList(25, many_a, many_b);
    EXPECT_FALSE(DB_LookupPairList(2, 1, &out));
    // Loading the ranges empties the list.
    DB_SetPairList(3, la, lb);
    DB_LoadCodeplugRanges(1);
    EXPECT_FALSE(DB_LookupPairList(2, 1, &out));
}

TEST_F(DbCodeplug, ReportsBeforeTheRangesAndWithoutTheDatabase) {
    // Ranges never computed: the validity test reports and answers false.
    EXPECT_FALSE(DB_IsValidPair(3, 2, 1, 1));
    ASSERT_EQ(SYSERR_RecentCount(), 1u);
    EXPECT_EQ(SYSERR_RecentAt(0)->code, DB_ERR_RANGES_NOT_READY);
    EXPECT_EQ(SYSERR_RecentAt(0)->aux1, 3u);
    // Database 1 not loaded: the summary reports and answers zeros.
    const DB_PairingSummary s = DB_GetPairingSummary(3, 2);
    EXPECT_EQ(s.value0, 0);
    ASSERT_EQ(SYSERR_RecentCount(), 2u);
    EXPECT_EQ(SYSERR_RecentAt(1)->code, DB_ERR_PAIRING_SUMMARY);
    // Accessors of indices outside the (empty) ranges answer without reads.
    EXPECT_EQ(DB_GetFlagCode019C(3), 0);
    EXPECT_FALSE(DB_CheckEntry01AA(2));
    EXPECT_EQ(DB_FindPairing(3, 2), DB_PAIRING_NONE);
    EXPECT_EQ(DB_NextValidA(4, 2, 1), 4);
    uint16_t out = 0;
    EXPECT_FALSE(DB_FindPairedB(3, 1, &out));
}

TEST_F(DbCodeplug, FatalStops) {
    struct Case {
        const char* name;
        std::function<void()> setup;  // on the test thread
        std::function<void()> run;    // inside the kernel
        uint32_t info;
    };
    const Case cases[] = {
        {"range load without database 1", [] {}, [] { DB_LoadCodeplugRanges(1); }, 0},
        {"a selector without B entries", [this] { ASSERT_TRUE(Load(Fixture())); },
         [] { DB_LoadCodeplugRanges(3); }, 0x01AA01},
        {"list A with fewer than 2 entries", [this] { ASSERT_TRUE(Load(Fixture(nullptr, 1))); },
         [] { DB_LoadCodeplugRanges(1); }, 0x019C01},
        {"a pairing of kind 9", [this] { ASSERT_TRUE(Load(Fixture())); }, [] { DB_LoadCodeplugRanges(4); }, 9},
        {"a pairing of kind 0", [this] { LoadFixture(); },
         [] {
             DB_CodeplugRecord72 r;
             DB_GetCodeplugRecord72(3, 7, &r);
         },
         0},
        {"record without database 1",
         [this] {
             LoadFixture();
             DB_CodeplugRecord72 r;
             DB_GetCodeplugRecord72(3, 2, &r);  // cached, then the database goes
             DB_InstallVersion(1, nullptr);
         },
         [] { DB_GetCodeplugRecord72(3, 2, nullptr); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DB_ResetCodeplug();
        c.setup();
        const dbtest::Stop s = dbtest::RunForStop(c.run);
        EXPECT_TRUE(s.stopped);
        EXPECT_EQ(s.code, 0u);
        EXPECT_EQ(s.info, c.info);
    }
}

}  // namespace

}  // namespace db_codeplug_test
