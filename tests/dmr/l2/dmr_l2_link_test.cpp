// Layer 2 over the external link: the records the radio hands the link for
// each operation (read back as big-endian images at their offsets), the
// pacing of a send's blocks, the session answers and their time-outs, and
// the equipment's status, voice and data records turned into session
// events, voice LC and service deliveries. The test is the link's far end;
// time is the kernel's virtual time, moved a tick at a time with the "CP
// task"'s calls run after each.
#include "dmr/l2/dmr_l2_link.h"

#include <gtest/gtest.h>

#include <cyg/kernel/kapi.h>

#include <cstring>
#include <vector>

#include "dmr/mac/dmr_mac.h"
#include "net/dialup.h"
#include "sim/air/air.h"
#include "net/hexline.h"
#include "net/portmgr.h"
#include "net/xlink.h"
#include "sim/dmr_link_peer.h"
#include "sim/dmr_link_wire.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_time.h"
#include "system/syserr.h"
#include "tests/dmr/l2/l2_support.h"
#include "tests/support/fake_port.h"
#include "tests/storage/db_test_support.h"
#include "trunking/core/trk_options.h"

namespace dmr_l2_link_test {

namespace {

using namespace l2test;

constexpr uint32_t kOwnAddress = 0x00C0DE;
constexpr uint16_t kWord = 0x4005;   // timeslot 1, channel 5
constexpr uint16_t kBoth = 0xC005;   // both timeslots, channel 5
constexpr uint16_t kCode = 9;        // channel code

// ---- the far end

struct Sent {
    uint32_t kind;
    std::vector<uint8_t> bytes;
    uint32_t stamp() const { return be::Get32(bytes.data()); }
    uint16_t word() const { return be::Get16(bytes.data() + 4); }
    // Kind 8: the data bytes the record carries.
    std::vector<uint8_t> data() const { return {bytes.begin() + 21, bytes.begin() + 21 + bytes[45]}; }
};
std::vector<Sent>& SentRecords() {
    static std::vector<Sent> v;
    return v;
}

// The external link's port: the test reads the hex lines the radio writes
// there (decoded into records, or handed to the scripted equipment when one
// is attached) and writes the far end's lines into it.
fakeport::FakePort g_port;
sim::DmrLinkLineReader g_reader;
sim::DmrLinkPeer* g_peer = nullptr;
std::string g_text;  // every character the radio wrote on the port

void BindPort() {
    PORTMGR_ResetForTest();
    HEXLINE_ResetForTest();
    g_port = fakeport::FakePort{};
    g_reader = sim::DmrLinkLineReader{};
    g_peer = nullptr;
    g_text.clear();
    fakeport::InitFake(&g_port, 1);
    PORTMGR_TestSetPort(1, XLINK_FUNCTION, &g_port.header);
    XLINK_Open(&g_port.header);
}

// Takes what the radio wrote on the port.
void TakeWritten() {
    if (g_port.written.empty()) return;
    const std::vector<uint8_t> bytes = std::move(g_port.written);
    g_port.written.clear();
    g_text.append(bytes.begin(), bytes.end());
    if (g_peer != nullptr) {
        g_peer->OnBytes(bytes.data(), bytes.size());
        return;
    }
    for (const std::vector<uint8_t>& message : g_reader.Feed(bytes.data(), bytes.size())) {
        uint8_t type = 0;
        std::vector<uint8_t> record;
        ASSERT_TRUE(sim::DmrLinkWireDecode(message, &type, &record)) << "a line the far end cannot read";
        SentRecords().push_back({type, record});
    }
}

// Characters from the far end arriving on the port.
void WriteToPort(const std::string& text) {
    g_port.rx.insert(g_port.rx.end(), text.begin(), text.end());
    fakeport::FireRx(&g_port);
}

// Runs the call-messages queued for a task as the task would, freeing a
// payload too large to travel in the message once the call returns.
unsigned RunTaskCalls(uint32_t task_id) {
    OS_Queue* q = OS_GetTaskQueue(task_id);
    unsigned n = 0;
    while (OS_MessageBlock* b = OS_QueueTake(q)) {
        auto* msg = reinterpret_cast<OS_Message*>(b + 1);
        if (msg->number == OS_MSG_CALL) {
            auto* call = reinterpret_cast<OS_CallMessage*>(msg);
            reinterpret_cast<OS_CallFunction*>(static_cast<uintptr_t>(call->function))(call->payload.get());
            ++n;
        }
        OS_FreeMessage(q, msg);
    }
    return n;
}

// Runs the "CP task"'s and the "PERS task"'s calls (the port's line service)
// until none is left, the far end taking what the radio wrote.
unsigned RunCp() {
    unsigned total = 0;
    for (unsigned i = 0; i < 1000; ++i) {
        unsigned n = RunTaskCalls(OS_TASK_CP);
        n += RunTaskCalls(OS_TASK_PERS);
        if (g_port.tx_callback != nullptr) {  // transmit space: the port takes the queued lines
            fakeport::FireTx(&g_port);
            ++n;
        }
        TakeWritten();
        if (n == 0) return total;
        total += n;
    }
    ADD_FAILURE() << "the calls did not settle";
    return total;
}

std::vector<uint8_t> StatusBody(uint16_t word, uint8_t code, int16_t level) {
    std::vector<uint8_t> b(6, 0);
    be::Put16(b.data(), word);
    b[2] = code;
    be::Put16(b.data() + 4, static_cast<uint16_t>(level));
    return b;
}

std::vector<uint8_t> VoiceBody(uint16_t word, uint16_t level, uint8_t first_lc_byte) {
    std::vector<uint8_t> b(13, 0);
    be::Put16(b.data(), word);
    be::Put16(b.data() + 2, level);
    for (unsigned i = 0; i < 9; ++i) b[4 + i] = static_cast<uint8_t>(first_lc_byte + i);
    return b;
}

struct DataRecord {
    uint16_t word = kWord;
    uint8_t link_type = 6;
    uint8_t rate_code = 2;
    uint8_t more = 0;
    uint8_t error = 0;
    int16_t level = 80;
    std::vector<uint8_t> data;
    int length = -1;  // the length byte; -1: the data's size
};
std::vector<uint8_t> DataBody(const DataRecord& r) {
    std::vector<uint8_t> b(33, 0);
    be::Put16(b.data(), r.word);
    b[2] = r.link_type;
    b[3] = r.rate_code;
    b[4] = r.more;
    b[5] = r.error;
    be::Put16(b.data() + 6, static_cast<uint16_t>(r.level));
    if (!r.data.empty()) std::memcpy(b.data() + 8, r.data.data(), r.data.size() < 24 ? r.data.size() : 24);
    b[32] = static_cast<uint8_t>(r.length >= 0 ? r.length : static_cast<int>(r.data.size()));
    return b;
}

// A record from the far end, sent as its hex line.
void Deliver(uint8_t kind, std::vector<uint8_t> body) {
    body.resize(XLINK_RecordBytes(kind));
    const std::vector<uint8_t> message = sim::DmrLinkWireEncode(kind, body);
    ASSERT_FALSE(message.empty());
    WriteToPort(sim::DmrLinkWireLine(message));
    RunCp();
}
void DeliverData(const DataRecord& r) { Deliver(DIALUP_L2_DATA, DataBody(r)); }

// A record handed to layer 2's receive function directly, as no line on the
// port decodes into it (a kind the link never delivers, a data record
// claiming more than its 24 bytes).
void Hand(uint8_t kind, const std::vector<uint8_t>& body) {
    auto* copy = static_cast<uint8_t*>(OS_Malloc(static_cast<uint32_t>(body.size())));
    std::memcpy(copy, body.data(), body.size());
    DIALUP_L2Received r{};
    r.type = kind;
    r.record = copy;
    DMR_L2LinkReceive(&r);
    RunCp();
}

// Moves virtual time on by ms, running the "CP task"'s calls each tick.
void RunFor(uint32_t ms) {
    for (uint32_t t = 0; t < ms; t += 10) {
        cyg_thread_delay(1);
        RunCp();
    }
}

std::vector<uint8_t> Bytes(size_t n, uint8_t first = 1) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(first + i);
    return v;
}
UTIL_Pbuf* Chain(const std::vector<uint8_t>& bytes) {
    return UTIL_PbufAllocCopy(bytes.data(), static_cast<uint16_t>(bytes.size()));
}

bool ErrorReported(uint32_t code) {
    for (unsigned i = 0; i < SYSERR_RecentCount(); ++i) {
        if (SYSERR_RecentAt(i)->code == code) return true;
    }
    return false;
}

uint32_t LiveBlocks() {
    OS_HeapStats s{};
    OS_HeapGetStats(&s);
    return s.live_count;
}

std::vector<uint32_t> EventBits() {
    std::vector<uint32_t> v;
    for (const Event& e : Events()) v.push_back(e.bits);
    return v;
}

struct VoiceLc {
    uint32_t kind;
    std::vector<uint8_t> lc;
    uint16_t word;
    uint32_t burst_type;
};
std::vector<VoiceLc>& VoiceLcs() {
    static std::vector<VoiceLc> v;
    return v;
}
void RecordVoiceLc(uint32_t kind, UTIL_Pbuf* chain, uint16_t word, uint32_t burst_type) {
    std::vector<uint8_t> bytes(UTIL_PbufLength(chain));
    UTIL_PbufCopyOut(chain, bytes.data(), static_cast<uint32_t>(bytes.size()), 0);
    UTIL_PbufFreeChain(chain);
    VoiceLcs().push_back({kind, bytes, word, burst_type});
}

// Implementation B open (the external-link field set), the far end hooked,
// and, when asked, a session configured on kWord whose answer came.
class DmrL2Link : public dbtest::DbFixture {
protected:
    void SetUp() override {
        DbFixture::SetUp();
        codeplug::ImageBuilder b(1);
        b.AddIdentity();
        b.AddTable(DIALUP_PARAM_EXTERNAL_LINK >> 8 & 0xFF, 1,
                   dbtest::Fields({{0x00, codeplug::FieldSpec{1, 1}}, {0x12, codeplug::FieldSpec{1, 1}}}))
            .Set(DIALUP_PARAM_EXTERNAL_LINK & 0xFF, 0, 0, 1)
            .Set(XLINK_PARAM_BAUD & 0xFF, 0, 0, 7);
        ASSERT_TRUE(Load(b));
    }

    static void Open() {
        Fresh();
        SentRecords().clear();
        VoiceLcs().clear();
        BindPort();
        ASSERT_EQ(DMR_L2Open(kOwnAddress, DMR_L2_MODE_CONVENTIONAL, DMR_L2_DEFAULT_TIMING), 0u);
        RunCp();
        ASSERT_TRUE(XLINK_IsRegisteredForTest());
        EXPECT_EQ(TRK_GetLastRssi(), -1200);
    }
    // Configured and answered: the answer timer stopped by a status record.
    static void Session(uint16_t word = kWord) {
        Open();
        ASSERT_NE(DMR_L2Configure(0, 0, 0, 0, 0, 0, word, 1, kCode, 0, 0, RecordEvent), nullptr);
        RunCp();
        Deliver(DIALUP_L2_STATUS, StatusBody(word, 2, 70));
        SentRecords().clear();
        Events().clear();
        SYSERR_ResetForTest();
    }
};

// ---------------------------------------------------------------- sending

// The records travel as hex lines on the external link's port: the
// configure as one line of its eight bytes (lower-case, CR), and the
// equipment's status line (upper-case digits, ended by '#') answers it.
TEST_F(DmrL2Link, RecordsTravelAsHexLinesOnTheBoundPort) {
    const Result r = OnDsp([] {
        Open();
        ASSERT_NE(DMR_L2Configure(0, 0, 0, 0, 0, 0, kWord, 1, kCode, 0, 0, RecordEvent), nullptr);
        RunCp();
        ASSERT_EQ(g_text.size(), 17u) << g_text;
        EXPECT_EQ(g_text.substr(0, 4), "0108");
        EXPECT_EQ(g_text.substr(10), "400579\r");
        EXPECT_TRUE(Events().empty());
        WriteToPort("030740050200");
        RunCp();
        EXPECT_TRUE(Events().empty()) << "not a line until its end";
        WriteToPort("46#");
        RunCp();
        EXPECT_EQ(EventBits(), (std::vector<uint32_t>{4, 0x400}));
    });
    EXPECT_FALSE(r.fatal);
}


// 25 bytes at rate 1: a record of 24 data bytes 60 ms after the send, one of
// 1 byte 60 ms later, the completion after the second; the block records
// carry the send's fields at their offsets.
TEST_F(DmrL2Link, TwentyFiveBytesAtRateOneGoAsTwoBlocksSixtyMsApart) {
    const Result r = OnDsp([] {
        Session();
        const std::vector<uint8_t> payload = Bytes(25, 0x40);
        const uint32_t before = LiveBlocks();
        const uint16_t handle = DMR_L2Send(kWord, DMR_L2_SVC_IP, DMR_L2_FLAG_CONFIRMED | DMR_L2_FLAG_GROUP, 0x123456,
                                           Chain(payload), 1, nullptr, 0, 1, nullptr, RecordCompletion);
        ASSERT_NE(handle, 0u);
        EXPECT_EQ(DMR_L2GetLinkState()->transmitting, 1);
        EXPECT_EQ(EventBits(), (std::vector<uint32_t>{0x2000, 0x400}));
        RunFor(50);
        EXPECT_TRUE(SentRecords().empty());
        RunFor(20);
        ASSERT_EQ(SentRecords().size(), 1u);
        EXPECT_TRUE(Completions().empty());
        RunFor(60);
        ASSERT_EQ(SentRecords().size(), 2u);
        ASSERT_EQ(Completions().size(), 1u);
        const Completion& c = Completions()[0];
        EXPECT_EQ(c.channel_word, kWord);
        EXPECT_EQ(c.service_type, DMR_L2_SVC_IP);
        EXPECT_EQ(c.handle, handle);
        EXPECT_EQ(c.status, DMR_L2_STATUS_DONE);
        EXPECT_EQ(DMR_L2GetLinkState()->transmitting, 0);
        EXPECT_EQ(Events().back().bits, 0x400u);
        EXPECT_EQ(Events()[Events().size() - 2].bits, 0x4000u);

        const Sent& first = SentRecords()[0];
        const Sent& second = SentRecords()[1];
        EXPECT_EQ(first.kind, DIALUP_L2_BLOCK);
        ASSERT_EQ(first.bytes.size(), 48u);
        EXPECT_EQ(second.stamp() - first.stamp(), 60u);
        EXPECT_LE(second.stamp(), OS_GetTimeMs() % 9999999);
        EXPECT_GE(first.stamp() + 130, OS_GetTimeMs() % 9999999) << "stamped when sent";
        EXPECT_EQ(first.data(), std::vector<uint8_t>(payload.begin(), payload.begin() + 24));
        EXPECT_EQ(second.data(), std::vector<uint8_t>{payload[24]});
        const std::vector<uint8_t> fields(first.bytes.begin() + 4, first.bytes.begin() + 21);
        EXPECT_EQ(fields, (std::vector<uint8_t>{0x40, 0x05, 6, 2, 0, 0, 1, 1, 1, 0, 0, 0, 0x00, 0x12, 0x34, 0x56, 0xFF}));
        EXPECT_EQ(first.bytes[46] | first.bytes[47], 0);
        RunFor(200);
        EXPECT_EQ(SentRecords().size(), 2u) << "nothing more is sent";
        EXPECT_EQ(LiveBlocks(), before) << "the payload is freed";
    });
    EXPECT_FALSE(r.fatal);
}

// The rate flags give the block size and the rate code; the link type comes
// from the service type; a payload of exactly whole blocks has no extra one.
TEST_F(DmrL2Link, RateAndServiceTypeShapeTheBlocks) {
    const struct {
        uint32_t type;
        uint8_t flags;
        uint32_t bytes;
        uint8_t link_type;
        uint8_t rate_code;
        std::vector<uint8_t> lengths;
    } cases[] = {
        {DMR_L2_SVC_IP, DMR_L2_FLAG_RATE_1_2, 25, 6, 2, {12, 12, 1}},
        {DMR_L2_SVC_IP, DMR_L2_FLAG_RATE_1_2 | DMR_L2_FLAG_CONFIRMED, 12, 6, 2, {12}},
        {DMR_L2_SVC_IP, DMR_L2_FLAG_RATE_3_4, 36, 6, 1, {18, 18}},
        {DMR_L2_SVC_RAW_SHORT, 0, 24, 7, 0, {24}},
        {DMR_L2_SVC_SAP_SHORT, 0, 3, 7, 0, {3}},
        {DMR_L2_SVC_CSBK, 0, 12, 1, 0, {12}},
        {DMR_L2_SVC_USBD, DMR_L2_FLAG_COMPRESSED, 12, 14, 0, {12}},
        {DMR_L2_SVC_WAKEUP, 0, 12, 15, 0, {12}},
    };
    for (const auto& c : cases) {
        const Result r = OnDsp([&c] {
            Session();
            ASSERT_NE(DMR_L2Send(kWord, c.type, c.flags, 7, Chain(Bytes(c.bytes)), 1, nullptr, 0, 0, nullptr,
                                 RecordCompletion),
                      0u);
            RunFor(60 * static_cast<uint32_t>(c.lengths.size()) + 60);
            ASSERT_EQ(SentRecords().size(), c.lengths.size()) << c.type;
            for (size_t i = 0; i < c.lengths.size(); ++i) {
                const Sent& s = SentRecords()[i];
                EXPECT_EQ(s.bytes[6], c.link_type) << c.type;
                EXPECT_EQ(s.bytes[8], (c.flags & DMR_L2_FLAG_COMPRESSED) != 0 ? 1 : 0) << c.type;
                // The far end reads the rate code whole, and the confirmed
                // flag beside it.
                EXPECT_EQ(s.bytes[9], c.rate_code) << c.type;
                EXPECT_EQ(s.bytes[10], (c.flags & DMR_L2_FLAG_CONFIRMED) != 0 ? 1 : 0) << c.type;
                EXPECT_FALSE(ErrorReported(XLINK_ERR_TYPE8_TWO_BITS) || ErrorReported(XLINK_ERR_TYPE8_BIT67))
                    << c.type;
                EXPECT_EQ(s.bytes[12], 0) << "priority selector 0";
                EXPECT_EQ(s.bytes[45], c.lengths[i]) << c.type << " block " << i;
            }
            ASSERT_EQ(Completions().size(), 1u);
            EXPECT_EQ(Completions()[0].status, DMR_L2_STATUS_DONE);
        });
        EXPECT_FALSE(r.fatal) << c.type;
    }
}

// A type the equipment has no link type for is refused with handle 0 and no
// record; the chain stays the caller's. 14 and 17 are also reported.
TEST_F(DmrL2Link, TypesWithoutALinkTypeAreRefusedAndTheCallerKeepsTheChain) {
    const Result r = OnDsp([] {
        Session();
        const struct {
            uint32_t type;
            bool reported;
        } cases[] = {{4, false}, {5, false}, {7, false}, {9, false}, {12, false}, {14, true}, {17, true}};
        for (const auto& c : cases) {
            SYSERR_ResetForTest();
            UTIL_Pbuf* chain = Chain(Bytes(5));
            EXPECT_EQ(DMR_L2Send(kWord, c.type, 0, 7, chain, 1, nullptr, 0, 0, nullptr, RecordCompletion), 0u)
                << c.type;
            EXPECT_EQ(ErrorReported(440), c.reported) << c.type;
            EXPECT_EQ(UTIL_PbufLength(chain), 5u) << "still the caller's";
            UTIL_PbufFreeChain(chain);
            EXPECT_EQ(DMR_L2GetLinkState()->transmitting, 0) << c.type;
        }
        RunFor(100);
        EXPECT_TRUE(SentRecords().empty());
        EXPECT_TRUE(Completions().empty());

        // A null payload is reported and refused.
        EXPECT_EQ(DMR_L2Send(kWord, DMR_L2_SVC_IP, 0, 7, nullptr, 1, nullptr, 0, 0, nullptr, RecordCompletion), 0u);
        EXPECT_TRUE(ErrorReported(434));
    });
    EXPECT_FALSE(r.fatal);
}

// A cancel completes the send from a call-message with 9, or 11 for reason
// 2, in the argument order of every completion; no further block goes. A
// handle that is not the send's is reported and cancels nothing.
TEST_F(DmrL2Link, CancelCompletesTheSendWithNineOrEleven) {
    for (const uint32_t reason : {1u, 2u, 3u}) {
        const Result r = OnDsp([reason] {
            Session();
            const uint32_t before = LiveBlocks();
            const uint16_t handle = DMR_L2Send(kWord, DMR_L2_SVC_IP, 0, 7, Chain(Bytes(60)), 1, nullptr, 0, 0,
                                               nullptr, RecordCompletion);
            RunFor(70);
            ASSERT_EQ(SentRecords().size(), 1u);
            EXPECT_EQ(DMR_L2Control(static_cast<uint16_t>(handle + 1), reason), 0u);
            EXPECT_TRUE(ErrorReported(489));
            RunFor(70);
            ASSERT_EQ(SentRecords().size(), 2u) << "a stale handle leaves the send alone";
            Events().clear();
            EXPECT_EQ(DMR_L2Control(handle, reason), 0u);
            EXPECT_TRUE(Completions().empty()) << "posted, not called";
            RunCp();
            ASSERT_EQ(Completions().size(), 1u);
            const Completion& c = Completions()[0];
            EXPECT_EQ(c.channel_word, kWord);
            EXPECT_EQ(c.service_type, DMR_L2_SVC_IP);
            EXPECT_EQ(c.handle, handle);
            EXPECT_EQ(c.status, reason == 2 ? DMR_L2_STATUS_ABORTED : DMR_L2_STATUS_CANCELLED);
            EXPECT_EQ(EventBits(), (std::vector<uint32_t>{0x4000, 0x400}));
            EXPECT_EQ(DMR_L2GetLinkState()->transmitting, 0);
            RunFor(200);
            EXPECT_EQ(SentRecords().size(), 2u);
            EXPECT_EQ(LiveBlocks(), before);
        });
        EXPECT_FALSE(r.fatal) << reason;
    }
}

// ---------------------------------------------------------------- the session

// Configure sends the link mode of the channel mode and the channel code;
// timeslot changes resend it with link mode 0 and the changed word.
TEST_F(DmrL2Link, ConfigureAndTimeslotChangesSendConfigureRecords) {
    const Result r = OnDsp([] {
        const struct {
            uint32_t channel_mode;
            uint8_t link_mode;
        } modes[] = {{1, 7}, {2, 8}, {3, 14}, {0, 7}};
        for (const auto& m : modes) {
            Open();
            ASSERT_NE(DMR_L2Configure(1, 2, 3, 4, 5, 6, kWord, m.channel_mode, kCode, 0, 0, RecordEvent), nullptr);
            RunCp();
            ASSERT_EQ(SentRecords().size(), 1u);
            const Sent& s = SentRecords()[0];
            EXPECT_EQ(s.kind, DIALUP_L2_CONFIGURE);
            ASSERT_EQ(s.bytes.size(), 8u);
            EXPECT_EQ(s.word(), kWord);
            EXPECT_EQ(s.bytes[6], m.link_mode) << m.channel_mode;
            EXPECT_EQ(s.bytes[7], kCode);
            DMR_L2Close(nullptr, 0, 0, 0, 0, 0);
            RunCp();
        }
        SentRecords().clear();
        Open();
        DMR_L2Configure(0, 0, 0, 0, 0, 0, kWord, 3, kCode, 0, 0, RecordEvent);
        DMR_L2AddTimeslot(DMR_L2_SLOT2);
        DMR_L2RemoveTimeslot(DMR_L2_SLOT1);
        RunCp();
        ASSERT_EQ(SentRecords().size(), 3u);
        EXPECT_EQ(SentRecords()[1].word(), kBoth);
        EXPECT_EQ(SentRecords()[2].word(), 0x8005);
        for (size_t i = 1; i < 3; ++i) {
            EXPECT_EQ(SentRecords()[i].bytes[6], 0);
            EXPECT_EQ(SentRecords()[i].bytes[7], kCode);
        }
        EXPECT_EQ(DMR_L2GetLinkState()->channel_word, 0x8005);
    });
    EXPECT_FALSE(r.fatal);
}

// Without a status after configure, bits 4 come 100 ms later; a status in
// time stops that. After the end, bits 1 come 100 ms later and clear the
// channel word, unless a status mapping to 1 came first.
TEST_F(DmrL2Link, SessionAnswersTimeOutAfterAHundredMs) {
    const Result r = OnDsp([] {
        Open();
        DMR_L2Configure(0, 0, 0, 0, 0, 0, kWord, 1, kCode, 0, 0, RecordEvent);
        EXPECT_EQ(DMR_L2GetLinkState()->pending_answer, 4u);
        RunFor(90);
        EXPECT_TRUE(Events().empty());
        RunFor(30);
        EXPECT_EQ(EventBits(), (std::vector<uint32_t>{4, 0x400}));
        EXPECT_EQ(Events()[1].level, 0);
        EXPECT_EQ(DMR_L2GetLinkState()->channel_word, kWord);

        Events().clear();
        SentRecords().clear();
        void* session = DMR_L2Configure(0, 0, 0, 0, 0, 0, kWord, 1, kCode, 0, 0, RecordEvent);
        RunCp();
        Deliver(DIALUP_L2_STATUS, StatusBody(kWord, 2, 75));
        EXPECT_EQ(EventBits(), (std::vector<uint32_t>{4, 0x400}));
        RunFor(200);
        EXPECT_EQ(Events().size(), 2u) << "the status stopped the answer timer";

        Events().clear();
        DMR_L2EndSession(session);
        RunCp();
        ASSERT_EQ(SentRecords().back().kind, DIALUP_L2_END);
        EXPECT_EQ(SentRecords().back().bytes.size(), 6u);
        EXPECT_EQ(SentRecords().back().word(), kWord);
        EXPECT_EQ(DMR_L2GetLinkState()->pending_answer, 1u);
        RunFor(90);
        EXPECT_EQ(DMR_L2GetLinkState()->channel_word, kWord);
        RunFor(30);
        EXPECT_EQ(EventBits(), (std::vector<uint32_t>{1, 0x400}));
        EXPECT_EQ(DMR_L2GetLinkState()->channel_word, 0);

        // Ended by the equipment's status: the word clears at once, no time-out.
        Events().clear();
        session = DMR_L2Configure(0, 0, 0, 0, 0, 0, kWord, 1, kCode, 0, 0, RecordEvent);
        Deliver(DIALUP_L2_STATUS, StatusBody(kWord, 2, 75));
        DMR_L2EndSession(session);
        RunCp();
        Deliver(DIALUP_L2_STATUS, StatusBody(kWord, 0, 75));
        EXPECT_EQ(DMR_L2GetLinkState()->channel_word, 0);
        Events().clear();
        RunFor(200);
        EXPECT_TRUE(Events().empty());

        // Without a channel word an end sends nothing.
        SentRecords().clear();
        DMR_L2EndSession(session);
        RunCp();
        EXPECT_TRUE(SentRecords().empty());
    });
    EXPECT_FALSE(r.fatal);
}

// A session that closes the link on hearing the end (as a release does,
// from inside its callback) is not called again for the level, and the
// close leaves no callback behind.
void CloseOnEnd(uint16_t channel_word, uint32_t sequence, uint32_t bits, int16_t level, uint16_t v1, uint16_t v2,
                uint32_t argument, uint16_t counter) {
    RecordEvent(channel_word, sequence, bits, level, v1, v2, argument, counter);
    if (bits == 1) DMR_L2Close(nullptr, 0, 0, 0, 0, 0);
}

TEST_F(DmrL2Link, ASessionClosingTheLinkOnTheEndHearsNoLevel) {
    for (const bool by_status : {false, true}) {
        SCOPED_TRACE(by_status ? "end status" : "end answer timed out");
        const Result r = OnDsp([by_status] {
            Open();
            void* session = DMR_L2Configure(0, 0, 0, 0, 0, 0, kWord, 1, kCode, 0, 0, CloseOnEnd);
            RunCp();
            Deliver(DIALUP_L2_STATUS, StatusBody(kWord, 2, 70));
            Events().clear();
            DMR_L2EndSession(session);
            RunCp();
            if (by_status) {
                Deliver(DIALUP_L2_STATUS, StatusBody(kWord, 0, 70));
            } else {
                RunFor(200);
            }
            // The status's close comes while its answer is still awaited, so
            // the session's callback stays and hears the level too.
            EXPECT_EQ(EventBits(), by_status ? (std::vector<uint32_t>{1, 0x400}) : (std::vector<uint32_t>{1}));
            EXPECT_EQ(DMR_L2GetLinkState()->channel_word, 0);
        });
        EXPECT_FALSE(r.fatal);
    }
}

// Status event codes map to event bits; the level (dB) becomes the last
// RSSI in tenths of dBm; each report is the bits without a level, then 0x400
// with the level. A status of another channel or timeslot is dropped.
TEST_F(DmrL2Link, StatusRecordsReportTheirMappedBitsAndLevel) {
    const Result r = OnDsp([] {
        Session();
        const struct {
            uint8_t code;
            uint32_t bits;
        } codes[] = {{1, 2},    {2, 4},    {3, 8},     {4, 16}, {5, 64}, {6, 128}, {7, 256},
                     {8, 512},  {9, 2048}, {10, 4096}, {11, 65536}, {12, 1}, {0, 1}};
        for (const auto& c : codes) {
            Events().clear();
            Deliver(DIALUP_L2_STATUS, StatusBody(kWord, c.code, 93));
            ASSERT_EQ(Events().size(), 2u) << int{c.code};
            EXPECT_EQ(Events()[0].bits, c.bits) << int{c.code};
            EXPECT_EQ(Events()[0].level, DMR_L2_NO_LEVEL);
            EXPECT_EQ(Events()[1].bits, 0x400u);
            EXPECT_EQ(Events()[1].level, -930);
            EXPECT_EQ(Events()[1].channel_word, kWord);
            if (c.bits == 1) break;  // no end was asked: the session stays
        }
        EXPECT_EQ(TRK_GetLastRssi(), -930);
        Events().clear();
        Deliver(DIALUP_L2_STATUS, StatusBody(0x4006, 2, 70));  // another channel
        Deliver(DIALUP_L2_STATUS, StatusBody(0x8005, 2, 70));  // the other timeslot
        EXPECT_TRUE(Events().empty());
    });
    EXPECT_FALSE(r.fatal);
}

// ---------------------------------------------------------------- voice

// The voice start record carries the user word, which LCs came, 0x02FF and
// up to 9 bytes of each chain's first node (a longer node is reported);
// completions carry the user word; stop gives the handle counter.
TEST_F(DmrL2Link, VoiceStartAndStopRecords) {
    const Result r = OnDsp([] {
        Session();
        const uint32_t before = LiveBlocks();
        const std::vector<uint8_t> lc = Bytes(12, 0x10);
        DMR_L2StartTx(3, Chain(lc), nullptr, 2, RecordCompletion, 0x1234);
        EXPECT_TRUE(ErrorReported(366));
        EXPECT_EQ(DMR_L2GetLinkState()->transmitting, 1);
        ASSERT_EQ(Completions().size(), 1u);
        EXPECT_EQ(Completions()[0].channel_word, 0x1234);
        EXPECT_EQ(Completions()[0].service_type, 0u);
        EXPECT_EQ(Completions()[0].handle, 0u);
        EXPECT_EQ(Completions()[0].status, 0u);
        EXPECT_EQ(EventBits(), (std::vector<uint32_t>{0x2000, 0x400}));
        RunCp();
        ASSERT_EQ(SentRecords().size(), 1u);
        const Sent& start = SentRecords()[0];
        EXPECT_EQ(start.kind, DIALUP_L2_VOICE_START);
        ASSERT_EQ(start.bytes.size(), 28u);
        EXPECT_EQ(start.word(), 0x1234);
        EXPECT_EQ(start.bytes[6], 1);
        EXPECT_EQ(start.bytes[7], 0);
        EXPECT_EQ(be::Get16(start.bytes.data() + 8), 0x02FF);
        EXPECT_EQ(std::vector<uint8_t>(start.bytes.begin() + 10, start.bytes.begin() + 19),
                  std::vector<uint8_t>(lc.begin(), lc.begin() + 9));
        EXPECT_EQ(std::vector<uint8_t>(start.bytes.begin() + 19, start.bytes.end()), std::vector<uint8_t>(9, 0));
        EXPECT_EQ(LiveBlocks(), before) << "both chains freed";

        Events().clear();
        Completions().clear();
        DMR_L2StopTx(RecordCompletion, 0x0042);
        RunCp();
        ASSERT_EQ(SentRecords().size(), 2u);
        EXPECT_EQ(SentRecords()[1].kind, DIALUP_L2_VOICE_STOP);
        EXPECT_EQ(SentRecords()[1].bytes.size(), 6u);
        EXPECT_EQ(SentRecords()[1].word(), 0x0042);
        ASSERT_EQ(Completions().size(), 1u);
        EXPECT_EQ(Completions()[0].channel_word, 0x0042);
        EXPECT_EQ(Completions()[0].handle, DMR_L2GetLinkState()->handle_counter);
        EXPECT_EQ(EventBits(), (std::vector<uint32_t>{0x4000, 0x400}));
        EXPECT_EQ(DMR_L2GetLinkState()->transmitting, 0);
    });
    EXPECT_FALSE(r.fatal);
}

// Queued LCs go as block records of link type 12 with the 9 LC bytes; a
// second record of kind 255 sends nothing; another kind stops the radio.
TEST_F(DmrL2Link, QueuedLcsGoAsLcRecords) {
    const Result r = OnDsp([] {
        Session();
        DMR_L2Burst first{};
        first.type = 12;
        for (unsigned i = 0; i < 9; ++i) first.payload[i] = static_cast<uint8_t>(0xA0 + i);
        DMR_L2Burst second = first;
        second.payload[0] = 0x55;
        DMR_L2Burst none{};
        none.type = 255;
        DMR_L2QueueLc(&first, &second);
        DMR_L2QueueLc(&first, &none);
        RunCp();
        ASSERT_EQ(SentRecords().size(), 3u);
        for (const Sent& s : SentRecords()) {
            EXPECT_EQ(s.kind, DIALUP_L2_BLOCK);
            EXPECT_EQ(s.word(), kWord);
            EXPECT_EQ(s.bytes[6], 12);
            EXPECT_EQ(std::vector<uint8_t>(s.bytes.begin() + 7, s.bytes.begin() + 20), std::vector<uint8_t>(13, 0));
            EXPECT_EQ(s.bytes[20], 0xFF);
            EXPECT_EQ(s.bytes[45], 9);
        }
        EXPECT_EQ(SentRecords()[0].data(), std::vector<uint8_t>(first.payload, first.payload + 9));
        EXPECT_EQ(SentRecords()[1].data(), std::vector<uint8_t>(second.payload, second.payload + 9));
    });
    EXPECT_FALSE(r.fatal);

    const Result wrong = OnDsp([] {
        Session();
        DMR_L2Burst other{};
        other.type = 14;
        DMR_L2QueueLc(&other, nullptr);
    });
    EXPECT_TRUE(wrong.fatal);
}

// Voice records of the session's channel word reach the voice LC handler
// (received: kind 0, burst type 1, after 0x800; ended: kind 1, burst type 2,
// before 0x1000).
TEST_F(DmrL2Link, VoiceRecordsReachTheVoiceLcHandler) {
    const Result r = OnDsp([] {
        Session();
        DMR_L2SetVoiceLcHandler(RecordVoiceLc);
        Deliver(DIALUP_L2_VOICE_RECEIVED, VoiceBody(kWord, 85, 0x30));
        Deliver(DIALUP_L2_VOICE_ENDED, VoiceBody(kWord, 86, 0x60));
        Deliver(DIALUP_L2_VOICE_RECEIVED, VoiceBody(kBoth, 85, 0x30));  // not the session's word
        ASSERT_EQ(VoiceLcs().size(), 2u);
        EXPECT_EQ(VoiceLcs()[0].kind, 0u);
        EXPECT_EQ(VoiceLcs()[0].burst_type, DMR_L2_BURST_LC);
        EXPECT_EQ(VoiceLcs()[0].lc, Bytes(9, 0x30));
        EXPECT_EQ(VoiceLcs()[0].word, kWord);
        EXPECT_EQ(VoiceLcs()[1].kind, 1u);
        EXPECT_EQ(VoiceLcs()[1].burst_type, DMR_L2_BURST_TC);
        EXPECT_EQ(VoiceLcs()[1].lc, Bytes(9, 0x60));
        EXPECT_EQ(EventBits(), (std::vector<uint32_t>{0x800, 0x400, 0x1000, 0x400}));
        EXPECT_EQ(Events()[1].level, -850);
        EXPECT_EQ(Events()[3].level, -860);
    });
    EXPECT_FALSE(r.fatal);
}

// ---------------------------------------------------------------- data received

// Data records are gathered per timeslot until more-follows is 0, then
// delivered to the slot of the link type's service type, with the rate's
// flags, source 0, the own address as destination and the record's word.
TEST_F(DmrL2Link, DataRecordsAreReassembledPerTimeslot) {
    const Result r = OnDsp([] {
        Session(kBoth);
        DMR_RegisterChannelEvent(DMR_L2_SVC_IP, RecordDelivery);
        DMR_RegisterChannelEvent(DMR_L2_SVC_CSBK, RecordDelivery);
        const std::vector<uint8_t> a = Bytes(30, 0x01), b = Bytes(5, 0x80);
        DeliverData({.word = 0x4005, .rate_code = 0, .more = 1, .data = {a.begin(), a.begin() + 24}});
        DeliverData({.word = 0x8005, .link_type = 1, .rate_code = 1, .data = b});
        EXPECT_EQ(Deliveries().size(), 1u) << "the timeslot-2 record is whole";
        DeliverData({.word = 0x4005, .rate_code = 0, .data = {a.begin() + 24, a.end()}});
        ASSERT_EQ(Deliveries().size(), 2u);
        const Delivery& csbk = Deliveries()[0];
        EXPECT_EQ(csbk.service_type, DMR_L2_SVC_CSBK);
        EXPECT_EQ(csbk.flags, DMR_L2_FLAG_RATE_3_4);
        EXPECT_EQ(csbk.bytes, b);
        EXPECT_EQ(csbk.channel_word, 0x8005);
        const Delivery& ip = Deliveries()[1];
        EXPECT_EQ(ip.service_type, DMR_L2_SVC_IP);
        EXPECT_EQ(ip.flags, DMR_L2_FLAG_RATE_1_2);
        EXPECT_EQ(ip.bytes, a);
        EXPECT_EQ(ip.source, 0u);
        EXPECT_EQ(ip.destination, kOwnAddress);
        EXPECT_EQ(ip.channel_word, 0x4005);
        EXPECT_EQ(DMR_L2GetLinkState()->sequence, 3u);
        // Only the reassembled link types report 0x80.
        EXPECT_EQ(EventBits(), (std::vector<uint32_t>{0x80, 0x400}));
    });
    EXPECT_FALSE(r.fatal);
}

// Link types 8, 12, 13 and 11 deliver each record alone (a short LC of the
// other timeslot too); the error flag
// drops a record (reported as 0x100 for the control types); link types
// without a service type are reported; type 15's context carries the
// wake-up flag unless the data is a wake-up CSBK; the delivery's burst time
// follows the receive sequence counter.
TEST_F(DmrL2Link, EachLinkTypeTakesItsOwnPath) {
    static std::vector<std::pair<DMR_L2BurstTime, DMR_L2DataContext>> seen;
    const Result r = OnDsp([] {
        Session();
        seen.clear();
        for (uint32_t type : {DMR_L2_SVC_SHORT_LC, DMR_L2_SVC_VOICE_LC, DMR_L2_SVC_IDLE, DMR_L2_SVC_WAKEUP,
                              DMR_L2_SVC_SAP_SHORT, DMR_L2_SVC_CSBK}) {
            DMR_RegisterChannelEvent(type, [](uint32_t t, uint8_t f, uint32_t s, uint32_t d, UTIL_Pbuf* chain,
                                              uint16_t w, const DMR_L2BurstTime* time,
                                              const DMR_L2DataContext* context, uint8_t* a) {
                seen.push_back({*time, *context});
                RecordDelivery(t, f, s, d, chain, w, time, context, a);
            });
        }
        const struct {
            uint8_t link_type;
            uint8_t error;
            uint32_t delivered_type;  // 255: nothing delivered
            uint8_t flags;
            uint32_t report;          // error report, or 0
            uint16_t word = kWord;    // the record's channel word
        } cases[] = {
            {8, 0, DMR_L2_SVC_SHORT_LC, 0, 0},
            // A short LC concerns the channel whatever its timeslot; other
            // data needs a timeslot in common with the session.
            {8, 0, DMR_L2_SVC_SHORT_LC, 0, 0, 0x8005},
            {12, 0, 255, 0, 0, 0x8005},
            {12, 0, DMR_L2_SVC_VOICE_LC, 0, 0},
            {11, 0, DMR_L2_SVC_IDLE, DMR_L2_FLAG_RATE_1_2, 0},
            {7, 0, DMR_L2_SVC_SAP_SHORT, 0, 0},
            {8, 1, 255, 0, 0},
            {7, 1, 255, 0, 0},
            {1, 1, 255, 0, 0},
            {4, 0, 255, 0, 1250},
            {10, 0, 255, 0, 1250},
        };
        for (const auto& c : cases) {
            Deliveries().clear();
            Events().clear();
            SYSERR_ResetForTest();
            DeliverData({.word = c.word, .link_type = c.link_type, .more = 1, .error = c.error, .data = Bytes(4)});
            if (c.link_type == 7 && c.error == 0) DeliverData({.link_type = 7, .data = {}});
            if (c.delivered_type == 255) {
                EXPECT_TRUE(Deliveries().empty()) << int{c.link_type};
            } else {
                ASSERT_EQ(Deliveries().size(), 1u) << int{c.link_type};
                EXPECT_EQ(Deliveries()[0].service_type, c.delivered_type);
                EXPECT_EQ(Deliveries()[0].flags, c.flags);
                EXPECT_EQ(Deliveries()[0].bytes, Bytes(4));
            }
            if (c.report != 0) {
                EXPECT_TRUE(ErrorReported(c.report)) << int{c.link_type};
            }
            if (c.link_type == 1) {
                EXPECT_EQ(EventBits(), (std::vector<uint32_t>{0x100, 0x400}));
            }
        }

        // Wake-up data: the context flag, and the burst time from the counter.
        seen.clear();
        const uint16_t at = DMR_L2GetLinkState()->sequence;
        std::vector<uint8_t> wake = Bytes(12, 0);
        wake[0] = 0x3D;
        DeliverData({.link_type = 15, .data = wake});
        DeliverData({.link_type = 15, .data = Bytes(12, 0x11)});
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[0].second.wakeup, 0u);
        EXPECT_EQ(seen[1].second.wakeup, 1u);
        EXPECT_EQ(seen[1].second.trailing_pad_bits, 8);
        const uint16_t n = static_cast<uint16_t>(at + 2);
        EXPECT_EQ(seen[1].first.frame, (n + 1) / 2);
        EXPECT_EQ(seen[1].first.slot, (n & 1u) ^ 1u);
    });
    EXPECT_FALSE(r.fatal);
}

// The receive sequence counter is the current burst number of the
// burst-time check: a data record moves it on, and so does each 30 ms
// without one, so a time a few bursts ahead is reached with or without
// records.
TEST_F(DmrL2Link, TheSequenceCounterDrivesTheBurstTimeCheck) {
    static std::vector<uint32_t> fired;
    const Result r = OnDsp([] {
        Session();
        fired.clear();
        const uint16_t start = DMR_L2GetLinkState()->sequence;
        DMR_L2BurstTime at{};
        DMR_MacBurstTime(static_cast<uint16_t>(start + 4), &at);
        DMR_L2SetBurstTimeCallback(&at, [](uint32_t passed) { fired.push_back(passed); });
        DeliverData({.link_type = 6, .more = 1, .data = Bytes(3)});
        DeliverData({.link_type = 13, .data = Bytes(3)});  // dropped, and no step
        EXPECT_EQ(DMR_L2GetLinkState()->sequence, static_cast<uint16_t>(start + 1));
        RunFor(40);
        EXPECT_EQ(DMR_L2GetLinkState()->sequence, static_cast<uint16_t>(start + 2));
        EXPECT_TRUE(fired.empty());
        RunFor(60);
        EXPECT_EQ(DMR_L2GetLinkState()->sequence, static_cast<uint16_t>(start + 4));
        EXPECT_EQ(fired, std::vector<uint32_t>{0});
    });
    EXPECT_FALSE(r.fatal);
}

// While a send or a voice transmission runs only reverse-channel data is
// taken; at any other time reverse-channel data is dropped. Reverse-channel
// records do not move the sequence counter.
TEST_F(DmrL2Link, WhileSendingOnlyReverseChannelDataIsTaken) {
    const Result r = OnDsp([] {
        Session();
        DMR_RegisterChannelEvent(DMR_L2_SVC_IP, RecordDelivery);
        DMR_RegisterChannelEvent(DMR_L2_SVC_REVERSE, RecordDelivery);
        auto offer = [] {
            Deliveries().clear();
            Events().clear();
            DeliverData({.link_type = 6, .data = Bytes(3)});
            DeliverData({.link_type = 13, .data = Bytes(2)});
            Deliver(DIALUP_L2_STATUS, StatusBody(kWord, 3, 70));
            std::vector<uint32_t> types;
            for (const Delivery& d : Deliveries()) types.push_back(d.service_type);
            return types;
        };
        EXPECT_EQ(offer(), std::vector<uint32_t>{DMR_L2_SVC_IP});
        EXPECT_TRUE(Reported(8)) << "the status is taken";

        for (const bool voice : {false, true}) {
            if (voice) {
                DMR_L2StartTx(0, nullptr, nullptr, 0, nullptr, 0);
            } else {
                DMR_L2Send(kWord, DMR_L2_SVC_IP, 0, 7, Chain(Bytes(50)), 1, nullptr, 0, 0, nullptr, nullptr);
            }
            const uint16_t sequence = DMR_L2GetLinkState()->sequence;
            EXPECT_EQ(offer(), std::vector<uint32_t>{DMR_L2_SVC_REVERSE}) << voice;
            EXPECT_FALSE(Reported(8)) << voice;
            EXPECT_EQ(DMR_L2GetLinkState()->sequence, static_cast<uint16_t>(sequence + 1)) << voice;
            if (voice) {
                DMR_L2StopTx(nullptr, 0);
            } else {
                RunFor(300);
            }
            EXPECT_EQ(DMR_L2GetLinkState()->transmitting, 0);
        }
        EXPECT_EQ(offer(), std::vector<uint32_t>{DMR_L2_SVC_IP});
    });
    EXPECT_FALSE(r.fatal);
}

// A data record whose length byte claims more than its 24 data bytes is
// dropped with a report, and the message it would have extended is not
// delivered from it; 24 is taken.
TEST_F(DmrL2Link, DataRecordWithLengthBeyondItsBytesIsDropped) {
    const Result r = OnDsp([] {
        Session();
        DMR_RegisterChannelEvent(DMR_L2_SVC_IP, RecordDelivery);
        Hand(DIALUP_L2_DATA, DataBody({.data = Bytes(24), .length = 30}));
        EXPECT_TRUE(ErrorReported(1279));
        EXPECT_TRUE(Deliveries().empty());
        DeliverData({.more = 1, .data = Bytes(24)});
        Hand(DIALUP_L2_DATA, DataBody({.data = Bytes(24), .length = 255}));
        EXPECT_TRUE(Deliveries().empty());
        DeliverData({.data = Bytes(24, 0x50)});
        ASSERT_EQ(Deliveries().size(), 1u);
        std::vector<uint8_t> expected = Bytes(24);
        const std::vector<uint8_t> tail = Bytes(24, 0x50);
        expected.insert(expected.end(), tail.begin(), tail.end());
        EXPECT_EQ(Deliveries()[0].bytes, expected);
    });
    EXPECT_FALSE(r.fatal);
}

// Records without a session are dropped (kind 0 reported); a body cut short
// by the far end is read as zeros, never past its end.
TEST_F(DmrL2Link, RecordsWithoutASessionAreDropped) {
    const Result r = OnDsp([] {
        Open();
        DMR_RegisterChannelEvent(DMR_L2_SVC_IP, RecordDelivery);
        DeliverData({.data = Bytes(3)});
        Deliver(DIALUP_L2_STATUS, StatusBody(kWord, 2, 70));
        Hand(0, {1, 2});
        EXPECT_TRUE(ErrorReported(1068));
        EXPECT_TRUE(Deliveries().empty());
        EXPECT_TRUE(Events().empty());

        Session();
        DMR_RegisterChannelEvent(DMR_L2_SVC_IP, RecordDelivery);
        const std::vector<uint8_t> cut = {0x40, 0x05, 6, 2, 0};  // no length byte: 0
        Deliver(DIALUP_L2_DATA, cut);
        EXPECT_TRUE(ErrorReported(1278)) << "a last record with nothing to deliver";
        EXPECT_TRUE(Deliveries().empty());

        DIALUP_L2Received none{};
        DMR_L2LinkReceive(&none);
        DMR_L2LinkReceive(nullptr);
        EXPECT_TRUE(ErrorReported(1011));
    });
    EXPECT_FALSE(r.fatal);
}

// Close: the link's receive function goes, the session clears when no
// answer is awaited, a send under way is dropped with its payload freed,
// and the caller's function runs from a call-message with 0.
TEST_F(DmrL2Link, CloseDropsTheSendAndFinishesFromACallMessage) {
    static std::vector<uint32_t> closed;
    const Result r = OnDsp([] {
        Session();
        closed.clear();
        const uint32_t before = LiveBlocks();
        DMR_L2Send(kWord, DMR_L2_SVC_IP, 0, 7, Chain(Bytes(100)), 1, nullptr, 0, 0, nullptr, RecordCompletion);
        RunFor(70);
        DMR_L2Close([](uint32_t v) { closed.push_back(v); }, 0, 0, 0, 0, 0);
        EXPECT_TRUE(closed.empty());
        RunCp();
        EXPECT_EQ(closed, std::vector<uint32_t>{0});
        EXPECT_FALSE(XLINK_IsRegisteredForTest());
        EXPECT_EQ(DMR_L2GetLinkState()->channel_word, 0);
        EXPECT_EQ(DMR_L2GetLinkState()->transmitting, 0);
        RunFor(200);
        EXPECT_EQ(SentRecords().size(), 1u);
        EXPECT_LE(LiveBlocks(), before);
    });
    EXPECT_FALSE(r.fatal);
}

// ---------------------------------------------------------------- against the equipment

// A session against the scripted equipment: its status answers the
// configure, a confirmed 1266-byte IP message at rate 1/2 reaches it whole
// as 106 blocks, its own 1266-byte message in answer is delivered once, and
// the end is answered and clears the session.
TEST_F(DmrL2Link, IpMessagesBothWaysAgainstTheLinkPeer) {
    const Result r = OnDsp([] {
        Open();
        sim::air::PlatformClock clock(0);
        std::vector<std::string> log;
        sim::DmrLinkPeer peer(clock, 7, [&log](const std::string& s) { log.push_back(s); }, WriteToPort);
        g_peer = &peer;
        std::vector<uint8_t> mine(1266), theirs(1266);
        for (size_t i = 0; i < mine.size(); ++i) {
            mine[i] = static_cast<uint8_t>(i * 7 + 1);
            theirs[i] = static_cast<uint8_t>(i * 13 + 5);
        }
        using Answer = sim::DmrLinkPeerAnswer;
        peer.On({.on_kind = DIALUP_L2_CONFIGURE,
                 .answers = {{.kind = Answer::kStatus, .delay_us = 10000, .event_code = 2}}});
        peer.On({.on_kind = DIALUP_L2_END, .answers = {{.kind = Answer::kStatus, .delay_us = 10000}}});
        peer.On({.on_kind = DIALUP_L2_BLOCK,
                 .link_type = 6,
                 .nth = 106,
                 .answers = {{.kind = Answer::kData, .delay_us = 100000, .link_type = 6, .rate_code = 0,
                              .data = theirs}}});
        DMR_RegisterChannelEvent(DMR_L2_SVC_IP, RecordDelivery);

        void* session = DMR_L2Configure(0, 0, 0, 0, 0, 0, kWord, 1, kCode, 0, 0, RecordEvent);
        RunFor(300);
        EXPECT_EQ(EventBits(), (std::vector<uint32_t>{4, 0x400})) << "answered once, no time-out";
        EXPECT_EQ(peer.channel_word(), kWord);

        const uint16_t handle =
            DMR_L2Send(kWord, DMR_L2_SVC_IP, DMR_L2_FLAG_CONFIRMED | DMR_L2_FLAG_RATE_1_2, 0x000077, Chain(mine), 1,
                       nullptr, 0, 0, nullptr, RecordCompletion);
        ASSERT_NE(handle, 0u);
        RunFor(106 * 60 + 100);
        ASSERT_EQ(Completions().size(), 1u);
        EXPECT_EQ(Completions()[0].status, DMR_L2_STATUS_DONE);
        EXPECT_EQ(peer.BlockData(6), mine);
        EXPECT_TRUE(Deliveries().empty()) << "the answer comes after the last block";

        RunFor(106 * 60 + 200);
        ASSERT_EQ(Deliveries().size(), 1u);
        EXPECT_EQ(Deliveries()[0].service_type, DMR_L2_SVC_IP);
        EXPECT_EQ(Deliveries()[0].flags, DMR_L2_FLAG_RATE_1_2);
        EXPECT_EQ(Deliveries()[0].destination, kOwnAddress);
        EXPECT_EQ(Deliveries()[0].bytes, theirs);

        Events().clear();
        DMR_L2EndSession(session);
        RunFor(300);
        EXPECT_EQ(EventBits(), (std::vector<uint32_t>{1, 0x400}));
        EXPECT_EQ(DMR_L2GetLinkState()->channel_word, 0);
        EXPECT_EQ(peer.channel_word(), 0);
        ASSERT_FALSE(log.empty());
        EXPECT_NE(log.front().find("hear configure word=0x4005 mode=7 code=9"), std::string::npos) << log.front();
        g_peer = nullptr;
    });
    EXPECT_FALSE(r.fatal);
}

}  // namespace

}  // namespace dmr_l2_link_test
