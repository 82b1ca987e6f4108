// A directory list's channel selection reaches call processing through the
// real "PERS task" dispatch: 0x2800 moves the radio to the channel.
#include <gtest/gtest.h>

#include "mmi_screens/lists/uilist_directory.h"
#include "mmi_screens/lists/uilist_selector.h"
#include "pers/pers_host.h"
#include "tests/callproc/context/channel_support.h"

namespace uilist_dir_channel_test {

namespace {

using DirChannel = chtest::ChannelFixture;

TEST_F(DirChannel, VariantTwoMovesTheRadioToTheChannel) {
    const auto r = drvtest::OnBoard([] {
        chtest::Begin();
        UILIST_SelectorInit();
        chtest::RunningBase(1);
        EXPECT_EQ(UILIST_DirSelectChannelRow(4, 2, 9, 3), 2u);
        chtest::RunPers();
        EXPECT_EQ(chtest::ChannelRequested(), chtest::kLinkBase + 4);
        chtest::ChannelReady();
        EXPECT_EQ(PERS_GetHostState()->channel, 4);
        EXPECT_EQ(UILIST_GetSecondChannel(), 4);
        chtest::End();
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

}  // namespace

}  // namespace uilist_dir_channel_test
