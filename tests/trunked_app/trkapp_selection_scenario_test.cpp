// A zone and channel change end to end through the "PERS task"'s message
// routing on the ranges-ready configuration: the MMI's change record
// 0x1CD6 (kind 7) becomes the change 0x2825, the trunked list module
// commits its list with the new pair (its 0x2825 handler is not built: the
// test commits as it will), the list copy 0x2C10 reaches the trunked model
// and the current-channel summary 0x1CD9 carries the new zone and channel
// names. Many changes in a row leave the heap as it was.
#include "trunked_app/trkapp_selection.h"

#include <gtest/gtest.h>

#include "mmi_screens/lists/uilist_nav.h"
#include "pers/pers_task.h"
#include "system/os_heap.h"
#include "tests/drivers/board_start.h"
#include "tests/trunked_app/trkapp_selection_support.h"
#include "trunking/core/trk_options.h"

namespace trkapp_selection_scenario_test {

namespace {

using seltest::Bytes;

// The tasks the route and the list commit post to besides the "PERS task".
constexpr uint32_t kOtherTasks[] = {OS_TASK_UIMMI_ENGINE, OS_TASK_CP, OS_TASK_UILOW};

TRKAPP_ListItem Item(uint16_t zone, uint16_t channel, uint32_t value) {
    TRKAPP_ListItem it{};
    it.format = 1;
    it.value = value;
    it.mark = TRKAPP_MARK_FOLLOWED;
    it.flags = 0x80;
    it.id_a = zone;
    it.id_b = channel;
    it.extra[4] = 1;
    return it;
}

// The list module's answer to a change: its stored entry 0 takes the pair
// and the list is committed (0x2C10 to the "PERS task").
void CommitPair(uint16_t zone, uint16_t channel) {
    const TRKAPP_ListItem items[] = {Item(zone, channel, 0x00010017), Item(3, 3, 0x00010018)};
    TRKAPP_SetStoredListForTest(items, 2, 0);
    TRKAPP_WorkList list{};
    ASSERT_TRUE(TRKAPP_BuildWorkingList(&list, false));
    TRKAPP_CommitAndNotify(&list, 0, 1, 0);
    TRKAPP_DropWorkingList(&list);
}

// Runs the "PERS task"'s queue through its router until it is empty; the
// summaries seen are kept. Other tasks' queues are emptied.
std::vector<TRKAPP_ChannelSummary> Pump() {
    std::vector<TRKAPP_ChannelSummary> summaries;
    for (uint32_t round = 0; round < 20; ++round) {
        const unsigned n = drvtest::TakeMessages(OS_TASK_PERS, [&](OS_Message* msg) {
            TRKAPP_ChannelSummary s{};
            if (TRKAPP_ReadChannelSummary(msg, &s)) summaries.push_back(s);
            TRKAPP_ChannelChange c{};
            if (TRKAPP_ReadChannelChange(msg, &c) && c.action == 0) CommitPair(c.zone, c.channel);
            PERS_RouteMessage(msg);
        });
        for (uint32_t id : kOtherTasks) drvtest::TakeMessages(id, [](OS_Message*) {});
        if (n == 0) break;
    }
    return summaries;
}

// The MMI's change record 0x1CD6 of kind 7 for the pair, to the "PERS task".
void RequestPair(uint16_t zone, uint16_t channel) {
    alignas(4) uint8_t m[40] = {};
    const OS_Message head{sizeof m, 0x1CD6, OS_MSG_KIND_QUEUED};
    std::memcpy(m, &head, sizeof head);
    m[8] = OS_GetLocalNodeId();
    m[10] = OS_GetLocalNodeId();
    be::Put32(m + 12, 7);
    be::Put16(m + 22, zone);
    be::Put16(m + 24, channel);
    be::Put32(m + 28, 2);
    be::Put32(m + 36, 1);
    OS_PostMessage(OS_TASK_PERS, reinterpret_cast<const OS_Message*>(m));
}

class SelectionScenario : public seltest::SelectionFixture {};

TEST_F(SelectionScenario, ChangeRecordToSummaryThroughTheListModule) {
    LoadReady();
    Run([] {
        for (uint32_t id : kOtherTasks) boardstart::InitTaskQueue(id);
        // The list module and the trunking core's list start afresh.
        TRKAPP_ListsResetForTest();
        TRK_ForgetOptionsForTest();
        PERS_SetAppStateForTest(2);
        UILIST_SetModelState(2);
        CommitPair(2, 1);
        Pump();
        struct Step {
            uint16_t zone;
            uint16_t channel;
            const char* zoneName;
            const char* channelName;
        } const steps[] = {
            {3, 3, "Zone B", "Chan 3"},
            {2, 2, "Zone A", "Chan 2"},
            {3, 4, "Zone B", "Chan 4"},
            {2, 1, "Zone A", "Chan 1"},
        };
        OS_HeapStats before{};
        OS_HeapGetStats(&before);
        for (uint32_t round = 0; round < 25; ++round) {
            for (const Step& k : steps) {
                RequestPair(k.zone, k.channel);
                const std::vector<TRKAPP_ChannelSummary> seen = Pump();
                ASSERT_EQ(seen.size(), 1u) << round << " " << k.channel;
                const TRKAPP_ChannelSummary& s = seen[0];
                EXPECT_EQ(s.zone, k.zone);
                EXPECT_EQ(s.channel, k.channel);
                EXPECT_STREQ(s.zoneName, k.zoneName);
                EXPECT_STREQ(s.text, k.channelName);
                EXPECT_STREQ(s.entry0ZoneName, k.zoneName);
                EXPECT_STREQ(s.entry0ChannelName, k.channelName);
                EXPECT_EQ(s.entry0Current, 1);
            }
        }
        OS_HeapStats after{};
        OS_HeapGetStats(&after);
        EXPECT_EQ(after.live_count, before.live_count) << "every list copy freed once";
        EXPECT_EQ(TRKAPP_GetListCopyCount(), 2);
    });
}

}  // namespace

}  // namespace trkapp_selection_scenario_test
