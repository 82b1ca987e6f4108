// The digital I/O and board test commands on the board models: each handler
// runs on a parsed line in the "CP task"'s place, on a test line table with
// wired pins; the answers are rendered as the console renders them, and the
// input-change reports are read where they land (the "PERS task").
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "drivers/adc.h"
#include "drivers/battery.h"
#include "drivers/board_irq.h"
#include "drivers/io_lines.h"
#include "maintenance/cctm_board.h"
#include "maintenance/console.h"
#include "maintenance/console_parse.h"
#include "maintenance/sicctm_dispatch.h"
#include "maintenance/sicctm_reply.h"
#include "tests/drivers/driver_support.h"

namespace cctm_board_test {

namespace {

// Line 3 bidirectional on pin 43, line 4 a fixed input on pin 44, line 5 a
// fixed output on pin 45; the rest unwired.
constexpr IO_LineDescriptor kLines[IO_LINE_COUNT] = {
    {64, 64, 0}, {64, 64, 0}, {64, 64, 0}, {43, 43, 2}, {44, 64, 0}, {64, 45, 1}, {64, 64, 0},
    {64, 64, 0}, {64, 64, 0}, {64, 64, 0}, {64, 64, 0}, {64, 64, 0}, {64, 64, 0}, {64, 64, 0},
    {64, 64, 0}, {64, 64, 0}, {64, 64, 0}, {64, 64, 0}, {64, 64, 0}, {64, 64, 0}, {64, 64, 0},
};

std::string Render(const SICCTM_ReplyBody& body) {
    char text[2048] = {};
    uint16_t length = 0;
    if (body.status != SICCTM_STATUS_REPLY) {
        CONSOLE_FormatEndOfReply(body.status, &length, text);
        return std::string(text, length);
    }
    CONSOLE_RenderReply(&body, &length, text);
    return std::string(text, length);
}

struct Posted {
    uint32_t command;
    std::string shown;
};

// The replies posted to the "PERS task" since the last take (call-messages run).
std::vector<Posted> TakePosted() {
    std::vector<Posted> out;
    drvtest::TakeMessages(OS_TASK_PERS, [&](OS_Message* m) {
        if (m->number != SICCTM_MSG_REPLY) return;
        const SICCTM_ReplyBody& body = reinterpret_cast<SICCTM_Reply*>(m)->body;
        out.push_back(Posted{body.command, Render(body)});
    });
    return out;
}

// Parses the line and runs the handler the catalogue names for it: the
// text parts posted ahead, then the own reply; a line the console's forms
// refuse answers "{C02}" as the console does.
std::string Type(const char* line) {
    SICCTM_Request request;
    std::memset(&request, 0, sizeof request);
    const uint32_t parsed = CONSOLE_ParseCommandLine(line, &request);
    if (parsed == SICCTM_STATUS_BAD_PARAMS) return "{C02}\r-";
    EXPECT_EQ(parsed, 0u) << line;
    const SICCTM_CommandEntry* row = SICCTM_CpTable();
    SICCTM_CommandHandler* handler = nullptr;
    for (uint32_t i = 0; i < SICCTM_CP_TABLE_ROWS; ++i) {
        if (row[i].command == request.command) handler = row[i].handler;
    }
    if (handler == nullptr) return "(no row)";
    SICCTM_ReplyBody reply;
    SICCTM_InitReplyBody(&reply, request.command);
    reply.status = SICCTM_STATUS_UNSET;
    handler(&request, &reply);
    std::string all;
    for (const Posted& p : TakePosted()) all += p.shown;
    return all + Render(reply);
}

void StartLines() {
    IO_SetLineTable(kLines);
    HAL_BoardInterruptsResetForTest();
    HAL_InitBoardInterrupts();
    IO_ResetLines();
    drvtest::Board().gpio.SetInput(44, false);
    drvtest::Board().gpio.ClearChanges();
    drvtest::TakeMessages(OS_TASK_PERS, [](OS_Message*) {});
}

TEST(CctmBoard, LinesAssignDriveReleaseInOrder) {
    struct Row {
        const char* line;
        const char* answer;
    };
    const Row rows[] = {
        {"396 3 0 1", "Digital I/O successfully assigned as OUTPUT\r-"},
        {"396 3 0 1", "Digital I/O successfully assigned as OUTPUT\r-"},  // same polarity again
        {"396 3 0 0", "Digital I/O ALREADY assigned\r-"},
        {"396 4 0 1", "Digital I/O Line ID does NOT have a PHYSICAL OUTPUT line mapped\r-"},  // input only
        {"396 5 1 1 0", "Digital I/O Line ID does NOT have a PHYSICAL INPUT line mapped\r-"},  // output only
        {"396 7 0 1", "Digital I/O Line ID does NOT have a PHYSICAL OUTPUT line mapped\r-"},
        {"399 3", "{C02}\r-"},
        {"399 3 0 1", "{C02}\r-"},
        {"399 3 1 1", "Output 3 SET\r-"},
        {"399 4 1 1", "Digital I/O 4 NOT assigned as an OUTPUT\r-"},
        {"396 3 0 1 5", "{C02}\r-"},  // an output takes exactly three values
        {"396 4 1 1 0", "Digital I/O successfully assigned as INPUT\r-"},
        {"396 4 1 0 0", "Digital I/O ALREADY assigned\r-"},
        {"397 4", "Digital I/O successfully UNASSIGNED\r-"},
        {"397 3", "Digital I/O successfully UNASSIGNED\r-"},
        {"398 3 1", "Unsuccessful - digital I/O NOT an INPUT\r-"},
        {"306 7", "\r-"},
        {"403 1 2", "\r-"},
        {"45", "Unsupported command for this platform.\r-"},
    };
    const auto r = drvtest::OnBoard([&] {
        StartLines();
        for (const Row& row : rows) {
            EXPECT_EQ(Type(row.line), row.answer) << row.line;
            if (std::string(row.line) == "399 3 1 1") {
                EXPECT_TRUE(drvtest::Board().gpio.latch(43));
            }
        }
        IO_SetLineTable(nullptr);
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

// A watched input posts the line and its new state for command id 158 on
// each change, until the watch stops.
TEST(CctmBoard, InputWatchReportsChanges) {
    std::vector<Posted> on_change, after_stop;
    std::string started, stopped;
    const auto r = drvtest::OnBoard([&] {
        StartLines();
        EXPECT_EQ(Type("396 4 1 1 0"), "Digital I/O successfully assigned as INPUT\r-");
        started = Type("398 4 1");
        drvtest::Board().gpio.SetInput(44, true);
        cyg_thread_delay(1);  // the line driver's deferred routine
        on_change = TakePosted();
        stopped = Type("398 4 0");
        drvtest::Board().gpio.SetInput(44, false);
        cyg_thread_delay(1);
        after_stop = TakePosted();
        IO_SetLineTable(nullptr);
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
    EXPECT_EQ(started, "Inform on digital input[4] change STARTED\r-");
    ASSERT_EQ(on_change.size(), 1u);
    EXPECT_EQ(on_change[0].command, CCTM_INPUT_CHANGE_ID);
    EXPECT_EQ(on_change[0].shown.substr(0, 3), " 4\r");
    EXPECT_EQ(stopped, "Inform on digital input[4] change STOPPED\r-");
    EXPECT_TRUE(after_stop.empty());
}

TEST(CctmBoard, AdcOffsetHelpAndBatteryControl) {
    const auto r = drvtest::OnBoard([] {
        EXPECT_EQ(Type("44 250"), "\r-");
        EXPECT_EQ(Type("44"), " 250\r-");
        // The help's first line; the console asks for the other three.
        EXPECT_EQ(Type("40"), "SICCTM_CMD_ID_LOW_VOLTAGE_SHUTDOWN_OVERRIDE\r");
        EXPECT_EQ(Type("74 2"), "\r-");
        drvtest::RunCalls(OS_TASK_CP);
        uint32_t mode = 9, option = 9;
        BATT_GetTestControl(&mode, &option);
        EXPECT_EQ(mode, 2u);
        EXPECT_EQ(option, 4u);  // absent: 4
        // 46: two values from 100 readings of channel 2, the scaled one first.
        SICCTM_Request request;
        ASSERT_EQ(CONSOLE_ParseCommandLine("46", &request), 0u);
        SICCTM_ReplyBody reply;
        SICCTM_InitReplyBody(&reply, request.command);
        CCTM_AdcChannel2(&request, &reply);
        ASSERT_EQ(sidata_GetInt32sCount(&reply.results), 2u);
        const int32_t scaled = sidata_GetInt32s(&reply.results, 0);
        const int32_t plain = sidata_GetInt32s(&reply.results, 1);
        EXPECT_GE(scaled, plain);
        IO_AdcSetOffset(0);
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

TEST(CctmBoard, AdcConversions) {
    struct Row {
        uint32_t channel, counts, scaled;
    };
    const Row rows[] = {{2, 65535, 9585}, {1, 65535, 5357}, {3, 65535, 16636}, {5, 65535, 3000}, {2, 0, 0}};
    for (const Row& row : rows) {
        EXPECT_EQ(IO_AdcCountsToMillivoltsScaled(row.channel, row.counts), row.scaled) << row.channel;
    }
    EXPECT_EQ(IO_AdcCountsToMillivolts(65535), 3000u);
    EXPECT_EQ(IO_AdcCountsToMillivolts(32768), 1500u);
}

}  // namespace

}  // namespace cctm_board_test
