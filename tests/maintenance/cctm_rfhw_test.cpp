// The RF hardware, measurement and statistics test commands on the board
// models with the DSP booted: each handler runs on a parsed line in the "CP
// task"'s place; its answer is rendered as the console renders it, the
// reply parts it posts ahead are collected from the "PERS task"'s queue,
// and its effects are read where they land (the transmit sequence, the
// hardware timers, the analog controls, the DSP link's statistics).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "callproc/transmit/tx_machine.h"
#include "maintenance/cctm_channels.h"
#include "maintenance/cctm_rfhw.h"
#include "maintenance/console.h"
#include "maintenance/console_parse.h"
#include "maintenance/sicctm_reply.h"
#include "pers/pers_testcmd.h"
#include "radio_hw/dsp_diag.h"
#include "radio_hw/fpga.h"
#include "radio_hw/rf_control.h"
#include "radio_hw/rf_paths.h"
#include "radio_hw/rh_console.h"
#include "system/os_identity.h"
#include "tests/radio_hw/rf_support.h"

namespace cctm_rfhw_test {

namespace {

using dsptest::Dsp;

// A list's reply names its continuation, which the console (not run
// here) takes up: shown as its first line and "+".
std::string Render(const SICCTM_ReplyBody& body) {
    if (body.continuation) return std::string(sidata_GetString(&body.results)) + "+";
    char text[2048] = {};
    uint16_t length = 0;
    if (body.status != SICCTM_STATUS_REPLY) {
        CONSOLE_FormatEndOfReply(body.status, &length, text);
        return std::string(text, length);
    }
    CONSOLE_RenderReply(&body, &length, text);
    return std::string(text, length);
}

struct Answer {
    uint32_t status;
    uint8_t final_part;
    std::string own;
    std::vector<std::string> parts;  // rendered replies posted ahead (or later)
    std::vector<uint16_t> to_cp;     // message numbers posted to the "CP task"
};

std::vector<std::string> Parts() {
    std::vector<std::string> parts;
    drvtest::TakeMessages(OS_TASK_PERS, [&](OS_Message* m) {
        if (m->number != SICCTM_MSG_REPLY) return;
        const SICCTM_ReplyBody& body = reinterpret_cast<SICCTM_Reply*>(m)->body;
        // A list's first part names its continuation, which the console
        // (not run here) would take up: only its text is kept.
        parts.push_back(body.continuation ? std::string(sidata_GetString(&body.results)) : Render(body));
    });
    return parts;
}

// Parses the line (as typed, without the CR) and runs the handler on it.
Answer Type(SICCTM_CommandHandler* handler, const char* line) {
    SICCTM_Request request;
    std::memset(&request, 0, sizeof request);
    EXPECT_EQ(CONSOLE_ParseCommandLine(line, &request), 0u) << line;
    SICCTM_ReplyBody reply;
    SICCTM_InitReplyBody(&reply, request.command);
    reply.status = SICCTM_STATUS_UNSET;
    handler(&request, &reply);
    Answer a{reply.status, reply.final_part, Render(reply), Parts(), {}};
    drvtest::TakeMessages(OS_TASK_CP, [&](OS_Message* m) { a.to_cp.push_back(m->number); });
    return a;
}

TEST(CctmRfhw, StatusesAndTexts) {
    const auto r = rftest::OnRf([] {
        struct Row {
            SICCTM_CommandHandler* handler;
            const char* line;
            const char* own;
        };
        const Row rows[] = {
            {&CCTM_PulseRfControls, "296 500", "{C01}\r-"},  // the factory board is variant 1
            {&CCTM_AudioPeaks, "49 2", "{C02}\r-"},
            {&CCTM_HardwareTimers, "330 106 10", "{C02}\r-"},  // readable, not one of the ten timers
            {&CCTM_HardwareTimers, "330 204 4001", "{C02}\r-"},
            {&CCTM_HardwareTimers, "330 205 5334", "{C02}\r-"},
            {&CCTM_HardwareTimers, "330 99", "{C02}\r-"},
            {&CCTM_TxPowerLevel, "326 6", "{C02}\r-"},
            {&CCTM_NoFacility, "318", "{C01}\r-"},
            {&CCTM_CurrentSense, "328", "No current sense installed.\r-"},
            {&CCTM_ControlField, "30", "\r-"},
        };
        for (const Row& row : rows) EXPECT_EQ(Type(row.handler, row.line).own, row.own) << row.line;
        EXPECT_EQ(Type(&CCTM_HexText902, "902 A1").own, "{C01}\r-");

        // Values the console's forms already refuse.
        for (const char* line : {"114 1024", "331 256", "150 2"}) {
            SICCTM_Request request;
            EXPECT_EQ(CONSOLE_ParseCommandLine(line, &request), SICCTM_STATUS_BAD_PARAMS) << line;
        }
        // 330 without values starts the timer list (the console pages on).
        const Answer help = Type(&CCTM_HardwareTimers, "330");
        EXPECT_TRUE(help.parts.empty());
        EXPECT_EQ(help.own, "TXRX_HARDWARE_TIMER\r+");
        // A write in range is read back (the counts round to the nearest us).
        EXPECT_EQ(Type(&CCTM_HardwareTimers, "330 205 1000").own, "\r-");
        EXPECT_EQ(Type(&CCTM_HardwareTimers, "330 205").own, " 1000\r-");
        EXPECT_EQ(Type(&CCTM_HardwareTimers, "330 106").status, SICCTM_STATUS_REPLY);

        // 30/31 and 383/384 write their two-bit fields of the board control register.
        Type(&CCTM_ControlField, "31");
        Type(&CCTM_ControlField, "383");
        const uint32_t ctrl = HAL_Read32(BOARD_CTRL_REGISTER);
        EXPECT_EQ(ctrl >> 30 & 3, 2u);
        EXPECT_EQ(ctrl >> 28 & 3, 1u);
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

// 49: the stored peaks of settings item 71 and, with 0, the DSP's current
// ones (request 98: baseband, receive vocoder, a third value not shown,
// transmit vocoder), each as a text part ahead of the empty own reply.
TEST(CctmRfhw, AudioPeaks) {
    const auto r = rftest::OnRf([] {
        // The model answers the returned items with zeros.
        Dsp().ClearLog();
        const Answer current = Type(&CCTM_AudioPeaks, "49 0");
        EXPECT_EQ(current.own, "\r-");
        EXPECT_EQ(current.parts, (std::vector<std::string>{"Current : Baseband peak   0 out of 500\r",
                                                            "Current : Rx Vocoder peak    0 out of 20000\r",
                                                            "Current : Tx Vocoder peak    0 out of 20000\r"}));
        ASSERT_EQ(Dsp().CountRequests(98), 1u);
        EXPECT_EQ(Dsp().LastRequest(98)->items.size(), 4u);
        const Answer stored = Type(&CCTM_AudioPeaks, "49");
        ASSERT_EQ(stored.parts.size(), 3u);
        EXPECT_EQ(stored.parts[0].rfind("Peak : Baseband = ", 0), 0u) << stored.parts[0];
        EXPECT_EQ(stored.parts[2].rfind("Peak : Tx Vocoder = ", 0), 0u) << stored.parts[2];
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

// 33: during a test transmission only the text, status 0 (no trailer);
// otherwise the sequence is prepared, command 18 awaited and 0x1804 posted.
TEST(CctmRfhw, KeyedTestTransmission) {
    const auto r = rftest::OnRf([] {
        const IOTXRX_TxRecord rec{440000000, 0, 0};
        IOTXRX_SequenceObject* tx = IOTXRX_CreateTxObject(&rec);
        IOTXRX_ApplyTxRecord(tx, &rec);
        drvtest::RunCalls(OS_TASK_IO_HI);
        SICCTM_SetAwaitedCommand(0);

        CP_SetTxStateForTest(1);
        const Answer busy = Type(&CCTM_TestTransmit, "33");
        EXPECT_EQ(busy.own, "Already in Tx Mode\r-");
        EXPECT_EQ(busy.final_part, 1);
        EXPECT_TRUE(busy.to_cp.empty());
        EXPECT_EQ(SICCTM_GetAwaitedCommand(), 0u);
        CP_SetTxStateForTest(0);

        // A scan or vote test of the channel commands running: refused by text.
        CCTM_SetScanTestRunningForTest(1);
        const Answer group = Type(&CCTM_TestTransmit, "33");
        EXPECT_EQ(group.own, "Cannot Tx while Group Active\r-");
        EXPECT_TRUE(group.to_cp.empty());
        CCTM_ChannelsResetForTest();

        IOTXRX_SequenceObject* s = IOTXRX_GetTxSequence();
        if (s == nullptr) GTEST_SKIP() << "no current transmit sequence";
        for (const char* line : {"331 7", "332 8", "304 9", "114 700"}) EXPECT_EQ(Type(&CCTM_SequenceTrim, line).own, "\r-");
        EXPECT_EQ(Type(&CCTM_SequenceTrim, "114").own, " 700\r-");
        EXPECT_EQ(Type(&CCTM_SequenceTrim, "331").own, " 7\r-");

        const Answer start = Type(&CCTM_TestTransmit, "33 1");
        EXPECT_EQ(start.status, SICCTM_STATUS_REPLY);
        EXPECT_EQ(start.final_part, 0);  // the transmission's completion closes it
        EXPECT_EQ(start.to_cp, std::vector<uint16_t>{CCTM_MSG_TEST_TX});
        EXPECT_EQ(SICCTM_GetAwaitedCommand(), CCTM_TEST_TX_ID);
        for (const char* line : {"331", "332", "304", "114"}) EXPECT_EQ(Type(&CCTM_SequenceTrim, line).own, " 0\r-") << line;
        SICCTM_SetAwaitedCommand(0);
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

// 150 1 twice keeps the counters of the first start; 150 shows six lines.
TEST(CctmRfhw, RoundTripStatistics) {
    const auto r = rftest::OnRf([] {
        EXPECT_EQ(Type(&CCTM_RoundTripStats, "150 1").own, "\r-");
        // One echo of the DSP's answer to the probe.
        std::vector<uint8_t> echo;
        for (uint16_t i = 0; i < 9; ++i) {
            const uint16_t v = static_cast<uint16_t>(DSP_LinkTestBase() + DSP_ECHO_OFFSET + i);
            echo.push_back(static_cast<uint8_t>(v >> 8));
            echo.push_back(static_cast<uint8_t>(v));
        }
        DSP_LinkTestOnEcho(echo.data());
        DSP_LinkTestStats first{};
        DSP_LinkTestGetStats(&first);
        EXPECT_EQ(Type(&CCTM_RoundTripStats, "150 1").own, "\r-");
        DSP_LinkTestStats again{};
        DSP_LinkTestGetStats(&again);
        EXPECT_GT(first.echoes, 0u);
        EXPECT_GE(again.echoes, first.echoes);  // a restart would have zeroed them
        EXPECT_LE(again.shortest_us, first.shortest_us);
        const Answer shown = Type(&CCTM_RoundTripStats, "150");
        ASSERT_EQ(shown.parts.size(), 6u);
        EXPECT_EQ(shown.parts[0].rfind("Number of Messages Received = " + std::to_string(again.echoes), 0), 0u)
            << shown.parts[0];
        EXPECT_EQ(Type(&CCTM_RoundTripStats, "150 0").own, "\r-");
        drvtest::RunCalls(OS_TASK_CP);
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

// 296 on a variant-2 board of RF class 2: control 10 takes the value, and
// about 60 ms later both controls are back to 0 and the reply holds 1.
TEST(CctmRfhw, PulseOnVariantTwo) {
    const auto r = rftest::OnRf([] {
        OS_SetBoardCode("QXDB4-PUC2-K1");
        ASSERT_TRUE(IOTXRX_HasRfClass2());
        const Answer a = Type(&CCTM_PulseRfControls, "296 500");
        EXPECT_EQ(a.status, SICCTM_STATUS_REPLY);
        EXPECT_EQ(a.final_part, 0);
        EXPECT_EQ(FPGA_GetAnalogControl(10), 500u);
        EXPECT_EQ(FPGA_GetAnalogControl(9), 0u);
        std::vector<std::string> later;
        for (int i = 0; i < 10 && later.empty(); ++i) {
            dsptest::Settle(10);
            drvtest::RunCalls(OS_TASK_IO_HI);
            later = Parts();
        }
        EXPECT_EQ(later, std::vector<std::string>{" 1\r-"});
        EXPECT_EQ(FPGA_GetAnalogControl(10), 0u);
        rftest::SetBoard();
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

}  // namespace

}  // namespace cctm_rfhw_test
