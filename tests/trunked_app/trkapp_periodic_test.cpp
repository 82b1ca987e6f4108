// The periodic feature: the state decided at the start, the countdown that
// turns it on, the hold of mode 2 and the refusals it causes, key steps,
// the countdown's restart by 0x1C71 and the conventional-mode event frame.
#include "trunked_app/trkapp_periodic.h"

#include <gtest/gtest.h>

#include "tests/trunked_app/trkapp_feature_support.h"

namespace trkapp_periodic_test {

namespace {

using featuretest::Bytes;
using featuretest::Config;
using featuretest::Notices21;
using featuretest::Pass;
using featuretest::Posted;
using featuretest::SetItem;
using featuretest::Take;

// Drives the periodic feature through its start, key events, modes and passing time, and judges it
// by its state, the stored setting and the messages it posts. A test configures first and then
// runs a body; a function given before the body prepares what the start will find, and a final
// argument of 1 makes it a requested start. Take and Pass hand over what was posted since the last
// call, so a body takes the start's notices before it counts those of a step. Loop values reach
// the bodies through statics, because the bodies capture nothing.
class TrkappPeriodic : public featuretest::FeatureFixture {};

// Reads the state back from the stored item, which shows that a change was saved and not only made
// in memory.
uint8_t StoredState() { return nvtest::ItemBytes(TRKAPP_SETTING_FEATURE_STATE)[0]; }

// Stored off and a start flag set: the feature starts off (counting down).
void StoredOff() { SetItem(TRKAPP_SETTING_FEATURE_STATE, {0}); }

TEST_F(TrkappPeriodic, StartDecidesTheStateFromTheStoredOneThePeriodAndTheStartFlag) {
    struct Case {
        int stored;  // -1: never written
        uint16_t period_s;
        uint32_t flag;
        uint8_t state;
    };
    // The last row shows that a stored on state stays on, even without a period and after a
    // requested start.
    const Case cases[] = {
        {-1, 0, 0, 1},  // unreadable: on
        {0, 5, 0, 1},   // a fresh start with a period: on
        {0, 0, 0, 0},   // no period: stays off
        {0, 5, 1, 0},   // requested start: stays off and counts down
        {1, 0, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "stored " << c.stored << " period " << c.period_s << " flag " << c.flag);
        Configure(Config{true, c.period_s});
        static Case cur;
        cur = c;
        // For -1 the item is left unwritten, which is the unreadable case, different from a stored
        // 0.
        Run([] { if (cur.stored >= 0) SetItem(TRKAPP_SETTING_FEATURE_STATE, {static_cast<uint8_t>(cur.stored)}); },
            [] {
                EXPECT_EQ(TRKAPP_GetFeatureState(), cur.state);
                // The decision is also written back, so the item holds 1 after a start that found
                // nothing stored.
                EXPECT_EQ(StoredState(), cur.state);
                // The start announces it: value 1 for off.
                const auto n = Notices21(Take());
                ASSERT_EQ(n.size(), 1u);
                EXPECT_EQ(n[0].first, cur.state == 0 ? 1u : 0u);
            },
            c.flag);
    }
}

TEST_F(TrkappPeriodic, CountdownTurnsTheStateOnOnlyWithAPeriod) {
    for (uint16_t period : {0, 5}) {
        SCOPED_TRACE(period);
        Configure(Config{true, period});
        static uint16_t cur;
        cur = period;
        Run(StoredOff,
            [] {
                Take();
                // 4900 ms is just short of the 5 s period; the 200 ms below bring it to 5100 ms.
                // With period 0 the wait is 300 s instead, to show that no countdown runs at all.
                EXPECT_TRUE(Notices21(Pass(4900)).empty());
                EXPECT_EQ(TRKAPP_GetFeatureState(), 0u);
                const Posted p = Pass(cur == 0 ? 300 * 1000 : 200);
                if (cur == 0) {
                    EXPECT_TRUE(Notices21(p).empty());
                    EXPECT_EQ(TRKAPP_GetFeatureState(), 0u);
                } else {
                    // The first number is 0 for on and 1 for off. The second is 1 here and for key
                    // events, but 0 when the change comes from the mode or state setter.
                    EXPECT_EQ(Notices21(p), (std::vector<std::pair<uint32_t, uint8_t>>{{0, 1}}));
                    EXPECT_EQ(TRKAPP_GetFeatureState(), 1u);
                    EXPECT_EQ(StoredState(), 1);
                }
            },
            1);
    }
}

TEST_F(TrkappPeriodic, ModeTwoHoldsTheFeatureOffUntilItIsSetOn) {
    Configure(Config{true, 5});
    Run([] {
        Take();
        // Nothing is stored, so the feature starts on; without that, mode 2 would have nothing to
        // turn off.
        ASSERT_EQ(TRKAPP_GetFeatureState(), 1u);
        TRKAPP_SetPeriodicFeatureMode(2);
        EXPECT_EQ(Notices21(Take()), (std::vector<std::pair<uint32_t, uint8_t>>{{1, 0}}));
        EXPECT_EQ(TRKAPP_GetFeatureState(), 0u);
        EXPECT_TRUE(TRKAPP_IsFeatureHeld());
        // Held: no countdown turns it on.
        EXPECT_TRUE(Notices21(Pass(60 * 1000)).empty());
        EXPECT_EQ(TRKAPP_GetFeatureState(), 0u);
        // 0 is refused while held, 1 accepted.
        EXPECT_EQ(TRKAPP_SetPeriodicFeatureState(0), 1u);
        EXPECT_TRUE(Notices21(Take()).empty());
        EXPECT_TRUE(TRKAPP_IsFeatureHeld());
        EXPECT_EQ(TRKAPP_SetPeriodicFeatureState(1), 1u);
        EXPECT_EQ(Notices21(Take()), (std::vector<std::pair<uint32_t, uint8_t>>{{0, 0}}));
        EXPECT_EQ(TRKAPP_GetFeatureState(), 1u);
        EXPECT_FALSE(TRKAPP_IsFeatureHeld());
    });
}

TEST_F(TrkappPeriodic, ModeZeroOrOneTurnsItOffAndRestartsTheCountdown) {
    Configure(Config{true, 5});
    Run([] {
        Take();
        TRKAPP_SetPeriodicFeatureMode(1);
        EXPECT_EQ(Notices21(Take()), (std::vector<std::pair<uint32_t, uint8_t>>{{1, 0}}));
        EXPECT_FALSE(TRKAPP_IsFeatureHeld());
        // Off already: mode 0 changes nothing.
        TRKAPP_SetPeriodicFeatureMode(0);
        EXPECT_TRUE(Notices21(Take()).empty());
        // The 5 s run from the change to off by mode 1, and 5100 ms is just past them. Mode 0 in
        // between neither posts a notice nor cancels the countdown.
        EXPECT_EQ(Notices21(Pass(5100)), (std::vector<std::pair<uint32_t, uint8_t>>{{0, 1}}));
    });
}

TEST_F(TrkappPeriodic, KeySteps) {
    struct Case {
        bool on;
        uint8_t key;
        uint16_t value;
        int notice;  // -1: none
        int value_1437;  // -1: none
    };
    const Case cases[] = {
        {false, 1, 7, 0, -1},      // press while off: on, no 0x1437
        {true, 0, 7, 1, 7},        // release while on: off, 0x1437 (7)
        {true, 0, 0xFFFF, 1, -1},  // without a value: no 0x1437
        {true, 1, 7, -1, -1},      // press while on: nothing
        {false, 0, 7, -1, -1},     // release while off: nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "on " << c.on << " key " << int{c.key} << " value " << c.value);
        // With period 0 no countdown can turn the feature on, so any notice after the start comes
        // from the key event.
        Configure(Config{true, 0});
        static Case cur;
        cur = c;
        Run([] { SetItem(TRKAPP_SETTING_FEATURE_STATE, {static_cast<uint8_t>(cur.on ? 1 : 0)}); },
            [] {
                Take();
                const TRKAPP_KeyEvent e{cur.key, 0, cur.value};
                TRKAPP_PostKeyEvent(&e);
                const Posted p = Take();
                const auto n = Notices21(p);
                if (cur.notice < 0) {
                    EXPECT_TRUE(n.empty());
                } else {
                    // A step that changes the state posts exactly one notice, its value the
                    // opposite of the new state: a press gives 0, a release 1.
                    EXPECT_EQ(n, (std::vector<std::pair<uint32_t, uint8_t>>{{static_cast<uint32_t>(cur.notice), 1}}));
                }
                const auto v = p.Of(TRKAPP_MSG_FEATURE_KEY_VALUE);
                if (cur.value_1437 < 0) {
                    EXPECT_TRUE(v.empty());
                } else {
                    ASSERT_EQ(v.size(), 1u);
                    // The message is 12 bytes long and carries the key's value as a big-endian
                    // 16-bit number at offset 8.
                    EXPECT_EQ(v[0].size(), 12u);
                    EXPECT_EQ(be::Get16(v[0].data() + 8), cur.value_1437);
                }
            },
            1);
    }
}

TEST_F(TrkappPeriodic, FeatureEventRestartsARunningCountdown) {
    for (uint32_t first : {0u, 1u}) {
        SCOPED_TRACE(first);
        Configure(Config{true, 10});
        static uint32_t cur;
        cur = first;
        Run(StoredOff,
            [] {
                Take();
                EXPECT_TRUE(Notices21(Pass(6000)).empty());
                // The first word decides: 0 restarts the countdown, 1 leaves it alone. The other
                // words are the same in both passes.
                Bytes m = perstest::Request(0x1C71, 8, 0, perstest::Words({cur, 1, 2, 0}));
                TRKAPP_HandleFeatureEvent(reinterpret_cast<OS_Message*>(m.data()));
                const auto n = Notices21(Pass(6000));
                if (cur == 0) {
                    EXPECT_TRUE(n.empty());  // 12 s: restarted at 6 s
                    // 4.1 s more make 10.1 s since the restart at 6 s, so the full 10 s period was
                    // counted again and not just its remainder.
                    EXPECT_EQ(Notices21(Pass(4100)).size(), 1u);
                } else {
                    EXPECT_EQ(n.size(), 1u);  // on at 10 s as before
                }
            },
            1);
    }
}

TEST_F(TrkappPeriodic, EventFrameOnlyInConventionalMode) {
    for (bool conventional : {true, false}) {
        SCOPED_TRACE(conventional);
        Configure(Config{true, 0});
        static bool cur;
        cur = conventional;
        // The plus turns each lambda into a plain function pointer; two different lambda types
        // would give the conditional no common type. The mode is set before the start, because the
        // start already sends a frame.
        Run([] { TRKAPP_PeriodicSetConventionalForTest(cur ? +[] { return true; } : +[] { return false; }); },
            [] {
                Take();
                const TRKAPP_KeyEvent e{0, 0, 0xFFFF};
                TRKAPP_PostKeyEvent(&e);
                Take();
                // The log is read after the second Take, once the posted release has been handled.
                // Its last_ fields therefore describe the release's frame, not the start's.
                const SCI_LinkLog* log = SCI_GetLinkLog();
                if (cur) {
                    // The start's frame and the release's.
                    EXPECT_EQ(log->frames, 2u);
                    EXPECT_EQ(log->last_letter, 45);
                    EXPECT_EQ(log->last_a, 0u);
                    EXPECT_EQ(log->last_b, 0xFFFFFFFFu);
                } else {
                    EXPECT_EQ(log->frames, 0u);
                }
            });
    }
}

TEST_F(TrkappPeriodic, DisabledFeatureRefusesEverything) {
    Configure(Config{false, 5});
    Run([] {
        // A disabled feature does not even announce its state at the start, unlike the enabled
        // one.
        EXPECT_TRUE(Notices21(Take()).empty());
        // Asking for on answers 0 and asking for off answers 1; neither posts a notice, as the
        // wait below confirms together with the mode and the key press.
        EXPECT_EQ(TRKAPP_SetPeriodicFeatureState(1), 0u);
        EXPECT_EQ(TRKAPP_SetPeriodicFeatureState(0), 1u);
        TRKAPP_SetPeriodicFeatureMode(2);
        const TRKAPP_KeyEvent e{1, 0, 0xFFFF};
        TRKAPP_PostKeyEvent(&e);
        EXPECT_TRUE(Notices21(Pass(60 * 1000)).empty());
        EXPECT_FALSE(TRKAPP_IsFeatureEnabled());
        // Mode 2 was set above, but a disabled feature does not take the hold.
        EXPECT_FALSE(TRKAPP_IsFeatureHeld());
    });
}

TEST_F(TrkappPeriodic, InitialisationWithoutTheConfigurationIsAFatalStop) {
    // Clears what earlier tests left, so that the initialisation runs without a configuration
    // prepared by them.
    TRKAPP_PeriodicResetForTest();
    const dbtest::Stop stop = dbtest::RunForStop([] { TRKAPP_PeriodicFeatureInit(); });
    EXPECT_TRUE(stop.stopped);
    // The info is compared as well, so a stop raised for another reason with different info does
    // not pass.
    EXPECT_EQ(stop.info, 0x012613u);
}

}  // namespace

}  // namespace trkapp_periodic_test
