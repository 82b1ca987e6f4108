// Stand-in until the test console's command-line parser exists: the least
// form turns a line of decimal digits (a command number without
// parameters) into a test-command request, and lets one caller hear of the
// status of that command's reply through the console's reply hook.
// "PERS task".
#pragma once

#include <cstdint>

struct SICCTM_Request;

typedef void CONSOLE_ReplyStatusObserver(uint32_t status);

extern "C" {
// True when the line was a command number; the request has no parameters.
bool CONSOLE_ParseCommandLine(const char* line, SICCTM_Request* out);
// The next reply of the parsed command number goes to the observer (its
// status) instead of the console output; null forgets it.
void CONSOLE_SetReplyObserver(CONSOLE_ReplyStatusObserver* observer);
}
