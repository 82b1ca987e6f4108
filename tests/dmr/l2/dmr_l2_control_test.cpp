// DMR control PDU machines: CSBK / USBD with preamble CSBKs ahead, the
// preamble CSBK sequence with its gap and channel-activity stop, multi-block
// control and the wake-up burst both ways, short LC and idle both ways, the
// reverse-channel receiver, and the values every request burst carries to
// the DSP.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "dmr/l2/dmr_formats.h"
#include "system/os_heap.h"
#include "tests/dmr/l2/l2_support.h"

namespace dmr_l2_control_test {

namespace {

using dsptest::Dsp;
using dsptest::Words;
using l2test::Deliveries;
using l2test::OnDsp;
using l2test::Result;

bool ErrorReported(uint32_t code) {
    for (unsigned i = 0; i < SYSERR_RecentCount(); ++i) {
        if (SYSERR_RecentAt(i)->code == code) return true;
    }
    return false;
}

// Every module at rest, the service slots ready and recording, and a
// session whose mode decides the direct-mode flag and whose callback
// records the reported events.
void Fresh(uint32_t channel_mode = DMR_L2_MODE_CONVENTIONAL) {
    l2test::Fresh();
    SYSERR_ResetForTest();
    DMR_L2DataLinkReset();
    for (uint32_t type : {DMR_L2_SVC_CSBK, DMR_L2_SVC_USBD, DMR_L2_SVC_SHORT_LC, DMR_L2_SVC_IDLE, DMR_L2_SVC_REVERSE}) {
        DMR_RegisterChannelEvent(type, l2test::RecordDelivery);
    }
    DMR_L2SessionConfigure(450000000, 450000000, 0, 0, 0, 0, 0x4001, channel_mode, 1, 0, 0, l2test::RecordEvent);
}

// A request as the data link runs it; the payload chain is the request's.
struct Request {
    DMR_L2Request r{};
    Request(uint32_t service_type, std::vector<uint8_t> payload, uint16_t channel_word = 0x8002) {
        r.service_type = service_type;
        r.channel_word = channel_word;
        r.handle = 2;
        r.burst_option = 0;  // the DSP takes the next possible burst
        r.burst_count = 2;
        r.non_urgent = 1;
        if (!payload.empty()) r.payload = UTIL_PbufAllocCopy(payload.data(), static_cast<uint16_t>(payload.size()));
    }
    ~Request() { UTIL_PbufFreeChain(r.payload.get()); }
    DMR_L2Request* operator->() { return &r; }
    DMR_L2Request* get() { return &r; }
};

using Sent = l2test::SentBurst;
using l2test::LastSent;

// Lets the DSP model send the burst and the adapter take its answer (its
// result comes at the end of the burst's slot, then over the DSP link).
void BurstGoes() {
    dsptest::Settle(30);
    l2test::RunCp();
}

std::vector<uint8_t> Csbk(uint8_t first) {
    std::vector<uint8_t> v(10);
    for (unsigned i = 0; i < v.size(); ++i) v[i] = static_cast<uint8_t>(first + i);
    return v;
}

// A burst as the adapter hands it up.
DMR_L2Burst Burst(uint32_t type, const uint8_t* bytes, uint32_t n) {
    DMR_L2Burst b{};
    b.type = type;
    std::memcpy(b.payload, bytes, n);
    return b;
}

// ---- sending

// CSBK and USBD each go as message 110 with their burst type and CRC mask,
// carrying the request's channel, option, burst time, count, urgency and
// the session's direct-mode flag; the burst result ends the request.
TEST(DmrL2Control, CsbkAndUsbdReachTheDspWithTheirMasksAndTheRequestsValues) {
    struct Case {
        uint32_t service_type;
        uint32_t channel_mode;
        uint16_t burst_type;
        uint16_t mask;
        uint16_t direct;
    };
    static const Case kCases[] = {
        {DMR_L2_SVC_CSBK, DMR_L2_MODE_DIRECT, DMR_L2_BURST_CK, DMR_MASK_CSBK, 1},
        {DMR_L2_SVC_CSBK, DMR_L2_MODE_CONVENTIONAL, DMR_L2_BURST_CK, DMR_MASK_CSBK, 0},
        {DMR_L2_SVC_USBD, DMR_L2_MODE_DIRECT, DMR_L2_BURST_US, DMR_MASK_USBD, 1},
    };
    static const Case* c = nullptr;
    for (const Case& each : kCases) {
        c = &each;
        const Result r = OnDsp([] {
            Fresh(c->channel_mode);
            Request req(c->service_type, Csbk(0x10));
            req->burst_option = 3;
            req->burst_time = DMR_L2BurstTime{7, 0, 1};
            DMR_L2CsbkInit(req.get());
            EXPECT_EQ(DMR_L2CsbkStep(req.get(), DMR_L2_DL_NEW_WORK), DMR_L2_STEP_BURST);
            const Sent s = LastSent();
            const uint16_t number = DMR_MacBurstNumber(&req->burst_time);
            EXPECT_EQ(s.values, (std::vector<uint16_t>{DMR_MacSlotCode(0x8002), 3, number, 2, 1, c->direct}));
            EXPECT_EQ(s.type, c->burst_type);
            EXPECT_EQ(std::vector<uint8_t>(s.bytes.begin(), s.bytes.begin() + 10), Csbk(0x10));
            EXPECT_TRUE(DMR_HeaderValid(s.bytes.data(), c->mask));
            EXPECT_EQ(DMR_L2GetControlState()->csbk_state, 2u);
            EXPECT_EQ(DMR_L2CsbkStep(req.get(), DMR_L2_DL_BURST_SENT), DMR_L2_STEP_DONE);
            EXPECT_EQ(DMR_L2GetControlState()->csbk_state, 0u);
        });
        EXPECT_FALSE(r.fatal) << c->service_type << "/" << c->channel_mode;
    }
}

// After the CSBK: a failed burst fails the request, "go on" sends it again,
// an abort cancels in any state, other events keep waiting.
TEST(DmrL2Control, TheCsbkMachineFollowsTheBurstResults) {
    const Result r = OnDsp([] {
        Fresh();
        Request req(DMR_L2_SVC_CSBK, Csbk(0x20));
        DMR_L2CsbkStep(req.get(), DMR_L2_DL_NEW_WORK);
        BurstGoes();
        const unsigned sent = Dsp().CountRequests(110);
        EXPECT_EQ(DMR_L2CsbkStep(req.get(), DMR_L2_DL_TIMER), DMR_L2_STEP_BURST);
        EXPECT_EQ(Dsp().CountRequests(110), sent);
        EXPECT_EQ(DMR_L2CsbkStep(req.get(), DMR_L2_DL_CONTINUE), DMR_L2_STEP_BURST);
        EXPECT_EQ(Dsp().CountRequests(110), sent + 1);
        BurstGoes();
        EXPECT_EQ(DMR_L2CsbkStep(req.get(), DMR_L2_DL_BURST_FAILED), DMR_L2_STEP_FAILED);
        EXPECT_EQ(DMR_L2GetControlState()->csbk_state, 0u);

        DMR_L2CsbkStep(req.get(), DMR_L2_DL_NEW_WORK);
        BurstGoes();
        EXPECT_EQ(DMR_L2CsbkStep(req.get(), DMR_L2_DL_ABORT), DMR_L2_STEP_CANCELLED);
        EXPECT_EQ(DMR_L2GetControlState()->csbk_state, 0u);
    });
    EXPECT_FALSE(r.fatal);
}

// A CSBK payload under 10 bytes is reported (263) and fails; nothing is sent.
TEST(DmrL2Control, AShortCsbkPayloadFailsWithoutABurst) {
    const Result r = OnDsp([] {
        Fresh();
        Request req(DMR_L2_SVC_CSBK, {1, 2, 3, 4, 5, 6, 7, 8, 9});
        EXPECT_EQ(DMR_L2CsbkStep(req.get(), DMR_L2_DL_NEW_WORK), DMR_L2_STEP_FAILED);
        EXPECT_TRUE(ErrorReported(263));
        EXPECT_EQ(Dsp().CountRequests(110), 0u);
        EXPECT_EQ(DMR_L2GetControlState()->csbk_state, 0u);
    });
    EXPECT_FALSE(r.fatal);
}

// With a preamble template and count in the context, preamble CSBKs go
// ahead of the CSBK, each after the previous burst's result; the blocks to
// follow (CSBK byte 3) count the bursts still to follow from the base
// count, and every other byte, the source address in bytes 7-9 among them,
// is the template's. The first attempt's count, when given, wins over the
// count.
TEST(DmrL2Control, PreambleCsbksGoAheadWithTheFollowingCountInByte3) {
    struct Case {
        uint8_t first;
        uint8_t count;
        uint8_t base;
        std::vector<uint8_t> byte3;  // of the preambles, in order
    };
    static const Case kCases[] = {
        {0, 3, 2, {4, 3, 2}},
        {1, 3, 5, {5}},
        {0, 0, 2, {}},  // no count: no preambles, the template is ignored
    };
    static const Case* c = nullptr;
    for (const Case& each : kCases) {
        c = &each;
        const Result r = OnDsp([] {
            Fresh();
            auto* tmpl = static_cast<uint8_t*>(OS_Malloc(28));
            for (uint8_t i = 0; i < 28; ++i) tmpl[i] = static_cast<uint8_t>(0xB0 + i);
            Request req(DMR_L2_SVC_CSBK, Csbk(0x40));
            req->context.preamble_template = tmpl;
            req->context.preamble_first = c->first;
            req->context.preamble_count = c->count;
            req->context.preamble_base = c->base;

            DMR_L2CsbkInit(req.get());
            uint32_t result = DMR_L2CsbkStep(req.get(), DMR_L2_DL_NEW_WORK);
            for (uint8_t want : c->byte3) {
                EXPECT_EQ(result, DMR_L2_STEP_BURST);
                EXPECT_EQ(DMR_L2GetControlState()->csbk_state, 1u);
                const Sent s = LastSent();
                EXPECT_EQ(s.type, DMR_L2_BURST_CK);
                for (unsigned i = 0; i < 10; ++i) {
                    EXPECT_EQ(s.bytes[i], i == 3 ? want : static_cast<uint8_t>(0xB0 + i)) << i;
                }
                EXPECT_TRUE(DMR_HeaderValid(s.bytes.data(), DMR_MASK_CSBK));
                BurstGoes();
                result = DMR_L2CsbkStep(req.get(), DMR_L2_DL_BURST_SENT);
            }
            EXPECT_EQ(result, DMR_L2_STEP_BURST);
            EXPECT_EQ(DMR_L2GetControlState()->csbk_state, 2u);
            EXPECT_EQ(Dsp().CountRequests(110), c->byte3.size() + 1);
            const Sent last = LastSent();
            EXPECT_EQ(std::vector<uint8_t>(last.bytes.begin(), last.bytes.begin() + 10), Csbk(0x40));
            EXPECT_TRUE(DMR_HeaderValid(last.bytes.data(), DMR_MASK_CSBK));
            BurstGoes();
            EXPECT_EQ(DMR_L2CsbkStep(req.get(), DMR_L2_DL_BURST_SENT), DMR_L2_STEP_DONE);
            OS_Free(tmpl);
        });
        EXPECT_FALSE(r.fatal) << int(c->count);
    }
}

// ---- receiving CSBK / USBD

// A CSBK or USBD with its CRC reaches its slot as 12 bytes; one that fails
// the CRC (a corrupted byte or the other type's mask) reports 0x100.
TEST(DmrL2Control, ReceivedCsbkAndUsbdReachTheirSlotsOrReportABadBurst) {
    struct Case {
        uint32_t burst_type;
        uint16_t seal_mask;
        bool corrupt;
        uint32_t slot;  // 0: none, a bad burst
    };
    static const Case kCases[] = {
        {DMR_L2_BURST_CK, DMR_MASK_CSBK, false, DMR_L2_SVC_CSBK},
        {DMR_L2_BURST_US, DMR_MASK_USBD, false, DMR_L2_SVC_USBD},
        {DMR_L2_BURST_CK, DMR_MASK_CSBK, true, 0},
        {DMR_L2_BURST_CK, DMR_MASK_USBD, false, 0},
        {DMR_L2_BURST_US, DMR_MASK_CSBK, false, 0},
    };
    static const Case* c = nullptr;
    for (const Case& each : kCases) {
        c = &each;
        const Result r = OnDsp([] {
            Fresh();
            uint8_t bytes[12] = {0x03, 0x10, 0x00, 0x12, 0x34, 0x56, 0x00, 0x00, 0x02, 0x7F};
            DMR_HeaderSeal(bytes, c->seal_mask);
            if (c->corrupt) bytes[4] ^= 0x08;
            DMR_L2Burst b = Burst(c->burst_type, bytes, 12);
            const DMR_L2BurstTime t{9, 0, 0};
            EXPECT_EQ(DMR_L2CsbkReceive(&b, 0x4001, &t), 0u);
            if (c->slot == 0) {
                EXPECT_TRUE(Deliveries().empty());
                EXPECT_TRUE(l2test::Reported(DMR_L2_EV_BAD_BURST));
                return;
            }
            ASSERT_EQ(Deliveries().size(), 1u);
            EXPECT_EQ(Deliveries()[0].service_type, c->slot);
            EXPECT_EQ(Deliveries()[0].bytes, std::vector<uint8_t>(bytes, bytes + 12));
            EXPECT_EQ(Deliveries()[0].channel_word, 0x4001);
            EXPECT_FALSE(l2test::Reported(DMR_L2_EV_BAD_BURST));
        });
        EXPECT_FALSE(r.fatal) << c->burst_type << "/" << c->seal_mask;
    }
}

// A lost burst (null) is no reception and no report.
TEST(DmrL2Control, LostBurstsAreIgnoredByTheReceivers) {
    const Result r = OnDsp([] {
        Fresh();
        const DMR_L2BurstTime t{};
        for (auto* receive : {DMR_L2CsbkReceive, DMR_L2ShortLcReceive, DMR_L2IdleReceive, DMR_L2ReverseReceive}) {
            EXPECT_EQ(receive(nullptr, 0x4001, &t), 0u);
        }
        EXPECT_TRUE(Deliveries().empty());
        EXPECT_TRUE(l2test::Events().empty());
    });
    EXPECT_FALSE(r.fatal);
}

// ---- preamble sequence

std::vector<uint8_t> SequenceTemplate() { return {0xBD, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x09, 0x66, 0x77}; }

void ConfigureSequence(uint32_t count, uint32_t gap_ms) {
    const std::vector<uint8_t> t = SequenceTemplate();
    DMR_L2PreambleConfigure(UTIL_PbufAllocCopy(t.data(), static_cast<uint16_t>(t.size())), count, gap_ms);
}

// Configuration keeps the template, count and gap; a null chain clears the
// count and gap; each configuration restarts the sent count.
TEST(DmrL2Control, PreambleConfigurationKeepsTheTemplateOrClearsIt) {
    const Result r = OnDsp([] {
        Fresh();
        ConfigureSequence(4, 240);
        EXPECT_EQ(DMR_L2PreambleCount(), 4u);
        EXPECT_EQ(DMR_L2GetControlState()->preamble_gap_ms, 240u);
        EXPECT_EQ(std::vector<uint8_t>(DMR_L2PreambleTemplate(), DMR_L2PreambleTemplate() + 10), SequenceTemplate());

        Request req(DMR_L2_SVC_PREAMBLE, SequenceTemplate());
        DMR_L2PreambleStep(req.get(), DMR_L2_DL_NEW_WORK);
        EXPECT_EQ(DMR_L2GetControlState()->preambles_sent, 1u);
        BurstGoes();
        DMR_L2PreambleStep(req.get(), DMR_L2_DL_ABORT);

        DMR_L2PreambleConfigure(nullptr, 4, 240);
        EXPECT_EQ(DMR_L2PreambleCount(), 0u);
        EXPECT_EQ(DMR_L2GetControlState()->preamble_gap_ms, 0u);
        EXPECT_EQ(DMR_L2GetControlState()->preambles_sent, 0u);
    });
    EXPECT_FALSE(r.fatal);
}

// Count 4: the first CSBK goes, the gap starts after its result, and
// channel activity during the gap ends the sequence done after one CSBK.
TEST(DmrL2Control, APreambleSequenceStopsOnChannelActivityDuringTheGap) {
    const Result r = OnDsp([] {
        Fresh();
        ConfigureSequence(4, 300);
        l2test::RunCp();  // the session's start: it stays tuning (no radio answers)
        DMR_L2SetSessionStateForTest(DMR_L2_SS_ACTIVE);
        // Run through the data link, which takes the activity's event.
        const std::vector<uint8_t> t = SequenceTemplate();
        DMR_L2Request req{};
        req.service_type = DMR_L2_SVC_PREAMBLE;
        req.channel_word = 0x4001;
        req.priority = DMR_L2_PRIORITY_PREAMBLE;
        req.handle = DMR_L2NextHandle();
        req.payload = UTIL_PbufAllocCopy(t.data(), static_cast<uint16_t>(t.size()));
        req.completion = l2test::RecordCompletion;
        ASSERT_EQ(DMR_L2Submit(&req), 0u);
        l2test::RunCp();
        const Sent s = LastSent();
        EXPECT_EQ(s.type, DMR_L2_BURST_CK);
        EXPECT_EQ(std::vector<uint8_t>(s.bytes.begin(), s.bytes.begin() + 10), SequenceTemplate());
        EXPECT_TRUE(DMR_HeaderValid(s.bytes.data(), DMR_MASK_CSBK));
        BurstGoes();

        EXPECT_EQ(DMR_L2GetControlState()->preamble_state, 2u);
        EXPECT_TRUE(DMR_L2PreambleGapRunning());
        EXPECT_FALSE(DMR_L2GetDataLinkState()->burst_outstanding);
        dsptest::Settle(10);
        DMR_L2PreambleChannelActivity();
        EXPECT_FALSE(DMR_L2PreambleGapRunning());
        l2test::RunCp();
        ASSERT_EQ(l2test::Completions().size(), 1u);
        EXPECT_EQ(l2test::Completions()[0].service_type, DMR_L2_SVC_PREAMBLE);
        EXPECT_EQ(l2test::Completions()[0].status, DMR_L2_STATUS_DONE);
        EXPECT_EQ(DMR_L2GetControlState()->preamble_state, 0u);
        EXPECT_EQ(DMR_L2GetControlState()->preambles_sent, 1u);
        EXPECT_EQ(Dsp().CountRequests(110), 1u);

        // The gap's time passes with the wait already over: no late expiry.
        dsptest::Settle(40);
        l2test::RunCp();
        EXPECT_FALSE(DMR_L2PreambleGapRunning());
        EXPECT_EQ(Dsp().CountRequests(110), 1u);
        EXPECT_EQ(l2test::Completions().size(), 1u);
    });
    EXPECT_FALSE(r.fatal);
}

// Without an answer each gap's end sends the next CSBK until the count is
// spent; then the sequence fails. A failed CSBK goes straight to the next.
TEST(DmrL2Control, APreambleSequenceWithoutAnAnswerSendsTheCountThenFails) {
    const Result r = OnDsp([] {
        Fresh();
        ConfigureSequence(3, 100);
        Request req(DMR_L2_SVC_PREAMBLE, SequenceTemplate());
        DMR_L2PreambleStep(req.get(), DMR_L2_DL_NEW_WORK);
        BurstGoes();
        DMR_L2PreambleStep(req.get(), DMR_L2_DL_BURST_SENT);
        EXPECT_TRUE(DMR_L2PreambleGapRunning());
        // Other events while the gap runs change nothing.
        EXPECT_EQ(DMR_L2PreambleStep(req.get(), DMR_L2_DL_BURST_SENT), DMR_L2_STEP_WAIT);
        EXPECT_TRUE(DMR_L2PreambleGapRunning());
        // The gap's end counts once it reaches the "CP task".
        dsptest::Settle(12);
        EXPECT_TRUE(DMR_L2PreambleGapRunning());
        l2test::RunCp();
        EXPECT_FALSE(DMR_L2PreambleGapRunning());
        EXPECT_EQ(DMR_L2PreambleStep(req.get(), DMR_L2_DL_TIMER), DMR_L2_STEP_BURST);
        EXPECT_EQ(DMR_L2GetControlState()->preamble_state, 1u);
        EXPECT_EQ(Dsp().CountRequests(110), 2u);
        BurstGoes();
        EXPECT_EQ(DMR_L2PreambleStep(req.get(), DMR_L2_DL_BURST_FAILED), DMR_L2_STEP_BURST);
        EXPECT_EQ(Dsp().CountRequests(110), 3u);
        EXPECT_EQ(DMR_L2GetControlState()->preambles_sent, 3u);
        BurstGoes();
        DMR_L2PreambleStep(req.get(), DMR_L2_DL_BURST_SENT);
        EXPECT_TRUE(DMR_L2PreambleGapRunning());
        EXPECT_EQ(DMR_L2PreambleStep(req.get(), DMR_L2_DL_TIMER), DMR_L2_STEP_FAILED);
        EXPECT_FALSE(DMR_L2PreambleGapRunning());
        EXPECT_EQ(DMR_L2GetControlState()->preamble_state, 0u);
        EXPECT_EQ(Dsp().CountRequests(110), 3u);
    });
    EXPECT_FALSE(r.fatal);
}

// An abort during the gap cancels and stops the gap for good.
TEST(DmrL2Control, AnAbortDuringTheGapStopsIt) {
    const Result r = OnDsp([] {
        Fresh();
        ConfigureSequence(2, 100);
        Request req(DMR_L2_SVC_PREAMBLE, SequenceTemplate());
        DMR_L2PreambleStep(req.get(), DMR_L2_DL_NEW_WORK);
        BurstGoes();
        DMR_L2PreambleStep(req.get(), DMR_L2_DL_BURST_SENT);
        EXPECT_EQ(DMR_L2PreambleStep(req.get(), DMR_L2_DL_ABORT), DMR_L2_STEP_CANCELLED);
        EXPECT_FALSE(DMR_L2PreambleGapRunning());
        EXPECT_EQ(DMR_L2GetControlState()->preamble_state, 0u);
        dsptest::Settle(20);
        l2test::RunCp();
        EXPECT_FALSE(DMR_L2PreambleGapRunning());
    });
    EXPECT_FALSE(r.fatal);
}

// ---- multi-block control

// Three 12-byte blocks whose byte 0 has bit 7 set, so that the machine's
// own choice of that bit shows.
std::vector<uint8_t> MbcPayload(uint32_t blocks) {
    std::vector<uint8_t> v(blocks * 12);
    for (unsigned i = 0; i < v.size(); ++i) v[i] = static_cast<uint8_t>(0x81 + 7 * i);
    return v;
}

std::vector<uint8_t> Bytes12(const Sent& s) { return std::vector<uint8_t>(s.bytes.begin(), s.bytes.begin() + 12); }

// Three blocks through the data link: the header (bit 7 clear, mask
// 0xAAAA), a continuation block with bit 7 clear, and the last with bit 7
// set and the running CRC (from the start value, over all 12 bytes of the
// middle block and bytes 0-9 of the last) in bytes 10-11; each block waits
// for the previous one's result, and the request completes with 0 when the
// last is handed over.
TEST(DmrL2Control, AThreeBlockMbcGoesAsHeaderContinuationAndLastWithTheRunningCrc) {
    const Result r = OnDsp([] {
        Fresh();
        l2test::RunCp();
        DMR_L2SetSessionStateForTest(DMR_L2_SS_ACTIVE);
        const std::vector<uint8_t> payload = MbcPayload(3);
        DMR_L2Request req{};
        req.service_type = DMR_L2_SVC_MBC;
        req.channel_word = 0x4001;
        req.handle = DMR_L2NextHandle();
        req.payload = UTIL_PbufAllocCopy(payload.data(), static_cast<uint16_t>(payload.size()));
        req.completion = l2test::RecordCompletion;
        ASSERT_EQ(DMR_L2Submit(&req), 0u);
        l2test::RunCp();

        std::vector<Sent> sent{LastSent()};
        for (int i = 0; i < 2; ++i) {
            EXPECT_TRUE(l2test::Completions().empty());
            BurstGoes();
            sent.push_back(LastSent());
        }
        BurstGoes();
        ASSERT_EQ(Dsp().CountRequests(110), 3u);
        ASSERT_EQ(l2test::Completions().size(), 1u);
        EXPECT_EQ(l2test::Completions()[0].service_type, DMR_L2_SVC_MBC);
        EXPECT_EQ(l2test::Completions()[0].status, DMR_L2_STATUS_DONE);

        EXPECT_EQ(sent[0].type, DMR_L2_BURST_MH);
        EXPECT_EQ(sent[0].bytes[0], payload[0] & 0x7F);
        EXPECT_EQ(std::vector<uint8_t>(sent[0].bytes.begin() + 1, sent[0].bytes.begin() + 10),
                  std::vector<uint8_t>(payload.begin() + 1, payload.begin() + 10));
        EXPECT_TRUE(DMR_HeaderValid(sent[0].bytes.data(), DMR_MASK_MBC_HEADER));

        EXPECT_EQ(sent[1].type, DMR_L2_BURST_MC);
        std::vector<uint8_t> middle(payload.begin() + 12, payload.begin() + 24);
        middle[0] &= 0x7F;
        EXPECT_EQ(Bytes12(sent[1]), middle);

        EXPECT_EQ(sent[2].type, DMR_L2_BURST_MC);
        EXPECT_EQ(sent[2].bytes[0], payload[24] | 0x80);
        EXPECT_EQ(std::vector<uint8_t>(sent[2].bytes.begin() + 1, sent[2].bytes.begin() + 10),
                  std::vector<uint8_t>(payload.begin() + 25, payload.begin() + 34));
        uint16_t crc = DMR_BlockCrcUpdate(middle.data(), 12, DMR_BLOCK_CRC_START);
        crc = DMR_BlockCrcUpdate(sent[2].bytes.data(), 10, crc);
        EXPECT_EQ(sent[2].bytes[10], crc >> 8);
        EXPECT_EQ(sent[2].bytes[11], crc & 0xFF);
    });
    EXPECT_FALSE(r.fatal);
}

// The step alone: a single block is a header with bit 7 set, done at once;
// a payload of partial blocks (or none) is report 233 and fails; anything
// but a burst-sent between blocks ends the sequence with 2; an abort
// cancels.
TEST(DmrL2Control, MbcStepEdges) {
    const Result r = OnDsp([] {
        Fresh();
        Request one(DMR_L2_SVC_MBC, MbcPayload(1));
        EXPECT_EQ(DMR_L2MbcStep(one.get(), DMR_L2_DL_NEW_WORK), DMR_L2_STEP_DONE);
        Sent s = LastSent();
        EXPECT_EQ(s.type, DMR_L2_BURST_MH);
        EXPECT_EQ(s.bytes[0] & 0x80, 0x80);
        EXPECT_TRUE(DMR_HeaderValid(s.bytes.data(), DMR_MASK_MBC_HEADER));
        BurstGoes();

        for (std::vector<uint8_t> bad : {std::vector<uint8_t>(25, 1), std::vector<uint8_t>(11, 1),
                                         std::vector<uint8_t>{}}) {
            SYSERR_ResetForTest();
            Request req(DMR_L2_SVC_MBC, bad);
            EXPECT_EQ(DMR_L2MbcStep(req.get(), DMR_L2_DL_NEW_WORK), DMR_L2_STEP_FAILED) << bad.size();
            EXPECT_TRUE(ErrorReported(233)) << bad.size();
        }
        EXPECT_EQ(Dsp().CountRequests(110), 1u);

        for (uint32_t event : {DMR_L2_DL_BURST_FAILED, DMR_L2_DL_CONTINUE, DMR_L2_DL_TIMER}) {
            Request req(DMR_L2_SVC_MBC, MbcPayload(3));
            EXPECT_EQ(DMR_L2MbcStep(req.get(), DMR_L2_DL_NEW_WORK), DMR_L2_STEP_BURST);
            BurstGoes();
            EXPECT_EQ(DMR_L2MbcStep(req.get(), DMR_L2_DL_BURST_SENT), DMR_L2_STEP_BURST);
            BurstGoes();
            EXPECT_EQ(DMR_L2MbcStep(req.get(), event), DMR_L2_STEP_FAILED) << event;
            // The sequence is over: a late burst-sent sends nothing more.
            const unsigned before = Dsp().CountRequests(110);
            EXPECT_EQ(DMR_L2MbcStep(req.get(), DMR_L2_DL_BURST_SENT), DMR_L2_STEP_FAILED);
            EXPECT_EQ(Dsp().CountRequests(110), before);
        }

        Request req(DMR_L2_SVC_MBC, MbcPayload(2));
        EXPECT_EQ(DMR_L2MbcStep(req.get(), DMR_L2_DL_NEW_WORK), DMR_L2_STEP_BURST);
        BurstGoes();
        EXPECT_EQ(DMR_L2MbcStep(req.get(), DMR_L2_DL_ABORT), DMR_L2_STEP_CANCELLED);
        EXPECT_EQ(DMR_L2MbcStep(req.get(), DMR_L2_DL_BURST_SENT), DMR_L2_STEP_FAILED);
    });
    EXPECT_FALSE(r.fatal);
}

// An MBC message as the sending machine builds it, as bursts.
std::vector<DMR_L2Burst> MbcBursts(uint32_t blocks, uint8_t seed) {
    std::vector<DMR_L2Burst> out;
    uint16_t crc = DMR_BLOCK_CRC_START;
    for (uint32_t i = 0; i < blocks; ++i) {
        uint8_t b[12];
        for (unsigned k = 0; k < 12; ++k) b[k] = static_cast<uint8_t>(seed + 13 * i + k);
        const bool last = i + 1 == blocks;
        b[0] = static_cast<uint8_t>(last ? b[0] | 0x80 : b[0] & 0x7F);
        if (i == 0) {
            DMR_HeaderSeal(b, DMR_MASK_MBC_HEADER);
        } else if (last) {
            DMR_BlockCrcSealLast(b, crc);
        } else {
            crc = DMR_BlockCrcUpdate(b, 12, crc);
        }
        out.push_back(Burst(i == 0 ? DMR_L2_BURST_MH : DMR_L2_BURST_MC, b, 12));
    }
    return out;
}

std::vector<uint8_t> Joined(const std::vector<DMR_L2Burst>& bursts) {
    std::vector<uint8_t> v;
    for (const DMR_L2Burst& b : bursts) v.insert(v.end(), b.payload, b.payload + 12);
    return v;
}

// Received MBC messages through the receive dispatch: a whole message
// reaches slot 2 as one chain (header and blocks); a wrong last CRC, a
// broken header CRC or a message longer than the receiver keeps reports
// 0x100 and delivers nothing; a new header drops the message being
// collected; continuation blocks without a header are ignored; bursts of
// other types between the blocks leave the collection alone.
TEST(DmrL2Control, ReceivedMbcMessagesReachSlot2OrReportABadBurst) {
    enum Twist { kNone, kWrongLastCrc, kBadHeader, kNewHeader, kNoHeader, kIdleBetween, kSingle, kTooLong };
    struct Case {
        Twist twist;
        bool delivered;
        bool bad_burst;
    };
    static const Case kCases[] = {
        {kNone, true, false},     {kWrongLastCrc, false, true}, {kBadHeader, false, true},
        {kNewHeader, true, false}, {kNoHeader, false, false},   {kIdleBetween, true, false},
        {kSingle, true, false},   {kTooLong, false, true},
    };
    static const Case* c = nullptr;
    for (const Case& each : kCases) {
        c = &each;
        const Result r = OnDsp([] {
            Fresh();
            DMR_RegisterChannelEvent(DMR_L2_SVC_MBC, l2test::RecordDelivery);
            std::vector<DMR_L2Burst> msg = MbcBursts(c->twist == kSingle ? 1 : 3, 0x21);
            std::vector<DMR_L2Burst> feed = msg;
            switch (c->twist) {
            case kWrongLastCrc: feed.back().payload[11] ^= 0x01; break;
            case kBadHeader: feed.front().payload[3] ^= 0x40; break;
            case kNewHeader: {
                // A message cut short after its header, then a whole one.
                std::vector<DMR_L2Burst> first = MbcBursts(3, 0x55);
                feed.insert(feed.begin(), first.begin(), first.begin() + 2);
                break;
            }
            case kNoHeader: feed.erase(feed.begin()); break;
            case kIdleBetween: feed.insert(feed.begin() + 1, Burst(DMR_L2_BURST_ID, DMR_IDLE_PATTERN, 12)); break;
            case kTooLong: {
                feed = MbcBursts(3, 0x21);
                const DMR_L2Burst middle = feed[1];
                feed.insert(feed.begin() + 1, 16, middle);
                break;
            }
            default: break;
            }
            const DMR_L2BurstTime t{5, 0, 0};
            for (DMR_L2Burst b : feed) DMR_L2ReceiveBurst(0x4001, &t, &b);

            std::vector<l2test::Delivery> mbc;
            for (const auto& d : Deliveries()) {
                if (d.service_type == DMR_L2_SVC_MBC) mbc.push_back(d);
            }
            if (c->delivered) {
                ASSERT_EQ(mbc.size(), 1u);
                EXPECT_EQ(mbc[0].bytes, Joined(msg));
                EXPECT_EQ(mbc[0].channel_word, 0x4001);
            } else {
                EXPECT_TRUE(mbc.empty());
            }
            EXPECT_EQ(l2test::Reported(DMR_L2_EV_BAD_BURST), c->bad_burst);
            EXPECT_EQ(DMR_L2GetReceiveHandler(), nullptr);
        });
        EXPECT_FALSE(r.fatal) << c->twist;
    }
}

// ---- wake-up burst

// The context's wake-up flag picks the form: a voice LC header from the
// first 9 payload bytes (RS parity with the voice LC mask) or a CSBK from
// the first 10 (CSBK mask). Then the burst result ends the step.
TEST(DmrL2Control, TheWakeupBurstTakesTheFormOfTheContextsFlag) {
    const Result r = OnDsp([] {
        Fresh();
        const std::vector<uint8_t> payload = {0xBD, 0x80, 0x00, 0x12, 0x34, 0x56, 0x00, 0x00, 0x2A, 0x5C, 0x77, 0x88};
        for (uint32_t flag : {1u, 0u}) {
            Request req(DMR_L2_SVC_WAKEUP, payload);
            req->context.wakeup = flag;
            EXPECT_EQ(DMR_L2WakeupStep(req.get(), DMR_L2_DL_NEW_WORK), DMR_L2_STEP_BURST);
            Sent s = LastSent();
            if (flag != 0) {
                EXPECT_EQ(s.type, DMR_L2_BURST_LC);
                EXPECT_EQ(std::vector<uint8_t>(s.bytes.begin(), s.bytes.begin() + 9),
                          std::vector<uint8_t>(payload.begin(), payload.begin() + 9));
                EXPECT_EQ(DMR_RsDecode1209(s.bytes.data(), DMR_RS_MASK_VOICE_LC), 1u);
                EXPECT_EQ(std::vector<uint8_t>(s.bytes.begin(), s.bytes.begin() + 9),
                          std::vector<uint8_t>(payload.begin(), payload.begin() + 9));
            } else {
                EXPECT_EQ(s.type, DMR_L2_BURST_CK);
                EXPECT_EQ(std::vector<uint8_t>(s.bytes.begin(), s.bytes.begin() + 10),
                          std::vector<uint8_t>(payload.begin(), payload.begin() + 10));
                EXPECT_TRUE(DMR_HeaderValid(s.bytes.data(), DMR_MASK_CSBK));
            }
            BurstGoes();
        }
        struct Step {
            uint32_t event;
            uint32_t result;
        };
        Request req(DMR_L2_SVC_WAKEUP, payload);
        for (const Step& st : {Step{DMR_L2_DL_BURST_SENT, DMR_L2_STEP_DONE},
                               Step{DMR_L2_DL_BURST_FAILED, DMR_L2_STEP_FAILED},
                               Step{DMR_L2_DL_ABORT, DMR_L2_STEP_CANCELLED}, Step{DMR_L2_DL_TIMER, DMR_L2_STEP_BURST},
                               Step{DMR_L2_DL_CONTINUE, DMR_L2_STEP_BURST}}) {
            EXPECT_EQ(DMR_L2WakeupStep(req.get(), st.event), st.result) << st.event;
        }
        EXPECT_EQ(Dsp().CountRequests(110), 2u);
    });
    EXPECT_FALSE(r.fatal);
}

// What reached the service slots, in order, with the context's wake-up flag.
struct Seen {
    uint32_t slot;
    std::vector<uint8_t> bytes;
    uint32_t wakeup;
};
std::vector<Seen>& SeenLog() {
    static std::vector<Seen> v;
    return v;
}
void RecordSeen(uint32_t type, uint8_t, uint32_t, uint32_t, UTIL_Pbuf* chain, uint16_t, const DMR_L2BurstTime*,
                const DMR_L2DataContext* context, uint8_t*) {
    std::vector<uint8_t> bytes(UTIL_PbufLength(chain));
    UTIL_PbufCopyOut(chain, bytes.data(), static_cast<uint32_t>(bytes.size()), 0);
    UTIL_PbufFreeChain(chain);
    SeenLog().push_back({type, bytes, context->wakeup});
}

// Through the receive dispatch: every voice LC header (flag 1) and every
// CSBK whose byte 0 AND 0x3F is 0x3D (flag 0) goes to slot 19 first, as
// received, whatever its own check says; the CSBK's own receiver then runs
// (a valid one reaches slot 1, a broken one reports 0x100). Other CSBKs do
// not reach slot 19, and nothing does while slot 19 has no handler.
TEST(DmrL2Control, VoiceLcHeadersAndPreambleCsbksGoToTheWakeupSlotFirst) {
    struct Case {
        uint32_t burst_type;
        uint8_t byte0;
        bool corrupt;
        bool handler;
        int wakeup;       // -1: nothing at slot 19, else the context's flag
        bool csbk_slot;   // the CSBK reaches slot 1 after
    };
    static const Case kCases[] = {
        {DMR_L2_BURST_LC, 0x00, false, true, 1, false},
        {DMR_L2_BURST_LC, 0x00, true, true, 1, false},
        {DMR_L2_BURST_CK, 0xBD, false, true, 0, true},
        {DMR_L2_BURST_CK, 0x3D, true, true, 0, false},
        {DMR_L2_BURST_CK, 0x04, false, true, -1, true},
        {DMR_L2_BURST_CK, 0xBD, false, false, -1, true},
        {DMR_L2_BURST_LC, 0x00, false, false, -1, false},
    };
    static const Case* c = nullptr;
    for (const Case& each : kCases) {
        c = &each;
        const Result r = OnDsp([] {
            Fresh();
            SeenLog().clear();
            DMR_ClearChannelEventSlot(DMR_L2_SVC_CSBK);
            DMR_RegisterChannelEvent(DMR_L2_SVC_CSBK, RecordSeen);
            if (c->handler) DMR_RegisterChannelEvent(DMR_L2_SVC_WAKEUP, RecordSeen);
            uint8_t bytes[12] = {c->byte0, 0x80, 0x00, 0x00, 0x10, 0x01, 0x00, 0x20, 0x02, 0x00};
            if (c->burst_type == DMR_L2_BURST_LC) {
                DMR_RsEncode1209(bytes, DMR_RS_MASK_VOICE_LC);
            } else {
                DMR_HeaderSeal(bytes, DMR_MASK_CSBK);
            }
            if (c->corrupt) {
                bytes[2] ^= 0x11;
                bytes[5] ^= 0x22;
            }
            DMR_L2Burst b = Burst(c->burst_type, bytes, 12);
            const DMR_L2BurstTime t{7, 0, 0};
            DMR_L2ReceiveBurst(0x4001, &t, &b);

            size_t at = 0;
            if (c->wakeup >= 0) {
                ASSERT_GE(SeenLog().size(), 1u);
                EXPECT_EQ(SeenLog()[0].slot, DMR_L2_SVC_WAKEUP);
                EXPECT_EQ(SeenLog()[0].bytes, std::vector<uint8_t>(bytes, bytes + 12));
                EXPECT_EQ(SeenLog()[0].wakeup, static_cast<uint32_t>(c->wakeup));
                at = 1;
            }
            if (c->csbk_slot) {
                ASSERT_EQ(SeenLog().size(), at + 1);
                EXPECT_EQ(SeenLog()[at].slot, DMR_L2_SVC_CSBK);
            } else {
                EXPECT_EQ(SeenLog().size(), at);
            }
            if (c->burst_type == DMR_L2_BURST_CK) {
                EXPECT_EQ(l2test::Reported(DMR_L2_EV_BAD_BURST), c->corrupt);
            }
        });
        EXPECT_FALSE(r.fatal) << c->burst_type << "/" << int(c->byte0) << "/" << c->corrupt;
    }
}

// ---- short LC, idle, reverse channel

// Short LC: the adapter cannot send one (message 110 does not carry it and
// stops the radio when given one), so a short LC request fails with
// nothing sent; a payload under 4 bytes is also reported (140). In: the 28
// bits right-aligned and the CRC reach slot 10; a corrupted one reports
// 0x100.
TEST(DmrL2Control, ShortLcBothWays) {
    const Result r = OnDsp([] {
        Fresh();
        Request req(DMR_L2_SVC_SHORT_LC, {0xFA, 0xBC, 0xDE, 0xF1});
        EXPECT_EQ(DMR_L2ShortLcStep(req.get(), DMR_L2_DL_NEW_WORK), DMR_L2_STEP_FAILED);
        EXPECT_FALSE(ErrorReported(140));
        Request short_req(DMR_L2_SVC_SHORT_LC, {1, 2, 3});
        EXPECT_EQ(DMR_L2ShortLcStep(short_req.get(), DMR_L2_DL_NEW_WORK), DMR_L2_STEP_FAILED);
        EXPECT_TRUE(ErrorReported(140));
        EXPECT_EQ(Dsp().CountRequests(110), 0u);

        uint8_t sent[5];
        DMR_ShortLcBuild(0x0ABCDEF1, sent);
        DMR_L2Burst in = Burst(DMR_L2_BURST_CS, sent, 5);
        EXPECT_EQ(DMR_L2ShortLcReceive(&in, 0x4001, nullptr), 0u);
        ASSERT_EQ(Deliveries().size(), 1u);
        EXPECT_EQ(Deliveries()[0].service_type, DMR_L2_SVC_SHORT_LC);
        ASSERT_EQ(Deliveries()[0].bytes.size(), 5u);
        EXPECT_EQ(std::vector<uint8_t>(Deliveries()[0].bytes.begin(), Deliveries()[0].bytes.begin() + 4),
                  (std::vector<uint8_t>{0x0A, 0xBC, 0xDE, 0xF1}));

        in.payload[2] ^= 0x10;
        DMR_L2ShortLcReceive(&in, 0x4001, nullptr);
        EXPECT_EQ(Deliveries().size(), 1u);
        EXPECT_TRUE(l2test::Reported(DMR_L2_EV_BAD_BURST));
    });
    EXPECT_FALSE(r.fatal);
}

// Idle out: the idle pattern as burst type 9, done at once. In: the pattern
// gives slot 11 one zero byte; any other idle burst reports 0x100.
TEST(DmrL2Control, IdleBothWays) {
    const Result r = OnDsp([] {
        Fresh();
        Request req(DMR_L2_SVC_IDLE, {});
        EXPECT_EQ(DMR_L2IdleStep(req.get(), DMR_L2_DL_NEW_WORK), DMR_L2_STEP_DONE);
        const Sent s = LastSent();
        EXPECT_EQ(s.type, DMR_L2_BURST_ID);
        EXPECT_EQ(std::memcmp(s.bytes.data(), DMR_IDLE_PATTERN, 12), 0);
        BurstGoes();

        DMR_L2Burst in = Burst(DMR_L2_BURST_ID, s.bytes.data(), 12);
        DMR_L2IdleReceive(&in, 0x8002, nullptr);
        ASSERT_EQ(Deliveries().size(), 1u);
        EXPECT_EQ(Deliveries()[0].service_type, DMR_L2_SVC_IDLE);
        EXPECT_EQ(Deliveries()[0].bytes, std::vector<uint8_t>{0});
        EXPECT_EQ(Deliveries()[0].channel_word, 0x8002);

        in.payload[11] ^= 0x01;
        DMR_L2IdleReceive(&in, 0x8002, nullptr);
        EXPECT_EQ(Deliveries().size(), 1u);
        EXPECT_TRUE(l2test::Reported(DMR_L2_EV_BAD_BURST));
    });
    EXPECT_FALSE(r.fatal);
}

// A reverse-channel burst whose CRC-7 check holds gives slot 16 its first
// byte; a failed check is dropped without a report.
TEST(DmrL2Control, ReverseChannelBurstsWithAValidCheckReachSlot16) {
    const Result r = OnDsp([] {
        Fresh();
        uint8_t rc[2];
        DMR_ReverseChannelBuild(0x0B, rc);
        DMR_L2Burst in = Burst(DMR_L2_BURST_RC, rc, 2);
        DMR_L2ReverseReceive(&in, 0x4001, nullptr);
        ASSERT_EQ(Deliveries().size(), 1u);
        EXPECT_EQ(Deliveries()[0].service_type, DMR_L2_SVC_REVERSE);
        EXPECT_EQ(Deliveries()[0].bytes, std::vector<uint8_t>{rc[0]});

        in.payload[1] ^= 0x20;
        DMR_L2ReverseReceive(&in, 0x4001, nullptr);
        EXPECT_EQ(Deliveries().size(), 1u);
        EXPECT_TRUE(l2test::Events().empty());
    });
    EXPECT_FALSE(r.fatal);
}

}  // namespace

}  // namespace dmr_l2_control_test
