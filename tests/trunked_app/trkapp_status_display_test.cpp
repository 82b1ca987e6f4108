// The trunked status display: channel status records of the core and the
// API's session units turn into radio events, service indications (0x1C86),
// name lines (0x1C82), quality samples and display functions.
#include "trunked_app/trkapp_status_display.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "api/standin_api_units.h"
#include "pers/pers_requests.h"
#include "pers/pers_radio_status.h"
#include "signalling/stun/sig_stun.h"
#include "system/be_bytes.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "system/util_standin_log.h"
#include "mpt1327/stack/mpt_common.h"
#include "tests/drivers/driver_support.h"
#include "tests/trunking/trk_fixture.h"
#include "trunked_app/standin_trkapp_display.h"
#include "trunked_app/trkapp_posts.h"

namespace trkapp_status_display_test {

namespace {

// The radio status service's sample intake: pairs taken, the last pair.
uint32_t SignalSamples(uint16_t* first, uint16_t* second) {
    // Either pointer may be null when only the count matters. The count runs on from the reset in
    // OnBoard and is not touched by Take, which is why the tests expect 1, then 2, and not a
    // number per step.
    const PERS_RadioStatusState* s = PERS_RadioStatusGetStateForTest();
    if (first != nullptr) *first = s->last;
    if (second != nullptr) *second = s->last_second;
    return s->samples;
}

// Defaults describe a control channel in service, with no traffic and kind 1, so that a test names
// only the fields it is about. Designated initializers must follow the order of declaration, so
// moving a field can break the tests that use it.
struct Status {
    uint16_t channel = 0;
    uint32_t traffic = 0;
    int16_t level = -90;
    uint16_t quality = 7;
    uint16_t cls = 3;
    uint32_t kind = 1;
    uint16_t system = 0x1234;
    uint8_t indicator = 0;
    uint8_t show = 1;
};

// Codes in order of arrival, filled by the listener that OnBoard registers. They pile up until
// Take clears them.
std::vector<uint32_t> g_events;
void OnRadioEvent(uint32_t code) { g_events.push_back(code); }

// The "PERS task"'s messages of that number since the last take, and
// everything it was posted (call-messages run).
std::vector<std::vector<uint8_t>> g_msgs;
void Drain() {
    // Repeats until a pass takes nothing, because handling one message can post another. The bytes
    // are copied and appended, so the tests can look at a message after the callback has ended.
    while (drvtest::TakeMessages(OS_TASK_PERS, [](OS_Message* msg) {
               const auto* b = reinterpret_cast<const uint8_t*>(msg);
               g_msgs.emplace_back(b, b + msg->length);
           }) != 0) {
    }
}

// The (value, word) pairs of the 0x1C86 notices; taken.
std::vector<std::pair<uint32_t, uint32_t>> Notices() {
    // Reads the collected messages without removing them. A second call returns the same notices
    // plus newer ones, and only Take empties the list.
    Drain();
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (const auto& m : g_msgs) {
        if (reinterpret_cast<const OS_Message*>(m.data())->number != PERS_MSG_NOTICE) continue;
        // The value is at the start of the body and the word 8 bytes in; the four bytes between
        // them are not looked at.
        const uint8_t* body = m.data() + PERS_REQUEST_HEAD_BYTES;
        out.emplace_back(be::Get32(body), be::Get32(body + 8));
    }
    return out;
}

// Like Notices this leaves the messages in place, so both can be asked about the same step in
// either order.
uint32_t Count(uint16_t number) {
    Drain();
    uint32_t n = 0;
    for (const auto& m : g_msgs) n += reinterpret_cast<const OS_Message*>(m.data())->number == number ? 1 : 0;
    return n;
}

// Ends a step. Draining comes first, so that messages still waiting are dropped with this step and
// do not turn up in the next. The call counts are reset as well, but the unit's status and the
// sample count live on.
void Take() {
    Drain();
    g_msgs.clear();
    g_events.clear();
    STANDIN_Reset();
}

// Posts the record as the trunking core does and lets the "PERS task" run.
void Post(const Status& s) {
    // Starts from zeros, so fields without a member in Status are 0. Numbers are written
    // big-endian at the record's own offsets.
    uint8_t r[TRKAPP_CHANNEL_STATUS_SIZE] = {};
    be::Put16(r + TRKAPP_CS_CHANNEL_AT, s.channel);
    be::Put32(r + TRKAPP_CS_TRAFFIC_AT, s.traffic);
    // The cast keeps the bit pattern of a negative level: -90 is stored as 0xFFA6.
    be::Put16(r + TRKAPP_CS_LEVEL_AT, static_cast<uint16_t>(s.level));
    be::Put16(r + TRKAPP_CS_QUALITY_AT, s.quality);
    be::Put16(r + TRKAPP_CS_CLASS_AT, s.cls);
    be::Put32(r + TRKAPP_CS_KIND_AT, s.kind);
    be::Put16(r + TRKAPP_CS_SYSTEM_AT, s.system);
    r[TRKAPP_CS_INDICATOR_AT] = s.indicator;
    r[TRKAPP_CS_SHOW_AT] = s.show;
    TRKAPP_PostChannelStatus(r);
    // When Post returns, the status has been handled, and the checks can follow at once.
    Drain();
}

// Unlike g_events this is cleared only by OnBoard, so it covers a whole test body.
std::vector<uint32_t> g_valid;
void OnValid(uint32_t valid) { g_valid.push_back(valid); }

// Runs a test body on the simulated board from a known state: unit 0 current, display free,
// statistics and status reset. The listener is registered before the first Take, so nothing from
// the setup reaches the body. Afterwards the listener is removed again, so that it does not stay
// registered for the next test. The result tells whether the body ended in a fatal stop.
template <typename F>
drvtest::Result OnBoard(F body) {
    return drvtest::OnBoard([body] {
        TRKAPP_StatusDisplayResetForTest();
        API_SetCurrentSessionUnitForTest(0);
        TRKAPP_SetDisplayFreeForTest(true);
        PERS_RadioStatusResetForTest();
        SIG_StunResetForTest();
        SIG_InitRadioEventList();
        SIG_AddRadioEventListener(&OnRadioEvent);
        g_valid.clear();
        Take();
        body();
        Take();
        SIG_RemoveRadioEventListener(&OnRadioEvent);
        SIG_StunResetForTest();
        TRKAPP_StatusDisplayResetForTest();
    });
}

// Follows one unit through changing states. Radio events mark changes, while a notice goes out for
// every status. The notice's word depends on kind and indicator: kind 1 gives 5 with indicator 0
// and 3 with indicator 1, kind 2 gives 4, and kind 3 gives 10 or 9. Each step starts from the
// state the one before left.
TEST(TrkAppStatusDisplay, ControlChannelKindsGiveRadioEventsAndServiceNotices) {
    const auto r = OnBoard([] {
        Post(Status{.channel = 100, .kind = 1});
        EXPECT_EQ(g_events, (std::vector<uint32_t>{0})) << "the forced first channel is announced";
        EXPECT_EQ(Notices(), (std::vector<std::pair<uint32_t, uint32_t>>{{0, 5}}));
        EXPECT_EQ(Count(PERS_MSG_1C82), 1u) << "the site name line";
        EXPECT_EQ(STANDIN_Count("TRKAPP_DisplayInServiceA"), 1u);
        EXPECT_EQ(TRKAPP_GetServiceIndicator(), 1);
        EXPECT_EQ(TRKAPP_GetStatusWordB(), 100);
        EXPECT_EQ(TRKAPP_GetStatusWordA(), 0x1234);
        Take();

        // The second, identical status must add a notice and a display call, but no second radio
        // event.
        Post(Status{.channel = 101, .kind = 2});
        Post(Status{.channel = 101, .kind = 2});
        EXPECT_EQ(g_events, (std::vector<uint32_t>{3})) << "radio event 3 once";
        EXPECT_EQ(Notices(), (std::vector<std::pair<uint32_t, uint32_t>>{{0, 4}, {0, 4}}));
        EXPECT_EQ(STANDIN_Count("TRKAPP_DisplayNoServiceA"), 2u);
        EXPECT_FALSE(TRKAPP_IsSignalValid());
        Take();

        // Back in service on the same channel: event 2, the new channel is
        // announced, the pending show counts as a change and the trunked
        // display's change function runs.
        Post(Status{.channel = 101, .kind = 1, .indicator = 1});
        EXPECT_EQ(g_events, (std::vector<uint32_t>{2, 0}));
        EXPECT_EQ(Notices(), (std::vector<std::pair<uint32_t, uint32_t>>{{0, 3}}));
        EXPECT_EQ(STANDIN_Count("TRKAPP_DisplayChanged"), 1u);
        EXPECT_TRUE(TRKAPP_IsSignalValid());
        Take();

        // Kind 3 also counts as leaving service, so event 3 comes once for both. The change of the
        // indicator shows only in the notices.
        Post(Status{.channel = 101, .kind = 3, .indicator = 1});
        Post(Status{.channel = 101, .kind = 3, .indicator = 0});
        EXPECT_EQ(Notices(), (std::vector<std::pair<uint32_t, uint32_t>>{{0, 9}, {0, 10}}));
        EXPECT_EQ(g_events, (std::vector<uint32_t>{3}));
    });
    EXPECT_FALSE(r.fatal);
}

// The cases form a sequence, each compared with the channel and system code left by the one
// before. Reordering them changes the expected counts.
TEST(TrkAppStatusDisplay, NameLineOnlyWhenTheChannelChanges) {
    const auto r = OnBoard([] {
        struct Case {
            const char* what;
            Status status;
            uint32_t lines;
        };
        const Case cases[] = {
            {"first control status (forced)", {.channel = 100, .kind = 1}, 1},
            {"the same control channel", {.channel = 100, .kind = 1}, 0},
            {"another system code", {.channel = 100, .kind = 1, .system = 9}, 1},
            {"traffic channel", {.channel = 0x4001, .traffic = 1}, 1},
            {"traffic on the same channel", {.channel = 0x4001, .traffic = 2}, 0},
            {"display busy", {.channel = 0x4002, .traffic = 1}, 0},
        };
        for (const Case& c : cases) {
            // The label itself selects the busy display, so rewording that case's text would
            // change what is tested. Its channel 0x4002 is new, and only the busy display can hold
            // back the line.
            TRKAPP_SetDisplayFreeForTest(std::strcmp(c.what, "display busy") != 0);
            Post(c.status);
            EXPECT_EQ(Count(PERS_MSG_1C82), c.lines) << c.what;
            // Clears the counted lines but not the unit's last channel, on which the next case
            // depends.
            Take();
        }
    });
    EXPECT_FALSE(r.fatal);
}

// On a control channel the sample is the pair 0xF0FF and 0xB0FF whatever the record says. On the
// traffic channel 0x4001 the quality 7 and class 3 are passed on as they are.
TEST(TrkAppStatusDisplay, QualitySamplesByChannel) {
    const auto r = OnBoard([] {
        uint16_t a = 0, b = 0;
        Post(Status{.channel = 100, .quality = 7, .cls = 3, .kind = 1});
        EXPECT_EQ(SignalSamples(&a, &b), 1u);
        EXPECT_EQ(a, 0xF0FF);
        EXPECT_EQ(b, 0xB0FF);
        Post(Status{.channel = 0x4001, .traffic = 1, .quality = 7, .cls = 3});
        EXPECT_EQ(SignalSamples(&a, &b), 2u);
        EXPECT_EQ(a, 7);
        EXPECT_EQ(b, 3);
        EXPECT_EQ(TRKAPP_GetUnitChannel(0), 0x4001);
        EXPECT_EQ(TRKAPP_GetUnitSystemCode(0), 0) << "a traffic channel has no system code";
        // Another unit current: unit 0 is kept but gives no samples.
        API_SetCurrentSessionUnitForTest(1);
        Post(Status{.channel = 0x4001, .traffic = 1});
        // The status was still for unit 0, but with unit 1 current the count stays at 2.
        EXPECT_EQ(SignalSamples(nullptr, nullptr), 2u);
    });
    EXPECT_FALSE(r.fatal);
}

// A unit that is not current still sends its notice and informs the API, but leaves the display
// functions alone. Once it is current the same call drives them too. The states 4, 3 and 1 appear
// as notice words 4, 3 and 5.
TEST(TrkAppStatusDisplay, ApiUnitServiceShowsTheUnitAndDisplayFunctionsOnlyWhenCurrent) {
    const auto r = OnBoard([] {
        TRKAPP_SetUnitService(2, 4, "Net B", 22, "x");
        EXPECT_EQ(Notices(), (std::vector<std::pair<uint32_t, uint32_t>>{{2, 4}}));
        EXPECT_EQ(STANDIN_Count("TRKAPP_DisplayNoServiceA"), 0u);
        EXPECT_EQ(STANDIN_Count("API_SetUnitService"), 1u);
        EXPECT_EQ(STANDIN_Value(1), 0u) << "told the API: not in service";
        Take();

        API_SetCurrentSessionUnitForTest(2);
        TRKAPP_SetSignalValidCallback(&OnValid);
        TRKAPP_SetUnitService(2, 4, "Net B", 22, nullptr);
        EXPECT_EQ(STANDIN_Count("TRKAPP_DisplayNoServiceA"), 1u);
        EXPECT_EQ(g_events, (std::vector<uint32_t>{2, 0})) << "forced refresh of the current unit";
        TRKAPP_SetUnitService(2, 3, "Net B", 22, nullptr);
        TRKAPP_SetUnitService(2, 1, "Net B", 22, nullptr);
        EXPECT_EQ(Notices(), (std::vector<std::pair<uint32_t, uint32_t>>{{2, 4}, {2, 3}, {2, 5}}));
        // Three states give just two calls: 0 for state 4 and 1 for state 3. State 1 is in service
        // as well, so validity does not change and the callback stays quiet.
        EXPECT_EQ(g_valid, (std::vector<uint32_t>{0, 1}));
        EXPECT_EQ(TRKAPP_GetServiceIndicator(), 1);
    });
    EXPECT_FALSE(r.fatal);
}

// The first sample comes with the call itself and later ones from a timer that runs while an API
// unit is current. The quality 42 is passed on a hundredfold, as 4200.
TEST(TrkAppStatusDisplay, CurrentApiUnitRefreshesEvery500Ms) {
    const auto r = OnBoard([] {
        API_SetCurrentSessionUnitForTest(1);
        TRKAPP_SetUnitSignal(1, -70, "dB", 5, 42, 2);
        uint16_t a = 0, b = 0;
        EXPECT_EQ(SignalSamples(&a, &b), 1u);
        EXPECT_EQ(a, 4200);
        EXPECT_EQ(b, 0xB0FF);
        EXPECT_EQ(TRKAPP_GetSignalLevel(), -70);
        // Just over one period of 500 ms, so one expiry falls inside it and the second does not.
        // The drain afterwards lets the expiry take effect before the count is read.
        OS_SleepMs(520);
        Drain();
        EXPECT_EQ(SignalSamples(nullptr, nullptr), 2u) << "the refresh timer's expiry";
        // Unit 0 current again: its refresh deletes the timer.
        API_SetCurrentSessionUnitForTest(0);
        TRKAPP_RefreshUnitDisplay(0);
        // Two periods long, so a timer that was still running would have added samples.
        OS_SleepMs(1000);
        Drain();
        EXPECT_EQ(SignalSamples(nullptr, nullptr), 2u);
        // Unit 1 set while not current: no sample, no timer.
        TRKAPP_SetUnitSignal(1, -70, "dB", 5, 42, 2);
        EXPECT_EQ(SignalSamples(nullptr, nullptr), 2u);
    });
    EXPECT_FALSE(r.fatal);
}

// Bad arguments are reported by number and change nothing. The callback cases depend on their
// order: the null one must leave the slot free, so that the last case registers once without an
// error and is reported at its second call.
TEST(TrkAppStatusDisplay, ReportsForBadUnitsAndCallbacks) {
    const auto r = OnBoard([] {
        struct Case {
            const char* what;
            void (*call)();
            uint32_t code;
        };
        const Case cases[] = {
            {"signal of unit 0", [] { TRKAPP_SetUnitSignal(0, -50, "", 0, 0, 0); }, 183},
            {"signal of unit 4", [] { TRKAPP_SetUnitSignal(4, -50, "", 0, 0, 0); }, 183},
            {"service of unit 0", [] { TRKAPP_SetUnitService(0, 4, "", 0, ""); }, 208},
            {"null callback", [] { TRKAPP_SetSignalValidCallback(nullptr); }, 608},
            {"second callback",
             [] {
                 TRKAPP_SetSignalValidCallback(&OnValid);
                 TRKAPP_SetSignalValidCallback(&OnValid);
             },
             609},
        };
        for (const Case& c : cases) {
            c.call();
            EXPECT_TRUE(drvtest::Reported(c.code)) << c.what;
        }
        TRKAPP_UnitStatus s{};
        // Unit 0 was the target of two of the bad calls, yet it still holds its initial values,
        // such as level -141 and not the -50 passed in.
        ASSERT_TRUE(TRKAPP_GetUnitStatusForTest(0, &s));
        EXPECT_EQ(s.ident, 1u);
        EXPECT_EQ(s.signal_level, -141);
        EXPECT_STREQ(s.level_text, "RSSI");
        EXPECT_EQ(Notices().size(), 0u) << "nothing shown for a bad unit";
    });
    EXPECT_FALSE(r.fatal);
}

// Runs the real path from the trunking core to the display's unit 0, so it fails if writer and
// reader of the record disagree on an offset. The events depend on the order of the cases: service
// is lost, regained, lost and regained, giving 3, 2, 3, 2. The traffic channel then finds the unit
// already in service and adds no event.
TEST(TrkAppStatusDisplay, TheCoresChannelStatusReachesUnitZero) {
    // The record as the trunking core writes it, read here: control channel
    // 0x0155 (allowed), system 0x2BCD, level -95.5 dBm, decode quality 10000
    // (no frames yet), recent quality 7777. In service the core gives kind
    // 0, or 1 with the site lock; both are in service.
    struct Case {
        const char* what;
        uint8_t on_control, in_service, site_lock;
        uint32_t acq_state;
        uint32_t service_state;
        std::vector<std::pair<uint32_t, uint32_t>> notices;
        std::vector<uint32_t> events;
        uint16_t last_channel, last_system;
    };
    const Case cases[] = {
        {"no service", 1, 0, 0, Huntg_St, TRKAPP_SERVICE_NONE, {{0, 4}}, {3}, 0x0155, 0x2BCD},
        {"in service", 1, 1, 0, Svc_St, TRKAPP_SERVICE_IN, {{0, 3}}, {2}, 0x0155, 0x2BCD},
        {"service possible", 1, 0, 0, Svc_Possible_St, TRKAPP_SERVICE_KIND3, {{0, 9}}, {3}, 0x0155, 0x2BCD},
        {"in service, site lock", 1, 1, 1, Svc_St, TRKAPP_SERVICE_IN, {{0, 3}}, {2}, 0x0155, 0x2BCD},
        {"traffic channel", 0, 1, 1, Svc_St, TRKAPP_SERVICE_IN, {{0, 3}}, {}, 0x4123, 0},
    };
    const auto r = OnBoard([&cases] {
        trktest::ForgetTrunkingModules();  // also forgets the radio event listeners
        // The listener set up by OnBoard is gone at this point and has to be registered again, or
        // g_events would stay empty.
        SIG_InitRadioEventList();
        SIG_AddRadioEventListener(&OnRadioEvent);
        TRK_SetChannelAttr(TRK_PROTOCOL_MPT1327);
        TRK_SetControlChannel(0x0155, 1, 0, 0);
        TRK_SetTrafficChannel(0x4123);
        TRK_SetSystemCode(0x2BCD);
        // The level is given in tenths, -955 for -95.5 dBm. The unit keeps whole numbers and cuts
        // toward zero, so -95 is expected below and not -96.
        TRK_AddLevelSample(-955);
        TRK_RecordAveragedQuality(9600);
        TRK_RecordRecentQuality(7777);
        MPT_CcFilterFlag = 0;
        // The first status announces the channel (a forced refresh).
        TRK_SetInServiceRaw(1);
        TRK_ReportChannelStatus(1);
        Drain();
        EXPECT_EQ(g_events, (std::vector<uint32_t>{0}));
        Take();
        for (const Case& c : cases) {
            TRK_SetOnControlChannel(c.on_control);
            TRK_SetInServiceRaw(c.in_service);
            TRK_SetSiteLocked(c.site_lock, 0x0155);
            TRK_SetAcqStateForTest(c.acq_state);
            TRK_ReportChannelStatus(1);
            Drain();
            TRKAPP_UnitStatus s{};
            ASSERT_TRUE(TRKAPP_GetUnitStatusForTest(0, &s));
            EXPECT_EQ(s.service_state, c.service_state) << c.what;
            EXPECT_EQ(Notices(), c.notices) << c.what;
            EXPECT_EQ(g_events, c.events) << c.what;
            EXPECT_EQ(s.signal_level, -95) << c.what;
            // On the control channel the unit shows the core's decode quality, on the traffic
            // channel the averaged 9600 recorded above.
            EXPECT_EQ(s.quality, c.on_control != 0 ? TRK_GetDecodeQuality() : 9600) << c.what;
            EXPECT_EQ(s.last_channel, c.last_channel) << c.what;
            EXPECT_EQ(s.last_system_code, c.last_system) << c.what;
            // Both words keep the control channel and its system code even in the traffic case,
            // where the unit's last channel is 0x4123 and its system code 0.
            EXPECT_EQ(TRKAPP_GetStatusWordB(), 0x0155) << c.what;
            EXPECT_EQ(TRKAPP_GetStatusWordA(), 0x2BCD) << c.what;
            Take();
        }
        // On a traffic channel from 0x4000 the samples carry the decode
        // quality and the quality class (the core's recent quality).
        uint16_t a = 0, b = 0;
        // Reads the pair left by the last case, so the traffic channel has to stay at the end of
        // the table.
        SignalSamples(&a, &b);
        EXPECT_EQ(a, 9600);
        EXPECT_EQ(b, 7777);
        trktest::ForgetTrunkingModules();
    });
    EXPECT_FALSE(r.fatal);
}

// Flags 1 and 2 are accepted in the tests above, and 3 is the first value beyond them. Such a
// record stops the board instead of being ignored.
TEST(TrkAppStatusDisplay, TrafficFlagAboveTwoStops) {
    const auto r = OnBoard([] { Post(Status{.channel = 0x4001, .traffic = 3}); });
    EXPECT_TRUE(r.fatal);
}

}  // namespace

}  // namespace trkapp_status_display_test
