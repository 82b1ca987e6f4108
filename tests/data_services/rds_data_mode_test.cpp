// The channel personality record, the data mode machine and its automatic
// timer on a running radio, in virtual time.
#include "data_services/rds_data_mode.h"

#include <gtest/gtest.h>

#include <cyg/kernel/kapi.h>

#include <algorithm>
#include <tuple>
#include <vector>

#include "data_services/rds_channel.h"
#include "data_services/rds_source_slots.h"
#include "pers/pers_host.h"
#include "pers/pers_services.h"
#include "data_services/rds_dispatch.h"
#include "system/os_heap.h"
#include "tests/data_services/rds_out_support.h"

namespace rds_data_mode_test {

namespace {

using rdsout::Pump;

void Advance(unsigned ms) {
    for (unsigned t = 0; t < ms; t += 10) {
        cyg_thread_delay(1);
        Pump();
    }
}

RDS_DataModeView View() {
    RDS_DataModeView v{};
    RDS_GetDataModeView(&v);
    return v;
}

// System notices {kind, on, value} seen.
std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> Notices() {
    std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> out;
    for (const auto& s : rdsout::Taken(PERS_MSG_SYSTEM_NOTICE)) out.emplace_back(s.Word(12), s.Word(16), s.bytes[20]);
    return out;
}

// A fresh machine and personality record, as at PERS start.
void Fresh() {
    RDS_DataModeResetForTest();
    RDS_DataModeInit();
    RDS_SlotsInit();
    Pump();
    rdsout::Log().clear();
}

class DataMode : public rdsout::Fixture {
protected:
    // Personalities 0 and 1 get the values.
    static void Set(std::vector<std::pair<uint32_t, uint32_t>> values) {
        edit = [values](chtest::ConfigEdit& c) {
            for (uint32_t r = 0; r < 2; ++r) {
                for (const auto& [id, v] : values) c.Set(id, r, {v});
            }
        };
    }
    void TearDown() override {
        RDS_DataModeResetForTest();
        edit = nullptr;
        rdsout::Fixture::TearDown();
    }
};

TEST_F(DataMode, PersonalityIsValidOnlyAfterTheFirstChannelAndAChangePosts141D) {
    SetUp();
    rdsout::OnRadio([] {
        Fresh();
        uint16_t v = 0x55;
        EXPECT_EQ(RDS_GetFlagAndValue(&v), 0);
        EXPECT_EQ(v, 0);
        RDS_OnChannelEntry(1, 1);  // channel 1: personality 0, the first channel
        Pump();
        EXPECT_EQ(RDS_GetFlagAndValue(&v), 1);
        EXPECT_EQ(v, 0);
        EXPECT_TRUE(View().initialised);
        RDS_OnChannelEntry(2, 1);  // the same personality
        Pump();
        EXPECT_TRUE(rdsout::Taken(RDS_MSG_PERSONALITY_CHANGE).empty());
        RDS_OnChannelEntry(5, 7);  // channel 5: personality 1
        Pump();
        const auto change = rdsout::Taken(RDS_MSG_PERSONALITY_CHANGE);
        ASSERT_EQ(change.size(), 1u);
        EXPECT_EQ(change[0].bytes.size(), RDS_MSG_PERSONALITY_CHANGE_BYTES);
        EXPECT_EQ(change[0].Word(8), 7u);
        EXPECT_EQ(RDS_GetFlagAndValue(&v), 1);
        EXPECT_EQ(v, 1);
        RDS_InvalidatePersonality();
        EXPECT_EQ(RDS_GetFlagAndValue(&v), 0);
    });
}

// Call processing's channel selection drives the record: the first selected
// channel runs the start-up evaluation there (its level-0 reset comes now,
// not at the first data session), no selected channel invalidates the
// record, and a scan report's word reaches the personality change.
TEST_F(DataMode, SelectedChannelMakesItsPersonalityCurrentAndNoChannelInvalidatesIt) {
    SetUp();
    rdsout::OnRadio([] {
        Fresh();
        RDS_NoteSelectedChannel(1, 0);
        Pump();
        uint16_t v = 0x55;
        EXPECT_EQ(RDS_GetFlagAndValue(&v), 1);
        EXPECT_EQ(v, 0);
        EXPECT_TRUE(View().initialised);
        EXPECT_EQ(rdsout::Taken(RDS_EVT_DATA_MODE_RESET).size(), 1u);
        RDS_ClearSelectedChannel();
        EXPECT_EQ(RDS_GetFlagAndValue(&v), 0);
        rdsout::Log().clear();
        RDS_NoteSelectedChannel(5, 1);  // a scan report: personality 1
        Pump();
        const auto change = rdsout::Taken(RDS_MSG_PERSONALITY_CHANGE);
        ASSERT_EQ(change.size(), 1u);
        EXPECT_EQ(change[0].Word(8), 1u);
        EXPECT_EQ(RDS_GetFlagAndValue(&v), 1);
        EXPECT_EQ(v, 1);
        EXPECT_TRUE(rdsout::Taken(RDS_EVT_DATA_MODE_RESET).empty());  // evaluated once
    });
}

// The start-up evaluation runs once, on the first event: with nothing
// configured the level is 0 (event 0x1400); a start then goes to state 2.
TEST_F(DataMode, AutomaticTimerStopsTheModeAfterItsTimeAndNeverRunsWithoutOne) {
    for (const uint32_t seconds : {0u, 5u}) {
        Set({{RDS_PARAM_DATA_TIMER_SECONDS, seconds}});
        SetUp();
        static uint32_t s;
        s = seconds;
        rdsout::OnRadio([] {
            Fresh();
            // A received request of data service 2 whose record asks for
            // radio event {6, 0} when the timer ends it.
            auto* record = static_cast<RDS_IncomingRecord*>(OS_Malloc(sizeof(RDS_IncomingRecord)));
            *record = RDS_IncomingRecord{};
            record->flag81 = 1;
            RDS_DataRequest request{};
            request.direction = RDS_DIR_INCOMING;
            request.service = 2;
            request.record = record;
            RDS_SetCurrentRequest(2, &request);
            struct Drop {
                RDS_IncomingRecord* record;
                ~Drop() {
                    RDS_SetCurrentRequest(2, nullptr);
                    OS_Free(record);
                }
            } drop{record};
            const auto timeoutEvent = std::pair<uint32_t, uint32_t>{6, 0};
            const uint32_t notices = PERS_ServicesGetState()->data_mode_notices;
            RDS_StartServiceFsm();
            Pump();
            EXPECT_GT(PERS_ServicesGetState()->data_mode_notices, notices);  // the host is told
            EXPECT_EQ(View().state, 2u);
            EXPECT_EQ(View().level, 1u);
            EXPECT_EQ(View().flag_b, 1);
            EXPECT_EQ(View().timer_running, s != 0 ? 1 : 0) << s;
            rdsout::Log().clear();
            Advance(4900);
            EXPECT_EQ(View().state, 2u) << s;
            Advance(200);
            if (s == 0) {
                EXPECT_EQ(View().state, 2u);
                const auto events = rdsout::RadioEvents();
                EXPECT_EQ(std::count(events.begin(), events.end(), timeoutEvent), 0);
                return;
            }
            EXPECT_EQ(View().state, 0u);
            EXPECT_EQ(View().level, 0u);
            EXPECT_EQ(rdsout::Taken(RDS_EVT_DATA_MODE_RESET).size(), 1u);
            const auto events = rdsout::RadioEvents();
            EXPECT_EQ(std::count(events.begin(), events.end(), timeoutEvent), 1);
            const auto level = rdsout::Taken(RDS_MSG_DATA_MODE_LEVEL);
            ASSERT_EQ(level.size(), 1u);
            EXPECT_EQ(level[0].Word(12), 0u);
            EXPECT_EQ(Notices(), (std::vector<std::tuple<uint32_t, uint32_t, uint32_t>>{{10, 1, 0}}));
        });
    }
}

TEST_F(DataMode, StartInStatesTwoAndFourOnlyRestartsTheTimer) {
    Set({{RDS_PARAM_DATA_TIMER_SECONDS, 10}});
    SetUp();
    rdsout::OnRadio([] {
        for (const uint32_t state : {2u, 4u}) {
            Fresh();
            RDS_DataModeStart();  // state 2
            if (state == 4) RDS_DataModeEvent(RDS_DM_ALLOWED, false, false);
            Pump();
            ASSERT_EQ(View().state, state);
            Advance(4000);
            rdsout::Log().clear();
            RDS_DataModeStart();
            Pump();
            EXPECT_EQ(View().state, state);
            EXPECT_TRUE(rdsout::Log().empty()) << state;  // no notice, no level, no reset
            Advance(9500);
            EXPECT_EQ(View().state, state) << "restarted at 4 s: ends at 14 s";
            Advance(1000);
            EXPECT_EQ(View().state, state == 2 ? 0u : 1u);
        }
    });
}

// Steps of the machine from state 0: {event, force, state, level, notices}.
TEST_F(DataMode, EventsMoveTheStateLevelAndNotices) {
    using Notice = std::tuple<uint32_t, uint32_t, uint32_t>;
    struct Step {
        uint32_t event;
        bool raised;
        uint32_t state;
        uint32_t level;
        std::vector<Notice> notices;
        bool reset;  // event 0x1400
    };
    Set({{RDS_PARAM_RAISED_LEVEL_B, 1}});
    SetUp();
    rdsout::OnRadio([] {
        Fresh();
        const Step steps[] = {
            {RDS_DM_ALLOWED, false, 1, 2, {}, false},                      // 0x1150B: level 2 in state 1
            {RDS_DM_EVENT3, false, 5, 3, {{9, 0, 0}}, false},               // new state 5
            {RDS_DM_EVENT3, false, 1, 2, {{9, 1, 0}}, false},               // back to 1: notice 9 on
            {RDS_DM_START, false, 4, 2, {{10, 0, 0}}, false},               // 4: 0x1150B raises it
            {RDS_DM_STOP, true, 1, 2, {{10, 1, 2}}, false},                 // raised: value 2
            {RDS_DM_NOT_ALLOWED, false, 0, 0, {}, true},                    // level 0: 0x1400
            {RDS_DM_STOP, true, 0, 0, {{10, 1, 2}}, true},                  // forced, unchanged state
            {RDS_DM_EVENT5, false, 0, 0, {}, false},                        // 0 -> 0 unforced
            {RDS_DM_EVENT3, true, 3, 3, {{10, 1, 2}, {9, 0, 0}}, false},    // new state 3: 10 on, then 9 off
            {RDS_DM_CLEAR, false, 2, 1, {{10, 0, 0}}, false},               // 3 -> 2
            {RDS_DM_ALLOWED, false, 4, 2, {}, false},                       // 2 -> 4: event 6 tells nothing
            {RDS_DM_NOT_ALLOWED, false, 2, 1, {}, false},                   // 4 -> 2
            {RDS_DM_EVENT4, false, 3, 3, {{10, 1, 0}, {9, 0, 0}}, false},   // 2 -> 3
            {RDS_DM_ALLOWED, false, 5, 3, {}, false},                       // 3 -> 5: event 6 tells nothing
            {RDS_DM_NOT_ALLOWED, false, 3, 3, {}, false},                   // 5 -> 3: event 7 tells nothing
            {RDS_DM_NOT_ALLOWED, false, 3, 3, {}, false},                   // 3 stays
            {RDS_DM_EVENT5, false, 0, 0, {{9, 1, 0}}, true},                // 3 -> 0: notice 9 on
            {RDS_DM_START, false, 2, 1, {{10, 0, 0}}, false},               // 0 -> 2
            {RDS_DM_CLEAR, false, 0, 0, {{10, 1, 0}}, true},                // 2 -> 0: notice 10 on
        };
        RDS_DataModeRefresh();  // the start-up evaluation
        Pump();
        for (const Step& st : steps) {
            rdsout::Log().clear();
            RDS_DataModeEvent(st.event, st.event == RDS_DM_STOP, st.raised);
            Pump();
            EXPECT_EQ(View().state, st.state) << "event " << st.event;
            EXPECT_EQ(View().level, st.level) << "event " << st.event;
            EXPECT_EQ(Notices(), st.notices) << "event " << st.event;
            EXPECT_EQ(!rdsout::Taken(RDS_EVT_DATA_MODE_RESET).empty(), st.reset) << "event " << st.event;
        }
    });
}

TEST_F(DataMode, HoldPausesTheTimerAndItsEndResumesTheRest) {
    Set({{RDS_PARAM_DATA_TIMER_SECONDS, 10}});
    SetUp();
    rdsout::OnRadio([] {
        Fresh();
        RDS_DataModeStart();
        Pump();
        Advance(3000);
        RDS_DataModeOnHold(1);
        EXPECT_TRUE(RDS_IsDataModeHeld());
        EXPECT_EQ(View().timer_running, 0);
        Advance(20000);
        EXPECT_EQ(View().state, 2u);
        RDS_DataModeOnHold(0);  // timer mode 0: resumes the 7 s left
        EXPECT_EQ(View().timer_running, 1);
        Advance(6900);
        EXPECT_EQ(View().state, 2u);
        Advance(200);
        EXPECT_EQ(View().state, 0u);

        // A restart while held starts the timer paused, with its full time.
        RDS_DataModeStart();
        Pump();
        Advance(3000);
        RDS_DataModeOnHold(1);
        RDS_DataModeStart();  // state 2: restarts the timer
        EXPECT_EQ(View().timer_running, 0);
        EXPECT_NEAR(static_cast<double>(View().remaining_ms), 10000, 20);
        Advance(20000);
        EXPECT_EQ(View().state, 2u);
        RDS_DataModeOnHold(0);
        Advance(9900);
        EXPECT_EQ(View().state, 2u);
        Advance(200);
        EXPECT_EQ(View().state, 0u);
    });
}

// The start-up evaluation by the channel's data mode switch (0x1150A), data
// mode at start (0x11400) and the request source slots' mode byte: state 4
// only with mode byte 0, state 1 only with a mode byte other than 1, else
// state 2 with data mode at start, else state 0.
TEST_F(DataMode, StartUpEvaluationByTheSwitchesAndTheModeByte) {
    using Notice = std::tuple<uint32_t, uint32_t, uint32_t>;
    struct Case {
        uint32_t allowed, at_start;
        bool mode_byte;
        uint32_t state, level;
        std::vector<Notice> notices;
    };
    for (const Case& c : {Case{1, 1, false, 4, 2, {{10, 0, 1}}}, Case{1, 1, true, 2, 1, {{10, 0, 1}}},
                         Case{1, 0, false, 1, 2, {}}, Case{1, 0, true, 0, 0, {}}, Case{0, 1, false, 2, 1, {{10, 0, 1}}},
                         Case{0, 0, false, 0, 0, {}}}) {
        Set({{RDS_PARAM_DATA_MODE_ALLOWED, c.allowed},
             {RDS_PARAM_DATA_MODE_AT_START, c.at_start},
             {RDS_PARAM_RAISED_LEVEL_B, 1}});
        SetUp();
        static Case k;
        k = c;
        rdsout::OnRadio([] {
            SCOPED_TRACE(testing::Message() << "allowed " << k.allowed << " at start " << k.at_start << " mode byte "
                                            << k.mode_byte);
            Fresh();
            if (k.mode_byte) {
                uint8_t m[RDS_MSG_SOURCE_REQUEST_BYTES] = {};
                *reinterpret_cast<OS_Message*>(m) = OS_Message{sizeof m, RDS_MSG_SOURCE_REQUEST, OS_MSG_KIND_QUEUED};
                be::Put32(m + 12, 4);  // the source mode, on
                m[16] = 1;
                RDS_HandleSourceRequest1C71(reinterpret_cast<const OS_Message*>(m));
                ASSERT_EQ(RDS_GetSlotsModeByte(), 1);
                RDS_DataModeResetForTest();  // a machine not yet evaluated
                RDS_DataModeInit();
                Pump();
                rdsout::Log().clear();
            }
            RDS_DataModeRefresh();
            Pump();
            EXPECT_EQ(View().state, k.state);
            EXPECT_EQ(View().level, k.level);
            EXPECT_EQ(Notices(), k.notices);
            EXPECT_EQ(View().timer_running, 0) << "no time configured";
        });
    }
}

}  // namespace

}  // namespace rds_data_mode_test
