// The synthesiser, lock-detect and RF switch test commands on the board
// models with the DSP booted: each handler runs on a parsed line in the "CP
// task"'s place; the reporters' replies are collected from the "PERS
// task"'s queue after the "IO_HI task" has run the registrations.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "maintenance/cctm_synth.h"
#include "maintenance/console.h"
#include "maintenance/console_parse.h"
#include "maintenance/sicctm_reply.h"
#include "radio_hw/fpga.h"
#include "radio_hw/rf_paths.h"
#include "radio_hw/rh_console.h"
#include "radio_hw/rh_test_services.h"
#include "radio_hw/synth.h"
#include "tests/radio_hw/rf_support.h"

namespace cctm_synth_test {

namespace {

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

// Texts of the replies posted to the "PERS task" (a list's first part
// names its continuation, which the console would take up: only its text).
std::vector<std::string> Parts() {
    std::vector<std::string> parts;
    drvtest::TakeMessages(OS_TASK_PERS, [&](OS_Message* m) {
        if (m->number != SICCTM_MSG_REPLY) return;
        const SICCTM_ReplyBody& body = reinterpret_cast<SICCTM_Reply*>(m)->body;
        parts.push_back(body.results.flavour == sidata_FLAVOUR_STRING ? std::string(sidata_GetString(&body.results))
                                                                      : Render(body));
    });
    return parts;
}

std::string Type(SICCTM_CommandHandler* handler, const char* line) {
    SICCTM_Request request;
    std::memset(&request, 0, sizeof request);
    EXPECT_EQ(CONSOLE_ParseCommandLine(line, &request), 0u) << line;
    SICCTM_ReplyBody reply;
    SICCTM_InitReplyBody(&reply, request.command);
    reply.status = SICCTM_STATUS_UNSET;
    handler(&request, &reply);
    return Render(reply);
}

TEST(CctmSynth, ReferenceOffsetOverride) {
    const auto r = rftest::OnRf([] {
        EXPECT_EQ(Type(&CCTM_RefOffset, "407 x"), "{C02}\r-");
        EXPECT_EQ(Type(&CCTM_RefOffset, "407 ?"), std::string(CCTM_RefOffsetHelp[0]) + "\r+");
        EXPECT_TRUE(Parts().empty());

        const IOTXRX_TxRecord rec{440000000, 0, 0};
        IOTXRX_SequenceObject* tx = IOTXRX_CreateTxObject(&rec);
        IOTXRX_ApplyTxRecord(tx, &rec);
        drvtest::RunCalls(OS_TASK_IO_HI);
        const std::string before = Type(&CCTM_RefOffset, "407");
        // Forced: shown only after the next frequency request.
        EXPECT_EQ(Type(&CCTM_RefOffset, "407 1000"), "\r-");
        EXPECT_EQ(Type(&CCTM_RefOffset, "407"), before);
        if (IOTXRX_GetTxSequence() == nullptr) GTEST_SKIP() << "no current transmit sequence";
        const IOTXRX_TxRecord next{441000000, 0, 0};
        IOTXRX_ApplyTxRecord(IOTXRX_GetTxSequence(), &next);
        drvtest::RunCalls(OS_TASK_IO_HI);
        EXPECT_EQ(IOTXRX_GetSequenceRefOffset(IOTXRX_GetTxSequence()), 1000);
        for (const char* release : {"407 r", "407 R"}) {
            EXPECT_EQ(Type(&CCTM_RefOffset, "407 1000"), "\r-");
            EXPECT_EQ(Type(&CCTM_RefOffset, release), "Override Released\r-") << release;
            IOTXRX_ApplyTxRecord(IOTXRX_GetTxSequence(), &rec);
            drvtest::RunCalls(OS_TASK_IO_HI);
            EXPECT_NE(IOTXRX_GetSequenceRefOffset(IOTXRX_GetTxSequence()), 1000) << release;
        }
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

TEST(CctmSynth, ParametersAndSwitches) {
    const auto r = rftest::OnRf([] {
        struct Row {
            SICCTM_CommandHandler* handler;
            const char* line;
            const char* own;
        };
        const Row rows[] = {
            {&CCTM_SynthParameter, "333 R 4 0", "{C02}\r-"},  // the modulus takes 1..4194303
            {&CCTM_SynthParameter, "333 T 9", "{C02}\r-"},    // no such row
            {&CCTM_SynthParameter, "333 R 4 1000", "\r-"},
            {&CCTM_SynthParameter, "333 T 4", " 1000\r-"},     // one modulus for both sides
            {&CCTM_Switch389, "389 1", "{C03}\r-"},
            {&CCTM_Switch389, "389 0", "{C03}\r-"},
            {&CCTM_Control4Mode, "390 0", "\r-"},
        };
        for (const Row& row : rows) EXPECT_EQ(Type(row.handler, row.line), row.own) << row.line;
        EXPECT_EQ(FPGA_ReadStatusField(4, 2, 28), 2u);
        EXPECT_EQ(Type(&CCTM_Control4Mode, "390 1"), "\r-");
        EXPECT_EQ(FPGA_ReadStatusField(4, 2, 28), 1u);
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

// The status text starts from "000"; the second register only ever sets
// characters the first left clear.
TEST(CctmSynth, LockStatusText) {
    const auto r = rftest::OnRf([] {
        struct Row {
            uint32_t mode5, bits5, mode2, bits2;
            const char* text;
        };
        // Register 5 is the receiver's, 2 the transmitter's (whose bit 5
        // the model sets while it is keyed, state 2).
        const Row rows[] = {
            {1, 7, 1, 2, "000"},  // neither register in mode 2
            {2, 5, 1, 2, "101"},  // register 5 bits 5 and 7
            {2, 5, 2, 2, "111"},  // register 2 bit 6 adds character 1
            {2, 2, 2, 0, "110"},  // character 2 only from register 5
            {1, 0, 2, 0, "100"},
        };
        plat::FpgaModel& fpga = plat::Fpga();
        for (const Row& row : rows) {
            fpga.ForceRxState(row.mode5);
            fpga.ForceTxState(row.mode2);
            fpga.ClearFlags(5, 7u << 5);
            fpga.SetFlags(5, row.bits5 << 5);
            fpga.ClearFlags(2, 2u << 5);
            fpga.SetFlags(2, row.bits2 << 5);
            EXPECT_EQ(Type(&CCTM_LockStatus, "72"), std::string(row.text) + "\r-") << row.text;
        }
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

// "73 1" twice: the second registration finds both reporters registered.
TEST(CctmSynth, LockDetectReporters) {
    const auto r = rftest::OnRf([] {
        Parts();
        EXPECT_EQ(Type(&CCTM_LockDetect, "73 1"), "\r-");
        drvtest::RunCalls(OS_TASK_IO_HI);
        const std::vector<std::string> first = Parts();
        ASSERT_EQ(first.size(), 2u);
        EXPECT_EQ(Type(&CCTM_LockDetect, "73 1"), "\r-");
        drvtest::RunCalls(OS_TASK_IO_HI);
        EXPECT_EQ(Parts(), (std::vector<std::string>{"LD ALREADY REGISTERED (RX)", "LD ALREADY REGISTERED (TX)"}));
        EXPECT_EQ(Type(&CCTM_LockDetect, "73 0"), "\r-");
        drvtest::RunCalls(OS_TASK_IO_HI);
        EXPECT_TRUE(Parts().empty());
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

}  // namespace

}  // namespace cctm_synth_test
