// Stand-in until the location module's output requests exist: it keeps the
// hook it is given and calls it when a test asks.
#pragma once

#include <cstdint>

// {output function, on} as the location module requests it.
struct LOC_OutputRequest {
    uint32_t function;
    uint32_t on;
};
typedef void LOC_OutputRequestHook(const LOC_OutputRequest* request);

extern "C" {
void LOC_SetOutputRequestHook(LOC_OutputRequestHook* hook);
// Tests: the installed hook (null when none).
LOC_OutputRequestHook* LOC_GetOutputRequestHookForTest(void);
}
