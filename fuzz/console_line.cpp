// The test console's line assembly over arbitrary byte streams.
//
// Input: reads, each a length byte then that many bytes. After a read
// that completes a line (a request, an unknown number or a trailer) the
// answer is written, as the console does, and the line collects again.
#include <cstdint>
#include <cstring>

#include "fuzz_support.h"
#include "maintenance/console.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::InstallFatalStopHook();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return -1;
    CONSOLE_ResetForTest();
    uint16_t length = 0;
    char text[CONSOLE_OUTPUT_BYTES];
    CONSOLE_FormatEndOfReply(0, &length, text);  // collecting, as after an open
    fuzz::Input in(data, size);
    while (in.left() > 0) {
        const size_t n = in.U8();
        const uint8_t* bytes = in.rest();
        const size_t take = n < in.left() ? n : in.left();
        in.Skip(take);
        if (take == 0) continue;  // the console reads only when bytes came
        SICCTM_Request request;
        std::memset(&request, 0xA5, sizeof request);
        uint32_t code = 99;
        const uint32_t result = CONSOLE_AssembleLine(static_cast<uint32_t>(take), bytes, &request, &code);
        switch (result) {
            case CONSOLE_LINE_PENDING:
                if (code != 0 || request.command != 0 || request.params.flavour != 0) {
                    fuzz::Finding("nothing to do but the request or code were left set");
                }
                break;
            case CONSOLE_LINE_DISPATCH:
                if (CONSOLE_GetLineStateForTest() != CONSOLE_LINE_BUSY) fuzz::Finding("a dispatched line is not busy");
                CONSOLE_FormatEndOfReply(0, &length, text);
                break;
            case CONSOLE_LINE_UNKNOWN:
            case CONSOLE_LINE_TRAILER:
                if (code > 4 || code == 1) fuzz::Finding("a trailer code the line cannot give");
                CONSOLE_FormatEndOfReply(code, &length, text);
                if (length >= CONSOLE_OUTPUT_BYTES || text[length - 1] != '-') fuzz::Finding("trailer without prompt");
                break;
            default: fuzz::Finding("an assembly result outside 0..3");
        }
        if (CONSOLE_GetLineStateForTest() == CONSOLE_LINE_CLOSED) fuzz::Finding("the line closed");
    }
    return 0;
}
