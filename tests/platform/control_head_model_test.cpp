// The control head model: the channel it attaches to and the key lines it
// takes (the byte traffic is tested with the firmware's link in the driver
// tests).
#include <gtest/gtest.h>

#include "platform/board/board_control.h"
#include "platform/board/board_devices.h"

namespace control_head_model_test {

namespace {

using plat::Board;

TEST(ControlHeadModel, AttachesToPortTwosChannel) {
    Board().PowerOn();
    plat::BoardControl().SetInput11(false);
    Board().head.Attach();
    EXPECT_EQ(Board().head.channel(), 1);
    plat::BoardControl().SetInput11(true);
    Board().head.Attach();
    EXPECT_EQ(Board().head.channel(), 2);
    Board().head.Detach();
    EXPECT_FALSE(Board().head.attached());
    plat::BoardControl().SetInput11(false);
}

TEST(ControlHeadModel, KeyLines) {
    Board().PowerOn();
    Board().head.Attach();
    const struct {
        const char* line;
        bool taken;
    } cases[] = {
        {"3", true},   {"15", true},  {"+0", true},  {"-12", true}, {" 7\r", true}, {"16", false},
        {"", false},   {"+", false},  {"x", false},  {"3x", false}, {"--3", false}, {"100", false},
    };
    for (const auto& c : cases) EXPECT_EQ(Board().head.KeyLine(c.line), c.taken) << '"' << c.line << '"';
    Board().head.Detach();
}

}  // namespace

}  // namespace control_head_model_test
