// The Bluetooth test console: typed number 553 on the test console (command
// id 194) with a keyword and up to two arguments, or the same commands from
// the serial command interface in remote mode, whose answers are short
// hexadecimal codes. It keeps its own view of found and paired devices,
// calls the request interface and turns its callbacks into reports.
#pragma once

#include <cstddef>
#include <cstdint>

#include "system/os_task.h"
#include "system/sidata.h"

inline constexpr uint32_t BT_CONSOLE_COMMAND_ID = 194;
inline constexpr uint32_t BT_CONSOLE_KEYWORDS = 18;
inline constexpr uint32_t BT_CONSOLE_ARG_MAX = 19;
inline constexpr uint32_t BT_CONSOLE_TEXT_MAX = 340;
inline constexpr uint32_t BT_CONSOLE_HELP_BYTES = 440;
inline constexpr uint32_t BT_CONSOLE_REPORT_WAIT_MS = 200;

struct BT_ConsoleResponse {
    uint32_t status;
    uint8_t final_part;
    char text[BT_CONSOLE_TEXT_MAX + 1];
};

typedef void BT_RemoteCallback(const BT_ConsoleResponse* response);

// A request of the serial command interface (52 bytes).
struct BT_RemoteRequest {
    uint32_t keyword;
    uint8_t count;
    char arg1[20];
    char arg2[20];
    uint8_t unused[3];
    OS_Fn32<BT_RemoteCallback> callback;
};
static_assert(sizeof(BT_RemoteRequest) == 52);

extern "C" {
// The handler of command id 194.
void BT_ConsoleCommand(const SICCTM_Request* request, SICCTM_ReplyBody* reply);
// Posts BT_RemoteCommand with a copy of the request to task 14.
void BT_PostRemoteCommand(const BT_RemoteRequest* request);
void BT_RemoteCommand(const BT_RemoteRequest* request);
// The help text (440 characters, lines ended by carriage returns).
const char* BT_ConsoleHelpText(void);
bool BT_ConsoleActivated(void);
// Tests: the console as after a start and a scan (found records) and a
// paired-list delivery (paired records, all disconnected).
void BT_ConsoleSetStateForTest(bool activated, const struct BT_FoundRecord* found, uint32_t found_count,
                               const struct BT_FoundRecord* paired, uint32_t paired_count);
void BT_ConsoleResetForTest(void);
}
