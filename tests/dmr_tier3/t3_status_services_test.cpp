// The Tier III services the conventional DMR services and the packet-data
// bearer call: the status reporting's records, the status range, the
// packet-data jobs and listeners, and the location link's least form.
#include "dmr_tier3/procedures/t3_requests.h"

#include <gtest/gtest.h>

#include <cstring>

#include "dmr_tier3/pdu/t3_position.h"
#include "dmr_tier3/procedures/t3_call_control.h"
#include "dmr_tier3/procedures/t3_site_params.h"
#include "dmr_tier3/standin_t3_location_link.h"
#include "system/os_task.h"
#include "system/util_standin_log.h"
#include "tests/drivers/driver_support.h"

namespace t3_status_services_test {

namespace {

using drvtest::OnBoard;
using drvtest::RunCalls;

uint32_t g_heard[3];
void DataListener(uint8_t code, const void* record, uint32_t id) {
    uint32_t r[2];
    std::memcpy(r, record, sizeof r);
    g_heard[0] = code;
    g_heard[1] = r[1];
    g_heard[2] = id;
}
void StateA(uint32_t s) { g_heard[0] = s; }
void StateB(uint32_t) {}
void StateC(uint32_t) {}
void StateD(uint32_t) {}
void Hook(uint32_t r) { g_heard[1] = r; }

// The location link's least form records its calls with their values; the
// site parameters carry no status range (0 and 0).
TEST(T3Services, LocationLinkIsRecordedAndTheStatusRangeIsOpen) {
    STANDIN_Reset();
    T3_LocAttach(0x4005);
    EXPECT_EQ(STANDIN_Count("T3_LocAttach"), 1u);
    EXPECT_EQ(STANDIN_Value(0), 0x4005u);
    T3_LocLevel(0x8001, -1100);
    EXPECT_EQ(static_cast<int32_t>(STANDIN_Value(1)), -1100);
    EXPECT_EQ(T3_GetLowestStatusByte(), 0u);
    EXPECT_EQ(T3_GetHighestStatusByte(), 0u);
    EXPECT_EQ(STANDIN_Count(nullptr), 2u);
}

// The packet-data double: the jobs' copied records are seen, the
// registrations take effect when the "CP task" runs them, the test entries
// reach what is registered, and a fourth state listener is a fatal stop.
TEST(T3Services, PacketDataJobsAreKeptAndDeliveredThroughTheListeners) {
    const auto r = OnBoard([] {
        T3_PdDoubleResetForTest();
        uint8_t event[60] = {};
        event[3] = 6;
        T3_PdActivateJob(event);
        event[3] = 0;  // the caller's record is gone after the call
        uint8_t kept[60];
        EXPECT_EQ(T3_PdJobsForTest(T3_PD_JOB_ACTIVATE, kept), 1u);
        EXPECT_EQ(kept[3], 6);
        T3_PdReleaseJob();
        EXPECT_EQ(T3_PdJobsForTest(T3_PD_JOB_RELEASE, nullptr), 1u);

        T3_PostAddDataListener(DataListener);
        T3_PostAddStateListener(StateA);
        T3_PostSetSendHook(Hook);
        EXPECT_EQ(T3_DataListenersForTest(), 0u);
        RunCalls(OS_TASK_CP);
        EXPECT_EQ(T3_DataListenersForTest(), 1u);
        T3_DeliverOfferForTest(1, 0, 0xFFFEC3, 42);
        EXPECT_EQ(g_heard[0], 1u);
        EXPECT_EQ(g_heard[1], 0xFFFEC3u);
        EXPECT_EQ(g_heard[2], 42u);
        T3_DeliverStateForTest(3);
        EXPECT_EQ(g_heard[0], 3u);
        T3_DeliverSendResultForTest(7);
        EXPECT_EQ(g_heard[1], 7u);
        T3_PostClearSendHook();
        T3_PostRemoveDataListener(DataListener);
        RunCalls(OS_TASK_CP);
        EXPECT_EQ(T3_SendHookSetForTest(), 0);
        EXPECT_EQ(T3_DataListenersForTest(), 0u);

        T3_PostAddStateListener(StateB);
        T3_PostAddStateListener(StateC);
        T3_PostAddStateListener(StateD);
        RunCalls(OS_TASK_CP);
        ADD_FAILURE() << "a fourth state listener was taken";
    });
    EXPECT_TRUE(r.fatal);
}

// The radio status and status PDU are posted to the position module's
// records (the parameter record and the quality cache), which keep a copy
// of the last record handed over; the status-report reset clears both and
// takes the option bits as the mode word.
TEST(T3Services, StatusRecordsArePostedKeptAndReset) {
    const auto r = OnBoard([] {
        STANDIN_Reset();
        T3_PdDoubleResetForTest();

        uint8_t record[184] = {};
        record[0] = 0x11;
        record[183] = 0x22;
        T3_PostStatusPdu(record);
        T3_PostRadioStatus(record);
        record[0] = 0;  // the caller's record is gone after the call
        uint8_t pdu[184];
        uint8_t status[80];
        EXPECT_EQ(T3_StatusPduForTest(pdu), 1u);
        EXPECT_EQ(T3_RadioStatusForTest(status), 1u);
        EXPECT_EQ(pdu[0], 0x11);
        EXPECT_EQ(pdu[183], 0x22);
        EXPECT_EQ(status[0], 0x11);
        RunCalls(OS_TASK_CP);
        uint8_t params[184] = {};
        T3_ParamsGet(params);
        EXPECT_EQ(params[0], 0x11);
        EXPECT_EQ(params[183], 0x22);

        T3_ResetStatusReportState(1u << 5 | 1u << 15);
        T3_ParamsGet(params);
        EXPECT_EQ(params[0], 0);
        EXPECT_EQ(params[183], 0);
        EXPECT_EQ(T3_GetPosMode(), 1u << 5 | 1u << 15);
        T3_PositionForgetForTest();
    });
    EXPECT_FALSE(r.fatal);
}

// The scan zone numbers of the trunked application are kept, at most 20.
TEST(T3Services, ScanZonesAreKeptUpToTwenty) {
    T3_ScanZonesResetForTest();
    uint16_t numbers[25];
    for (uint16_t i = 0; i < 25; ++i) numbers[i] = static_cast<uint16_t>(i + 1);
    struct Case {
        uint32_t count;
        uint32_t kept;
    };
    for (const Case c : {Case{3, 3}, Case{25, 20}, Case{0, 0}}) {
        T3_SetScanZones(numbers, c.count);
        uint16_t out[25] = {};
        EXPECT_EQ(T3_GetScanZones(out, 25), c.kept) << c.count;
        if (c.kept != 0) {
            EXPECT_EQ(out[c.kept - 1], c.kept) << c.count;
        }
    }
    T3_ScanZonesResetForTest();
}

}  // namespace

}  // namespace t3_status_services_test
