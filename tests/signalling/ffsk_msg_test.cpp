// The FFSK message layer: which received blocks are stored, the check word
// and header tests, routing by class and link mode, the address filter,
// injected blocks, acknowledgements and the indication layouts. The
// data-message and link services are test doubles.
#include "signalling/ffsk/ffsk_msg.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "callproc/core/cp_sig_adapter.h"
#include "drivers/driver_support.h"
#include "signalling/codeword/sig_codeword.h"
#include "signalling/ffsk/ffsk_link.h"
#include "system/be_bytes.h"
#include "system/os_task.h"

namespace ffsk_msg_test {

namespace {

using drvtest::OnBoard;

// ---- the doubles
std::string g_calls;
// At 0 a received block is stored and goes no further; at 1 it is also checked and routed.
uint32_t g_state = 1;
const char* g_identity = "12345678";
// The acknowledgement word the service is waiting for; a block with another word in its place
// counts as a failed one.
uint16_t g_ack = 0x7302;
// The link service's answer to a text: nonzero means taken, and the link record is then reset;
// zero leaves the record as it is.
uint32_t g_take = 1;
FMSG_MsgRecord g_complete;  // what a completed unpack leaves in the record
bool g_completes = true;
uint8_t g_wildcard;
uint32_t g_mode;
std::vector<uint8_t> g_taken;

// Every entry ends in a space, so the expected strings in the tests must end in one too.
void Call(const std::string& s) { g_calls += s + " "; }

const FMSG_DataService kService = {
    [] { return g_state; },
    [](char* text8) { std::memcpy(text8, g_identity, 8); },
    [] { return g_ack; },
    [](uint8_t good) { Call(good ? "ack" : "noack"); },
    [](const uint16_t*, char*, uint32_t) { Call("identity"); },
    [](FMSG_MsgRecord* r, const uint16_t*, uint32_t, uint32_t) {
        // One unpack function serves both paths, so the record's address is what tells the link
        // path from the data path.
        Call(r == FMSG_GetLinkRecord() ? "unpack-link" : "unpack-data");
        if (g_completes) *r = g_complete;
        return g_completes;
    },
    [](FMSG_MsgRecord*, uint8_t wildcard, uint32_t length, uint32_t mode, uint32_t) {
        g_wildcard = wildcard;
        g_mode = mode;
        Call("deliver:" + std::to_string(length));
    },
    [](FMSG_MsgRecord* r) { Call(r == FMSG_GetLinkRecord() ? "reset-link" : "reset-data"); },
    nullptr,
    nullptr,
};

const FMSG_LinkService kLink = {
    [](const uint8_t* text, uint32_t length, uint32_t, uint32_t) {
        // Copied so that a test can look at the text after the call has returned.
        g_taken.assign(text, text + length);
        Call("take");
        return g_take;
    },
    nullptr,
};

const FMSG_SerialInterface kSci = {
    [] { return false; },
    nullptr,
    [](uint8_t event, int32_t a, int32_t b) {
        Call("sci:" + std::to_string(event) + "," + std::to_string(a) + "," + std::to_string(b));
    },
};

// The doubles go in after the reset, and the default mode 4 is one in which the link classes are
// routed. The prepared record carries the radio's own identity, so blocks pass the address filter
// unless a test changes it. A test that needs other values must set them after this call, which
// overwrites them.
void Fresh(uint32_t mode = 4) {
    FMSG_ResetForTest();
    FMSG_SetDataService(&kService);
    FMSG_SetLinkService(&kLink);
    FMSG_SetSerialInterface(&kSci);
    FMSG_SetLinkModeForTest(mode);
    FFSK_ResetForTest();
    CP_SigSetModemOps(nullptr);
    g_calls.clear();
    g_state = 1;
    g_take = 1;
    g_completes = true;
    // With a length of 10 the data path reports deliver:20, the figure seen in the expected call
    // strings.
    g_complete = FMSG_MsgRecord{};
    std::memcpy(g_complete.address, "12345678", 8);
    g_complete.length = 10;
    std::memcpy(g_complete.text, "abcdefghij", 10);
}

uint16_t g_block[40];

// A block as the link stores it: sync, count, data words, and the check word
// over count and data (or the given one).
uint16_t Block(uint16_t count, std::vector<uint16_t> data, int check = -1) {
    // The sync word is asked of the modem, not written here as a constant, so Block must run after
    // Fresh has set the modem up.
    g_block[0] = CP_SigModem()->getOption();
    g_block[1] = count;
    std::vector<uint16_t> c{count};
    c.insert(c.end(), data.begin(), data.end());
    for (size_t i = 0; i < data.size(); ++i) g_block[2 + i] = data[i];
    // Any value from 0 up is used as the check word as it stands; only a negative one has it
    // computed. The count is not compared with the data, so a test can pair an impossible count
    // with real words. The data may be at most 37 words, since sync, count and check word share
    // the 40 words of g_block.
    g_block[2 + data.size()] =
        check >= 0 ? static_cast<uint16_t>(check) : SIG_CheckWordCrc15(c.data(), static_cast<uint16_t>(c.size()));
    return static_cast<uint16_t>(3 + data.size());
}

// The message carries the address of g_block and the number of stored words, not the words
// themselves. The handler is called directly, without the queue, so g_calls can be read as soon as
// this returns.
void Deliver(uint16_t stored) {
    uint8_t m[20] = {};
    *reinterpret_cast<OS_Message*>(m) = OS_Message{sizeof m, FFSK_MSG_BLOCK, OS_MSG_KIND_QUEUED};
    be::Put32(m + 8, OS_PtrToU32(g_block));
    m[12] = 1;
    be::Put16(m + 14, stored);
    be::Put16(m + 16, 3);
    FMSG_OnBlock(reinterpret_cast<OS_Message*>(m));
}

TEST(FfskMsg, OnlyCounts1To46AreStored) {
    struct Case {
        uint16_t count;
        bool stored;
    };
    const Case cases[] = {{0, false}, {1, true}, {46, true}, {47, false}, {0xFFFF, false}};
    for (const Case& c : cases) {
        const auto r = OnBoard([&] {
            Fresh();
            g_state = 0;  // the service is idle: the block is only stored
            std::vector<uint16_t> data(23);
            for (uint16_t i = 0; i < 23; ++i) data[i] = static_cast<uint16_t>(0x200 + i);
            // The check word is arbitrary: with the service idle nothing tests it, and it serves
            // as a marker at the end of the copy.
            Deliver(Block(c.count, data, 0xEEEE));
            uint16_t count = 0;
            // The frame leaves out the sync word, so index 0 is the count, 1 to 23 are data and 24
            // is the check word. Even with a count of 1 all 23 data words are there, so storing
            // does not shorten the block to its count.
            const uint16_t* frame = FMSG_GetFrame(&count, nullptr);
            EXPECT_EQ(count, c.stored ? c.count : 0) << c.count;
            if (c.stored) {
                EXPECT_EQ(frame[0], c.count);
                EXPECT_EQ(frame[1], 0x200);
                EXPECT_EQ(frame[23], 0x216);
                EXPECT_EQ(frame[24], 0xEEEE);  // the 24th word after the count
            }
            EXPECT_EQ(g_calls, "");
        });
        EXPECT_FALSE(r.fatal);
    }
}

// The high byte of the header must be 0x73, an ASCII "s", and the low byte is the class. For each
// pair of class and mode the call string shows which path ran: the link path unpacks into the link
// record and offers the text, the data path unpacks into the data record and delivers it. An empty
// string means the block was dropped before unpacking.
TEST(FfskMsg, ClassesFollowTheLinkMode) {
    struct Case {
        uint32_t mode;
        uint16_t header;
        const char* calls;
    };
    const Case cases[] = {
        {0, 0x7301, ""},                          // class 1 dropped
        {3, 0x7301, "unpack-link take reset-link "},
        {1, 0x7306, ""},                          // class 6 only in modes 2..4
        {4, 0x7306, "unpack-link take reset-link "},
        {1, 0x7300, "unpack-link take reset-link "},  // plain class 0, short block: link path
        {0, 0x7300, "unpack-data deliver:20 "},       // mode 0: the data path
        {2, 0x7300, ""},                              // neither
        {2, 0x7325, "unpack-data deliver:20 "},       // other classes: the data path
        {4, 0x7401, ""},                              // not an "s" header
    };
    for (const Case& c : cases) {
        const auto r = OnBoard([&] {
            Fresh(c.mode);
            Deliver(Block(8, {c.header, 0x4142, 0x4344, 0x4546}));
            EXPECT_EQ(g_calls, c.calls) << c.mode << " " << std::hex << c.header;
        });
        EXPECT_FALSE(r.fatal);
    }
}

TEST(FfskMsg, LinkPathHandsOnTheTextAfterThreeBytes) {
    const auto r = OnBoard([] {
        Fresh(3);
        g_take = 0;  // not taken: the record stays
        Deliver(Block(8, {0x7301, 0x4142, 0x4344, 0x4546}));
        EXPECT_EQ(g_calls, "unpack-link take ");
        // The record holds "abcdefghij"; the first three bytes are skipped and the remaining seven
        // handed on.
        EXPECT_EQ(std::string(g_taken.begin(), g_taken.end()), "defghij");
    });
    EXPECT_FALSE(r.fatal);
}

// The address is compared with the identity 12345678 place by place, and a star fits any digit.
// "12******" matches with the wildcard flag set, and eight stars also set the all-call flag. In
// "1*34567X" the star covers the 2, but the X against the 8 still fails the whole address.
TEST(FfskMsg, AddressFilter) {
    struct Case {
        const char* address;
        bool match;
        uint8_t wildcard;
        uint8_t all_call;
    };
    const Case cases[] = {
        {"12345678", true, 0, 0},
        {"12******", true, 1, 0},
        {"********", true, 1, 1},
        {"12345679", false, 0, 0},
        {"1*34567X", false, 0, 0},
    };
    for (const Case& c : cases) {
        const auto r = OnBoard([&] {
            Fresh();
            FMSG_MsgRecord rec{};
            std::memcpy(rec.address, c.address, 8);
            uint8_t wildcard = 0;
            EXPECT_EQ(FMSG_AddressMatches(&rec, &wildcard), c.match) << c.address;
            // The flags and the address text are looked at only after a match; what a mismatch
            // leaves in them is not laid down here.
            if (c.match) {
                EXPECT_EQ(wildcard, c.wildcard) << c.address;
                EXPECT_EQ(FMSG_IsAllCall(), c.all_call) << c.address;
                EXPECT_STREQ(FMSG_GetAddressText(), c.address);
            }
        });
        EXPECT_FALSE(r.fatal);
    }
}

TEST(FfskMsg, ABlockForAnotherRadioIsDiscarded) {
    const auto r = OnBoard([] {
        Fresh(0);
        std::memcpy(g_complete.address, "87654321", 8);
        // The unpack double copies this 5 into the data record, so the 0 expected below can only
        // come from the message layer clearing it after the address failed. It does so without
        // calling the service's reset slot.
        g_complete.assembled = 5;
        Deliver(Block(8, {0x7300, 0x4142, 0x4344, 0x4546}));
        EXPECT_EQ(g_calls, "unpack-data ");
        EXPECT_EQ(FMSG_GetDataRecord()->assembled, 0);
    });
    EXPECT_FALSE(r.fatal);
}

TEST(FfskMsg, WrongCheckWordDropsThePartAssembledMessage) {
    const auto r = OnBoard([] {
        Fresh(0);
        // Stands for a message with 20 of its 40 bytes gathered. A block with a bad check word
        // leaves a gap in it, so the part already held is given up, and unpack is not called at
        // all.
        FMSG_GetDataRecord()->assembled = 20;
        FMSG_GetDataRecord()->expected = 40;
        Deliver(Block(8, {0x7300, 0x4142, 0x4344, 0x4546}, 0x1234));
        EXPECT_EQ(g_calls, "");
        EXPECT_EQ(FMSG_GetDataRecord()->assembled, 0);
    });
    EXPECT_FALSE(r.fatal);
}

TEST(FfskMsg, InjectedBlockSkipsCheckAndAddress) {
    const auto r = OnBoard([] {
        Fresh(0);
        std::memcpy(g_complete.address, "87654321", 8);
        // Eight bytes are the first four words; 0xBAD0 sits where a received block would have its
        // check word. Together with the foreign address set above, it would stop a block from the
        // air twice over.
        const uint16_t words[] = {0x7300, 0x4142, 0x4344, 0x4546, 0xBAD0};
        FMSG_InjectBlock(words, 8, 4711, 0xFFFFFF, 0, 9, 12);
        EXPECT_EQ(g_calls, "unpack-data deliver:20 ");
        // The deliver slot gets this marker as its mode, which lets the service tell an injected
        // block from a received one.
        EXPECT_EQ(g_mode, FMSG_INJECTED);
        EXPECT_EQ(FMSG_IsAllCall(), 1);
        // 0xFFFFFF in decimal, and at the same time the value that counts as an all-call. Unlike
        // the source text, the address text is still there after delivery.
        EXPECT_STREQ(FMSG_GetAddressText(), "16777215");
        EXPECT_EQ(FMSG_GetChannel(), 12);
        EXPECT_STREQ(FMSG_GetSourceText(), "");  // cleared once delivered
    });
    EXPECT_FALSE(r.fatal);
}

// A two-byte block with the awaited word and a right check word is a good acknowledgement, and
// only that is also reported to the serial interface. Another word or a wrong check word gives
// "noack". None of them reaches unpack.
TEST(FfskMsg, Acknowledgements) {
    struct Case {
        uint16_t word;
        int check;  // -1: the right one
        const char* calls;
    };
    const Case cases[] = {
        {0x7302, -1, "ack sci:29,1,-1 "},
        {0x7303, -1, "noack "},
        {0x7302, 0x0001, "noack "},
    };
    for (const Case& c : cases) {
        const auto r = OnBoard([&] {
            Fresh();
            Deliver(Block(2, {c.word}, c.check));
            EXPECT_EQ(g_calls, c.calls) << std::hex << c.word;
            // Starts at 1 so that the 0 below has to come from FMSG_GetFrame: the acknowledgement
            // has been used up and no frame is left stored.
            uint16_t count = 1;
            FMSG_GetFrame(&count, nullptr);
            EXPECT_EQ(count, 0);
        });
        EXPECT_FALSE(r.fatal);
    }
}

TEST(FfskMsg, IndicationLayouts) {
    const auto r = OnBoard([] {
        Fresh();
        const uint16_t words[] = {0x7300};
        FMSG_InjectBlock(words, 1, 1234, 56, 0, 0, 0);  // sets the texts
        // Drops whatever the injection posted, so that the two indications below are the only
        // messages counted.
        drvtest::TakeMessages(OS_TASK_PERS, [](OS_Message*) {});
        FMSG_PostTextIndication(1, 2);
        FMSG_PostAppEvent(1);
        std::vector<std::vector<uint8_t>> msgs;
        drvtest::TakeMessages(OS_TASK_PERS, [&](OS_Message* m) {
            const uint8_t* b = reinterpret_cast<const uint8_t*>(m);
            // The whole message is copied as bytes, because the layout is checked by offset after
            // the queue has been drained.
            msgs.emplace_back(b, b + m->length);
        });
        ASSERT_EQ(msgs.size(), 2u);
        const auto& t = msgs[0];
        ASSERT_EQ(t.size(), FMSG_TEXT_INDICATION_LENGTH);
        EXPECT_EQ(reinterpret_cast<const OS_Message*>(t.data())->number, FMSG_MSG_TEXT_INDICATION);
        EXPECT_EQ(be::Get32(t.data() + 8), 4u);
        EXPECT_EQ(be::Get32(t.data() + 12), 4u);
        EXPECT_EQ(be::Get32(t.data() + 20), 1u);
        EXPECT_EQ(t[52], 2);
        // The fourth argument of the injected block, 56, as decimal text.
        EXPECT_EQ(std::string(t.begin() + 53, t.begin() + 55), "56");
        const auto& a = msgs[1];
        ASSERT_EQ(a.size(), FMSG_APP_EVENT_LENGTH);
        EXPECT_EQ(a[8], 4);
        EXPECT_EQ(a[9], 2);
        EXPECT_EQ(be::Get32(a.data() + 12), 3u);
        EXPECT_EQ(be::Get32(a.data() + 16), 6u);
    });
    EXPECT_FALSE(r.fatal);
}

TEST(FfskMsg, InitNeedsTheConfiguration) {
    const auto r = OnBoard([] {
        Fresh();
        FMSG_Init();  // no database on this board
    });
    // Here the fatal stop is the expected result: initialising without the configuration must not
    // carry on with defaults.
    EXPECT_TRUE(r.fatal);
}


// Without database 1 the configured link mode is 4 (plain link messages and
// the link classes).
TEST(FfskMsg, LinkModeWithoutTheDatabaseIsFour) {
    // Neither 99 nor the 0 given to Fresh is the expected result, so a 4 can only come from
    // SIG_LoadLinkConfig. Fresh's own default of 4 would have hidden a load that did nothing.
    uint32_t mode = 99;
    const auto r = OnBoard([&mode] {
        Fresh(0);
        SIG_LoadLinkConfig();
        mode = FMSG_GetLinkMode();
    });
    EXPECT_FALSE(r.fatal);
    EXPECT_EQ(mode, 4u);
}

// The link's services to the serial command interface: each reaches the
// link as its request, and a started send hands the data service its record.
std::vector<uint8_t> g_send_record;
// The services only post requests to the call-processing task. No link runs here to take them, so
// the test drains that queue, checks the order and bytes of the requests, and hands the attach
// request to the link itself.
TEST(FfskMsg, TransparentServicesReachTheLink) {
    const auto r = OnBoard([] {
        Fresh();
        boardstart::InitTaskQueue(OS_TASK_CP);
        // Static because the request carries only the address, and the link holds on to the buffer
        // until it is reset at the end.
        static uint16_t buffer[FMSG_BUFFER_WORDS];
        SIG_FfskAttachBuffer(buffer, SIG_FfskGetBufferSize(), nullptr);
        SIG_FfskSetMonitor(1);
        SIG_FfskSetOptions(1, 0);
        SIG_FfskSetTransparent(1);
        std::vector<std::vector<uint8_t>> got;
        drvtest::TakeMessages(OS_TASK_CP, [&](OS_Message* m) {
            const auto* b = reinterpret_cast<const uint8_t*>(m);
            got.emplace_back(b, b + m->length);
        });
        ASSERT_EQ(got.size(), 4u);
        // In the order of the calls above; the transparent setting travels as FFSK_MSG_NOOP with
        // its value in byte 8.
        const uint16_t numbers[] = {FFSK_MSG_ATTACH, FFSK_MSG_RX_ENABLE, FFSK_MSG_OPTIONS, FFSK_MSG_NOOP};
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(reinterpret_cast<const OS_Message*>(got[i].data())->number, numbers[i]);
        }
        // The attach request gives the link the buffer: it hunts for blocks.
        FFSK_AttachBuffer(reinterpret_cast<const OS_Message*>(got[0].data()));
        // Hunting, not idle, shows that the request carried a usable size, as an attach with size
        // 0 leaves the link idle.
        EXPECT_EQ(FFSK_GetState(), FFSK_ST_HUNT);
        EXPECT_EQ(got[1][8], 1);                      // monitor on
        EXPECT_EQ(got[2][8], 1);                      // option A
        EXPECT_EQ(got[2][9], 0);                      // option B
        EXPECT_EQ(got[3][8], 1);                      // transparent
        EXPECT_EQ(SIG_FfskGetBufferSize(), 300u);

        static const FMSG_DataService service = {
            nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
            [](const uint8_t* record, uint32_t length) { g_send_record.assign(record, record + length); },
            nullptr,
        };
        // Replaces the double set by Fresh; of this one only the slot that receives the send
        // record is filled.
        FMSG_SetDataService(&service);
        // The length has to be set before the start, which puts it in the first two bytes of the
        // record, high byte first.
        SIG_FfskSetSendLength(17);
        SIG_FfskStartSend(1);
        ASSERT_EQ(g_send_record.size(), 20u);
        EXPECT_EQ(be::Get16(g_send_record.data()), 17);
        EXPECT_EQ(g_send_record[6], 3);  // transaction kind
        EXPECT_EQ(g_send_record[7], 1);  // transparent
        FFSK_ResetForTest();  // the link forgets this test's buffer
        FMSG_ResetForTest();
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

}  // namespace

}  // namespace ffsk_msg_test
