// The data session (open, close, the 0x1400 stop) and the data send
// router: a waiting request replaced, one abort per busy period, hand-overs
// on done, the services' copies left alone by later submissions, the thread
// hops and the notifications to the application.
#include "data_services/rds_channel.h"
#include "data_services/rds_data_mode.h"
#include "pers/pers_radio_status.h"
#include "callproc/context/cp_data_session.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cstdio>
#include <cstring>
#include <vector>

#include "data_services/rds_services.h"
#include "data_services/sdm_send.h"
#include "pers/pers_slots.h"
#include "system/be_bytes.h"
#include "system/os_ptr32.h"
#include "pers/pers_host.h"
#include "tests/callproc/context/channel_support.h"

namespace cp_data_session_test {

namespace {

using chtest::ChannelFixture;
using chtest::RunPers;

using DataSession = ChannelFixture;

void Fresh() {
    chtest::Begin();
    RDS_ResetStandIns();
    CP_ResetDataSession();
    CP_ResetDataSend();
    RDS_ResetStandIns();
    SYSERR_ResetForTest();
}

// The numbers posted to the "PERS task" since the last look (taken, not run).
std::vector<uint16_t> PersPosted(std::vector<std::vector<uint8_t>>* bodies = nullptr) {
    std::vector<uint16_t> numbers;
    drvtest::TakeMessages(OS_TASK_PERS, [&](OS_Message* msg) {
        numbers.push_back(msg->number);
        if (bodies != nullptr) {
            const auto* b = reinterpret_cast<const uint8_t*>(msg);
            bodies->emplace_back(b + sizeof(OS_Message), b + msg->length);
        }
    });
    return numbers;
}

// The router's 56-byte image of a text send to "00000042" (the caller's
// request record, no callbacks, 60 ms of lead time).
std::vector<uint8_t> SendImage(const char* text) {
    static char texts[2][16];
    static int next = 0;
    char* copy = texts[next++ % 2];
    std::snprintf(copy, sizeof texts[0], "%s", text);
    SDM_SendImage image{};
    image.request = SDM_SendRequest{0, static_cast<uint32_t>(std::strlen(copy)), reinterpret_cast<const uint8_t*>(copy),
                                    "00000042", 3, SDM_KIND_TEXT, 0, 0, 0};
    image.timing = SDM_Timing{0, 60};
    std::vector<uint8_t> v(CP_DATA_SEND_BYTES);
    SDM_EncodeSendImage(&image, v.data());
    return v;
}

std::vector<uint8_t> Filled(uint8_t first, uint32_t n) {
    std::vector<uint8_t> v(n);
    for (uint32_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(first + i);
    return v;
}

TEST_F(DataSession, OpenAndCloseTellTheApplicationOnlyForAnOpenSession) {
    const struct {
        bool open_first;
        void (*close)();
        bool tells;
    } cases[] = {
        {true, CP_StopDataSession, true},
        {true, CP_CloseDataSessionQuiet, true},
        {false, CP_StopDataSession, false},
        {false, CP_CloseDataSessionQuiet, false},
    };
    const auto r = drvtest::OnBoard([&] {
        for (const auto& c : cases) {
            Fresh();
            if (c.open_first) {
                CP_StartDataSession(1);
                EXPECT_TRUE(CP_IsDataSessionActive());
                EXPECT_EQ(RDS_GetRequestFlagB(), 1u) << "the data mode machine started";
            }
            RDS_RestartPendingItem(9);
            const uint32_t group = PERS_RadioStatusGetStateForTest()->group_events;
            c.close();
            EXPECT_FALSE(CP_IsDataSessionActive());
            // The services' data state is reset either way.
            EXPECT_EQ(RDS_GetChannelLog()->pending_item, 0xFFFFFFFFu);
            EXPECT_EQ(RDS_GetChannelLog()->slot_mode_bits, 2u);
            const std::vector<uint16_t> posted = PersPosted();
            // (an opened session's data mode posts its level and notices too)
            const bool event = std::find(posted.begin(), posted.end(), PERS_MSG_RADIO_EVENT) != posted.end();
            EXPECT_EQ(event, c.tells) << c.open_first;
            EXPECT_EQ(PERS_RadioStatusGetStateForTest()->group_events - group, c.tells ? 1u : 0u) << c.open_first;
            chtest::End();
        }
    });
    EXPECT_FALSE(r.fatal);
}

TEST_F(DataSession, StopMessageClosesTheSession) {
    const auto r = drvtest::OnBoard([] {
        Fresh();
        CP_StartDataSession(0);
        EXPECT_EQ(RDS_GetServiceMachineState(), 0u);  // no service machine without the flag
        chtest::PostToPers(CP_MSG_DATA_SESSION_STOP);
        RunPers();
        EXPECT_FALSE(CP_IsDataSessionActive());
        chtest::End();
    });
    EXPECT_FALSE(r.fatal);
}

TEST_F(DataSession, WaitingRequestIsReplacedAndTheBusyServiceAskedToAbortOnce) {
    const auto r = drvtest::OnBoard([] {
        Fresh();
        SDM_ResetSendService();
        SDM_SetEnabled(1);
        SDM_SetSendHeld(true);
        const std::vector<uint8_t> a = SendImage("first");
        const std::vector<uint8_t> b = SendImage("Hi");
        CP_SubmitMessageSend(a.data());
        EXPECT_FALSE(SDM_IsSendPending());  // asked to abort
        EXPECT_EQ(CP_GetDataSendState(), CP_SEND_WAITING);
        SDM_SetSendHeld(true);  // still winding down
        CP_SubmitMessageSend(b.data());
        EXPECT_TRUE(SDM_IsSendPending());  // not asked a second time
        EXPECT_EQ(SDM_GetSendState(), SDM_STATE_IDLE);  // nothing handed to the service yet

        SDM_SetSendHeld(false);
        CP_PostDataSendDone();
        RunPers();
        EXPECT_EQ(SDM_GetSendState(), SDM_STATE_SENDING);
        EXPECT_EQ(CP_GetDataSendState(), CP_SEND_IDLE);
        const auto sent = chtest::CpSent();
        ASSERT_EQ(sent.size(), 1u);
        ASSERT_EQ(sent[0].number, RDS_MSG_SHORT_DATA);
        // The second request went out: its frame carries "Hi".
        const auto* frame = OS_U32ToPtr<const uint16_t>(be::Get32(sent[0].body.data() + 16));
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame[0], 0x7344);
        EXPECT_EQ(frame[6], 0x3248);
        EXPECT_EQ(frame[7], 0x6900);
        PERS_SlotRelease(sent[0].body[4]);  // no reply comes in this test

        // A new busy period asks again.
        CP_SubmitTransaction(Filled(1, CP_DATA_TRANSACTION_BYTES).data());
        EXPECT_FALSE(SDM_IsSendPending());
        EXPECT_EQ(CP_GetDataSendState(), CP_TRANSACTION_WAITING);
        CP_DataSendDone();
        EXPECT_EQ(RDS_GetChannelLog()->transactions_started, 1u);
        EXPECT_FALSE(drvtest::Reported(CP_ERR_DATA_SEND_STATE));
        chtest::End();
    });
    EXPECT_FALSE(r.fatal);
}

TEST_F(DataSession, SubmissionWhileAServiceRunsLeavesItsRequestAlone) {
    const auto r = drvtest::OnBoard([] {
        Fresh();
        const std::vector<uint8_t> first = Filled(0x20, CP_DATA_TRANSACTION_BYTES);
        CP_SubmitTransaction(first.data());
        ASSERT_TRUE(RDS_IsTransactionActive());
        std::vector<uint8_t> handed(CP_HandedTransaction(), CP_HandedTransaction() + CP_DATA_TRANSACTION_BYTES + 1);
        const_cast<uint8_t*>(CP_HandedTransaction())[CP_DATA_TRANSACTION_BYTES] = 7;  // the service keeps a byte
        handed[CP_DATA_TRANSACTION_BYTES] = 7;
        CP_SubmitTransaction(Filled(0x90, CP_DATA_TRANSACTION_BYTES).data());
        EXPECT_EQ(std::vector<uint8_t>(CP_HandedTransaction(), CP_HandedTransaction() + CP_DATA_TRANSACTION_BYTES + 1),
                  handed);
        EXPECT_EQ(CP_GetDataSendState(), CP_TRANSACTION_WAITING);
        chtest::End();
    });
    EXPECT_FALSE(r.fatal);
}

TEST_F(DataSession, HopsRunTheServicesStepsInThePersTask) {
    const auto r = drvtest::OnBoard([] {
        Fresh();
        SDM_SetSendHeld(true);
        CP_PostSendStep1();
        CP_PostSendStep3(7);
        EXPECT_EQ(RDS_GetStandInLog()->sdm_events[0], 0u);  // not before the task runs
        RunPers();
        SDM_SetSendHeld(false);
        static const uint8_t kSession[16] = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};  // the current channel
        RDS_StartTransaction(kSession);
        CP_PostSendStep2();
        CP_PostSendStep3(7);
        RunPers();
        const RDS_StandInLog* log = RDS_GetStandInLog();
        EXPECT_EQ(log->sdm_events[0], 1u);
        EXPECT_EQ(log->sdm_events[1], 0u);
        EXPECT_EQ(log->sdm_events[2], 1u);
        EXPECT_EQ(log->rds_events[0], 0u);
        EXPECT_EQ(log->rds_events[1], 1u);
        EXPECT_EQ(log->rds_events[2], 1u);
        EXPECT_EQ(CP_MaybeAbortMessageSend(5), 5u);
        // The runner's session (a header without parameters: mode 0) ends
        // done once the "PERS task" has run its steps.
        EXPECT_FALSE(RDS_IsTransactionActive());
        EXPECT_TRUE(CP_IsDataSendIdle());
        chtest::End();
    });
    EXPECT_FALSE(r.fatal);
}

TEST_F(DataSession, NotificationsCarryTheirWords) {
    const auto r = drvtest::OnBoard([] {
        Fresh();
        const std::vector<uint8_t> result = Filled(3, CP_DATA_RESULT_BYTES);
        CP_NotifyDataResult(result.data());
        CP_NotifyDataWord(0x01020304);
        CP_NotifyDataPair(5, 0xA0B0C0D0);
        std::vector<std::vector<uint8_t>> bodies;
        EXPECT_EQ(PersPosted(&bodies), (std::vector<uint16_t>{CP_MSG_DATA_RESULT, CP_MSG_DATA_WORD, CP_MSG_DATA_PAIR}));
        ASSERT_EQ(bodies.size(), 3u);
        EXPECT_EQ(bodies[0], result);
        EXPECT_EQ(bodies[1], (std::vector<uint8_t>{1, 2, 3, 4}));
        EXPECT_EQ(bodies[2], (std::vector<uint8_t>{0, 0, 0, 5, 0xA0, 0xB0, 0xC0, 0xD0}));
        chtest::End();
    });
    EXPECT_FALSE(r.fatal);
}

}  // namespace

}  // namespace cp_data_session_test
