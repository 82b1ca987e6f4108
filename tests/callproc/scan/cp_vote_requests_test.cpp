// The vote scan's entry points, its notifications and its channel-check
// machine: what the requests do without a vote scan, the notifications'
// bytes, the order in which reports reach the machines, and the check
// machine's own steps on the default configuration's voting group (three
// analog members) on the board models.
#include "callproc/scan/cp_vote_requests.h"

#include <gtest/gtest.h>

#include "system/be_bytes.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "callproc/core/cp_radio_mode.h"
#include "callproc/scan/cp_vote_channel.h"
#include "callproc/scan/cp_vote_check.h"
#include "callproc/scan/cp_vote_hold.h"
#include "callproc/scan/cp_vote_mode.h"
#include "callproc/scan/cp_vote_queue.h"
#include "callproc/scan/cp_vote_sampler.h"
#include "platform/board/dsp_model.h"
#include "tests/callproc/scan/scan_support.h"

namespace cp_vote_requests_test {

namespace {

using namespace scantest;

constexpr uint16_t kGroup = 1;  // the default configuration's voting group

using Events = std::vector<std::pair<uint32_t, uint32_t>>;
Events g_delivered;
void Observe(uint32_t cls, uint32_t value) { g_delivered.emplace_back(cls, value); }

// The notifications to the "PERS task" since the last call, with their bytes.
std::vector<std::vector<uint8_t>> Posted() {
    Wait(0);
    std::vector<std::vector<uint8_t>> out;
    out.swap(g_pers_bytes);
    g_pers.clear();
    return out;
}

uint16_t Number(const std::vector<uint8_t>& m) {
    uint16_t n = 0;
    std::memcpy(&n, m.data() + 2, 2);
    return n;
}

// A vote scan on the group, started and pumped once.
void StartVote(rftest::Db0 db = rftest::Db0(1)) {
    StartScanSide(std::move(db));
    plat::Board().dsp.rf().level = static_cast<uint16_t>(-900);
    g_reports.clear();
    CP_VoteStart(kGroup);
    Posted();
    g_delivered.clear();
}

void EndVote() {
    CP_VoteEventsSetObserver(nullptr);
    CP_VoteScanClose();
    CP_SamplerInit();
}

int g_stopped;
void Stopped() { ++g_stopped; }

TEST(VoteRequests, WithoutAVoteScanDeleteIsRefusedAndStopEndsAtOnce) {
    const Result r = OnTx([] {
        StartScanSide();
        ASSERT_FALSE(CP_VoteScanExists());
        CP_VoteRequestDelete(nullptr);
        auto posted = Posted();
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_EQ(Number(posted[0]), CP_MSG_VOTE_EXCLUDE_REFUSED);
        EXPECT_EQ(be::Get32(posted[0].data() + 8), 1u);

        g_stopped = 0;
        CP_VoteRequestStopWith(Stopped);
        posted = Posted();
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_EQ(Number(posted[0]), CP_MSG_VOTE_ENDED);
        EXPECT_EQ(g_stopped, 1);
        CP_VoteRequestStop();  // the callback was forgotten
        EXPECT_EQ(g_stopped, 1);

        // The other requests do nothing.
        CP_VoteRequestPause(nullptr);
        CP_VoteRequestResume(nullptr);
        CP_VoteOnTuned(nullptr);
        CP_VoteOnActivity(nullptr);
        CP_VoteOnTimer101A(nullptr);
        CP_VoteOnChannelTimer(nullptr);
        EXPECT_EQ(Posted().size(), 1u);  // only the stop's end notice
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

TEST(VoteRequests, NotificationBytes) {
    const Result r = OnTx([] {
        StartScanSide();
        // Refusal reasons by the exclusion's answer.
        const std::pair<uint32_t, uint32_t> reasons[] = {{1, 4}, {2, 0}, {5, 3}, {6, 1}, {3, 9}, {4, 9}};
        for (const auto& [input, reason] : reasons) {
            CP_VoteNotifyExcludeRefused(input);
            const auto posted = Posted();
            ASSERT_EQ(posted.size(), 1u);
            EXPECT_EQ(be::Get32(posted[0].data() + 8), reason) << input;
        }
        // 0x0C20: the member, then the flag at 20; in DMR operation the flag
        // follows the RF state tracker.
        for (uint32_t mode : {1u, 3u}) {
            CP_ModifyRadioModeRecord()->mode = mode;
            CP_VoteNotifyHolding(0x1234);
            const auto posted = Posted();
            ASSERT_EQ(posted.size(), 1u);
            const std::vector<uint8_t>& m = posted[0];
            ASSERT_EQ(m.size(), 24u);
            EXPECT_EQ(be::Get16(m.data() + 8), 0x1234);
            EXPECT_EQ(std::vector<uint8_t>(m.begin() + 10, m.begin() + 20), std::vector<uint8_t>(10, 0));
            EXPECT_EQ(m[20], mode == 1 ? 1 : 0) << mode;
            EXPECT_EQ(std::vector<uint8_t>(m.begin() + 21, m.end()), std::vector<uint8_t>(3, 0));
        }
        CP_VoteNotifyCurrent(7);
        const auto current = Posted();
        ASSERT_EQ(current.size(), 1u);
        EXPECT_EQ(current[0].size(), 10u);
        EXPECT_EQ(Number(current[0]), CP_MSG_VOTE_CURRENT);
        EXPECT_EQ(be::Get16(current[0].data() + 8), 7);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// Activity reports give the vote-channel machine its verdict before the
// channel check sees the same report.
TEST(VoteRequests, ReportsReachTheChannelMachineFirst) {
    const Result r = OnTx([] {
        StartVote();
        ASSERT_TRUE(CP_VoteScanExists());
        CP_VoteCheckEnter(0);  // parked: the order is what matters here
        CP_VoteEventsSetObserver(Observe);
        struct {
            OS_Message header;
            uint8_t body[12];
        } m{};
        m.header = OS_Message{sizeof m, 0x1013, OS_MSG_KIND_QUEUED};
        CP_VoteOnActivity(&m.header);
        m.header.number = 0x1014;
        CP_VoteOnNoActivity(&m.header);
        CP_VoteOnTuned(nullptr);
        ASSERT_GE(g_delivered.size(), 6u);
        EXPECT_EQ(g_delivered[0], std::make_pair(2u, 32u));
        EXPECT_EQ(g_delivered[1], std::make_pair(1u, 11u));
        const auto at = [](std::pair<uint32_t, uint32_t> e) {
            for (size_t i = 0; i < g_delivered.size(); ++i) {
                if (g_delivered[i] == e) return i;
            }
            return g_delivered.size();
        };
        EXPECT_LT(at({2, 33}), at({1, 12}));
        EXPECT_LT(at({2, 30}), at({1, 9}));
        EndVote();
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// The controller's refusal of a member's channel (0x1028 with a non-zero
// word) is reported and taken as a failed tune, not a stop of the radio.
TEST(VoteRequests, RefusedTuneIsAFailedTune) {
    const Result r = OnTx([] {
        StartVote();
        CP_VoteCheckEnter(0);
        CP_VoteEventsSetObserver(Observe);
        struct {
            OS_Message header;
            uint8_t body[4];
        } m{};
        m.header = OS_Message{sizeof m, 0x1028, OS_MSG_KIND_QUEUED};
        m.body[3] = 1;
        CP_VoteOnReactivate(&m.header);
        EXPECT_EQ(Reports(CP_ERR_VOTE_TUNE_REFUSED), 1u);
        ASSERT_GE(g_delivered.size(), 2u);
        EXPECT_EQ(g_delivered[0], std::make_pair(2u, 31u));
        EXPECT_EQ(g_delivered[1], std::make_pair(1u, 10u));
        EndVote();
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

TEST(VoteCheck, WindowWidthByReference) {
    const std::pair<int16_t, uint16_t> cases[] = {{-1250, 5}, {-1249, 4}, {-2000, 5}, {-500, 4}};
    for (const auto& [reference, width] : cases) EXPECT_EQ(CP_VoteWindowWidth(reference), width) << reference;
}

TEST(VoteCheck, StartReadsTheGroupAndSweepsWithTheSampler) {
    const Result r = OnTx([] {
        StartVote();
        // The vote-channel machine's first search started the sweep.
        EXPECT_EQ(CP_VoteCheckState(), 8u);
        EXPECT_TRUE(CP_SamplerIsActive());
        EXPECT_EQ(Reports(CP_ERR_VOTE_THRESHOLD), 0u);  // -100 dBm
        EndVote();
        EXPECT_FALSE(CP_VoteCheckExists());
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;

    // A threshold of -49 dBm is reported, and the scan runs with it.
    const Result high = OnTx([] {
        StartVote(rftest::Db0(1).Set(0x011023, kGroup, {static_cast<uint32_t>(-49) & 0xFFFF}));
        EXPECT_EQ(Reports(CP_ERR_VOTE_THRESHOLD), 1u);
        EXPECT_EQ(CP_VoteCheckState(), 8u);
        EndVote();
    });
    EXPECT_FALSE(high.fatal) << std::hex << high.code << " " << high.info;
}

// Event 6 (the vote-channel machine takes over) from every state.
TEST(VoteCheck, HandOverFromEveryState) {
    const Result r = OnTx([] {
        StartVote();
        struct Case {
            uint32_t state, next;
        };
        const uint32_t kSame = 99;
        const Case cases[] = {{1, 3},  {3, 3},  {4, 3},  {7, 3},  {11, 3},    {12, 3},    {13, 3},
                              {19, 3}, {5, 2},  {6, 2},  {8, 2},  {9, 2},     {10, 2},    {15, 2},
                              {16, 2}, {20, 2}, {21, 2}, {2, kSame}, {14, kSame}, {17, kSame}, {18, kSame},
                              {22, kSame}};
        for (const Case& c : cases) {
            CP_SamplerInit();
            // The state without its entry action, then the event by hand.
            CP_VoteCheckForceStateForTest(c.state);
            CP_VoteCheckOnEvent(6);
            EXPECT_EQ(CP_VoteCheckState(), c.next == kSame ? c.state : c.next) << c.state;
        }
        EndVote();
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

TEST(VoteCheck, DwellAndRankingSteps) {
    const Result r = OnTx([] {
        // Dwell 0: state 9 asks for the check at once; a pause then hands
        // back (the sampler is idle).
        StartVote(rftest::Db0(1).Set(0x011014, kGroup, {0}));
        CP_SamplerStop(nullptr);
        Wait(200);
        CP_VoteCheckEnter(0);
        CP_SamplerInit();
        const CP_VoteEventQueue* q = CP_VoteEventsPeek();
        ASSERT_NE(q, nullptr);
        const uint32_t before = q->write;
        CP_VoteCheckEnter(9);
        ASSERT_NE(q->write, before);
        const CP_VoteEvent& queued = q->ring[before];
        EXPECT_EQ(queued.cls, CP_VOTE_CLASS_CHECK);
        EXPECT_EQ(queued.value, 21u);
        CP_VoteCheckOnEvent(17);
        EXPECT_EQ(CP_VoteCheckState(), 19u);

        // Ranking with no measured member: back to the sweep (20), or the
        // hand-over (19) while the hold rules are suspended.
        for (bool suspended : {false, true}) {
            if (suspended) CP_VoteHoldSuspend();
            CP_VoteCheckEnter(17);
            EXPECT_EQ(CP_VoteEventsPeek()->followPresent, 1) << suspended;
            EXPECT_EQ(CP_VoteEventsPeek()->followValue, suspended ? 19u : 20u) << suspended;
            const_cast<CP_VoteEventQueue*>(CP_VoteEventsPeek())->followPresent = 0;
        }
        EndVote();
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

}  // namespace

}  // namespace cp_vote_requests_test
