// The radio data services' operations for call processing and signalling:
// the dialling permission by system type, status texts, digit characters,
// the report service's scan word, the requests posted to the "CP task" and
// the data-message record filled from a block.
#include "data_services/rds_channel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "data_services/rds_services.h"
#include "data_services/rds_store.h"
#include "data_services/rds_hold.h"
#include "data_services/sdm_messages.h"
#include "data_services/sdm_send.h"
#include "signalling/codeword/sig_codeword.h"
#include "signalling/ffsk/ffsk_msg.h"
#include "system/os_task.h"
#include "pers/pers_slots.h"
#include "system/be_bytes.h"
#include "tests/drivers/driver_support.h"
#include "tests/storage/db_test_support.h"

namespace rds_channel_test {

namespace {

using codeplug::FieldSpec;
using codeplug::ImageBuilder;
using dbtest::Fields;

class RdsChannel : public dbtest::DbFixture {
protected:
    void SetUp() override {
        DbFixture::SetUp();
        RDS_ResetChannelLeastForms();
        RDS_ResetStandIns();
        SDM_ResetMessages();
    }
};

TEST_F(RdsChannel, DiallingPermissionFollowsTheEntrysSystemType) {
    // Without database 1 the getter stops, as the configuration getters do.
    EXPECT_TRUE(drvtest::OnBoard([] { RDS_ReadPermissionForType(0); }).fatal);
    ImageBuilder b(1);
    b.AddIdentity();
    // Entries: kind 1 -> detail 1 of 0x1D; kind 2 -> detail 0 of 0x40; kind 6 with
    // and without its own flag; kind 3 never.
    auto& rec = b.AddTable(0x15, 6, Fields({{0x22, FieldSpec{16, 1}}, {0x26, FieldSpec{8, 1}}, {0x4A, FieldSpec{1, 1}}}));
    const uint32_t kinds[6] = {1, 2, 6, 6, 3, 1};
    const uint32_t detail[6] = {1, 0, 0, 0, 0, 0};
    for (uint32_t e = 0; e < 6; ++e) rec.Set(0x26, e, 0, kinds[e]).Set(0x22, e, 0, detail[e]);
    rec.Set(0x4A, 2, 0, 1);
    b.AddTable(0x1D, 2, Fields({{0x12, FieldSpec{1, 1}}})).Set(0x12, 1, 0, 1);
    b.AddTable(0x40, 1, Fields({{0x04, FieldSpec{1, 1}}}));
    ASSERT_TRUE(Load(b));
    const bool expected[6] = {true, false, true, false, false, false};
    for (uint16_t e = 0; e < 6; ++e) EXPECT_EQ(RDS_ReadPermissionForType(e), expected[e]) << e;
}

TEST_F(RdsChannel, StatusTextsAndDigitCharacters) {
    const struct {
        const char* text;
        uint32_t value;
    } texts[] = {{"s1F", 0x1F}, {"sa0 more", 0xA0}, {"S1F", 0}, {"s1", 0}, {"x12", 0}, {"s1G", 0}, {"", 0}};
    for (const auto& t : texts) EXPECT_EQ(SDM_ParseStatusText(t.text), t.value) << t.text;
    const char* expected = "0123456789ABCDEF-GVQX";
    for (uint32_t code = 0; code <= 20; ++code) EXPECT_EQ(TONE_CharFromDigit(code), expected[code]) << code;
    EXPECT_EQ(TONE_CharFromDigit(21), 0);
    EXPECT_EQ(TONE_CharFromDigit(0xFFFFFFFF), 0);
}

TEST_F(RdsChannel, ReportServiceStoresAChangedScanWordOnce) {
    const auto r = drvtest::OnBoard([] {
        auto run = [] { drvtest::RunCalls(OS_TASK_PERS); };
        RDS_PostChannelWord(0, 5);
        EXPECT_EQ(RDS_GetChannelLog()->channel_words, 0u);  // runs in the "PERS task"
        run();
        RDS_PostChannelWord(0, 5);
        run();
        EXPECT_EQ(RDS_GetChannelLog()->scan_word, 5u);
        EXPECT_EQ(RDS_GetChannelLog()->scan_reports, 1u);
        RDS_PostChannelWord(3, 0);  // a channel clears the scan word
        run();
        EXPECT_EQ(RDS_GetChannelLog()->scan_word, 0u);
        EXPECT_EQ(RDS_GetChannelLog()->channel_words, 3u);
    });
    EXPECT_FALSE(r.fatal);
}

TEST_F(RdsChannel, RequestsPostedToTheCpTask) {
    const auto r = drvtest::OnBoard([] {
        std::vector<std::vector<uint8_t>> sent;
        auto take = [&] {
            sent.clear();
            drvtest::TakeMessages(OS_TASK_CP, [&](OS_Message* msg) {
                const auto* p = reinterpret_cast<const uint8_t*>(msg);
                sent.emplace_back(p, p + msg->length);
            });
        };
        // A message send: the frame goes as a 56-byte 0x180A; one at a time.
        SDM_ResetSendService();
        SDM_SetEnabled(1);
        const SDM_SendRequest request{0, 2, reinterpret_cast<const uint8_t*>("Hi"), "00000042", 3, SDM_KIND_TEXT,
                                      0, 0, 0};
        const SDM_Timing timing{0, 60};
        EXPECT_TRUE(SDM_StartSend(&request, nullptr, &timing));
        EXPECT_TRUE(SDM_IsSendPending());
        EXPECT_FALSE(SDM_StartSend(&request, nullptr, &timing));
        take();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(reinterpret_cast<const OS_Message*>(sent[0].data())->number, RDS_MSG_FFSK_SEND);
        EXPECT_EQ(sent[0].size(), RDS_SEND_REQUEST_BYTES);
        EXPECT_EQ(be::Get32(sent[0].data() + 8), SDM_VALUE_SEND);
        EXPECT_EQ(RDS_AbortServices(0), 1);  // aborts the send
        EXPECT_FALSE(SDM_IsSendPending());
        EXPECT_EQ(SDM_GetSendState(), SDM_STATE_IDLE);
        PERS_SlotRelease(sent[0][12]);  // no reply comes in this test

        // A DTMF transaction: value at 8, handle with the two transmit flags at 12, record from 16.
        uint8_t record[RDS_DTMF_RECORD_BYTES];
        for (uint32_t i = 0; i < sizeof record; ++i) record[i] = static_cast<uint8_t>(i + 1);
        EXPECT_EQ(RDS_StartDtmfTransaction(7, nullptr, 0, record, 0x01020304, 3), 0);
        take();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].size(), 36u);
        EXPECT_EQ(reinterpret_cast<const OS_Message*>(sent[0].data())->number, RDS_MSG_DTMF_TRANSACTION);
        EXPECT_EQ(be::Get32(sent[0].data() + 8), 0x01020304u);
        EXPECT_EQ(be::Get32(sent[0].data() + 12), 0x00C00000u);
        EXPECT_EQ(std::memcmp(sent[0].data() + 16, record, sizeof record), 0);
        for (uint8_t h = 1; h < RDS_DTMF_CLIENTS; ++h) EXPECT_EQ(RDS_StartDtmfTransaction(7, nullptr, 0, record, 0, 0), h);
        EXPECT_EQ(RDS_StartDtmfTransaction(7, nullptr, 0, record, 0, 0), RDS_NO_HANDLE);
        RDS_EndDtmfTransaction(2);
        EXPECT_EQ(RDS_StartDtmfTransaction(7, nullptr, 0, record, 0, 0), 2);
        take();
    });
    EXPECT_FALSE(r.fatal);
}

// The blocks of a message frame as the sending radio's message-send service
// builds it: each {byte count, data words, check word}; a frame longer than
// one block goes on in blocks that repeat word 0 with bit 0 set.
std::vector<std::vector<uint16_t>> FrameBlocks(uint8_t kind, const char* address, const std::string& payload) {
    uint16_t w[80] = {};
    const uint32_t n = SDM_FillFrame(w, kind, 3, address, reinterpret_cast<const uint8_t*>(payload.data()),
                                     static_cast<uint32_t>(payload.size()));
    const uint32_t bytes = static_cast<uint32_t>(payload.size()) + SDM_FRAME_OVERHEAD;
    std::vector<std::vector<uint16_t>> blocks;
    uint32_t next = 0;
    while (next < n) {
        std::vector<uint16_t> data;
        if (!blocks.empty()) data.push_back(static_cast<uint16_t>(w[0] | 1u));
        while (data.size() < 23 && next < n) data.push_back(w[next++]);
        const uint16_t count =
            static_cast<uint16_t>(next < n ? 46 : 2 * data.size() - (bytes % 2 != 0 ? 1 : 0));
        std::vector<uint16_t> block{count};
        block.insert(block.end(), data.begin(), data.end());
        block.push_back(SIG_CheckWordCrc15(block.data(), static_cast<uint16_t>(block.size())));
        blocks.push_back(block);
    }
    return blocks;
}

TEST_F(RdsChannel, DataMessageRecordFollowsTheMessageFrame) {
    // One block: kind 0x21 (flags 1, class 1), to "12345678", "hi".
    FMSG_MsgRecord rec{};
    auto one = FrameBlocks(0x21, "12345678", "hi");
    ASSERT_EQ(one.size(), 1u);
    ASSERT_TRUE(SDM_UnpackBlock(&rec, one[0].data(), 0, 1));
    EXPECT_EQ(std::string(rec.address, 8), "12345678");
    EXPECT_EQ(rec.length, 2);
    EXPECT_EQ(rec.assembled, 2);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(rec.text), 2), "hi");
    EXPECT_EQ(rec.word >> 24 & 7u, 1u);
    EXPECT_EQ(rec.word >> 27, 1u);

    // A 60-byte text takes two blocks: the record waits for the second.
    const std::string long_text = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWX";
    auto two = FrameBlocks(0x44, "0000****", long_text);
    ASSERT_EQ(two.size(), 2u);
    SDM_ResetRecord(&rec);
    EXPECT_FALSE(SDM_UnpackBlock(&rec, two[0].data(), 0, 1));
    EXPECT_EQ(rec.assembled, 33);
    EXPECT_EQ(rec.expected, 60);
    ASSERT_TRUE(SDM_UnpackBlock(&rec, two[1].data(), 0, 1));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(rec.text), rec.length), long_text);
    EXPECT_EQ(std::string(rec.address, 8), "0000****");
    // A frame whose later block was lost: the next frame is taken whole.
    SDM_ResetRecord(&rec);
    EXPECT_FALSE(SDM_UnpackBlock(&rec, two[0].data(), 0, 1));
    ASSERT_TRUE(SDM_UnpackBlock(&rec, one[0].data(), 0, 1));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(rec.text), rec.length), "hi");
    // A later block of another frame ends the assembly.
    SDM_ResetRecord(&rec);
    EXPECT_FALSE(SDM_UnpackBlock(&rec, two[0].data(), 0, 1));
    auto other = two[1];
    other[1] = 0x7323;
    EXPECT_FALSE(SDM_UnpackBlock(&rec, other.data(), 0, 1));
    EXPECT_EQ(rec.assembled, 0);

    // No message frame: too short, word 1's low byte set, a frame length
    // under the frame's own 13 bytes, a payload above 128 bytes.
    const uint16_t short_frame[] = {6, 0x7300, 0x3132, 0x3334};
    const uint16_t low_byte[] = {14, 0x7344, 0x0D01, 0x0331, 0x3233, 0x3435, 0x3637, 0x3800};
    const uint16_t under[] = {14, 0x7344, 0x0C00, 0x0331, 0x3233, 0x3435, 0x3637, 0x3800};
    const uint16_t too_long[] = {14, 0x7344, 0x8E00, 0x0331, 0x3233, 0x3435, 0x3637, 0x3800};
    for (const uint16_t* f : {short_frame, low_byte, under, too_long}) {
        EXPECT_FALSE(SDM_UnpackBlock(&rec, f, 0, 1)) << f[2];
        EXPECT_EQ(rec.assembled, 0);
    }
    char own[8];
    SDM_GetOwnIdentity(own);  // not configured
    EXPECT_EQ(std::string(own, 8), "00000000");
}

// The data-message service as the message layer calls it; the send state
// is idle (the layer's gate).
const FMSG_DataService kDataService = {
    [] { return 1u; },      SDM_GetOwnIdentity, SDM_GetExpectedAckWord, SDM_NoteAcknowledgement,
    SDM_TakeIdentityBlock,  SDM_UnpackBlock,    SDM_DeliverMessage,     SDM_ResetRecord,
    nullptr,                SDM_ReportStatus,
};

// A text for this radio (own identity "00000000" when none is configured)
// is delivered: the receive hold hears of it, the serial command
// interface's "s" frame holds it, and it is announced (0x2C49) and offered
// to the received message store; a text for another radio is not.
TEST_F(RdsChannel, MessageFramesReachOnlyTheirAddress) {
    const struct {
        const char* address;
        std::string text;
        bool delivered;
        uint8_t wildcard;
        const char* slot;  // the "s" frame, "" when none
    } cases[] = {
        {"00000000", "Hello from 42", true, 0, "s0DHello from 42"},
        {"00000042", "Hello from 42", false, 0, ""},
        {"0000****", "To all", true, 1, "s06To all"},
        {"00000000", std::string(60, 'x'), true, 0, ""},  // too long for the "s" frame
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address + std::string(" ") + std::to_string(c.text.size()));
        const auto r = drvtest::OnBoard([&] {
            SDM_ResetMessages();
            SDM_ResetSendService();
            RDS_ResetHold();
            RDS_HoldEnable();
            FMSG_ResetForTest();
            FMSG_SetDataService(&kDataService);
            RDS_StoreConfig store{};
            store.reset = 1;
            store.mode = 1;
            RDS_StoreStart(&store);
            drvtest::TakeMessages(OS_TASK_PERS, [](OS_Message*) {});
            for (const auto& block : FrameBlocks(SDM_KIND_TEXT, c.address, c.text)) {
                FMSG_RouteBlock(block[0], block.data(), 1, 0, FMSG_FROM_AIR);
            }
            const SDM_Delivered* d = SDM_GetDelivered();
            EXPECT_EQ(d->count, c.delivered ? 1u : 0u);
            EXPECT_EQ(RDS_GetHoldView()->state, c.delivered ? RDS_HOLD_RECEIVED : RDS_HOLD_IDLE);
            EXPECT_STREQ(reinterpret_cast<const char*>(SDM_GetReceiveSlot(0)), c.slot);
            std::vector<uint16_t> posted;
            drvtest::TakeMessages(OS_TASK_PERS, [&](OS_Message* m) { posted.push_back(m->number); });
            if (!c.delivered) {
                EXPECT_TRUE(posted.empty());
                EXPECT_EQ(RDS_StoreCount(), 0u);
                return;
            }
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(d->text), d->text_length), c.text);
            EXPECT_EQ(d->wildcard, c.wildcard);
            // The text indication, then the store's list with the text.
            ASSERT_GE(posted.size(), 2u);
            EXPECT_EQ(posted[0], FMSG_MSG_TEXT_INDICATION);
            EXPECT_NE(std::find(posted.begin(), posted.end(), RDS_MSG_STORE_LIST), posted.end());
            ASSERT_EQ(RDS_StoreCount(), 1u);
            RDS_StoreEntryView entry{};
            ASSERT_TRUE(RDS_StoreGetEntry(0, &entry));
            EXPECT_EQ(entry.kind, 3u);  // a long text
        });
        EXPECT_FALSE(r.fatal);
    }
}

}  // namespace

}  // namespace rds_channel_test
