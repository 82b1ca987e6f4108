// The test console over a fake port: line assembly, trailers, rendering of
// replies, long answers paced by transmit space, the reply hook, moving the
// console to another port and the restart character.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "callproc/shutdown/cp_shutdown.h"
#include "maintenance/console.h"
#include "maintenance/sicctm_reply.h"
#include "net/portmgr.h"
#include "pers/pers_models.h"
#include "system/os_ptr32.h"
#include "system/util_standin_log.h"
#include "tests/drivers/driver_support.h"
#include "tests/support/fake_port.h"

namespace console_test {

namespace {

using fakeport::FakePort;

// The console bound to port 0 of the port manager, as the start-up binds it.
struct Console {
    // The port manager keeps a pointer to this object's header, so the port must live until the
    // manager has been reset.
    FakePort port;
    std::vector<uint16_t> others;  // messages to the "PERS task" other than replies

    // Both modules keep state outside this object, so they are reset before anything is set up.
    // The port has to be registered before the service is bound, because binding opens the console
    // on it and writes the prompt. The final Take discards that prompt, so tests start with
    // nothing written.
    Console() {
        PORTMGR_ResetForTest();
        CONSOLE_ResetForTest();
        fakeport::InitFake(&port, 0);
        PORTMGR_TestSetPort(0, PORTMGR_NO_FUNCTION, &port.header);
        PORTMGR_BindService(0, CONSOLE_FUNCTION, &CONSOLE_ServiceOps);
        Take();
    }
    // Runs before the members are destroyed, so the manager drops its pointer while the port still
    // exists.
    ~Console() {
        PORTMGR_ResetForTest();
        CONSOLE_ResetForTest();
    }

    // Runs what the "PERS task" has queued: calls, replies (0x2400 to the
    // console, as the task routes them) and others noted.
    void Pump() {
        // Handling one reply can queue the next part of a long answer, so a single pass is not
        // enough. The loop ends at the first pass that finds nothing, and the limit of 20 keeps a
        // reply that continues itself forever from hanging the test. An answer needing more passes
        // would come back incomplete.
        for (int round = 0; round < 20; ++round) {
            const unsigned n = drvtest::TakeMessages(OS_TASK_PERS, [this](OS_Message* m) {
                if (m->number == SICCTM_MSG_REPLY) {
                    // The test thread is no task: continuations it registers
                    // run in the "PERS task", as a handler's there would.
                    reinterpret_cast<SICCTM_Reply*>(m)->body.continuation_task = OS_TASK_PERS;
                    CONSOLE_HandleReply(m);
                } else {
                    others.push_back(m->number);
                }
            });
            if (n == 0) return;
        }
    }
    // What the console wrote since the last take.
    std::string Take() {
        // Pumping comes first because a reply reaches the port only once it has been handled.
        Pump();
        return fakeport::TakeWritten(&port);
    }
    // Returns everything written since the last take, so output left over from earlier steps would
    // appear in front of the answer to these bytes.
    std::string Type(const std::string& bytes) {
        fakeport::Feed(&port, bytes);
        return Take();
    }
};

void PostReply(SICCTM_Reply* reply) {
    SICCTM_PostReply(reply);
}

// Builds a reply without posting it, so the caller can still set the status, results or
// continuation. It is final by default, which makes the console end it with a prompt; pass 0 for
// an unsolicited report.
SICCTM_Reply* Reply(uint32_t flavour, uint8_t final_part = 1) {
    SICCTM_Reply* r = SICCTM_AllocReply(7);
    sidata_Init(&r->body.results, flavour);
    r->body.final_part = final_part;
    return r;
}

TEST(ConsoleOpen, PromptReceptionAndBootLoaderLetter) {
    const auto r = drvtest::OnBoard([] {
        Console c;
        EXPECT_EQ(std::string(c.port.written.begin(), c.port.written.end()), "");  // taken by the fixture
        EXPECT_EQ(CONSOLE_GetPort(), &c.port.header);
        EXPECT_EQ(CONSOLE_GetPortIndexForTest(), 0u);
        EXPECT_EQ(CONSOLE_GetLineStateForTest(), CONSOLE_LINE_COLLECTING);
        // Opening the console must also have registered for input, or nothing typed would ever
        // reach it.
        EXPECT_NE(c.port.rx_callback, nullptr);
        // Unbinding forgets the port; port 0 returns to the default service.
        PORTMGR_UnbindService(0);
        EXPECT_EQ(CONSOLE_GetPort(), nullptr);
        EXPECT_EQ(CONSOLE_GetPortIndexForTest(), CONSOLE_NO_PORT);
    });
    // A fatal stop inside the body ends it early, so the expectations after the stop would
    // silently be skipped. Each test that should run through checks this flag for that reason.
    EXPECT_FALSE(r.fatal);
}

TEST(ConsoleOpen, OpeningWritesThePrompt) {
    const auto r = drvtest::OnBoard([] {
        PORTMGR_ResetForTest();
        CONSOLE_ResetForTest();
        FakePort port;
        // Set up by hand because the Console fixture takes the prompt away in its constructor, and
        // here the prompt is what is tested.
        fakeport::InitFake(&port, 2);
        PORTMGR_TestSetPort(2, PORTMGR_NO_FUNCTION, &port.header);
        PORTMGR_BindService(2, CONSOLE_FUNCTION, &CONSOLE_ServiceOps);
        EXPECT_EQ(std::string(port.written.begin(), port.written.end()), "\r-");
        // Done while the local port still exists, since the manager refers to it until the reset.
        PORTMGR_ResetForTest();
        CONSOLE_ResetForTest();
    });
    EXPECT_FALSE(r.fatal);
}

TEST(ConsoleOpen, NoPortObjectIsReportedAndLeavesTheConsoleClosed) {
    const auto r = drvtest::OnBoard([] {
        CONSOLE_ResetForTest();
        // The counts are read first and compared as differences, so reports made earlier do not
        // matter.
        const unsigned before = drvtest::ReportsOf(CONSOLE_ERR_NO_PORT, 0);
        const unsigned null_requests = drvtest::ReportsOf(CONSOLE_ERR_NO_REQUEST, 0);
        EXPECT_EQ(CONSOLE_Open(nullptr), 0u);
        EXPECT_EQ(drvtest::ReportsOf(CONSOLE_ERR_NO_PORT, 0), before + 1);
        EXPECT_EQ(drvtest::ReportsOf(CONSOLE_ERR_NO_REQUEST, 0), null_requests) << "not the null-request report";
        EXPECT_EQ(CONSOLE_GetPort(), nullptr);
        EXPECT_EQ(CONSOLE_GetPortIndexForTest(), CONSOLE_NO_PORT);
        CONSOLE_ResetForTest();
    });
    EXPECT_FALSE(r.fatal);
}

// Lines as typed, in pieces, and what the console answers to each piece.
struct LineCase {
    const char* name;
    // pieces[i] is fed as one delivery and answers[i] is the output expected right after it. Both
    // vectors need the same length, since the loop runs over the pieces and indexes the answers
    // with the same number.
    std::vector<std::string> pieces;
    std::vector<std::string> answers;
};

TEST(ConsoleLine, Assembly) {
    const std::string full(CONSOLE_LINE_MAX, '7');
    // The trailer tells the cases apart: {C01} means the line reached the parser and held no
    // command, {C03} that it was discarded for its length. The 361st byte discards the line even
    // when it is a backspace, so it cannot shorten a full line. Bytes following a carriage return
    // in the same delivery are lost; had "xyz" been kept, the next return would answer {C01}.
    const std::vector<LineCase> cases = {
        {"empty line", {"\r"}, {"\r-"}},
        {"not a number", {"abc\r"}, {"{C01}\r-"}},
        {"in pieces, nothing echoed", {"ab", "c", "\r"}, {"", "", "{C01}\r-"}},
        {"360 characters are parsed", {full, "\r"}, {"", "{C01}\r-"}},
        {"a 361st character discards", {full + "7", "more", "\r"}, {"", "", "{C03}\r-"}},
        {"a 361st backspace discards too", {full + "\b\r"}, {"{C03}\r-"}},
        {"after the discarded line", {full + "77\r", "\r"}, {"{C03}\r-", "\r-"}},
        {"backspace on an empty line", {"\b\b\r"}, {"\r-"}},
        {"line feed does not end a line", {"93\n"}, {""}},
        {"bytes after the carriage return", {"\rxyz", "\r"}, {"\r-", "\r-"}},
    };
    for (const LineCase& lc : cases) {
        SCOPED_TRACE(lc.name);
        const auto r = drvtest::OnBoard([&lc] {
            // Each case gets its own console, so a half-finished or discarded line cannot affect
            // the next case.
            Console c;
            for (size_t i = 0; i < lc.pieces.size(); ++i) EXPECT_EQ(c.Type(lc.pieces[i]), lc.answers[i]) << i;
        });
        EXPECT_FALSE(r.fatal);
    }
}

TEST(ConsoleLine, BackspaceRemovesTheLastCharacter) {
    const auto r = drvtest::OnBoard([] {
        Console c;
        // "9\b93" is "93" (a command) once the backspace took the first 9;
        // "993" would be no command.
        const std::string direct = c.Type("93\r");
        // Makes sure 93 is an accepted command. If it were refused, the comparison below would
        // only compare two identical error answers.
        EXPECT_NE(direct, "{C01}\r-");
        EXPECT_EQ(c.Type("9\b93\r"), direct);
        EXPECT_EQ(c.Type("993\r"), "{C01}\r-");
    });
    EXPECT_FALSE(r.fatal);
}

TEST(ConsoleLine, InputWhileBusyIsDroppedAndALineFeedAfterTheAnswerStartsTheNextLine) {
    const auto r = drvtest::OnBoard([] {
        Console c;
        SICCTM_Request request;
        uint32_t code = 0;
        const std::string line = "93\r";  // a command number
        // Calls the line assembly directly instead of typing. The line is parsed and the state
        // turns busy, but nothing runs the command, so the console stays busy until the test posts
        // a reply itself.
        ASSERT_EQ(CONSOLE_AssembleLine(static_cast<uint32_t>(line.size()), reinterpret_cast<const uint8_t*>(line.data()), &request, &code),
                  CONSOLE_LINE_DISPATCH);
        EXPECT_EQ(CONSOLE_GetLineStateForTest(), CONSOLE_LINE_BUSY);
        EXPECT_EQ(c.Type("\n6\r"), "");  // typed while the command is answered: lost
        // The final reply ends the busy state. Its single prompt also shows that the "6" typed
        // meanwhile was not kept for later, since that would have produced a second answer.
        PostReply(Reply(sidata_FLAVOUR_NONE));
        EXPECT_EQ(c.Take(), "\r-");
        EXPECT_EQ(CONSOLE_GetLineStateForTest(), CONSOLE_LINE_COLLECTING);
        c.Type("\n");  // stored: the next line begins with it
        EXPECT_EQ(c.Type("\r"), "{C01}\r-");  // "\n" is no command number
    });
    EXPECT_FALSE(r.fatal);
}

// Rendering of final reply parts by flavour.
TEST(ConsoleReply, Rendering) {
    struct Case {
        const char* name;
        void (*fill)(sidata_ParamList*);
        uint8_t final_part;
        const char* text;
    };
    // Numbers are written with a leading blank and a carriage return after each, bytes as two
    // upper-case digits without separators. Both "\r\n" and a lone "\n" become one "\r". The
    // prompt shares the last carriage return, so "ok\r" ends as "ok\r-" and not "ok\r\r-". With
    // final_part 0 the prompt is left out, and an empty report writes nothing.
    const Case cases[] = {
        {"signed", [](sidata_ParamList* p) { sidata_AddInt32s(p, 5); sidata_AddInt32s(p, -3); }, 1, " 5\r -3\r-"},
        {"no results", [](sidata_ParamList* p) { sidata_Init(p, sidata_FLAVOUR_NONE); }, 1, "\r-"},
        {"bytes", [](sidata_ParamList* p) {
             sidata_Init(p, sidata_FLAVOUR_INT_8U);
             sidata_AddByte(p, 0x0A);
             sidata_AddByte(p, 0xFF);
         }, 1, "0AFF\r-"},
        {"unsigned", [](sidata_ParamList* p) {
             sidata_Init(p, sidata_FLAVOUR_INT_32U);
             sidata_AddInt32u(p, 4294967295u);
         }, 1, " 4294967295\r-"},
        {"text line ends", [](sidata_ParamList* p) { sidata_SetStringOrFail(p, "a\r\nb\nc"); }, 1, "a\rb\rc\r-"},
        {"text ending in CR", [](sidata_ParamList* p) { sidata_SetStringOrFail(p, "ok\r"); }, 1, "ok\r-"},
        {"unsolicited value", [](sidata_ParamList* p) { sidata_AddInt32s(p, 5); }, 0, " 5\r"},
        {"unsolicited text", [](sidata_ParamList* p) { sidata_SetStringOrFail(p, "x"); }, 0, "x\r"},
        {"unsolicited empty", [](sidata_ParamList* p) { sidata_Init(p, sidata_FLAVOUR_NONE); }, 0, ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const auto r = drvtest::OnBoard([&k] {
            Console c;
            // The reply starts with the signed integer flavour, which lets the signed rows add
            // values at once. Rows that need another number or byte flavour set it up again
            // themselves.
            SICCTM_Reply* reply = Reply(sidata_FLAVOUR_INT_32S, k.final_part);
            k.fill(&reply->body.results);
            PostReply(reply);
            EXPECT_EQ(c.Take(), k.text);
        });
        EXPECT_FALSE(r.fatal);
    }
}

TEST(ConsoleReply, StatusTrailers) {
    const char* const texts[] = {"{C01}\r-", "{C02}\r-", "{C03}\r-", "{C04}\r-", "{C05}\r-", "{C06}\r-"};
    // Trailers start at status 2, hence the index status - 2: status 2 gives {C01} and status 7
    // gives {C06}.
    for (uint32_t status = 2; status <= 7; ++status) {
        const auto r = drvtest::OnBoard([status, &texts] {
            Console c;
            SICCTM_Reply* reply = Reply(sidata_FLAVOUR_NONE);
            reply->body.status = status;
            PostReply(reply);
            EXPECT_EQ(c.Take(), texts[status - 2]) << status;
        });
        EXPECT_FALSE(r.fatal);
    }
    // Status 1 is the dispatchers' placeholder: a handler that left it is a
    // fault; so is a status beyond the trailers.
    for (uint32_t status : {1u, 8u}) {
        const auto r = drvtest::OnBoard([status] {
            Console c;
            SICCTM_Reply* reply = Reply(sidata_FLAVOUR_NONE);
            reply->body.status = status;
            PostReply(reply);
            c.Take();
            // Reached only if the console accepted the status, because a fatal stop leaves the
            // body inside Take.
            ADD_FAILURE() << "no stop";
        });
        EXPECT_TRUE(r.fatal) << status;
        EXPECT_EQ(r.code, CONSOLE_FATAL_TRAILER);
        // The stop carries the offending status as its extra information.
        EXPECT_EQ(r.info, status);
    }
}

TEST(ConsoleReply, UnsolicitedReportLeavesTheLineAlone) {
    const auto r = drvtest::OnBoard([] {
        Console c;
        const std::string direct = c.Type("93\r");
        EXPECT_NE(direct, "{C01}\r-");
        c.Type("9");  // half a line
        SICCTM_SendIntReply(9, -7);
        SICCTM_SendTextReply(9, "trace");
        // Neither report ends with a prompt, because the user's line is still open. The "9" typed
        // before must survive them for the following "3" to complete 93.
        EXPECT_EQ(c.Take(), " -7\rtrace\r");
        EXPECT_EQ(CONSOLE_GetLineStateForTest(), CONSOLE_LINE_COLLECTING);
        EXPECT_EQ(c.Type("3\r"), direct);  // the line went on: "93"
    });
    EXPECT_FALSE(r.fatal);
}

// The reply refers to this descriptor by its 32-bit address and the later parts are produced from
// it, so it must stay valid until the last part has gone out. The text it points to is local to
// the test and outlives the Take for the same reason.
SICCTM_LongText g_long{};

TEST(ConsoleReply, LongTextGoesOutInPartsOfAtMost340) {
    const auto r = drvtest::OnBoard([] {
        Console c;
        std::string text;
        // The alphabet does not fit evenly into a part: 340 is 13 * 26 + 2, so the three parts
        // start with 'a', 'c' and 'e'. A part sent twice or left out therefore changes the output.
        for (int i = 0; i < 690; ++i) text.push_back(static_cast<char>('a' + i % 26));
        g_long = SICCTM_LongText{text.c_str(), 0, 690, 0};
        SICCTM_Reply* reply = Reply(sidata_FLAVOUR_NONE);
        SICCTM_ContinueLongText(&reply->body, OS_PtrToU32(&g_long));
        PostReply(reply);
        const std::string out = c.Take();
        // 690 characters make parts of 340, 340 and 10. They are joined with nothing in between,
        // so the division is invisible to the reader.
        EXPECT_EQ(out, text.substr(0, 340) + text.substr(340, 340) + text.substr(680) + "\r-");
        EXPECT_EQ(out.find('-'), out.size() - 1);  // one prompt, after the third part
    });
    EXPECT_FALSE(r.fatal);
}

TEST(ConsoleReply, StringListOneTextAPart) {
    static const char* const kTexts[] = {"one", "two", "three"};
    const auto r = drvtest::OnBoard([] {
        Console c;
        SICCTM_SendStringListReply(7, kTexts, 3);
        // The parts are produced one at a time: the first is not final.
        OS_Queue* q = OS_GetTaskQueue(OS_TASK_PERS);
        // Takes the message by hand instead of through Pump, which would handle all the parts
        // before the first could be examined. The reply lies directly behind the block header,
        // hence b + 1.
        OS_MessageBlock* b = OS_QueueTake(q);
        ASSERT_NE(b, nullptr);
        auto* first = reinterpret_cast<SICCTM_Reply*>(b + 1);
        EXPECT_STREQ(first->body.results.text, "one\r");
        EXPECT_EQ(first->body.final_part, 0);
        // The queue is empty here because the next part is made only after the console has handled
        // this one.
        EXPECT_EQ(OS_QueueTake(q), nullptr);
        // Pump normally sets this; the first part bypasses it, so the continuation would otherwise
        // not be directed to the task that the test empties.
        first->body.continuation_task = OS_TASK_PERS;
        CONSOLE_HandleReply(&first->header);
        OS_MsgDone(q, SICCTM_MSG_REPLY);
        // Handling the first part queued the second, and Take runs the remaining parts to the end.
        EXPECT_EQ(c.Take(), "one\rtwo\rthree\r-");
    });
    EXPECT_FALSE(r.fatal);
}

TEST(ConsoleReply, ContinuationWaitsFor500BytesOfTransmitSpace) {
    static const char* const kTexts[] = {"one", "two"};
    const auto r = drvtest::OnBoard([] {
        Console c;
        // One byte short of the 500 the console wants before it asks for another part.
        c.port.tx_space = 499;
        SICCTM_SendStringListReply(7, kTexts, 2);
        EXPECT_EQ(c.Take(), "one\r");
        ASSERT_NE(c.port.tx_callback, nullptr);  // asked for 500 bytes
        EXPECT_EQ(c.Type("\r"), "");             // input waits meanwhile
        c.port.tx_space = 500;
        // Changing tx_space alone wakes nothing; the registered callback has to be fired, as a
        // port would do once it has drained. Only then is the second part produced.
        fakeport::FireTx(&c.port);
        EXPECT_EQ(c.Take(), "two\r-");
    });
    EXPECT_FALSE(r.fatal);
}

// Registers itself again on every call, so an answer using it never reaches a last part.
void Again(SICCTM_ReplyBody* reply, uint32_t) { SICCTM_SetReplyContinuation(reply, &Again, 0); }

TEST(ConsoleReply, SecondContinuationWhileOnePendsStops) {
    const auto r = drvtest::OnBoard([] {
        Console c;
        c.port.tx_space = 10;  // the first continuation stays pending
        // With 10 bytes free the first continuation cannot run and keeps waiting. The second reply
        // brings another while the console still holds the first, and that must stop the system
        // rather than overwrite it.
        for (int i = 0; i < 2; ++i) {
            SICCTM_Reply* reply = Reply(sidata_FLAVOUR_NONE);
            SICCTM_SetReplyContinuation(&reply->body, &Again, 0);
            PostReply(reply);
        }
        c.Take();
        ADD_FAILURE() << "no stop";
    });
    EXPECT_TRUE(r.fatal);
    EXPECT_EQ(r.code, CONSOLE_FATAL_CONTINUATION);
}

// At file scope because the hook is a plain function pointer, and a lambda that captured a local
// could not be converted to one. The pointer is only compared with null and must not be followed
// after the hook has returned.
const OS_Message* g_hooked = nullptr;

TEST(ConsoleReply, HookTakesEveryReplyUntilCleared) {
    const auto r = drvtest::OnBoard([] {
        Console c;
        g_hooked = nullptr;
        CONSOLE_SetReplyHook([](const OS_Message* m) { g_hooked = m; });
        PostReply(Reply(sidata_FLAVOUR_NONE));
        // A hooked reply is withheld from the console entirely: not even the prompt is written.
        EXPECT_EQ(c.Take(), "");
        EXPECT_NE(g_hooked, nullptr);
        CONSOLE_SetReplyHook(nullptr);
        PostReply(Reply(sidata_FLAVOUR_NONE));
        EXPECT_EQ(c.Take(), "\r-");
    });
    EXPECT_FALSE(r.fatal);
}

TEST(ConsolePort, BindingAnotherPortMovesTheConsoleAndReleasingItReturns) {
    const auto r = drvtest::OnBoard([] {
        Console c;
        FakePort pipe;
        fakeport::InitFake(&pipe, 10);
        PORTMGR_TestSetPort(10, PORTMGR_NO_FUNCTION, &pipe.header);
        // Binding a second port while port 0 is still bound moves the console at once, and the new
        // port gets its own prompt.
        PORTMGR_BindService(10, CONSOLE_FUNCTION, &CONSOLE_ServiceOps);
        EXPECT_EQ(CONSOLE_GetPort(), &pipe.header);
        EXPECT_EQ(std::string(pipe.written.begin(), pipe.written.end()), "\r-");
        pipe.written.clear();
        // Port 0 still carries the function, but its input is not the console's.
        EXPECT_EQ(c.Type("\r"), "");
        // Type and Take serve only the fixture's port, so input for the second one is placed and
        // signalled by hand, then pumped.
        pipe.rx = {'\r'};
        fakeport::FireRx(&pipe);
        c.Pump();
        EXPECT_EQ(std::string(pipe.written.begin(), pipe.written.end()), "\r-");
        // The link goes: the console is back on port 0.
        PORTMGR_UnbindService(10);
        EXPECT_EQ(CONSOLE_GetPort(), &c.port.header);
        EXPECT_EQ(CONSOLE_GetPortIndexForTest(), 0u);
        // Coming back counts as opening again, so port 0 receives a fresh prompt before the user
        // types anything.
        EXPECT_EQ(c.Take(), "\r-");
        EXPECT_EQ(c.Type("\r"), "\r-");
    });
    EXPECT_FALSE(r.fatal);
}

TEST(ConsolePort, RestartCharacterPostsTheRequestOnceAndStaysInTheLine) {
    const auto r = drvtest::OnBoard([] {
        // The shutdown state lasts beyond one test. Without the reset, a restart requested earlier
        // could suppress the single message counted here.
        SIG_ShutdownResetForTest();
        Console c;
        c.Type("^^");
        // Two restart characters arrive in one delivery, yet only one request may be posted. It is
        // addressed to the task's queue and is no reply, so Pump notes it in others.
        EXPECT_EQ(std::count(c.others.begin(), c.others.end(), PERS_MSG_ID_BLOCKED), 1);
        EXPECT_EQ(c.Type("\r"), "{C01}\r-");  // "^^" stayed in the line and reached the parser
    });
    EXPECT_FALSE(r.fatal);
}

TEST(ConsolePort, FullTransmitBufferDropsTheRestWithoutWaiting) {
    const auto r = drvtest::OnBoard([] {
        Console c;
        // With room for three bytes, "abc" is written while "def" and the closing carriage return
        // are lost. The console neither waits for space nor sends the remainder later.
        c.port.tx_space = 3;
        SICCTM_SendTextReply(1, "abcdef");
        EXPECT_EQ(c.Take(), "abc");
    });
    EXPECT_FALSE(r.fatal);
}

}  // namespace

}  // namespace console_test
