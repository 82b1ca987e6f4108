// The serial command interface's 'a' and 's' sends on a radio that is on a
// conventional channel: the command starts a data transaction of kind 10,
// whose start hands the bytes to the message-send service; the service's
// outcome ends the transaction, a failure also sends event frame 0x02.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "data_services/rds_requests.h"
#include "data_services/sdm_send.h"
#include "maintenance/sci_commands.h"
#include "maintenance/sci_datasend.h"
#include "maintenance/sci_link.h"
#include "maintenance/sci_transparent.h"
#include "net/portmgr.h"
#include "pers/pers_slots.h"
#include "pers/pers_startup.h"
#include "signalling/ffsk/ffsk_link.h"
#include "tests/callproc/context/channel_support.h"
#include "tests/callproc/context/job_channel.h"
#include "tests/drivers/board_start.h"
#include "tests/pers/pers_slot_reply.h"
#include "tests/support/fake_port.h"

namespace sci_datasend_test {

namespace {

constexpr uint16_t kChannel = 1;

fakeport::FakePort g_port;

std::string Checked(const std::string& s) {
    uint8_t sum = 0;
    for (char ch : s) sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(ch));
    char tail[3];
    std::snprintf(tail, sizeof tail, "%02X", static_cast<unsigned>(static_cast<uint8_t>(0u - sum)));
    return s + tail;
}

std::string Frame(char type, const std::string& payload) {
    char head[4];
    std::snprintf(head, sizeof head, "%c%02X", type, static_cast<unsigned>(payload.size()));
    return Checked(head + payload);
}

std::string Result(uint32_t code) { return "." + Frame('e', "00" + std::to_string(code)) + "\r."; }

// Both tasks' queues until neither has anything.
void Turn() {
    while (drvtest::TakeMessages(OS_TASK_PERS, [](OS_Message* m) { CP_DispatchActivityMessage(m); }) != 0 ||
           jobtest::Serve()) {
    }
}

std::string Send(char type, const std::string& payload) {
    const std::string bytes = Frame(type, payload) + "\r";
    g_port.rx.insert(g_port.rx.end(), bytes.begin(), bytes.end());
    fakeport::FireRx(&g_port);
    Turn();
    std::string s(g_port.written.begin(), g_port.written.end());
    g_port.written.clear();
    return s;
}

// The radio on the channel with the message-send service enabled and the
// interface bound to port 0 and started.
void Up(bool service = true) {
    boardstart::InitTaskQueue(OS_TASK_SISCM_LOW_LATENCY);
    chtest::Begin();
    PERS_SlotsResetForTest();
    RDS_InitCpRequests();
    SDM_ResetSendService();
    jobtest::RadioOn(kChannel);
    if (service) SDM_SetEnabled(1);
    SCI_LinkResetForTest();
    SCI_CommandsResetForTest();
    SCI_TransparentResetForTest();
    PORTMGR_ResetForTest();
    PERS_SetRadioModeForTest(PERS_MODE_CONVENTIONAL);
    g_port = fakeport::FakePort{};
    fakeport::InitFake(&g_port, 0);
    PORTMGR_TestSetPort(0, PORTMGR_NO_FUNCTION, &g_port.header);
    PORTMGR_BindService(0, SCI_FUNCTION, &SCI_ServiceOps);
    OS_Message started{sizeof(OS_Message), SCI_MSG_STARTED, 0};
    SCI_OnPersMessage(&started);
    Turn();
    g_port.written.clear();
}

void Down() {
    SCI_LinkResetForTest();
    SCI_CommandsResetForTest();
    PORTMGR_ResetForTest();
    jobtest::RadioOff();
    chtest::End();
}

// The request slot of the link send handed to the "CP task".
uint8_t SentSlot() {
    std::vector<jobtest::CpMessage> sends;
    for (const auto& m : jobtest::CpLog()) {
        if (m.number == FFSK_MSG_SEND) sends.push_back(m);
    }
    EXPECT_EQ(sends.size(), 1u);
    if (sends.empty()) return 0xFF;
    std::vector<uint8_t> whole(sizeof(OS_Message), 0);
    whole.insert(whole.end(), sends[0].body.begin(), sends[0].body.end());
    RDS_CpRequestHeader h{};
    RDS_DecodeCpRequestHeader(whole.data(), &h);
    return h.slot;
}

void Reply(uint16_t number, uint8_t slot) {
    perstest::SlotReply(number, slot);
    Turn();
}

class SciDataSend : public chtest::ChannelFixture {};

TEST_F(SciDataSend, ShortSendRunsAsATransactionUntilTheServiceIsDone) {
    const auto r = drvtest::OnBoard([] {
        Up();
        EXPECT_EQ(Send('s', "05" "00000042" "abc"), ".");
        EXPECT_EQ(CP_GetContextType(), SCI_DATA_SEND_KIND);
        EXPECT_EQ(SCI_GetTransparentState(), SCI_TS_ATTACHING);
        // The short form: the address, then the payload; the value is the
        // sender's time in 20 ms units.
        uint32_t n = 0;
        const uint16_t* w = SDM_GetLastFrame(&n);
        ASSERT_GE(n, 8u);
        EXPECT_EQ(w[1], (3 + 13) << 8);
        EXPECT_EQ(w[2], 5 << 8 | '0');
        EXPECT_EQ(w[6], '2' << 8 | 'a');
        EXPECT_EQ(w[7], 'b' << 8 | 'c');
        // While it runs the link is not free.
        EXPECT_EQ(Send('s', "05" "00000042" "abc"), Result(5));
        const uint32_t frames = SCI_GetLinkLog()->frames;
        Reply(PERS_MSG_SLOT_DONE, SentSlot());
        if (SDM_GetSendState() == SDM_STATE_WAITING) {
            SDM_OnAckReceived();  // an acknowledgement was asked: it arrives
            Turn();
        }
        EXPECT_NE(CP_GetContextType(), SCI_DATA_SEND_KIND);
        EXPECT_EQ(SCI_GetLinkLog()->frames, frames);  // no event frame
        EXPECT_TRUE(SDM_IsLinkFree());
        Down();
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

TEST_F(SciDataSend, AddressedSendThatFailsSendsEvent02AndEnds) {
    const auto r = drvtest::OnBoard([] {
        Up();
        // Frame type 0, subtype 03, the address, the payload; a CR within
        // the declared length is payload.
        EXPECT_EQ(Send('a', "02" "003" "00000042" "he\rlo"), ".");
        EXPECT_EQ(CP_GetContextType(), SCI_DATA_SEND_KIND);
        uint32_t n = 0;
        const uint16_t* w = SDM_GetLastFrame(&n);
        ASSERT_GE(n, 9u);
        EXPECT_EQ(w[0], 0x7303);
        EXPECT_EQ(w[6], '2' << 8 | 'h');
        EXPECT_EQ(w[7], 'e' << 8 | '\r');
        EXPECT_EQ(w[8], 'l' << 8 | 'o');
        Reply(PERS_MSG_SLOT_FAILED, SentSlot());
        EXPECT_EQ(SCI_GetLinkLog()->last_letter, 0x02);
        EXPECT_NE(CP_GetContextType(), SCI_DATA_SEND_KIND);
        EXPECT_TRUE(SDM_IsLinkFree());
        Down();
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

TEST_F(SciDataSend, RefusalsBeforeAnyTransaction) {
    const auto r = drvtest::OnBoard([] {
        Up(false);  // no message-send service
        EXPECT_EQ(Send('s', "05" "00000042"), Result(6));
        SDM_SetEnabled(1);
        EXPECT_EQ(Send('s', "x5" "00000042"), Result(3));
        SCI_SetTransparentState(SCI_TS_SENDING);  // transparent data in flight
        EXPECT_EQ(Send('a', "05" "003" "00000042"), Result(5));
        EXPECT_NE(CP_GetContextType(), SCI_DATA_SEND_KIND);
        Down();
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

}  // namespace

}  // namespace sci_datasend_test
