// The radio status service: sample sets and their averages, status queries
// (0x1CE5) and their answers, the GPS identification texts, the status
// session of source kind 0.
#include "pers/pers_radio_status.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "location/standin_gps_ident.h"
#include "pers/pers_requests.h"
#include "pers/pers_task.h"
#include "radio_hw/txrx_ctrl.h"
#include "system/be_bytes.h"
#include "system/syserr.h"
#include "tests/drivers/driver_support.h"

namespace pers_radio_status_test {

namespace {

using drvtest::OnBoard;
using Bytes = std::vector<uint8_t>;

// A request from node 8 sub-address 3 with a body of big-endian words.
Bytes Request(uint16_t number, uint32_t kind, uint32_t second) {
    Bytes m(20);
    auto* h = reinterpret_cast<OS_Message*>(m.data());
    *h = OS_Message{static_cast<uint16_t>(m.size()), number, OS_MSG_KIND_QUEUED};
    m[8] = 8;
    m[9] = 3;
    be::Put32(&m[12], kind);
    be::Put32(&m[16], second);
    return m;
}

Bytes Query(uint32_t kind, uint16_t period = 0) {
    Bytes m = Request(PERS_MSG_STATUS_QUERY, kind, 0);
    be::Put16(&m[16], period);
    return m;
}

OS_Message* Msg(Bytes& m) { return reinterpret_cast<OS_Message*>(m.data()); }

// What went to the "PERS task" and the "CP task" since the last call.
std::vector<Bytes> Sent(uint32_t task) {
    std::vector<Bytes> out;
    drvtest::TakeMessages(task, [&](OS_Message* m) {
        const auto* b = reinterpret_cast<const uint8_t*>(m);
        out.emplace_back(b, b + m->length);
    });
    return out;
}
uint16_t Number(const Bytes& m) { return reinterpret_cast<const OS_Message*>(m.data())->number; }

void Fresh(uint32_t state) {
    PERS_RadioStatusResetForTest();
    PERS_SetAppStateForTest(state);
    Sent(OS_TASK_PERS);
    Sent(OS_TASK_CP);
}

TEST(RadioStatus, SampleSetsAndAverages) {
    const auto r = OnBoard([] {
        Fresh(1);
        // Set 1 holds more than 32 samples: the next one starts it afresh.
        for (int i = 0; i < 33; ++i) PERS_AddSignalSample(20000, 900);
        PERS_AddSignalSample(20000, 100);
        EXPECT_EQ(PERS_GetAverage1(), 100u);
        EXPECT_EQ(PERS_GetAverage1(), PERS_AVERAGE1_NONE) << "read empties the set";
        PERS_AddSignalSample(20000, 999);
        EXPECT_EQ(PERS_GetAverage1(), 999u);
        PERS_AddSignalSample(20000, 1000);
        EXPECT_EQ(PERS_GetAverage1(), PERS_AVERAGE1_NONE) << "1000 and above read as none";
        PERS_AddSignalSample(20000, 10001);  // above 10000: not taken
        EXPECT_EQ(PERS_GetAverage1(), PERS_AVERAGE1_NONE);

        // Set 2 takes first values in state 1 only; below 9000 reads as none.
        const struct {
            uint16_t a, b, want;
        } cases[] = {{8000, 9500, PERS_AVERAGE2_NONE}, {9000, 9600, 9300}, {10001, 9500, 9500}};
        for (const auto& c : cases) {
            PERS_AddSignalSample(c.a, 0);
            PERS_AddSignalSample(c.b, 0);
            EXPECT_EQ(PERS_GetAverage2(), c.want) << c.a << " " << c.b;
        }
        PERS_SetAppStateForTest(2);
        PERS_AddSignalSample(9500, 0);
        EXPECT_EQ(PERS_GetAverage2(), PERS_AVERAGE2_NONE);
        EXPECT_EQ(PERS_GetQualityPercent(), 95u) << "state 2: the last value";
        PERS_AddSignalSample(10001, 0);
        EXPECT_EQ(PERS_GetQualityPercent(), 255u);

        // Posted from another task: taken in the "PERS task".
        PERS_PostSignalSample(9949, 0);
        EXPECT_EQ(PERS_RadioStatusGetStateForTest()->last, 10001u);
        drvtest::RunCalls(OS_TASK_PERS);
        EXPECT_EQ(PERS_GetQualityPercent(), 99u);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code;
}

TEST(RadioStatus, QueryAnswers) {
    const auto r = OnBoard([] {
        Fresh(1);
        Bytes q = Query(99);
        PERS_HandleStatusQuery(Msg(q));
        std::vector<Bytes> sent = Sent(OS_TASK_PERS);
        ASSERT_EQ(sent.size(), 1u);
        const Bytes& a = sent[0];
        ASSERT_EQ(a.size(), PERS_STATUS_ANSWER_BYTES);
        EXPECT_EQ(Number(a), PERS_MSG_STATUS_ANSWER);
        EXPECT_EQ(Bytes(a.begin() + 8, a.begin() + 12), (Bytes{8, 3, OS_GetLocalNodeId(), 0}));
        EXPECT_EQ(be::Get32(&a[12]), 99u);
        EXPECT_EQ(Bytes(a.begin() + 16, a.end()), Bytes(12, 0));

        // Kind 10: the frequencies outside state 2; in state 2 only event
        // 0x1857 (1) to the "CP task".
        q = Query(10);
        PERS_HandleStatusQuery(Msg(q));
        sent = Sent(OS_TASK_PERS);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(be::Get32(&sent[0][16]), IOTXRX_GetRxFrequency());
        EXPECT_EQ(be::Get32(&sent[0][20]), IOTXRX_GetTxFrequency());
        PERS_SetAppStateForTest(2);
        PERS_HandleStatusQuery(Msg(q));
        EXPECT_TRUE(Sent(OS_TASK_PERS).empty());
        sent = Sent(OS_TASK_CP);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(Number(sent[0]), PERS_EVENT_FREQ_QUERY);
        EXPECT_EQ(sent[0][8], 1u);

        // Kind 18: the calibration value and 0x500.
        q = Query(18);
        PERS_HandleStatusQuery(Msg(q));
        sent = Sent(OS_TASK_PERS);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(be::Get32(&sent[0][20]), 0x500u);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code;
}

// A text longer than 128 characters is reported (1041 for the first) and
// fills its 129-byte field without running into the next text.
TEST(RadioStatus, GpsTextsStayInTheirFields) {
    static const std::string longest(140, 'x');
    static const std::string full(129, 'y');
    const auto r = OnBoard([] {
        Fresh(1);
        SYSERR_ResetForTest();
        GPS_SetIdentTextForTest(0, full.c_str());
        GPS_SetIdentTextForTest(1, "B");
        GPS_SetIdentTextForTest(2, longest.c_str());
        GPS_SetIdentTextForTest(3, "");
        Bytes q = Query(16);
        PERS_HandleStatusQuery(Msg(q));
        const std::vector<Bytes> sent = Sent(OS_TASK_PERS);
        for (uint32_t i = 0; i < GPS_IDENT_TEXTS; ++i) GPS_SetIdentTextForTest(i, "");
        ASSERT_EQ(sent.size(), 1u);
        const Bytes& m = sent[0];
        ASSERT_EQ(m.size(), PERS_GPS_TEXTS_BYTES);
        EXPECT_EQ(Number(m), PERS_MSG_GPS_TEXTS);
        EXPECT_TRUE(drvtest::Reported(1041));
        EXPECT_FALSE(drvtest::Reported(1043));
        EXPECT_TRUE(drvtest::Reported(1045));
        const uint8_t* t = &m[12];
        EXPECT_EQ(t[0], 129u);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(t + 1), 129), full);
        EXPECT_EQ(t[130], 1u);
        EXPECT_EQ(t[131], 'B');
        EXPECT_EQ(t[132], 0u);
        EXPECT_EQ(t[260], 129u);
        EXPECT_EQ(t[390], 0u);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code;
}

// Source kind 0 in state 2: with a session record 0x1C45 carries it; without
// one the radio event (7, 24) is sent and the session ends at once. The
// disable ends the session with 0x1C71 (0) and sends 0x1C15.
TEST(RadioStatus, StatusSessionOfKindZero) {
    const auto r = OnBoard([] {
        Fresh(2);
        Bytes on = Request(PERS_MSG_STATUS_SWITCH, 0, 0);
        Bytes off = Request(PERS_MSG_STATUS_SWITCH, 0, 1);
        PERS_EnableStatusSource(Msg(on));
        std::vector<Bytes> sent = Sent(OS_TASK_PERS);
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(Number(sent[0]), PERS_MSG_RADIO_EVENT);
        for (const Bytes& m : sent) EXPECT_NE(Number(m), PERS_MSG_SESSION_RECORD);
        EXPECT_EQ(PERS_RadioStatusGetStateForTest()->session, 0u);

        uint8_t record[16] = {1, 2, 3, 4, 5, 6, 7, 8};
        const uint16_t words[3] = {0x1122, 0x3344, 0x5566};
        std::memcpy(record + 8, words, sizeof words);
        PERS_SetSessionRecord(record);
        PERS_SetStatusByte(0x77);
        PERS_EnableStatusSource(Msg(on));
        sent = Sent(OS_TASK_PERS);
        ASSERT_EQ(sent.size(), 1u);
        const Bytes& m = sent[0];
        EXPECT_EQ(Number(m), PERS_MSG_SESSION_RECORD);
        ASSERT_EQ(m.size(), 32u);
        EXPECT_EQ(be::Get16(&m[12]), 32u);
        EXPECT_EQ(Bytes(m.begin() + 16, m.begin() + 24), Bytes(record, record + 8));
        EXPECT_EQ(Bytes(m.begin() + 24, m.begin() + 30), (Bytes{0x11, 0x22, 0x33, 0x44, 0x55, 0x66}));

        // A group event of type 2 in state 2 re-announces the session.
        PERS_HandleGroup1CEvent(2, 0);
        sent = Sent(OS_TASK_PERS);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(Number(sent[0]), PERS_MSG_SESSION_STATE);
        EXPECT_EQ(sent[0][16], 1u);

        PERS_DisableStatusSource(Msg(off));
        sent = Sent(OS_TASK_PERS);
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(Number(sent[0]), PERS_MSG_SESSION_STATE);
        EXPECT_EQ(sent[0][16], 0u);
        EXPECT_EQ(Number(sent[1]), 0x1C15);
        EXPECT_EQ(be::Get32(&sent[1][12]), 1u);
        EXPECT_EQ(sent[1][18], 0x77u);
        PERS_HandleGroup1CEvent(7, 0);  // no session: nothing
        EXPECT_TRUE(Sent(OS_TASK_PERS).empty());
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code;
}

}  // namespace

}  // namespace pers_radio_status_test
