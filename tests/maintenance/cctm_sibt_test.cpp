// The signalling, logging and audio-path test commands with the DSP booted:
// each handler runs on a parsed line (or, for the reserved ids without a
// typed number, on a request built here) in the "CP task"'s place.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "maintenance/cctm_sibt.h"
#include "maintenance/console.h"
#include "maintenance/console_parse.h"
#include "maintenance/sicctm_reply.h"
#include "tests/radio_hw/dsp_support.h"

namespace cctm_sibt_test {

namespace {

using dsptest::Dsp;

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

std::string Answer(SICCTM_CommandHandler* handler, const SICCTM_Request& request) {
    SICCTM_ReplyBody reply;
    SICCTM_InitReplyBody(&reply, request.command);
    reply.status = SICCTM_STATUS_UNSET;
    handler(&request, &reply);
    return Render(reply);
}

std::string Type(SICCTM_CommandHandler* handler, const char* line) {
    SICCTM_Request request;
    std::memset(&request, 0, sizeof request);
    EXPECT_EQ(CONSOLE_ParseCommandLine(line, &request), 0u) << line;
    return Answer(handler, request);
}

std::vector<std::vector<uint16_t>> Sent(uint16_t id) {
    std::vector<std::vector<uint16_t>> out;
    for (const auto& r : Dsp().requests()) {
        if (r.id == id) out.push_back(dsptest::Words(r));
    }
    return out;
}

TEST(CctmSibt, LoggingCommands) {
    const auto r = dsptest::OnDsp([] {
        struct Row {
            SICCTM_CommandHandler* handler;
            const char* line;
            const char* own;
            uint16_t dsp_id;
            std::vector<std::vector<uint16_t>> sent;
        };
        const Row rows[] = {
            {&CCTM_ModemLogging, "704 3", "{C02}\r-", 82, {}},  // the console accepts 0..6
            {&CCTM_ModemLogging, "704 5", "\r-", 82, {{1}}},
            {&CCTM_ModemLogging, "704 6", "\r-", 82, {{2}}},
            {&CCTM_ModemLogging, "704 0", "\r-", 82, {{0}}},
            {&CCTM_DspLogging83, "706 3", "\r-", 83, {{3}}},
        };
        for (const Row& row : rows) {
            Dsp().ClearLog();
            EXPECT_EQ(Type(row.handler, row.line), row.own) << row.line;
            EXPECT_EQ(Sent(row.dsp_id), row.sent) << row.line;
            for (uint32_t task : {OS_TASK_CP, OS_TASK_IO_HI, OS_TASK_PERS}) drvtest::TakeMessages(task, [](OS_Message*) {});
        }
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

// The reserved ids answer like the table's not-implemented answer; a
// foreign id is reported and answered all the same.
TEST(CctmSibt, ReservedIdsAnswerNotImplemented) {
    const auto r = drvtest::OnBoard([] {
        for (uint32_t id : {20u, 117u, 124u, 125u, 126u}) {
            SICCTM_Request request;
            std::memset(&request, 0, sizeof request);
            request.command = id;
            sidata_Init(&request.params, sidata_FLAVOUR_INT_32S);
            sidata_AddInt32s(&request.params, 7);
            EXPECT_EQ(Answer(&CCTM_Reserved, request), "Command Not Implemented; Parameters: 7 \r-") << id;
        }
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

}  // namespace

}  // namespace cctm_sibt_test
