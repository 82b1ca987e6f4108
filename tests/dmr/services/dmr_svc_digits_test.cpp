// DMR digit strings and polls: the BCD payload and its layer-2 send, the
// outcome of a digit string (0x0C08 to the "PERS task": delivered when no
// negative answer comes within the answer time, a NACK, the session
// leaving the channel), the requests answered at once, and the poll sent
// four times without a report.
//
// The session runs for real over layer 2 at rest; layer 2's send operation
// is replaced by a recorder so that each test sees what went to layer 2 and
// decides the completion itself.
#include "dmr/services/dmr_svc_digits.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "callproc/transmit/tx_access.h"
#include "dmr/services/dmr_svc_request.h"
#include "dmr/services/dmr_svc_session.h"
#include "dmr_tier3/pdu/t3_pdu.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "tests/radio_hw/dsp_support.h"
#include "tests/dmr/services/send_recorder.h"
#include "tests/dmr/services/svc_support.h"
#include "tests/radio_hw/rf_support.h"

namespace dmr_svc_digits_test {

namespace {

constexpr uint32_t kOwn = 100;
constexpr uint32_t kDest = 0x00ABCD;
constexpr uint16_t kHandle = 55;
constexpr uint32_t kAnswerWaitMs = 600;

// ---- layer 2's send, recorded (send_recorder.h)

using sendrec::FinishSend;
using sendrec::Sent;
using sendrec::SentLog;

void Pass(unsigned ms) {
    for (unsigned t = 0; t < ms; t += 10) {
        l2test::RunCp();
        dsptest::Settle(1);
    }
    l2test::RunCp();
}

// ---- the "PERS task": the 0x0C08 results {slot, result}

struct Report {
    uint16_t length;
    uint32_t slot;
    uint32_t result;
};
std::vector<Report> TakeReports() {
    std::vector<Report> out;
    OS_Queue* q = OS_GetTaskQueue(OS_TASK_PERS);
    while (OS_MessageBlock* b = OS_QueueTake(q)) {
        auto* m = reinterpret_cast<OS_Message*>(b + 1);
        const uint16_t number = m->number;
        if (number == DMR_MSG_DIGIT_RESULT) {
            const auto* p = reinterpret_cast<const uint8_t*>(m);
            out.push_back({m->length, p[8], be::Get32(p + 12)});  // {u8 slot, 3 zero bytes, u32}
        }
        OS_MsgDone(q, number);
    }
    return out;
}

// ---- the requester's completion slot: the answers of refused requests

std::vector<uint32_t>& Answers() {
    static std::vector<uint32_t> v;
    return v;
}
void OnResult(const CP_TxRequestRecord*, uint8_t, uint8_t, uint32_t mask) { Answers().push_back(mask); }
void OnOther(const CP_TxRequestRecord*, uint8_t, uint8_t, uint32_t) {}
const CP_TxCompletionOps kRequester{OnResult, OnOther, OnOther, nullptr, nullptr};

// A request on a completion slot of its own (each test has ten).
DMR_SvcRequest Request(uint32_t type, const char* text, uint8_t tag = 0x31) {
    DMR_SvcRequest q{};
    q.type = type;
    q.tag = tag;
    q.slot = CP_TxAllocSlot(tag, &kRequester);
    q.text = text;
    q.flags = DMR_REQ_FLAG_ANSWER;
    return q;
}

// A running session (own 100, answer time 600 ms, digit destination
// 0xABCD) whose sends are recorded, the channel known free; then the body.
template <typename Body>
void WithSession(Body body) {
    const l2test::Result r = l2test::OnDsp([&body] {
        svctest::Fresh();
        CP_TxAccessResetForTest();
        rftest::NoDatabases();
        rftest::Db0(1).Load();  // the default configuration: what the session reads at its start
        svctest::Channel ch;
        ch.cfg().ownAddress = kOwn;
        ch.cfg().answerWaitMs = kAnswerWaitMs;
        ch.cfg().digitDestination = kDest;
        svctest::StartSession(ch);
        DMR_SvcChannelActivate();  // gives the digit destination to the module
        l2test::RunCp();
        sendrec::Install(kHandle);
        Answers().clear();
        DMR_SvcSetActivity(DMR_ACT_IDLE_BURST, DMR_OWNER_SIGNALLING, 0);
        l2test::RunCp();
        TakeReports();
        SYSERR_ResetForTest();
        body(ch);
        DMR_DigitResetForTest();
    });
    EXPECT_FALSE(r.fatal) << r.code << "/" << r.info;
}

// The dial string as BCD defined short data to the digit destination:
// rate 1/2, individual, unconfirmed, DD format 1, and the trailing pad bits
// of an odd (4) or even (8) number of digits; at most 34 digits go.
TEST(SvcDigits, DialStringPayloadAndSend) {
  WithSession([](svctest::Channel&) {
    const struct {
        const char* what;
        const char* text;  // a literal: the request's pointer field holds 32 bits
        std::vector<uint8_t> bytes;
        uint8_t pad_bits;
    } cases[] = {
        {"digits, star and hash", "12*#", {0x12, 0xAB}, 8},
        {"odd count", "123", {0x12, 0x30}, 4},
        {"one digit", "9", {0x90}, 4},
        {"40 digits: the first 34", "1234567890123456789012345678901234567890",
         {0x12, 0x34, 0x56, 0x78, 0x90, 0x12, 0x34, 0x56, 0x78, 0x90, 0x12, 0x34, 0x56, 0x78, 0x90, 0x12, 0x34},
         8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SentLog().clear();
        DMR_SvcRequest q = Request(DMR_REQ_DIGITS, c.text);
        DMR_DigitSend(&q);
        l2test::RunCp();
        ASSERT_EQ(SentLog().size(), 1u);
        const Sent& s = SentLog()[0];
        EXPECT_EQ(s.service_type, DMR_L2_SVC_DEFINED_SHORT);
        EXPECT_EQ(s.flags, DMR_L2_FLAG_RATE_1_2);
        EXPECT_EQ(s.destination, kDest);
        EXPECT_EQ(s.bytes, c.bytes);
        EXPECT_EQ(s.context.dd_format, 1u);
        EXPECT_EQ(s.context.trailing_pad_bits, c.pad_bits);
        EXPECT_EQ(s.context.sp, 0u);
        EXPECT_EQ(s.context.dp, 0u);
        EXPECT_EQ(s.context.status, 0u);
        EXPECT_TRUE(Answers().empty());
        FinishSend(DMR_L2_STATUS_NO_ACCESS);  // ends the exchange
        TakeReports();
    }
    EXPECT_EQ(SYSERR_RecentCount(), 0u);
  });
}

// What becomes of a digit string after its send: delivered (0x40000) when
// no NACK comes within the answer time, 0x100000 for a NACK, nothing when
// a call to the destination ends the wait, and the layer-2 failures.
TEST(SvcDigits, OutcomeReportedToThePersTask) {
  WithSession([](svctest::Channel&) {
    enum class Then { kWait, kNack, kEnd };
    const struct {
        const char* what;
        uint32_t status;
        Then then;
        bool waits;
        std::vector<uint32_t> results;  // 0x0C08 results, in order
    } cases[] = {
        {"sent, no answer", DMR_L2_STATUS_DONE, Then::kWait, true, {DMR_ANS_ANSWERED}},
        {"sent (status 5), no answer", 5, Then::kWait, true, {DMR_ANS_ANSWERED}},
        {"sent, NACK", DMR_L2_STATUS_DONE, Then::kNack, true, {DMR_ANS_NEGATIVE}},
        {"sent, a call to the destination", DMR_L2_STATUS_DONE, Then::kEnd, true, {}},
        {"the session left the channel", DMR_L2_STATUS_NO_ACCESS, Then::kWait, false, {DMR_ANS_NO_ANSWER}},
        {"layer 2 out of memory", DMR_L2_STATUS_MEMORY_FULL, Then::kWait, false, {DMR_ANS_NEGATIVE}},
        {"layer 2 failed", DMR_L2_STATUS_FAILED, Then::kWait, false, {DMR_ANS_ANSWERED}},
        {"cancelled, the channel turned busy", DMR_SVC_STATUS_BUSY, Then::kWait, false, {DMR_ANS_ANSWERED}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SentLog().clear();
        DMR_SvcRequest q = Request(DMR_REQ_DIGITS, "4711");
        DMR_DigitSend(&q);
        l2test::RunCp();
        ASSERT_EQ(SentLog().size(), 1u);
        FinishSend(c.status);
        EXPECT_EQ(DMR_DigitIsWaiting(), c.waits ? 1u : 0u);
        if (c.waits) {
            Pass(kAnswerWaitMs - 100);
            EXPECT_TRUE(TakeReports().empty()) << "reported before the answer time";
            if (c.then == Then::kNack) {
                T3_NackResponse f{};
                f.serviceType = DMR_NACK_DIGITS;
                T3_DecodedPdu pdu{T3_MSG_NACK_RSP, &f, 1, 0};
                DMR_DigitOnNack(&pdu);
            } else if (c.then == Then::kEnd) {
                DMR_DigitEnd();
            }
        }
        Pass(kAnswerWaitMs);
        const std::vector<Report> reports = TakeReports();
        ASSERT_EQ(reports.size(), c.results.size());
        for (size_t i = 0; i < reports.size(); ++i) {
            EXPECT_EQ(reports[i].length, 16u);
            EXPECT_EQ(reports[i].slot, q.slot);
            EXPECT_EQ(reports[i].result, c.results[i]);
        }
        EXPECT_EQ(DMR_DigitIsWaiting(), 0u);
        EXPECT_TRUE(Answers().empty());
        EXPECT_EQ(SentLog().size(), 1u);
    }
  });
}

// The session leaving the channel while a digit string waits for a NACK:
// it ends at once as unanswered (0x20000), and its answer timer reports
// nothing later.
TEST(SvcDigits, SessionStopEndsAWaitingDigitString) {
  WithSession([](svctest::Channel&) {
    DMR_SvcRequest q = Request(DMR_REQ_DIGITS, "4711");
    DMR_DigitSend(&q);
    l2test::RunCp();
    FinishSend(DMR_L2_STATUS_DONE);
    ASSERT_EQ(DMR_DigitIsWaiting(), 1u);
    svctest::StopSession();
    std::vector<Report> reports = TakeReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].result, DMR_ANS_NO_ANSWER);
    EXPECT_EQ(DMR_DigitIsWaiting(), 0u);
    Pass(2 * kAnswerWaitMs);
    EXPECT_TRUE(TakeReports().empty());
  });
}

// A request that cannot go is answered 256 at once: no text, an empty
// text, a channel busy with others' traffic. A NACK or a call that finds no
// digit string waiting reports nothing.
TEST(SvcDigits, RefusedRequestsAnsweredAtOnceAndStrayNacksIgnored) {
  WithSession([](svctest::Channel&) {
    DMR_SvcRequest none = Request(DMR_REQ_DIGITS, nullptr);
    DMR_DigitSend(&none);
    DMR_SvcRequest empty = Request(DMR_REQ_DIGITS, "");
    DMR_DigitSend(&empty);
    DMR_SvcSetActivity(DMR_ACT_OTHER, DMR_OWNER_SIGNALLING, 0);
    DMR_SvcRequest busy = Request(DMR_REQ_DIGITS, "12");
    DMR_DigitSend(&busy);
    l2test::RunCp();
    EXPECT_EQ(Answers(), (std::vector<uint32_t>{DMR_ANS_FAILED, DMR_ANS_FAILED, DMR_ANS_FAILED}));
    EXPECT_TRUE(SentLog().empty());
    EXPECT_EQ(DMR_DigitIsWaiting(), 0u);

    T3_NackResponse f{};
    f.serviceType = DMR_NACK_DIGITS;
    T3_DecodedPdu pdu{T3_MSG_NACK_RSP, &f, 1, 0};
    DMR_DigitOnNack(&pdu);
    DMR_DigitEnd();
    Pass(kAnswerWaitMs + 100);
    EXPECT_TRUE(TakeReports().empty());
  });
}

// The poll: the maintenance CSBK (opcode 0x2A, FID 0x58, kind 0) from the
// own address to the digit destination, sent as an answer (even on a busy
// channel, without data preambles) four times whatever each send's status,
// and nothing reported. A second poll while one runs is answered 256 with
// its own slot.
TEST(SvcDigits, PollSentFourTimesWithoutReport) {
  WithSession([](svctest::Channel&) {
    DMR_SvcSetActivity(DMR_ACT_OTHER, DMR_OWNER_SIGNALLING, 0);
    DMR_SvcSetPreambleCounts(0, 3, 3);  // a request would get preambles
    DMR_SvcRequest first = Request(DMR_REQ_POLL, nullptr, 0x41);
    DMR_PollSend(&first);
    l2test::RunCp();
    ASSERT_EQ(SentLog().size(), 1u);

    DMR_SvcRequest second = Request(DMR_REQ_POLL, nullptr, 0x42);
    DMR_PollSend(&second);
    EXPECT_EQ(Answers(), (std::vector<uint32_t>{DMR_ANS_FAILED}));
    DMR_DigitState st{};
    DMR_DigitGetStateForTest(&st);
    EXPECT_EQ(st.slot, first.slot) << "the running poll keeps its slot";
    EXPECT_EQ(st.poll_busy, 1u);

    for (uint32_t status : {uint32_t{DMR_L2_STATUS_DONE}, uint32_t{DMR_L2_STATUS_FAILED}, DMR_SVC_STATUS_BUSY,
                            uint32_t{DMR_L2_STATUS_DONE}}) {
        FinishSend(status);
    }
    ASSERT_EQ(SentLog().size(), 4u);
    for (const Sent& s : SentLog()) {
        EXPECT_EQ(s.service_type, DMR_L2_SVC_CSBK);
        EXPECT_EQ(s.flags, DMR_L2_FLAG_RATE_1_2);
        EXPECT_EQ(s.destination, kDest);
        EXPECT_FALSE(s.preamble_template);
        EXPECT_EQ(s.context.preamble_count, 0u);
        ASSERT_EQ(s.bytes.size(), 12u);
        EXPECT_EQ(s.bytes[0] & 0x3F, 0x2A);
        EXPECT_EQ(s.bytes[1], DMR_POLL_FID);
        EXPECT_EQ(T3_GetBits(s.bytes.data(), 12, 21, 3), 0u);
        EXPECT_EQ(T3_GetBits(s.bytes.data(), 12, 33, 24), kDest);
        EXPECT_EQ(T3_GetBits(s.bytes.data(), 12, 57, 24), kOwn);
    }
    Pass(kAnswerWaitMs);
    EXPECT_EQ(SentLog().size(), 4u);
    EXPECT_TRUE(TakeReports().empty());
    DMR_DigitGetStateForTest(&st);
    EXPECT_EQ(st.poll_busy, 0u);
    EXPECT_EQ(st.poll_count, 0u);
    EXPECT_EQ(Answers().size(), 1u);

    // Idle again: a new poll goes.
    DMR_SvcRequest third = Request(DMR_REQ_POLL, nullptr, 0x43);
    DMR_PollSend(&third);
    l2test::RunCp();
    EXPECT_EQ(SentLog().size(), 5u);
    EXPECT_EQ(SYSERR_RecentCount(), 0u);
  });
}

}  // namespace

}  // namespace dmr_svc_digits_test
