// Port 2 is shared by the control head and the GPS receiver: the head is
// attached only when GPS is not enabled, so that no port is bound twice.
#include <gtest/gtest.h>

#include "drivers/board_irq.h"
#include "drivers/panel_head.h"
#include "drivers/uart.h"
#include "mmi/uimmi_keypad.h"
#include "net/portmgr.h"
#include "tests/drivers/driver_support.h"
#include "tests/storage/db_test_support.h"
#include "tests/trunking/trk_support.h"
#include "tools/codeplug/config_image.h"

namespace {

class HeadPort : public dbtest::DbFixture {};

TEST_F(HeadPort, HeadAttachedOnlyWithoutGps) {
    for (const char* gps : {"0x014516 = 0", "0x014516 = 1"}) {
        SCOPED_TRACE(gps);
        TearDown();
        DbFixture::SetUp();
        const codeplug::Config c = trktest::TrunkedConfig(gps).config();
        ASSERT_TRUE(Load(1, codeplug::ConfigDatabaseImage(c, 1, [](uint32_t, uint32_t) { return false; })));
        static bool bound;
        const auto r = drvtest::OnBoard([] {
            HAL_InitBoardInterrupts();
            UART_InitAll();
            PORTMGR_ResetForTest();
            HEAD_ResetForTest();
            UIMMI_AttachControlHead();
            bound = PORTMGR_IsPortFunction(HEAD_PORT_FUNCTION, UIMMI_HEAD_UART_PORT);
            PORTMGR_ResetForTest();
            HEAD_ResetForTest();
        });
        EXPECT_FALSE(r.fatal);
        EXPECT_EQ(bound, gps[11] == '0');
    }
}

}  // namespace
