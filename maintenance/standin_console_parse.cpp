// Stand-in until the test console's command-line parser exists.
#include "maintenance/standin_console_parse.h"

#include "system/sidata.h"
#include "system/util_standin_log.h"

extern "C" {

// Accepts a line made solely of one to nine decimal digits as a command number, logging the
// attempt before judging it.
bool CONSOLE_ParseCommandLine(const char* line, SICCTM_Request* out) {
    uint32_t command = 0;
    uint32_t digits = 0;
    // Nine digits reach at most 999999999, which fits uint32_t; a tenth stays unread and fails the
    // end check.
    for (; line[digits] >= '0' && line[digits] <= '9' && digits < 9; ++digits) {
        command = command * 10 + static_cast<uint32_t>(line[digits] - '0');
    }
    STANDIN_Call("CONSOLE_ParseCommandLine", nullptr, command, digits);
    if (digits == 0 || line[digits] != 0) return false;
    *out = SICCTM_Request{};
    out->command = command;
    return true;
}

}  // extern "C"
