// Services of the host for its neighbours: the status notice as it arrives
// at the "PERS task", the DMR layer's bursts as events of the serial command
// interface's monitor, and the level notice taken in the "PERS task".
#include "pers/pers_services.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "pers/pers_requests.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "tests/drivers/driver_support.h"

namespace pers_services_test {

namespace {

using Bytes = std::vector<uint8_t>;

std::vector<Bytes> Sent() {
    std::vector<Bytes> out;
    drvtest::TakeMessages(OS_TASK_PERS, [&](OS_Message* m) {
        const auto* p = reinterpret_cast<const uint8_t*>(m);
        out.emplace_back(p, p + m->length);
    });
    return out;
}

void OnRadio(const std::function<void()>& body) {
    const drvtest::Result r = drvtest::OnBoard([&] {
        PERS_RequestsResetForTest();
        PERS_ServicesResetForTest();
        Sent();
        body();
    });
    EXPECT_FALSE(r.fatal) << "fatal stop " << r.code << " " << r.info;
}

// A status notice is the result report 0x1C4A with the kind, addressed to
// the given node and sub-address, from the own node.
TEST(PersServices, StatusNoticeIsAResultReportToTheNode) {
    OnRadio([] {
        PERS_SendStatusNotice(33, 4, 2);
        const auto sent = Sent();
        ASSERT_EQ(sent.size(), 1u);
        const Bytes& m = sent[0];
        ASSERT_EQ(m.size(), 16u);
        OS_Message head;
        std::memcpy(&head, m.data(), sizeof head);
        EXPECT_EQ(head.length, 16u);
        EXPECT_EQ(head.number, PERS_MSG_1C4A);
        EXPECT_EQ(Bytes(m.begin() + 8, m.end()),
                  (Bytes{4, 2, OS_GetLocalNodeId(), OS_GetLocalSubAddress(), 0, 0, 0, 33}));
    });
}

// Each burst is a monitor event: the data type its index, the direction its
// on flag, the bytes its data; the monitor table decides which reach the hook.
TEST(PersServices, AirMonitorBurstsAreMonitorEvents) {
    OnRadio([] {
        static std::vector<PERS_MonitorEvent> events;
        events.clear();
        PERS_PostMonitorHook([](const PERS_MonitorEvent* e) { events.push_back(*e); });
        const PERS_MonitorUpdate sent_only{PERS_MONITOR_ALL, 1, 1};  // on-events: bursts sent
        PERS_PostMonitorUpdate(&sent_only);
        drvtest::RunCalls(OS_TASK_CP);
        const uint8_t lc[9] = {0xBE, 0xEF, 3, 4, 5, 6, 7, 8, 9};
        const struct {
            uint32_t direction;
            uint32_t type;
            uint32_t length;
            bool reported;
        } cases[] = {{1, 0, 9, true}, {0, 0, 9, false}, {1, 11, 9, true}, {1, 12, 9, false}};
        for (const auto& c : cases) {
            events.clear();
            PERS_PostAirMonitor(c.direction, lc, c.length, c.type);
            ASSERT_EQ(events.size(), c.reported ? 1u : 0u) << c.direction << " " << c.type;
            if (!c.reported) continue;
            EXPECT_EQ(events[0].index, c.type);
            EXPECT_EQ(events[0].on, 1);
            EXPECT_EQ(events[0].length, 9);
            EXPECT_EQ(events[0].data[0], 0xBE);
        }
    });
}

TEST(PersServices, ChannelLevelIsKeptInThePersTask) {
    OnRadio([] {
        PERS_PostChannelLevel(0x1234, -950);
        EXPECT_EQ(PERS_ServicesGetState()->level_notices, 0u);  // not before the "PERS task" runs it
        drvtest::RunCalls(OS_TASK_PERS);
        EXPECT_EQ(PERS_ServicesGetState()->level_notices, 1u);
        EXPECT_EQ(PERS_ServicesGetState()->level_channel_word, 0x1234);
        EXPECT_EQ(PERS_ServicesGetState()->level, -950);
    });
}

}  // namespace

}  // namespace pers_services_test
