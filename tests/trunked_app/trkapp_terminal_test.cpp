// The data-terminal application protocol: the receive checks (type, length,
// enabled, blocks too short to read), address fields and dial strings, the
// queries, the status byte, the data blocks between the terminal and the
// provider, the trace blocks while the link is down, and every
// radio-to-terminal message byte for byte against the golden frames
// (tests/trunked_app/golden/terminal_frames.txt; GOLDEN_UPDATE=1 rewrites
// it).
#include "trunked_app/trkapp_terminal.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "callproc/arbiter/cp_arbiter.h"
#include "maintenance/sicctm_reply.h"
#include "maintenance/console.h"
#include "storage/db_accessors.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_identity.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "system/util_standin_log.h"
#include "tests/radio_hw/dsp_support.h"
#include "tests/drivers/board_start.h"
#include "tests/drivers/driver_support.h"
#include "tests/storage/db_test_support.h"
#include "tests/trunked_app/trkapp_app_support.h"
#include "tests/trunking/trk_support.h"
#include "trunked_app/dial/trkapp_call_request.h"
#include "trunked_app/map27/map27_task.h"
#include "trunked_app/standin_trkapp_binding_hooks.h"
#include "trunked_app/dial/trkapp_dial_strings.h"
#include "trunked_app/standin_trkapp_req_links.h"
#include "trunked_app/standin_trkapp_terminal_links.h"
#include "trunked_app/trkapp_alerts.h"
#include "trunked_app/trkapp_binding.h"
#include "trunked_app/trkapp_call_events.h"
#include "trunked_app/trkapp_config_access.h"
#include "trunked_app/trkapp_events.h"
#include "trunked_app/trkapp_lists.h"
#include "trunked_app/trkapp_netcache.h"
#include "trunked_app/trkapp_options.h"
#include "trunked_app/trkapp_posts.h"
#include "trunked_app/trkapp_requests.h"
#include "trunked_app/trkapp_session.h"
#include "trunking/app_interface/trk_requests.h"
#include "trunking/core/trk_channel_table.h"
#include "trunking/core/trk_network.h"

namespace trkapp_terminal_test {

namespace {

using Bytes = std::vector<uint8_t>;

// ---- a provider with slot 4 (terminal data blocks)

struct Provider {
    uint32_t slot4 = 0;
    Bytes block;
    Bytes data;
};
// One global record, since the slot function is a plain pointer without a context argument;
// Check() clears it before each body, so the counts start at 0.
Provider g_provider;

// Byte 24 of the request block holds the data length in 16 bits and byte 28 the data's address in
// 32 bits. Block and data are copied out, so a test can look at them after the call.
uint32_t Slot4(const void* arg) {
    const auto* b = static_cast<const uint8_t*>(arg);
    ++g_provider.slot4;
    g_provider.block.assign(b, b + TRKAPP_TERM_BLOCK_REQUEST_SIZE);
    auto* data = OS_U32ToPtr<uint8_t>(be::Get32(b + 28));
    g_provider.data.assign(data, data + be::Get16(b + 24));
    // The request hands the data buffer over with it, so the slot frees it, after the copy above.
    // Returning 0 accepts the block.
    OS_Free(data);
    return 0;
}

// Slot 4 alone is filled and the other entries stay null. The voice call set-up in BuildFrames()
// is refused for that reason.
const TRKAPP_RequestOps kOps = [] {
    TRKAPP_RequestOps t{};
    t.op[4] = &Slot4;
    return t;
}();

TRKAPP_OptionsRecord Record(uint16_t capabilities) {
    TRKAPP_OptionsRecord r = trkapptest::ProviderOptions(&kOps);
    r.capabilities = capabilities;
    r.callSetupAllowed = 1;
    r.maxDataBits = 1000;
    return r;
}

// ---- the "MAP27 task" side: what the protocol handed over

struct Block {
    uint16_t number;
    Bytes bytes;
};

// Empties the queue of the "MAP27 task". The bytes lie in a heap block of their own beside the
// message, so they are copied and then freed here; leaving out the free would upset tests that
// count live heap blocks.
std::vector<Block> Taken() {
    std::vector<Block> out;
    drvtest::TakeMessages(OS_TASK_MAP27, [&](OS_Message* m) {
        if (m->number == MAP27_MSG_DATA || m->number == MAP27_MSG_TRUNK_BLOCK) {
            auto* b = reinterpret_cast<MAP27_BlockMessage*>(m);
            uint8_t* p = b->block.get();
            out.push_back(Block{m->number, Bytes(p, p + b->length)});
            OS_Free(p);
        }
    });
    return out;
}

// Runs the "PERS task"'s call-messages, then the blocks sent (0x3000 only).
std::vector<Bytes> Sent() {
    // Code that runs as a call-message puts its blocks on the MAP27 queue only once it has run, so
    // the PERS queue has to be worked off before that queue is emptied.
    drvtest::RunCalls(OS_TASK_PERS);
    std::vector<Bytes> out;
    for (const Block& b : Taken()) {
        // Trace blocks are taken off the queue too but dropped, so a test that looks at traces
        // calls Taken() directly.
        if (b.number == MAP27_MSG_DATA) out.push_back(b.bytes);
    }
    return out;
}

// A received message: a heap block of exactly its size (a read past it is
// caught), handed over as the "MAP27 task" does; then what was sent.
void Feed(const Bytes& m);
std::vector<Bytes> In(const Bytes& m) {
    Feed(m);
    return Sent();
}
void Feed(const Bytes& m) {
    // An empty message goes in as a null pointer with length 0, the case in which there is no type
    // byte to read.
    uint8_t* copy = m.empty() ? nullptr : static_cast<uint8_t*>(OS_Malloc(static_cast<uint32_t>(m.size())));
    if (copy != nullptr) std::memcpy(copy, m.data(), m.size());
    MAP27_BlockMessage msg{};
    msg.header = OS_Message{sizeof msg, MAP27_MSG_RECEIVED, OS_MSG_KIND_QUEUED};
    msg.block = copy;
    msg.length = static_cast<uint32_t>(m.size());
    // The handler takes over the heap copy and frees it, so it is not freed here. The message
    // itself lies on this stack and stays the caller's.
    TRKAPP_HandleTerminalMessage(&msg.header);
}

// Two hex digits to a byte with single spaces between: {0xB4, 1} gives "B4 01". The buffer of 4
// just holds a space, two digits and the terminator.
std::string Hex(const Bytes& b) {
    std::string s;
    char x[4];
    for (size_t i = 0; i < b.size(); ++i) {
        std::snprintf(x, sizeof x, i == 0 ? "%02X" : " %02X", b[i]);
        s += x;
    }
    return s;
}

// The error reply with its reason byte. In these tests 1 answers an unknown type, 2 a value that
// is refused, 3 a request that does not fit the present state (disabled, no data call, one already
// running) and 4 a wrong length or form.
const Bytes kB4_1{0xB4, 1}, kB4_2{0xB4, 2}, kB4_3{0xB4, 3}, kB4_4{0xB4, 4};

// Loads a configuration and runs a test body on a booted board with fresh module state. A test
// calls LoadTrunked() first and Check() second, because the body already works with the loaded
// address format and limits.
class Terminal : public dbtest::DbFixture {
protected:
    // Address format 1 (prefix 1, ident 2001) or 2 (24-bit 1001).
    void LoadTrunked(uint32_t format, const std::string& extra = "") {
        const std::string plan = format == 2 ? "6" : "0";
        // Each setting is written at index 0 and index 1 alike, and both builds are loaded. The
        // own address, prefix 1 and ident 2001, appears in the messages below as the bytes 01 07
        // D1. The extra lines come last.
        trktest::TrunkedConfig c("0x017300[0] = " + plan + "\n0x017300[1] = " + plan +
                                 "\n0x017301[0] = 1\n0x017301[1] = 1\n0x017800[0] = 2001\n0x017800[1] = 2001\n" +
                                 extra);
        ASSERT_TRUE(Load(0, c.Build(0)));
        ASSERT_TRUE(Load(1, c.Build(1)));
    }
    void Check(const std::function<void()>& body) {
        // The lambda given to OnDsp captures nothing, so the body reaches it through a static
        // variable, which needs no capture.
        static std::function<void()> b;
        b = body;
        // The DSP is booted: query 132's console command reads a DSP value.
        const drvtest::Result r = dsptest::OnDsp([] {
            // The queues have to exist before the code under test posts to these tasks or a helper
            // empties them.
            boardstart::InitTaskQueue(OS_TASK_MPT);
            boardstart::InitTaskQueue(OS_TASK_CP);
            boardstart::InitTaskQueue(OS_TASK_MAP27);
            // These modules keep their state in globals that outlive a test. A module added to the
            // terminal code needs its reset here as well, or results start to depend on the order
            // of the tests.
            DB_ResetAccessors();
            TRKAPP_NetCacheResetForTest();
            TRKAPP_ConfigAccessResetForTest();
            TRKAPP_TerminalResetForTest();
            TRKAPP_TerminalLinksResetForTest();
            TRKAPP_ReqLinksResetForTest();
            TRKAPP_ListsResetForTest();
            TRKAPP_AlertsResetForTest();
            SYSERR_ResetForTest();
            STANDIN_Reset();
            g_provider = Provider{};
            // The starting point of each body: terminal enabled and link up. It has to follow the
            // resets above, which would otherwise undo it.
            TRKAPP_SetTerminalEnabled(1);
            TRKAPP_SetTerminalLinkForTest(1, 0);
            b();
            // Works off what the body left in the queues while the modules still have their state;
            // the resets come after it.
            Sent();
            TRKAPP_TerminalResetForTest();
            TRKAPP_ResetBindingForTest();
        });
        EXPECT_FALSE(r.fatal) << "fatal stop " << r.code << " " << r.info;
    }
};

// The provider bound with the record (capability bit 4: terminal data).
void Bind(const TRKAPP_OptionsRecord& record) {
    // The resets come before the start, so a second Bind() in one program run does not meet the
    // binding, requests or session of an earlier one.
    CP_ArbiterResetForTest();
    TRK_RequestsResetForTest();
    TRKAPP_CallEventsResetForTest();
    TRKAPP_ResetBindingForTest();
    TRKAPP_BindingHooksResetForTest();
    TRKAPP_RequestsResetForTest();
    TRKAPP_SessionResetForTest();
    trkapptest::StartProtocolBinding(record);
    // The start goes on in call-messages, first of the "PERS task" and then of the "CP task"; the
    // provider counts as running only after both have been worked off.
    drvtest::RunCalls(OS_TASK_PERS);
    drvtest::RunCalls(OS_TASK_CP);
    ASSERT_EQ(TRKAPP_IsRunning(), 1u);
    // Drops the blocks the start itself sent, so a test sees just the answers to its own messages.
    Sent();
}
void Bind(uint16_t capabilities) { Bind(Record(capabilities)); }

// ---- receive checks

TEST_F(Terminal, TypeLengthAndEnabledChecks) {
    LoadTrunked(1);
    Check([] {
        struct Case {
            const char* what;
            Bytes in;
            bool enabled;
            std::vector<Bytes> out;
        };
        // The two rows with type 0x55 and 0xB0 while disabled fix the order of the checks: the
        // type is looked up first (reason 1), the enabled state after it (reason 3). In the "6 +
        // n" row byte 4 gives n = 1, so 7 bytes would fit and the block has 8.
        const std::vector<Case> cases = {
            {"pause, length 1", {0x86}, true, {}},
            {"pause, length 5", {0x86, 0, 0, 0, 0}, true, {}},
            {"pause, length 3", {0x86, 0, 0}, true, {kB4_4}},
            {"unknown type", {0x55, 1, 2}, true, {kB4_1}},
            {"unknown type while disabled", {0x55}, false, {kB4_1}},
            {"known type while disabled", {0xB0, 0x03}, false, {kB4_3}},
            {"empty block: no type byte to read", {}, true, {kB4_4}},
            {"0x80 of two bytes: no byte 4 to read", {0x80, 0x01}, true, {kB4_4}},
            {"0x80 one byte past 6 + n", {0x80, 0x01, 0x07, 0xD1, 0x01, 0xAA, 3, 9}, true, {kB4_4}},
            {"0xB3 bit 1 set, bit 7 clear", {0xB3, 0x02, 0, 0, 0}, true, {kB4_2}},
            {"0xB4 from the terminal", {0xB4, 0}, true, {kB4_2}},
            {"query 5", {0xB0, 5}, true, {kB4_2}},
            {"query 255", {0xB0, 255}, true, {kB4_2}},
            {"reset without '^'", {0x00, 0x41}, true, {kB4_4}},
            {"0x01 bad sub-command", {0x01, 2, 0}, true, {kB4_2}},
            {"location without a handler", {0x09, 0, 1}, true, {kB4_4}},
            {"talkgroup list", {0x88, 0x01, 0x07, 0xD1, 0x00, 0}, true, {{0xA6, 0x01, 0x07, 0xD1, 6}}},
        };
        for (const Case& c : cases) {
            // Pause is set before each row, so an accepted 0x86, which sends no answer, can be
            // told by the pause having gone back to 0.
            TRKAPP_SetPause(1);
            TRKAPP_SetTerminalEnabled(c.enabled ? 1 : 0);
            EXPECT_EQ(In(c.in), c.out) << c.what;
            if (c.in.size() >= 1 && c.in[0] == 0x86 && c.out.empty()) {
                EXPECT_EQ(TRKAPP_GetPause(), 0) << c.what;
            }
        }
        OS_HeapStats stats{};
        OS_HeapGetStats(&stats);
        // In() also takes the replies off the queue and frees them, so an equal count afterwards
        // means that neither the received bytes nor the reply stay allocated.
        const uint32_t live = stats.live_count;
        In({0x55});
        In({});
        OS_HeapGetStats(&stats);
        EXPECT_EQ(stats.live_count, live) << "the received bytes are freed on every path";
    });
}

TEST_F(Terminal, DialStrings) {
    LoadTrunked(1);
    Check([] {
        // The dialling code takes the decoded text for the own node; none of
        // these is a number of the loaded plan, so its failure is answered.
        EXPECT_EQ(In({0xB7, 0x12, 0xBF}), std::vector<Bytes>{kB4_2});
        EXPECT_STREQ(TRKAPP_GetWorkingRequest()->dialled, "12*");
        EXPECT_EQ(TRKAPP_GetWorkingRequest()->word1, OS_GetLocalNodeId()) << "dialled from the own node";
        EXPECT_EQ(In({0xB7, 0x3C, 0x4F}), std::vector<Bytes>{kB4_2});
        EXPECT_STREQ(TRKAPP_GetWorkingRequest()->dialled, "3#4");

        EXPECT_EQ(In({0xB7, 0x1D}), std::vector<Bytes>{kB4_2}) << "nibble 0xD";
        EXPECT_EQ(In({0xB7, 0x1A}), std::vector<Bytes>{kB4_2}) << "nibble 0xA";
        // 68 bytes of two digits make 136 characters, one more than is accepted. The answer is the
        // same as for a failed dialling, so the working request tells the two apart: it still
        // holds the text dialled before.
        Bytes longest(1 + 68, 0x11);
        longest[0] = 0xB7;
        EXPECT_EQ(In(longest), std::vector<Bytes>{kB4_2}) << "136 characters";
        EXPECT_STREQ(TRKAPP_GetWorkingRequest()->dialled, "3#4") << "the refused strings are not dialled";
        // The last byte now carries one digit and the end mark, 67 * 2 + 1 = 135 characters, which
        // is accepted and reaches the dialling code.
        longest.back() = 0x1F;
        EXPECT_EQ(In(longest), std::vector<Bytes>{kB4_2}) << "135 characters";
        EXPECT_EQ(std::string(TRKAPP_GetWorkingRequest()->dialled).substr(0, 4), "1111");
    });
}

TEST_F(Terminal, AddressFields) {
    LoadTrunked(1);
    Check([] {
        struct Case {
            const char* what;
            Bytes m;
            uint32_t result;
            uint32_t kind;
            uint32_t value;  // packed value, digit count, or extension
            uint16_t flags;
            uint32_t end;
        };
        // The field is three address bytes and a descriptor, whose high nibble is the kind and
        // whose low nibble counts the extension bytes. Reading starts at index 1, so descriptor
        // 0x12 ends at 1 + 4 + 2 = 7. Result 1 means the block is too short for the field, 2 that
        // the descriptor is refused. The trailing 9 lies outside the field.
        const std::vector<Case> cases = {
            {"short form", {0x80, 0x05, 0x01, 0x23, 0x00, 9}, 0, TRKAPP_ADDR_TRUNKED, 5u << 13 | 0x123, 0, 5},
            {"own fleet", {0x80, 0x05, 0x01, 0x23, 0x20, 9}, 0, TRKAPP_ADDR_TRUNKED, 5u << 13 | 0x123, 0x40, 5},
            {"digits, odd", {0x80, 0x05, 0x01, 0x23, 0x12, 0x12, 0x3F, 9}, 0, TRKAPP_ADDR_EXCHANGE_DIGITS, 3, 0, 7},
            {"digits, even", {0x80, 0x05, 0x01, 0x23, 0x12, 0x12, 0x34, 9}, 0, TRKAPP_ADDR_EXCHANGE_DIGITS, 4, 0, 7},
            {"public digits", {0x80, 0x00, 0x1F, 0xA5, 0x11, 0x9F, 9}, 0, TRKAPP_ADDR_PUBLIC_DIGITS, 1, 0, 6},
            {"extended group", {0x80, 0x05, 0x01, 0x23, 0x31, 0x50, 9}, 0, TRKAPP_ADDR_EXCHANGE_SHORT, 0x123, 0, 6},
            {"kind 4", {0x80, 0x05, 0x01, 0x23, 0x40, 9}, 2, 0, 0, 0, 5},
            {"extended group without its byte", {0x80, 0x05, 0x01, 0x23, 0x30, 9}, 2, 0, 0, 0, 5},
            {"extension past the end", {0x80, 0x05, 0x01, 0x23, 0x13, 0x12}, 1, 0, 0, 0, 0},
            {"no descriptor", {0x80, 0x05, 0x01, 0x23}, 1, 0, 0, 0, 0},
        };
        for (const Case& c : cases) {
            TRKAPP_CallRequest r{};
            uint32_t end = 0;
            EXPECT_EQ(TRKAPP_ReadTerminalAddress(c.m.data(), static_cast<uint32_t>(c.m.size()), 1, 0, &r, &end),
                      c.result)
                << c.what;
            // A refused field is judged by its result alone; the other columns of those rows are
            // not compared.
            if (c.result != 0) continue;
            EXPECT_EQ(end, c.end) << c.what;
            EXPECT_EQ(r.addressKind, c.kind) << c.what;
            EXPECT_EQ(r.flags, c.flags) << c.what;
            // The kind tells which form of the address was filled in, so each form is read under
            // its own kind.
            if (c.kind == TRKAPP_ADDR_TRUNKED) {
                EXPECT_EQ(r.address.trunked.value, c.value) << c.what;
            }
            if (c.kind == TRKAPP_ADDR_EXCHANGE_SHORT) {
                EXPECT_EQ(r.address.exchange.extension, c.value) << c.what;
                // The gateway is the first address byte, 05, and the extension the two after it,
                // 01 23.
                EXPECT_EQ(r.address.exchange.gateway, 5) << c.what;
            }
            if (c.kind == TRKAPP_ADDR_EXCHANGE_DIGITS || c.kind == TRKAPP_ADDR_PUBLIC_DIGITS) {
                EXPECT_EQ(r.address.digits.count, c.value) << c.what;
            }
        }
    });
}

// ---- queries and status

TEST(TerminalLimit, CallLimitByte) {
    // 10 to 254 seconds are sent as they are, and shorter limits are raised to 10. Above that the
    // listed bytes fit whole minutes less four, rounded up: 300 s gives 5 - 4 = 1, 600 s gives 6
    // and 780 s gives 9. These stay below 10 and so cannot be mistaken for seconds. No limit, and
    // anything above 780 s, is 0xFF.
    const std::pair<uint32_t, uint8_t> cases[] = {{0, 0xFF},   {1, 10},  {5, 10},    {10, 10},  {11, 11},
                                                  {200, 200},  {254, 254}, {255, 1}, {299, 1},  {300, 1},
                                                  {600, 6},    {780, 9}, {781, 0xFF}, {65535, 0xFF}};
    for (const auto& [seconds, byte] : cases) EXPECT_EQ(TRKAPP_EncodeTerminalCallLimit(seconds), byte) << seconds;
}

TEST_F(Terminal, QueryAnswers) {
    LoadTrunked(1, "0x01730F[0] = 600\n0x01730F[1] = 600\n");
    Check([] {
        // One serial number in three forms: query 129 packs two decimal digits to a byte, with a
        // leading zero for five digits (01 23 45), query 128 sends the characters, and query 130
        // the binary value, 12345 = 0x3039.
        OS_SetFactorySerial(12345);
        EXPECT_EQ(In({0xB0, 129}), (std::vector<Bytes>{{0x06, 0x01, 0x01, 0x23, 0x45}}));
        EXPECT_EQ(In({0xB0, 128}), (std::vector<Bytes>{{0x06, 0x00, '1', '2', '3', '4', '5'}}));
        EXPECT_EQ(In({0xB0, 130}), (std::vector<Bytes>{{0x06, 0x02, 0x00, 0x00, 0x30, 0x39}}));
        OS_SetFactorySerial(123456);
        EXPECT_EQ(In({0xB0, 129}), (std::vector<Bytes>{{0x06, 0x01, 0x12, 0x34, 0x56}}));
        // The 600 s come from setting 0x01730F loaded above; as a limit byte they become 6.
        EXPECT_EQ(In({0xB0, 3}), (std::vector<Bytes>{{0xB2, 0x00, 0x00, 6}})) << "limit C 600 s";
        EXPECT_EQ(In({0xB0, 134}), (std::vector<Bytes>{{0x07, 0x01}})) << "no current entry";
        // The two positions travel in one word, 3 in the upper half and 4 in the lower, and are
        // sent as two 16-bit numbers.
        TRKAPP_TerminalLinksSetForTest("TRKAPP_ListGetEntryPositions", 3u << 16 | 4);
        EXPECT_EQ(In({0xB0, 134}), (std::vector<Bytes>{{0x07, 0x01, 0, 3, 0, 4}}));
        const auto board = In({0xB0, 133});
        ASSERT_EQ(board.size(), 1u);
        // The text follows two leading bytes and is cut to 30 characters.
        EXPECT_EQ(std::string(board[0].begin() + 2, board[0].end()), std::string(OS_GetBoardInfo()).substr(0, 30));

        // While the link is down the answers 128..135 are not even built.
        TRKAPP_SetTerminalLinkForTest(0, 0);
        EXPECT_EQ(In({0xB0, 129}), std::vector<Bytes>{});
    });
}

// The test command's replies as the "PERS task" receives them (0x2400,
// routed to the console's reply entry); the count of replies.
unsigned DeliverReplies() {
    unsigned n = 0;
    drvtest::TakeMessages(OS_TASK_PERS, [&](OS_Message* m) {
        // Other messages on the queue are passed over and not counted, so the caller can ask for
        // exactly one reply.
        if (m->number != SICCTM_MSG_REPLY) return;
        ++n;
        CONSOLE_HandleReplyMessage(m);
    });
    return n;
}

// Hands a made-up reply straight to the console's entry, without the queue. It is freed here after
// the call, so the handler must neither free it nor keep a pointer to it.
void DeliverReply(uint32_t status, uint8_t final_part) {
    SICCTM_Reply* reply = SICCTM_AllocReply(170);
    reply->body.status = status;
    reply->body.final_part = final_part;
    CONSOLE_HandleReplyMessage(&reply->header);
    OS_Free(reply);
}

TEST_F(Terminal, TestCommandQuery) {
    LoadTrunked(1);
    Check([] {
        // Query 132: "411" (command id 170) through the console parser into
        // the command tables: the PERS table hands it to the "CP task",
        // whose answer (status 0) comes back as 0x07 0x00 0x00.
        Feed({0xB0, 132});
        EXPECT_EQ(Sent(), std::vector<Bytes>{}) << "nothing before the reply";
        // The request waits in the queue of the "CP task" until that is run, which is why nothing
        // was sent before.
        EXPECT_EQ(drvtest::RunCalls(OS_TASK_CP), 1u) << "the request went to the CP table";
        EXPECT_EQ(DeliverReplies(), 1u);
        EXPECT_EQ(Sent(), (std::vector<Bytes>{{0x07, 0x00, 0x00}}));
        // The hook went with the final part: a later reply is not the query's.
        DeliverReply(0, 1);
        EXPECT_EQ(Sent(), std::vector<Bytes>{});

        // A part that is not final leaves the query waiting; the final
        // part's status is what the terminal gets.
        for (uint32_t status : {2u, 7u}) {
            Feed({0xB0, 132});
            drvtest::RunCalls(OS_TASK_CP);
            drvtest::TakeMessages(OS_TASK_PERS, [](OS_Message*) {});  // the table's own answer, dropped
            DeliverReply(0, 0);
            EXPECT_EQ(Sent(), std::vector<Bytes>{}) << "an intermediate part";
            DeliverReply(status, 1);
            EXPECT_EQ(Sent(), (std::vector<Bytes>{{0x07, 0x00, static_cast<uint8_t>(status)}}));
        }
        EXPECT_TRUE(drvtest::Reported(1713)) << "a status above 5";
    });
}

TEST_F(Terminal, StatusBitsAndCallPhase) {
    LoadTrunked(1, "0x01730F[0] = 200\n0x01730F[1] = 200\n");
    Check([] {
        // Seven calls lead to five blocks: setting the same bit again sends nothing, and one of
        // the phase changes leaves the status byte as it was. The last block is the one asked for.
        // The limit of 200 s lies between 10 and 254 and is sent as it is.
        TRKAPP_SetTerminalStatusBit(TRKAPP_TERM_STATUS_TRANSMITTING, 1);
        TRKAPP_SetTerminalStatusBit(TRKAPP_TERM_STATUS_TRANSMITTING, 1);
        TRKAPP_SetCallPhase(2);
        TRKAPP_SetCallPhase(4);
        TRKAPP_SetCallPhase(0);
        TRKAPP_ClearTerminalStatusBit(TRKAPP_TERM_STATUS_TRANSMITTING);
        TRKAPP_SendTerminalStatus();
        EXPECT_EQ(Sent(), (std::vector<Bytes>{{0xB2, 1, 0, 200},
                                              {0xB2, 3, 0, 200},
                                              {0xB2, 1, 0, 200},
                                              {0xB2, 0, 0, 200},
                                              {0xB2, 0, 0, 200}}))
            << "one 0xB2 per change, and one when asked";
        TRKAPP_SetTerminalLinkUpForTest(false);
        TRKAPP_SendTerminalStatus();
        EXPECT_TRUE(Sent().empty()) << "nothing while the link is down";
    });
}

TEST_F(Terminal, IndicationControl) {
    LoadTrunked(1);
    Check([] {
        // The mode stays off; bit 0 is mask 1, bit 1 mask 2.
        struct Case {
            const char* what;
            uint8_t before;
            uint8_t control;
            uint8_t after;
            uint8_t flags;  // byte 1 of the 0xB3 report
        };
        // Bit 7 of the control byte switches mask bit 1 off and bit 6 switches mask bit 0 off; a
        // clear bit switches on. With 0x80 the mask goes from 2 to 1. The report's top two bits
        // repeat that choice, 0x84 here.
        const Case cases[] = {
            {"bits 7 and 6: both off", 3, 0xC0, 0, 0xFC},
            {"bit 7: bit 1 off, bit 0 on", 2, 0x80, 1, 0x84},
            {"bit 6: bit 1 on (mode off), bit 0 off", 1, 0x40, 2, 0x7C},
            {"neither, mode off: both on", 0, 0x00, 3, 0x04},
        };
        for (const Case& c : cases) {
            TRKAPP_SetIndicationMask(1, c.before & 1);
            TRKAPP_SetIndicationMask(2, (c.before >> 1) & 1);
            // Drops whatever setting the masks may have sent, so the answer compared next belongs
            // to the control message.
            Sent();
            EXPECT_EQ(In({0xB3, c.control, 0, 0, 0}), (std::vector<Bytes>{{0xB3, c.flags, 0, 0, 0xEF}})) << c.what;
            EXPECT_EQ(TRKAPP_GetIndicationBits(), c.after) << c.what;
        }
        // The query changes nothing: it reports the state the last row left, both on, with the
        // same bytes.
        EXPECT_EQ(In({0xB0, 2}), (std::vector<Bytes>{{0xB3, 0x04, 0, 0, 0xEF}})) << "query 2";
    });
}

TEST_F(Terminal, Volume) {
    LoadTrunked(1);
    Check([] {
        // The low nibble of byte 2 is the operation and the high nibble a level in steps of 17.
        // Operation 1 raises by one step, and 250 + 17 = 267 is held at 255; operation 3 sets the
        // level, so 0x33 gives 3 * 17 = 51.
        TRKAPP_TerminalLinksSetForTest("PERS_GetVolume", 250);
        EXPECT_EQ(In({0xB6, 0x01, 0x01}), std::vector<Bytes>{});
        EXPECT_EQ(PERS_GetVolume(), 255) << "raised by 17, at most 255";
        EXPECT_EQ(In({0xB6, 0x01, 0x33}), std::vector<Bytes>{});
        EXPECT_EQ(PERS_GetVolume(), 3 * 17);
        EXPECT_EQ(In({0xB6, 0x00, 0x01}), std::vector<Bytes>{kB4_2}) << "neither part";
        EXPECT_EQ(In({0xB6, 0x02, 0x00}), std::vector<Bytes>{kB4_2}) << "operation 0";
        // Empties the PERS queue of earlier work, so the messages gathered below come from the two
        // mute requests.
        drvtest::RunCalls(OS_TASK_PERS);
        std::vector<uint32_t> codes;
        for (uint8_t op : {0x01, 0x03}) {
            // Goes in without In(), because that would run the PERS queue, and here the messages
            // on it are what is checked. The handler takes over the buffer.
            auto* m = static_cast<uint8_t*>(OS_Malloc(3));
            m[0] = 0xB6;
            m[1] = 0x02;
            m[2] = op;
            TRKAPP_HandleTerminalBytes(m, 3);
        }
        drvtest::TakeMessages(OS_TASK_PERS, [&](OS_Message* m) {
            if (m->number == 0x1CA1) codes.push_back(be::Get32(reinterpret_cast<const uint8_t*>(m) + 12));
        });
        EXPECT_EQ(codes, (std::vector<uint32_t>{13, 12})) << "mute, then level 0 unmutes";
    });
}

// ---- data blocks

TEST_F(Terminal, DataBlocksFromTheTerminal) {
    LoadTrunked(1);
    Check([] {
        Bind(0x10);
        // Type, three address bytes, then the data: the provider gets DE AD alone and the address
        // as one packed number.
        const Bytes raw{0xA3, 0x05, 0x01, 0x23, 0xDE, 0xAD};
        EXPECT_EQ(In(raw), std::vector<Bytes>{kB4_3}) << "no data call";

        // A caller address with flag bit 3 starts a terminal data call.
        uint8_t caller[TRKAPP_CALLER_ADDRESS_SIZE] = {};
        be::Put32(caller, 1);
        // Prefix in the bits from 13 up, ident below: 5 << 13 | 0x123 = 0xA123, which the terminal
        // sees as the bytes 05 01 23.
        be::Put32(caller + 4, 5u << 13 | 0x123);
        caller[8] = 0x09;
        TRKAPP_PostCallerAddress(caller);
        EXPECT_EQ(Sent(), (std::vector<Bytes>{{0xC4, 0x05, 0x01, 0x23, 0, 0}}));
        EXPECT_TRUE(TRKAPP_IsTerminalDataCall());

        // 0xD1 0x02 says that the block was taken over. From now on it counts as out, until the
        // provider reports the end of it.
        EXPECT_EQ(In(raw), (std::vector<Bytes>{{0xD1, 0x02}}));
        EXPECT_EQ(g_provider.slot4, 1u);
        EXPECT_EQ(g_provider.data, (Bytes{0xDE, 0xAD}));
        EXPECT_EQ(be::Get32(g_provider.block.data() + 4), 5u << 13 | 0x123);

        EXPECT_EQ(In(raw), (std::vector<Bytes>{{0xE1, 0x20}})) << "one block is out";
        EXPECT_EQ(g_provider.slot4, 1u) << "not sent";

        // Alert kind 5 ends the block that is out: the terminal is told 0xE1 0x40 and the block
        // state goes back to 0, so another block could follow.
        uint8_t kind[4] = {0, 0, 0, 5};
        TRKAPP_PostCallAlertKind(kind);
        EXPECT_EQ(Sent(), (std::vector<Bytes>{{0xE1, 0x40}}));
        EXPECT_EQ(TRKAPP_GetTerminalBlockStateForTest(), 0);

        const TRK_PackedAddress to{1, 5u << 13 | 0x123};
        EXPECT_EQ(TRKAPP_SendDataBlock(to, 0, 0, 0, nullptr, nullptr, 0, 0, 0), 1u);
        EXPECT_EQ(Sent(), (std::vector<Bytes>{{0xE1, 0x08}})) << "length 0";

        // 8 s before the limit the blocks stop.
        TRKAPP_BlockTerminalData();
        // No block is out now, yet the answer is the same as for a busy line, because the stop
        // holds back new blocks.
        EXPECT_EQ(In(raw), (std::vector<Bytes>{{0xE1, 0x20}}));

        // A second data call set-up while one is in progress.
        EXPECT_EQ(In({0xA4, 0x05, 0x01, 0x23, 0x00, 0x10}), std::vector<Bytes>{kB4_3});

        // The address event ends the data call.
        uint8_t event[TRKAPP_ADDRESS_EVENT_SIZE] = {};
        // Format, packed address and event kind, one 32-bit word each; kind 1 becomes the last
        // byte of the 0xA6 message.
        be::Put32(event, 1);
        be::Put32(event + 4, 5u << 13 | 0x123);
        be::Put32(event + 8, 1);
        TRKAPP_PostAddressEvent(event);
        EXPECT_EQ(Sent(), (std::vector<Bytes>{{0xA6, 0x05, 0x01, 0x23, 1}}));
        EXPECT_FALSE(TRKAPP_IsTerminalDataCall());
    });
}

TEST_F(Terminal, DataCallBlocksNeedCapabilityFour) {
    LoadTrunked(1);
    Check([] {
        // The capability is tested before the data call: with it, a block outside a call is
        // answered with reason 3, without it there is no answer.
        Bind(0);
        EXPECT_EQ(In({0xA3, 0x05, 0x01, 0x23, 0xDE}), std::vector<Bytes>{}) << "dropped without a word";
        EXPECT_EQ(In({0xA2, 0x05, 0x01, 0x23, 0, 0, 0, 0, 1}), std::vector<Bytes>{});
        EXPECT_EQ(g_provider.slot4, 0u);
    });
}

TEST_F(Terminal, DataCallBlockWithHeader) {
    LoadTrunked(1);
    Check([] {
        Bind(0x10);
        uint8_t caller[TRKAPP_CALLER_ADDRESS_SIZE] = {};
        // Flag bit 3 alone is enough to start the data call; the address may stay zero.
        caller[8] = 0x08;
        TRKAPP_PostCallerAddress(caller);
        Sent();
        struct Case {
            const char* what;
            Bytes in;
            std::vector<Bytes> out;
        };
        // 8 header bytes and 753 data bytes. Byte 5 is the mode and stays 0, so the length is the
        // one thing wrong with this block.
        Bytes mode0Limit(8 + 753, 0);
        mode0Limit[0] = 0xA2;
        // The good block has to stay the last row. It leaves a block out, and after it a further
        // good one would be answered 0xE1 0x20.
        const std::vector<Case> cases = {
            {"byte 4 bits 0..1", {0xA2, 0, 0, 1, 0x01, 0, 0, 0, 7}, {kB4_4}},
            {"mode 3", {0xA2, 0, 0, 1, 0, 3, 0, 0, 7}, {kB4_4}},
            {"byte 6 not zero", {0xA2, 0, 0, 1, 0, 0, 1, 0, 7}, {kB4_4}},
            {"shorter than the header", {0xA2, 0, 0, 1, 0, 0, 0}, {kB4_4}},
            {"753 bytes in mode 0", mode0Limit, {kB4_4}},
            {"a block", {0xA2, 0, 0, 1, 0, 1, 0, 0, 7}, {{0xD1, 0x02}}},
        };
        for (const Case& c : cases) EXPECT_EQ(In(c.in), c.out) << c.what;
        EXPECT_EQ(be::Get32(g_provider.block.data() + 8), 1u) << "the mode";
        EXPECT_EQ(g_provider.block[14], 8) << "header value 8";
    });
}

// ---- the link and traces

TEST_F(Terminal, LinkDownSendsOnlyTraces) {
    LoadTrunked(1);
    Check([] {
        TRKAPP_OptionsRecord r = Record(0);
        r.netOptionB4 = 1;
        Bind(r);
        // Also removes trace blocks of the start, which Sent() in Bind() may not have seen.
        Taken();

        TRKAPP_SetTerminalLinkMode(0, 200);
        Feed({0x55});
        std::vector<Block> blocks = Taken();
        EXPECT_TRUE(blocks.empty()) << "unknown type: no trace, and the reply is not sent";

        Feed({0xB0, 3});
        blocks = Taken();
        // A known type is traced on arrival even with the link down; the answer to it is neither
        // sent nor traced.
        ASSERT_EQ(blocks.size(), 1u);
        const std::string line(blocks[0].bytes.begin(), blocks[0].bytes.end());
        EXPECT_NE(line.find("^DR "), std::string::npos) << line;
        EXPECT_EQ(line.substr(line.size() - 2), " \r");

        TRKAPP_SetTerminalLinkMode(1, 200);
        Feed({0xB0, 3});
        blocks = Taken();
        // With the link up the answer adds two blocks: its own trace comes first, as a trunk
        // block, and then the answer itself.
        ASSERT_EQ(blocks.size(), 3u);
        EXPECT_EQ(blocks[1].number, MAP27_MSG_TRUNK_BLOCK);
        EXPECT_NE(std::string(blocks[1].bytes.begin(), blocks[1].bytes.end()).find("vRD "), std::string::npos);
        EXPECT_EQ(blocks[2].number, MAP27_MSG_DATA);
    });
}

TEST_F(Terminal, LinkModeAndEvents) {
    LoadTrunked(1);
    Check([] {
        TRKAPP_SetTerminalLinkMode(1, 4);
        EXPECT_EQ(STANDIN_Count("TRK_SetTerminalLinkState"), 1u);
        // Longer blocks are cut to the link's maximum.
        const uint8_t five[5] = {1, 2, 3, 4, 5};
        TRKAPP_SendToTerminal(five, 5);
        EXPECT_EQ(Sent(), (std::vector<Bytes>{{1, 2, 3, 4}}));

        TRKAPP_OnTerminalLinkEvent(3);
        EXPECT_EQ(Sent(), std::vector<Bytes>{kB4_4});
        // Each of these events is reported as an error, whereas event 3 above is answered to the
        // terminal.
        for (uint32_t e : {0u, 1u, 2u, 7u}) TRKAPP_OnTerminalLinkEvent(e);
        for (uint32_t code : {925u, 929u, 934u, 942u}) EXPECT_TRUE(drvtest::Reported(code)) << code;

        // With no terminal on the line the link's send queue fills and each
        // block after it is refused: the idle line, not reported.
        SYSERR_ResetForTest();
        TRKAPP_SetTerminalLinkMode(0, 0);
        for (int i = 0; i < 3; ++i) TRKAPP_OnTerminalLinkEvent(0);
        EXPECT_FALSE(drvtest::Reported(925));
        TRKAPP_SetTerminalLinkMode(1, 4);
        TRKAPP_OnTerminalLinkEvent(0);
        EXPECT_TRUE(drvtest::Reported(925)) << "refused while a terminal is connected";
    });
}

// ---- radio-to-terminal frames, byte for byte

using Frames = std::vector<std::pair<std::string, Bytes>>;

// Every radio-to-terminal message once (both call-back forms where they
// differ), built through the protocol's own entry points.
Frames BuildFrames() {
    Frames f;
    // Files what a step sent under its name. A step that sends nothing adds no line and one that
    // sends several blocks adds a line for each, so the golden comparison also catches missing or
    // extra blocks.
    auto take = [&](const std::string& name) {
        for (const Bytes& b : Sent()) f.emplace_back(name, b);
    };
    // Both golden files use the same steps, so the addresses follow the loaded format: 0x3E9 is
    // ident 1001 in format 2, while format 1 packs prefix 5 and ident 0x123.
    const TRK_PackedAddress party{TRKAPP_GetAddressFormat(), TRKAPP_GetAddressFormat() == 2 ? 0x0003E9u : (5u << 13 | 0x123)};
    const TRK_PackedAddress group{TRKAPP_GetAddressFormat(), TRKAPP_GetAddressFormat() == 2 ? 0x01F001u : (5u << 13 | 0x1F01)};

    OS_SetFactorySerial(12345);
    for (uint8_t q : {0, 1, 2, 3, 4, 128, 129, 130, 134, 135}) {
        Feed({0xB0, q});
        take("query " + std::to_string(q));
    }
    TRKAPP_SendErrorReply(2);
    take("error reply");
    uint8_t rec[TRKAPP_DATA_MESSAGE_SIZE] = {};
    for (uint32_t kind = 0; kind < 7; ++kind) {
        be::Put32(rec, kind);
        TRKAPP_PostCallAlertKind(rec);
        take("call alert kind " + std::to_string(kind));
    }
    // The alert records above begin with the kind. The records from here on begin with format and
    // address and carry the status or kind at byte 8, so the buffer is cleared in between.
    std::memset(rec, 0, sizeof rec);
    be::Put32(rec, party.format);
    be::Put32(rec + 4, party.value);
    for (uint32_t status = 0; status < 6; ++status) {
        be::Put32(rec + 8, status);
        TRKAPP_PostCallStatus(rec);
        take("call status " + std::to_string(status));
    }
    for (uint32_t kind = 0; kind < 7; ++kind) {
        be::Put32(rec + 8, kind);
        TRKAPP_PostAddressEvent(rec);
        take("address event " + std::to_string(kind));
    }
    // Format and address remain in the buffer from the steps above; bytes 8 and 9 are the flags
    // that differ.
    rec[8] = 0x01;
    rec[9] = 0;
    TRKAPP_PostCallerAddress(rec);
    take("caller address, flag bit 0");
    rec[8] = 0;
    rec[9] = 1;
    TRKAPP_PostCallerAddress(rec);
    take("caller address held");
    // Has to follow the post with byte 9 set, since it releases the caller held by that one.
    TRKAPP_PostHeldCallerRelease();
    take("held caller released");
    uint8_t pair[8];
    be::Put32(pair, group.format);
    be::Put32(pair + 4, group.value);
    TRKAPP_PostGroupEvent(pair);
    take("group event");
    struct Clear {
        uint16_t cls;
        uint32_t reason;
    };
    for (const Clear c : {Clear{32, 0}, Clear{1, 1}, Clear{2, 2}, Clear{16, 4}, Clear{4096, 5}, Clear{128, 6},
                          Clear{2048, 7}, Clear{8, 8}, Clear{4, 9}, Clear{32, 10}, Clear{1, 11}}) {
        // A fresh zeroed record for each pair: class at byte 0, reason at 4 and the party's packed
        // address at 20.
        uint8_t r[TRKAPP_TERM_CLEAR_EVENT_SIZE] = {};
        be::Put16(r, c.cls);
        be::Put32(r + 4, c.reason);
        be::Put32(r + 20, party.value);
        TRKAPP_PostClearEvent(r);
        take("clear class " + std::to_string(c.cls) + " reason " + std::to_string(c.reason));
    }
    for (uint32_t kind : {1u, 2u, 3u, 4u, 6u, 7u}) {
        TRKAPP_SendTerminalCallOffer(kind, party, 1, kind == 2 ? 0x2460 : 0x0020, 1);
        take("incoming call kind " + std::to_string(kind));
    }
    // The length passed is 3, so the terminating zero is not part of the text.
    const uint8_t text[] = {'H', 'i', '!', 0};
    TRKAPP_SendTerminalTextFrom(party, 0, 3, text, 3);
    take("text, flag clear");
    TRKAPP_SendTerminalTextFrom(party, 1, 3, text, 3);
    take("text coding 3");
    std::memset(rec, 0, sizeof rec);
    be::Put32(rec + 12, party.format);
    be::Put32(rec + 16, party.value);
    // The data part starts with the coding, then come the bytes, their count at 180 and the valid
    // bits of the last one at 182. Here that is two bytes with 4 bits valid in the second, 8 + 4 =
    // 12 bits.
    be::Put32(rec + TRKAPP_DATA_MSG_DATA_AT, 13);
    rec[TRKAPP_DATA_MSG_DATA_AT + 4] = 0xAB;
    rec[TRKAPP_DATA_MSG_DATA_AT + 5] = 0xCD;
    be::Put16(rec + TRKAPP_DATA_MSG_DATA_AT + 180, 2);
    rec[TRKAPP_DATA_MSG_DATA_AT + 182] = 4;  // valid bits of the last byte
    TRKAPP_SendTerminalDataMessage(rec);
    take("data message, extended coding");
    // Changes just the coding and the flag at byte 240; sender and data stay those of the step
    // before.
    be::Put32(rec + TRKAPP_DATA_MSG_DATA_AT, 0);
    be::Put32(rec + 240, 1);
    TRKAPP_SendTerminalDataMessage(rec);
    take("data message, flagged");
    // A fixed format 2 address, used for both golden files whatever format is loaded.
    const TRK_PackedAddress dmr{2, 0x0003E9};
    TRKAPP_SendTerminalAck(dmr, 126);
    take("acknowledgement");
    TRKAPP_SendTerminalEvent(0, 12);
    take("radio event");
    TRKAPP_SendTerminalLocationReport(0x1234, 7);
    take("location report");
    Feed({0xA4, 0x05, 0x01, 0x23, 0x00, 0x03});
    take("voice call set-up (refused: no voice slot)");
    // A held called address (the long form of a short address) replaces
    // the address fields of the call messages.
    const uint8_t held[6] = {0x45, 0x01, 0x53, 0x05, 0x01, 0x23};
    TRKAPP_HoldCalledAddress(held, sizeof held);
    {
        // The party address is left zero, so the address in the frame can come only from the held
        // one.
        uint8_t r[TRKAPP_TERM_CLEAR_EVENT_SIZE] = {};
        be::Put16(r, 1);
        be::Put32(r + 4, 2);
        TRKAPP_PostClearEvent(r);
        take("clear with the held called address");
    }
    TRKAPP_SendTerminalSetupOutcome(2, 1);
    take("set-up outcome 2");
    TRKAPP_SendTerminalSetupOutcome(8, 0);
    take("set-up outcome 8");
    // Ends the hold, which also covered the two set-up outcomes above. A step that should show its
    // own address belongs before the hold or after this line.
    TRKAPP_HoldCalledAddress(nullptr, 0);
    return f;
}

// One file for each address format, terminal_frames_format1.txt and terminal_frames_format2.txt.
std::string GoldenPath(uint32_t format) {
    return std::string(RADIO_TESTS_DIR) + "/golden/terminal_frames_format" + std::to_string(format) + ".txt";
}

void CompareWithGolden(uint32_t format, const Frames& frames) {
    const std::string path = GoldenPath(format);
    const char* update = std::getenv("GOLDEN_UPDATE");
    // With the variable set to exactly "1" the file is rewritten and nothing is compared, so such
    // a run passes whatever the frames are. The difference in the golden file then has to be read
    // by hand.
    if (update != nullptr && std::string(update) == "1") {
        std::ofstream out(path);
        for (const auto& [name, bytes] : frames) out << name << ": " << Hex(bytes) << "\n";
        return;
    }
    std::ifstream in(path);
    ASSERT_TRUE(in) << "cannot read " << path;
    std::vector<std::string> want;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) want.push_back(line);
    }
    std::vector<std::string> got;
    for (const auto& [name, bytes] : frames) got.push_back(name + ": " + Hex(bytes));
    // Stops here when the counts differ, because the loop below uses one index for both lists.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], want[i]);
}

TEST_F(Terminal, GoldenFramesAddressFormat1) {
    LoadTrunked(1);
    Check([] {
        Bind(0x10);
        // The network left by an earlier test is forgotten, along with the channel table, before
        // the MPT one is loaded, so the frames do not depend on what ran before.
        TRK_ForgetNetworkForTest();
        TRK_ChannelTableResetForTest();
        TRK_LoadNetworkRecord(trktest::kMptNetwork);
        TRKAPP_SetTerminalLinkForTest(1, 0);
        CompareWithGolden(1, BuildFrames());
    });
}

TEST_F(Terminal, GoldenFramesAddressFormat2) {
    LoadTrunked(2);
    Check([] {
        Bind(0x10);
        TRK_ForgetNetworkForTest();
        TRK_ChannelTableResetForTest();
        // The same steps on a Tier III network with 24-bit addresses; configuration and network
        // have to be of the same kind.
        TRK_LoadNetworkRecord(trktest::kTier3Network);
        TRKAPP_SetTerminalLinkForTest(1, 0);
        CompareWithGolden(2, BuildFrames());
    });
}

}  // namespace

}  // namespace trkapp_terminal_test
