// Knob functions: the class and mode mapping of the configuration codes, the
// preset first run and the knob value message of class 1, the position
// beyond the count, the lock rule of the position handler, the settle timer
// of a position of the other radio mode, the timer-driven value of knob-1
// class 5, the user option of class 8, the alternate set's start and its
// record-view request, and the status handlers that reach this module.
#include <gtest/gtest.h>

#include "mmi/uimmi_attach.h"
#include "mmi/uimmi_filter.h"
#include "mmi/display/uimmi_idle_notices.h"
#include "mmi/uimmi_display_service.h"
#include "mmi_screens/screens/uiscr_engine_links.h"
#include "mmi/uimmi_optionbits.h"
#include "storage/nv_store.h"
#include "system/syserr.h"
#include "tests/mmi/knob_support.h"
#include "mmi/uimmi_view.h"

namespace uimmi_knobfunctions_test {

namespace {

// The status bar's refresh request that the knob's status row asks for.
constexpr uint16_t kStatusBarRefresh = 0x8038;

using namespace knobtest;
using switchtest::AsMsg;
using switchtest::Msg;
using switchtest::Put32;

class KnobFunctions : public KnobFixture {};

// The user bit as the option bits persist it (settings item 30).
uint32_t Item30() {
    uint8_t v = 0xEE;
    NV_ReadItem(UIMMI_ITEM_USER_OPTION, &v, 1);
    return v;
}

// 0x1D1E bodies sent: (action, value).
std::vector<std::pair<uint32_t, uint16_t>> KnobValues() {
    std::vector<std::pair<uint32_t, uint16_t>> out;
    for (const Bytes& m : ToPers(UIMMI_MSG_KNOB_VALUE)) {
        EXPECT_EQ(m.size(), UIMMI_KNOB_VALUE_SIZE);
        out.emplace_back(be::Get32(&m[12]), be::Get16(&m[16]));
    }
    return out;
}

// Function codes to classes, activation codes to modes, and knob 0's step
// code, by the configuration.
TEST_F(KnobFunctions, ClassesModesAndStepCodes) {
    struct Case {
        uint32_t code0, act0, code1;
        uint32_t class0, mode0, step, class1;
        bool error;  // a configuration error is reported
    } const cases[] = {
        {0, 1, 0, 0, 1, 255, 0, false},
        {2, 1, 7, 1, 1, 14, 5, false},
        {4, 1, 8, 2, 1, 46, 2, false},
        {5, 4, 4, 3, 3, 45, 3, false},
        {3, 1, 2, 4, 1, 255, 8, false},
        {6, 1, 0, 6, 1, 57, 0, false},
        {9, 1, 9, 0, 1, 255, 0, false},
        {2, 2, 0, 1, 2, 14, 0, true},   // activation code 2
        {2, 3, 0, 1, 2, 14, 0, true},   // code 3 with a class
        {0, 3, 0, 0, 2, 255, 0, false}, // code 3 without one
        {2, 1, 1, 1, 1, 14, 9, true},   // knob 1 class 9 has no normal function
    };
    for (const Case& c : cases) {
        Configure(Config{.code0 = c.code0, .code1 = c.code1, .act0 = c.act0});
        OnKnobs(0, [&c] {
            UIMMI_KnobsInit();
            DescribeKnob1();
            SYSERR_ResetForTest();
            UIMMI_InitKnobFunctions(0);
            SCOPED_TRACE(testing::Message() << c.code0 << "/" << c.act0 << "/" << c.code1);
            EXPECT_EQ(UIMMI_GetKnobClassForTest(0), c.class0);
            EXPECT_EQ(UIMMI_GetKnobModeForTest(0), c.mode0);
            EXPECT_EQ(UIMMI_GetKnob0StepCode(), c.step);
            EXPECT_EQ(UIMMI_GetKnobClassForTest(1), c.class1);
            EXPECT_EQ(SYSERR_RecentCount() != 0, c.error);
        });
    }
}

// Class 1 is preset: the first report runs it (0x8021 to the engine, 0x1D1E
// action 0 with the position's value); it asks user request 20 at set-up.
// A later turn to position 17 acts as position 1; a turn back to the last
// run position does nothing new.
TEST_F(KnobFunctions, Class1SendsThePositionValue) {
    Config c{.code0 = 2};
    c.values = {{1, {0x0101, 0}}, {4, {0x0404, 0}}};
    Configure(c);
    OnKnobs(0, [] {
        UIMMI_KnobsInit();
        UIMMI_InitKnobFunctions(0);
        const std::vector<Bytes> setup = perstest::Take(OS_TASK_PERS);
        const std::vector<Bytes> user = perstest::Numbered(setup, 0x1CD6);
        ASSERT_EQ(user.size(), 1u);
        EXPECT_EQ(be::Get32(&user[0][12]), 20u);
        const std::vector<Bytes> view = perstest::Numbered(setup, 0x1C7E);
        ASSERT_EQ(view.size(), 1u) << "the record-view request of the set-up";
        EXPECT_EQ(be::Get32(&view[0][12]), 3u);
        EXPECT_EQ(be::Get16(&view[0][16]), 1u) << "knob 0 enabled";

        UIMMI_SetKnob0Lock(0);
        Pump();
        EXPECT_EQ(KnobValues(), (std::vector<std::pair<uint32_t, uint16_t>>{{0, 0x0101}}));
        EXPECT_EQ(KeptNumbers(), (std::vector<uint16_t>{kStatusBarRefresh, UIMMI_MSG_KNOB_VALUE_NOTICE}))
            << "the status row is refreshed before the value goes out";

        UIMMI_KnobPosition(0, UIMMI_KNOB_CHANGE, 4);
        EXPECT_EQ(KnobValues(), (std::vector<std::pair<uint32_t, uint16_t>>{{0, 0x0404}}));
        UIMMI_KnobPosition(0, UIMMI_KNOB_CHANGE, 17);
        EXPECT_EQ(UIMMI_GetKnobPosition(0), 1);
        EXPECT_EQ(KnobValues(), (std::vector<std::pair<uint32_t, uint16_t>>{{0, 0x0101}}));
        UIMMI_KnobPosition(0, UIMMI_KNOB_FIRST, 1);
        EXPECT_TRUE(KnobValues().empty()) << "already run at this position";
    });
}

// The handler ignores a locked knob 0, except for a re-evaluation (kind 4);
// a locked knob 1 always.
TEST_F(KnobFunctions, LockedKnobsAreIgnored) {
    Config c{.code0 = 2, .code1 = 2};  // knob 1: class 8, always enabled
    c.values = {{2, {0x0202, 0}}, {3, {0x0303, 0}}};
    Configure(c);
    OnKnobs(0, [] {
        UIMMI_KnobsInit();
        DescribeKnob1();
        UIMMI_InitKnobFunctions(0);
        UIMMI_SetKnob0Lock(0);
        UIMMI_SetKnob1Lock(0);
        Pump();
        perstest::Take(OS_TASK_PERS);
        UIMMI_SetKnob0Lock(1);
        UIMMI_SetKnob1Lock(1);
        ASSERT_EQ(UIMMI_GetOptionBits() & UIMMI_OPTION_USER_BIT, UIMMI_OPTION_USER_BIT) << "position 1: on";
        UIMMI_KnobPosition(0, UIMMI_KNOB_CHANGE, 2);
        UIMMI_KnobPosition(1, UIMMI_KNOB_REEVALUATE, 2);
        EXPECT_TRUE(KnobValues().empty());
        EXPECT_EQ(UIMMI_GetOptionBits() & UIMMI_OPTION_USER_BIT, UIMMI_OPTION_USER_BIT) << "position 2 refused";
        UIMMI_KnobPosition(0, UIMMI_KNOB_REEVALUATE, 3);
        EXPECT_EQ(KnobValues(), (std::vector<std::pair<uint32_t, uint16_t>>{{0, 0x0303}}));
    });
}

// Knob-1 class 8 switches the user option by position: 1 and 3 on, 2 off;
// without a set lock its events still reach the handler (knob 1 enabled).
TEST_F(KnobFunctions, Class8SwitchesTheUserOption) {
    Configure(Config{.code1 = 2});
    OnKnobs(0, [] {
        UIMMI_KnobsInit();
        DescribeKnob1();
        UIMMI_InitKnobFunctions(0);
        Pump();
        ASSERT_TRUE(UIMMI_IsKnob1Enabled());
        for (const auto& [position, on] : {std::pair<uint8_t, bool>{2, false}, {3, true}, {2, false}, {1, true}}) {
            Deliver(1, UIMMI_KNOB_CHANGE, 0, position);
            EXPECT_EQ((UIMMI_GetOptionBits() & UIMMI_OPTION_USER_BIT) != 0, on) << int(position);
            EXPECT_EQ(Item30(), on ? 1u : 0u) << int(position);
        }
    });
}

// A position configured for the other radio mode starts the 1000 ms settle
// timer instead of running the function; at its expiry 0x1C64 (1, 1) goes
// for a record of mode 0. A position of the current mode runs at once and
// tells the "PERS task" (0x1D60 with 1), once.
TEST_F(KnobFunctions, OtherModePositionSettles) {
    Config c{.code0 = 2};
    c.values = {{5, {0x0505, 0}}, {6, {0x0606, 0}}};
    c.modes0[4] = 2;  // position 5: the other mode (the record's mode is 0)
    c.modes0[5] = 1;  // position 6: the current mode
    Configure(c);
    OnKnobs(0, [] {
        ASSERT_EQ(UIMMI_GetRecordMode(UIMMI_GetCurrentRecordIndex()), 0u);
        UIMMI_KnobsInit();
        UIMMI_InitKnobFunctions(0);
        UIMMI_SetKnob0Lock(0);
        Pump();
        perstest::Take(OS_TASK_PERS);

        UIMMI_KnobPosition(0, UIMMI_KNOB_CHANGE, 5);
        EXPECT_TRUE(KnobValues().empty()) << "settling";
        Advance(900);
        EXPECT_TRUE(ToPers(0x1C64).empty());
        Advance(200);
        const std::vector<Bytes> sw = ToPers(0x1C64);
        ASSERT_EQ(sw.size(), 1u);
        EXPECT_EQ(be::Get32(&sw[0][12]), 1u);
        EXPECT_EQ(be::Get32(&sw[0][16]), 1u);

        UIMMI_KnobPosition(0, UIMMI_KNOB_CHANGE, 5);
        Advance(500);
        UIMMI_KnobPosition(0, UIMMI_KNOB_CHANGE, 6);
        const std::vector<Bytes> sent = perstest::Take(OS_TASK_PERS);
        EXPECT_EQ(perstest::Numbered(sent, UIMMI_MSG_KNOB_VALUE).size(), 1u);
        EXPECT_EQ(perstest::Numbered(sent, 0x1D60).size(), 1u);
        EXPECT_FALSE(UIMMI_IsKnobModeSwitchFlagSet());
        Advance(1100);
        EXPECT_TRUE(ToPers(0x1C64).empty()) << "a turn cancels the settling";
        UIMMI_KnobPosition(0, UIMMI_KNOB_CHANGE, 6);
        EXPECT_TRUE(ToPers(0x1D60).empty()) << "told once";
    });
}

// Knob-1 class 5 sends its value (0x1D1E action 1, the position's row value)
// only when its own 1000 ms timer fires.
TEST_F(KnobFunctions, Class5SendsAtItsTimer) {
    Configure(Config{.code1 = 7, .knob1_values = {0x11, 0x22, 0x33}});
    OnKnobs(0, [] {
        UIMMI_KnobsInit();
        DescribeKnob1();
        UIMMI_InitKnobFunctions(0);
        UIMMI_SetKnob1Lock(0);
        Pump();
        perstest::Take(OS_TASK_PERS);
        UIMMI_KnobPosition(1, UIMMI_KNOB_CHANGE, 2);
        Advance(500);
        UIMMI_KnobPosition(1, UIMMI_KNOB_CHANGE, 3);  // restarts the timer
        Advance(900);
        EXPECT_TRUE(KnobValues().empty());
        Advance(200);
        EXPECT_EQ(KnobValues(), (std::vector<std::pair<uint32_t, uint16_t>>{{1, 0x33}}));
    });
}

// The alternate set (trunked radios): knob-0 class 7 waits for the
// may-start answer; the start re-evaluates both knobs and the function
// asks the record view (0x1C7E: position, value 0, kind 2); the start
// answers 1 only when the answer changed.
TEST_F(KnobFunctions, AlternateSetWaitsForItsStart) {
    Configure(Config{.code0 = 1});  // class 7
    OnKnobs(1, [] {
        UIMMI_SetPhase(2);  // linked: the alternate default may run
        UIMMI_KnobsInit();
        UIMMI_InitKnobFunctions(1);
        UIMMI_SetKnob0Lock(0);
        Pump();
        perstest::Take(OS_TASK_PERS);
        ASSERT_TRUE(UIMMI_IsKnob0Class7Active());
        UIMMI_KnobPosition(0, UIMMI_KNOB_CHANGE, 4);
        EXPECT_TRUE(ToPers(0x1C7E).empty()) << "not started";

        EXPECT_EQ(UIMMI_AlternateKnobEvent(1), 1u);
        EXPECT_EQ(UIMMI_AlternateKnobEvent(1), 0u);
        Pump();
        const std::vector<Bytes> view = ToPers(0x1C7E);
        ASSERT_EQ(view.size(), 1u);
        EXPECT_EQ(be::Get32(&view[0][12]), 2u);
        EXPECT_EQ(be::Get16(&view[0][16]), 4u);
        EXPECT_EQ(be::Get16(&view[0][18]), 0u);
        EXPECT_EQ(KeptNumbers(), (std::vector<uint16_t>{kStatusBarRefresh, UIMMI_MSG_KNOB_VALUE_NOTICE}))
            << "the status row is refreshed before the value goes out";

        UIMMI_KnobPosition(0, UIMMI_KNOB_CHANGE, 6);
        EXPECT_TRUE(ToPers(0x1C7E).empty()) << "running until the next start";
        EXPECT_EQ(UIMMI_AlternateKnobEvent(0), 1u);
    });
}

// The status handlers that reach the knob functions: a conventional 0x1C7F
// starts the normal set (its record-view request, alternate 0); a trunked
// one with byte 106 does not start the alternate set; 0x1C84 with word 28
// re-evaluates knob 0 with kind 4; 0x1CB0 without a key of type 16 gives
// knob-1 class 11 its value.
TEST_F(KnobFunctions, StatusHandlersReachTheKnobs) {
    Config c{.code0 = 2, .code1 = 5};  // knob 1: class 11 in the alternate set
    c.class11_count = 2;
    c.class11_test = {{1, {0, 1}}};
    c.values = {{1, {0x0101, 0}}, {3, {0x0303, 0}}};
    Configure(c);
    OnKnobs(0, [] {
        UIMMI_KnobsInit();
        Bytes m = Msg(0x1C7F, 120, switchtest::kNode8);
        switchtest::Dispatch(m);
        const std::vector<Bytes> view = ToPers(0x1C7E);
        ASSERT_EQ(view.size(), 1u) << "the normal set started";
        EXPECT_EQ(be::Get16(&view[0][18]), 0u) << "alternate 0";
        EXPECT_EQ(UIMMI_AlternateKnobEvent(0), 0u) << "the alternate set is not started";

        UIMMI_SetKnob0Lock(0);
        Pump();
        KnobValues();
        UIMMI_KnobPosition(0, UIMMI_KNOB_CHANGE, 3);
        KnobValues();
        Bytes w = Msg(0x1C84, 40, switchtest::kNode8);
        Put32(w, 28, 1);
        switchtest::Dispatch(w);
        EXPECT_TRUE(KnobValues().empty());
        Pump();
        EXPECT_EQ(KnobValues(), (std::vector<std::pair<uint32_t, uint16_t>>{{0, 0x0303}})) << "kind 4 runs it again";

        Bytes o = Msg(0x1C0B, 40, switchtest::kNode8);  // option bit 2 set: level 2 locks both knobs
        Put32(o, 12, 6);
        Put32(o, 20, 1);
        UIMMI_SetPhase(2);
        switchtest::Dispatch(o);
        EXPECT_EQ(UIMMI_GetKnob0Lock(), 1u);
        EXPECT_EQ(UIMMI_GetKnob1Lock(), 1u);
    });
    OnKnobs(1, [] {
        UIMMI_KnobsInit();
        DescribeKnob1();
        UIMMI_InitKnobFunctions(1);
        ASSERT_TRUE(UIMMI_IsKnob1Class11());
        EXPECT_EQ(UIMMI_GetClass11Value(), 1u);
        Bytes b = Msg(0x1CB0, 40, switchtest::kNode8);
        Put32(b, 12, 1);
        Put32(b, 16, 0x42);
        switchtest::Dispatch(b);
        EXPECT_EQ(UIMMI_GetClass11Value(), 0x42u);

        Bytes t = Msg(0x1C7F, 120, switchtest::kNode8);
        t[106] = 1;
        switchtest::Dispatch(t);
        EXPECT_EQ(UIMMI_AlternateKnobEvent(1), 1u) << "byte 106: the alternate set was not started";
    });
}

}  // namespace

namespace {

// Entering the operational state starts the alternate set on a trunked
// radio (its record-view request carries alternate 1) and nothing on a
// conventional one.
TEST_F(KnobFunctions, OperationalStateStartsTheAlternateSetWhenTrunked) {
    Configure(Config{.code0 = 1});
    for (const uint32_t kind : {1u, 0u}) {
        OnKnobs(kind, [kind] {
            UIMMI_KnobsInit();
            UIMMI_SetEngineStateForTest(UIMMI_ENGINE_START_SCREEN);
            UIMMI_EngineSetState(UIMMI_ENGINE_OPERATIONAL, 0);
            const std::vector<Bytes> view = ToPers(0x1C7E);
            if (kind == 0) {
                EXPECT_TRUE(view.empty()) << "conventional";
                return;
            }
            ASSERT_EQ(view.size(), 1u) << "trunked";
            EXPECT_EQ(be::Get16(&view[0][18]), 1u) << "alternate";
            EXPECT_TRUE(UIMMI_IsKnob0Class7Active());
        });
    }
}

}  // namespace

}  // namespace uimmi_knobfunctions_test
