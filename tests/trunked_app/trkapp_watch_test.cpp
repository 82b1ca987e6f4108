// The watch list: new watches persisted and reported, the same watch only
// re-arming the inactivity timer, the expiry's two reports, the timer's
// permission, the sources' mode numbers and the settings image.
#include "trunked_app/trkapp_watch.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/trunked_app/trkapp_feature_support.h"

namespace trkapp_watch_test {

namespace {

using featuretest::Bytes;
using featuretest::Config;
using featuretest::Pass;
using featuretest::Posted;
using featuretest::SetItem;
using featuretest::Take;

class TrkappWatch : public featuretest::FeatureFixture {};

// The fields of one report message that the tests compare. In the body, kind is at offset 0, mode
// at 4, state at 8, count at 9 and the first value at 10.
struct Report {
    uint32_t kind;
    uint32_t mode;
    uint8_t state;
    uint8_t count;
    uint16_t first;
};
// Decodes the report messages in posting order. The body starts after 8 bytes and its numbers are
// big-endian. The length is checked with EXPECT, so a wrong size fails the test but decoding still
// goes on.
std::vector<Report> Reports(const Posted& p) {
    std::vector<Report> out;
    for (const Bytes& m : p.Of(TRKAPP_MSG_WATCH_REPORT)) {
        EXPECT_EQ(m.size(), TRKAPP_WATCH_REPORT_LENGTH);
        const uint8_t* b = m.data() + 8;
        out.push_back({be::Get32(b), be::Get32(b + 4), b[8], b[9], be::Get16(b + 10)});
    }
    return out;
}

// The head of a list message: mode at offset 0, source at 4, count at 5, then 16-bit values from
// offset 6, of which only the first is kept here.
struct List {
    uint32_t mode;
    uint8_t source;
    uint8_t count;
    uint16_t first;
};
std::vector<List> Lists(const Posted& p) {
    std::vector<List> out;
    for (const Bytes& m : p.Of(TRKAPP_MSG_WATCH_LIST)) {
        EXPECT_EQ(m.size(), TRKAPP_WATCH_LIST_LENGTH);
        const uint8_t* b = m.data() + 8;
        out.push_back({be::Get32(b), b[4], b[5], be::Get16(b + 6)});
    }
    return out;
}

// Hands a record straight to the callback the watch list registered with the serial command
// interface. It needs a configuration that registers one, and the record lives only for the call.
void Sci(uint32_t kind, uint32_t value) {
    const SCI_KindValue r{kind, value};
    SCI_GetWatchCallbackForTest()(&r);
}

// A pattern written over the stored watch. If it is still there later, nothing was saved in
// between; if it is gone, a new image was written.
const Bytes kMarker(TRKAPP_WATCH_RECORD_BYTES, 0xAA);

// The location lists are active when 0x012616 is 1 (location mode 2, the
// watch list configured) or when zones are configured.

TEST_F(TrkappWatch, SameWatchOnlyReArmsTheTimerOtherValuesMakeANewOne) {
    // The values are: enabled, the periodic feature's countdown in seconds, the value of 0x012616,
    // and the inactivity time in seconds.
    Configure(Config{true, 0, 1, 30});
    Run(nullptr, [] {
        // Configured: the serial command interface and the options are the sources.
        ASSERT_NE(SCI_GetWatchCallbackForTest(), nullptr);
        ASSERT_NE(TRKAPP_GetOptionsWatchCallbackForTest(), nullptr);
        EXPECT_EQ(LOC_GetSelectionConsumerForTest(), nullptr);
        // Drops what the start itself posted, so that the counts below belong to the watch alone.
        Take();
        // The watched value is the high half of the word: 0x00120000 gives 0x12.
        Sci(0, 0x00120000);
        Posted p = Take();
        ASSERT_EQ(Reports(p).size(), 1u);
        EXPECT_EQ(Reports(p)[0].kind, TRKAPP_WATCH_REPORT_CHANGE);
        EXPECT_EQ(Reports(p)[0].mode, 1u);
        ASSERT_EQ(Lists(p).size(), 1u);
        EXPECT_EQ(Lists(p)[0].first, 0x12);
        EXPECT_NE(nvtest::ItemBytes(TRKAPP_SETTING_WATCH), kMarker);
        SetItem(TRKAPP_SETTING_WATCH, kMarker);

        Pass(20000);
        Sci(0, 0x0012FFFF);  // the same value (high half)
        p = Take();
        EXPECT_TRUE(Reports(p).empty());
        EXPECT_TRUE(Lists(p).empty());
        EXPECT_EQ(nvtest::ItemBytes(TRKAPP_SETTING_WATCH), kMarker);
        // Re-armed at 20 s: nothing ends at 30 s.
        EXPECT_TRUE(Reports(Pass(20000)).empty());
        // 40 s have passed since the first watch but only 20 s since the re-arming, which is less
        // than the 30 s allowed.
        EXPECT_TRUE(TRKAPP_WatchListNotExpired());

        Sci(0, 0x00130000);
        p = Take();
        EXPECT_EQ(Reports(p).size(), 1u);
        ASSERT_EQ(Lists(p).size(), 1u);
        EXPECT_EQ(Lists(p)[0].first, 0x13);
        EXPECT_NE(nvtest::ItemBytes(TRKAPP_SETTING_WATCH), kMarker);
    });
}

TEST_F(TrkappWatch, ExpiryReportsModeEightThenAnEmptyList) {
    Configure(Config{true, 0, 1, 30});
    Run(nullptr, [] {
        Take();
        Sci(1, 0x00340000);
        Take();
        // Stops 100 ms short of the 30 s; the next step of 200 ms crosses it, so the expiry is
        // pinned between 29.9 s and 30.1 s.
        EXPECT_TRUE(Reports(Pass(29900)).empty());
        const Posted p = Pass(200);
        ASSERT_EQ(p.all.size(), 2u);
        EXPECT_EQ(perstest::Number(p.all[0]), TRKAPP_MSG_WATCH_REPORT);  // first call processing
        const auto r = Reports(p);
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].kind, TRKAPP_WATCH_REPORT_CHANGE);
        EXPECT_EQ(r[0].mode, TRKAPP_WATCH_MODE_EXPIRED);
        // The report still counts the value of the watch that ended, while the list posted after
        // it is already empty, with 0xFFFF in the first place.
        EXPECT_EQ(r[0].count, 1u);
        const auto l = Lists(p);
        ASSERT_EQ(l.size(), 1u);
        EXPECT_EQ(l[0].mode, 0u);
        EXPECT_EQ(l[0].count, 0u);
        EXPECT_EQ(l[0].first, 0xFFFF);
        EXPECT_FALSE(TRKAPP_WatchListNotExpired());
        EXPECT_EQ(TRKAPP_GetWatchStatusForTest(), TRKAPP_WATCH_EXPIRED);
    });
}

// An ended watch keeps the periodic feature off when its countdown ends; the
// next watch gives the feature the countdown's step again.
TEST_F(TrkappWatch, EndedWatchHoldsBackThePeriodicFeatureUntilTheNextWatch) {
    Configure(Config{true, 60, 1, 30});
    Run([] {
            // Runs before the start, so the feature comes up switched off and a later change to 1
            // can be seen.
            SetItem(TRKAPP_SETTING_FEATURE_STATE, {0});
        },
        [] {
            Take();
            ASSERT_EQ(TRKAPP_GetFeatureState(), 0u);
            Sci(0, 0x00010000);
            Take();
            // Goes past the 30 s inactivity time but not the 60 s countdown. The next 30 s bring
            // the total to 61 s, so the countdown ends while the watch is already expired.
            Pass(31000);
            ASSERT_FALSE(TRKAPP_WatchListNotExpired());
            EXPECT_TRUE(featuretest::Notices21(Pass(30000)).empty());  // the feature's 60 s
            EXPECT_EQ(TRKAPP_GetFeatureState(), 0u);
            Sci(0, 0x00020000);
            // No time passes between the new watch and this check: the notice comes with the watch
            // itself, not after another countdown.
            EXPECT_EQ(featuretest::Notices21(Take()), (std::vector<std::pair<uint32_t, uint8_t>>{{0, 1}}));
            EXPECT_EQ(TRKAPP_GetFeatureState(), 1u);
        },
        1);
}

TEST_F(TrkappWatch, TimerRunsOnlyWhenConfiguredAndEnabled) {
    struct Case {
        bool enabled;
        uint8_t configured;
    };
    // Each case breaks one condition: 0x012616 is 0, it is a value other than 1, or the feature is
    // not enabled.
    for (const Case& c : {Case{true, 0}, Case{true, 2}, Case{false, 1}}) {
        SCOPED_TRACE(testing::Message() << "enabled " << c.enabled << " 0x012616 " << int{c.configured});
        Configure(Config{c.enabled, 0, c.configured, 30});
        Run(nullptr, [] {
            Take();
            const uint16_t v = 9;
            // Sets the watch directly, so the cases do not depend on which source callbacks their
            // configuration registers.
            TRKAPP_WatchListSetMode(3, 1, &v);
            Take();
            EXPECT_EQ(TRKAPP_GetWatchStatusForTest(), TRKAPP_WATCH_WATCHING);
            // Mode 0 would start it too.
            TRKAPP_WatchListSetMode(0, 0, nullptr);
            EXPECT_EQ(TRKAPP_GetWatchStatusForTest(), TRKAPP_WATCH_OFF);
            // Four times the 30 s inactivity time, so a timer started by either call above would
            // have run out.
            const Posted p = Pass(120 * 1000);
            EXPECT_TRUE(TRKAPP_WatchListNotExpired());
            // 0xFFFF as first value marks the list an expiry posts. Other lists may appear, and
            // having none passes too.
            for (const List& l : Lists(p)) EXPECT_NE(l.first, 0xFFFF);
        });
    }
}

TEST_F(TrkappWatch, LocationRecordKindsGiveModesAndClasses) {
    struct Case {
        uint32_t kind;
        uint32_t mode;
        uint8_t count;  // kinds 2..4 keep their values
        uint32_t cls;
    };
    // Kinds 0 and 1 drop the values they were given, so their count is 0 although the record below
    // carries two.
    const Case cases[] = {{0, 7, 0, 1}, {1, 6, 0, 1}, {2, 2, 2, 2}, {3, 3, 2, 2}, {4, 5, 2, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        Configure(Config{true, 0, 0, 0});
        // The body captures nothing, so it reads the case through a static that is assigned anew
        // on each pass.
        static Case cur;
        cur = c;
        Run([] {
            Take();  // the consumer's registration runs in the "PERS task"
            ASSERT_NE(LOC_GetSelectionConsumerForTest(), nullptr);
            EXPECT_EQ(SCI_GetWatchCallbackForTest(), nullptr);
            // The 4 must come back as the list's source. The 2 is the number of values that
            // follow.
            LOC_ConsumerRecord r{cur.kind, 4, 2, {0x0501, 0x0602}};
            LOC_GetSelectionConsumerForTest()(&r);
            const Posted p = Take();
            const auto l = Lists(p);
            ASSERT_EQ(l.size(), 1u);
            EXPECT_EQ(l[0].mode, cur.mode);
            EXPECT_EQ(l[0].source, 4u);
            EXPECT_EQ(l[0].count, cur.count);
            EXPECT_EQ(l[0].first, cur.count != 0 ? 0x0501 : 0);
            EXPECT_EQ(TRKAPP_GetWatchClassForTest(), cur.cls);
            ASSERT_EQ(Reports(p).size(), 1u);
            // Kind 5 ends the watch without a report.
            r.class_code = 5;
            LOC_GetSelectionConsumerForTest()(&r);
            const Posted q = Take();
            EXPECT_TRUE(q.all.empty());
            EXPECT_EQ(TRKAPP_GetWatchStatusForTest(), TRKAPP_WATCH_OFF);
        });
    }
}

TEST_F(TrkappWatch, SerialAndOptionsSourcesMapTheirKinds) {
    struct Case {
        bool options;
        uint32_t kind;
        uint32_t mode;
    };
    // Both sources map kinds 0 and 1 alike. An options kind without a mapping, here 7, gives mode
    // 0.
    const Case cases[] = {{false, 0, 1}, {false, 1, 4}, {true, 0, 1}, {true, 1, 4}, {true, 7, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "options " << c.options << " kind " << c.kind);
        Configure(Config{true, 0, 1, 0});
        static Case cur;
        cur = c;
        Run([] {
            Take();
            // The low half is non-zero to show that it does not reach the list: only 0xBEEF does.
            const uint32_t value = 0xBEEF0001;
            if (cur.options) {
                const TRKAPP_WatchKindValue r{cur.kind, value};
                TRKAPP_GetOptionsWatchCallbackForTest()(&r);
            } else {
                Sci(cur.kind, value);
            }
            const Posted p = Take();
            if (cur.mode == 0) {
                // No watch yet: the list is only marked off.
                EXPECT_TRUE(p.all.empty());
                EXPECT_EQ(TRKAPP_GetWatchStatusForTest(), TRKAPP_WATCH_OFF);
                // Leaves only this body; the loop goes on with the next case.
                return;
            }
            const auto l = Lists(p);
            ASSERT_EQ(l.size(), 1u);
            EXPECT_EQ(l[0].mode, cur.mode);
            EXPECT_EQ(l[0].count, 1u);
            EXPECT_EQ(l[0].first, 0xBEEF);
        });
    }
}

TEST_F(TrkappWatch, SettingsImageIsBigEndianBothWays) {
    Configure(Config{true, 0, 1, 0});
    // Mode in bytes 0 to 3, count in byte 4, byte 5 left at zero, then two bytes for each value
    // from byte 6.
    static const Bytes stored = [] {
        Bytes b(TRKAPP_WATCH_RECORD_BYTES, 0);
        b[3] = 4;     // mode 4
        b[4] = 2;     // two values
        b[6] = 0x01;  // 0x0102
        b[7] = 0x02;
        b[8] = 0x03;  // 0x0304
        b[9] = 0x04;
        return b;
    }();
    // The image is stored before the start, so the record checked in the second step was read from
    // the settings.
    Run([] { SetItem(TRKAPP_SETTING_WATCH, stored); },
        [] {
            const TRKAPP_WatchRecord* r = TRKAPP_GetWatchRecordForTest();
            EXPECT_EQ(r->mode, 4u);
            EXPECT_EQ(r->count, 2u);
            EXPECT_EQ(r->values[0], 0x0102);
            EXPECT_EQ(r->values[1], 0x0304);
            // The initialisation reported it (kind 0), the start too (kind 1).
            const auto rep = Reports(Take());
            ASSERT_EQ(rep.size(), 2u);
            EXPECT_EQ(rep[0].kind, TRKAPP_WATCH_REPORT_INIT);
            EXPECT_EQ(rep[0].mode, 4u);
            EXPECT_EQ(rep[0].state, 1u);  // the feature's state
            EXPECT_EQ(rep[0].count, 2u);
            EXPECT_EQ(rep[0].first, 0x0102);
            EXPECT_EQ(rep[1].kind, TRKAPP_WATCH_REPORT_START);

            Sci(0, 0x12340000);
            Take();
            // The whole image is compared: the new watch has one value, so bytes 8 and 9, which
            // held 0x0304, must be zero again.
            Bytes expect(TRKAPP_WATCH_RECORD_BYTES, 0);
            expect[3] = 1;
            expect[4] = 1;
            expect[6] = 0x12;
            expect[7] = 0x34;
            EXPECT_EQ(nvtest::ItemBytes(TRKAPP_SETTING_WATCH), expect);
        });
}

TEST_F(TrkappWatch, LongListsAreCutToTwentyValues) {
    Configure(Config{true, 0, 1, 0});
    Run([] {
        Take();
        uint16_t v[25];
        // The values are 100 to 124, so each one tells its own index.
        for (uint16_t i = 0; i < 25; ++i) v[i] = static_cast<uint16_t>(100 + i);
        TRKAPP_WatchListSetMode(3, 25, v);
        const Posted p = Take();
        ASSERT_EQ(Lists(p).size(), 1u);
        EXPECT_EQ(Lists(p)[0].count, TRKAPP_WATCH_VALUES);
        const Bytes m = p.Of(TRKAPP_MSG_WATCH_LIST)[0];
        // 8 bytes before the body, 6 to the first value and 2 for each of the 19 values before it
        // give offset 52. The twentieth value is 100 + 19 = 119, so the list keeps the front and
        // drops the tail.
        EXPECT_EQ(be::Get16(m.data() + 8 + 6 + 2 * 19), 119);
    });
}

TEST_F(TrkappWatch, StartBeforeInitialisationIsReported) {
    Configure(Config{true, 0, 1, 0});
    Run([] {
        Take();
        // Puts the module back to its state before initialisation, so the start that follows must
        // report error 139 and post nothing.
        TRKAPP_WatchResetForTest();
        TRKAPP_WatchListStart();
        EXPECT_TRUE(perstest::Reported(139));
        EXPECT_TRUE(Take().all.empty());
    });
}

}  // namespace

}  // namespace trkapp_watch_test
