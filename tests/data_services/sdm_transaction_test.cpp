// The message-send service's sends as data transactions: call processing
// makes the transaction current on the channel, the service sends the
// payload as raw bytes marked with the send mode, and the sender hears
// accepted and then the frame's outcome.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "data_services/sdm_send.h"
#include "pers/pers_slots.h"
#include "signalling/ffsk/ffsk_link.h"
#include "system/be_bytes.h"
#include "system/os_ptr32.h"
#include "tests/callproc/context/channel_support.h"
#include "tests/callproc/context/job_channel.h"

namespace sdm_transaction_test {

namespace {

// The radio is switched on for this channel and the send description names it too; the two have to
// agree.
constexpr uint16_t kChannel = 1;

std::vector<std::string> g_log;
void Accepted(uint32_t v) { g_log.push_back("accepted " + std::to_string(v)); }
void Refused(uint32_t v) { g_log.push_back("refused " + std::to_string(v)); }
void Sent(uint32_t v) { g_log.push_back("sent " + std::to_string(v)); }
void Failed(uint32_t v) { g_log.push_back("failed " + std::to_string(v)); }
void Ended(uint32_t v) { g_log.push_back("ended " + std::to_string(v)); }
constexpr RDS_ResultCallbacks kCallbacks{Accepted, Refused, Sent, Failed, Ended};

class SendTransaction : public chtest::ChannelFixture {
protected:
    // The base class makes its changes first, and these settings for records 0 and 1 are added on
    // top of them.
    void Edit(chtest::ConfigEdit& c) override {
        chtest::ChannelFixture::Edit(c);
        for (uint32_t r = 0; r < 2; ++r) c.Set(0x01156A, r, {1}).Set(0x011576, r, {1});
    }
};

struct Case {
    uint32_t send_mode;
    uint32_t kind;         // the transaction's context type
    // The expected low byte of frame word 6, which is the first payload byte with the mode's mark
    // in it. For "a", 0x61, mode 5 adds 0x08 and gives 0x69, modes 3 and 4 add 0x04 and give 0x65,
    // and modes 1 and 2 leave it as it is.
    uint8_t first_byte;    // payload byte 9 as sent ('a' = 0x61 given)
    uint8_t short_mode;    // the 0x180A payload's short-send mode
};
// The lambda run on the board captures nothing, so the current case reaches it through this
// global.
Case g_case;

TEST_F(SendTransaction, SendsThePayloadMarkedWithItsMode) {
    SetUp();
    const Case cases[] = {
        {5, 6, 0x61 | 0x08, 0},
        {3, 8, 0x61 | 0x04, 0},
        {4, 9, 0x61 | 0x04, 0},
        {1, 7, 0x61, 1},  // sent as mode 2
        {2, 5, 0x61, 1},
    };
    for (const Case& c : cases) {
        g_case = c;
        SCOPED_TRACE("send mode " + std::to_string(c.send_mode));
        const auto r = drvtest::OnBoard([] {
            chtest::Begin();
            PERS_SlotsResetForTest();
            RDS_InitCpRequests();
            SDM_ResetSendService();
            jobtest::RadioOn(kChannel);
            // The reset above leaves the service off. Without this line the transaction would be
            // refused with 2, as the next test shows.
            SDM_SetEnabled(1);
            g_log.clear();
            const std::string bytes = "00000042" "abc";
            // The description only points at the bytes, so they must stay alive while the jobs
            // below are served. The length covers address and payload together, 8 + 3 = 11.
            const SDM_SendDescription d{kChannel, 0, 0, 0, static_cast<uint16_t>(bytes.size()),
                                        reinterpret_cast<const uint8_t*>(bytes.data()), 0, g_case.send_mode};
            SDM_StartSendTransaction(&d, &kCallbacks);
            // The jobs are served until none is left, because the frame goes out only after call
            // processing has made the transaction current.
            while (jobtest::Serve()) {
            }
            EXPECT_EQ(CP_GetContextType(), g_case.kind) << "mode " << g_case.send_mode;
            std::vector<uint8_t> sent;
            // The last send message in the log is kept. Its body does not include the message
            // header, which matters for the offsets used below.
            for (const auto& m : jobtest::CpLog()) {
                if (m.number == FFSK_MSG_SEND) sent = m.body;
            }
            ASSERT_FALSE(sent.empty()) << "mode " << g_case.send_mode;
            // Before any reply from the link the sender has heard the acceptance and nothing else.
            ASSERT_EQ(g_log, (std::vector<std::string>{"accepted 1"})) << "mode " << g_case.send_mode;
            uint32_t n = 0;
            const uint16_t* w = SDM_GetLastFrame(&n);
            ASSERT_EQ(n, 8u);
            // The length is 3 + 13 = 16 in the high byte, and 7 + 3 / 2 gives the 8 words checked
            // above.
            EXPECT_EQ(w[1], (3 + 13) << 8);
            EXPECT_EQ(w[6], '2' << 8 | g_case.first_byte) << "mode " << g_case.send_mode;
            // The mark goes into the first payload byte only; "b" and "c" arrive unchanged.
            EXPECT_EQ(w[7], 'b' << 8 | 'c');
            // The link payload from byte 16 of the message (8 after the body's start).
            SDM_LinkPayload lp{};
            SDM_DecodeLinkPayload(sent.data() + RDS_CP_HEADER_BYTES - sizeof(OS_Message), &lp);
            EXPECT_EQ(lp.short_send_mode, g_case.short_mode) << "mode " << g_case.send_mode;
            // The frame's replies go to the sender: handed over, then sent
            // with the acknowledgement awaited.
            RDS_CpRequestHeader h{};
            // The header decoder counts its offsets from the start of the whole message, so zero
            // bytes stand where the logged body lacks its header.
            std::vector<uint8_t> whole(sizeof(OS_Message), 0);
            whole.insert(whole.end(), sent.begin(), sent.end());
            RDS_DecodeCpRequestHeader(whole.data(), &h);
            EXPECT_EQ(h.value, SDM_VALUE_SEND);
            uint8_t m[16] = {};
            *reinterpret_cast<OS_Message*>(m) = OS_Message{sizeof m, PERS_MSG_SLOT_DONE, OS_MSG_KIND_QUEUED};
            // The reply must name the slot taken from the request, since that is what leads it
            // back to this sender's callbacks.
            m[8] = h.slot;
            PERS_SlotReplyDone(reinterpret_cast<OS_Message*>(m));
            EXPECT_EQ(g_log, (std::vector<std::string>{"accepted 1", "sent 1"}));
            jobtest::RadioOff();
            chtest::End();
        });
        EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
    }
}

TEST_F(SendTransaction, ServiceNotIdleRefusesWith2) {
    SetUp();
    const auto r = drvtest::OnBoard([] {
        chtest::Begin();
        PERS_SlotsResetForTest();
        RDS_InitCpRequests();
        SDM_ResetSendService();
        jobtest::RadioOn(kChannel);
        // SDM_SetEnabled is left out in this test, so the service is still off when the
        // transaction is started.
        g_log.clear();  // the service is off: state 0
        const std::string bytes = "00000042" "abc";
        const SDM_SendDescription d{kChannel, 0, 0, 0, static_cast<uint16_t>(bytes.size()),
                                    reinterpret_cast<const uint8_t*>(bytes.data()), 0, 5};
        SDM_StartSendTransaction(&d, &kCallbacks);
        while (jobtest::Serve()) {
        }
        // The refusal has to be the only entry: the sender must not hear "accepted" first, and no
        // frame may reach the link.
        EXPECT_EQ(g_log, (std::vector<std::string>{"refused 2"}));
        for (const auto& m : jobtest::CpLog()) EXPECT_NE(m.number, FFSK_MSG_SEND);
        jobtest::RadioOff();
        chtest::End();
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

}  // namespace

}  // namespace sdm_transaction_test
