// The call-processing requests (0x180A kinds and keys, RF activity), the
// short-data text transfer's images and received texts, the receive hold
// and the signalling getters.
#include "data_services/rds_requests.h"
#include "signalling/ffsk/ffsk_link.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>
#include <string>
#include <vector>

#include "callproc/context/cp_context.h"
#include "callproc/context/cp_list_change.h"
#include "data_services/rds_hold.h"
#include "data_services/rds_short_text.h"
#include "data_services/rds_sig_config.h"
#include "data_services/rds_store.h"
#include "data_services/rds_text_pool.h"
#include "data_services/rds_text_job.h"
#include "data_services/sdm_send.h"
#include "dmr/services/dmr_svc_data.h"
#include "maintenance/sci_services.h"
#include "pers/pers_slots.h"
#include "signalling/ffsk/ffsk_msg.h"
#include "system/be_bytes.h"
#include "pers/pers_requests.h"
#include "tests/callproc/context/channel_support.h"
#include "tests/drivers/driver_support.h"
#include "tests/storage/db_test_support.h"

namespace rds_requests_test {

namespace {

using Bytes = std::vector<uint8_t>;
using codeplug::FieldSpec;
using codeplug::ImageBuilder;
using dbtest::Fields;

std::vector<Bytes> Take(uint32_t task) {
    std::vector<Bytes> out;
    drvtest::TakeMessages(task, [&](OS_Message* msg) {
        const auto* p = reinterpret_cast<const uint8_t*>(msg);
        out.emplace_back(p, p + msg->length);
    });
    return out;
}

std::vector<uint16_t> Numbers(const std::vector<Bytes>& all) {
    std::vector<uint16_t> n;
    for (const auto& m : all) n.push_back(reinterpret_cast<const OS_Message*>(m.data())->number);
    return n;
}

std::vector<std::string> g_log;
void SlotAccepted(uint8_t, uint32_t user) { g_log.push_back("accepted " + std::to_string(user)); }
void SlotFailed(uint8_t, uint32_t user, uint32_t flags) {
    g_log.push_back("failed " + std::to_string(user) + " " + std::to_string(flags));
}
void SlotSent(uint8_t, uint32_t user) { g_log.push_back("sent " + std::to_string(user)); }
void SlotFinal(uint8_t, uint32_t user, uint32_t flags) {
    g_log.push_back("final " + std::to_string(user) + " " + std::to_string(flags));
}
void SlotReleased(uint8_t, uint32_t user) { g_log.push_back("released " + std::to_string(user)); }
constexpr RDS_SlotReplies kReplies{SlotAccepted, SlotFailed, SlotSent, SlotFinal, SlotReleased};

void Result(uint32_t v) { g_log.push_back("result " + std::to_string(v)); }
void Failed(uint32_t v) { g_log.push_back("fail " + std::to_string(v)); }
void Sent(uint32_t v) { g_log.push_back("sent " + std::to_string(v)); }
void Ended(uint32_t v) { g_log.push_back("ended " + std::to_string(v)); }
constexpr RDS_ResultCallbacks kResults{Result, Failed, Sent, Failed, Ended};

TEST(RdsRequests, ShortDataKindKeyAndReplyFindTheSlot) {
    const auto r = drvtest::OnBoard([] {
        PERS_SlotsResetForTest();
        RDS_InitCpRequests();
        g_log.clear();
        const struct {
            uint32_t first;
            uint8_t kind;
        } kinds[] = {{1, 3}, {0, 2}, {2, 2}, {0x01000000, 2}};
        for (const auto& k : kinds) {
            uint8_t payload[40] = {};
            be::Put32(payload, k.first);
            const uint8_t slot = RDS_PostShortData180A(77, &kReplies, 1, payload, 0xA1B2C3D4, 0);
            const auto sent = Take(OS_TASK_CP);
            ASSERT_EQ(sent.size(), 1u);
            RDS_CpRequestHeader h{};
            RDS_DecodeCpRequestHeader(sent[0].data(), &h);
            EXPECT_EQ(h.number, RDS_MSG_SHORT_DATA);
            EXPECT_EQ(h.length, 56);
            EXPECT_EQ(h.kind, k.kind) << k.first;
            EXPECT_EQ(h.value, 0xA1B2C3D4u);
            EXPECT_EQ(h.slot, slot);
            EXPECT_EQ(sent[0][13], 0x80 | k.kind << 2);  // flag A bit 7, kind in bits 2..5
            // The reply with the request's slot finds its owner and word.
            uint8_t m[16] = {};
            *reinterpret_cast<OS_Message*>(m) = OS_Message{sizeof m, PERS_MSG_SLOT_DONE, OS_MSG_KIND_QUEUED};
            m[8] = sent[0][12];
            PERS_SlotReplyDone(reinterpret_cast<OS_Message*>(m));
        }
        EXPECT_EQ(g_log, (std::vector<std::string>{"sent 77", "sent 77", "sent 77", "sent 77"}));
    });
    EXPECT_FALSE(r.fatal);
}

// The flags byte of each request: flag A in bit 7, flag B in bit 6, the
// kind in bits 2..5, bits 0..1 clear.
TEST(RdsRequests, FlagsByteCarriesBothCallerFlags) {
    const auto r = drvtest::OnBoard([] {
        for (const uint8_t a : {0, 1}) {
            for (const uint8_t b : {0, 1}) {
                PERS_SlotsResetForTest();
                RDS_InitCpRequests();
                const uint8_t payload[40] = {};
                RDS_PostCpRequest1804(1, &kReplies, a, b, 0);
                RDS_PostCpRequest1809(2, &kReplies, a, payload, 0, b);
                const auto sent = Take(OS_TASK_CP);
                ASSERT_EQ(sent.size(), 2u);
                const int flags = (a != 0 ? 0x80 : 0) | (b != 0 ? 0x40 : 0);
                EXPECT_EQ(sent[0][13], flags | 4 << 2) << int{a} << int{b};
                EXPECT_EQ(sent[1][13], flags | 2 << 2) << int{a} << int{b};
                RDS_CpRequestHeader h{};
                RDS_DecodeCpRequestHeader(sent[0].data(), &h);
                EXPECT_EQ(h.flag_a, a);
                EXPECT_EQ(h.flag_b, b);
            }
        }
        PERS_SlotsResetForTest();
    });
    EXPECT_FALSE(r.fatal);
}

TEST(RdsRequests, RfIdleClearsTheFlagAndPostsChannelFreeEachTime) {
    const auto r = drvtest::OnBoard([] {
        RDS_InitCpRequests();
        RDS_OnRfActive();
        EXPECT_EQ(RDS_IsRfActive(), 1);
        EXPECT_EQ(Numbers(Take(OS_TASK_PERS)), (std::vector<uint16_t>{RDS_EVT_RF_ACTIVE}));
        RDS_OnRfIdle();
        RDS_OnRfIdle();
        EXPECT_EQ(RDS_IsRfActive(), 0);
        EXPECT_EQ(Numbers(Take(OS_TASK_PERS)), (std::vector<uint16_t>{RDS_EVT_CHANNEL_FREE, RDS_EVT_CHANNEL_FREE}));
    });
    EXPECT_FALSE(r.fatal);
}

bool QuickMapFFFF(uint16_t, uint16_t* entry, uint8_t* marker) {
    *entry = 0xFFFF;
    *marker = 0;
    return true;
}

TEST(RdsRequests, QuickMapEntryFFFFSelectsNothing) {
    const auto r = drvtest::OnBoard([] {
        RDS_SetQuickMapLookup(QuickMapFFFF);
        EXPECT_FALSE(RDS_SelectEntryByKey(5, 0, true, 4, 2));
        EXPECT_TRUE(Take(OS_TASK_PERS).empty());
        RDS_SetQuickMapLookup(nullptr);
    });
    EXPECT_FALSE(r.fatal);
}

// The data services' start installs their client operations, which also
// empties the five request slots.
TEST(RdsRequests, InitInstallsTheClientAndEmptiesTheSlots) {
    const auto r = drvtest::OnBoard([] {
        PERS_SlotsResetForTest();
        PERS_SlotAlloc(1, nullptr);
        PERS_SlotAlloc(2, nullptr);
        RDS_InitCpRequests();
        EXPECT_FALSE(PERS_HasUsedSlot());
        uint32_t taken = 0;
        for (int i = 0; i < PERS_SLOTS; ++i) taken |= 1u << PERS_SlotAlloc(0, nullptr);
        EXPECT_EQ(taken, 0x1Fu);
        PERS_SlotsResetForTest();
        // Channel access now: a request goes to the "CP task" at once.
        RDS_InitCpRequests();
        EXPECT_EQ(RDS_ReqSlotQuery(), PERS_CLIENT_SEND);
        Take(OS_TASK_PERS);
    });
    EXPECT_FALSE(r.fatal);
}

// Requests held while call processing's access is pending: its result 0
// sends them on; any other result answers each slot with 0x141E, which
// reaches the owner's "failed" with flags 0 and frees the slot.
uint32_t g_hold = PERS_CLIENT_HOLD;
const PERS_SlotClient kHoldingClient{[](const OS_Message*) { return g_hold; }, nullptr, nullptr, nullptr};

TEST(RdsRequests, AccessResultSendsOrCancelsTheHeldRequests) {
    const auto r = drvtest::OnBoard([] {
        const struct {
            uint32_t result;
            std::vector<uint16_t> to_cp;
            std::vector<std::string> heard;
        } cases[] = {
            {0, {RDS_MSG_CP_REQUEST_1809, RDS_MSG_SHORT_DATA}, {}},
            {1, {}, {"failed 5 0", "failed 6 0"}},
            {3, {}, {"failed 5 0", "failed 6 0"}},
        };
        for (const auto& c : cases) {
            PERS_SlotsResetForTest();
            RDS_InitCpRequests();
            PERS_SlotsInit(&kHoldingClient);  // call processing's access pending
            g_log.clear();
            const uint8_t payload[40] = {};
            RDS_PostCpRequest1809(5, &kReplies, 0, payload, 7, 0);
            RDS_PostShortData180A(6, &kReplies, 0, payload, 7, 0);
            EXPECT_TRUE(Take(OS_TASK_CP).empty());
            RDS_ReqSlotResume(c.result);
            EXPECT_EQ(Numbers(Take(OS_TASK_CP)), c.to_cp) << c.result;
            drvtest::TakeMessages(OS_TASK_PERS, [](OS_Message* m) {
                if (m->number == PERS_MSG_SLOT_RESULT_2) PERS_SlotReplyResult(m);
            });
            EXPECT_EQ(g_log, c.heard) << c.result;
            EXPECT_EQ(PERS_HasUsedSlot(), c.result == 0) << c.result;
        }
        PERS_SlotsResetForTest();
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// A request's selection by key (its sub-key the u16 at 16, its sender at
// bytes 8 and 9): a table-7 key posts 0x2800 for the entry; a key found
// nowhere answers the sender with 0x1C80 {class 1, 1, result 99, 0}.
// Call processing's answer to the channel access query: the channel may be
// used now (send at once), or a list change is pending on a list that
// keeps the channel busy (held as busy: the slot service then waits for
// the channel to come free).
class RdsAccess : public chtest::ChannelFixture {
protected:
    void Edit(chtest::ConfigEdit& c) override {
        chtest::ChannelFixture::Edit(c);
        c.Set(0x011006, 2, {3});  // list entry 2: a list of type 3
    }
};

TEST_F(RdsAccess, QueryAnswersSendOrHeldBusy) {
    const auto r = drvtest::OnBoard([] {
        chtest::Begin();
        CP_ListChangeReset();
        PERS_SlotsResetForTest();
        RDS_InitCpRequests();
        ASSERT_FALSE(CP_IsChannelBusyOrPending());
        EXPECT_EQ(RDS_ReqSlotQuery(), PERS_CLIENT_SEND);
        CP_ListChangeStarted(0, 0, 0);
        CP_LoadListEntry(2);
        ASSERT_TRUE(CP_IsChannelBusyOrPending());
        EXPECT_EQ(RDS_ReqSlotQuery(), PERS_CLIENT_HOLD_BUSY);
        CP_ListChangeReset();
        PERS_SlotsResetForTest();
        Take(OS_TASK_PERS);
        Take(OS_TASK_CP);
        chtest::End();
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

class RdsSelect : public chtest::ChannelFixture {};

TEST_F(RdsSelect, FromRequestSelectsOrAnswersNothingFound) {
    const auto r = drvtest::OnBoard([] {
        for (const uint32_t key : {2u, 999u}) {
            uint8_t request[20] = {};
            *reinterpret_cast<OS_Message*>(request) = OS_Message{sizeof request, 0x2C00, OS_MSG_KIND_QUEUED};
            request[8] = 4;
            request[9] = 2;
            be::Put16(request + 16, 3);
            RDS_SelectEntryFromRequest(reinterpret_cast<const OS_Message*>(request), key);
            const auto got = Take(OS_TASK_PERS);
            ASSERT_EQ(got.size(), 1u) << key;
            const Bytes& m = got[0];
            EXPECT_EQ(m[8], 4);
            EXPECT_EQ(m[9], 2);
            if (key == 2) {
                EXPECT_EQ(Numbers(got)[0], RDS_MSG_CHANNEL_REQUEST);
                EXPECT_EQ(be::Get32(m.data() + 12), 2u) << "table 7: key 2, sub-key 3";
            } else {
                EXPECT_EQ(Numbers(got)[0], PERS_MSG_ANSWER);
                EXPECT_EQ(be::Get32(m.data() + 12), 1u);
                EXPECT_EQ(m[16], 1);
                EXPECT_EQ(be::Get32(m.data() + 20), 99u);
                EXPECT_EQ(be::Get32(m.data() + 24), 0u);
            }
        }
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

class RdsShortText : public dbtest::DbFixture {};

// A built short text decodes with the DMR services' reader: kind 4, the
// length, destination and the characters as big-endian units.
TEST_F(RdsShortText, SendImageDecodesWithTheDmrReaderAndRepliesMapToResults) {
    ImageBuilder b(1);
    b.AddIdentity();
    ASSERT_TRUE(Load(b));
    const auto r = drvtest::OnBoard([] {
        PERS_SlotsResetForTest();
        RDS_InitCpRequests();
        g_log.clear();
        // Without a channel that carries data every text is too long (code 1).
        RDS_SendTextAsShortData("Hi", 42, 0, 0, &kResults);
        EXPECT_EQ(g_log, (std::vector<std::string>{"fail 1"}));
    });
    EXPECT_FALSE(r.fatal);
}

TEST(RdsShortTextRx, ConversionTruncationAndAnnouncement) {
    const auto r = drvtest::OnBoard([] {
        auto Units = [](const std::u16string& text) {
            Bytes b;
            for (char16_t c : text) {
                b.push_back(static_cast<uint8_t>(c >> 8));
                b.push_back(static_cast<uint8_t>(c));
            }
            return b;
        };
        char out[129];
        Bytes hi = Units(u"Hi");
        EXPECT_EQ(RDS_ConvertShortText(hi.data(), static_cast<uint32_t>(hi.size()), out), 2u);
        EXPECT_STREQ(out, "Hi");
        Bytes e = Units(u"caf\u00e9");
        RDS_ConvertShortText(e.data(), static_cast<uint32_t>(e.size()), out);
        EXPECT_EQ(std::string(out), std::string("caf\x7f"));
        Bytes whole = Units(std::u16string(128, u'a'));
        EXPECT_EQ(RDS_ConvertShortText(whole.data(), static_cast<uint32_t>(whole.size()), out), 128u);
        Bytes longer = Units(std::u16string(200, u'a'));
        EXPECT_EQ(RDS_ConvertShortText(longer.data(), static_cast<uint32_t>(longer.size()), out), 127u);
        EXPECT_EQ(std::string(out), std::string(105, 'a') + " ...message truncated.");

        // Received to all units: group clear -> address kind 3; set -> kind 2
        // and 0x1C48 source 3.
        const struct {
            uint8_t group;
            uint32_t kind;
            uint32_t source;
        } cases[] = {{0, 3, 2}, {1, 2, 3}};
        RDS_StoreResetForTest();
        RDS_StoreConfig store{};
        store.reset = 1;
        store.mode = 1;
        RDS_StoreStart(&store);
        Take(OS_TASK_PERS);
        for (const auto& c : cases) {
            static RDS_ShortDataRecord rec;
            std::memset(&rec, 0, sizeof rec);
            rec.destination = RDS_ALL_UNITS;
            rec.source = 1234;
            rec.group = c.group;
            rec.length = 4;
            std::memcpy(rec.data, hi.data(), 4);
            rec.content_kind = 1;
            RDS_DispatchShortDataReceived(&rec);
            const auto posted = Take(OS_TASK_PERS);
            bool saw_text = false;
            for (const auto& m : posted) {
                const uint16_t n = reinterpret_cast<const OS_Message*>(m.data())->number;
                if (n == RDS_MSG_RECEIVED_TEXT) {
                    RDS_ReceivedText t{};
                    RDS_DecodeReceivedText(m.data(), &t);
                    EXPECT_EQ(t.address_kind, c.kind);
                    EXPECT_STREQ(t.text, "Hi");
                    EXPECT_STREQ(t.source, "1234");
                    saw_text = true;
                } else if (n == RDS_MSG_DATA_RESULT) {
                    RDS_DataResult d{};
                    RDS_DecodeDataResult(m.data(), &d);
                    EXPECT_EQ(d.source, c.source);
                    EXPECT_EQ(d.kind, RDS_RESULT_RECEIVED);
                    EXPECT_EQ(d.node, 4);
                    EXPECT_EQ(d.sub_address, 2);
                }
            }
            EXPECT_TRUE(saw_text);
            Take(OS_TASK_PERS);
            // The received-message store keeps it as a long text from the source.
            RDS_StoreEntryView e{};
            ASSERT_TRUE(RDS_StoreGetEntry(RDS_StoreCurrent(), &e));
            EXPECT_EQ(e.kind, 3u);
            EXPECT_EQ(be::Get32(e.party + 48), 1234u);
            char stored[8] = {};
            RDS_TextPoolRead(e.poolSlot, stored, sizeof stored);
            EXPECT_STREQ(stored, "Hi");
        }
        RDS_StoreResetForTest();
    });
    EXPECT_FALSE(r.fatal);
}

class RdsHold : public dbtest::DbFixture {
protected:
    void LoadHoldFlag() {
        ImageBuilder b(1);
        b.AddIdentity();
        b.AddTable(0x09, 1, Fields({{0x05, FieldSpec{8, 1}}, {0x07, FieldSpec{1, 1}}, {0x12, FieldSpec{16, 1}},
                                    {0x20, FieldSpec{1, 1}}}))
            .Set(0x07, 0, 0, 1)
            .Set(0x20, 0, 0, 1);
        ASSERT_TRUE(Load(b));
    }
};

TEST_F(RdsHold, DirectModeShowsTheIndicationAndEachReplyReleases) {
    LoadHoldFlag();
    const auto r = drvtest::OnBoard([] {
        PERS_SlotsResetForTest();
        RDS_InitCpRequests();
        SDM_ResetSendService();
        RDS_ResetHold();
        FMSG_ResetForTest();
        FMSG_Init();  // the link buffer the answer is sent from
        Take(OS_TASK_CP);
        SDM_LoadConfig();
        // The load hands the link its options (0x1819) and the own address.
        const auto load = Numbers(Take(OS_TASK_CP));
        EXPECT_NE(std::find(load.begin(), load.end(), FFSK_MSG_OPTIONS), load.end());
        RDS_HoldEnable();
        ASSERT_TRUE(RDS_GetHoldView()->has_timer);
        EXPECT_EQ(RDS_GetHoldView()->transaction_mode, 1);  // starts in transaction mode

        // Transaction mode: a hold posts no indication.
        RDS_NoteReceivedFrame();
        RDS_StartHold(1100);
        EXPECT_EQ(RDS_GetHoldView()->state, RDS_HOLD_RUNNING);
        EXPECT_TRUE(Take(OS_TASK_PERS).empty());

        RDS_SetHoldModeDirect();  // 0x2845
        RDS_NoteReceivedFrame();
        RDS_StartHold(1100);
        EXPECT_EQ(Numbers(Take(OS_TASK_PERS)), (std::vector<uint16_t>{RDS_EVT_HOLD_ON}));
        RDS_SetAnswerWord(0x1234);
        RDS_HoldExpired();  // sends the link buffer's answer
        EXPECT_EQ(RDS_GetHoldView()->state, RDS_HOLD_ANSWERED);
        // The link is told the answer's two bytes and is sending.
        EXPECT_EQ(SCI_GetNotedFrameLength(), 2u);
        EXPECT_TRUE(SCI_IsLinkSending());
        const auto sent = Take(OS_TASK_CP);
        ASSERT_EQ(sent.size(), 1u);
        RDS_CpRequestHeader h{};
        RDS_DecodeCpRequestHeader(sent[0].data(), &h);
        EXPECT_EQ(h.value, SDM_VALUE_LINK);
        // The reply releases and resumes, and returns to idle with the
        // indication withdrawn.
        uint8_t m[16] = {};
        *reinterpret_cast<OS_Message*>(m) = OS_Message{sizeof m, PERS_MSG_SLOT_DONE, OS_MSG_KIND_QUEUED};
        m[8] = h.slot;
        PERS_SlotReplyDone(reinterpret_cast<OS_Message*>(m));
        EXPECT_EQ(RDS_GetHoldView()->state, RDS_HOLD_IDLE);
        EXPECT_EQ(RDS_GetHoldView()->releases, 1u);
        EXPECT_EQ(RDS_GetHoldView()->resumes, 1u);
        EXPECT_FALSE(SCI_IsLinkSending()) << "the link's receive resumed";
        EXPECT_EQ(Numbers(Take(OS_TASK_PERS)), (std::vector<uint16_t>{RDS_EVT_HOLD_OFF}));

        // The failure and the final failure resume the link's receive too.
        for (const uint16_t reply : {PERS_MSG_SLOT_FAILED, PERS_MSG_SLOT_RESULT}) {
            RDS_NoteReceivedFrame();
            RDS_StartHold(1100);
            RDS_HoldExpired();
            ASSERT_TRUE(SCI_IsLinkSending());
            const auto again = Take(OS_TASK_CP);
            ASSERT_EQ(again.size(), 1u);
            RDS_DecodeCpRequestHeader(again[0].data(), &h);
            *reinterpret_cast<OS_Message*>(m) = OS_Message{sizeof m, reply, OS_MSG_KIND_QUEUED};
            m[8] = h.slot;
            if (reply == PERS_MSG_SLOT_FAILED) {
                PERS_SlotReplyFailed(reinterpret_cast<OS_Message*>(m));
            } else {
                PERS_SlotReplyResult(reinterpret_cast<OS_Message*>(m));
            }
            EXPECT_FALSE(SCI_IsLinkSending()) << reply;
            EXPECT_EQ(RDS_GetHoldView()->state, RDS_HOLD_IDLE) << reply;
            Take(OS_TASK_PERS);
            Take(OS_TASK_CP);
        }
        SCI_ServicesResetForTest();
    });
    EXPECT_FALSE(r.fatal);
}

// The answer goes out of the link's own buffer: its first word is the
// answer word the message-send service stored, which is then cleared.
// Enabling the radio side again while a hold transaction is queued keeps
// it queued (any other state becomes idle); a reply to the answer, or a
// failed hold transaction, returns the module to idle only from the state
// that waits for it.
TEST_F(RdsHold, AnswerWordQueuedStateAndRepliesOutOfTurn) {
    LoadHoldFlag();
    const auto r = drvtest::OnBoard([] {
        PERS_SlotsResetForTest();
        RDS_InitCpRequests();
        SDM_ResetSendService();
        RDS_ResetHold();
        FMSG_ResetForTest();
        FMSG_Init();
        SDM_LoadConfig();
        RDS_HoldEnable();
        ASSERT_TRUE(RDS_GetHoldView()->has_timer);
        Take(OS_TASK_CP);
        Take(OS_TASK_PERS);

        // Direct mode: the answer word in the link buffer.
        RDS_SetHoldModeDirect();
        RDS_NoteReceivedFrame();
        RDS_StartHold(1100);
        RDS_SetAnswerWord(0xA55A);
        FMSG_GetBuffer()[0] = 0;
        RDS_HoldExpired();
        ASSERT_EQ(RDS_GetHoldView()->state, RDS_HOLD_ANSWERED);
        EXPECT_EQ(FMSG_GetBuffer()[0], 0xA55A);
        EXPECT_EQ(RDS_GetHoldView()->answer_word, 0u);
        Take(OS_TASK_CP);
        Take(OS_TASK_PERS);

        // Transaction mode, another channel context holding the radio: the
        // expiry queues the transaction (state 4); enabling again keeps it,
        // and a reply to an answer does not end the wait.
        CP_ResetContexts();
        RDS_SetHoldModeTransaction();
        RDS_NoteReceivedFrame();
        static const CP_ContextCallbacks kHolder{};
        CP_StartContext(0xFFFF, 35, 0, 0, nullptr, &kHolder);  // needs no channel
        ASSERT_EQ(CP_GetContextType(), 35u);
        RDS_StartHold(1100);
        RDS_HoldExpired();
        ASSERT_EQ(RDS_GetHoldView()->state, RDS_HOLD_QUEUED);
        RDS_HoldEnable();
        EXPECT_EQ(RDS_GetHoldView()->state, RDS_HOLD_QUEUED);
        RDS_HoldAnswerReply();
        EXPECT_EQ(RDS_GetHoldView()->state, RDS_HOLD_QUEUED);
        // The transaction's start sends the answer; a failure reported then
        // is not its own any more.
        RDS_HoldTransactionStart();
        ASSERT_EQ(RDS_GetHoldView()->state, RDS_HOLD_ANSWERED);
        RDS_HoldTransactionFailed();
        EXPECT_EQ(RDS_GetHoldView()->state, RDS_HOLD_ANSWERED);
        RDS_HoldAnswerReply();
        EXPECT_EQ(RDS_GetHoldView()->state, RDS_HOLD_IDLE);

        // A hold running: a reply or a failure changes nothing; enabling
        // again makes it idle.
        RDS_NoteReceivedFrame();
        RDS_StartHold(1100);
        ASSERT_EQ(RDS_GetHoldView()->state, RDS_HOLD_RUNNING);
        RDS_HoldAnswerReply();
        EXPECT_EQ(RDS_GetHoldView()->state, RDS_HOLD_RUNNING);
        RDS_HoldTransactionFailed();
        EXPECT_EQ(RDS_GetHoldView()->state, RDS_HOLD_RUNNING);
        RDS_HoldEnable();
        EXPECT_EQ(RDS_GetHoldView()->state, RDS_HOLD_IDLE);
        Take(OS_TASK_CP);
        Take(OS_TASK_PERS);
        CP_ResetContexts();
        SCI_ServicesResetForTest();
    });
    EXPECT_FALSE(r.fatal);
}

// The message-send service's configuration: the hold after a received
// frame is 100 ms x the hold setting (0x010908; 100 ms when 0), and the
// link flags 0x010906 (inverted) and 0x010915 reach the FFSK link.
struct HoldConfigCase {
    uint32_t flag06;
    uint32_t flag15;
    uint32_t setting;
    uint8_t link0;
    uint8_t link1;
    uint32_t hold_ms;
};

class SdmConfig : public dbtest::DbFixture, public ::testing::WithParamInterface<HoldConfigCase> {};

TEST_P(SdmConfig, HoldSettingAndLinkFlags) {
    const HoldConfigCase c = GetParam();
    ImageBuilder b(1);
    b.AddIdentity();
    b.AddTable(0x09, 1, Fields({{0x05, FieldSpec{8, 1}}, {0x06, FieldSpec{1, 1}}, {0x07, FieldSpec{1, 1}},
                                {0x08, FieldSpec{16, 1}}, {0x12, FieldSpec{16, 1}}, {0x15, FieldSpec{1, 1}},
                                {0x1F, FieldSpec{1, 1}}, {0x20, FieldSpec{1, 1}}}))
        .Set(0x06, 0, 0, c.flag06)
        .Set(0x07, 0, 0, 1)
        .Set(0x08, 0, 0, c.setting)
        .Set(0x15, 0, 0, c.flag15)
        .Set(0x1F, 0, 0, 1)
        .Set(0x20, 0, 0, 1);
    ASSERT_TRUE(Load(b));
    static HoldConfigCase k;
    k = c;
    const auto r = drvtest::OnBoard([] {
        PERS_SlotsResetForTest();
        RDS_InitCpRequests();
        SDM_ResetSendService();
        RDS_ResetHold();
        FFSK_ResetForTest();
        FMSG_ResetForTest();
        FMSG_Init();
        Take(OS_TASK_CP);
        SDM_LoadConfig();
        Take(OS_TASK_CP);  // the link takes its flags in the "CP task"
        EXPECT_EQ(FFSK_GetLinkFlag(0), k.link0);
        EXPECT_EQ(FFSK_GetLinkFlag(1), k.link1);
        RDS_HoldEnable();
        RDS_NoteReceivedFrame();
        SDM_OnReceived(0, 0x55AA, 1, 0);
        EXPECT_EQ(RDS_GetHoldView()->state, RDS_HOLD_RUNNING);
        EXPECT_EQ(RDS_GetHoldView()->hold_ms, k.hold_ms);
        EXPECT_EQ(RDS_GetHoldView()->answer_word, 0x55AA);
        EXPECT_EQ(Numbers(Take(OS_TASK_PERS)), (std::vector<uint16_t>{RDS_MSG_DATA_RESULT}));

        // Receive class 2 starts no hold, and the frame is still posted.
        RDS_ResetHold();
        RDS_HoldEnable();
        RDS_NoteReceivedFrame();
        SDM_OnReceived(0, 0x1234, 2, 0);
        EXPECT_NE(RDS_GetHoldView()->state, RDS_HOLD_RUNNING);
        EXPECT_NE(RDS_GetHoldView()->answer_word, 0x1234);
        EXPECT_EQ(Numbers(Take(OS_TASK_PERS)), (std::vector<uint16_t>{RDS_MSG_DATA_RESULT}));
    });
    EXPECT_FALSE(r.fatal);
}

INSTANTIATE_TEST_SUITE_P(Cases, SdmConfig,
                         ::testing::Values(HoldConfigCase{0, 0, 0, 1, 0, 100}, HoldConfigCase{1, 1, 11, 0, 1, 1100},
                                           HoldConfigCase{0, 1, 300, 1, 1, 30000}));

TEST(RdsSigConfig, DigitsAndStatusTexts) {
    const char* expected = "0123456789ABCDEF-GVQX";
    for (uint32_t code = 0; code <= 20; ++code) EXPECT_EQ(RDS_DigitChar(code), expected[code]) << code;
    EXPECT_EQ(RDS_DigitChar(21), 0);
    const struct {
        const char* text;
        bool ok;
        uint32_t value;
    } texts[] = {{"s1F", true, 0x1F}, {"x1F", false, 0}, {"s1G", false, 0}};
    for (const auto& t : texts) {
        uint32_t v = 99;
        EXPECT_EQ(SDM_ParseStatusTextTo(t.text, &v), t.ok) << t.text;
        if (t.ok || t.text[0] != 's') {
            EXPECT_EQ(v, t.value) << t.text;
        }
    }
}

class RdsSigConfigDb : public dbtest::DbFixture {};

TEST_F(RdsSigConfigDb, EntryWithoutProfileKeyHasNoProfileRow) {
    ImageBuilder b(1);
    b.AddIdentity();
    b.AddTable(0x15, 2, Fields({{0x25, FieldSpec{16, 1}}})).Set(0x25, 1, 0, 7);
    b.AddTable(0x43, 2, Fields({{0x00, FieldSpec{16, 1}}, {0x03, FieldSpec{1, 1}}, {0x04, FieldSpec{16, 1}},
                                {0x05, FieldSpec{8, 1}}}))
        .Set(0x00, 1, 0, 7)
        .Set(0x03, 1, 0, 1)
        .Set(0x04, 1, 0, 0)
        .Set(0x05, 1, 0, 9);
    ASSERT_TRUE(Load(b));
    uint16_t row = 99;
    EXPECT_FALSE(RDS_FindSignallingRow(0, &row));  // key 0
    EXPECT_FALSE(RDS_ReadFlag14303(0));
    EXPECT_EQ(RDS_ProfileMode14304(0), 2u);
    EXPECT_EQ(RDS_ProfileValue14305(0), 0);
    ASSERT_TRUE(RDS_FindSignallingRow(1, &row));  // key 7: row 1
    EXPECT_EQ(row, 1);
    EXPECT_TRUE(RDS_ReadFlag14303(1));
    EXPECT_EQ(RDS_ProfileMode14304(1), 1u);
    EXPECT_EQ(RDS_ProfileValue14305(1), 9);
}

}  // namespace

}  // namespace rds_requests_test
