// Requests to the protocol provider: the text limit and coding, the flags
// conversion of MMI and list requests, the digit helpers of the dialling
// code, and, with a recording provider bound, the request clients, the
// converters' blocks, the MMI and list requests and received data.
#include "trunked_app/trkapp_requests.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "api/standin_api_units.h"
#include "callproc/arbiter/cp_arbiter.h"
#include "signalling/stun/sig_stun.h"
#include "storage/db_accessors.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "system/util_standin_log.h"
#include "tests/drivers/board_start.h"
#include "tests/drivers/driver_support.h"
#include "tests/pers/pers_feature_support.h"
#include "tests/storage/db_test_support.h"
#include "tests/system/os_queue_drop.h"
#include "tests/trunked_app/trkapp_app_support.h"
#include "tests/location/reporting/loc_test_support.h"
#include "tests/trunking/trk_support.h"
#include "tools/codeplug/config_image.h"
#include "trunked_app/standin_trkapp_binding_hooks.h"
#include "api/nvs_control.h"
#include "trunked_app/dial/trkapp_dial_strings.h"
#include "trunked_app/standin_trkapp_req_links.h"
#include "trunked_app/trkapp_alerts.h"
#include "trunked_app/trkapp_binding.h"
#include "trunked_app/trkapp_call_events.h"
#include "trunked_app/trkapp_callviews.h"
#include "trunked_app/dial/trkapp_dial_strings.h"
#include "trunked_app/trkapp_config_access.h"
#include "trunked_app/trkapp_lists.h"
#include "trunked_app/trkapp_netcache.h"
#include "trunked_app/trkapp_posts.h"
#include "trunked_app/trkapp_services.h"
#include "trunked_app/trkapp_session.h"
#include "trunked_app/trkapp_terminal.h"
#include "trunking/app_interface/trk_requests.h"

namespace trkapp_requests_test {

namespace {

// The limit is the provider's maximum divided by the bits one character takes, and the remainder
// is dropped: 704 / 7 = 100, 704 / 8 = 88, 704 / 16 = 44 for coding index 0, 1 and 2. In unit 1
// the maximum already counts characters, so the coding doesn't change it and 120 stays 120 even at
// index 2. A result of 0 means no text can be sent.
TEST(TrkappRequestText, LimitFollowsTheProvidersUnitAndCoding) {
    struct Case {
        uint8_t service;
        uint32_t unit;
        uint32_t max;
        uint32_t index;
        uint32_t limit;
    };
    const Case cases[] = {
        {1, 0, 704, 0, 100},  // bits, 7-bit coding
        {1, 0, 704, 1, 88},
        {1, 0, 704, 2, 44},
        {1, 1, 120, 2, 120},  // characters
        {1, 1, 1000, 0, 255}, // a character count holds at most 255
        {1, 2, 704, 0, 0},    // unknown unit
        {1, 256, 704, 0, 0},  // not taken for unit 0 by its low byte
        {0, 1, 120, 0, 0},    // no text service
        {1, 0, 704, 3, 0},    // no coding
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "unit " << c.unit << " max " << c.max << " index " << c.index);
        EXPECT_EQ(TRKAPP_TextCharacterLimit(c.service, c.unit, c.max, c.index), c.limit);
    }
    // The coding code is the index plus 3, and 0 stands for no coding. The same codes are the
    // third argument of TRKAPP_EncodeText and appear as the data kind in the provider's data
    // block.
    EXPECT_EQ(TRKAPP_TextCodingOf(0), 3u);
    EXPECT_EQ(TRKAPP_TextCodingOf(1), 4u);
    EXPECT_EQ(TRKAPP_TextCodingOf(2), 5u);
    EXPECT_EQ(TRKAPP_TextCodingOf(3), 0u);
}

// The area is followed by a guard so a write past the 176 bytes shows.
struct Area {
    uint8_t bytes[TRKAPP_TEXT_DATA_SIZE];
    uint8_t guard[16];
};

TEST(TrkappRequestText, CodingsWriteWithinTheAreaAndCutWhatDoesNotFit) {
    std::vector<uint8_t> text(200);
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<uint8_t>('A' + i % 26);
    // Index 1 is the one position where the codings differ visibly: 7-bit turns it into a space,
    // 8-bit keeps 0xC4.
    text[1] = 0xC4;  // above 0x7F

    Area a{};
    std::memset(a.guard, 0x5A, sizeof a.guard);
    // 7-bit: a space for the high character.
    EXPECT_EQ(TRKAPP_EncodeText(text.data(), 100, 3, a.bytes), 100u);
    EXPECT_EQ(a.bytes[0], 'A');
    EXPECT_EQ(a.bytes[1], ' ');
    // The area starts zeroed and this is the first coding written to it, so a 0 here shows that
    // nothing was written past the 100th character. This check has to come before the longer
    // codings, which fill the byte.
    EXPECT_EQ(a.bytes[100], 0);
    // 8-bit: as it is, cut at 176.
    EXPECT_EQ(TRKAPP_EncodeText(text.data(), 200, 4, a.bytes), TRKAPP_TEXT_DATA_SIZE);
    EXPECT_EQ(a.bytes[1], 0xC4);
    // The last byte of the area is still used: 200 characters are cut to exactly 176, not to one
    // less for a terminator.
    EXPECT_EQ(a.bytes[175], text[175]);
    // 16-bit: a provider limit of 120 characters leaves 88 that fit.
    EXPECT_EQ(TRKAPP_EncodeText(text.data(), 120, 5, a.bytes), TRKAPP_TEXT_DATA_SIZE);
    EXPECT_EQ(a.bytes[0], 0);
    EXPECT_EQ(a.bytes[1], 'A');
    // The return value counts bytes, not characters: 88 characters of two bytes make 176.
    // Character 87 lies at 87 * 2 = 174, high byte first, so byte 174 is 0 and byte 175 holds the
    // character itself.
    EXPECT_EQ(a.bytes[174], 0);
    EXPECT_EQ(a.bytes[175], text[87]);
    // Checked once after all three codings, since the guard is never refilled between them; a
    // stray write by an earlier one would still be there.
    for (uint8_t g : a.guard) EXPECT_EQ(g, 0x5A);
}

// Bits 1 to 3 are read together as one number, not as separate flags: 1, 2 and 3 move to bits 0
// and 1, 4 becomes 0x2000, and 5 (0x000A) gives nothing. Bit 4 counts only together with bit 5:
// 0x0030 gives 0x0140, while 0x0010 alone gives 0. The last case combines them: 0x01A6 is 0x0100,
// 0x0080, 0x0020 and 0x0006, which become 0x0400, 0x0080, 0x0040 and 0x0003, together 0x04C3.
TEST(TrkappRequestFlags, MmiFlagsBecomeProviderFlags) {
    struct Case {
        uint16_t in;
        uint16_t out;
    };
    const Case cases[] = {
        {0x0000, 0x0000}, {0x0002, 0x0001}, {0x0004, 0x0002}, {0x0006, 0x0003},
        {0x0008, 0x2000}, {0x000A, 0x0000}, {0x0020, 0x0040}, {0x0030, 0x0140},
        {0x0010, 0x0000}, {0x0080, 0x0080}, {0x0100, 0x0400}, {0x01A6, 0x04C3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.in);
        EXPECT_EQ(TRKAPP_ConvertRequestFlags(c.in), c.out);
    }
}

// The digit writers take a pointer just past the buffer's end and fill backwards, so the number
// ends at buf + 10 and starts at that address less the returned count. Digits are plain values 0
// to 9, not characters, with the highest first.
TEST(TrkappRequestDigits, DigitsBothWaysAndFormatting) {
    uint8_t buf[10];
    // Zero yields no digits at all, so a caller that wants to show "0" must handle it;
    // TRKAPP_FormatU16 below does write "0".
    EXPECT_EQ(TRKAPP_DigitsFromU16(0, buf + 10), 0u);
    EXPECT_EQ(TRKAPP_DigitsFromU16(65535, buf + 10), 5u);
    EXPECT_EQ(std::vector<uint8_t>(buf + 5, buf + 10), (std::vector<uint8_t>{6, 5, 5, 3, 5}));
    EXPECT_EQ(TRKAPP_DigitsToU16(buf + 5, 5), 65535);
    // Ten digits is the most a 32-bit value needs, so this one fills the whole buffer and can be
    // read back from its start.
    EXPECT_EQ(TRKAPP_DigitsFromU32(4000000000u, buf + 10), 10u);
    EXPECT_EQ(TRKAPP_DigitsToU32(buf, 10), 4000000000u);

    char text[6];
    for (auto [value, want] : std::vector<std::pair<uint16_t, std::string>>{{0, "0"}, {7, "7"}, {1200, "1200"}, {9999, "9999"}}) {
        // Filling with 'x' makes the comparison fail if the function doesn't write the terminator
        // itself. Six bytes hold the longest 16-bit number, five digits, and its terminator.
        std::memset(text, 'x', sizeof text);
        TRKAPP_FormatU16(value, text);
        EXPECT_EQ(std::string(text), want);
    }
}

// A count of 0 is a broken precondition, not the number 0. Since TRKAPP_DigitsFromU16 returns 0
// for the value 0, a count has to be checked before it is converted back. The DeathTest suffix
// makes GoogleTest run this suite ahead of the others.
TEST(TrkappRequestDigitsDeathTest, NoDigitsIsAFatalStop) {
    const uint8_t d = 1;
    EXPECT_DEATH(TRKAPP_DigitsToU32(&d, 0), "");
}

// ---- with a bound provider

// A provider that records the block each slot was given (the block sizes
// the converters build).
struct Provider {
    uint32_t calls[TRKAPP_REQUEST_OPS];
    std::vector<uint8_t> last[TRKAPP_REQUEST_OPS];
};
// Global because the operations are plain functions that get nothing but the block, so they have
// no other place to record into.
Provider g_provider;

// The slot number is a template argument because the block doesn't say which operation it was
// passed to; each instance is a separate function that knows its own slot. Size bytes are read
// from the block, so it must match the block the converter for that slot builds. The copy lets a
// test look at the block after the call has returned.
template <uint32_t Slot, uint32_t Size>
uint32_t Record(const void* block) {
    ++g_provider.calls[Slot];
    const auto* b = static_cast<const uint8_t*>(block);
    g_provider.last[Slot].assign(b, b + Size);
    return 0;
}

// Slots that aren't set here stay null, which is how a provider says it lacks a service;
// TerminalRequestsByKind relies on those gaps. The table has static storage because the options
// record keeps only its address.
const TRKAPP_RequestOps kOps = [] {
    TRKAPP_RequestOps t{};
    t.op[0] = &Record<0, TRKAPP_BLK_CALL_SIZE>;
    t.op[1] = &Record<1, TRKAPP_BLK_CALL_SIZE>;
    t.op[5] = &Record<5, TRKAPP_BLK_DATA_SIZE>;
    t.op[8] = &Record<8, TRKAPP_BLK_STATUS_SIZE>;
    t.op[13] = &Record<13, TRKAPP_BLK_ANSWER_SIZE>;
    return t;
}();

// The base record that tests vary. What isn't set here, such as the text maximum and the highest
// status, stays as trkapptest::ProviderOptions gives it.
TRKAPP_OptionsRecord ProviderRecord() {
    TRKAPP_OptionsRecord r = trkapptest::ProviderOptions(&kOps);
    r.reservedStatusA = 5;
    r.reservedStatusB = 7;
    r.textSizeUnit = 0;
    return r;
}

// The messages the "PERS task" got other than call-messages (result
// reports and the like), by number, with their bytes.
struct Sent {
    uint16_t number;
    std::vector<uint8_t> bytes;
};
// The list grows until a test clears it, so a check on it covers everything received since the
// last clear, not just the latest step.
std::vector<Sent>& Messages() {
    static std::vector<Sent> v;
    return v;
}

void Pers() {
    drvtest::TakeMessages(OS_TASK_PERS, [](OS_Message* m) {
        // The whole message is copied, header included, so the offsets in Sent::bytes are message
        // offsets: 8 and 9 for the requester, 12 for the result code.
        const auto* b = reinterpret_cast<const uint8_t*>(m);
        Messages().push_back(Sent{m->number, std::vector<uint8_t>(b, b + m->length)});
    });
}

// This is where a queued request is granted: a request call only offers it, and the provider's
// slot is called while the PERS messages are handled. Tests therefore check for "not yet called"
// before this and for the block after it. The CP and MPT queues are emptied last because handling
// the PERS messages can add to them, and no task reads them here.
void Settle() {
    Pers();
    spine::DropQueued(OS_TASK_CP);
    spine::DropQueued(OS_TASK_MPT);
}

std::vector<uint32_t> ResultReports() {
    std::vector<uint32_t> codes;
    for (const Sent& s : Messages()) {
        // The code is a 32-bit big-endian word at offset 12. Other message numbers are skipped, so
        // an empty result means no report, not no messages.
        if (s.number == TRKAPP_MSG_RESULT_REPORT) codes.push_back(be::Get32(s.bytes.data() + 12));
    }
    return codes;
}

// The trunking layer decides the outcome of the current attempt through
// its service events: answered then ended (0), or answered then lost (2).
void Outcome(uint32_t result) {
    TRK_RequestServiceEvent(1);
    TRK_RequestServiceEvent(result == TRK_REQUEST_ACCEPTED ? 14 : 10);
}

// The provider bound and running, the request clients made.
void Bound(const TRKAPP_OptionsRecord& record) {
    boardstart::InitTaskQueue(OS_TASK_MPT);
    boardstart::InitTaskQueue(OS_TASK_CP);
    boardstart::InitTaskQueue(OS_TASK_MAP27);  // what the data terminal is sent
    CP_ArbiterResetForTest();
    TRK_RequestsResetForTest();
    TRKAPP_CallEventsResetForTest();
    TRKAPP_ResetBindingForTest();
    TRKAPP_BindingHooksResetForTest();
    TRKAPP_RequestsResetForTest();
    TRKAPP_ReqLinksResetForTest();
    SIG_StunResetForTest();
    API_SetCurrentSessionUnitForTest(0);
    SYSERR_ResetForTest();
    g_provider = Provider{};
    TRKAPP_SessionResetForTest();
    trkapptest::StartProtocolBinding(record);
    Settle();
    ASSERT_EQ(TRKAPP_IsRunning(), 1u);
    TRKAPP_CreateRequestClients(0);
    // Drops what start-up sent, so a test's first look at the reports shows only its own.
    Messages().clear();
    TRKAPP_SetCallPhase(0);
}

// The clients are cancelled while the binding still exists, and Settle handles what that leaves
// queued before both states are reset. This also clears up requests a test granted but never
// ended.
void Unbind() {
    TRKAPP_CancelRequestClients();
    Settle();
    TRKAPP_ResetBindingForTest();
    TRKAPP_RequestsResetForTest();
}

// The trunked configuration loaded and a storage boot (settings item 80).
struct RequestsTest : dbtest::DbFixture {
    void SetUp() override { LoadConfig(""); }
    // Can be called again inside a test to start over with another configuration, as long as it is
    // between two runs. The overlay is text of the form "item[index] = value" laid over the
    // trunked configuration. The base SetUp is named in full because a plain SetUp() would call
    // the override, which calls this method again without end.
    void LoadConfig(const std::string& overlay) {
        dbtest::DbFixture::SetUp();
        const codeplug::Config c = trktest::TrunkedConfig(overlay).config();
        // Both databases are built from the same configuration, so no item is left from an earlier
        // load.
        for (uint32_t db = 0; db < 2; ++db) {
            ASSERT_TRUE(Load(db, codeplug::ConfigDatabaseImage(c, db, [](uint32_t, uint32_t) { return false; })));
        }
    }
    // The body is a plain function pointer, so the lambdas passed in can't capture; a test that
    // needs other provider options hands them over as the record. The two statics carry the
    // arguments into the inner lambda, which captures nothing either. They are overwritten on each
    // call, so a test can call Run more than once.
    void Run(void (*body)(), const TRKAPP_OptionsRecord& record = ProviderRecord()) {
        static void (*s_body)() = nullptr;
        static TRKAPP_OptionsRecord s_record;
        s_body = body;
        s_record = record;
        perstest::WithStore([] {
            Bound(s_record);
            s_body();
            Unbind();
        });
    }
};

// An MMI request message: requester node 3, sub-address 0, the flags, the
// target {format, value}, the call-setting words, then the status or text.
std::vector<uint8_t> MmiRequest(uint16_t number, uint16_t length, uint16_t flags) {
    std::vector<uint8_t> m(length);
    *reinterpret_cast<OS_Message*>(m.data()) = OS_Message{length, number, 0};
    m[8] = 3;
    m[9] = 0;
    be::Put16(&m[12], flags);
    be::Put32(&m[16], 1);
    be::Put32(&m[20], 0x0C0123);
    be::Put16(&m[24], 11);
    be::Put16(&m[26], 22);
    be::Put16(&m[28], 33);
    return m;
}
// Only a view of the vector's bytes, so the vector has to live as long as the message is in use.
const OS_Message* Msg(const std::vector<uint8_t>& m) { return reinterpret_cast<const OS_Message*>(m.data()); }

// Offsets within the data block: the part starts with a 4-byte kind, then come 176 bytes of text,
// then the text's length in bytes as a 16-bit word. The word two bytes after that is checked to be
// 8, which shows that the text didn't run over.
constexpr uint32_t kText = TRKAPP_BLK_DATA_PART_AT + 4;
constexpr uint32_t kTextLength = TRKAPP_BLK_DATA_PART_AT + 4 + TRKAPP_TEXT_DATA_SIZE;

TEST_F(RequestsTest, TextIsCutToTheProvidersLimitAndCodedOnTheGrant) {
    Run([] {
        // 200 characters, 704 bits in 7-bit coding: 100 characters go, the
        // one above 0x7F as a space.
        std::vector<uint8_t> text(200, 'x');
        text[3] = 0xE9;
        const TRK_PackedAddress target{1, 0x0C0123};
        EXPECT_EQ(TRKAPP_RequestText(text.data(), 200, &target, 0, 0, 0, 0, "", 3, 0), TRKAPP_REQ_ACCEPTED);
        EXPECT_EQ(g_provider.calls[5], 0u) << "only when the manager grants it";
        Settle();
        ASSERT_EQ(g_provider.calls[5], 1u);
        const std::vector<uint8_t>& b = g_provider.last[5];
        EXPECT_EQ(be::Get32(&b[TRKAPP_BLK_DATA_PART_AT]), 3u) << "data kind: the coding";
        EXPECT_EQ(be::Get16(&b[kTextLength]), 100u);
        EXPECT_EQ(be::Get16(&b[kTextLength + 2]), 8u);
        EXPECT_EQ(b[kText + 3], ' ');
        EXPECT_EQ(b[kText + 99], 'x');
        // Character 101 was cut off, not merely left out of the length: its place in the block is
        // still 0.
        EXPECT_EQ(b[kText + 100], 0);
        EXPECT_EQ(be::Get32(&b[16]), 0x0C0123u) << "the target in the block";

        // The manager's result: done -> 0x1C4A code 18 to the requester.
        Outcome(TRK_REQUEST_ACCEPTED);
        Pers();
        EXPECT_EQ(ResultReports(), std::vector<uint32_t>{TRKAPP_RESULT_TEXT_SENT});
    });
}

// The text coding index is the current network's (0x017D18): 2 codes 16-bit
// characters, above 2 no coding is known.
TEST_F(RequestsTest, SixteenBitTextNeverPassesTheDataPart) {
    TRKAPP_OptionsRecord r = ProviderRecord();
    r.textSizeUnit = 1;
    // Two limits apply in turn: the provider's cuts 150 characters to 120, then the area cuts them
    // to 88, as 176 / 2 = 88. Without the second cut 240 bytes would run over the length and the
    // word after it.
    r.maxTextSize = 120;  // characters: more than 88 16-bit ones fit
    LoadConfig("0x017D18[0] = 2\n");
    Run(
        [] {
            std::vector<uint8_t> text(150, 'k');
            const TRK_PackedAddress target{1, 5};
            ASSERT_EQ(TRKAPP_RequestText(text.data(), 150, &target, 0, 0, 0, 0, "", 3, 0), TRKAPP_REQ_ACCEPTED);
            Settle();
            ASSERT_EQ(g_provider.calls[5], 1u);
            const std::vector<uint8_t>& b = g_provider.last[5];
            EXPECT_EQ(be::Get32(&b[TRKAPP_BLK_DATA_PART_AT]), 5u);
            EXPECT_EQ(be::Get16(&b[kTextLength]), TRKAPP_TEXT_DATA_SIZE) << "88 characters";
            EXPECT_EQ(b[kText + 174], 0);
            EXPECT_EQ(b[kText + 175], 'k');
            EXPECT_EQ(be::Get16(&b[kTextLength + 2]), 8u) << "the value after the text is intact";
        },
        r);

    // A coding index above 2: refused, nothing submitted.
    LoadConfig("0x017D18[0] = 3\n");
    Run(
        [] {
            std::vector<uint8_t> text(150, 'k');
            const TRK_PackedAddress target{1, 5};
            // Ten characters would fit any limit, so the refusal can only come from the missing
            // coding.
            EXPECT_EQ(TRKAPP_RequestText(text.data(), 10, &target, 0, 0, 0, 0, "", 3, 0),
                      TRKAPP_REQ_PROVIDER_REFUSED);
            // The current call record is filled in before the request is refused, so it shows the
            // kind even though nothing was submitted.
            EXPECT_EQ(TRKAPP_ReqGetU32(TRKAPP_GetCurrentCallRecord(), TRKAPP_REQ_DATA_AT),
                      TRKAPP_DATA_KIND_NO_CODING);
            Settle();
            EXPECT_EQ(g_provider.calls[5], 0u);
        },
        r);
}

// A status passes only if it is at most 31 and is neither of the two reserved values from
// ProviderRecord. A value outside that range is dropped silently, unlike a refused text, which is
// reported to the requester.
TEST_F(RequestsTest, MmiStatusChecksTheProvidersRangeBeforeRequesting) {
    Run([] {
        struct Case {
            uint8_t status;
            bool sent;
        };
        // 31 the highest the provider sends; 5 and 7 reserved.
        const Case cases[] = {{40, false}, {32, false}, {5, false}, {7, false}, {31, true}};
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "status " << int(c.status));
            g_provider.calls[8] = 0;
            // The reports pile up across cases, so they are cleared here for the emptiness check
            // below to mean this case only.
            Messages().clear();
            std::vector<uint8_t> m = MmiRequest(TRKAPP_MSG_STATUS_REQUEST, 32, 0);
            m[TRKAPP_MMIREQ_STATUS_AT] = c.status;
            TRKAPP_HandleStatusMessage(Msg(m));
            Settle();
            EXPECT_EQ(g_provider.calls[8], c.sent ? 1u : 0u);
            EXPECT_TRUE(ResultReports().empty()) << "dropped without an answer, or accepted";
            if (c.sent) {
                const std::vector<uint8_t>& b = g_provider.last[8];
                EXPECT_EQ(b[54], 31);
                EXPECT_EQ(be::Get32(&b[16]), 0x0C0123u);
                EXPECT_EQ(TRKAPP_GetCurrentCallRecord()->valueC, 33);
                // Shows the other half of the rule: once a status has been accepted, its failure
                // is reported.
                Outcome(TRK_REQUEST_FAILED);
                Pers();
                EXPECT_EQ(ResultReports(), std::vector<uint32_t>{TRKAPP_RESULT_FAILED});
            }
        }
    });
}

TEST_F(RequestsTest, RestrictedVoiceCallsAreRefusedWithoutSubmitting) {
    TRKAPP_OptionsRecord r = ProviderRecord();
    // The restriction takes effect only together with bit 5 of the request's flags; the same
    // provider accepts the call below, where that bit is clear. All three ways to start a call
    // have to make the check.
    r.restrictions = 0x1;
    Run(
        [] {
            TRKAPP_CallRequest call{};
            call.type = 1;
            call.addressKind = TRKAPP_ADDR_TRUNKED;
            call.address.trunked = {1, 0x0C0123};
            call.flags = 0x0020;
            EXPECT_EQ(TRKAPP_RequestVoiceCall(&call), TRKAPP_REQ_RESTRICTED);
            EXPECT_EQ(TRKAPP_RequestPriorityVoiceCall(&call), TRKAPP_REQ_RESTRICTED);
            EXPECT_EQ(TRKAPP_RequestDialledCall(&call), TRKAPP_REQ_RESTRICTED);
            Settle();
            // No request is left with the trunking layer, so the refusal comes before the manager
            // is asked, not from it.
            EXPECT_EQ(TRK_GetCurrentRequest(), nullptr);
            EXPECT_EQ(g_provider.calls[0], 0u);

            // Without bit 5 the call goes through slot 0 once granted.
            call.flags = 0;
            EXPECT_EQ(TRKAPP_RequestVoiceCall(&call), TRKAPP_REQ_ACCEPTED);
            Settle();
            EXPECT_EQ(g_provider.calls[0], 1u);
        },
        r);
}

// With such a provider the status skips the queue and the grant: the slot is called inside
// TRKAPP_RequestStatus. That is why the count is checked before Settle.
TEST_F(RequestsTest, HandoverProviderTakesTheStatusAtOnce) {
    TRKAPP_OptionsRecord r = ProviderRecord();
    r.isHandoverProvider = 1;
    Run(
        [] {
            API_SetCurrentSessionUnitForTest(2);
            TRKAPP_CallRequest s{};
            s.type = 3;
            s.status = 4;
            EXPECT_EQ(TRKAPP_RequestStatus(&s, 1), TRKAPP_REQ_ACCEPTED);
            EXPECT_EQ(g_provider.calls[8], 1u) << "not queued";
            // The unit set at the start of the body is stored in the request record.
            EXPECT_EQ(TRKAPP_ReqGetU32(TRKAPP_GetCurrentCallRecord(), TRKAPP_REQ_UNIT_AT), 2u);
            TRKAPP_RequestsState st{};
            TRKAPP_RequestsStateForTest(&st);
            EXPECT_EQ(st.preemptMark, 1);
            EXPECT_EQ(st.lastStatus, 4u) << "settings item 80";
            Settle();
            // Even after the messages are handled there is no trunking request, as the manager was
            // never involved.
            EXPECT_EQ(TRK_GetCurrentRequest(), nullptr);
        },
        r);
}

// The outcome depends on the call phase and the new-call value together. In phase 2 a value of 0
// is answered but 5 is refused; in phase 0 a value of 9 is answered; phase 3 refuses even 0. An
// answer goes to slot 13 directly, without a grant, so there is no Settle before the checks.
TEST_F(RequestsTest, AnswerRequestByCallPhase) {
    Run([] {
        struct Case {
            uint32_t phase;
            uint16_t newCallValue;
            uint32_t result;
            uint32_t slotCalls;
        };
        const Case cases[] = {
            {3, 0, TRKAPP_REQ_NOT_POSSIBLE, 0},
            {2, 5, TRKAPP_REQ_NOT_POSSIBLE, 0},
            {2, 0, TRKAPP_REQ_ANSWERED_NEW, 1},  // offered: the pause is cleared, a new call
            {0, 9, TRKAPP_REQ_ANSWERED, 1},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "phase " << c.phase << " value " << c.newCallValue);
            g_provider.calls[13] = 0;
            TRKAPP_SetCallPhase(c.phase);
            TRKAPP_CallRequest a{};
            a.type = 6;
            TRKAPP_ReqSetU16(&a, TRKAPP_REQ_NEW_CALL_AT, c.newCallValue);
            EXPECT_EQ(TRKAPP_SendAnswerRequest(&a), c.result);
            EXPECT_EQ(g_provider.calls[13], c.slotCalls);
            if (c.slotCalls != 0) {
                // The block's first word is 1 exactly when the value is 0, and the value itself
                // follows as 16 bits. The new-call mark works the other way round: it is set when
                // the value isn't 0.
                EXPECT_EQ(be::Get32(g_provider.last[13].data()), c.newCallValue == 0 ? 1u : 0u);
                EXPECT_EQ(be::Get16(g_provider.last[13].data() + 4), c.newCallValue);
                EXPECT_EQ(TRKAPP_IsNewCallMarked(), c.newCallValue != 0 ? 1u : 0u);
            }
        }
        TRKAPP_SetCallPhase(0);
    });
}

TEST_F(RequestsTest, DialRequestFromAListBecomesAVoiceCall) {
    Run([] {
        struct Case {
            uint16_t flags;
            uint32_t slot;       // 1: direct start
            uint16_t provider;   // converted flags
            uint8_t flagByte;
        };
        // Bits 9 and 10 are compared as a number: 0x0200 gives 1 and selects slot 1, while 0x0600
        // gives 3 and goes through slot 0 like an ordinary call. 0x0060 splits up: bit 5 turns
        // into provider flag 0x0040, and bit 6 ends up in the flag byte.
        const Case cases[] = {
            {0x0000, 0, 0x0000, 0x00},
            {0x0060, 0, 0x0040, 0x40},  // bit 5: group; bit 6: the audio steps
            {0x0200, 1, 0x0000, 0x00},  // bits 9..10 = 1: direct start
            {0x0600, 0, 0x0000, 0x00},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << std::hex << c.flags);
            g_provider = Provider{};
            const std::vector<uint8_t> m = MmiRequest(TRKAPP_MSG_LIST_DIAL_REQUEST, 32, c.flags);
            TRKAPP_HandleListDialRequest(Msg(m));
            Settle();
            ASSERT_EQ(g_provider.calls[c.slot], 1u);
            const std::vector<uint8_t>& b = g_provider.last[c.slot];
            EXPECT_EQ(be::Get32(&b[0]), 1u) << "kind";
            EXPECT_EQ(be::Get32(&b[4]), c.slot) << "sub-kind";
            EXPECT_EQ(be::Get32(&b[8]), TRKAPP_ADDR_TRUNKED);
            EXPECT_EQ(be::Get32(&b[12]), 1u);
            EXPECT_EQ(be::Get32(&b[16]), 0x0C0123u);
            EXPECT_EQ(be::Get16(&b[52]), c.provider);
            // The direct-start block doesn't carry the flag byte, so it is 0 there whatever the
            // request says.
            EXPECT_EQ(b[54], c.slot == 1 ? 0 : c.flagByte);
            const TRKAPP_CallRequest* cur = TRKAPP_GetCurrentCallRecord();
            EXPECT_EQ(cur->valueA, 11);
            EXPECT_EQ(cur->valueB, 22);
            EXPECT_EQ(TRKAPP_ReqGetU8(cur, TRKAPP_REQ_EXTENSION_AT), c.slot);
            // Ends the call, since a pending request would keep the next case from being granted.
            Outcome(TRK_REQUEST_ACCEPTED);
            Settle();
        }
        uint8_t party[8];
        TRKAPP_GetOtherParty(party);
        EXPECT_EQ(be::Get32(party), 1u) << "the call view follows the request";
        EXPECT_EQ(be::Get32(party + 4), 0x0C0123u);

        // A target the list layer treats specially dials "*0", or answers 2
        // with statusFree.
        TRKAPP_ReqLinksAnswersForTest()->specialTarget = true;
        g_provider = Provider{};
        const std::vector<uint8_t> m = MmiRequest(TRKAPP_MSG_LIST_DIAL_REQUEST, 32, 0);
        TRKAPP_HandleListDialRequest(Msg(m));
        Settle();
        // The text is put in the working request and dialled from there instead of being sent as a
        // call to the target, so slot 0 stays untouched. word1 holds 3, the requester's node from
        // the message.
        EXPECT_STREQ(TRKAPP_GetWorkingRequest()->dialled, "*0");
        EXPECT_EQ(TRKAPP_GetWorkingRequest()->word1, 3u) << "dialled for the requester";
        EXPECT_EQ(g_provider.calls[0], 0u);
    });
}

// Three things can set the flag: a nonzero argument, a nonzero priority byte, or flag 0x2000 with
// the list option at 1. Neither 0x2000 nor the option is enough alone, as the first and fourth
// cases show.
TEST_F(RequestsTest, PriorityFlagOfTheCallBlock) {
    Run([] {
        struct Case {
            uint32_t argument;
            uint8_t priorityByte;
            uint16_t flags;
            uint8_t listOption;
            uint32_t flag;
        };
        const Case cases[] = {
            {0, 0, 0x0000, 1, 0}, {1, 0, 0, 0, 1},      {0, 1, 0, 0, 1},
            {0, 0, 0x2000, 0, 0}, {0, 0, 0x2000, 1, 1},
        };
        for (const Case& c : cases) {
            TRKAPP_ReqLinksAnswersForTest()->priorityOption = c.listOption;
            TRKAPP_CallRequest r{};
            r.flags = c.flags;
            TRKAPP_ReqSetU8(&r, TRKAPP_REQ_PRIORITY_BYTE_AT, c.priorityByte);
            // TRKAPP_SendCallRequest submits straight to the provider without asking for a grant,
            // so the block can be read at once.
            TRKAPP_SendCallRequest(&r, c.argument);
            EXPECT_EQ(be::Get32(&g_provider.last[0][56]), c.flag);
        }
        // The direct-start form carries neither the flag byte nor the flag.
        TRKAPP_CallRequest d{};
        // A value of 1 selects the direct-start form and thus slot 1. Both the argument and the
        // priority byte are set, and the flag must still be 0.
        d.include = 1;
        TRKAPP_ReqSetU8(&d, TRKAPP_REQ_PRIORITY_BYTE_AT, 1);
        TRKAPP_SendCallRequest(&d, 1);
        EXPECT_EQ(be::Get32(&g_provider.last[1][56]), 0u);
    });
}

// What the location service's report receiver got: bytes and source.
std::vector<uint8_t> g_locReport;
uint32_t g_locSource = 0;
void LocReceiver(const uint8_t* report, uint32_t length, uint32_t source) {
    g_locReport.assign(report, report + length);
    g_locSource = source;
}

// The data kind decides the way: a location report goes to the location service and not to the
// list, while a text kind goes to the list and, if the link is up and the unit isn't stunned, to
// the data terminal as well. The posted record is handled in the PERS task, so each post needs a
// Settle.
TEST_F(RequestsTest, ReceivedDataGoesToLocationTerminalOrList) {
    Run([] {
        TRKAPP_TerminalResetForTest();
        TRKAPP_SetTerminalLinkUpForTest(true);
        loctest::Reset();
        LOC_SetReportReceiver(&LocReceiver);
        // A short location report of another unit: data bytes after the
        // kind, their length after the 176 bytes, the source in the
        // descriptor.
        uint8_t record[TRKAPP_DATA_MESSAGE_SIZE] = {};
        uint8_t* part = record + TRKAPP_DATA_MSG_DATA_AT;
        be::Put32(part, TRKAPP_DATA_KIND_LOCATION);
        const uint8_t report[10] = {0x30, 1, 2, 3, 4, 5, 6, 7, 8, 9};
        std::memcpy(part + 4, report, sizeof report);
        // The length is what bounds the report: only 10 of the 176 bytes may reach the receiver.
        be::Put16(part + 4 + TRKAPP_TEXT_DATA_SIZE, sizeof report);
        be::Put32(record + TRKAPP_DATA_MSG_SOURCE_AT, 0x00123456);
        TRKAPP_PostDataMessage(record);
        Settle();
        EXPECT_EQ(g_locReport, std::vector<uint8_t>(report, report + sizeof report));
        EXPECT_EQ(g_locSource, 0x00123456u);
        loctest::Reset();
        EXPECT_EQ(STANDIN_Count("TRKAPP_ListTakeDataMessage"), 0u);

        // Only the kind changes, to the 7-bit coding, so the different destination is due to the
        // kind alone.
        be::Put32(record + TRKAPP_DATA_MSG_DATA_AT, 3);
        TRKAPP_PostDataMessage(record);
        Settle();
        EXPECT_EQ(TRKAPP_TerminalSentCountForTest(), 1u) << "0x82 to the terminal";
        EXPECT_EQ(STANDIN_Count("TRKAPP_ListTakeDataMessage"), 1u);

        // Stunning stops the copy to the terminal but not the one to the list: the first count
        // stays at 1 while the second rises to 2.
        SIG_SetStunState(2, 0);
        TRKAPP_PostDataMessage(record);
        Settle();
        EXPECT_EQ(TRKAPP_TerminalSentCountForTest(), 1u) << "not while stunned";
        EXPECT_EQ(STANDIN_Count("TRKAPP_ListTakeDataMessage"), 2u);
        SIG_SetStunState(0, 0);
        TRKAPP_TerminalResetForTest();
    });
}

TEST_F(RequestsTest, CallRecordResetKeepsTheFlagsWord) {
    Run([] {
        TRKAPP_CallRequest r{};
        r.type = 1;
        r.flags = 0x1111;
        // Gives the current record a type and flags first, so that the reset has something to
        // change.
        TRKAPP_SendCallRequest(&r, 0);
        uint8_t record[TRKAPP_CALL_RECORD_RESET_SIZE] = {};
        be::Put16(record + TRKAPP_CALL_RECORD_RESET_FLAGS_AT, 0x0140);
        TRKAPP_PostCallRecordReset(record);
        // Posting alone changes nothing; the record is only replaced when the message is handled.
        EXPECT_EQ(TRKAPP_GetCurrentCallRecord()->flags, 0x1111) << "in the PERS task";
        Settle();
        const TRKAPP_CallRequest* cur = TRKAPP_GetCurrentCallRecord();
        EXPECT_EQ(cur->type, 0u);
        EXPECT_EQ(cur->include, 1);
        // The flags come from the posted record: 0x0140 takes the place of the earlier 0x1111,
        // while the type goes back to 0 and include becomes 1.
        EXPECT_EQ(cur->flags, 0x0140);
    });
}


TEST_F(RequestsTest, MmiTextEndsWithTheMessageAndRefusalsAreAnswered) {
    Run([] {
        // 40 characters without a terminator in a message that holds 30 of
        // them: only what the message carries is read.
        std::vector<uint8_t> m = MmiRequest(TRKAPP_MSG_TEXT_REQUEST, 60, 0);
        std::vector<uint8_t> longer = m;
        longer.resize(80, 'q');
        // The text starts at offset 30, so 50 characters fill the vector up to byte 80. The header
        // says 60, which leaves 60 - 30 = 30 characters to be read; the rest lies outside the
        // message although the memory is there.
        std::memset(longer.data() + TRKAPP_MMIREQ_TEXT_AT, 'q', 50);
        TRKAPP_HandleTextMessage(Msg(longer));  // the header still says 60 bytes
        Settle();
        ASSERT_EQ(g_provider.calls[5], 1u);
        EXPECT_EQ(be::Get16(&g_provider.last[5][kTextLength]), 30u);
        EXPECT_TRUE(ResultReports().empty());
        Outcome(TRK_REQUEST_FAILED);
        Pers();
        EXPECT_EQ(ResultReports(), std::vector<uint32_t>{TRKAPP_RESULT_FAILED});
    });
    // A provider without a data slot: 21 goes back to the requester.
    TRKAPP_OptionsRecord r = ProviderRecord();
    // Static because the options record keeps only the table's address. It is a copy of kOps with
    // slot 5 cleared, so the refusal can only be due to that slot.
    static TRKAPP_RequestOps noData;
    noData = kOps;
    noData.op[5] = nullptr;
    r.requestOps = static_cast<const void*>(&noData);
    Run(
        [] {
            std::vector<uint8_t> m = MmiRequest(TRKAPP_MSG_TEXT_REQUEST, 40, 0);
            std::memcpy(m.data() + TRKAPP_MMIREQ_TEXT_AT, "hello", 6);
            TRKAPP_HandleTextMessage(Msg(m));
            Settle();
            // The code the request itself returned is sent on as the report, as no trunking result
            // will ever follow for a request that was never made.
            EXPECT_EQ(ResultReports(), std::vector<uint32_t>{TRKAPP_REQ_NO_DATA_SERVICE});
            const Sent& report = Messages().back();
            EXPECT_EQ(report.bytes[8], 3) << "to the requester";
            EXPECT_EQ(report.bytes[9], 0);
        },
        r);
}

// The request's sub-address selects this handling: with 6, the voice session's events decide the
// result rather than the trunking layer's outcome. The listener takes the event and the unit it
// belongs to, and the unit must be the current session's, which Bound sets to 0.
TEST_F(RequestsTest, VoiceSessionEventsOfAStatusRequest) {
    Run([] {
        ASSERT_NE(TRKAPP_SessionListenerForTest(), nullptr);
        TRKAPP_CallRequest s{};
        s.type = 3;
        s.status = 2;
        TRKAPP_ReqSetU8(&s, TRKAPP_REQ_NODE_AT, 4);
        TRKAPP_ReqSetU8(&s, TRKAPP_REQ_SUB_AT, 6);
        ASSERT_EQ(TRKAPP_RequestStatus(&s, 0), TRKAPP_REQ_ACCEPTED);
        Settle();
        // Cleared after the grant, so the list below holds just what the four events caused:
        // nothing for 1, sent for 18, failed for 7, and nothing for 18 from unit 3.
        Messages().clear();
        // From sub-address 6: event 1 is ignored, 18 ends it as sent,
        // another as failed; another unit's events are not ours.
        TRKAPP_SessionListenerForTest()(1, 0);
        TRKAPP_SessionListenerForTest()(18, 0);
        TRKAPP_SessionListenerForTest()(7, 0);
        TRKAPP_SessionListenerForTest()(18, 3);
        Pers();
        EXPECT_EQ(ResultReports(), (std::vector<uint32_t>{TRKAPP_RESULT_STATUS_SENT, TRKAPP_RESULT_FAILED}));
    });
}


// Configuration 0x017323 = 2: a priority voice call's result raises the
// indications unless the list layer skips it or forbids it for a failure.
struct PriorityResultTest : RequestsTest {
    void SetUp() override { LoadConfig("0x017323[0] = 2\n0x017323[1] = 2\n"); }
};

TEST_F(PriorityResultTest, ResultEndsTheCallAndRaisesTheIndications) {
    Run([] {
        ASSERT_EQ(TRKAPP_GetValue323(), 2u);
        struct Case {
            uint32_t result;
            bool skip;
            bool forbids;
            uint32_t steps;  // indicator steps expected
        };
        const Case cases[] = {
            {TRK_REQUEST_ACCEPTED, false, true, 1},  // a done call is never held back
            {TRK_REQUEST_ACCEPTED, true, false, 0},  // the list layer skips one
            {TRK_REQUEST_FAILED, false, true, 0},
            {TRK_REQUEST_FAILED, false, false, 1},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "result " << c.result << " skip " << c.skip);
            STANDIN_Reset();
            TRKAPP_SetIndicationMask(3, 0);
            // The count of posts is taken beforehand and compared as a difference, because it goes
            // on rising over the cases.
            const uint32_t events = TRKAPP_PostsOfKindForTest(TRKAPP_POST_SERVICE_EVENT, nullptr);
            TRKAPP_ReqLinksAnswersForTest()->forbidsIndicator = c.forbids;
            // The mark works once: the next result uses it up, so the case after this one gets its
            // step again without anything being cleared by hand.
            if (c.skip) TRKAPP_SetIndicatorSkipMark();
            TRKAPP_CallRequest call{};
            call.type = 1;
            ASSERT_EQ(TRKAPP_RequestPriorityVoiceCall(&call), TRKAPP_REQ_ACCEPTED);
            Settle();
            // The caller left the flags at 0; 0x2000 is set on the copy that is sent.
            ASSERT_EQ(be::Get16(&g_provider.last[0][52]), 0x2000) << "the priority copy's flag";
            Outcome(c.result);
            Settle();
            uint8_t code[TRKAPP_SERVICE_EVENT_SIZE];
            // The service event with code 23 and the call to the list layer happen for each
            // result. Only the indicator step and the indication bits depend on the skip mark and,
            // for a failure, on the list layer's answer.
            EXPECT_EQ(TRKAPP_PostsOfKindForTest(TRKAPP_POST_SERVICE_EVENT, code), events + 1);
            EXPECT_EQ(be::Get32(code), 23u);
            EXPECT_EQ(STANDIN_Count("TRKAPP_ListOnPriorityVoiceResult"), 1u);
            EXPECT_EQ(STANDIN_Count("PERS_IndicatorStep"), c.steps);
            EXPECT_EQ(TRKAPP_GetIndicationBits(), c.steps != 0 ? 3u : 0u) << "both indication bits set";
            TRKAPP_RequestsState st{};
            TRKAPP_RequestsStateForTest(&st);
            EXPECT_EQ(st.indicatorSkipMark, 0) << "one step only";
        }
    });
}


// A kind whose slot the provider lacks is refused at once, and so is a kind that isn't known, here
// 9. The others wait for the manager's grant like any request.
TEST_F(RequestsTest, TerminalRequestsByKind) {
    Run([] {
        struct Case {
            uint32_t kind;
            uint32_t result;
            int slot;  // the slot the grant calls, -1 none
        };
        // The provider has slots 0, 1, 5, 8 and 13.
        const Case cases[] = {
            {TRKAPP_TERM_MODIFY, TRKAPP_REQ_TERMINAL_NO_SERVICE2, -1},
            {TRKAPP_TERM_SERVICE_CALL, TRKAPP_REQ_TERMINAL_NO_SERVICE2, -1},
            {TRKAPP_TERM_GROUP_LIST, 0, -1},
            {TRKAPP_TERM_SHORT_STATUS, TRKAPP_REQ_PROVIDER_REFUSED, -1},
            {TRKAPP_TERM_DATA_CALL, TRKAPP_REQ_ACCEPTED, 0},
            {TRKAPP_TERM_DATA_MESSAGE, TRKAPP_REQ_ACCEPTED, 5},
            {TRKAPP_TERM_STATUS, TRKAPP_REQ_ACCEPTED, 8},
            {9, TRKAPP_REQ_NOT_POSSIBLE, -1},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "kind " << c.kind);
            g_provider = Provider{};
            TRKAPP_CallRequest r{};
            r.type = 1;
            EXPECT_EQ(TRKAPP_RequestForTerminal(c.kind, &r), c.result);
            Settle();
            uint32_t calls = 0;
            // The sum over all slots shows that no other operation was called besides the expected
            // one.
            for (uint32_t n : g_provider.calls) calls += n;
            EXPECT_EQ(calls, c.slot < 0 ? 0u : 1u);
            if (c.slot >= 0) {
                EXPECT_EQ(g_provider.calls[c.slot], 1u);
                // A second one while the first is pending: refused, with 1
                // for a status.
                EXPECT_EQ(TRKAPP_RequestForTerminal(c.kind, &r),
                          c.kind == TRKAPP_TERM_STATUS ? TRKAPP_REQ_PROVIDER_REFUSED : TRKAPP_REQ_NOT_POSSIBLE);
                Outcome(TRK_REQUEST_ACCEPTED);
                Settle();
            }
        }
    });
}

// A number dialled on a fleet-numbered network (plan 0x01, own prefix 1,
// own individual range 2000..2069, two-digit members) reaches the provider
// as a call request to the member's address through the dialled-call
// client.
struct DialledRequestsTest : RequestsTest {
    // The settings describe the numbering that the dialled digits are resolved with; a change here
    // changes the expected addresses in the test below.
    void SetUp() override {
        LoadConfig("0x017300[0] = 0\n0x017301[0] = 1\n0x017302[0] = 2000\n0x017303[0] = 2069\n"
                   "0x017304[0] = 0\n0x017803[0] = 1\n0x017804[0] = 8100\n");
    }
};

TEST_F(DialledRequestsTest, DialledNumbersReachTheProviderWithTheirAddress) {
    Run([] {
        struct Case {
            const char* text;
            uint16_t ident;
            uint16_t group;  // the flags word's group bit
        };
        // Member numbers start at 20, which stands for the first number of the range: the address
        // is 2000 + number - 20, so "25" gives 2005 and "69" gives 2049.
        const Case cases[] = {{"25", 2005, 0}, {"20", 2000, 0}, {"69", 2049, 0}};
        // The values other tests' configurations left cached are read afresh.
        DB_ResetAccessors();
        TRKAPP_NetCacheResetForTest();
        TRKAPP_DialStringsResetForTest();
        for (const Case& c : cases) {
            SCOPED_TRACE(c.text);
            g_provider.calls[0] = 0;
            // There is one shared working request: TRKAPP_ParseDial fills it and TRKAPP_StartCall
            // sends it, so nothing may use it in between.
            TRKAPP_CallRequest* r = TRKAPP_GetWorkingRequest();
            EXPECT_EQ(TRKAPP_ParseDial(c.text, 0, r).status, TRKAPP_VERDICT_REQUEST);
            EXPECT_EQ(TRKAPP_StartCall(r, 0), TRKAPP_REQ_ACCEPTED);
            // Read before Settle, while the request is still offered; it shows that the call went
            // through the dialled-call client and not the voice-call one.
            EXPECT_EQ(TRKAPP_OfferedRequestForTest(nullptr), TRKAPP_RID_DIALLED);
            Settle();
            ASSERT_EQ(g_provider.calls[0], 1u) << "granted and handed to the call operation";
            const std::vector<uint8_t>& b = g_provider.last[0];
            EXPECT_EQ(be::Get32(&b[8]), TRKAPP_ADDR_TRUNKED);
            EXPECT_EQ(be::Get32(&b[12]), TRK_ADDRESS_FORMAT_MPT1327);
            EXPECT_EQ(be::Get32(&b[16]), TRK_PackAddress(TRK_AddressParts{1, 1, c.ident}).value);
            // Only the group bit is compared, so other flags may be set; 0 means the number was
            // resolved to a single member.
            EXPECT_EQ(be::Get16(&b[52]) & TRKAPP_REQF_GROUP, c.group);
            Outcome(TRK_REQUEST_ACCEPTED);
            Settle();
        }
    });
}

}  // namespace

}  // namespace trkapp_requests_test
