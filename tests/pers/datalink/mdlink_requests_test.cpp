// Modem data-link requests of the "PERS task": the ten slots, the answers a
// client's status function gets, the turn listener, and whole exchanges
// through the "CP task" handlers with link configurations in database 1
// table 0x51.
#include "pers/datalink/mdlink_requests.h"

#include <gtest/gtest.h>

#include <utility>

#include "storage/db_image.h"
#include "tests/pers/datalink/mdlink_support.h"
#include "tests/pers/pers_feature_support.h"
#include "tests/storage/db_test_support.h"
#include "tools/codeplug/db_image_builder.h"

namespace mdlink_requests_test {

namespace {

using namespace mdltest;

std::vector<std::pair<uint32_t, uint32_t>> g_status;  // {slot, status}
void OnStatus(uint32_t slot, uint32_t status) { g_status.emplace_back(slot, status); }

std::vector<std::pair<char, uint32_t>> g_turns;
const PERS_LinkTurnListener kListener = {[](uint32_t s) { g_turns.emplace_back('+', s); },
                                         [](uint32_t s) { g_turns.emplace_back('-', s); }};

std::vector<Bytes> g_blocks;
void Receive(uint32_t count, const uint8_t* bytes) { g_blocks.emplace_back(bytes, bytes + count); }

// Counts the messages queued for the "CP task" and drops them.
unsigned DropCp() {
    return drvtest::TakeMessages(OS_TASK_CP, [](OS_Message*) {});
}

// Delivers 0x0C48 {status, device, slot} to the "PERS task" side.
void Deliver(uint32_t status, uint32_t device, uint32_t slot) {
    Bytes m(20);
    const OS_Message h{20, MDLINK_MSG_STATUS, 0};
    std::memcpy(m.data(), &h, sizeof h);
    be::Put32(&m[8], status);
    be::Put32(&m[12], device);
    be::Put32(&m[16], slot);
    PERS_HandleLinkStatus(reinterpret_cast<OS_Message*>(m.data()));
}

// Runs the "CP task" handlers, then hands their answers to the "PERS task".
void Exchange() {
    PumpCp();
    drvtest::TakeMessages(OS_TASK_PERS, [](OS_Message* m) {
        if (m->number == MDLINK_MSG_STATUS) PERS_HandleLinkStatus(m);
    });
}

drvtest::Result OnRequests(std::function<void()> body) {
    return OnLink([body = std::move(body)] {
        g_status.clear();
        g_turns.clear();
        g_blocks.clear();
        PERS_SetLinkTurnListener(&kListener);
        body();
    });
}

TEST(MdlinkRequests, EleventhOpenGetsNoSlotAndPostsNothing) {
    const auto r = OnRequests([] {
        for (uint32_t i = 0; i < PERS_LINK_SLOTS; ++i) {
            EXPECT_EQ(PERS_PostSlotRequest184E(static_cast<uint16_t>(i), nullptr, OnStatus), i);
        }
        EXPECT_EQ(DropCp(), 10u);
        EXPECT_EQ(PERS_PostSlotRequest184E(10, nullptr, OnStatus), PERS_LINK_NONE);
        EXPECT_EQ(DropCp(), 0u);
        // A refusal frees its slot for the next open.
        Deliver(MDLINK_ST_REFUSED, 0, 4);
        EXPECT_EQ(PERS_GetSlotValueByKey(4), 0u);  // no slot in use has the key
        EXPECT_EQ(PERS_PostSlotRequest184E(11, nullptr, OnStatus), 4u);
        // The value of a key is the link id of the slot in use that has it;
        // a key no slot has (10 or more) answers 0.
        EXPECT_EQ(PERS_GetSlotValueByKey(4), 11u);
        EXPECT_EQ(PERS_GetSlotValueByKey(7), 7u);
        EXPECT_EQ(PERS_GetSlotValueByKey(12), 0u);
    });
    EXPECT_FALSE(r.fatal);
}

// Answers by status: what the client sees and what the slots become.
TEST(MdlinkRequests, StatusAnswersUpdateSlotsAndTurn) {
    const auto r = OnRequests([] {
        PERS_PostSlotRequest184E(20, nullptr, OnStatus);  // slot 0
        PERS_PostSlotRequest184E(21, nullptr, OnStatus);  // slot 1
        DropCp();

        // Send before the device is known: 7, nothing posted.
        PERS_LinkSend(20, reinterpret_cast<const uint8_t*>("ab"), 2);
        EXPECT_EQ(DropCp(), 0u);

        Deliver(MDLINK_ST_OPENED, 0x100, 0);
        Deliver(MDLINK_ST_OPENED, 0x200, 1);
        Deliver(MDLINK_ST_OPENED, 0x300, 10);  // no slot: ignored
        PERS_LinkInfo info;
        PERS_GetLinkInfoForTest(&info);
        EXPECT_EQ(info.current, 1u);
        EXPECT_EQ(PERS_GetLinkSlotDevice(0), 0x100u);

        // A turn for the first link; the second's slot-due is ignored meanwhile.
        Deliver(MDLINK_ST_SLOT_DUE, 0x100, 0);
        Deliver(MDLINK_ST_SLOT_DUE, 0x200, 1);
        Deliver(MDLINK_ST_TURN_ENDED, 0x200, 1);  // not the turn's device
        Deliver(MDLINK_ST_TURN_ENDED, 0x100, 0);
        Deliver(MDLINK_ST_LENGTH, 0x200, 1);
        Deliver(MDLINK_ST_INDICATION, 0x999, 1);  // unknown device
        Deliver(4, 0x100, 0);

        const std::vector<std::pair<uint32_t, uint32_t>> want = {
            {0, MDLINK_ST_NO_DEVICE}, {0, MDLINK_ST_OPENED}, {1, MDLINK_ST_OPENED}, {0, MDLINK_ST_SLOT_DUE},
            {0, MDLINK_ST_TURN_ENDED}, {1, MDLINK_ST_LENGTH}};
        EXPECT_EQ(g_status, want);
        EXPECT_EQ(g_turns, (std::vector<std::pair<char, uint32_t>>{{'+', 0}, {'-', 0}}));
        EXPECT_TRUE(drvtest::Reported(PERS_ERR_LINK_STATUS));

        // Closed for a device no slot holds: no call, the current slot is gone.
        g_status.clear();
        Deliver(MDLINK_ST_CLOSED, 0x777, 0);
        EXPECT_TRUE(g_status.empty());
        PERS_GetLinkInfoForTest(&info);
        EXPECT_EQ(info.current, PERS_LINK_NONE);
        EXPECT_EQ(info.used, 2u);
        // Without a current slot, keys post nothing.
        PERS_LinkKey(')', 1);
        EXPECT_EQ(DropCp(), 0u);
    });
    EXPECT_FALSE(r.fatal);
}

// A block above the message's 80 bytes is reported and answered with 8;
// nothing is posted.
TEST(MdlinkRequests, SendAbove80BytesIsRefused) {
    const auto r = OnRequests([] {
        PERS_PostSlotRequest184E(3, nullptr, OnStatus);
        DropCp();
        Deliver(MDLINK_ST_OPENED, 0x100, 0);
        g_status.clear();
        const Bytes big(81, 7);
        PERS_LinkSend(3, big.data(), 81);
        EXPECT_EQ(DropCp(), 0u);
        EXPECT_TRUE(drvtest::Reported(PERS_ERR_LINK_SEND_LONG));
        EXPECT_EQ(g_status, (std::vector<std::pair<uint32_t, uint32_t>>{{0, MDLINK_ST_LENGTH}}));
        PERS_LinkSend(3, big.data(), 80);
        EXPECT_EQ(DropCp(), 1u);
        EXPECT_EQ(g_status.back(), (std::pair<uint32_t, uint32_t>{0, MDLINK_ST_SENT}));
    });
    EXPECT_FALSE(r.fatal);
}

class MdlinkExchange : public dbtest::DbFixture {
protected:
    // Table 0x51: entry 0 a stream link (L = 8, sync 0xB433, no whitening),
    // entry 1 of class 2.
    void LoadLinks() {
        using codeplug::FieldSpec;
        codeplug::ImageBuilder b(1);
        b.AddIdentity();
        const auto fields = dbtest::Fields({{0x00, FieldSpec{32, 1}}, {0x01, FieldSpec{32, 1}},
                                            {0x02, FieldSpec{16, 1}}, {0x03, FieldSpec{16, 1}},
                                            {0x05, FieldSpec{1, 1}},  {0x06, FieldSpec{1, 1}},
                                            {0x07, FieldSpec{1, 1}},  {0x08, FieldSpec{8, 1}},
                                            {0x09, FieldSpec{16, 1}}, {0x0A, FieldSpec{8, 1}},
                                            {0x0B, FieldSpec{1, 1}},  {0x0C, FieldSpec{16, 1}},
                                            {0x0D, FieldSpec{16, 1}}, {0x0E, FieldSpec{1, 1}},
                                            {0x0F, FieldSpec{16, 1}}});
        auto& t = b.AddTable(0x51, 2, fields);
        for (uint32_t e = 0; e < 2; ++e) {
            t.Set(0x08, e, 0, e == 0 ? 0 : 2);
            t.Set(0x09, e, 0, 8);
            t.Set(0x0A, e, 0, 1);
            t.Set(0x0F, e, 0, 0xB433);
            t.Set(0x02, e, 0, 5);
        }
        ASSERT_TRUE(Load(b));
    }
};

// Open, send, close through both tasks; an entry beyond the table and a
// class above 1 are refused in their ways.
TEST_F(MdlinkExchange, OpenSendCloseAndRefusals) {
    LoadLinks();
    perstest::WithStore([] {
        ResetLink();
        g_status.clear();
        g_blocks.clear();
        ASSERT_EQ(PERS_PostSlotRequest184E(0, Receive, OnStatus), 0u);
        Exchange();
        ASSERT_EQ(g_status, (std::vector<std::pair<uint32_t, uint32_t>>{{0, MDLINK_ST_OPENED}}));
        auto* dev = OS_U32ToPtr<MDLINK_Device>(PERS_GetLinkSlotDevice(0));
        ASSERT_TRUE(MDLINK_IsDevice(dev));
        EXPECT_EQ(dev->d.sync_word, 0xB433);
        EXPECT_EQ(dev->d.modem_type, 1u);
        EXPECT_EQ(MDLINK_GetStreamLength(), 8u);
        EXPECT_EQ(STANDIN_Count("CP_CheckSigChannelValue"), 1u);  // 0x15102 is set

        const Bytes block = {1, 2, 3, 4, 5, 6, 7, 8};
        PERS_LinkSend(0, block.data(), 8);
        Exchange();
        EXPECT_EQ(Ring(dev), block);

        PERS_LinkClose(0);
        Exchange();
        EXPECT_EQ(g_status.back(), (std::pair<uint32_t, uint32_t>{0, MDLINK_ST_CLOSED}));
        PERS_LinkInfo info;
        PERS_GetLinkInfoForTest(&info);
        EXPECT_EQ(info.used, 0u);
        EXPECT_FALSE(MDLINK_IsDevice(dev));

        // Entry 2 is beyond the table: refused, the slot freed.
        g_status.clear();
        EXPECT_EQ(PERS_PostSlotRequest184E(2, Receive, OnStatus), 0u);
        Exchange();
        EXPECT_EQ(g_status, (std::vector<std::pair<uint32_t, uint32_t>>{{0, MDLINK_ST_REFUSED}}));
        PERS_GetLinkInfoForTest(&info);
        EXPECT_EQ(info.used, 0u);

        // Entry 1 has class 2: reported, opened without a device.
        g_status.clear();
        PERS_PostSlotRequest184E(1, Receive, OnStatus);
        Exchange();
        EXPECT_TRUE(drvtest::Reported(MDLINK_ERR_CLASS));
        PERS_LinkSend(1, block.data(), 8);
        EXPECT_EQ(g_status,
                  (std::vector<std::pair<uint32_t, uint32_t>>{{0, MDLINK_ST_OPENED}, {0, MDLINK_ST_NO_DEVICE}}));

        // A start with no device is reported and registers nothing.
        PERS_LinkControl(1);
        Exchange();
        EXPECT_TRUE(drvtest::Reported(MDLINK_ERR_START_NULL));
        CP_TxUserInfo tx;
        CP_TxGetUserInfoForTest(&tx);
        EXPECT_EQ(tx.user, nullptr);
        SYSERR_ResetForTest();  // the reports above are expected
    });
}

}  // namespace

}  // namespace mdlink_requests_test
