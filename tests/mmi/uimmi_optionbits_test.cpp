// Option bits: the level the option word gives, the key block bits of each
// level, the knob locks that follow the level, the persisted user bit and
// its notices, and the short text forms of radio codes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "mmi/uimmi_knobfunctions.h"
#include "mmi/uimmi_knobs.h"
#include "tests/mmi/indreq_support.h"
#include "tests/mmi/input_support.h"

namespace uimmi_optionbits_test {

namespace {

using namespace inputtest;

// Table 0xE1 with every key field set except those given as 0.
std::map<uint32_t, uidbtest::Param> FeatureTable(std::map<uint32_t, uint32_t> overrides = {}) {
    std::map<uint32_t, uidbtest::Param> m;
    for (uint32_t id = 0x2E100; id <= 0x2E10C; ++id) m[id] = {1, 1};
    for (const auto& [id, v] : overrides) m[id] = {1, v};
    m[0x25304] = {32, 18};
    m[0x22616] = {1, 1};
    return m;
}

TEST(UiOptionBits, LevelOfTheOptionWord) {
    const struct {
        uint32_t bits;
        uint32_t level;
    } cases[] = {{0, 0}, {4, 1}, {1, 2}, {2, 2}, {4 | 1, 2}, {8, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bits);
        OnInput(0, 6, FeatureTable(), {}, [&c] {
            UIMMI_SetOptionBits(c.bits);
            EXPECT_EQ(UIMMI_GetOptionLevel(), c.level);
            UIMMI_ClearOptionBits(c.bits);
            EXPECT_EQ(UIMMI_GetOptionLevel(), 0u);
        });
    }
}

// Level 0 blocks nothing, level 2 every key (and no database option holds),
// level 1 takes each key's field of table 0xE1.
TEST(UiOptionBits, KeyBlockBitsByLevel) {
    OnInput(0, 6, FeatureTable(), {}, [] {
        for (uint32_t key = 0; key < 32; ++key) EXPECT_EQ(UIMMI_IsFeatureOffered(key, 0), 0u) << key;
        UIMMI_SetOptionBits(4 | 1);
        ASSERT_EQ(UIMMI_GetOptionLevel(), 2u);
        for (uint32_t key = 1; key <= 29; ++key) EXPECT_EQ(UIMMI_IsFeatureOffered(key, 0), 1u) << key;
        EXPECT_EQ(UIMMI_IsDbOptionEnabled(13), 0u);
        EXPECT_EQ(UIMMI_IsDbOptionEnabled(14), 0u);
    });
    const struct {
        uint32_t feature, sub;
        uint32_t clearedField;  // this field 0 in table 0xE1
        uint8_t offered;
    } cases[] = {
        {5, 0, 0, 1},        {5, 0, 0x2E109, 0},   {13, 0, 0x2E108, 0}, {29, 0, 0x2E108, 0}, {16, 0, 0, 1},
        {17, 0, 0x2E102, 0}, {19, 0, 0x2E102, 1},  {22, 0, 0x2E107, 0}, {23, 0, 0x2E100, 0}, {23, 2, 0x2E100, 1},
        {23, 1, 0x2E101, 0}, {23, 3, 0, 0},        {24, 0, 0, 0},       {0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.feature << "/" << c.sub << " without " << std::hex << c.clearedField);
        std::map<uint32_t, uint32_t> o;
        if (c.clearedField != 0) o[c.clearedField] = 0;
        OnInput(0, 6, FeatureTable(o), {}, [&c] {
            UIMMI_SetOptionBits(UIMMI_OPTION_USER_BIT);
            ASSERT_EQ(UIMMI_GetOptionLevel(), 1u);
            EXPECT_EQ(UIMMI_IsFeatureOffered(c.feature, c.sub), c.offered);
        });
    }
}

// The two-stage options of keys 13 and 14 hold below level 2 only.
TEST(UiOptionBits, TwoStageKeyOptions) {
    OnInput(0, 6, FeatureTable(), {}, [] {
        EXPECT_EQ(UIMMI_IsDbOptionEnabled(13), 1u);
        EXPECT_EQ(UIMMI_IsDbOptionEnabled(14), 1u);
        EXPECT_EQ(UIMMI_IsDbOptionEnabled(15), 0u);
    });
    OnInput(0, 6, {{0x25304, {32, 17}}, {0x22616, {1, 0}}}, {}, [] {
        EXPECT_EQ(UIMMI_IsDbOptionEnabled(13), 0u);
        EXPECT_EQ(UIMMI_IsDbOptionEnabled(14), 0u);
    });
    OnInput(0, 6, {}, {}, [] { EXPECT_EQ(UIMMI_IsDbOptionEnabled(13), 0u) << "database 2 not loaded"; });
}

// The knob locks follow the level: level 1 from fields 0x2E10A/0x2E10B
// (knob 1 never locked while its functions are enabled).
TEST(UiOptionBits, KnobLocksFollowTheLevel) {
    const struct {
        uint32_t bits;
        uint32_t field10A, field10B;
        uint32_t knob1Enabled;
        uint32_t lock0, lock1;
    } cases[] = {
        {0, 1, 1, 0, 0, 0}, {1, 0, 0, 0, 1, 1}, {4, 1, 0, 0, 0, 1}, {4, 0, 1, 0, 1, 0}, {4, 1, 1, 1, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " " << c.field10A << c.field10B << c.knob1Enabled);
        OnInput(0, 6, FeatureTable({{0x2E10A, c.field10A}, {0x2E10B, c.field10B}}), {}, [&c] {
            UIMMI_KnobsResetForTest();  // no knob fitted: setting a lock reports nothing
            UIMMI_SetKnobClassForTest(1, c.knob1Enabled != 0 ? 8 : 0);  // class 8: knob 1 enabled
            UIMMI_SetKnob0Lock(7);
            UIMMI_SetKnob1Lock(7);
            UIMMI_SetOptionBits(c.bits);
            UIMMI_ApplyOptionLevel();
            EXPECT_EQ(UIMMI_GetKnob0Lock(), c.lock0);
            EXPECT_EQ(UIMMI_GetKnob1Lock(), c.lock1);
            UIMMI_KnobFunctionsResetForTest();
            UIMMI_KnobsResetForTest();
        });
    }
}

// The user bit is written to item 30 on every change; a level change after
// the start shows pop-up 284 with indication 7 (on) or 285 with 7 off and 8
// on; before the start, or without a level change, nothing shows.
TEST(UiOptionBits, UserBitPersistsAndNotifiesAfterTheStart) {
    OnInput(0, 6, FeatureTable(), {}, [] {
        const indreqtest::Recording rec;
        UIMMI_SetUserOption(1, 1);
        EXPECT_EQ(Item(UIMMI_ITEM_USER_OPTION), 1u);
        EXPECT_EQ(UIMMI_GetOptionLevel(), 1u);
        EXPECT_EQ(rec.Texts(), 0u) << "before the start: silent";

        UIMMI_SetStartFlag(1);
        UIMMI_ToggleUserOption();
        EXPECT_EQ(Item(UIMMI_ITEM_USER_OPTION), 0u);
        EXPECT_EQ(rec.LastText(), 285u);
        EXPECT_NE(rec.Indications().find("-7"), std::string::npos) << rec.Indications();
        UIMMI_ToggleUserOption();
        EXPECT_EQ(rec.LastText(), 284u);
        EXPECT_NE(rec.Indications().find("+7"), std::string::npos) << rec.Indications();

        const uint32_t texts = rec.Texts();
        SetItem(UIMMI_ITEM_USER_OPTION, 0xEE);
        UIMMI_SetUserOption(1, 1);
        EXPECT_EQ(Item(UIMMI_ITEM_USER_OPTION), 1u) << "written again";
        EXPECT_EQ(rec.Texts(), texts) << "no level change: nothing shows";

        // Another bit set: the user bit's change does not change level 2.
        UIMMI_SetOptionBits(1);
        UIMMI_SetUserOption(0, 1);
        EXPECT_EQ(UIMMI_GetOptionLevel(), 2u);
        EXPECT_EQ(rec.Texts(), texts);
    });
}

TEST(UiOptionBits, RestoreReadsTheItemUnlessKnob1IsEnabled) {
    for (uint32_t enabled : {0u, 1u}) {
        SCOPED_TRACE(enabled);
        OnInput(0, 6, FeatureTable(), {}, [enabled] {
            SetItem(UIMMI_ITEM_USER_OPTION, 1);
            UIMMI_SetKnobClassForTest(1, enabled != 0 ? 8 : 0);  // class 8: knob 1 enabled
            EXPECT_EQ(UIMMI_RestoreUserOption(42), 42u);
            EXPECT_EQ(UIMMI_GetOptionBits(), enabled != 0 ? 0u : UIMMI_OPTION_USER_BIT);
            UIMMI_KnobFunctionsResetForTest();
        });
    }
}

std::string Code12(uint32_t value, uint32_t size) {
    char buffer[16];
    std::memset(buffer, '#', sizeof buffer);
    const uint32_t n = UIMMI_FormatCode12(value, buffer, size);
    EXPECT_EQ(n, std::strlen(buffer));
    return buffer;
}

TEST(UiOptionBits, CodeTextForms) {
    OnInput(0, 6, {}, {}, [] {
        const struct {
            uint32_t value, size;
            const char* text;
            uint8_t letter;
        } cases[] = {
            {0x4123, 6, "291A", 1}, {0x1005, 6, "5X", 0}, {7, 6, "7", 0},       {0x8FFF, 6, "4095B", 1},
            {0x4FFF, 5, "4095", 1}, {0x4123, 4, "", 0},   {0x0FFF, 6, "4095", 0}, {0x5000, 6, "0X", 0},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.value);
            UIMMI_OptionBitsResetForTest();
            EXPECT_EQ(Code12(c.value, c.size), c.text);
            if (c.size > 4) {
                EXPECT_EQ(UIMMI_GetCodeLetterFlag(), c.letter);
            }
        }

        const struct {
            uint16_t code;
            bool nr;
            const char* text;
            uint32_t value;
        } forms[] = {
            {0x8000, false, "L 0 0 0", 0},    {0xFFFF, false, "H 3 1023 3", 1023}, {0x428D, false, "S 5 3 1", 3},
            {234, false, "T 7 2 2", 2},       {0x6325, true, "N 2 100 5", 100},    {1207, true, "R 9 6 7", 6},
        };
        for (const auto& f : forms) {
            SCOPED_TRACE(f.text);
            char buffer[24] = {};
            const uint32_t v = f.nr ? UIMMI_FormatCodeNR(f.code, buffer, sizeof buffer)
                                    : UIMMI_FormatCodeLHST(f.code, buffer, sizeof buffer);
            EXPECT_STREQ(buffer, f.text);
            EXPECT_EQ(v, f.value);
            EXPECT_EQ(f.nr ? UIMMI_FormatCodeNR(f.code, nullptr, 0) : UIMMI_FormatCodeLHST(f.code, nullptr, 0), f.value);
        }
    });
}

// 0x1C83 with the select flag: the short form of the source record's code
// half is kept for the display, and event 0x8057 goes to the engine.
TEST(UiOptionBits, CodeChangeKeepsTheShortForm) {
    OnInput(1, 6, {}, {}, [] {
        switchtest::DataOf(0)->c82Half = 0x4123;
        for (auto& k : switchtest::DataOf(0)->entryKind) k = 3;
        Bytes m = switchtest::Msg(0x1C83, 48, switchtest::kNode8);
        UIMMI_HandleCodeChange(switchtest::AsMsg(m));
        char text[8] = "?";
        UIMMI_CopyEngineText(text, sizeof text);
        EXPECT_STREQ(text, "") << "select flag clear: nothing";
        m[20] = 1;
        UIMMI_HandleCodeChange(switchtest::AsMsg(m));
        UIMMI_CopyEngineText(text, sizeof text);
        EXPECT_STREQ(text, "291A");
        UIMMI_CopyEngineText(text, 3);
        EXPECT_STREQ(text, "29") << "bounded";
        bool posted = false;
        for (const Bytes& b : perstest::Take(OS_TASK_UIMMI_ENGINE)) posted |= perstest::Number(b) == 0x8057;
        EXPECT_TRUE(posted);
    });
}

}  // namespace

}  // namespace uimmi_optionbits_test
