// The event journal's serial output: the port's settings, the registration
// with the port manager, and the topic-prefixed messages it is handed.
#include <gtest/gtest.h>

#include <string>

#include "tests/drivers/driver_support.h"
#include "drivers/port.h"
#include "net/portmgr.h"
#include "system/smlog.h"
#include "tests/support/fake_port.h"

namespace smlog_serial_test {

namespace {

using drvtest::OnBoard;
using drvtest::RunCalls;

std::vector<uint32_t> g_states;
void State(uint32_t s) { g_states.push_back(s); }

TEST(SmlogSerial, RecordsGoToTheHexLineFramingWithTheirTopic) {
    const auto r = OnBoard([] {
        PORTMGR_ResetForTest();
        static fakeport::FakePort port;
        port = fakeport::FakePort{};
        fakeport::InitFake(&port, 1);
        PORTMGR_TestSetPort(1, PORTMGR_NO_FUNCTION, &port.header);  // the port manager's entry 1
        SMLOG_StartForTest(7, &SMLOG_WriteToPort);
        g_states.clear();
        SMLOG_RegisterStateCallback(&State);
        SMLOG_SetOutputPort(&port.header);
        SMLOG_SetOutputPort(&port.header);  // the port is registered once (a second would be fatal)
        RunCalls(OS_TASK_PERS);
        EXPECT_NE(port.rx_callback, nullptr) << "registered: receive armed";
        EXPECT_EQ(g_states, (std::vector<uint32_t>{1, 1}));
        PORT_Port* out = nullptr;
        SMLOG_GetOutputPort(&out);
        EXPECT_EQ(out, &port.header);

        uint8_t* cursor = nullptr;
        SMLOG_RecordBuffer* rec = SMLOG_BeginRecord(7, &cursor);
        ASSERT_NE(rec, nullptr);
        SMLOG_PutU16(&cursor, 0xBEEF);
        SMLOG_CommitRecord(rec);
        RunCalls(OS_TASK_PERS);
        fakeport::FireTx(&port);
        RunCalls(OS_TASK_PERS);
        // Sent raw; the framing frees the sent buffer itself (ASan sees a
        // second free by the journal).
        const std::string topic = "SMLOG/1/DIAGNOSTICS-2";
        const auto& m = port.written;
        ASSERT_EQ(m.size(), 2 + topic.size() + 1 + 20);
        EXPECT_EQ(m[0] << 8 | m[1], static_cast<int>(topic.size() + 20 + 1));
        EXPECT_EQ(std::string(m.begin() + 2, m.begin() + 3 + static_cast<long>(topic.size())), topic + "/");
        const uint8_t* record = m.data() + 3 + topic.size();
        EXPECT_EQ(record[0] & 0x1F, 0x1F);  // an ordinary record
        EXPECT_EQ(record[7], 0xBE);
        EXPECT_EQ(record[8], 0xEF);
        // A line received on the output port is freed in the "PERS task".
        port.rx = {'0', '1', '\r'};
        fakeport::FireRx(&port);
        EXPECT_EQ(RunCalls(OS_TASK_PERS), 2u);
        // The record buffer itself was released at once: five are free again.
        for (int i = 0; i < 5; ++i) {
            uint8_t* c = nullptr;
            EXPECT_NE(SMLOG_BeginRecord(7, &c), nullptr) << i;
        }
        PORTMGR_ResetForTest();
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

}  // namespace

namespace {

std::vector<SMLOG_RecordBuffer*> g_held;
void Hold(SMLOG_RecordBuffer* r) { g_held.push_back(r); }

SMLOG_RecordBuffer* Take() {
    uint8_t* c = nullptr;
    return SMLOG_BeginRecord(7, &c);
}

uint16_t DropCount(const SMLOG_RecordBuffer* r) {
    return static_cast<uint16_t>(r->data[SMLOG_HEADER_BYTES + 1] << 8 | r->data[SMLOG_HEADER_BYTES + 2]);
}

// Drops are not counted from the moment a buffer is taken for an overflow
// record until the next release of a record of the type; after that release
// they count again, even while the overflow record is still pending.
TEST(SmlogPool, DropCountingAroundAnOverflowRecord) {
    const auto r = OnBoard([] {
        g_held.clear();
        SMLOG_StartForTest(7, &Hold);
        SMLOG_RecordBuffer* rec[5];
        for (auto& x : rec) x = Take();
        EXPECT_EQ(Take(), nullptr);  // dropped: 1
        for (auto* x : rec) SMLOG_CommitRecord(x);
        ASSERT_EQ(g_held.size(), 1u);  // one write at a time
        SMLOG_ReleaseRecord(rec[0]);   // becomes the overflow record
        EXPECT_EQ(SMLOG_GetLogType(7)->state->drops, -1);
        EXPECT_EQ(Take(), nullptr);    // not counted
        EXPECT_EQ(SMLOG_GetLogType(7)->state->drops, -1);
        SMLOG_ReleaseRecord(rec[1]);   // counting again
        EXPECT_EQ(SMLOG_GetLogType(7)->state->drops, 0);
        SMLOG_RecordBuffer* again = Take();
        EXPECT_EQ(again, rec[1]);
        EXPECT_EQ(Take(), nullptr);    // counted: 1, the overflow record still pending
        SMLOG_ReleaseRecord(rec[2]);   // a further overflow record
        SMLOG_ReleaseRecord(rec[3]);
        SMLOG_ReleaseRecord(rec[4]);
        ASSERT_EQ(g_held.size(), 6u);  // the first overflow record, after the pending ones
        EXPECT_EQ(g_held[5], rec[0]);
        EXPECT_EQ(g_held[5]->overflow, 1);
        EXPECT_EQ(DropCount(g_held[5]), 1);
        SMLOG_ReleaseRecord(rec[0]);
        ASSERT_EQ(g_held.size(), 7u);
        EXPECT_EQ(g_held[6], rec[2]);
        EXPECT_EQ(g_held[6]->overflow, 1);
        EXPECT_EQ(DropCount(g_held[6]), 1);
        SMLOG_ReleaseRecord(rec[2]);
        SMLOG_CommitRecord(again);
        SMLOG_ReleaseRecord(again);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

}  // namespace

}  // namespace smlog_serial_test
