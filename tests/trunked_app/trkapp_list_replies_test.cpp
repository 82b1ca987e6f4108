// The trunked list on the board: the system switch a selection asks for
// (at once or after the reply mode's delay) and calls started from a list
// entry.
#include "trunked_app/trkapp_lists.h"

#include <gtest/gtest.h>

#include "Bluetooth/bt_devmgr.h"

#include <cstring>
#include <vector>

#include "mmi_screens/lists/uilist_pers_services.h"
#include "pers/pers_requests.h"
#include "storage/db_accessors.h"
#include "storage/nv_store.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/util_standin_log.h"
#include "tests/drivers/board_start.h"
#include "tests/drivers/driver_support.h"
#include "tests/storage/db_test_support.h"
#include "tests/trunking/trk_support.h"
#include "tools/codeplug/config_image.h"
#include "trunked_app/dial/trkapp_call_request.h"
#include "trunked_app/standin_trkapp_ops.h"
#include "trunked_app/trkapp_requests.h"
#include "trunked_app/trkapp_session.h"
#include "trunking/core/trk_options.h"

namespace trkapp_list_replies_test {

namespace {

std::vector<uint16_t> g_numbers;
void Drain() {
    while (drvtest::TakeMessages(OS_TASK_PERS, [](OS_Message* msg) {
               g_numbers.push_back(msg->number);
               if (msg->number == TRKAPP_MSG_LIST_CHANGED) UILIST_TakeTrunkedList(msg);
           }) != 0) {
    }
}
uint32_t Switches() {
    Drain();
    uint32_t n = 0;
    for (uint16_t number : g_numbers) n += number == PERS_MSG_SYSTEM_SWITCH ? 1 : 0;
    return n;
}

TRKAPP_ListItem Item(uint8_t mark, uint8_t flags, uint16_t id_a, uint16_t id_b) {
    TRKAPP_ListItem it{};
    it.mark = mark;
    it.flags = flags;
    it.id_a = id_a;
    it.id_b = id_b;
    it.extra[4] = 1;
    return it;
}

class TrkappListReplies : public dbtest::DbFixture {
protected:
    void SetUp() override {
        DbFixture::SetUp();
        DB_ResetAccessors();
        const codeplug::Config c = trktest::TrunkedConfig("").config();
        for (uint32_t db = 0; db < 2; ++db) {
            ASSERT_TRUE(Load(db, codeplug::ConfigDatabaseImage(c, db, [](uint32_t, uint32_t) { return false; })));
        }
    }
    void TearDown() override {
        DB_ResetAccessors();
        DbFixture::TearDown();
    }
};

template <typename F>
void OnBoard(F body) {
    const auto r = drvtest::OnBoard([body] {
        // The switch restarts the radio once idle: the power-down's tasks.
        boardstart::OpenPowerDownQueues();
        TRK_ForgetOptionsForTest();
        TRKAPP_ListsResetForTest();
        UILIST_TrunkedListResetForTest();
        TRKAPP_SessionResetForTest();
        TRKAPP_OpsDialResetForTest();
        TRKAPP_OpsFrontResetForTest();
        TRKAPP_ListFunctionsResetForTest();
        TRKAPP_ResetCallState();
        TRKAPP_SetListLimitForTest(15);
        const TRKAPP_ListItem items[] = {Item(1, 0x80, 7, 1), Item(0, 0x80, 0, 2), Item(0, 0x81, 0, 12)};
        TRKAPP_SetStoredListForTest(items, 3, 0);
        g_numbers.clear();
        STANDIN_Reset();
        body();
        Drain();
        TRKAPP_ListsResetForTest();
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

void AnswerRecord(uint8_t kind, uint16_t ident) {
    TRKAPP_DialOpsAnswers a{};
    a.quick_record_found = true;
    a.quick_record.kind = kind;
    a.quick_record.ident = ident;
    TRKAPP_SetDialOpsForTest(&a);
}

void Select(uint8_t reply_mode, uint16_t id_b = 3) {
    TRKAPP_ListRequest r{};
    r.operation = 0;
    r.index = 0;
    r.id_a = 9;
    r.id_b = id_b;
    r.record_key = 5;
    r.reply_mode = reply_mode;
    TRKAPP_HandleListRequest(&r);
}

// The record's kind picks the switch: a conventional channel (3) or another
// system (4) with the record's value, another trunked pair (7) with this
// selection; reply mode 5 and the others send at once, 2..4 after a delay.
TEST_F(TrkappListReplies, SelectionSendsTheSwitchItsRecordAsksFor) {
    struct Case {
        const char* what;
        uint8_t record_kind;
        uint8_t mode;
        uint32_t delay_ms;  // 0: at once
        uint32_t switch_kind;  // 0: none
    };
    const Case cases[] = {
        {"conventional channel, mode 5", 4, 5, 0, 3},
        {"another system, mode 0", 6, 0, 0, 4},
        {"another pair, mode 3", 3, 3, 4000, 7},
        {"another pair, mode 2", 3, 2, 2000, 7},
        {"a plain group record", 5, 5, 0, 0},
    };
    for (const Case& c : cases) {
        OnBoard([&c] {
            const uint32_t told = BT_DevMgrSystemSwitchCount();
            AnswerRecord(c.record_kind, 44);
            Select(c.mode);
            if (c.delay_ms != 0) {
                EXPECT_EQ(Switches(), 0u) << c.what;
                OS_SleepMs(c.delay_ms - 10);
                EXPECT_EQ(Switches(), 0u) << c.what;
                OS_SleepMs(20);
            }
            EXPECT_EQ(Switches(), c.switch_kind != 0 ? 1u : 0u) << c.what;
            if (c.switch_kind != 0) {
                EXPECT_EQ(BT_DevMgrSystemSwitchCount() - told, 1u) << c.what;
                EXPECT_EQ(BT_DevMgrSystemSwitchKind(), c.switch_kind) << c.what;
            }
            if (c.switch_kind == 7) {
                // The pair is what this selection starts with after the restart.
                EXPECT_EQ(TRKAPP_GetStoredItem(0)->id_a, 9u) << c.what;
                EXPECT_EQ(TRKAPP_GetStoredItem(0)->id_b, 3u) << c.what;
            }
        });
    }
}

// A reply still waiting is dropped by a newer selection, and a busy radio
// prepares the reply without sending it.
TEST_F(TrkappListReplies, WaitingReplyGivesWayAndBusyRadioSendsNothing) {
    OnBoard([] {
        AnswerRecord(3, 0);
        Select(4);
        OS_SleepMs(5000);
        AnswerRecord(5, 0);
        Select(0);
        OS_SleepMs(6000);
        EXPECT_EQ(Switches(), 0u);

        AnswerRecord(4, 12);
        TRKAPP_SetSessionBusyFlagForTest(1);
        Select(5);
        EXPECT_EQ(Switches(), 0u);
    });
}

// The class word of a list entry's call: 0x200 of 0x600 asks for the
// include, 0x40 marks the source, the converted emergency flag picks the
// emergency start.
TEST_F(TrkappListReplies, ListCallsByClassWord) {
    struct Case {
        uint16_t class_word;
        uint32_t request_id;  // the client that offers it to the request manager
        uint8_t include;
        uint8_t source;
        uint16_t flags;
    };
    const Case cases[] = {
        {0x0000, TRKAPP_RID_DIALLED, 0, 0, 0},
        {0x0200, TRKAPP_RID_DIALLED, 1, 0, 0},
        {0x0600, TRKAPP_RID_DIALLED, 0, 0, 0},
        {0x0044, TRKAPP_RID_DIALLED, 0, 0x40, 2},
        {0x01B6, TRKAPP_RID_DIALLED, 0, 0, 0x5C3},
        {0x0028, TRKAPP_RID_PRIORITY_VOICE, 0, 0, 0x2040},
    };
    OnBoard([&cases] {
        for (const Case& c : cases) {
            TRKAPP_RequestsResetForTest();
            TRKAPP_ListCallRecord record{};
            record.class_word = c.class_word;
            record.format = 1;
            record.value = 0x00C80123;
            record.value_a = 5;
            record.value_b = 6;
            TRKAPP_StartListCall(&record);
            // An ordinary call is offered to the pending-request manager by
            // the dialled-call client, an emergency call by the priority
            // voice-call client.
            TRKAPP_CallRequest r{};
            ASSERT_EQ(TRKAPP_OfferedRequestForTest(&r), c.request_id) << c.class_word;
            EXPECT_EQ(r.type, 0u);
            EXPECT_EQ(r.addressKind, 1u);
            EXPECT_EQ(r.address.trunked.value, 0x00C80123u);
            EXPECT_EQ(r.include, c.include) << c.class_word;
            EXPECT_EQ(r.sourceFollow, c.include) << c.class_word;
            EXPECT_EQ(r.source, c.source) << c.class_word;
            EXPECT_EQ(r.flags, c.flags) << c.class_word;
            EXPECT_EQ(r.valueA, 5u);
            EXPECT_EQ(r.valueB, 6u);
        }
    });
}

}  // namespace

}  // namespace trkapp_list_replies_test
