// The event journal's serial output: the port's settings, the registration
// with the port manager, and the topic-prefixed messages it is handed.
#include <gtest/gtest.h>

#include <string>

#include "tests/drivers/driver_support.h"
#include "drivers/port.h"
#include "net/portmgr.h"
#include "system/smlog.h"

namespace smlog_serial_test {

namespace {

using drvtest::OnBoard;
using drvtest::RunCalls;

std::vector<uint32_t> g_states;
void State(uint32_t s) { g_states.push_back(s); }

TEST(SmlogSerial, RecordsGoToThePortManagerWithTheirTopic) {
    const auto r = OnBoard([] {
        PORT_Port* port = nullptr;
        PORT_OpenBroadcast(21, &port);
        SMLOG_StartForTest(7, &SMLOG_WriteToPort);
        g_states.clear();
        SMLOG_RegisterStateCallback(&State);
        SMLOG_SetOutputPort(port);
        const PORTMGR_SerialRecord12* reg = PORTMGR_TestRegistration();
        ASSERT_NE(reg, nullptr);
        EXPECT_EQ(reg->port, 21u);
        EXPECT_EQ(g_states, (std::vector<uint32_t>{1}));
        PORT_Port* out = nullptr;
        SMLOG_GetOutputPort(&out);
        EXPECT_EQ(out, port);

        uint8_t* cursor = nullptr;
        SMLOG_RecordBuffer* rec = SMLOG_BeginRecord(7, &cursor);
        ASSERT_NE(rec, nullptr);
        SMLOG_PutU16(&cursor, 0xBEEF);
        SMLOG_CommitRecord(rec);
        ASSERT_EQ(PORTMGR_TestQueuedCount(), 1u);
        const PORTMGR_SerialRecord20* q = PORTMGR_TestQueuedAt(0);
        const std::string topic = "SMLOG/1/DIAGNOSTICS-2";
        ASSERT_EQ(q->length, 2 + topic.size() + 1 + 20);
        EXPECT_EQ(q->one, 1u);
        const auto* m = static_cast<const uint8_t*>(q->buffer);
        EXPECT_EQ(m[0] << 8 | m[1], static_cast<int>(topic.size() + 20 + 1));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(m + 2), topic.size() + 1), topic + "/");
        const uint8_t* record = m + 3 + topic.size();
        EXPECT_EQ(record[0] & 0x1F, 0x1F);  // an ordinary record
        EXPECT_EQ(record[7], 0xBE);
        EXPECT_EQ(record[8], 0xEF);
        // The buffer is given back through the registered handler, freed in the "PERS task".
        PORTMGR_TestSendAll();
        EXPECT_EQ(RunCalls(OS_TASK_PERS), 1u);
        // The record buffer itself was released at once: five are free again.
        for (int i = 0; i < 5; ++i) {
            uint8_t* c = nullptr;
            EXPECT_NE(SMLOG_BeginRecord(7, &c), nullptr) << i;
        }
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
