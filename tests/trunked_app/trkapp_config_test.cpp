// The trunked configuration as the "PERS task" host reads it; received
// MAP27 blocks are freed by the state-2 handler (the start itself:
// trkapp_events_start_test.cpp).
#include "trunked_app/trkapp_config.h"
#include "trunked_app/trkapp_events.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "mpt1327/link/mpt_pai.h"
#include "mpt1327/stack/mpt_dispatch.h"
#include "storage/db_accessors.h"
#include "system/os_heap.h"
#include "tests/drivers/board_start.h"
#include "tests/drivers/driver_support.h"
#include "tests/storage/db_test_support.h"
#include "tests/trunking/trk_fixture.h"
#include "tests/trunking/trk_support.h"
#include "tools/codeplug/config_image.h"
#include "trunking/core/trk_network.h"
#include "trunking/core/trk_options.h"
#include "trunking/core/trk_ops.h"
#include "callproc/arbiter/cp_arbiter.h"
#include "mmi_screens/lists/uilist_pers_services.h"
#include "trunked_app/trkapp_call_events.h"
#include "trunked_app/trkapp_lists.h"
#include "trunked_app/trkapp_binding.h"
#include "trunked_app/trkapp_options.h"
#include "trunking/app_interface/trk_requests.h"

namespace trkapp_config_test {

namespace {

using Bytes = std::vector<uint8_t>;

// Loads one configuration into databases 0 and 1, and can empty a table first, which an overlay of
// cell values does not do here.
class TrkappConfig : public dbtest::DbFixture {
protected:
    // The ASSERT inside leaves only this function when a load fails; the calling test carries on
    // with its own checks.
    void LoadTrunked(const char* overlay, bool no_selections = false) {
        codeplug::Config c = trktest::TrunkedConfig(overlay).config();
        if (no_selections) {
            // The entry count and the cells are cleared together so that the table stays
            // consistent when the images are built.
            c.tables[1][0x6A].entries = 0;
            c.tables[1][0x6A].cells.clear();
        }
        for (uint32_t db = 0; db < 2; ++db) {
            ASSERT_TRUE(Load(db, codeplug::ConfigDatabaseImage(c, db, [](uint32_t, uint32_t) { return false; })));
        }
    }
};

TEST_F(TrkappConfig, ConfigurationQueries) {
    EXPECT_FALSE(TRKAPP_HasTrunkedConfig()) << "database 1 not loaded";
    EXPECT_FALSE(TRKAPP_IsMap27Configured());
    LoadTrunked("0x010923 = 1\n0x010924 = 5");
    EXPECT_TRUE(TRKAPP_HasTrunkedConfig());
    EXPECT_TRUE(TRKAPP_IsMap27Configured());
    EXPECT_EQ(TRKAPP_GetMap27Port(), 5u);
    // Tearing down and setting up by hand gives the second half fresh databases within one test;
    // the framework's own TearDown at the end then pairs with this SetUp.
    TearDown();
    DbFixture::SetUp();
    // Two things change at once here: 0x010923 goes from 1 to 0 and the selection table is
    // emptied.
    LoadTrunked("0x010923 = 0", true);
    EXPECT_FALSE(TRKAPP_HasTrunkedConfig());
    EXPECT_FALSE(TRKAPP_IsMap27Configured());
}

TEST(TrkappHandler, ReceivedMap27BlocksAreFreedAndOtherMessagesDropped) {
    const auto r = drvtest::OnBoard([] {
        // The snapshot precedes the allocation, so the counts match at the end only if the handler
        // releases the block: one up for OS_Malloc, one down for the free.
        OS_HeapStats before{};
        OS_HeapGetStats(&before);
        auto* block = static_cast<uint8_t*>(OS_Malloc(6));
        std::memset(block, 0x5A, 6);
        MPT_PaiBlockMessage m{};
        m.header = OS_Message{sizeof m, 0x6000, OS_MSG_KIND_QUEUED};
        // Ownership of the block passes to the handler, and the test never frees it; the message
        // itself is on the stack.
        m.block = block;
        m.length = 6;
        TRKAPP_HandleMessage(&m.header);
        OS_Message other{8, 0x6001, OS_MSG_KIND_QUEUED};
        TRKAPP_HandleMessage(&other);
        OS_HeapStats after{};
        OS_HeapGetStats(&after);
        EXPECT_EQ(after.live_count, before.live_count);
    });
    // Checked outside the body, because a fatal stop would end the body before its heap comparison
    // ran.
    EXPECT_FALSE(r.fatal);
}

}  // namespace

}  // namespace trkapp_config_test
