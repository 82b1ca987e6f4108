// The DTMF senders: texts as digit lists, strings and single digits through
// the transmit control (refusals, request values, the grant), a granted
// string played by the instance's tone-pattern record whose end ends the
// string activity, and the request sender's digit operations with the paced
// sender (a tone pattern per digit, a refused digit reported without a
// timer, the end told to the "PERS task").
#include "signalling/dial/dtmf_sender.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "callproc/core/cp_patterns.h"
#include "callproc/core/cp_state.h"
#include "callproc/core/cp_tone_path.h"
#include "callproc/cp_radio_services.h"
#include "drivers/audio_route.h"
#include "drivers/driver_support.h"
#include "radio_hw/dsp_support.h"
#include "radio_hw/signal_support.h"
#include "signalling/ffsk/sig_switchboard.h"
#include "signalling/sig_services.h"
#include "signalling/tx_recorder.h"
#include "system/be_bytes.h"

namespace dtmf_sender_test {

namespace {

using drvtest::Reported;
using sigtest::Pass;

// Numbers of the messages waiting for the "PERS task".
std::vector<uint16_t> PersMessages() {
    std::vector<uint16_t> out;
    drvtest::TakeMessages(OS_TASK_PERS, [&](const OS_Message* msg) { out.push_back(msg->number); });
    return out;
}

// Timing of both instances: t0 40, t1 80, t2 20, t3 30, t4 2, t5 70, t6 90.
constexpr DTMF_RequestTiming kTiming = {40, 80, 20, 30, 70, 90, 8000, 2, DTMF_TIMING_FOUND};

void ChannelParams(uint8_t route_a) {
    DTMF_ChannelParams p{};
    p.t0 = 40, p.t1 = 80, p.t2 = 20, p.t3 = 30, p.t5 = 70, p.t6 = 90, p.t4 = 2, p.level = 8000;
    p.route_a = route_a;
    DTMF_StoreChannelParams(&p);
}

// Both senders idle with the timing above, the tone path's audio client
// active; the transmit control is the recorder.
void Fresh() {
    IOTXRX_SignalResetForTest();
    CP_TonePathResetForTest();
    CP_PatternsResetForTest();
    IO_AudioRequestClient(CP_AUDIO_CLIENT_TONE_PATH);
    IO_AudioApplyClient8();
    CP_RadioServicesResetForTest();
    SIG_ResetForTest();
    DTMF_ResetForTest();
    CP_SetCpState(CP_STATE_OPERATING);
    txrec::Install();
    DTMF_ApplyRequestTiming(&kTiming);
    ChannelParams(0);
    SYSERR_ResetForTest();
}

drvtest::Result OnDial(std::function<void()> body) {
    return dsptest::OnDsp([body = std::move(body)] {
        Fresh();
        body();
        txrec::Remove();
    });
}

// Request 0x180B: value 7, registry handle 3, the two transmit flags.
void SendRequest(uint32_t mode, const char* text, uint32_t selector = 0, uint8_t flags = 0) {
    uint8_t m[36] = {};
    *reinterpret_cast<OS_Message*>(m) = OS_Message{sizeof m, DTMF_MSG_TRANSACTION, OS_MSG_KIND_QUEUED};
    be::Put32(m + 8, 7);
    be::Put32(m + 12, 3u | uint32_t{flags} << 22);
    const DTMF_Transaction t{mode, selector, 0, text, 0};
    DTMF_EncodeTransaction(&t, m + DTMF_TRANSACTION_AT);
    DTMF_SendRequest(reinterpret_cast<const OS_Message*>(m));
}

void SendChannel(uint32_t kind, const char* text, uint16_t flags = 0) {
    SIG_SendRecord r{};
    r.kind = kind;
    r.value = 5;
    r.slot = 4;
    r.word2 = text != nullptr ? OS_PtrToU32(text) : 0;
    r.flags = flags;
    DTMF_SendChannel(&r);
}

std::string Reject(uint32_t slot, uint32_t value, uint32_t kind, uint32_t mask) {
    return "reject:" + std::to_string(slot) + "," + std::to_string(value) + ",2," + std::to_string(kind) + ",0,0," +
           std::to_string(mask) + " ";
}

TEST(DtmfSender, TextsBecomeDigitCodesAndClasses) {
    const struct {
        const char* text;
        std::vector<uint32_t> codes, classes;
    } cases[] = {
        {"12#-5", {1, 2, 14, 16, 5}, {2, 0, 1, 4, 0}},
        {"*0D", {15, 0, 13}, {3, 0, 0}},
        {"-x9", {16, 16, 9}, {4, 4, 2}},  // a pause does not use up the first digit
        {"", {}, {}},
    };
    for (const auto& c : cases) {
        DTMF_DigitList* list = DTMF_NewList();
        ASSERT_TRUE(DTMF_FillFromText(c.text, list)) << c.text;
        EXPECT_EQ(std::vector<uint32_t>(list->codes, list->codes + list->count), c.codes) << c.text;
        EXPECT_EQ(std::vector<uint32_t>(list->classes, list->classes + list->count), c.classes) << c.text;
        DTMF_FreeList(list);
    }
    DTMF_DigitList* list = DTMF_NewList();
    EXPECT_TRUE(DTMF_FillFromText(std::string(32, '7').c_str(), list));
    EXPECT_EQ(list->count, 32u);
    EXPECT_FALSE(DTMF_FillFromText(std::string(33, '7').c_str(), list));
    EXPECT_EQ(list->count, 32u);  // untouched
    DTMF_FreeList(list);
}

// What each string request gives the transmit control: a request with the
// instance's string values, or a refusal with its result and nothing keyed.
TEST(DtmfSender, StringsAreRequestedOrRefusedThroughTheTransmitControl) {
    // Texts travel as 32-bit addresses: they live in static storage here.
    static const char longest[] = "12345678901234567890123456789012";
    static const char too_long[] = "123456789012345678901234567890123";
    const struct {
        const char* what;
        void (*send)(const char*);
        const char* text;
        std::string refusal;  // empty: a request
        uint32_t kind;
        uint16_t start_delay;
    } cases[] = {
        {"request text", [](const char* t) { SendRequest(DTMF_MODE_TEXT, t); }, "12#-5", "", 8, 30},
        {"request 32 digits", [](const char* t) { SendRequest(DTMF_MODE_TEXT, t); }, longest, "", 8, 30},
        {"request empty", [](const char* t) { SendRequest(DTMF_MODE_TEXT, t); }, "", Reject(0, 7, 8, 0x800)},
        {"request 33 digits", [](const char* t) { SendRequest(DTMF_MODE_TEXT, t); }, too_long,
         Reject(0, 7, 8, 0x800)},
        {"request array, no channel", [](const char*) { SendRequest(2, nullptr, 1); }, "",
         Reject(0, 7, 8, 0x80000)},
        {"channel text", [](const char* t) { SendChannel(DTMF_SEND_KIND_TEXT, t); }, "99", "", 3, 30},
        {"channel text, no start delay", [](const char* t) { SendChannel(DTMF_SEND_KIND_TEXT, t, 1u << 13); }, "9",
         "", 3, 0},
        {"channel empty", [](const char* t) { SendChannel(DTMF_SEND_KIND_TEXT, t); }, "", Reject(4, 5, 3, 0x800)},
        {"channel array, no database", [](const char*) { SendChannel(0, nullptr); }, "", Reject(4, 5, 3, 0x80000)},
    };
    const auto r = OnDial([&] {
        for (const auto& c : cases) {
            Fresh();
            c.send(c.text);
            if (!c.refusal.empty()) {
                EXPECT_EQ(txrec::Take(), c.refusal) << c.what;
                EXPECT_EQ(txrec::S().requests, 0u) << c.what;
                EXPECT_EQ(DTMF_RequestBusy(), 0u) << c.what;
                continue;
            }
            ASSERT_EQ(txrec::S().requests, 1u) << c.what;
            const CP_TxRequestRecord& q = txrec::S().last;
            EXPECT_EQ(q.activity_kind, c.kind) << c.what;
            EXPECT_EQ(q.record_type, 2u) << c.what;
            EXPECT_EQ(q.start_delay, c.start_delay) << c.what;
            EXPECT_EQ(q.hang_time, 70u) << c.what;
            txrec::S().callback(0);  // not keyed: the list is freed
        }
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST(DtmfSender, ASecondRequestWhileOneRunsIsRefusedAsBusy) {
    const auto r = OnDial([] {
        SendRequest(DTMF_MODE_TEXT, "123", 0, 3);
        EXPECT_EQ(txrec::Take(), "request ");
        EXPECT_EQ(txrec::S().last.key_flag, 1u);
        EXPECT_EQ(txrec::S().last.report_tag, 1u);
        SendRequest(DTMF_MODE_TEXT, "45");
        EXPECT_EQ(txrec::Take(), Reject(1, 7, 8, 0x1000));
        txrec::S().callback(0);  // not keyed: the list goes, nothing plays
        EXPECT_EQ(DTMF_RequestBusy(), 0u);
        EXPECT_EQ(dsptest::Dsp().CountRequests(22), 0u);
        SendRequest(DTMF_MODE_TEXT, "45");
        EXPECT_EQ(txrec::Take(), "request ");

        // Single digits: one at a time as well.
        txrec::S().callback(0);
        SendRequest(DTMF_MODE_SINGLE, nullptr);
        EXPECT_EQ(txrec::Take(), "request ");
        EXPECT_EQ(txrec::S().last.activity_kind, DTMF_KIND_REQUEST_SINGLE);
        EXPECT_EQ(txrec::S().last.start_delay, 0u);
        SendRequest(DTMF_MODE_SINGLE, nullptr);
        EXPECT_EQ(txrec::Take(), Reject(4, 7, 9, 0x1000));
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// A granted string is built into the instance's record and played; the
// DSP's end of the record (id 20, path busy in the instance's mode) ends
// the string activity, which lets the hang time run.
TEST(DtmfSender, AGrantedStringPlaysItsRecordAndItsEndEndsTheActivity) {
    const struct {
        bool request;
        uint32_t mode;
        const char* ended;
    } cases[] = {{true, CP_PATTERN_A, "ended:8,0 "}, {false, CP_PATTERN_B, "ended:3,0 "}};
    const auto r = OnDial([&] {
        for (const auto& c : cases) {
            Fresh();
            if (c.request) {
                DTMF_OpenRequest();
                SendRequest(DTMF_MODE_TEXT, "12");
            } else {
                DTMF_OpenChannel();
                SendChannel(DTMF_SEND_KIND_TEXT, "12");
            }
            txrec::Take();
            const unsigned played = dsptest::Dsp().CountRequests(22);
            txrec::S().callback(1);
            EXPECT_EQ(DTMF_RequestBusy(), 0u);
            ASSERT_EQ(dsptest::Dsp().CountRequests(22), played + 1);
            // 2 digits, a tone and a gap each: first digit 2 x 40, then 40; gaps 20.
            const uint8_t* rec = CP_GetPatternRecord(c.mode);
            EXPECT_EQ(be::Get16(rec + 80), 4u);
            EXPECT_TRUE(CP_MarkTonePathBusy(c.mode));  // the activity's start step
            Pass(100);
            EXPECT_EQ(txrec::Take(), "");
            Pass(100);
            EXPECT_EQ(txrec::Take(), c.ended) << c.mode;
        }
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST(DtmfSender, AGrantedSingleDigitArmsThePacedSenderAndAnAbortEndsIt) {
    const auto r = OnDial([] {
        SendRequest(DTMF_MODE_SINGLE, nullptr);
        txrec::Take();
        txrec::S().callback(1);
        const IOTXRX_SignalState* s = IOTXRX_GetSignalState();
        EXPECT_EQ(s->owner_task, OS_TASK_CP);
        EXPECT_EQ(s->initial_ms, 30u);  // t3, t0, t1, t2, t6
        EXPECT_EQ(s->short_ms, 40u);
        EXPECT_EQ(s->long_ms, 80u);
        EXPECT_EQ(s->gap_ms, 20u);
        EXPECT_EQ(s->end_ms, 90u);
        EXPECT_EQ(s->ops, &DTMF_RequestOps);
        EXPECT_EQ(DTMF_RequestBusy(), 1u);
        DTMF_Abort(nullptr);
        EXPECT_EQ(txrec::Take(), "ended:9,1 ");
        DTMF_StopRequest();  // the activity's end step
        EXPECT_EQ(DTMF_RequestBusy(), 0u);
        DTMF_Abort(nullptr);  // nothing runs
        EXPECT_EQ(txrec::Take(), "");
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// The channel sender wants route A when its channel says so, unless the
// last request asked to keep the route.
TEST(DtmfSender, RouteAIsWantedByTheChannelSenderUnlessKept) {
    const auto r = OnDial([] {
        EXPECT_EQ(SIG_AudioRouteWanted(), 0u);
        ChannelParams(1);
        EXPECT_EQ(SIG_AudioRouteWanted(), 1u);
        SendChannel(DTMF_SEND_KIND_SINGLE, nullptr, 1u << 15);
        EXPECT_EQ(DTMF_WantsRouteA(), 0u);
        txrec::S().callback(0);
        SendChannel(DTMF_SEND_KIND_SINGLE, nullptr);
        EXPECT_EQ(DTMF_WantsRouteA(), 1u);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// A digit request carries a byte from the keypad: one that is no dial
// character is reported and dropped instead of stopping the radio.
TEST(DtmfSender, ADigitThatCannotBeDialledIsReportedAndDropped) {
    const auto r = OnDial([] {
        const IOTXRX_SignalTiming t = {OS_TASK_CP, 0, 100, 300, 200, 400};
        IOTXRX_ArmSignalTimers(&t, &DTMF_RequestOps, 0);
        for (uint8_t byte : {uint8_t{'Z'}, uint8_t{0}, uint8_t{0xFF}}) {
            uint8_t m[12] = {};
            *reinterpret_cast<OS_Message*>(m) = OS_Message{sizeof m, DTMF_MSG_DIGIT, OS_MSG_KIND_QUEUED};
            m[8] = byte;
            DTMF_QueueDigit(reinterpret_cast<const OS_Message*>(m));
            EXPECT_TRUE(Reported(DTMF_ERR_BAD_DIGIT)) << int{byte};
        }
        EXPECT_EQ(IOTXRX_GetSignalState()->write_index, 0u);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST(DtmfSender, DigitsPlayAsTonePatternsAndTheEndIsToldToPers) {
    const auto r = OnDial([] {
        const IOTXRX_SignalTiming t = {OS_TASK_CP, 0, 100, 300, 200, 400};
        IOTXRX_ArmSignalTimers(&t, &DTMF_RequestOps, 0);
        IOTXRX_QueueSignalItem('*');
        IOTXRX_QueueSignalEnd();
        Pass(100);
        plat::DspModel& dsp = dsptest::Dsp();
        EXPECT_EQ(dsp.CountRequests(23), 0u);  // waits for the transmitter
        CP_SetTxStateForTest(1);
        Pass(100);
        ASSERT_EQ(dsp.CountRequests(23), 1u);
        EXPECT_EQ(dsptest::Words(*dsp.LastRequest(23)), std::vector<uint16_t>{15});
        EXPECT_TRUE(IOTXRX_SignalSending());
        Pass(300);
        EXPECT_EQ(dsp.CountRequests(24), 1u);
        EXPECT_TRUE(PersMessages().empty());
        Pass(400);
        EXPECT_EQ(PersMessages(), std::vector<uint16_t>{DTMF_EVT_SEQUENCE_DONE});
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST(DtmfSender, ARefusedDigitIsReportedAndStartsNoTimer) {
    const auto r = OnDial([] {
        CP_SetTxStateForTest(1);
        const IOTXRX_SignalTiming t = {OS_TASK_CP, 0, 100, 300, 200, 400};
        IOTXRX_ArmSignalTimers(&t, &DTMF_RequestOps, 0);
        Pass(20);
        for (char c : {'3', '-'}) {  // a pattern runs; a pause has no pattern
            SYSERR_ResetForTest();
            if (c == '3') {
                EXPECT_EQ(CP_StartDspPattern(1, 0), 1u);  // the path plays another pattern
            } else {
                CP_StopDspPattern();
            }
            IOTXRX_QueueSignalItem(c);
            EXPECT_TRUE(Reported(DTMF_ERR_REQUEST_PATTERN)) << c;
            EXPECT_EQ(IOTXRX_GetSignalState()->timers[IOTXRX_SIGNAL_T2], nullptr) << c;
            EXPECT_EQ(IOTXRX_GetSignalState()->state, IOTXRX_SIGNAL_STARTED) << c;
        }
        EXPECT_EQ(dsptest::Dsp().CountRequests(23), 1u);  // only the test's own
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

}  // namespace

}  // namespace dtmf_sender_test
