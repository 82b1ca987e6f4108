// The test console's command handlers where the radio-sim console cannot
// reach them: a fresh identifier store, the reception report, the console
// lines of other modules, the DSP debug answer racing its timeout, the
// modem test's receive display and gate, the accumulator and the audio
// taps. Each handler runs on a parsed line; what it posts and answers is
// rendered as the console renders it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "callproc/core/cp_dsp_glue.h"
#include "drivers/audio_route.h"
#include "drivers/audio_services.h"
#include "maintenance/cctm_async.h"
#include "maintenance/cctm_diag.h"
#include "maintenance/cctm_info.h"
#include "maintenance/cctm_lines.h"
#include "maintenance/cctm_modem.h"
#include "maintenance/cctm_toneseq.h"
#include "maintenance/console.h"
#include "maintenance/console_parse.h"
#include "maintenance/sicctm_reply.h"
#include "net/portmgr.h"
#include "pers/pers_rxgate.h"
#include "pers/pers_testcmd.h"
#include "signalling/codeword/sig_owner.h"
#include "signalling/stun/sig_stun.h"
#include "storage/flash.h"
#include "storage/flash_status.h"
#include "system/be_bytes.h"
#include "system/os_identity.h"
#include "system/os_time.h"
#include "system/os_timer.h"
#include "system/smlog.h"
#include "tests/maintenance/cctm_test_support.h"
#include "tests/drivers/driver_support.h"
#include "tests/support/fake_port.h"

namespace cctm_commands_test {

namespace {

using cctmtest::Render;

// The replies posted to the "PERS task" since the last take, rendered.
std::vector<std::string> Posted(std::vector<uint32_t>* commands = nullptr) {
    std::vector<std::string> out;
    drvtest::TakeMessages(OS_TASK_PERS, [&](OS_Message* m) {
        if (m->number != SICCTM_MSG_REPLY) return;
        const SICCTM_ReplyBody& body = reinterpret_cast<SICCTM_Reply*>(m)->body;
        out.push_back(Render(body));
        if (commands != nullptr) commands->push_back(body.command);
    });
    return out;
}

struct Answer {
    std::vector<std::string> posted;  // unsolicited parts, in order
    uint32_t status;
    uint8_t final_part;
    std::string own;  // the handler's own reply as rendered
};

// Parses the line (as typed, without the CR) and runs the handler on it.
Answer Type(SICCTM_CommandHandler* handler, const char* line) {
    SICCTM_Request request;
    std::memset(&request, 0, sizeof request);
    EXPECT_EQ(CONSOLE_ParseCommandLine(line, &request), 0u) << line;
    SICCTM_ReplyBody reply;
    SICCTM_InitReplyBody(&reply, request.command);
    reply.status = SICCTM_STATUS_UNSET;
    handler(&request, &reply);
    Answer a{Posted(), reply.status, reply.final_part, Render(reply)};
    return a;
}

TEST(CctmIdentity, IdentifierWordsOnAFreshDevice) {
    const auto r = drvtest::OnBoard([] {
        // Open: the lock state reads 0.
        Answer a = Type(&CCTM_UniqueIdLock, "140");
        EXPECT_EQ(a.posted, std::vector<std::string>{" 0\r"});
        EXPECT_EQ(a.status, SICCTM_STATUS_REPLY);
        // Programmed and read back, upper word first.
        EXPECT_EQ(Type(&CCTM_UniqueId, "139 0123456789abcdef").status, SICCTM_STATUS_REPLY);
        EXPECT_EQ(OS_ReadOtpValue(), 0x0123456789ABCDEFull);
        EXPECT_EQ(Type(&CCTM_UniqueId, "139").posted, std::vector<std::string>{"0123456789ABCDEF\r"});
        // An identifier of 0 is no identifier.
        EXPECT_EQ(Type(&CCTM_UniqueId, "139 0000000000000000").status, SICCTM_STATUS_REPLY);
        a = Type(&CCTM_UniqueId, "139");
        EXPECT_TRUE(a.posted.empty());
        EXPECT_EQ(a.own, "{C01}\r-");
        // The lock word must be given in capitals; then the words stay locked.
        EXPECT_EQ(Type(&CCTM_UniqueIdLock, "140 wubljb").own, "{C02}\r-");
        EXPECT_FALSE(OS_IsOtpLocked());
        EXPECT_EQ(Type(&CCTM_UniqueIdLock, "140 WUBLJB").status, SICCTM_STATUS_REPLY);
        EXPECT_TRUE(OS_IsOtpLocked());
        EXPECT_EQ(Type(&CCTM_UniqueIdLock, "140").posted, std::vector<std::string>{" 1\r"});
        EXPECT_EQ(Type(&CCTM_UniqueId, "139 0123456789ABCDEF").own, "{C03}\r-");
        EXPECT_EQ(Type(&CCTM_UniqueIdLock, "140 WUBLJB").own, "{C03}\r-");
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// Typed 11: the value picks the console port's settings code (0 -> 5,
// 1 -> 7, 2 -> 6, 3 -> 11); the answer waits for the change.
TEST(CctmIdentity, ConsoleSpeedSetsTheCodeOfItsValue) {
    const auto r = drvtest::OnBoard([] {
        boardstart::InitTaskQueue(OS_TASK_SISCM_LOW_LATENCY);  // the port manager's calls run here
        fakeport::FakePort port;
        PORTMGR_ResetForTest();
        CONSOLE_ResetForTest();
        fakeport::InitFake(&port, 0);
        PORTMGR_TestSetPort(0, PORTMGR_NO_FUNCTION, &port.header);
        PORTMGR_BindService(0, CONSOLE_FUNCTION, &CONSOLE_ServiceOps);
        const struct {
            const char* line;
            uint8_t code;
        } cases[] = {{"11 0", 5}, {"11 1", 7}, {"11 2", 6}, {"11 3", 11}};
        for (const auto& c : cases) {
            const Answer a = Type(&CCTM_ConsoleSpeed, c.line);
            EXPECT_EQ(a.final_part, 0) << c.line;
            drvtest::RunCalls(OS_TASK_SISCM_LOW_LATENCY);
            EXPECT_EQ(port.settings.baud_code, c.code) << c.line;
        }
        PORTMGR_ResetForTest();
        CONSOLE_ResetForTest();
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

// Typed 595: a client mode other than E or D is named back; file operations
// reach only names under "SMLOG/".
TEST(CctmDiag, EventLoggingChecksItsArguments) {
    const auto r = drvtest::OnBoard([] {
        Answer a = Type(&CCTM_EventLogging, "595 setclientautostart 1 X");
        EXPECT_EQ(a.posted, std::vector<std::string>{"Invalid param X\r"});
        a = Type(&CCTM_EventLogging, "595 setclientautostart 1");
        EXPECT_EQ(a.posted, std::vector<std::string>{"Missing parameters\r"});
        a = Type(&CCTM_EventLogging, "595 setclientautostart 99 E");
        EXPECT_EQ(a.posted, std::vector<std::string>{"Invalid Client ID\r"});
        for (const char* mode : {"E", "D"}) {
            a = Type(&CCTM_EventLogging, (std::string("595 setclientautostart 1 ") + mode).c_str());
            ASSERT_EQ(a.posted.size(), 1u) << mode;
            EXPECT_EQ(a.posted[0].rfind(mode[0] == 'E' ? "Enabled " : "Disabled ", 0), 0u) << a.posted[0];
            EXPECT_EQ(SMLOG_IsTypeEnabled(1), mode[0] == 'E');
        }
        EXPECT_EQ(Type(&CCTM_EventLogging, "595 rm err/1").own, "{C02}\r-");
        EXPECT_EQ(Type(&CCTM_EventLogging, "595 cat other/file b").own, "{C02}\r-");
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// Typed 520 NO_STUN, TX_STUN and FULL_STUN set the run-time stun state 0,
// 1 and 2 (as the stun listeners are told).
std::vector<uint32_t> g_stun_states;
TEST(CctmLines, StunKeywordsSetTheRunTimeState) {
    const auto r = drvtest::OnBoard([] {
        SIG_StunResetForTest();
        g_stun_states.clear();
        SIG_AddStunListener([](const uint32_t* state) { g_stun_states.push_back(*state); });
        for (const char* line : {"520 TX_STUN", "520 FULL_STUN", "520 NO_STUN"}) {
            EXPECT_EQ(Type(&CCTM_StunControl, line).posted, std::vector<std::string>{"Operation succeeded\r"}) << line;
        }
        EXPECT_EQ(g_stun_states, (std::vector<uint32_t>{1, 2, 0}));
        SIG_StunResetForTest();
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

TEST(CctmIdentity, ReceptionRecordPrintedOnceThenZeros) {
    const auto r = drvtest::OnBoard([] {
        CCTM_InfoResetForTest();
        struct {
            OS_Message header;
            uint8_t body[CCTM_REPORT_BYTES - sizeof(OS_Message)];
        } m{};
        m.header = {CCTM_REPORT_BYTES, 0x0C37, OS_MSG_KIND_QUEUED};
        uint8_t* b = reinterpret_cast<uint8_t*>(&m);
        be::Put32(b + CCTM_REPORT_THIRD_AT, 3);
        be::Put32(b + CCTM_REPORT_SECOND_AT, 2);
        be::Put32(b + CCTM_REPORT_FIRST_AT, 0xFFFFFFFF);  // shown signed
        std::memcpy(b + CCTM_REPORT_TEXT12_AT, "12345", 5);
        std::memcpy(b + CCTM_REPORT_TEXT2_AT, "AB", 2);
        SICCTM_OnTxTest0C37(&m.header);
        EXPECT_EQ(Type(&CCTM_LastReception, "503").posted, std::vector<std::string>{" 3 12345 AB 2 -1\r"});
        EXPECT_EQ(Type(&CCTM_LastReception, "503").posted, std::vector<std::string>{" 0 0 0 0 0\r"});
    });
    EXPECT_FALSE(r.fatal);
}

TEST(CctmIdentity, PendingStatusBytesInTheirOrder) {
    const auto r = drvtest::OnBoard([] {
        // An erase gives the flash driver a last job to report.
        ASSERT_TRUE(FLASH_EraseSectorRam(1, 0));
        const uint64_t v = FLASH_GetPendingStatus();
        EXPECT_NE(v, 0u);
        const Answer a = Type(&CCTM_FlashPendingStatus, "134");
        char expect[20];
        const int order[8] = {6, 7, 4, 5, 2, 3, 0, 1};
        for (int i = 0; i < 8; ++i) std::snprintf(expect + 2 * i, 3, "%02X", static_cast<unsigned>((v >> (8 * order[i])) & 0xFF));
        EXPECT_EQ(a.own, std::string(expect) + "\r-");
    });
    EXPECT_FALSE(r.fatal);
}

TEST(CctmConsoleLines, SystemErrorRecordsMmiValuesAndTextLines) {
    const auto r = drvtest::OnBoard([] {
        struct {
            OS_Message header;
            uint8_t body[CCTM_SYSERR_RECORD_BYTES - sizeof(OS_Message)];
        } m{};
        m.header = {CCTM_SYSERR_RECORD_BYTES, 0x1CF1, OS_MSG_KIND_QUEUED};
        uint8_t* b = reinterpret_cast<uint8_t*>(&m);
        std::vector<uint32_t> ids;
        SICCTM_OnTest1CF1(&m.header);
        EXPECT_EQ(Posted(&ids), (std::vector<std::string>{"CH: No System Errors Dumped\r", "\r-"}));
        be::Put32(b + CCTM_SYSERR_CODE_AT, 0x1234);
        be::Put16(b + CCTM_SYSERR_LINE_AT, 321);
        b[CCTM_SYSERR_TASK_AT] = static_cast<uint8_t>(OS_TASK_CP);
        be::Put32(b + CCTM_SYSERR_AUX1_AT, 1);
        be::Put32(b + CCTM_SYSERR_AUX2_AT, 0xABCDEF01);
        std::memcpy(b + CCTM_SYSERR_FILE_AT, "cp_task.c", 9);
        SICCTM_OnTest1CF1(&m.header);
        const std::vector<std::string> lines = Posted(&ids);
        ASSERT_EQ(lines.size(), 7u);
        EXPECT_EQ(lines[0], "CH: System Error Dump\r");
        EXPECT_EQ(lines[1], "System Error:  0x00001234\r");
        EXPECT_EQ(lines[2], " - in File:    cp_task.c\r");
        EXPECT_EQ(lines[3], " - in Line:    321\r");
        EXPECT_EQ(lines[4], " - aux. Info:  0x00000001 0xABCDEF01\r");
        EXPECT_EQ(lines[5].rfind("ActiveTask Id: " + std::to_string(OS_TASK_CP) + " ", 0), 0u) << lines[5];
        EXPECT_EQ(lines[6], "\r-");
        EXPECT_EQ(ids, std::vector<uint32_t>(9, 266));

        // A value from the MMI: one signed value, final.
        m.header.number = 0x1CF3;
        b[CCTM_MMI_VALUE_AT] = 200;
        SICCTM_OnTest1CF3(&m.header);
        ids.clear();
        EXPECT_EQ(Posted(&ids), std::vector<std::string>{" 200\r-"});
        EXPECT_EQ(ids, std::vector<uint32_t>{258});

        // A text line: without its final flag it keeps the console busy
        // (a continuation that asks for nothing but the next line).
        for (uint8_t final_flag : {0, 1}) {
            m.header.number = 0x1D4D;
            b[CCTM_LINE_FINAL_AT] = final_flag;
            be::Put16(b + CCTM_LINE_COUNT_AT, 5);
            std::memcpy(b + CCTM_LINE_TEXT_AT, "hello", 5);
            SICCTM_OnTest1D4D(&m.header);
            OS_Queue* q = OS_GetTaskQueue(OS_TASK_PERS);
            OS_MessageBlock* block = OS_QueueTake(q);
            ASSERT_NE(block, nullptr);
            const auto* reply = reinterpret_cast<const SICCTM_Reply*>(block + 1);
            EXPECT_EQ(reply->body.final_part, final_flag);
            EXPECT_EQ(reply->body.continuation.get() != nullptr, final_flag == 0);
            EXPECT_STREQ(sidata_GetString(&reply->body.results), "hello");
            if (final_flag == 0) {
                SICCTM_ReplyBody next;
                SICCTM_InitReplyBody(&next, 266);
                reply->body.continuation.get()(&next, reply->body.continuation_data);
                EXPECT_EQ(next.final_part, 0);
            }
            OS_MsgDone(q, reply->header.number);
        }
    });
    EXPECT_FALSE(r.fatal);
}

TEST(CctmAsync, DspDebugAnswerAndTimeoutEachPostAndTheFirstDeletesTheTimer) {
    const auto r = drvtest::OnBoard([] {
        OS_TimerStats before{};
        OS_TimerGetStats(&before);
        // The answer first: the timer goes, the answer is the reply.
        CCTM_ArmDspDebugTimeout();
        const uint8_t answer[2] = {0xFF, 0xFE};
        SICCTM_OnDspMessage86(const_cast<uint8_t*>(answer));
        std::vector<uint32_t> ids;
        EXPECT_EQ(Posted(&ids), std::vector<std::string>{" -2\r-"});
        OS_TimerStats after{};
        OS_TimerGetStats(&after);
        EXPECT_EQ(after.live, before.live);
        // The timeout first: its text; the late answer is a further line.
        CCTM_ArmDspDebugTimeout();
        CCTM_OnDspDebugTimeout();
        SICCTM_OnDspMessage86(const_cast<uint8_t*>(answer));
        EXPECT_EQ(Posted(&ids), (std::vector<std::string>{"DSP response timeout.\r-", " -2\r-"}));
        EXPECT_EQ(ids, std::vector<uint32_t>(3, CCTM_DSP_DEBUG_ID));
        OS_TimerGetStats(&after);
        EXPECT_EQ(after.live, before.live);
    });
    EXPECT_FALSE(r.fatal);
}

TEST(CctmAsync, AccumulatorMeanRoundsHalfUpPastThirtyTwoBits) {
    struct Case {
        std::vector<uint32_t> samples;
        uint32_t mean;
    };
    const Case cases[] = {
        {{5}, 5},
        {{1, 2}, 2},                          // 1.5 rounds up
        {{1, 1, 2}, 1},                       // 1.33
        {{0xFFFFFFFF, 0xFFFFFFFF}, 0xFFFFFFFF},  // the sum needs the upper word
        {{0xFFFFFFFF, 0xFFFFFFFF, 0}, 0xAAAAAAAA},
        {{0xFFFFFFFF, 0}, 0x80000000},        // 0x7FFFFFFF.8 rounds up
    };
    for (const Case& c : cases) {
        CCTM_Accumulator acc{7, 7, 7};
        CCTM_AccClear(&acc);
        for (uint32_t s : c.samples) CCTM_AccAdd(&acc, s);
        EXPECT_EQ(CCTM_AccCount(&acc), c.samples.size());
        EXPECT_EQ(CCTM_AccMean(&acc), c.mean);
    }
    CCTM_Accumulator big{0, 0, 0};
    CCTM_AccAdd(&big, 0xFFFFFFFF);
    CCTM_AccAdd(&big, 2);
    EXPECT_EQ(big.upper, 1u);
    EXPECT_EQ(big.lower, 1u);
}

TEST(CctmAsync, TapClearsKeepThePairedSelection) {
    struct Case {
        uint32_t a_index, b_index;
        bool from_a;
        CCTM_TapSelection a, b;
    };
    const Case cases[] = {
        // Clearing from A undoes B's paired selection (index 4) too.
        {1, 4, true, {38, 0, 0}, {38, 3, 2}},
        {1, 2, true, {38, 0, 0}, {9, 2, 3}},
        // Clearing from B undoes A's paired selection.
        {4, 2, false, {38, 0, 0}, {38, 3, 2}},
        {2, 1, false, {7, 2, 3}, {38, 3, 2}},
    };
    for (const Case& c : cases) {
        CCTM_SetTapA(7, c.a_index);
        CCTM_SetTapB(9, c.b_index);
        if (c.from_a) {
            CCTM_ClearTapsFromA();
        } else {
            CCTM_ClearTapsFromB();
        }
        const CCTM_TapSelection* a = CCTM_GetTapA();
        const CCTM_TapSelection* b = CCTM_GetTapB();
        EXPECT_EQ(a->point, c.a.point);
        EXPECT_EQ(a->index, c.a.index);
        EXPECT_EQ(a->mapped, c.a.mapped);
        EXPECT_EQ(b->point, c.b.point);
        EXPECT_EQ(b->index, c.b.index);
        EXPECT_EQ(b->mapped, c.b.mapped);
    }
    CCTM_AsyncResetForTest();
}

void OtherPathAHook() {}

TEST(CctmAsync, PathAAndStateReportsAreUnsolicitedValuesUntilSwitchedOff) {
    const auto r = drvtest::OnBoard([] {
        PERS_RxGateResetForTest();
        // Path A: each change through the hook reports the path's value.
        PERS_SetAudioPathAReport(1);
        PERS_OnAudioPathHookEvent(0);
        std::vector<uint32_t> ids;
        EXPECT_EQ(Posted(&ids), std::vector<std::string>{" 0\r"});  // no prompt
        EXPECT_EQ(ids, std::vector<uint32_t>{CCTM_PATH_A_REPORT_ID});
        PERS_SetAudioPathAReport(0);
        PERS_OnAudioPathHookEvent(0);
        EXPECT_TRUE(Posted().empty());
        PERS_SetAudioPathAHook(&OtherPathAHook);  // the slot was given back
        PERS_ClearAudioPathAHook(&OtherPathAHook);

        // State: a second "on" subscribes once; each word reaches the "CP
        // task" and is reported as 1 or 0.
        CCTM_SetCpStateReport(1);
        CCTM_SetCpStateReport(1);
        PERS_RxGateCallListenersForTest(1);
        EXPECT_TRUE(Posted().empty()) << "reported from the CP task";
        drvtest::RunCalls(OS_TASK_CP);
        ids.clear();
        EXPECT_EQ(Posted(&ids), std::vector<std::string>{" 1\r"});
        EXPECT_EQ(ids, std::vector<uint32_t>{CCTM_STATE_REPORT_ID});
        PERS_RxGateCallListenersForTest(7);
        drvtest::RunCalls(OS_TASK_CP);
        EXPECT_EQ(Posted(), std::vector<std::string>{" 0\r"});
        CCTM_SetCpStateReport(0);
        PERS_RxGateCallListenersForTest(1);
        drvtest::RunCalls(OS_TASK_CP);
        EXPECT_TRUE(Posted().empty());
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// What the tone-sequence player sends to the "CP task", with the virtual
// time of each: "dN" a tone request for digit N, "-" a digit-end event;
// the player's own steps are run as they come.
struct ToneRun {
    std::vector<std::string> events;
    std::vector<uint64_t> at_ms;
    std::vector<std::string> replies;
};

ToneRun PlayTones(const char* dial, uint32_t digit_ms, uint32_t pause_ms) {
    ToneRun run;
    const uint64_t start = OS_GetTimeMs();
    CCTM_ToneSeqSetPeriods(digit_ms, pause_ms);
    CCTM_ToneSeqSetDialString(dial, static_cast<uint32_t>(std::strlen(dial)));
    CCTM_ToneSeqStart();
    for (int tick = 0; tick < 500 && run.replies.empty(); ++tick) {
        OS_Queue* q = OS_GetTaskQueue(OS_TASK_CP);
        while (OS_MessageBlock* b = OS_QueueTake(q)) {
            auto* call = reinterpret_cast<OS_CallMessage*>(b + 1);
            EXPECT_EQ(call->header.number, OS_MSG_CALL);
            auto* fn = reinterpret_cast<OS_CallFunction*>(static_cast<uintptr_t>(call->function));
            const auto* payload = static_cast<const uint8_t*>(call->payload.get());
            if (fn == &CP_OnDspMessage10) {
                run.events.push_back("d" + std::to_string(be::Get16(payload)));
                run.at_ms.push_back(OS_GetTimeMs() - start);
            } else if (call->payload_size != 0) {
                run.events.push_back("-");
                run.at_ms.push_back(OS_GetTimeMs() - start);
            } else {
                fn(call->payload.get());
            }
            OS_MsgDone(q, call->function);
        }
        run.replies = Posted();
        if (run.replies.empty()) cyg_thread_delay(1);
    }
    return run;
}

TEST(CctmToneSequence, PlayerStepsThroughTheDialStringAndEndsWithTheFinalReply) {
    const auto r = drvtest::OnBoard([] {
        struct Case {
            const char* dial;
            std::vector<std::string> events;
            std::string reply;
        };
        const Case cases[] = {
            // A run of pauses gives one digit-end event; the string's end another.
            {"12--A", {"d1", "d2", "-", "d10", "-"}, "\r-"},
            {"", {"-"}, "\r-"},
            // A character that is no tone digit ends the run with {C02}.
            {"3z4", {"d3", "-"}, "{C02}\r-"},
        };
        for (const Case& c : cases) {
            const ToneRun run = PlayTones(c.dial, 50, 100);
            EXPECT_EQ(run.events, c.events) << c.dial;
            EXPECT_EQ(run.replies, std::vector<std::string>{c.reply}) << c.dial;
            EXPECT_FALSE(CCTM_ToneSeqRunningForTest()) << c.dial;
        }
        // Digits are spaced by the digit period, pauses by the pause period
        // (each step a timer tick or so late, as the test pumps the task).
        const ToneRun timed = PlayTones("12--A", 50, 100);
        ASSERT_EQ(timed.at_ms.size(), 5u);
        const auto gap = [&](size_t i) { return timed.at_ms[i + 1] - timed.at_ms[i]; };
        EXPECT_GE(gap(0), 50u);
        EXPECT_LT(gap(0), 80u);
        EXPECT_GE(gap(1), 50u);  // the digit before the pauses
        EXPECT_LT(gap(1), 80u);
        EXPECT_GE(gap(2), 200u);  // two pause steps
        EXPECT_LT(gap(2), 250u);
        CCTM_ToneSeqResetForTest();
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST(CctmModem, ReceiveDisplayWritesStraightToTheConsolePortAndHoldsTheGate) {
    const auto r = drvtest::OnBoard([] {
        CCTM_ModemResetForTest();
        SICCTM_PersResetForTest();
        fakeport::FakePort port;
        fakeport::InitFake(&port, 0);
        CONSOLE_SetPortForTest(&port.header);
        IO_AudioSetModemOption(0x1234);
        EXPECT_EQ(Type(&CCTM_ModemTest, "10 5").status, SICCTM_STATUS_REPLY);
        EXPECT_EQ(CCTM_ModemStateForTest(), CCTM_MODEM_WORDS);
        // Two words as the DSP delivers them (byte count, then the words).
        // Bytes up to 13 pass unchanged (0x0D among them), 0x0E and above
        // outside the printable range are shown in hex.
        const uint8_t body[SIG_RX_WORDS_BODY] = {0, 8, 0x41, 0x07, 0x41, 0xFF, 0x0D, 0x0E, 0x20, 0x7F};
        SIG_DeliverRxWords(const_cast<uint8_t*>(body));
        EXPECT_EQ(std::string(port.written.begin(), port.written.end()), "\n\rA\x07" "A<FF>\r<0E> <7F>");
        // While the test runs only the modem command passes.
        EXPECT_EQ(CCTM_ModemGate(39), 0u);
        EXPECT_EQ(CCTM_ModemGate(1), 1u);
        EXPECT_EQ(Type(&CCTM_ModemTest, "10").status, SICCTM_STATUS_REPLY);
        EXPECT_EQ(CCTM_ModemStateForTest(), CCTM_MODEM_IDLE);
        CONSOLE_SetPortForTest(nullptr);
        IO_AudioSetModemOption(0);
        CCTM_ModemResetForTest();
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

}  // namespace

}  // namespace cctm_commands_test
