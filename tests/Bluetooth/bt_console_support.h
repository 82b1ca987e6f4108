// Helpers for the Bluetooth console tests: command lines as the test
// console's dispatch hands them over, the replies posted to the "PERS
// task", and the requests the console posted to the "BLUETOOTH_MAIN task".
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Bluetooth/bt_console.h"
#include "Bluetooth/bt_requests.h"
#include "maintenance/sicctm_reply.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "tests/drivers/driver_support.h"

namespace btcon {

struct Reply {
    uint32_t status;
    uint8_t final_part;
    std::string text;
};

struct Answer {
    SICCTM_ReplyBody body;
    std::string text() const {
        return sidata_IsFlavour(&body.results, sidata_FLAVOUR_STRING) ? sidata_GetString(&body.results) : "";
    }
};

// One command line (the words after 553) through the handler of id 194.
inline Answer Line(const std::string& words) {
    SICCTM_Request request;
    std::memset(&request, 0, sizeof request);
    request.command = BT_CONSOLE_COMMAND_ID;
    sidata_Init(&request.params, sidata_FLAVOUR_COMMAND_LINE);
    sidata_SetCommandLine(&request.params, words.c_str());
    Answer a;
    SICCTM_InitReplyBody(&a.body, BT_CONSOLE_COMMAND_ID);
    BT_ConsoleCommand(&request, &a.body);
    return a;
}

// The console replies queued for the "PERS task", in order (taken).
inline std::vector<Reply> TakeReplies() {
    std::vector<Reply> out;
    drvtest::TakeMessages(OS_TASK_PERS, [&](OS_Message* m) {
        if (m->number != SICCTM_MSG_REPLY) return;
        const auto* r = reinterpret_cast<const SICCTM_Reply*>(m);
        out.push_back(Reply{r->body.status, r->body.final_part,
                            sidata_IsFlavour(&r->body.results, sidata_FLAVOUR_STRING)
                                ? sidata_GetString(&r->body.results)
                                : ""});
    });
    return out;
}

// Takes the call-messages queued for task 14 without running them.
inline unsigned DropBtCalls() {
    OS_Queue* q = OS_GetTaskQueue(OS_TASK_BLUETOOTH_MAIN);
    unsigned n = 0;
    while (OS_MessageBlock* b = OS_QueueTake(q)) {
        auto* msg = reinterpret_cast<OS_Message*>(b + 1);
        OS_MsgDone(q, msg->number == OS_MSG_CALL ? reinterpret_cast<OS_CallMessage*>(msg)->function : msg->number);
        ++n;
    }
    return n;
}

inline BT_FoundRecord Record(const char* name, uint64_t address) {
    BT_FoundRecord r{};
    std::strncpy(r.name, name, sizeof r.name - 1);
    r.address = address;
    return r;
}

}  // namespace btcon
