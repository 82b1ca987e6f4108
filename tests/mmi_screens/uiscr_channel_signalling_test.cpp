// The channel signalling sequence: with no sequence to send the callback
// hears the failed result {1, 8} at once, exactly once, and is forgotten.
#include "mmi_screens/uiscr_channel_signalling.h"

#include <gtest/gtest.h>

#include <vector>

#include "system/be_bytes.h"

namespace uiscr_channel_signalling_test {

namespace {

std::vector<std::vector<uint8_t>> g_results;
void Heard(const uint8_t* result20) { g_results.emplace_back(result20, result20 + UI_SIGNALLING_RESULT_BYTES); }

TEST(ChannelSignalling, ReportsTheFailedResultAtOnce) {
    UI_ChannelSignallingResetForTest();
    g_results.clear();
    EXPECT_FALSE(UI_StartChannelSignalling(3, Heard));
    ASSERT_EQ(g_results.size(), 1u);
    EXPECT_EQ(be::Get32(g_results[0].data()), UI_SIGNALLING_FAILED);
    EXPECT_EQ(be::Get32(g_results[0].data() + 4), UI_SIGNALLING_NONE);
    EXPECT_EQ(g_results[0], (std::vector<uint8_t>{0, 0, 0, 1, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_FALSE(UI_StartChannelSignalling(0xFFFF, nullptr));  // no callback: nothing to tell
    EXPECT_EQ(g_results.size(), 1u);
    EXPECT_FALSE(UI_StartChannelSignalling(3, Heard));  // the next start is heard on its own
    EXPECT_EQ(g_results.size(), 2u);
}

}  // namespace

}  // namespace uiscr_channel_signalling_test
