// Requests posted to the "PERS task": each arrives there with its number,
// length, node address block and body as laid out.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "pers/pers_requests.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "tests/system/os_spine_support.h"

namespace {

using Bytes = std::vector<uint8_t>;
std::vector<Bytes> g_seen;

void Capture(OS_Message* msg) {
    const auto* p = reinterpret_cast<const uint8_t*>(msg);
    g_seen.emplace_back(p, p + msg->length);
}

uint32_t Word(const Bytes& b, size_t at) {
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

uint8_t g_node, g_sub;

TEST(PersRequests, EachArrivesAsLaidOut) {
    g_seen.clear();
    spine::ClearCrash();
    spine::Boot(
        [] {
            cyg_user_start();
            spine::SpawnThread([](cyg_addrword_t) {
                cyg_thread_delay(20);
                OS_GetTaskControl(OS_TASK_PERS)->handler = &Capture;
                g_node = OS_GetLocalNodeId();
                g_sub = OS_GetLocalSubAddress();
                PERS_SendMsg1C9C(27, 1);
                PERS_SendMsg1C0B(g_node, 0, 3, 1, 1);
                PERS_SendMsg1C23(g_node, g_sub);
                PERS_SendMsg1C25(0xA5);
                cyg_thread_delay(5);
                plat::RequestStop();
            });
        },
        10000);
    ASSERT_EQ(g_seen.size(), 4u);

    const Bytes& out = g_seen[0];
    ASSERT_EQ(out.size(), 32u);
    EXPECT_EQ(out[2] | out[3] << 8, PERS_MSG_OUTPUT_SWITCH);
    EXPECT_EQ(Bytes(out.begin() + 8, out.begin() + 12), (Bytes{4, 2, g_node, g_sub}));
    EXPECT_EQ(Word(out, 12), 1u);
    EXPECT_EQ(Word(out, 16), 27u);
    EXPECT_EQ(out[20], 1);
    EXPECT_EQ(Word(out, 24), 3u);
    EXPECT_EQ(Word(out, 28), 0u);

    const Bytes& mode = g_seen[1];
    ASSERT_EQ(mode.size(), 24u);
    EXPECT_EQ(mode[2] | mode[3] << 8, PERS_MSG_MODE_ANSWER);
    EXPECT_EQ(Bytes(mode.begin() + 8, mode.begin() + 12), (Bytes{g_node, 0, g_node, g_sub}));
    EXPECT_EQ(Word(mode, 12), 3u);
    EXPECT_EQ(Word(mode, 16), 1u);
    EXPECT_EQ(Word(mode, 20), 1u);

    const Bytes& delayed = g_seen[2];
    ASSERT_EQ(delayed.size(), 12u);
    EXPECT_EQ(delayed[2] | delayed[3] << 8, PERS_MSG_DELAYED_ACTION);
    EXPECT_EQ(Bytes(delayed.begin() + 8, delayed.end()), (Bytes{g_node, g_sub, g_node, g_sub}));

    const Bytes& value = g_seen[3];
    ASSERT_EQ(value.size(), 16u);
    EXPECT_EQ(value[2] | value[3] << 8, PERS_MSG_VALUE);
    EXPECT_EQ(Bytes(value.begin() + 8, value.begin() + 13), (Bytes{g_node, 2, g_node, 2, 0xA5}));
    EXPECT_EQ(spine::Crash().count, 0u);
}

}  // namespace
