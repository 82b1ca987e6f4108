// The request sender: admission by the channel activity, answers that go
// regardless, the wake-up sequence ahead of data (never for CSBKs or
// answers), the data-preamble part of the context, the exact layer-2 send,
// one completion per accepted request (layer 2's, the wake-up's, or 12 when
// the channel turns busy), and a newer request taking the place of an
// earlier one without its late completions leaking into the newer one.
#include "dmr/services/dmr_svc_request.h"

#include <gtest/gtest.h>

#include <vector>

#include "dmr/services/dmr_svc_session.h"
#include "dmr/services/dmr_tx_svc.h"
#include "dmr_tier3/pdu/t3_address.h"
#include "dmr_tier3/pdu/t3_pdu.h"
#include "system/os_heap.h"
#include "system/syserr.h"
#include "tests/dmr/l2/l2_support.h"
#include "tests/dmr/services/l2_recorder.h"
#include "tests/dmr/services/svc_support.h"

namespace dmr_svc_request_test {

namespace {

using l2test::OnDsp;
using l2test::Result;
using l2test::RunCp;

constexpr uint32_t kOwn = 100;
constexpr uint32_t kPeer = 55;
constexpr uint16_t kWord = DMR_L2_SLOT1 | 0x012;
constexpr uint8_t kConfirmed = DMR_L2_FLAG_CONFIRMED;
constexpr uint8_t kGroup = DMR_L2_FLAG_GROUP;

struct Done {
    uint16_t channel_word;
    uint32_t service_type;
    uint16_t handle;
    uint32_t status;
};
std::vector<Done>& Dones() {
    static std::vector<Done> v;
    return v;
}
void Record(uint16_t channel_word, uint32_t service_type, uint16_t handle, uint32_t status) {
    Dones().push_back({channel_word, service_type, handle, status});
}
// A second requester, to tell two requests' completions apart.
std::vector<uint32_t>& OtherDones() {
    static std::vector<uint32_t> v;
    return v;
}
void RecordOther(uint16_t, uint32_t, uint16_t, uint32_t status) { OtherDones().push_back(status); }

uint32_t LiveBlocks() {
    OS_HeapStats s{};
    OS_HeapGetStats(&s);
    return s.live_count;
}

bool Reported(uint32_t code) {
    for (unsigned i = 0; i < SYSERR_RecentCount(); ++i) {
        if (SYSERR_RecentAt(i)->code == code) return true;
    }
    return false;
}

UTIL_Pbuf* Chain(std::initializer_list<uint8_t> bytes = {0x12, 0x34, 0x56}) {
    const std::vector<uint8_t> b(bytes);
    return UTIL_PbufAllocCopy(b.data(), static_cast<uint16_t>(b.size()));
}

// The sender initialised for a repeater channel (first-attempt count 2,
// mode-0 count 1, mode-2 count 3), the recording layer 2 in place, the
// wake-up service on or off, and the radio's identities known to the
// address check (so that its own wake-up burst is recognised).
void Fresh(bool wakeup = false) {
    l2test::Fresh();
    DMR_SvcSessionResetForTest();
    DMR_SvcRequestResetForTest();
    DMR_TxSvcResetForTest();
    DMR_TxSvcSetRandom([](uint32_t) -> uint32_t { return 0; });
    SYSERR_ResetForTest();
    Dones().clear();
    OtherDones().clear();
    l2rec::Install(kOwn);
    T3_IdentityRecord ids{};
    ids.ownId = kOwn;
    T3_SetOwnIdentities(&ids, nullptr);
    T3_SetAddressCheckHook(T3_AddressCheck);
    DMR_SvcInitRequests(kOwn, kWord);
    DMR_SvcSetPreambleCounts(0, 1, 3);
    DMR_SvcSetPreambleMode(DMR_PREAMBLE_NORMAL);
    DMR_TxSvcInit(wakeup ? 1 : 0, 0, kOwn, 500, 2, 0);
}

uint8_t Submit(uint32_t type, uint8_t flags, uint32_t mode, UTIL_Pbuf* chain = Chain(),
               DMR_L2Completion* completion = Record, const DMR_L2DataContext* context = nullptr) {
    return DMR_SvcSubmit(type, flags, kPeer, chain, mode, 1, context, completion);
}

void Busy() { DMR_SvcSetActivity(DMR_ACT_OTHER, DMR_OWNER_DATA, 0); }

// The radio's own preamble CSBK repeated, as service slot 19 receives it.
void HearOwnWakeup() {
    T3_PreambleCsbk f{};
    f.dataFollows = 1;
    f.source = kOwn;
    f.target = kPeer;
    uint8_t* bytes = nullptr;
    ASSERT_EQ(T3_EncodePdu(T3_MSG_PREAMBLE, &f, &bytes), 1u);
    UTIL_Pbuf* chain = UTIL_PbufAlloc(bytes, 12, UTIL_PBUF_OWNED);
    const DMR_L2DataContext context{};
    uint8_t answer = 0;
    DMR_TxSvcAnswer(DMR_L2_SVC_WAKEUP, 0, kOwn, kPeer, chain, kWord, nullptr, &context, &answer);
}

// ---------------------------------------------------------------- admission

// Answers go whatever the channel does; requests while the channel is idle,
// after an idle burst, in a call of this radio, or while it exchanges
// signalling of its own with the flag set; never while others use it.
TEST(DmrSvcRequest, MayTransmitFollowsTheChannelActivity) {
    const Result r = OnDsp([] {
        Fresh();
        const struct {
            uint32_t state;
            uint8_t flag;
            uint32_t mode;
            uint8_t may;
        } cases[] = {
            {DMR_ACT_IDLE, 0, DMR_SEND_REQUEST, 1},   {DMR_ACT_IDLE_BURST, 0, DMR_SEND_REQUEST, 1},
            {DMR_ACT_OWN, 0, DMR_SEND_REQUEST, 0},    {DMR_ACT_OWN, 1, DMR_SEND_REQUEST, 1},
            {DMR_ACT_OWN_CALL, 0, DMR_SEND_REQUEST, 1}, {DMR_ACT_OTHER, 0, DMR_SEND_REQUEST, 0},
            {DMR_ACT_OTHER_CALL, 0, DMR_SEND_REQUEST, 0}, {DMR_ACT_UPDATE, 0, DMR_SEND_REQUEST, 0},
            {DMR_ACT_OTHER, 0, 2, 0},                 {DMR_ACT_OTHER, 0, DMR_SEND_ANSWER, 1},
            {DMR_ACT_UPDATE, 0, DMR_SEND_ANSWER, 1},
        };
        for (const auto& c : cases) {
            DMR_SvcResetActivity();
            if (c.state != DMR_ACT_IDLE) DMR_SvcSetActivity(c.state, DMR_OWNER_SIGNALLING, c.flag);
            EXPECT_EQ(DMR_SvcMayTransmit(c.mode), c.may)
                << "state " << c.state << " flag " << int(c.flag) << " mode " << c.mode;
        }
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

// A request the activity does not admit is refused: its chain is freed,
// nothing reaches layer 2 and nobody is called.
TEST(DmrSvcRequest, RefusedRequestFreesItsChainAndCallsNobody) {
    const Result r = OnDsp([] {
        Fresh();
        Busy();
        const uint32_t before = LiveBlocks();
        EXPECT_EQ(Submit(DMR_L2_SVC_DEFINED_SHORT, 8, DMR_SEND_REQUEST), 0);
        EXPECT_EQ(LiveBlocks(), before);
        EXPECT_TRUE(l2rec::L().sends.empty());
        EXPECT_EQ(DMR_SvcRequestPending(), 0);
        RunCp();
        EXPECT_TRUE(Dones().empty());
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

// ---------------------------------------------------------------- sending

// An answer on a repeater channel whose wake-up service is on, while other
// radios use the channel: sent at once, without data preambles and without
// a wake-up sequence, with the layer-2 arguments the sender always uses;
// layer 2's completion reaches the requester with the channel word, type
// and handle.
TEST(DmrSvcRequest, AnswerGoesWhileBusyWithoutPreamblesOrWakeup) {
    const Result r = OnDsp([] {
        Fresh(true);
        Busy();
        DMR_SvcSetPreambleMode(DMR_PREAMBLE_NONE);
        ASSERT_EQ(Submit(DMR_L2_SVC_DEFINED_SHORT, 8, DMR_SEND_ANSWER, Chain({0xAB, 0xCD})), 1);
        EXPECT_EQ(DMR_TxSvcBusy(), 0);
        ASSERT_EQ(l2rec::L().sends.size(), 1u);
        const l2rec::Send& s = l2rec::L().sends[0];
        EXPECT_EQ(s.channel_word, kWord);
        EXPECT_EQ(s.service_type, DMR_L2_SVC_DEFINED_SHORT);
        EXPECT_EQ(s.data_flags, 8);
        EXPECT_EQ(s.destination, kPeer);
        EXPECT_EQ(s.payload, (std::vector<uint8_t>{0xAB, 0xCD}));
        EXPECT_EQ(s.burst_option, 1);
        EXPECT_EQ(s.time.frame, 0);
        EXPECT_EQ(s.time.slot, 0u);
        EXPECT_EQ(s.count, 2u);
        EXPECT_EQ(s.priority, 1u);
        EXPECT_FALSE(s.has_template);
        EXPECT_EQ(s.context.preamble_first, 0);
        EXPECT_EQ(s.context.preamble_count, 0);
        EXPECT_EQ(s.context.preamble_base, 0);
        EXPECT_TRUE(Dones().empty());
        l2rec::Complete(0, DMR_L2_STATUS_DONE);
        ASSERT_EQ(Dones().size(), 1u);
        EXPECT_EQ(Dones()[0].channel_word, kWord);
        EXPECT_EQ(Dones()[0].service_type, DMR_L2_SVC_DEFINED_SHORT);
        EXPECT_EQ(Dones()[0].handle, s.handle);
        EXPECT_EQ(Dones()[0].status, DMR_L2_STATUS_DONE);
        EXPECT_EQ(DMR_SvcRequestPending(), 0);
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

// A CSBK request on that channel never runs the wake-up sequence; its
// preambles mark CSBK content (data bit clear) and count on from base 1;
// a confirmed first attempt takes the repeater's first-attempt count. The
// template goes with the completion.
TEST(DmrSvcRequest, CsbkRequestSkipsTheWakeupAndItsPreamblesMarkCsbk) {
    const Result r = OnDsp([] {
        Fresh(true);
        const uint32_t before = LiveBlocks();
        ASSERT_EQ(Submit(DMR_L2_SVC_CSBK, 10, DMR_SEND_REQUEST), 1);
        EXPECT_EQ(DMR_TxSvcBusy(), 0);
        ASSERT_EQ(l2rec::L().sends.size(), 1u);
        const l2rec::Send& s = l2rec::L().sends[0];
        EXPECT_EQ(s.service_type, DMR_L2_SVC_CSBK);
        ASSERT_TRUE(s.has_template);
        EXPECT_EQ(s.context.preamble_base, 1);
        EXPECT_EQ(s.context.preamble_first, 2);
        EXPECT_EQ(s.context.preamble_count, 1);
        EXPECT_EQ(s.tmpl[0], 0xBD);          // last block, opcode 0x3D
        EXPECT_EQ(s.tmpl[1], 0x00);          // FID 0
        EXPECT_EQ(s.tmpl[2] & 0x80, 0x00);   // CSBKs follow, not data
        l2rec::Complete(0, DMR_L2_STATUS_DONE);
        EXPECT_EQ(LiveBlocks(), before);
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

// The preamble part of a context by preamble mode, counts, data flags and
// CSBK content: counts, base and the preamble CSBK's fields (data bit 17,
// group bit 18, blocks to follow 0, target, source).
TEST(DmrSvcRequest, PreamblePartOfTheContext) {
    const Result r = OnDsp([] {
        Fresh();
        const struct {
            const char* name;
            uint32_t mode;
            uint8_t direct;
            uint16_t count0, count2;
            uint8_t flags;
            uint8_t csbk;
            bool second;  // built a second time after the first attempt
            uint8_t first, count, base;
            bool tmpl;
            uint8_t byte2;
        } cases[] = {
            {"answer: nothing", DMR_PREAMBLE_NONE, 0, 1, 3, kConfirmed, 0, false, 0, 0, 0, false, 0},
            {"confirmed first attempt, repeater", 0, 0, 1, 3, kConfirmed, 0, false, 2, 1, 0, true, 0x80},
            {"confirmed first attempt, direct", 0, 1, 1, 3, kConfirmed, 0, false, 4, 1, 0, true, 0x80},
            {"unconfirmed: no first-attempt count", 0, 0, 1, 3, 0, 0, false, 0, 1, 0, true, 0x80},
            {"after the first attempt", 0, 0, 1, 3, kConfirmed, 0, true, 0, 1, 0, true, 0x80},
            {"mode 2 takes its count; group", DMR_PREAMBLE_MODE2, 0, 1, 3, kConfirmed | kGroup, 0, false, 2, 3, 0,
             true, 0xC0},
            {"CSBK content: data bit clear, base 1", 0, 0, 1, 3, 0, 1, false, 0, 1, 1, true, 0x00},
            {"mode-0 count 0: no template, even in mode 2", DMR_PREAMBLE_MODE2, 0, 0, 3, kConfirmed, 0, false, 2, 3,
             0, false, 0},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            DMR_SvcSetPreambleCounts(c.direct, c.count0, c.count2);
            DMR_SvcSetPreambleMode(c.mode);
            DMR_L2DataContext context{};
            if (c.second) {
                DMR_SvcBuildPreamble(DMR_L2_SVC_IP, c.flags, kOwn, 0xABCDEF, &context, c.csbk);
                OS_Free(context.preamble_template.get());
                context = DMR_L2DataContext{};
            }
            DMR_SvcBuildPreamble(c.csbk ? DMR_L2_SVC_CSBK : DMR_L2_SVC_IP, c.flags, kOwn, 0xABCDEF, &context,
                                 c.csbk);
            EXPECT_EQ(context.preamble_first, c.first);
            EXPECT_EQ(context.preamble_count, c.count);
            EXPECT_EQ(context.preamble_base, c.base);
            const uint8_t* t = context.preamble_template.get();
            ASSERT_EQ(t != nullptr, c.tmpl);
            if (t == nullptr) continue;
            const std::vector<uint8_t> csbk(t, t + 10);
            EXPECT_EQ(csbk, (std::vector<uint8_t>{0xBD, 0x00, c.byte2, 0x00, 0xAB, 0xCD, 0xEF, 0x00, 0x00, kOwn}));
            for (unsigned i = 12; i < DMR_L2_BURST_BYTES; ++i) EXPECT_EQ(t[i], 0) << i;
            OS_Free(context.preamble_template.get());
        }
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

// A context that already carries a template would leak or share it: the
// sender stops.
TEST(DmrSvcRequest, ContextWithATemplateIsAFatalStop) {
    const Result r = OnDsp([] {
        Fresh();
        static uint8_t tmpl[DMR_L2_BURST_BYTES];
        DMR_L2DataContext context{};
        context.preamble_template = tmpl;
        DMR_SvcBuildPreamble(DMR_L2_SVC_IP, 0, kOwn, kPeer, &context, 0);
    });
    EXPECT_TRUE(r.fatal);
}

// Layer 2 refusing the send completes the request with 2 at once and frees
// its chain; a request without a completion is reported (146) and calls
// nothing.
TEST(DmrSvcRequest, LayerTwoRefusalCompletesWith2) {
    const Result r = OnDsp([] {
        Fresh();
        l2rec::L().refuse = true;
        const uint32_t before = LiveBlocks();
        ASSERT_EQ(Submit(DMR_L2_SVC_DEFINED_SHORT, 8, DMR_SEND_REQUEST), 1);
        ASSERT_EQ(Dones().size(), 1u);
        EXPECT_EQ(Dones()[0].status, DMR_L2_STATUS_FAILED);
        EXPECT_EQ(Dones()[0].handle, 0);
        EXPECT_EQ(LiveBlocks(), before);
        EXPECT_EQ(DMR_SvcRequestPending(), 0);

        EXPECT_FALSE(Reported(DMR_ERR_NO_COMPLETION));
        ASSERT_EQ(Submit(DMR_L2_SVC_DEFINED_SHORT, 8, DMR_SEND_REQUEST, Chain(), nullptr), 1);
        EXPECT_TRUE(Reported(DMR_ERR_NO_COMPLETION));
        EXPECT_EQ(Dones().size(), 1u);
        EXPECT_EQ(LiveBlocks(), before);
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

// ---------------------------------------------------------------- wake-up

// A data request on a repeater channel waits for the wake-up sequence: the
// wake-up burst goes first (group flag and destination of the request),
// and the data only once the radio heard its own burst repeated. A failed
// sequence completes the request with its result and sends nothing.
TEST(DmrSvcRequest, DataRequestWaitsForTheWakeup) {
    const Result r = OnDsp([] {
        Fresh(true);
        ASSERT_EQ(Submit(DMR_L2_SVC_DEFINED_SHORT, kConfirmed | kGroup, DMR_SEND_REQUEST), 1);
        EXPECT_EQ(DMR_TxSvcBusy(), 1);
        ASSERT_EQ(l2rec::L().sends.size(), 1u);
        EXPECT_EQ(l2rec::L().sends[0].service_type, DMR_L2_SVC_WAKEUP);
        EXPECT_EQ(l2rec::L().sends[0].data_flags, kGroup);
        EXPECT_EQ(l2rec::L().sends[0].destination, kPeer);
        l2rec::Complete(0, DMR_L2_STATUS_DONE);
        RunCp();
        EXPECT_EQ(l2rec::L().sends.size(), 1u);  // nothing until the burst is heard
        HearOwnWakeup();
        ASSERT_EQ(l2rec::L().sends.size(), 2u);
        const l2rec::Send& data = l2rec::L().sends[1];
        EXPECT_EQ(data.service_type, DMR_L2_SVC_DEFINED_SHORT);
        EXPECT_EQ(data.payload, (std::vector<uint8_t>{0x12, 0x34, 0x56}));
        EXPECT_TRUE(data.has_template);
        EXPECT_TRUE(Dones().empty());
        l2rec::Complete(1, DMR_L2_STATUS_DONE);
        ASSERT_EQ(Dones().size(), 1u);
        EXPECT_EQ(Dones()[0].status, DMR_L2_STATUS_DONE);

        // Maximum 2 attempts, both refused by layer 2: the request ends with
        // the sequence's 4 and its data never goes.
        const uint32_t before = LiveBlocks();
        l2rec::L().refuse = true;
        ASSERT_EQ(Submit(DMR_L2_SVC_IP, 0, DMR_SEND_REQUEST), 1);
        ASSERT_EQ(Dones().size(), 2u);
        EXPECT_EQ(Dones()[1].status, DMR_TXSVC_NO_ANSWER);
        EXPECT_EQ(DMR_TxSvcBusy(), 0);
        EXPECT_EQ(l2rec::L().sends.size(), 2u);
        EXPECT_EQ(LiveBlocks(), before);
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

// ---------------------------------------------------------------- cancel

// The channel turning busy cancels a pending request: in layer 2 with
// control (handle, 3), during the wake-up by cancelling the sequence; the
// requester hears 12 once. Layer 2's own later completion of the cancelled
// request changes nothing and frees its template; a change that still
// admits the request leaves it alone.
TEST(DmrSvcRequest, ChannelTurningBusyCancelsWith12) {
    const Result r = OnDsp([] {
        Fresh();
        const uint32_t before = LiveBlocks();
        ASSERT_EQ(Submit(DMR_L2_SVC_DEFINED_SHORT, kConfirmed, DMR_SEND_REQUEST), 1);
        ASSERT_EQ(l2rec::L().sends.size(), 1u);
        const uint16_t handle = l2rec::L().sends[0].handle;
        DMR_SvcSetActivity(DMR_ACT_IDLE_BURST, DMR_OWNER_SIGNALLING, 0);
        EXPECT_TRUE(Dones().empty());
        Busy();
        ASSERT_EQ(l2rec::L().controls.size(), 1u);
        EXPECT_EQ(l2rec::L().controls[0], (std::pair<uint16_t, uint32_t>{handle, 3}));
        ASSERT_EQ(Dones().size(), 1u);
        EXPECT_EQ(Dones()[0].status, DMR_SVC_STATUS_BUSY);
        EXPECT_EQ(DMR_SvcRequestPending(), 0);
        l2rec::Complete(0, DMR_L2_STATUS_CANCELLED);
        EXPECT_EQ(Dones().size(), 1u);
        EXPECT_EQ(LiveBlocks(), before);

        // During the wake-up sequence.
        Fresh(true);
        ASSERT_EQ(Submit(DMR_L2_SVC_IP, 0, DMR_SEND_REQUEST), 1);
        ASSERT_EQ(DMR_TxSvcBusy(), 1);
        const uint16_t wakeup = l2rec::L().sends[0].handle;
        DMR_SvcSetActivity(DMR_ACT_OTHER_CALL, DMR_OWNER_VOICE, 0);
        EXPECT_EQ(DMR_TxSvcBusy(), 0);
        ASSERT_EQ(l2rec::L().controls.size(), 1u);
        EXPECT_EQ(l2rec::L().controls[0].first, wakeup);
        ASSERT_EQ(Dones().size(), 1u);
        EXPECT_EQ(Dones()[0].status, DMR_SVC_STATUS_BUSY);
        l2rec::Complete(0, DMR_L2_STATUS_DONE);
        RunCp();
        EXPECT_EQ(l2rec::L().sends.size(), 1u);
        EXPECT_EQ(Dones().size(), 1u);
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

// ---------------------------------------------------------------- one request

// A newer request takes the place of a pending one. An earlier one still
// waiting for the wake-up has its chain reported (109) and freed and its
// sequence withdrawn; one already in layer 2 is not completed by layer 2's
// late completion, which would otherwise end the newer request with the
// earlier one's outcome.
TEST(DmrSvcRequest, NewerRequestTakesThePlaceOfAPendingOne) {
    const Result r = OnDsp([] {
        Fresh(true);
        const uint32_t before = LiveBlocks();
        ASSERT_EQ(Submit(DMR_L2_SVC_IP, 0, DMR_SEND_REQUEST, Chain(), RecordOther), 1);
        ASSERT_EQ(DMR_TxSvcBusy(), 1);
        DMR_SvcSetPreambleMode(DMR_PREAMBLE_NONE);
        ASSERT_EQ(Submit(DMR_L2_SVC_CSBK, 8, DMR_SEND_ANSWER), 1);
        EXPECT_TRUE(Reported(DMR_ERR_CHAIN_HELD));
        EXPECT_EQ(DMR_TxSvcBusy(), 0);
        ASSERT_EQ(l2rec::L().sends.size(), 2u);
        l2rec::Complete(0, DMR_L2_STATUS_DONE);  // the withdrawn wake-up burst
        RunCp();
        EXPECT_EQ(l2rec::L().sends.size(), 2u);
        l2rec::Complete(1, DMR_L2_STATUS_DONE);
        ASSERT_EQ(Dones().size(), 1u);
        EXPECT_EQ(Dones()[0].service_type, DMR_L2_SVC_CSBK);
        EXPECT_TRUE(OtherDones().empty());
        EXPECT_EQ(LiveBlocks(), before);

        // The earlier request in layer 2 (with its template), the newer an
        // answer: the earlier one's completion arriving first is not the
        // newer one's.
        Fresh();
        const uint32_t start = LiveBlocks();
        ASSERT_EQ(Submit(DMR_L2_SVC_DEFINED_SHORT, kConfirmed, DMR_SEND_REQUEST, Chain(), RecordOther), 1);
        ASSERT_TRUE(l2rec::L().sends[0].has_template);
        ASSERT_EQ(Submit(DMR_L2_SVC_CSBK, 8, DMR_SEND_ANSWER), 1);
        EXPECT_FALSE(Reported(DMR_ERR_CHAIN_HELD));
        l2rec::Complete(0, DMR_L2_STATUS_FAILED);
        EXPECT_TRUE(Dones().empty());
        EXPECT_EQ(DMR_SvcRequestPending(), 1);
        l2rec::Complete(1, DMR_L2_STATUS_DONE);
        ASSERT_EQ(Dones().size(), 1u);
        EXPECT_EQ(Dones()[0].status, DMR_L2_STATUS_DONE);
        EXPECT_TRUE(OtherDones().empty());
        EXPECT_EQ(LiveBlocks(), start);
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

// The cancel hook is installed once however often the sender starts, and
// stop removes it: a request left pending after stop is not cancelled by
// the next session's activity.
TEST(DmrSvcRequest, StopRemovesTheCancelHook) {
    const Result r = OnDsp([] {
        Fresh();
        DMR_SvcInitRequests(kOwn, kWord);  // a second start adds no second hook
        DMR_SvcStopRequests();
        DMR_SvcRequestState st{};
        DMR_SvcGetRequestStateForTest(&st);
        EXPECT_EQ(st.own_address, 0u);
        const DMR_SvcActivity* a = DMR_SvcGetActivity();
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->hook1, nullptr);
        EXPECT_EQ(a->hook2, nullptr);
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

}  // namespace

// ---------------------------------------------------------------- on the air

namespace onair {

// Lets virtual time pass in 10 ms steps, the "CP task" running, until the
// condition holds (a failure after `ms`).
template <typename Done>
void RunUntil(uint32_t ms, Done done) {
    for (uint32_t t = 0; t <= ms; t += 10) {
        RunCp();
        if (done()) return;
        dsptest::Settle(1);
    }
    ADD_FAILURE() << "not reached in " << ms << " ms";
}

bool IsPreamble(const l2test::SentBurst& b) {
    return b.type == DMR_L2_BURST_CK && (b.bytes[0] & 0x3F) == 0x3D;
}

// A data request on a repeater channel of a running session, over the real
// layer 2 and the DSP model: the wake-up bursts (preamble CSBKs from this
// radio, data following) go alone, one per configured try, and no data
// header follows them. With no repeater on the air the DSP finds no channel
// access, and the requester hears the sequence's outcome, 8.
TEST(DmrSvcRequestOnAir, RepeaterWakeupGoesFirstAndItsOutcomeReachesTheRequester) {
    const Result r = OnDsp([] {
        svctest::Fresh();
        l2rec::LoadDefaultConfig();
        Dones().clear();
        svctest::Channel ch;
        ch.Repeater();
        svctest::StartSession(ch);
        ASSERT_EQ(DMR_TxSvcEnabled(), 1);
        const size_t before = l2test::SentBursts().size();

        DMR_L2DataContext context{};
        context.dd_format = 1;
        context.trailing_pad_bits = 8;
        ASSERT_EQ(DMR_SvcSubmit(DMR_L2_SVC_DEFINED_SHORT, DMR_L2_FLAG_RATE_1_2, kPeer, Chain({0x12, 0xAB}),
                                DMR_SEND_REQUEST, 1, &context, Record),
                  1);
        EXPECT_EQ(DMR_TxSvcBusy(), 1);
        RunUntil(3000, [] { return !Dones().empty(); });
        ASSERT_EQ(Dones().size(), 1u);
        EXPECT_EQ(Dones()[0].status, DMR_TXSVC_LEFT);
        EXPECT_EQ(Dones()[0].service_type, DMR_L2_SVC_DEFINED_SHORT);
        const std::vector<l2test::SentBurst> sent = l2test::SentBursts();
        ASSERT_EQ(sent.size(), before + ch.cfg().wakeupTries);
        for (size_t i = before; i < sent.size(); ++i) {
            EXPECT_TRUE(IsPreamble(sent[i])) << i;
            EXPECT_EQ(sent[i].bytes[2] & 0x80, 0x80) << i;  // data follows
            EXPECT_EQ(sent[i].bytes[6], kPeer) << i;
            EXPECT_EQ(sent[i].bytes[9], svctest::kOwn) << i;
        }
        EXPECT_EQ(DMR_SvcRequestPending(), 0);
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

// In direct mode the session leaves the wake-up service off: the data goes
// at once, a confirmed first attempt with the direct first-attempt count.
TEST(DmrSvcRequestOnAir, DirectModeSendsAtOnce) {
    const Result r = OnDsp([] {
        svctest::Fresh();
        l2rec::LoadDefaultConfig();
        Dones().clear();
        svctest::Channel ch;
        svctest::StartSession(ch);
        EXPECT_EQ(DMR_TxSvcEnabled(), 0);
        DMR_SvcRequestState st{};
        DMR_SvcGetRequestStateForTest(&st);
        EXPECT_EQ(st.own_address, svctest::kOwn);
        EXPECT_EQ(st.channel_word, svctest::kWordTs1);
        EXPECT_EQ(st.first_count, 4);
        const size_t before = l2test::SentBursts().size();
        DMR_L2DataContext context{};
        context.dd_format = 1;
        context.trailing_pad_bits = 8;
        ASSERT_EQ(DMR_SvcSubmit(DMR_L2_SVC_DEFINED_SHORT, DMR_L2_FLAG_RATE_1_2, kPeer, Chain({0x12, 0xAB}),
                                DMR_SEND_REQUEST, 1, &context, Record),
                  1);
        EXPECT_EQ(DMR_TxSvcBusy(), 0);
        RunUntil(3000, [] { return !Dones().empty(); });
        EXPECT_EQ(Dones()[0].status, DMR_L2_STATUS_DONE);
        const std::vector<l2test::SentBurst> sent = l2test::SentBursts();
        ASSERT_GE(sent.size(), before + 2);
        EXPECT_TRUE(IsPreamble(sent[before]));
        EXPECT_EQ(sent[before + 1].type, DMR_L2_BURST_DH);
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

}  // namespace onair

}  // namespace dmr_svc_request_test
