// DMR control PDU machines: CSBK / USBD with preamble CSBKs ahead, the
// preamble CSBK sequence with its gap and channel-activity stop, short LC
// and idle both ways, the reverse-channel receiver, and the values every
// request burst carries to the DSP.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "dmr/l2/dmr_formats.h"
#include "system/os_heap.h"
#include "tests/dmr/l2/l2_support.h"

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

// What one message 110 carried: the six values, the burst type and the
// payload bytes.
struct Sent {
    std::vector<uint16_t> values;
    uint16_t type;
    std::array<uint8_t, 28> bytes;
};

Sent LastSent() {
    const auto* req = Dsp().LastRequest(110);
    EXPECT_NE(req, nullptr);
    if (req == nullptr) return {};
    const std::vector<uint16_t> w = Words(*req);
    Sent s{};
    s.values.assign(w.begin(), w.begin() + 6);
    for (unsigned i = 0; i < 14; ++i) {
        s.bytes[2 * i] = static_cast<uint8_t>(w[6 + i] >> 8);
        s.bytes[2 * i + 1] = static_cast<uint8_t>(w[6 + i]);
    }
    s.type = w[20];
    return s;
}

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
// ahead of the CSBK, each after the previous burst's result; byte 7 counts
// the bursts still to follow from the base count. The first attempt's
// count, when given, wins over the count.
TEST(DmrL2Control, PreambleCsbksGoAheadWithTheFollowingCountInByte7) {
    struct Case {
        uint8_t first;
        uint8_t count;
        uint8_t base;
        std::vector<uint8_t> byte7;  // of the preambles, in order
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
            for (uint8_t want : c->byte7) {
                EXPECT_EQ(result, DMR_L2_STEP_BURST);
                EXPECT_EQ(DMR_L2GetControlState()->csbk_state, 1u);
                const Sent s = LastSent();
                EXPECT_EQ(s.type, DMR_L2_BURST_CK);
                EXPECT_EQ(s.bytes[0], 0xB0);
                EXPECT_EQ(s.bytes[6], 0xB6);
                EXPECT_EQ(s.bytes[7], want);
                EXPECT_EQ(s.bytes[8], 0xB8);
                EXPECT_TRUE(DMR_HeaderValid(s.bytes.data(), DMR_MASK_CSBK));
                BurstGoes();
                result = DMR_L2CsbkStep(req.get(), DMR_L2_DL_BURST_SENT);
            }
            EXPECT_EQ(result, DMR_L2_STEP_BURST);
            EXPECT_EQ(DMR_L2GetControlState()->csbk_state, 2u);
            EXPECT_EQ(Dsp().CountRequests(110), c->byte7.size() + 1);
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
