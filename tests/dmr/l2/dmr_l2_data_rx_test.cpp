// DMR packet data reception: confirmed and unconfirmed messages through the
// data link's receive dispatch, duplicates, selective acknowledgement and
// retransmission, the answers queued as response requests, short data,
// UDT both ways, the response receiver and sender, and the data-activity
// calls.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <vector>

#include "dmr/l2/dmr_formats.h"
#include "system/syserr.h"
#include "net/dialup.h"
#include "tests/dmr/l2/l2_support.h"
#include "tests/storage/db_test_support.h"

namespace dmr_l2_data_rx_test {

namespace {

using dsptest::Dsp;
using dsptest::Words;
using l2test::OnDsp;
using l2test::Result;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kOwn = 0x001234;
constexpr uint32_t kPeer = 0x005678;
constexpr uint32_t kOther = 0x00ABCD;
constexpr uint16_t kChannel = 0x4001;

void Put24(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 16);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v);
}

bool ErrorReported(uint32_t code) {
    for (unsigned i = 0; i < SYSERR_RecentCount(); ++i) {
        if (SYSERR_RecentAt(i)->code == code) return true;
    }
    return false;
}

// ---- recorders

// The response requests the receiver queued, as the data link runs them.
struct Answer {
    uint32_t class_type;
    uint8_t status;
    uint32_t sap;
    uint32_t source;
    uint32_t destination;
    uint32_t priority;
    uint8_t flags;
    uint16_t channel_word;
    Bytes bitmap;
};
std::vector<Answer>& Answers() {
    static std::vector<Answer> v;
    return v;
}
uint32_t RecordAnswer(DMR_L2Request* r, uint32_t event) {
    if (event == DMR_L2_DL_ABORT) return DMR_L2_STEP_CANCELLED;
    Bytes bitmap;
    if (r->payload) {
        bitmap.resize(UTIL_PbufLength(r->payload.get()));
        UTIL_PbufCopyOut(r->payload.get(), bitmap.data(), static_cast<uint32_t>(bitmap.size()), 0);
    }
    Answers().push_back({r->response_class, r->response_status, r->response_sap, r->source, r->destination,
                         r->priority, r->data_flags, r->channel_word, bitmap});
    return DMR_L2_STEP_DONE;
}

struct Delivered {
    uint32_t service_type;
    uint8_t flags;
    uint32_t source;
    uint32_t destination;
    Bytes bytes;
    DMR_L2DataContext context;
};
std::vector<Delivered>& Delivery() {
    static std::vector<Delivered> v;
    return v;
}
uint8_t& AnswerFlagToSet() {
    static uint8_t flag = 0;
    return flag;
}
void RecordDelivery(uint32_t type, uint8_t flags, uint32_t source, uint32_t destination, UTIL_Pbuf* chain, uint16_t,
                    const DMR_L2BurstTime*, const DMR_L2DataContext* context, uint8_t* answer) {
    Bytes bytes(UTIL_PbufLength(chain));
    UTIL_PbufCopyOut(chain, bytes.data(), static_cast<uint32_t>(bytes.size()), 0);
    UTIL_PbufFreeChain(chain);
    Delivery().push_back({type, flags, source, destination, bytes, *context});
    *answer = AnswerFlagToSet();
}

struct ActivityCall {
    uint32_t state;
    uint32_t service_type;
    uint32_t source;
    uint32_t destination;
    uint32_t flag;
    bool operator==(const ActivityCall&) const = default;
};
std::vector<ActivityCall>& Activity() {
    static std::vector<ActivityCall> v;
    return v;
}
void RecordActivity(uint32_t state, uint32_t service_type, uint32_t source, uint32_t destination, uint32_t flag,
                    uint16_t) {
    Activity().push_back({state, service_type, source, destination, flag});
}

// Layer 2 open for kOwn on a session that can send; the data services
// record their deliveries and response requests are recorded, not sent.
void Fresh(uint32_t channel_mode = DMR_L2_MODE_CONVENTIONAL) {
    l2test::Fresh();
    SYSERR_ResetForTest();
    Answers().clear();
    Delivery().clear();
    Activity().clear();
    AnswerFlagToSet() = 0;
    ASSERT_EQ(DMR_L2Open(kOwn, DMR_L2_MODE_CONVENTIONAL, DMR_L2_DEFAULT_TIMING), 0u);
    DMR_L2SessionConfigure(450000000, 450000000, 0, 0, 0, 0, kChannel, channel_mode, 1, 0, 0, l2test::RecordEvent);
    l2test::RunCp();
    DMR_L2SetSessionStateForTest(DMR_L2_SS_ACTIVE);
    DMR_L2DataRxForgetSequence();
    for (uint32_t type : {DMR_L2_SVC_UDT, DMR_L2_SVC_IP, DMR_L2_SVC_DEFINED_SHORT, DMR_L2_SVC_RAW_SHORT,
                          DMR_L2_SVC_STATUS_SHORT, DMR_L2_SVC_SAP_SHORT}) {
        DMR_RegisterChannelEvent(type, RecordDelivery);
    }
    DMR_L2SetDataActivityCallback(RecordActivity);
    DMR_L2SetStepForTest(DMR_L2_SVC_RESPONSE, RecordAnswer);
}

// A codeplug whose external-link field selects the radio's own air interface.
class DmrL2DataRx : public dbtest::DbFixture {
protected:
    void SetUp() override {
        DbFixture::SetUp();
        codeplug::ImageBuilder b(1);
        b.AddIdentity();
        b.AddTable(DIALUP_PARAM_EXTERNAL_LINK >> 8 & 0xFF, 1, dbtest::Fields({{0x00, codeplug::FieldSpec{1, 1}}}))
            .Set(DIALUP_PARAM_EXTERNAL_LINK & 0xFF, 0, 0, 0);
        ASSERT_TRUE(Load(b));
    }
};

// ---- bursts as a sending radio builds them

DMR_L2Burst Burst(uint32_t type, const uint8_t* bytes, uint32_t n) {
    DMR_L2Burst b{};
    b.type = type;
    std::memcpy(b.payload, bytes, n);
    return b;
}

void Receive(DMR_L2Burst b) {
    const DMR_L2BurstTime t{3, 0, 0};
    DMR_L2ReceiveBurst(kChannel, &t, &b);
}

// A packet data message at rate 1/2: header and blocks, the CRC-32 at the end
// of the last block.
struct Message {
    DMR_L2Burst header;
    std::vector<DMR_L2Burst> blocks;
    Bytes payload;
};

struct MessageSpec {
    bool confirmed = true;
    uint32_t length = 25;
    uint8_t sequence = 3;
    uint32_t destination = kOwn;
    uint32_t source = kPeer;
    bool group = false;
    uint8_t sap = DMR_SAP_IP;
};

Bytes Payload(uint32_t length, uint8_t first = 0x40) {
    Bytes p(length);
    for (uint32_t i = 0; i < length; ++i) p[i] = static_cast<uint8_t>(first + i * 7);
    return p;
}

Message BuildMessage(const MessageSpec& spec) {
    Message m;
    m.payload = Payload(spec.length);
    const uint32_t per_block = DMR_BlockPayloadBytes(DMR_RATE_HALF, spec.confirmed);
    const uint32_t blocks = (spec.length + 4 + per_block - 1) / per_block;
    const uint32_t pad = blocks * per_block - spec.length - 4;
    Bytes data = m.payload;
    data.resize(blocks * per_block - 4, 0);
    uint8_t crc[4];
    DMR_MessageCrc32Put(crc, DMR_MessageCrc32Update(data.data(), static_cast<uint32_t>(data.size()), 0));
    data.insert(data.end(), crc, crc + 4);

    DMR_DataHeaderFields f{};
    f.dpf = spec.confirmed ? DMR_DPF_CONFIRMED : DMR_DPF_UNCONFIRMED;
    f.group = spec.group;
    f.responseRequested = spec.confirmed;
    f.sap = spec.sap;
    f.destination = spec.destination;
    f.source = spec.source;
    f.padOctets = static_cast<uint8_t>(pad);
    f.blocksToFollow = static_cast<uint8_t>(blocks);
    f.fullMessage = true;
    f.sendSequence = spec.sequence;
    m.header.type = DMR_L2_BURST_DH;
    DMR_BuildDataHeader(m.header.payload, &f);

    for (uint32_t i = 0; i < blocks; ++i) {
        DMR_L2Burst b{};
        b.type = DMR_L2_BURST_D2;
        if (spec.confirmed) {
            std::memcpy(b.payload + 2, data.data() + i * per_block, per_block);
            DMR_ConfirmedBlockSeal(b.payload, DMR_RATE_HALF, static_cast<uint8_t>(i));
        } else {
            std::memcpy(b.payload, data.data() + i * per_block, per_block);
        }
        m.blocks.push_back(b);
    }
    return m;
}

// The header of a selective retransmission: F clear, the count of blocks sent.
DMR_L2Burst RetransmissionHeader(const Message& m, uint8_t blocks) {
    DMR_L2Burst h = m.header;
    h.payload[8] = blocks & 0x7F;
    DMR_HeaderSeal(h.payload, DMR_MASK_DATA_HEADER);
    return h;
}

void SendAll(const Message& m) {
    Receive(m.header);
    for (const DMR_L2Burst& b : m.blocks) Receive(b);
}

// ---- confirmed messages

// A good confirmed message is delivered with its flags and answered with an
// ACK naming its N(S), to its sender, at high priority on the header's
// channel; the receiver is idle again.
TEST_F(DmrL2DataRx, AConfirmedMessageIsDeliveredOnceAndAcknowledged) {
    const Result r = OnDsp([] {
        Fresh();
        const Message m = BuildMessage({});
        SendAll(m);
        l2test::RunCp();
        ASSERT_EQ(Delivery().size(), 1u);
        EXPECT_EQ(Delivery()[0].service_type, DMR_L2_SVC_IP);
        EXPECT_EQ(Delivery()[0].flags, DMR_L2_FLAG_CONFIRMED | DMR_L2_FLAG_RATE_1_2);
        EXPECT_EQ(Delivery()[0].source, kPeer);
        EXPECT_EQ(Delivery()[0].destination, kOwn);
        EXPECT_EQ(Delivery()[0].bytes, m.payload);
        ASSERT_EQ(Answers().size(), 1u);
        const Answer& a = Answers()[0];
        EXPECT_EQ(a.class_type, DMR_L2_RESP_ACK);
        EXPECT_EQ(a.status, 3u);
        EXPECT_EQ(a.sap, DMR_SAP_IP);
        EXPECT_EQ(a.destination, kPeer);
        EXPECT_EQ(a.source, kOwn);
        EXPECT_EQ(a.priority, DMR_L2_PRIORITY_HIGH);
        EXPECT_EQ(a.flags, DMR_L2_FLAG_RATE_1_2);
        EXPECT_EQ(a.channel_word, kChannel);
        EXPECT_TRUE(a.bitmap.empty());
        EXPECT_EQ(DMR_L2GetDataRxState()->message_state, 0u);
        EXPECT_EQ(DMR_L2GetDataRxState()->active, DMR_L2_RX_NONE);
        EXPECT_EQ(DMR_L2GetDataRxState()->last_sequence, 3u);
        EXPECT_EQ(DMR_L2GetReceiveHandler(), nullptr);
        // Started at the header, ended at the delivery.
        const std::vector<ActivityCall> expected = {{0, DMR_L2_SVC_IP, kPeer, kOwn, 0},
                                                    {1, DMR_L2_SVC_IP, kPeer, kOwn, 0}};
        EXPECT_EQ(Activity(), expected);
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

// The same confirmed message again (same N(S), addresses, S 0) is a
// duplicate: acknowledged, not delivered. A resynchronising header (S 1),
// another N(S) or a forgotten sequence make it new.
TEST_F(DmrL2DataRx, ADuplicateIsAcknowledgedButNotDeliveredAgain) {
    enum Change { kNone, kResync, kOtherSequence, kForget, kResetSequence, kOtherSource };
    const struct {
        Change change;
        bool delivered;
    } cases[] = {{kNone, false}, {kResync, true}, {kOtherSequence, true},
                 {kForget, true}, {kResetSequence, true}, {kOtherSource, true}};
    for (const auto& c : cases) {
        const Result r = OnDsp([&c] {
            Fresh();
            SendAll(BuildMessage({}));
            l2test::RunCp();
            ASSERT_EQ(Delivery().size(), 1u);
            MessageSpec spec;
            if (c.change == kOtherSequence) spec.sequence = 4;
            if (c.change == kOtherSource) spec.source = kOther;
            Message again = BuildMessage(spec);
            if (c.change == kResync) {
                again.header.payload[9] |= 0x80;
                DMR_HeaderSeal(again.header.payload, DMR_MASK_DATA_HEADER);
            }
            if (c.change == kForget) DMR_L2DataRxForgetSequence();
            if (c.change == kResetSequence) DMR_L2ResetDataSequence();
            Receive(again.header);
            EXPECT_EQ(DMR_L2GetDataRxState()->duplicate, c.delivered ? 0u : 1u) << c.change;
            for (const DMR_L2Burst& b : again.blocks) Receive(b);
            l2test::RunCp();
            EXPECT_EQ(Delivery().size(), c.delivered ? 2u : 1u) << c.change;
            ASSERT_EQ(Answers().size(), 2u) << c.change;
            EXPECT_EQ(Answers()[1].class_type, DMR_L2_RESP_ACK) << c.change;
            EXPECT_EQ(Answers()[1].destination, spec.source) << c.change;
            EXPECT_EQ(DMR_L2GetDataRxState()->message_state, 0u) << c.change;
        });
        EXPECT_FALSE(r.fatal) << c.change << " fatal " << r.code << " " << r.info;
    }
}

// A block lost (bad CRC-9, or never heard) leaves the message incomplete:
// a SACK whose bitmap lacks that block, after the last block or after
// 300 ms without blocks. The selective retransmission (F 0) with the block
// completes the message: delivered once, acknowledged.
TEST_F(DmrL2DataRx, ALostBlockIsAskedForAgainAndTheRetransmissionCompletes) {
    enum How { kBadCrc, kNeverHeard, kLastNeverHeard };
    for (How how : {kBadCrc, kNeverHeard, kLastNeverHeard}) {
        const Result r = OnDsp([how] {
            Fresh();
            const Message m = BuildMessage({.length = 50});  // 6 blocks of 10 bytes
            ASSERT_EQ(m.blocks.size(), 6u);
            const uint32_t lost = how == kLastNeverHeard ? 5 : 2;
            Receive(m.header);
            for (uint32_t i = 0; i < m.blocks.size(); ++i) {
                if (i != lost) {
                    Receive(m.blocks[i]);
                } else if (how == kBadCrc) {
                    DMR_L2Burst bad = m.blocks[i];
                    bad.payload[5] ^= 0x10;
                    Receive(bad);
                }
            }
            l2test::RunCp();
            if (how == kBadCrc) {
                ASSERT_EQ(Answers().size(), 1u) << how;  // at once after the last block
            } else {
                EXPECT_TRUE(Answers().empty()) << how;
                dsptest::Settle(20);  // 200 ms: still waiting for the block
                l2test::RunCp();
                EXPECT_TRUE(Answers().empty()) << how;
                dsptest::Settle(15);
                l2test::RunCp();
                ASSERT_EQ(Answers().size(), 1u) << how;
            }
            EXPECT_TRUE(Delivery().empty());
            const Answer& sack = Answers()[0];
            EXPECT_EQ(sack.class_type, DMR_L2_RESP_SACK);
            EXPECT_EQ(sack.status, 3u);
            // 6 blocks: one byte of bits, the rest set; whole response blocks: 8 bytes.
            Bytes bitmap(8, 0xFF);
            bitmap[0] = static_cast<uint8_t>(~(1u << lost));
            EXPECT_EQ(sack.bitmap, bitmap) << how;
            EXPECT_EQ(DMR_L2GetDataRxState()->message_state, 1u);  // kept for the retransmission

            Receive(RetransmissionHeader(m, 1));
            EXPECT_EQ(DMR_L2GetDataRxState()->message_state, 3u);
            Receive(m.blocks[lost]);
            l2test::RunCp();
            ASSERT_EQ(Delivery().size(), 1u) << how;
            EXPECT_EQ(Delivery()[0].bytes, m.payload);
            ASSERT_EQ(Answers().size(), 2u);
            EXPECT_EQ(Answers()[1].class_type, DMR_L2_RESP_ACK);
            EXPECT_EQ(DMR_L2GetDataRxState()->message_state, 0u);

            // Another retransmission finds nothing kept.
            Receive(RetransmissionHeader(m, 1));
            Receive(m.blocks[lost]);
            l2test::RunCp();
            EXPECT_EQ(Delivery().size(), 1u);
            EXPECT_EQ(Answers().size(), 2u);
        });
        EXPECT_FALSE(r.fatal) << how << " fatal " << r.code << " " << r.info;
    }
}

// A SACK the data link refuses (the session cannot send) cannot be
// followed by a retransmission: the message is dropped, not kept.
TEST_F(DmrL2DataRx, AnAnswerTheDataLinkRefusesDropsTheMessage) {
    const Result r = OnDsp([] {
        Fresh();
        DMR_L2SetSessionStateForTest(0);
        const Message m = BuildMessage({.length = 20});
        Receive(m.header);
        Receive(m.blocks[0]);
        Receive(m.blocks[2]);
        Receive(m.blocks[2]);
        l2test::RunCp();
        EXPECT_TRUE(Answers().empty());
        EXPECT_EQ(DMR_L2GetDataRxState()->message_state, 0u);
        EXPECT_EQ(DMR_L2GetDataRxState()->active, DMR_L2_RX_NONE);
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

// A block whose serial number lies at or beyond the header's block count
// has no place in the message: it is left missing and named in the SACK,
// and the message completes when the real block comes.
TEST_F(DmrL2DataRx, ABlockWithASerialNumberOutsideTheMessageIsLeftMissing) {
    for (uint8_t serial : {3, 20, 127}) {
        const Result r = OnDsp([serial] {
            Fresh();
            const Message m = BuildMessage({.length = 20});  // 3 blocks of 10 bytes
            ASSERT_EQ(m.blocks.size(), 3u);
            DMR_L2Burst stray = m.blocks[1];
            DMR_ConfirmedBlockSeal(stray.payload, DMR_RATE_HALF, serial);  // a good CRC-9
            Receive(m.header);
            Receive(m.blocks[0]);
            Receive(stray);
            Receive(m.blocks[2]);
            l2test::RunCp();
            EXPECT_TRUE(Delivery().empty());
            ASSERT_EQ(Answers().size(), 1u) << int(serial);
            EXPECT_EQ(Answers()[0].class_type, DMR_L2_RESP_SACK) << int(serial);
            Bytes bitmap(8, 0xFF);
            bitmap[0] = 0xFD;
            EXPECT_EQ(Answers()[0].bitmap, bitmap) << int(serial);

            Receive(RetransmissionHeader(m, 1));
            Receive(m.blocks[1]);
            l2test::RunCp();
            ASSERT_EQ(Delivery().size(), 1u);
            EXPECT_EQ(Delivery()[0].bytes, m.payload);
        });
        EXPECT_FALSE(r.fatal) << int(serial) << " fatal " << r.code << " " << r.info;
    }
}

// The answer to a complete message by what the message and its service
// slot say: a CRC-32 failure NACK 9 (discarded), a handler that sets the
// answer flag NACK 10, a service without handler NACK 12. Messages to
// others or to a group are not answered.
TEST_F(DmrL2DataRx, TheAnswerFollowsTheMessageAndTheHandler) {
    enum Case { kCrc32, kAnswerFlag, kNoHandler, kToOther, kToGroup };
    const struct {
        Case c;
        uint32_t answer;  // 0: none
        size_t delivered;
    } cases[] = {{kCrc32, DMR_L2_RESP_NACK_CRC, 0},
                 {kAnswerFlag, DMR_L2_RESP_NACK_MEMORY, 1},
                 {kNoHandler, DMR_L2_RESP_NACK_UNDELIVERABLE, 0},
                 {kToOther, 0, 0},
                 {kToGroup, 0, 1}};
    for (const auto& c : cases) {
        const Result r = OnDsp([&c] {
            Fresh();
            MessageSpec spec;
            if (c.c == kToOther) spec.destination = kOther;
            if (c.c == kToGroup) spec.group = true;
            Message m = BuildMessage(spec);
            if (c.c == kCrc32) {
                // A payload byte changed with its CRC-9 still good.
                m.blocks[0].payload[4] ^= 0x01;
                DMR_ConfirmedBlockSeal(m.blocks[0].payload, DMR_RATE_HALF, 0);
            }
            if (c.c == kAnswerFlag) AnswerFlagToSet() = 1;
            if (c.c == kNoHandler) DMR_ClearChannelEventSlot(DMR_L2_SVC_IP);
            SendAll(m);
            l2test::RunCp();
            EXPECT_EQ(Delivery().size(), c.delivered) << c.c;
            if (c.answer == 0) {
                EXPECT_TRUE(Answers().empty()) << c.c;
            } else {
                ASSERT_EQ(Answers().size(), 1u) << c.c;
                EXPECT_EQ(Answers()[0].class_type, c.answer) << c.c;
            }
            EXPECT_EQ(DMR_L2GetDataRxState()->message_state, 0u) << c.c;
            if (c.c == kToGroup) {
                EXPECT_EQ(Delivery()[0].flags & DMR_L2_FLAG_GROUP, DMR_L2_FLAG_GROUP);
            }
        });
        EXPECT_FALSE(r.fatal) << c.c << " fatal " << r.code << " " << r.info;
    }
}

// In direct mode the answer waits for the sender's data terminator; when
// the terminator is lost, the receive timer's end gives it.
TEST_F(DmrL2DataRx, InDirectModeTheAnswerWaitsForTheTerminator) {
    const Result r = OnDsp([] {
        Fresh(3);
        const Message m = BuildMessage({});
        SendAll(m);
        l2test::RunCp();
        EXPECT_TRUE(Answers().empty());
        EXPECT_TRUE(Delivery().empty());
        EXPECT_EQ(DMR_L2GetDataRxState()->message_state, 4u);
        EXPECT_NE(DMR_L2GetReceiveHandler(), nullptr);  // the terminator comes here
        DMR_DataTerminatorFields t{};
        t.destination = kOwn;
        t.source = kPeer;
        t.responseRequested = true;
        t.fullMessage = true;
        t.sendSequence = 3;
        DMR_L2Burst tc{};
        tc.type = DMR_L2_BURST_TC;
        DMR_BuildDataTerminator(tc.payload, &t);
        Receive(tc);
        l2test::RunCp();
        ASSERT_EQ(Delivery().size(), 1u);
        ASSERT_EQ(Answers().size(), 1u);
        EXPECT_EQ(Answers()[0].class_type, DMR_L2_RESP_ACK);
        EXPECT_EQ(DMR_L2GetDataRxState()->message_state, 0u);

        // The next message's terminator is never heard.
        SendAll(BuildMessage({.sequence = 4}));
        l2test::RunCp();
        EXPECT_EQ(Answers().size(), 1u);
        dsptest::Settle(15);
        l2test::RunCp();
        ASSERT_EQ(Answers().size(), 2u);
        EXPECT_EQ(Answers()[1].status, 4u);
        EXPECT_EQ(Delivery().size(), 2u);
        EXPECT_EQ(DMR_L2GetDataRxState()->message_state, 0u);
        EXPECT_EQ(DMR_L2GetDataRxState()->active, DMR_L2_RX_NONE);
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

// ---- unconfirmed and short data

// The service type a header names: by SAP for packet data, by the form of
// short data; raw short data to destination port 0 goes to slot 17 only
// while it has a handler. An unknown SAP is refused with NACK 12.
TEST_F(DmrL2DataRx, TheHeaderNamesTheServiceType) {
    const struct {
        uint8_t dpf;
        uint8_t sap;
        uint8_t dp;
        bool slot17;
        uint32_t expected;  // 255: not delivered
    } cases[] = {
        {DMR_DPF_CONFIRMED, DMR_SAP_IP, 0, false, DMR_L2_SVC_IP},
        {DMR_DPF_CONFIRMED, DMR_SAP_UDP_IP_COMPRESSION, 0, false, DMR_L2_SVC_IP},
        {DMR_DPF_CONFIRMED, DMR_SAP_SHORT_DATA, 0, false, DMR_L2_SVC_SAP_SHORT},
        {DMR_DPF_CONFIRMED, 9, 0, false, 255},
        {DMR_DPF_UNCONFIRMED, DMR_SAP_SHORT_DATA, 0, false, DMR_L2_SVC_SAP_SHORT},
        {DMR_DPF_DEFINED_SHORT, 0, 0, false, DMR_L2_SVC_DEFINED_SHORT},
        {DMR_DPF_RAW_SHORT, 0, 0, false, DMR_L2_SVC_RAW_SHORT},
        {DMR_DPF_RAW_SHORT, 0, 0, true, DMR_L2_SVC_RAW_SHORT_NOEXT},
        {DMR_DPF_RAW_SHORT, 0, 1, true, DMR_L2_SVC_RAW_SHORT},
    };
    for (const auto& c : cases) {
        const Result r = OnDsp([&c] {
            Fresh();
            if (c.slot17) DMR_RegisterChannelEvent(DMR_L2_SVC_RAW_SHORT_NOEXT, RecordDelivery);
            Message m = BuildMessage({.confirmed = c.dpf == DMR_DPF_CONFIRMED, .length = 20,
                                      .sap = c.sap});
            if (c.dpf == DMR_DPF_DEFINED_SHORT || c.dpf == DMR_DPF_RAW_SHORT) {
                DMR_DataHeaderFields f{};
                f.dpf = c.dpf;
                f.appendedBlocks = static_cast<uint8_t>(m.blocks.size());
                f.dp = c.dp;
                f.ddFormat = 5;
                f.padOctets = 0;  // 20 bytes and the CRC fill the two blocks
                f.trailingPadBits = 8;
                f.fullMessage = true;
                f.destination = kOwn;
                f.source = kPeer;
                DMR_BuildDataHeader(m.header.payload, &f);
            }
            SendAll(m);
            l2test::RunCp();
            if (c.expected == 255) {
                EXPECT_TRUE(Delivery().empty());
                ASSERT_EQ(Answers().size(), 1u);
                EXPECT_EQ(Answers()[0].class_type, DMR_L2_RESP_NACK_UNDELIVERABLE);
            } else {
                ASSERT_EQ(Delivery().size(), 1u) << int(c.dpf) << " " << int(c.sap);
                EXPECT_EQ(Delivery()[0].service_type, c.expected) << int(c.dpf) << " " << int(c.sap);
                EXPECT_EQ(Delivery()[0].bytes, m.payload) << int(c.dpf) << " " << int(c.sap);
            }
        });
        EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
    }
}

// An unconfirmed message is delivered with its rate and the compressed
// header flag of SAP 3, never answered; a non-zero fragment number drops
// the header.
TEST_F(DmrL2DataRx, UnconfirmedMessagesAreDeliveredUnanswered) {
    const Result r = OnDsp([] {
        Fresh();
        const Message m = BuildMessage({.confirmed = false, .length = 30, .sap = DMR_SAP_UDP_IP_COMPRESSION});
        SendAll(m);
        l2test::RunCp();
        ASSERT_EQ(Delivery().size(), 1u);
        EXPECT_EQ(Delivery()[0].bytes, m.payload);
        EXPECT_EQ(Delivery()[0].flags, DMR_L2_FLAG_RATE_1_2 | DMR_L2_FLAG_COMPRESSED);
        EXPECT_TRUE(Answers().empty());

        Message fragment = BuildMessage({.confirmed = false, .length = 30});
        fragment.header.payload[9] = 0x01;
        DMR_HeaderSeal(fragment.header.payload, DMR_MASK_DATA_HEADER);
        SendAll(fragment);
        l2test::RunCp();
        EXPECT_EQ(Delivery().size(), 1u);
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

// Status short data (no blocks) completes at the header with its status
// and ports; raw short data with blocks carries its ports and trailing bits.
TEST_F(DmrL2DataRx, ShortDataIsDelivered) {
    const Result r = OnDsp([] {
        Fresh();
        DMR_DataHeaderFields f{};
        f.dpf = DMR_DPF_RAW_SHORT;
        f.statusForm = true;
        f.sp = 2;
        f.dp = 5;
        f.status = 0x2A5;
        f.destination = kOwn;
        f.source = kPeer;
        DMR_L2Burst h{};
        h.type = DMR_L2_BURST_DH;
        DMR_BuildDataHeader(h.payload, &f);
        Receive(h);
        l2test::RunCp();
        ASSERT_EQ(Delivery().size(), 1u);
        EXPECT_EQ(Delivery()[0].service_type, DMR_L2_SVC_STATUS_SHORT);
        EXPECT_TRUE(Delivery()[0].bytes.empty());
        EXPECT_EQ(Delivery()[0].context.status, 0x2A5);
        EXPECT_EQ(Delivery()[0].context.sp, 2);
        EXPECT_EQ(Delivery()[0].context.dp, 5);
        EXPECT_EQ(DMR_L2GetDataRxState()->active, DMR_L2_RX_NONE);

        // Raw short data: 2 blocks of 12 bytes, 17 payload bytes, 4 bits
        // used in the last one.
        const Bytes payload = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 0xFF};
        Bytes data = payload;
        data.resize(20, 0);
        uint8_t crc[4];
        data[16] = 0xF0;  // the pad bits go as zeros
        DMR_MessageCrc32Put(crc, DMR_MessageCrc32Update(data.data(), 20, 0));
        data.insert(data.end(), crc, crc + 4);
        f = DMR_DataHeaderFields{};
        f.dpf = DMR_DPF_RAW_SHORT;
        f.appendedBlocks = 2;
        f.sp = 1;
        f.dp = 3;
        f.padOctets = 3;
        f.trailingPadBits = 4;
        f.fullMessage = true;
        f.destination = kOwn;
        f.source = kPeer;
        DMR_BuildDataHeader(h.payload, &f);
        Receive(h);
        Receive(Burst(DMR_L2_BURST_D2, data.data(), 12));
        Receive(Burst(DMR_L2_BURST_D2, data.data() + 12, 12));
        l2test::RunCp();
        ASSERT_EQ(Delivery().size(), 2u);
        EXPECT_EQ(Delivery()[1].service_type, DMR_L2_SVC_RAW_SHORT);
        Bytes expected = payload;
        expected[16] = 0xF0;
        EXPECT_EQ(Delivery()[1].bytes, expected);
        EXPECT_EQ(Delivery()[1].context.sp, 1);
        EXPECT_EQ(Delivery()[1].context.dp, 3);
        EXPECT_EQ(Delivery()[1].context.trailing_pad_bits, 4);
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

// ---- responses

// Responses for this radio are taken (their blocks collected), others are
// not: the receiver stays idle and the blocks after it are no response's.
TEST_F(DmrL2DataRx, AResponseToAnotherRadioIsIgnored) {
    for (uint32_t destination : {kOwn, kOther}) {
        const Result r = OnDsp([destination] {
            Fresh();
            DMR_ResponseHeaderFields f{};
            f.sap = DMR_SAP_IP;
            f.destination = destination;
            f.source = kPeer;
            f.blocksToFollow = 1;
            f.classType = DMR_L2_RESP_SACK;
            f.status = 2;
            DMR_L2Burst h{};
            h.type = DMR_L2_BURST_DH;
            DMR_BuildResponseHeader(h.payload, &f);
            Receive(h);
            EXPECT_EQ(DMR_L2GetDataRxState()->active, destination == kOwn ? DMR_L2_RX_RESPONSE : DMR_L2_RX_NONE);
            uint8_t block[12];
            std::memset(block, 0xFE, 8);
            DMR_MessageCrc32Put(block + 8, DMR_MessageCrc32Update(block, 8, 0));
            Receive(Burst(DMR_L2_BURST_D2, block, 12));
            EXPECT_EQ(DMR_L2GetDataRxState()->active, DMR_L2_RX_NONE);
        });
        EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
    }
}

using Sent = l2test::SentBurst;
using l2test::SentBursts;

// The response sender puts the SACK's bitmap in rate 1/2 blocks (0xFF
// filled, the CRC-32 in the last one's bytes 8-11) behind a response
// header; an ACK has the header only.
TEST_F(DmrL2DataRx, TheResponseSenderSendsHeaderAndBitmapBlocks) {
    const struct {
        uint32_t class_type;
        Bytes bitmap;
        size_t blocks;
    } cases[] = {{DMR_L2_RESP_ACK, {}, 0},
                 {DMR_L2_RESP_SACK, Bytes(8, 0xFD), 1},
                 {DMR_L2_RESP_SACK, Bytes(20, 0x7E), 2}};
    for (const auto& c : cases) {
        const Result r = OnDsp([&c] {
            Fresh();
            DMR_L2SetStepForTest(DMR_L2_SVC_RESPONSE, DMR_L2ResponseStep);
            UTIL_Pbuf* bitmap = c.bitmap.empty()
                                    ? nullptr
                                    : UTIL_PbufAllocCopy(c.bitmap.data(), static_cast<uint16_t>(c.bitmap.size()));
            DMR_L2Request q;
            DMR_L2BuildSendRequest(kChannel, DMR_L2_SVC_RESPONSE, DMR_L2_FLAG_RATE_1_2, kPeer, bitmap, 0, nullptr, 0, 1,
                                   nullptr, l2test::RecordCompletion, &q);
            q.response_class = c.class_type;
            q.response_status = 6;
            q.response_sap = DMR_SAP_IP;
            ASSERT_EQ(DMR_L2Submit(&q), 0u);
            for (int i = 0; i < 5; ++i) {
                l2test::RunCp();
                dsptest::Settle(30);
            }
            l2test::RunCp();
            ASSERT_EQ(l2test::Completions().size(), 1u);
            EXPECT_EQ(l2test::Completions()[0].status, DMR_L2_STATUS_DONE);
            const std::vector<Sent> sent = SentBursts();
            ASSERT_EQ(sent.size(), 1 + c.blocks);
            DMR_ResponseHeaderFields f{};
            ASSERT_TRUE(DMR_ParseResponseHeader(sent[0].bytes.data(), &f));
            EXPECT_EQ(sent[0].type, DMR_L2_BURST_DH);
            EXPECT_EQ(f.destination, kPeer);
            EXPECT_EQ(f.source, kOwn);
            EXPECT_EQ(f.sap, DMR_SAP_IP);
            EXPECT_EQ(f.classType, c.class_type);
            EXPECT_EQ(f.status, 6);
            EXPECT_EQ(f.blocksToFollow, c.blocks);
            Bytes carried;
            uint32_t crc = 0;
            for (size_t i = 1; i < sent.size(); ++i) {
                EXPECT_EQ(sent[i].type, DMR_L2_BURST_D2);
                const uint32_t n = i + 1 == sent.size() ? 8 : 12;
                carried.insert(carried.end(), sent[i].bytes.begin(), sent[i].bytes.begin() + n);
                crc = DMR_MessageCrc32Update(sent[i].bytes.data(), n, crc);
                if (n == 8) {
                    EXPECT_TRUE(DMR_MessageCrc32Matches(sent[i].bytes.data() + 8, crc));
                }
            }
            Bytes expected = c.bitmap;
            expected.resize(carried.size(), 0xFF);
            EXPECT_EQ(carried, expected);
        });
        EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
    }
}

// ---- UDT

Bytes UdtMessage(uint32_t blocks) {
    Bytes m(12 * (blocks + 1));
    for (size_t i = 0; i < m.size(); ++i) m[i] = static_cast<uint8_t>(0x11 * i + 3);
    m[0] = static_cast<uint8_t>(0x80 | DMR_DPF_UDT);
    m[8] = static_cast<uint8_t>(blocks - 1);
    DMR_SealUdtHeader(m.data());
    uint16_t crc = DMR_BLOCK_CRC_START;
    for (uint32_t b = 1; b < blocks; ++b) crc = DMR_BlockCrcUpdate(m.data() + 12 * b, 12, crc);
    DMR_BlockCrcSealLast(m.data() + 12 * blocks, crc);
    return m;
}

// A UDT message of 3 blocks reaches slot 3 as 48 bytes; a bad last CRC
// reports a bad burst and delivers nothing; other bursts in between are
// ignored.
TEST_F(DmrL2DataRx, UdtMessagesAreCheckedAndDeliveredWhole) {
    for (bool good : {true, false}) {
        const Result r = OnDsp([good] {
            Fresh();
            Bytes m = UdtMessage(3);
            if (!good) m[12 * 3 + 2] ^= 0x40;
            Receive(Burst(DMR_L2_BURST_DH, m.data(), 12));
            EXPECT_EQ(DMR_L2GetDataRxState()->active, DMR_L2_RX_UDT);
            Receive(Burst(DMR_L2_BURST_D2, m.data() + 12, 12));
            Receive(Burst(DMR_L2_BURST_D3, m.data() + 12, 12));  // not a UDT block: ignored
            Receive(Burst(DMR_L2_BURST_D2, m.data() + 24, 12));
            Receive(Burst(DMR_L2_BURST_D2, m.data() + 36, 12));
            l2test::RunCp();
            EXPECT_EQ(DMR_L2GetDataRxState()->active, DMR_L2_RX_NONE);
            if (good) {
                ASSERT_EQ(Delivery().size(), 1u);
                EXPECT_EQ(Delivery()[0].service_type, DMR_L2_SVC_UDT);
                EXPECT_EQ(Delivery()[0].bytes, m);
                EXPECT_EQ(Delivery()[0].flags, 0);
                EXPECT_EQ(Delivery()[0].source, 0u);
                EXPECT_FALSE(l2test::Reported(DMR_L2_EV_BAD_BURST));
            } else {
                EXPECT_TRUE(Delivery().empty());
                EXPECT_TRUE(l2test::Reported(DMR_L2_EV_BAD_BURST));
            }
        });
        EXPECT_FALSE(r.fatal) << good << " fatal " << r.code << " " << r.info;
    }
}

// The UDT sender sends the header and each block after the previous one's
// result, the running CRC in the last block; what it sends is received
// whole. A payload not of whole blocks is refused with a report.
TEST_F(DmrL2DataRx, TheUdtSenderSendsWhatTheReceiverTakes) {
    const Result r = OnDsp([] {
        Fresh();
        Bytes m = UdtMessage(3);
        std::memset(m.data() + 10, 0, 2);   // the sender seals the header
        std::memset(m.data() + 46, 0, 2);   // and the last block
        DMR_L2Request q;
        DMR_L2BuildSendRequest(kChannel, DMR_L2_SVC_UDT, 0, 0, UTIL_PbufAllocCopy(m.data(), 48), 0, nullptr, 0, 0,
                               nullptr, l2test::RecordCompletion, &q);
        DMR_L2SetStepForTest(DMR_L2_SVC_UDT, DMR_L2UdtStep);
        ASSERT_EQ(DMR_L2Submit(&q), 0u);
        for (int i = 0; i < 6; ++i) {
            l2test::RunCp();
            dsptest::Settle(30);
        }
        l2test::RunCp();
        ASSERT_EQ(l2test::Completions().size(), 1u);
        EXPECT_EQ(l2test::Completions()[0].status, DMR_L2_STATUS_DONE);
        const std::vector<Sent> sent = SentBursts();
        ASSERT_EQ(sent.size(), 4u);
        EXPECT_EQ(sent[0].type, DMR_L2_BURST_DH);
        for (const Sent& s : sent) Receive(Burst(s.type, s.bytes.data(), 12));
        ASSERT_EQ(Delivery().size(), 1u);
        EXPECT_EQ(Delivery()[0].bytes, UdtMessage(3));

        DMR_L2Request bad;
        DMR_L2BuildSendRequest(kChannel, DMR_L2_SVC_UDT, 0, 0, UTIL_PbufAllocCopy(m.data(), 30), 0, nullptr, 0, 0,
                               nullptr, l2test::RecordCompletion, &bad);
        ASSERT_EQ(DMR_L2Submit(&bad), 0u);
        l2test::RunCp();
        ASSERT_EQ(l2test::Completions().size(), 2u);
        EXPECT_EQ(l2test::Completions()[1].status, DMR_L2_STATUS_FAILED);
        EXPECT_TRUE(ErrorReported(247));
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

// ---- the dispatch

// Bursts no sub-receiver takes still tell of data activity: a block with a
// good CRC-9, and a data terminator with its addresses. A sub-receiver
// that hears nothing for 130 ms is dropped.
TEST_F(DmrL2DataRx, ForeignDataBurstsReportActivityAndSilenceDropsTheReceiver) {
    const Result r = OnDsp([] {
        Fresh();
        const Message m = BuildMessage({.destination = kOther});
        Receive(m.blocks[0]);
        DMR_DataTerminatorFields t{};
        t.destination = 0x000777;
        t.source = kPeer;
        t.group = true;
        DMR_L2Burst tc{};
        tc.type = DMR_L2_BURST_TC;
        DMR_BuildDataTerminator(tc.payload, &t);
        Receive(tc);
        const std::vector<ActivityCall> expected = {{0, 255, 0, 0, 0}, {1, 255, kPeer, 0x000777, 1}};
        EXPECT_EQ(Activity(), expected);

        // 70 ms after a UDT header.
        const Bytes udt = UdtMessage(2);
        Receive(Burst(DMR_L2_BURST_DH, udt.data(), 12));
        EXPECT_EQ(DMR_L2GetDataRxState()->active, DMR_L2_RX_UDT);
        dsptest::Settle(5);
        l2test::RunCp();
        EXPECT_EQ(DMR_L2GetDataRxState()->active, DMR_L2_RX_UDT);
        dsptest::Settle(3);
        l2test::RunCp();
        EXPECT_EQ(DMR_L2GetDataRxState()->active, DMR_L2_RX_NONE);
        Receive(Burst(DMR_L2_BURST_D2, udt.data() + 12, 12));
        Receive(Burst(DMR_L2_BURST_D2, udt.data() + 24, 12));
        EXPECT_TRUE(Delivery().empty());

        // 130 ms after any other burst.
        Receive(m.header);
        Receive(m.blocks[0]);
        EXPECT_EQ(DMR_L2GetDataRxState()->active, DMR_L2_RX_MESSAGE);
        dsptest::Settle(10);
        l2test::RunCp();
        EXPECT_EQ(DMR_L2GetDataRxState()->active, DMR_L2_RX_MESSAGE);
        dsptest::Settle(5);
        l2test::RunCp();
        EXPECT_EQ(DMR_L2GetDataRxState()->active, DMR_L2_RX_NONE);
        // The block timer still ends the message: incomplete, kept, not
        // answered (it was for another radio).
        dsptest::Settle(20);
        l2test::RunCp();
        EXPECT_EQ(DMR_L2GetDataRxState()->message_state, 1u);
        EXPECT_TRUE(Answers().empty());
        EXPECT_FALSE(ErrorReported(109));
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

// Arbitrary headers and blocks with good checks (any DPF, block count,
// serial number, rate and pad count) never take the receiver outside its
// buffers, and it is idle once the timers have run.
TEST_F(DmrL2DataRx, ArbitraryBurstsWithGoodChecksStayInsideTheMessage) {
    const Result r = OnDsp([] {
        Fresh();
        std::mt19937 random(49);
        const uint32_t types[] = {DMR_L2_BURST_DH, DMR_L2_BURST_D2, DMR_L2_BURST_D3, DMR_L2_BURST_D1,
                                  DMR_L2_BURST_TC};
        for (int i = 0; i < 3000; ++i) {
            DMR_L2Burst b{};
            b.type = types[random() % 5];
            for (uint8_t& byte : b.payload) byte = static_cast<uint8_t>(random());
            if (b.type == DMR_L2_BURST_DH) {
                if (random() % 2 == 0) b.payload[0] = static_cast<uint8_t>((b.payload[0] & 0xF0) | DMR_DPF_CONFIRMED);
                if (random() % 2 == 0) Put24(b.payload + 2, kOwn);
                DMR_HeaderSeal(b.payload, DMR_MASK_DATA_HEADER);
            } else if (b.type != DMR_L2_BURST_TC) {
                const uint32_t rate = b.type == DMR_L2_BURST_D2   ? DMR_RATE_HALF
                                      : b.type == DMR_L2_BURST_D3 ? DMR_RATE_THREE_QUARTER
                                                                  : DMR_RATE_ONE;
                DMR_ConfirmedBlockSeal(b.payload, rate, static_cast<uint8_t>(random() & 0x7F));
            } else {
                DMR_RsEncode1209(b.payload, DMR_RS_MASK_TERMINATOR);
            }
            Receive(b);
            if (i % 50 == 0) l2test::RunCp();
        }
        dsptest::Settle(40);
        l2test::RunCp();
        EXPECT_EQ(DMR_L2GetDataRxState()->active, DMR_L2_RX_NONE);
        EXPECT_NE(DMR_L2GetDataRxState()->message_state, 3u);
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

}  // namespace

}  // namespace dmr_l2_data_rx_test
