// Test aids for the console's command handlers: a command line that a
// parameter form of the catalogue accepts (the smallest values, counts and
// lengths the form allows), and a handler run on a parsed line with its
// reply rendered as the console renders it.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "maintenance/cctm_catalogue.h"
#include "maintenance/console.h"
#include "maintenance/console_parse.h"
#include "maintenance/sicctm_reply.h"
#include "system/sidata.h"
#include "tests/drivers/driver_support.h"

namespace cctmtest {

inline std::string ItemText(const CONSOLE_IntItem& item) {
    switch (item.kind) {
        case CONSOLE_INT_KEYWORD: return item.keywords[0].text;
        case CONSOLE_INT_RANGE: return std::to_string(item.minimum);
        default: return "0";
    }
}

inline char ClassChar(uint32_t text_class) {
    switch (text_class) {
        case CONSOLE_TEXT_HEX: return 'A';
        case CONSOLE_TEXT_RSC: return 'R';
        default: return 'a';
    }
}

// The parameters (without the command number) for one form.
inline std::string ParamsFor(const CONSOLE_ParamSpec& spec) {
    std::string s;
    switch (spec.flavour) {
        case sidata_FLAVOUR_INT_32S:
            for (const CONSOLE_IntItem* item = spec.form.items; item->repeat != 0; ++item) {
                for (uint32_t i = 0; i < item->repeat; ++i) s += " " + ItemText(*item);
            }
            return s;
        case sidata_FLAVOUR_BYTES:
            s = " ";
            for (uint32_t i = 0; i < spec.form.bytes.minimum_count; ++i) s += "AA";
            return s;
        case sidata_FLAVOUR_STRING:
            return " " + std::string(spec.form.text.minimum_length, ClassChar(spec.form.text.text_class));
        case sidata_FLAVOUR_INT_16S_WITH_PREFIX:
            s = " " + std::to_string(spec.form.prefix.prefix_minimum) + " ";
            for (uint32_t i = 0; i < spec.form.prefix.minimum_count; ++i) s += "0000";
            return s;
        case sidata_FLAVOUR_STRING_WITH_TWO_INT_16S:
            return " " + std::to_string(spec.form.pair.first_minimum) + " " +
                   std::to_string(spec.form.pair.second_minimum) + " " + std::string(spec.form.pair.word_minimum, 'w');
        case sidata_FLAVOUR_COMMAND_LINE: return " help";
        default: return "";
    }
}

// A reply body as the console writes it: its values, or the trailer of a
// status other than "reply", each closed by the prompt on the final part.
inline std::string Render(const SICCTM_ReplyBody& body) {
    char text[2048] = {};
    uint16_t length = 0;
    if (body.status != SICCTM_STATUS_REPLY) {
        CONSOLE_FormatEndOfReply(body.status, &length, text);
        return std::string(text, length);
    }
    CONSOLE_RenderReply(&body, &length, text);
    return std::string(text, length);
}

// The replies posted to the "PERS task" since the last take, rendered.
inline std::vector<std::string> Parts() {
    std::vector<std::string> parts;
    drvtest::TakeMessages(OS_TASK_PERS, [&](OS_Message* m) {
        if (m->number == SICCTM_MSG_REPLY) parts.push_back(Render(reinterpret_cast<SICCTM_Reply*>(m)->body));
    });
    return parts;
}

struct Answer {
    uint32_t status;
    uint8_t final_part;
    std::string own;  // the handler's own reply as rendered
};

// Parses the line (as typed, without the CR) and runs the handler on it in
// the dispatcher's place.
inline Answer Type(SICCTM_CommandHandler* handler, const char* line) {
    SICCTM_Request request;
    std::memset(&request, 0, sizeof request);
    EXPECT_EQ(CONSOLE_ParseCommandLine(line, &request), 0u) << line;
    SICCTM_ReplyBody reply;
    SICCTM_InitReplyBody(&reply, request.command);
    reply.status = SICCTM_STATUS_UNSET;
    handler(&request, &reply);
    return Answer{reply.status, reply.final_part, Render(reply)};
}

}  // namespace cctmtest
