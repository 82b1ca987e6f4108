// DMR voice PDU machine: a voice transmission through the data link over
// the MAC adapter and the DSP model (LC headers, PI header, voice on, the
// embedded LC per superframe, stop, terminator), cancels, the machine's
// cells, the embedded-LC rotation by the open's mode, the LC queue and the
// embedded-LC table, and the voice receiver.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "dmr/l2/dmr_formats.h"
#include "net/dialup.h"
#include "system/os_task.h"
#include "tests/dmr/l2/l2_support.h"
#include "tests/storage/db_test_support.h"

namespace dmr_l2_voice_test {

namespace {

using dsptest::Dsp;
using dsptest::Words;
using l2test::Completions;
using l2test::OnDsp;
using l2test::Result;

constexpr uint16_t kWord = 0x4001;  // timeslot 1, channel 1
constexpr uint32_t kOwnAddress = 0x00A1B2;

// Implementation A is chosen (external-link field 0).
class DmrL2Voice : public dbtest::DbFixture {
protected:
    void SetUp() override {
        DbFixture::SetUp();
        codeplug::ImageBuilder b(1);
        b.AddIdentity();
        b.AddTable(DIALUP_PARAM_EXTERNAL_LINK >> 8 & 0xFF, 1, dbtest::Fields({{0x00, codeplug::FieldSpec{1, 1}}}))
            .Set(DIALUP_PARAM_EXTERNAL_LINK & 0xFF, 0, 0, 0);
        ASSERT_TRUE(Load(b));
    }
};

bool ErrorReported(uint32_t code) {
    for (unsigned i = 0; i < SYSERR_RecentCount(); ++i) {
        if (SYSERR_RecentAt(i)->code == code) return true;
    }
    return false;
}

// What the voice link-control handler was given.
struct LcCall {
    uint32_t kind;
    std::vector<uint8_t> bytes;
    uint32_t burst_type;
};
std::vector<LcCall>& LcCalls() {
    static std::vector<LcCall> v;
    return v;
}
void RecordLc(uint32_t kind, UTIL_Pbuf* chain, uint16_t, uint32_t burst_type) {
    std::vector<uint8_t> bytes(chain != nullptr ? UTIL_PbufLength(chain) : 0);
    if (chain != nullptr) UTIL_PbufCopyOut(chain, bytes.data(), static_cast<uint32_t>(bytes.size()), 0);
    UTIL_PbufFreeChain(chain);
    LcCalls().push_back({kind, bytes, burst_type});
}

// Layer 2 opened with the mode, slot 13 and the voice LC handler
// recording, and a transmit-capable direct-mode session.
void Fresh(uint32_t mode = DMR_L2_MODE_CONVENTIONAL) {
    l2test::Fresh();
    SYSERR_ResetForTest();
    LcCalls().clear();
    EXPECT_EQ(DMR_L2Open(kOwnAddress, mode, DMR_L2_DEFAULT_TIMING), 0u);
    EXPECT_EQ(DMR_L2GetVoiceState()->mode, mode);
    DMR_RegisterChannelEvent(DMR_L2_SVC_VOICE_LC, l2test::RecordDelivery);
    DMR_L2SetVoiceLcHandler(RecordLc);
    DMR_L2SessionConfigure(450000000, 450000000, 0, 0, 0, 0, kWord, DMR_L2_MODE_DIRECT, 1, 0, 0, l2test::RecordEvent);
    l2test::RunCp();  // the session's start: it stays tuning (no radio answers)
    DMR_L2SetSessionStateForTest(DMR_L2_SS_ACTIVE);
    l2test::Events().clear();
}

UTIL_Pbuf* Chain(const std::vector<uint8_t>& bytes) {
    return UTIL_PbufAllocCopy(bytes.data(), static_cast<uint16_t>(bytes.size()));
}

// 9 LC bytes and 3 parity placeholders, as callers give them.
std::vector<uint8_t> Lc(uint8_t first) {
    std::vector<uint8_t> v(12, 0);
    for (unsigned i = 0; i < 9; ++i) v[i] = static_cast<uint8_t>(first + 7 * i);
    return v;
}

std::vector<uint8_t> Pi() { return {0x21, 0x00, 0x5A, 1, 2, 3, 4, 0x00, 0x12, 0x34, 0, 0}; }

uint8_t Sum31(const uint8_t* lc) {
    unsigned sum = 0;
    for (unsigned i = 0; i < 9; ++i) sum += lc[i];
    return static_cast<uint8_t>(sum % 31);
}

// A request as the data link runs it; the payload chain is the request's.
struct Request {
    DMR_L2Request r{};
    Request(uint32_t service_type, const std::vector<uint8_t>& payload, uint16_t headers, bool lc,
            uint16_t handle = 2) {
        r.service_type = service_type;
        r.channel_word = kWord;
        r.lc_flag = lc ? 1 : 0;
        r.lc_present = lc ? 1 : 0;
        r.lc_value = headers;
        r.handle = handle;
        r.burst_count = 1;
        r.completion = l2test::RecordCompletion;
        if (!payload.empty()) r.payload = Chain(payload);
    }
    ~Request() { UTIL_PbufFreeChain(r.payload.get()); }
    DMR_L2Request* get() { return &r; }
};

// ---- what the DSP was given

using l2test::SentBurst;
using l2test::SentBursts;

// Message 111: the embedded LC's 10 bytes and the companion word.
struct SentEmbedded {
    std::array<uint8_t, 10> lc;
    uint16_t companion;
};
std::vector<SentEmbedded> SentEmbeddedLcs() {
    std::vector<SentEmbedded> out;
    for (const auto& req : Dsp().requests()) {
        if (req.id != 111) continue;
        const std::vector<uint16_t> w = Words(req);
        SentEmbedded s{};
        for (unsigned i = 0; i < 5; ++i) {
            s.lc[2 * i] = static_cast<uint8_t>(w[1 + i] >> 8);
            s.lc[2 * i + 1] = static_cast<uint8_t>(w[1 + i]);
        }
        s.companion = w[6];
        out.push_back(s);
    }
    return out;
}

// Lets the DSP model work and the "CP task" take its answers until the
// condition holds (bounded: a stuck machine shows as a failure).
template <typename F>
bool RunUntil(F done, unsigned rounds = 80) {
    for (unsigned i = 0; i < rounds; ++i) {
        if (done()) return true;
        dsptest::Settle(30);
        l2test::RunCp();
    }
    return done();
}

void BurstGoes() {
    dsptest::Settle(30);
    l2test::RunCp();
}

// ---- a voice transmission through the data link

// LC value 3 with an LC and a PI chain: three voice LC headers (RS parity
// with the header mask), one PI header (CRC with its mask), then voice on;
// the start's completion hears 0 once the DSP has voice on. Each superframe
// embeds the voice LC with the PI header's two bytes. A stop then ends the
// voice at the DSP, the terminator follows (the terminator's mask), and the
// stop's completion hears 0 only once the terminator is sent.
TEST_F(DmrL2Voice, AVoiceTransmissionRunsHeadersPiVoiceAndTerminator) {
    static unsigned bursts_at_stop_completion;
    const Result r = OnDsp([] {
        Fresh();
        bursts_at_stop_completion = 0;
        DMR_L2StartTx(3, Chain(Lc(0x10)), Chain(Pi()), 0, l2test::RecordCompletion, 0);
        const uint16_t handle = DMR_L2GetDataLinkState()->handle_counter;
        ASSERT_TRUE(RunUntil([] { return DMR_L2VoiceState() == DMR_L2_VOICE_ON; }));

        const std::vector<SentBurst> sent = SentBursts();
        ASSERT_EQ(sent.size(), 4u);
        const std::vector<uint8_t> lc = Lc(0x10);
        for (unsigned i = 0; i < 3; ++i) {
            EXPECT_EQ(sent[i].type, DMR_L2_BURST_LC);
            uint8_t word[12];
            std::memcpy(word, sent[i].bytes.data(), 12);
            EXPECT_EQ(DMR_RsDecode1209(word, DMR_RS_MASK_VOICE_LC), 1u);
            EXPECT_TRUE(std::equal(lc.begin(), lc.begin() + 9, sent[i].bytes.begin())) << i;
            EXPECT_EQ(std::memcmp(word, sent[i].bytes.data(), 9), 0) << "no byte needed correcting";
        }
        EXPECT_EQ(sent[3].type, DMR_L2_BURST_PI);
        const std::vector<uint8_t> pi = Pi();
        EXPECT_TRUE(std::equal(pi.begin(), pi.begin() + 10, sent[3].bytes.begin()));
        EXPECT_TRUE(DMR_HeaderValid(sent[3].bytes.data(), DMR_MASK_PI_HEADER));
        EXPECT_EQ(Dsp().CountRequests(108), 1u);
        ASSERT_EQ(Completions().size(), 1u);
        EXPECT_EQ(Completions()[0].service_type, DMR_L2_SVC_VOICE);
        EXPECT_EQ(Completions()[0].handle, handle);
        EXPECT_EQ(Completions()[0].status, DMR_L2_STATUS_DONE);

        // A superframe passes: the DSP asks for its LC and gets the voice LC.
        ASSERT_TRUE(RunUntil([] { return Dsp().CountRequests(111) >= 1; }));
        const SentEmbedded e = SentEmbeddedLcs().front();
        EXPECT_TRUE(std::equal(lc.begin(), lc.begin() + 9, e.lc.begin()));
        EXPECT_EQ(e.lc[9], Sum31(lc.data()));
        EXPECT_EQ(e.companion, 0x5A20) << "PI byte 2, then PI byte 0 shifted left by 5";

        DMR_L2StopTx(
            [](uint16_t channel_word, uint32_t type, uint16_t h, uint32_t status) {
                bursts_at_stop_completion = static_cast<unsigned>(SentBursts().size());
                l2test::RecordCompletion(channel_word, type, h, status);
            },
            0);
        ASSERT_TRUE(RunUntil([] { return DMR_L2VoiceState() == DMR_L2_VOICE_IDLE; }));
        EXPECT_EQ(Dsp().CountRequests(109), 1u);
        const std::vector<SentBurst> all = SentBursts();
        ASSERT_EQ(all.size(), 5u);
        EXPECT_EQ(all[4].type, DMR_L2_BURST_TC);
        uint8_t word[12];
        std::memcpy(word, all[4].bytes.data(), 12);
        EXPECT_EQ(DMR_RsDecode1209(word, DMR_RS_MASK_TERMINATOR), 1u);
        EXPECT_TRUE(std::equal(lc.begin(), lc.begin() + 9, word));
        ASSERT_EQ(Completions().size(), 2u) << "the start's completion is not called again";
        EXPECT_EQ(Completions()[1].handle, handle);
        EXPECT_EQ(Completions()[1].status, DMR_L2_STATUS_DONE);
        EXPECT_EQ(bursts_at_stop_completion, 5u);
        EXPECT_FALSE(DMR_L2HasQueuedRequests());
        EXPECT_EQ(DMR_L2CurrentRequest(), nullptr);
        EXPECT_FALSE(ErrorReported(791));
    });
    EXPECT_FALSE(r.fatal) << r.code << "/" << r.info;
}

// The transmit key pressed and released again while the last transmission
// is still ending (the DSP stopping its voice, or the terminator out): the
// start finds voice running and the second stop is served by that ending;
// both stops hear the terminator's result and nothing is left outstanding.
TEST_F(DmrL2Voice, AStopWhileTheTransmissionEndsHearsItsTerminator) {
    for (const uint32_t ending : {uint32_t{DMR_L2_VOICE_STOPPING}, uint32_t{DMR_L2_VOICE_TERMINATOR}}) {
        static std::vector<int> stops;
        static uint32_t s_ending;
        s_ending = ending;
        const Result r = OnDsp([] {
            Fresh();
            stops.clear();
            DMR_L2StartTx(1, Chain(Lc(0x10)), nullptr, 0, l2test::RecordCompletion, 0);
            ASSERT_TRUE(RunUntil([] { return DMR_L2VoiceState() == DMR_L2_VOICE_ON; }));
            DMR_L2StopTx([](uint16_t, uint32_t, uint16_t, uint32_t status) { stops.push_back(10 + int(status)); }, 0);
            ASSERT_TRUE(RunUntil([] { return DMR_L2VoiceState() == s_ending; }));
            DMR_L2StartTx(1, Chain(Lc(0x11)), nullptr, 0, l2test::RecordCompletion, 0);  // "already on the air"
            DMR_L2StopTx([](uint16_t, uint32_t, uint16_t, uint32_t status) { stops.push_back(20 + int(status)); }, 0);
            ASSERT_TRUE(RunUntil([] { return DMR_L2VoiceState() == DMR_L2_VOICE_IDLE; }));
            // The waiting stop hears it as the machine ends, the first as the
            // request completes.
            EXPECT_EQ(stops, (std::vector<int>{20, 10}));
            EXPECT_FALSE(ErrorReported(859));
            EXPECT_FALSE(DMR_L2GetDataLinkState()->burst_outstanding);
            EXPECT_EQ(DMR_L2CurrentRequest(), nullptr);
            EXPECT_EQ(SentBursts().back().type, DMR_L2_BURST_TC);
        });
        EXPECT_FALSE(r.fatal) << ending << ": " << r.code << "/" << r.info;
    }
}

// A cancel of the voice request: the machine goes back to idle and the
// request completes with 9 - at once while voice is on (the DSP is told to
// stop the voice, no terminator follows), after the outstanding burst's
// result while headers go. Nothing is left waiting: the DSP's late voice
// end and the burst results find no request, and a new start is possible.
TEST_F(DmrL2Voice, ACancelResetsTheMachineAndCompletesWith9) {
    enum class At { kHeaders, kVoiceOn };
    for (At at : {At::kHeaders, At::kVoiceOn}) {
        static At point;
        point = at;
        const Result r = OnDsp([] {
            Fresh();
            DMR_L2StartTx(point == At::kHeaders ? 5 : 1, Chain(Lc(0x30)), nullptr, 0, l2test::RecordCompletion, 0);
            const uint16_t handle = DMR_L2GetDataLinkState()->handle_counter;
            if (point == At::kHeaders) {
                l2test::RunCp();
                ASSERT_EQ(DMR_L2VoiceState(), DMR_L2_VOICE_HEADERS);
                ASSERT_TRUE(DMR_L2GetDataLinkState()->burst_outstanding);
            } else {
                ASSERT_TRUE(RunUntil([] { return DMR_L2VoiceState() == DMR_L2_VOICE_ON; }));
                Completions().clear();
            }
            const unsigned bursts = static_cast<unsigned>(SentBursts().size());
            EXPECT_EQ(DMR_L2Control(handle, 0), 0u);
            l2test::RunCp();
            EXPECT_EQ(DMR_L2VoiceState(), DMR_L2_VOICE_IDLE);
            if (point == At::kHeaders) {
                EXPECT_TRUE(Completions().empty()) << "the outstanding burst's result comes first";
                BurstGoes();
            } else {
                EXPECT_EQ(Dsp().CountRequests(109), 1u);
            }
            ASSERT_EQ(Completions().size(), 1u);
            EXPECT_EQ(Completions()[0].handle, handle);
            EXPECT_EQ(Completions()[0].status, DMR_L2_STATUS_CANCELLED);
            for (unsigned i = 0; i < 20; ++i) BurstGoes();
            EXPECT_EQ(SentBursts().size(), bursts);
            EXPECT_EQ(DMR_L2GetDataLinkState()->state, DMR_L2_DL_IDLE);
            EXPECT_EQ(DMR_L2CurrentRequest(), nullptr);
            EXPECT_EQ(Completions().size(), 1u);

            DMR_L2StartTx(0, Chain(Lc(0x31)), nullptr, 0, l2test::RecordCompletion, 0);
            EXPECT_TRUE(RunUntil([] { return DMR_L2VoiceState() == DMR_L2_VOICE_ON; }));
        });
        EXPECT_FALSE(r.fatal) << (at == At::kHeaders ? "headers" : "voice on");
    }
}

// A stop while the headers go (a short press): no voice is started; once
// the header with the MAC is sent, the terminator ends the transmission and
// both the start's and the stop's completion hear 0.
TEST_F(DmrL2Voice, AStopDuringTheHeadersSendsTheTerminatorWithoutVoice) {
    const Result r = OnDsp([] {
        Fresh();
        DMR_L2StartTx(3, Chain(Lc(0x20)), nullptr, 0, l2test::RecordCompletion, 0);
        const uint16_t handle = DMR_L2GetDataLinkState()->handle_counter;
        l2test::RunCp();
        ASSERT_EQ(DMR_L2VoiceState(), DMR_L2_VOICE_HEADERS);
        static std::vector<uint32_t> stops;
        stops.clear();
        DMR_L2StopTx([](uint16_t, uint32_t, uint16_t, uint32_t status) { stops.push_back(status); }, 0);
        ASSERT_TRUE(RunUntil([] { return DMR_L2VoiceState() == DMR_L2_VOICE_IDLE; }));
        const std::vector<SentBurst> sent = SentBursts();
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sent[0].type, DMR_L2_BURST_LC);
        EXPECT_EQ(sent[1].type, DMR_L2_BURST_TC);
        uint8_t word[12];
        std::memcpy(word, sent[1].bytes.data(), 12);
        EXPECT_EQ(DMR_RsDecode1209(word, DMR_RS_MASK_TERMINATOR), 1u);
        EXPECT_EQ(word[0], 0x20);
        EXPECT_EQ(Dsp().CountRequests(108), 0u);
        EXPECT_EQ(Dsp().CountRequests(109), 0u);
        EXPECT_EQ(stops, (std::vector<uint32_t>{DMR_L2_STATUS_DONE}));
        ASSERT_EQ(Completions().size(), 1u);
        EXPECT_EQ(Completions()[0].handle, handle);
        EXPECT_EQ(Completions()[0].status, DMR_L2_STATUS_DONE);
        EXPECT_EQ(SYSERR_RecentCount(), 0u);
        EXPECT_EQ(DMR_L2CurrentRequest(), nullptr);
    });
    EXPECT_FALSE(r.fatal) << r.code << "/" << r.info;
}

// A stop completion handed over before voice went on is never lost: when
// the transmission ends otherwise (a failed header, a cancel, an event the
// machine does not take), it hears the same status as the request.
TEST_F(DmrL2Voice, AStopCompletionHandedOverEarlyHearsHowTheTransmissionEnded) {
    struct Case {
        uint32_t event;
        uint32_t status;
    };
    static const Case kCases[] = {
        {DMR_L2_DL_BURST_FAILED, DMR_L2_STATUS_FAILED},
        {DMR_L2_DL_ABORT, DMR_L2_STATUS_CANCELLED},
        {DMR_L2_DL_VOICE_ENDED, DMR_L2_STATUS_FAILED},
    };
    static const Case* c = nullptr;
    for (const Case& each : kCases) {
        c = &each;
        const Result r = OnDsp([] {
            Fresh();
            Request req(DMR_L2_SVC_VOICE, Lc(0x40), 2, true);
            DMR_L2VoiceInit(req.get());
            ASSERT_EQ(DMR_L2VoiceStep(req.get(), DMR_L2_DL_NEW_WORK), DMR_L2_STEP_BURST);
            static std::vector<uint32_t> stops;
            stops.clear();
            DMR_L2VoiceSetStopCompletion([](uint16_t, uint32_t, uint16_t, uint32_t s) { stops.push_back(s); });
            EXPECT_EQ(DMR_L2VoiceStep(req.get(), c->event), c->status);
            EXPECT_EQ(DMR_L2VoiceState(), DMR_L2_VOICE_IDLE);
            EXPECT_EQ(stops, (std::vector<uint32_t>{c->status}));
        });
        EXPECT_FALSE(r.fatal) << c->event;
    }
}

// ---- the machine's cells, called directly

// Without an LC (a voice LC request of type 13 carrying a PI header only):
// idle bursts with the standard pattern stand in for the headers, the PI
// header is the payload's first 12 bytes, and the terminator is the idle
// pattern too. Voice on, started and the stop wait hold no burst.
TEST_F(DmrL2Voice, WithoutAnLcIdleBurstsStandInForHeadersAndTerminator) {
    const Result r = OnDsp([] {
        Fresh();
        Request req(DMR_L2_SVC_VOICE_LC, Pi(), 2, false);
        DMR_L2VoiceInit(req.get());
        EXPECT_EQ(DMR_L2VoiceStep(req.get(), DMR_L2_DL_NEW_WORK), DMR_L2_STEP_BURST);
        BurstGoes();
        EXPECT_EQ(DMR_L2VoiceStep(req.get(), DMR_L2_DL_BURST_SENT), DMR_L2_STEP_BURST);
        BurstGoes();
        EXPECT_EQ(DMR_L2VoiceStep(req.get(), DMR_L2_DL_BURST_SENT), DMR_L2_STEP_BURST);
        BurstGoes();
        const std::vector<SentBurst> sent = SentBursts();
        ASSERT_EQ(sent.size(), 3u);
        for (unsigned i = 0; i < 2; ++i) {
            EXPECT_EQ(sent[i].type, DMR_L2_BURST_ID);
            EXPECT_EQ(std::memcmp(sent[i].bytes.data(), DMR_IDLE_PATTERN, 12), 0);
        }
        EXPECT_EQ(sent[2].type, DMR_L2_BURST_PI);
        EXPECT_TRUE(DMR_HeaderValid(sent[2].bytes.data(), DMR_MASK_PI_HEADER));
        EXPECT_EQ(sent[2].bytes[2], 0x5A);

        EXPECT_EQ(DMR_L2VoiceStep(req.get(), DMR_L2_DL_BURST_SENT), DMR_L2_STEP_WAIT);
        EXPECT_EQ(DMR_L2VoiceState(), DMR_L2_VOICE_STARTING);
        EXPECT_EQ(Dsp().CountRequests(108), 1u);
        EXPECT_EQ(DMR_L2VoiceStep(req.get(), DMR_L2_DL_VOICE_DONE), DMR_L2_STEP_WAIT);
        EXPECT_EQ(DMR_L2VoiceState(), DMR_L2_VOICE_ON);
        DMR_L2VoiceSetStopCompletion(l2test::RecordCompletion);
        EXPECT_EQ(DMR_L2VoiceStep(req.get(), DMR_L2_DL_STOP_VOICE), DMR_L2_STEP_WAIT);
        EXPECT_EQ(DMR_L2VoiceStep(req.get(), DMR_L2_DL_VOICE_DONE), DMR_L2_STEP_WAIT);
        EXPECT_EQ(DMR_L2VoiceState(), DMR_L2_VOICE_STOPPING);
        EXPECT_EQ(DMR_L2VoiceStep(req.get(), DMR_L2_DL_VOICE_ENDED), DMR_L2_STEP_BURST);
        const SentBurst t = SentBursts().back();
        EXPECT_EQ(t.type, DMR_L2_BURST_ID);
        EXPECT_EQ(std::memcmp(t.bytes.data(), DMR_IDLE_PATTERN, 12), 0);
        BurstGoes();
        EXPECT_EQ(DMR_L2VoiceStep(req.get(), DMR_L2_DL_BURST_SENT), DMR_L2_STEP_DONE);
        EXPECT_EQ(DMR_L2VoiceState(), DMR_L2_VOICE_IDLE);
        // The stop's completion became the request's; the data link calls it.
        EXPECT_EQ(req.r.completion.get(), &l2test::RecordCompletion);
        EXPECT_FALSE(ErrorReported(859));
    });
    EXPECT_FALSE(r.fatal) << r.code << "/" << r.info;
}

// Each state's answer to the events of its table row and to events it does
// not take (report 859 with the state, back to idle, failed); an abort
// cancels in any state.
TEST_F(DmrL2Voice, TheMachinesCellsAnswerTheirEvents) {
    struct Case {
        uint32_t state;
        uint32_t event;
        uint32_t result;
        uint32_t after;
        uint32_t report;  // 0: none
    };
    static const Case kCases[] = {
        {DMR_L2_VOICE_HEADERS_PENDING, DMR_L2_DL_STOP_VOICE, DMR_L2_STEP_DONE, DMR_L2_VOICE_IDLE, 0},
        {DMR_L2_VOICE_HEADERS, DMR_L2_DL_BURST_FAILED, DMR_L2_STEP_FAILED, DMR_L2_VOICE_IDLE, 0},
        {DMR_L2_VOICE_PI_SENT, DMR_L2_DL_BURST_FAILED, DMR_L2_STEP_FAILED, DMR_L2_VOICE_IDLE, 0},
        {DMR_L2_VOICE_STARTING, DMR_L2_DL_VOICE_FAILED, DMR_L2_STEP_FAILED, DMR_L2_VOICE_IDLE, 0},
        // A stop before voice is on: voice off at once (no stop completion
        // was handed over here: reported).
        {DMR_L2_VOICE_STARTING, DMR_L2_DL_STOP_VOICE, DMR_L2_STEP_WAIT, DMR_L2_VOICE_STOPPING, 791},
        {DMR_L2_VOICE_ON, DMR_L2_DL_BURST_SENT, DMR_L2_STEP_WAIT, DMR_L2_VOICE_STOPPING, 791},
        {DMR_L2_VOICE_STOPPING, DMR_L2_DL_VOICE_DONE, DMR_L2_STEP_WAIT, DMR_L2_VOICE_STOPPING, 0},
        // A stop while a header is with the MAC waits for its result.
        {DMR_L2_VOICE_HEADERS, DMR_L2_DL_STOP_VOICE, DMR_L2_STEP_BURST, DMR_L2_VOICE_HEADERS, 0},
        {DMR_L2_VOICE_PI_SENT, DMR_L2_DL_STOP_VOICE, DMR_L2_STEP_BURST, DMR_L2_VOICE_PI_SENT, 0},
        {DMR_L2_VOICE_TERMINATOR, DMR_L2_DL_BURST_FAILED, DMR_L2_STEP_FAILED, DMR_L2_VOICE_IDLE, 0},
        {DMR_L2_VOICE_IDLE, DMR_L2_DL_BURST_SENT, DMR_L2_STEP_FAILED, DMR_L2_VOICE_IDLE, 859},
        {DMR_L2_VOICE_ON, DMR_L2_DL_VOICE_ENDED, DMR_L2_STEP_FAILED, DMR_L2_VOICE_IDLE, 859},
        {DMR_L2_VOICE_STOPPING, DMR_L2_DL_BURST_SENT, DMR_L2_STEP_FAILED, DMR_L2_VOICE_IDLE, 859},
        {DMR_L2_VOICE_TERMINATOR, DMR_L2_DL_TIMER, DMR_L2_STEP_FAILED, DMR_L2_VOICE_IDLE, 859},
        {DMR_L2_VOICE_HEADERS, DMR_L2_DL_ABORT, DMR_L2_STEP_CANCELLED, DMR_L2_VOICE_IDLE, 0},
        {DMR_L2_VOICE_STOPPING, DMR_L2_DL_ABORT, DMR_L2_STEP_CANCELLED, DMR_L2_VOICE_IDLE, 0},
    };
    static const Case* c = nullptr;
    for (const Case& each : kCases) {
        c = &each;
        const Result r = OnDsp([] {
            Fresh();
            Request req(DMR_L2_SVC_VOICE, Lc(0x40), 1, true);
            DMR_L2VoiceInit(req.get());
            DMR_L2SetVoiceStateForTest(c->state);
            EXPECT_EQ(DMR_L2VoiceStep(req.get(), c->event), c->result);
            EXPECT_EQ(DMR_L2VoiceState(), c->after);
            if (c->report != 0) {
                EXPECT_TRUE(ErrorReported(c->report));
            }
            EXPECT_EQ(SYSERR_RecentCount(), c->report != 0 ? 1u : 0u);
        });
        EXPECT_FALSE(r.fatal) << c->state << "/" << c->event;
    }
}

// Another request reaching the busy machine is reported (552) and the
// machine starts from idle with it; a second stop completion replaces the
// first (957).
TEST_F(DmrL2Voice, AChangedRequestResetsTheMachineAndASecondStopReplacesTheFirst) {
    const Result r = OnDsp([] {
        Fresh();
        Request a(DMR_L2_SVC_VOICE, Lc(0x50), 3, true, 2);
        Request b(DMR_L2_SVC_VOICE, Lc(0x60), 2, true, 3);
        DMR_L2VoiceInit(a.get());
        EXPECT_EQ(DMR_L2VoiceStep(a.get(), DMR_L2_DL_NEW_WORK), DMR_L2_STEP_BURST);
        EXPECT_EQ(DMR_L2GetVoiceState()->header_counter, 2u);
        BurstGoes();
        EXPECT_EQ(DMR_L2VoiceStep(b.get(), DMR_L2_DL_NEW_WORK), DMR_L2_STEP_BURST);
        EXPECT_TRUE(ErrorReported(552));
        EXPECT_EQ(DMR_L2GetVoiceState()->last_handle, 3u);
        EXPECT_EQ(DMR_L2GetVoiceState()->header_counter, 1u) << "b's headers";
        EXPECT_EQ(SentBursts().back().bytes[0], 0x60);
        BurstGoes();

        static std::vector<int> stops;
        stops.clear();
        DMR_L2VoiceSetStopCompletion([](uint16_t, uint32_t, uint16_t, uint32_t) { stops.push_back(1); });
        EXPECT_FALSE(ErrorReported(957));
        DMR_L2VoiceSetStopCompletion([](uint16_t, uint32_t, uint16_t, uint32_t) { stops.push_back(2); });
        EXPECT_TRUE(ErrorReported(957));
        DMR_L2SetVoiceStateForTest(DMR_L2_VOICE_ON);
        DMR_L2VoiceStep(b.get(), DMR_L2_DL_STOP_VOICE);
        b.r.completion.get()(kWord, 0, 3, 0);
        EXPECT_EQ(stops, (std::vector<int>{2}));
    });
    EXPECT_FALSE(r.fatal) << r.code << "/" << r.info;
}

// ---- embedded LC

// A 32-byte LC record: kind, the 9 LC bytes from `first` on, a checksum byte.
std::array<uint8_t, 32> Record(uint8_t first, uint32_t kind = 12, uint8_t checksum = 0) {
    std::array<uint8_t, 32> r{};
    std::memcpy(r.data(), &kind, sizeof kind);
    for (unsigned i = 0; i < 9; ++i) r[4 + i] = static_cast<uint8_t>(first + i);
    r[13] = checksum;
    return r;
}

// The LC bytes the DSP got for each superframe, by their first byte.
std::vector<uint8_t> FirstBytesOfEmbedded() {
    std::vector<uint8_t> v;
    for (const SentEmbedded& e : SentEmbeddedLcs()) {
        EXPECT_EQ(e.lc[9], Sum31(e.lc.data())) << "checksum of " << int(e.lc[0]);
        v.push_back(e.lc[0]);
    }
    return v;
}

// Voice on without headers: the request's LC (first byte 0x05) is the
// voice LC record.
void VoiceOn(Request& req) {
    DMR_L2VoiceInit(req.get());
    ASSERT_EQ(DMR_L2VoiceStep(req.get(), DMR_L2_DL_NEW_WORK), DMR_L2_STEP_WAIT);
    ASSERT_EQ(DMR_L2VoiceState(), DMR_L2_VOICE_STARTING);
}

// The voice LC is embedded once and then up to the open's mode other LCs:
// queued entries first, the table's records in rotation; with nothing
// queued the voice LC again. Mode 3 (Tier III): every fourth superframe.
TEST_F(DmrL2Voice, TheEmbeddedLcRotatesByTheOpensMode) {
    struct Case {
        uint32_t mode;
        std::vector<uint8_t> queued;   // first bytes of records queued before
        std::vector<uint8_t> table;    // first bytes of embedded-LC table records
        unsigned superframes;
        std::vector<uint8_t> embedded; // first bytes handed to the DSP, in order
    };
    static const Case kCases[] = {
        {3, {0x11, 0x12, 0x13, 0x14, 0x15}, {}, 9, {0x05, 0x11, 0x12, 0x13, 0x05, 0x14, 0x15, 0x05, 0x05}},
        {1, {0x11, 0x12}, {}, 5, {0x05, 0x11, 0x05, 0x12, 0x05}},
        {0, {0x11}, {}, 3, {0x05, 0x05, 0x05}},
        // One table record: it follows every voice LC.
        {1, {}, {0x21}, 5, {0x05, 0x21, 0x05, 0x21, 0x05}},
        // Several: all queued after each voice LC, taken in turn.
        {1, {}, {0x21, 0x31}, 6, {0x05, 0x21, 0x05, 0x31, 0x05, 0x21}},
    };
    static const Case* c = nullptr;
    for (const Case& each : kCases) {
        c = &each;
        const Result r = OnDsp([] {
            Fresh(c->mode);
            Request req(DMR_L2_SVC_VOICE, Lc(0x05), 0, true);
            VoiceOn(req);
            for (uint8_t first : c->queued) {
                const auto rec = Record(first);
                DMR_L2QueueLc(rec.data(), nullptr);
            }
            std::vector<uint8_t> table;
            for (uint8_t first : c->table) {
                // A wrong checksum byte is given: the table computes its own.
                const auto rec = Record(first, 12, 0x1F);
                table.insert(table.end(), rec.begin(), rec.end());
            }
            if (!c->table.empty()) DMR_L2SetEmbeddedLc(table.data(), static_cast<uint32_t>(c->table.size()));
            for (unsigned i = 0; i < c->superframes; ++i) DMR_L2SupplyEmbeddedLc(kWord, static_cast<uint16_t>(i));
            EXPECT_EQ(FirstBytesOfEmbedded(), c->embedded);
        });
        EXPECT_FALSE(r.fatal) << c->mode << "/" << c->superframes;
    }
}

// The embedded-LC table: its own checksums (byte 13), more than 4 records
// refused (1047, the table kept), 0 records or none clear it. Without a
// voice transmission of this layer no LC is supplied.
TEST_F(DmrL2Voice, TheEmbeddedLcTableTakesUpToFourRecords) {
    const Result r = OnDsp([] {
        Fresh(1);
        std::vector<uint8_t> records;
        for (uint8_t first : {0x40, 0x50, 0x60, 0x70, 0x80}) {
            const auto rec = Record(first);
            records.insert(records.end(), rec.begin(), rec.end());
        }
        DMR_L2SetEmbeddedLc(records.data(), 5);
        EXPECT_TRUE(ErrorReported(1047));
        EXPECT_EQ(DMR_L2GetVoiceState()->embedded_count, 0u);
        DMR_L2SetEmbeddedLc(records.data(), 4);
        EXPECT_EQ(DMR_L2GetVoiceState()->embedded_count, 4u);
        DMR_L2SetEmbeddedLc(records.data(), 5);
        EXPECT_EQ(DMR_L2GetVoiceState()->embedded_count, 4u);
        DMR_L2SetEmbeddedLc(records.data(), 0);
        EXPECT_EQ(DMR_L2GetVoiceState()->embedded_count, 0u);
        DMR_L2SetEmbeddedLc(records.data(), 1);
        DMR_L2SetEmbeddedLc(nullptr, 3);
        EXPECT_EQ(DMR_L2GetVoiceState()->embedded_count, 0u);

        DMR_L2SupplyEmbeddedLc(kWord, 1);
        EXPECT_EQ(Dsp().CountRequests(111), 0u);
    });
    EXPECT_FALSE(r.fatal) << r.code << "/" << r.info;
}

// ---- LC queue

// Runs fn marked as a task or context the way the kernel's contexts mark
// themselves: under the scheduler lock, with the context id set.
template <typename F>
void As(uint32_t id, F fn) {
    OS_SchedLock lock;
    OS_SetContextMarker(id);
    fn();
    OS_SetContextMarker(OS_CONTEXT_NONE);
}

// LCs are queued only while a transmission runs and before its stop; a
// null record is reported (990); a second record counts unless its kind is
// 255; both go or neither (89 when the queue lacks room).
TEST_F(DmrL2Voice, TheLcQueueTakesRecordsOnlyWhileAStartedTransmissionRuns) {
    struct Case {
        uint32_t state;
        unsigned already;      // entries queued before
        bool null_first;
        int second_kind;       // -1: no second record
        uint32_t count_after;
        uint32_t report;
    };
    static const Case kCases[] = {
        {DMR_L2_VOICE_IDLE, 0, false, -1, 0, 0},
        {DMR_L2_VOICE_STOPPING, 0, false, -1, 0, 0},
        {DMR_L2_VOICE_TERMINATOR, 0, false, 12, 0, 0},
        {DMR_L2_VOICE_HEADERS_PENDING, 0, false, -1, 1, 0},
        {DMR_L2_VOICE_ON, 0, true, -1, 0, 990},
        {DMR_L2_VOICE_ON, 0, false, 12, 2, 0},
        {DMR_L2_VOICE_ON, 0, false, 255, 1, 0},
        {DMR_L2_VOICE_ON, 7, false, 12, 7, 89},
        {DMR_L2_VOICE_ON, 7, false, 255, 8, 0},
        {DMR_L2_VOICE_ON, 8, false, -1, 8, 89},
    };
    static const Case* c = nullptr;
    for (const Case& each : kCases) {
        c = &each;
        const Result r = OnDsp([] {
            Fresh();
            const auto first = Record(0x10);
            const auto second = Record(0x20, c->second_kind < 0 ? 0 : static_cast<uint32_t>(c->second_kind));
            DMR_L2SetVoiceStateForTest(DMR_L2_VOICE_ON);
            for (unsigned i = 0; i < c->already; ++i) DMR_L2QueueLc(first.data(), nullptr);
            DMR_L2SetVoiceStateForTest(c->state);
            DMR_L2QueueLc(c->null_first ? nullptr : first.data(), c->second_kind < 0 ? nullptr : second.data());
            EXPECT_EQ(DMR_L2GetVoiceState()->lc_queue_count, c->count_after);
            if (c->report != 0) {
                EXPECT_TRUE(ErrorReported(c->report));
            }
            EXPECT_EQ(SYSERR_RecentCount(), c->report != 0 ? 1u : 0u);
            if (c->count_after == 2) {
                uint32_t kind = 0;
                std::array<uint8_t, 32> out{};
                ASSERT_TRUE(DMR_L2LcQueuePop(&kind, out.data()));
                EXPECT_EQ(kind, 1u);
                EXPECT_EQ(out, first);
                ASSERT_TRUE(DMR_L2LcQueuePop(&kind, out.data()));
                EXPECT_EQ(out, second);
                EXPECT_FALSE(DMR_L2LcQueuePop(&kind, out.data()));
            }
        });
        EXPECT_FALSE(r.fatal) << c->state << "/" << c->already;
    }
}

// An embedded LC pair (kind and nine LC bytes each) becomes two whole LC
// records in the queue; an absent second LC (kind 255) or none adds one.
TEST_F(DmrL2Voice, AnEmbeddedLcPairBecomesWholeLcRecords) {
    struct Case {
        bool first;
        bool second;
        uint32_t secondKind;
        uint32_t count;
    };
    static const Case kCases[] = {{true, true, 12, 2}, {true, true, 255, 1}, {true, false, 0, 1}, {false, true, 12, 0}};
    static const Case* c = nullptr;
    for (const Case& each : kCases) {
        c = &each;
        const Result r = OnDsp([] {
            Fresh();
            DMR_L2SetVoiceStateForTest(DMR_L2_VOICE_ON);
            const DMR_L2EmbeddedLc first{12, {1, 2, 3, 4, 5, 6, 7, 8, 9}};
            const DMR_L2EmbeddedLc second{c->secondKind, {0x91, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99}};
            DMR_L2QueueEmbeddedLc(c->first ? &first : nullptr, c->second ? &second : nullptr);
            EXPECT_EQ(DMR_L2GetVoiceState()->lc_queue_count, c->count);
            const DMR_L2EmbeddedLc* expected[2] = {&first, &second};
            for (uint32_t i = 0; i < c->count; ++i) {
                uint32_t kind = 0;
                std::array<uint8_t, 32> out{};
                ASSERT_TRUE(DMR_L2LcQueuePop(&kind, out.data()));
                uint32_t recordKind = 0;
                std::memcpy(&recordKind, out.data(), 4);
                EXPECT_EQ(recordKind, expected[i]->kind);
                EXPECT_EQ(std::memcmp(out.data() + 4, expected[i]->lc, 9), 0);
            }
        });
        EXPECT_FALSE(r.fatal) << c->secondKind << "/" << c->count;
    }
}

// Only the "CP task" and code outside every task use the LC queue; a timer
// callback or another task is reported (61) and changes nothing.
TEST_F(DmrL2Voice, TheLcQueueIsForTheCpTaskOrCodeOutsideTheTasks) {
    const Result r = OnDsp([] {
        Fresh();
        DMR_L2SetVoiceStateForTest(DMR_L2_VOICE_ON);
        const auto rec = Record(0x10);
        As(OS_TASK_CP, [&rec] { DMR_L2QueueLc(rec.data(), nullptr); });
        As(OS_TASK_NONE, [&rec] { DMR_L2QueueLc(rec.data(), nullptr); });
        EXPECT_EQ(DMR_L2GetVoiceState()->lc_queue_count, 2u);
        EXPECT_FALSE(ErrorReported(61));
        for (uint32_t other : {static_cast<uint32_t>(OS_TASK_PERS), OS_CONTEXT_TIMER}) {
            SYSERR_ResetForTest();
            As(other, [&rec] {
                DMR_L2QueueLc(rec.data(), nullptr);
                DMR_L2ClearLcQueue();
                uint32_t kind;
                uint8_t out[32];
                EXPECT_FALSE(DMR_L2LcQueuePop(&kind, out));
            });
            EXPECT_TRUE(ErrorReported(61)) << other;
            EXPECT_EQ(DMR_L2GetVoiceState()->lc_queue_count, 2u) << other;
        }
        As(OS_TASK_CP, [] { DMR_L2ClearLcQueue(); });
        EXPECT_EQ(DMR_L2GetVoiceState()->lc_queue_count, 0u);
    });
    EXPECT_FALSE(r.fatal) << r.code << "/" << r.info;
}

// ---- reception

DMR_L2Burst Burst(uint32_t type, const std::vector<uint8_t>& bytes) {
    DMR_L2Burst b{};
    b.type = type;
    std::memcpy(b.payload, bytes.data(), bytes.size());
    return b;
}

DMR_L2Burst LcWord(uint32_t type, uint8_t first, uint32_t mask) {
    DMR_L2Burst b = Burst(type, Lc(first));
    DMR_RsEncode1209(b.payload, mask);
    return b;
}

DMR_L2Burst PiBurst() {
    DMR_L2Burst b = Burst(DMR_L2_BURST_PI, Pi());
    DMR_HeaderSeal(b.payload, DMR_MASK_PI_HEADER);
    return b;
}

DMR_L2Burst EmbeddedBurst(uint8_t first) {
    DMR_L2Burst b = Burst(DMR_L2_BURST_ES, Lc(first));
    DMR_EmbeddedLcSeal(b.payload);
    return b;
}

// The LC handler's calls with LC bytes (not the reception changes).
std::vector<LcCall> LcBursts() {
    std::vector<LcCall> v;
    for (const LcCall& call : LcCalls()) {
        if (call.burst_type != DMR_L2_BURST_NONE) v.push_back(call);
    }
    return v;
}

// A received call: the PI header and a voice LC header (one byte corrupted
// on the air, corrected) start the reception (0x800) and reach the LC
// handler with kind 0; an embedded LC also reaches slot 13 as 9 bytes;
// lost bursts and a bad embedded LC (0x100) do not end it; the terminator
// reaches the handler with kind 1 and ends the reception (0x1000), and the
// voice receiver is no longer current.
TEST_F(DmrL2Voice, AReceivedCallReachesTheLcHandlerAndSlot13) {
    const Result r = OnDsp([] {
        Fresh();
        const DMR_L2BurstTime t{5, 0, 0};
        DMR_L2Burst pi = PiBurst();
        DMR_L2ReceiveBurst(kWord, &t, &pi);
        EXPECT_TRUE(l2test::Reported(DMR_L2_EV_VOICE_RX_START));
        EXPECT_NE(DMR_L2GetReceiveHandler(), nullptr);
        DMR_L2Burst lc = LcWord(DMR_L2_BURST_LC, 0x70, DMR_RS_MASK_VOICE_LC);
        lc.payload[4] ^= 0x5C;
        DMR_L2ReceiveBurst(kWord, &t, &lc);
        EXPECT_EQ(DMR_L2VoiceReceive(nullptr, kWord, &t), 1u) << "a lost burst: the reception goes on";
        DMR_L2Burst bad = EmbeddedBurst(0x70);
        bad.payload[9] ^= 0x01;
        l2test::Events().clear();
        DMR_L2ReceiveBurst(kWord, &t, &bad);
        EXPECT_TRUE(l2test::Reported(DMR_L2_EV_BAD_BURST));
        DMR_L2Burst es = EmbeddedBurst(0x70);
        DMR_L2ReceiveBurst(kWord, &t, &es);
        EXPECT_NE(DMR_L2GetReceiveHandler(), nullptr);
        DMR_L2Burst tc = LcWord(DMR_L2_BURST_TC, 0x70, DMR_RS_MASK_TERMINATOR);
        DMR_L2ReceiveBurst(kWord, &t, &tc);
        EXPECT_TRUE(l2test::Reported(DMR_L2_EV_VOICE_RX_END));
        EXPECT_EQ(DMR_L2GetReceiveHandler(), nullptr);
        EXPECT_EQ(DMR_L2GetVoiceState()->reception, 0u);

        const std::vector<uint8_t> want = Lc(0x70);
        const std::vector<LcCall> calls = LcBursts();
        ASSERT_EQ(calls.size(), 4u);
        EXPECT_EQ(calls[0].kind, 0u);
        EXPECT_EQ(calls[0].burst_type, DMR_L2_BURST_PI);
        const std::vector<uint8_t> pi_bytes = Pi();
        ASSERT_EQ(calls[0].bytes.size(), 12u);
        EXPECT_TRUE(std::equal(pi_bytes.begin(), pi_bytes.begin() + 10, calls[0].bytes.begin()));
        const struct {
            uint32_t kind;
            uint32_t type;
            size_t length;
        } rest[] = {{0, DMR_L2_BURST_LC, 12}, {0, DMR_L2_BURST_ES, 9}, {1, DMR_L2_BURST_TC, 12}};
        for (unsigned i = 0; i < 3; ++i) {
            const LcCall& call = calls[1 + i];
            EXPECT_EQ(call.kind, rest[i].kind) << i;
            EXPECT_EQ(call.burst_type, rest[i].type) << i;
            ASSERT_EQ(call.bytes.size(), rest[i].length) << i;
            EXPECT_TRUE(std::equal(want.begin(), want.begin() + 9, call.bytes.begin())) << i;
        }
        ASSERT_EQ(l2test::Deliveries().size(), 1u);
        const l2test::Delivery& d = l2test::Deliveries()[0];
        EXPECT_EQ(d.service_type, DMR_L2_SVC_VOICE_LC);
        EXPECT_EQ(d.flags, 0u);
        EXPECT_EQ(d.source, 0u);
        EXPECT_EQ(d.destination, 0u);
        EXPECT_EQ(d.bytes, std::vector<uint8_t>(want.begin(), want.begin() + 9));
    });
    EXPECT_FALSE(r.fatal) << r.code << "/" << r.info;
}

// Bursts failing their check report 0x100, reach no one and start no
// reception: a PI header with a bad CRC (or the CSBK mask), a voice LC
// header with two corrupted bytes or sealed as a terminator, a terminator
// sealed as a header, an embedded LC with a wrong checksum.
TEST_F(DmrL2Voice, BurstsFailingTheirCheckAreReportedAndDropped) {
    static std::vector<DMR_L2Burst> cases;
    cases.clear();
    DMR_L2Burst pi = PiBurst();
    pi.payload[3] ^= 0x10;
    cases.push_back(pi);
    DMR_L2Burst pi_mask = Burst(DMR_L2_BURST_PI, Pi());
    DMR_HeaderSeal(pi_mask.payload, DMR_MASK_CSBK);
    cases.push_back(pi_mask);
    DMR_L2Burst lc2 = LcWord(DMR_L2_BURST_LC, 0x70, DMR_RS_MASK_VOICE_LC);
    lc2.payload[1] ^= 0x01;
    lc2.payload[7] ^= 0x80;
    cases.push_back(lc2);
    cases.push_back(LcWord(DMR_L2_BURST_LC, 0x70, DMR_RS_MASK_TERMINATOR));
    cases.push_back(LcWord(DMR_L2_BURST_TC, 0x71, DMR_RS_MASK_VOICE_LC));
    DMR_L2Burst es = EmbeddedBurst(0x70);
    es.payload[0] ^= 0x02;
    cases.push_back(es);
    static unsigned index;
    for (index = 0; index < cases.size(); ++index) {
        const Result r = OnDsp([] {
            Fresh();
            const DMR_L2BurstTime t{5, 0, 0};
            DMR_L2Burst b = cases[index];
            DMR_L2ReceiveBurst(kWord, &t, &b);
            EXPECT_TRUE(l2test::Reported(DMR_L2_EV_BAD_BURST));
            EXPECT_FALSE(l2test::Reported(DMR_L2_EV_VOICE_RX_START));
            EXPECT_TRUE(LcCalls().empty());
            EXPECT_TRUE(l2test::Deliveries().empty());
            EXPECT_EQ(DMR_L2GetReceiveHandler(), nullptr);
        });
        EXPECT_FALSE(r.fatal) << index;
    }
}

}  // namespace

}  // namespace dmr_l2_voice_test
