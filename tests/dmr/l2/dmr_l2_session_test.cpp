// The layer-2 session over the MAC adapter and the DSP model: a direct-mode
// session from configure to active and back, the tune and level paths that
// stop a session, the session machine's table, channel-state and burst
// reports, timeslot changes, close and the queries.
// The radio set-up and the transceiver's answers are given by hand.
#include "dmr/l2/dmr_l2_session.h"

#include <gtest/gtest.h>

#include "radio_hw/rx_status.h"
#include "tests/dmr/l2/l2_support.h"

namespace dmr_l2_session_test {

namespace {

using namespace l2test;
using dsptest::Dsp;
using dsptest::Words;
using mactest::AnswerRequest;
using mactest::Indicate;
using mactest::Payload;

constexpr uint32_t kRx = 450012500;
constexpr uint16_t kWord = 0x4012;  // timeslot 1, channel 0x12
constexpr uint16_t kCode = 7;

std::vector<uint32_t> Bits() {
    std::vector<uint32_t> v;
    for (const Event& e : Events()) v.push_back(e.bits);
    return v;
}

void*& Handle() {
    static void* handle = nullptr;
    return handle;
}

void Configure(uint32_t mode = DMR_L2_MODE_DIRECT, uint16_t word = kWord, uint32_t tx = kRx) {
    Handle() = DMR_L2SessionConfigure(kRx, tx, 3, 4, 2, 9, word, mode, kCode, 1, 5, RecordEvent);
    EXPECT_EQ(Handle(), DMR_L2GetSessionParams());
}

// The radio set-up's final answer (kind 0, or error code 7 for a failure).
void Tuned(bool ok = true) { DMR_MacTuneDone(0, ok ? 0 : 7); }

// A receiver level report as the receiver gives it to its monitors.
void Level(int16_t level, uint32_t frequency = kRx) { IOTXRX_FullLevelReport(level, frequency, 0); }

// From configure to state 8: tuned, a level, the channel started and the
// DSP's first channel-state report.
void ComeUp(uint32_t mode = DMR_L2_MODE_DIRECT, uint16_t word = kWord) {
    Configure(mode, word);
    RunCp();
    Tuned();
    Level(-900);
    RunCp();
    EXPECT_EQ(AnswerRequest(0), 1u);  // the channel start
    RunCp();
    Indicate(60, Payload({0, 2, 1, 5, 0}));
    RunCp();
    EXPECT_EQ(DMR_L2GetSessionState(), DMR_L2_SS_ACTIVE);
}

// The DSP's channel-stopped indication and the transceiver's release.
void ChannelStopAnswered() {
    Indicate(65, Payload({0}));
    EXPECT_EQ(AnswerRequest(0), 0u);
    RunCp();
}

void Fresh() {
    l2test::Fresh();
    DMR_L2SessionReset(DMR_L2_DEFAULT_TIMING);
    Dsp().SetReply(105, {.withheld = true});  // the test gives the channel-stopped indication
}

TEST(DmrL2Session, DirectModeSessionComesUpAndEnds) {
    const Result r = OnDsp([] {
        Fresh();
        const int16_t timing[8] = {100, 1100, 500, 300, 600, 200, -1000, -1130};
        DMR_L2SessionReset(timing);
        Configure();
        EXPECT_EQ(DMR_L2GetSessionState(), DMR_L2_SS_IDLE);  // the start is posted
        RunCp();
        EXPECT_EQ(DMR_L2GetSessionState(), DMR_L2_SS_TUNING);
        EXPECT_EQ(DMR_L2GetSequence(), 1u);
        // The tune: bandwidth code = channel byte 1, the four values, the radio byte.
        ASSERT_NE(Dsp().LastRequest(90), nullptr);
        EXPECT_EQ(Words(*Dsp().LastRequest(90)), (std::vector<uint16_t>{2}));
        EXPECT_EQ(DMR_MacGetState()->tune_sequence, 1u);

        Tuned();
        RunCp();
        EXPECT_EQ(DMR_L2GetSessionState(), DMR_L2_SS_TUNING);  // waiting for a level
        Level(-700, kRx + 12500);                               // another frequency
        RunCp();
        EXPECT_EQ(DMR_L2GetSessionStateForTest()->level_known, 0u);
        Level(-900);
        RunCp();
        // -900 is at or above the receiver's busy threshold (-1220): busy.
        EXPECT_EQ(DMR_L2GetSessionState(), DMR_L2_SS_STARTING);
        EXPECT_EQ(Bits(), (std::vector<uint32_t>{DMR_L2_EV_LEVEL, DMR_L2_EV_LEVEL_BUSY}));
        EXPECT_EQ(Events()[0].level, -900);
        ASSERT_NE(Dsp().LastRequest(104), nullptr);
        EXPECT_EQ(Words(*Dsp().LastRequest(104)),
                  (std::vector<uint16_t>{100, 1100, 500, 300, 600, 200, static_cast<uint16_t>(-1000), 64406}));

        EXPECT_EQ(AnswerRequest(0), 1u);
        RunCp();
        EXPECT_EQ(DMR_L2GetSessionState(), DMR_L2_SS_ACTIVATING);
        // Timeslot 1 (code 0): not mode 2, channel code, link type, mode 3, flag 0.
        ASSERT_NE(Dsp().LastRequest(106), nullptr);
        EXPECT_EQ(Words(*Dsp().LastRequest(106)), (std::vector<uint16_t>{0, 1, kCode, 1, 1, 0}));
        EXPECT_FALSE(DMR_L2SessionCanTransmit());

        Indicate(60, Payload({0, 2, 1, 5, 0}));
        RunCp();
        EXPECT_EQ(DMR_L2GetSessionState(), DMR_L2_SS_ACTIVE);
        EXPECT_TRUE(DMR_L2SessionCanTransmit());
        EXPECT_EQ(Events().back().bits, DMR_L2_EV_IDLE);
        EXPECT_EQ(Events().back().counter, 5u);
        EXPECT_EQ(SYSERR_RecentCount(), 0u);

        // End: the channel stops at the DSP, then event bits 0x1.
        DMR_L2SessionEnd(Handle());
        RunCp();
        EXPECT_EQ(DMR_L2GetSessionState(), DMR_L2_SS_STOPPING);
        EXPECT_EQ(Dsp().CountRequests(105), 1u);
        ChannelStopAnswered();
        EXPECT_EQ(DMR_L2GetSessionState(), DMR_L2_SS_IDLE);
        EXPECT_EQ(Events().back().bits, DMR_L2_EV_STOPPED);
        EXPECT_EQ(SYSERR_RecentCount(), 0u);
    });
    EXPECT_FALSE(r.fatal);
}

// Ended before the tune finished: the session waits for the tune in state 3
// and stops without measuring a level.
TEST(DmrL2Session, ConfigureThenEndAtOnceStopsWhenTheTuneEnds) {
    static const struct {
        bool ok;
        uint32_t bits;
    } cases[] = {{true, DMR_L2_EV_STOPPED}, {false, DMR_L2_EV_START_FAILED}};
    for (const auto& c : cases) {
        static const auto* cur = &c;
        cur = &c;
        const Result r = OnDsp([] {
            Fresh();
            Configure(DMR_L2_MODE_DIRECT, kWord, kRx + 1);
            DMR_L2SessionEnd(Handle());
            RunCp();
            EXPECT_EQ(DMR_L2GetSessionState(), DMR_L2_SS_TUNING_STOP);
            Tuned(cur->ok);
            RunCp();
            EXPECT_EQ(DMR_L2GetSessionState(), DMR_L2_SS_IDLE);
            EXPECT_EQ(Bits(), (std::vector<uint32_t>{cur->bits}));
            // Nothing later: no level timer, no level report.
            Level(-900);
            cyg_thread_delay(20);
            RunCp();
            EXPECT_EQ(Events().size(), 1u);
            // Transmit and receive values both set: the failure is reported.
            EXPECT_EQ(dsptest::Reported(560), !cur->ok);
            EXPECT_FALSE(dsptest::Reported(623));
        });
        EXPECT_FALSE(r.fatal) << c.ok;
    }
}

// Ended after the set-up answered but before a level came: the session
// stops at once (the level it waited for no longer comes).
TEST(DmrL2Session, EndWhileWaitingForTheLevelStops) {
    const Result r = OnDsp([] {
        Fresh();
        Configure();
        RunCp();
        Tuned();
        RunCp();
        EXPECT_EQ(DMR_L2GetSessionState(), DMR_L2_SS_TUNING);
        DMR_L2SessionEnd(Handle());
        RunCp();
        EXPECT_EQ(DMR_L2GetSessionState(), DMR_L2_SS_IDLE);
        EXPECT_EQ(Bits(), (std::vector<uint32_t>{DMR_L2_EV_STOPPED}));
        cyg_thread_delay(20);
        RunCp();
        EXPECT_EQ(Events().size(), 1u);
        EXPECT_FALSE(dsptest::Reported(623));
        EXPECT_FALSE(dsptest::Reported(450));
        EXPECT_EQ(Dsp().CountRequests(104), 0u);
    });
    EXPECT_FALSE(r.fatal);
}

TEST(DmrL2Session, NoLevelWithin150MsStopsTheSession) {
    const Result r = OnDsp([] {
        Fresh();
        Configure();
        RunCp();
        Tuned();
        RunCp();
        cyg_thread_delay(14);
        RunCp();
        EXPECT_EQ(DMR_L2GetSessionState(), DMR_L2_SS_TUNING);
        cyg_thread_delay(2);
        RunCp();
        EXPECT_TRUE(dsptest::Reported(623));
        EXPECT_TRUE(dsptest::Reported(646));
        EXPECT_EQ(DMR_L2GetSessionState(), DMR_L2_SS_IDLE);
        EXPECT_EQ(Bits(), (std::vector<uint32_t>{DMR_L2_EV_LEVEL, DMR_L2_EV_START_FAILED}));
        EXPECT_EQ(Events()[0].level, DMR_L2_NO_LEVEL);
        EXPECT_EQ(Dsp().CountRequests(104), 0u);
    });
    EXPECT_FALSE(r.fatal);
}

// A level that comes before the set-up's result waits for it; a failed
// channel start stops the session with 0x200.
TEST(DmrL2Session, LevelBeforeTheSetUpAndAFailedChannelStart) {
    const Result r = OnDsp([] {
        Fresh();
        Configure();
        RunCp();
        Level(-1300);  // below the busy threshold
        RunCp();
        EXPECT_EQ(DMR_L2GetSessionState(), DMR_L2_SS_TUNING);
        // A result of an earlier tune is not this one's.
        DMR_L2OnRadioSetup(DMR_L2GetSequence() + 1, 0);
        RunCp();
        EXPECT_EQ(DMR_L2GetSessionState(), DMR_L2_SS_TUNING);
        Tuned();
        RunCp();
        EXPECT_EQ(DMR_L2GetSessionState(), DMR_L2_SS_STARTING);
        EXPECT_EQ(Bits(), (std::vector<uint32_t>{DMR_L2_EV_LEVEL, DMR_L2_EV_LEVEL_FREE}));
        EXPECT_EQ(AnswerRequest(3), 1u);
        RunCp();
        EXPECT_TRUE(dsptest::Reported(146));
        EXPECT_EQ(DMR_L2GetSessionState(), DMR_L2_SS_IDLE);
        EXPECT_EQ(Events().back().bits, DMR_L2_EV_START_FAILED);
    });
    EXPECT_FALSE(r.fatal);
}

// Cells of the machine that change only the state or report; the cells
// with actions are covered by the flows.
TEST(DmrL2Session, MachineCells) {
    static const struct {
        uint32_t state;
        uint32_t event;
        uint32_t next;
        uint32_t error;  // 0: none
    } cases[] = {
        {0, 2, 0, 450},   {0, 8, 0, 758},   {0, 9, 0, 789},   {0, 7, 0, 0},     {0, 10, 0, 0},   {1, 0, 2, 0},
        {1, 1, 3, 0},     {1, 4, 1, 450},   {2, 0, 2, 0},     {2, 1, 3, 0},     {3, 0, 2, 0},    {3, 1, 3, 0},
        {4, 0, 5, 0},     {4, 1, 6, 0},     {4, 2, 4, 450},   {5, 0, 5, 0},     {6, 0, 5, 0},    {6, 6, 6, 450},
        {7, 7, 8, 0},     {7, 8, 7, 758},   {8, 8, 11, 0},    {8, 9, 8, 0},     {8, 7, 8, 0},    {9, 0, 9, 0},
        {9, 9, 9, 789},   {10, 1, 10, 0},   {11, 8, 11, 0},   {11, 9, 8, 0},    {11, 10, 12, 0}, {11, 0, 13, 0},
        {11, 1, 14, 0},   {12, 0, 13, 0},   {12, 8, 12, 758}, {12, 10, 12, 0},  {13, 0, 13, 0},  {13, 1, 14, 0},
        {14, 0, 13, 0},   {14, 1, 14, 0},   {14, 2, 14, 450}, {8, 11, 8, 246},
    };
    const Result r = OnDsp([] {
        for (const auto& c : cases) {
            Fresh();
            DMR_L2SetSessionStateForTest(c.state);
            DMR_L2PostSessionEvent(c.event);
            RunCp();
            EXPECT_EQ(DMR_L2GetSessionState(), c.next) << c.state << "/" << c.event;
            EXPECT_EQ(SYSERR_RecentCount(), c.error != 0 ? 1u : 0u) << c.state << "/" << c.event;
            if (c.error != 0) {
                EXPECT_TRUE(dsptest::Reported(c.error)) << c.state << "/" << c.event;
            }
            EXPECT_TRUE(Events().empty()) << c.state << "/" << c.event;
        }
    });
    EXPECT_FALSE(r.fatal);
}

// Ending with requests queued cancels them; the channel stops once the
// queue is empty.
TEST(DmrL2Session, EndWithRequestsQueuedStopsWhenTheQueueEmpties) {
    const Result r = OnDsp([] {
        Fresh();
        ComeUp();
        DMR_L2PostSessionEvent(DMR_L2_SE_REQUESTS_WAITING);
        RunCp();
        EXPECT_EQ(DMR_L2GetSessionState(), DMR_L2_SS_ACTIVE_QUEUED);
        DMR_L2SessionEnd(Handle());
        RunCp();
        EXPECT_EQ(DMR_L2GetSessionState(), DMR_L2_SS_STOP_AFTER_QUEUE);
        EXPECT_EQ(Dsp().CountRequests(105), 0u);
        DMR_L2PostSessionEvent(DMR_L2_SE_QUEUE_EMPTY);
        RunCp();
        EXPECT_EQ(DMR_L2GetSessionState(), DMR_L2_SS_STOPPING);
        EXPECT_EQ(Dsp().CountRequests(105), 1u);
        ChannelStopAnswered();
        EXPECT_EQ(DMR_L2GetSessionState(), DMR_L2_SS_IDLE);
        EXPECT_EQ(Events().back().bits, DMR_L2_EV_STOPPED);
        EXPECT_EQ(SYSERR_RecentCount(), 0u);
    });
    EXPECT_FALSE(r.fatal);
}

TEST(DmrL2Session, TimeslotChanges) {
    const Result r = OnDsp([] {
        Fresh();
        ComeUp();
        // Added while requests wait: after the queue empties.
        DMR_L2PostSessionEvent(DMR_L2_SE_REQUESTS_WAITING);
        DMR_L2SessionAddTimeslot(0x8123);
        RunCp();
        EXPECT_EQ(DMR_L2GetSessionState(), DMR_L2_SS_SLOTS_WAIT);
        EXPECT_EQ(Dsp().CountRequests(106), 1u);
        DMR_L2PostSessionEvent(DMR_L2_SE_QUEUE_EMPTY);
        RunCp();
        EXPECT_EQ(Dsp().CountRequests(106), 2u);
        EXPECT_EQ(Words(*Dsp().LastRequest(106)), (std::vector<uint16_t>{1, 1, kCode, 1, 1, 0}));
        EXPECT_EQ(DMR_L2GetChannelWord(), 0xC012u);
        EXPECT_EQ(DMR_L2GetSessionState(), DMR_L2_SS_ACTIVE);

        // Removed while active: at once.
        DMR_L2SessionRemoveTimeslot(0x4000);
        RunCp();
        ASSERT_NE(Dsp().LastRequest(107), nullptr);
        EXPECT_EQ(Words(*Dsp().LastRequest(107)), (std::vector<uint16_t>{0}));
        EXPECT_EQ(DMR_L2GetChannelWord(), 0x8012u);
        EXPECT_EQ(DMR_L2GetSessionState(), DMR_L2_SS_ACTIVE);
        EXPECT_EQ(SYSERR_RecentCount(), 0u);
    });
    EXPECT_FALSE(r.fatal);

    // Mode 1 with one timeslot: the missing one is activated too (flag 1);
    // no timeslot at all: 0x10000.
    const Result missing = OnDsp([] {
        Fresh();
        Configure(1, 0x4012);
        RunCp();
        EXPECT_EQ(DMR_L2MissingTimeslots(), 0x8000u);
        DMR_L2SetSessionStateForTest(DMR_L2_SS_STARTING);
        DMR_L2PostSessionEvent(DMR_L2_SE_DSP_OK);
        RunCp();
        EXPECT_EQ(Dsp().CountRequests(106), 2u);
        EXPECT_EQ(Words(*Dsp().LastRequest(106)), (std::vector<uint16_t>{1, 1, kCode, 1, 0, 1}));
        EXPECT_EQ(DMR_L2GetSessionState(), DMR_L2_SS_ACTIVATING);

        Fresh();
        Configure(0, 0x0012);
        RunCp();
        DMR_L2SetSessionStateForTest(DMR_L2_SS_STARTING);
        DMR_L2PostSessionEvent(DMR_L2_SE_DSP_OK);
        RunCp();
        EXPECT_EQ(Dsp().CountRequests(106), 2u);
        EXPECT_EQ(Events().back().bits, DMR_L2_EV_NO_TIMESLOT);
    });
    EXPECT_FALSE(missing.fatal);
}

std::vector<uint32_t>& ActivityCalls() {
    static std::vector<uint32_t> v;
    return v;
}

TEST(DmrL2Session, ChannelStateReports) {
    static const struct {
        uint16_t kind;
        uint32_t bits;  // 0: none
        uint32_t argument;
        bool activity;
    } cases[] = {{0, DMR_L2_EV_VOICE_SYNC, 2, true}, {1, DMR_L2_EV_DATA_SYNC, 1, true}, {2, DMR_L2_EV_IDLE, 0, false},
                 {3, DMR_L2_EV_IDLE, 0, false},      {4, DMR_L2_EV_IDLE, 0, false},     {5, 0, 0, false}};
    const Result r = OnDsp([] {
        for (const auto& c : cases) {
            Fresh();
            Configure(0, 0x4012);
            RunCp();
            ActivityCalls().clear();
            DMR_L2SetChannelActivity([] { ActivityCalls().push_back(1); });
            DMR_L2OnChannelState(0x8000, c.kind, 2, 77);
            EXPECT_EQ(DMR_L2GetReceptionState(), 2u);
            EXPECT_EQ(DMR_L2SessionMode(), 1u);
            EXPECT_TRUE(DMR_L2IsDirectOrState2());
            EXPECT_EQ(ActivityCalls().size(), c.activity ? 1u : 0u) << c.kind;
            std::vector<uint32_t> want;
            if (c.bits != 0) want.push_back(c.bits);
            if (c.kind == 0) want.push_back(DMR_L2_EV_VOICE_RX_START);
            EXPECT_EQ(Bits(), want) << c.kind;
            if (c.bits != 0) {
                EXPECT_EQ(Events()[0].channel_word, 0x8012u);
                EXPECT_EQ(Events()[0].argument, c.argument);
                EXPECT_EQ(Events()[0].counter, 77u);
            }
            // Event 7 is posted: an activating session becomes active.
            DMR_L2SetSessionStateForTest(DMR_L2_SS_ACTIVATING);
            RunCp();
            EXPECT_EQ(DMR_L2GetSessionState(), DMR_L2_SS_ACTIVE) << c.kind;
        }
        // Voice reception ends with the next other kind: 0x1000, argument 0.
        DMR_L2OnChannelState(0x4000, 0, 1, 78);
        Events().clear();
        DMR_L2OnChannelState(0x4000, 2, 1, 78);
        EXPECT_EQ(Bits(), (std::vector<uint32_t>{DMR_L2_EV_IDLE, DMR_L2_EV_VOICE_RX_END}));
        EXPECT_EQ(Events()[1].argument, 0u);
        EXPECT_EQ(DMR_L2GetSessionStateForTest()->voice_reception, 0u);
        EXPECT_EQ(DMR_L2SessionMode(), 2u);
        // A second activity function replaces the first (686); cleared: no call.
        EXPECT_EQ(SYSERR_RecentCount(), 0u);
        DMR_L2SetChannelActivity([] { ActivityCalls().push_back(2); });
        EXPECT_TRUE(dsptest::Reported(686));
        ActivityCalls().clear();
        DMR_L2OnChannelState(0x4000, 1, 1, 79);
        EXPECT_EQ(ActivityCalls(), (std::vector<uint32_t>{2}));
        DMR_L2ClearChannelActivity();
        DMR_L2OnChannelState(0x4000, 1, 1, 80);
        EXPECT_EQ(ActivityCalls().size(), 1u);
        RunCp();
    });
    EXPECT_FALSE(r.fatal);
}

// Bursts of the session's timeslots are reported good or lost; the reverse
// channel is heard only on the other timeslot; levels are reported until
// the session has stopped.
TEST(DmrL2Session, ReceivedBurstsAndLevels) {
    static const struct {
        uint16_t bits;
        uint32_t type;
        uint16_t lost;
        uint32_t reported;  // 0: dropped or not reported
    } cases[] = {
        {0x4000, DMR_L2_BURST_ID, 0, DMR_L2_EV_GOOD_BURST}, {0x4000, DMR_L2_BURST_ID, 1, DMR_L2_EV_BAD_BURST},
        {0x8000, DMR_L2_BURST_ID, 0, 0},                    {0x8000, DMR_L2_BURST_RC, 0, DMR_L2_EV_GOOD_BURST},
        {0x4000, DMR_L2_BURST_RC, 0, 0},
        // An embedded LC is handed on even when lost: its checksum (all
        // zeros) holds, so voice reception starts.
        {0x4000, DMR_L2_BURST_ES, 1, DMR_L2_EV_VOICE_RX_START},
    };
    const Result r = OnDsp([] {
        Fresh();
        Configure(0, 0x4012);
        for (const auto& c : cases) {
            Events().clear();
            DMR_L2Burst b{};
            b.type = c.type;
            DMR_L2OnBurstNumbered(c.bits, 9, &b, c.lost);
            if (c.reported == 0) {
                EXPECT_TRUE(Events().empty()) << c.bits << "/" << c.type;
                continue;
            }
            ASSERT_FALSE(Events().empty()) << c.bits << "/" << c.type;
            EXPECT_EQ(Events()[0].bits, c.reported) << c.bits << "/" << c.type;
            EXPECT_EQ(Events()[0].channel_word, static_cast<uint16_t>(c.bits | 0x12));
        }
        // Levels: not while the last report was "stopped".
        Events().clear();
        DMR_L2ReportEvent(0x4012, DMR_L2_EV_STOPPED, 0);
        DMR_L2OnBurstLevel(0x4000, -800, 3, 4);
        EXPECT_EQ(Events().size(), 1u);
        DMR_L2OnChannelState(0x4000, 3, 1, 42);
        Events().clear();
        DMR_L2OnBurstLevel(0x4000, -800, 3, 4);
        ASSERT_EQ(Events().size(), 1u);
        EXPECT_EQ(Events()[0].bits, DMR_L2_EV_LEVEL);
        EXPECT_EQ(Events()[0].level, -800);
        EXPECT_EQ(Events()[0].counter, 42u);
        RunCp();
    });
    EXPECT_FALSE(r.fatal);
}

std::vector<uint32_t>& Closed() {
    static std::vector<uint32_t> v;
    return v;
}

TEST(DmrL2Session, CloseCompletesOnceTheSessionHasStopped) {
    const Result r = OnDsp([] {
        // No session: the completion is posted.
        Fresh();
        Closed().clear();
        DMR_L2SessionClose([](uint32_t v) { Closed().push_back(v); });
        EXPECT_TRUE(Closed().empty());
        RunCp();
        EXPECT_EQ(Closed(), (std::vector<uint32_t>{0}));

        // An active session: ended without reports to the caller, the
        // completion once when it has stopped.
        Fresh();
        Closed().clear();
        ComeUp();
        Events().clear();
        DMR_L2SessionClose([](uint32_t v) { Closed().push_back(v + 1); });
        RunCp();
        EXPECT_TRUE(Closed().empty());
        ChannelStopAnswered();
        EXPECT_EQ(DMR_L2GetSessionState(), DMR_L2_SS_IDLE);
        EXPECT_EQ(Closed(), (std::vector<uint32_t>{1}));
        EXPECT_TRUE(Events().empty());
        DMR_L2ReportEvent(0x4012, DMR_L2_EV_STOPPED, 0);
        EXPECT_EQ(Closed().size(), 1u);

        // Closed while a tune fails: the session ends with 0x200 and the
        // close completes all the same.
        Fresh();
        Closed().clear();
        Configure();
        RunCp();
        DMR_L2SessionClose([](uint32_t v) { Closed().push_back(v + 2); });
        Tuned(false);
        RunCp();
        EXPECT_EQ(DMR_L2GetSessionState(), DMR_L2_SS_IDLE);
        EXPECT_EQ(Closed(), (std::vector<uint32_t>{2}));
    });
    EXPECT_FALSE(r.fatal);
}

// A session restarted by a new configure stops the channel and tunes again.
TEST(DmrL2Session, ConfigureWhileActiveRestarts) {
    const Result r = OnDsp([] {
        Fresh();
        ComeUp();
        Configure(DMR_L2_MODE_DIRECT, 0x8034);
        RunCp();
        EXPECT_EQ(DMR_L2GetSessionState(), DMR_L2_SS_RESTARTING);
        ChannelStopAnswered();
        EXPECT_EQ(DMR_L2GetSessionState(), DMR_L2_SS_TUNING);
        EXPECT_EQ(DMR_L2GetSequence(), 2u);
        Tuned();
        Level(-1250);
        RunCp();
        EXPECT_EQ(DMR_L2GetSessionState(), DMR_L2_SS_STARTING);
        EXPECT_EQ(Events().back().bits, DMR_L2_EV_LEVEL_FREE);
        EXPECT_EQ(Events().back().sequence, 2u);
        EXPECT_EQ(SYSERR_RecentCount(), 0u);
    });
    EXPECT_FALSE(r.fatal);
}

TEST(DmrL2Session, Queries) {
    static const struct {
        uint32_t mode;
        uint16_t word;
        bool direct, not_mode2;
        uint16_t missing;
    } cases[] = {
        {0, 0x4012, false, true, 0},      {1, 0x4012, false, true, 0x8000}, {1, 0x0012, false, true, 0xC000},
        {1, 0xC012, false, true, 0},      {2, 0x8012, false, false, 0},     {3, 0x8012, true, true, 0},
    };
    const Result r = OnDsp([] {
        for (const auto& c : cases) {
            Fresh();
            EXPECT_EQ(DMR_L2GetReceptionState(), 1u);
            DMR_L2SessionConfigure(kRx, kRx + 1, 3, 4, 2, 9, c.word, c.mode, kCode, 7, 5, RecordEvent);
            EXPECT_EQ(DMR_L2IsDirectMode(), c.direct) << c.mode;
            EXPECT_EQ(DMR_L2IsDirectOrState2(), c.direct) << c.mode;
            EXPECT_EQ(DMR_L2IsNotMode2(), c.not_mode2) << c.mode;
            EXPECT_EQ(DMR_L2MissingTimeslots(), c.missing) << c.mode << "/" << c.word;
            EXPECT_EQ(DMR_L2GetTimeslotBits(), c.word & 0xC000);
            EXPECT_EQ(DMR_L2ChannelWordForSlots(0xFFFF), 0xC012u);
            EXPECT_EQ(DMR_L2GetChannelMode(), c.mode);
        }
        // Link type 7: 2 after 881.
        EXPECT_EQ(DMR_L2GetLinkType(), 2u);
        EXPECT_TRUE(dsptest::Reported(881));
        EXPECT_EQ(DMR_L2GetChannelCode(), kCode);
        EXPECT_EQ(DMR_L2GetRxFrequency(), kRx);
        EXPECT_EQ(DMR_L2GetChannelValue(1), kRx + 1);
        EXPECT_EQ(DMR_L2GetChannelValue(3), 4u);
        EXPECT_EQ(DMR_L2GetChannelValue(4), 0u);
        RunCp();
    });
    EXPECT_FALSE(r.fatal);
}

}  // namespace

}  // namespace dmr_l2_session_test
