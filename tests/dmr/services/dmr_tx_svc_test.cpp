// The wake-up transmission service: attempts up to the maximum with the
// random hold-off between them, the outcome by what is heard on service
// slot 19 (the own burst, another radio's, a burst of the other sequence
// kind), the link-control block sent as a wake-up burst, the trunked path
// through the Tier III uplink sender, and the cancel that calls nobody.
#include "dmr/services/dmr_tx_svc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <utility>
#include <string>
#include <vector>

#include "dmr/l2/dmr_l2_datalink.h"
#include "dmr_tier3/pdu/t3_address.h"
#include "dmr_tier3/pdu/t3_lc.h"
#include "dmr_tier3/pdu/t3_pdu.h"
#include "dmr_tier3/pdu/t3_pdu_io.h"
#include "dmr_tier3/procedures/t3_jobs.h"
#include "system/os_heap.h"
#include "system/os_time.h"
#include "system/util_standin_log.h"
#include "tests/dmr/l2/l2_support.h"
#include "tests/dmr/services/l2_recorder.h"

namespace dmr_tx_svc_test {

namespace {

using l2test::OnDsp;
using l2test::Result;
using l2test::RunCp;

constexpr uint32_t kOwn = 100;
constexpr uint32_t kPeer = 55;
constexpr uint32_t kOther = 77;
constexpr uint16_t kWord = DMR_L2_SLOT1 | 0x012;
constexpr uint16_t kWaitMs = 500;

std::vector<uint32_t>& Results() {
    static std::vector<uint32_t> v;
    return v;
}
void Record(uint32_t result) { Results().push_back(result); }

// The hold-off draw: the count it answers and the ranges it was asked for.
uint32_t g_holdoff = 0;
std::vector<uint32_t> g_ranges;
uint32_t Holdoff(uint32_t range) {
    g_ranges.push_back(range);
    return g_holdoff;
}

void Fresh(uint8_t max_attempts = 3, uint8_t trunked = 0, uint16_t holdoff_range = 5) {
    l2test::Fresh();
    DMR_TxSvcResetForTest();
    DMR_TxSvcSetRandom(Holdoff);
    g_holdoff = 0;
    g_ranges.clear();
    Results().clear();
    l2rec::Install(kOwn);
    T3_IdentityRecord ids{};
    ids.ownId = kOwn;
    T3_SetOwnIdentities(&ids, nullptr);
    T3_SetAddressCheckHook(T3_AddressCheck);
    DMR_TxSvcInit(1, trunked, kOwn, kWaitMs, max_attempts, holdoff_range);
}

DMR_TxSvcState State() {
    DMR_TxSvcState s{};
    DMR_TxSvcGetStateForTest(&s);
    return s;
}

// Layer 2 reports the last burst done; the completion runs in the "CP task".
void LastBurstDone(uint32_t status = DMR_L2_STATUS_DONE) {
    l2rec::Complete(l2rec::L().sends.size() - 1, status);
    RunCp();
}

// Lets virtual time pass in 10 ms steps, running the "CP task", until the
// number of sends reaches `sends` or `ms` are over; the time it took.
uint32_t RunUntilSends(size_t sends, uint32_t ms) {
    const uint64_t start = OS_GetTimeMs();
    for (uint32_t t = 0; t <= ms && l2rec::L().sends.size() < sends; t += 10) {
        dsptest::Settle(1);
        RunCp();
    }
    return static_cast<uint32_t>(OS_GetTimeMs() - start);
}

// Lets virtual time pass, running the "CP task".
void Pass(uint32_t ms) { RunUntilSends(SIZE_MAX, ms); }

// The uplink sender's transmissions: (peer, message id).
std::vector<std::pair<uint32_t, uint32_t>>& Uplinks() {
    static std::vector<std::pair<uint32_t, uint32_t>> v;
    return v;
}

std::vector<uint8_t> Preamble(uint32_t source, uint32_t target = kPeer) {
    T3_PreambleCsbk f{};
    f.dataFollows = 1;
    f.source = source;
    f.target = target;
    uint8_t* bytes = nullptr;
    EXPECT_EQ(T3_EncodePdu(T3_MSG_PREAMBLE, &f, &bytes), 1u);
    std::vector<uint8_t> out(bytes, bytes + 12);
    OS_Free(bytes);
    return out;
}

T3_LcVoiceFields Block(uint8_t flco, uint32_t source = kOwn) {
    T3_LcVoiceFields b{};
    b.flco = flco;
    b.serviceOptions = 0x20;
    b.destination = kPeer;
    b.source = source;
    return b;
}

std::vector<uint8_t> Lc(const T3_LcVoiceFields& b) {
    uint8_t* bytes = nullptr;
    T3_EncodeShortPdu46(&b, &bytes);
    EXPECT_NE(bytes, nullptr);
    std::vector<uint8_t> out(bytes, bytes + 9);
    OS_Free(bytes);
    return out;
}

// A wake-up burst heard on service slot 19 through layer 2's slot table.
void Hear(const std::vector<uint8_t>& bytes, uint32_t wakeup_flag) {
    UTIL_Pbuf* chain =
        bytes.empty() ? nullptr : UTIL_PbufAllocCopy(bytes.data(), static_cast<uint16_t>(bytes.size()));
    DMR_L2DataContext context{};
    context.wakeup = wakeup_flag;
    uint8_t answer = 0;
    DMR_L2Deliver(DMR_L2_SVC_WAKEUP, 0, kOther, kPeer, chain, kWord, nullptr, &context, &answer);
}

// ---------------------------------------------------------------- attempts

// The first burst: a preamble CSBK (data follows, blocks to follow 0, target
// and source) to layer 2 as a wake-up burst with the group flag; failed
// sends (refused or completed with a failure) are retried up to the
// maximum; the last failure decides 8 (the session left the channel) or 4.
TEST(DmrTxSvc, FailedAttemptsRetryUpToTheMaximum) {
    const Result r = OnDsp([] {
        const struct {
            const char* name;
            uint8_t max;
            bool refuse;
            std::vector<uint32_t> statuses;  // layer-2 completion of each attempt
            uint32_t result;
            uint8_t attempts;
        } cases[] = {
            {"maximum 1, refused: 4 at once", 1, true, {}, DMR_TXSVC_NO_ANSWER, 1},
            {"maximum 3, refused: 4 after three", 3, true, {}, DMR_TXSVC_NO_ANSWER, 3},
            {"maximum 1, left the channel", 1, false, {DMR_L2_STATUS_NO_ACCESS}, DMR_TXSVC_LEFT, 1},
            {"last failure decides: 2 then 8", 2, false, {2, DMR_L2_STATUS_NO_ACCESS}, DMR_TXSVC_LEFT, 2},
            {"last failure decides: 8 then 2", 2, false, {DMR_L2_STATUS_NO_ACCESS, 2}, DMR_TXSVC_NO_ANSWER, 2},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            Fresh(c.max);
            l2rec::L().refuse = c.refuse;
            DMR_TxSvcStartPreamble(kWord, 1, kPeer, Record);
            for (uint32_t status : c.statuses) LastBurstDone(status);
            ASSERT_EQ(Results().size(), 1u);
            EXPECT_EQ(Results()[0], c.result);
            EXPECT_EQ(State().attempts, c.attempts);
            EXPECT_EQ(DMR_TxSvcBusy(), 0);
        }

        Fresh();
        DMR_TxSvcStartPreamble(kWord, 1, kPeer, Record);
        ASSERT_EQ(l2rec::L().sends.size(), 1u);
        const l2rec::Send& s = l2rec::L().sends[0];
        EXPECT_EQ(s.channel_word, kWord);
        EXPECT_EQ(s.service_type, DMR_L2_SVC_WAKEUP);
        EXPECT_EQ(s.data_flags, DMR_L2_FLAG_GROUP);
        EXPECT_EQ(s.destination, kPeer);
        EXPECT_EQ(s.burst_option, 1);
        EXPECT_EQ(s.count, 2u);
        EXPECT_EQ(s.priority, 1u);
        EXPECT_EQ(s.context.wakeup, 0u);
        const std::vector<uint8_t> want = {0xBD, 0x00, 0xC0, 0x00, 0x00, 0x00, kPeer, 0x00, 0x00, kOwn, 0x00, 0x00};
        EXPECT_EQ(s.payload, want);
        EXPECT_TRUE(g_ranges.empty());  // the first attempt has no hold-off
    });
    EXPECT_FALSE(r.fatal);
}

// After an answer time-out the next attempt waits the drawn hold-off, in
// steps of 60 ms, drawn over the configured range; a draw of 0 sends at
// once. After the last attempt's time-out the sequence ends with 4.
TEST(DmrTxSvc, HoldOffBetweenAttempts) {
    const Result r = OnDsp([] {
        for (uint32_t draw : {0u, 3u}) {
            SCOPED_TRACE(draw);
            Fresh(2);
            g_holdoff = draw;
            DMR_TxSvcStartPreamble(kWord, 0, kPeer, Record);
            LastBurstDone();
            const uint32_t took = RunUntilSends(2, 2000);
            ASSERT_EQ(l2rec::L().sends.size(), 2u);
            EXPECT_GE(took, kWaitMs + draw * 60);
            EXPECT_LE(took, kWaitMs + draw * 60 + 30);
            EXPECT_EQ(g_ranges, (std::vector<uint32_t>{5}));
            EXPECT_TRUE(Results().empty());
            LastBurstDone();
            RunUntilSends(3, kWaitMs + 100);
            ASSERT_EQ(Results().size(), 1u);
            EXPECT_EQ(Results()[0], DMR_TXSVC_NO_ANSWER);
            EXPECT_EQ(l2rec::L().sends.size(), 2u);
        }
    });
    EXPECT_FALSE(r.fatal);
}

// ---------------------------------------------------------------- answers

// While the answer is awaited: the own preamble repeated ends the sequence
// with 0, another radio's with 12 and no retry follows. A burst of the other
// kind (wake-up flag set during a preamble sequence) is ignored and the
// answer timer keeps running.
TEST(DmrTxSvc, WhatIsHeardDecides) {
    const Result r = OnDsp([] {
        const struct {
            const char* name;
            uint32_t source;
            uint32_t result;
        } cases[] = {
            {"own burst", kOwn, DMR_TXSVC_HEARD},
            {"another radio's", kOther, DMR_TXSVC_OTHER},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            Fresh(3);
            DMR_TxSvcStartPreamble(kWord, 0, kPeer, Record);
            LastBurstDone();
            Hear(Preamble(c.source), 0);
            ASSERT_EQ(Results().size(), 1u);
            EXPECT_EQ(Results()[0], c.result);
            RunUntilSends(2, kWaitMs + 200);
            EXPECT_EQ(l2rec::L().sends.size(), 1u);
            // The slot is given back: a later burst reaches nobody.
            Hear(Preamble(kOwn), 0);
            EXPECT_EQ(Results().size(), 1u);
        }

        Fresh(3);
        DMR_TxSvcStartPreamble(kWord, 0, kPeer, Record);
        LastBurstDone();
        Hear(Preamble(kOwn), 1);
        EXPECT_TRUE(Results().empty());
        EXPECT_EQ(DMR_TxSvcBusy(), 1);
        RunUntilSends(2, kWaitMs + 100);
        EXPECT_EQ(l2rec::L().sends.size(), 2u);  // the time-out's next attempt
        EXPECT_TRUE(Results().empty());
    });
    EXPECT_FALSE(r.fatal);
}

// ---------------------------------------------------------------- block

// A link-control block goes as a 9-byte wake-up burst with the wake-up flag
// in its context (group by FLCO 0, destination from the block). Its answer
// must carry the wake-up flag: the own LC ends with 0, one without payload
// with 12.
TEST(DmrTxSvc, LinkControlBlockSequence) {
    const Result r = OnDsp([] {
        for (uint8_t flco : {uint8_t{0}, uint8_t{3}}) {
            SCOPED_TRACE(int(flco));
            Fresh(3);
            const T3_LcVoiceFields b = Block(flco);
            DMR_TxSvcStartBlock(kWord, &b, Record);
            ASSERT_EQ(l2rec::L().sends.size(), 1u);
            const l2rec::Send& s = l2rec::L().sends[0];
            EXPECT_EQ(s.service_type, DMR_L2_SVC_WAKEUP);
            EXPECT_EQ(s.data_flags, flco == 0 ? 1 : 0);
            EXPECT_EQ(s.destination, kPeer);
            EXPECT_EQ(s.context.wakeup, 1u);
            EXPECT_EQ(s.payload, Lc(b));
            EXPECT_EQ(State().kind, 1);
        }

        Fresh(3);
        const T3_LcVoiceFields b = Block(3);
        DMR_TxSvcStartBlock(kWord, &b, Record);
        LastBurstDone();
        Hear(Lc(b), 0);  // no wake-up flag: not an answer to a block
        EXPECT_TRUE(Results().empty());
        Hear({0x04, 0x00, 0x0F, 0x06, 0x14, 0x38, 0x91, 0x63, 0x47}, 1);  // a talker-alias LC names no talker
        EXPECT_TRUE(Results().empty());
        Hear(Lc(b), 1);
        ASSERT_EQ(Results().size(), 1u);
        EXPECT_EQ(Results()[0], DMR_TXSVC_HEARD);

        Fresh(3);
        DMR_TxSvcStartBlock(kWord, &b, Record);
        LastBurstDone();
        Hear({}, 1);
        ASSERT_EQ(Results().size(), 1u);
        EXPECT_EQ(Results()[0], DMR_TXSVC_OTHER);
    });
    EXPECT_FALSE(r.fatal);
}

// ---------------------------------------------------------------- trunked

// Trunked, the bursts go through the Tier III uplink sender (message 20 for
// a preamble, 46 for a block) to layer 2 as wake-up transmissions; the
// sender's result "sent" starts the answer wait, its failure (after its own
// retries) fails the attempt.
TEST(DmrTxSvc, TrunkedBurstsGoToTheUplinkSender) {
    const Result r = OnDsp([] {
        Fresh(2, 1);
        T3_JobQueueForgetForTest();
        T3_PduIoForgetForTest();
        Uplinks().clear();
        T3_SetPreSendObserver([](uint16_t peer, uint32_t id) { Uplinks().emplace_back(peer, id); });
        auto complete_last = [](uint32_t status) {
            const l2rec::Send s = l2rec::L().sends.back();
            s.completion(s.channel_word, s.service_type, s.handle, status);
            RunCp();
        };
        DMR_TxSvcStartPreamble(kWord, 0, kPeer, Record);
        RunCp();
        ASSERT_EQ(l2rec::L().sends.size(), 1u);
        EXPECT_EQ(l2rec::L().sends[0].service_type, DMR_L2_SVC_WAKEUP);
        complete_last(DMR_L2_STATUS_DONE);
        EXPECT_EQ(DMR_TxSvcBusy(), 1);
        EXPECT_EQ(Uplinks().size(), 1u);  // waiting for the answer
        Pass(kWaitMs + 100);              // time-out: second attempt
        ASSERT_EQ(Uplinks().size(), 2u);
        for (int i = 0; i < 3; ++i) complete_last(DMR_L2_STATUS_FAILED);  // the sender's three tries
        ASSERT_EQ(Results().size(), 1u);
        EXPECT_EQ(Results()[0], DMR_TXSVC_NO_ANSWER);

        const T3_LcVoiceFields b = Block(3);
        DMR_TxSvcStartBlock(kWord, &b, Record);
        RunCp();
        EXPECT_EQ(Uplinks(), (std::vector<std::pair<uint32_t, uint32_t>>{{kWord, T3_MSG_PREAMBLE},
                                                                         {kWord, T3_MSG_PREAMBLE},
                                                                         {kWord, T3_MSG_PREAMBLE},
                                                                         {kWord, T3_MSG_PREAMBLE},
                                                                         {kWord, 46}}));
        EXPECT_EQ(l2rec::L().sends.back().service_type, DMR_L2_SVC_WAKEUP);
        T3_PduIoForgetForTest();
        T3_JobQueueForgetForTest();
    });
    EXPECT_FALSE(r.fatal);
}

// An uplink completion without its result record is a broken promise of
// the sender: a fatal stop.
TEST(DmrTxSvc, UplinkCompletionWithoutARecordIsAFatalStop) {
    const Result r = OnDsp([] {
        Fresh(2, 1);
        DMR_TxSvcStartPreamble(kWord, 0, kPeer, Record);
        DMR_TxSvcOnUplinkDone(nullptr);
    });
    EXPECT_TRUE(r.fatal);
}

// ---------------------------------------------------------------- cancel

// Cancel withdraws the burst from layer 2 (control 3), stops the timers
// and gives slot 19 back; the client is not called, not even by layer 2's
// late completion or a later answer.
TEST(DmrTxSvc, CancelCallsNobody) {
    const Result r = OnDsp([] {
        Fresh(3);
        DMR_TxSvcStartPreamble(kWord, 0, kPeer, Record);
        const uint16_t handle = l2rec::L().sends[0].handle;
        DMR_TxSvcCancel();
        ASSERT_EQ(l2rec::L().controls.size(), 1u);
        EXPECT_EQ(l2rec::L().controls[0], (std::pair<uint16_t, uint32_t>{handle, 3}));
        EXPECT_EQ(DMR_TxSvcBusy(), 0);
        LastBurstDone();
        RunUntilSends(2, kWaitMs + 200);
        EXPECT_TRUE(Results().empty());
        EXPECT_EQ(l2rec::L().sends.size(), 1u);

        // Cancelled while waiting for the answer: nothing held in layer 2,
        // the slot is free again.
        Fresh(3);
        DMR_TxSvcStartPreamble(kWord, 0, kPeer, Record);
        LastBurstDone();
        DMR_TxSvcCancel();
        EXPECT_TRUE(l2rec::L().controls.empty());
        Hear(Preamble(kOwn), 0);
        RunUntilSends(2, kWaitMs + 200);
        EXPECT_TRUE(Results().empty());
        EXPECT_EQ(l2rec::L().sends.size(), 1u);
    });
    EXPECT_FALSE(r.fatal);
}

}  // namespace

}  // namespace dmr_tx_svc_test
