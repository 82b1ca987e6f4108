// Stand-in until the test console's command-line parser exists: the least
// form turns a line of decimal digits (a command number without
// parameters) into a test-command request.
// "PERS task".
#pragma once

#include <cstdint>

struct SICCTM_Request;

extern "C" {
// True when the line was a command number; the request has no parameters.
bool CONSOLE_ParseCommandLine(const char* line, SICCTM_Request* out);
}
