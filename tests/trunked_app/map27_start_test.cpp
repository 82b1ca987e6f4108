// The MAP27 link's start at the trunked start (0x1429): with the link
// configured (0x010923) the "MAP27 task" gets 0x3001 with the configured
// mode (0x010926) when that is 0..2, else 0; without it, nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "callproc/arbiter/cp_arbiter.h"
#include "mmi_screens/standin_trunked_list_model.h"
#include "storage/db_accessors.h"
#include "tests/drivers/board_start.h"
#include "tests/drivers/driver_support.h"
#include "tests/storage/db_test_support.h"
#include "tests/trunking/trk_fixture.h"
#include "tests/trunking/trk_support.h"
#include "tools/codeplug/config_image.h"
#include "trunked_app/map27/map27_task.h"
#include "trunked_app/trkapp_call_events.h"
#include "trunked_app/trkapp_config.h"
#include "trunked_app/trkapp_events.h"
#include "trunked_app/trkapp_lists.h"
#include "trunked_app/trkapp_binding.h"
#include "trunked_app/trkapp_options.h"
#include "trunking/app_interface/trk_requests.h"
#include "trunking/core/trk_ops.h"
#include "trunking/core/trk_options.h"

namespace {

class Map27Start : public dbtest::DbFixture {
protected:
    void LoadTrunked(const char* overlay) {
        // The MPT1327 selection: its start leaves nothing behind for the
        // next boot of the process.
        const std::string text = std::string(overlay) + "\n0x012219 = 2";
        const codeplug::Config c = trktest::TrunkedConfig(text.c_str()).config();
        for (uint32_t db = 0; db < 2; ++db) {
            ASSERT_TRUE(Load(db, codeplug::ConfigDatabaseImage(c, db, [](uint32_t, uint32_t) { return false; })));
        }
    }
};

// The modes of the 0x3001 messages the trunked start posted.
std::vector<uint32_t> ModesPosted() {
    static std::vector<uint32_t> modes;
    modes.clear();
    const auto r = drvtest::OnBoard([] {
        boardstart::InitTaskQueue(OS_TASK_MPT);
        boardstart::InitTaskQueue(OS_TASK_BUSY_BEE);
        boardstart::InitTaskQueue(OS_TASK_MAP27);
        DB_ResetAccessors();
        trktest::ForgetTrunkingModules();
        TRK_ResetOptionsForTest();
        TRKAPP_ResetBindingForTest();
        TRK_SetServiceKind(TRK_PROTOCOL_MPT1327);  // as a run before left it
        CP_ArbiterResetForTest();
        TRK_RequestsResetForTest();
        TRKAPP_CallEventsResetForTest();
        OS_Message start{8, 0x1429, OS_MSG_KIND_QUEUED};
        TRKAPP_HandleMessage(&start);
        drvtest::TakeMessages(OS_TASK_MAP27, [](OS_Message* m) {
            if (m->number == MAP27_MSG_MODE && m->length >= sizeof(MAP27_ModeMessage)) {
                modes.push_back(reinterpret_cast<MAP27_ModeMessage*>(m)->mode);
            }
        });
        drvtest::RunCalls(OS_TASK_CP);
        drvtest::TakeMessages(OS_TASK_MPT, [](OS_Message*) {});
        // The application's stop: its modules close, the stack is told to
        // stop (it posts the finish itself).
        TRKAPP_Shutdown();
        drvtest::TakeMessages(OS_TASK_PERS, [](OS_Message* m) {
            if (m->number == TRKAPP_MSG_LIST_CHANGED) UILIST_TakeTrunkedList(m);
        });
        drvtest::RunCalls(OS_TASK_CP);
        TRKAPP_CallEventsResetForTest();
        trktest::ForgetTrunkingModules();
        TRK_ResetOptionsForTest();
    });
    EXPECT_FALSE(r.fatal) << r.code;
    return modes;
}

TEST_F(Map27Start, TrunkedStartPostsTheLinkMode) {
    struct Case {
        const char* overlay;
        std::vector<uint32_t> modes;
    };
    const Case cases[] = {
        {"", {0}},  // the trunked configuration: link on, mode 0
        {"0x010926 = 1", {1}},
        {"0x010926 = 2", {2}},
        {"0x010926 = 3", {0}},  // outside 0..2
        {"0x010923 = 0", {}},   // no link configured
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.overlay);
        TearDown();
        DbFixture::SetUp();
        LoadTrunked(c.overlay);
        EXPECT_EQ(ModesPosted(), c.modes);
    }
}

}  // namespace
