// The editable directory's address index and the party name lookups: names
// with category and id by the options, the name tables 0xCC and 0xCA, the
// editable directory before the programmed one, the trunked best match by
// the priority table, and nothing found before the index is ready.
#include "mmi_screens/lists/uilist_dir_index.h"

#include <gtest/gtest.h>

#include <string>

#include "mmi_screens/lists/uilist_selector.h"
#include "system/os_msg.h"
#include "tests/mmi_screens/lists/dir_db_support.h"

namespace uilist_dir_index_test {

namespace {

// Personality row 0: kind-4 network 7. Category 3 "Fire" (table 0xB7 row 0).
// Editable row 0 "Alice" (category 3) holds number 1234 on network 7; row 1
// "Bob" holds code 12345678. Table 0xCC names party 555 "Depot" on network 7.
constexpr const char* kDirectory =
    "0x011550[0] = 7\n"
    "0x014900[61] = \"Fire\"\n"
    "0x014900[62] = \"Depot\"\n"
    "0x014900[63] = \"Programmed\"\n"
    "0x014900[64] = \"Pair\"\n"
    "0x01B700[0] = 3\n"
    "0x01B701[0] = 61\n"
    "table 0x01BE entries 100\n"
    "table 0x01C0 entries 100\n"
    "table 0x01C3 entries 100\n"
    "0x01BE00[0] = \"Alice\"\n"
    "0x01BE05[0] = 3\n"
    "0x01BE04[0] = 0\n"
    "0x01BE06[0] = 0\n"
    "0x01C003[0] = 4\n"
    "0x01C004[0] = 7\n"
    "0x01C005[0] = 1234\n"
    "0x01BE00[1] = \"Bob\"\n"
    "0x01BE04[1] = 1\n"
    "0x01BE06[1] = 1\n"
    "0x01C301[1] = \"12345678\"\n"
    "0x01CC00[0] = 555\n"
    "0x01CC01[0] = 7\n"
    "0x01CC02[0] = 62\n";

class DirIndex : public dirtest::DirDbFixture {
protected:
    void SetUp() override {
        DirDbFixture::SetUp();
        // No task runs here: with no message queued anywhere (an earlier
        // board's leftovers forgotten) the index builds at once instead of
        // deferring its steps to the BUSY_BEE task.
        OS_MsgResetState();
        UILIST_DirIndexResetForTest();
        UILIST_SelectorInit();
    }
    void TearDown() override {
        UILIST_DirIndexResetForTest();
        DirDbFixture::TearDown();
    }
    static std::string Party(uint32_t id, uint16_t personality = 0) {
        char out[64];
        uint32_t length = 99;
        UILIST_FormatPartyName(id, personality, out, sizeof out, &length, nullptr);
        EXPECT_EQ(length, std::string(out).size());
        return out;
    }
    static std::string Options(bool category, bool id) {
        return std::string("0x012629 = ") + (category ? "1" : "0") + "\n0x01262A = " + (id ? "1" : "0") + "\n";
    }
};

TEST_F(DirIndex, PartyNamesFollowTheOptions) {
    struct Case {
        bool category, id;
        uint32_t party;
        const char* name;
    } const cases[] = {
        {false, false, 1234, "Alice"},
        {true, false, 1234, "Alice\nFire"},
        {false, true, 1234, "Alice\n1234"},
        {true, true, 1234, "Alice\nFire\n1234"},
        {true, true, 555, "Depot"},  // table 0xCC only: no id
        {true, true, 556, ""},       // nowhere: empty
    };
    for (const Case& c : cases) {
        LoadConventional(std::string(kDirectory) + Options(c.category, c.id));
        UILIST_DirRebuildIndex();
        ASSERT_TRUE(UILIST_DirIndexReady());
        EXPECT_EQ(Party(c.party), c.name) << c.category << c.id << " " << c.party;
    }
    EXPECT_EQ(Party(1234, 0xFFFF), "") << "no personality";
}

TEST_F(DirIndex, NothingFromTheEditableDirectoryBeforeTheIndexIsReady) {
    LoadConventional(std::string(kDirectory) + Options(false, false));
    EXPECT_EQ(Party(1234), "");
    UILIST_DirRebuildIndex();
    EXPECT_EQ(Party(1234), "Alice");
    uint16_t row = 0;
    EXPECT_TRUE(UILIST_FindNumberEntry(1234, 0, nullptr, 0, &row));
    EXPECT_EQ(row, 0);
    EXPECT_FALSE(UILIST_FindNumberEntry(1234, 1, nullptr, 0, &row)) << "another network";
    EXPECT_EQ(row, 0xFFFF);
}

TEST_F(DirIndex, CodeInBothDirectoriesGivesTheEditableName) {
    LoadConventional(std::string(kDirectory) + Options(false, true) +
                     "0x01B401[0] = 63\n0x01B901[0] = 0\n0x01B902[0] = \"12345678\"\n"
                     "0x01B901[1] = 0\n0x01B902[1] = \"ABCDEFGH\"\n");
    UILIST_DirRebuildIndex();
    char out[48];
    EXPECT_TRUE(UILIST_FindCodeName("12345678", 0, out, sizeof out));
    EXPECT_STREQ(out, "Bob");
    EXPECT_TRUE(UILIST_FindCodeName("ABCDEFGH", 0, out, sizeof out));
    EXPECT_STREQ(out, "Programmed");
    EXPECT_FALSE(UILIST_FindCodeName("ABCDEFGX", 0, out, sizeof out));
    EXPECT_STREQ(out, "");
    EXPECT_TRUE(UILIST_FormatCodeName("12345678", out, sizeof out));
    EXPECT_STREQ(out, "Bob\n12345678") << "option 0x01262A appends the code";
    uint16_t row = 0;
    EXPECT_TRUE(UILIST_FindCodeEntry("12345678", nullptr, 0, &row, 0));
    EXPECT_EQ(row, 1);
}

TEST_F(DirIndex, PairNamesComeFromTableCA) {
    LoadConventional(std::string(kDirectory) + "0x01CA00[1] = 9\n0x01CA01[1] = 4\n0x01CA02[1] = 64\n");
    char out[32];
    uint8_t length = 0;
    EXPECT_EQ(UILIST_LookupPairName(9, 4, out, sizeof out, &length), 4u);
    EXPECT_STREQ(out, "Pair");
    EXPECT_EQ(length, 4);
    EXPECT_EQ(UILIST_LookupPairName(4, 9, out, sizeof out, &length), 0u);
    EXPECT_STREQ(out, "");
}

// Trunked: editable rows 0 and 1 (columns 0 and 1) hold the pair (5, 100)
// as individual addresses (class 3; class 2: group addresses) with call
// modes a and b and flags B a and b.
std::string TrunkedPair(uint32_t mode_a, uint32_t mode_b, uint32_t cls = 3, uint32_t flag_b_a = 0,
                        uint32_t flag_b_b = 0) {
    std::string s =
        "table 0x01BE entries 100\ntable 0x01BF entries 100\n"
        "0x01BE00[0] = \"First\"\n0x01BE00[1] = \"Second\"\n"
        "0x01BE03[0] = 0\n0x01BE03[1] = 1\n"
        "0x01BF00[0..1] = 0\n0x01BF01[0] = 0\n0x01BF01[1] = 1\n"
        "0x01BF05[0..1] = 5\n0x01BF06[0..1] = 100\n0x01BF03[1] = \"DIAL\"\n";
    s += "0x01BF02[0..1] = " + std::to_string(cls) + "\n";
    s += "0x01BF07[0] = " + std::to_string(mode_a) + "\n0x01BF07[1] = " + std::to_string(mode_b) + "\n";
    s += "0x01BF08[0] = " + std::to_string(flag_b_a) + "\n0x01BF08[1] = " + std::to_string(flag_b_b) + "\n";
    return s;
}

TEST_F(DirIndex, TrunkedPairTakesTheBestPriorityAndATieKeepsTheFirst) {
    struct Case {
        uint32_t mode_a, mode_b, flags;
        uint16_t row;
        uint8_t priority;
        uint32_t cls = 3, flag_b_a = 0, flag_b_b = 0;
    } const cases[] = {
        {2, 1, 0x02, 1, 5},  // the call's mode 1 fits the second entry exactly
        {1, 2, 0x08, 1, 5},  // mode 2 (bits 1-3 = 4)
        {2, 2, 0x02, 0, 1},  // a tie keeps the first
        {0, 0, 0x00, 0, 5},
        // group calls with bits 0x10 and 0x20: the entry with flag B fits
        {1, 1, 0x32, 1, 5, 2, 0, 1},
        {1, 1, 0x32, 0, 5, 2, 1, 0},
        {2, 1, 0x32, 1, 5, 2, 1, 1},
    };
    for (const Case& c : cases) {
        LoadTrunked(TrunkedPair(c.mode_a, c.mode_b, c.cls, c.flag_b_a, c.flag_b_b));
        UILIST_DirRebuildIndex();
        UILIST_TrunkedMatch m{};
        EXPECT_TRUE(UILIST_FindTrunkedEntry(5, 100, c.flags, 0, &m));
        EXPECT_EQ(m.row, c.row) << c.mode_a << c.mode_b << " " << c.flags;
        EXPECT_EQ(m.priority, c.priority) << c.mode_a << c.mode_b << " " << c.flags;
    }
    LoadTrunked(TrunkedPair(2, 1));
    UILIST_DirRebuildIndex();
    UILIST_TrunkedMatch none{};
    EXPECT_FALSE(UILIST_FindTrunkedEntry(5, 100, 0x20, 0, &none)) << "a group call does not match";
    EXPECT_EQ(none.row, 0xFFFF);
    EXPECT_EQ(none.priority, 0xFF);
}

TEST_F(DirIndex, PartyNameOfATrunkedAddress) {
    LoadTrunked(TrunkedPair(2, 1));
    UILIST_DirRebuildIndex();
    char out[48];
    uint32_t ref = 0;
    EXPECT_TRUE(UILIST_FindPartyName({5, 100}, 0, 0x02, "", 1, 0, 0, &ref, nullptr, out, sizeof out));
    EXPECT_STREQ(out, "Second\nDIAL");
    EXPECT_EQ(ref, 2u | UILIST_ENTRY_REF_EDITABLE);
    EXPECT_TRUE(UILIST_FindPartyName({5, 101}, 0, 0x02, "x", 1, 0, 0, &ref, nullptr, out, sizeof out))
        << "a reference given is used without a search";
    EXPECT_STREQ(out, "Second\nx");
    ref = 0;
    EXPECT_FALSE(UILIST_FindPartyName({5, 101}, 0, 0x02, "", 0, 0, 0, &ref, nullptr, out, sizeof out));
    EXPECT_STREQ(out, "");
}

}  // namespace

}  // namespace uilist_dir_index_test
