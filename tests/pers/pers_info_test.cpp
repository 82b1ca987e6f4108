// Information requests of family 0x2C: name records, list entry records,
// member flags, entry notices and entry-state events built from a small
// configuration, the requests without body, the UI request router and the
// sorted pair lookup.
#include "pers/pers_info.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pers/pers_requests.h"
#include "tests/pers/pers_feature_support.h"
#include "tests/storage/db_test_support.h"
#include "tools/codeplug/db_image_builder.h"

namespace pers_info_test {

namespace {

using namespace perstest;

constexpr uint8_t kLocal = 8;

OS_Message* Mut(Bytes& m) { return reinterpret_cast<OS_Message*>(m.data()); }
Bytes U16s(std::initializer_list<uint16_t> values) {
    Bytes b;
    for (uint16_t v : values) {
        b.push_back(static_cast<uint8_t>(v >> 8));
        b.push_back(static_cast<uint8_t>(v));
    }
    return b;
}
Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A name block at `at`: its value, length and text.
struct Name {
    uint32_t value;
    std::string text;
    bool operator==(const Name&) const = default;
};
Name BlockAt(const Bytes& m, size_t at) {
    const uint8_t n = m[at + PERS_NAME_LENGTH_AT];
    return Name{be::Get32(&m[at + PERS_NAME_VALUE_AT]),
                std::string(m.begin() + at + PERS_NAME_TEXT_AT, m.begin() + at + PERS_NAME_TEXT_AT + n)};
}
std::ostream& operator<<(std::ostream& o, const Name& n) { return o << n.value << " '" << n.text << "'"; }

class PersInfo : public dbtest::DbFixture {
protected:
    // Entries 0..2 of table 0x0107 name pool texts 2, 4, 5 with values 77,
    // 5, 6; entry 0 links text 3. Lists 0..3 of table 0x0110 share the
    // member ring {entry 1: 2, entry 2: 1}; the text pool's base entry is 1.
    void LoadLists() {
        using codeplug::FieldSpec;
        codeplug::ImageBuilder b(1);
        b.AddIdentity();
        auto& pool = b.AddTable(0x49, 9, dbtest::Fields({{0x00, FieldSpec{8, 45, 1}}}));
        pool.SetBytes(0x00, 2, "Depot");
        pool.SetBytes(0x00, 3, "Linked");
        pool.SetBytes(0x00, 4, "Alpha");
        pool.SetBytes(0x00, 5, "Bravo");
        pool.SetBytes(0x00, 6, "ListName");
        pool.SetBytes(0x00, 7, "Long list text");
        pool.SetBytes(0x00, 8, "A name far longer than any name field");
        b.AddTable(0x4F, 2, dbtest::Fields({{0x00, FieldSpec{16, 1}}})).Set(0x00, 1, 0, 1);
        auto& e = b.AddTable(0x07, 4,
                             dbtest::Fields({{0x00, FieldSpec{16, 1}}, {0x03, FieldSpec{16, 1}}, {0x04, FieldSpec{16, 1}}}));
        e.Set(0x03, 0, 0, 2).Set(0x04, 0, 0, 77).Set(0x00, 0, 0, 3);
        e.Set(0x03, 1, 0, 4).Set(0x04, 1, 0, 5);
        e.Set(0x03, 2, 0, 5).Set(0x04, 2, 0, 6);
        e.Set(0x03, 3, 0, 8).Set(0x04, 3, 0, 1);
        auto& l = b.AddTable(0x10, 4,
                             dbtest::Fields({{0x02, FieldSpec{8, 1}},
                                             {0x06, FieldSpec{8, 1}},
                                             {0x0A, FieldSpec{8, 1}},
                                             {0x0D, FieldSpec{8, 1}},
                                             {0x19, FieldSpec{16, 1}},
                                             {0x1D, FieldSpec{8, 1}},
                                             {0x1F, FieldSpec{16, 1}},
                                             {0x20, FieldSpec{16, 1}},
                                             {0x21, FieldSpec{16, 1}},
                                             {0x24, FieldSpec{1, 1}}}));
        // List 0: scan list, mode 2, type code 5, named, linked text 7.
        l.Set(0x02, 0, 0, 0).Set(0x06, 0, 0, 2).Set(0x0A, 0, 0, 0x5A).Set(0x0D, 0, 0, 5).Set(0x19, 0, 0, 1);
        l.Set(0x1F, 0, 0, 6).Set(0x20, 0, 0, 99).Set(0x21, 0, 0, 7).Set(0x24, 0, 0, 1);
        // List 1: kind 1, type code 2 from 0x01101D.
        l.Set(0x02, 1, 0, 1).Set(0x06, 1, 0, 2).Set(0x1D, 1, 0, 2).Set(0x0D, 1, 0, 4).Set(0x19, 1, 0, 1);
        // List 2: mode 0. List 3: no member chain.
        l.Set(0x02, 2, 0, 0).Set(0x06, 2, 0, 0).Set(0x0D, 2, 0, 3).Set(0x19, 2, 0, 1);
        l.Set(0x02, 3, 0, 0).Set(0x06, 3, 0, 1).Set(0x0D, 3, 0, 4).Set(0x19, 3, 0, 0);
        auto& ring = b.AddTable(0x12, 3, dbtest::Fields({{0x01, FieldSpec{16, 1}}, {0x02, FieldSpec{16, 1}}}));
        ring.Set(0x01, 1, 0, 2).Set(0x02, 1, 0, 2).Set(0x01, 2, 0, 1).Set(0x02, 2, 0, 1);
        b.AddTable(0x05, 2, dbtest::Fields({{0x18, FieldSpec{16, 1}}})).Set(0x18, 0, 0, 0).Set(0x18, 1, 0, 1);
        b.AddTable(0x15, 2, dbtest::Fields({{0x07, FieldSpec{1, 1}}})).Set(0x07, 0, 0, 1).Set(0x07, 1, 0, 0);
        b.AddTable(0x19, 3, dbtest::Fields({{0x08, FieldSpec{1, 1}}})).Set(0x08, 2, 0, 1);
        ASSERT_TRUE(Load(b));
    }

    // The answers posted for one request (sent to node 6 sub-address 1
    // unless given).
    static std::vector<Bytes> Ask(uint16_t number, const Bytes& body, uint8_t sub = 1) {
        Bytes m = Request(number, 6, sub, body);
        PERS_HandleInfoRequest(Mut(m));
        return Take(OS_TASK_PERS);
    }
};

// 0x2C32, 0x2C34 and 0x2C1C answer 0x1CAE with the entry's name block
// (value 0x010704, pool text at 0x010703, cut to 34 characters) and its
// linked name block (linked text, value its offset); entry 0xFFFF of
// 0x2C32, and any request whose length does not cover its body, get none.
TEST_F(PersInfo, NameRecords) {
    LoadLists();
    WithStore([] {
        struct Case {
            const char* what;
            uint16_t number;
            Bytes body;
            bool answered;
            uint32_t kind, a, b;
            uint16_t c;
            Name block_a, block_b;
        };
        const Case cases[] = {
            {"0x2C32 entry 0", 0x2C32, Cat(Cat(U16s({0, 0}), Words({11, 12})), {13}), true, 1, 11, 12, 13,
             {77, "Depot"}, {2, "Linked"}},
            {"0x2C32 entry 0xFFFF", 0x2C32, Cat(Cat(U16s({0xFFFF, 0}), Words({11, 12})), {13}), false},
            {"0x2C32 body cut short", 0x2C32, Cat(U16s({0, 0}), Words({11})), false},
            {"0x2C32 without body", 0x2C32, {}, false},
                        // Without linked text the reader's offset is the link (0) less
            // the pool's base entry (1).
            {"0x2C34 entry 1", 0x2C34, Cat(Words({15, 2}), U16s({1})), true, 2, 4, 2, 0, {5, "Alpha"},
             {0xFFFFFFFF, ""}},
            {"0x2C1C entry 2", 0x2C1C, U16s({2}), true, 5, 4, 2, 2, {6, "Bravo"}, {0xFFFFFFFF, ""}},
            {"0x2C1C long name", 0x2C1C, U16s({3}), true, 5, 4, 2, 3,
             {1, std::string("A name far longer than any name field").substr(0, 34)}, {0xFFFFFFFF, ""}},
        };
        for (const Case& c : cases) {
            const auto all = Ask(c.number, c.body);
            if (!c.answered) {
                EXPECT_TRUE(all.empty()) << c.what;
                continue;
            }
            ASSERT_EQ(all.size(), 1u) << c.what;
            const Bytes& m = all[0];
            EXPECT_EQ(Number(m), PERS_MSG_NAME_RECORD) << c.what;
            ASSERT_EQ(m.size(), PERS_NAME_RECORD_BYTES) << c.what;
            EXPECT_EQ(Bytes(m.begin() + 8, m.begin() + 12), Bytes({6, 1, kLocal, 0})) << c.what;
            EXPECT_EQ(be::Get32(&m[12]), c.kind) << c.what;
            EXPECT_EQ(BlockAt(m, 16), c.block_a) << c.what;
            EXPECT_EQ(BlockAt(m, 104), c.block_b) << c.what;
            EXPECT_EQ(be::Get32(&m[192]), c.a) << c.what;
            EXPECT_EQ(be::Get32(&m[196]), c.b) << c.what;
            EXPECT_EQ(be::Get16(&m[200]), c.c) << c.what;
            // The first 48 bytes of a block are zero; the text is terminated.
            EXPECT_EQ(Bytes(m.begin() + 16, m.begin() + 64), Bytes(48, 0)) << c.what;
            EXPECT_EQ(m[16 + PERS_NAME_TEXT_AT + c.block_a.text.size()], 0) << c.what;
        }
    });
}

// 0x2C19 answers 0x1CAB: the type code mapped (5 -> 0, 2 -> 2), the kind-1
// flag, the mode, the list's own name, the members' names (none for
// 0xFFFF), the member flag (0 for kind 1, mode 0 or no chain), block 4 from
// the list's linked text or a member's, and the trailing fields.
TEST_F(PersInfo, ListEntryRecords) {
    LoadLists();
    WithStore([] {
        struct Case {
            const char* what;
            uint16_t list, m1, m2;
            uint8_t sub;
            uint32_t type, kind_flag, mode;
            Name member1, member2;
            uint8_t member_flag;
            std::string block4;
            uint32_t block4_value;
            uint8_t flag, not_sub1;
        };
        const Case cases[] = {
            {"list 0", 0, 1, 2, 0, 0, 0, 2, {5, "Alpha"}, {6, "Bravo"}, 1, "Long list text", 6, 1, 1},
            {"list 0, m2 not a member", 0, 1, 0, 1, 0, 0, 2, {5, "Alpha"}, {77, "Depot"}, 0, "Long list text", 6, 1,
             0},
            {"list 0, no members", 0, 0xFFFF, 0xFFFF, 0, 0, 0, 2, {0, ""}, {0, ""}, 0, "Long list text", 6, 1, 1},
            {"list 1: kind 1, type 2", 1, 0, 2, 0, 2, 1, 2, {77, "Depot"}, {6, "Bravo"}, 0, "Linked", 2, 0, 1},
            {"list 2: mode 0, type 1", 2, 0, 2, 0, 1, 0, 0, {77, "Depot"}, {6, "Bravo"}, 0, "", 0xFFFFFFFF, 0, 1},
            {"list 3: no chain, type 3", 3, 1, 0, 0, 3, 0, 1, {5, "Alpha"}, {77, "Depot"}, 0, "Linked", 2, 0, 1},
        };
        for (const Case& c : cases) {
            const auto all = Ask(0x2C19, U16s({c.list, c.m1, c.m2}), c.sub);
            ASSERT_EQ(all.size(), 1u) << c.what;
            const Bytes& m = all[0];
            EXPECT_EQ(Number(m), PERS_MSG_LIST_ENTRY) << c.what;
            ASSERT_EQ(m.size(), PERS_LIST_ENTRY_BYTES) << c.what;
            EXPECT_EQ(Bytes(m.begin() + 8, m.begin() + 12), Bytes({6, c.sub, kLocal, 0})) << c.what;
            EXPECT_EQ(be::Get16(&m[12]), c.list) << c.what;
            EXPECT_EQ(be::Get32(&m[16]), c.type) << c.what;
            EXPECT_EQ(be::Get32(&m[20]), c.kind_flag) << c.what;
            EXPECT_EQ(be::Get32(&m[24]), c.mode) << c.what;
            EXPECT_EQ(BlockAt(m, 120), c.member1) << c.what;
            EXPECT_EQ(BlockAt(m, 208), c.member2) << c.what;
            EXPECT_EQ(m[296], c.member_flag) << c.what;
            EXPECT_EQ(std::string(m.begin() + 301, m.begin() + 301 + m[300]), c.block4) << c.what;
            if (c.block4_value != 0xFFFFFFFF) {
                EXPECT_EQ(be::Get32(&m[348]), c.block4_value) << c.what;
            }
            EXPECT_EQ(m[388], c.flag) << c.what;
            EXPECT_EQ(m[389], 0) << c.what;
            EXPECT_EQ(m[390], c.not_sub1) << c.what;
            EXPECT_EQ(be::Get16(&m[392]), c.m1) << c.what;
        }
        // List 0's own name block and byte.
        const auto all = Ask(0x2C19, U16s({0, 1, 2}));
        ASSERT_EQ(all.size(), 1u);
        EXPECT_EQ(all[0][28], 0x5A);
        EXPECT_EQ(BlockAt(all[0], 32), (Name{99, "ListName"}));
    });
}

// 0x2C18 answers the member flag; 0x2C51 the entry notice (only with a
// body); 0x2C06 the entry-state events; 0x2C05 the slot value with the
// entry's flag.
TEST_F(PersInfo, FlagsNoticesAndEvents) {
    LoadLists();
    WithStore([] {
        struct Member {
            uint16_t list, member;
            uint8_t flag;
        };
        for (const Member& c : {Member{0, 1, 1}, Member{0, 2, 1}, Member{0, 0, 0}, Member{3, 1, 0},
                                Member{0, 0xFFFF, 0}}) {
            const auto all = Ask(0x2C18, U16s({c.list, c.member}));
            ASSERT_EQ(all.size(), 1u);
            EXPECT_EQ(Number(all[0]), PERS_MSG_MEMBER_FLAG);
            EXPECT_EQ(all[0].size(), 16u);
            EXPECT_EQ(all[0][12], c.flag) << c.list << " " << c.member;
        }

        EXPECT_TRUE(Ask(0x2C51, {}).empty());
        const auto notice = Ask(0x2C51, U16s({0x42, 0}));
        ASSERT_EQ(notice.size(), 1u);
        EXPECT_EQ(Number(notice[0]), PERS_MSG_ENTRY_NOTICE);
        EXPECT_EQ(Bytes(notice[0].begin() + 8, notice[0].end()),
                  Bytes({6, 1, kLocal, 0, 0, 0, 0, 1, 0, 0, 0, 0x42}));

        // {u8, u32 announce, u8, u16 entry}: entry 0 links entry 0 of 0x0115
        // (flag 1), entry 1 links entry 1 (flag 0), entry 9 is none.
        struct State {
            uint32_t announce;
            uint16_t entry;
            std::vector<uint32_t> events;  // kind, sub-code, value ...
        };
        for (const State& c : {State{1, 0, {1, 17, 0, 3, 0, 3}}, State{0, 1, {3, 0, 2}}, State{0, 9, {3, 0, 2}}}) {
            Bytes body = Cat(Cat({0, 0, 0, 0}, Words({c.announce})), Cat({0, 0}, U16s({c.entry})));
            std::vector<uint32_t> events;
            // (A radio event of kind 1 may also start a pending event.)
            for (const Bytes& m : Numbered(Ask(0x2C06, body), PERS_MSG_RADIO_EVENT)) {
                for (size_t at : {12, 16, 20}) events.push_back(be::Get32(&m[at]));
            }
            EXPECT_EQ(events, c.events) << c.entry;
        }

        const auto slot = Ask(0x2C05, Words({0x00070002, 1234}));
        ASSERT_EQ(slot.size(), 1u);
        EXPECT_EQ(Number(slot[0]), PERS_MSG_1C70);
        EXPECT_EQ(be::Get32(&slot[0][12]), 0x00070002u);
        EXPECT_EQ(be::Get32(&slot[0][16]), 1234u);
        EXPECT_EQ(slot[0][20], 1);
        EXPECT_EQ(be::Get32(&slot[0][24]), 1u);
    });
}

// Without the radio configuration a request that reads it stops the radio.
TEST_F(PersInfo, RequestsWithoutConfigurationStop) {
    const auto stop = dbtest::RunForStop([] {
        Bytes m = Request(0x2C19, 6, 1, U16s({0, 1, 2}));
        PERS_HandleInfoRequest(Mut(m));
    });
    EXPECT_TRUE(stop.stopped);
}

TEST(PersInfoLookup, SortedPairs) {
    const PERS_U16Pair table[] = {{2, 20}, {5, 50}, {9, 90}, {100, 1000}};
    struct Case {
        uint16_t key;
        uint32_t count;
        uint32_t found;
        uint16_t value;
    };
    const Case cases[] = {
        {2, 4, 1, 20}, {9, 4, 1, 90}, {100, 4, 1, 1000}, {5, 4, 1, 50},
        {3, 4, 0, 999}, {101, 4, 0, 999}, {0, 4, 0, 999},
        {2, 0, 0, 999},  // empty table
    };
    for (const Case& c : cases) {
        uint16_t value = 1;
        EXPECT_EQ(PERS_LookupU16Pair(c.key, &value, table, c.count), c.found) << c.key;
        EXPECT_EQ(value, c.value) << c.key;
    }
}

// UI requests: 0x1CC8 and 0x1CC9 to the "CP task", the others to the
// "PERS task", each as a copy.
TEST(PersInfoLookup, UiRequestsByNumber) {
    WithStore([] {
        for (uint16_t n : {0x1CC7, 0x1CC8, 0x1CC9, 0x1CCA}) {
            const Bytes m = Request(n, 3, 0, {1, 2, 3, 4});
            PERS_RouteUiRequest(Msg(m));
        }
        std::vector<uint16_t> cp;
        for (const Bytes& m : Take(OS_TASK_CP)) cp.push_back(Number(m));
        std::vector<uint16_t> pers;
        for (const Bytes& m : Take(OS_TASK_PERS)) pers.push_back(Number(m));
        EXPECT_EQ(cp, (std::vector<uint16_t>{0x1CC8, 0x1CC9}));
        EXPECT_EQ(pers, (std::vector<uint16_t>{0x1CC7, 0x1CCA}));
    });
}

}  // namespace

}  // namespace pers_info_test
