// Tier III payload-channel handling: the handlers of "Payload" and
// "TxInterrupt", the transmit interrupt and its return to the control
// channel, the own transmission through layer 2 and the received link
// control, on a radio booted in virtual time on a Tier III site.
#include "dmr_tier3/procedures/t3_payload.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "dmr/l2/dmr_l2_ops.h"
#include "dmr_tier3/pdu/t3_formats.h"
#include "dmr_tier3/pdu/t3_lc.h"
#include "dmr_tier3/pdu/t3_random_access.h"
#include "dmr_tier3/procedures/t3_call_control.h"
#include "dmr_tier3/procedures/t3_idle.h"
#include "dmr_tier3/procedures/t3_jobs.h"
#include "dmr_tier3/procedures/t3_payload_fsm.h"
#include "dmr_tier3/procedures/t3_uplink_send.h"
#include "system/be_bytes.h"
#include "system/util_pbuf.h"
#include "tests/dmr_tier3/procedures/t3_cc_support.h"
#include "tests/radio_hw/dsp_support.h"
#include "trunking/core/trk_acq.h"
#include "trunking/core/trk_options.h"

namespace t3_payload_test {

namespace {

using cctest::Posts;
using cctest::WaitMs;

constexpr uint32_t kDispatch = 0xFFFECA;
constexpr uint32_t kTalker = 0x000321;
constexpr uint16_t kChannel = 0x4000 | 21;

constexpr uint32_t kOwnMark = 0xFFFFFFFF;  // in a table: the radio's own address
uint32_t Own() { return TRK_GetOwnAddress().value; }

void RunCp() {
    while (drvtest::RunCalls(OS_TASK_CP) != 0) {
    }
}

// The loss reason the machine reported when it left a call (none: 7).
uint32_t ReportedLoss() {
    uint8_t r[TRKAPP_ADDRESS_EVENT_SIZE] = {};
    if (Posts(TRKAPP_POST_ADDRESS_EVENT, r) == 0) return T3_LOSS_NONE;
    return be::Get32(r + 8);
}

// The last call progress code posted to the application (none: 0xFFFF).
uint32_t LastProgress() {
    uint8_t r[4] = {};
    if (Posts(TRKAPP_POST_CALL_PROGRESS, r) == 0) return 0xFFFF;
    return be::Get32(r);
}

// ---- recorders of what goes to layer 2 and to random access

struct Rand {
    uint32_t serviceKind;
    uint32_t serviceOptions;
    uint32_t appended;
    uint32_t target;
};
std::vector<Rand> g_rand;
void RecordRand(uint16_t, uint32_t, uint8_t, const uint8_t* blocks, uint8_t, const uint32_t*, uint32_t,
                T3_PduSendDoneFn*) {
    g_rand.push_back({t3test::Bits(blocks, 29, 4), t3test::Bits(blocks, 17, 7), t3test::Bits(blocks, 27, 2),
                      t3test::Bits(blocks, 33, 24)});
}

struct Start {
    uint16_t headers;
    uint32_t bursts;
    std::vector<uint8_t> lc;
    bool privacy;
    DMR_L2Completion* completion;
    uint32_t user;
};
std::vector<Start> g_starts;
std::vector<DMR_L2Completion*> g_stops;
void RecordStart(uint16_t headers, UTIL_Pbuf* lc, UTIL_Pbuf* pi, uint32_t bursts, DMR_L2Completion* completion,
                 uint32_t user) {
    Start s{headers, bursts, {}, pi != nullptr, completion, user};
    if (lc != nullptr) {
        s.lc.resize(UTIL_PbufLength(lc));
        UTIL_PbufCopyOut(lc, s.lc.data(), static_cast<uint32_t>(s.lc.size()), 0);
    }
    UTIL_PbufFreeChain(lc);
    UTIL_PbufFreeChain(pi);
    g_starts.push_back(s);
}
void RecordStop(DMR_L2Completion* completion, uint32_t) { g_stops.push_back(completion); }

// LC blocks queued for embedded signalling, in order.
std::vector<T3_LcBlock> g_lcs;
void RecordLc(const void* first, const void* second) {
    for (const void* p : {first, second}) {
        if (p == nullptr) continue;
        T3_LcBlock b;
        std::memcpy(&b, p, sizeof b);
        g_lcs.push_back(b);
    }
}

std::vector<uint32_t> g_done;
void Done(uint32_t result) { g_done.push_back(result); }

// A radio in service on the control channel of a Tier III site (protocol
// level `level`), on a booted DSP, with the job queue open and the layer-2
// transmissions and the C_RANDs recorded.
drvtest::Result OnSite(const std::function<void()>& body, uint32_t level = 3) {
    static std::function<void()> b;
    b = body;
    static uint32_t lvl;
    lvl = level;
    return dsptest::OnDsp([] {
        static std::vector<uint8_t> image;
        image = trktest::TrunkedConfig().Build();
        rftest::NoDatabases();
        DB_MemSetImage(1, image.data(), static_cast<uint32_t>(image.size()));
        DB_InstallVersion(1, DB_OpenInstance(1, 1));
        trktest::ForgetTrunkingModules();
        TRK_ProtocolNotesResetForTest();
        T3_SiteParamsResetForTest();
        T3_PduIoForgetForTest();
        T3_RaForgetForTest();
        T3_JobQueueForgetForTest();
        T3_PayloadForgetForTest();
        T3_CallFsmForgetForTest();
        T3_CallControlForgetForTest();
        T3_UplinkSendForgetForTest();
        TRK_SetCurrentNetwork(trktest::kTier3Network);
        TRK_LoadNetworkRecord(trktest::kTier3Network);
        T3_LoadSiteParameters(trktest::kTier3Network);
        TRKAPP_PostsResetForTest();
        DMR_L2DataLinkResetForTest();
        l2rec::Install(100, true);
        auto* ops = const_cast<DMR_L2Ops*>(DMR_L2CurrentOps());
        ops->start_tx = RecordStart;
        ops->stop_tx = RecordStop;
        ops->queue_lc = RecordLc;
        TRK_AcqRegistrationNotNeeded();
        TRK_SetAcqStateForTest(Svc_St);
        TRK_SetCallPhase(TRK_CALL_NONE);
        TRK_SetControlChannel(cctest::kCc, 1, 0, 0);
        TRK_SetSystemCode(cctest::kSystemCode);
        TRK_SetInServiceRaw(1);
        T3_SetProtocolLevelDefault(lvl);
        t3test::InstallIdentities();
        T3_JobQueueOpen();
        T3_RaSetSendForTest(RecordRand);
        T3_RandomAccessOpen();
        g_rand.clear();
        g_starts.clear();
        g_stops.clear();
        g_done.clear();
        g_lcs.clear();
        SYSERR_ResetForTest();
        b();
        T3_RandomAccessClose();
        T3_RaSetSendForTest(nullptr);
        T3_PayloadForgetForTest();
        T3_CallFsmForgetForTest();
        T3_CallControlForgetForTest();
        T3_PduIoReset();
        T3_RaResetAll();
        T3_JobQueueForgetForTest();
        T3_UnloadSiteParameters();
        T3_SiteParamsResetForTest();
        trktest::ForgetTrunkingModules();
        SYSERR_ResetForTest();
    });
}

T3_CallRecord GroupCall() {
    T3_CallRecord r{};
    r.target = t3test::kGroup;
    r.source = kTalker;
    r.group = 1;
    r.channelWord = kChannel;
    return r;
}

// ---------------------------------------------------------------- transmit interrupt

// The interrupt needs protocol level 3 and the permission: without either it
// ends at once with its code and never runs.
TEST(T3Payload, TransmitInterruptRefusedWithoutLevelOrPermission) {
    struct Case {
        uint32_t level;
        uint8_t permitted;
        uint32_t progress;
    };
    for (const Case c : {Case{2, 1, 7}, Case{3, 0, 6}}) {
        SCOPED_TRACE(c.level * 10 + c.permitted);
        const auto r = OnSite(
            [&c] {
                T3_SetTxInterruptFlags(c.permitted, 1);
                T3_StartTxInterrupt(nullptr);
                RunCp();
                EXPECT_EQ(LastProgress(), c.progress);
                EXPECT_FALSE(T3_IsTxInterruptRunning());
                EXPECT_FALSE(T3_IsTalkAfterInterrupt());
            },
            c.level);
        EXPECT_FALSE(r.fatal) << r.code;
    }
}

// The site's C_ALOHA: random access may send at once.
void Aloha() {
    T3_AlohaFields f{};
    f.nRandWait = 1;
    f.systemCode = cctest::kSystemCode;
    T3_DecodedPdu pdu{T3_MSG_C_ALOHA, &f, T3_ADDR_MASK_ALL, 0};
    T3_RaOnAloha(&pdu, cctest::kCc);
}

// Starts the return from `record` and brings it to "request sent".
// The trunking core brings the radio back by its in-call hunt; here the
// hunt request is only counted and its end (found: 1) given at once.
void ReturnSent(const T3_CallRecord& record, uint8_t value) {
    T3_ForceCallStateForTest(T3_CS_PAYLOAD);
    TRK_AcqKeepHuntRequestsForTest(true);
    const uint32_t hunts = TRK_AcqHuntRequestsForTest(nullptr, nullptr, nullptr);
    T3_StartChannelReturn(&record, value);
    EXPECT_EQ(T3_GetCallState(), T3_CS_TX_INTERRUPT);
    EXPECT_EQ(T3_GetChannelReturnState(), T3_RETURN_WAITING);
    uint32_t type = 0;
    EXPECT_EQ(TRK_AcqHuntRequestsForTest(&type, nullptr, nullptr), hunts + 1);
    EXPECT_EQ(type, 1u) << "the in-call hunt";
    RunCp();
    EXPECT_EQ(T3_GetChannelReturnState(), T3_RETURN_WAITING) << "not back before the hunt ends";
    TRK_AcqEndInCallHunt(1);  // back on the control channel
    RunCp();
    EXPECT_EQ(T3_GetChannelReturnState(), T3_RETURN_SENT);
}

// Back on the control channel the radio asks the talking party with a
// status request: a group call's or an own individual call's source, else
// the call's target; status 123 with the value, else 125.
TEST(T3Payload, ChannelReturnAsksTheTalkingParty) {
    struct Case {
        const char* name;
        uint8_t group;
        uint32_t target;
        uint8_t value;
        uint32_t asked;
        uint32_t options;  // status >> 2, 0x40 for a talkgroup
        uint32_t appended;  // status & 3
    };
    const Case cases[] = {
        {"group call", 1, t3test::kGroup, 1, kTalker, 0x40 | (123 >> 2), 123 & 3},
        {"individual call to the radio", 0, kOwnMark, 0, kTalker, 125 >> 2, 125 & 3},
        {"individual call of the radio", 0, 0x000555, 0, 0x000555, 125 >> 2, 125 & 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = OnSite([&c] {
            T3_CallRecord record = GroupCall();
            record.group = c.group;
            record.target = c.target == kOwnMark ? Own() : c.target;
            ReturnSent(record, c.value);
            // The random access sends at the next slots of the control channel.
            for (int i = 0; i < 40 && g_rand.empty(); ++i) {
                WaitMs(60);
                Aloha();
                T3_RaOnSlot();
                RunCp();
            }
            ASSERT_FALSE(g_rand.empty());
            EXPECT_EQ(g_rand[0].serviceKind, 7u);
            EXPECT_EQ(g_rand[0].target, c.asked);
            EXPECT_EQ(g_rand[0].serviceOptions, c.options);
            EXPECT_EQ(g_rand[0].appended, c.appended);
            T3_AbortChannelReturn();
        });
        EXPECT_FALSE(r.fatal) << r.code;
    }
}

// The site's acknowledgement ends the exchange by its reason: 0x20, 0x21
// and other reasons below 0x40 finish it (back to "Payload"), 0x40..0x7F
// keep it, reasons from 0x80 and acknowledgements from anyone but the
// dispatcher change nothing.
TEST(T3Payload, ReturnAcknowledgementByReason) {
    struct Case {
        uint32_t source;
        uint8_t reason;
        uint32_t state;
        uint32_t callState;
    };
    const Case cases[] = {
        {kDispatch, 0x20, T3_RETURN_IDLE, T3_CS_PAYLOAD},
        {kDispatch, 0x21, T3_RETURN_IDLE, T3_CS_PAYLOAD},
        {kDispatch, 0x30, T3_RETURN_IDLE, T3_CS_PAYLOAD},
        {kDispatch, 0x45, T3_RETURN_KEPT, T3_CS_PAYLOAD},
        {kDispatch, 0x80, T3_RETURN_SENT, T3_CS_TX_INTERRUPT},
        {kTalker, 0x20, T3_RETURN_SENT, T3_CS_TX_INTERRUPT},
    };
    const auto r = OnSite([&cases] {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << std::hex << c.source << " " << int{c.reason});
            T3_PayloadForgetForTest();
            T3_ClearDuplicateFilter();
            ReturnSent(GroupCall(), 1);
            T3_AckdFields ack{};
            ack.source = c.source;
            ack.target = Own();
            ack.reasonCode = c.reason;
            T3_OnReturnAck(&ack);
            RunCp();
            EXPECT_EQ(T3_GetChannelReturnState(), c.state);
            EXPECT_EQ(T3_GetCallState(), c.callState);
            T3_AbortChannelReturn();
        }
        // A repeat of the last acknowledgement is not served again.
        T3_PayloadForgetForTest();
        ReturnSent(GroupCall(), 1);
        T3_AckdFields ack{};
        ack.source = kDispatch;
        ack.reasonCode = 0x80;
        T3_OnReturnAck(&ack);
        ack.reasonCode = 0x80;
        T3_OnReturnAck(&ack);
        EXPECT_EQ(T3_GetChannelReturnState(), T3_RETURN_SENT);
        T3_AbortChannelReturn();
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// No answer within the site's time finishes the exchange; a cancel while it
// still waits for the control channel marks it, and the return then
// finishes at once.
TEST(T3Payload, ChannelReturnTimesOutAndCancels) {
    const auto r = OnSite([] {
        ReturnSent(GroupCall(), 0);
        WaitMs(T3_GetTxInterruptAnswerMs() + 100);
        RunCp();
        EXPECT_EQ(T3_GetChannelReturnState(), T3_RETURN_IDLE);
        EXPECT_EQ(T3_GetCallState(), T3_CS_PAYLOAD);

        T3_CallRecord record = GroupCall();
        T3_StartChannelReturn(&record, 0);
        EXPECT_EQ(T3_CancelChannelReturn(), 0u);
        EXPECT_EQ(T3_GetChannelReturnState(), T3_RETURN_CANCELLED);
        TRK_AcqEndInCallHunt(1);
        RunCp();
        EXPECT_EQ(T3_GetChannelReturnState(), T3_RETURN_IDLE);
        EXPECT_EQ(T3_GetCallState(), T3_CS_PAYLOAD);
        EXPECT_TRUE(g_rand.empty()) << "nothing asked after the cancel";
        EXPECT_EQ(T3_CancelChannelReturn(), 1u);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// ---------------------------------------------------------------- handlers

// P_PROTECT: kinds 0 and 1 take and give the permission to talk, kind 3 for
// another target refuses talk for 130 ms, other kinds are reported.
TEST(T3Payload, ProtectCommands) {
    const auto r = OnSite([] {
        const T3_CallRecord call = GroupCall();
        T3_CallFsmPlaceForTest(T3_PST_RECEIVING, &call);
        T3_PProtectFields f{};
        f.target = t3test::kGroup;
        f.protectKind = 0;
        T3_OnProtectPayload(&f);
        EXPECT_EQ(T3_GetTalkPermitted(), 0);
        f.protectKind = 1;
        T3_OnProtectPayload(&f);
        EXPECT_EQ(T3_GetTalkPermitted(), 1);

        f.protectKind = 3;
        f.target = Own();
        T3_OnProtectPayload(&f);
        EXPECT_FALSE(T3_IsProtected()) << "protection for the radio itself";
        f.target = 0x000777;
        T3_OnProtectPayload(&f);
        EXPECT_TRUE(T3_IsProtected());
        WaitMs(120);
        EXPECT_TRUE(T3_IsProtected());
        WaitMs(20);
        EXPECT_FALSE(T3_IsProtected());

        f.protectKind = 5;
        T3_OnProtectPayload(&f);
        EXPECT_TRUE(cctest::Reported(T3_ERR_PL_PROTECT_KIND));
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// An indication of kind 4 (or 5 while the interrupt kind is set) ends the
// own transmission with call progress 11, releases layer 2 in a data call,
// and tells nothing in an incoming individual call.
TEST(T3Payload, IndicationsEndTheOwnTransmission) {
    struct Case {
        const char* name;
        uint32_t kind;
        uint8_t interruptKind;
        uint32_t state;
        uint8_t data;
        bool caller;
        uint32_t progress;
        size_t releases;
    };
    const Case cases[] = {
        {"kind 4 while talking", 4, 0, T3_PST_TRANSMITTING, 0, false, 11, 0},
        {"kind 5 without the interrupt kind", 5, 0, T3_PST_TRANSMITTING, 0, false, 0xFFFF, 0},
        {"kind 5 with the interrupt kind", 5, 1, T3_PST_TRANSMITTING, 0, false, 11, 0},
        {"kind 4 while listening", 4, 0, T3_PST_RECEIVING, 0, false, 0xFFFF, 0},
        {"kind 4 in an incoming individual call", 4, 0, T3_PST_TRANSMITTING, 0, true, 0xFFFF, 0},
        {"kind 4 in a data call", 4, 0, T3_PST_TRANSMITTING, 1, false, 0xFFFF, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = OnSite([&c] {
            T3_CallRecord call = GroupCall();
            call.group = c.caller ? 0 : 1;
            call.data = c.data;
            T3_CallFsmPlaceForTest(c.state, &call);
            if (c.caller) T3_HoldCallerRecord(T3_AddressPair{{1, kTalker}}, 0);
            T3_SetTxInterruptFlags(0, c.interruptKind);
            l2rec::L().controls.clear();
            T3_OnIndicationPayload(c.kind);
            RunCp();
            EXPECT_EQ(LastProgress(), c.progress);
            EXPECT_EQ(l2rec::L().controls.size(), c.releases);
            if (c.releases != 0) {
                EXPECT_EQ(l2rec::L().controls[0].second, 2u);
            }
        });
        EXPECT_FALSE(r.fatal) << r.code;
    }
}

// Link-control members of the FID-0x58 and GPS LCs go to the application
// big-endian with their data kind while a talker is known; an LC id without
// a meaning on the channel is reported.
TEST(T3Payload, DataEventsDeliverLinkControlMembers) {
    const auto r = OnSite([] {
        T3_LcGpsInfo gps{};
        gps.positionError = 2;
        gps.longitude = 0x01234567;
        gps.latitude = 0x00ABCDEF;
        const T3_DecodedPdu gpsPdu{T3_LC_GPS_INFO, &gps, 0, 0};
        T3_OnDataEventPayload(T3_LC_GPS_INFO, &gpsPdu);
        EXPECT_EQ(Posts(TRKAPP_POST_DATA_MESSAGE), 0u) << "no talker known";

        T3_SetServiceAddress(1, T3_AddressPair{{1, kTalker}});
        uint8_t rec[TRKAPP_DATA_MESSAGE_SIZE] = {};
        T3_OnDataEventPayload(T3_LC_GPS_INFO, &gpsPdu);
        ASSERT_EQ(Posts(TRKAPP_POST_DATA_MESSAGE, rec), 1u);
        T3_AppDataBlock block = t3test::BlockOfRecord(rec);
        EXPECT_EQ(be::Get32(rec), 1u);
        EXPECT_EQ(be::Get32(rec + 8), kTalker);
        EXPECT_EQ(block.kind, 28u);
        EXPECT_EQ(block.length, 8u);
        EXPECT_EQ(block.lastByteBits, 8u);
        const uint8_t gpsBytes[] = {2, 0x01, 0x23, 0x45, 0x67, 0xAB, 0xCD, 0xEF};
        EXPECT_EQ(std::memcmp(block.payload, gpsBytes, sizeof gpsBytes), 0);

        T3_Lc58Flco4B b{};
        b.a = 1;
        b.b = 0;
        b.c = 0x1FF;
        b.d = 0x42;
        const T3_DecodedPdu bPdu{T3_LC_58_FLCO4_B, &b, 0, 0};
        T3_OnDataEventPayload(T3_LC_58_FLCO4_B, &bPdu);
        ASSERT_EQ(Posts(TRKAPP_POST_DATA_MESSAGE, rec), 2u);
        block = t3test::BlockOfRecord(rec);
        EXPECT_EQ(block.kind, 13u);
        EXPECT_EQ(block.length, 5u);
        const uint8_t bBytes[] = {1, 0, 0x01, 0xFF, 0x42};
        EXPECT_EQ(std::memcmp(block.payload, bBytes, sizeof bBytes), 0);

        T3_OnDataEventPayload(T3_LC_58_GRANT_32, &bPdu);
        EXPECT_TRUE(cctest::Reported(T3_ERR_PL_DATA_KIND));
        EXPECT_EQ(Posts(TRKAPP_POST_DATA_MESSAGE), 2u);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// ---------------------------------------------------------------- own transmission

// The header goes to layer 2 as a 9-byte full LC with the control channel's
// timeslots busy; the completions come back once each through the job
// queue: start 0 or 2, stop 1.
TEST(T3Payload, OwnTransmissionStartsAndStops) {
    const auto r = OnSite([] {
        T3_TxHeaderRecord h{};
        h.lcOpcode = 3;
        h.serviceOptions = 0x20;
        h.target = 0x000555;
        h.source = Own();
        T3_SendShortPdu(5, &h, Done, nullptr);
        ASSERT_EQ(g_starts.size(), 1u);
        const Start& s = g_starts[0];
        EXPECT_EQ(s.headers, 5u) << "the site's transmission option";
        EXPECT_EQ(s.bursts, 2u);
        EXPECT_FALSE(s.privacy);
        ASSERT_EQ(s.lc.size(), 9u);
        EXPECT_EQ(t3test::Bits(s.lc.data(), 3, 6), 3u);
        EXPECT_EQ(t3test::Bits(s.lc.data(), 9, 8), 0u);
        EXPECT_EQ(t3test::Bits(s.lc.data(), 17, 8), 0x20u);
        EXPECT_EQ(t3test::Bits(s.lc.data(), 25, 24), 0x000555u);
        EXPECT_EQ(t3test::Bits(s.lc.data(), 49, 24), Own());
        EXPECT_NE(T3_BusyTimeslots() & cctest::kCc & T3_TIMESLOTS_BOTH, 0);
        EXPECT_EQ(T3_TimeslotOwner(0), 6u);

        s.completion(static_cast<uint16_t>(s.user), 0, 0, DMR_L2_STATUS_DONE);
        RunCp();
        EXPECT_EQ(g_done, (std::vector<uint32_t>{0}));
        EXPECT_EQ(T3_BusyTimeslots(), 0) << "the completion releases the timeslots";

        T3_StopShortPdu(Done);
        ASSERT_EQ(g_stops.size(), 1u);
        EXPECT_EQ(T3_TimeslotOwner(0), 7u);
        g_stops[0](cctest::kCc, 0, 0, DMR_L2_STATUS_DONE);
        RunCp();
        EXPECT_EQ(g_done, (std::vector<uint32_t>{0, 1}));

        // A start that layer 2 refuses completes with 2.
        T3_SendShortPdu(2, &h, Done, nullptr);
        g_starts.back().completion(cctest::kCc, 0, 0, DMR_L2_STATUS_FAILED);
        RunCp();
        EXPECT_EQ(g_done, (std::vector<uint32_t>{0, 1, 2}));
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// A transmission request without its completion, or a stop completion
// nobody asked for, is a fatal stop.
TEST(T3Payload, OwnTransmissionBrokenInvariantsAreFatal) {
    const std::function<void()> cases[] = {
        [] {
            T3_TxHeaderRecord h{};
            T3_SendShortPdu(2, &h, nullptr, nullptr);
        },
        [] {
            T3_TxHeaderRecord h{};
            T3_SendShortPdu(2, &h, Done, nullptr);
            g_starts.back().completion(cctest::kCc, 0, 0, DMR_L2_STATUS_DONE);
            RunCp();
            T3_StopShortPdu(Done);
            g_stops.back()(cctest::kCc, 0, 0, DMR_L2_STATUS_FAILED);
            RunCp();
        },
    };
    for (const auto& c : cases) {
        const auto r = OnSite([&c] { c(); });
        EXPECT_TRUE(r.fatal);
    }
}

// ---------------------------------------------------------------- received link control

struct Heard {
    uint32_t kind;
    uint16_t channel;
    uint32_t id;
    uint32_t source;
};
std::vector<Heard> g_heard;
void Consumer(uint32_t kind, uint16_t channel, const T3_DecodedPdu* pdu) {
    Heard h{kind, channel, T3_PAYLOAD_NO_LC, 0};
    if (pdu != nullptr) {
        h.id = pdu->messageId;
        if (pdu->messageId == T3_LC_GROUP_VOICE) h.source = static_cast<const T3_LcVoiceFields*>(pdu->fields)->source;
    }
    g_heard.push_back(h);
}

// A block from layer 2 is decoded in the "CP task" and handed to the
// consumer with its kind and channel; a reception change without a block
// comes as it is.
TEST(T3Payload, ReceivedLinkControlReachesTheConsumer) {
    const auto r = OnSite([] {
        g_heard.clear();
        T3_SetPayloadPduConsumerForTest(Consumer);
        T3_LcVoiceFields v{};
        v.destination = t3test::kGroup;
        v.source = kTalker;
        uint8_t* lc = nullptr;
        T3_EncodeShortPdu46(&v, &lc);
        ASSERT_NE(lc, nullptr);
        T3_OnPayloadPduReceived(0, UTIL_PbufAllocCopy(lc, T3_LC_BYTES), kChannel, 0);
        OS_Free(lc);
        T3_OnPayloadPduReceived(1, nullptr, kChannel, 255);
        EXPECT_TRUE(g_heard.empty()) << "only from the job";
        RunCp();
        ASSERT_EQ(g_heard.size(), 2u);
        EXPECT_EQ(g_heard[0].kind, 0u);
        EXPECT_EQ(g_heard[0].channel, kChannel);
        EXPECT_EQ(g_heard[0].id, T3_LC_GROUP_VOICE);
        EXPECT_EQ(g_heard[0].source, kTalker);
        EXPECT_EQ(g_heard[1].kind, 1u);
        EXPECT_EQ(g_heard[1].id, T3_PAYLOAD_NO_LC);
        T3_SetPayloadPduConsumerForTest(nullptr);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// ---------------------------------------------------------------- grants, confirmation

struct Offer {
    uint8_t sub;
    uint32_t address;
};
std::vector<Offer> g_offers;
void OfferHeard(uint8_t sub, const void* address, uint32_t) {
    uint32_t pair[2];
    std::memcpy(pair, address, sizeof pair);
    g_offers.push_back({sub, pair[1]});
}

// Grants while the machine is on a call's channel: a repeat changes
// nothing; the same channel for another call ends the service (loss reason
// 6); another listed group's call is kept and offered, an unlisted one or
// any during an emergency call is ignored.
TEST(T3Payload, GrantsOnTheChannel) {
    struct Case {
        const char* name;
        uint8_t emergencyCall;
        uint16_t channel;
        uint32_t target;
        uint8_t group;
        uint32_t loss;
        bool offered;
    };
    constexpr uint16_t kOther = 0x8000 | 0x0FFF;  // another channel (absolute)
    const Case cases[] = {
        {"repeat of the call", 0, kChannel, t3test::kGroup, 1, T3_LOSS_NONE, false},
        {"same channel, other group", 0, kChannel, 0x000777, 1, 6, false},
        {"same channel, individual call", 0, kChannel, t3test::kGroup, 0, 6, false},
        {"listed group elsewhere", 0, kOther, t3test::kListed, 1, T3_LOSS_NONE, true},
        {"unlisted group elsewhere", 0, kOther, 0x000777, 1, T3_LOSS_NONE, false},
        {"listed group during an emergency call", 1, kOther, t3test::kListed, 1, T3_LOSS_NONE, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = OnSite([&c] {
            g_offers.clear();
            // The application follows kListed.
            auto* entries = static_cast<TRK_AddressEntry*>(OS_Calloc(1, sizeof(TRK_AddressEntry)));
            entries[0].address = {1, t3test::kListed};
            entries[0].flags = TRK_ADDRESS_FLAG_LISTED;
            TRK_SetAddressList(TRK_AddressList{entries, 1});
            T3_RegisterServiceListener(OfferHeard);
            T3_ForceCallStateForTest(T3_CS_PAYLOAD);
            T3_CallFsmStart();
            T3_CallRecord call = GroupCall();
            call.emergency = c.emergencyCall;
            T3_CallFsmOnGrant(&call);
            ASSERT_EQ(T3_GetCallFsmState(), T3_PST_GOTO_CHANNEL);
            ASSERT_EQ(T3_CallFsmFirstEntry(), 1);

            T3_CallRecord grant{};
            grant.channelWord = c.channel;
            grant.target = c.target;
            grant.source = 0x000999;
            grant.group = c.group;
            T3_OnGrantPayload(&grant, 1);
            EXPECT_EQ(ReportedLoss(), c.loss);
            ASSERT_EQ(g_offers.size(), c.offered ? 1u : 0u);
            T3_CallRecord kept{};
            if (c.offered) {
                EXPECT_EQ(g_offers[0].sub, 0);
                EXPECT_EQ(g_offers[0].address, 0x000999u);
                EXPECT_TRUE(T3_MailboxTake(&kept)) << "the grant is kept for the answer";
                EXPECT_EQ(kept.target, t3test::kListed);
            } else {
                EXPECT_FALSE(T3_MailboxTake(&kept));
            }
            T3_UnregisterServiceListener(OfferHeard);
            TRK_FreeAddressList();  // this boot's heap
        });
        EXPECT_FALSE(r.fatal) << r.code;
    }
}

// Idle bursts while the machine waits on the channel: seven in the window
// confirm the channel when it closes, the eighth ends the service.
TEST(T3Payload, IdleBurstsConfirmOrEndTheCall) {
    for (const uint32_t bursts : {7u, 8u}) {
        SCOPED_TRACE(bursts);
        const auto r = OnSite([bursts] {
            T3_ForceCallStateForTest(T3_CS_PAYLOAD);
            const T3_CallRecord call = GroupCall();
            T3_CallFsmPlaceForTest(T3_PST_CHANNEL_IDLE, &call);
            uint8_t answer = 0xFF;
            for (uint32_t i = 0; i < bursts; ++i) {
                WaitMs(200);
                T3_OnChannelEvent11(T3_CHANNEL_EVENT_IDLE, 0, 0, 0, nullptr, kChannel, nullptr, nullptr, &answer);
            }
            EXPECT_EQ(answer, 0);
            if (bursts == 8) {
                RunCp();
                EXPECT_EQ(ReportedLoss(), 6u);
                EXPECT_NE(T3_GetCallFsmState(), T3_PST_CHANNEL_IDLE);
                return;
            }
            EXPECT_EQ(T3_GetCallFsmState(), T3_PST_CHANNEL_IDLE);
            WaitMs(2000 - 6 * 200 + 100);  // the window opened with the first burst
            EXPECT_EQ(T3_GetCallFsmState(), T3_PST_CHANNEL_HANG) << "confirmed";
            EXPECT_EQ(ReportedLoss(), T3_LOSS_NONE);
        });
        EXPECT_FALSE(r.fatal) << r.code;
    }
}

// C_AHOY on the channel: service kinds 0 and 1 are answered with P_ACKU
// reason 68 to the source; 15 also ends the service (loss reason 5); 14 is
// left alone; other kinds are reported.
TEST(T3Payload, PagesOnTheChannel) {
    struct Case {
        uint8_t kind;
        bool answered;
        uint32_t loss;
        bool reported;
    };
    const Case cases[] = {
        {0, true, T3_LOSS_NONE, false}, {1, true, T3_LOSS_NONE, false}, {15, true, 5, false},
        {14, false, T3_LOSS_NONE, false}, {7, false, T3_LOSS_NONE, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int{c.kind});
        const auto r = OnSite([&c] {
            const T3_CallRecord call = GroupCall();
            T3_CallFsmPlaceForTest(T3_PST_RECEIVING, &call);
            l2rec::L().sends.clear();
            T3_AhoyFields a{};
            a.serviceKind = c.kind;
            a.source = 0x000888;
            a.target = Own();
            T3_OnAhoyPayload(&a);
            EXPECT_EQ(ReportedLoss(), c.loss);
            EXPECT_EQ(cctest::Reported(T3_ERR_PL_AHOY_KIND), c.reported);
            RunCp();
            const auto& sends = l2rec::L().sends;
            bool acked = false;
            for (const auto& send : sends) {
                const uint8_t* b = send.payload.data();
                if (send.payload.size() >= 12 && t3test::Bits(b, 3, 6) == 0x23) {
                    acked = true;
                    EXPECT_EQ(t3test::Bits(b, 24, 8), 68u) << "reason";
                    EXPECT_EQ(t3test::Bits(b, 33, 24), 0x000888u);
                }
            }
            EXPECT_EQ(acked, c.answered);
        });
        EXPECT_FALSE(r.fatal) << r.code;
    }
}

// The own alias goes to layer 2 as talker-alias LCs when a payload channel
// is entered; without one nothing is queued.
TEST(T3Payload, OwnAliasIsQueuedForEmbeddedSignalling) {
    const auto r = OnSite([] {
        T3_SetOwnAlias("");
        T3_SendOwnAlias();
        EXPECT_TRUE(g_lcs.empty());
        T3_SetOwnAlias("RADIO 12");  // more than a header holds
        T3_SendOwnAlias();
        ASSERT_GE(g_lcs.size(), 2u);
        for (const T3_LcBlock& b : g_lcs) EXPECT_EQ(b.kind, T3_LC_BLOCK_FILLED);
        EXPECT_EQ(t3test::Bits(g_lcs[0].lc, 3, 6), 4u) << "the alias header first";
        EXPECT_EQ(t3test::Bits(g_lcs[0].lc, 19, 5), 8u) << "eight characters";
        EXPECT_EQ(t3test::Bits(g_lcs[1].lc, 3, 6), 5u) << "then block 1";
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// While the talker's alias is awaited, a FID-0x58 raw LC gives it at once
// and the talker-alias LCs once the alias is complete; both go to the
// application as kind 4 with the talker.
TEST(T3Payload, TalkerAliasFromLinkControl) {
    auto lastText = [](std::string* text, uint32_t* kind) {
        uint8_t r[TRKAPP_TEXT_MESSAGE_SIZE] = {};
        const uint32_t n = Posts(TRKAPP_POST_TEXT_MESSAGE, r);
        *text = std::string(reinterpret_cast<const char*>(r), strnlen(reinterpret_cast<const char*>(r), 32));
        *kind = be::Get32(r + 48);
        return n;
    };
    const auto r = OnSite([&lastText] {
        const T3_CallRecord call = GroupCall();
        T3_CallFsmPlaceForTest(T3_PST_RECEIVING, &call);
        T3_SetTalker(T3_AddressPair{{1, kTalker}});
        ASSERT_EQ(T3_CallFsmAliasPending(), 1);
        const uint32_t before = Posts(TRKAPP_POST_TEXT_MESSAGE);

        T3_LcRawFields raw{};
        std::memcpy(raw.payload, "UNIT 7", 6);
        const T3_DecodedPdu rawPdu{T3_LC_58_RAW, &raw, 0, 0};
        T3_OnDataEventPayload(T3_LC_58_RAW, &rawPdu);
        std::string text;
        uint32_t kind = 0;
        EXPECT_EQ(lastText(&text, &kind), before + 1);
        EXPECT_EQ(text, "UNIT 7");
        EXPECT_EQ(kind, 4u);
        EXPECT_EQ(T3_CallFsmAliasPending(), 0);
        T3_OnDataEventPayload(T3_LC_58_RAW, &rawPdu);
        EXPECT_EQ(Posts(TRKAPP_POST_TEXT_MESSAGE), before + 1) << "not awaited any more";

        // A new talker: the alias in a header and one block.
        T3_SetTalker(T3_AddressPair{{1, 0x000322}});
        const uint32_t second = Posts(TRKAPP_POST_TEXT_MESSAGE);
        T3_LcBlock lcs[4] = {};
        const char* alias = "FIRE CREW";
        ASSERT_EQ(T3_BuildTalkerAlias(T3_ALIAS_ISO8, reinterpret_cast<const uint8_t*>(alias), 9, lcs, 4), 2u);
        T3_DecodedPdu* header = nullptr;
        T3_DecodedPdu* block = nullptr;
        ASSERT_TRUE(T3_DecodePduSet7(lcs[0].lc, &header));
        ASSERT_TRUE(T3_DecodePduSet7(lcs[1].lc, &block));
        T3_OnDataEventPayload(header->messageId, header);
        EXPECT_EQ(Posts(TRKAPP_POST_TEXT_MESSAGE), second) << "not complete yet";
        T3_OnDataEventPayload(block->messageId, block);
        EXPECT_EQ(lastText(&text, &kind), second + 1);
        EXPECT_EQ(text, "FIRE CREW");
        EXPECT_EQ(kind, 4u);
        T3_FreeDecodedPdu(header);
        T3_FreeDecodedPdu(block);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// P_CLEAR ends the service with loss reason 5 and stays as the service
// record the call ends with, until the next call's grant; a missing one is
// reported.
TEST(T3Payload, ClearEndsTheServiceAndIsKept) {
    const auto r = OnSite([] {
        T3_ForceCallStateForTest(T3_CS_PAYLOAD);
        const T3_CallRecord call = GroupCall();
        T3_CallFsmPlaceForTest(T3_PST_RECEIVING, &call);
        EXPECT_EQ(T3_GetServiceRecord(), nullptr);
        T3_PClearFields clear{};
        clear.lpcn = 0x123;
        clear.ig = 1;
        clear.target = t3test::kGroup;
        T3_OnClearPayload(&clear);
        EXPECT_EQ(ReportedLoss(), 5u);
        EXPECT_EQ(T3_GetCallState(), T3_CS_INACTIVE) << "the call left the channel";
        const auto* kept = static_cast<const T3_PClearFields*>(T3_GetServiceRecord());
        ASSERT_NE(kept, nullptr);
        EXPECT_EQ(kept->lpcn, 0x123);
        EXPECT_EQ(kept->target, t3test::kGroup);

        T3_OnClearPayload(nullptr);
        EXPECT_TRUE(cctest::Reported(T3_ERR_PL_CLEAR_MISSING));
        const T3_CallRecord next = GroupCall();
        T3_OnGrantPayload(&next, 1);
        EXPECT_EQ(T3_GetServiceRecord(), nullptr) << "a new call";
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// Back on the payload channel after a kept exchange, the interrupt has
// 2000 ms to be answered (else it ends with code 9); without an exchange it
// stops at once.
TEST(T3Payload, InterruptGuardOnReentry) {
    const auto r = OnSite([] {
        T3_SetTxInterruptRunningForTest(true);
        T3_StartTxInterruptGuard();
        EXPECT_FALSE(T3_IsTxInterruptRunning()) << "no exchange";

        ReturnSent(GroupCall(), 1);
        T3_ClearDuplicateFilter();
        T3_AckdFields ack{};
        ack.source = kDispatch;
        ack.reasonCode = 0x45;
        T3_OnReturnAck(&ack);
        ASSERT_EQ(T3_GetChannelReturnState(), T3_RETURN_KEPT);
        T3_SetTxInterruptRunningForTest(true);
        T3_StartTxInterruptGuard();
        WaitMs(1900);
        EXPECT_TRUE(T3_IsTxInterruptRunning());
        WaitMs(200);
        EXPECT_FALSE(T3_IsTxInterruptRunning());
        EXPECT_EQ(LastProgress(), 9u);
        EXPECT_EQ(T3_GetChannelReturnState(), T3_RETURN_IDLE);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

}  // namespace

}  // namespace t3_payload_test
