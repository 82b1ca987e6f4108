// The posters of the trunking core's records whose handlers the application
// itself holds: the packet-data start.
#include "trunked_app/trkapp_posts.h"

#include <gtest/gtest.h>

#include <cstring>

#include "system/be_bytes.h"
#include "system/os_task.h"
#include "tests/drivers/driver_support.h"

namespace trkapp_posts_test {

namespace {

// The start is taken in the "PERS task": the data call is marked as started
// and the record's option word (big-endian u16 at byte 52) is kept; the
// caller's record may be reused at once.
TEST(TrkAppPosts, PacketDataStartMarksTheCallAndKeepsTheOptionWord) {
    const drvtest::Result r = drvtest::OnBoard([] {
        TRKAPP_PostsResetForTest();
        EXPECT_FALSE(TRKAPP_IsPacketDataCallStarted());
        uint8_t record[TRKAPP_PACKET_DATA_START_SIZE] = {};
        be::Put16(record + 52, 0x0200);
        record[51] = 0xFF;
        record[54] = 0xFF;
        TRKAPP_PostPacketDataStart(record);
        std::memset(record, 0, sizeof record);
        EXPECT_FALSE(TRKAPP_IsPacketDataCallStarted()) << "nothing before the PERS task runs";
        EXPECT_EQ(drvtest::TakeMessages(OS_TASK_PERS, [](OS_Message*) { ADD_FAILURE() << "not a call-message"; }),
                  1u);
        EXPECT_TRUE(TRKAPP_IsPacketDataCallStarted());
        EXPECT_EQ(TRKAPP_GetPacketDataOption(), 0x0200);
        EXPECT_EQ(TRKAPP_PostsOfKindForTest(TRKAPP_POST_PACKET_DATA_START, nullptr), 1u);
        TRKAPP_PostsResetForTest();
        EXPECT_FALSE(TRKAPP_IsPacketDataCallStarted());
    });
    EXPECT_FALSE(r.fatal) << "fatal stop " << r.code;
}

}  // namespace

}  // namespace trkapp_posts_test
