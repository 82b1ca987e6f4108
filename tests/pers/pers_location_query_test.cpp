// Remote location query: which texts start a query (through the FFSK link
// service and the dispatcher), the query message, the answer delay and the
// overall time-out, the send as a data transaction with its header, the
// completion operations, and a second text during a query.
#include "pers/pers_location_query.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/pers/pers_position_support.h"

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
            EXPECT_EQ(STANDIN_Count("CP_StartDataTransaction"), 0u);
            Answer("N51E007", c.use_default, 7);
            seen = Pump();
            EXPECT_EQ(Numbered(seen, PERS_EVT_QUERY_ENDED).size(), 1u) << c.what;
            const CP_DataTxCopy* tx = CP_LastDataTransactionForTest();
            ASSERT_NE(tx, nullptr) << c.what;
            EXPECT_EQ(tx->record.length, 7u);
            EXPECT_EQ(Str(tx->record.data.get(), 7), "N51E007");
            EXPECT_EQ(Str(tx->record.header.get(), 8), c.header) << c.what;
            EXPECT_EQ(tx->record.kind, 0x44);
            EXPECT_EQ(tx->record.ack_a, 0);
            EXPECT_EQ(tx->params.flag, 1) << "revert mode 0: no revert channel of its own";
            EXPECT_EQ(tx->params.timing, 2500u);
            EXPECT_EQ(PERS_GetQueryForTest().state, PERS_QUERY_SENDING);
            tx->ops[PERS_QUERY_IN_DONE]();
            EXPECT_EQ(PERS_GetQueryForTest().state, PERS_QUERY_IDLE);
            EXPECT_TRUE(Numbered(Pump(), PERS_EVT_QUERY_ENDED).empty()) << "the overall timer was gone";
        });
    }
}

// The data transaction's completion operations: {nothing, end, done, end};
// an arrival while sending is reported.
TEST_F(LocationQuery, CompletionOperationsWhileSending) {
    for (uint32_t op = 0; op < CP_PROGRESS_OPS; ++op) {
        Run([&] {
            Receive("ABCDE");
            Pump();
            Answer("X", 1, 1);
            Pump();
            ASSERT_EQ(PERS_GetQueryForTest().state, PERS_QUERY_SENDING);
            CP_LastDataTransactionForTest()->ops[op]();
            EXPECT_EQ(PERS_GetQueryForTest().state, op == 0 ? PERS_QUERY_SENDING : PERS_QUERY_IDLE) << op;
            PERS_QueryStep(PERS_QUERY_IN_ARRIVAL);
            EXPECT_EQ(Reported(PERS_ERR_SENDING_INPUT), op == 0) << op;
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
        const CP_DataTxCopy* tx = CP_LastDataTransactionForTest();
        ASSERT_NE(tx, nullptr);
        EXPECT_EQ(tx->record.length, 128u);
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
        EXPECT_EQ(STANDIN_Count("CP_StartDataTransaction"), 0u);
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
        EXPECT_EQ(STANDIN_Count("CP_StartDataTransaction"), 0u) << "300 ms delay not passed";
        Wait(100);
        EXPECT_EQ(STANDIN_Count("CP_StartDataTransaction"), 1u);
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
