// The DMR data link: the transmit queues and the machine that runs one
// request at a time (lower-MAC results, the preamble retry, cancel and
// abort), the receive dispatch by burst type, the service slots and the
// single registrations. The PDU machines below are replaced by scripted
// steps so that each test decides what the machine sees.
#include "dmr/l2/dmr_l2_datalink.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "dmr/mac/dmr_mac.h"
#include "system/syserr.h"
#include "tests/dmr/l2/l2_support.h"

namespace dmr_l2_datalink_test {

namespace {

using l2test::Completions;
using l2test::OnDsp;
using l2test::Result;
using l2test::RunCp;

constexpr uint16_t kChannel = 0x4123;

// A scripted PDU machine: records (handle, event) and answers with the
// next scripted result; without a script an abort is acknowledged with 9
// and anything else with 5 (a burst handed to the MAC).
struct Script {
    std::vector<std::pair<uint16_t, uint32_t>> steps;
    std::deque<uint32_t> results;
};
Script& S() {
    static Script s;
    return s;
}
uint32_t ScriptedStep(DMR_L2Request* request, uint32_t event) {
    S().steps.emplace_back(request->handle, event);
    if (S().results.empty()) return event == DMR_L2_DL_ABORT ? DMR_L2_STEP_CANCELLED : DMR_L2_STEP_BURST;
    const uint32_t r = S().results.front();
    S().results.pop_front();
    return r;
}

// The data link open on an active session, the CSBK, packet-data and
// preamble machines scripted.
void Open() {
    l2test::Fresh();
    S() = Script{};
    DMR_L2DataLinkReset();
    DMR_L2SetSessionStateForTest(DMR_L2_SS_ACTIVE);
    for (uint32_t type : {DMR_L2_SVC_CSBK, DMR_L2_SVC_IP, DMR_L2_SVC_PREAMBLE}) DMR_L2SetStepForTest(type, ScriptedStep);
}

DMR_L2Request Request(uint32_t type, uint32_t priority) {
    DMR_L2Request r{};
    r.service_type = type;
    r.channel_word = kChannel;
    const uint8_t bytes[3] = {1, 2, 3};
    r.payload = UTIL_PbufAllocCopy(bytes, sizeof bytes);
    r.handle = DMR_L2NextHandle();
    r.burst_option = 1;
    r.priority = priority;
    r.completion = l2test::RecordCompletion;
    return r;
}

// Submits a request and returns its handle.
uint16_t Submit(uint32_t type, uint32_t priority = DMR_L2_PRIORITY_NORMAL) {
    const DMR_L2Request r = Request(type, priority);
    EXPECT_EQ(DMR_L2Submit(&r), 0u);
    return r.handle;
}

uint32_t QueuedCount() {
    const DMR_L2DataLinkState* s = DMR_L2GetDataLinkState();
    return s->queued[0] + s->queued[1] + s->queued[2];
}

// The session's channel word, mode and event callback, set in place so that
// the session machine stays out of these tests.
void SessionOn(uint32_t mode, DMR_L2EventCallback* callback) {
    auto* p = const_cast<DMR_L2SessionParams*>(DMR_L2GetSessionParams());
    p->channel_word = kChannel;
    p->channel_mode = mode;
    p->callback = callback;
}

bool ReportedWith(uint32_t code, uint32_t aux1) {
    for (unsigned i = 0; i < SYSERR_RecentCount(); ++i) {
        const SYSERR_EarlyReport* r = SYSERR_RecentAt(i);
        if (r->code == code && r->aux1 == aux1) return true;
    }
    return false;
}

std::vector<std::pair<uint16_t, uint32_t>> Statuses() {
    std::vector<std::pair<uint16_t, uint32_t>> v;
    for (const l2test::Completion& c : Completions()) v.emplace_back(c.handle, c.status);
    return v;
}

using Steps = std::vector<std::pair<uint16_t, uint32_t>>;
using HandleStatus = std::vector<std::pair<uint16_t, uint32_t>>;

// Preamble CSBKs configured through the control machines' own entry.
const uint8_t kTemplate[DMR_L2_PREAMBLE_BYTES] = {0xBD, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
bool ConfigurePreambles() {
    DMR_L2PreambleConfigure(UTIL_PbufAllocCopy(kTemplate, sizeof kTemplate), 3, 0);
    RunCp();
    return DMR_L2PreambleCount() != 0;
}
#define CONFIGURE_PREAMBLES_OR_SKIP() \
    if (!ConfigurePreambles()) GTEST_SKIP() << "the preamble configuration of the control machines is not built"


// ---- transmit

TEST(DmrL2DataLink, SubmitIsRefusedOutsideTheTransmitCapableSessionStates) {
    const Result r = OnDsp([] {
        Open();
        const struct {
            uint32_t session_state;
            uint32_t expected;
        } cases[] = {{DMR_L2_SS_IDLE, 2},   {DMR_L2_SS_TUNING, 2},        {DMR_L2_SS_ACTIVATING, 2},
                     {DMR_L2_SS_ACTIVE, 0}, {DMR_L2_SS_RESTARTING, 2},    {DMR_L2_SS_ACTIVE_QUEUED, 0},
                     {DMR_L2_SS_SLOTS_WAIT, 2}, {DMR_L2_SS_STOP_AFTER_QUEUE, 2}};
        for (const auto& c : cases) {
            DMR_L2SetSessionStateForTest(c.session_state);
            DMR_L2Request q = Request(DMR_L2_SVC_CSBK, DMR_L2_PRIORITY_NORMAL);
            const uint32_t before = QueuedCount();
            EXPECT_EQ(DMR_L2Submit(&q), c.expected) << c.session_state;
            EXPECT_EQ(QueuedCount(), before + (c.expected == 0 ? 1u : 0u)) << c.session_state;
            if (c.expected != 0) UTIL_PbufFreeChain(q.payload);  // refused: the caller keeps the chain
        }
        DMR_L2SetSessionStateForTest(DMR_L2_SS_ACTIVE);
        EXPECT_EQ(DMR_L2Submit(nullptr), 2u);
        DMR_L2Request bad = Request(DMR_L2_SVC_CSBK, 3);
        EXPECT_EQ(DMR_L2Submit(&bad), 2u);
        EXPECT_TRUE(ReportedWith(66, 3));
        UTIL_PbufFreeChain(bad.payload);
        EXPECT_EQ(QueuedCount(), 2u);
    });
    EXPECT_FALSE(r.fatal);
}

TEST(DmrL2DataLink, RequestsRunOneAtATimeByPriorityAndCompleteWithTheStepResult) {
    const Result r = OnDsp([] {
        Open();
        S().results = {DMR_L2_STEP_DONE, DMR_L2_STEP_FAILED, DMR_L2_STEP_DONE};
        const uint16_t a = Submit(DMR_L2_SVC_CSBK);
        const uint16_t b = Submit(DMR_L2_SVC_IP);
        const uint16_t c = Submit(DMR_L2_SVC_CSBK, DMR_L2_PRIORITY_HIGH);
        EXPECT_EQ(DMR_L2FindByHandle(b)->service_type, DMR_L2_SVC_IP);
        std::vector<uint16_t> visited;
        DMR_L2ForEachRequest([](DMR_L2Request* q, void* v) { static_cast<std::vector<uint16_t>*>(v)->push_back(q->handle); },
                             &visited);
        EXPECT_EQ(visited, (std::vector<uint16_t>{a, b, c}));
        EXPECT_TRUE(Completions().empty());  // nothing runs inside the submit
        RunCp();
        EXPECT_EQ(S().steps, (Steps{{c, 0}, {a, 0}, {b, 0}}));
        EXPECT_EQ(Statuses(), (HandleStatus{{c, 0}, {a, 2}, {b, 0}}));
        EXPECT_EQ(Completions()[0].channel_word, kChannel);
        EXPECT_EQ(Completions()[0].service_type, DMR_L2_SVC_CSBK);
        EXPECT_FALSE(DMR_L2HasQueuedRequests());
        EXPECT_EQ(DMR_L2CurrentRequest(), nullptr);
        EXPECT_EQ(DMR_L2GetDataLinkState()->state, DMR_L2_DL_RUNNING);
    });
    EXPECT_FALSE(r.fatal);
}

// The running request stays in its queue until it completes; a burst
// result reaches its step as event 1 (sent) or 2 (failed), and the
// lower MAC's code becomes the failure reason.
TEST(DmrL2DataLink, LowerMacResultsReachTheRunningStep) {
    const struct {
        bool voice;
        uint16_t result;
        uint32_t event;
        uint32_t reason;
        uint32_t bits;
    } cases[] = {
        {false, 0, 1, 0, DMR_L2_EV_TX_STARTED}, {false, 1, 2, 3, DMR_L2_EV_TX_FAILED},
        {false, 2, 2, 2, DMR_L2_EV_TX_FAILED},  {false, 3, 2, 7, DMR_L2_EV_TX_FAILED},
        {false, 5, 2, 2, DMR_L2_EV_TX_FAILED},  {false, 6, 2, 8, DMR_L2_EV_TX_FAILED},
        {false, 9, 2, 2, DMR_L2_EV_TX_FAILED},  {false, 12, 2, 0, DMR_L2_EV_TX_FAILED},
        {true, 0, 5, 0, DMR_L2_EV_TX_STARTED},  {true, 4, 6, 2, DMR_L2_EV_TX_FAILED},
    };
    for (const auto& c : cases) {
        const Result r = OnDsp([&c] {
            Open();
            SessionOn(0, l2test::RecordEvent);
            const uint16_t h = Submit(DMR_L2_SVC_CSBK);
            RunCp();
            ASSERT_EQ(DMR_L2CurrentRequest(), DMR_L2FindByHandle(h));
            S().results = {DMR_L2_STEP_FAILED};
            if (c.voice) {
                DMR_L2OnVoiceResult(0x4000, c.result);
            } else {
                DMR_L2OnTxResult(0x4000, c.result);
            }
            EXPECT_EQ(DMR_L2GetDataLinkState()->failure_reason, c.reason);
            EXPECT_TRUE(l2test::Reported(c.bits));
            EXPECT_EQ(l2test::Events().back().channel_word, kChannel);
            RunCp();
            EXPECT_EQ(S().steps.back(), std::make_pair(h, c.event));
            // Refused for want of access (no preambles configured): status 8.
            EXPECT_EQ(Statuses(), (HandleStatus{{h, c.reason == 8 ? 8u : 2u}}));
        });
        EXPECT_FALSE(r.fatal) << c.result;
    }
}

// Results and a voice end with no request running change nothing (the
// idle machine would stop the radio on them).
TEST(DmrL2DataLink, ResultsWithoutARunningRequestChangeNothing) {
    const Result r = OnDsp([] {
        Open();
        DMR_L2OnTxResult(0x4000, 2);
        DMR_L2OnVoiceResult(0x4000, 0);
        DMR_L2OnVoiceEnded(0x4000);  // e.g. the MAC test tools' own voice
        EXPECT_EQ(RunCp(), 0u);
        EXPECT_EQ(DMR_L2GetDataLinkState()->failure_reason, 0u);
    });
    EXPECT_FALSE(r.fatal);
}

// A voice end that comes while another kind of request runs (the late end
// of a cancelled voice transmission) does not reach that request's machine.
TEST(DmrL2DataLink, AVoiceEndReachesOnlyARunningVoiceRequest) {
    const Result r = OnDsp([] {
        Open();
        S().results = {DMR_L2_STEP_WAIT};
        const uint16_t h = Submit(DMR_L2_SVC_CSBK);
        RunCp();
        ASSERT_EQ(S().steps.size(), 1u);
        DMR_L2OnVoiceEnded(0x4000);
        RunCp();
        EXPECT_EQ(S().steps.size(), 1u);
        EXPECT_EQ(S().steps[0], (std::pair<uint16_t, uint32_t>{h, DMR_L2_DL_NEW_WORK}));
    });
    EXPECT_FALSE(r.fatal);
}

// A voice end posted while the voice request ran, taken only after the
// request finished and the channel went idle (the transmit key released at
// once): the idle machine leaves it.
TEST(DmrL2DataLink, AVoiceEndAfterItsRequestFinishedIsDropped) {
    const Result r = OnDsp([] {
        Open();
        DMR_L2SetStepForTest(DMR_L2_SVC_VOICE, ScriptedStep);
        S().results = {DMR_L2_STEP_WAIT, DMR_L2_STEP_DONE};
        const uint16_t h = Submit(DMR_L2_SVC_VOICE);
        RunCp();
        DMR_L2OnVoiceResult(0x4000, 0);  // the step that ends the request
        DMR_L2PostDataLinkEvent(DMR_L2_DL_CHANNEL_IDLE);  // then the machine goes idle
        DMR_L2OnVoiceEnded(0x4000);                        // posted behind both
        RunCp();
        EXPECT_EQ(Statuses(), (HandleStatus{{h, DMR_L2_STATUS_DONE}}));
        EXPECT_EQ(S().steps.size(), 2u);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// A request the channel refused (result 6) gets one preamble request
// ahead of it; refused again, it completes with status 8 and the next
// request runs.
TEST(DmrL2DataLink, ARefusedRequestIsRetriedOnceBehindPreambles) {
    const Result r = OnDsp([] {
        Open();
        CONFIGURE_PREAMBLES_OR_SKIP();
        const uint16_t a = Submit(DMR_L2_SVC_CSBK);
        const uint16_t b = Submit(DMR_L2_SVC_IP);
        RunCp();
        DMR_L2OnTxResult(0x4000, 6);
        EXPECT_EQ(DMR_L2CurrentRequest(), nullptr);
        EXPECT_EQ(DMR_L2GetDataLinkState()->queued[DMR_L2_PRIORITY_PREAMBLE], 1u);
        RunCp();
        const DMR_L2Request* p = DMR_L2CurrentRequest();
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->service_type, DMR_L2_SVC_PREAMBLE);
        EXPECT_EQ(p->priority, DMR_L2_PRIORITY_PREAMBLE);
        EXPECT_EQ(p->burst_option, 1u);
        EXPECT_EQ(p->handle, b + 1);
        uint8_t bytes[DMR_L2_PREAMBLE_BYTES + 1] = {};
        EXPECT_EQ(UTIL_PbufLength(p->payload), DMR_L2_PREAMBLE_BYTES);
        UTIL_PbufCopyOut(p->payload, bytes, DMR_L2_PREAMBLE_BYTES, 0);
        EXPECT_EQ(0, std::memcmp(bytes, kTemplate, DMR_L2_PREAMBLE_BYTES));
        EXPECT_EQ(DMR_L2FindByHandle(a)->retry_count, 1u);

        const uint16_t ph = p->handle;
        S().results = {DMR_L2_STEP_DONE};
        DMR_L2OnTxResult(0x4000, 0);  // the preambles went out
        RunCp();
        EXPECT_EQ(S().steps, (Steps{{a, 0}, {ph, 0}, {ph, 1}, {a, 0}}));  // the request starts again
        DMR_L2OnTxResult(0x4000, 6);
        S().results = {DMR_L2_STEP_DONE};
        RunCp();
        EXPECT_EQ(Statuses(), (HandleStatus{{a, 8}, {b, 0}}));  // the preamble request has no completion
        EXPECT_EQ(DMR_L2GetDataLinkState()->queued[DMR_L2_PRIORITY_PREAMBLE], 0u);
    });
    EXPECT_FALSE(r.fatal);
}

TEST(DmrL2DataLink, AFailedPreambleRequestFailsEveryQueuedRequest) {
    const Result r = OnDsp([] {
        Open();
        CONFIGURE_PREAMBLES_OR_SKIP();
        const uint16_t a = Submit(DMR_L2_SVC_CSBK);
        const uint16_t b = Submit(DMR_L2_SVC_IP);
        const uint16_t c = Submit(DMR_L2_SVC_CSBK, DMR_L2_PRIORITY_HIGH);
        RunCp();
        DMR_L2OnTxResult(0x4000, 6);  // c refused
        RunCp();
        ASSERT_EQ(DMR_L2CurrentRequest()->service_type, DMR_L2_SVC_PREAMBLE);
        S().results = {DMR_L2_STEP_FAILED};
        DMR_L2OnTxResult(0x4000, 2);  // the preamble burst failed
        RunCp();
        EXPECT_EQ(Statuses(), (HandleStatus{{c, 8}, {a, 8}, {b, 8}}));
        EXPECT_FALSE(DMR_L2HasQueuedRequests());
        EXPECT_EQ(DMR_L2CurrentRequest(), nullptr);
    });
    EXPECT_FALSE(r.fatal);
}

// In direct mode result 6 fails the request like any other failure.
TEST(DmrL2DataLink, NoPreambleRetryInDirectMode) {
    const Result r = OnDsp([] {
        Open();
        CONFIGURE_PREAMBLES_OR_SKIP();
        SessionOn(DMR_L2_MODE_DIRECT, nullptr);
        const uint16_t a = Submit(DMR_L2_SVC_CSBK);
        RunCp();
        S().results = {DMR_L2_STEP_FAILED};
        DMR_L2OnTxResult(0x4000, 6);
        RunCp();
        EXPECT_EQ(S().steps, (Steps{{a, 0}, {a, 2}}));
        EXPECT_EQ(Statuses(), (HandleStatus{{a, 8}}));
        EXPECT_EQ(DMR_L2GetDataLinkState()->queued[DMR_L2_PRIORITY_PREAMBLE], 0u);
    });
    EXPECT_FALSE(r.fatal);
}

// Cancelling the running request aborts its step; with a burst at the MAC
// it completes only when that burst's result comes back. Reason 2 gives
// status 11, any other 9.
TEST(DmrL2DataLink, CancelOfTheRunningRequestWaitsForTheOutstandingBurst) {
    for (const uint32_t reason : {1u, 2u}) {
        const Result r = OnDsp([reason] {
            Open();
            const uint16_t a = Submit(DMR_L2_SVC_CSBK);
            const uint16_t b = Submit(DMR_L2_SVC_IP);
            RunCp();  // a's burst is with the MAC
            ASSERT_TRUE(DMR_L2GetDataLinkState()->burst_outstanding);
            EXPECT_EQ(DMR_L2Cancel(a, reason), 0u);
            RunCp();
            EXPECT_EQ(S().steps.back(), std::make_pair(a, uint32_t{DMR_L2_DL_ABORT}));
            EXPECT_EQ(DMR_L2GetDataLinkState()->state, DMR_L2_DL_ABORT_WAIT);
            EXPECT_TRUE(Completions().empty());
            EXPECT_NE(DMR_L2FindByHandle(a), nullptr);
            DMR_L2OnTxResult(0x4000, 0);
            RunCp();
            const uint32_t status = reason == 2 ? 11u : 9u;
            EXPECT_EQ(Statuses(), (HandleStatus{{a, status}}));
            EXPECT_EQ(S().steps.back(), std::make_pair(b, 0u));  // the next one runs
            EXPECT_EQ(DMR_L2GetDataLinkState()->abort_reason, 0u);
        });
        EXPECT_FALSE(r.fatal) << reason;
    }
}

// A request cancelled while its burst is out is not retried when that burst
// is refused: the abort finishes with the refusal.
TEST(DmrL2DataLink, ARefusalDuringAnAbortFinishesTheAbort) {
    const Result r = OnDsp([] {
        Open();
        CONFIGURE_PREAMBLES_OR_SKIP();
        const uint16_t a = Submit(DMR_L2_SVC_CSBK);
        RunCp();
        EXPECT_EQ(DMR_L2Cancel(a, 1), 0u);
        RunCp();
        ASSERT_EQ(DMR_L2GetDataLinkState()->state, DMR_L2_DL_ABORT_WAIT);
        DMR_L2OnTxResult(0x4000, 6);
        RunCp();
        EXPECT_EQ(Statuses(), (HandleStatus{{a, 8}}));  // refused for want of access
        EXPECT_FALSE(DMR_L2HasQueuedRequests());
        EXPECT_EQ(DMR_L2GetDataLinkState()->state, DMR_L2_DL_IDLE);
    });
    EXPECT_FALSE(r.fatal);
}

TEST(DmrL2DataLink, CancelOfWaitingRequestsPostsTheirCompletions) {
    const Result r = OnDsp([] {
        Open();
        const uint16_t a = Submit(DMR_L2_SVC_CSBK);
        const uint16_t b = Submit(DMR_L2_SVC_IP);
        const uint16_t c = Submit(DMR_L2_SVC_IP);
        const uint16_t d = Submit(DMR_L2_SVC_CSBK);
        RunCp();
        EXPECT_EQ(DMR_L2Cancel(0x7777, 1), 2u);
        EXPECT_EQ(DMR_L2Cancel(b, 2), 0u);
        EXPECT_EQ(DMR_L2FindByHandle(b), nullptr);
        EXPECT_TRUE(Completions().empty());  // posted, never inside the cancel
        RunCp();
        EXPECT_EQ(Statuses(), (HandleStatus{{b, 11}}));

        // Cancel all: the waiting ones complete, the running one (waiting
        // without a burst) is aborted and completes at once.
        S().steps.clear();
        DMR_L2OnTxResult(0x4000, 0);
        S().results = {DMR_L2_STEP_WAIT};
        RunCp();
        ASSERT_FALSE(DMR_L2GetDataLinkState()->burst_outstanding);
        EXPECT_EQ(DMR_L2Cancel(0, 1), 0u);
        EXPECT_EQ(QueuedCount(), 1u);
        RunCp();
        EXPECT_EQ(Statuses(), (HandleStatus{{b, 11}, {c, 9}, {d, 9}, {a, 9}}));
        EXPECT_EQ(S().steps, (Steps{{a, 1}, {a, 11}}));
        EXPECT_FALSE(DMR_L2HasQueuedRequests());
        EXPECT_EQ(DMR_L2GetDataLinkState()->state, DMR_L2_DL_IDLE);
    });
    EXPECT_FALSE(r.fatal);
}

// An abort that arrives after its request already finished leaves the next
// request alone.
TEST(DmrL2DataLink, ALateAbortDoesNotReachTheNextRequest) {
    const Result r = OnDsp([] {
        Open();
        const uint16_t a = Submit(DMR_L2_SVC_CSBK);
        const uint16_t b = Submit(DMR_L2_SVC_IP);
        RunCp();
        S().results = {DMR_L2_STEP_DONE};
        DMR_L2OnTxResult(0x4000, 0);  // a finishes with this event...
        EXPECT_EQ(DMR_L2Cancel(a, 1), 0u);  // ...before the abort is handled
        RunCp();
        EXPECT_EQ(Statuses(), (HandleStatus{{a, 0}}));
        EXPECT_EQ(DMR_L2CurrentRequest(), DMR_L2FindByHandle(b));
        EXPECT_EQ(S().steps, (Steps{{a, 0}, {a, 1}, {b, 0}}));
    });
    EXPECT_FALSE(r.fatal);
}

TEST(DmrL2DataLink, HandlesStartAtTwoAndWrapFrom65535ToOne) {
    const Result r = OnDsp([] {
        l2test::Fresh();
        EXPECT_EQ(DMR_L2NextHandle(), 2u);
        uint16_t h = 2;
        while (h != 65535) h = DMR_L2NextHandle();
        EXPECT_EQ(DMR_L2NextHandle(), 1u);
        EXPECT_EQ(DMR_L2NextHandle(), 2u);
    });
    EXPECT_FALSE(r.fatal);
}

TEST(DmrL2DataLink, ChannelIdleStopsTheMachineOnlyWhenNothingWaits) {
    const Result r = OnDsp([] {
        Open();
        SessionOn(0, l2test::RecordEvent);
        const uint16_t a = Submit(DMR_L2_SVC_CSBK);
        RunCp();
        DMR_L2OnChannelIdle(0x4000);
        EXPECT_TRUE(l2test::Reported(DMR_L2_EV_CHANNEL_IDLE));
        EXPECT_EQ(RunCp(), 0u);
        EXPECT_EQ(DMR_L2GetDataLinkState()->state, DMR_L2_DL_RUNNING);
        S().results = {DMR_L2_STEP_DONE};
        DMR_L2OnTxResult(0x4000, 0);
        RunCp();
        EXPECT_EQ(Statuses(), (HandleStatus{{a, 0}}));
        DMR_L2OnChannelIdle(0x4000);
        RunCp();
        EXPECT_EQ(DMR_L2GetDataLinkState()->state, DMR_L2_DL_IDLE);
    });
    EXPECT_FALSE(r.fatal);
}

// Events the machine cannot see while idle stop the radio naming the state
// and the event.
TEST(DmrL2DataLink, AnImpossibleEventWhileIdleIsFatal) {
    const Result r = OnDsp([] {
        Open();
        DMR_L2PostDataLinkEvent(DMR_L2_DL_TIMER);  // ignored
        DMR_L2PostDataLinkEvent(DMR_L2_DL_ABORT);  // ignored
        RunCp();
        DMR_L2PostDataLinkEvent(DMR_L2_DL_BURST_SENT);
        RunCp();
    });
    EXPECT_TRUE(r.fatal);
    EXPECT_EQ(r.code, DMR_L2_DL_IDLE);
    EXPECT_EQ(r.info, DMR_L2_DL_BURST_SENT);
}

// ---- receive

TEST(DmrL2DataLink, BurstsGoToTheReceiverOfTheirType) {
    const struct {
        uint32_t type;
        uint8_t first;
        DMR_L2ReceiveHandler* receiver;
        bool wakeup;
    } cases[] = {
        {DMR_L2_BURST_PI, 0, DMR_L2VoiceReceive, false},  {DMR_L2_BURST_LC, 0, DMR_L2VoiceReceive, true},
        {DMR_L2_BURST_ES, 0, DMR_L2VoiceReceive, false},  {DMR_L2_BURST_MH, 0, DMR_L2MbcReceive, false},
        {DMR_L2_BURST_MC, 0, DMR_L2MbcReceive, false},               {DMR_L2_BURST_DH, 0, DMR_L2DataReceive, false},
        {DMR_L2_BURST_D2, 0, DMR_L2DataReceive, false},   {DMR_L2_BURST_D3, 0, DMR_L2DataReceive, false},
        // A preamble CSBK (byte 0 AND 0x3F is 0x3D) reaches the wake-up slot.
        {DMR_L2_BURST_D1, 0, DMR_L2DataReceive, false},   {DMR_L2_BURST_CK, 0x3D, DMR_L2CsbkReceive, true},
        // A terminator alone: a data terminator only when byte 0 AND 0x3F is 0x30.
        {DMR_L2_BURST_TC, 0x30, DMR_L2DataReceive, false}, {DMR_L2_BURST_TC, 0xF0, DMR_L2DataReceive, false},
        {DMR_L2_BURST_TC, 0x31, DMR_L2VoiceReceive, false}, {DMR_L2_BURST_TC, 0x00, DMR_L2VoiceReceive, false},
        {DMR_L2_BURST_CS, 0, nullptr, false},               {DMR_L2_BURST_TV, 0, nullptr, false},
        {17, 0, nullptr, false},
    };
    for (const auto& c : cases) {
        const Result r = OnDsp([&c] {
            Open();
            DMR_RegisterChannelEvent(DMR_L2_SVC_WAKEUP, l2test::RecordDelivery);
            DMR_L2Burst b{};
            b.type = c.type;
            b.payload[0] = c.first;
            const DMR_L2BurstTime t{7, 0, 1};
            DMR_L2ReceiveBurst(kChannel, &t, &b);
            EXPECT_EQ(DMR_L2LastReceiverForTest(), c.receiver) << c.type;
            size_t wakeups = 0;
            for (const auto& d : l2test::Deliveries()) wakeups += d.service_type == DMR_L2_SVC_WAKEUP ? 1 : 0;
            EXPECT_EQ(wakeups, c.wakeup ? 1u : 0u) << c.type;
            // Each receiver says "over", but for an embedded LC whose
            // checksum holds (all zeros): voice reception goes on.
            EXPECT_EQ(DMR_L2GetReceiveHandler(), c.type == DMR_L2_BURST_ES ? DMR_L2VoiceReceive : nullptr) << c.type;
        });
        EXPECT_FALSE(r.fatal) << c.type;
    }
    const Result none = OnDsp([] {
        Open();
        DMR_RegisterChannelEvent(DMR_L2_SVC_WAKEUP, l2test::RecordDelivery);
        DMR_L2ReceiveBurst(kChannel, nullptr, nullptr);
        EXPECT_TRUE(l2test::Deliveries().empty());
    });
    EXPECT_FALSE(none.fatal);
}

// ---- service slots and registrations

void OtherHandler(uint32_t, uint8_t, uint32_t, uint32_t, UTIL_Pbuf* chain, uint16_t, const DMR_L2BurstTime*,
                  const DMR_L2DataContext*, uint8_t*) {
    UTIL_PbufFreeChain(chain);
}

struct Seen {
    DMR_L2BurstTime time;
    DMR_L2DataContext context;
    uint8_t answer_on_entry;
};
Seen& LastSeen() {
    static Seen s;
    return s;
}
void SeeingHandler(uint32_t type, uint8_t flags, uint32_t source, uint32_t destination, UTIL_Pbuf* chain,
                   uint16_t channel_word, const DMR_L2BurstTime* time, const DMR_L2DataContext* context,
                   uint8_t* answer) {
    LastSeen() = Seen{*time, *context, *answer};
    l2test::RecordDelivery(type, flags, source, destination, chain, channel_word, time, context, answer);
}

TEST(DmrL2DataLink, DeliveriesReachTheRegisteredSlotWithCopies) {
    const Result r = OnDsp([] {
        l2test::Fresh();
        const uint8_t bytes[4] = {9, 8, 7, 6};
        uint8_t answer = 5;
        // Before the table exists nothing is stored and nothing delivered.
        DMR_RegisterChannelEvent(DMR_L2_SVC_CSBK, SeeingHandler);
        EXPECT_TRUE(ReportedWith(134, DMR_L2_SVC_CSBK));
        DMR_L2Deliver(DMR_L2_SVC_CSBK, 0, 1, 2, UTIL_PbufAllocCopy(bytes, 4), kChannel, nullptr, nullptr, &answer);
        EXPECT_TRUE(ReportedWith(291, DMR_L2_SVC_CSBK));
        EXPECT_EQ(answer, 0u);

        DMR_L2DataLinkReset();
        EXPECT_TRUE(DMR_L2ServiceTableReady());
        EXPECT_FALSE(DMR_L2IsSlotRegistered(DMR_L2_SVC_CSBK));
        DMR_RegisterChannelEvent(DMR_L2_SVC_CSBK, SeeingHandler);
        EXPECT_TRUE(DMR_L2IsSlotRegistered(DMR_L2_SVC_CSBK));
        const DMR_L2BurstTime t{300, 0, 1};
        DMR_L2DataContext ctx{};
        ctx.sp = 4;
        ctx.status = 0x155;
        answer = 5;
        DMR_L2Deliver(DMR_L2_SVC_CSBK, DMR_L2_FLAG_GROUP, 0x123456, 0x654321, UTIL_PbufAllocCopy(bytes, 4), kChannel,
                      &t, &ctx, &answer);
        ASSERT_EQ(l2test::Deliveries().size(), 1u);
        const l2test::Delivery& d = l2test::Deliveries()[0];
        EXPECT_EQ(d.service_type, DMR_L2_SVC_CSBK);
        EXPECT_EQ(d.flags, DMR_L2_FLAG_GROUP);
        EXPECT_EQ(d.source, 0x123456u);
        EXPECT_EQ(d.destination, 0x654321u);
        EXPECT_EQ(d.bytes, (std::vector<uint8_t>{9, 8, 7, 6}));
        EXPECT_EQ(d.channel_word, kChannel);
        EXPECT_EQ(LastSeen().time.frame, 300u);
        EXPECT_EQ(LastSeen().context.status, 0x155u);
        EXPECT_EQ(LastSeen().answer_on_entry, 0u);

        // No handler or a type out of range: the chain is freed.
        DMR_L2Deliver(DMR_L2_SVC_IP, 0, 1, 2, UTIL_PbufAllocCopy(bytes, 4), kChannel, &t, &ctx, &answer);
        DMR_L2Deliver(20, 0, 1, 2, UTIL_PbufAllocCopy(bytes, 4), kChannel, &t, &ctx, &answer);
        EXPECT_TRUE(ReportedWith(292, 20));
        EXPECT_EQ(l2test::Deliveries().size(), 1u);

        // Replacing a handler reports the old one; the same again is silent.
        const unsigned before = SYSERR_RecentCount();
        DMR_RegisterChannelEvent(DMR_L2_SVC_CSBK, SeeingHandler);
        EXPECT_EQ(SYSERR_RecentCount(), before);
        DMR_RegisterChannelEvent(DMR_L2_SVC_CSBK, OtherHandler);
        EXPECT_TRUE(ReportedWith(140, DMR_L2_SVC_CSBK));
        DMR_ClearChannelEventSlot(DMR_L2_SVC_CSBK);
        EXPECT_FALSE(DMR_L2IsSlotRegistered(DMR_L2_SVC_CSBK));
        DMR_ClearChannelEventSlot(20);
        EXPECT_TRUE(ReportedWith(155, 20));

        // A second reset reports that the table already existed.
        DMR_L2DataLinkReset();
        EXPECT_TRUE(ReportedWith(88, 20));
        DMR_L2DataLinkClose();
        EXPECT_FALSE(DMR_L2ServiceTableReady());
    });
    EXPECT_FALSE(r.fatal);
}

TEST(DmrL2DataLink, TierThreeHandlerTakesItsSevenSlots) {
    const Result r = OnDsp([] {
        l2test::Fresh();
        DMR_L2DataLinkReset();
        DMR_L2RegisterTier3Handler(OtherHandler);
        std::vector<uint32_t> registered;
        for (uint32_t t = 0; t < DMR_L2_SERVICE_TYPES; ++t) {
            if (DMR_L2IsSlotRegistered(t)) registered.push_back(t);
        }
        EXPECT_EQ(registered, (std::vector<uint32_t>{1, 2, 3, 10, 13, 16, 18}));
        DMR_L2ClearTier3Handler();
        for (uint32_t t = 0; t < DMR_L2_SERVICE_TYPES; ++t) EXPECT_FALSE(DMR_L2IsSlotRegistered(t)) << t;
    });
    EXPECT_FALSE(r.fatal);
}

uint8_t Query(uint32_t argument) { return static_cast<uint8_t>(argument + 1); }

TEST(DmrL2DataLink, SlotFlagsAndQueriesArePostedAndAskedOnlyForThreeTypes) {
    const Result r = OnDsp([] {
        l2test::Fresh();
        DMR_L2DataLinkReset();
        for (uint32_t t : {6u, 9u, 17u, 7u}) DMR_PostChannelEventSlot(t, 1, Query);
        EXPECT_EQ(DMR_L2GetSlotFlag(6), 0u);  // not before the "CP task" runs
        RunCp();
        const struct {
            uint32_t type;
            uint8_t answer;
        } cases[] = {{6, 41}, {9, 41}, {17, 41}, {7, 0}, {8, 0}};
        for (const auto& c : cases) EXPECT_EQ(DMR_L2AskSlot(c.type, 40), c.answer) << c.type;
        EXPECT_EQ(DMR_L2GetSlotFlag(7), 1u);
        DMR_PostChannelEventSlot(9, 0, Query);
        RunCp();
        EXPECT_EQ(DMR_L2GetSlotFlag(9), 0u);
        EXPECT_EQ(DMR_L2AskSlot(9, 40), 0u);
    });
    EXPECT_FALSE(r.fatal);
}

std::vector<uint32_t>& LcKinds() {
    static std::vector<uint32_t> v;
    return v;
}
void LcHandler(uint32_t kind, UTIL_Pbuf* chain, uint16_t, uint32_t) {
    LcKinds().push_back(kind);
    UTIL_PbufFreeChain(chain);
}
void OtherLcHandler(uint32_t, UTIL_Pbuf* chain, uint16_t, uint32_t) { UTIL_PbufFreeChain(chain); }

TEST(DmrL2DataLink, VoiceLcHandlerOwnsTheChainOrItIsFreed) {
    const Result r = OnDsp([] {
        l2test::Fresh();
        LcKinds().clear();
        const uint8_t lc[9] = {};
        DMR_L2SetVoiceLcHandler(LcHandler);  // before the table: reported, still stored
        EXPECT_TRUE(ReportedWith(225, 0));
        DMR_L2DataLinkReset();
        DMR_L2SetVoiceLcHandler(LcHandler);
        DMR_L2CallVoiceLcHandler(1, UTIL_PbufAllocCopy(lc, 9), kChannel, DMR_L2_BURST_TC);
        EXPECT_EQ(LcKinds(), (std::vector<uint32_t>{1}));
        DMR_L2SetVoiceLcHandler(OtherLcHandler);
        EXPECT_TRUE(ReportedWith(231, 20));
        DMR_L2ClearVoiceLcHandler();
        DMR_L2CallVoiceLcHandler(0, UTIL_PbufAllocCopy(lc, 9), kChannel, DMR_L2_BURST_LC);
        EXPECT_EQ(LcKinds().size(), 1u);
        DMR_L2DataLinkClose();
        DMR_L2ClearVoiceLcHandler();
        EXPECT_TRUE(ReportedWith(245, 0));
    });
    EXPECT_FALSE(r.fatal);
}

std::vector<uint32_t>& BurstTimeCalls() {
    static std::vector<uint32_t> v;
    return v;
}

// The burst-time callback fires once: with 0 at its burst number, with 1
// when that number is more than 10 bursts ahead or already passed.
TEST(DmrL2DataLink, BurstTimeCallbackFiresAtOrPastItsBurst) {
    const struct {
        uint16_t wanted;
        uint16_t reference;
        int expected;  // -1: still waiting
    } cases[] = {{100, 100, 0}, {101, 100, -1}, {110, 100, -1}, {111, 100, 1}, {99, 100, 1},
                 {4, 65530, -1}, {0, 65535, -1}, {65535, 0, 1}};
    for (const auto& c : cases) {
        const Result r = OnDsp([&c] {
            l2test::Fresh();
            BurstTimeCalls().clear();
            DMR_L2BurstTime t;
            DMR_MacBurstTime(c.wanted, &t);
            DMR_L2SetBurstTimeCallback(&t, [](uint32_t passed) { BurstTimeCalls().push_back(passed); });
            DMR_MacSetReference(c.reference);
            DMR_L2CheckBurstTime();
            DMR_L2CheckBurstTime();  // a call ends the registration
            if (c.expected < 0) {
                EXPECT_TRUE(BurstTimeCalls().empty()) << c.wanted << " at " << c.reference;
            } else {
                EXPECT_EQ(BurstTimeCalls(), (std::vector<uint32_t>{static_cast<uint32_t>(c.expected)}))
                    << c.wanted << " at " << c.reference;
            }
            const size_t calls = BurstTimeCalls().size();
            DMR_L2SetBurstTimeCallback(&t, [](uint32_t passed) { BurstTimeCalls().push_back(passed); });
            DMR_L2ClearBurstTimeCallback();
            DMR_MacSetReference(c.wanted);
            DMR_L2CheckBurstTime();
            EXPECT_EQ(BurstTimeCalls().size(), calls);  // cleared: no call
        });
        EXPECT_FALSE(r.fatal);
    }
}

TEST(DmrL2DataLink, DataActivityCallbackWhenSet) {
    const Result r = OnDsp([] {
        l2test::Fresh();
        static std::vector<uint32_t> seen;
        seen.clear();
        DMR_L2CallDataActivity(1, 6, 2, 3, 0, kChannel);
        DMR_L2SetDataActivityCallback(
            [](uint32_t state, uint32_t type, uint32_t source, uint32_t destination, uint32_t flag, uint16_t word) {
                seen = {state, type, source, destination, flag, word};
            });
        DMR_L2CallDataActivity(1, 6, 2, 3, 1, kChannel);
        EXPECT_EQ(seen, (std::vector<uint32_t>{1, 6, 2, 3, 1, kChannel}));
        DMR_L2ClearDataActivityCallback();
        DMR_L2CallDataActivity(0, 7, 2, 3, 1, kChannel);
        EXPECT_EQ(seen[0], 1u);
    });
    EXPECT_FALSE(r.fatal);
}

}  // namespace

}  // namespace dmr_l2_datalink_test

#undef CONFIGURE_PREAMBLES_OR_SKIP
