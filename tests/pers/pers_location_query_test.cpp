// Remote location query: which texts start a query (through the FFSK link
// service and the dispatcher), the query message, the answer delay and the
// overall time-out, the send as call processing's data transaction with its
// header (on the link, from the current channel), the outcomes of the
// transaction, and a second text during a query.
#include "pers/pers_location_query.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "storage/db_accessors.h"
#include "tests/pers/pers_position_support.h"

namespace pers_location_query_test {

namespace {

using namespace postest;

// The location side answers when the receiver sends the sentence asked
// for: without a receiver, only when the test answers.
class LocationQuery : public PositionFixture {};

// A text as the link service receives it (type 2, subtype 6).
void Receive(const std::string& text) {
    EXPECT_EQ(PERS_HandleShortData(reinterpret_cast<const uint8_t*>(text.data()),
                                   static_cast<uint32_t>(text.size()), 2, 6),
              1u);
}

std::string Str(const uint8_t* p, size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

// The sends call processing put on the link.
size_t Sends() { return jobtest::LinkSends().size(); }

// The location side's answer through the module's answer entry (the
// function 0x2407 carries).
void Answer(const std::string& bytes, uint8_t use_default, uint16_t length) {
    LOC_QueryAnswerFn* fn = PERS_PostQueryAnswer;
    LOC_QueryAnswer a{};
    a.length = length;
    std::memcpy(a.bytes, bytes.data(), bytes.size() < sizeof a.bytes ? bytes.size() : sizeof a.bytes);
    a.tag = use_default;
    fn(&a);
}

TEST_F(LocationQuery, WhichTextsStartAQuery) {
    struct Case {
        std::string text;
        bool started;
        std::string letters;
        uint8_t default_header;
        std::string header;
    };
    const Case cases[] = {
        {"ABCDE", true, "ABCDE", 1, ""},
        {"abcdeXY", true, "abcde", 1, ""},
        {"ABCDE,12AB34CD", true, "ABCDE", 0, "12AB34CD"},
        {"ABCDE;12AB34CD", false, "", 1, ""},
        {"ABCDE,12AB3-CD", false, "", 1, ""},
        {"AB1DE", false, "", 1, ""},
        {"AB1DE,12AB34CD", false, "", 1, ""},
        {"ABCD", false, "", 1, ""},
    };
    for (const Case& c : cases) {
        Run([&] {
            Receive(c.text);
            const std::vector<Bytes> q = Numbered(Pump(), PERS_MSG_LOCATION_QUERY);
            const PERS_QueryView v = PERS_GetQueryForTest();
            if (!c.started) {
                EXPECT_TRUE(q.empty()) << c.text;
                EXPECT_EQ(v.state, PERS_QUERY_IDLE) << c.text;
                return;
            }
            ASSERT_EQ(q.size(), 1u) << c.text;
            const Bytes& m = q[0];
            ASSERT_EQ(m.size(), 24u);
            EXPECT_EQ(Str(&m[8], 8), "$" + c.letters + "*\x01") << c.text;
            EXPECT_EQ(be::Get16(&m[16]), 5u);
            EXPECT_EQ(m[18], c.default_header) << c.text;
            EXPECT_EQ(be::Get32(&m[20]), OS_FnToU32(PERS_PostQueryAnswer));
            EXPECT_EQ(v.state, PERS_QUERY_ASKING) << c.text;
            if (!c.header.empty()) {
                EXPECT_EQ(std::string(v.header, 8), c.header) << c.text;
            }
        });
    }
}

// Delay 0: the send starts as soon as the answer arrives; its header is
// the default one or the received one as the answer says.
TEST_F(LocationQuery, SendFollowsTheAnswerWithItsHeader) {
    struct Case {
        const char* what;
        std::string text;
        uint8_t use_default;
        std::string header;
    };
    const Case cases[] = {
        {"default header", "ABCDE,12AB34CD", 1, "00000000"},
        {"received header", "ABCDE,12AB34CD", 0, "12AB34CD"},
    };
    for (const Case& c : cases) {
        Run([&] {
            Receive(c.text);
            std::vector<Bytes> seen = Pump();
            EXPECT_EQ(PERS_GetQueryForTest().arrivals, 2u) << "the delay of 0 passed at once";
            EXPECT_EQ(Sends(), 0u);
            jobtest::ChannelRequests().clear();
            Answer("N51E007", c.use_default, 7);
            seen = Pump();
            EXPECT_EQ(Numbered(seen, PERS_EVT_QUERY_ENDED).size(), 1u) << c.what;
            // Sent on the link: the header, then the answer; the report
            // timing (0x014509 x 5) leads the data.
            const auto sends = jobtest::LinkSends();
            ASSERT_EQ(sends.size(), 1u) << c.what;
            EXPECT_EQ(jobtest::SendCount(sends[0]), 15u);
            EXPECT_EQ(jobtest::LinkText(15), c.header + "N51E007") << c.what;
            EXPECT_EQ(be::Get16(sends[0].body.data() + 28 - 8), 2500u);
            // Revert mode 0: no revert channel of its own, the current one.
            ASSERT_FALSE(jobtest::ChannelRequests().empty());
            EXPECT_EQ(jobtest::ChannelRequests().back(), DB_GetParam010701(kRevertChannel));
            // Done: the query is over and call processing's context gone.
            EXPECT_EQ(PERS_GetQueryForTest().state, PERS_QUERY_IDLE);
            EXPECT_EQ(CP_CurrentContext(), nullptr);
            EXPECT_TRUE(Numbered(Pump(), PERS_EVT_QUERY_ENDED).empty()) << "the overall timer was gone";
        });
    }
}

// The data transaction's outcomes: while it waits for its channel the query
// is sending (an arrival then is reported); a failed start, a send done and
// a send the link cannot take each end the query.
TEST_F(LocationQuery, OutcomesOfTheDataTransaction) {
    enum Outcome { kWaiting, kActivityFails, kSent, kNoLink };
    struct Case {
        const char* what;
        Outcome outcome;
        uint32_t state;
        size_t sends;
    };
    const Case cases[] = {
        {"waiting for the channel", kWaiting, PERS_QUERY_SENDING, 0},
        {"the channel activity fails", kActivityFails, PERS_QUERY_IDLE, 0},
        {"sent", kSent, PERS_QUERY_IDLE, 1},
        {"the link cannot take it", kNoLink, PERS_QUERY_IDLE, 0},
    };
    for (const Case& c : cases) {
        Run([&] {
            Receive("ABCDE");
            Pump();
            jobtest::Held() = true;
            Answer("X", 1, 1);
            Pump();
            ASSERT_EQ(PERS_GetQueryForTest().state, PERS_QUERY_SENDING) << c.what;
            jobtest::Held() = false;
            if (c.outcome == kActivityFails) {
                uint8_t m[12] = {};
                *reinterpret_cast<OS_Message*>(m) = OS_Message{sizeof m, CP_MSG_START_FAILURE, OS_MSG_KIND_QUEUED};
                be::Put32(m + 8, 7);
                OS_PostMessage(OS_TASK_PERS, reinterpret_cast<const OS_Message*>(m));
            }
            if (c.outcome == kNoLink) FMSG_ResetForTest();
            if (c.outcome == kSent || c.outcome == kNoLink) jobtest::AnswerReady();
            Pump();
            EXPECT_EQ(PERS_GetQueryForTest().state, c.state) << c.what;
            EXPECT_EQ(Sends(), c.sends) << c.what;
            PERS_QueryStep(PERS_QUERY_IN_ARRIVAL);
            EXPECT_EQ(Reported(PERS_ERR_SENDING_INPUT), c.outcome == kWaiting) << c.what;
        });
    }
}

// An answer longer than the buffer is cut to 128 bytes; an answer outside
// a query is dropped.
TEST_F(LocationQuery, AnswerBounds) {
    Run([] {
        Answer("late", 1, 4);
        EXPECT_TRUE(Numbered(Pump(), PERS_MSG_QUERY_ANSWER).empty());
        Receive("ABCDE");
        Pump();
        Answer(std::string(128, 'p'), 1, 300);
        Pump();
        const auto sends = jobtest::LinkSends();
        ASSERT_EQ(sends.size(), 1u);
        EXPECT_EQ(jobtest::SendCount(sends[0]), 8u + 128u);  // the header and the answer
        EXPECT_EQ(jobtest::LinkText(136).substr(8), std::string(128, 'p'));
    });
}

// A second text while a query runs replaces the letters and the header but
// starts nothing; further texts wait until the query ends or the link
// configuration is loaded again.
TEST_F(LocationQuery, SecondTextDuringAQuery) {
    Run([] {
        Receive("ABCDE");
        Receive("FGHIJ,ZZZZ9999");
        EXPECT_EQ(Numbered(Pump(), PERS_MSG_LOCATION_QUERY).size(), 1u);
        PERS_QueryView v = PERS_GetQueryForTest();
        EXPECT_EQ(v.state, PERS_QUERY_ASKING);
        EXPECT_EQ(std::string(v.letters), "FGHIJ");
        EXPECT_EQ(std::string(v.header, 8), "ZZZZ9999");
        EXPECT_EQ(v.have_query, 1);
        Receive("KLMNO");
        Pump();
        EXPECT_EQ(std::string(PERS_GetQueryForTest().letters), "FGHIJ");
        PERS_LinkServiceLoadConfig();
        EXPECT_EQ(PERS_GetQueryForTest().have_query, 0);
        Receive("KLMNO");
        Pump();
        EXPECT_EQ(std::string(PERS_GetQueryForTest().letters), "KLMNO");
    });
}

// An answer delay of 25000 ms (0x014511 = 2500) gives an overall time-out
// of 25005 ms; without an answer the time-out ends the query.
class LongDelay : public LocationQuery {
protected:
    void Settings(trktest::TrunkedConfig& c) override { c.Set(0x014511, 0, {2500}); }
};

TEST_F(LongDelay, TimeOutIsTheDelayPlusFive) {
    Run([] {
        Receive("ABCDE");
        Pump();
        EXPECT_EQ(PERS_GetQueryForTest().timeout_ms, 25005u);
        std::vector<Bytes> seen = Wait(24990);
        EXPECT_EQ(PERS_GetQueryForTest().state, PERS_QUERY_ASKING);
        EXPECT_TRUE(Numbered(seen, PERS_EVT_QUERY_ENDED).empty());
        seen = Wait(40);
        EXPECT_EQ(PERS_GetQueryForTest().state, PERS_QUERY_IDLE);
        EXPECT_EQ(Numbered(seen, PERS_EVT_QUERY_ENDED).size(), 1u);
        EXPECT_EQ(Sends(), 0u);
    });
}

// A short delay keeps the 20000 ms time-out.
class ShortDelay : public LocationQuery {
protected:
    void Settings(trktest::TrunkedConfig& c) override { c.Set(0x014511, 0, {30}); }
};

TEST_F(ShortDelay, SendWaitsForTheDelayToo) {
    Run([] {
        Receive("ABCDE");
        Pump();
        EXPECT_EQ(PERS_GetQueryForTest().timeout_ms, 20000u);
        Answer("X", 1, 1);
        Wait(250);
        EXPECT_EQ(Sends(), 0u) << "300 ms delay not passed";
        Wait(100);
        EXPECT_EQ(Sends(), 1u);
    });
}

// Without parameter 0x1450F the texts are ignored.
class QueryOff : public LocationQuery {
protected:
    void Settings(trktest::TrunkedConfig& c) override { c.Set(0x01450F, 0, {0}); }
};

TEST_F(QueryOff, TextsAreIgnored) {
    Run([] {
        Receive("ABCDE");
        EXPECT_TRUE(Numbered(Pump(), PERS_MSG_LOCATION_QUERY).empty());
    });
}

}  // namespace

}  // namespace pers_location_query_test
