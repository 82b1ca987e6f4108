// The DSP debug, link test and audio test commands with the DSP booted:
// each handler runs on a parsed line in the "CP task"'s place; the DSP's
// requests are read from its model's log and the reply parts from the
// "PERS task"'s queue.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "callproc/audio/cp_audio_routes.h"
#include "callproc/transmit/tx_machine.h"
#include "drivers/audio_route.h"
#include "maintenance/cctm_async.h"
#include "maintenance/cctm_dsp.h"
#include "maintenance/console.h"
#include "maintenance/console_parse.h"
#include "maintenance/sicctm_reply.h"
#include "pers/pers_rxgate.h"
#include "pers/pers_testcmd.h"
#include "tests/maintenance/cctm_test_support.h"
#include "tests/radio_hw/dsp_support.h"

namespace cctm_dsp_test {

namespace {

using cctmtest::Answer;
using cctmtest::Parts;
using cctmtest::Type;
using dsptest::Dsp;

// The u16 values of each logged request with this id.
std::vector<std::vector<uint16_t>> Sent(uint16_t id) {
    std::vector<std::vector<uint16_t>> out;
    for (const auto& r : Dsp().requests()) {
        if (r.id == id) out.push_back(dsptest::Words(r));
    }
    return out;
}

TEST(CctmDsp, SettingsAndReadOnce) {
    const auto r = dsptest::OnDsp([] {
        CCTM_DspResetForTest();
        Dsp().ClearLog();
        struct Row {
            const char* line;
            const char* own;
            std::vector<std::vector<uint16_t>> sent;
        };
        const Row rows[] = {
            {"321 99", "{C02}\r-", {}},
            {"321 131", "\r-", {{131}}},
            {"321 1", "\r-", {{119}, {1}}},
            {"321 0", "\r-", {{0}}},
        };
        for (const Row& row : rows) {
            Dsp().ClearLog();
            EXPECT_EQ(Type(&CCTM_DspSetting123, row.line).own, row.own) << row.line;
            EXPECT_EQ(Sent(123), row.sent) << row.line;
        }
        // 705 1 reads request 120 once; after 705 0 it reads again.
        Dsp().ClearLog();
        const std::string first = Type(&CCTM_DspValueOnce, "705 1").own;
        EXPECT_NE(first, "\r-");
        EXPECT_EQ(Type(&CCTM_DspValueOnce, "705 1").own, "\r-");
        EXPECT_EQ(Dsp().CountRequests(120), 1u);
        EXPECT_EQ(Type(&CCTM_DspValueOnce, "705 0").own, "\r-");
        EXPECT_EQ(Type(&CCTM_DspValueOnce, "705 1").own, first);
        EXPECT_EQ(Dsp().CountRequests(120), 2u);
        // 392 writes request 7, reads request 2.
        Dsp().ClearLog();
        EXPECT_EQ(Type(&CCTM_DspValue2, "392 10085").own, "\r-");
        EXPECT_EQ(Sent(7), (std::vector<std::vector<uint16_t>>{{10085}}));
        EXPECT_EQ(Type(&CCTM_DspValue2, "392").status, SICCTM_STATUS_REPLY);
        EXPECT_EQ(Dsp().CountRequests(2), 1u);
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

// 323 with a path and point E sets both selections to (path, 4); a point
// outside A, B, E, H is refused; 324 defaults to index 3.
TEST(CctmDsp, TapSelections) {
    const auto r = dsptest::OnDsp([] {
        CCTM_AsyncResetForTest();
        EXPECT_EQ(Type(&CCTM_TapA, "323 R1 E").own, "\r-");
        EXPECT_EQ(CCTM_GetTapA()->point, 1u);
        EXPECT_EQ(CCTM_GetTapA()->index, 4u);
        EXPECT_EQ(CCTM_GetTapB()->point, 1u);
        EXPECT_EQ(CCTM_GetTapB()->index, 4u);
        EXPECT_EQ(Type(&CCTM_TapA, "323 R2 C").own, "{C02}\r-");
        EXPECT_EQ(Type(&CCTM_TapB, "324 T1 A").own, "{C02}\r-");
        EXPECT_EQ(Type(&CCTM_TapB, "324 T1").own, "\r-");
        EXPECT_EQ(CCTM_GetTapB()->point, 18u);
        EXPECT_EQ(CCTM_GetTapB()->index, 3u);
        EXPECT_EQ(Type(&CCTM_TapA, "323").own, "\r-");
        EXPECT_EQ(CCTM_GetTapA()->point, CCTM_TAP_NONE);
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

// 137: request 125, then either the DSP's message 86 or, 2000 ms later, the
// timeout text closes the exchange; refused during a test transmission.
TEST(CctmDsp, RoundTrip) {
    const auto r = dsptest::OnDsp([] {
        CCTM_AsyncResetForTest();
        Parts();
        CP_SetTxStateForTest(1);
        EXPECT_EQ(Type(&CCTM_DspRoundTrip, "137").own, "{C03}\r-");
        CP_SetTxStateForTest(0);
        Dsp().ClearLog();
        const Answer a = Type(&CCTM_DspRoundTrip, "137");
        EXPECT_EQ(a.final_part, 0);
        EXPECT_EQ(Dsp().CountRequests(125), 1u);
        std::vector<std::string> parts;
        for (int i = 0; i < 250 && parts.empty(); ++i) {
            dsptest::Settle(1);
            drvtest::RunCalls(OS_TASK_CP);
            parts = Parts();
        }
        EXPECT_EQ(parts, std::vector<std::string>{"DSP response timeout.\r-"});
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

// 701: two values go to the DSP as request 96; one value is the boost
// override; none lists the help.
TEST(CctmDsp, DebugCommand) {
    const auto r = dsptest::OnDsp([] {
        Dsp().ClearLog();
        EXPECT_EQ(Type(&CCTM_DspDebug, "701 -5 7").own, "\r-");
        EXPECT_EQ(Sent(96), (std::vector<std::vector<uint16_t>>{{0xFFFB, 7}}));
        EXPECT_EQ(Type(&CCTM_DspDebug, "701 16384").own, "\r-");
        EXPECT_EQ(Dsp().CountRequests(96), 1u);
        // The help's own reply is the first of its parts: rendering it leaves
        // the console waiting for the next one, so the console starts and
        // ends this fresh.
        CONSOLE_ResetForTest();
        const Answer help = Type(&CCTM_DspDebug, "701");
        EXPECT_EQ(help.status, SICCTM_STATUS_REPLY);
        EXPECT_EQ(help.own.rfind("DSP_DEBUG_COMMAND", 0), 0u) << help.own;
        CONSOLE_ResetForTest();
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

// 322 fills the test-tone slot (mode 5, the frequency typed in tenths of
// Hz) or clears it (request 31); only point F goes with a tone. 138 picks
// output routing mode 1 or 2 (request 122 with 0 or 1). 348/349 set and
// clear bit 7 of codec image byte 97.
TEST(CctmDsp, TestToneRoutingAndCodecBit) {
    const auto r = dsptest::OnDsp([] {
        struct Row {
            SICCTM_CommandHandler* handler;
            const char* line;
            const char* own;
            uint16_t id;
            std::vector<std::vector<uint16_t>> sent;
        };
        const Row rows[] = {
            {&CCTM_TestTone, "322 R1 5000 100", "\r-", 28, {{1, 5, 500, 100}}},
            {&CCTM_TestTone, "322 T2 F 10 7", "\r-", 28, {{19, 5, 1, 7}}},
            {&CCTM_TestTone, "322 R1 E 5000 100", "{C02}\r-", 28, {}},
            {&CCTM_TestTone, "322", "\r-", 31, {{}}},
            {&CCTM_OutputRouting, "138 0", "\r-", 122, {{0}}},
            {&CCTM_OutputRouting, "138 1", "\r-", 122, {{1}}},
            {&CCTM_OutputRouting, "138 2", "{C02}\r-", 122, {}},
        };
        for (const Row& row : rows) {
            Dsp().ClearLog();
            EXPECT_EQ(Type(row.handler, row.line).own, row.own) << row.line;
            EXPECT_EQ(Sent(row.id), row.sent) << row.line;
            for (uint32_t task : {OS_TASK_BLUETOOTH_MAIN, OS_TASK_PERS}) drvtest::TakeMessages(task, [](OS_Message*) {});
        }
        EXPECT_EQ(Type(&CCTM_CodecReg97, "348").own, "\r-");
        EXPECT_EQ(IO_CodecImageByte(97) & 0x80, 0x80);
        EXPECT_EQ(Type(&CCTM_CodecReg97, "349").own, "\r-");
        EXPECT_EQ(IO_CodecImageByte(97) & 0x80, 0);
        // 381 subscribes and unsubscribes the state reporter.
        EXPECT_EQ(Type(&CCTM_StateReport, "381 1").own, "\r-");
        EXPECT_EQ(Type(&CCTM_StateReport, "381 0").own, "\r-");
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

// 20 and 21 force the receive-audio gate closed and open; 24 and 26 reset
// the audio requests, tell the "PERS task" (0x0C2B, 0x0C2D) and select gate
// variant 9 or 10; 110 sets the volume byte and marks the audio settings
// changed.
TEST(CctmDsp, ServiceModesAndAudioRequests) {
    const auto r = dsptest::OnDsp([] {
        PERS_RxGateResetForTest();
        IO_AudioResetForTest();
        EXPECT_EQ(Type(&CCTM_ServiceMode, "20").own, "\r-");
        EXPECT_EQ(PERS_RxGateGetStateForTest()->forced, 1u);
        EXPECT_EQ(Type(&CCTM_ServiceMode, "21").own, "\r-");
        EXPECT_EQ(PERS_RxGateGetStateForTest()->forced, 2u);
        PERS_SetServiceMode(0);

        struct Row {
            const char* line;
            uint32_t variant;
        };
        for (const Row& row : {Row{"24", 9}, Row{"26", 10}}) {
            drvtest::TakeMessages(OS_TASK_PERS, [](OS_Message*) {});
            EXPECT_EQ(Type(&CCTM_AudioRequestReset, row.line).own, "\r-");
            std::vector<uint16_t> events;
            drvtest::TakeMessages(OS_TASK_PERS, [&](OS_Message* m) { events.push_back(m->number); });
            EXPECT_EQ(events, (std::vector<uint16_t>{CCTM_EVT_AUDIO_RESET_A, CCTM_EVT_AUDIO_RESET_B})) << row.line;
            EXPECT_EQ(PERS_RxGateGetStateForTest()->variant, row.variant) << row.line;
        }

        EXPECT_EQ(IO_AudioSettingChanged(), 0);
        EXPECT_EQ(Type(&CCTM_AudioRequestByte, "110 7").own, "\r-");
        EXPECT_EQ(IO_AudioSettingChanged(), 1);
        IO_AudioResetForTest();
        PERS_RxGateResetForTest();
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

// 18 enters audio route B, 19 leaves it.
TEST(CctmDsp, AudioRouteB) {
    const auto r = dsptest::OnDsp([] {
        EXPECT_EQ(Type(&CCTM_SelectRouteB, "18").own, "\r-");
        EXPECT_EQ(CP_GetAudioRouteBlock()->routeBOn, 1);
        EXPECT_EQ(Type(&CCTM_LeaveRouteB, "19").own, "\r-");
        EXPECT_EQ(CP_GetAudioRouteBlock()->routeBOn, 0);
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

// 32: command 17 awaited and the path-test request posted to the "CP task".
TEST(CctmDsp, PathTestToCallProcessing) {
    const auto r = dsptest::OnDsp([] {
        SICCTM_SetAwaitedCommand(0);
        const Answer a = Type(&CCTM_PathTest, "32");
        EXPECT_EQ(a.final_part, 0);
        EXPECT_EQ(SICCTM_GetAwaitedCommand(), CCTM_PATH_TEST_ID);
        std::vector<std::vector<uint8_t>> bodies;
        drvtest::TakeMessages(OS_TASK_CP, [&](OS_Message* m) {
            if (m->number != CCTM_MSG_PATH_TEST) return;
            const auto* b = reinterpret_cast<const uint8_t*>(m + 1);
            bodies.emplace_back(b, b + (m->length - sizeof(OS_Message)));
        });
        EXPECT_EQ(bodies, (std::vector<std::vector<uint8_t>>{{0, 0, 0, 7, 0, 0x10, 0, 0}}));
        SICCTM_SetAwaitedCommand(0);
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

}  // namespace

}  // namespace cctm_dsp_test
