// The FFSK data link: the three frame formats and the identity prefix, the
// pacing of a send into the modem and its end, a refusal, a transmit request
// that comes back not keyed, the receiver's hunt, count and block words, the
// second sync word, attaching a buffer, and frames that must stay inside a
// small buffer.
#include "signalling/ffsk/ffsk_link.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "callproc/core/cp_sig_adapter.h"
#include "drivers/driver_support.h"
#include "drivers/port.h"
#include "signalling/codeword/sig_codeword.h"
#include "signalling/codeword/sig_owner.h"
#include "signalling/ffsk/sig_switchboard.h"
#include "signalling/modem_recorder.h"
#include "signalling/tx_recorder.h"
#include "system/be_bytes.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"

namespace ffsk_link_test {

namespace {

using drvtest::OnBoard;
using drvtest::Reported;

CP_TxRequestRecord& Req() { return txrec::S().last; }
void Done(uint8_t result) { txrec::S().callback(result); }

// ---- a byte-stream port with waiting input
std::deque<uint8_t> g_port_bytes;
unsigned g_flushes = 0;
const PORT_Ops kPortOps = {
    .rx_count = [](PORT_Port*) -> uint32_t { return static_cast<uint32_t>(g_port_bytes.size()); },
    .flush_rx =
        [](PORT_Port*) {
            g_port_bytes.clear();
            ++g_flushes;
        },
    .read = [](PORT_Port*, uint8_t* out, uint16_t n) -> uint32_t {
        uint32_t i = 0;
        for (; i < n && !g_port_bytes.empty(); ++i) {
            out[i] = g_port_bytes.front();
            g_port_bytes.pop_front();
        }
        return i;
    },
};
PORT_Port g_port;

// The buffer with guard words behind the part that is attached.
constexpr uint16_t kGuard = 0xC0DE;
uint16_t g_memory[320];

void Fresh() {
    SIG_OwnerResetForTest();
    CP_SigAdapterResetForTest();
    FFSK_ResetForTest();
    SIG_SwitchboardResetForTest();
    SIG_SetType(SIG_TYPE_FFSK);
    modemrec::Install();
    txrec::Install();
    g_port_bytes.clear();
    g_flushes = 0;
    PORT_InitHeader(&g_port, 9, &kPortOps);
    for (uint16_t& w : g_memory) w = kGuard;
    drvtest::TakeMessages(OS_TASK_PERS, [](OS_Message*) {});
}

// Leaves no owner and no link timers behind for later boots.
void Done() {
    modemrec::Remove();
    txrec::Remove();
    SIG_OwnerResetForTest();
    FFSK_ResetForTest();
    CP_SigAdapterResetForTest();
}

void Attach(uint16_t words, PORT_Port* port = nullptr) {
    uint8_t m[20] = {};
    *reinterpret_cast<OS_Message*>(m) = OS_Message{sizeof m, FFSK_MSG_ATTACH, OS_MSG_KIND_QUEUED};
    be::Put32(m + 8, OS_PtrToU32(g_memory));
    be::Put16(m + 12, words);
    be::Put32(m + 16, port ? OS_PtrToU32(port) : 0);
    FFSK_AttachBuffer(reinterpret_cast<OS_Message*>(m));
}

void Options(uint8_t prefix, uint8_t sync2) {
    uint8_t m[12] = {};
    *reinterpret_cast<OS_Message*>(m) = OS_Message{sizeof m, FFSK_MSG_OPTIONS, OS_MSG_KIND_QUEUED};
    m[8] = prefix;
    m[9] = sync2;
    FFSK_SetOptions(reinterpret_cast<OS_Message*>(m));
}

struct Send {
    uint16_t count = 0;        // data-block byte count
    uint8_t check = 1;
    uint8_t mode = 2;
    uint16_t flags = 0;        // codeword blocks: 0x2000 | n << 1
    const uint16_t* words = nullptr;
    uint32_t refuse = 0;
    uint8_t tag = 4;
};

void Request(const Send& s) {
    uint8_t m[56] = {};
    *reinterpret_cast<OS_Message*>(m) = OS_Message{sizeof m, FFSK_MSG_SEND, OS_MSG_KIND_QUEUED};
    be::Put32(m + 8, 5);  // request kind
    m[12] = s.tag;
    m[13] = 0x40;
    be::Put32(m + 16, s.refuse);
    be::Put16(m + 20, s.flags);
    be::Put32(m + 24, s.words ? OS_PtrToU32(s.words) : 0);
    be::Put16(m + 28, 30);
    be::Put16(m + 30, 2000);
    be::Put32(m + 32, OS_PtrToU32(g_memory));
    be::Put16(m + 36, s.count);
    m[38] = s.mode;
    m[39] = s.check;
    FFSK_SendRequest(reinterpret_cast<OS_Message*>(m));
}

std::vector<uint16_t> Frame(size_t n) { return std::vector<uint16_t>(g_memory, g_memory + n); }

// Runs the modem through a whole transmission: keyed, then asked for words
// until the link has none, then the end report.
void Transmit() {
    SIG_NotifyTxReady();
    for (int i = 0; i < 200 && FFSK_GetState() != FFSK_ST_SEND_EMPTY; ++i) {
        const size_t before = modemrec::S().sent.size();
        SIG_NotifyTxDataWanted();
        if (modemrec::S().sent.size() == before && FFSK_GetState() == FFSK_ST_SEND_FIXED) break;
    }
}

struct PersMsg {
    uint16_t number;
    std::vector<uint8_t> bytes;
};
std::vector<PersMsg> Pers() {
    std::vector<PersMsg> out;
    drvtest::TakeMessages(OS_TASK_PERS, [&](OS_Message* msg) {
        const uint8_t* b = reinterpret_cast<const uint8_t*>(msg);
        out.push_back({msg->number, std::vector<uint8_t>(b, b + msg->length)});
    });
    return out;
}
std::vector<uint16_t> Numbers(const std::vector<PersMsg>& msgs) {
    std::vector<uint16_t> n;
    for (const auto& m : msgs) n.push_back(m.number);
    return n;
}

void Receive(uint16_t word) {
    const uint8_t body[4] = {0, 2, static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word)};
    SIG_DeliverRxWords(const_cast<uint8_t*>(body));
}

TEST(FfskLink, DataBlockWithCheckIsFramedPacedAndEnded) {
    const auto r = OnBoard([] {
        Fresh();
        Attach(300);
        ASSERT_EQ(SIG_GetChannelOwner(), FFSK_OWNER);  // an FFSK channel: the attach claims
        g_memory[0] = 0x1122;
        g_memory[1] = 0x3344;
        g_memory[2] = 0x5500;
        Request(Send{.count = 5, .check = 1, .mode = 2});
        const uint16_t crc = SIG_CheckWordCrc15(std::vector<uint16_t>{5, 0x1122, 0x3344, 0x5555}.data(), 4);
        EXPECT_EQ(Frame(8), (std::vector<uint16_t>{0xAAAA, 0x3B28, 5, 0x1122, 0x3344, 0x5555, crc, kGuard}));
        ASSERT_EQ(txrec::S().requests, 1u);
        EXPECT_EQ(Req().record_type, 2u);
        EXPECT_EQ(Req().activity_kind, 1u);
        EXPECT_EQ(Req().request_kind, 5u);
        EXPECT_EQ(Req().start_delay, 30);
        EXPECT_EQ(Req().hang_time, 2000);
        EXPECT_EQ(Req().key_flag, 1);
        EXPECT_EQ(FFSK_GetState(), FFSK_ST_SEND);

        Done(1);  // keyed: nothing yet
        modemrec::Take();
        Transmit();
        EXPECT_EQ(modemrec::Take(), "params2:4 enterTx send:3 ");
        EXPECT_EQ(modemrec::S().sent, Frame(7));
        EXPECT_TRUE(Pers().empty());
        SIG_NotifyTxEnded();  // nothing more: the activity ends, the client hears of it
        EXPECT_EQ(txrec::Take(), "request ended:1,0 ");
        EXPECT_EQ(Numbers(Pers()), std::vector<uint16_t>{FFSK_EVT_TX_ENDED});
        EXPECT_EQ(FFSK_GetState(), FFSK_ST_HUNT);
        Done();
    });
    EXPECT_FALSE(r.fatal);
}

TEST(FfskLink, CodewordBlocks) {
    struct Case {
        uint16_t n;
        std::vector<uint16_t> headers;
        size_t words;
    };
    const Case cases[] = {
        {44, {44}, 1 + 3 + 22},
        {90, {46, 46}, 1 + 2 * 26},      // ends on a full block: no empty block
        {92, {46, 46, 4}, 1 + 2 * 26 + 5},
        {91, {46, 46, 3}, 1 + 2 * 26 + 5},  // odd: the last word's low half ORed with 0x55
    };
    for (const Case& c : cases) {
        const auto r = OnBoard([&] {
            Fresh();
            Attach(300);
            static uint16_t request[64];
            for (uint16_t i = 0; i < 64; ++i) request[i] = static_cast<uint16_t>(0x0100 * (i + 1) + 0x20);
            Request(Send{.mode = 0, .flags = static_cast<uint16_t>(0x2000 | c.n << 1), .words = request});
            EXPECT_EQ(FFSK_GetState(), FFSK_ST_SEND_FIXED);
            const auto f = Frame(c.words + 1);
            EXPECT_EQ(f[0], 0xAAAA);
            EXPECT_EQ(f[c.words], kGuard) << c.n;  // the frame ends where expected
            size_t at = 1;
            uint32_t next = 0;
            for (size_t b = 0; b < c.headers.size(); ++b) {
                EXPECT_EQ(f[at], 0x3B28);
                EXPECT_EQ(f[at + 1], c.headers[b]) << c.n << " block " << b;
                const size_t data = (c.headers[b] + 1) / 2;
                if (b > 0) {
                    EXPECT_EQ(f[at + 2], request[0] | 1) << c.n;
                }
                for (size_t i = b > 0 ? 1 : 0; i < data; ++i) {
                    uint16_t want = request[next++];
                    if ((c.n & 1) && b + 1 == c.headers.size() && i + 1 == data) want |= 0x55;
                    EXPECT_EQ(f[at + 2 + i], want) << c.n << " block " << b << " word " << i;
                }
                EXPECT_EQ(f[at + 2 + data], SIG_CheckWordCrc15(&f[at + 1], static_cast<uint16_t>(data + 1)));
                at += 3 + data;
            }
            EXPECT_EQ(at, c.words);
            Done();
        });
        EXPECT_FALSE(r.fatal);
    }
}

// A codeword-block frame ends on the pacing timer: 14 ms a word after the
// last words handed to the modem.
TEST(FfskLink, FixedFrameEndsOnThePacingTimer) {
    const auto r = OnBoard([] {
        Fresh();
        Attach(300);
        static const uint16_t request[2] = {0x7301, 0x0203};
        Request(Send{.mode = 0, .flags = 0x2000 | 4 << 1, .words = request});
        Transmit();
        EXPECT_EQ(FFSK_GetState(), FFSK_ST_SEND_FIXED);
        std::vector<uint16_t> cp;
        drvtest::TakeMessages(OS_TASK_CP, [&](OS_Message* m) { cp.push_back(m->number); });
        EXPECT_TRUE(cp.empty());
        OS_SleepMs(14 * (2 + 8) + 20);
        drvtest::TakeMessages(OS_TASK_CP, [&](OS_Message* m) { cp.push_back(m->number); });
        EXPECT_EQ(cp, std::vector<uint16_t>{FFSK_EVT_TX_TIMER});
        FFSK_OnTxWatchdog();
        EXPECT_EQ(txrec::Take(), "request ended:1,0 ");
        EXPECT_EQ(Numbers(Pers()), std::vector<uint16_t>{FFSK_EVT_TX_ENDED});
        EXPECT_EQ(FFSK_GetState(), FFSK_ST_HUNT);
        Done();
    });
    EXPECT_FALSE(r.fatal);
}

TEST(FfskLink, IdentityPrefixOnlyInFrontOfCodewordBlocksOutsideMode1) {
    struct Case {
        bool codewords;
        uint8_t mode;
        bool prefix;
    };
    const Case cases[] = {{true, 2, true}, {true, 0, true}, {true, 1, false}, {false, 2, false}};
    for (const Case& c : cases) {
        const auto r = OnBoard([&] {
            Fresh();
            Attach(300);
            Options(1, 0);
            FFSK_SetPrefixText("AB345678");
            static const uint16_t request[2] = {0x7301, 0x0203};
            Send s{.count = 4, .mode = c.mode};
            if (c.codewords) {
                s.flags = 0x2000 | 4 << 1;
                s.words = request;
            }
            Request(s);
            Transmit();
            const auto& sent = modemrec::S().sent;
            ASSERT_GE(sent.size(), c.prefix ? 14u : 6u);
            if (c.prefix) {
                const uint16_t body[5] = {8, 0x4142, 0x3334, 0x3536, 0x3738};
                EXPECT_EQ(std::vector<uint16_t>(sent.begin(), sent.begin() + 8),
                          (std::vector<uint16_t>{0xAAAA, 0, 8, 0x4142, 0x3334, 0x3536, 0x3738,
                                                 SIG_CheckWordCrc15(body, 5)}));
                EXPECT_EQ(sent[8], 0xAAAA);
            } else {
                EXPECT_EQ(sent[0], 0xAAAA);
                EXPECT_EQ(sent[1], 0x3B28);
            }
            Done();
        });
        EXPECT_FALSE(r.fatal) << c.mode;
    }
}

TEST(FfskLink, RefusedRequestAnswersAtOnce) {
    const auto r = OnBoard([] {
        Fresh();
        Attach(300);
        Request(Send{.count = 5, .refuse = 1, .tag = 9});
        EXPECT_EQ(txrec::S().requests, 0u);
        const auto msgs = Pers();
        ASSERT_EQ(Numbers(msgs), std::vector<uint16_t>{FFSK_MSG_TX_RESULT});
        EXPECT_EQ(msgs[0].bytes.size(), 16u);
        EXPECT_EQ(msgs[0].bytes[8], 9);
        EXPECT_EQ(msgs[0].bytes[9], 0);
        EXPECT_EQ(be::Get32(msgs[0].bytes.data() + 12), FFSK_TXERR_REFUSED);
        Done();
    });
    EXPECT_FALSE(r.fatal);
}

// Transparent segments: 16 bytes first, then the rest; a request that comes
// back not keyed ends the send and discards the port's input.
TEST(FfskLink, TransparentSegmentsAndNotKeyed) {
    const auto r = OnBoard([] {
        Fresh();
        Attach(300, &g_port);
        for (uint8_t i = 0; i < 20; ++i) g_port_bytes.push_back(static_cast<uint8_t>(0x10 + i));
        Request(Send{.count = 0});
        EXPECT_EQ(FFSK_GetState(), FFSK_ST_SEND);
        EXPECT_EQ(Req().key_flag, 0);
        EXPECT_EQ(Frame(14), (std::vector<uint16_t>{0xAAAA, 0x3B28, 16, 0x1011, 0x1213, 0x1415, 0x1617, 0x1819,
                                                    0x1A1B, 0x1C1D, 0x1E1F, 0, 0, kGuard}));
        Transmit();
        // The second segment followed the first: 4 bytes, odd tail ignored.
        const auto& sent = modemrec::S().sent;
        ASSERT_EQ(sent.size(), 13u + 7u);
        EXPECT_EQ(std::vector<uint16_t>(sent.begin() + 13, sent.end()),
                  (std::vector<uint16_t>{0xAAAA, 0x3B28, 4, 0x2021, 0x2223, 0, 0}));

        // A second transfer whose request is not keyed.
        g_port_bytes.assign({1, 2, 3});
        Request(Send{.count = 0});
        g_port_bytes.assign({4, 5});
        Done(0);
        EXPECT_EQ(g_flushes, 1u);
        EXPECT_TRUE(g_port_bytes.empty());
        EXPECT_EQ(Numbers(Pers()), std::vector<uint16_t>{FFSK_EVT_TX_ENDED});
        EXPECT_EQ(FFSK_GetState(), FFSK_ST_HUNT);

        // A codeword frame keeps the port's input when not keyed.
        static const uint16_t request[1] = {0x7300};
        g_port_bytes.assign({7});
        Request(Send{.mode = 0, .flags = 0x2000 | 2 << 1, .words = request});
        Done(0);
        EXPECT_EQ(g_flushes, 1u);
        EXPECT_EQ(g_port_bytes.size(), 1u);
        Done();
    });
    EXPECT_FALSE(r.fatal);
}

TEST(FfskLink, ReceivesCountedBlocks) {
    const auto r = OnBoard([] {
        Fresh();
        Attach(300);
        ASSERT_EQ(FFSK_GetState(), FFSK_ST_HUNT);
        Receive(0x1234);  // not a sync
        EXPECT_EQ(FFSK_GetState(), FFSK_ST_HUNT);
        Receive(0x3B28);
        EXPECT_EQ(FFSK_GetState(), FFSK_ST_COUNT);
        Receive(47);  // too long: back to hunting, no event
        EXPECT_EQ(FFSK_GetState(), FFSK_ST_HUNT);
        EXPECT_TRUE(Pers().empty());

        Receive(0x3B28);
        Receive(46);
        EXPECT_EQ(Numbers(Pers()), std::vector<uint16_t>{FFSK_EVT_RX_STARTED});
        for (uint16_t i = 0; i < 23; ++i) Receive(static_cast<uint16_t>(0x100 + i));
        EXPECT_EQ(FFSK_GetState(), FFSK_ST_WORDS);
        EXPECT_TRUE(Pers().empty());
        Receive(0xCCCC);  // the 24th word: the check word
        EXPECT_EQ(FFSK_GetState(), FFSK_ST_HUNT);
        const auto msgs = Pers();
        ASSERT_EQ(Numbers(msgs), std::vector<uint16_t>{FFSK_MSG_BLOCK});
        const uint8_t* b = msgs[0].bytes.data();
        EXPECT_EQ(msgs[0].bytes.size(), 20u);
        EXPECT_EQ(be::Get32(b + 8), OS_PtrToU32(g_memory));
        EXPECT_EQ(b[12], 1);
        EXPECT_EQ(be::Get16(b + 14), 26);
        EXPECT_EQ(g_memory[0], 0x3B28);
        EXPECT_EQ(g_memory[1], 46);
        EXPECT_EQ(g_memory[25], 0xCCCC);
        EXPECT_EQ(g_memory[26], kGuard);
        OS_SleepMs(150);  // quiet after the block: reception has ended
        EXPECT_EQ(Numbers(Pers()), std::vector<uint16_t>{FFSK_EVT_RX_ENDED});
        Done();
    });
    EXPECT_FALSE(r.fatal);
}

TEST(FfskLink, SecondSyncOnlyWhenAccepted) {
    const auto r = OnBoard([] {
        Fresh();
        Attach(300);
        // The second sync word comes from the configuration; without a
        // database it is 0, so 0 is the word under test.
        ASSERT_EQ(FFSK_GetSync2(), 0);
        Receive(0x0000);
        EXPECT_EQ(FFSK_GetState(), FFSK_ST_HUNT);
        Options(0, 1);
        SIG_NotifyRxArmed();  // arming takes the second sync word on
        Receive(0x0000);
        EXPECT_EQ(FFSK_GetState(), FFSK_ST_COUNT);
        EXPECT_EQ(modemrec::S().tones[2], 0);
        Done();
    });
    EXPECT_FALSE(r.fatal);
}

TEST(FfskLink, AbandonedBlockWhenTheBufferIsFull) {
    const auto r = OnBoard([] {
        Fresh();
        Attach(4);
        Receive(0x3B28);
        Receive(10);  // expects 6 more words; the buffer holds 2
        Pers();
        Receive(1);
        Receive(2);
        EXPECT_EQ(FFSK_GetState(), FFSK_ST_WORDS);
        Receive(3);
        EXPECT_EQ(FFSK_GetState(), FFSK_ST_HUNT);
        EXPECT_EQ(Numbers(Pers()), std::vector<uint16_t>{FFSK_EVT_RX_ENDED});
        EXPECT_EQ(g_memory[4], kGuard);
        Done();
    });
    EXPECT_FALSE(r.fatal);
}

TEST(FfskLink, AttachWithoutSizeLeavesTheLinkIdleAndTheOwnerAlone) {
    const auto r = OnBoard([] {
        Fresh();
        SIG_ClaimChannel(1, nullptr);
        Attach(0);
        EXPECT_EQ(FFSK_GetState(), FFSK_ST_IDLE);
        EXPECT_EQ(SIG_GetChannelOwner(), 1u);
        // No buffer: reported, nothing sent, and the send is answered as
        // refused, so the client's request slot does not wait for ever.
        struct Case {
            uint16_t count;  // 0: a transfer from the port
            uint32_t error;
        };
        for (const Case& c : {Case{4, FFSK_ERR_SEND_NO_BUFFER}, Case{0, FFSK_ERR_PORT_NO_BUFFER}}) {
            Request(Send{.count = c.count, .tag = 3});
            EXPECT_TRUE(Reported(c.error)) << c.count;
            EXPECT_EQ(txrec::S().requests, 0u) << c.count;
            const auto msgs = Pers();
            ASSERT_EQ(Numbers(msgs), std::vector<uint16_t>{FFSK_MSG_TX_RESULT}) << c.count;
            EXPECT_EQ(msgs[0].bytes[8], 3) << c.count;
            EXPECT_EQ(be::Get32(msgs[0].bytes.data() + 12), FFSK_TXERR_REFUSED) << c.count;
        }
        Done();
    });
    EXPECT_FALSE(r.fatal);
}

// A frame never reaches past the attached buffer, whatever the request says.
TEST(FfskLink, FramesStayInsideASmallBuffer) {
    const auto r = OnBoard([] {
        Fresh();
        Attach(8);
        for (uint16_t i = 0; i < 8; ++i) g_memory[i] = static_cast<uint16_t>(0x0101 * (i + 1));
        Request(Send{.count = 20});
        EXPECT_TRUE(Reported(FFSK_ERR_DATA_TOO_LONG));
        EXPECT_TRUE(Reported(FFSK_ERR_APPEND_PAST_END));  // the check word takes the last word
        const auto f = Frame(9);
        EXPECT_EQ(f[2], 20);
        EXPECT_EQ(f[3], 0x0101);
        EXPECT_EQ(f[6], 0x0404);
        EXPECT_EQ(f[7], SIG_CheckWordCrc15(&f[2], 5));
        EXPECT_EQ(f[8], kGuard);
        Transmit();
        EXPECT_EQ(modemrec::S().sent, Frame(8));

        Fresh();
        Attach(20);
        static uint16_t request[45];
        Request(Send{.mode = 0, .flags = 0x2000 | 90 << 1, .words = request});
        EXPECT_EQ(g_memory[20], kGuard);
        EXPECT_EQ(txrec::S().requests, 1u);
        Done();
    });
    EXPECT_FALSE(r.fatal);
}

}  // namespace

}  // namespace ffsk_link_test
