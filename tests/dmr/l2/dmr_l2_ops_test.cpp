// The layer-2 operations: the open's choice of table by the external-link
// field, the wrappers over the RAM copy (and their stop before any open),
// and implementation A's own open, voice start and stop and send, with the
// requests they build for the data link.
#include "dmr/l2/dmr_l2_ops.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "net/dialup.h"
#include "system/os_heap.h"
#include "tests/dmr/l2/l2_support.h"
#include "tests/storage/db_test_support.h"

namespace dmr_l2_ops_test {

namespace {

using namespace l2test;
using dsptest::Dsp;
using dsptest::Words;

constexpr uint32_t kOwnAddress = 0x123456;

uint32_t LiveBlocks() {
    OS_HeapStats s{};
    OS_HeapGetStats(&s);
    return s.live_count;
}

UTIL_Pbuf* Chain(std::vector<uint8_t> bytes) {
    return UTIL_PbufAllocCopy(bytes.data(), static_cast<uint16_t>(bytes.size()));
}

std::vector<uint8_t> Bytes(const UTIL_Pbuf* chain) {
    std::vector<uint8_t> out(UTIL_PbufLength(chain));
    UTIL_PbufCopyOut(chain, out.data(), static_cast<uint32_t>(out.size()), 0);
    return out;
}

bool SameTable(const DMR_L2Ops* a, const DMR_L2Ops* b) { return std::memcmp(a, b, sizeof(DMR_L2Ops)) == 0; }

// Database 1 with the external-link field 0x018C00 set as the test asks.
class DmrL2Ops : public dbtest::DbFixture {
protected:
    void SetUp() override {
        DbFixture::SetUp();
        LoadExternalLink(0);
    }
    void LoadExternalLink(uint32_t value) {
        codeplug::ImageBuilder b(1);
        b.AddIdentity();
        b.AddTable(DIALUP_PARAM_EXTERNAL_LINK >> 8 & 0xFF, 1, dbtest::Fields({{0x00, codeplug::FieldSpec{1, 1}}}))
            .Set(DIALUP_PARAM_EXTERNAL_LINK & 0xFF, 0, 0, value);
        ASSERT_TRUE(Load(b));
        ASSERT_EQ(DIALUP_ReadConfigFlag18C00(), value);
    }
};

// ---------------------------------------------------------------- the table

// The field picks the table at each open; a second open with the other value
// replaces the table, and an open with the same value again resets
// implementation A's parts (the voice machine among them).
TEST_F(DmrL2Ops, EachOpenCopiesTheTableTheFieldSelects) {
    const Result r = OnDsp([this] {
        Fresh();
        EXPECT_EQ(DMR_L2Open(kOwnAddress, DMR_L2_MODE_CONVENTIONAL, DMR_L2_DEFAULT_TIMING), 0u);
        EXPECT_TRUE(SameTable(DMR_L2CurrentOps(), DMR_L2ImplementationA()));
        EXPECT_EQ(DMR_L2GetOwnAddress(), kOwnAddress);
        EXPECT_EQ(DMR_L2GetOpenMode(), DMR_L2_MODE_CONVENTIONAL);

        LoadExternalLink(1);
        EXPECT_EQ(DMR_L2Open(0x000042, DMR_L2_MODE_TIER3, DMR_L2_DEFAULT_TIMING), 0u);
        EXPECT_TRUE(SameTable(DMR_L2CurrentOps(), DMR_L2ImplementationB()));
        EXPECT_EQ(STANDIN_Count("DMR_L2LinkOpen"), 1u);
        EXPECT_EQ(DMR_L2GetOwnAddress(), 0x000042u);
        EXPECT_EQ(DMR_L2GetOpenMode(), DMR_L2_MODE_TIER3);

        LoadExternalLink(0);
        DMR_L2SetVoiceStateForTest(3);
        STANDIN_Reset();
        EXPECT_EQ(DMR_L2Open(kOwnAddress, DMR_L2_MODE_TIER3, DMR_L2_DEFAULT_TIMING), 0u);
        EXPECT_TRUE(SameTable(DMR_L2CurrentOps(), DMR_L2ImplementationA()));
        EXPECT_EQ(DMR_L2VoiceState(), 0u);
        EXPECT_EQ(DMR_L2GetVoiceState()->mode, DMR_L2_MODE_TIER3);  // the voice machine learns the open's mode
        EXPECT_EQ(DMR_L2GetDataRxState()->active, DMR_L2_RX_NONE);
        EXPECT_EQ(STANDIN_Count("DMR_L2LinkOpen"), 0u);
    });
    EXPECT_FALSE(r.fatal);
}

// With the external link every wrapper reaches implementation B; A's LC
// queue and embedded LC are left alone, and the preamble's chain is freed.
TEST_F(DmrL2Ops, WithTheExternalLinkEveryWrapperReachesTableB) {
    LoadExternalLink(1);
    const Result r = OnDsp([] {
        Fresh();
        ASSERT_EQ(DMR_L2Open(kOwnAddress, DMR_L2_MODE_CONVENTIONAL, DMR_L2_DEFAULT_TIMING), 0u);
        // An embedded-LC record (kind 12): B sends one LC record for it and
        // stops on any other kind.
        DMR_L2Burst lc{};
        lc.type = 12;
        const DMR_L2BurstTime time{};
        const DMR_L2DataContext context{};
        static std::vector<uint32_t> closed;
        closed.clear();
        const struct {
            const char* name;
            std::function<void()> call;
        } wrappers[] = {
            {"DMR_L2LinkConfigure",
             [] {
                 EXPECT_NE(DMR_L2Configure(1, 2, 3, 4, 5, 6, 0x4001, 3, 7, 0, 9, RecordEvent), nullptr);
             }},
            {"DMR_L2LinkAddTimeslot", [] { DMR_L2AddTimeslot(DMR_L2_SLOT2); }},
            {"DMR_L2LinkRemoveTimeslot", [] { DMR_L2RemoveTimeslot(DMR_L2_SLOT2); }},
            {"DMR_L2LinkStartTx",
             [] { DMR_L2StartTx(2, Chain({1, 2, 3}), nullptr, 2, RecordCompletion, 0); }},
            {"DMR_L2LinkStopTx", [] { DMR_L2StopTx(RecordCompletion, 0); }},
            {"DMR_L2LinkSend",
             [&] {
                 EXPECT_NE(DMR_L2Send(0x4001, DMR_L2_SVC_CSBK, 0, 99, Chain({1, 2}), 1, &time, 0, 0, &context,
                                      RecordCompletion),
                           0u);
             }},
            {"DMR_L2LinkControl", [] { EXPECT_EQ(DMR_L2Control(0, 1), 0u); }},
            {"DMR_L2LinkQueueLc", [&] { DMR_L2QueueLc(&lc, nullptr); }},
            {"DMR_L2LinkClearLcQueue", [] { DMR_L2ClearLcQueue(); }},
            {"DMR_L2LinkSetPreamble", [] { DMR_L2SetPreamble(Chain(std::vector<uint8_t>(12, 0xAA)), 4, 100); }},
            {"DMR_L2LinkSetEmbeddedLc", [&] { DMR_L2SetEmbeddedLc(&lc, 1); }},
            {"DMR_L2LinkEndSession", [] { DMR_L2EndSession(nullptr); }},
            {"DMR_L2LinkClose",
             [] { DMR_L2Close([](uint32_t v) { closed.push_back(v); }, 0, 0, 0, 0, 0); }},
        };
        const uint32_t before = LiveBlocks();
        for (const auto& w : wrappers) {
            STANDIN_Reset();
            w.call();
            EXPECT_EQ(STANDIN_Count(w.name), 1u) << w.name;
            EXPECT_EQ(STANDIN_Count(nullptr), 1u) << w.name << ": nothing of implementation A runs";
        }
        RunCp();
        EXPECT_EQ(closed, (std::vector<uint32_t>{0}));
        EXPECT_EQ(LiveBlocks(), before) << "every chain handed over is freed";
        EXPECT_TRUE(SameTable(DMR_L2CurrentOps(), DMR_L2ImplementationB())) << "closing keeps the table";
    });
    EXPECT_FALSE(r.fatal);
}

// Before the first open the RAM copy is empty: a wrapper stops the radio
// naming its slot instead of jumping through null.
TEST_F(DmrL2Ops, AWrapperBeforeAnyOpenStopsNamingItsSlot) {
    const struct {
        uint32_t slot;
        void (*call)();
    } cases[] = {
        {1, [] { DMR_L2Close(nullptr, 0, 0, 0, 0, 0); }},
        {6, [] { DMR_L2StartTx(0, nullptr, nullptr, 0, nullptr, 0); }},
        {8,
         [] { DMR_L2Send(0x4001, DMR_L2_SVC_CSBK, 0, 1, nullptr, 1, nullptr, 0, 0, nullptr, nullptr); }},
        {13, [] { DMR_L2SetEmbeddedLc(nullptr, 0); }},
    };
    for (const auto& c : cases) {
        static void (*call)();
        call = c.call;
        const Result r = OnDsp([] {
            Fresh();
            call();
        });
        EXPECT_TRUE(r.fatal) << c.slot;
        EXPECT_EQ(r.info, c.slot);
    }
}

// ---------------------------------------------------------------- open

// The open's timing block reaches the DSP with the next channel start; no
// block means the built-in one.
TEST_F(DmrL2Ops, OpenHandsTheTimingBlockToTheMacAdapter) {
    const Result r = OnDsp([] {
        const int16_t own[8] = {10, 20, 30, 40, 50, 60, -1000, -1100};
        const struct {
            const int16_t* given;
            std::vector<uint16_t> words;
        } cases[] = {
            {own, {10, 20, 30, 40, 50, 60, 64536, 64436}},
            {nullptr, {100, 1100, 500, 300, 600, 200, 64316, 64406}},
        };
        for (const auto& c : cases) {
            Fresh();
            ASSERT_EQ(DMR_L2Open(kOwnAddress, DMR_L2_MODE_CONVENTIONAL, c.given), 0u);
            Dsp().ClearLog();
            DMR_MacStartChannel([](uint32_t) {});
            ASSERT_NE(Dsp().LastRequest(104), nullptr);
            EXPECT_EQ(Words(*Dsp().LastRequest(104)), c.words);
            mactest::AnswerRequest(0);
            RunCp();
        }
    });
    EXPECT_FALSE(r.fatal);
}

// ---------------------------------------------------------------- close

// Closing with no session: the caller's function is called with 0 only from
// a later call-message, after the voice machine, data receivers and control
// machines went back to rest; the table stays selected.
TEST_F(DmrL2Ops, CloseWithoutASessionFinishesFromACallMessage) {
    const Result r = OnDsp([] {
        Fresh();
        ASSERT_EQ(DMR_L2Open(kOwnAddress, DMR_L2_MODE_CONVENTIONAL, DMR_L2_DEFAULT_TIMING), 0u);
        ASSERT_EQ(DMR_L2GetSessionState(), DMR_L2_SS_IDLE);
        DMR_L2SetVoiceStateForTest(2);
        STANDIN_Reset();
        static std::vector<uint32_t> closed;
        closed.clear();
        DMR_L2Close([](uint32_t v) { closed.push_back(v); }, 1, 2, 3, 4, 5);
        EXPECT_TRUE(closed.empty());
        RunCp();
        EXPECT_EQ(closed, (std::vector<uint32_t>{0}));
        EXPECT_EQ(DMR_L2VoiceState(), 0u);
        EXPECT_EQ(DMR_L2GetDataRxState()->active, DMR_L2_RX_NONE);
        EXPECT_TRUE(SameTable(DMR_L2CurrentOps(), DMR_L2ImplementationA()));
    });
    EXPECT_FALSE(r.fatal);
}

// Closing an active session: the session stops first (the DSP's channel
// stop answered), and only then is the caller's function called with 0.
TEST_F(DmrL2Ops, CloseOfAnActiveSessionWaitsForTheSessionToStop) {
    const Result r = OnDsp([] {
        Fresh();
        ASSERT_EQ(DMR_L2Open(kOwnAddress, DMR_L2_MODE_CONVENTIONAL, DMR_L2_DEFAULT_TIMING), 0u);
        DMR_L2SetSessionStateForTest(DMR_L2_SS_ACTIVE);
        static std::vector<uint32_t> closed;
        closed.clear();
        DMR_L2Close([](uint32_t v) { closed.push_back(v); }, 0, 0, 0, 0, 0);
        RunCp();
        EXPECT_EQ(Dsp().CountRequests(105), 1u);
        EXPECT_TRUE(closed.empty()) << "the session has not stopped yet";
        mactest::Indicate(65, mactest::Payload({0}));
        mactest::AnswerRequest(0);
        RunCp();
        EXPECT_EQ(DMR_L2GetSessionState(), DMR_L2_SS_IDLE);
        EXPECT_EQ(closed, (std::vector<uint32_t>{0}));
    });
    EXPECT_FALSE(r.fatal);
}

// ---------------------------------------------------------------- voice

// A voice start while voice runs is met at once with status 0 (report 97):
// nothing is queued, no handle is used, the LC queue is kept and both chains
// are freed.
TEST_F(DmrL2Ops, StartWhileVoiceRunsCompletesAtOnceAndQueuesNothing) {
    const Result r = OnDsp([] {
        Fresh();
        ASSERT_EQ(DMR_L2Open(kOwnAddress, DMR_L2_MODE_CONVENTIONAL, DMR_L2_DEFAULT_TIMING), 0u);
        DMR_L2SetSessionStateForTest(DMR_L2_SS_ACTIVE);
        DMR_L2SetVoiceStateForTest(5);
        const uint8_t lc[DMR_L2_LC_RECORD_BYTES] = {0, 0, 0, DMR_L2_LC_KIND_EMBEDDED};
        DMR_L2LcQueueAdd(lc, nullptr);
        ASSERT_EQ(DMR_L2GetVoiceState()->lc_queue_count, 1u);
        STANDIN_Reset();
        const uint16_t handles = DMR_L2GetDataLinkState()->handle_counter;
        const uint32_t before = LiveBlocks();
        DMR_L2StartTx(2, Chain(std::vector<uint8_t>(12, 1)), Chain(std::vector<uint8_t>(12, 2)), 2,
                      RecordCompletion, 7);
        ASSERT_EQ(Completions().size(), 1u);
        EXPECT_EQ(Completions()[0].service_type, DMR_L2_SVC_VOICE);
        EXPECT_EQ(Completions()[0].status, DMR_L2_STATUS_DONE);
        EXPECT_TRUE(dsptest::Reported(97));
        EXPECT_EQ(LiveBlocks(), before);
        EXPECT_EQ(DMR_L2GetDataLinkState()->handle_counter, handles);
        EXPECT_FALSE(DMR_L2HasQueuedRequests());
        EXPECT_EQ(DMR_L2GetVoiceState()->lc_queue_count, 1u);  // the running voice keeps its LCs
        RunCp();
        EXPECT_EQ(Completions().size(), 1u);
    });
    EXPECT_FALSE(r.fatal);
}

// The voice stop: with voice running the completion goes to the voice
// machine (which calls it after the terminator); without voice it is
// report 210 and status 2 at once.
TEST_F(DmrL2Ops, StopGoesToTheVoiceMachineOnlyWhileVoiceRuns) {
    const Result r = OnDsp([] {
        Fresh();
        ASSERT_EQ(DMR_L2Open(kOwnAddress, DMR_L2_MODE_CONVENTIONAL, DMR_L2_DEFAULT_TIMING), 0u);
        STANDIN_Reset();
        DMR_L2StopTx(RecordCompletion, 0);
        ASSERT_EQ(Completions().size(), 1u);
        EXPECT_EQ(Completions()[0].status, DMR_L2_STATUS_FAILED);
        EXPECT_TRUE(dsptest::Reported(210));

        Completions().clear();
        DMR_L2SetVoiceStateForTest(5);
        DMR_L2StopTx(RecordCompletion, 0);
        EXPECT_TRUE(Completions().empty());
        EXPECT_FALSE(dsptest::Reported(957));
        // A second stop hands the voice machine a second completion.
        DMR_L2StopTx(RecordCompletion, 0);
        EXPECT_TRUE(dsptest::Reported(957));
        EXPECT_TRUE(Completions().empty());
    });
    EXPECT_FALSE(r.fatal);
}

// The voice request: type 0 at priority 1 on the session's channel word,
// the LC value and the own address; each chain padded with zeros to 12
// bytes and the second appended to the first.
TEST_F(DmrL2Ops, VoiceRequestJoinsTheChainsPaddedToWholeBlocks) {
    const Result r = OnDsp([] {
        Fresh();
        ASSERT_EQ(DMR_L2Open(kOwnAddress, DMR_L2_MODE_CONVENTIONAL, DMR_L2_DEFAULT_TIMING), 0u);
        DMR_L2SessionConfigure(1, 1, 0, 0, 0, 0, 0x8005, 3, 1, 0, 0, RecordEvent);
        const std::vector<uint8_t> lc9 = {1, 2, 3, 4, 5, 6, 7, 8, 9};
        const std::vector<uint8_t> pi12 = {11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22};
        std::vector<uint8_t> lc9_padded = lc9;
        lc9_padded.resize(12, 0);
        const struct {
            std::vector<uint8_t> lc, pi;  // empty: no chain
            std::vector<uint8_t> payload;
        } cases[] = {
            {lc9, {}, lc9_padded},
            {lc9, {31, 32, 33}, [&] {
                 std::vector<uint8_t> v = lc9_padded;
                 v.insert(v.end(), {31, 32, 33, 0, 0, 0, 0, 0, 0, 0, 0, 0});
                 return v;
             }()},
            {pi12, pi12, [&] {
                 std::vector<uint8_t> v = pi12;
                 v.insert(v.end(), pi12.begin(), pi12.end());
                 return v;
             }()},
            {{}, pi12, pi12},
        };
        uint16_t handle = DMR_L2GetDataLinkState()->handle_counter;
        for (const auto& c : cases) {
            DMR_L2Request q{};
            DMR_L2BuildVoiceRequest(3, c.lc.empty() ? nullptr : Chain(c.lc), c.pi.empty() ? nullptr : Chain(c.pi), 2,
                                    RecordCompletion, &q);
            EXPECT_EQ(Bytes(q.payload.get()), c.payload);
            EXPECT_EQ(q.lc_present, c.lc.empty() ? 0 : 1);
            EXPECT_EQ(q.handle, ++handle);
            EXPECT_EQ(q.service_type, DMR_L2_SVC_VOICE);
            EXPECT_EQ(q.priority, DMR_L2_PRIORITY_HIGH);
            EXPECT_EQ(q.non_urgent, 0u);
            EXPECT_EQ(q.channel_word, 0x8005);
            EXPECT_EQ(q.lc_flag, 1);
            EXPECT_EQ(q.lc_value, 3);
            EXPECT_EQ(q.source, kOwnAddress);
            EXPECT_EQ(q.completion.get(), &RecordCompletion);
            UTIL_PbufFreeChain(q.payload.get());
        }
    });
    EXPECT_FALSE(r.fatal);
}

// ---------------------------------------------------------------- send

// The send request: the count 0 -> 1, 1 -> 2, anything else 0; selector 1
// queues high and urgent, any other normal and non-urgent; burst time and
// context are copies (the caller's storage may go away).
TEST_F(DmrL2Ops, SendRequestMapsTheCountAndCopiesTimeAndContext) {
    const Result r = OnDsp([] {
        Fresh();
        ASSERT_EQ(DMR_L2Open(kOwnAddress, DMR_L2_MODE_CONVENTIONAL, DMR_L2_DEFAULT_TIMING), 0u);
        const struct {
            uint32_t count, selector;
            uint16_t burst_count;
            uint32_t priority;
            uint16_t non_urgent;
        } cases[] = {
            {0, 0, 1, DMR_L2_PRIORITY_NORMAL, 1}, {1, 1, 2, DMR_L2_PRIORITY_HIGH, 0},
            {2, 2, 0, DMR_L2_PRIORITY_NORMAL, 1}, {0xFFFFFFFF, 1, 0, DMR_L2_PRIORITY_HIGH, 0},
        };
        uint16_t handle = DMR_L2GetDataLinkState()->handle_counter;
        for (const auto& c : cases) {
            DMR_L2BurstTime time{0x1234, 0, 1};
            DMR_L2DataContext context{};
            context.sp = 4;
            context.dd_format = 0x2A;
            context.preamble_count = 3;
            DMR_L2Request q{};
            DMR_L2BuildSendRequest(0x4001, DMR_L2_SVC_DEFINED_SHORT, DMR_L2_FLAG_CONFIRMED, 0xABCDEF, nullptr, 1,
                                   &time, c.count, c.selector, &context, RecordCompletion, &q);
            time = DMR_L2BurstTime{};
            context = DMR_L2DataContext{};
            EXPECT_EQ(q.burst_count, c.burst_count) << c.count;
            EXPECT_EQ(q.priority, c.priority) << c.selector;
            EXPECT_EQ(q.non_urgent, c.non_urgent) << c.selector;
            EXPECT_EQ(q.handle, ++handle);
            EXPECT_EQ(q.burst_time.frame, 0x1234);
            EXPECT_EQ(q.burst_time.slot, 1u);
            EXPECT_EQ(q.context.sp, 4);
            EXPECT_EQ(q.context.dd_format, 0x2Au);
            EXPECT_EQ(q.context.preamble_count, 3);
            EXPECT_EQ(q.service_type, DMR_L2_SVC_DEFINED_SHORT);
            EXPECT_EQ(q.channel_word, 0x4001);
            EXPECT_EQ(q.data_flags, DMR_L2_FLAG_CONFIRMED);
            EXPECT_EQ(q.source, kOwnAddress);
            EXPECT_EQ(q.destination, 0xABCDEFu);
            EXPECT_EQ(q.response_class, 1u);
            EXPECT_EQ(q.burst_option, 1);
            EXPECT_EQ(q.lc_flag, 0);
            EXPECT_EQ(q.completion.get(), &RecordCompletion);
        }
        // No burst time and no context: zeros.
        DMR_L2Request q{};
        DMR_L2BuildSendRequest(0x4001, DMR_L2_SVC_CSBK, 0, 1, nullptr, 1, nullptr, 0, 0, nullptr, nullptr, &q);
        const DMR_L2DataContext zero_context{};
        EXPECT_EQ(std::memcmp(&q.context, &zero_context, sizeof zero_context), 0);
        EXPECT_EQ(q.burst_time.frame, 0);
        EXPECT_EQ(q.burst_time.slot, 0u);
    });
    EXPECT_FALSE(r.fatal);
}

// Outside the transmit-capable session states the send refuses with 0: no
// handle is used and the chain stays the caller's. In states 8 and 11 it
// returns the request's handle.
TEST_F(DmrL2Ops, SendOutsideATransmitCapableSessionIsRefused) {
    const Result r = OnDsp([] {
        Fresh();
        ASSERT_EQ(DMR_L2Open(kOwnAddress, DMR_L2_MODE_CONVENTIONAL, DMR_L2_DEFAULT_TIMING), 0u);
        for (uint32_t state = 0; state < 15; ++state) {
            DMR_L2SetSessionStateForTest(state);
            const bool capable = state == DMR_L2_SS_ACTIVE || state == DMR_L2_SS_ACTIVE_QUEUED;
            const uint16_t next = static_cast<uint16_t>(DMR_L2GetDataLinkState()->handle_counter + 1);
            UTIL_Pbuf* chain = Chain({0xA0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
            const uint16_t handle = DMR_L2Send(0x4001, DMR_L2_SVC_CSBK, 0, 0x10, chain, 1, nullptr, 0, 0, nullptr,
                                               RecordCompletion);
            EXPECT_EQ(handle, capable ? next : 0) << state;
            if (!capable) {
                EXPECT_EQ(DMR_L2GetDataLinkState()->handle_counter, static_cast<uint16_t>(next - 1)) << state;
                EXPECT_EQ(Bytes(chain).size(), 10u) << state;  // still the caller's
                UTIL_PbufFreeChain(chain);
            }
        }
    });
    EXPECT_FALSE(r.fatal);
}

// ---------------------------------------------------------------- with the data link

// An accepted voice start empties the LC queue and leaves one voice request
// at priority 1 in the data link's queue; a refused one (no transmit-capable
// session) frees both chains and completes with status 2 at once.
TEST_F(DmrL2Ops, VoiceStartQueuesItsRequestOrFailsWhenTheDataLinkRefuses) {
    const Result r = OnDsp([] {
        Fresh();
        ASSERT_EQ(DMR_L2Open(kOwnAddress, DMR_L2_MODE_CONVENTIONAL, DMR_L2_DEFAULT_TIMING), 0u);
        DMR_L2SessionConfigure(1, 1, 0, 0, 0, 0, 0x4007, 3, 1, 0, 0, RecordEvent);
        RunCp();
        DMR_L2SetSessionStateForTest(DMR_L2_SS_IDLE);
        STANDIN_Reset();
        const uint32_t before = LiveBlocks();
        DMR_L2StartTx(1, Chain({1, 2, 3}), Chain({4, 5}), 2, RecordCompletion, 0);
        ASSERT_EQ(Completions().size(), 1u);
        EXPECT_EQ(Completions()[0].status, DMR_L2_STATUS_FAILED);
        EXPECT_EQ(LiveBlocks(), before);
        EXPECT_FALSE(DMR_L2HasQueuedRequests());

        Completions().clear();
        DMR_L2SetSessionStateForTest(DMR_L2_SS_ACTIVE);
        DMR_L2SetVoiceStateForTest(5);
        const uint8_t lc[DMR_L2_LC_RECORD_BYTES] = {0, 0, 0, DMR_L2_LC_KIND_EMBEDDED};
        DMR_L2LcQueueAdd(lc, nullptr);
        ASSERT_EQ(DMR_L2GetVoiceState()->lc_queue_count, 1u);
        DMR_L2SetVoiceStateForTest(0);
        DMR_L2StartTx(1, Chain({1, 2, 3}), nullptr, 2, RecordCompletion, 0);
        EXPECT_EQ(DMR_L2GetVoiceState()->lc_queue_count, 0u);  // the new voice starts with an empty queue
        EXPECT_TRUE(Completions().empty());
        const DMR_L2Request* q = DMR_L2FindByHandle(DMR_L2GetDataLinkState()->handle_counter);
        ASSERT_NE(q, nullptr);
        EXPECT_EQ(q->service_type, DMR_L2_SVC_VOICE);
        EXPECT_EQ(q->priority, DMR_L2_PRIORITY_HIGH);
        EXPECT_EQ(q->channel_word, 0x4007);
        EXPECT_EQ(Bytes(q->payload.get()), (std::vector<uint8_t>{1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    });
    EXPECT_FALSE(r.fatal);
}

// A send in an active session leaves the request it built in the data
// link's queue under the handle it returned; the chain is the request's.
TEST_F(DmrL2Ops, SendQueuesTheRequestUnderItsHandle) {
    const Result r = OnDsp([] {
        Fresh();
        ASSERT_EQ(DMR_L2Open(kOwnAddress, DMR_L2_MODE_CONVENTIONAL, DMR_L2_DEFAULT_TIMING), 0u);
        DMR_L2SetSessionStateForTest(DMR_L2_SS_ACTIVE);
        UTIL_Pbuf* chain = Chain({0xA0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
        const uint16_t handle =
            DMR_L2Send(0x4001, DMR_L2_SVC_CSBK, 0, 0x10, chain, 1, nullptr, 1, 1, nullptr, RecordCompletion);
        ASSERT_NE(handle, 0);
        const DMR_L2Request* q = DMR_L2FindByHandle(handle);
        ASSERT_NE(q, nullptr);
        EXPECT_EQ(q->payload.get(), chain);
        EXPECT_EQ(q->priority, DMR_L2_PRIORITY_HIGH);
        EXPECT_EQ(q->burst_count, 2);
        EXPECT_EQ(q->destination, 0x10u);
    });
    EXPECT_FALSE(r.fatal);
}

}  // namespace

}  // namespace dmr_l2_ops_test
