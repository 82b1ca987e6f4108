// One radio in loopback: a data block the FFSK link sends is replayed into
// the link as received words (six a delivery, as the DSP hands them over),
// the link posts it as a block, and the message layer checks and routes it
// to the data-message service. The send side's frame and check word must be
// what the receive side accepts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "callproc/core/cp_sig_adapter.h"
#include "drivers/driver_support.h"
#include "signalling/codeword/sig_owner.h"
#include "signalling/ffsk/ffsk_link.h"
#include "signalling/ffsk/ffsk_msg.h"
#include "signalling/ffsk/sig_switchboard.h"
#include "signalling/modem_recorder.h"
#include "signalling/tx_recorder.h"
#include "system/be_bytes.h"
#include "system/os_task.h"

namespace ffsk_loopback_test {

namespace {

using drvtest::OnBoard;

std::vector<uint16_t> g_unpacked;
std::string g_calls;

const FMSG_DataService kService = {
    [] { return uint32_t{1}; },
    [](char* text8) { std::memcpy(text8, "00000042", 8); },
    [] { return uint16_t{0}; },
    nullptr,
    nullptr,
    [](FMSG_MsgRecord* r, const uint16_t* frame, uint32_t, uint32_t) {
        // The frame begins at its byte count, with the sync words already gone, so its span is
        // worked out from frame[0]. For 9 bytes that is 1 + (9 + 1) / 2 + 1 = 7 words: the count,
        // five data words and the check word.
        g_unpacked.assign(frame, frame + 1 + (frame[0] + 1) / 2 + 1);
        // Same text as the identity slot above gives; any other address would fail the filter and
        // the block would not be delivered.
        std::memcpy(r->address, "00000042", 8);
        // The delivered length comes out 10 above this value, hence the deliver:16 expected below.
        r->length = 6;
        return true;
    },
    [](FMSG_MsgRecord*, uint8_t, uint32_t length, uint32_t mode, uint32_t) {
        g_calls += "deliver:" + std::to_string(length) + ":" + std::to_string(mode) + " ";
    },
    nullptr,
    nullptr,
    nullptr,
};

// Used in both directions: the outgoing frame is built in it, and the received block is stored in
// it afterwards.
uint16_t g_buffer[300];

TEST(FfskLoopback, SentBlockIsReceivedCheckedAndRouted) {
    const auto r = OnBoard([] {
        SIG_OwnerResetForTest();
        CP_SigAdapterResetForTest();
        FFSK_ResetForTest();
        FMSG_ResetForTest();
        SIG_SwitchboardResetForTest();
        SIG_SetType(SIG_TYPE_FFSK);
        modemrec::Install();
        txrec::Install();
        FMSG_SetDataService(&kService);
        // Mode 0 takes a plain class 0 block down the data path to kService; in mode 1 a short one
        // would go to the link service instead.
        FMSG_SetLinkModeForTest(0);
        drvtest::TakeMessages(OS_TASK_PERS, [](OS_Message*) {});

        uint8_t attach[20] = {};
        *reinterpret_cast<OS_Message*>(attach) = OS_Message{sizeof attach, FFSK_MSG_ATTACH, OS_MSG_KIND_QUEUED};
        be::Put32(attach + 8, OS_PtrToU32(g_buffer));
        be::Put16(attach + 12, 300);
        FFSK_AttachBuffer(reinterpret_cast<OS_Message*>(attach));

        // The data services' message: header "s" class 0, then 7 bytes.
        const std::vector<uint16_t> data = {0x7300, 0x4142, 0x4344, 0x4546, 0x4700};
        std::copy(data.begin(), data.end(), g_buffer);
        uint8_t send[56] = {};
        *reinterpret_cast<OS_Message*>(send) = OS_Message{sizeof send, FFSK_MSG_SEND, OS_MSG_KIND_QUEUED};
        // Nine bytes fill four words and the high half of the fifth. Byte 38 is the mode and byte
        // 39 asks for the check word; the flags stay zero, so this is a data block and not
        // codeword blocks.
        be::Put16(send + 36, 9);
        send[38] = 2;
        send[39] = 1;
        FFSK_SendRequest(reinterpret_cast<OS_Message*>(send));
        ASSERT_NE(txrec::S().callback, nullptr);
        // The order is that of a real transmission: keyed, modem ready, words fetched until the
        // link has none, end reported. The end puts the link back to hunting, which the replay
        // below depends on.
        txrec::S().callback(1);
        SIG_NotifyTxReady();
        for (int i = 0; i < 10 && FFSK_GetState() != FFSK_ST_SEND_EMPTY; ++i) SIG_NotifyTxDataWanted();
        SIG_NotifyTxEnded();
        std::vector<uint16_t> numbers;
        drvtest::TakeMessages(OS_TASK_PERS, [&](OS_Message* m) { numbers.push_back(m->number); });
        EXPECT_EQ(numbers, std::vector<uint16_t>{FFSK_EVT_TX_ENDED});
        ASSERT_EQ(FFSK_GetState(), FFSK_ST_HUNT);

        // The modem gives the words back, six to a delivery.
        const std::vector<uint16_t> sent = modemrec::S().sent;
        ASSERT_EQ(sent.size(), 3u + 5u + 1u);
        // Nine words make deliveries of six and three, with byte counts 12 and 6. The split falls
        // after the third data word, so the link must keep its place in the block between
        // deliveries.
        for (size_t at = 0; at < sent.size(); at += 6) {
            uint8_t body[SIG_RX_WORDS_BODY] = {};
            const size_t n = std::min<size_t>(6, sent.size() - at);
            be::Put16(body, static_cast<uint16_t>(2 * n));
            for (size_t i = 0; i < n; ++i) be::Put16(body + 2 + 2 * i, sent[at + i]);
            SIG_DeliverRxWords(body);
        }
        numbers.clear();
        drvtest::TakeMessages(OS_TASK_PERS, [&](OS_Message* m) {
            numbers.push_back(m->number);
            FMSG_RouteMessage(m);
        });
        // The last number is posted by the message layer while the first two are being routed, and
        // the same drain picks it up.
        EXPECT_EQ(numbers, (std::vector<uint16_t>{FFSK_EVT_RX_STARTED, FFSK_MSG_BLOCK, FMSG_EVT_RX_STARTED}));
        EXPECT_EQ(g_calls, "deliver:16:0 ");
        ASSERT_EQ(g_unpacked.size(), 7u);
        EXPECT_EQ(g_unpacked[0], 9);
        // Without count and check word the data matches what was sent, except that the unused low
        // half of the last word was filled with 0x55: 0x4700 became 0x4755.
        EXPECT_EQ(std::vector<uint16_t>(g_unpacked.begin() + 1, g_unpacked.end() - 1),
                  (std::vector<uint16_t>{0x7300, 0x4142, 0x4344, 0x4546, 0x4755}));
        modemrec::Remove();
        txrec::Remove();
        SIG_OwnerResetForTest();
        FFSK_ResetForTest();
        FMSG_ResetForTest();
        CP_SigAdapterResetForTest();
    });
    EXPECT_FALSE(r.fatal);
}

}  // namespace

}  // namespace ffsk_loopback_test
