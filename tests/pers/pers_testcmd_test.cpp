// The "PERS task"'s test-command entry: the gate, its table against the
// "CP task" table, the answer that echoes the parameters, and a command
// waiting for the radio event that answers it.
#include "pers/pers_testcmd.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "maintenance/sicctm_reply.h"
#include "maintenance/sicctm_dispatch.h"
#include "storage/flash.h"
#include "storage/fs_support.h"
#include "storage/nv_store.h"
#include "system/os_identity.h"
#include "system/util_standin_log.h"
#include "tests/drivers/driver_support.h"

namespace pers_testcmd_test {

namespace {

using drvtest::OnBoard;

// One reply reduced to plain values, so that it can be compared after its message is gone. The
// text is empty unless the code that fills the entry found something to put there: Replies() takes
// it from string results only, CaptureReply() also turns a single signed value into digits.
struct Answer {
    uint32_t command;
    uint32_t status;
    uint32_t flavour;
    std::string text;
};

// The replies posted to the "PERS task" since the last call.
std::vector<Answer> Replies() {
    std::vector<Answer> out;
    // Taking the messages empties the queue, so a second call returns only what was posted in
    // between. A message other than a reply fails the test here.
    drvtest::TakeMessages(OS_TASK_PERS, [&](OS_Message* m) {
        EXPECT_EQ(m->number, SICCTM_MSG_REPLY);
        const auto* r = reinterpret_cast<const SICCTM_Reply*>(m);
        // The text member is read only for the string flavour. An expected "" therefore stands for
        // a reply without a string as well as for an empty one.
        const bool text = r->body.results.flavour == sidata_FLAVOUR_STRING;
        out.push_back({r->body.command, r->body.status, r->body.results.flavour,
                       text ? std::string(r->body.results.text) : std::string()});
    });
    return out;
}

// The values become a signed 32-bit parameter list. The command id is set afterwards, on the
// finished request.
SICCTM_Request Request(uint32_t command, std::initializer_list<int32_t> values) {
    SICCTM_Request r = drvtest::IntsRequest(values);
    r.command = command;
    return r;
}

// A request without parameters, as the console sends it.
SICCTM_Request NoneRequest(uint32_t command) {
    SICCTM_Request r;
    // The whole request is zeroed first, so that no field is left indeterminate. The parameter
    // list then gets its flavour through its own initialiser.
    std::memset(&r, 0, sizeof r);
    r.command = command;
    sidata_Init(&r.params, sidata_FLAVOUR_NONE);
    return r;
}

// Run at the start of each case so that requests left in the "CP task" queue are not counted by
// the next Forwarded(). The "PERS task" queue is not emptied here; Replies() does that.
void ResetAll() {
    SICCTM_PersResetForTest();
    drvtest::TakeMessages(OS_TASK_CP, [](OS_Message*) {});
    STANDIN_Reset();
}

// The requests forwarded to the "CP task" (its call-messages' payloads).
std::vector<SICCTM_Request> Forwarded() {
    std::vector<SICCTM_Request> out;
    OS_Queue* q = OS_GetTaskQueue(OS_TASK_CP);
    // The queue is emptied by hand and the calls are not executed, so a forwarded command has no
    // effect beyond being recorded. The message itself lies directly behind its block header,
    // hence b + 1.
    while (OS_MessageBlock* b = OS_QueueTake(q)) {
        auto* msg = reinterpret_cast<OS_Message*>(b + 1);
        if (msg->number == OS_MSG_CALL) {
            auto* call = reinterpret_cast<OS_CallMessage*>(msg);
            SICCTM_Request r;
            // The request is copied out before OS_MsgDone, because the payload belongs to the
            // message.
            std::memcpy(&r, call->payload.get(), sizeof r);
            out.push_back(r);
            // A call message is finished under its function, every other message under its number.
            OS_MsgDone(q, call->function);
        } else {
            OS_MsgDone(q, msg->number);
        }
    }
    return out;
}

// A gate answers 0 to refuse a command and non-zero to let it pass. This one refuses a single id,
// so the other ids show what the table does with them.
uint32_t RefuseOnly0x32(uint32_t command) { return command != 0x32 ? 1 : 0; }
uint32_t AllowAll(uint32_t) { return 1; }

const std::string kPrefix = SICCTM_NOT_IMPLEMENTED_PREFIX;

// A command must end in exactly one of two ways: one reply in the "PERS task" queue, or one
// request forwarded to the "CP task" with its parameters unchanged. Id 0 has to be answered as not
// implemented, and is not forwarded like the unknown id 0x99.
TEST(PersTestCommands, GateTableAndForwarding) {
    struct Case {
        const char* what;
        uint32_t command;
        // When this is set, the status and text of the case are not compared.
        bool forwarded;
        uint32_t status;
        std::string text;
    };
    const Case cases[] = {
        {"refused by the gate, its handler does not run", 0x32, false, SICCTM_STATUS_REFUSED, ""},
        {"not in the table", 0x99, true, 0, ""},
        {"a module's row (OTAP: its help without a command line)", 0xC5, false, SICCTM_STATUS_REPLY,
         "OTAP commands: \ractivate <sufi>, rollback <sufi>\rlog [0-3] (0=Verbose, 3=None)\roverlay"},
        {"handled here", 0xBA, false, SICCTM_STATUS_REPLY, "Not Supported on this build"},
        {"answered as not implemented", 0x4F, false, SICCTM_STATUS_NOT_IMPLEMENTED, kPrefix + "-5 7 "},
        {"id 0", 0x00, false, SICCTM_STATUS_NOT_IMPLEMENTED, kPrefix + "-5 7 "},
    };
    const auto r = OnBoard([&] {
        for (const Case& c : cases) {
            ResetAll();
            SICCTM_SetCommandGate(&RefuseOnly0x32);
            // The same two parameters go with each command. They reappear as "-5 7 " in the
            // not-implemented answers and as values -5 and 7 in the forwarded request.
            const SICCTM_Request request = Request(c.command, {-5, 7});
            SICCTM_DispatchPersCommand(&request);
            // Both queues are read before anything is checked, so a reply or a forwarded request
            // that should not exist is noticed and does not carry over into the next case.
            const std::vector<Answer> replies = Replies();
            const std::vector<SICCTM_Request> forwarded = Forwarded();
            EXPECT_EQ(forwarded.size(), c.forwarded ? 1u : 0u) << c.what;
            if (c.forwarded) {
                EXPECT_TRUE(replies.empty()) << c.what;
                // A failed ASSERT leaves the lambda and so ends the remaining cases too. It
                // protects the index access that follows.
                ASSERT_EQ(forwarded.size(), 1u);
                EXPECT_EQ(forwarded[0].command, c.command) << c.what;
                EXPECT_EQ(sidata_GetInt32sCount(&forwarded[0].params), 2u) << c.what;
                EXPECT_EQ(sidata_GetInt32s(&forwarded[0].params, 0), -5) << c.what;
                continue;
            }
            ASSERT_EQ(replies.size(), 1u) << c.what;
            EXPECT_EQ(replies[0].command, c.command) << c.what;
            EXPECT_EQ(replies[0].status, c.status) << c.what;
            EXPECT_EQ(replies[0].text, c.text) << c.what;
        }
    });
    EXPECT_FALSE(r.fatal);
}

// Global because the task handler is a plain function pointer and has nowhere else to put its
// results.
std::vector<Answer> g_captured;

// Other messages of the start (panel events and the like) are left alone.
void CaptureReply(OS_Message* m) {
    if (m->number != SICCTM_MSG_REPLY) return;
    const auto* r = reinterpret_cast<const SICCTM_Reply*>(m);
    const sidata_ParamList& p = r->body.results;
    // A signed value is kept as its decimal text.
    const std::string text =
        p.flavour == sidata_FLAVOUR_INT_32S && p.ints.count == 1 ? std::to_string(p.ints.values[0]) : p.text;
    // Flavours other than a single signed value hand over the text member as it stands, so a reply
    // without results is expected to give an empty string.
    g_captured.push_back({r->body.command, r->body.status, p.flavour, text});
}

// Commands answered from the radio's identity and settings, on a whole
// system start (settings loaded); every reply part reaches the "PERS task":
// the identifier as a report before its final answer, the settings reset's
// "Erasing" at once and "Erase done" once the settings file is written.
TEST(PersTestCommands, IdentityAndSettingsCommands) {
    // Static, like the variables below, because the boot body captures nothing and the results are
    // still compared after the boot has ended.
    static const uint32_t commands[] = {0x27, 0x35, 0x39, 0x3F};
    static std::vector<Answer> expected;
    // Starts as true so that a run that stops before reading the item back fails the final check.
    static bool item_set_after = true;
    g_captured.clear();
    expected.clear();
    fstest::FreshDevice();
    const plat::RunEnd end = fstest::SystemBoot([] {
        // From here on the running task delivers its messages to CaptureReply, so the replies are
        // collected as they arrive and not polled from the queue.
        OS_GetTaskControl(OS_TASK_PERS)->handler = &CaptureReply;
        ResetAll();
        OS_SetFactorySerial(4711001u);
        const uint8_t value[8] = {1, 2, 3, 4, 5, 6, 7, 8};  // item 10 is not kept through the reset
        // The item is written and committed before the reset command, so its absence afterwards
        // shows that the reset removed it.
        NV_Begin();
        NV_WriteItem(10, value, sizeof value);
        NV_Commit(nullptr);
        char id[17];
        const uint64_t otp = OS_ReadOtpValue();
        // The 64-bit value is printed as two halves of eight hex digits, high half first:
        // 0x1122334455667788 gives "1122334455667788". That makes 16 characters and the
        // terminator, hence id[17].
        std::snprintf(id, sizeof id, "%08X%08X", static_cast<unsigned>(otp >> 32), static_cast<unsigned>(otp));
        // Filled in during the run because the board information and the identifier are read from
        // the started system. The four commands give six replies, since 0x39 and 0x3F answer
        // twice, and the order matters.
        expected = {
            {0x27, SICCTM_STATUS_REPLY, sidata_FLAVOUR_INT_32S, "4711001"},
            {0x35, SICCTM_STATUS_REPLY, sidata_FLAVOUR_STRING, OS_GetBoardInfo()},
            {0x39, SICCTM_STATUS_REPLY, sidata_FLAVOUR_STRING, id},
            {0x39, SICCTM_STATUS_REPLY, sidata_FLAVOUR_NONE, ""},
            {0x3F, SICCTM_STATUS_REPLY, sidata_FLAVOUR_STRING, "Erasing"},
            {0x3F, SICCTM_STATUS_REPLY, sidata_FLAVOUR_STRING, "Erase done"},
        };
        // Each command dispatched in the "PERS task", as the console does.
        static SICCTM_Request request;
        for (uint32_t command : commands) {
            // All posted calls read this one request, and only when they run. The delay after each
            // post gives the "PERS task" time to handle it before the next command overwrites it.
            request = NoneRequest(command);
            OS_PostCall(OS_TASK_PERS, [](void*) { SICCTM_DispatchPersCommand(&request); });
            cyg_thread_delay(2);
        }
        // The settings file's write (virtual time).
        for (int i = 0; i < 500 && g_captured.size() < expected.size(); ++i) cyg_thread_delay(10);
        // The wait above ends with the last expected reply or after 500 rounds of 10 ticks.
        // Missing replies then show up in the size check after the boot.
        uint8_t now[8];
        item_set_after = NV_ReadItem(10, now, sizeof now);
    });
    EXPECT_EQ(end, plat::RunEnd::kStopped);
    // Must stop the test on a mismatch, because the loop below indexes both lists by the expected
    // size.
    ASSERT_EQ(g_captured.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(g_captured[i].command, expected[i].command) << i;
        EXPECT_EQ(g_captured[i].status, expected[i].status) << i;
        EXPECT_EQ(g_captured[i].flavour, expected[i].flavour) << i;
        EXPECT_EQ(g_captured[i].text, expected[i].text) << i;
    }
    EXPECT_FALSE(item_set_after);
}

// Installing the gate that is already in place is not reported. Installing a different one over it
// is reported but still takes effect, and clearing the gate first makes the next installation
// silent.
TEST(PersTestCommands, GateReplacedIsReportedClearedSilently) {
    const auto r = OnBoard([] {
        ResetAll();
        SICCTM_SetCommandGate(&RefuseOnly0x32);
        SICCTM_SetCommandGate(&RefuseOnly0x32);
        EXPECT_FALSE(drvtest::Reported(SICCTM_ERR_GATE_REPLACED));
        SICCTM_SetCommandGate(&AllowAll);  // replaces the first: 0x32 now runs
        EXPECT_TRUE(drvtest::Reported(SICCTM_ERR_GATE_REPLACED));
        const SICCTM_Request request = NoneRequest(0x32);
        SICCTM_DispatchPersCommand(&request);
        const std::vector<Answer> replies = Replies();  // not refused: its row answers
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(replies[0].status, SICCTM_STATUS_REPLY);
        // The error count is compared, not a particular error, so a report of any number from the
        // next two calls would be noticed.
        const unsigned before = SYSERR_RecentCount();
        SICCTM_SetCommandGate(nullptr);
        SICCTM_SetCommandGate(&RefuseOnly0x32);  // nothing installed: no report
        EXPECT_EQ(SYSERR_RecentCount(), before);
    });
    EXPECT_FALSE(r.fatal);
}

// The echo of each parameter flavour (no kernel needed: nothing is posted).
TEST(PersTestCommands, NotImplementedEchoesEachFlavour) {
    struct Case {
        const char* what;
        // Builds the whole parameter list, including its initialisation, on a zeroed request.
        void (*fill)(sidata_ParamList*);
        std::string echo;
    };
    const Case cases[] = {
        {"none", [](sidata_ParamList* p) { sidata_Init(p, sidata_FLAVOUR_NONE); }, "<none>"},
        {"signed", [](sidata_ParamList* p) {
             sidata_Init(p, sidata_FLAVOUR_INT_32S);
             // Each number is followed by a space, the last one included. The two limits show that
             // the full signed range is printed, sign and all ten digits.
             for (int32_t v : {-5, 7, 0, INT32_MIN, INT32_MAX}) sidata_AddInt32s(p, v);
         },
         "-5 7 0 -2147483648 2147483647 "},
        {"unsigned", [](sidata_ParamList* p) {
             sidata_Init(p, sidata_FLAVOUR_INT_32U);
             // Above INT32_MAX on purpose: printed as signed, this value would come out as
             // -294967296.
             sidata_AddInt32u(p, 4000000000u);
             sidata_AddInt32u(p, 3);
         },
         "4000000000 3 "},
        {"bytes", [](sidata_ParamList* p) {
             sidata_Init(p, sidata_FLAVOUR_BYTES);
             // Bytes are echoed in decimal with at least two digits, so 7 becomes "07" and 0
             // becomes "00", while 200 keeps its three digits.
             for (uint8_t v : {7, 200, 0}) sidata_AddByte(p, v);
         },
         "07 200 00 "},
        {"text", [](sidata_ParamList* p) { sidata_SetStringOrFail(p, "a b"); }, "a b"},
        {"prefixed", [](sidata_ParamList* p) { sidata_Init(p, sidata_FLAVOUR_INT_16S_WITH_PREFIX); },
         "sidata_FLAVOUR_INT_16S_WITH_PREFIX"},
        {"two 16-bit", [](sidata_ParamList* p) { sidata_Init(p, sidata_FLAVOUR_STRING_WITH_TWO_INT_16S); },
         "sidata_FLAVOUR_STRING_WITH_TWO_INT_16S"},
        {"command line", [](sidata_ParamList* p) { sidata_SetCommandLine(p, "fs ls"); },
         "sidata_FLAVOUR_COMMAND_LINE"},
    };
    // Text is echoed as it is, without a trailing space. The last three flavours are echoed by
    // name only, so the "fs ls" of the command line does not appear in the answer.
    for (const Case& c : cases) {
        SICCTM_Request request;
        std::memset(&request, 0, sizeof request);
        c.fill(&request.params);
        SICCTM_ReplyBody reply;
        SICCTM_InitReplyBody(&reply, 0x4F);
        // Preset so that the status checked below can only come from the call under test.
        reply.status = SICCTM_STATUS_UNSET;
        SICCTM_ReplyNotImplementedPers(&request, &reply);
        EXPECT_EQ(reply.status, SICCTM_STATUS_NOT_IMPLEMENTED) << c.what;
        EXPECT_EQ(reply.results.flavour, sidata_FLAVOUR_STRING) << c.what;
        EXPECT_EQ(std::string(reply.results.text), kPrefix + c.echo) << c.what;
    }
}

// Each missing argument has its own error number. With the request missing, the reply that was
// passed must stay as it was prepared.
TEST(PersTestCommands, NotImplementedChecksItsArguments) {
    const auto r = OnBoard([] {
        ResetAll();
        const SICCTM_Request request = Request(0, {1});
        SICCTM_ReplyBody reply;
        SICCTM_InitReplyBody(&reply, 0);
        reply.status = SICCTM_STATUS_UNSET;

        SICCTM_ReplyNotImplementedPers(nullptr, &reply);
        EXPECT_TRUE(drvtest::Reported(SICCTM_ERR_NO_REQUEST));
        SICCTM_ReplyNotImplementedPers(&request, nullptr);
        EXPECT_TRUE(drvtest::Reported(SICCTM_ERR_NO_REPLY));
        EXPECT_EQ(reply.status, SICCTM_STATUS_UNSET);  // nothing filled
        EXPECT_EQ(reply.results.flavour, sidata_FLAVOUR_NONE);
    });
    EXPECT_FALSE(r.fatal);
}

// A flavour outside the known ones ends the run inside the call, so the line after it is reached
// only if the function returned. The stop carries the flavour as its info value.
TEST(PersTestCommands, UnknownFlavourIsAFatalStop) {
    const auto r = OnBoard([] {
        SICCTM_Request request;
        std::memset(&request, 0, sizeof request);
        request.params.flavour = 9;
        SICCTM_ReplyBody reply;
        SICCTM_InitReplyBody(&reply, 0x4F);
        SICCTM_ReplyNotImplementedPers(&request, &reply);
        ADD_FAILURE() << "carried on";
    });
    EXPECT_TRUE(r.fatal);
    EXPECT_EQ(r.code, SICCTM_FATAL_FLAVOUR);
    EXPECT_EQ(r.info, 9u);
}

// What counts as an answer depends on the waiting command. 0x0C0A answers 18 and 215 with status 4
// but is ignored by 17 and 160; 0x0C06 answers 17 and 215 with status 0 but is ignored by 18 and
// 160.
TEST(PersTestCommands, AwaitedCommandAnsweredByItsEvent) {
    struct Case {
        uint32_t awaited;
        std::vector<uint16_t> messages;  // the last one answers
        uint32_t status;
    };
    const Case cases[] = {
        {17, {0x0C07, 0x0C0A, 0x0C06}, 0},
        {18, {0x0C06, 0x0C10, 0x0C0A}, 4},
        {18, {0x0C07}, 0},
        {160, {0x0C06, 0x0C0A, 0x0C12}, 4},
        {160, {0x0C10}, 0},
        {215, {0x0C10, 0x0C0A}, 4},
        {215, {0x0C06}, 0},
        {215, {0x0C07}, 0},
    };
    const auto r = OnBoard([&] {
        for (const Case& c : cases) {
            ResetAll();
            SICCTM_SetAwaitedCommand(c.awaited);
            for (size_t i = 0; i < c.messages.size(); ++i) {
                SICCTM_CheckAwaitedEvent(c.messages[i]);
                const std::vector<Answer> replies = Replies();
                // Messages before the last must leave the command waiting without a reply. For 17,
                // 0x0C07 and 0x0C0A pass unanswered and 0x0C06 then brings the one reply.
                if (i + 1 < c.messages.size()) {
                    EXPECT_TRUE(replies.empty()) << c.awaited << " on " << c.messages[i];
                    continue;
                }
                ASSERT_EQ(replies.size(), 1u) << c.awaited;
                EXPECT_EQ(replies[0].command, c.awaited);
                EXPECT_EQ(replies[0].status, c.status) << c.awaited;
            }
            // Answering clears the awaited id to 0, so one command cannot be answered twice.
            EXPECT_EQ(SICCTM_GetAwaitedCommand(), 0u) << c.awaited;
            // Only 18 lets call processing check its context on every message
            // (CurrentChannel.WaitingTestCommand18CompletesAPendingChange).
            SICCTM_CheckAwaitedEvent(c.messages.back());  // cleared: answers no more
            EXPECT_TRUE(Replies().empty());
        }
    });
    EXPECT_FALSE(r.fatal);
}

// The path test (17) whose 0x0C06 never comes is closed as refused after
// 5 s, so that the console takes lines again; one answered in time gets
// no second reply.
TEST(PersTestCommands, UnansweredPathTestIsRefusedAfterItsGuard) {
    std::vector<Answer> early, late, answered, after;
    const auto r = OnBoard([&] {
        ResetAll();
        SICCTM_SetAwaitedCommand(17);
        // A tick is 10 ms. At 490 ticks the 5 s guard has not yet run out; the 20 ticks that
        // follow bring the total to 5.1 s, just past it.
        cyg_thread_delay(490);  // 4.9 s
        early = Replies();
        cyg_thread_delay(20);
        late = Replies();
        // The second wait is answered after 100 ticks, or 1 s, well inside its guard.
        SICCTM_SetAwaitedCommand(17);
        cyg_thread_delay(100);
        SICCTM_CheckAwaitedEvent(0x0C06);
        answered = Replies();
        // Another 6 s brings the total to 7 s, beyond the point where the guard would have
        // expired, so a guard still running after the answer would show up as a second reply.
        cyg_thread_delay(600);
        after = Replies();
    });
    EXPECT_FALSE(r.fatal);
    EXPECT_TRUE(early.empty());
    ASSERT_EQ(late.size(), 1u);
    EXPECT_EQ(late[0].command, 17u);
    EXPECT_EQ(late[0].status, static_cast<uint32_t>(SICCTM_STATUS_REFUSED));
    ASSERT_EQ(answered.size(), 1u);
    EXPECT_EQ(answered[0].status, 0u);
    EXPECT_TRUE(after.empty());
}

TEST(PersTestCommands, UnknownAwaitedIdIsAFatalStop) {
    const auto r = OnBoard([] {
        ResetAll();
        // 19 is not one of the ids that can be awaited, and the stop reports it as its info value.
        SICCTM_SetAwaitedCommand(19);
        SICCTM_CheckAwaitedEvent(0x0C06);
        ADD_FAILURE() << "carried on";
    });
    EXPECT_TRUE(r.fatal);
    EXPECT_EQ(r.code, SICCTM_FATAL_AWAITED);
    EXPECT_EQ(r.info, 19u);
}

}  // namespace

}  // namespace pers_testcmd_test
