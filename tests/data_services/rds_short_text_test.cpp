// Texts as DMR short data on a channel of data-signalling type 2: the
// destination's range, the channel's length limit, the image the DMR
// services read, and the replies as the sender hears them.
#include "data_services/rds_short_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "data_services/rds_requests.h"
#include "data_services/rds_text_job.h"
#include "callproc/context/cp_current_channel.h"
#include "dmr/services/dmr_svc_data.h"
#include "pers/pers_slots.h"
#include "storage/db_accessors.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "tests/callproc/context/channel_support.h"
#include "tests/drivers/driver_support.h"

namespace rds_short_text_test {

namespace {

// Sends texts as short data and plays both neighbours of the code under test: the task that takes
// the request and the DMR services that deliver received datagrams. On the sending side a test
// takes the posted request with TakeCp, reads its slot from the header and answers through Reply,
// and the callbacks write what the sender hears into g_log. On the receiving side, applying a
// channel entry installs a hook, which the test calls with a datagram before it reads the messages
// posted to the PERS task. Each test drains the queues or answers its slots so that nothing
// carries over to the next case.
constexpr uint16_t kChannel = 1;

// Each callback adds its name and argument as one line, so a single comparison checks which
// callbacks ran, in which order and with what value.
std::vector<std::string> g_log;
void Accepted(uint32_t v) { g_log.push_back("accepted " + std::to_string(v)); }
void Refused(uint32_t v) { g_log.push_back("refused " + std::to_string(v)); }
void Sent(uint32_t v) { g_log.push_back("sent " + std::to_string(v)); }
void Failed(uint32_t v) { g_log.push_back("failed " + std::to_string(v)); }
void Ended(uint32_t v) { g_log.push_back("ended " + std::to_string(v)); }
// The functions are matched by position, so their order must follow the members of
// RDS_ResultCallbacks.
constexpr RDS_ResultCallbacks kCallbacks{Accepted, Refused, Sent, Failed, Ended};

// Copies each message over its own length, so a test can decode it after the take has ended. It
// also serves to empty the queue.
std::vector<std::vector<uint8_t>> TakeCp() {
    std::vector<std::vector<uint8_t>> out;
    drvtest::TakeMessages(OS_TASK_CP, [&](OS_Message* msg) {
        const auto* p = reinterpret_cast<const uint8_t*>(msg);
        out.emplace_back(p, p + msg->length);
    });
    return out;
}

// Builds the 16-byte answer to a slot request, with the slot at byte 8 and a big-endian word at
// byte 12. Any number other than done or failed is passed on as an intermediate result.
void Reply(uint16_t number, uint8_t slot, uint32_t word) {
    uint8_t m[16] = {};
    *reinterpret_cast<OS_Message*>(m) = OS_Message{sizeof m, number, OS_MSG_KIND_QUEUED};
    m[8] = slot;
    be::Put32(m + 12, word);
    if (number == PERS_MSG_SLOT_DONE) {
        PERS_SlotReplyDone(reinterpret_cast<OS_Message*>(m));
    } else if (number == PERS_MSG_SLOT_FAILED) {
        PERS_SlotReplyFailed(reinterpret_cast<OS_Message*>(m));
    } else {
        PERS_SlotReplyResult(reinterpret_cast<OS_Message*>(m));
    }
}

class ShortText : public chtest::ChannelFixture {
protected:
    void Edit(chtest::ConfigEdit& c) override {
        chtest::ChannelFixture::Edit(c);
        // Rows 0 and 1 get the same values, so it makes no difference which of the two applies.
        for (uint32_t r = 0; r < 2; ++r) c.Set(0x01156A, r, {1}).Set(0x011576, r, {2});
    }
};

template <class F>
void OnRadio(F body) {
    // Carries the body into the lambda below, which captures nothing; the pointer is used only
    // while OnRadio runs.
    static F* b;
    b = &body;
    const auto r = drvtest::OnBoard([] {
        chtest::Begin();
        PERS_SlotsResetForTest();
        RDS_InitCpRequests();
        g_log.clear();
        (*b)();
        chtest::End();
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

TEST_F(ShortText, DestinationRangeAndTheChannelLimit) {
    SetUp();
    OnRadio([] {
        const uint32_t limit = DB_GetLinkedLengthLimit(kChannel);
        // A limit above 2 lets the two characters of "Hi" fit, so the destination cases cannot
        // fail on length.
        ASSERT_GT(limit, 2u);
        ASSERT_LT(limit, 1500u);
        // The cases sit on both sides of each bound: 16776415 is the last unit accepted and
        // 16776416 the first refused, and a text of exactly the limit passes while one character
        // more does not.
        const struct {
            const char* what;
            std::string text;
            uint32_t destination;
            bool posted;
        } cases[] = {
            {"highest unit", "Hi", 16776415, true},
            {"above the unit range", "Hi", 16776416, false},
            {"at the channel limit", std::string(limit, 'x'), 42, true},
            {"over the channel limit", std::string(limit + 1, 'x'), 42, false},
            {"empty", "", 42, false},
        };
        for (const auto& c : cases) {
            g_log.clear();
            RDS_SendTextAsShortData(c.text.c_str(), c.destination, 0, kChannel, &kCallbacks);
            const auto cp = TakeCp();
            ASSERT_EQ(cp.size(), c.posted ? 1u : 0u) << c.what;
            if (!c.posted) {
                // A refused text is reported before the send call returns, and no request is
                // posted. Range, length and empty text all give the same code 1.
                EXPECT_EQ(g_log, (std::vector<std::string>{"failed 1"})) << c.what;
                continue;
            }
            EXPECT_TRUE(g_log.empty()) << c.what;
            DMR_SvcDataRecord rec{};
            DMR_SvcDecodeDataRecord(reinterpret_cast<const OS_Message*>(cp[0].data()), &rec);
            EXPECT_EQ(rec.destination, c.destination) << c.what;
            // Each character takes two bytes, high byte first, so "Hi" becomes 00 48 00 69 with
            // length 4. The channel limit counts characters, not these bytes.
            EXPECT_EQ(rec.length, 2 * c.text.size()) << c.what;
            ASSERT_NE(rec.data, nullptr);
            EXPECT_EQ(rec.data[0], 0) << c.what;
            EXPECT_EQ(rec.data[1], static_cast<uint8_t>(c.text[0])) << c.what;
            // The reply must name the slot the request was posted with. It comes last because
            // rec.data is not to be read once the buffer is freed.
            RDS_CpRequestHeader h{};
            RDS_DecodeCpRequestHeader(cp[0].data(), &h);
            Reply(PERS_MSG_SLOT_DONE, h.slot, 0);  // frees the record and buffer
        }
    });
}

// The replies: an individual text is delivered with its send, a group text
// only sent; failures map to 5, and 7 with flag 0x20000.
TEST_F(ShortText, RepliesAsTheSenderHearsThem) {
    SetUp();
    OnRadio([] {
        const struct {
            const char* what;
            uint8_t group;
            uint16_t reply;
            uint32_t word;
            std::vector<std::string> heard;
        } cases[] = {
            {"individual, sent", 0, PERS_MSG_SLOT_DONE, 0, {"sent 1", "ended 1"}},
            {"group, sent", 1, PERS_MSG_SLOT_DONE, 0, {"sent 0"}},
            {"final failure", 0, PERS_MSG_SLOT_FAILED, 0, {"failed 5"}},
            {"final failure 0x20000", 0, PERS_MSG_SLOT_FAILED, 0x20000, {"failed 7"}},
        };
        for (const auto& c : cases) {
            g_log.clear();
            RDS_SendTextAsShortData("Hi", 42, c.group, kChannel, &kCallbacks);
            const auto cp = TakeCp();
            ASSERT_EQ(cp.size(), 1u) << c.what;
            RDS_CpRequestHeader h{};
            RDS_DecodeCpRequestHeader(cp[0].data(), &h);
            Reply(c.reply, h.slot, c.word);
            // Comparing the whole log also shows that neither the accepted nor the refused
            // callback ran, and that a group text gets no "ended".
            EXPECT_EQ(g_log, c.heard) << c.what;
        }
    });
}

// Call processing registers the receiver as a channel entry becomes
// current: only a kind-6 channel whose network has 0x015515 set takes
// received short data.
class ShortTextReceiver : public chtest::ChannelFixture {
protected:
    void Edit(chtest::ConfigEdit& c) override {
        chtest::ChannelFixture::Edit(c);
        for (uint32_t r = 0; r < 2; ++r) c.Set(0x011526, r, {kind});
        for (uint32_t e = 0; e < 2; ++e) c.Set(0x015515, e, {flag});
    }

public:
    // These are static so that a test can change them before calling SetUp, which builds the
    // configuration through Edit. They keep their last values, so a test that needs certain ones
    // has to set them itself.
    static inline uint32_t kind = 6;
    static inline uint32_t flag = 1;
};

TEST_F(ShortTextReceiver, RegisteredOnKind6ChannelsWithTheFlag) {
    // Each of the two negative cases breaks one condition alone: the first clears the flag on kind
    // 6, the second keeps the flag on another kind.
    const struct {
        uint32_t kind;
        uint32_t flag;
        bool registered;
    } cases[] = {{6, 1, true}, {6, 0, false}, {0, 1, false}};
    for (const auto& c : cases) {
        kind = c.kind;
        flag = c.flag;
        // SetUp runs again for each case because the new kind and flag take effect only when the
        // configuration is rebuilt.
        SetUp();
        static bool want;
        want = c.registered;
        SCOPED_TRACE("kind " + std::to_string(c.kind) + " flag " + std::to_string(c.flag));
        OnRadio([] {
            // Clears any earlier registration first, so the state checked after the entry is
            // applied comes from that entry.
            RDS_RegisterShortDataReceiver(0xFFFE);  // no such entry: none
            EXPECT_FALSE(RDS_IsShortDataReceiverRegistered());
            CP_ApplyChannelEntry(kChannel);
            EXPECT_EQ(RDS_IsShortDataReceiverRegistered(), want);
            RDS_RegisterShortDataReceiver(0xFFFE);
            drvtest::TakeMessages(OS_TASK_PERS, [](OS_Message*) {});
            TakeCp();
        });
    }
}

// The DMR services' receive hook the registration installs: a datagram to
// the text port is announced as a text with its group flag (0x1C48 source
// 3 and address kind 2 for a group, 3 for all units); one to the location
// port is other data for the received-data handler.
std::vector<uint8_t> g_heard;
// Copies the bytes out before freeing them, since the listener has to release the data it is
// given.
void Heard(const RDS_ReceivedData* d) {
    g_heard.assign(d->data, d->data + d->length);
    OS_Free(d->data);
}

TEST_F(ShortTextReceiver, ReceivedDatagramsKeepTheirGroupAndKind) {
    // The previous test leaves kind at 0, with which no receiver would be registered, so both
    // values are set again before the rebuild.
    kind = 6;
    flag = 1;
    SetUp();
    OnRadio([] {
        CP_ApplyChannelEntry(kChannel);
        RDS_SetShortDataListener(Heard);
        drvtest::TakeMessages(OS_TASK_PERS, [](OS_Message*) {});
        TakeCp();
        DMR_PacketHook* hook = DMR_PacketGetHookForTest();
        ASSERT_NE(hook, nullptr);
        const uint8_t hi[] = {0x00, 'H', 0x00, 'i'};
        // The text to all units has group flag 0 and keeps source 2, so its address kind 3 follows
        // from the destination and not from the flag.
        const struct {
            const char* name;
            uint32_t destination;
            uint8_t group;
            uint32_t kind;            // the receiver's kind: 1 text port, 2 location port
            uint32_t result_source;   // 0x1C48 (0: no text announced)
            uint32_t note_group;      // 0x2C49 word at 20
            uint32_t address_kind;    // 0x1D5C
        } cases[] = {
            {"individual text", 100, 0, 1, 2, 0, 1},
            {"group text", 200, 1, 1, 3, 1, 2},
            {"text to all units", RDS_ALL_UNITS, 0, 1, 2, 0, 3},
            {"location data", 100, 0, 2, 0, 0, 0},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            g_heard.clear();
            const DMR_PacketRx rx{4321, c.destination, c.group, c.kind, sizeof hi};
            hook(&rx, hi);
            std::vector<std::vector<uint8_t>> posted;
            drvtest::TakeMessages(OS_TASK_PERS, [&](OS_Message* msg) {
                const auto* p = reinterpret_cast<const uint8_t*>(msg);
                posted.emplace_back(p, p + msg->length);
            });
            // The group starts at 0xFF so that a missing note cannot pass for group 0. The other
            // two start at 0, which is the expected value when no text is announced.
            uint32_t result_source = 0, note_group = 0xFF, address_kind = 0;
            for (const auto& m : posted) {
                const uint16_t number = reinterpret_cast<const OS_Message*>(m.data())->number;
                if (number == RDS_MSG_DATA_RESULT) {
                    RDS_DataResult r{};
                    RDS_DecodeDataResult(m.data(), &r);
                    result_source = r.source;
                } else if (number == RDS_MSG_RECEIVED_NOTE) {
                    note_group = be::Get32(m.data() + 20);
                } else if (number == RDS_MSG_RECEIVED_TEXT) {
                    RDS_ReceivedText t{};
                    RDS_DecodeReceivedText(m.data(), &t);
                    address_kind = t.address_kind;
                    EXPECT_EQ(std::string(t.text), "Hi");
                    EXPECT_EQ(std::string(t.source), "4321");
                }
            }
            EXPECT_EQ(result_source, c.result_source);
            EXPECT_EQ(address_kind, c.address_kind);
            // A text must not reach the listener for other data as well. For location data the
            // listener must get the bytes unchanged, and the note's group is not checked.
            if (c.kind == 1) {
                EXPECT_EQ(note_group, c.note_group);
                EXPECT_TRUE(g_heard.empty());
            } else {
                EXPECT_EQ(g_heard, (std::vector<uint8_t>(hi, hi + sizeof hi)));
            }
        }
        RDS_SetShortDataListener(nullptr);
        // Registering for an entry that does not exist also takes the hook out of the DMR
        // services, as the next check shows.
        RDS_RegisterShortDataReceiver(0xFFFE);
        EXPECT_EQ(DMR_PacketGetHookForTest(), nullptr);
        drvtest::TakeMessages(OS_TASK_PERS, [](OS_Message*) {});
        TakeCp();
    });
}

// Other data reaches the one received-data handler, through the receive
// hook's copy into the "PERS task"; the handler owns the data's copy.
std::vector<uint8_t> g_received;
uint32_t g_received_source = 0;
void Received(const RDS_ReceivedData* d) {
    g_received.assign(d->data, d->data + d->length);
    g_received_source = d->source;
    OS_Free(d->data);
}

TEST(ShortDataRecords, OtherDataGoesToTheReceiveHandler) {
    const auto r = drvtest::OnBoard([] {
        RDS_SetShortDataListener(Received);
        drvtest::TakeMessages(OS_TASK_PERS, [](OS_Message*) {});
        ASSERT_EQ(RDS_GetShortDataListener(), &Received);
        static RDS_ShortDataRecord rec{};
        rec = RDS_ShortDataRecord{};
        rec.source = 77;
        rec.length = 3;
        std::memcpy(rec.data, "\x01\x02\x03", 3);
        rec.content_kind = 2;
        g_received.clear();
        // Posting only queues a copy of the record, so the handler has heard nothing yet. It runs
        // while the PERS messages are taken, even though the callback given there does nothing.
        RDS_PostShortDataRecord(&rec);  // the "CP task"'s hook: copied, run later
        EXPECT_TRUE(g_received.empty());
        drvtest::TakeMessages(OS_TASK_PERS, [](OS_Message*) {});
        EXPECT_EQ(g_received, (std::vector<uint8_t>{1, 2, 3}));
        EXPECT_EQ(g_received_source, 77u);
        // A null handler pointer removes the handler: nothing is delivered.
        RDS_SetReceiveHandler(nullptr);
        g_received.clear();
        // The record is handled directly and not through the queue, so an empty result cannot be a
        // delivery that is still waiting.
        RDS_HandleShortDataRecord(&rec);
        EXPECT_TRUE(g_received.empty());
    });
    EXPECT_FALSE(r.fatal);
}

}  // namespace

}  // namespace rds_short_text_test
